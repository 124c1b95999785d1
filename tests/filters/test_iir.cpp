// Adaptive IIR filter: the integer arithmetic of every order, the order's ramp on a resting
// touch, which touches are filtered or restarted, and the speed records.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "filter_fixture.h"
#include "heap_tracking.h"
#include "vexa_iirfilter3.h"

namespace {

using filter_test::Touches;

struct ExactCase {
  int32_t n, state, u, newState;
  int16_t out;
};

// Expected values worked out by hand from the rounding each order uses: half up for the shift
// orders, the 1365/8192 product for 5, 11 and 23, truncating division otherwise.
const ExactCase kExact[] = {
    {0, 1600, 1616, 1616, 101},       {0, -1600, -1616, -1616, -101},
    {0, -24, -40, -40, -3},           {0, -7, -9, -9, -1},
    {0, 23, -71, -71, -5},            {0, -524272, -524272, -524272, -32767},
    {1, 1600, 1616, 1608, 101},       {1, -1600, -1616, -1608, -100},
    {1, -24, -40, -32, -2},           {1, -7, -9, -8, 0},
    {1, 23, -71, -24, -1},            {1, -524272, -524272, -524272, -32767},
    {2, 1600, 1616, 1605, 100},       {2, -1600, -1616, -1605, -101},
    {2, -24, -40, -29, -2},           {2, -7, -9, -7, -1},
    {2, 23, -71, -8, -1},             {2, -524272, -524272, -524271, -32767},
    {3, 1600, 1616, 1604, 100},       {3, -1600, -1616, -1604, -100},
    {3, -24, -40, -28, -2},           {3, -7, -9, -7, 0},
    {3, 23, -71, 0, 0},               {3, -524272, -524272, -524272, -32767},
    {5, 1600, 1616, 1602, 100},       {5, -1600, -1616, -1602, -100},
    {5, -24, -40, -27, -2},           {5, -7, -9, -7, 0},
    {5, 23, -71, 7, 0},               {5, -524272, -524272, -524144, -32759},
    {7, 1600, 1616, 1602, 100},       {7, -1600, -1616, -1602, -100},
    {7, -24, -40, -26, -2},           {7, -7, -9, -7, 0},
    {7, 23, -71, 11, 1},              {7, -524272, -524272, -524272, -32767},
    {11, 1600, 1616, 1601, 100},      {11, -1600, -1616, -1601, -100},
    {11, -24, -40, -25, -2},          {11, -7, -9, -7, 0},
    {11, 23, -71, 15, 1},             {11, -524272, -524272, -524144, -32759},
    {15, 1600, 1616, 1601, 100},      {15, -1600, -1616, -1601, -100},
    {15, -24, -40, -25, -2},          {15, -7, -9, -7, 0},
    {15, 23, -71, 17, 1},             {15, -524272, -524272, -524272, -32767},
    {23, 1600, 1616, 1600, 100},      {23, -1600, -1616, -1600, -100},
    {23, -24, -40, -25, -2},          {23, -7, -9, -7, 0},
    {23, 23, -71, 19, 1},             {23, -524272, -524272, -524144, -32759},
    {31, 1600, 1616, 1601, 100},      {31, -1600, -1616, -1600, -100},
    {31, -24, -40, -24, -2},          {31, -7, -9, -7, 0},
    {31, 23, -71, 20, 1},             {31, -524272, -524272, -524272, -32767},
};

TEST(IirArithmetic, EveryOrderGivesItsExactStateAndOutput) {
  for (const ExactCase &c : kExact) {
    int32_t state = c.state;
    EXPECT_EQ(IIR_Filtering(&state, c.u, c.n), c.out)
        << "N " << c.n << " S " << c.state << " u " << c.u;
    EXPECT_EQ(state, c.newState) << "N " << c.n << " S " << c.state << " u " << c.u;
  }
}

// The shift orders round (N S + u) / (N + 1) to the nearest value, halves upwards, for any
// sign; the 1365 orders (a product 1/4096 short of the division) stay within one unit and
// that share of it.
TEST(IirArithmetic, OrdersRoundToTheNearestValueOverTheDisplayRange) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int32_t> v(-16 * 2100, 16 * 2100);
  for (int i = 0; i < 20000; ++i) {
    const int32_t s = v(rng), u = 16 * (v(rng) / 16);
    for (int32_t n : {1, 3, 7, 15, 31}) {
      const double exact = (double)((int64_t)n * s + u) / (n + 1);
      int32_t state = s;
      const int16_t out = IIR_Filtering(&state, u, n);
      ASSERT_EQ(state, (int32_t)std::floor(exact + 0.5)) << n << " " << s << " " << u;
      ASSERT_EQ(out, (int32_t)std::floor(exact / 16 + 0.5)) << n << " " << s << " " << u;
    }
    for (int32_t n : {5, 11, 23}) {
      const double exact = (double)((int64_t)n * s + u) / (n + 1);
      int32_t state = s;
      IIR_Filtering(&state, u, n);
      ASSERT_LE(std::fabs(state - exact), 1.0 + std::fabs(exact) / 4096) << n << " " << s << " " << u;
    }
  }
}

