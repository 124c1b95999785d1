// Common hand processing: parameters, stillness, finger bands, tips and bases, the failure
// rule, features and the shift-search distance.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "hand_image.h"
#include "hb_rig.h"
#include "hbCommon.h"
#include "MMDebug.h"
#include "log_capture.h"

namespace {

using namespace hb_test;

// ---- parameters and layout ----

struct RefusedParams {
  const char *what;
  void (*spoil)(HbParams &);
};

// HB_Create answers 1 for a refusal and 0 for success. Besides the raw settings, the derived frame
// counts must be neither 0 nor too large for a byte: 255 x 2,000 / 1000 is 510, which a byte would
// hold as a plausible 254.
TEST(HbCreate, RefusesParametersThatCannotWork) {
  const RefusedParams cases[] = {
      {"no rows", [](HbParams &p) { p.rows = 0; }},
      {"no columns", [](HbParams &p) { p.cols = 0; }},
      {"id 0x206 zero", [](HbParams &p) { p.param206 = 0; }},
      {"no pitch", [](HbParams &p) { p.nodePitch = 0; }},
      {"no frame rate", [](HbParams &p) { p.frameRate = 0; }},
      {"no still time", [](HbParams &p) { p.stillTimeMs = 0; }},
      {"no accumulation time", [](HbParams &p) { p.accumTimeMs = 0; }},
      {"threshold 0", [](HbParams &p) { p.nodeThreshold = 0; }},
      {"negative threshold", [](HbParams &p) { p.nodeThreshold = -5; }},
      {"no minimum energy", [](HbParams &p) { p.minEnergy = 0; }},
      {"no maximum motion", [](HbParams &p) { p.maxMotion = -1; }},
      // 30 frames/s x 16 ms rounds to 0 frames
      {"still frames round to 0", [](HbParams &p) { p.stillTimeMs = 16; }},
      {"capture frames round to 0", [](HbParams &p) { p.accumTimeMs = 16; }},
      // 255 x 1,004 ms is 256 frames, which a byte would hold as 0
      {"still frames beyond a byte", [](HbParams &p) { p.frameRate = 255; p.stillTimeMs = 1004; }},
      {"capture frames beyond a byte", [](HbParams &p) { p.frameRate = 255; p.accumTimeMs = 2000; }},
      {"more nodes than an event holds", [](HbParams &p) { p.rows = 48; p.cols = 40; }},
  };
  for (const auto &c : cases) {
    HbParams p = test_params();
    c.spoil(p);
    HbState s{};
    EXPECT_EQ(1, HB_Create(&s, &p)) << c.what;
  }
  // The node limit itself is accepted, while 48 x 40 = 1,920 in the table above is refused.
  HbParams edge = test_params();
  edge.rows = 48;
  edge.cols = 39;  // exactly 1,872 nodes
  HbState s{};
  EXPECT_EQ(0, HB_Create(&s, &edge));
}

// Frame counts round to the nearest whole frame. Truncation would give 6 for the still time, and
// rounding up would give 9 for the accumulation time.
TEST(HbCreate, DerivesFrameCountsAndFeatureLength) {
  HbState s{};
  HbParams p = test_params();
  p.stillTimeMs = 217;  // 6.51 frames round to 7
  p.accumTimeMs = 283;  // 8.49 frames round to 8
  ASSERT_EQ(0, HB_Create(&s, &p));
  EXPECT_EQ(7, s.stillFramesNeeded);
  EXPECT_EQ(8, s.framesPerCapture);
  // Eight samples for each of the 20 gaps between 21 columns, plus the last column itself: 8 x 20
  // + 1 = 161.
  EXPECT_EQ(8 * 21 - 7, s.featureLen);
  EXPECT_EQ(4u + 4u * 161u, HB_GetProfileSize(&s));
  // 12L + 6 max(R, N) + (12 + 2R) N
  EXPECT_EQ(12u * 161 + 6u * 40 + (12u + 80) * 21, HB_GetMemReq(&s));
}

// Millimetre lengths are divided by the pitch in micrometres and rounded to the nearest node:
// 65,000 / 3,000 = 21.67 gives 22. At 130,001 even the 65 mm finger is just under half a node and
// becomes 0, while 160,000 / 130,001 = 1.23 still leaves a shift of 1.
TEST(HbInitialize, ExpectedFingerLengthsAndMaximumShiftFollowThePitch) {
  struct Case {
    uint32_t pitch;
    uint16_t len0, len1, len2, maxShift;
  } cases[] = {
      {4000, 15, 16, 15, 40},  // 60 and 65 mm fingers, a 160 mm shift range
      {5000, 12, 13, 12, 32},
      {3000, 20, 22, 20, 53},
      {130001, 0, 0, 0, 1},
  };
  for (const auto &c : cases) {
    HbParams p = test_params();
    p.nodePitch = c.pitch;
    HandRig rig(p);
    EXPECT_EQ(c.len0, rig.s.expectedLen[0]) << c.pitch;
    EXPECT_EQ(c.len1, rig.s.expectedLen[1]) << c.pitch;
    EXPECT_EQ(c.len2, rig.s.expectedLen[2]) << c.pitch;
    EXPECT_EQ(c.maxShift, rig.s.maxShift) << c.pitch;
  }
}

// ---- stillness and the capture's course ----

std::vector<int> statuses(HandRig &rig, const std::vector<int16_t> &frame, int n) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i) out.push_back(rig.feed(frame));
  return out;
}

