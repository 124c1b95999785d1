/* Scaling, vector quantisation, clustering and stroke features. */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "StrokeFeatures.h"
#include "VectorQuantiser.h"

namespace {

TEST(Scaling, AThinLineIsCentredWithARunningMean) {
  std::vector<float> in;
  for (int k = 0; k < 10; ++k) in.insert(in.end(), {100.0f + 10.0f * k, 50.0f});
  std::vector<float> out(20);
  float scale = 0.0f;
  ReloscaleFullScaling(in.data(), 10, out.data(), &scale);
  EXPECT_EQ(-1.0f, scale);
  /* The mean includes the values already rewritten, so y drifts down from 0.5 by what has been
   * added so far: y_k = 0.5 - (sum of y_0 .. y_(k-1)) / 10. */
  float written = 0.0f;
  for (int k = 0; k < 10; ++k) {
    EXPECT_NEAR(k / 9.0f, out[2 * k], 1e-6f) << k;
    EXPECT_NEAR(0.5f - written / 10.0f, out[2 * k + 1], 1e-6f) << k;
    written += out[2 * k + 1];
  }
  EXPECT_NEAR(0.45f, out[3], 1e-6f);
}

TEST(Scaling, ASquareFillsTheUnitSquareAndAPointStaysAtTheOrigin) {
  const float square[] = {10, 20, 110, 20, 110, 220, 10, 220};
  float out[8], scale = 0.0f;
  ReloscaleFullScaling(square, 4, out, &scale);
  const float want[] = {0, 0, 1, 0, 1, 1, 0, 1};
  for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(want[i], out[i]) << i;
  EXPECT_FLOAT_EQ(150.0f, scale);

  const float same[] = {7, 7, 7, 7, 7, 7};
  float zeros[6] = {1, 1, 1, 1, 1, 1};
  ReloscaleFullScaling(same, 3, zeros, &scale);
  for (float v : zeros) EXPECT_EQ(0.0f, v);
  EXPECT_EQ(-1.0f, scale);
}

TEST(Quantisation, NearestCodeVectorWithTheLowerIndexOnTies) {
  const HMMAlphabetTag a = CgeAlphabet();
  ASSERT_EQ(64, a.count);
  EXPECT_EQ('0', a.symbols[0]);
  EXPECT_EQ('o', a.symbols[63]);
  /* A table whose entries 3 and 9 lie either side of the point at the same distance. */
  float table[10][2];
  for (int m = 0; m < 10; ++m) table[m][0] = table[m][1] = 5.0f;
  table[3][0] = 0.25f;
  table[9][0] = 0.75f;
  table[3][1] = table[9][1] = 0.5f;
  float p[2] = {0.5f, 0.5f};
  int index = -5;
  std::string symbols(1, ' ');
  MapTrajectoryOverCodeVectors(p, 1, &table[0][0], 10, a, &index, symbols);
  EXPECT_EQ(3, index);
  EXPECT_EQ('3', symbols[0]);
  /* Each code vector maps to itself. */
  for (int m = 0; m < 64; ++m) {
    float q[2] = {CodeVectors[m][0], CodeVectors[m][1]};
    MapTrajectoryOverCodeVectors(q, 1, &CodeVectors[0][0], 64, a, &index, symbols);
    EXPECT_EQ(m, index);
  }
}

TEST(Quantisation, RunsCollapse) {
  struct Case {
    std::string in;
    int length;
    std::string out;
  } cases[] = {{"0011122", 7, "012"}, {"0", 1, "0"}, {"abab", 4, "abab"}, {"zzz", 3, "z"}, {"xy", 0, ""}};
  for (const Case &c : cases) {
    std::string out(c.in.size(), '.');
    int len = -1;
    RemoveConsecRepeats(c.in, c.length, out, len);
    EXPECT_EQ(static_cast<int>(c.out.size()), len) << c.in;
    EXPECT_EQ(c.out, out.substr(0, len)) << c.in;
  }
}

TEST(Clustering, KMeansFindsClustersAndParksAnEmptyOneAtTheOrigin) {
  std::vector<float> pts;
  for (int i = 0; i < 5; ++i) pts.insert(pts.end(), {0.1f + 0.01f * i, 0.1f, 0.9f - 0.01f * i, 0.9f});
  float c[3][2] = {{0.2f, 0.2f}, {0.8f, 0.8f}, {5.0f, 5.0f}};
  EXPECT_EQ(0, Kmeans2D(pts.data(), static_cast<int>(pts.size()), 3, c));
  EXPECT_NEAR(0.12f, c[0][0], 1e-6f);
  EXPECT_NEAR(0.1f, c[0][1], 1e-6f);
  EXPECT_NEAR(0.88f, c[1][0], 1e-6f);
  EXPECT_NEAR(0.9f, c[1][1], 1e-6f);
  EXPECT_EQ(0.0f, c[2][0]);
  EXPECT_EQ(0.0f, c[2][1]);
  EXPECT_EQ(1, FindClosestCentroid(0.7f, 0.7f, 3, c));
  EXPECT_EQ(0, FindClosestCentroid(0.7f, 0.7f, 0, c));
}

/* Coordinate buffer of strokes: points, (-2, -2) after each stroke, (-1, -1) at the end. */
std::vector<int> buffer(const std::vector<std::vector<CgePoint>> &strokes, bool closeLast = true) {
  std::vector<int> w;
  for (size_t s = 0; s < strokes.size(); ++s) {
    for (const CgePoint &p : strokes[s]) w.insert(w.end(), {p.x, p.y});
    if (closeLast || s + 1 < strokes.size()) w.insert(w.end(), {-2, -2});
  }
  w.insert(w.end(), {-1, -1});
  return w;
}

StrokesMultiTouchTrajectory convert(std::vector<int> w) {
  StrokesMultiTouchTrajectory t{};
  ConvertToMultiStrokeInterface(w.data(), static_cast<int>(w.size()), t);
  return t;
}

TEST(StrokeFeatures, StrokeCountsFollowTheSeparators) {
  const std::vector<CgePoint> a = {{0, 0}, {50, 0}, {100, 0}}, b = {{0, 50}, {0, 100}};
  StrokesMultiTouchTrajectory t = convert(buffer({a, b}));
  EXPECT_EQ(2, t.numStrokes);
  EXPECT_EQ(3, t.pointCount[0]);
  EXPECT_EQ(2, t.pointCount[1]);
  EXPECT_EQ(0, t.pointCount[2]);

  EXPECT_EQ(0, convert(buffer({a}, false)).numStrokes);
  EXPECT_EQ(1, convert(buffer({a, b}, false)).numStrokes);

  std::vector<std::vector<CgePoint>> sixteen;
  for (int s = 0; s < 16; ++s) sixteen.push_back({{10 * s, 0}, {10 * s + 5, 40}});
  EXPECT_EQ(14, convert(buffer(sixteen)).numStrokes);
}

TEST(StrokeFeatures, PointsBeyondTwoHundredAndAMissingEndPairAreNotRead) {
  std::vector<int> w;
  for (int i = 0; i < 260; ++i) w.insert(w.end(), {i, 2 * i});
  w.insert(w.end(), {-2, -2, -1, -1});
  StrokesMultiTouchTrajectory t = convert(w);
  /* Reading stops at the stroke end once 200 points are stored, before the sample's end pair
   * could close the stroke count. */
  EXPECT_EQ(0, t.numStrokes);
  EXPECT_EQ(200, t.pointCount[0]);
  EXPECT_EQ(199, t.points[199].x);

  /* No end pair: reading stops at n. */
  std::vector<int> open = {0, 0, 10, 10, 20, 20};
  StrokesMultiTouchTrajectory u{};
  ConvertToMultiStrokeInterface(open.data(), static_cast<int>(open.size()), u);
  EXPECT_EQ(0, u.numStrokes);
}

TEST(StrokeFeatures, RelativePositionOfALevelStartIsMinusOne) {
  const std::vector<CgePoint> a = {{0, 100}, {100, 100}}, b = {{150, 100}, {150, 200}}, c = {{140, 250}, {100, 300}};
  StrokesMultiTouchTrajectory t = convert(buffer({a, b, c}));
  ASSERT_EQ(3, t.numStrokes);
  EXPECT_EQ(1, t.relPos[0].x);
  EXPECT_EQ(-1, t.relPos[0].y);  // level: a difference of 0 counts as -1
  EXPECT_EQ(-1, t.relPos[1].x);
  EXPECT_EQ(1, t.relPos[1].y);
}

TEST(StrokeFeatures, DirectionCodesAndAngles) {
  struct Case {
    CgePoint to;
    int sx, sy;
    int angle;
  } cases[] = {
      {{100, 5}, 1, 0, 2},      // nearly horizontal
      {{100, 100}, 1, 1, 45},   // diagonal
      {{0, -100}, 0, -1, 89},   // exactly vertical: the zero x of the axis becomes 1e-6
      {{0, 100}, 0, 1, 89},
      {{-100, 0}, -1, 0, 0},    // horizontal, either way
      {{100, 0}, 1, 0, 0},
  };
  for (const Case &c : cases) {
    std::vector<CgePoint> s;
    for (int i = 0; i <= 10; ++i) s.push_back({c.to.x * i / 10, c.to.y * i / 10});
    StrokesMultiTouchTrajectory t = convert(buffer({s}));
    EXPECT_EQ(c.sx, t.sequence[0].x) << c.to.x << "," << c.to.y;
    EXPECT_EQ(c.sy, t.sequence[0].y) << c.to.x << "," << c.to.y;
    EXPECT_EQ(c.angle, t.strokeAngle[0]) << c.to.x << "," << c.to.y;
  }
  /* A stroke that ends where it started has no direction. */
  StrokesMultiTouchTrajectory loop = convert(buffer({{{0, 0}, {100, 50}, {0, 0}}}));
  EXPECT_EQ(0, loop.sequence[0].x);
  EXPECT_EQ(0, loop.sequence[0].y);
}

TEST(StrokeFeatures, DegenerateStrokesGiveDefinedFeatures) {
  /* One point: no axis (angle 0); an empty first stroke: no direction, nothing read before it. */
  StrokesMultiTouchTrajectory one = convert(buffer({{{40, 40}}}));
  EXPECT_EQ(1, one.numStrokes);
  EXPECT_EQ(0, one.strokeAngle[0]);
  EXPECT_EQ(0.0f, one.totalLength);

  StrokesMultiTouchTrajectory empty = convert(buffer({{}, {{0, 0}, {0, 50}}}));
  EXPECT_EQ(2, empty.numStrokes);
  EXPECT_EQ(0, empty.sequence[0].x);
  EXPECT_EQ(0, empty.sequence[0].y);
  EXPECT_EQ(1, empty.sequence[1].y);
  EXPECT_FALSE(std::isnan(empty.totalLength));
}

TEST(StrokeFeatures, StrokeLengthsAreMeasuredAfterNormalisingAllStrokesTogether) {
  StrokesMultiTouchTrajectory t = convert(buffer({{{0, 0}, {100, 0}}, {{0, 100}, {100, 100}, {100, 0}}}));
  EXPECT_FLOAT_EQ(1.0f, t.strokeLength[0]);
  EXPECT_FLOAT_EQ(2.0f, t.strokeLength[1]);
  EXPECT_FLOAT_EQ(3.0f, t.totalLength);

  /* The single-stroke measure leaves out the last two points of what it is given. */
  int words[] = {0, 0, 100, 0, 100, 100, 0, 100, 0, 0};
  ContinuousTouchTrajectory c;
  ConvertToSingleStrokeInf(words, 10, c);
  EXPECT_EQ(3, c.numPoints);
  EXPECT_FLOAT_EQ(2.0f, CalculateSingleTrajLength(c));
  ConvertToSingleStrokeInf(words, 2, c);
  EXPECT_EQ(-1, c.numPoints);
  EXPECT_EQ(0.0f, CalculateSingleTrajLength(c));
}

}  // namespace
