// Scripted frames of blobs through the tracking stage (debounce with the real assignment,
// selection, velocity and back-end records): ids follow touches, touches come and go with the
// touch-down and lift-off times of their regime, and the id map stays consistent.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "classifier_double.h"
#include "tracking_stage.h"

namespace {

using tracking_test::Blob;
using tracking_test::TrackingStage;

Blob at(double x, double y) {
  Blob b;
  b.x = x;
  b.y = y;
  return b;
}

// Every id in the table names an element with that id in a tracked state, the counters add up,
// and the reported touches come first.
void expect_consistent(const vexa_touch_idmap &m) {
  uint32_t counts[5] = {0};
  for (int i = 0; i < VEXA_MAX_TOUCH_IDS; ++i) {
    const vexa_touch_elem *e = m.elem[i];
    ASSERT_NE(e, nullptr);
    switch (e->state) {
      case VEXA_TOUCH_FREE: break;
      case VEXA_TOUCH_ACTIVE: ++counts[1]; break;
      case VEXA_TOUCH_COASTING: ++counts[2]; break;
      case VEXA_TOUCH_LOST: ++counts[3]; break;
      case VEXA_TOUCH_NEW_PENDING:
      case VEXA_TOUCH_REFOUND_PENDING: ++counts[4]; break;
      default: ADD_FAILURE() << "element " << i << " in state " << (int)e->state;
    }
    if (i < (int)m.nIDs) {
      EXPECT_TRUE(e->state == VEXA_TOUCH_ACTIVE || e->state == VEXA_TOUCH_COASTING) << i;
    }
  }
  EXPECT_EQ(m.nActive, counts[1]);
  EXPECT_EQ(m.nCoasting, counts[2]);
  EXPECT_EQ(m.nLost, counts[3]);
  EXPECT_EQ(m.nPending, counts[4]);
  EXPECT_EQ(m.nIDs, counts[1] + counts[2]);
  for (int id = 0; id < VEXA_MAX_TOUCH_IDS; ++id) {
    const int32_t k = m.idToElem[id];
    if (k < 0) continue;
    ASSERT_LT(k, VEXA_MAX_TOUCH_IDS);
    EXPECT_EQ(m.elem[k]->id, id);
    EXPECT_NE(m.elem[k]->state, VEXA_TOUCH_FREE) << "id " << id;
  }
}

class Stage : public ::testing::Test {
 protected:
  void SetUp() override {
    tracking_test::classifier() = tracking_test::Classifier{};
    ASSERT_TRUE(stage_.ok());
  }
  void TearDown() override { tr.frames_since_reset = 0; }
  void frame(const std::vector<Blob> &blobs) {
    ASSERT_EQ(stage_.frame(blobs), 0);
    expect_consistent(stage_.reported());
  }
  TrackingStage stage_;
};

TEST_F(Stage, AMovingTouchKeepsItsId) {
  // Pixels per frame at 120 Hz: still, a slow drag, a swipe, a flick that sets the
  // fast-motion flag.
  struct Case {
    double dx, dy;
  } const cases[] = {{0, 0}, {10, 3}, {40, -20}, {120, 0}, {0, -90}, {200, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.dx) + ", " + std::to_string(c.dy) + " px per frame");
    stage_.reset();
    double x = 200, y = 900;
    frame({at(x, y)});
    EXPECT_TRUE(stage_.reported_ids().empty()) << "pending in its first frame";
    int32_t id = -1;
    for (int k = 1; k < 9; ++k) {
      x += c.dx;
      y += c.dy;
      frame({at(x, y)});
      const std::vector<int32_t> ids = stage_.reported_ids();
      ASSERT_EQ(ids.size(), 1u) << "frame " << k;
      if (id < 0) id = ids[0];
      EXPECT_EQ(ids[0], id) << "frame " << k;
      EXPECT_EQ(stage_.element(id)->fineX, (int32_t)std::lround(x * 16));
    }
  }
}

