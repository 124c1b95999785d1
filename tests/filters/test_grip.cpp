// Grip suppression: touches landing in the border bands are hidden while they stay there and
// reported once at the edge when they leave; tracks follow touch ids, not slots.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <vector>

#include "vexa_grip_gsr.h"

namespace {

struct Touch {
  int32_t id;
  float x, y;
};

// A 2040 x 1080 display with pitches of 50 um: a 5 mm band is 100 pixels wide.
class Grip : public ::testing::Test {
 protected:
  void SetUp() override { Configure(5000, 0, 0, 0); }
  void Configure(uint16_t lowX, uint16_t highX, uint16_t lowY, uint16_t highY) {
    std::memset(&config_, 0, sizeof config_);
    config_.geometry.displayX = 2040;
    config_.geometry.displayY = 1080;
    config_.geometry.pixelPitchX = 50.0f;
    config_.geometry.pixelPitchY = 50.0f;
    config_.grip = {lowX, highX, lowY, highY};
    ASSERT_EQ(vexa_grip_gsr_Create(&state_, &config_), 0);
    vexa_grip_gsr_Reset(&state_);
  }

  /* One frame; the status of every touch by id, and the entries as the module left them. */
  std::map<int32_t, int> Frame(const std::vector<Touch> &touches, uint8_t grip = 1) {
    entries_.clear();
    for (const Touch &t : touches) entries_.push_back({t.id, t.x, t.y});
    EXPECT_EQ(vexa_grip_gsr_Process((int32_t)entries_.size(), entries_.data(), nullptr, &state_,
                                    grip),
              0);
    std::map<int32_t, int> status;
    for (const vexa_grip_track &t : state_.cur) {
      if (t.present) status[t.id] = t.status;
    }
    return status;
  }
  const vexa_grip_entry &entry(int32_t id) const {
    for (const vexa_grip_entry &e : entries_) {
      if (e.id == id) return e;
    }
    static vexa_grip_entry none{-1, -1, -1};
    return none;
  }

