/* Panel data processing: the reset decisions (region, ABNORMAL, ESD_TABLE, BASELINE_RESET_EDGE)
 * and the rectangle test, the frame history, the frames that end inside signal conditioning,
 * the threshold sets, and the legacy path's bookkeeping. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conditioning_fixture.h"
#include "log_capture.h"
#include "vexa_context.h"

using namespace cond_test;

namespace {

struct Patch {
  int r0, r1, c0, c1;
  int16_t add;
};

std::vector<int16_t> Frame1000(const std::vector<Patch> &patches) {
  std::vector<int16_t> v(kSamples, 1000);
  for (const Patch &p : patches) {
    for (int r = p.r0; r <= p.r1; ++r) {
      for (int c = p.c0; c <= p.c1; ++c) v[(size_t)(r * kCols + c)] = (int16_t)(1000 + p.add);
    }
  }
  return v;
}

/* A baseline captured with a 4 x 4 bump of 300 scores 300: four corners of 600 / 8. */
const std::vector<Patch> kBump = {{5, 8, 5, 8, 300}};

struct DecisionCase {
  const char *name;
  std::vector<Patch> captured; /* the frame taken as baseline */
  std::vector<Patch> frame;    /* every frame after it */
  int16_t regionMargin;        /* entry 0x514 */
  int16_t scoreGapLow;         /* entry 0x511 */
  uint16_t scorePeriod;        /* entry 0x512 */
  uint16_t variant;
  int captureAt;               /* 1-based frame after the capture, 0 for none in 6 */
  uint8_t reasons;
  const char *log;
  uint16_t thresholdAfter;     /* score threshold once the frame after the capture ran */
};

class Decisions : public Conditioning, public ::testing::WithParamInterface<DecisionCase> {};

TEST_P(Decisions, CaptureWhenTheBaselineWentBad) {
  const DecisionCase &c = GetParam();
  vexa_cfg_baseline &b = config_->baseline;
  b.scorePeriod = c.scorePeriod;
  b.regionNoiseLimit = 1;
  b.scorePositive = 5;
  b.scoreNegative = -5;
  b.regionScoreMargin = c.regionMargin;
  b.regionResetFrames = 1;
  b.abnormalLow = -100;
  b.abnormalLowCount = 10;
  b.abnormalHigh = 2000;
  b.scoreDiffLow = c.scoreGapLow;
  b.scoreDiffHigh = 32767;
  b.abnormalFrames = 2;
  b.esdMinimum = 150;
  b.scoreThreshold = 1000;
  /* Variant 1's own region decision and stuck-baseline check stay out of these cases. */
  config_->detection.regionMinLimit = INT16_MIN;
  b.stuckFrames = 1000;
  config_->geometry.panelVariant = c.variant;
  Init();
  Feed(Frame1000(c.captured));
  ASSERT_EQ(dropped(), 1) << "the capture";
  ts_test::LogCapture log;
  int at = 0;
  for (int f = 1; f <= 6 && at == 0; ++f) {
    Feed(Frame1000(c.frame));
    if (dropped()) at = f;
  }
  EXPECT_EQ(at, c.captureAt);
  if (at == 0) return;
  EXPECT_EQ(tr.frames_since_reset, 0);
  EXPECT_EQ(tr.reset_reasons, c.reasons);
  EXPECT_EQ(log.size(), c.log[0] ? 1u : 0u);
  if (c.log[0]) {
    EXPECT_EQ(log.count(c.log), 1u);
  }
  for (int k = 0; k < kSamples; ++k) ASSERT_EQ(baseline[k], 2 * Frame1000(c.frame)[(size_t)k]) << k;
  Feed(Frame1000(c.frame));
  EXPECT_EQ(tr.score_threshold, c.thresholdAfter);
}

/* Scores: 300 for the bumped baseline, 0 for a flat frame, 100 for the frame with a rectangle. */
INSTANTIATE_TEST_SUITE_P(
    Cases, Decisions,
    ::testing::Values(
        DecisionCase{"esdTable", {}, {{0, 20, 0, 39, 200}}, 100, 100, 1, 0, 1, 0x4,
                     "Baseline_reset: ESD_TABLE: 0, 0", 0},
        DecisionCase{"esdTableNotAtItsLimit", {}, {{0, 20, 0, 39, 150}}, 100, 100, 1, 0, 0, 0,
                     "", 0},
        DecisionCase{"region", kBump, {}, 100, 100, 1, 0, 2, 0x1, "", 0},
        DecisionCase{"regionOnlyOnPeriodFrames", kBump, {}, 100, 100, 2, 0, 3, 0x1, "", 0},
        DecisionCase{"regionNeedsItsMargin", kBump, {}, 300, 32767, 1, 0, 0, 0, "", 0},
        DecisionCase{"abnormal", kBump, {}, 32767, 100, 1, 0, 3, 0x2,
                     "Baseline_reset: ABNORMAL: 0, 300", 300},
        DecisionCase{"abnormalNeedsTheScoreGap", kBump, {}, 32767, 301, 1, 0, 0, 0, "", 0},
        DecisionCase{"abnormalVetoedByARectangle", kBump, {{12, 13, 10, 25, 100}}, 32767, 100, 1,
                     0, 0, 0, "", 0},
        DecisionCase{"abnormalNeverOnVariant1", kBump, {}, 32767, 100, 1, 1, 0, 0, "", 0}),
    [](const ::testing::TestParamInfo<DecisionCase> &i) { return std::string(i.param.name); });

