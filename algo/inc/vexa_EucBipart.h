/* Frame-to-frame assignment: the control record inside the debounce state, and the two
 * history steps the touch pipeline runs around the hypotheses of a frame. */
#ifndef VEXA_EUCBIPART_H
#define VEXA_EUCBIPART_H

#include <stdint.h>

#include "vexa_touch_map.h"
#include "vexa_velocity_estimate.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_assign_ctrl {
  int32_t depth;                /* 0x409 */
  int32_t ringMask;
  int32_t gate;                 /* 1/16 pixel */
  int32_t slackMult;            /* 0x402 */
  float rateRatio;              /* maximum report rate / current rate, written every frame */
  uint8_t fastMotion;           /* last frame */
  uint8_t fastMotionPrev;       /* the frame before */
  int32_t fastCostLimit;        /* 0x40e */
} vexa_assign_ctrl;

/* Ages the history and stores the map reported in the previous frame. */
void EucBipart_Hung4_setPrevFrame(vexa_assign_ctrl *assign, const vexa_touch_idmap *reportedMap,
                                  uint32_t msPerFrame, int32_t tdThr, int32_t lostTimeout,
                                  vexa_velocity_estimator *velocityEstimators);
/* Removes pending touches from the history and advances its ring. 0. */
int32_t EucBipart_Hung4_updatePrev(vexa_touch_idmap *map, vexa_assign_ctrl *assign);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_EUCBIPART_H */
