/* Charger-noise detection and the handler's filtering: the FIR filter and whole-frame
 * filtering, spike and dip detection on line profiles, span widths, spike selection, the
 * outside-span ratio, span refinement, the rough touch position, and the detection's decisions,
 * with the settings of charger_setup.h. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "charger_setup.h"
#include "heap_tracking.h"
#include "vexa_charger_noise.h"

namespace {

using charger_test::kCols;
using charger_test::kRows;
using charger_test::touch_with_noise;

using Profile = std::vector<int32_t>;
using Spans = std::vector<std::pair<int32_t, int32_t>>;

class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    charger_test::fill_charger_config(cfg_);
    std::memset(&st_, 0, sizeof st_);
    Make();
  }
  void TearDown() override {
    EXPECT_EQ(vexa_charger_noise_handler_destroy(&st_), 0);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  void Make() {
    vexa_charger_noise_handler_destroy(&st_);
    ASSERT_EQ(vexa_charger_noise_handler_create(&st_, &cfg_.charger, kRows, kCols), 0);
    ASSERT_EQ(vexa_charger_noise_reset(&st_, &cfg_.detection, &cfg_.charger), 0);
    ASSERT_EQ(st_.filterCount, cfg_.charger.filterCount);
  }

  std::vector<vexa_charger_noise_spike> Positive(const Profile &x, int32_t flag) {
    std::vector<vexa_charger_noise_spike> out(x.size() + 1);
    out.resize((size_t)vexa_charger_noise_positive_spike_detection_1D(&st_, x.data(),
                                                                       (int32_t)x.size(),
                                                                       out.data(), flag));
    return out;
  }
  static Spans SpansOf(const std::vector<vexa_charger_noise_spike> &spikes) {
    Spans out;
    for (const auto &s : spikes) out.push_back({s.left, s.right});
    return out;
  }

  /* The frame's image: (c, r) at c x rows + r; info with its extremes. */
  void SetImage(const std::vector<int32_t> &rowMajor) {
    image_ = charger_test::to_columns(rowMajor);
    std::memset(&info_, 0, sizeof info_);
    info_.image = image_.data();
    info_.maximum = image_[0];
    info_.minimum = image_[0];
    for (int k = 0; k < kRows * kCols; ++k) {
      if (image_[(size_t)k] > info_.maximum) {
        info_.maximum = image_[(size_t)k];
        info_.maxIndex = k;
      }
      if (image_[(size_t)k] < info_.minimum) {
        info_.minimum = image_[(size_t)k];
        info_.minIndex = k;
      }
    }
  }
  /* Runs the detection on the same image for three consecutive frames (the motion gate opens
   * on the third); the result of the last. */
  uint8_t DetectSettled() {
    uint8_t result = 0;
    for (int f = 0; f < 3; ++f) {
      st_.frameClock += 1;
      result = vexa_charger_noise_detection(&st_, &info_);
    }
    return result;
  }

  ts_test::HeapTracking heap_;
  vexa_config cfg_;
  vexa_charger_noise_state st_;
  std::vector<int32_t> image_;
  vexa_charger_noise_info info_;
};

/* ---- the FIR filter ---- */

/* The formula itself, in 64 bits. */
std::vector<int32_t> Reference(const Profile &in, const vexa_charger_noise_filter &f) {
  std::vector<int32_t> out(in.size());
  const int n = (int)in.size();
  for (int i = 0; i < n; ++i) {
    int64_t acc = (int64_t)f.taps[0] * in[(size_t)i];
    for (int k = 1; k <= (int)f.halfLength; ++k) {
      if (i - k >= 0) acc += (int64_t)f.taps[k] * in[(size_t)(i - k)];
      if (i + k < n) acc += (int64_t)f.taps[k] * in[(size_t)(i + k)];
    }
    out[(size_t)i] = (int32_t)((float)acc * f.gain);
  }
  return out;
}

TEST_F(Detection, TheFilterLeavesOutTheTapsBeyondTheEndsWithTheSameGain) {
  Profile flat(kCols, 290), out(kCols);
  vexa_charger_noise_fir_filter(flat.data(), out.data(), kCols, &st_.filters[0]); /* 13, 8 */
  EXPECT_EQ(out[20], 290);
  EXPECT_EQ(out[0], (13 + 8) * 290 / 29);
  EXPECT_EQ(out[39], (13 + 8) * 290 / 29);
}

