// Edge snap: a fast flick off an edge is reported once on the edge, on the line through its
// last positions, then hidden; the tests that keep a touch from being snapped.
#include <gtest/gtest.h>

#include <vector>

#include "filter_fixture.h"
#include "log_capture.h"
#include "vexa_edgeSnap.h"

namespace {

using filter_test::Touches;

struct Point {
  int32_t x, y;
};

// A 2040 x 1080 display with a pitch of 50 um: the default distances are 2000 pixels inside
// and 4 pixels beyond the edge.
class EdgeSnap : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&config_, 0, sizeof config_);
    config_.geometry.displayX = 2040;
    config_.geometry.displayY = 1080;
    config_.geometry.pixelPitchX = 50.0f;
    config_.edgeSnap.enable = 1;
    config_.edgeSnap.insideUm = 100000.0f;
    config_.edgeSnap.outsideUm = 200.0f;
    ASSERT_EQ(vexa_edgeSnap_reset(&config_.edgeSnap, &config_), 0);
    config_.edgeSnap.insideUm = 0.0f;
    config_.edgeSnap.outsideUm = 0.0f;
    std::memset(est_, 0, sizeof est_);
  }

  /* One frame of touch id 2 at p in state st; the displacement the estimator reports. */
  void Frame(Point p, uint8_t st, Point v = {0, 0}, uint8_t fastPrev = 0) {
    t_.clear(++frame_);
    t_.add(2, st, p.x, p.y);
    slot_[0] = v.x * 16;
    slot_[1] = v.y * 16;
    est_[2].prevSlot = slot_;
    ASSERT_EQ(vexa_edgeSnap_process(t_.records(), est_, fastPrev, &config_), 0);
  }
  /* Active along the given positions, then coasting with displacement v. */
  void Flick(const std::vector<Point> &path, Point v, uint8_t fastPrev = 0,
             uint8_t st = VEXA_TOUCH_COASTING) {
    for (const Point &p : path) Frame(p, VEXA_TOUCH_ACTIVE, v);
    Frame(path.back(), st, v, fastPrev);
  }
  bool snapped() const {
    return t_.f().state[2] == VEXA_TOUCH_ACTIVE && t_.f().nSamples[2] == 1;
  }
  Point at() const { return {t_.x(2), t_.y(2)}; }

  vexa_config config_;
  vexa_velocity_estimator est_[VEXA_MAX_TOUCH_IDS];
  int32_t slot_[2] = {0, 0};
  Touches t_;
  uint32_t frame_ = 0;
};

// Along a line on which y changes by 1 for every 4 pixels of x, last seen 10 pixels from the
// left edge, 300 pixels per frame to the left: on the edge at (0, 98) (97.5 on the line),
// active, once; hidden while it keeps coasting; shown again once it is active.
TEST_F(EdgeSnap, AFlickOffTheLeftEdgeIsReportedOnceOnTheEdge) {
  Flick({{610, 250}, {310, 175}, {10, 100}}, {-300, -75});
  ASSERT_TRUE(snapped());
  EXPECT_EQ(at().x, 0);
  EXPECT_EQ(at().y, 98);
  EXPECT_EQ(t_.f().suppress[2], 0);
  for (int i = 0; i < 2; ++i) {
    Frame({-300, 25}, VEXA_TOUCH_COASTING, {-300, -75});
    EXPECT_EQ(t_.f().suppress[2], VEXA_BE_SUPPRESS_HIDDEN) << "hidden after the snap";
    EXPECT_EQ(t_.f().state[2], VEXA_TOUCH_COASTING);
  }
  Frame({500, 500}, VEXA_TOUCH_ACTIVE);
  Frame({500, 500}, VEXA_TOUCH_COASTING, {-300, -75});
  EXPECT_EQ(t_.f().suppress[2], 0) << "the marker ends when the id is active again";
  EXPECT_FALSE(snapped()) << "one position since: too few to snap";
}

TEST_F(EdgeSnap, ALostTouchIsSnappedToo) {
  Flick({{610, 250}, {310, 175}, {10, 100}}, {-300, -75}, 0, VEXA_TOUCH_LOST);
  ASSERT_TRUE(snapped());
  EXPECT_EQ(at().x, 0);
}

