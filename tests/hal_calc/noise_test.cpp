// Noise-sensing baseline: capture, tracking one count per row, saturation at the i16 limits,
// and the noise level against the updated baseline.
#include <gtest/gtest.h>

#include <vector>

#include "afe_hal_noise.h"
#include "calc_fixture.h"
#include "heap_tracking.h"

namespace {

using calc_test::kRx;

class Noise : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(afe_hal_init_noise_baseline(), 0u);
    // The flag lives in the device record, not with the baseline, so creating a baseline does not
    // clear it. At 0 the next update captures the baseline.
    r.param().noiseBaselineValid = 0;
  }
  void TearDown() override { EXPECT_EQ(afe_hal_exit_noise_baseline(), 0u); }
  static std::vector<int16_t> rows(int count, int16_t v) { return std::vector<int16_t>(static_cast<size_t>(count * kRx), v); }
  // Baseline update then level, as the frame decoding calls them.
  uint32_t frame(const std::vector<int16_t> &rw) {
    // The row count follows from the vector, so the rows must be whole multiples of 40. Updating
    // comes first, which means the level is measured against a baseline that has already followed
    // this frame.
    const uint32_t count = static_cast<uint32_t>(rw.size() / kRx);
    afe_hal_calc_noise_baseline(rw.data(), count);
    return afe_hal_calc_noise(rw.data(), count);
  }
  calc_test::Records r;
};

TEST_F(Noise, FirstFrameCapturesItsRowZero) {
  std::vector<int16_t> rw = rows(3, 0);
  for (int c = 0; c < kRx; ++c) rw[static_cast<size_t>(c)] = static_cast<int16_t>(10 * c - 200);
  rw[kRx + 7] = 500;       // row 1
  rw[2 * kRx + 3] = -400;  // row 2
  // The level is the largest absolute distance from the baseline over all rows. Column 7 has the
  // baseline -130, so 500 gives 630; column 3 reaches only 400 - 170 = 230.
  EXPECT_EQ(frame(rw), static_cast<uint32_t>(500 - (70 - 200)));
  EXPECT_EQ(r.param().noiseBaselineValid, 1);
  // Rows 1 and 2 did not move it: a frame that captures does not also track.
  for (int c = 0; c < kRx; ++c) EXPECT_EQ(g_noise_baseline[c], 10 * c - 200) << c;
}

TEST_F(Noise, AStepOfFiveIsAbsorbedOverTwoFrames) {
  frame(rows(3, 100));
  // Each row moves the baseline by one count, so three rows take it from 100 to 103 and leave a
  // level of 2. The next frame reaches 105 in its second row and stays there in the third.
  EXPECT_EQ(frame(rows(3, 105)), 2u);
  EXPECT_EQ(g_noise_baseline[0], 103);
  EXPECT_EQ(frame(rows(3, 105)), 0u);
  EXPECT_EQ(g_noise_baseline[39], 105);
  // and down again, one count per row
  EXPECT_EQ(frame(rows(1, 100)), 4u);
}

TEST_F(Noise, BaselineStopsAtTheI16Limits) {
  frame(rows(1, -32768));
  // 32767 - (-32768) taken modulo 2^16 is -1: the baseline would step down from its minimum
  EXPECT_EQ(frame(rows(3, 32767)), 65535u);
  // The distance of 65535 does not fit 16 bits signed, so the level is computed wider than the
  // tracking difference.
  EXPECT_EQ(g_noise_baseline[0], -32768);
  // Reset only zeroes the values. The flag must be cleared as well, or the next frame would track
  // from 0 instead of capturing 32767.
  afe_hal_reset_noise_baseline();
  r.param().noiseBaselineValid = 0;
  frame(rows(1, 32767));
  EXPECT_EQ(frame(rows(3, -32768)), 65535u);
  EXPECT_EQ(g_noise_baseline[20], 32767);
}

TEST_F(Noise, NoRowsAndOtherFlagValuesChangeNothing) {
  std::vector<int16_t> rw = rows(1, 50);
  afe_hal_calc_noise_baseline(rw.data(), 0);
  EXPECT_EQ(r.param().noiseBaselineValid, 0);
  EXPECT_EQ(afe_hal_calc_noise(rw.data(), 0), 0u);
  frame(rows(1, 10));
  // A flag of 2 neither captures nor tracks, yet the level is still measured: 30 - 10 = 20.
  r.param().noiseBaselineValid = 2;
  EXPECT_EQ(frame(rows(2, 30)), 20u);
  EXPECT_EQ(g_noise_baseline[0], 10);
  r.param().noiseBaselineValid = 1;
  afe_hal_reset_noise_baseline();
  EXPECT_EQ(g_noise_baseline[5], 0);
  // One row moves the baseline from 0 to -1, leaving a distance of 2. A capture would have given
  // 0.
  EXPECT_EQ(frame(rows(1, -3)), 2u);  // tracked from zero, not captured again
}

TEST(NoiseLifecycle, CreationFailureAndUseWithoutABaseline) {
  ts_test::HeapTracking heap;
  calc_test::Records r;
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(afe_hal_init_noise_baseline(), 2u);
  std::vector<int16_t> rw(kRx, 9);
  // With no baseline allocated, the update must return without writing and the level is 0.
  afe_hal_calc_noise_baseline(rw.data(), 1);
  EXPECT_EQ(afe_hal_calc_noise(rw.data(), 1), 0u);
  afe_hal_reset_noise_baseline();
  EXPECT_EQ(afe_hal_exit_noise_baseline(), 0u);
  ASSERT_EQ(afe_hal_init_noise_baseline(), 0u);
  // Creating twice must not leave a second block behind, since exit is called once.
  ASSERT_EQ(afe_hal_init_noise_baseline(), 0u);
  EXPECT_EQ(afe_hal_exit_noise_baseline(), 0u);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