/* Every half-length, the straight-line ones (3 to 9) and the general loop alike, on lines
 * shorter and longer than the kernel, with samples up to the Q4 range. */
TEST_F(Detection, EveryHalfLengthComputesTheSameFormula) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> sample(-524272, 524272);
  for (int32_t m = 1; m <= 15; ++m) {
    cfg_.charger.filterCount = 1;
    cfg_.charger.filters[0] = {(float)m / 2.0f + 0.6f, m};
    Make();
    for (int n : {1, 2, m, 2 * m + 1, kCols}) {
      Profile in((size_t)n);
      for (auto &v : in) v = sample(rng);
      Profile out((size_t)n, 0x7777);
      vexa_charger_noise_fir_filter(in.data(), out.data(), n, &st_.filters[0]);
      ASSERT_EQ(out, Reference(in, st_.filters[0])) << "half-length " << m << ", length " << n;
    }
  }
}

/* Wide kernels on full-range samples pass 2^31 in the sum: the output is still the weighted
 * mean, not a wrapped value. */
TEST_F(Detection, AFullRangeLineDoesNotWrapTheSum) {
  cfg_.charger.filterCount = 1;
  cfg_.charger.filters[0] = {5.0f, 15};
  Make();
  ASSERT_GT((double)st_.filters[0].taps[0] * 524272.0 * 10, 2147483648.0);
  Profile in(kCols, 524272), out(kCols);
  vexa_charger_noise_fir_filter(in.data(), out.data(), kCols, &st_.filters[0]);
  EXPECT_NEAR(out[20], 524272, 64);
}

TEST_F(Detection, WholeFrameFilteringRowByRowOrACopy) {
  std::vector<int32_t> rowMajor((size_t)kRows * kCols, 0);
  rowMajor[5 * kCols + 10] = 2900;
  SetImage(rowMajor);
  std::vector<int32_t> out(image_.size(), -1);
  int32_t maximum = 0;
  float scale = 0;
  info_.chosenFilter = -1;
  ASSERT_EQ(vexa_charger_noise_frame_data_filtering(&st_, &info_, image_.data(), out.data(),
                                                    &maximum, &scale),
            0);
  EXPECT_EQ(out, image_);
  EXPECT_EQ(maximum, 2900);
  EXPECT_EQ(scale, 1.0f);
  EXPECT_EQ(info_.flagA, 1);
  info_.chosenFilter = 0; /* 13, 8 over 29, along the row */
  ASSERT_EQ(vexa_charger_noise_frame_data_filtering(&st_, &info_, image_.data(), out.data(),
                                                    &maximum, &scale),
            0);
  EXPECT_EQ(out[10 * kRows + 5], 1300);
  EXPECT_EQ(out[9 * kRows + 5], 800);
  EXPECT_EQ(out[11 * kRows + 5], 800);
  EXPECT_EQ(out[10 * kRows + 4], 0) << "rows are filtered apart";
  EXPECT_EQ(maximum, 1300);
}

/* ---- spikes ---- */

TEST_F(Detection, SamplesAtOrBelowZeroAreNeverPartOfASpike) {
  EXPECT_TRUE(Positive({0, -500, 0, -9000}, 1).empty());
  const auto one = Positive({0, 401, 0, 399, 0}, 0);
  ASSERT_EQ(one.size(), 1u) << "a one-sample run above the spike threshold only";
  EXPECT_EQ(one[0].left, 1);
  EXPECT_EQ(one[0].right, 1);
  EXPECT_EQ(one[0].peak, 401);
  EXPECT_EQ(one[0].base, 401);
  /* With the flag the strongest run is always there. */
  const auto weak = Positive({0, 100, 300, 120, 0, 299}, 1);
  ASSERT_EQ(weak.size(), 1u);
  EXPECT_EQ(SpansOf(weak), (Spans{{1, 3}}));
  EXPECT_EQ(weak[0].peak, 300);
  EXPECT_EQ(weak[0].base, 100) << "the last sample it took";
}

/* Two runs that would both take the sample between them merge only when both peaks reach
 * 800 and the sample is at most 480 below the lower one; otherwise it joins the run it drops
 * further from (the left one on equal drops). */
