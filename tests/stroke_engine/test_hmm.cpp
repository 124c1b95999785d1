/* HMM decoding and training, and the fixed classes' tables. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "HmmDecoder.h"
#include "HmmTrainer.h"
#include "engine_support.h"

namespace {

/* A small model that makes paths easy to read: state j emits symbol j almost always. */
struct ToyModel {
  float pi[4] = {1.0f, 0.0f, 0.0f, 0.0f};
  float A[4][4] = {{0.5f, 0.5f, 0, 0}, {0, 0.5f, 0.5f, 0}, {0, 0, 0.5f, 0.5f}, {0, 0, 0, 1.0f}};
  float B[64][4];
  ToyModel() {
    for (int m = 0; m < 64; ++m)
      for (int j = 0; j < 4; ++j) B[m][j] = m == j ? 0.9f : 0.1f / 63.0f;
  }
};

class Decoder : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(0, AssignMemViterbiMed(&mem, 200)); }
  void TearDown() override { DeleteMemViterbiMed(&mem); }
  float decode(const std::string &s, int length, float *med) {
    return ViterbiMedianFLOAT(s, length, CgeAlphabet(), &mem, med, toy.pi, toy.A, toy.B);
  }
  ViterbiWorkingMemoryTag mem;
  ToyModel toy;
};

