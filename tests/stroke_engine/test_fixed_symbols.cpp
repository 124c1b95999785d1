/* The fixed symbols end to end: fresh drawings of each class through the recognition entry. */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "engine_support.h"

namespace {

using engine_test::recognise;
using fixedclass::Point;

/* Gesture id each detector class reports (classes 9 to 11 are second models of 6 to 8). */
int symbolOf(int k) { return k < 9 ? k + 1 : k - 2; }

std::vector<Point> draw(int k, fixedclass::Rng &rng) { return fixedclass::DrawClass(k, rng); }

struct Tally {
  int total = 0;
  std::map<int, int> ids;
  int count(int id) const { return ids.count(id) ? ids.at(id) : 0; }
  std::string str() const {
    std::string s;
    for (auto &e : ids) s += " " + std::to_string(e.first) + ":" + std::to_string(e.second);
    return s;
  }
};

/* Seeds apart from the trainer's, so these drawings are fresh. */
constexpr uint64_t FRESH = 0x5EED0000ull;

TEST(FixedSymbols, EachClassIsRecognisedAsItsSymbolAndNoOther) {
  for (int k = 0; k < 12; ++k) {
    if (k == 6) continue;  // below
    fixedclass::Rng rng(FRESH + k);
    Tally t;
    for (int i = 0; i < 40; ++i, ++t.total) ++t.ids[recognise(draw(k, rng))];
    EXPECT_GE(t.count(symbolOf(k)), t.total * 9 / 10) << "class " << k << ":" << t.str();
    EXPECT_EQ(t.total, t.count(symbolOf(k)) + t.count(-1)) << "class " << k << ":" << t.str();
  }
}

TEST(FixedSymbols, ClassThreeIsConfirmedWhateverThePointCount) {
  /* Its rule compares the middle point's x with the ends' x: with an odd point count the middle
   * word of the interleaved points is a y, which must not be read in its place. */
  fixedclass::Rng rng(FRESH + 3);
  Tally even, odd;
  for (int i = 0; i < 60; ++i) {
    const std::vector<Point> pts = draw(3, rng);
    Tally &t = pts.size() % 2 ? odd : even;
    ++t.total;
    ++t.ids[recognise(pts)];
  }
  ASSERT_GT(even.total, 10);
  ASSERT_GT(odd.total, 10);
  for (const Tally *t : {&even, &odd}) {
    EXPECT_GE(t->count(4), t->total * 9 / 10) << t->str();
    EXPECT_EQ(t->total, t->count(4) + t->count(-1)) << t->str();
  }
}

TEST(FixedSymbols, ClassSixsRuleRejectsItsShapeAndTheReverseDrawingIsRecognised) {
  /* The rule wants the ends far apart vertically; a stroke through its check points has both ends
   * at the top. The same symbol drawn right to left is class 9 and reports the symbol's id. */
  fixedclass::Rng rng(FRESH + 6);
  Tally t;
  for (int i = 0; i < 30; ++i, ++t.total) ++t.ids[recognise(draw(6, rng))];
  EXPECT_EQ(t.total, t.count(-1)) << t.str();
}

TEST(FixedSymbols, TheStrokeUserCaseSeesOnlyItsFiveClasses) {
  const bool on[12] = {false, false, true, true, true, true, false, true, false, false, true, false};
  for (int k = 0; k < 12; ++k) {
    fixedclass::Rng rng(FRESH + 100 + k);
    Tally t;
    for (int i = 0; i < 30; ++i) {
      const std::vector<Point> pts = draw(k, rng);
      ++t.total;
      ++t.ids[recognise(pts, engine_test::strokeUserCase())];
    }
    if (on[k] && k != 6) {
      EXPECT_GE(t.count(symbolOf(k)), t.total * 9 / 10) << "class " << k << ":" << t.str();
    }
    EXPECT_EQ(t.total, t.count(on[k] ? symbolOf(k) : -1) + (on[k] ? t.count(-1) : 0)) << "class " << k << ":" << t.str();
  }
}

TEST(FixedSymbols, NothingIsRecognisedWithEveryClassSwitchedOff) {
  fixedclass::Rng rng(FRESH + 200);
  for (int k = 0; k < 12; ++k) EXPECT_EQ(-1, recognise(draw(k, rng), engine_test::nothing())) << k;
}

/* Shapes unlike any of the symbols. (Near ones are taken for the nearest symbol: a square for
 * the closed loop, a spiral for the symbol of class 1, a "2" for the symbol of class 5.) */
std::vector<std::vector<fixedclass::Waypoint>> otherShapes() {
  return {
      {{0, 0.5f, false}, {1, 0.5f, false}},                                            // line
      {{0, 0, false}, {1, 1, false}},                                                  // diagonal
      {{0, 0, false}, {0, 1, true}, {1, 1, false}},                                    // L
      {{0, 1, false}, {0, 0, true}, {1, 1, true}, {1, 0, false}},                      // N
      {{0.5f, 0, false}, {1, 1, true}, {0, 1, true}, {0.5f, 0, false}},                // triangle
      {{1, 0, false}, {0, 0.5f, true}, {1, 1, false}},                                 // <
      {{0, 0, false}, {0.5f, 1, true}, {0.5f, 0, true}, {1, 1, false}},                // half of a sharp W
      {{0, 1, false}, {0.5f, 0, true}, {1, 1, false}},                                 // peak
  };
}

TEST(FixedSymbols, OtherShapesAreNotTakenForSymbols) {
  Tally all;
  int shape = 0;
  for (const auto &path : otherShapes()) {
    fixedclass::Rng rng(FRESH + 300 + shape);
    Tally t;
    for (int i = 0; i < 20; ++i, ++t.total, ++all.total) {
      const int id = recognise(fixedclass::DrawPath(path, rng));
      ++t.ids[id];
      ++all.ids[id];
    }
    EXPECT_GE(t.count(-1), t.total * 9 / 10) << "shape " << shape << ":" << t.str();
    ++shape;
  }
  EXPECT_GE(all.count(-1), all.total * 19 / 20) << all.str();
}

TEST(FixedSymbols, RandomScribblesAreNotTakenForSymbols) {
  fixedclass::Rng rng(FRESH + 400);
  Tally t;
  for (int i = 0; i < 100; ++i, ++t.total) {
    std::vector<fixedclass::Waypoint> path;
    const int n = rng.integer(3, 9);
    for (int j = 0; j < n; ++j) path.push_back({rng.uniform(0, 1), rng.uniform(0, 1), rng.integer(0, 1) == 1});
    ++t.ids[recognise(fixedclass::DrawPath(path, rng))];
  }
  EXPECT_GE(t.count(-1), t.total * 9 / 10) << t.str();
}

}  // namespace