TEST_F(Detection, TwoPeaksMergeThroughAShallowValleyOnly) {
  struct Case {
    const char *name;
    Profile x;
    Spans spans;
  } cases[] = {
      {"merge", {0, 1000, 500, 900, 0}, {{1, 3}}},
      {"lowerPeakBelow800", {0, 1000, 400, 799, 0}, {{1, 2}, {3, 3}}},
      {"valleyTooDeep", {0, 1000, 419, 900, 0}, {{1, 2}, {3, 3}}},
      {"equalDropsJoinLeft", {0, 1000, 500, 1000, 0}, {{1, 2}, {3, 3}}},
      {"largerRightDropJoinsRight", {0, 900, 300, 1000, 0}, {{1, 1}, {2, 3}}},
  };
  for (const Case &c : cases) {
    const auto spikes = Positive(c.x, 0);
    EXPECT_EQ(SpansOf(spikes), c.spans) << c.name;
  }
  const auto merged = Positive({0, 1000, 500, 900, 0}, 0);
  ASSERT_EQ(merged.size(), 1u);
  EXPECT_EQ(merged[0].peak, 1000);
  EXPECT_EQ(merged[0].base, 500);
}

/* A sample far below a region's peak starts a region of its own when the drop to it from the
 * boundary is small against the slope, or shallower than the split depth. */
TEST_F(Detection, AFlatShoulderFarBelowThePeakIsARegionOfItsOwn) {
  /* 420 next to 1000 drops by more than half the peak, but its step from the boundary (580)
   * is steep against the slope (580 x 0.05) and deeper than 64: it joins. 430 next to 450
   * steps down by only 20: a region of its own. */
  EXPECT_EQ(SpansOf(Positive({0, 1000, 420, 0}, 0)), (Spans{{1, 2}}));
  EXPECT_EQ(SpansOf(Positive({0, 1000, 450, 430, 0}, 0)), (Spans{{1, 2}, {3, 3}}));
}

TEST_F(Detection, DipsComeBackWithTheirValueAndTheProfileUnchanged) {
  Profile x = {0, 900, 0, -700, -650, 0, 500, 0};
  const Profile before = x;
  std::vector<vexa_charger_noise_spike> spikes(x.size());
  int32_t up = -1, down = -1;
  const int32_t n = vexa_charger_noise_both_spike_detection_1D(&st_, x.data(), (int32_t)x.size(),
                                                               spikes.data(), &up, &down, 0);
  EXPECT_EQ(x, before);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(up, 2);
  EXPECT_EQ(down, 1);
  spikes.resize(3);
  EXPECT_EQ(SpansOf(spikes), (Spans{{1, 1}, {3, 4}, {6, 6}}));
  EXPECT_EQ(spikes[1].peak, 700);
  EXPECT_EQ(spikes[1].base, -700) << "the dip's value";
}

TEST_F(Detection, SpanWidthsGrowToTheMinimumAndMergeAcrossTheGap) {
  cfg_.charger.minSpanWidth = 5;
  Make();
  struct Case {
    const char *name;
    Spans spans;
    int32_t width;
  } cases[] = {
      {"oneSampleAtTheStart", {{0, 0}}, 3},
      {"oneSampleAtTheEnd", {{39, 39}}, 3},
      {"gapEqualToTheMergeGap", {{5, 9}, {11, 15}}, 11},
      {"oneSampleFurther", {{5, 9}, {12, 16}}, 10},
      {"grownIntoEachOther", {{5, 5}, {10, 10}}, 10},
  };
  for (const Case &c : cases) {
    std::vector<vexa_charger_noise_spike> spikes;
    for (const auto &s : c.spans) spikes.push_back({s.first, s.second, 1000, 0});
    EXPECT_EQ(vexa_charger_noise_total_span_width(&st_, spikes.data(), (int32_t)spikes.size(),
                                                  kCols),
              c.width)
        << c.name;
  }
  EXPECT_EQ(vexa_charger_noise_total_span_width(&st_, nullptr, 0, kCols), 0);
}

/* The strongest spikes down to the largest drop between two peaks; all of them when the
 * weakest still stands above that drop. */
