/* Swipe detection, trajectory geometry and the stroke-geometry classifiers. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "StrokeGeometry.h"
#include "SwipeDetector.h"

namespace {

// The tests feed synthetic paths to the swipe detector, the geometry helpers, and the stroke
// classifiers with their training. Swipe paths are flat x, y float arrays built from point lists,
// while the stroke code takes integer buffers in which (-2, -2) closes a stroke and (-1, -1) a
// sample. Evaluation compares lengths, angles and direction signs with a model, and training
// derives such a model from several samples. Expected values sit close to the limits, so a small
// change in rounding or tolerance makes a case fail.
std::vector<float> path(const std::vector<std::pair<float, float>> &pts) {
  std::vector<float> out;
  for (auto &p : pts) out.insert(out.end(), {p.first, p.second});
  return out;
}

/* n + 1 points from (x0, y0) to (x1, y1). */
std::vector<std::pair<float, float>> line(float x0, float y0, float x1, float y1, int n) {
  std::vector<std::pair<float, float>> out;
  // n must be at least 1, since n = 0 would divide zero by zero and give NaN coordinates.
  for (int i = 0; i <= n; ++i) out.push_back({x0 + (x1 - x0) * i / n, y0 + (y1 - y0) * i / n});
  return out;
}

uint8_t swipe(const std::vector<std::pair<float, float>> &pts) {
  const std::vector<float> t = path(pts);
  // The detector is given the number of points, which is half the number of floats in t.
  return Trj_Swipe_MultipleSearch(t.data(), static_cast<long>(pts.size()), 0.1f, 100.0f);
}

// Screen coordinates apply: y grows downwards, so the path from y = 400 to y = 0 is the upward
// swipe.
TEST(Swipe, DirectionCodes) {
  auto concat = [](std::vector<std::pair<float, float>> a, const std::vector<std::pair<float, float>> &b) {
    // The first point of b is dropped because it repeats the last point of a; b must therefore not
    // be empty.
    a.insert(a.end(), b.begin() + 1, b.end());
    return a;
  };
  struct Case {
    const char *what;
    std::vector<std::pair<float, float>> pts;
    int code;
  } cases[] = {
      {"right", line(0, 0, 400, 0, 4), 1},
      {"left", line(400, 0, 0, 0, 4), 2},
      {"up", line(0, 400, 0, 0, 8), 3},
      {"down", line(0, 0, 0, 400, 8), 4},
      {"45 degrees down-right", line(0, 0, 300, 300, 10), 5},
      {"up-left", line(300, 300, 0, 0, 10), 6},
      {"down-left", line(300, 0, 0, 300, 10), 7},
      {"up-right", line(0, 300, 300, 0, 10), 8},
      {"22 degrees: between the bands", line(0, 0, 400, 400 * std::tan(22.0f * 3.14159265f / 180), 10), 0},
      {"four points", line(0, 0, 300, 0, 3), 0},
      {"zigzag", {{0, 0}, {100, 0}, {0, 10}, {100, 20}, {0, 30}, {100, 40}, {0, 50}, {100, 60}}, 0},
      /* A straight run of 70 % of the length: the chord must exceed 80 %. */
      {"run of 70 percent", concat(line(0, 0, 700, 0, 7), line(700, 0, 700, 300, 3)), 0},
      /* A short hook is skipped and the rest is straight. */
      {"short hook", concat({{20, 0}, {0, 0}}, line(0, 0, 600, 0, 12)), 1},
  };
  for (const Case &c : cases) EXPECT_EQ(c.code, swipe(c.pts)) << c.what;

  /* A hook of more than a third of the length ends the search. */
  std::vector<std::pair<float, float>> hook;
  // Eight points swing between x = 0 and x = 100, which makes 7 * 100 = 700 units of back and
  // forth.
  for (int i = 0; i < 8; ++i) hook.push_back({i % 2 ? 100.0f : 0.0f, 0.0f});
  const auto rest = line(0, 0, 300, 0, 6);
  // Without its first point the rest starts at x = 50, so it adds 50 back and 250 forward. The
  // hook is then 700 of 1000 units, far above a third, although the path ends in a straight run.
  hook.insert(hook.end(), rest.begin() + 1, rest.end());
  EXPECT_EQ(0, swipe(hook));
  EXPECT_EQ(0, Trj_Swipe_MultipleSearch(nullptr, 10, 0.1f, 100.0f));
}

