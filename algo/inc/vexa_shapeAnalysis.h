/* Shape analysis: the ellipse (major, minor, orientation) and area of every reported finger. */
#ifndef VEXA_SHAPEANALYSIS_H
#define VEXA_SHAPEANALYSIS_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_mlev_state vexa_mlev_state;
typedef struct vexa_filtered_touches_record vexa_filtered_touches_record;

typedef struct vexa_shapeAnalysis_state {
  uint8_t enabled;              /* 0xf00 */
  int32_t areaScale;            /* 0xf01 */
  int32_t history;              /* 0xf02, eighths */
  uint8_t momInit[VEXA_MAX_TOUCH_IDS];
  int64_t sumW[VEXA_MAX_TOUCH_IDS];
  int64_t sumY[VEXA_MAX_TOUCH_IDS];
  int64_t sumX[VEXA_MAX_TOUCH_IDS];
  int64_t sumXY[VEXA_MAX_TOUCH_IDS];
  int64_t sumYY[VEXA_MAX_TOUCH_IDS];
  int64_t sumXX[VEXA_MAX_TOUCH_IDS];
  /* Per id: the shape words last given, which a coasting touch keeps (its blob is gone). */
  int32_t lastShape[VEXA_MAX_TOUCH_IDS][5];
} vexa_shapeAnalysis_state;

int32_t vexa_shapeAnalysis_init(vexa_shapeAnalysis_state *state, const vexa_cfg_shape *group);
int32_t vexa_shapeAnalysis_reset(vexa_shapeAnalysis_state *state, const vexa_cfg_shape *group);
int32_t vexa_shapeAnalysis_process(vexa_shapeAnalysis_state *state, vexa_touch_idmap *map,
                                   vexa_filtered_touches_record *filtered, vexa_mlev_state *mlev,
                                   int32_t noiseCategory, uint8_t swapAxes);
/* For a state of its own allocation; the context embeds its state and does not call it. */
int32_t vexa_shapeAnalysis_destroy(vexa_shapeAnalysis_state *state);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SHAPEANALYSIS_H */
