/* Boolean hysteresis: a yes/no state that follows its input only after the input has
 * disagreed with it for more than a set number of consecutive frames. */
#ifndef VEXA_HYSTERESIS_H
#define VEXA_HYSTERESIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_hysteresis_record {
  int32_t offFrames; /* the state drops after more than this many frames of input 0 */
  int32_t onFrames;  /* the state rises after more than this many frames of input 1 */
  int32_t counter;   /* consecutive frames whose input differed from the state */
  uint8_t state;
} vexa_hysteresis_record;

int32_t vexa_hysteresis_create(int32_t offFrames, int32_t onFrames, vexa_hysteresis_record *record);
int32_t vexa_hysteresis_reset(vexa_hysteresis_record *record, uint8_t initialState);
/* One frame; any non-zero input is 1. Returns the state after the frame. */
uint8_t vexa_hysteresis(int32_t input, vexa_hysteresis_record *record);
/* Advances a pending switch by one frame without an input. */
void vexa_hysteresis_run(vexa_hysteresis_record *record);
int32_t vexa_hysteresis_destroy(vexa_hysteresis_record *record);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_HYSTERESIS_H */
