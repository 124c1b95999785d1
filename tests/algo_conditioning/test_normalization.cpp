/* Gain normalisation: Q10 gains from the calibration map of an operating point, the factor of
 * entry 0x51d, the limits of the gains and of the product, the differential correction. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conditioning_fixture.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_context.h"

using namespace cond_test;

namespace {

// Checks gain normalisation first as a single step, then through whole frames. The tests fill the
// operating point maps and the enables in the config before Init, select a point with a reset, and
// normalise a buffer in place. A node's gain is its map's reference over its node value, and the
// caller's factor then scales the result. Until a reset succeeds, neither gains nor differential
// corrections take effect, so the order of these calls matters.
struct GainCase {
  const char *name;
  uint8_t enabled;
  int16_t reference, value; /* of node 0 in the map of operating point 2 */
  // In sixteenths, so 16 is unity, 8 halves and 32 doubles; 0 also leaves the value unscaled.
  uint32_t factor;
  int16_t in, out;
};

class Gains : public Conditioning, public ::testing::WithParamInterface<GainCase> {};

TEST_P(Gains, NormaliseTheDelta) {
  const GainCase &c = GetParam();
  config_->baseline.normEnable = c.enabled;
  vexa_cfg_norm_map &map = config_->baseline.opPointMaps[2];
  map.reference = c.reference;
  // The other nodes get a nonzero value of their own, so node 0 alone carries the case under test.
  for (int k = 0; k < kNodes; ++k) map.nodeValues[k] = 1024;
  map.nodeValues[0] = c.value;
  Init();
  vexa_normalization_state &n = ctx_->normalization;
  ASSERT_EQ(vexa_normalization_reset(&n, 2), 0);
  EXPECT_EQ(n.op_point, 2);
  std::vector<int16_t> img(kSamples, c.in);
  vexa_normalization_normalize_delta(&n, img.data(), c.factor);
  EXPECT_EQ(img[0], c.out);
  // Index kNodes is the first sample behind the nodes; it must keep its input even when node 0 is
  // scaled.
  EXPECT_EQ(img[kNodes], c.in) << "noise lines are not normalised";
}

// With the gains off the factor still applies: -101 * 8 / 16 is -50.5 and gives -50, as fractions
// are cut toward zero. In gainTwoThirds, 1024 / 1536 turns 100 into 66. The held gain of 65535 is
// just under 64 in Q10, so 100 becomes 6399 and not 6400.
INSTANTIATE_TEST_SUITE_P(
    Cases, Gains,
    ::testing::Values(
        GainCase{"offFactor16Unchanged", 0, 1024, 512, 16, 100, 100},
        GainCase{"offFactor0Unchanged", 0, 1024, 512, 0, 100, 100},
        GainCase{"offFactor8HalvesTowardZero", 0, 1024, 512, 8, -101, -50},
        GainCase{"offFactor128", 0, 1024, 512, 128, 1000, 8000},
        GainCase{"gainTwo", 1, 1024, 512, 16, 100, 200},
        GainCase{"gainTwoTowardZero", 1, 1024, 512, 0, -101, -202},
        GainCase{"gainTwoFactor32", 1, 1024, 512, 32, 100, 400},
        GainCase{"gainTwoThirds", 1, 1024, 1536, 16, 100, 66},
        GainCase{"referenceZeroUnity", 1, 0, 512, 16, 100, 100},
        GainCase{"valueZeroUnity", 1, 1024, 0, 16, 100, 100},
        /* Gains held to a u16: no gain below unity from a negative value, 65535 at most. */
        GainCase{"negativeValueUnity", 1, 1024, -512, 16, 100, 100},
        GainCase{"largeGainHeld", 1, 32767, 1, 16, 100, 6399},
        /* The product is taken in 64 bits and held at the i16 limits. */
        GainCase{"productHeldHigh", 1, 1024, 256, 16, 10000, 32767},
        GainCase{"productHeldLow", 1, 1024, 256, 128, -10000, -32768},
        GainCase{"offProductHeld", 0, 1024, 512, 128, 5000, 32767}),
    [](const ::testing::TestParamInfo<GainCase> &i) { return std::string(i.param.name); });

