/* The classifier's entry points: recognition, training of custom gestures, the converters. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HmmTrainer.h"
#include "engine_support.h"

namespace {

using engine_test::BoundModel;
using engine_test::Input;
using engine_test::Mask;
using fixedclass::Point;

// gtest builds a new fixture for each test, so a slot trained in one test is never seen by the
// next. Recognition and training both reach the same zero-filled buffer, which BoundModel binds to
// the store on construction and unbinds on destruction.
class Entry : public ::testing::Test {
 protected:
  // The words come in by value, so the padding and whatever the engine writes stay in the copy. n
  // is taken before the padding, which keeps the added zeros out of the input length.
  int recognise(std::vector<int> words, Mask mask) {
    const int n = static_cast<int>(words.size());
    if (words.size() < 400) words.resize(400, 0);
    return CGEEvaluateSingleInput(words.data(), n, fixed, custom, mask.m);
  }
  // Hands the engine the caller's own vector, not a copy, so a test that needs the same samples
  // later draws them again or keeps a copy. Gesture numbers count from 1: number 3 fills slot 2
  // and is later recognised as id 17. A return of -1 means trained.
  int train(std::vector<int> &words, int gestureNumber, Mask mask = engine_test::strokeUserCase()) {
    int n = static_cast<int>(words.size());
    return CGETrainACustomGesture(words.data(), n, gestureNumber, fixed, custom, mask.m);
  }
  FixSetPublicCriteriaParams fixed = engine_test::defaultFixed();
  CustomSetPublicCriteriaParams custom = engine_test::defaultCustom();
  // Must stay declared above the reference that follows, since members are initialised in
  // declaration order.
  BoundModel bound;
  TrainedModelType &model = bound.model;
};

// Closes each stroke with -2, -2 and the whole sample with one -1, -1. A single stroke of the
// point (200, 200) becomes 200, 200, -2, -2, -1, -1; an empty stroke leaves just its -2 pair.
std::vector<int> words(const std::vector<std::vector<Point>> &strokes) {
  std::vector<int> w;
  for (const auto &s : strokes) {
    for (const Point &p : s) w.insert(w.end(), {p.x, p.y});
    w.insert(w.end(), {-2, -2});
  }
  w.insert(w.end(), {-1, -1});
  return w;
}

// 500 pixels at a step of 20 give 25 points plus the closing corner, 26 in all.
const std::vector<Point> RIGHT = engine_test::polyline({{100, 500}, {600, 500}}, 20);
const std::vector<Point> LEFT = engine_test::polyline({{600, 500}, {100, 500}}, 20);

TEST_F(Entry, SwipesAreReportedOnlyWhenSwitchedOnAndOnlyInOneStroke) {
  Mask swipes = engine_test::nothing();
  // Mask entries 9 to 13 are the swipes, and the reported id is the entry plus one: the swipe to
  // the right is entry 9 and id 10.
  for (int j = 9; j < 14; ++j) swipes.m[j] = true;
  EXPECT_EQ(10, recognise(words({RIGHT}), swipes));
  EXPECT_EQ(11, recognise(words({LEFT}), swipes));
  Mask rightOnly = engine_test::nothing();
  rightOnly.m[9] = true;
  EXPECT_EQ(-1, recognise(words({LEFT}), rightOnly));  // the HMM stage decides, and has nothing on
  const std::vector<Point> down = engine_test::polyline({{300, 100}, {600, 400}}, 15);
  EXPECT_EQ(14, recognise(words({down}), swipes));
  /* The same line in two strokes is a swipe to the detector, but not a one-stroke input. */
  const std::vector<Point> a(RIGHT.begin(), RIGHT.begin() + 12), b(RIGHT.begin() + 12, RIGHT.end());
  EXPECT_EQ(-1, recognise(words({a, b}), swipes));
}

TEST_F(Entry, AFixedSymbolInTwoStrokesIsNotRecognised) {
  fixedclass::Rng rng(7);
  const std::vector<Point> z = fixedclass::DrawClass(5, rng);
  // Shows that the undivided drawing is recognised, so the -1 below can only come from the split.
  ASSERT_EQ(6, recognise(words({z}), engine_test::allSymbols()));
  const std::vector<Point> a(z.begin(), z.begin() + z.size() / 2), b(z.begin() + z.size() / 2, z.end());
  EXPECT_EQ(-1, recognise(words({a, b}), engine_test::allSymbols()));
}

