/* Baseline update: the weight of the new frame across the warm-up phases and the update period,
 * what blocks it, the temperature-shock variant; the temperature-shock detector. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conditioning_fixture.h"
#include "MMDebug.h"
#include "log_capture.h"

using namespace cond_test;

namespace {

/* One update from a baseline of 2000 toward a frame of 1064 (raw 2128): the step it takes. */
struct WeightCase {
  const char *name;
  uint16_t control;   /* entry 0x507 */
  uint16_t warmUp;    /* entry 0x508 */
  uint16_t period;    /* entry 0x509 */
  uint16_t framesSinceReset;
  uint16_t frameId;
  int32_t raw;
  int32_t step;
};

class Weights : public Conditioning, public ::testing::WithParamInterface<WeightCase> {};

TEST_P(Weights, TheFrameMovesTheBaselineByItsWeight) {
  const WeightCase &c = GetParam();
  config_->baseline.updateControl = c.control;
  config_->baseline.warmUpFrames = c.warmUp;
  config_->baseline.updatePeriod = c.period;
  Init();
  std::vector<int16_t> delta(kSamples, 0);
  for (int k = 0; k < kSamples; ++k) {
    baseline[k] = 2000;
    raw_image[k] = c.raw;
  }
  operating_mode(config_.get());
  tr.frames_since_reset = c.framesSinceReset;
  tr.frame_id = c.frameId;
  tr.raw_current = 1;
  vexa_sc_output out;
  std::memset(&out, 0, sizeof out);
  update_baseline(delta.data(), &out, config_.get());
  EXPECT_EQ(baseline[0], 2000 + c.step);
  EXPECT_EQ(baseline[kNodes - 1], 2000 + c.step);
  EXPECT_EQ(baseline[kNodes], 2000) << "noise lines are not tracked";
}

/* k = 4 (0x8010): s = 1 in the first eighth of the warm-up, 2 until its half, then 4. */
INSTANTIATE_TEST_SUITE_P(
    Cases, Weights,
    ::testing::Values(
        WeightCase{"firstEighthQuarter", 0x8010, 64, 4, 0, 1, 2128, 32},
        WeightCase{"lastOfFirstEighth", 0x8010, 64, 4, 7, 1, 2128, 32},
        WeightCase{"untilHalfEighth", 0x8010, 64, 4, 8, 1, 2128, 16},
        WeightCase{"lastBeforeHalf", 0x8010, 64, 4, 31, 1, 2128, 16},
        WeightCase{"restOfWarmUp", 0x8010, 64, 4, 32, 1, 2128, 4},
        WeightCase{"lastOfWarmUp", 0x8010, 64, 4, 47, 1, 2128, 4},
        WeightCase{"afterWarmUpPeriodFrame", 0x8010, 64, 4, 48, 8, 2128, 4},
        WeightCase{"afterWarmUpOtherFrame", 0x8010, 64, 4, 48, 9, 2128, 0},
        WeightCase{"towardZeroDown", 0x8010, 64, 4, 48, 8, 1872, -4},
        WeightCase{"deadZoneBelowOneStep", 0x8010, 64, 4, 48, 8, 2031, 0},
        WeightCase{"noWarmUp", 0x8010, 0, 1, 0, 3, 2128, 4},
        WeightCase{"modeZeroUpdates", 0x0010, 0, 1, 0, 3, 2128, 4},
        WeightCase{"modeOneDoesNot", 0x4010, 0, 1, 0, 3, 2128, 0},
        /* A period that is no power of two takes the remainder: 8 is no multiple of 6. */
        WeightCase{"period6Frame12", 0x8010, 0, 6, 0, 12, 2128, 4},
        WeightCase{"period6Frame8", 0x8010, 0, 6, 0, 8, 2128, 0},
        WeightCase{"period0OnlyFrame0", 0x8010, 0, 0, 0, 0, 2128, 4},
        WeightCase{"period0Frame16", 0x8010, 0, 0, 0, 16, 2128, 0},
        /* Rates of 30 and more shift by 31 bits or more: the step is 0, not undefined. */
        WeightCase{"rate30StepsNothing", 0x8000 | (30 << 2), 0, 1, 0, 3, 2000 + 60000, 0},
        WeightCase{"rate40WarmUpSteps", 0x8000 | (40 << 2), 64, 1, 0, 3, 2000 + 60000, 29}),
    [](const ::testing::TestParamInfo<WeightCase> &i) { return std::string(i.param.name); });

