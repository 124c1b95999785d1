/* Conversions into the library's fixed-point values that stay defined for every stored
 * configuration value: the loader keeps values outside their ranges, so a product or a float
 * may not fit 32 bits. */
#ifndef VEXA_FIXED_POINT_H
#define VEXA_FIXED_POINT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Truncation toward zero, saturated to i32; NaN gives 0. */
static inline int32_t vexa_trunc_i32(double v) {
  if (!(v == v)) return 0;
  if (v >= 2147483647.0) return INT32_MAX;
  if (v <= -2147483648.0) return INT32_MIN;
  return (int32_t)v;
}

/* Sensor counts to Q4 (x 16), saturated. */
static inline int32_t vexa_q4(int32_t counts) {
  const int64_t v = (int64_t)counts * 16;
  return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : (int32_t)v);
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA_FIXED_POINT_H */