TEST_F(Decoder, ScoreIsTheBestPathsLogProbability) {
  float med[4];
  const float score = decode("0123", 4, med);
  const double want = std::log(0.9) * 4 + std::log(0.5) * 3;
  EXPECT_NEAR(want, score, 1e-5);
  for (int j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(0.9f, med[j]) << j;
  for (int t = 0; t < 4; ++t) EXPECT_EQ(t, mem.path[t]);
}

TEST_F(Decoder, OnlyTheFirstTwoHundredSymbolsAreDecoded) {
  std::string s = "0" + std::string(150, '1') + std::string(48, '2') + "3";
  ASSERT_EQ(200u, s.size());
  float medA[4], medB[4];
  const float first200 = decode(s, 200, medA);
  const std::string longer = s + std::string(50, 'x');
  EXPECT_EQ(first200, decode(longer, 250, medB));
  EXPECT_EQ(0, std::memcmp(medA, medB, sizeof medA));
}

TEST_F(Decoder, AnEmptyStringIsDecodedAsOneStep) {
  float med[4] = {-1, -1, -1, -1};
  const float score = decode("", 0, med);
  /* Time 0 has no symbol: the emission row stays 0, so the cost is infinite. */
  EXPECT_TRUE(std::isinf(score));
  EXPECT_EQ(3, mem.path[0]);
  EXPECT_EQ(0.0f, med[3]);
}

TEST_F(Decoder, ThePathIsForcedIntoTheLastState) {
  /* Three steps cannot reach state 3 through 1 and 2, yet the path is made to end there: its
   * predecessor search finds no finite cost and keeps state 0, so states 1 and 2 are never
   * visited and their medians are 0. */
  float med[4];
  decode("000", 3, med);
  EXPECT_EQ(3, mem.path[2]);
  EXPECT_EQ(0, mem.path[1]);
  EXPECT_EQ(0, mem.path[0]);
  EXPECT_EQ(0.0f, med[1]);
  EXPECT_EQ(0.0f, med[2]);
  EXPECT_FLOAT_EQ(0.9f, med[0]);
  EXPECT_FLOAT_EQ(0.1f / 63.0f, med[3]);
}

TEST(DecoderNumerics, MedianAndStatistics) {
  float a[] = {3, 1, 2, 4};
  EXPECT_FLOAT_EQ(2.5f, __MEDIAN(a, 4));
  EXPECT_EQ(1.0f, a[0]);
  EXPECT_EQ(2.0f, a[1]);
  EXPECT_EQ(3.0f, a[2]);
  EXPECT_EQ(4.0f, a[3]);
  float b[] = {5, -1, 7};
  EXPECT_FLOAT_EQ(5.0f, __MEDIAN(b, 3));
  EXPECT_EQ(0.0f, __MEDIAN(b, 0));
  const float s[] = {4, 100, 2, 100, 9, 100};
  EXPECT_EQ(2.0f, __MIN(s, 3, 2));
  EXPECT_EQ(9.0f, __MAX(s, 3, 2));
  EXPECT_FLOAT_EQ(5.0f, __MEAN(s, 3, 2));
  EXPECT_EQ(-999999.0f, __MIN(s, 0, 2));
  EXPECT_FLOAT_EQ(25.0f, EucDist(0, 0, 3, 4));
}

TEST(CheckPath, CountsCheckPointsReachedByTheirNearestPoint) {
  float cp[12][2];
  for (int i = 0; i < 12; ++i) {
    cp[i][0] = 0.05f + 0.08f * i;
    cp[i][1] = 0.5f;
  }
  const float far[] = {0.5f, 0.0f, 0.5f, 1.0f};
  EXPECT_EQ(0, CheckPath(far, 2, &cp[0][0], 12, 0.01f));
  /* Midway between check points 4 and 5: both within reach, the lower-numbered is marked. */
  const float mid[] = {(cp[4][0] + cp[5][0]) / 2, 0.5f};
  ASSERT_EQ(EucDist(mid[0], 0.5f, cp[4][0], 0.5f), EucDist(mid[0], 0.5f, cp[5][0], 0.5f));
  EXPECT_EQ(1, CheckPath(mid, 1, &cp[0][0], 12, 0.01f));
  const float on5[] = {cp[5][0], 0.5f};
  EXPECT_EQ(2, CheckPath(std::vector<float>{mid[0], mid[1], on5[0], on5[1]}.data(), 2, &cp[0][0], 12, 0.01f));
  /* The count argument is not consulted: all 12 are searched. */
  const float on11[] = {cp[11][0], 0.5f};
  EXPECT_EQ(1, CheckPath(on11, 1, &cp[0][0], 3, 0.01f));
}

TEST(FixedTables, EmissionColumnsAreDistributions) {
  for (int k = 0; k < 12; ++k)
    for (int j = 0; j < 4; ++j) {
      double sum = 0.0;
      for (int m = 0; m < 64; ++m) {
        ASSERT_GT(FixedClassB[k][m][j], 0.0f) << k << "/" << m << "/" << j;
        sum += FixedClassB[k][m][j];
      }
      EXPECT_NEAR(1.0, sum, 1e-5) << k << "/" << j;
    }
  /* Second models share the check points of their first models. */
  for (int k = 9; k < 12; ++k)
    EXPECT_EQ(0, std::memcmp(FixedClassCheckPoints[k], FixedClassCheckPoints[k - 3], sizeof FixedClassCheckPoints[k]));
}

TEST(FixedTables, ClassZeroFavoursTheSymbolsItIsKnownFor) {
  /* Per state, the symbols class 0 is known to emit most; its trained table must rank one of them
   * first. */
  const int known[4][3] = {{19, 13, 61}, {33, 15, 58}, {24, 22, 55}, {12, 0, 21}};
  for (int j = 0; j < 4; ++j) {
    int top = 0;
    for (int m = 1; m < 64; ++m)
      if (FixedClassB[0][m][j] > FixedClassB[0][top][j]) top = m;
    EXPECT_TRUE(top == known[j][0] || top == known[j][1] || top == known[j][2]) << "state " << j << ": " << top;
  }
}

TEST(FixedTables, FreshDrawingsOfEachClassPassItsMedianThresholds) {
  ViterbiWorkingMemoryTag mem;
  ASSERT_EQ(0, AssignMemViterbiMed(&mem, 200));
  for (int k = 0; k < 12; ++k) {
    fixedclass::Rng rng(0xC0FFEE00u + k);
    int accepted = 0;
    const int drawings = 40;
    for (int i = 0; i < drawings; ++i) {
      const std::vector<fixedclass::Point> pts = fixedclass::DrawClass(k, rng);
      const int P = static_cast<int>(pts.size());
      std::vector<float> raw, scaled(2 * P);
      for (const fixedclass::Point &p : pts) raw.insert(raw.end(), {static_cast<float>(p.x), static_cast<float>(p.y)});
      ReloscaleFullScaling(raw.data(), P, scaled.data(), nullptr);
      std::vector<int> idx(P);
      std::string symbols(P, '0'), reduced(P, '0');
      int L = 0;
      MapTrajectoryOverCodeVectors(scaled.data(), P, &CodeVectors[0][0], 64, CgeAlphabet(), idx.data(), symbols);
      RemoveConsecRepeats(symbols, P, reduced, L);
      float med[4];
      ViterbiMedian(reduced, L, k, CgeAlphabet(), &mem, med);
      int good = 0;
      for (int j = 0; j < 4; ++j) good += med[j] >= FixedClassMedians[k][j] ? 1 : 0;
      accepted += good >= 3 ? 1 : 0;
    }
    EXPECT_GE(accepted, drawings * 9 / 10) << "class " << k;
  }
  DeleteMemViterbiMed(&mem);
}

TEST(Smoother, ObservedTablesPassAndUnobservedSymbolsGetAFloor) {
  double in[64][4], out[64][4];
  for (int m = 0; m < 64; ++m)
    for (int j = 0; j < 4; ++j) in[m][j] = 1.0 / 64;
  Smoother(in, 64, 4, out);
  EXPECT_EQ(0, std::memcmp(in, out, sizeof in));

  for (int m = 0; m < 10; ++m)
    for (int j = 0; j < 4; ++j) in[m][j] = 0.0;
  Smoother(in, 64, 4, out);
  const double e1 = 1e-15f / 40.0f, e2 = 1e-15f / 216.0f;
  for (int j = 0; j < 4; ++j) {
    EXPECT_DOUBLE_EQ(e1, out[0][j]);
    EXPECT_DOUBLE_EQ(e1, out[9][j]);
    EXPECT_DOUBLE_EQ(1.0 / 64 - e2, out[10][j]);
    double sum = 0.0, insum = 0.0;
    for (int m = 0; m < 64; ++m) {
      sum += out[m][j];
      insum += in[m][j];
    }
    EXPECT_NEAR(insum, sum, 1e-15);  // each column keeps its sum
  }
}

/* Float training buffer of drawings, as the trainer entry hands it over. */
std::vector<float> trainingBuffer(const std::vector<std::vector<fixedclass::Point>> &samples) {
  std::vector<int> words;
  for (const auto &s : samples) fixedclass::AppendSample(words, s);
  int n = static_cast<int>(words.size());
  std::vector<float> floats(2000, 0.0f);
  ConvertToHMMFormatTRAIN(words.data(), n, floats.data());
  floats.resize(n);
  return floats;
}

std::vector<std::vector<fixedclass::Point>> drawings(int k, int count, uint64_t seed) {
  fixedclass::Rng rng(seed);
  std::vector<std::vector<fixedclass::Point>> out;
  for (int i = 0; i < count; ++i) out.push_back(fixedclass::DrawClass(k, rng));
  return out;
}

TEST(Training, TheSameSeedTrainsTheSameModel) {
  std::vector<float> buf = trainingBuffer(drawings(5, 4, 77));
  HMMParamSet a{}, b{}, c{};
  HMM_SeedRandom(1234);
  const int ra = TrainHMMModel(buf.data(), static_cast<int>(buf.size()), a);
  HMM_SeedRandom(1234);
  const int rb = TrainHMMModel(buf.data(), static_cast<int>(buf.size()), b);
  HMM_SeedRandom(4321);
  TrainHMMModel(buf.data(), static_cast<int>(buf.size()), c);
  EXPECT_LE(ra, -1);
  EXPECT_EQ(ra, rb);
  EXPECT_EQ(0, std::memcmp(&a, &b, sizeof a));
  EXPECT_NE(0, std::memcmp(a.B, c.B, sizeof a.B));
  /* What it trains is a left-to-right model with distributions for rows and columns. */
  for (int i = 0; i < 4; ++i) {
    double row = 0.0;
    for (int j = 0; j < 4; ++j) {
      row += a.A[i][j];
      if (j != i && j != i + 1) {
        EXPECT_EQ(0.0, a.A[i][j]);
      }
    }
    EXPECT_NEAR(1.0, row, 1e-9);
  }
  for (int j = 0; j < 4; ++j) {
    double col = 0.0;
    for (int m = 0; m < 64; ++m) {
      EXPECT_GT(a.B[m][j], 0.0);
      col += a.B[m][j];
    }
    EXPECT_NEAR(1.0, col, 1e-9);
    EXPECT_GT(a.medians[j], 0.0f);
    EXPECT_LE(a.medians[j], 1.0f);
  }
}

TEST(Training, CheckPointsComeFromEveryUsableSample) {
  /* Four drawings on the left half, two more on the right: the right ones pull check points over. */
  auto left = drawings(7, 4, 11);
  std::vector<std::vector<fixedclass::Point>> withTail = left;
  auto lineRight = engine_test::polyline({{2000, 400}, {2400, 400}, {2400, 500}}, 8);
  withTail.push_back(lineRight);
  withTail.push_back(lineRight);
  std::vector<float> four = trainingBuffer(left), all = trainingBuffer(withTail);
  HMMParamSet a{}, b{};
  HMM_SeedRandom(5);
  TrainHMMModel(four.data(), static_cast<int>(four.size()), a);
  HMM_SeedRandom(5);
  TrainHMMModel(all.data(), static_cast<int>(all.size()), b);
  /* The same four sequences and random start train the same HMM... */
  EXPECT_EQ(0, std::memcmp(a.B, b.B, sizeof a.B));
  /* ...but the extra samples' points move the check points. */
  EXPECT_NE(0, std::memcmp(a.checkPoints, b.checkPoints, sizeof a.checkPoints));
}

TEST(Training, SamplesOfFourPointsOrFewerAreNotUsable) {
  const float tiny[] = {0, 0, 10, 10, 20, 0, -1, -1, 0, 0, 5, 5, 10, 0, 15, 5, -1, -1};
  HMMParamSet p{};
  EXPECT_EQ(0, TrainHMMModel(const_cast<float *>(tiny), 18, p));
  for (int i = 0; i < 12; ++i) {
    EXPECT_EQ(0.0f, p.checkPoints[i][0]);
    EXPECT_EQ(0.0f, p.checkPoints[i][1]);
  }
}

TEST(Training, ALongSampleIsSplitAfterOneHundredAndNinetySevenPoints) {
  /* 300 points: 197, one dropped, then 102 more as a sample of their own. With the first part
   * a straight line and the rest elsewhere, the split shows in the sequences trained. */
  std::vector<int> words;
  auto first = engine_test::polyline({{100, 100}, {1084, 100}}, 5);  // 197 points
  ASSERT_EQ(197u, first.size());
  for (auto &p : first) words.insert(words.end(), {p.x, p.y});
  words.insert(words.end(), {5000, 5000});  // the dropped 198th
  auto second = engine_test::polyline({{100, 100}, {100, 1000}, {1000, 1000}}, 18);
  second.resize(102);
  for (auto &p : second) words.insert(words.end(), {p.x, p.y});
  words.insert(words.end(), {-1, -1});
  std::vector<float> buf(words.begin(), words.end());
  HMMParamSet p{};
  HMM_SeedRandom(9);
  const int r = TrainHMMModel(buf.data(), static_cast<int>(buf.size()), p);
  EXPECT_LE(r, -1);
  /* Had the 198th point been kept, a check point would sit out at (5000, 5000): normalised, every
   * check point lies in the unit square. */
  for (int i = 0; i < 12; ++i) {
    EXPECT_GE(p.checkPoints[i][0], 0.0f);
    EXPECT_LE(p.checkPoints[i][0], 1.0f);
  }
}

}  // namespace
