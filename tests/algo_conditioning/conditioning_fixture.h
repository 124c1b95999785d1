/* A library instance on the 21 x 40 panel with 3 noise lines for the conditioning stages: the
 * frame buffers and `tr` as vexa_init leaves them, frames fed through vexa_process_frame, and
 * flat images with a block raised where a test needs one. */
#ifndef ALGO_CONDITIONING_FIXTURE_H
#define ALGO_CONDITIONING_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "lib_fixture.h"
#include "vexa_conditioning_modules.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

namespace cond_test {

using lib_test::kCols;
using lib_test::kNodes;
using lib_test::kNoise;
using lib_test::kRows;
using lib_test::kSamples;

/* value everywhere, plus add on rows r0..r1 and columns c0..c1 (inclusive) of the touch rows. */
inline std::vector<int16_t> Block(int16_t value, int r0, int r1, int c0, int c1, int16_t add,
                                  int count = kSamples) {
  std::vector<int16_t> v((size_t)count, value);
  for (int r = r0; r <= r1; ++r) {
    for (int c = c0; c <= c1; ++c) v[(size_t)(r * kCols + c)] = (int16_t)(value + add);
  }
  return v;
}

class Conditioning : public lib_test::Library {
 protected:
  /* Thresholds far from every test's samples, so that only what a test sets decides. */
  void SetUp() override {
    lib_test::Library::SetUp();
    vexa_config &c = *config_;
    c.detection.touchThresholdNormal = 1000;
    c.baseline.touchThresholdNormal = 1000; /* block_high */
    c.baseline.blockHighNormal = -1000;     /* block_low */
    c.detection.negativeLimit = -1000;
  }
  /* The samples of the next frame. */
  void Feed(const std::vector<int16_t> &samples) {
    samples_ = samples;
    lib_test::Library::Feed();
  }
  using lib_test::Library::Feed;
  uint8_t dropped() const { return out().frames[0].isDropFrame; }
};

}  // namespace cond_test

#endif /* ALGO_CONDITIONING_FIXTURE_H */
