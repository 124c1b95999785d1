/* Per-touch velocity estimators and the report-rate bookkeeping of the tracking. */
#ifndef VEXA_VELOCITY_ESTIMATE_H
#define VEXA_VELOCITY_ESTIMATE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_velocity_estimator {
  uint32_t depth;               /* ring length: 2, 4, 8 or 16 */
  uint32_t mask;
  int32_t *prevPos;             /* pair: position of the last committed sample */
  int16_t lastPix[2];
  int32_t *curPos;              /* pair */
  int32_t *curSlot;             /* pair: ring slot written by the last sample */
  int32_t *ring;                /* depth pairs of displacements */
  int32_t peak[2];
  uint32_t index;
  uint32_t restart;
  int32_t *prevSlot;            /* pair */
} vexa_velocity_estimator;

typedef struct vexa_report_rate_state {
  uint32_t lastFrameId;
  uint32_t rate;                /* Hz of the last change */
  uint32_t msPerFrame;          /* 1/16 ms */
  int8_t started;
} vexa_report_rate_state;

typedef struct vexa_debounce_state vexa_debounce_state;

/* Depth of the debounce's estimators (4). */
extern uint32_t velocity_estimate_depth;

/* depth 2, 4, 8 or 16; -1 otherwise or when the ring cannot be allocated. */
int32_t velocity_estimate_init(vexa_velocity_estimator *est, uint32_t depth);
/* The next sample starts a new history. 0. */
int32_t velocity_estimate_reset(vexa_velocity_estimator *est);
int32_t velocity_estimate_destroy(vexa_velocity_estimator *est);
/* One sample at position (fine x, y); returns the ring slot it wrote (its displacement). A
 * coasting or lost touch (state 2 or 4) repeats its last displacement. fastFlagOut, when
 * given, is set to 1 for a jump of more than fastDist (squared 16-pixel units) with peak3
 * above fastPeak. */
int32_t *velocity_estimate(const int32_t *position, vexa_velocity_estimator *est, int32_t peak3,
                           uint8_t *fastFlagOut, int32_t fastDist, uint8_t state,
                           int32_t fastPeak);
/* The sample becomes the reference of the next one. 0. */
int32_t velocity_est_commit(vexa_velocity_estimator *est);
/* The ring slot written n samples before the most recent one. */
int32_t *velocity_ptr_t_minus_N(vexa_velocity_estimator *est, uint32_t n);

int32_t report_rate_init(vexa_report_rate_state *state);
int32_t report_rate_reset(vexa_report_rate_state *state);
int32_t report_rate_destroy(vexa_report_rate_state *state);
int32_t report_rate_process(vexa_report_rate_state *state, vexa_debounce_state *debounce,
                            uint32_t frameId, int32_t rateHz);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VELOCITY_ESTIMATE_H */