// The frame that completes the still count is also the first one accumulated. Frame 1 counts as
// motion, frames 2 to 7 are the six still ones, and frames 7 to 15 are the nine of the capture;
// the ninth already returns the ready status, so just eight report accumulating.
TEST(HbProcessFrm, StillHandRunsThroughStillnessAccumulationAndCompletion) {
  HandRig rig;  // 6 still frames, 9 per capture
  const auto frame = render(person_a(), 40, 21);
  // The first frame after a reset moves by its whole energy; the same frame again moves by 0.
  std::vector<int> want(6, HB_STATUS_NO_STILL_HAND);
  want.insert(want.end(), 8, HB_STATUS_ACCUMULATING);
  want.push_back(HB_STATUS_FEATURES_READY);
  want.push_back(HB_STATUS_IDLE);
  want.push_back(HB_STATUS_IDLE);
  EXPECT_EQ(want, statuses(rig, frame, 17));
  EXPECT_EQ(3, rig.s.numFingers);

  // Reset also drops the frame that motion is measured against. Had it been kept, this identical
  // frame would move by 0 and stillFrames would be 1.
  HB_Reset(&rig.s);
  EXPECT_EQ(HB_STATUS_NO_STILL_HAND, rig.feed(frame));
  EXPECT_EQ(0u, rig.s.stillFrames);
}

TEST(HbProcessFrm, FirstFrameCountsAsStillWhenItsEnergyIsWithinTheMotionLimit) {
  HbParams p = test_params();
  p.maxMotion = INT32_MAX;
  HandRig rig(p);
  rig.feed(render(person_a(), 40, 21));
  EXPECT_EQ(1u, rig.s.stillFrames);
}

TEST(HbProcessFrm, MotionOrMissingSignalStartsOverAtOnce) {
  HandRig rig;
  HandFrames frames{person_a()};
  for (int i = 0; i < 10; ++i) rig.feed(frames.next());
  ASSERT_EQ(4, rig.s.accumFrames);
  frames.dCol = 1;  // the hand slides a node
  EXPECT_EQ(HB_STATUS_NO_STILL_HAND, rig.feed(frames.next()));
  EXPECT_EQ(0, rig.s.accumFrames);
  EXPECT_EQ(0u, rig.s.stillFrames);

  for (int i = 0; i < 10; ++i) rig.feed(frames.next());
  ASSERT_GT(rig.s.accumFrames, 0);
  EXPECT_EQ(HB_STATUS_NO_STILL_HAND, rig.feed(std::vector<int16_t>(40 * 21, 0)));
  EXPECT_EQ(0, rig.s.accumFrames);
}

