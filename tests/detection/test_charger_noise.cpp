/* Charger-noise handler: kernel bank, derived thresholds, validation of the bank, the block. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_charger_noise.h"

namespace {

// Checks how the charger-noise state is built from a configuration: kernels, thresholds, and the
// refusal of kernel banks it cannot represent. Create allocates one block and builds the kernels,
// then reset fills in the thresholds and the enable flag from the same configuration. A refused
// bank is not an error of create: it leaves filterCount 0, which reset turns into a disabled
// handler. Each test starts from a zeroed state, and teardown destroys what is left and checks
// that the heap is empty.
class ChargerNoise : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&cfg, 0, sizeof(cfg));
    memset(&st, 0, sizeof(st));
    cfg.charger.enable = 1;
    cfg.charger.spikeFactor = 2.5f;
    cfg.charger.noiseWidth = 0.3f;
    cfg.charger.minSpanWidth = 3;
    cfg.charger.mergeGap = 2;
    cfg.charger.splitSlope = 0.05f;
    cfg.charger.splitDepth = 4;
    cfg.charger.strongTouchFactor = 5.0f;
    cfg.charger.maxSpans = 6;
    cfg.charger.acceptRatio = 0.2f;
    cfg.charger.significance = 2000;
    cfg.charger.filterCount = 2;
    cfg.charger.filters[0] = {1.0f, 1};
    cfg.charger.filters[1] = {2.0f, 3};
    cfg.detection.baseThreshold = 10;
    cfg.detection.touchThreshold = 400;
  }
  void TearDown() override {
    // Runs also after tests that have already destroyed the state or whose create failed, so
    // destroy must return 0 for a state without a block.
    EXPECT_EQ(vexa_charger_noise_handler_destroy(&st), 0);
    EXPECT_EQ(st.block, nullptr);
    EXPECT_EQ(heap.live_blocks(), 0u);
  }
  // Only half of each symmetric kernel is stored, centre tap first, so a filter has halfLength + 1
  // entries.
  std::vector<uint16_t> taps(int32_t e) const {
    const vexa_charger_noise_filter &f = st.filters[e];
    return std::vector<uint16_t>(f.taps, f.taps + f.halfLength + 1);
  }

  ts_test::HeapTracking heap;
  vexa_config cfg;
  vexa_charger_noise_state st;
};

TEST_F(ChargerNoise, KernelsGrowFromEightAtTheEnds) {
  ASSERT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 21, 40), 0);
  ASSERT_EQ(st.filterCount, 2);
  EXPECT_EQ(st.rows, 21);
  EXPECT_EQ(st.columns, 40);
  // The outermost tap is fixed at 8 and the others follow the Gaussian: with sigma 1 the centre is
  // 8 / exp(-1/2) = 13.19, rounded to 13. The gain is one over the full sum, 13 + 2 x 8 = 29.
  EXPECT_EQ(taps(0), (std::vector<uint16_t>{13, 8}));
  EXPECT_FLOAT_EQ(st.filters[0].gain, 1.0f / 29);
  EXPECT_EQ(taps(1), (std::vector<uint16_t>{25, 22, 15, 8}));
  EXPECT_FLOAT_EQ(st.filters[1].gain, 1.0f / 115);
  /* One block: the taps of the filters lie one after another behind the descriptors. */
  EXPECT_EQ(st.filters[1].taps, st.filters[0].taps + 2);
  EXPECT_GT((void *)st.filters[0].taps, (void *)st.filters);
  EXPECT_EQ(heap.live_blocks(), 1u);
  /* Every work buffer is inside the block and writable over its whole length. */
  memset(st.lineProfile, 0x5A, 40 * sizeof(int32_t));
  // The regions take eight words per column, the spans two. A buffer cut too short would let these
  // writes run into its neighbour or past the block.
  memset(st.regions, 0x5A, 40 * 8 * sizeof(int32_t));
  memset(st.spans[3], 0x5A, 40 * 2 * sizeof(int32_t));
  memset(st.touchedRowList, 0x5A, 21 * sizeof(int32_t));
}