TEST_F(Entry, AnOverlongInputIsCutAtTwoHundredPairs) {
  // 250 points running right, with no separators at all. The engine is called directly here
  // because the fixture's helper would cut a copy and hide the writes checked below.
  std::vector<int> w(500);
  for (int i = 0; i < 500; i += 2) {
    w[i] = 100 + i;
    w[i + 1] = 300;
  }
  EXPECT_EQ(-1, CGEEvaluateSingleInput(w.data(), 500, fixed, custom, engine_test::nothing().m));
  // Of the 200 pairs kept, the last two are overwritten by the stroke end and the input end, which
  // leaves 198 points.
  EXPECT_EQ(-2, w[396]);
  EXPECT_EQ(-2, w[397]);
  EXPECT_EQ(-1, w[398]);
  EXPECT_EQ(-1, w[399]);
  // Word 400 still holds its original 100 + 400, so nothing was written past the cut.
  EXPECT_EQ(500, w[400]);
  Mask swipes = engine_test::nothing();
  swipes.m[9] = true;
  // Runs on the buffer already cut by the first call, again with a length of 500.
  EXPECT_EQ(10, CGEEvaluateSingleInput(w.data(), 500, fixed, custom, swipes.m));
}

TEST_F(Entry, SamplesTheGeometryCannotDescribeAreRefused) {
  struct Case {
    const char *what;
    std::vector<int> w;
  } cases[] = {
      {"nothing drawn", {-2, -2, -1, -1}},
      {"only the end pair", {-1, -1}},
      {"an empty first stroke", words({{}, RIGHT})},
      {"a single point", words({{{200, 200}}})},
  };
  // With the symbols and the swipes all on, a -1 cannot be blamed on the mask.
  Mask all = engine_test::allSymbols();
  for (int j = 9; j < 14; ++j) all.m[j] = true;
  for (const Case &c : cases) {
    EXPECT_EQ(-1, recognise(c.w, all)) << c.what;
    std::vector<int> samples;
    // Training gets the bad sample four times over, the same number the successful trainings use.
    for (int i = 0; i < 4; ++i) samples.insert(samples.end(), c.w.begin(), c.w.end());
    EXPECT_EQ(0, train(samples, 1)) << c.what;
    // The fixture's buffer starts zero-filled, so comparing it with zeros proves that a refused
    // training wrote nothing.
    EXPECT_EQ(0, std::memcmp(&model, std::vector<unsigned char>(sizeof model, 0).data(), sizeof model)) << c.what;
  }
}

/* A custom gesture unlike the symbols: up, diagonally down, up again. */
const std::vector<fixedclass::Waypoint> N_SHAPE = {{0, 1, false}, {0, 0, true}, {1, 1, true}, {1, 0, false}};
/* A two-stroke gesture: a bar, then a stem through it. */
const std::vector<fixedclass::Waypoint> BAR = {{0, 0.3f, false}, {1, 0.3f, false}};
const std::vector<fixedclass::Waypoint> STEM = {{0.5f, 0, false}, {0.5f, 1, false}};

std::vector<int> nSamples(fixedclass::Rng &rng, int count) {
  std::vector<int> w;
  for (int i = 0; i < count; ++i) fixedclass::AppendSample(w, fixedclass::DrawPath(N_SHAPE, rng));
  return w;
}

/* Two strokes drawn with one placement, as a hand would. */
std::vector<std::vector<Point>> cross(fixedclass::Rng &rng) {
  // Both strokes share one generator and one variation, and DrawPath advances the generator
  // between them.
  fixedclass::Variation v;
  v.minPoints = 20;
  v.maxPoints = 40;
  fixedclass::Rng a(rng.next());
  std::vector<Point> bar = fixedclass::DrawPath(BAR, a, v);
  std::vector<Point> stem = fixedclass::DrawPath(STEM, a, v);
  /* Place the stem under the bar's middle. */
  const Point mid = bar[bar.size() / 2];
  // Copied by value, because the loop moves the front point first and the others still need its
  // old position.
  const Point top = stem.front();
  for (Point &p : stem) {
    // Shifts the stem so that it starts 60 pixels above the bar's middle, with up to 5 pixels of
    // jitter per coordinate. With mid at (300, 400) and top at (250, 100) each point moves by (50,
    // 240), putting the start near (300, 340).
    p.x += mid.x - top.x + rng.integer(-5, 5);
    p.y += mid.y - top.y - 60 + rng.integer(-5, 5);
  }
  return {bar, stem};
}

