// Tracking inside the library: frames of fingers laid out on the node grid go through
// vexa_process_frame on the default configuration, and the output records carry the touches
// with stable ids, from the frame after they touch down to the last coasting frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "library_setup.h"
#include "vexa_context.h"

namespace {

using detection_test::kPanelCols;
using detection_test::kPanelRows;

struct Finger {
  double col, row;  // node units
  double peak = 900;
};

class TrackingInTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = detection_test::default_library_config();
    ASSERT_NE(config_, nullptr);
    ASSERT_EQ(vexa_init(config_.get(), &ctx_), 0);
    Frame({});  // the baseline: every sample 0
    for (int k = 0; k < 3; ++k) Frame({});
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_EQ(vexa_destroy(ctx_, 0), 0);
    }
  }
  void Frame(const std::vector<Finger> &fingers) {
    std::fill(samples_.begin(), samples_.end(), 0);
    for (const Finger &f : fingers) {
      for (int y = 0; y < kPanelRows; ++y) {
        for (int x = 0; x < kPanelCols; ++x) {
          const double d2 = (x - f.col) * (x - f.col) + (y - f.row) * (y - f.row);
          int16_t &s = samples_[(size_t)(y * kPanelCols + x)];
          s = (int16_t)std::min(32767.0, s + f.peak * std::exp(-d2 / 2.2));
        }
      }
    }
    in_.timestamp += 8333;
    in_.frameId += 1;
    ASSERT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, nullptr), 0);
  }
  // The touches of the frame's last output frame: id -> x in node units.
  std::map<int32_t, double> Touches() const {
    std::map<int32_t, double> out;
    const vexa_frame_output &o = area_->output;
    if (o.numFrames < 1) return out;
    const vexa_output_frame &f = o.frames[o.numFrames - 1];
    const double pxPerNode = config_->geometry.sensorPitchX / config_->geometry.pixelPitchX;
    for (int32_t i = 0; i < f.numTouch; ++i) {
      out[f.touches[i].id] = f.touches[i].x / pxPerNode - 0.5;
    }
    return out;
  }

  std::unique_ptr<vexa_config> config_;
  vexa_context *ctx_ = nullptr;
  std::vector<int16_t> samples_ = std::vector<int16_t>(detection_test::kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area_{new vexa_output_area()};
  vexa_frame_input in_ = detection_test::mutual_frame_input(samples_.data());
};

TEST_F(TrackingInTheLibrary, TwoFingersPassingEachOtherKeepTheirIds) {
  // Finger a moves right along row 5, finger b left along row 14; they pass at column 20.
  Frame({{8, 5}, {32, 14}});
  EXPECT_TRUE(Touches().empty()) << "new touches wait one frame";
  EXPECT_EQ(area_->output.frames[0].hasTouch, 1);
  Frame({{8.5, 5}, {31.5, 14}});
  std::map<int32_t, double> t = Touches();
  ASSERT_EQ(t.size(), 2u);
  int32_t a = -1, b = -1;
  for (const auto &kv : t) (kv.second < 20 ? a : b) = kv.first;
  ASSERT_GE(a, 0);
  ASSERT_GE(b, 0);
  for (int k = 2; k <= 46; ++k) {
    const double ca = 8 + 0.5 * k, cb = 32 - 0.5 * k;
    Frame({{ca, 5}, {cb, 14}});
    t = Touches();
    ASSERT_EQ(t.size(), 2u) << "frame " << k;
    ASSERT_EQ(t.count(a), 1u) << "frame " << k;
    ASSERT_EQ(t.count(b), 1u) << "frame " << k;
    EXPECT_NEAR(t[a], ca, 0.3) << "frame " << k;
    EXPECT_NEAR(t[b], cb, 0.3) << "frame " << k;
  }
  // Both lift: each is reported while it coasts (one frame here), then nothing.
  Frame({});
  EXPECT_EQ(Touches().size(), 2u);
  Frame({});
  EXPECT_TRUE(Touches().empty());
  EXPECT_EQ(area_->output.frames[0].hasTouch, 0);
}

TEST_F(TrackingInTheLibrary, AFingerLiftedForOneFrameKeepsItsId) {
  for (int k = 0; k < 4; ++k) Frame({{20, 10}, {5, 3}});
  std::map<int32_t, double> t = Touches();
  ASSERT_EQ(t.size(), 2u);
  const int32_t id = std::find_if(t.begin(), t.end(), [](const auto &kv) { return kv.second > 10; })->first;
  Frame({{5, 3}});
  EXPECT_EQ(Touches().count(id), 1u) << "coasting";
  Frame({{20.2, 10}, {5, 3}});
  t = Touches();
  ASSERT_EQ(t.count(id), 1u);
  EXPECT_NEAR(t[id], 20.2, 0.3);
}

}  // namespace