  vexa_config config_;
  vexa_grip_gsr_state state_;
  std::vector<vexa_grip_entry> entries_;
};

TEST_F(Grip, BandWidthsFollowThePanelAndTheAxisSwap) {
  Configure(5000, 2040, 1080, 540);
  EXPECT_FLOAT_EQ(state_.bandLowX, 5000.0f / 102000.0f);
  EXPECT_FLOAT_EQ(state_.bandHighX, 0.02f);
  EXPECT_FLOAT_EQ(state_.bandLowY, 0.02f);
  EXPECT_FLOAT_EQ(state_.bandHighY, 0.01f);
  EXPECT_EQ(state_.hiX, 2040);
  EXPECT_EQ(state_.hiY, 1080);
  config_.geometry.swapAxes = 1;
  vexa_grip_gsr_Load_Config(&state_, &config_);
  EXPECT_FLOAT_EQ(state_.bandLowX, 5000.0f / 54000.0f);
  EXPECT_FLOAT_EQ(state_.bandLowY, 1080.0f / 102000.0f);
  EXPECT_EQ(state_.hiX, 1080);
  EXPECT_EQ(state_.hiY, 2040);
}

// Landing 2 mm from the left border in the 5 mm band: hidden while it moves in the band; on
// leaving it (x 40 -> 120, y 500 -> 520) it is reported where that line meets the edge,
// (0, 490), then as an ordinary touch.
TEST_F(Grip, AGripTouchIsHiddenThenReportedAtTheEdgeItLeft) {
  EXPECT_EQ(Frame({{0, 40, 480}})[0], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(Frame({{0, 60, 490}})[0], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(Frame({{0, 40, 500}})[0], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(Frame({{0, 120, 520}})[0], VEXA_GRIP_LEAVING);
  EXPECT_FLOAT_EQ(entry(0).x, 0.0f);
  EXPECT_FLOAT_EQ(entry(0).y, 490.0f);
  EXPECT_FLOAT_EQ(state_.edgePoint[0].x, 0.0f);
  EXPECT_FLOAT_EQ(state_.edgePoint[0].y, 490.0f);
  EXPECT_EQ(Frame({{0, 200, 540}})[0], VEXA_GRIP_ORDINARY);
  EXPECT_FLOAT_EQ(entry(0).x, 200.0f) << "only the leaving frame is moved";
  EXPECT_EQ(Frame({{0, 50, 540}})[0], VEXA_GRIP_ORDINARY_IN_BAND) << "visible in the band now";
}

TEST_F(Grip, AGripTouchThatReturnsToABandIsHiddenAgain) {
  Frame({{0, 40, 500}});
  EXPECT_EQ(Frame({{0, 120, 500}})[0], VEXA_GRIP_LEAVING);
  EXPECT_EQ(Frame({{0, 90, 500}})[0], VEXA_GRIP_HIDDEN);
}

TEST_F(Grip, EdgePointsOfEveryBand) {
  Configure(5000, 5000, 5000, 5000);
  const struct {
    Touch from, to;
    float x, y;
  } cases[] = {
      {{0, 40, 500}, {0, 120, 520}, 0, 490},
      {{0, 2000, 500}, {0, 1920, 520}, 2039, 490},   // meets x = 2040, held on the display
      {{0, 500, 40}, {0, 520, 120}, 490, 0},
      {{0, 500, 1060}, {0, 520, 960}, 496, 1079},    // meets y = 1080, held on the display
  };
  for (const auto &c : cases) {
    vexa_grip_gsr_Reset(&state_);
    ASSERT_EQ(Frame({c.from})[0], VEXA_GRIP_HIDDEN);
    ASSERT_EQ(Frame({c.to})[0], VEXA_GRIP_LEAVING);
    EXPECT_FLOAT_EQ(entry(0).x, c.x) << c.to.x << ", " << c.to.y;
    EXPECT_FLOAT_EQ(entry(0).y, c.y) << c.to.x << ", " << c.to.y;
  }
}

TEST_F(Grip, WithGripRejectionOffABandTouchIsOrdinary) {
  EXPECT_EQ(Frame({{0, 40, 500}}, 0)[0], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(Frame({{0, 30, 500}}, 0)[0], VEXA_GRIP_ORDINARY_IN_BAND);
  EXPECT_EQ(Frame({{0, 120, 500}}, 0)[0], VEXA_GRIP_ORDINARY);
}

TEST_F(Grip, AHiddenTouchStaysHiddenAfterGripRejectionIsSwitchedOff) {
  Frame({{0, 40, 500}});
  EXPECT_EQ(Frame({{0, 45, 500}}, 0)[0], VEXA_GRIP_HIDDEN);
}

TEST_F(Grip, WithoutBandsNothingIsHidden) {
  Configure(0, 0, 0, 0);
  for (float x : {0.0f, 1.0f, 1000.0f, 2040.0f}) {
    vexa_grip_gsr_Reset(&state_);
    EXPECT_EQ(Frame({{0, x, 0}})[0], VEXA_GRIP_ORDINARY) << x;
    EXPECT_EQ(Frame({{0, x, 1080}})[0], VEXA_GRIP_ORDINARY) << x;
  }
}

TEST_F(Grip, AnOrdinaryTouchMovingIntoABandStaysVisible) {
  EXPECT_EQ(Frame({{0, 1000, 500}})[0], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(Frame({{0, 50, 500}})[0], VEXA_GRIP_ORDINARY_IN_BAND);
  EXPECT_EQ(Frame({{0, 1000, 500}})[0], VEXA_GRIP_ORDINARY);
}

TEST_F(Grip, ATouchGoneForOneFrameComesBackAsANewTrack) {
  EXPECT_EQ(Frame({{4, 1000, 500}})[4], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(Frame({{4, 50, 500}})[4], VEXA_GRIP_ORDINARY_IN_BAND);
  EXPECT_TRUE(Frame({}).empty());
  EXPECT_EQ(state_.cur[0].id, -1);
  EXPECT_EQ(Frame({{4, 50, 500}})[4], VEXA_GRIP_HIDDEN) << "landed anew in a band";
}

// Grip touches with ids 3, 5 and 12 beside fingers 0, 1 and 7, arriving so that a touch's
// track, its entry and its id all differ: statuses and the edge point follow the id.
TEST_F(Grip, TracksFollowTheTouchIdsWhateverTheirSlots) {
  Configure(5000, 5000, 5000, 5000);
  auto s = Frame({{0, 1000, 500}, {12, 2000, 300}});
  EXPECT_EQ(s[0], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(s[12], VEXA_GRIP_HIDDEN);
  const std::vector<Touch> all = {{0, 1000, 500}, {1, 900, 600}, {3, 30, 700},
                                  {5, 600, 40},   {7, 800, 500}, {12, 2000, 300}};
  s = Frame(all);
  EXPECT_EQ(s[0], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(s[1], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(s[3], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(s[5], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(s[7], VEXA_GRIP_ORDINARY);
  EXPECT_EQ(s[12], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(state_.cur[4].id, 5) << "id 5 holds the fifth track";
  // Touch 5 leaves the low-y band straight down (x 600 -> 610, y 40 -> 140): (596, 0).
  std::vector<Touch> next = all;
  next[3] = {5, 610, 140};
  s = Frame(next);
  EXPECT_EQ(s[5], VEXA_GRIP_LEAVING);
  EXPECT_EQ(s[3], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(s[12], VEXA_GRIP_HIDDEN);
  EXPECT_FLOAT_EQ(entry(5).x, 596.0f);
  EXPECT_FLOAT_EQ(entry(5).y, 0.0f);
  EXPECT_FLOAT_EQ(state_.edgePoint[4].x, 596.0f);
  for (int32_t other : {0, 1, 3, 7, 12}) {
    const Touch &t = *std::find_if(next.begin(), next.end(),
                                   [&](const Touch &u) { return u.id == other; });
    EXPECT_FLOAT_EQ(entry(other).x, t.x) << "entry of id " << other << " untouched";
    EXPECT_FLOAT_EQ(entry(other).y, t.y) << "entry of id " << other << " untouched";
  }
  // Touch 12 lifts: its track is freed, the others keep theirs.
  next.pop_back();
  s = Frame(next);
  EXPECT_EQ(s.count(12), 0u);
  EXPECT_EQ(s[3], VEXA_GRIP_HIDDEN);
  EXPECT_EQ(s[5], VEXA_GRIP_ORDINARY);
}

TEST_F(Grip, PositionsAreClampedToTheDisplay) {
  Frame({{0, -20, 1200}, {1, 2100, -5}});
  EXPECT_FLOAT_EQ(entry(0).x, 0.0f);
  EXPECT_FLOAT_EQ(entry(0).y, 1080.0f);
  EXPECT_FLOAT_EQ(entry(1).x, 2040.0f);
  EXPECT_FLOAT_EQ(entry(1).y, 0.0f);
}

// A coordinate range without width (an extent of 0): 1 after clamping the first entry, and
// the tracks are left as they were.
TEST_F(Grip, ARangeWithoutWidthFailsTheFrame) {
  Frame({{0, 40, 500}});
  state_.hiY = 0;
  vexa_grip_entry e[2] = {{0, 120, 520}, {1, 500, 500}};
  EXPECT_EQ(vexa_grip_gsr_Process(2, e, nullptr, &state_, 1), 1);
  EXPECT_FLOAT_EQ(e[0].y, 0.0f);
  EXPECT_FLOAT_EQ(e[1].y, 500.0f);
  EXPECT_EQ(state_.cur[0].status, VEXA_GRIP_HIDDEN);
  EXPECT_EQ(state_.cur[1].id, -1);
}

}  // namespace
