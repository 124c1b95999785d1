/* Boolean hysteresis: a yes/no state that follows its input only after the input has disagreed
 * for more than a set number of consecutive frames. */
#ifndef VEXA_HYSTERESIS_H
#define VEXA_HYSTERESIS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_hysteresis_record {
  int32_t offFrames;
  int32_t onFrames;
  int32_t counter;
  uint8_t state;
} vexa_hysteresis_record;

int32_t vexa_hysteresis_create(int32_t offFrames, int32_t onFrames, vexa_hysteresis_record *record);
int32_t vexa_hysteresis_reset(vexa_hysteresis_record *record, uint8_t initialState);
/* One frame; the state after it. */
uint8_t vexa_hysteresis(int32_t input, vexa_hysteresis_record *record);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_HYSTERESIS_H */