TEST_F(Stage, TwoTouchesCompeteForOneBlob) {
  frame({at(400, 300), at(440, 300)});
  for (int k = 0; k < 4; ++k) frame({at(400, 300), at(440, 300)});
  const int32_t a = stage_.id_near(400, 300), b = stage_.id_near(440, 300);
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  ASSERT_NE(a, b);
  // Both want the blob at 412: the nearer one takes it, the other falls back to 470.
  frame({at(470, 300), at(412, 300)});
  EXPECT_EQ(stage_.id_near(412, 300), a);
  EXPECT_EQ(stage_.id_near(470, 300), b);
  // Back and alone on one blob with the other far away: the other coasts with its id and the
  // far blob is a new touch.
  frame({at(400, 300), at(440, 300)});
  frame({at(404, 300), at(1400, 300)});
  EXPECT_EQ(stage_.id_near(404, 300), a);
  ASSERT_NE(stage_.element(b), nullptr);
  EXPECT_EQ(stage_.element(b)->state, VEXA_TOUCH_COASTING);
  const int32_t c = stage_.reported().elem[stage_.reported().nIDs]->id;
  EXPECT_NE(c, a);
  EXPECT_NE(c, b);
  EXPECT_EQ(stage_.element(c)->state, VEXA_TOUCH_NEW_PENDING);
}

TEST_F(Stage, ATouchMissingBrieflyComesBackWithItsId) {
  // Lift-off 257 (two touches) or 134 (one) at 133 per frame; lost touches are kept up to
  // 257 + 480.
  struct Case {
    const char *what;
    int fingers, missing;
    std::vector<uint8_t> during;  // state of the missing touch in each missing frame
    uint8_t back;                 // its state in the frame it is seen again
  } const cases[] = {
      {"one of two, one frame", 2, 1, {VEXA_TOUCH_COASTING}, VEXA_TOUCH_ACTIVE},
      {"a lone finger, one frame", 1, 1, {VEXA_TOUCH_COASTING}, VEXA_TOUCH_ACTIVE},
      {"one of two, three frames", 2, 3, {VEXA_TOUCH_COASTING, VEXA_TOUCH_LOST, VEXA_TOUCH_LOST},
       VEXA_TOUCH_ACTIVE},
      {"a lone finger, four frames", 1, 4,
       {VEXA_TOUCH_COASTING, VEXA_TOUCH_LOST, VEXA_TOUCH_LOST, VEXA_TOUCH_LOST},
       VEXA_TOUCH_ACTIVE},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    stage_.reset();
    std::vector<Blob> all = {at(1000, 500), at(300, 800)};
    all.resize((size_t)c.fingers);
    for (int k = 0; k < 4; ++k) frame(all);
    const int32_t id = stage_.id_near(1000, 500);
    ASSERT_GE(id, 0);
    std::vector<Blob> rest(all.begin() + 1, all.end());
    for (int k = 0; k < c.missing; ++k) {
      frame(rest);
      ASSERT_NE(stage_.element(id), nullptr) << "missing frame " << k;
      EXPECT_EQ(stage_.element(id)->state, c.during[(size_t)k]) << "missing frame " << k;
    }
    all[0].x += 6;  // a little way from where it went
    frame(all);
    EXPECT_EQ(stage_.id_near(1006, 500), id);
    EXPECT_EQ(stage_.element(id)->state, c.back);
  }
}

TEST_F(Stage, ATouchMissingPastItsRetentionIsForgotten) {
  frame({at(1000, 500), at(300, 800)});
  for (int k = 0; k < 3; ++k) frame({at(1000, 500), at(300, 800)});
  const int32_t id = stage_.id_near(1000, 500);
  for (int k = 0; k < 6; ++k) frame({at(300, 800)});  // 798 > 737
  EXPECT_EQ(stage_.element(id), nullptr);
  frame({at(1000, 500), at(300, 800)});
  const vexa_touch_elem *e = stage_.element(stage_.reported().elem[1]->id);
  EXPECT_EQ(e->state, VEXA_TOUCH_NEW_PENDING);
  EXPECT_EQ(e->newThisFrame, 1);
}

TEST_F(Stage, APendingTouchThatVanishesIsLostAtOnce) {
  frame({at(500, 500)});
  const int32_t id = stage_.reported().elem[0]->id;
  EXPECT_EQ(stage_.element(id)->state, VEXA_TOUCH_NEW_PENDING);
  frame({});
  ASSERT_NE(stage_.element(id), nullptr);
  EXPECT_EQ(stage_.element(id)->state, VEXA_TOUCH_LOST);
  EXPECT_EQ(stage_.element(id)->age, 0u);
}

