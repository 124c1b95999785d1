/* Hover rejection: a blob becomes a touch only when its peak is strong enough for its size. */
#ifndef VEXA_HOVER_REJECTION_H
#define VEXA_HOVER_REJECTION_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_hover_state {
  uint8_t enabled;
  uint16_t nTouchDown;
  uint16_t nLiftUp;
  const vexa_cfg_hover_point *touchDownCurve; /* into the configuration */
  const vexa_cfg_hover_point *liftUpCurve;
} vexa_hover_state;

int32_t vexa_hover_rejection_create(vexa_hover_state *state);
int32_t vexa_hover_rejection_reset(vexa_hover_state *state, const vexa_cfg_detection *group);
/* 1: the blob is too weak for its size to become (or stay pending as) a touch; 0 accept. */
int32_t vexa_hover_rejection_touch_down_reject(const vexa_hover_state *state, int32_t peak,
                                               int32_t size);
/* The same test on the lift-off curve (the tracking does not call it). */
int32_t vexa_hover_rejection_lift_up_reject(const vexa_hover_state *state, int32_t peak,
                                            int32_t size);
int32_t vexa_hover_rejection_destroy(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_HOVER_REJECTION_H */