/* The extremes of the delta set the blocking bits; some of them stop the update. */
struct BlockCase {
  const char *name;
  int16_t max, min;
  uint8_t bits;
  bool updates;
};

class Blocking : public Conditioning, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(Blocking, TheExtremesBlockTheUpdate) {
  const BlockCase &c = GetParam();
  config_->baseline.updateControl = 0x8010;
  config_->baseline.updatePeriod = 1;
  config_->detection.touchThresholdNormal = 100;
  config_->baseline.touchThresholdNormal = 200; /* block_high */
  config_->baseline.blockHighNormal = -200;     /* block_low */
  config_->detection.negativeLimit = -50;
  Init();
  operating_mode(config_.get());
  std::vector<int16_t> delta(kSamples, 0);
  delta[3] = c.max;
  delta[4] = c.min;
  for (int k = 0; k < kSamples; ++k) {
    baseline[k] = 2000;
    raw_image[k] = 2128;
  }
  tr.raw_current = 1;
  tr.touch_flag = 0;
  vexa_sc_output out;
  std::memset(&out, 0, sizeof out);
  update_baseline(delta.data(), &out, config_.get());
  EXPECT_EQ(tr.blocking_bits, c.bits);
  EXPECT_EQ(tr.touch_flag, (c.bits & 1) ? 1 : 0);
  EXPECT_EQ(out.delta_max, c.max);
  EXPECT_EQ(out.delta_min, c.min);
  EXPECT_EQ(baseline[0], c.updates ? 2004 : 2000);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Blocking,
    ::testing::Values(BlockCase{"quiet", 100, -50, 0x00, true},
                      BlockCase{"touch", 101, 0, 0x01, false},
                      BlockCase{"touchAndHigh", 201, 0, 0x05, false},
                      BlockCase{"low", 0, -201, 0x0A, false},
                      BlockCase{"negativeOnlyStillUpdates", 0, -51, 0x02, true}),
    [](const ::testing::TestParamInfo<BlockCase> &i) { return std::string(i.param.name); });

/* A frame whose maximum exceeds the touch threshold never updates the baseline, nor does the
 * frame right after it; the third does. */
TEST_F(Conditioning, ATouchBlocksItsFrameAndTheNext) {
  config_->baseline.updateControl = 0x8010;
  config_->baseline.updatePeriod = 1;
  config_->baseline.scorePeriod = 1;
  config_->detection.touchThresholdNormal = 100;
  Init();
  Capture(1000);
  Feed(Block(1000, 5, 6, 5, 6, 500));
  EXPECT_EQ(tr.touch_flag, 1);
  EXPECT_EQ(baseline[0], 2000);
  Feed(Block(1064, 0, 0, 0, 0, 0));
  EXPECT_EQ(baseline[0], 2000) << "the frame after a touch";
  EXPECT_EQ(tr.touch_flag, 0);
  Feed(Block(1064, 0, 0, 0, 0, 0));
  EXPECT_EQ(baseline[0], 2004);
}

/* The update takes the frame it follows only from a raw copy of that very frame: with a warm-up
 * of 20 the raw copy stops after 4 frames while the weights of the warm-up go on. */
TEST_F(Conditioning, TheUpdateNeverFollowsAnEarlierFrame) {
  config_->baseline.updateControl = 0x8010;
  config_->baseline.warmUpFrames = 20;
  config_->baseline.updatePeriod = 64;
  config_->baseline.scorePeriod = 64;
  config_->detection.touchThresholdNormal = 100;
  in_.frameId = 100; /* no period frame below */
  Init();
  Capture(1000);
  for (int i = 0; i < 3; ++i) Frame(1000);
  EXPECT_EQ(tr.frames_since_reset, 3);
  /* A finger arrives and leaves while the raw copy has stopped. */
  Feed(Block(1000, 2, 4, 2, 4, 600));
  Frame(1000);
  for (int i = 0; i < 4; ++i) Frame(1000);
  EXPECT_EQ(baseline[3 * kCols + 3], 2000) << "the finger of an old raw copy";
  Frame(1200);
  EXPECT_EQ(baseline[0], 2000) << "no raw copy of this frame, no update";
}