TEST_F(Stage, FirstReportedFrameAndCoastingFramesPerRateAndRegime) {
  // Touch-down 129 / 257 / 401 and lift-off 257 / 401 / 529 (1/16 ms) for the quiet panel,
  // noise category 2, categories 3 and 4; water touches down as 3 and lifts as quiet; a lone
  // quiet finger lifts after 134. Frames are 133 (120 Hz), 267 (60 Hz), 533 (30 Hz), 66
  // (240 Hz).
  struct Case {
    int32_t rate, category, water, fingers;
    int first;    // the first frame that reports the touch (1: the frame it appears in)
    int coasting; // frames reported after it lifts
  } const cases[] = {
      {120, 0, 0, 1, 2, 1}, {120, 0, 0, 2, 2, 1}, {120, 2, 0, 1, 2, 3}, {120, 3, 0, 2, 4, 3},
      {120, 0, 1, 2, 4, 1}, {60, 0, 0, 1, 2, 0},  {60, 2, 0, 2, 2, 1},  {60, 4, 0, 2, 2, 1},
      {30, 0, 0, 2, 2, 0},  {30, 3, 0, 1, 2, 0},  {240, 0, 0, 1, 2, 2}, {240, 0, 0, 2, 2, 3},
      {240, 2, 0, 2, 4, 6}, {240, 3, 0, 1, 7, 8},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, category " + std::to_string(c.category) +
                 (c.water ? ", water" : "") + ", " + std::to_string(c.fingers) + " finger(s)");
    stage_.rate = c.rate;
    stage_.category = c.category;
    stage_.water = c.water;
    stage_.reset();
    std::vector<Blob> blobs = {at(1000, 500), at(300, 800)};
    blobs.resize((size_t)c.fingers);
    int first = 0;
    for (int k = 1; k <= 12 && first == 0; ++k) {
      frame(blobs);
      if (stage_.id_near(1000, 500) >= 0) first = k;
    }
    EXPECT_EQ(first, c.first);
    for (int k = 0; k < 3; ++k) frame(blobs);
    const int32_t id = stage_.id_near(1000, 500);
    ASSERT_GE(id, 0);
    blobs.erase(blobs.begin());
    int coasting = 0;
    for (int k = 0; k < 12; ++k) {
      frame(blobs);
      const std::vector<int32_t> ids = stage_.reported_ids();
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) break;
      EXPECT_EQ(stage_.element(id)->state, VEXA_TOUCH_COASTING);
      ++coasting;
    }
    EXPECT_EQ(coasting, c.coasting);
  }
  stage_.rate = 120;
  stage_.category = stage_.water = 0;
}

TEST_F(Stage, RightAfterABaselineResetAStrongBlobIsReportedAtOnce) {
  // A touch-down time longer than a frame: only early confirmation reports a blob at once.
  stage_.config().debounce.touchDownNormal = 16000;
  stage_.reset();
  Blob strong = at(700, 400);
  strong.quality = 10;  // above the early-confirmation threshold 0
  tr.frames_since_reset = 2;
  frame({strong});
  EXPECT_EQ(stage_.reported_ids().size(), 1u);
  // A weaker blob than the frame's strongest waits for its touch-down time.
  Blob weak = at(1500, 400);
  weak.quality = 10;
  weak.peak = 1000;
  stage_.reset();
  tr.frames_since_reset = 1;
  frame({strong, weak});
  EXPECT_EQ(stage_.reported_ids().size(), 1u);
  EXPECT_EQ(stage_.id_near(1500, 400), -1);
  // Later, every new blob starts pending and new.
  stage_.reset();
  tr.frames_since_reset = 3;
  frame({strong});
  EXPECT_TRUE(stage_.reported_ids().empty());
  EXPECT_EQ(stage_.reported().elem[0]->newThisFrame, 1);
  stage_.config().debounce.touchDownNormal = 8000;
}

TEST_F(Stage, BlobsOfTheExtraLevelsNeedAPeak) {
  struct Case {
    int32_t level, peak;
    bool tracked;
  } const cases[] = {{15, 10, true}, {16, 350, false}, {16, 351, true}, {20, 351, true}};
  for (const Case &c : cases) {
    stage_.reset();
    Blob b = at(600, 600);
    b.level = c.level;
    b.peak = c.peak;
    frame({b});
    EXPECT_EQ(stage_.reported().nPending, c.tracked ? 1u : 0u) << c.level << ", " << c.peak;
  }
}

