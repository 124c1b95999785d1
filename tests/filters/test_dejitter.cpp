// Dejitter: a resting finger is held at its last output, released with the exact blend
// sequence when it moves, re-anchored after 16 resting frames; state changes and absences.
#include <gtest/gtest.h>

#include <vector>

#include "filter_fixture.h"
#include "heap_tracking.h"
#include "vexa_dejitter.h"

namespace {

using filter_test::Touches;

struct Step {
  int32_t x, y;
  uint8_t state;
  int32_t outX, outY;  // what the frame reports
};

// Pitches of 50 um, so that a radius of v um is v / 50 pixels: hold radius 3 px (squared 9,
// settle 9), after the first release 2 px (squared 4, settle 6), resting distance 2.
class Dejitter : public ::testing::Test {
 protected:
  void SetUp() override {
    std::memset(&config_, 0, sizeof config_);
    config_.geometry.pixelPitchX = 50.0f;
    config_.geometry.pixelPitchY = 50.0f;
    config_.dejitter.enable = 1;
    config_.dejitter.holdRadius = 150;
    config_.dejitter.holdRadiusReleased = 100;
    config_.dejitter.restDistance = 100;
    ASSERT_EQ(vexa_dejitter_create(&state_, &config_.dejitter, &config_), 0);
    dejitterParam = 1;
  }
  void TearDown() override {
    vexa_dejitter_destroy(&state_);
    dejitterParam = 1;
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  /* One frame with touch id 0; its area word counts the frames. Returns the reported position. */
  std::pair<int32_t, int32_t> Frame(int32_t x, int32_t y, uint8_t st = VEXA_TOUCH_ACTIVE,
                                    uint8_t suppress = 0) {
    t_.clear(++frame_);
    t_.add(0, st, x, y, suppress);
    t_.shape(0)[VEXA_BE_SHAPE_AREA] = (int32_t)frame_;
    EXPECT_EQ(vexa_dejitter_process(&state_, t_.map(), frame_, t_.records()), 0);
    return {t_.x(0), t_.y(0)};
  }
  void Absent() {
    t_.clear(++frame_);
    vexa_dejitter_process(&state_, t_.map(), frame_, t_.records());
  }
  void Run(const std::vector<Step> &steps) {
    for (size_t i = 0; i < steps.size(); ++i) {
      const Step &s = steps[i];
      const auto out = Frame(s.x, s.y, s.state);
      EXPECT_EQ(out.first, s.outX) << "step " << i << " (" << s.x << ", " << s.y << ")";
      EXPECT_EQ(out.second, s.outY) << "step " << i << " (" << s.x << ", " << s.y << ")";
    }
  }
  int32_t area() { return t_.shape(0)[VEXA_BE_SHAPE_AREA]; }

  ts_test::HeapTracking heap_;
  vexa_config config_;
  vexa_dejitter_state state_;
  Touches t_;
  uint32_t frame_ = 0;
};

TEST_F(Dejitter, RadiiComeFromTheMeanPixelPitch) {
  EXPECT_EQ(state_.holdRadiusSq, 9u);
  EXPECT_EQ(state_.settleRadiusSq, 9u);
  EXPECT_EQ(state_.holdRadiusSq2, 4u);
  EXPECT_EQ(state_.settleRadiusSq2, 6u);
  EXPECT_EQ(state_.releaseDistSq, 2u);
  EXPECT_EQ(state_.reanchorFrames, 16u);
  EXPECT_EQ(state_.queueLen, 10u);
  EXPECT_EQ(state_.lastFrame, -1);
}

TEST_F(Dejitter, ARestingFingerIsHeldAtItsFirstOutputShapeIncluded) {
  Frame(100, 200);
  EXPECT_EQ(area(), 1);
  const int32_t held[][2] = {{102, 200}, {103, 200}, {100, 203}, {98, 198}};
  for (const auto &p : held) {
    EXPECT_EQ(Frame(p[0], p[1]), std::make_pair(100, 200)) << p[0] << ", " << p[1];
    EXPECT_EQ(area(), 1) << "the shape words of the held frame";
  }
}

// Released at (110, 200): a quarter of the way from the last output; then one resting frame
// (the queue holds one position, so it has no spread) and two moving frames blend half way;
// after three blends the raw position is reported.
TEST_F(Dejitter, TheReleaseBlendsInOverExactlyTheseFrames) {
  Run({{100, 200, 1, 100, 200},
       {102, 200, 1, 100, 200},
       {103, 200, 1, 100, 200},
       {110, 200, 1, 103, 200},   // (3 x 100 + 110 + 2) >> 2
       {120, 200, 1, 112, 200},   // (103 + 120 + 1) >> 1
       {130, 200, 1, 121, 200},   // (112 + 130 + 1) >> 1
       {140, 201, 1, 131, 201},   // (121 + 140 + 1) >> 1, (200 + 201 + 1) >> 1
       {150, 202, 1, 150, 202},
       {160, 203, 1, 160, 203}});
}

TEST_F(Dejitter, NegativeCoordinatesBlendWithFloorShifts) {
  Run({{-100, -50, 1, -100, -50},
       {-111, -50, 1, -103, -50},    // (-300 - 111 + 2) >> 2 = -409 >> 2
       {-121, -50, 1, -112, -50}});  // (-103 - 121 + 1) >> 1 = -223 >> 1
}

TEST_F(Dejitter, WithoutTheBlendParameterOnlyTheHoldRemains) {
  vexa_dejitter_setFilterParams(0);
  Run({{100, 200, 1, 100, 200},
       {102, 200, 1, 100, 200},
       {110, 200, 1, 110, 200},
       {120, 200, 1, 120, 200},
       {130, 200, 1, 130, 200}});
}

// After the release the touch rests at 160: once its queue mean has caught up, 16 resting
// frames later it is anchored there and held within the second, smaller radius.
TEST_F(Dejitter, AfterSixteenRestingFramesItIsReanchoredWithTheSecondRadius) {
  Run({{100, 200, 1, 100, 200}, {110, 200, 1, 103, 200}, {120, 200, 1, 112, 200},
       {130, 200, 1, 121, 200}, {140, 200, 1, 131, 200}, {150, 200, 1, 150, 200},
       {160, 200, 1, 160, 200}});
  // Resting starts when the queue mean is within the resting distance of 160.
  int frames = 0;
  while (state_.perId[0].queue.count == 0 && frames < 20) {
    ASSERT_EQ(Frame(160, 200).first, 160);
    ++frames;
  }
  ASSERT_EQ(state_.perId[0].queue.count, 1u);
  for (int i = 1; i < 15; ++i) ASSERT_EQ(Frame(160, 200).first, 160);
  EXPECT_EQ(state_.perId[0].released, 1);
  ASSERT_EQ(Frame(160, 200).first, 160);
  EXPECT_EQ(state_.perId[0].released, 0) << "re-anchored on the 16th resting frame";
  EXPECT_EQ(state_.perId[0].queue.anchor[0], 160);
  Run({{161, 200, 1, 160, 200},    // within the second hold radius (4)
       {162, 200, 1, 160, 200},
       {162, 201, 1, 161, 201},    // 5 > 4: half way, still within the settle radius 6
       {163, 200, 1, 163, 200}});  // 9 > 6: released again, no blending left
}

TEST_F(Dejitter, ALostTouchLeavesTheHoldAtOnce) {
  Run({{100, 200, 1, 100, 200},
       {102, 200, 1, 100, 200},
       {102, 201, VEXA_TOUCH_LOST, 102, 201},
       {101, 201, 1, 101, 201},   // tracking again: enters holding at its raw position
       {102, 201, 1, 101, 201}});
}

TEST_F(Dejitter, ANewTouchSeenPendingFirstEntersHoldingWhenConfirmed) {
  Run({{100, 200, VEXA_TOUCH_NEW_PENDING, 100, 200},
       {104, 200, 1, 102, 200},   // entered holding, but the last sample was pending: half way
       {103, 200, 1, 102, 200}});
  EXPECT_EQ(state_.perId[0].mode, 2);
}

TEST_F(Dejitter, AnAbsentIdLosesItsRecordASuppressedOneKeepsIt) {
  Frame(100, 200);
  Frame(102, 200, VEXA_TOUCH_ACTIVE, VEXA_BE_SUPPRESS_NEW);
  EXPECT_EQ(state_.perId[0].mode, 2) << "a new-this-frame touch counts as present";
  EXPECT_EQ(Frame(102, 200).first, 100);
  Absent();
  EXPECT_EQ(state_.perId[0].mode, 0);
  EXPECT_EQ(state_.perId[0].queue.anchor[0], -9999);
  EXPECT_EQ(state_.perId[0].stamp, frame_);
  EXPECT_EQ(state_.flags[0], 0);
  EXPECT_EQ(Frame(102, 200).first, 102) << "a new hold starts where it is seen again";
}

// The edge snap's last point of a touch that left across the edge: marked active in the
// records while its element coasts. A blend would pull it back to (56, 200).
TEST_F(Dejitter, AnEdgeSnappedPointIsReportedWhereItStands) {
  Run({{100, 200, 1, 100, 200}, {110, 200, 1, 103, 200}, {120, 200, 1, 112, 200}});
  t_.clear(++frame_);
  t_.add(0, VEXA_TOUCH_ACTIVE, 0, 200).state = VEXA_TOUCH_COASTING;
  vexa_dejitter_process(&state_, t_.map(), frame_, t_.records());
  EXPECT_EQ(t_.x(0), 0);
  EXPECT_EQ(t_.y(0), 200);
}

TEST_F(Dejitter, SamplesOfOneFrameAreTakenInStampOrder) {
  t_.clear(5);
  t_.add(0, VEXA_TOUCH_ACTIVE, {{100, 200, 3}, {101, 200, 4}, {150, 200, 4}, {102, 200, 5}});
  vexa_dejitter_process(&state_, t_.map(), 5, t_.records());
  EXPECT_EQ(t_.x(0, 0), 100);
  EXPECT_EQ(t_.x(0, 1), 100) << "held";
  EXPECT_EQ(t_.x(0, 2), 150) << "its stamp is not newer: skipped";
  EXPECT_EQ(t_.x(0, 3), 100) << "held";
}

TEST_F(Dejitter, DisabledLeavesThePositions) {
  config_.dejitter.enable = 0;
  ASSERT_EQ(vexa_dejitter_reset(&state_, &config_.dejitter, &config_), 0);
  Run({{100, 200, 1, 100, 200}, {102, 200, 1, 102, 200}});
}

TEST(DejitterQueue, KeepsTheLastTenWithRunningSums) {
  vexa_dejitter_queue q;
  std::memset(&q, 0x5a, sizeof q);
  initCircularQueue(&q);
  EXPECT_EQ(q.tail, 255);
  for (int32_t i = 1; i <= 13; ++i) {
    const int32_t p[2] = {i, -i};
    CircularEnqueue(&q, p, 10);
  }
  EXPECT_EQ(q.fill, 10);
  EXPECT_EQ(q.sumX, 4 + 5 + 6 + 7 + 8 + 9 + 10 + 11 + 12 + 13);
  EXPECT_EQ(q.sumY, -q.sumX);
  EXPECT_EQ(q.positions[q.head][0], 4) << "oldest";
  EXPECT_EQ(q.positions[q.tail][0], 13) << "newest";
}

}  // namespace