TEST_F(Detection, SelectionKeepsTheSpikesAboveTheLargestDrop) {
  struct Case {
    const char *name;
    std::vector<vexa_charger_noise_spike> spikes;
    int32_t profileMin;
    Spans kept;
  } cases[] = {
      {"dropAfterTheSecond", {{2, 3, 900, 0}, {10, 11, 300, 0}, {20, 22, 1000, 0}}, 0,
       {{20, 22}, {2, 3}}},
      {"weakestAboveTheDrop", {{2, 3, 900, 0}, {10, 11, 800, 0}, {20, 22, 1000, 0}}, 0,
       {{20, 22}, {2, 3}, {10, 11}}},
      /* On a profile that dips below the negative threshold the weakest counts by its peak. */
      {"baseDiscountedWithoutDips", {{2, 3, 1000, 0}, {10, 11, 700, 500}}, 0, {{2, 3}}},
      {"peakAloneWithADip", {{2, 3, 1000, 0}, {10, 11, 700, 500}}, -401, {{2, 3}, {10, 11}}},
  };
  for (const Case &c : cases) {
    Profile profile(kCols, 0);
    profile[30] = c.profileMin;
    std::vector<vexa_charger_noise_span> spans(c.spikes.size());
    int32_t peak = -1;
    const int32_t k = vexa_charger_noise_sort_spikes(&st_, c.spikes.data(), (int32_t)c.spikes.size(),
                                                     profile.data(), kCols, spans.data(), &peak);
    Spans kept;
    for (int32_t t = 0; t < k; ++t) kept.push_back({spans[(size_t)t].left, spans[(size_t)t].right});
    EXPECT_EQ(kept, c.kept) << c.name;
    EXPECT_EQ(peak, 1000) << c.name;
  }
  vexa_charger_noise_spike one = {4, 6, 777, 0};
  vexa_charger_noise_span span;
  int32_t peak = -1;
  EXPECT_EQ(vexa_charger_noise_sort_spikes(&st_, &one, 1, nullptr, kCols, &span, &peak), 1);
  EXPECT_EQ(peak, 777);
  peak = -1;
  EXPECT_EQ(vexa_charger_noise_sort_spikes(&st_, &one, 0, nullptr, kCols, &span, &peak), 0);
  EXPECT_EQ(peak, -1) << "no span, the peak untouched";
}

TEST_F(Detection, TheOutsideRatioComparesTheMeanAwayFromTheSpansWithThePeak) {
  Profile a(kCols, 100), b(kCols, -50);
  a[3] = -300; /* outside: counts by its absolute value */
  a[20] = a[21] = 5000;
  b[21] = -9000;
  b[30] = -700;
  const vexa_charger_noise_span spans[] = {{20, 21}};
  int32_t levelA = 0, levelB = 0;
  const float ratio = vexa_charger_noise_outside_span_ratio(&st_, spans, spans, 1, a.data(),
                                                            b.data(), 1000, &levelA, &levelB);
  const int32_t mean = (100 * 37 + 300) / 38;
  EXPECT_FLOAT_EQ(ratio, (float)mean / 1000.0f);
  EXPECT_EQ(levelA, 100);
  EXPECT_EQ(levelB, 700);
  int32_t same = 0;
  (void)vexa_charger_noise_outside_span_ratio(&st_, spans, spans, 1, a.data(), b.data(), 1000,
                                              &same, &same);
  EXPECT_EQ(same, 700) << "level B written last";
  EXPECT_FLOAT_EQ(vexa_charger_noise_outside_span_ratio(&st_, spans, spans, 1, a.data(),
                                                        b.data(), 0, &levelA, &levelB),
                  0.0f);
  levelA = 0;
  EXPECT_FLOAT_EQ(vexa_charger_noise_outside_span_ratio(&st_, spans, spans, 0, a.data(),
                                                        b.data(), 1000, &levelA, &levelB),
                  1.0f);
  EXPECT_EQ(levelA, 160) << "the base threshold without spans";
}

TEST_F(Detection, RefinementTrimsZerosAndGrowsAroundThePeak) {
  struct Case {
    const char *name;
    Profile x;
    vexa_charger_noise_span in;
    int32_t width;
    std::pair<int32_t, int32_t> out;
  } cases[] = {
      {"trimmedFitsAlready", {0, 0, 5, 9, 0, 0}, {0, 5}, 2, {2, 3}},
      {"growsTowardsTheLargerSide", {0, 1, 3, 9, 8, 2, 7, 0}, {0, 7}, 3, {2, 5}},
      {"stopsAtTheLeftEnd", {9, 8, 1, 1, 1, 1}, {0, 5}, 3, {0, 2}},
      {"stopsAtTheRightEnd", {1, 1, 1, 1, 8, 9}, {0, 5}, 3, {3, 5}},
      {"noWidthIsThePeak", {1, 4, 2}, {0, 2}, 0, {1, 1}},
  };
  for (const Case &c : cases) {
    vexa_charger_noise_span span = c.in;
    vexa_charger_noise_refine_peak_span(c.x.data(), &span, c.width);
    EXPECT_EQ(std::make_pair(span.left, span.right), c.out) << c.name;
  }
}

