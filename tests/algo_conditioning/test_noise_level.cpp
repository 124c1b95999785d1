/* Noise measure from the noise lines, the noise level with its hysteresis, the runs of clean and
 * noisy frames, and the temporal filter. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conditioning_fixture.h"
#include "log_capture.h"

using namespace cond_test;

namespace {

/* One noise line: 0 everywhere with a single peak. */
std::vector<int16_t> Line(int16_t offset, int16_t peak) {
  std::vector<int16_t> l(kCols, offset);
  l[7] = (int16_t)(offset + peak);
  return l;
}

TEST_F(Conditioning, TheMeasureWaitsForTenDifferencesAndRepeatsOverAnOffset) {
  Init();
  /* Peaks alternating 0 and 40: every difference is 40 once the ring is full. */
  EXPECT_EQ(measure_noise_one_line(Line(0, 40).data(), 1), 0u);
  for (int i = 1; i < 9; ++i) {
    EXPECT_EQ(measure_noise_one_line(Line(0, i % 2 ? 0 : 40).data(), 0), 0u) << i;
  }
  EXPECT_EQ(measure_noise_one_line(Line(0, 0).data(), 0), 40u);
  EXPECT_EQ(measure_noise_one_line(Line(0, 40).data(), 0), 40u);
  EXPECT_EQ(tr.noise_line_max, 40u);
  /* A line 101 counts off zero repeats the last difference (+40) whatever its peak. */
  EXPECT_EQ(measure_noise_one_line(Line(101, 1000).data(), 0), 40u);
  EXPECT_EQ(measure_noise_one_line(Line(0, 40).data(), 0), 36u) << "the same peak again: 0";
  EXPECT_EQ(tr.noise_line_max, 1101u);
  /* A reset starts the count again. */
  EXPECT_EQ(measure_noise_one_line(Line(0, 900).data(), 1), 0u);
}

/* Peaks swinging between +30000 and -30000 (a discharge) differ by 60000: held at the i16
 * limit, not wrapped to a quiet 5536. */
TEST_F(Conditioning, AFullRangeSwingReadsAsTheLargestNoise) {
  Init();
  uint16_t m = measure_noise_one_line(Line(0, 30000).data(), 1);
  for (int i = 1; i < 10; ++i) m = measure_noise_one_line(Line(0, i % 2 ? -30000 : 30000).data(), 0);
  EXPECT_GT(m, 32000u);
  EXPECT_EQ(tr.noise_line_max, 30000u);
}

TEST_F(Conditioning, NoiseLinesShareOneRingAndTheLargestAbsoluteSampleIsKept) {
  Init();
  std::vector<int16_t> img(kSamples, 0);
  img[kNodes + 5] = -70;           /* line 1: peak -70 */
  img[kNodes + 2 * kCols + 9] = 30; /* line 3 */
  for (int i = 0; i < 3; ++i) EXPECT_EQ(measure_noise(img.data(), i == 0), 0u);
  /* The lines of one frame follow each other in the ring (peaks -70, 0, 30), and the reset of
   * the first frame cleared it before each line: 30 of the first frame, then 100, 70, 30. */
  const uint16_t m = measure_noise(img.data(), 0);
  EXPECT_EQ(tr.noise_line_max, 70u);
  EXPECT_EQ(m, (30 + 3 * (100 + 70 + 30)) / 10);
}

/* The noise level: up to the highest band exceeded at once, down one level per frame. */
class NoiseLevel : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    for (int i = 0; i < VEXA_CFG_NUM_NOISE_LEVELS; ++i) {
      config_->noise.levels[i].up = (uint16_t)(100 * (i + 1));
      config_->noise.levels[i].down = (uint16_t)(100 * (i + 1) - 30);
    }
    Init();
  }
  uint8_t After(uint8_t from, uint16_t measure) {
    tr.noise_level = from;
    adjust_noise_level(measure, config_.get());
    return tr.noise_level;
  }
};