/* A frame that ABNORMAL would take back restarts its count. */
TEST_F(Conditioning, TheAbnormalCountWantsFramesInARow) {
  vexa_cfg_baseline &b = config_->baseline;
  b.scorePeriod = 1;
  b.regionNoiseLimit = 1;
  b.scorePositive = 5;
  b.scoreNegative = -5;
  b.regionScoreMargin = 32767;
  b.abnormalLow = -100;
  b.abnormalLowCount = 10;
  b.abnormalHigh = 2000;
  b.scoreDiffLow = 100;
  b.scoreDiffHigh = 32767;
  b.abnormalFrames = 2;
  Init();
  Feed(Frame1000(kBump));
  Feed(Frame1000({}));
  Feed(Frame1000({}));
  EXPECT_EQ(tr.abnormal_count, 2);
  Feed(Frame1000(kBump)); /* the baseline is right about this one */
  EXPECT_EQ(tr.abnormal_count, 0);
  Feed(Frame1000({}));
  Feed(Frame1000({}));
  EXPECT_EQ(dropped(), 0);
  Feed(Frame1000({}));
  EXPECT_EQ(dropped(), 1);
}

/* The stuck-baseline hook of a panel variant may fire on any frame, also one whose raw copy is
 * older: the capture takes the frame it fired on. */
uint16_t g_stuck;
uint16_t StuckOnRequest(int16_t *, const vexa_config *) { return g_stuck; }

TEST_F(Conditioning, AnEdgeResetTakesTheFrameItFiredOn) {
  config_->baseline.updatePeriod = 16;
  config_->baseline.scorePeriod = 16;
  Init();
  vexa_check_stuck_fn installed = checkStuck_Baseline;
  checkStuck_Baseline = StuckOnRequest;
  g_stuck = 0;
  Capture(1000);
  Frame(1000);
  Frame(1000);
  ts_test::LogCapture log;
  g_stuck = 1;
  Frame(1100);
  checkStuck_Baseline = installed;
  EXPECT_EQ(dropped(), 1);
  EXPECT_EQ(tr.reset_reasons & VEXA_RESET_REASON_EDGE, VEXA_RESET_REASON_EDGE);
  EXPECT_EQ(log.count("Baseline_reset: BASELINE_RESET_EDGE: 0, 0"), 1u);
  for (int k = 0; k < kSamples; ++k) ASSERT_EQ(baseline[k], 2200) << k;
}

/* The history breaks on any frame id but the next one, and on a new operating point. */
TEST_F(Conditioning, TheHistoryBreaksOnAnyOtherFrameId) {
  config_->baseline.keepBaselineOnOpPoint = 1;
  Init();
  Capture(1000);
  struct Step {
    uint32_t id;
    uint16_t freq;
    int32_t held;
  } steps[] = {{2, 0, 1}, {3, 0, 2}, {4, 0, 3}, {5, 0, 4}, {6, 0, 4}, {8, 0, 1},
               {9, 0, 2}, {9, 0, 1}, {7, 0, 1}, {8, 0, 2}, {9, 1, 1}, {10, 1, 2}};
  int16_t value = 1000;
  for (const Step &s : steps) {
    in_.frameId = s.id - 1;
    in_.freqIndex = s.freq;
    value = (int16_t)(value + 3);
    Frame(value);
    EXPECT_EQ(tr.history_ring.count, s.held) << "frame " << s.id;
    EXPECT_EQ(tr.last_frame_id, s.id);
    if (s.held == 1) {
      EXPECT_EQ(tr.smoothing[0], value - 1000) << "restarts from the frame";
    }
  }
}

