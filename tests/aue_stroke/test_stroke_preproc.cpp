// Stroke pre-processing: missing points, refusals, smoothing with the filter's taps as they
// stand, padding at the ends, and upsampling.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "aueStrokePreProc.h"
#include "log_capture.h"
#include "stroke_support.h"

namespace {

// Checks stroke pre-processing against a second, plainly written copy of its filter. PreProcess
// wraps the call and returns the result code with the points, With builds the parameters, and Ramp
// supplies a moving finger whose expected output comes from Reference. Fixed numbers cover still
// and single points, where the result can be worked out by hand. The remaining tests cover dropped
// points and their ratios, the limits on length and order, and the midpoints added by upsampling.
// This table must match the taps the code under test uses, since results are compared exactly.
const double kTaps[21] = {0.0003261166491633384, 0.0003369473111890438, 1.290094742863495e-06, 0.001685283467578,
                          0.004509607023853,     -0.006506994079933,    -0.03481045402161,     -0.025319435570027,
                          0.093098517308312,     0.279754241185718,     0.373849761262029,     0.279754241185718,
                          0.093098517308312,     -0.025319435570027,    -0.03481045402161,     -0.006506994079933,
                          0.004509607023853,     0.001685283467578,     1.290094742863495e-06, 0.0003369473111890438,
                          0.0003261166491633384};

using Pts = std::vector<std::array<int32_t, 2>>;

// The filter written out: the valid points padded with copies of their ends, each output the
// weighted sum of the 2N + 1 points around it, truncated toward zero.
Pts Reference(const Pts &valid, int order) {
  std::vector<int32_t> x, y;
  // The copies at both ends give the first and last points a full window, so there are as many
  // outputs as inputs. valid must not be empty, because front and back need an element.
  for (int i = 0; i < order; ++i) x.push_back(valid.front()[0]), y.push_back(valid.front()[1]);
  for (const auto &p : valid) x.push_back(p[0]), y.push_back(p[1]);
  for (int i = 0; i < order; ++i) x.push_back(valid.back()[0]), y.push_back(valid.back()[1]);
  Pts out;
  for (size_t k = 0; k < valid.size(); ++k) {
    double sx = 0, sy = 0;
    for (int m = 0; m <= 2 * order; ++m) {
      // An order of N uses the 2N + 1 middle taps: order 3 starts at tap 7 and ends at tap 13. The
      // window starts at k because the padding has shifted point k to index k + order. Orders
      // above 10 would index before the table.
      sx += kTaps[10 - order + m] * x[k + m];
      sy += kTaps[10 - order + m] * y[k + m];
    }
    out.push_back({static_cast<int32_t>(std::trunc(sx)), static_cast<int32_t>(std::trunc(sy))});
  }
  return out;
}

struct Outcome {
  uint32_t result;
  Pts out;
};

// Runs one stroke with every sample present and unshifted unless shift says otherwise. On refusal
// it checks that the outputs kept their preset values and returns an empty list.
Outcome PreProcess(const Pts &raw, const AueStrokeCollectParams &p, const std::vector<uint8_t> &shift = {}) {
  std::vector<AueStrokeSample> samples(raw.size(), AueStrokeSample{0, 0, 0, 1, 0, 0.12f});
  // shift may be shorter than the stroke, leaving the rest at 0, but must not be longer.
  for (size_t i = 0; i < shift.size(); ++i) samples[i].freqShift = shift[i];
  // Upsampling writes up to 2n - 1 points, so this has room to spare, and it still holds one
  // element for an empty stroke.
  std::vector<std::array<int32_t, 2>> out(2 * raw.size() + 1, {7777, 7777});
  int32_t count = -5;
  const uint32_t r = Aue_Stroke_Pre_Processing(reinterpret_cast<const int32_t(*)[2]>(raw.data()),
                                               static_cast<int32_t>(raw.size()), samples.data(), &p,
                                               reinterpret_cast<int32_t(*)[2]>(out.data()), &count);
  if (r != 0) {
    /* A refusal writes nothing. */
    EXPECT_EQ(count, -5);
    for (const auto &o : out) EXPECT_EQ(o[0], 7777);
    return {r, {}};
  }
  // Cuts off the unused preset entries, so comparing the lists also compares the reported count.
  out.resize(static_cast<size_t>(count));
  return {r, out};
}

AueStrokeCollectParams With(int order, bool upsample = false, float missing = 0.3f, float shift = 0.3f) {
  AueStrokeCollectParams p = stroke_test::Params();
  p.nPreprocFilterOrder = order;
  p.upsample = upsample ? 1 : 0;
  p.maxMissingRatio = missing;
  p.maxFreqShiftRatio = shift;
  return p;
}

// The i * i % 7 term keeps x off a straight line: i = 3 gives x = 100 + 39 + 2 = 141 and y = 873.
// No coordinate is ever -100, the mark of a missing point, though y turns negative from i = 101.
Pts Ramp(int n) {
  Pts r;
  for (int i = 0; i < n; ++i) r.push_back({100 + 13 * i + (i * i) % 7, 900 - 9 * i});
  return r;
}

TEST(PreProcessing, SmoothsWithTheCentralTapsAsTheyStand) {
  // The taps are not rescaled for lower orders, so even a still finger moves. The five taps of
  // order 2 sum to about 1.12, which takes 640 to 716 and 480 to 537.
  const struct {
    const char *what;
    Pts raw;
    int order;
    Pts expected;
  } cases[] = {
      /* Seven central taps sum to about 1.069: a lone point is scaled by that. */
      {"one point, order 3", {{1000, 500}}, 3, {{1068, 534}}},
      /* All taps sum to 1: a still finger stays where it is. */
      {"a still finger, order 10", Pts(5, {{640, 480}}), 10, Pts(5, {{640, 480}})},
      /* Three central taps sum to about 0.933. */
      {"a still finger, order 1", Pts(5, {{640, 480}}), 1, Pts(5, {{597, 448}})},
      {"a still finger, order 2", Pts(3, {{640, 480}}), 2, Pts(3, {{716, 537}})},
      {"negative coordinates truncate toward zero", {{-1000, -500}}, 3, {{-1068, -534}}},
  };
  for (const auto &c : cases) {
    const Outcome r = PreProcess(c.raw, With(c.order));
    ASSERT_EQ(r.result, 0u) << c.what;
    EXPECT_EQ(r.out, c.expected) << c.what;
  }
  /* A moving finger against the filter written out, for every order. */
  for (int order = 1; order <= 10; ++order) {
    // 40 points are more than the widest window of 21, so some outputs use no padding at all.
    const Pts raw = Ramp(40);
    const Outcome r = PreProcess(raw, With(order));
    ASSERT_EQ(r.result, 0u) << order;
    EXPECT_EQ(r.out, Reference(raw, order)) << order;
  }
}

TEST(PreProcessing, MissingPointsAreDroppedAndCountedAgainstTheirLimit) {
  /* One sample in four without a point (either coordinate -100). */
  Pts raw = Ramp(8);
  // One sample lacks only x and the other only y; both must be dropped whole, leaving 6 of 8 and a
  // missing ratio of 0.25.
  raw[1][0] = -100;
  raw[5][1] = -100;
  Pts valid;
  for (size_t i = 0; i < raw.size(); ++i)
    if (i != 1 && i != 5) valid.push_back(raw[i]);
  ts_test::LogCapture log;
  EXPECT_EQ(PreProcess(raw, With(4, false, 0.2f)).result, 1u);
  EXPECT_EQ(log.count("Aue_Stroke_Pre_Processing ABORT: Num_Frame_Missing_Touch_ratio: 0.250000, "
                      "Num_Frame_Freq_Shift_ratio: 0.000000"),
            1u);
  const Outcome ok = PreProcess(raw, With(4, false, 0.3f));
  ASSERT_EQ(ok.result, 0u);
  // The remaining points are filtered as direct neighbours; no point is filled in where one was
  // dropped.
  EXPECT_EQ(ok.out, Reference(valid, 4));
  /* Exactly the limit is accepted. */
  EXPECT_EQ(PreProcess(raw, With(4, false, 0.25f)).result, 0u);

  /* Frequency-shifted samples: the first bytes are summed over all samples. */
  log.clear();
  const Pts four = Ramp(4);
  EXPECT_EQ(PreProcess(four, With(4, false, 0.3f, 0.3f), {0, 1, 0, 0}).result, 0u);
  // Two shifted samples of four give 0.5, over the limit of 0.3, while the single one above gives
  // 0.25. In the next call one sample with the value 2 also sums to 0.5, but is allowed 0.6.
  EXPECT_EQ(PreProcess(four, With(4, false, 0.3f, 0.3f), {0, 1, 1, 0}).result, 1u);
  EXPECT_EQ(PreProcess(four, With(4, false, 0.3f, 0.6f), {0, 2, 0, 0}).result, 0u);
  EXPECT_EQ(log.count("Aue_Stroke_Pre_Processing ABORT: Num_Frame_Missing_Touch_ratio: 0.000000, "
                      "Num_Frame_Freq_Shift_ratio: 0.500000"),
            1u);

  /* Nothing valid is refused whatever share is allowed. */
  EXPECT_EQ(PreProcess(Pts(3, {{-100, -100}}), With(4, false, 1.0f)).result, 1u);
}

TEST(PreProcessing, RefusesStrokesAndOrdersBeyondItsLimits) {
  ts_test::LogCapture log;
  AueStrokeCollectParams p = With(3);
  // The limit is inclusive: 6 samples pass and 7 are refused.
  p.maxSamples = 6;
  EXPECT_EQ(PreProcess(Ramp(6), p).result, 0u);
  EXPECT_EQ(PreProcess(Ramp(7), p).result, 1u);
  EXPECT_EQ(log.count("Aue_Stroke_Pre_Processing ABORT: nInputStrokeLen: 7, pCollectParams->nPreprocFilterOrder: 3"),
            1u);
  // Order 11 would need 23 taps and the filter has 21, so the order has to be refused before any
  // tap is read.
  EXPECT_EQ(PreProcess(Ramp(4), With(11)).result, 1u);
  EXPECT_EQ(log.count("Aue_Stroke_Pre_Processing ABORT: nInputStrokeLen: 4, pCollectParams->nPreprocFilterOrder: 11"),
            1u);
  EXPECT_EQ(PreProcess(Ramp(4), With(0)).result, 1u);
  EXPECT_EQ(PreProcess(Pts{}, With(3)).result, 1u);
}

TEST(PreProcessing, UpsamplingInsertsMidpoints) {
  // A single point has no neighbour and stays one point; 180 points, the longest stroke allowed
  // here, become 359.
  for (const int v : {1, 2, 5, 180}) {
    const Pts raw = Ramp(v);
    AueStrokeCollectParams p = With(5, true);
    p.maxSamples = 180;
    const Outcome r = PreProcess(raw, p);
    ASSERT_EQ(r.result, 0u) << v;
    ASSERT_EQ(r.out.size(), static_cast<size_t>(2 * v - 1)) << v;
    const Pts smooth = Reference(raw, 5);
    // Even outputs are the smoothed points themselves. The midpoints are taken between smoothed
    // points, so smoothing has to come before the insertion.
    for (int k = 0; k < v; ++k) EXPECT_EQ(r.out[2 * k], smooth[k]) << v << " " << k;
    for (int i = 0; i + 1 < v; ++i)
      for (int a = 0; a < 2; ++a)
        EXPECT_EQ(r.out[2 * i + 1][a], (r.out[2 * i][a] + r.out[2 * i + 2][a]) >> 1) << v << " " << i;
  }
  /* The midpoint shift is arithmetic: -3 and 0 give -2. */
  const Outcome r = PreProcess({{-3, 5}, {0, 6}}, With(10, true));
  ASSERT_EQ(r.out.size(), 3u);
  // Smoothing comes first here too: x = -3 and 0 become -2 and 0, so the midpoint is -1.
  EXPECT_EQ(r.out[1][0], (r.out[0][0] + r.out[2][0]) >> 1);
  EXPECT_LT(r.out[1][0], 0);
}

}  // namespace