TEST_F(EdgeSnap, SlowerFlicksNeedTheFastMotionFlag) {
  Flick({{410, 200}, {210, 150}, {10, 100}}, {-200, -50});
  EXPECT_FALSE(snapped()) << "200 pixels per frame is not fast enough on its own";
  EXPECT_EQ(at().x, 10);
  Frame({10, 100}, VEXA_TOUCH_COASTING, {-200, -50});
  EXPECT_EQ(t_.f().suppress[2], 0) << "a failed attempt empties the ring: nothing more";
  Flick({{410, 200}, {210, 150}, {10, 100}}, {-200, -50}, 1);
  ASSERT_TRUE(snapped());
  EXPECT_EQ(at().x, 0);
  EXPECT_EQ(at().y, 98);
}

TEST_F(EdgeSnap, TouchesThatAreNotSnapped) {
  const struct {
    const char *what;
    std::vector<Point> path;
    Point v;
  } cases[] = {
      {"active for one frame only", {{10, 100}}, {-300, 0}},
      {"its motion stays inside", {{610, 100}, {310, 100}, {320, 100}}, {300, 0}},
      {"too little beyond the edge", {{306, 100}, {206, 100}, {300, 100}}, {-303, 0}},
      {"on the edge itself", {{600, 100}, {300, 100}, {0, 100}}, {-300, 0}},
      {"a vertical path meets no left edge", {{10, 700}, {10, 400}, {10, 100}}, {-300, -300}},
  };
  for (const auto &c : cases) {
    SetUp();
    Flick(c.path, c.v);
    EXPECT_FALSE(snapped()) << c.what;
    EXPECT_EQ(at().x, c.path.back().x) << c.what;
    Frame(c.path.back(), VEXA_TOUCH_COASTING, c.v);
    EXPECT_EQ(t_.f().suppress[2], 0) << c.what;
  }
}

// Where the path runs into the left edge beyond its ends (at -3 or below, or at the extent
// plus 3 or beyond), that crossing is rejected; within 3 of the ends it is pulled onto the
// display.
TEST_F(EdgeSnap, CrossingPointsAlongTheEdgeAreCheckedAndClamped) {
  const struct {
    int32_t y0, dy;  // last seen at (10, y0); y changes by dy per 2 pixels of x
    bool snaps;
    int32_t y;
  } cases[] = {
      {2, 1, false, 0},        // crosses at y = -3
      {3, 1, true, 0},         // at -2, pulled to 0
      {1077, -1, true, 1079},  // at 1082, pulled to 1079
      {1078, -1, false, 0},    // at 1083
  };
  for (const auto &c : cases) {
    SetUp();
    Flick({{14, c.y0 + 2 * c.dy}, {12, c.y0 + c.dy}, {10, c.y0}}, {-300, 0});
    EXPECT_EQ(snapped(), c.snaps) << c.y0;
    if (c.snaps) {
      EXPECT_EQ(at().x, 0) << c.y0;
      EXPECT_EQ(at().y, c.y) << c.y0;
    }
  }
}

// Just inside the bottom-left corner, heading down steeply: the left edge would be met far
// below the display, so the next marked side, the bottom edge, takes it.
TEST_F(EdgeSnap, ARejectedSideLeavesTheNextOne) {
  Flick({{22, 305}, {16, 155}, {10, 5}}, {-12, -300});
  ASSERT_TRUE(snapped());
  EXPECT_EQ(at().x, 10);
  EXPECT_EQ(at().y, 0);
}

// A path almost perpendicular to the edge (fitted slope 0 here) still uses its intercept:
// the crossing lies at the mean of the positions along the edge, 100.33.
TEST_F(EdgeSnap, ANearlyPerpendicularPathCrossesAtItsMean) {
  Flick({{610, 100}, {310, 101}, {10, 100}}, {-300, 0});
  ASSERT_TRUE(snapped());
  EXPECT_EQ(at().x, 0);
  EXPECT_EQ(at().y, 100);
}

