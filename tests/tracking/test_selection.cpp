// Hypothesis selection on hypotheses laid out by hand: which map is reported, and when the
// count contradicts the classifier.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "classifier_double.h"
#include "heap_tracking.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_multhype.h"

namespace {

struct Hyp {
  int32_t tracked = 1;     // active touches in its map
  int32_t restarts = 0;    // of them, restarted this frame
  float score = 1.0f;      // the classifier's plausibility of its split
  uint32_t dist = 0;       // mean match distance
  uint32_t matched = 0;
  int32_t level = 2, levelThr = 1000, upperThr = 2000, splitCount = 1;
};

class Selection : public ::testing::Test {
 protected:
  void SetUp() override {
    tracking_test::classifier() = tracking_test::Classifier{};
    ASSERT_EQ(vexa_multhype_create(r_.get(), &group_), 0);
    std::memset(&mlev_, 0, sizeof mlev_);
    mlev_.classCount = classes_;
    mlev_.levelCapacity = VEXA_MLEV_LEVEL_CAPACITY;
    mlev_.firstLevel = 2;
    classes_[2] = 1;
    restart();
  }
  void TearDown() override {
    vexa_multhype_putnumden(1, 1);
    restart();
    vexa_multhype_destroy(r_.get());
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  // A frame with one hypothesis and no touch: the selection starts over.
  void restart() {
    Hyp none;
    none.tracked = 0;
    select({none});
    EXPECT_EQ(vexa_multhype_frameCount(), 0);
  }
  int32_t select(const std::vector<Hyp> &hyps, int32_t *chosen = nullptr) {
    vexa_multhype_record &r = *r_;
    r.nHyp = (uint32_t)hyps.size();
    r.nProcessed = (uint32_t)hyps.size();
    for (size_t k = 0; k < hyps.size(); ++k) {
      const Hyp &h = hyps[k];
      vexa_hypothesis &e = r.hyp[k];
      std::memset(&e, 0, sizeof e);
      e.level = h.level;
      e.levelThr = h.levelThr;
      e.upperThr = h.upperThr;
      e.splitCount = h.splitCount;
      e.splitAux = 1;
      e.origin = VEXA_HYP_LONGEST_RUN;
      vexa_touch_idmap &m = r.maps[r.hypMapIdx[k]];
      vexa_touch_idmap_reset(&m, 1, m.elem[0]);
      for (int32_t i = 0; i < h.tracked; ++i) {
        vexa_touch_elem *t = m.elem[i];
        t->id = i;
        t->state = VEXA_TOUCH_ACTIVE;
        t->restart = i < h.restarts ? 1 : 0;
        m.idToElem[i] = i;
      }
      m.nActive = (uint32_t)h.tracked;
      m.nIDs = m.nActive;
      m.hypScore = h.score;
      m.meanMatchDist = h.dist;
      m.nMatched = h.matched;
    }
    int32_t selected = -1;
    const int32_t result = vexa_multhype_select(&r, &selected, 0, tracking_test::classifier().likelihoods,
                                                &mlev_, water_, 0, nullptr);
    if (chosen != nullptr) *chosen = selected;
    return result;
  }
  int32_t chosen(const std::vector<Hyp> &hyps) {
    int32_t c = -1;
    EXPECT_EQ(select(hyps, &c), 0);
    return c;
  }
  // n frames whose chosen hypothesis tracks `count` touches.
  void settle(int n, int32_t count, size_t hypotheses = 1) {
    Hyp h;
    h.tracked = count;
    for (int k = 0; k < n; ++k) select(std::vector<Hyp>(hypotheses, h));
  }

  ts_test::HeapTracking heap_;
  const vexa_cfg_hypotheses group_{0, 0};
  std::unique_ptr<vexa_multhype_record> r_{new vexa_multhype_record()};
  vexa_mlev_state mlev_;
  int32_t classes_[VEXA_MLEV_LEVEL_CAPACITY] = {0};
  int32_t water_ = 0;
};

TEST_F(Selection, RefusalsAndTheRestart) {
  int32_t c = 7;
  r_->nProcessed = 0;
  EXPECT_EQ(vexa_multhype_select(r_.get(), &c, 0, nullptr, nullptr, 0, 0, nullptr), -1);
  EXPECT_EQ(c, -1);
  settle(5, 1);
  EXPECT_EQ(vexa_multhype_frameCount(), 5);
  EXPECT_EQ(vexa_multhype_noiseLev(), 1000);
  EXPECT_EQ(vexa_multhype_level(), 2);
  restart();
  EXPECT_EQ(vexa_multhype_noiseLev(), 0);
}

TEST_F(Selection, TheFirstFramesTakeTheBestScored) {
  Hyp restarted, steady;
  restarted.restarts = 1;
  steady.tracked = 2;
  for (int k = 0; k < 8; ++k) {
    EXPECT_EQ(chosen({restarted, steady}), 1) << k;
    EXPECT_EQ(chosen({steady, restarted}), 0) << k;
  }
}

TEST_F(Selection, AWiderTwoTouchSplitNeedsItsMarginRatio) {
  // One touch at level 2 with margin 900, scored best; two touches at level 10 with margin 500.
  Hyp one, two;
  one.upperThr = one.levelThr + 900;
  two.tracked = 2;
  two.restarts = 2;
  two.level = 10;
  two.upperThr = two.levelThr + 500;
  EXPECT_EQ(chosen({one, two}), 0);  // 500 > 900 fails
  vexa_multhype_putnumden(2, 1);
  EXPECT_EQ(chosen({one, two}), 1);
  water_ = 1;
  EXPECT_EQ(chosen({one, two}), 0);
  water_ = 0;
}

TEST_F(Selection, ALeadOfMoreThan29PointsBeatsTheCountHistory) {
  // Ten frames of two touches; then the best-scored hypothesis tracks one, and a hypothesis
  // tracking two is the one the history prefers. No restart and a classifier score of 0.9
  // give 20 + 45 = 65.
  struct Case {
    int32_t otherRestarts;
    float otherScore;
    int32_t want;
  } const cases[] = {
      {2, 0.5f, 0},   // 65 against 0
      {1, 0.5f, 0},   // 65 against 10
      {2, 0.71f, 0},  // against 35: 30 ahead
      {2, 0.72f, 1},  // against 36: 29 ahead, the count decides
      {0, 0.8f, 1},   // against 60
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.want);
    restart();
    settle(10, 2, 2);
    Hyp best, other;
    best.score = 0.9f;
    other.tracked = 2;
    other.restarts = c.otherRestarts;
    other.score = c.otherScore;
    EXPECT_EQ(chosen({best, other}), c.want);
  }
}

TEST_F(Selection, TheClassifierVerdictIsReadForTheBestScored) {
  // The best-scored hypothesis leads by more than 40 but matched far worse than the other.
  struct Case {
    uint8_t classified;
    float bestScore, staleScore;
    int32_t want;
  } const cases[] = {
      {1, 0.9f, 0.0f, 0},   // a confident split: taken
      {0, 0.9f, 0.0f, 1},   // no results this frame: the count decides
      {1, 0.85f, 0.0f, 0},
      {1, 0.79f, 0.95f, 1}, // a map that was not processed this frame does not count
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.bestScore);
    restart();
    settle(10, 2, 2);
    tracking_test::classifier().status = c.classified;
    r_->maps[r_->hypMapIdx[2]].hypScore = c.staleScore;
    Hyp best, other;
    best.score = c.bestScore;
    best.dist = 10;
    other.tracked = 2;
    other.restarts = 2;
    other.score = 0.5f;
    other.dist = 2;
    EXPECT_EQ(chosen({best, other}), c.want);
    tracking_test::classifier().status = 0;
  }
}

