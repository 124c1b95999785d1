/* Boolean hysteresis. */
#include "vexa_hysteresis.h"

// Sets only the limits; counter and state are set by vexa_hysteresis_reset, which must run before
// the first input.
extern "C" int32_t vexa_hysteresis_create(int32_t offFrames, int32_t onFrames,
                                          vexa_hysteresis_record *record) {
  record->offFrames = offFrames;
  record->onFrames = onFrames;
  return 0;
}

extern "C" int32_t vexa_hysteresis_reset(vexa_hysteresis_record *record, uint8_t initialState) {
  record->counter = 0;
  record->state = initialState;
  return 0;
}

extern "C" uint8_t vexa_hysteresis(int32_t input, vexa_hysteresis_record *record) {
  const uint8_t b = input != 0 ? 1 : 0;
  if (b == record->state) {
    record->counter = 0;
    return record->state;
  }
  ++record->counter;
  const int32_t limit = b ? record->onFrames : record->offFrames;
  // The limit must be exceeded: with onFrames 2, the third differing input in a row switches the
  // state.
  if (record->counter > limit) {
    record->state = b;
    record->counter = 0;
  }
  return record->state;
}

// Ages a change already under way without an input; the state itself switches only in
// vexa_hysteresis.
extern "C" void vexa_hysteresis_run(vexa_hysteresis_record *record) {
  if (record->counter > 0) ++record->counter;
}

extern "C" int32_t vexa_hysteresis_destroy(vexa_hysteresis_record *) { return 0; }