TEST_F(ChargerNoise, ResetDerivesTheQ4Thresholds) {
  ASSERT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 21, 40), 0);
  st.inputFrameId = 77;
  st.frameClock = 12;
  ASSERT_EQ(vexa_charger_noise_reset(&st, &cfg.detection, &cfg.charger), 0);
  // Signal thresholds are configured in counts and kept in Q4, so 10 becomes 160. Factors apply
  // after that: the spike threshold is 2.5 x 160 = 400, the strong touch threshold 5 x 6400 =
  // 32000.
  EXPECT_EQ(st.baseThreshold, 160);
  EXPECT_EQ(st.touchThreshold, 6400);
  EXPECT_EQ(st.strongPeakThreshold, 7040);
  EXPECT_EQ(st.spikeThreshold, 400);
  EXPECT_EQ(st.strongSpikeThreshold, 1320);
  EXPECT_EQ(st.negativeThreshold, -400);
  EXPECT_EQ(st.significanceThreshold, 32000);
  EXPECT_EQ(st.strongTouchThreshold, 32000);
  // The noise width is a fraction of the columns, 0.3 x 40 = 12, while the span limits below are
  // plain counts and are not scaled.
  EXPECT_EQ(st.noiseWidth, 12);
  EXPECT_EQ(st.splitDepth, 64);
  EXPECT_EQ(st.minSpanWidth, 3);
  EXPECT_EQ(st.mergeGap, 2);
  EXPECT_EQ(st.maxSpans, 6);
  EXPECT_FLOAT_EQ(st.acceptRatio, 0.2f);
  EXPECT_EQ(st.enabled, 1);
  EXPECT_EQ(st.speed, -100);
  EXPECT_EQ(st.positionX, -100);
  /* The frame counters belong to the pipeline. */
  EXPECT_EQ(st.inputFrameId, 77u);
  EXPECT_EQ(st.frameClock, 12u);
  cfg.charger.enable = 0;
  vexa_charger_noise_reset(&st, &cfg.detection, &cfg.charger);
  EXPECT_EQ(st.enabled, 0);
}

TEST_F(ChargerNoise, AKernelBankThatCannotBeBuiltDisablesTheHandler) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char *what;
    int32_t count;
    vexa_cfg_charger_filter filter;
  } cases[] = {
      {"centre tap beyond 16 bits (sigma 0.1, half-length 1)", 1, {0.1f, 1}},
      {"taps summing beyond 16 bits", 1, {0.95f, 4}},
      {"zero width", 1, {0.0f, 2}},
      {"negative width", 1, {-1.0f, 2}},
      {"width not a number", 1, {nan, 2}},
      {"half-length 0", 1, {1.0f, 0}},
      {"half-length 16", 1, {5.0f, 16}},
      {"the edge weight underflows", 1, {0.5f, 15}},
      {"no filter", 0, {1.0f, 1}},
      {"17 filters", 17, {1.0f, 1}},
  };
  for (const Case &c : cases) {
    ts_test::LogCapture log;
    cfg.charger.filterCount = c.count;
    for (auto &f : cfg.charger.filters) f = {1.0f, 1};
    // The 17-filter row carries a valid filter, so its count alone must cause the refusal.
    cfg.charger.filters[c.count > 1 ? 1 : 0] = c.filter;
    ASSERT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 21, 40), 0) << c.what;
    EXPECT_EQ(st.filterCount, 0) << c.what;
    EXPECT_EQ(log.size(), 1u) << c.what;
    ASSERT_EQ(vexa_charger_noise_reset(&st, &cfg.detection, &cfg.charger), 0);
    EXPECT_EQ(st.enabled, 0) << c.what;
    // The thresholds are derived even for a disabled handler.
    EXPECT_EQ(st.significanceThreshold, 32000) << c.what;
    EXPECT_NE(st.lineProfile, nullptr) << c.what;
    vexa_charger_noise_handler_destroy(&st);
  }
  /* A handler that is switched off says nothing of its bank. */
  ts_test::LogCapture quiet;
  cfg.charger.enable = 0;
  cfg.charger.filterCount = 0;
  ASSERT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 21, 40), 0);
  EXPECT_EQ(quiet.size(), 0u);
  vexa_charger_noise_handler_destroy(&st);

  /* The widest bank inside the ranges builds. */
  cfg.charger.filterCount = 16;
  for (auto &f : cfg.charger.filters) f = {5.0f, 15};
  ASSERT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 21, 40), 0);
  EXPECT_EQ(st.filterCount, 16);
  EXPECT_EQ(st.filters[15].taps[15], 8);
  // The centre tap counts once and every other tap twice, which is the sum that the gain has to
  // normalise to 1.
  float sum = st.filters[15].taps[0];
  for (int k = 1; k <= 15; ++k) sum += 2.0f * st.filters[15].taps[k];
  EXPECT_FLOAT_EQ(st.filters[15].gain * sum, 1.0f);
}

TEST_F(ChargerNoise, AllocationFailureLeavesNoBlock) {
  // One failure is enough to cover create, since it makes a single allocation.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 21, 40), -1);
  EXPECT_EQ(st.block, nullptr);
  EXPECT_EQ(st.filters, nullptr);
  EXPECT_EQ(vexa_charger_noise_handler_create(&st, &cfg.charger, 0, 40), -1);
}

}  // namespace
