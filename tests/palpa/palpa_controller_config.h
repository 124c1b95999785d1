// The detector's configuration as the AFE controller builds it for the default panel (21 x 40
// nodes, three noise-sensing rows), with the display geometry given.
#pragma once

#include <cstring>

#include "palpa.h"

namespace palpa_test {

inline palpa_config ControllerConfig(uint16_t rows, uint16_t cols, int16_t extra, const float geometry[6]) {
  palpa_config c;
  std::memset(&c, 0, sizeof c);
  c.detectThreshold = -100;
  c.reserved0 = 300;
  c.baselineBandHigh = 150;
  c.baselineBandLow = -300;
  c.defaultThreshold = 100;
  c.thresholdLimit = 700;
  c.blobLimits[0] = 300;
  c.blobLimits[1] = 1500;
  c.blobLimits[2] = 50;
  c.rows = rows;
  c.cols = cols;
  c.extraRows = extra;
  std::memcpy(c.geometry, geometry, sizeof c.geometry);
  return c;
}

}  // namespace palpa_test
