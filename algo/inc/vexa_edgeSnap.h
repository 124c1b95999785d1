/* Edge snap: a touch swiped fast off the glass near an edge gets one last position on the edge. */
#ifndef VEXA_EDGESNAP_H
#define VEXA_EDGESNAP_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_velocity_estimate.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_filtered_touches_record vexa_filtered_touches_record;

int32_t vexa_edgeSnap_reset(const vexa_cfg_edge_snap *group, const vexa_config *config);
/* Distances in micrometres; 0 (or less) keeps the current one. 0 / -1 ("invalid LCD config"). */
int32_t vexa_edgeSnap_reset_internal(float insideUm, float outsideUm, const vexa_config *config);
int32_t vexa_edgeSnap_process(vexa_filtered_touches_record *filtered,
                              vexa_velocity_estimator *velocityEstimators, uint8_t fastMotionPrev,
                              const vexa_config *config);
float vexa_edge_Snap_getEdgeSnapMinInsideEdgeUm(void);
float vexa_edge_Snap_getEdgeSnapMinOutsideEdgeUm(void);
/* Stored unchecked; in effect from the next reset. */
void vexa_edge_Snap_setDefaultEdgeSnapMinInsideEdgeUm(float um);
void vexa_edge_Snap_setDefaultEdgeSnapMinOutsideEdgeUm(float um);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_EDGESNAP_H */