TEST_F(Entry, SeededTrainingWritesTheSlotAndRecognisesHeldOutDrawings) {
  fixedclass::Rng rng(2024);
  std::vector<int> samples = nSamples(rng, 4);
  // Training starts from random values, so the seed must be set right before each run that is to
  // be reproducible.
  HMM_SeedRandom(99);
  ASSERT_EQ(-1, train(samples, 3));
  EXPECT_EQ(1, model.defined[2]);
  EXPECT_EQ(1, Manager::instance().IsGestDefined(2));
  for (int s : {0, 1, 3, 4}) EXPECT_EQ(0, model.defined[s]) << s;
  EXPECT_EQ(2, model.arc[2].slot);
  EXPECT_EQ(1, model.arc[2].numStrokes);
  EXPECT_GT(model.arc[2].meanLength, 2.0f);
  // With a single stroke, the mean total length and the first stroke's length are the same number,
  // hence the exact comparison.
  EXPECT_EQ(model.arc[2].meanLength, model.arc[2].strokeLength[0]);
  float colSum = 0.0f;
  for (int m = 0; m < 64; ++m) colSum += model.hmm[2].B[m][0];
  EXPECT_NEAR(1.0f, colSum, 1e-5f);

  /* Trained again after deletion (they would match the slot otherwise), the same samples and
   * seed give the same bytes. */
  const TrainedModelType first = model;
  Manager::instance().ResetModel(2, false);
  HMM_SeedRandom(99);
  samples = [] {
    fixedclass::Rng again(2024);
    return nSamples(again, 4);
  }();
  ASSERT_EQ(-1, train(samples, 3));
  EXPECT_EQ(0, std::memcmp(&first, &model, sizeof model));

  fixedclass::Rng fresh(777);
  int hits = 0;
  for (int i = 0; i < 20; ++i) hits += recognise(words({fixedclass::DrawPath(N_SHAPE, fresh)}), engine_test::strokeUserCase()) == 17;
  EXPECT_GE(hits, 18);
  /* The fixed symbols are still what they were. */
  fixedclass::Rng z(5);
  EXPECT_EQ(6, recognise(words({fixedclass::DrawClass(5, z)}), engine_test::strokeUserCase()));
}

TEST_F(Entry, ASavedModelBufferSetAgainStillRecognises) {
  fixedclass::Rng rng(31);
  std::vector<int> samples = nSamples(rng, 4);
  HMM_SeedRandom(7);
  ASSERT_EQ(-1, train(samples, 1));
  std::vector<unsigned char> saved(sizeof(TrainedModelType));
  std::memcpy(saved.data(), &model, saved.size());

  /* A new session: another buffer, filled from the stored bytes. */
  std::memset(&model, 0, sizeof model);
  std::unique_ptr<TrainedModelType> restored(new TrainedModelType);
  std::memcpy(restored.get(), saved.data(), saved.size());
  // The restored buffer must stay alive while it is bound, so the fixture's buffer is bound again
  // before this one goes out of scope.
  Manager::instance().SetModelPtr(restored.get());
  EXPECT_EQ(1, Manager::instance().IsGestDefined(0));
  fixedclass::Rng fresh(32);
  int hits = 0;
  for (int i = 0; i < 10; ++i) hits += recognise(words({fixedclass::DrawPath(N_SHAPE, fresh)}), engine_test::strokeUserCase()) == 15;
  EXPECT_GE(hits, 9);
  Manager::instance().SetModelPtr(&model);
  // The fixture's buffer was zeroed above, so the same shape is now unknown: recognition follows
  // whichever buffer is bound.
  EXPECT_EQ(-1, recognise(words({fixedclass::DrawPath(N_SHAPE, fresh)}), engine_test::strokeUserCase()));
}

