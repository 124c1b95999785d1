// Palpa's detection: the saddle threshold, blob search and merging, the finger test, greedy
// tracking with smoothing and the moving-finger gate, and the display scaling.
#include <algorithm>
#include <set>
#include <string>

#include "palpa_fixture.h"

namespace {

using palpa_test::Blob;
using palpa_test::ControllerConfig;
using palpa_test::Join;
using palpa_test::Node;
using palpa_test::PalpaTest;

// 5 x 9 images, zero around the nodes given.
TEST(PalpaThreshold, HighestSaddleBelowTheLimit) {
  struct Case {
    const char *name;
    std::vector<Node> nodes;
    int16_t want;
  };
  auto ridge = [](int16_t saddle) {
    const int16_t v[7] = {500, 900, 800, saddle, 800, 900, 500};
    std::vector<Node> n;
    for (int i = 0; i < 7; ++i) n.push_back({2, 1 + i, v[i]});
    return n;
  };
  const Case cases[] = {
      {"saddle 400 between peaks of 900", ridge(400), 400},
      {"saddle 699 just below the limit", ridge(699), 699},
      {"saddle 700 does not raise it", ridge(700), 100},
      {"saddle 90 below the default", ridge(90), 100},
      {"first row, horizontal direction allowed", {{0, 3, 600}, {0, 4, 300}, {0, 5, 600}}, 300},
      {"vertical saddle", {{1, 4, 600}, {2, 4, 250}, {3, 4, 600}}, 250},
      {"diagonal saddle inside", {{1, 3, 600}, {2, 4, 350}, {3, 5, 600}}, 350},
      {"anti-diagonal saddle inside", {{1, 5, 600}, {2, 4, 350}, {3, 3, 600}}, 350},
      {"diagonals not on a border", {{0, 3, 350}, {1, 4, 600}}, 100},
      {"a corner is never a candidate", {{0, 0, 300}, {0, 1, 500}, {1, 0, 500}}, 100},
      {"the largest of several", Join(ridge(400), {{4, 2, 600}, {4, 3, 450}, {4, 4, 600}}), 450},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<int16_t> img(5 * 9, 0);
    for (const Node &n : k.nodes) img[static_cast<size_t>(n.r * 9 + n.c)] = n.v;
    EXPECT_EQ(find_threshold(img.data(), 5, 9, 700, 100), k.want);
  }
  EXPECT_EQ(find_threshold(nullptr, 0, 9, 700, 100), 100) << "no rows: the default";
}

struct Finger {
  int id, x, y;
};

// Whole frames through palpa_process_frame; positions in nodes (the fixture's geometry).
TEST_F(PalpaTest, FingersFoundInAFrame) {
  struct Case {
    const char *name;
    std::vector<Node> nodes;
    std::vector<Finger> fingers;
    int16_t level = 0;
  };
  auto ridge = [](int16_t saddle) {
    const int16_t v[7] = {500, 900, 800, saddle, 800, 900, 500};
    std::vector<Node> n;
    for (int i = 0; i < 7; ++i) n.push_back({5, 9 + i, v[i]});
    return n;
  };
  auto line = [](int r, int c, std::vector<int16_t> v) {
    std::vector<Node> n;
    for (size_t i = 0; i < v.size(); ++i) n.push_back({r, c + static_cast<int>(i), v[i]});
    return n;
  };
  // Arms get labels 1, 2 and 3; 3 joins 2 on the next row, and the bottom row joins 1 and 2.
  std::vector<Node> u = {{4, 10, 600}, {4, 15, 600}, {4, 17, 600}, {5, 10, 600}, {5, 16, 600},
                         {6, 10, 600}, {6, 16, 600}};
  for (int c = 10; c <= 16; ++c) u.push_back({7, c, 600});
  std::vector<Node> dots10, dots9;
  for (int i = 0; i < 10; ++i) dots10.push_back({0, 2 * i, 200});
  dots9.assign(dots10.begin(), dots10.end() - 1);
  const std::vector<Node> six = Join(Join(Join(Blob(3, 5), Blob(3, 15)), Join(Blob(3, 25), Blob(3, 35))),
                                     Join(Blob(12, 5), Blob(12, 15)));
  const Case cases[] = {
      {"one blob at its weighted centre", Blob(10, 20), {{0, 20, 10}}},
      {"saddle 400 between two peaks of 900: two fingers", ridge(400), {{0, 10, 5}, {1, 14, 5}}},
      {"saddle 700: one finger", ridge(700), {{0, 12, 5}}},
      {"six blobs: the first five in label order", six,
       {{0, 5, 3}, {1, 15, 3}, {2, 25, 3}, {3, 35, 3}, {4, 5, 12}}},
      {"signal of exactly 1,500 is rejected", line(8, 8, {500, 500, 500}), {}},
      {"signal of 1,501 is taken", line(8, 8, {501, 500, 500}), {{0, 9, 8}}},
      {"peak of 300 does not exceed the floor", line(8, 8, {300, 300, 300, 300, 300, 300}), {}},
      {"peak of 301 does", line(8, 8, {301, 300, 300, 300, 300, 300}), {{0, 10, 8}}},
      {"a peak not above half the highest is rejected",
       Join(Blob(10, 20), line(2, 2, {450, 450, 450, 450})), {{0, 20, 10}}},
      {"U-shaped blob merges into one class", u, {{0, 13, 6}}},
      {"a blob whose label is 11 is not measured", Join(dots10, Blob(10, 20)), {}},
      {"with label 10 it is", Join(dots9, Blob(10, 20)), {{0, 20, 10}}},
      {"a frame below the detection floor", line(8, 8, {-101}), {}, -150},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    ASSERT_EQ(palpa_init(&handle_, &cfg_), 0);  // fresh tracking for every frame
    std::vector<int16_t> frame = Frame(k.nodes, k.level);
    palpa_output out = Process(frame);
    ASSERT_EQ(out.count, k.fingers.size());
    EXPECT_EQ(out.found, k.fingers.empty() ? 0 : 1);
    for (size_t f = 0; f < k.fingers.size(); ++f) {
      EXPECT_EQ(out.fingers[f].id, k.fingers[f].id) << f;
      EXPECT_EQ(out.fingers[f].x, k.fingers[f].x) << f;
      EXPECT_EQ(out.fingers[f].y, k.fingers[f].y) << f;
    }
    for (size_t f = k.fingers.size(); f < PALPA_MAX_FINGERS; ++f) {
      const palpa_output_finger zero{};
      EXPECT_EQ(std::memcmp(&out.fingers[f], &zero, sizeof zero), 0) << "absent finger " << f;
    }
  }
}

TEST_F(PalpaTest, OutputRecordOfABlob) {
  palpa_output out = Process(Frame(Blob(10, 20)));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.fingers[0].signal, 4100);
  EXPECT_EQ(out.fingers[0].peak, 900);
  EXPECT_EQ(out.fingers[0].nodes, 9);
  // Inside the detector positions stay in 1/128 node: 128 x the weighted mean.
  EXPECT_EQ(ctx()->fingers.prevRows[0], 10 * 128);
  EXPECT_EQ(ctx()->fingers.prevCols[0], 20 * 128);
  EXPECT_EQ(ctx()->labelCount, 1);
}