/* After a temperature shock, untouched nodes take a share of their delta at once. */
TEST_F(Conditioning, TheTemperatureShockVariantMovesUntouchedNodes) {
  config_->baseline.updateControl = 0x8000 | (8 << 2); /* k = 8: shift 8 / 4 + 1 = 3 */
  config_->detection.touchThresholdNormal = 200;
  Init();
  operating_mode(config_.get());
  std::vector<int16_t> delta(kSamples, 80);
  delta[0] = 100; /* half the touch threshold and above keep their delta */
  delta[1] = -81;
  for (int k = 0; k < kSamples; ++k) baseline[k] = 2000;
  vexa_sc_output out;
  std::memset(&out, 0, sizeof out);
  update_baseline_TempShock(delta.data(), &out, config_.get());
  EXPECT_EQ(delta[0], 100);
  EXPECT_EQ(baseline[0], 2000);
  EXPECT_EQ(delta[2], 10);
  EXPECT_EQ(baseline[2], 2010);
  EXPECT_EQ(delta[1], -10) << "toward zero";
  EXPECT_EQ(baseline[1], 1990);
  EXPECT_EQ(out.delta_max, 100);
  EXPECT_EQ(out.delta_min, -81);
  EXPECT_EQ(baseline[kNodes], 2000);
}

TEST_F(Conditioning, ALoadWarnsOfShiftsThatLeaveNoStep) {
  ts_test::LogCapture log;
  config_->baseline.updateControl = 0x8000 | (30 << 2);
  config_->noise.levels[2].ewmaShift = 30; /* level 3 smooths one step harder */
  config_->noise.levels[1].ewmaShift = 30;
  Init();
  EXPECT_EQ(log.count("load_configuration: baseline rate 30 shifts the update by 31 bits: the "
                      "baseline stays"), 1u);
  EXPECT_EQ(log.level_of("load_configuration: baseline rate 30 shifts the update by 31 bits: the "
                         "baseline stays"), MM_LOG_WARN);
  EXPECT_EQ(log.count("load_configuration: noise level 3 shifts the smoothing by 31 bits: the "
                      "delta stays"), 1u);
  EXPECT_EQ(log.count("load_configuration: noise level 2 shifts the smoothing by 30 bits: the "
                      "delta stays"), 0u);
}

/* Region sizes between 7 and 11 lines, or two halves of a short panel. */
struct SplitCase {
  int16_t total;
  std::vector<int16_t> sizes;
};

class RegionSplit : public ::testing::TestWithParam<SplitCase> {};

TEST_P(RegionSplit, SplitsIntoSizesThatAddUp) {
  const SplitCase &c = GetParam();
  int16_t out[VEXA_SHOCK_ROW_REGIONS];
  std::memset(out, 0x55, sizeof out);
  calculate_region_size(out, VEXA_SHOCK_MIN_SIZE, VEXA_SHOCK_MAX_SIZE, c.total);
  std::vector<int16_t> sizes(c.sizes);
  sizes.resize(VEXA_SHOCK_ROW_REGIONS, 0);
  for (int i = 0; i < VEXA_SHOCK_ROW_REGIONS; ++i) EXPECT_EQ(out[i], sizes[(size_t)i]) << i;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegionSplit,
                         ::testing::Values(SplitCase{21, {7, 7, 7}},
                                           SplitCase{40, {8, 8, 8, 8, 8}},
                                           SplitCase{13, {6, 7}},
                                           SplitCase{14, {7, 7}},
                                           SplitCase{25, {8, 8, 9}},
                                           SplitCase{52, {7, 7, 7, 7, 8, 8, 8}},
                                           SplitCase{1, {0, 1}}));