TEST_F(Detection, TheRoughPositionIsTheFilteredCentreNearThePeak) {
  std::vector<int32_t> rowMajor((size_t)kRows * kCols, -50);
  SetImage(rowMajor);
  int32_t pos[2] = {0, 0};
  EstimateRoughTouchPosition(&st_, image_.data(), 10 * kRows + 7, pos);
  EXPECT_EQ(pos[0], -100);
  EXPECT_EQ(pos[1], -100);
  rowMajor[7 * kCols + 10] = 1600;
  SetImage(rowMajor);
  EstimateRoughTouchPosition(&st_, image_.data(), info_.maxIndex, pos);
  /* A symmetric blob at row 7, column 10: 917 / 16 units per row, 1110 / 16 per column (the
   * Q4 shift truncates a little). */
  EXPECT_NEAR(pos[0], 7 * 917 / 16, 4);
  EXPECT_NEAR(pos[1], 10 * 1110 / 16, 7);
}

/* ---- the detection ---- */

TEST_F(Detection, ADisabledHandlerOnlyResetsTheResult) {
  cfg_.charger.enable = 0;
  Make();
  SetImage(touch_with_noise(3000));
  info_.chosenFilter = 5;
  info_.outsideLevel = 1;
  EXPECT_EQ(DetectSettled(), 0);
  EXPECT_EQ(info_.touchPresent, 0);
  EXPECT_EQ(info_.chosenFilter, -1);
  EXPECT_EQ(info_.outsideLevel, 160);
  EXPECT_EQ(info_.flagA, 1);
  EXPECT_EQ(info_.flagB, 1);
  EXPECT_EQ(st_.positionX, -100) << "nothing tracked";
}

/* A touch needs the maximum at T (6,400) or the minimum below -T. */
TEST_F(Detection, TouchPresenceAtTheThresholds) {
  struct Case {
    int32_t value;
    uint8_t touch;
  } cases[] = {{6400, 1}, {6399, 0}, {-6400, 0}, {-6401, 1}};
  for (const Case &c : cases) {
    std::vector<int32_t> img((size_t)kRows * kCols, 0);
    img[8 * kCols + 20] = c.value;
    SetImage(img);
    st_.positionFrame = 0;
    st_.frameClock = 50;
    EXPECT_EQ(vexa_charger_noise_detection(&st_, &info_), 0) << c.value;
    EXPECT_EQ(info_.touchPresent, c.touch) << c.value;
    EXPECT_EQ(st_.positionFrame, c.touch ? 50u : 0u) << "only a touch reaches the tracking";
    /* Analysing without a touch runs the chain on the same frame. */
    info_.analyseWithoutTouch = 1;
    EXPECT_EQ(vexa_charger_noise_detection(&st_, &info_), 0);
    EXPECT_EQ(st_.positionFrame, 50u);
  }
}

/* The chain goes on only on the third consecutive frame with a touch, at a smoothed speed of
 * at most 100; frames further apart (a lower report rate) never open it. */
TEST_F(Detection, TheMotionGate) {
  SetImage(touch_with_noise(3000));
  int32_t pos[2];
  EstimateRoughTouchPosition(&st_, image_.data(), info_.maxIndex, pos);
  ASSERT_GE(pos[0], 0);
  struct Case {
    const char *name;
    int32_t speed;
    uint32_t step;
    bool opens;
  } cases[] = {{"speed100", 200, 1, true},
               {"speed101", 202, 1, false},
               {"twoTicksApart", 0, 2, false}};
  for (const Case &c : cases) {
    st_.frameClock = 100;
    st_.positionFrame = 100 - c.step;
    st_.speedFrame = 100 - c.step;
    st_.positionX = pos[0];
    st_.positionY = pos[1];
    st_.speed = c.speed;
    EXPECT_EQ(vexa_charger_noise_detection(&st_, &info_), c.opens ? 1 : 0) << c.name;
    EXPECT_EQ(info_.noiseDetected, c.opens ? 1 : 0) << c.name;
    EXPECT_EQ(st_.positionFrame, 100u);
  }
  /* From reset: closed on the first two frames, open on the third. */
  ASSERT_EQ(vexa_charger_noise_reset(&st_, &cfg_.detection, &cfg_.charger), 0);
  st_.frameClock = 200;
  EXPECT_EQ(vexa_charger_noise_detection(&st_, &info_), 0);
  st_.frameClock += 1;
  EXPECT_EQ(vexa_charger_noise_detection(&st_, &info_), 0);
  st_.frameClock += 1;
  EXPECT_EQ(vexa_charger_noise_detection(&st_, &info_), 1);
}

