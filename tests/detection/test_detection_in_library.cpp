/* Detection inside the library's touch pipeline, frames fed straight to vexa_process_frame on
 * the default configuration: the stylus pass, and the fat-finger and charger hysteresis. */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "library_setup.h"
#include "log_capture.h"
#include "vexa_context.h"

namespace {

using detection_test::kPanelCols;
using detection_test::kPanelRows;

class DetectionInTheLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = detection_test::default_library_config();
    ASSERT_NE(config_, nullptr);
  }
  void Init() {
    ASSERT_EQ(vexa_init(config_.get(), &ctx_), 0);
    Frame();  // the baseline: every sample 0
    ASSERT_EQ(out().frames[0].isDropFrame, 1);
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_EQ(vexa_destroy(ctx_, 0), 0);
    }
  }
  /* One frame of the given counts (rows x columns; the noise rows stay 0). */
  void Frame(const std::vector<int16_t> &counts = {}) {
    std::fill(samples_.begin(), samples_.end(), 0);
    std::copy(counts.begin(), counts.end(), samples_.begin());
    in_.timestamp += 8333;
    in_.frameId += 1;
    ASSERT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, nullptr), 0);
  }
  static void AddFinger(std::vector<int16_t> &counts, double cx, double cy, double peak) {
    for (int y = 0; y < kPanelRows; ++y) {
      for (int x = 0; x < kPanelCols; ++x) {
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
        const double v = counts[(size_t)(y * kPanelCols + x)] + peak * std::exp(-d2 / 3.4);
        counts[(size_t)(y * kPanelCols + x)] = (int16_t)std::lround(std::min(v, 32767.0));
      }
    }
  }
  const vexa_frame_output &out() const { return area_->output; }

  std::unique_ptr<vexa_config> config_;
  vexa_context *ctx_ = nullptr;
  std::vector<int16_t> samples_ = std::vector<int16_t>(detection_test::kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area_{new vexa_output_area()};
  vexa_frame_input in_ = detection_test::mutual_frame_input(samples_.data());
};

TEST_F(DetectionInTheLibrary, AZeroWeightStylusPassDetachesItsMapAndDropsTheFrame) {
  config_->detection.stylusEnable = 1;
  /* The saturated finger covers some 50 nodes: palm rejection would blank it first. */
  config_->palm.enable = 0;
  Init();
  /* A saturated finger makes every weight 12 halvings smaller: the faint stylus peak weighs
   * nothing. */
  std::vector<int16_t> counts((size_t)(kPanelRows * kPanelCols), 0);
  AddFinger(counts, 10, 10, 32767);
  counts[5 * kPanelCols + 30] = 150;
  ts_test::LogCapture log;
  Frame(counts);
  EXPECT_EQ(ctx_->stylusCount, 1u);
  EXPECT_EQ(log.count(ts_test::format("vexa_centroid_conncomp_process_single_blobTouch Warning: "
                                      "totweight for id=%d is 0",
                                      ctx_->detection.stylusCandidates[0].classIdx)),
            1u);
  EXPECT_EQ(log.count("touch_processing: error compute centroid from connected components"), 1u);
  EXPECT_EQ(ctx_->centroid.attachedMap, nullptr);
  ASSERT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 1);
  EXPECT_EQ(out().frames[0].numTouch, 0);

  /* The next frame attaches its maps again: its finger is detected. */
  std::vector<int16_t> finger((size_t)(kPanelRows * kPanelCols), 0);
  AddFinger(finger, 20, 9, 800);
  Frame(finger);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
  ASSERT_NE(touch, nullptr);
  EXPECT_EQ(touch->nIDs, 1u);
  EXPECT_EQ(touch->elem[0]->kind, VEXA_TOUCH_KIND_FINGER);
}

TEST_F(DetectionInTheLibrary, FaintStylusPeakJoinsTheFingerHypothesis) {
  config_->detection.stylusEnable = 1;
  Init();
  std::vector<int16_t> counts((size_t)(kPanelRows * kPanelCols), 0);
  AddFinger(counts, 10, 10, 800);
  counts[5 * kPanelCols + 30] = 150;
  Frame(counts);
  ASSERT_EQ(out().frames[0].isDropFrame, 0);
  ASSERT_EQ(touch->nIDs, 2u);
  EXPECT_EQ(touch->elem[0]->kind, VEXA_TOUCH_KIND_FINGER);
  EXPECT_EQ(touch->elem[1]->kind, VEXA_TOUCH_KIND_STYLUS);
  /* Column 30 of 40 lies at 122 mm, row 5 at 22 mm: in pixels of 78.43 and 77.78 um. */
  EXPECT_NEAR(touch->elem[1]->x, 122.0 / 0.07843, 1.0);
  EXPECT_NEAR(touch->elem[1]->y, 22.0 / 0.07778, 1.0);
}

TEST_F(DetectionInTheLibrary, ChargerSignificanceNeedsThreeStrongFrames) {
  config_->charger.enable = 1;
  config_->charger.significance = 600;  // counts
  config_->charger.filterCount = 1;
  config_->charger.filters[0] = {1.0f, 1};
  Init();
  std::vector<int16_t> strong((size_t)(kPanelRows * kPanelCols), 0);
  AddFinger(strong, 20, 10, 800);
  const uint8_t want[] = {0, 0, 1, 1};
  for (uint8_t w : want) {
    Frame(strong);
    EXPECT_EQ(ctx_->chargerSignificant, w);
  }
  /* Three weaker frames end it. */
  std::vector<int16_t> weak((size_t)(kPanelRows * kPanelCols), 0);
  AddFinger(weak, 20, 10, 500);
  const uint8_t after[] = {1, 1, 0};
  for (uint8_t w : after) {
    Frame(weak);
    EXPECT_EQ(ctx_->chargerSignificant, w);
  }
}

}  // namespace