TEST_F(EdgeSnap, TheOtherEdges) {
  const struct {
    std::vector<Point> path;
    Point v;
    Point at;
  } cases[] = {
      {{{1430, 500}, {1730, 500}, {2030, 500}}, {300, 0}, {2039, 500}},
      {{{500, 610}, {500, 310}, {500, 10}}, {0, -300}, {500, 0}},
      {{{500, 470}, {500, 770}, {500, 1070}}, {0, 300}, {500, 1079}},
  };
  for (const auto &c : cases) {
    SetUp();
    Flick(c.path, c.v);
    ASSERT_TRUE(snapped()) << c.at.x << ", " << c.at.y;
    EXPECT_EQ(at().x, c.at.x);
    EXPECT_EQ(at().y, c.at.y);
  }
}

TEST_F(EdgeSnap, DisabledLeavesTheRecords) {
  config_.edgeSnap.enable = 0;
  ASSERT_EQ(vexa_edgeSnap_reset(&config_.edgeSnap, &config_), 0);
  Flick({{610, 250}, {310, 175}, {10, 100}}, {-300, -75});
  EXPECT_EQ(at().x, 10);
  EXPECT_EQ(t_.f().state[2], VEXA_TOUCH_COASTING);
}

TEST_F(EdgeSnap, DistancesPersistAndSettersWaitForTheNextReset) {
  EXPECT_FLOAT_EQ(vexa_edge_Snap_getEdgeSnapMinInsideEdgeUm(), 100000.0f);
  EXPECT_FLOAT_EQ(vexa_edge_Snap_getEdgeSnapMinOutsideEdgeUm(), 200.0f);
  // Inside 0.2 mm is 4 pixels: a touch 10 pixels from the edge is no longer near it, but
  // only from the next reset on.
  vexa_edge_Snap_setDefaultEdgeSnapMinInsideEdgeUm(200.0f);
  EXPECT_FLOAT_EQ(vexa_edge_Snap_getEdgeSnapMinInsideEdgeUm(), 200.0f);
  Flick({{610, 250}, {310, 175}, {10, 100}}, {-300, -75});
  EXPECT_TRUE(snapped());
  ASSERT_EQ(vexa_edgeSnap_reset(&config_.edgeSnap, &config_), 0);
  EXPECT_FLOAT_EQ(vexa_edge_Snap_getEdgeSnapMinInsideEdgeUm(), 200.0f) << "0 keeps the value";
  Flick({{610, 250}, {310, 175}, {10, 100}}, {-300, -75});
  EXPECT_FALSE(snapped());
  vexa_edge_Snap_setDefaultEdgeSnapMinInsideEdgeUm(10.0f);  // 0 pixels: nothing is near
  ASSERT_EQ(vexa_edgeSnap_reset(&config_.edgeSnap, &config_), 0);
  Flick({{406, 250}, {206, 175}, {6, 100}}, {-300, -75});
  EXPECT_FALSE(snapped());
  config_.edgeSnap.insideUm = 100000.0f;
  ASSERT_EQ(vexa_edgeSnap_reset(&config_.edgeSnap, &config_), 0);
  EXPECT_FLOAT_EQ(vexa_edge_Snap_getEdgeSnapMinInsideEdgeUm(), 100000.0f);
}

TEST_F(EdgeSnap, AnInvalidDisplayPitchFailsTheResetAndEveryFrameRetries) {
  ts_test::LogCapture log;
  config_.geometry.pixelPitchX = 0.0f;
  EXPECT_EQ(vexa_edgeSnap_reset(&config_.edgeSnap, &config_), -1);
  EXPECT_EQ(log.count("invalid LCD config"), 1u);
  EXPECT_EQ(log.level_of("invalid LCD config"), 3);
  t_.clear(1);
  t_.add(2, VEXA_TOUCH_ACTIVE, 10, 100);
  EXPECT_EQ(vexa_edgeSnap_process(t_.records(), est_, 0, &config_), -1);
  EXPECT_EQ(vexa_edgeSnap_process(t_.records(), est_, 0, &config_), -1);
  EXPECT_EQ(log.count("invalid LCD config"), 3u);
  config_.geometry.pixelPitchX = 50.0f;
  EXPECT_EQ(vexa_edgeSnap_process(t_.records(), est_, 0, &config_), 0) << "ready from now on";
}

}  // namespace