// A finger touching column 0 fails the frame (status 5) with barely any motion.
std::vector<int16_t> with_edge_touch(std::vector<int16_t> f) {
  // Frames are stored column by column, index c x 40 + r, so indices 9 to 11 are rows of column 0.
  // The change is small enough to pass the motion check and reach the edge check. The argument is
  // a copy, so the caller's frame stays as it was.
  for (int r = 9; r <= 11; ++r) f[r] = 200;
  return f;
}

// Failed frames do not count towards the capture, but what is accumulated stays until their number
// reaches 9 / 2 = 4. The second case also shows that starting over keeps the still count: nine
// good frames suffice, with no new still phase before them.
TEST(HbProcessFrm, FailuresAreToleratedUntilHalfACapture) {
  struct Case {
    int failures;
    int goodFramesToComplete;
  } cases[] = {
      {3, 6},  // 3 of 9 accumulated frames kept: 6 more complete the capture
      {4, 9},  // 4 = 9 / 2: the capture starts over
  };
  for (const auto &c : cases) {
    HandRig rig;
    HandFrames frames{person_a()};
    for (int i = 0; i < 9; ++i) rig.feed(frames.next());
    ASSERT_EQ(3, rig.s.accumFrames);
    for (int i = 0; i < c.failures; ++i)
      ASSERT_EQ(HB_STATUS_EDGE_COLUMN, rig.feed(with_edge_touch(frames.next())));
    int n = 0, st = -1;
    while (st != HB_STATUS_FEATURES_READY && n < 20) {
      st = rig.feed(frames.next());
      ++n;
    }
    EXPECT_EQ(c.goodFramesToComplete, n) << c.failures << " failures";
  }
}

TEST(HbProcessFrm, ChangedFingerCountDuringAccumulationFailsTheFrame) {
  HbParams p = test_params();
  p.maxMotion = INT32_MAX;  // the count check, not the motion check
  HandRig rig(p);
  HandFrames three{person_a()}, two{two_fingers(person_a())};
  for (int i = 0; i < 7; ++i) rig.feed(three.next());
  ASSERT_EQ(2, rig.s.accumFrames);
  // A wrong finger count answers with the same status as motion, yet the two accumulated frames
  // stay. Three such frames are below the four that would start the capture over.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(HB_STATUS_NO_STILL_HAND, rig.feed(two.next()));
  EXPECT_EQ(2, rig.s.accumFrames);
  int n = 0;
  while (rig.feed(three.next()) != HB_STATUS_FEATURES_READY) ++n;
  // The loop does not count the completing frame: going from 2 to 9 takes seven frames, six
  // accumulating and one ready.
  EXPECT_EQ(6, n);
  EXPECT_EQ(3, rig.s.numFingers);
}

// ---- finger bands ----

struct BandCase {
  const char *what;
  std::vector<int32_t> projection;
  uint8_t status;
  std::vector<std::pair<int, int>> bands;
};