TEST_F(Detection, ACleanTouchIsNoNoise) {
  SetImage(touch_with_noise(0));
  EXPECT_EQ(DetectSettled(), 0);
  EXPECT_EQ(info_.touchPresent, 1);
  EXPECT_EQ(info_.noiseDetected, 0);
  EXPECT_EQ(info_.chosenRatio, 0.0f);
}

TEST_F(Detection, ASignificantMaximumIsNoiseWhateverTheLine) {
  cfg_.charger.significance = 500; /* 8,000 in Q4 */
  Make();
  SetImage(touch_with_noise(0));
  EXPECT_EQ(DetectSettled(), 1);
  EXPECT_EQ(info_.noiseDetected, 1);
}

/* Noise along the touch's row below the strong-spike level: a calm panel takes the line as it
 * is (no filter): the touch's span against the mean noise away from it; a noisy category walks
 * the kernel bank instead. Both report the touched rows. */
TEST_F(Detection, ModerateNoiseIsMeasuredOnTheLineItselfOnACalmPanel) {
  SetImage(touch_with_noise(1000));
  info_.noiseCategory = 2;
  EXPECT_EQ(DetectSettled(), 1);
  EXPECT_EQ(info_.chosenFilter, -1);
  EXPECT_EQ(info_.noFilterChosen, 1);
  EXPECT_EQ(info_.peak, 14000);
  /* 33 of the 35 samples outside the touch carry 1000. */
  EXPECT_FLOAT_EQ(info_.rawRatio, (float)(33 * 1000 / 35) / 14000.0f);
  EXPECT_FLOAT_EQ(info_.chosenRatio, info_.rawRatio);
  ASSERT_EQ(info_.touchedRowCount, 3);
  EXPECT_EQ(info_.touchedRows, st_.touchedRowList);
  EXPECT_EQ(info_.touchedRows[0], 7);
  EXPECT_EQ(info_.touchedRows[2], 9);
  const float raw = info_.rawRatio;

  info_.noiseCategory = 3;
  EXPECT_EQ(DetectSettled(), 1);
  EXPECT_FLOAT_EQ(info_.rawRatio, raw) << "the same line, unfiltered";
  EXPECT_LT(info_.chosenFilter, 3);
  EXPECT_EQ(info_.noFilterChosen, info_.chosenFilter == -1 ? 1 : 0);
  EXPECT_EQ(info_.touchedRowCount, 3);
}

/* Strong alternating noise needs the filters: a scale that smooths it gives a far lower ratio
 * than the raw line. The walk goes from the finest scale where the spans held (here the raw
 * line) towards the coarser ones and stops at a ratio at or below 0x0b0f: accepting anything
 * stops at its first scale, a strict limit walks on to a coarser one with a lower ratio. */
TEST_F(Detection, StrongNoiseChoosesAScaleOfTheBank) {
  SetImage(touch_with_noise(5000));
  info_.noiseCategory = 4;
  cfg_.charger.acceptRatio = 1.0f;
  Make();
  EXPECT_EQ(DetectSettled(), 1);
  const int32_t first = info_.chosenFilter;
  const float firstRatio = info_.chosenRatio;
  EXPECT_EQ(first, -1);
  EXPECT_FLOAT_EQ(firstRatio, info_.rawRatio);

  cfg_.charger.acceptRatio = 0.01f;
  Make();
  EXPECT_EQ(DetectSettled(), 1);
  EXPECT_GE(info_.chosenFilter, 0);
  EXPECT_LT(info_.chosenRatio, firstRatio);
  EXPECT_EQ(info_.noFilterChosen, 0);
  EXPECT_LT(info_.chosenRatio, info_.rawRatio / 2);
  EXPECT_GT(info_.peak, 0);
  EXPECT_LT(info_.outsideLevel, 5000) << "the noise away from the touch, smoothed";
}

}  // namespace