TEST_F(NoiseLevel, RisesAtOnceAndFallsOneLevelAFrame) {
  struct Step {
    uint8_t from;
    uint16_t measure;
    uint8_t to;
  } steps[] = {
      {0, 100, 0}, {0, 101, 1}, {0, 301, 3}, {0, 60000, 5}, {1, 71, 1},  {1, 69, 0},
      {2, 169, 1}, {2, 170, 2}, {2, 201, 2}, {2, 301, 3}, {3, 0, 2},     {4, 370, 4},
      {4, 369, 3}, {5, 470, 5}, {5, 469, 4}, {5, 0, 4},   {7, 60000, 0}, {6, 0, 0},
  };
  for (const Step &s : steps) {
    EXPECT_EQ(After(s.from, s.measure), s.to) << (int)s.from << " at " << s.measure;
  }
}

TEST_F(NoiseLevel, AQuietPanelTakesFiveFramesFromFiveToZero) {
  tr.noise_level = 5;
  for (int level = 4; level >= 0; --level) {
    adjust_noise_level(0, config_.get());
    EXPECT_EQ(tr.noise_level, level);
  }
}

TEST_F(Conditioning, TheScanCountersFlagEveryFourthNoisyAndEvery25thCleanFrame) {
  Init();
  std::vector<int> noisy, clean;
  for (int f = 1; f <= 9; ++f) {
    if (consecutive_noisy_bg_scan(5)) noisy.push_back(f);
  }
  EXPECT_EQ(noisy, (std::vector<int>{4, 8}));
  EXPECT_EQ(consecutive_noisy_bg_scan(4), 0);
  EXPECT_EQ(consecutive_noisy_bg_scan(5), 0) << "a level below 5 restarts the run";
  for (int f = 1; f <= 60; ++f) {
    if (consecutive_clean_bg_scan(f == 30 ? 1 : 0)) clean.push_back(f);
  }
  EXPECT_EQ(clean, (std::vector<int>{25, 55}));
}

/* The temporal filter by category: none at 0, averaging and smoothing at 1..5, a dropped frame
 * from 6 on. */
class TemporalFilter : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    config_->noise.levels[0] = {0, 1, 0, 0, 0, 0}; /* category 1 */
    config_->noise.levels[2] = {3, 1, 0, 0, 0, 0}; /* category 3: shift 1 + 1 */
    config_->noise.levels[4] = {4, 30, 0, 0, 0, 0}; /* category 5: shift 31 */
    Init();
    span_ = tr.nodes + tr.cols;
  }
  /* Appends the frame to the history, as panel data processing does before the filter. */
  void Hold(std::vector<int16_t> *frame) {
    const int32_t slot = CircularBufferDescriptorUpdate_AppendOne(&tr.history_ring);
    std::memcpy(tr.history[slot], frame->data(), span_ * sizeof(int16_t));
  }
  std::vector<int16_t> Flat(int16_t v) const { return std::vector<int16_t>(kSamples, v); }
  uint32_t span_ = 0;
};

TEST_F(TemporalFilter, CategoryZeroLeavesTheDeltaAndSixDropsTheFrame) {
  std::vector<int16_t> d = Flat(123);
  EXPECT_EQ(temporal_filter_noise(d.data(), (uint16_t)span_, 0, config_.get()), 0);
  EXPECT_EQ(d[0], 123);
  ts_test::LogCapture log;
  EXPECT_EQ(temporal_filter_noise(d.data(), (uint16_t)span_, 6, config_.get()), -1);
  EXPECT_EQ(log.count("BUG: NL too high! dropping frame!!"), 1u);
  EXPECT_EQ(d[0], 123);
}

