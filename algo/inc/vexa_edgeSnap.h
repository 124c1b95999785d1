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
int32_t vexa_edgeSnap_process(vexa_filtered_touches_record *filtered,
                              vexa_velocity_estimator *velocityEstimators, uint8_t fastMotionPrev,
                              const vexa_config *config);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_EDGESNAP_H */
