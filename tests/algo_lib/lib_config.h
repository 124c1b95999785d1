/* The library's configuration for the 21 x 40 panel with 3 noise lines, as the framework
 * writes it (geometry, limits, the AFE's operating-point classes); for tests and benchmarks. */
#ifndef ALGO_LIB_CONFIG_H
#define ALGO_LIB_CONFIG_H

#include <cstring>
#include <memory>

#include "vexa.h"

namespace lib_test {

constexpr int kRows = 21;
constexpr int kCols = 40;
constexpr int kNoise = 3;
constexpr int kNodes = kRows * kCols;
constexpr int kSamples = (kRows + kNoise) * kCols;
constexpr int kMaxRate = 120;

/* A complete record: geometry, limits and the framework's hardware words. */
inline std::unique_ptr<vexa_config> make_config(int rows = kRows, int cols = kCols,
                                                int noise = kNoise) {
  std::unique_ptr<vexa_config> c(new vexa_config);
  std::memset(c.get(), 0, sizeof(vexa_config));
  vexa_cfg_geometry &g = c->geometry;
  g.rows = rows;
  g.cols = cols;
  g.cols2 = cols;
  g.noiseUnitsFreqShift = 30;
  g.extraLines = noise;
  g.displayY = 1080;
  g.displayX = 2040;
  g.pixelPitchY = 77.78f;
  g.pixelPitchX = 78.43f;
  g.sensorPitchY = 4000.0f;
  g.sensorPitchX = 4000.0f;
  c->report.maxReportRate = kMaxRate;
  c->detection.maxTouch = 10;
  /* Thresholds of zero would label the noise of every untouched frame. */
  c->detection.baseThreshold = 20;
  c->detection.touchThreshold = 300;
  /* ACTIVE power mode: one noise mode of one class of six operating points. */
  c->envGov.powerModeOpPts[2].supported = 1;
  c->envGov.powerModeOpPts[2].noiseHandlingMode[0].numOfClasses = 1;
  c->envGov.powerModeOpPts[2].noiseHandlingMode[0].numOfOpPtsPerClass = 6;
  c->envGov.activeClasses = 1;
  c->envGov.activeOpPtsPerClass = 6;
  c->envGov.reportRate = kMaxRate;
  c->envGov.scanMode = VEXA_SCAN_MODE_MUTUAL;
  /* Noise categories above every sensing level: the panel is quiet unless a test says not. */
  c->charger.categoryThr0 = 0xFFFF;
  c->charger.categoryThr1 = 0xFFFF;
  c->charger.categoryThr2 = 0xFFFF;
  c->charger.categoryThr3 = 0xFFFF;
  vexa_config_apply_fallbacks(c.get());
  return c;
}

}  // namespace lib_test

#endif /* ALGO_LIB_CONFIG_H */