TEST(IirArithmetic, NsrBucketsGiveTheMinimumOrder) {
  ts_test::HeapTracking heap;
  vexa_iir_filter3_state s;
  std::memset(&s, 0, sizeof s);
  ASSERT_EQ(vexa_iir_filter3_create(&s, nullptr), 0);
  vexa_cfg_iir group{};
  vexa_iir_filter3_reset(&s, &group);
  const struct {
    float nsr;
    int32_t order;
  } cases[] = {{0.0f, 0},  {0.019f, 0}, {0.02f, 1}, {0.1f, 3}, {0.11f, 5},
               {0.15f, 7}, {0.2f, 11},  {0.9f, 11}, {-0.1f, 1}};
  for (const auto &c : cases) EXPECT_EQ(nsrValueBucketing(&s, c.nsr), c.order) << c.nsr;
  EXPECT_FLOAT_EQ(nsrEwmaFiltering(&s, 1.1f), 0.2f);
  EXPECT_FLOAT_EQ(nsrEwmaFiltering(&s, 0.0f), 0.2f * 9.0f / 11.0f);
  vexa_iir_filter3_destroy(&s);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(IirArithmetic, AFailedTableAllocationLeavesNothing) {
  for (int k = 1; k <= 2; ++k) {
    ts_test::HeapTracking heap;
    vexa_iir_filter3_state s;
    std::memset(&s, 0, sizeof s);
    mm_host_fail_alloc_number(k);
    EXPECT_EQ(vexa_iir_filter3_create(&s, nullptr), -1) << k;
    mm_host_fail_alloc_number(0);
    EXPECT_EQ(heap.live_blocks(), 0u) << k;
  }
}

// One touch id 0 through vexa_iir_filter3_process, frame by frame.
class Iir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&state_, 0, sizeof state_);
    ASSERT_EQ(vexa_iir_filter3_create(&state_, nullptr), 0);
    group_.enable = 1;
    group_.motionScale = 5000;
    vexa_iir_filter3_reset(&state_, &group_);
  }
  void TearDown() override { vexa_iir_filter3_destroy(&state_); }

  /* One frame with id 0 at (x, y) in the given state; the filtered position. */
  int32_t Frame(int32_t x, uint8_t st = VEXA_TOUCH_ACTIVE, uint8_t suppress = 0) {
    t_.clear(++frame_);
    t_.add(0, st, x, 300, suppress);
    EXPECT_EQ(vexa_iir_filter3_process(&state_, t_.map(), 0, 0.0f, t_.records()), 0);
    EXPECT_EQ(t_.y(0), 300);
    return t_.x(0);
  }
  /* A fresh filter for the next case of a table. */
  void Restart() {
    TearDown();
    SetUp();
  }
  void Absent() {
    t_.clear(++frame_);
    vexa_iir_filter3_process(&state_, t_.map(), 0, 0.0f, t_.records());
  }

  vexa_iir_filter3_state state_;
  vexa_cfg_iir group_{};
  Touches t_;
  uint32_t frame_ = 0;
};