TEST_F(Selection, ACountThatContradictsTheClassifierMarksTheFrame) {
  // After more than ten frames of a steady count, no hypothesis tracks that count, and the
  // classifier sees one blob holding that many fingers.
  struct Case {
    const char *what;
    int32_t mode;
    std::vector<int32_t> tracked;
    float likelihood;
    uint8_t classified;
    int32_t blobs;
    int32_t want;
  } const cases[] = {
      {"two fingers, sure", 2, {1, 3, 3}, 0.95f, 1, 1, VEXA_MULTHYPE_COUNT_CONTRADICTION},
      {"two fingers, not sure enough", 2, {1, 3, 3}, 0.85f, 1, 1, 0},
      {"one finger above 0.6", 1, {2, 3, 3}, 0.65f, 1, 1, VEXA_MULTHYPE_COUNT_CONTRADICTION},
      {"one finger at 0.55", 1, {2, 3, 3}, 0.55f, 1, 1, 0},
      {"a hypothesis tracks the count", 2, {1, 2, 3}, 0.95f, 1, 1, 0},
      {"no classifier results", 2, {1, 3, 3}, 0.95f, 0, 1, 0},
      {"two blobs at the classification level", 2, {1, 3, 3}, 0.95f, 1, 2, 0},
      {"only two hypotheses", 2, {1, 3}, 0.95f, 1, 1, 0},
      {"an empty history", 0, {1, 3, 3}, 0.95f, 1, 1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    Hyp warm;
    warm.tracked = c.mode;
    warm.matched = 1;
    // Several hypotheses, so that a frame without touches does not start the selection over.
    for (int k = 0; k < 12; ++k) select({warm, warm, warm});
    ASSERT_GT(vexa_multhype_frameCount(), 10);
    std::vector<Hyp> hyps;
    for (int32_t t : c.tracked) {
      Hyp h;
      h.tracked = t;
      hyps.push_back(h);
    }
    tracking_test::classifier().status = c.classified;
    tracking_test::classifier().likelihoods[c.mode > 0 ? c.mode - 1 : 0] = c.likelihood;
    classes_[2] = c.blobs;
    int32_t selected = -1;
    EXPECT_EQ(select(hyps, &selected), c.want);
    EXPECT_GE(selected, 0);
    EXPECT_LT(selected, (int32_t)hyps.size());
    tracking_test::classifier() = tracking_test::Classifier{};
    classes_[2] = 1;
  }
}

}  // namespace