TEST_F(Conditioning, GainsAreUnityUntilTheFirstResetAndSurviveARefusedOne) {
  config_->baseline.normEnable = 1;
  for (vexa_cfg_norm_map &m : config_->baseline.opPointMaps) {
    // 2048 over 1024 is a gain of 2 at every node, so one application is easy to tell from none or
    // two.
    m.reference = 2048;
    for (int k = 0; k < kNodes; ++k) m.nodeValues[k] = 1024;
  }
  Init();
  vexa_normalization_state &n = ctx_->normalization;
  std::vector<int16_t> img(kSamples, 100);
  vexa_normalization_normalize_delta(&n, img.data(), 16);
  EXPECT_EQ(img[0], 100) << "no gains before an operating point is known";
  ASSERT_EQ(vexa_normalization_reset(&n, 7), 0);
  ts_test::LogCapture log;
  // Index 8 is refused, and the state must still hold point 7 and its gains afterwards.
  EXPECT_EQ(vexa_normalization_reset(&n, 8), -1);
  EXPECT_EQ(log.count("vexa_normalization_reset: Operating point index invalid"), 1u);
  EXPECT_EQ(n.op_point, 7);
  vexa_normalization_normalize_delta(&n, img.data(), 16);
  EXPECT_EQ(img[0], 200) << "the gains of operating point 7 stay";
  vexa_normalization_disable(&n, 1);
  // The buffer already holds 200 from the previous call, so a gain still in force would show as
  // 400.
  vexa_normalization_normalize_delta(&n, img.data(), 16);
  EXPECT_EQ(img[0], 200) << "disabled";
}

TEST_F(Conditioning, TheDifferentialTakesTheCorrectionOfItsOperatingPoint) {
  config_->baseline.diffEnable = 1;
  config_->baseline.opPointMaps[3].diffCorrections[0] = 5;
  config_->baseline.opPointMaps[3].diffCorrections[(kRows - 1) * kCols - 1] = -7;
  // A correction the code must ignore: were it applied, the last check would see 1 and not 10.
  config_->baseline.opPointMaps[3].diffCorrections[(kRows - 1) * kCols] = 9;
  Init();
  vexa_normalization_state &n = ctx_->normalization;
  std::vector<int16_t> diff(kNodes, 10);
  vexa_normalization_normalize_differential(&n, diff.data());
  EXPECT_EQ(diff[0], 10) << "no correction before a reset";
  ASSERT_EQ(vexa_normalization_reset(&n, 3), 0);
  vexa_normalization_normalize_differential(&n, diff.data());
  // The correction is subtracted: 10 - 5 is 5, and 10 - (-7) is 17 at the last node before the
  // final row.
  EXPECT_EQ(diff[0], 5);
  EXPECT_EQ(diff[(kRows - 1) * kCols - 1], 17);
  EXPECT_EQ(diff[(kRows - 1) * kCols], 10) << "the last row has no differential";
}

/* The frame's delta is normalised with the gains of the operating point it was scanned at. */
TEST_F(Conditioning, FramesUseTheGainsOfTheirOperatingPoint) {
  config_->baseline.normEnable = 1;
  config_->baseline.normalizeFactor = 32;
  // The second frame is scanned at another point, yet its delta must still be 10 against the
  // baseline captured from 1000.
  config_->baseline.keepBaselineOnOpPoint = 1;
  for (int op = 0; op < 2; ++op) {
    vexa_cfg_norm_map &m = config_->baseline.opPointMaps[op];
    m.reference = 1024;
    for (int k = 0; k < kNodes; ++k) m.nodeValues[k] = op == 0 ? 1024 : 2048;
  }
  // Far above the normalised deltas of 20 and 10, so neither frame reaches the touch threshold.
  config_->detection.touchThresholdNormal = 10000;
  Init();
  Capture(1000);
  Frame(1010);
  EXPECT_EQ(sc_working_buffer[0], 20) << "factor 2, unity gain";
  // Moves the next frame to operating point 1, where 1024 / 2048 halves the delta that the factor
  // doubles: 10 * 2 / 2 is 10.
  in_.freqIndex = 1;
  Frame(1010);
  EXPECT_EQ(sc_working_buffer[0], 10) << "factor 2, gain 1/2";
}

TEST(Normalization, ACreationThatCannotAllocateIsLogged) {
  ts_test::HeapTracking heap;
  std::unique_ptr<vexa_config> config = lib_test::make_config();
  config->baseline.normEnable = 1;
  vexa_normalization_state n;
  ts_test::LogCapture log;
  // Armed only once the config exists, so the single failure falls on the allocation inside the
  // create call.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(vexa_normalization_create(&n, config.get()), -1);
  EXPECT_EQ(log.count("vexa_normalization_create: Malloc error"), 1u);
  // Destroy must accept the state that a failed create leaves behind, and no tracked block may
  // remain after it.
  EXPECT_EQ(vexa_normalization_destroy(&n), 0);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