TEST(Swipe, SinglePassFormAndHelpers) {
  std::vector<float> t = path(line(0, 0, 500, 0, 10));
  EXPECT_EQ(1, Trj_Swipe(t.data(), 11, 0.1f, 100.0f));
  t = path(line(0, 500, 0, 0, 10));
  EXPECT_EQ(3, Trj_Swipe(t.data(), 11, 0.1f, 100.0f));
  // Two legs of 300 at a right angle: the chord is about 424 of 600 units, or 71 %.
  std::vector<float> turn = path({{0, 0}, {100, 0}, {200, 0}, {300, 0}, {300, 100}, {300, 200}, {300, 300}});
  EXPECT_EQ(0, Trj_Swipe(turn.data(), 7, 0.1f, 100.0f));

  // The bounds are point indices, not float offsets: points 0 to 3 span three steps of 100.
  EXPECT_EQ(300, GetTrjLength(turn.data(), 0, 3));
  EXPECT_EQ(0, GetTrjLength(turn.data(), 3, 3));
  EXPECT_EQ(0, GetTrjLength(nullptr, 0, 3));
  float skipped = -1.0f;
  const std::vector<float> jitter = path({{10, 0}, {0, 0}, {10, 0}, {20, 0}, {30, 0}});
  // The path turns back at point 1, so the search starts there and reports the 10 units before it
  // as skipped.
  EXPECT_EQ(1, GetStartPos(jitter.data(), 5, skipped));
  EXPECT_FLOAT_EQ(10.0f, skipped);
  // With two points no start is found: the result equals the point count and the skipped length is
  // reset to 0.
  EXPECT_EQ(2, GetStartPos(jitter.data(), 2, skipped));
  EXPECT_EQ(0.0f, skipped);

  const float horizontal[3] = {0.0f, 1.0f, -5.0f};  // y = 5
  const float pts[] = {0, 5, 3, 9, 7, 4};
  // The distances from the line are 0, 4 and 1; the cost is the largest, not the sum of 5.
  EXPECT_FLOAT_EQ(4.0f, CalculateLineCost(pts, 3, horizontal));
  EXPECT_EQ(0.0f, CalculateLineCost(pts, 0, horizontal));

  float lineOut[3] = {7, 7, 7};
  const float sums[5] = {1, 1, 1, 1, 1};
  // A first argument of 1 leaves the output untouched, so a caller has to set the line beforehand.
  GetEigen_2x2(1, sums, lineOut);
  EXPECT_EQ(7.0f, lineOut[0]);
}

/* Normalised path lengths through known shapes; the last two points are not measured. */
std::vector<int> measured(const std::vector<std::pair<int, int>> &pts) {
  std::vector<int> w;
  for (auto &p : pts) w.insert(w.end(), {p.first, p.second});
  // These two pairs take the place of the stroke and sample end marks. Lying outside the 0 to 100
  // range, they would also shrink the normalised shape if they took part in the scaling.
  w.insert(w.end(), {500, 500, 500, 500});
  return w;
}

TEST(StrokeGeometry, LengthWindowOfAFixedClass) {
  /* Class 0: reference 2.65, tolerance 20 % -> [2.12, 3.18]. Right 1, down 1, then left or up. */
  const ARCCriteriaSet arc{20, 30, 60, 50, 50, 20};
  struct Case {
    std::vector<std::pair<int, int>> pts;
    int accepted;
  } cases[] = {
      {{{0, 0}, {100, 0}, {100, 100}, {87, 100}}, 1},            // 2.13
      {{{0, 0}, {100, 0}, {100, 100}, {89, 100}}, 0},            // 2.11
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 83}}, 1},    // 3.17
      {{{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 81}}, 0},    // 3.19
  };
  for (const Case &c : cases) {
    std::vector<int> w = measured(c.pts);
    // With 1 as the class argument the 2.65 of class 0 applies. The second case measures 1 + 1 +
    // 0.11 = 2.11 and just misses the lower limit of 2.12.
    EXPECT_EQ(c.accepted, EvaluateSingleStrokeTrajectory(w.data(), static_cast<int>(w.size()), 1, 12,
                                                         FixedClassLengths, CustGestVarContainer{}, arc))
        << c.pts.back().first << "," << c.pts.back().second;
  }
  /* A custom gesture is measured against its trained mean with the custom tolerance. */
  CustGestVarContainer model{};
  // The shape below measures 2, inside the window of 1.6 to 2.4.
  model.meanLength = 2.0f;
  std::vector<int> w = measured({{0, 0}, {100, 0}, {100, 100}});
  EXPECT_EQ(1, EvaluateSingleStrokeTrajectory(w.data(), static_cast<int>(w.size()), 15, 12, FixedClassLengths, model, arc));
  // 20 % around 2.6 gives 2.08 to 3.12, so the same length of 2 is now too short.
  model.meanLength = 2.6f;
  EXPECT_EQ(0, EvaluateSingleStrokeTrajectory(w.data(), static_cast<int>(w.size()), 15, 12, FixedClassLengths, model, arc));
}