// A blob whose sum passes 16 bits is measured in 32: 65,560 would wrap to 24 and fail the
// minimum signal. Only the output keeps the sum modulo 65,536.
TEST_F(PalpaTest, WideBlobSumsDoNotWrap) {
  std::vector<Node> nodes;
  for (int r = 5; r <= 14; ++r)
    for (int c = 15; c <= 25; ++c) nodes.push_back({r, c, 596});
  palpa_output out = Process(Frame(nodes));
  ASSERT_EQ(out.count, 1);
  const int32_t sum = 110 * 596;
  EXPECT_EQ(out.fingers[0].signal, static_cast<uint16_t>(sum));
  EXPECT_EQ(ctx()->fingers.prevSignals[0], sum);
  EXPECT_EQ(out.fingers[0].x, 20);
  EXPECT_EQ(out.fingers[0].y, 10);
}

TEST_F(PalpaTest, SteadyBlobKeepsIdZero) {
  const std::vector<int16_t> frame = Frame(Blob(10, 20));
  for (int k = 0; k < 6; ++k) {
    palpa_output out = Process(frame);
    ASSERT_EQ(out.count, 1) << k;
    EXPECT_EQ(out.fingers[0].id, 0) << k;
    EXPECT_EQ(out.fingers[0].x, 20) << k;
    EXPECT_EQ(ctx()->fingers.rowVel[0], 0) << k;
  }
  EXPECT_EQ(ctx()->framesWithFingers, 6u);
}

TEST_F(PalpaTest, IdsSurviveALiftAndNewFingersTakeTheLowestFreeId) {
  palpa_output out = Process(Frame(Join(Blob(5, 5), Blob(15, 30))));
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.fingers[1].id, 1);
  out = Process(Frame(Blob(15, 30)));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.fingers[0].id, 1) << "the remaining finger keeps its id";
  out = Process(Frame(Join(Blob(5, 10), Blob(15, 30))));
  ASSERT_EQ(out.count, 2);
  EXPECT_EQ(out.fingers[0].id, 0) << "a new finger takes the lowest free id";
  EXPECT_EQ(out.fingers[1].id, 1);
  // A frame without fingers clears the history: the returning finger starts afresh.
  Process(Frame({}));
  out = Process(Frame(Blob(15, 30)));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.fingers[0].id, 0);
}