// With the motion scale 5000 a step of 100 pixels is still "resting" for the order rules, so
// the sample it lands on shows the order: 1 up to the 8th sample, 7 at the 9th (the 7-sample
// rule), 15 from the 10th on (the 4-sample rule).
TEST_F(Iir, ARestingTouchRampsToOrderSevenThenFifteen) {
  const struct {
    int step;       // sample (1-based) that steps from 100 to 200
    int32_t out;    // what it reports
  } cases[] = {
      {2, 150},   // order 1: (1600 + 3200 + 16) >> 5
      {8, 150},   // order 1, 8 samples: still too few for the 7-sample rule
      {9, 113},   // order 7: (7 x 1600 + 3200 + 64) >> 7
      {10, 106},  // order 15: (15 x 1600 + 3200 + 128) >> 8
      {30, 106},
  };
  for (const auto &c : cases) {
    Restart();
    EXPECT_EQ(Frame(100), 100) << "the first sample passes unchanged";
    for (int i = 2; i < c.step; ++i) ASSERT_EQ(Frame(100), 100) << "a still touch stays";
    EXPECT_EQ(Frame(200), c.out) << "step at sample " << c.step;
  }
}

TEST_F(Iir, AtOrderFifteenTheNextSampleUsesItsState) {
  for (int i = 0; i < 8; ++i) Frame(100);
  EXPECT_EQ(Frame(200), 113);  // order 7, state (7 x 1600 + 3200 + 4) >> 3 = 1800
  EXPECT_EQ(Frame(200), 118);  // order 15: (15 x 1800 + 3200 + 128) >> 8
}

TEST_F(Iir, FastMotionDropsTheOrder) {
  for (int i = 0; i < 12; ++i) Frame(100);
  // 400 pixels over 4 samples: d2 160000 lies between 16 s and 87 s, order 3.
  EXPECT_EQ(Frame(500), (3 * 1600 + 8000 + 32) >> 6);
}

// A touch held for longer than a 16-bit sample counter could count (over 4 minutes at
// 120 Hz) still has its order chosen: when it then moves fast it is filtered lightly.
TEST_F(Iir, ATouchHeldForMinutesStillFollowsMotion) {
  for (int i = 0; i < 40000; ++i) ASSERT_EQ(Frame(100), 100) << i;
  // 800 pixels: order 1 by the 4-sample rule, then 3 by the 7-sample rule.
  EXPECT_EQ(Frame(900), (3 * 1600 + 16 * 900 + 32) >> 6);
}

TEST_F(Iir, ACoastingTouchIsNotFilteredAndRestartsWhenSeenAgain) {
  for (int i = 0; i < 12; ++i) Frame(100);
  EXPECT_EQ(Frame(400, VEXA_TOUCH_COASTING), 400);
  EXPECT_EQ(Frame(200), 200) << "restarted: the first sample passes";
  EXPECT_EQ(Frame(300), 250) << "order 1 again";
}

TEST_F(Iir, StatesThatRestartTheFilter) {
  const struct {
    uint8_t state, suppress;
    bool restarts;
  } cases[] = {
      {VEXA_TOUCH_COASTING, 0, true},
      {VEXA_TOUCH_LOST, 0, true},
      {VEXA_TOUCH_NEW_PENDING, 0, true},
      {VEXA_TOUCH_ACTIVE, VEXA_BE_SUPPRESS_HIDDEN, true},
      {VEXA_TOUCH_ACTIVE, VEXA_BE_SUPPRESS_NEW, false},  // left alone, keeps its filter
      {VEXA_TOUCH_REFOUND_PENDING, 0, false},            // filtered like an active touch
  };
  for (const auto &c : cases) {
    Restart();
    for (int i = 0; i < 12; ++i) Frame(100);
    const int32_t during = Frame(160, c.state, c.suppress);
    if (c.state == VEXA_TOUCH_REFOUND_PENDING) {
      EXPECT_EQ(during, (15 * 1600 + 16 * 160 + 128) >> 8);
    } else {
      EXPECT_EQ(during, 160) << "not filtered in state " << int(c.state);
    }
    const int32_t after = Frame(200);
    if (c.restarts) {
      EXPECT_EQ(after, 200) << "state " << int(c.state) << " suppress " << int(c.suppress);
    } else {
      EXPECT_LT(after, 200) << "state " << int(c.state) << " suppress " << int(c.suppress);
    }
  }
}

