// Shape analysis: the ellipse of round, elongated and diagonal blobs, the axis swap, moment
// smoothing, and the touches that get the default shape or keep their last one.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "filter_fixture.h"
#include "log_capture.h"
#include "vexa_shapeAnalysis.h"

namespace {

using filter_test::Blobs;
using filter_test::Node;
using filter_test::Touches;

std::vector<Node> line(int32_t x0, int32_t y0, int32_t dx, int32_t dy, int n, int32_t w) {
  std::vector<Node> nodes;
  for (int i = 0; i < n; ++i) nodes.push_back({x0 + i * dx, y0 + i * dy, w});
  return nodes;
}

std::vector<Node> rect(int32_t x0, int32_t y0, int width, int height, int32_t w) {
  std::vector<Node> nodes;
  for (int j = 0; j < height; ++j)
    for (int i = 0; i < width; ++i) nodes.push_back({x0 + i, y0 + j, w});
  return nodes;
}
std::vector<Node> square(int32_t x0, int32_t y0, int side, int32_t w) {
  return rect(x0, y0, side, side, w);
}

struct Shape {
  int32_t area, orientation, hasOrientation, major, minor;
  bool operator==(const Shape &o) const {
    return area == o.area && orientation == o.orientation && hasOrientation == o.hasOrientation &&
           major == o.major && minor == o.minor;
  }
};
std::ostream &operator<<(std::ostream &os, const Shape &s) {
  return os << "{area " << s.area << ", orientation " << s.orientation << ", flag "
            << s.hasOrientation << ", major " << s.major << ", minor " << s.minor << "}";
}
constexpr Shape kDefault = {255, 0, 0, 0, 0};

class ShapeAnalysis : public ::testing::Test {
 protected:
  void SetUp() override {
    group_.enable = 1;
    group_.areaScale = 256;
    group_.history = 4;
    vexa_shapeAnalysis_init(&state_, &group_);
  }
  /* One frame: touch id 3 on class `cls`; its shape words. */
  Shape Frame(int cls, uint8_t st = VEXA_TOUCH_ACTIVE, int32_t category = 0, uint8_t swap = 0,
              uint8_t kind = VEXA_TOUCH_KIND_FINGER) {
    t_.clear(1);
    vexa_touch_elem &e = t_.add(3, st, 500, 500);
    e.level = 0;
    e.classIdx = cls;
    e.kind = kind;
    for (int k = 0; k < 5; ++k) t_.shape(3)[k] = -7;
    EXPECT_EQ(vexa_shapeAnalysis_process(&state_, t_.map(), t_.records(), blobs_.state(),
                                         category, swap),
              0);
    const int32_t *s = t_.shape(3);
    return {s[0], s[1], s[2], s[3], s[4]};
  }

