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

int32_t report_rate_init(vexa_report_rate_state *state);
int32_t report_rate_reset(vexa_report_rate_state *state);
int32_t report_rate_destroy(vexa_report_rate_state *state);
int32_t report_rate_process(vexa_report_rate_state *state, vexa_debounce_state *debounce,
                            uint32_t frameId, int32_t rateHz);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VELOCITY_ESTIMATE_H */