TEST_F(Entry, OfTwoEquallyScoredCandidatesTheFirstInsertedWins) {
  fixedclass::Rng rng(61);
  std::vector<int> samples = nSamples(rng, 4);
  HMM_SeedRandom(61);
  ASSERT_EQ(-1, train(samples, 1));
  /* Slot 3 holds the same model: every input scores the same against both. */
  model.hmm[3] = model.hmm[0];
  model.arc[3] = model.arc[0];
  // The copied record still names slot 0 and has to be renumbered to match its new place.
  model.arc[3].slot = 3;
  model.defined[3] = 1;
  fixedclass::Rng fresh(62);
  int first = 0;
  for (int i = 0; i < 10; ++i) {
    const int id = recognise(words({fixedclass::DrawPath(N_SHAPE, fresh)}), engine_test::strokeUserCase());
    // Id 18 would be slot 3 winning the tie and is not tolerated once, while one drawing in ten
    // may miss id 15.
    EXPECT_NE(18, id);
    first += id == 15;
  }
  EXPECT_GE(first, 9);
}

TEST_F(Entry, ATwoStrokeGestureIsRecognisedOnlyInTwoStrokes) {
  fixedclass::Rng rng(55);
  std::vector<int> samples;
  for (int i = 0; i < 4; ++i) {
    const std::vector<int> w = words(cross(rng));
    samples.insert(samples.end(), w.begin(), w.end());
  }
  HMM_SeedRandom(3);
  ASSERT_EQ(-1, train(samples, 2));
  EXPECT_EQ(2, model.arc[1].numStrokes);
  EXPECT_EQ(1, model.arc[1].sequence[0].x);  // the bar runs right
  EXPECT_EQ(1, model.arc[1].sequence[1].y);  // the stem runs down
  fixedclass::Rng fresh(56);
  int hits = 0;
  for (int i = 0; i < 10; ++i) hits += recognise(words(cross(fresh)), engine_test::strokeUserCase()) == 16;
  EXPECT_GE(hits, 9);
  /* Joined into one stroke it is not the gesture. */
  std::vector<std::vector<Point>> c = cross(fresh);
  // Appending the points leaves no -2 pair between bar and stem, so the input counts as one
  // stroke.
  c[0].insert(c[0].end(), c[1].begin(), c[1].end());
  EXPECT_NE(16, recognise(words({c[0]}), engine_test::strokeUserCase()));
}

TEST_F(Entry, TrainingRefusals) {
  fixedclass::Rng rng(8);
  std::vector<int> samples = nSamples(rng, 4);
  const std::vector<int> before = samples;
  // Valid numbers are 1 to 5; these lie just outside both ends, plus a negative one.
  for (int number : {0, 6, -1}) {
    EXPECT_EQ(100, train(samples, number)) << number;
  }
  EXPECT_EQ(0, std::memcmp(&model, std::vector<unsigned char>(sizeof model, 0).data(), sizeof model));

  /* Samples that already are a symbol the caller has on. */
  std::vector<int> zs;
  fixedclass::Rng z(9);
  for (int i = 0; i < 4; ++i) fixedclass::AppendSample(zs, fixedclass::DrawClass(5, z));
  // Class 5 is on in the default mask, so training returns that symbol's id, 6, instead of filling
  // the slot.
  EXPECT_EQ(6, train(zs, 1));
  EXPECT_EQ(0, model.defined[0]);

  /* Samples that already are a trained custom gesture: 15, and the buffer is left as it was. */
  HMM_SeedRandom(1);
  ASSERT_EQ(-1, train(samples, 1));
  const TrainedModelType trained = model;
  fixedclass::Rng again(10);
  // Fresh drawings from another seed, aimed at slot 1, still match the gesture in slot 0, whose id
  // is returned.
  std::vector<int> more = nSamples(again, 4);
  EXPECT_EQ(15, train(more, 2));
  EXPECT_EQ(0, std::memcmp(&trained, &model, sizeof model));

  /* Every sample below five points: nothing usable, the slot stays undefined. */
  std::vector<int> tiny;
  for (int i = 0; i < 4; ++i) tiny.insert(tiny.end(), {10, 10, 20, 30, 40, 20, 60, 70, -2, -2, -1, -1});
  EXPECT_EQ(0, train(tiny, 4));
  EXPECT_EQ(0, model.defined[3]);

  /* A sample closed only by its y word: the stroke count, which reads x words, would run past
   * the buffer. */
  fixedclass::Rng y(11);
  std::vector<int> onlyY;
  for (const Point &p : fixedclass::DrawPath(N_SHAPE, y)) onlyY.insert(onlyY.end(), {p.x, p.y});
  // The last pair is -2, -1: its y ends the sample but its x does not.
  onlyY.insert(onlyY.end(), {-2, -2, -2, -1});
  onlyY.shrink_to_fit();  // so that a read past the end is outside the allocation
  EXPECT_EQ(0, train(onlyY, 5));

  /* A sample without its end pair. */
  std::vector<int> open = before;
  // Only the fourth sample loses its end pair, yet the whole set is refused.
  open.resize(open.size() - 2);
  EXPECT_EQ(0, train(open, 5));
  EXPECT_EQ(0, model.defined[4]);
}

