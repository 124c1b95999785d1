/* Numeric helpers shared by the engine's units. */
#ifndef CGE_ENGINE_NUMERIC_H
#define CGE_ENGINE_NUMERIC_H

#include <climits>
#include <cmath>

/* Truncation toward zero that saturates: a NaN gives 0, values beyond int give its limits.
 * Degenerate input (infinite costs, empty spreads) must not reach an undefined conversion. */
inline int CgeTruncToInt(double v) {
  if (std::isnan(v)) return 0;
  if (v >= static_cast<double>(INT_MAX)) return INT_MAX;
  if (v <= static_cast<double>(INT_MIN)) return INT_MIN;
  return static_cast<int>(v);
}

#endif