  vexa_cfg_shape group_{};
  vexa_shapeAnalysis_state state_;
  Blobs blobs_;
  Touches t_;
};

TEST_F(ShapeAnalysis, BlobsGiveTheirEllipse) {
  const struct {
    const char *what;
    std::vector<Node> nodes;
    uint8_t swap;
    Shape shape;
  } cases[] = {
      // 3 x 3 of 100: variance 2/3 per axis, 2 sqrt2 sqrt(4/3) = 3.27 nodes. The blobs sit
      // where x and y take the same values, so that a zero difference is exactly zero.
      {"round", square(0, 0, 3, 100), 0, {900, 0, 1, 30, 30}},
      {"round, swapped", square(0, 0, 3, 100), 1, {900, 90, 1, 30, 30}},
      // Five in a column: variance 2 along y; 2 sqrt2 x 2 = 5.66.
      {"along y", line(10, 5, 0, 1, 5, 60), 0, {300, 0, 1, 50, 0}},
      {"along y, swapped", line(10, 5, 0, 1, 5, 60), 1, {300, 90, 1, 50, 0}},
      {"along x", line(10, 5, 1, 0, 5, 60), 0, {300, -90, 1, 50, 0}},
      {"along x, swapped", line(10, 5, 1, 0, 5, 60), 1, {300, 0, 1, 50, 0}},
      // Three on the diagonal: 2 sqrt2 sqrt(8/3) = 4.62 along 45 degrees.
      {"diagonal", line(0, 0, 1, 1, 3, 50), 0, {150, -45, 1, 40, 0}},
      {"diagonal, swapped", line(0, 0, 1, 1, 3, 50), 1, {150, 45, 1, 40, 0}},
      {"anti-diagonal", line(2, 0, -1, 1, 3, 50), 0, {150, 45, 1, 40, 0}},
      // A 3 x 6 bar: variances 2/3 and 35/12; axes 2 sqrt2 x 2.42 = 6.83 and 3.27.
      {"bar", rect(10, 5, 3, 6, 40), 0, {720, 0, 1, 60, 30}},
  };
  for (const auto &c : cases) {
    vexa_shapeAnalysis_reset(&state_, &group_);
    blobs_.set(0, c.nodes);
    EXPECT_EQ(Frame(0, VEXA_TOUCH_ACTIVE, 0, c.swap), c.shape) << c.what;
  }
}

TEST_F(ShapeAnalysis, AreaScalesTheWeightInQ8) {
  group_.areaScale = 77;
  vexa_shapeAnalysis_reset(&state_, &group_);
  blobs_.set(0, square(3, 3, 3, 100));
  EXPECT_EQ(Frame(0).area, (900 * 77) >> 8);
}

// With history 7 the moments follow a new blob by an eighth per frame.
TEST_F(ShapeAnalysis, MomentsAreSmoothedOverFrames) {
  group_.history = 7;
  vexa_shapeAnalysis_reset(&state_, &group_);
  blobs_.set(0, square(10, 5, 3, 100));
  EXPECT_EQ(Frame(0).area, 900);
  blobs_.set(0, square(10, 5, 3, 200));
  EXPECT_EQ(Frame(0).area, (900 * 7 + 1800) >> 3);
  EXPECT_EQ(Frame(0).area, (1012 * 7 + 1800) >> 3);
}

TEST_F(ShapeAnalysis, TouchesThatGetTheDefaultShape) {
  blobs_.set(0, square(10, 5, 3, 100));
  EXPECT_EQ(Frame(0, VEXA_TOUCH_ACTIVE, 0, 0, VEXA_TOUCH_KIND_STYLUS), kDefault) << "stylus";
  for (int32_t category : {2, 3, 4}) EXPECT_EQ(Frame(0, 1, category), kDefault) << category;
  EXPECT_EQ(Frame(0, 1, 1).area, 900) << "category 1 is quiet enough";
  group_.enable = 0;
  vexa_shapeAnalysis_reset(&state_, &group_);
  EXPECT_EQ(Frame(0), kDefault) << "off";
}

// Pending or lost touches get the default shape and restart their moments; a coasting touch
// was not found this frame, so it keeps its last shape whatever blob its indices name.
TEST_F(ShapeAnalysis, ATouchNotSeenThisFrameKeepsOrRestartsItsShape) {
  group_.history = 7;
  vexa_shapeAnalysis_reset(&state_, &group_);
  blobs_.set(0, square(10, 5, 3, 100));
  blobs_.set(1, line(0, 0, 1, 0, 5, 60));
  const Shape first = Frame(0);
  EXPECT_EQ(Frame(1, VEXA_TOUCH_COASTING), first);
  EXPECT_EQ(Frame(0).area, 900) << "the coasting frame left the moments alone";
  EXPECT_EQ(Frame(1, VEXA_TOUCH_NEW_PENDING), kDefault);
  EXPECT_EQ(Frame(1).area, 300) << "restarted on the new blob, not smoothed";
  EXPECT_EQ(Frame(1, VEXA_TOUCH_LOST), kDefault);
  vexa_shapeAnalysis_reset(&state_, &group_);
  EXPECT_EQ(Frame(1, VEXA_TOUCH_COASTING), kDefault) << "nothing to keep after a reset";
}

TEST_F(ShapeAnalysis, AWeightSumThatIsNotPositiveGivesTheDefaultShape) {
  blobs_.set(0, square(10, 5, 2, -30));
  EXPECT_EQ(Frame(0), kDefault);
  blobs_.set(0, {{4, 4, 50}, {5, 4, -50}});
  EXPECT_EQ(Frame(0), kDefault);
}

// A one-node-wide blob has one variance of zero; rounding may leave it a hair below, which
// must read as a zero axis.
TEST_F(ShapeAnalysis, ThinBlobsHaveAZeroMinorAxis) {
  uint32_t seed = 1;
  for (int i = 0; i < 200; ++i) {
    std::vector<Node> nodes;
    double sw = 0, sy = 0, syy = 0;
    for (int y = 0; y < 6; ++y) {
      seed = seed * 1103515245u + 12345u;
      const int32_t w = 1 + (int32_t)((seed >> 16) % 400);
      nodes.push_back({17, y, w});
      sw += w;
      sy += w * (y + 1.0);
      syy += w * (y + 1.0) * (y + 1.0);
    }
    vexa_shapeAnalysis_reset(&state_, &group_);
    blobs_.set(0, nodes);
    const Shape s = Frame(0);
    const double var = syy / sw - (sy / sw) * (sy / sw);
    EXPECT_EQ(s.minor, 0) << i;
    EXPECT_NEAR(s.major, 10 * std::floor(2.828427 * std::sqrt(2 * var)), 10) << i;
    EXPECT_EQ(s.orientation, 0) << i;
  }
}

TEST_F(ShapeAnalysis, SuppressedTouchesAreLeftAlone) {
  blobs_.set(0, square(10, 5, 3, 100));
  t_.clear(1);
  vexa_touch_elem &e = t_.add(3, VEXA_TOUCH_ACTIVE, 500, 500, VEXA_BE_SUPPRESS_NEW);
  e.level = 0;
  e.classIdx = 0;
  t_.shape(3)[0] = 42;
  vexa_shapeAnalysis_process(&state_, t_.map(), t_.records(), blobs_.state(), 0, 0);
  EXPECT_EQ(t_.shape(3)[0], 42);
}

TEST(ShapeAnalysisLifecycle, DestroyOfNothingIsRefused) {
  ts_test::LogCapture log;
  EXPECT_EQ(vexa_shapeAnalysis_destroy(nullptr), -1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log.lines()[0].level, 3);
  // The line number sits between the two.
  EXPECT_EQ(log.texts()[0].rfind("vexa_shapeAnalysis_destroy(", 0), 0u) << log.texts()[0];
  EXPECT_NE(log.texts()[0].find("): Asserted Attempted to free a NULL pointer!"), std::string::npos);
}

}  // namespace