// The gate is 17.5 squared nodes from the predicted position.
TEST_F(PalpaTest, AJumpBeyondTheGateGetsANewId) {
  struct Case {
    int dc;
    int id;
  };
  for (const Case k : {Case{3, 0}, Case{4, 0}, Case{5, 1}, Case{20, 1}}) {
    SCOPED_TRACE(k.dc);
    ASSERT_EQ(palpa_init(&handle_, &cfg_), 0);
    Process(Frame(Blob(10, 10)));
    palpa_output out = Process(Frame(Blob(10, 10 + k.dc)));
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.fingers[0].id, k.id);
  }
}

// A matched finger is smoothed 1:7 towards its new place; moving fast with a strong signal it
// widens the gate for the next frame.
TEST_F(PalpaTest, SmoothingAndTheMovingFingerGate) {
  Process(Frame(Blob(5, 10)));
  palpa_output out = Process(Frame(Blob(8, 10)));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.fingers[0].id, 0);
  const palpa_finger_info &fi = ctx()->fingers;
  EXPECT_EQ(fi.prevRows[0], (640 + 7 * 1024) >> 3);
  EXPECT_EQ(fi.rowVel[0], ((640 + 7 * 1024) >> 3) - 640);
  EXPECT_EQ(fi.movingCount, 1);
  // Predicted row 976 + 336 = 1312; a blob at row 16 (2048) lies 736 away: 541,696 squared,
  // beyond the plain gate but inside the widened 689,220.
  out = Process(Frame(Blob(16, 10)));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.fingers[0].id, 0);

  // A jump of that size from a finger at rest gets a new id.
  ASSERT_EQ(palpa_init(&handle_, &cfg_), 0);
  Process(Frame(Blob(4, 10)));
  out = Process(Frame(Blob(10, 10)));
  ASSERT_EQ(out.count, 1);
  EXPECT_EQ(out.fingers[0].id, 1);
}

// With all five ids held, fingers beyond the gate take the ids of the closest previous ones.
TEST_F(PalpaTest, AllIdsTakenFallsBackToTheClosest) {
  std::vector<Node> before, after;
  const int cols[5] = {4, 12, 20, 28, 36};
  for (int c : cols) before = Join(before, Blob(3, c));
  for (int c : cols) after = Join(after, Blob(17, c));
  palpa_output out = Process(Frame(before));
  ASSERT_EQ(out.count, 5);
  out = Process(Frame(after));
  ASSERT_EQ(out.count, 5);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(out.fingers[f].id, f) << "the finger straight above";
}

// Node coordinates to display coordinates with the default panel's geometry (51 pixels per
// node, half a node in), mirrored and exchanged by the axis flags.
TEST(PalpaScaling, FlipAndSwapTable) {
  struct Case {
    uint8_t flipX, flipY, swap;
    int x, y;
  };
  // A finger at row 4, column 20: x = 51 x 20.5, y = 51 x 4.5; mirrored column 19, row 16.
  const Case cases[] = {
      {0, 0, 0, 1045, 229}, {1, 0, 0, 994, 229}, {0, 1, 0, 1045, 841}, {1, 1, 0, 994, 841},
      {0, 0, 1, 229, 1045}, {1, 0, 1, 229, 994}, {0, 1, 1, 841, 1045}, {1, 1, 1, 841, 994},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(testing::Message() << int(k.flipX) << int(k.flipY) << int(k.swap));
    palpa_config c = ControllerConfig();
    const float g[6] = {77.78f, 78.43f, 4000, 4000, 2000, 2000};
    std::memcpy(c.geometry, g, sizeof g);
    c.axisFlags[0] = k.flipX;
    c.axisFlags[1] = k.flipY;
    c.axisFlags[2] = k.swap;
    palpa_finger_info fi{};
    fi.curRows[0] = 4 * 128;
    fi.curCols[0] = 20 * 128;
    palpa_scale_positions(&c, &fi, 1);
    EXPECT_EQ(fi.curCols[0], k.x);
    EXPECT_EQ(fi.curRows[0], k.y);
  }
}

// A zero pitch is not divided by: that axis stays in node units.
TEST(PalpaScaling, ZeroPitchKeepsNodeUnits) {
  struct Case {
    const char *name;
    float g[6];
    int x, y;
  };
  const Case cases[] = {
      {"no geometry at all", {0, 0, 0, 0, 0, 0}, 20, 4},
      {"zero display pitch along x", {77.78f, 0, 4000, 4000, 2000, 2000}, 20, 245},
      {"zero sensor pitch along y", {77.78f, 78.43f, 0, 4000, 2000, 2000}, 1061, 4},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    palpa_config c = ControllerConfig();
    std::memcpy(c.geometry, k.g, sizeof k.g);
    palpa_finger_info fi{};
    fi.curRows[0] = 4 * 128 + 40;
    fi.curCols[0] = 20 * 128 + 40;
    palpa_scale_positions(&c, &fi, 1);
    EXPECT_EQ(fi.curCols[0], k.x);
    EXPECT_EQ(fi.curRows[0], k.y);
  }
}

}  // namespace