// A deep enough dip between two peaks parts the fingers. The limit is a drop of 1,001: 6,000 to
// 5,000 is one short and merges, 6,000 to 4,999 parts. In the three-finger cases the valley at row
// 4 opens the second band and the one at row 8 closes it, so the bands touch without sharing a
// row. A zero tail lets the last band run to row 15, while a tail rising again after row 12 ends
// it at row 12 or 11.
TEST(HbSegmentFinger, BandsFromTheRowProjection) {
  const std::vector<BandCase> cases = {
      {"three fingers, the last running out before the edge",
       {0, 2000, 6000, 2000, 500, 3000, 7000, 3000, 600, 2500, 6500, 2500, 0, 0, 0, 0},
       0, {{0, 3}, {4, 8}, {9, 15}}},
      {"three fingers, each with its valley",
       {0, 2000, 6000, 2000, 500, 3000, 7000, 3000, 600, 2500, 6500, 2500, 100, 300, 600, 900},
       0, {{0, 3}, {4, 8}, {9, 12}}},
      {"a gap shallower than 1,001 merges two fingers",
       {0, 2000, 6000, 5500, 5000, 5600, 6200, 3000, 400, 2500, 6500, 2500, 0, 0, 0, 0},
       0, {{5, 8}, {9, 15}}},
      {"a gap of exactly 1,001 separates them",
       {0, 2000, 6000, 5500, 4999, 5600, 6200, 3000, 400, 2500, 6500, 2500, 0, 0, 0, 0},
       0, {{1, 3}, {4, 8}, {9, 15}}},
      {"three valleys and four peaks give three bands",
       {0, 2000, 6000, 2000, 500, 3000, 7000, 3000, 600, 2500, 6500, 2500, 200, 3000, 5000, 0},
       0, {{0, 3}, {4, 8}, {9, 11}}},
      {"one finger", {0, 0, 0, 2000, 6000, 2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 100}, 3, {}},
      {"one finger running out", {0, 0, 0, 2000, 6000, 2000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 3, {}},
      {"no peak", {0, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000, 1100, 1200, 1300, 1400, 1500}, 3, {}},
      {"five fingers", {0, 3000, 0, 3000, 0, 3000, 0, 3000, 0, 3000, 0, 0, 0, 0, 0, 0}, 3, {}},
  };
  HbParams p = test_params();
  p.rows = 16;
  p.cols = 4;
  for (const auto &c : cases) {
    HandRig rig(p);
    // The whole row's sum in column 0.
    std::vector<int16_t> frame(16 * 4, 0);
    for (int r = 0; r < 16; ++r) frame[r] = static_cast<int16_t>(c.projection[r]);
    uint8_t n = 0;
    EXPECT_EQ(c.status, HB_SegmentFinger(&rig.s, frame.data(), &n)) << c.what;
    if (c.status != 0) continue;
    std::vector<std::pair<int, int>> got;
    for (int i = 0; i < n; ++i) got.emplace_back(rig.s.bands[i].firstRow, rig.s.bands[i].lastRow);
    EXPECT_EQ(c.bands, got) << c.what;
  }
}

// The deepest gap is the smaller of the two valleys between fingers, 500 and 600. The zeros behind
// the third finger do not count, or the logged minimum would be 0. Row 0 holds 800, more than that
// 500, so the frame gets the edge status.
TEST(HbSegmentFinger, FirstRowStrongerThanTheDeepestGapIsReported) {
  HbParams p = test_params();
  p.rows = 16;
  p.cols = 4;
  HandRig rig(p);
  const int32_t proj[16] = {800, 2000, 6000, 2000, 500, 3000, 7000, 3000, 600, 2500, 6500, 2500, 0, 0, 0, 0};
  std::vector<int16_t> frame(16 * 4, 0);
  for (int r = 0; r < 16; ++r) frame[r] = static_cast<int16_t>(proj[r]);
  ts_test::LogCapture log;
  uint8_t n = 0;
  EXPECT_EQ(HB_STATUS_EDGE_ROW, HB_SegmentFinger(&rig.s, frame.data(), &n));
  EXPECT_EQ(MM_LOG_ERROR, log.level_of("AUE DEBUG - HB_SegmentFinger: Sum[0] = 800, nMinMin = 500"));
}

// ---- tips and bases ----

TEST(HbProcessFrm, TipsAndBasesOfARenderedHand) {
  HandRig rig;
  const auto frame = render(person_a(), 40, 21);
  while (rig.feed(frame) != HB_STATUS_FEATURES_READY) {
  }
  ASSERT_EQ(3, rig.s.numFingers);
  // Tips at 18 - length (the middle finger is the longest), bases on the palm line.
  const int tips[3] = {3, 2, 3};
  for (int f = 0; f < 3; ++f) {
    // Tips and bases agree with the expected lengths of 15, 16 and 15 nodes: 3 + 15 and 2 + 16
    // both give 18.
    EXPECT_EQ(tips[f], rig.s.bands[f].tipCol) << f;
    EXPECT_EQ(18, rig.s.bands[f].baseCol) << f;
    EXPECT_EQ(8 * tips[f], rig.s.features[f].tipPos8) << f;
    EXPECT_EQ(8 * 18, rig.s.features[f].basePos8) << f;
  }
}

TEST(HbProcessFrm, FingerOverTheFirstColumnOrWithoutSignalFails) {
  HbParams p = test_params();
  // 33 ms is 0.99 of a frame and rounds to 1. The first feed counts as motion; the second is the
  // one still frame and goes on to segmentation.
  p.stillTimeMs = 33;  // one still frame
  {
    HandRig rig(p);
    const auto frame = render(person_a(), 40, 21, 0, 1, 0, -3);  // tips at column 0
    rig.feed(frame);
    EXPECT_EQ(HB_STATUS_EDGE_COLUMN, rig.feed(frame));
  }
  {
    p.nodeThreshold = 2000;  // no node counts: the bands have no tip
    HandRig rig(p);
    const auto frame = render(person_a(), 40, 21);
    rig.feed(frame);
    EXPECT_EQ(HB_STATUS_SEGMENT_FAILED, rig.feed(frame));
  }
}

// ---- features ----

// Independent natural cubic spline (second-derivative form, double precision).
std::vector<double> reference_spline_x8(const std::vector<double> &y) {
  // For m intervals the inner second derivatives solve mom[k-1] + 4 mom[k] + mom[k+1] = 6 (y[k+1]
  // - 2 y[k] + y[k-1]), with both end values 0. For y = 0, 1, 0 the right side is -12, so mom[1] =
  // -3, and the value halfway through the first interval is 0.5 + 1.125 / 6 = 0.6875.
  const int m = static_cast<int>(y.size()) - 1;
  std::vector<double> mom(m + 1, 0.0), c(m + 1, 0.0), d(m + 1, 0.0);
  for (int k = 1; k < m; ++k) {
    const double rhs = 6 * (y[k + 1] - 2 * y[k] + y[k - 1]);
    const double den = 4 - (k > 1 ? c[k - 1] : 0);
    c[k] = 1 / den;
    d[k] = (rhs - (k > 1 ? d[k - 1] : 0)) / den;
  }
  for (int k = m - 1; k >= 1; --k) mom[k] = d[k] - c[k] * mom[k + 1];
  std::vector<double> out;
  // Each interval gives its left knot and seven points after it; the right knot starts the next
  // interval. The last knot is added after the loop, so m intervals give 8m + 1 points.
  for (int k = 0; k < m; ++k)
    for (int j = 0; j < 8; ++j) {
      const double t = j / 8.0, u = 1 - t;
      out.push_back(u * y[k] + t * y[k + 1] + ((u * u * u - u) * mom[k] + (t * t * t - t) * mom[k + 1]) / 6);
    }
  out.push_back(y[m]);
  return out;
}

// One still frame, one frame per capture and an unlimited motion allowance let a single feed
// finish the capture. The expected feature can then be worked out from this one frame.
TEST(HbFeatures, SplineResampledAndNormalisedColumnProfile) {
  HbParams p = test_params();
  p.stillTimeMs = 33;  // one still frame, one frame per capture
  p.accumTimeMs = 33;
  p.maxMotion = INT32_MAX;
  HandRig rig(p);
  const auto frame = render(person_b(), 40, 21, 3, 7);
  ASSERT_EQ(HB_STATUS_FEATURES_READY, rig.feed(frame));
  for (int f = 0; f < rig.s.numFingers; ++f) {
    const HbFingerBand &band = rig.s.bands[f];
    std::vector<double> sums(21, 0);
    for (int c = 0; c < 21; ++c)
      for (int r = band.firstRow; r <= band.lastRow; ++r)
        if (frame[c * 40 + r] > p.nodeThreshold) sums[c] += frame[c * 40 + r];
    const int tip8 = rig.s.features[f].tipPos8, base8 = rig.s.features[f].basePos8;
    ASSERT_EQ(8 * band.tipCol, tip8);
    // The spline runs from one column before the tip to one after the base, and its natural ends
    // make the values depend on the knots chosen. For tip8 = 24 and base8 = 144, a = 2 and b = 19.
    // fine[0] then belongs to position 8a = 16, hence the offset in the indices below.
    const int a = (tip8 - 1) / 8, b = (base8 + 8) / 8;
    const auto fine = reference_spline_x8(std::vector<double>(sums.begin() + a, sums.begin() + b + 1));
    double sum = 0, sumSq = 0;
    for (int k = tip8; k <= base8; ++k) sum += fine[k - 8 * a];
    const double n = base8 - tip8 + 1, mean = sum / n;
    for (int k = tip8; k <= base8; ++k) sumSq += (fine[k - 8 * a] - mean) * (fine[k - 8 * a] - mean);
    const float *feat = rig.s.features[f].feature;
    for (int k = 0; k < rig.s.featureLen; ++k) {
      const double want = (k < tip8 || k > base8) ? 0.0 : (fine[k - 8 * a] - mean) / std::sqrt(sumSq);
      ASSERT_NEAR(want, feat[k], 2e-4) << "finger " << f << " index " << k;
    }
  }
}

TEST(HbFeatures, BaseBeyondTheLastColumnIsClippedToTheFeature) {
  HbParams p = test_params();
  p.stillTimeMs = 33;
  p.accumTimeMs = 33;
  p.maxMotion = INT32_MAX;
  HandRig rig(p);
  // Tips at columns 11 and beyond: the expected bases lie past the panel.
  const auto frame = render(person_a(), 40, 21, 0, 1, 0, 9);
  ASSERT_EQ(HB_STATUS_FEATURES_READY, rig.feed(frame));
  const uint16_t last = rig.s.featureLen - 1;  // 8 (N - 1)
  for (int f = 0; f < rig.s.numFingers; ++f) {
    // baseCol stops at 21, one past the last column, while basePos8 stops at 160, the last index
    // of the feature. Eight times baseCol would be 168 and beyond it.
    EXPECT_EQ(21, rig.s.bands[f].baseCol) << f;
    EXPECT_EQ(last, rig.s.features[f].basePos8) << f;
    const float *feat = rig.s.features[f].feature;
    double sumSq = 0;
    // The clipped window still has a sum of squares of 1, so the normalisation works on the
    // samples that were kept.
    for (int k = rig.s.features[f].tipPos8; k <= last; ++k) sumSq += feat[k] * feat[k];
    EXPECT_NEAR(1.0, sumSq, 1e-4) << f;
  }
}

TEST(HbFeatures, EmptyWindowGivesAZeroFeature) {
  HbParams p = test_params();
  p.nodePitch = 130001;  // expected lengths 0: the bases fall before the tips
  p.stillTimeMs = 33;
  p.accumTimeMs = 33;
  p.maxMotion = INT32_MAX;
  HandRig rig(p);
  // Two fingers of constant signal from column 1, a faint gap between them.
  std::vector<int16_t> frame(40 * 21, 0);
  // Column 0 stays empty, as signal there would fail the frame. A finger row sums to 20 x 300 =
  // 6,000 and a gap row to 20 x 30 = 600, a drop well beyond the 1,001 that parts two fingers.
  for (int c = 1; c < 21; ++c) {
    for (int r : {9, 10, 11, 15, 16, 17}) frame[c * 40 + r] = 300;
    for (int r : {12, 13, 14}) frame[c * 40 + r] = 30;
  }
  ASSERT_EQ(HB_STATUS_FEATURES_READY, rig.feed(frame));
  ASSERT_EQ(2, rig.s.numFingers);
  for (int f = 0; f < 2; ++f) {
    // With the base before the tip the window holds no sample. The comparison with 0 below would
    // also fail on a NaN from dividing by an empty sum.
    ASSERT_LT(rig.s.features[f].basePos8, rig.s.features[f].tipPos8) << f;
    for (int k = 0; k < rig.s.featureLen; ++k) ASSERT_EQ(0.0f, rig.s.features[f].feature[k]) << f << " " << k;
  }
}

// ---- distance ----

struct Feature {
  std::vector<float> v = std::vector<float>(161, 0.0f);
  // The record points into v: the Feature must outlive it, and later changes to v are seen through
  // it.
  HbFingerFeature rec(uint16_t tip, uint16_t base) { return {v.data(), tip, base}; }
};

// A search limit of 0 leaves the mean tip offset, 2 - 0 = 2, as the one shift tried. B's window
// 2..7 then lies on 0..5 of A. Samples that one side alone covers count against 0, and the result
// is the root of the plain sum, not of an average.
TEST(HbGetSm, UnionOfBothWindowsAtTheMeanTipOffset) {
  Feature a, b;
  for (int k = 0; k <= 3; ++k) a.v[k] = 1;
  for (int k = 2; k <= 7; ++k) b.v[k] = 1;
  HbFingerFeature ra = a.rec(0, 3), rb = b.rec(2, 7);
  uint16_t shift = 99;
  // At shift 2 the windows overlap on 0..3 (equal), B alone covers 4..5: sqrt(2).
  EXPECT_FLOAT_EQ(std::sqrt(2.0f), HB_GetSm(&shift, 0, 1, &ra, 1, &rb));
  EXPECT_EQ(2, shift);
  for (int k = 2; k <= 7; ++k) b.v[k] = 3;
  // Overlap 4 x (1 - 3)^2, B alone 2 x 9.
  EXPECT_FLOAT_EQ(std::sqrt(34.0f), HB_GetSm(&shift, 0, 1, &ra, 1, &rb));
}

// B holds A's wave 12 samples later, with the same sine arguments, so the best distance is 0. The
// search is centred on the mean tip offset: 12 for rb, 0 for rbSameTip. A limit of 40 reaches 12
// from either; a limit of 8 covers just -8..8 from 0.
TEST(HbGetSm, SearchFindsTheContentShiftWithinTheLimit) {
  Feature a, b;
  for (int k = 20; k <= 60; ++k) a.v[k] = std::sin(k * 0.3f);
  for (int k = 32; k <= 72; ++k) b.v[k] = std::sin((k - 12) * 0.3f);
  HbFingerFeature ra = a.rec(20, 60), rb = b.rec(32, 72), rbSameTip = b.rec(20, 72);
  uint16_t shift = 0;
  EXPECT_FLOAT_EQ(0.0f, HB_GetSm(&shift, 40, 1, &ra, 1, &rb));
  EXPECT_EQ(12, shift);
  // Same content, but B's tip says no offset: the search still finds 12.
  const float sameTip = HB_GetSm(&shift, 40, 1, &ra, 1, &rbSameTip);
  EXPECT_EQ(12, shift);
  // With a limit of 8 it cannot reach it.
  EXPECT_GT(HB_GetSm(&shift, 8, 1, &ra, 1, &rbSameTip), sameTip + 0.5f);
}

TEST(HbGetSm, MeanOffsetIsSignedAndTiesKeepTheFirstShift) {
  Feature a0, a1, b0, b1;
  HbFingerFeature ra[2] = {a0.rec(40, 50), a1.rec(41, 51)};
  HbFingerFeature rb[2] = {b0.rec(20, 30), b1.rec(20, 30)};
  uint16_t shift = 0;
  HB_GetSm(&shift, 0, 2, ra, 2, rb);
  // A negative shift comes back in the unsigned variable as its two's complement, here 65,516.
  // Rounding -41 / 2 downward would give -21 instead.
  EXPECT_EQ(static_cast<uint16_t>(-20), shift);  // (-20 - 21) / 2, truncated toward zero

  // All-zero features: every shift ties, the first of -1..1 is kept.
  HbFingerFeature single = a0.rec(5, 5);
  EXPECT_FLOAT_EQ(0.0f, HB_GetSm(&shift, 1, 1, &single, 1, &single));
  EXPECT_EQ(static_cast<uint16_t>(-1), shift);
}

// The first hand may not have more fingers than the second, and it needs at least one. Otherwise
// the distance is FLT_MAX; the refused comparison also sets the shift to 0 instead of leaving the
// old 7.
TEST(HbGetSm, NoComparisonWithMoreFingersOrNone) {
  Feature f;
  HbFingerFeature recs[3] = {f.rec(8, 100), f.rec(8, 100), f.rec(8, 100)};
  uint16_t shift = 7;
  EXPECT_EQ(FLT_MAX, HB_GetSm(&shift, 40, 3, recs, 2, recs));
  EXPECT_EQ(0, shift);
  EXPECT_EQ(FLT_MAX, HB_GetSm(&shift, 40, 0, recs, 2, recs));
}

TEST(HbGetSm, SameHandIsCloserThanOtherHands) {
  // Captures of person A placed slightly apart, and of two other people.
  auto capture = [](const Hand &h, double dCol, uint32_t seed, std::vector<std::vector<float>> &keep,
                    std::vector<HbFingerFeature> &recs) {
    HandRig rig;
    HandFrames frames{h, 0.3, dCol, 4, seed};
    while (rig.feed(frames.next()) != HB_STATUS_FEATURES_READY) {
    }
    // The rig goes out of scope with the lambda, so the values are copied to keep and the records
    // point to the copies.
    for (int f = 0; f < rig.s.numFingers; ++f) {
      keep.emplace_back(rig.s.features[f].feature, rig.s.features[f].feature + rig.s.featureLen);
      recs.push_back({keep.back().data(), rig.s.features[f].tipPos8, rig.s.features[f].basePos8});
    }
  };
  std::vector<std::vector<float>> keep;
  keep.reserve(12);
  std::vector<HbFingerFeature> a1, a2, b, c;
  capture(person_a(), 0, 1, keep, a1);
  capture(person_a(), 0.1, 50, keep, a2);
  capture(person_b(), 0, 100, keep, b);
  capture(person_c(), 0, 150, keep, c);
  uint16_t shift = 0;
  const float same = HB_GetSm(&shift, 40, 3, a1.data(), 3, a2.data());
  EXPECT_LT(same, 0.3f);
  EXPECT_GT(HB_GetSm(&shift, 40, 3, a1.data(), 3, b.data()), 0.6f);
  EXPECT_GT(HB_GetSm(&shift, 40, 3, a1.data(), 3, c.data()), 0.6f);
}

// ---- quick hand test ----

TEST(HbDetectHand, CountsColumnPeaks) {
  struct Case {
    const char *what;
    std::vector<int16_t> row;
    int32_t minEnergy;
    uint8_t want;
  } cases[] = {
      {"two peaks", {10, 50, 10, 60, 20, 20}, 1, 1},
      {"four peaks", {0, 9, 1, 9, 1, 9, 1, 9, 0}, 1, 1},
      {"one peak", {10, 50, 60, 20, 20, 20}, 1, 0},
      {"five peaks", {0, 9, 1, 9, 1, 9, 1, 9, 1, 9, 0}, 1, 0},
      {"falls first", {50, 10, 60, 10, 60, 10}, 1, 0},
      {"valley below the first column", {30, 50, 10, 60, 40, 40}, 1, 0},
      {"too little energy", {10, 50, 10, 60, 20, 20}, 1000, 0},
  };
  for (const auto &c : cases) {
    const uint16_t cols = static_cast<uint16_t>(c.row.size());
    // Two rows of the same values: the column sums keep the shape.
    std::vector<int16_t> frame(c.row);
    // This function takes its frame row by row, so appending the list again adds a second row; the
    // frames fed to the rig go column by column.
    frame.insert(frame.end(), c.row.begin(), c.row.end());
    std::vector<int32_t> work(cols);
    EXPECT_EQ(c.want, HB_DetectHand(frame.data(), cols, 2, 0, c.minEnergy, work.data())) << c.what;
  }
}

}  // namespace