/* Frames that end inside signal conditioning: one empty drop frame. */
TEST_F(Conditioning, FramesConsumedInsideConditioning) {
  struct Case {
    const char *name;
    void (*before)(vexa_context *, vexa_config *);
    const char *log;
  } cases[] = {
      {"the first delta while entry 0x40d is set",
       [](vexa_context *c, vexa_config *) { c->configuration.debounce.touchDownMode = 1; }, ""},
      /* An untouched frame at the history's operating point leaves the category alone. */
      {"noise category 6",
       [](vexa_context *c, vexa_config *) {
         c->envGov->category = 6;
         c->envGov->historyIndex = 0;
       },
       "BUG: NL too high! dropping frame!!"},
      {"the governor holds", [](vexa_context *c, vexa_config *) { c->envGov->hold = 1; }, ""},
  };
  for (const Case &c : cases) {
    Init();
    Capture(1000);
    c.before(ctx_, config_.get());
    ts_test::LogCapture log;
    Frame(1040);
    EXPECT_EQ(out().numFrames, 1) << c.name;
    EXPECT_EQ(dropped(), 1) << c.name;
    EXPECT_EQ(out().frames[0].hasTouch, 0) << c.name;
    if (c.log[0]) {
      EXPECT_EQ(log.count(c.log), 1u) << c.name;
    }
    EXPECT_EQ(tr.frames_since_reset, 1) << c.name << ": no capture";
    ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
    ctx_ = nullptr;
  }
}

/* The rectangle test: the longest in-band run of each line, consecutive lines that overlap, and
 * the strong samples outside. Lines of 30 samples, band 50..350, strong beyond +-20. */
struct RectCase {
  const char *name;
  std::vector<std::vector<std::pair<int, int>>> runs; /* per line: [first, last] at 100 */
  std::vector<std::pair<int, int16_t>> samples;       /* index, value */
  uint8_t maxOutside;
  uint8_t expected;
};

class Rectangle : public ::testing::TestWithParam<RectCase> {};