// After an absence the id's motion scale is 0, which counts as 16: the same 100-pixel step
// that counted as resting at 5000 is now fast motion.
TEST_F(Iir, AnAbsentIdFallsBackToTheSmallMotionScale) {
  Frame(100);
  Absent();
  for (int i = 0; i < 12; ++i) Frame(100);
  // d2 10000 is beyond 87 x 16 over 4 samples and beyond 348 x 16 over 7: order 1.
  EXPECT_EQ(Frame(200), (1600 + 3200 + 16) >> 5);
}

TEST_F(Iir, DisabledLeavesEveryPosition) {
  group_.enable = 0;
  vexa_iir_filter3_reset(&state_, &group_);
  for (int i = 0; i < 12; ++i) EXPECT_EQ(Frame(100 + 7 * (i & 1)), 100 + 7 * (i & 1));
}

TEST_F(Iir, EverySampleOfAnIdIsFilteredInTurn) {
  t_.clear(1);
  t_.add(0, VEXA_TOUCH_ACTIVE, {{100, 300, 1}, {200, 300, 2}, {300, 300, 3}});
  vexa_iir_filter3_process(&state_, t_.map(), 0, 0.0f, t_.records());
  EXPECT_EQ(t_.x(0, 0), 100);
  EXPECT_EQ(t_.x(0, 1), 150);
  EXPECT_EQ(t_.x(0, 2), (1 * 2400 + 4800 + 16) >> 5);
}

TEST_F(Iir, SpeedRecordsFollowTheStamps) {
  // Samples of id 0: stamps 1, 2 (moved 3,4: 25 per frame), 4 (moved 6,8 over 2: 50), 8 (gap).
  const struct {
    int32_t x, y;
    uint32_t stamp;
    uint8_t valid;
    uint32_t speedSq;
  } steps[] = {{0, 0, 1, 0, 0}, {3, 4, 2, 1, 25}, {9, 12, 4, 1, 50}, {9, 12, 8, 0, 50}};
  for (const auto &s : steps) {
    t_.clear(s.stamp);
    t_.add(0, VEXA_TOUCH_ACTIVE, s.x, s.y);
    vexa_iir_filter3_touch_velocity_estimate_process(&state_, t_.map(), s.stamp);
    EXPECT_EQ(state_.speedRec[0].valid, s.valid) << s.stamp;
    if (s.valid) {
      EXPECT_EQ(state_.speedRec[0].speedSq, s.speedSq) << s.stamp;
      EXPECT_EQ(state_.frameMaxSpeedSq, s.speedSq);
      EXPECT_EQ(state_.frameMaxStamp, s.stamp);
    }
  }
  EXPECT_EQ(state_.frameMaxStamp, 4u) << "a frame without a speed keeps the last maximum";
  // A lost touch is not measured; the per-id reset forgets the last position.
  t_.clear(9);
  t_.add(0, VEXA_TOUCH_LOST, 50, 50);
  vexa_iir_filter3_touch_velocity_estimate_process(&state_, t_.map(), 9);
  EXPECT_EQ(state_.speedRec[0].lastX, 9);
  EXPECT_EQ(vexa_iir_filter3_reset_id(&state_, 0), 0);
  EXPECT_EQ(state_.speedRec[0].lastX, -100);
  EXPECT_EQ(vexa_iir_filter3_reset_id(&state_, 20), -1);
  EXPECT_EQ(vexa_iir_filter3_reset_id(nullptr, 0), -1);
}

}  // namespace
