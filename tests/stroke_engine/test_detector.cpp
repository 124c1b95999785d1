/* The gesture detector object. */
#include <gtest/gtest.h>

#include <vector>

#include "GestureDetectorTrajectory.h"
#include "StrokeFeatures.h"
#include "engine_support.h"

namespace {

struct Drawing {
  std::vector<int> plain;  // coordinate words without separators
  StrokesMultiTouchTrajectory strokes{};
};

Drawing prepare(const std::vector<fixedclass::Point> &pts) {
  Drawing d;
  std::vector<int> w;
  fixedclass::AppendSample(w, pts);
  ConvertToMultiStrokeInterface(w.data(), static_cast<int>(w.size()), d.strokes);
  for (const fixedclass::Point &p : pts) d.plain.insert(d.plain.end(), {p.x, p.y});
  return d;
}

TEST(Detector, ProcessLeavesTheObjectReadyForTheSameInputAgain) {
  fixedclass::Rng rng(12);
  Drawing d = prepare(fixedclass::DrawClass(4, rng));
  engine_test::Mask mask = engine_test::allSymbols();
  const int n = static_cast<int>(d.plain.size());
  int status = -1;
  GestureDetectorTrajectory det(status, n, mask.m);
  ASSERT_EQ(0, status);
  ARCCriteriaSet arc{20, 30, 60, 50, 50, 20};
  MCCCriteriaSet mcc{};
  EXPECT_EQ(5, det.Process(d.plain.data(), n, &d.strokes, &arc, &mcc));
  EXPECT_EQ(5, det.Process(d.plain.data(), n, &d.strokes, &arc, &mcc));
}

TEST(Detector, SensitivityOfTheSecondModelsFollowsTheirFirstModels) {
  /* Class 9 (the symbol of class 6 drawn the other way) allows checkMiss of entry 6: with that
   * entry at 12 misses nothing is checked, with 0 misses every check point must be reached. */
  fixedclass::Rng rng(13);
  Drawing d = prepare(fixedclass::DrawClass(9, rng));
  engine_test::Mask mask = engine_test::allSymbols();
  const int n = static_cast<int>(d.plain.size());
  ARCCriteriaSet arc{20, 30, 60, 50, 50, 20};
  MCCCriteriaSet mcc{};
  float dist[9];
  int miss[9], states[9];
  for (int k = 0; k < 9; ++k) {
    dist[k] = 0.03f;
    miss[k] = 4;
    states[k] = 1;
  }
  int status = 0;
  GestureDetectorTrajectory det(status, n, mask.m);
  det.SetSensParams(miss, dist, states);
  EXPECT_EQ(7, det.Process(d.plain.data(), n, &d.strokes, &arc, &mcc));
  dist[6] = 0.0f;  // a radius of 0 reaches no check point
  miss[6] = 0;
  det.SetSensParams(miss, dist, states);
  EXPECT_EQ(-1, det.Process(d.plain.data(), n, &d.strokes, &arc, &mcc));
}

TEST(Detector, CustomAndNegativeIdsPassTheRulesUnchanged) {
  bool mask[14] = {};
  int status = 0;
  GestureDetectorTrajectory det(status, 40, mask);
  EXPECT_EQ(15, det.EvalHeuristicaly(15, 20));
  EXPECT_EQ(19, det.EvalHeuristicaly(19, 20));
  EXPECT_EQ(-1, det.EvalHeuristicaly(-1, 20));
  int ids[5];
  float scores[5];
  int none[4] = {1, 2, 3, 4};
  EXPECT_EQ(-1, det.DetectGesture(none, ids, scores));  // fewer than 10 words are never classified
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(-1, ids[i]);
    EXPECT_EQ(-1.0e10f, scores[i]);
  }
}

}  // namespace
