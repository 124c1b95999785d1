/* Frame-to-frame assignment: the control record inside the debounce state, and the two
 * history steps the touch pipeline runs around the hypotheses of a frame. */
#ifndef VEXA_EUCBIPART_H
#define VEXA_EUCBIPART_H

#include <stdint.h>

#include "vexa_config.h"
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

/* Integer approximations of sqrt(dx^2 + dy^2) for the absolute differences dx, dy; the
 * assignment uses the first. */
uint32_t vexa_uiEucDist(uint32_t dx, uint32_t dy);
uint16_t vexa_usEucDist(uint16_t dx, uint16_t dy);
int32_t vexa_ulEucDist(uint32_t dx, uint32_t dy);

/* x / n as (x * mult) >> shift for n = 1..20 (index 0 holds no entry). */
extern const uint8_t long_div_mults[21];
extern const uint8_t long_div_rshifts[21];
/* Non-zero: under water the motion slack follows the current displacement, not the peak. */
extern uint8_t turnOffVelocityHistOnWater;

/* Gate, slack, depth and cost limit from the configuration; clears the motion flags and the
 * history's frame headers. gateDist in um, converted with the display pitch 0x105. 0. */
int32_t vexa_EucBipart_reset(vexa_assign_ctrl *assign, int32_t gateDist, const vexa_config *config,
                             int32_t slackMult, int32_t depth, int32_t fastCostLimit);
/* Ages the history and stores the map reported in the previous frame. */
void EucBipart_Hung4_setPrevFrame(vexa_assign_ctrl *assign, const vexa_touch_idmap *reportedMap,
                                  uint32_t msPerFrame, int32_t tdThr, int32_t lostTimeout,
                                  vexa_velocity_estimator *velocityEstimators);
/* Matches the blobs of map (elements 0..nIDs-1) to the touches of the history frame that
 * explains them best: sets map's idToElem and each blob's id and kind, distOut[blob] the match
 * distance in display pixels; rebuilds prevMap when an older frame wins. 0. */
int32_t EucBipart_Hung4(vexa_assign_ctrl *assign, vexa_touch_idmap *prevMap, vexa_touch_idmap *map,
                        int32_t *distOut, int32_t *flagOut,
                        vexa_velocity_estimator *velocityEstimators, uint32_t msPerFrame,
                        int32_t liftThrMulti, int32_t water);
/* Removes pending touches from the history and advances its ring. 0. */
int32_t EucBipart_Hung4_updatePrev(vexa_touch_idmap *map, vexa_assign_ctrl *assign);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_EUCBIPART_H */