class TemperatureShock : public Conditioning {
 protected:
  void Shock(const std::vector<int16_t> &delta) {
    std::memcpy(image, delta.data(), (size_t)tr.samples * sizeof(int16_t));
    /* cooldown 5, level 50, count 10, finger 1000, band 500, confirm 3 */
    TemperatureShockProcess_v2(5, 50, 10, 1000, 500, 3);
  }
  std::vector<int16_t> Flat(int16_t v) const { return std::vector<int16_t>(tr.samples, v); }
};

TEST_F(TemperatureShock, ThreeShockedFramesInARowConfirmIt) {
  Init();
  Shock(Flat(80));
  Shock(Flat(80));
  EXPECT_EQ(tr.temp_shock_pending, 0);
  Shock(Flat(0)); /* a quiet frame clears the count */
  Shock(Flat(80));
  Shock(Flat(80));
  EXPECT_EQ(tr.temp_shock_pending, 0);
  tr.shock_frames = 7;
  Shock(Flat(80));
  EXPECT_EQ(tr.temp_shock_pending, 1);
  EXPECT_EQ(tr.shock_frames, 0);
  EXPECT_EQ(tr.shock_direction, 1);

  tr.temp_shock_pending = 0;
  for (int i = 0; i < 3; ++i) Shock(Flat(-80));
  EXPECT_EQ(tr.temp_shock_pending, 1);
  EXPECT_EQ(tr.shock_direction, 2);
}

TEST_F(TemperatureShock, AFingerDisqualifiesItsRegionAndFewNodesAreNoShock) {
  Init();
  /* Region 0 (rows 0..6, columns 0..7) alone shifted, but with a finger on it. */
  std::vector<int16_t> d = Block(0, 0, 6, 0, 7, 80, tr.samples);
  d[3 * kCols + 3] = 1200;
  for (int i = 0; i < 3; ++i) Shock(d);
  EXPECT_EQ(tr.temp_shock_pending, 0);
  /* Nine nodes above the level are fewer than the count of 10. */
  std::vector<int16_t> few = Block(0, 0, 0, 0, 8, 80, tr.samples);
  for (int i = 0; i < 3; ++i) Shock(few);
  EXPECT_EQ(tr.temp_shock_pending, 0);
}

/* A re-init with another geometry splits that geometry: on 13 x 20 the regions are 6 + 7 rows
 * by two of 10 columns, and a shock of the last one alone is found inside the panel. */
TEST_F(TemperatureShock, RegionsFollowTheGeometryOfEveryInit) {
  Init();
  ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
  ctx_ = nullptr;
  config_ = lib_test::make_config(13, 20, 1);
  Init();
  std::vector<int16_t> d(tr.samples, 0);
  for (int r = 6; r < 13; ++r) {
    for (int c = 10; c < 20; ++c) d[(size_t)(r * 20 + c)] = 80;
  }
  for (int i = 0; i < 3; ++i) Shock(d);
  EXPECT_EQ(tr.temp_shock_pending, 1);
}

/* The frame that confirms a shock updates its baseline with the variant, and only that frame. */
TEST_F(Conditioning, AConfirmedShockSwitchesTheUpdateOfItsFrame) {
  config_->tempShock = vexa_cfg_temp_shock{1, 0, 5, 50, 10, 1000, 500, 3, 0};
  config_->baseline.updateControl = 0x8010;
  config_->baseline.updatePeriod = 64; /* no ordinary update on these frames */
  config_->detection.touchThresholdNormal = 300;
  Init();
  Capture(1000);
  for (int i = 0; i < 2; ++i) Frame(1080);
  EXPECT_EQ(baseline[0], 2000);
  Frame(1080);
  EXPECT_EQ(baseline[0], 2020) << "a delta of 80 shifted by 4 / 4 + 1";
  EXPECT_EQ(tr.temp_shock_pending, 0) << "consumed";
  Frame(1080);
  EXPECT_EQ(baseline[0], 2020);
}

}  // namespace
