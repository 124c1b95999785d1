/* Touch state machine and debounce: turns one hypothesis's blobs into tracked touches. Times
 * are in 1/16 ms. */
#ifndef VEXA_TOUCH_DEBOUNCE_H
#define VEXA_TOUCH_DEBOUNCE_H

#include <stdint.h>

#include "vexa_EucBipart.h"
#include "vexa_config.h"
#include "vexa_touch_map.h"
#include "vexa_velocity_estimate.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_mlev_state vexa_mlev_state;
typedef struct vexa_hover_state vexa_hover_state;

struct vexa_debounce_state {
  int32_t tdThr;
  int32_t liftThrMulti;
  int32_t liftThrSingle;
  int32_t lostTimeout;
  uint16_t rateMarker;          /* 0xABCD once the report-rate module set msPerFrame */
  uint32_t msPerFrame;
  vexa_velocity_estimator vel[VEXA_MAX_TOUCH_IDS];
  vexa_assign_ctrl assign;
  uint8_t strongestRule;
  int32_t earlyQualityThr;      /* 0x40a */
  int32_t fastMoveDist;         /* 0x40f */
  int32_t fastMovePeak;         /* 0x410 */
};

#define VEXA_DEBOUNCE_RATE_MARKER 0xABCDu

int32_t vexa_debounce_create(vexa_debounce_state *state);
int32_t vexa_debounce_reset(vexa_debounce_state *state, const vexa_cfg_debounce *group,
                            const vexa_config *config);
void vexa_debounce_destroy(vexa_debounce_state *state);
int32_t vexa_debounce_process(vexa_debounce_state *state, const vexa_config *config,
                              int32_t noiseCategory, int32_t water, vexa_touch_idmap *map,
                              vexa_touch_idmap *prevMap, int32_t maxTouch, vexa_mlev_state *mlev,
                              int32_t hypLevel, vexa_hover_state *hover);
int32_t vexa_debounce_process_velocity(vexa_debounce_state *state, vexa_touch_idmap *map);
/* The frame's thresholds for its noise category and water. */
void vexa_debounce_preproc(vexa_debounce_state *state, const vexa_cfg_debounce *group,
                           int32_t noiseCategory, int32_t water);
/* msPerFrame := value (1/16 ms). 0. */
int32_t vexa_debounce_msec_per_frame_update(vexa_debounce_state *state, uint32_t value);

/* Moves element elemIndex to state target, keeping the map's state counters. 0 / -1 (a state
 * outside the five; the state is set all the same). */
int32_t changeState(vexa_touch_idmap *map, int32_t elemIndex, uint8_t target);
/* Gives element elemIndex the free id. 0 / -1. */
int32_t assignIDs(vexa_touch_idmap *map, int32_t elemIndex, int32_t id);
/* Exchanges two elements of a map, with the ids pointing at them. 0 / -1. */
int32_t swapToucElemsInAnIDMAP(vexa_touch_idmap *map, int32_t idx1, int32_t idx2);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_TOUCH_DEBOUNCE_H */