TEST_P(Rectangle, SpansEnoughLines) {
  const RectCase &c = GetParam();
  const int per = 30;
  std::vector<int16_t> img(c.runs.size() * per, 0);
  for (size_t l = 0; l < c.runs.size(); ++l) {
    for (const auto &run : c.runs[l]) {
      for (int p = run.first; p <= run.second; ++p) img[l * per + (size_t)p] = 100;
    }
  }
  for (const auto &s : c.samples) img[(size_t)s.first] = s.second;
  EXPECT_EQ(ifRectangularSub(img.data(), (uint8_t)c.runs.size(), per, 350, 50, 20, -20, 11,
                             c.maxOutside, 2, 5),
            c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Rectangle,
    ::testing::Values(
        RectCase{"twoLines", {{{2, 14}}, {{3, 15}}}, {}, 0, 1},
        RectCase{"oneLine", {{{2, 14}}, {}}, {}, 0, 0},
        RectCase{"runsTooShort", {{{2, 12}}, {{2, 12}}}, {}, 0, 0},
        RectCase{"overlapOfFive", {{{0, 12}}, {{8, 19}}}, {}, 0, 1},
        RectCase{"overlapOfFour", {{{0, 12}}, {{9, 21}}}, {}, 0, 0},
        RectCase{"runOpenAtTheLineEnd", {{{18, 29}}, {{18, 29}}}, {}, 0, 1},
        RectCase{"firstOfEqualRunsWins", {{{0, 11}, {15, 26}}, {{15, 26}}}, {}, 0, 0},
        RectCase{"strongOutsideWithinLimit", {{{0, 12}}, {{0, 12}}}, {{20, 30}, {21, -30}}, 2, 1},
        RectCase{"strongOutsideBeyondLimit", {{{0, 12}}, {{0, 12}}}, {{20, 30}, {21, -30}}, 1, 0},
        RectCase{"weakOutsideCountsNothing", {{{0, 12}}, {{0, 12}}}, {{20, 20}, {21, -20}}, 0, 1},
        /* The rectangle ends at line 2; line 3's in-band samples then lie outside it. */
        RectCase{"noRestartAfterTheEnd", {{{0, 12}}, {{0, 12}}, {}, {{0, 12}}}, {}, 13, 1},
        RectCase{"noRestartAfterTheEndCounted", {{{0, 12}}, {{0, 12}}, {}, {{0, 12}}}, {}, 12, 0},
        RectCase{"startsAtTheFirstLongRun", {{}, {{0, 12}}, {{0, 12}}}, {}, 0, 1}),
    [](const ::testing::TestParamInfo<RectCase> &i) { return std::string(i.param.name); });

/* The threshold set of the frame by mode (entry 0x30a, copied at load). */
TEST_F(Conditioning, TheModeSelectsTheThresholdSet) {
  vexa_cfg_detection &d = config_->detection;
  vexa_cfg_baseline &b = config_->baseline;
  d.touchThresholdNormal = 100;
  b.touchThresholdNormal = 110;
  b.blockHighNormal = -120;
  d.touchThresholdSensitive = 60;
  b.blockHighSensitive = 70;
  b.blockLowSensitive = -80;
  d.modeCountdown = 2;
  d.sensitiveCountdown = 9;
  Init();
  auto set = [] { return std::vector<int>{tr.touch_threshold, tr.block_high, tr.block_low}; };
  const std::vector<int> normal = {100, 110, -120}, sensitive = {60, 70, -80};
  struct Step {
    uint8_t mode;
    int16_t imageMax;
    uint8_t tf;
    uint16_t countdown;
    std::vector<int> thresholds;
  } steps[] = {
      {0, 0, 2, 2, normal},       {3, 0, 1, 9, sensitive},  {2, 0, 0, 2, normal},
      {1, 0, 0, 1, normal},       {1, 60, 0, 1, normal},    {1, 59, 1, 9, sensitive},
  };
  for (const Step &s : steps) {
    tr.mode_select = s.mode;
    std::memset(image, 0, (size_t)kNodes * sizeof(int16_t));
    image[17] = s.imageMax;
    operating_mode(config_.get());
    EXPECT_EQ(tf_mode, s.tf) << "mode " << (int)s.mode;
    EXPECT_EQ(tr.tf_countdown, s.countdown) << "mode " << (int)s.mode;
    EXPECT_EQ(set(), s.thresholds) << "mode " << (int)s.mode;
  }
  ts_test::LogCapture log;
  tf_mode = 7;
  operating_mode(config_.get());
  EXPECT_EQ(log.count("invalid TF mode(7)!!"), 1u);
  EXPECT_EQ(tf_mode, 0);
  EXPECT_EQ(set(), normal);
}

/* In mode 1 a peak above entry 0x310 or a noise level of 2 returns to the normal set. */
TEST_F(Conditioning, ModeOneLeavesTheSensitiveSetOnAPeakOrNoise) {
  config_->detection.modeSelect = 1;
  config_->detection.modePeakLimit = 200;
  config_->detection.touchThresholdSensitive = 60;
  config_->detection.modeCountdown = 1;
  config_->detection.sensitiveCountdown = 50;
  Init();
  Capture(1000);
  Frame(1000);
  EXPECT_EQ(tf_mode, 1) << "a quiet panel";
  Frame(1000);
  Feed(Block(1000, 4, 4, 4, 4, 201));
  EXPECT_EQ(tf_mode, 0);
  EXPECT_EQ(tr.tf_countdown, 1);
  EXPECT_EQ(tr.delta_peak[0], 201);
  EXPECT_EQ(tr.delta_peak[1], 201);
}

TEST_F(Conditioning, TheNoisyHistoryShiftsInFramesAboveLevelOne) {
  Init();
  Capture(1000);
  for (int f = 1; f <= 17; ++f) {
    tr.noise_level = 2;
    Frame(1000);
    EXPECT_EQ(tr.noisy_history, (uint16_t)((1u << (f < 16 ? f : 16)) - 1u)) << f;
  }
  tr.noise_level = 1;
  Frame(1000);
  EXPECT_EQ(tr.noisy_history, 0);
}

/* The legacy path: a touched frame counts up to 50 and hands the delta on; a touchless frame
 * clears the legacy state. max_image keeps the largest delta of every node. */
TEST_F(Conditioning, TouchedAndTouchlessFramesHandTheDeltaOn) {
  config_->detection.touchThresholdNormal = 100;
  Init();
  Capture(1000);
  tr.max_image_enable = 1;
  tr.legacy_first = 0;
  tr.legacy_frame_count = 48;
  for (int f = 0; f < 3; ++f) Feed(Block(1000, 3, 3, 3, 3, (int16_t)(150 + f)));
  EXPECT_EQ(tr.legacy_frame_count, 50);
  EXPECT_EQ(sc_working_buffer[3 * kCols + 3], 152);
  EXPECT_EQ(tr.legacy_finger_count, 0);
  tr.palm_flag = 4;
  Feed(Block(1000, 3, 3, 3, 3, -60));
  EXPECT_EQ(tr.touch_flag, 0);
  EXPECT_EQ(tr.legacy_first, 1);
  EXPECT_EQ(tr.palm_flag, 0);
  EXPECT_EQ(tr.blocking_bits, 0);
  EXPECT_EQ(sc_working_buffer[3 * kCols + 3], -60);
  EXPECT_EQ(max_image[3 * kCols + 3], 152);
  EXPECT_EQ(max_image[0], 0);
}

}  // namespace