TEST(StrokeGeometry, AngleWindowDoesNotWrap) {
  struct Case {
    float angle, reference;
    int tolerance, match;
  } cases[] = {
      {135, 160, 30, 1}, {130, 160, 30, 1},  {-12, 160, 30, 0}, {190, 160, 30, 0},
      {189, 160, 30, 1}, {-130, -160, 30, 1}, {-190, -160, 30, 0}, {-130, -150, 20, 0},
      {-170, -150, 20, 0}, {0, 0, 0, 0},
  };
  // The edges are not all alike: around 160 with tolerance 30, 130 matches but 190 does not, and
  // -160 mirrors this. Around -150 with tolerance 20 neither edge matches. A tolerance of 0
  // rejects even equal angles.
  for (const Case &c : cases)
    EXPECT_EQ(c.match, FindMatchAngles(c.angle, c.reference, c.tolerance)) << c.angle << " vs " << c.reference;
}

// Builds a trajectory from count, angles and directions alone; positions and lengths stay zero.
// Both arrays must hold at least n entries.
StrokesMultiTouchTrajectory strokes(int n, const int *angles, const int (*seq)[2]) {
  StrokesMultiTouchTrajectory t{};
  t.numStrokes = n;
  for (int i = 0; i < n; ++i) {
    t.strokeAngle[i] = angles[i];
    t.sequence[i] = StrokeSequence{static_cast<int8_t>(seq[i][0]), static_cast<int8_t>(seq[i][1])};
  }
  return t;
}

TEST(StrokeGeometry, MultiStrokeMissesRoundHalfUp) {
  /* Three strokes, angleMissPct 60: halfUp(1.8) = 2 may miss, one match is enough.
   * directionMissPct 50: halfUp(1.5) = 2, so 4 of the 6 components must match. */
  const ARCCriteriaSet arc{20, 30, 60, 50, 50, 20};
  CustGestVarContainer model{};
  model.numStrokes = 3;
  const int seq[3][2] = {{1, 0}, {0, 1}, {-1, -1}};
  for (int i = 0; i < 3; ++i) {
    model.strokeAngle[i] = 10.0f * i;
    model.sequence[i] = StrokeSequence{static_cast<int8_t>(seq[i][0]), static_cast<int8_t>(seq[i][1])};
  }
  // The model angles are 0, 10 and 20. In oneAngle the first stroke matches and the others are off
  // by 80 and 100; in noAngle the first is off by 90 too.
  const int oneAngle[3] = {0, 90, 120}, noAngle[3] = {90, 90, 120};
  EXPECT_EQ(1, EvaluateMultiStrokeTrajectory(strokes(3, oneAngle, seq), model, arc));
  EXPECT_EQ(0, EvaluateMultiStrokeTrajectory(strokes(3, noAngle, seq), model, arc));
  // Compared with seq component by component, fourOfSix matches 1 + 2 + 1 = 4 times, exactly the
  // number needed.
  const int fourOfSix[3][2] = {{1, 1}, {0, 1}, {-1, 1}}, threeOfSix[3][2] = {{0, 1}, {0, 0}, {-1, 1}};
  EXPECT_EQ(1, EvaluateMultiStrokeTrajectory(strokes(3, oneAngle, fourOfSix), model, arc));
  EXPECT_EQ(0, EvaluateMultiStrokeTrajectory(strokes(3, oneAngle, threeOfSix), model, arc));
  /* Percentages from the configuration at their limits: every miss allowed, or none. */
  const ARCCriteriaSet strict{20, 30, INT32_MAX, INT32_MIN + 1, 0, 20};
  // All six direction components match and the angles are free to miss, so the rejection comes
  // from the negative direction percentage.
  EXPECT_EQ(0, EvaluateMultiStrokeTrajectory(strokes(3, noAngle, seq), model, strict));  // no direction may miss
  const ARCCriteriaSet anyMiss{20, 30, INT32_MAX, INT32_MAX, 0, 20};
  EXPECT_EQ(1, EvaluateMultiStrokeTrajectory(strokes(3, noAngle, threeOfSix), model, anyMiss));
  /* Stroke counts must agree. */
  EXPECT_EQ(0, EvaluateMultiStrokeTrajectory(strokes(2, oneAngle, seq), model, arc));
}

/* Training buffer of samples, each a list of strokes (points given as {x, y} pairs). */
std::vector<int> samples(const std::vector<std::vector<std::vector<std::pair<int, int>>>> &all) {
  std::vector<int> w;
  for (auto &sample : all) {
    for (auto &stroke : sample) {
      for (auto &p : stroke) w.insert(w.end(), {p.first, p.second});
      w.insert(w.end(), {-2, -2});
    }
    // The sample end follows the last stroke's own end mark, so a one-stroke sample closes with
    // two marker pairs.
    w.insert(w.end(), {-1, -1});
  }
  return w;
}