TEST_F(Stage, HoverRejectionKeepsWeakWideBlobsFromBecomingTouches) {
  vexa_cfg_detection &d = stage_.config().detection;
  d.hoverEnable = 1;
  d.touchDownCurve[0] = {30, 800};
  stage_.reset();
  Blob hover = at(600, 600);
  hover.size = 60;
  hover.peak = 700;
  frame({hover});
  EXPECT_EQ(stage_.reported().nPending, 0u);
  // A firm finger passes, but while pending it still must pass the curve.
  Blob finger = hover;
  finger.peak = 1500;
  frame({finger});
  ASSERT_EQ(stage_.reported().nPending, 1u);
  frame({hover});
  EXPECT_EQ(stage_.reported().nActive + stage_.reported().nPending, 0u);
  d.hoverEnable = 0;
}

TEST_F(Stage, IdsStayDistinctWhenEveryIdIsInUse) {
  std::vector<Blob> blobs;
  for (int k = 0; k < 20; ++k) blobs.push_back(at(100 + 90 * k, 100 + 40 * (k % 5)));
  frame(blobs);
  frame(blobs);
  const vexa_touch_idmap &m = stage_.reported();
  // maxTouch 10: ten are reported, the others wait.
  EXPECT_EQ(m.nActive, 10u);
  EXPECT_EQ(m.nPending, 10u);
  std::vector<bool> seen(20, false);
  for (int id = 0; id < 20; ++id) {
    ASSERT_GE(m.idToElem[id], 0) << id;
    seen[(size_t)id] = true;
  }
  // One goes and a new blob appears elsewhere: it takes the freed id.
  const int32_t gone = stage_.id_near(blobs[19].x, blobs[19].y, 5, true);
  ASSERT_GE(gone, 0);
  blobs[19] = at(1900, 1000);
  frame(blobs);
  EXPECT_EQ(stage_.element(gone)->fineX, 1900 * 16);
  EXPECT_EQ(stage_.element(gone)->state, VEXA_TOUCH_NEW_PENDING);
}

TEST_F(Stage, ATouchThatCannotBeReportedIsLostNotOrphaned) {
  frame({at(300, 300), at(900, 300), at(1500, 300)});
  frame({at(300, 300), at(900, 300), at(1500, 300)});
  ASSERT_EQ(stage_.reported().nActive, 3u);
  // Room for two only: the third matched touch has no state to be reported in.
  stage_.config().detection.maxTouch = 2;
  frame({at(300, 300), at(900, 300), at(1500, 300)});
  const vexa_touch_idmap &m = stage_.reported();
  EXPECT_EQ(m.nActive, 2u);
  EXPECT_EQ(m.nLost, 1u);
  for (int k = 0; k < 3; ++k) frame({at(300, 300), at(900, 300), at(1500, 300)});
  EXPECT_EQ(stage_.reported().nActive, 2u);
  EXPECT_EQ(stage_.reported().nPending, 1u);  // seen again, waiting for room
  stage_.config().detection.maxTouch = 10;
  frame({at(300, 300), at(900, 300), at(1500, 300)});
  EXPECT_EQ(stage_.reported().nActive, 3u);
}

TEST_F(Stage, AnIdOutsideTheTableIsNeverFollowed) {
  frame({at(500, 500), at(1500, 500)});
  frame({at(500, 500), at(1500, 500)});
  // A reported element whose id no table can hold.
  vexa_touch_idmap &m = stage_.hypotheses().maps[stage_.hypotheses().reportedMapIdx];
  const int32_t id = m.elem[0]->id;
  m.elem[0]->id = 25;
  m.idToElem[id] = -1;
  frame({at(500, 500), at(1500, 500)});
  const vexa_touch_idmap &now = stage_.reported();
  EXPECT_EQ(now.nActive, 1u);
  EXPECT_EQ(now.nPending, 1u);  // its blob starts over as a new touch
  for (int i = 0; i < VEXA_MAX_TOUCH_IDS; ++i) {
    if (now.elem[i]->state != 0) {
      EXPECT_LT(now.elem[i]->id, VEXA_MAX_TOUCH_IDS);
    }
  }
}

TEST_F(Stage, TheGateIsTwiceAsWideInTheFirstFrames) {
  // 375 px is beyond the 255 px gate but within twice that.
  frame({at(400, 500)});
  frame({at(775, 500)});
  const int32_t id = stage_.id_near(775, 500);
  EXPECT_GE(id, 0);
  for (int k = 0; k < 5; ++k) frame({at(775, 500)});
  frame({at(1150, 500)});
  EXPECT_NE(stage_.id_near(1150, 500, 5), id);
  ASSERT_NE(stage_.element(id), nullptr);
  EXPECT_EQ(stage_.element(id)->state, VEXA_TOUCH_COASTING);
}

}  // namespace