TEST_F(Entry, ExaminingWarnsWhenASampleOverflowsItsBuffer) {
  std::vector<int> w;
  // 999 points and the end pair make exactly 2000 words.
  for (int i = 0; i < 999; ++i) w.insert(w.end(), {100 + i % 300, 200 + i / 3});
  w.insert(w.end(), {-1, -1});
  ASSERT_EQ(2000u, w.size());
  CutomSetPrivateCriteriaParams priv{{30, 50, 10, 20, 20, 10}};
  // Claims 10 words more than the buffer holds; the call takes n by reference and brings it back
  // to 2000.
  int n = static_cast<int>(w.size()) + 10;
  testing::internal::CaptureStdout();
  const int r = ExamineMultipleSamples(w.data(), n, fixed, custom, priv, engine_test::nothing().m);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(-1, r);
  EXPECT_EQ(2000, n);
  const std::string line = "WARNING: Number of data points longer than the maximum allowed\n";
  // Stdout must hold the warning exactly twice and nothing else.
  EXPECT_EQ(line + line, out);
}

TEST(Converters, SeparatorsAndCounts) {
  // The two 9s lie beyond the length of 10 and must not show up in any result.
  int in[] = {1, 2, -2, -2, 3, 4, -2, -2, -1, -1, 9, 9};
  int n = 10, out[12] = {};
  ConvertToHMMFormatDETECT(in, n, out);
  EXPECT_EQ(4, n);
  EXPECT_EQ(3, out[2]);
  // The converters overwrite n with the output length, so it is reset before the second one.
  // Detection drops every separator, leaving 4 words; training keeps one -1 pair per sample,
  // leaving 6.
  n = 10;
  float f[12] = {};
  ConvertToHMMFormatTRAIN(in, n, f);
  EXPECT_EQ(6, n);
  const float want[] = {1, 2, 3, 4, -1, -1};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(want[i], f[i]) << i;
  EXPECT_EQ(2, DetectNumStrokes(in));
  int none[] = {5, 5, -1, -1};
  EXPECT_EQ(0, DetectNumStrokes(none));

  // Six different values reveal which source position each field is filled from; the order is not
  // the same on both sides.
  CutomSetPrivateCriteriaParams priv{{1, 2, 3, 4, 5, 6}};
  ARCCriteriaSet arc{};
  SetCustomSetPrivateCriteriaParams(priv, arc);
  EXPECT_EQ(3, arc.lengthTolFixed);
  EXPECT_EQ(1, arc.angleTol);
  EXPECT_EQ(4, arc.angleMissPct);
  EXPECT_EQ(5, arc.directionMissPct);
  EXPECT_EQ(2, arc.unused);
  EXPECT_EQ(6, arc.lengthTolCustom);
  FixSetPublicCriteriaParams fixed = engine_test::defaultFixed();
  MCCCriteriaSet mcc{};
  SetFixSetPublicCriteriaParams(fixed, mcc);
  EXPECT_EQ(1, mcc.valid);
  // Entry 11 belongs to a second model, so the table must be filled beyond the nine symbol
  // classes.
  EXPECT_EQ(4, mcc.fixedCheckMiss[11]);
}

}  // namespace