// Working storage for multi-stroke training, which takes an array of record pointers. The pointers
// refer into the object itself, so a copy would still point at the records of its source.
struct MultiScratch {
  StrokesMultiTouchTrajectory records[5];
  StrokesMultiTouchTrajectory *ptrs[5];
  MultiScratch() {
    for (int i = 0; i < 5; ++i) ptrs[i] = &records[i];
  }
};

const std::vector<std::pair<int, int>> H = {{0, 0}, {50, 0}, {100, 0}};     // horizontal, rightward
const std::vector<std::pair<int, int>> V = {{50, 20}, {50, 60}, {50, 100}}; // vertical, downward
const std::vector<std::pair<int, int>> D = {{0, 120}, {40, 160}, {80, 200}};

TEST(StrokeGeometryTraining, MultiStrokeModelTakesTheFewestStrokesOfTheFirstFour) {
  std::unique_ptr<MultiScratch> s(new MultiScratch);
  CustGestVarContainer out{};
  std::vector<int> w = samples({{H, V, D}, {H, V}, {H, V, D}});
  TrainMultiStrokeClassifiers(w.data(), static_cast<int>(w.size()), s->ptrs, out);
  // The samples have 3, 2 and 3 strokes; the smallest count wins, and D leaves no trace in the
  // model.
  EXPECT_EQ(2, out.numStrokes);
  EXPECT_FLOAT_EQ(0.0f, out.strokeAngle[0]);
  // A vertical stroke gives 89 rather than 90, because its zero x is replaced by 1e-6 and the
  // angle just below 90 is cut to a whole number.
  EXPECT_FLOAT_EQ(89.0f, out.strokeAngle[1]);
  EXPECT_EQ(1, out.sequence[0].x);
  EXPECT_EQ(0, out.sequence[0].y);
  EXPECT_EQ(0, out.sequence[1].x);
  EXPECT_EQ(1, out.sequence[1].y);
  EXPECT_EQ(-1, out.relPos[0].x);  // the second stroke starts left of where the first ended
  EXPECT_EQ(1, out.relPos[0].y);
  EXPECT_EQ(0, out.relPos[1].x);   // the last stroke has no successor
  EXPECT_EQ(0, out.relPos[1].y);

  /* Six two-stroke samples: only the first four count; the last two would flip the directions. */
  const std::vector<std::pair<int, int>> Hr = {{100, 0}, {50, 0}, {0, 0}};
  CustGestVarContainer six{};
  std::vector<int> w6 = samples({{H, V}, {H, V}, {H, V}, {H, V}, {Hr, V}, {Hr, V}});
  // The scratch records still hold the first training run, whose contents must not leak into this
  // result.
  TrainMultiStrokeClassifiers(w6.data(), static_cast<int>(w6.size()), s->ptrs, six);
  EXPECT_EQ(2, six.numStrokes);
  EXPECT_EQ(1, six.sequence[0].x);
}

TEST(StrokeGeometryTraining, SingleStrokeMeanCoversEverySample) {
  // Five records serve seven samples, so the mean cannot be taken from the kept records alone.
  std::unique_ptr<ContinuousTouchTrajectory[]> rec(new ContinuousTouchTrajectory[5]());
  ContinuousTouchTrajectory *ptrs[5];
  for (int i = 0; i < 5; ++i) ptrs[i] = &rec[i];
  /* Seven L shapes; the first five are 2 long as measured, the last two 3: mean (5*2 + 2*3)/7. */
  const std::vector<std::pair<int, int>> two = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const std::vector<std::pair<int, int>> three = {{0, 0}, {100, 0}, {100, 100}, {0, 100}, {0, 0}};
  std::vector<int> w = samples({{two}, {two}, {two}, {two}, {two}, {three}, {three}});
  CustGestVarContainer out{};
  TrainSingleStrokeClassifiers(w.data(), static_cast<int>(w.size()), ARCCriteriaSet{}, ptrs, out);
  EXPECT_EQ(1, out.numStrokes);
  // Averaging just the five kept samples would give 2 instead of about 2.286.
  EXPECT_NEAR(16.0f / 7.0f, out.meanLength, 1e-5f);
  // The mean is also written as the first stroke length, one of the few values the model store
  // keeps for a one-stroke gesture.
  EXPECT_EQ(out.meanLength, out.strokeLength[0]);
  EXPECT_EQ(3, rec[4].numPoints);  // kept: the fifth sample's points
}

}  // namespace
