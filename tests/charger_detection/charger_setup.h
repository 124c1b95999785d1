/* The charger-noise handler's settings for its tests and benchmark, and a Q4 frame of the
 * 21 x 40 panel with a touch and charger noise along the touch's row. Thresholds (Q4): base
 * 160, touch 6,400, spike 400, strong spike 1,320, negative -400, significance 32,000, strong
 * touch 32,000, noise width 12 of 40 columns, split depth 64; three kernels (sigma 1, 2, 3). */
#ifndef CHARGER_SETUP_H
#define CHARGER_SETUP_H

#include <cstdlib>
#include <cstring>
#include <vector>

#include "vexa_config.h"

namespace charger_test {

constexpr int kRows = 21;
constexpr int kCols = 40;

inline void fill_charger_config(vexa_config &cfg) {
  std::memset(&cfg, 0, sizeof cfg);
  vexa_cfg_charger &c = cfg.charger;
  c.enable = 1;
  c.spikeFactor = 2.5f;
  c.noiseWidth = 0.3f;
  c.minSpanWidth = 3;
  c.mergeGap = 2;
  c.splitSlope = 0.05f;
  c.splitDepth = 4;
  c.strongTouchFactor = 5.0f;
  c.maxSpans = 6;
  c.acceptRatio = 0.2f;
  c.significance = 2000;
  c.filterCount = 3;
  c.filters[0] = {1.0f, 1};
  c.filters[1] = {2.0f, 3};
  c.filters[2] = {3.0f, 5};
  cfg.detection.baseThreshold = 10;
  cfg.detection.touchThreshold = 400;
}

/* Row-major: a touch of 14,000 at row 8, column 20 (rows 7 to 9 above the touch threshold),
 * and noise alternating in sign along row 8 away from the touch. */
inline std::vector<int32_t> touch_with_noise(int32_t noise) {
  std::vector<int32_t> img((size_t)kRows * kCols, 0);
  for (int r = 6; r <= 10; ++r) {
    for (int c = 18; c <= 22; ++c) {
      img[(size_t)(r * kCols + c)] = 14000 >> (std::abs(r - 8) + std::abs(c - 20));
    }
  }
  for (int c = 0; c < kCols; ++c) {
    if (c < 17 || c > 23) img[(size_t)(8 * kCols + c)] += (c % 2 ? noise : -noise);
  }
  return img;
}

/* The handler's layout: sample (c, r) at c x rows + r. */
inline std::vector<int32_t> to_columns(const std::vector<int32_t> &rowMajor) {
  std::vector<int32_t> out(rowMajor.size());
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) out[(size_t)(c * kRows + r)] = rowMajor[(size_t)(r * kCols + c)];
  }
  return out;
}

}  // namespace charger_test

#endif /* CHARGER_SETUP_H */
