/* Arithmetic shared by the signal-conditioning stages: frame periods, shifts of configured
 * size and the i16 limits. */
#ifndef VEXA_CONDITIONING_ARITH_H
#define VEXA_CONDITIONING_ARITH_H

#include <stdint.h>

/* Shifts of this many bits or more leave nothing of an i32 step. */
#define VEXA_MAX_STEP_SHIFT 31u

#ifdef __cplusplus
extern "C" {
#endif

/* A frame of a configured period: period 0 counts only frame id 0 (a mask of 0xFFFF); a
 * power of two masks the id, any other period takes the remainder. */
static inline int vexa_period_frame(uint16_t frameId, uint16_t period) {
  if ((period & (uint16_t)(period - 1u)) == 0) return (frameId & (uint16_t)(period - 1u)) == 0;
  return frameId % period == 0;
}

/* v / 2^shift truncated toward zero; 0 for shifts of 31 bits or more. */
static inline int32_t vexa_shift_toward_zero(int32_t v, uint32_t shift) {
  if (shift >= VEXA_MAX_STEP_SHIFT) return 0;
  return v >= 0 ? (v >> shift) : -(int32_t)((uint32_t)(-(int64_t)v) >> shift);
}

/* Arithmetic v >> shift; 0 for shifts of 31 bits or more. */
static inline int32_t vexa_shift_arith(int32_t v, uint32_t shift) {
  return shift >= VEXA_MAX_STEP_SHIFT ? 0 : (v >> shift);
}

static inline int16_t vexa_clamp16(int64_t v) {
  return (int16_t)(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CONDITIONING_ARITH_H */