TEST_F(TemporalFilter, TheLinearAverageScalesTheQuarterSumsBackToAFrame) {
  struct Case {
    int held;
    uint16_t depth;
    int16_t expected; /* of a frame of 100 over earlier frames of 60 */
  } cases[] = {
      {1, 4, 100},                  /* one frame held: nothing */
      {2, 4, (25 + 15) * 2},        /* m = 2: twice the two quarters */
      {3, 4, 25 + 15 + 15 + 13},    /* m = 3: 55 and a quarter of it */
      {4, 4, 25 + 15 + 15 + 15},    /* m = 4: the four quarters */
      {4, 3, 25 + 15 + 15 + 13},    /* depth 3 of four held */
  };
  for (const Case &c : cases) {
    CircularBufferDescriptorInit(&tr.history_ring, VEXA_HISTORY_SLOTS);
    std::vector<int16_t> old = Flat(60), cur = Flat(100);
    for (int i = 1; i < c.held; ++i) Hold(&old);
    Hold(&cur);
    EXPECT_EQ(LinearAverageImage(c.depth, cur.data(), (uint16_t)span_), 1);
    EXPECT_EQ(cur[0], c.expected) << c.held << " held, depth " << c.depth;
    EXPECT_EQ(cur[span_ - 1], c.expected);
    EXPECT_EQ(cur[span_], 100) << "beyond the first noise line";
  }
}

TEST_F(TemporalFilter, SmoothingRestartsOnAGapAndAShiftOf31HoldsTheState) {
  ts_test::LogCapture log;
  std::vector<int16_t> d = Flat(100);
  tr.frame_id = 41;
  SmoothImage(1, d.data(), (uint16_t)span_);
  EXPECT_EQ(log.count("MWA_EWMA Reset 41"), 1u);
  EXPECT_EQ(d[0], 100);
  tr.frame_id = 42;
  d = Flat(-100);
  SmoothImage(1, d.data(), (uint16_t)span_);
  EXPECT_EQ(d[0], 0) << "half way";
  tr.frame_id = 43;
  d = Flat(-101);
  SmoothImage(2, d.data(), (uint16_t)span_);
  EXPECT_EQ(d[0], -26) << "arithmetic shift of -101 by 2";
  tr.frame_id = 44;
  d = Flat(30000);
  SmoothImage(31, d.data(), (uint16_t)span_);
  EXPECT_EQ(d[0], -26) << "a shift of 31 moves nothing";
  tr.frame_id = 46;
  d = Flat(7);
  SmoothImage(1, d.data(), (uint16_t)span_);
  EXPECT_EQ(d[0], 7);
  EXPECT_EQ(log.count("MWA_EWMA Reset 46"), 1u);
}

TEST_F(TemporalFilter, CategoriesThreeAndUpSmoothOneStepHarder) {
  std::vector<int16_t> d = Flat(0);
  tr.frame_id = 10;
  Hold(&d);
  EXPECT_EQ(temporal_filter_noise(d.data(), (uint16_t)span_, 3, config_.get()), 0);
  tr.frame_id = 11;
  d = Flat(80);
  Hold(&d);
  EXPECT_EQ(temporal_filter_noise(d.data(), (uint16_t)span_, 3, config_.get()), 0);
  /* average of two frames (20 + 0) x 2 = 40, then a quarter of it: 10 */
  EXPECT_EQ(d[0], 10);
  tr.frame_id = 12;
  d = Flat(80);
  Hold(&d);
  EXPECT_EQ(temporal_filter_noise(d.data(), (uint16_t)span_, 1, config_.get()), 0);
  EXPECT_EQ(d[0], 45) << "category 1: no averaging, shift 1";
}

TEST_F(TemporalFilter, TheMeasureAfterFilteringTakesEveryNoiseLine) {
  std::vector<int16_t> d = Flat(0);
  d[0] = 5000;
  d[kNodes + 3] = -44;
  d[kNodes + 2 * kCols + 39] = 43;
  EXPECT_EQ(measure_abs_max_noise_post_filtering(d.data()), 44u);
  EXPECT_EQ(measure_abs_max_noise_post_filtering_oneline(d.data() + kNodes + 2 * kCols), 43u);
}

}  // namespace
