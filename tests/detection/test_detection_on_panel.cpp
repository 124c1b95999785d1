/* Detection on the simulated panel: frames of a finger held at a known place come through the
 * AFE HAL on the simulated controller and go through the library (the default configuration);
 * the frame's reported ID map then holds one detected element at the finger's place. The
 * panel has its own default physics (the realistic profile). The element is read from the
 * map the pipeline reports, so it has been through tracking. Baseline tracking is not built
 * yet: a baseline captured from one frame
 * keeps that frame's noise (row and column common modes included) as a static offset, so the
 * untouched frames are averaged and handed to the library as its baseline, the way a resume
 * seeds it. */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_config.h"
#include "host_clock.h"
#include "library_setup.h"
#include "sim_hal_fixture.h"
#include "vexa.h"
#include "vexa_context.h"

namespace {

using detection_test::kPanelCols;
using detection_test::kPanelNoiseRows;
using detection_test::kPanelRows;
/* Well after the AFE is up and the first frame (the baseline) is taken. */
constexpr double kTouchDownMs = 1500;
constexpr int kSettledFrames = 80;
/* Frames right after touch-down still show the finger coming down. */
constexpr double kSettledMs = kTouchDownMs + 50;
/* The baseline is the mean of the untouched frames up to this time. */
constexpr double kSeedMs = kTouchDownMs - 100;
constexpr double kToleranceMm = 0.5;

struct Place {
  double x_mm, y_mm;
};
/* Between nodes, on a node, and off the grid in both directions. */
const Place kPlaces[] = {{80.0, 42.0}, {61.3, 27.9}, {101.9, 53.4}, {30.5, 66.1}, {138.0, 14.0}};

class DetectionOnThePanel : public simhal::SimHalTest {
 protected:
  void SetUp() override {
    rev_ = 1;
    place_ = kPlaces[GetParam()];
    sim::RigOptions options;
    options.scenario = HeldFinger(place_);
    rig_ = std::make_unique<sim::Rig>(options);
    chip_ = &rig_->chip();
    std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
    ASSERT_EQ(g_afe_state, CLOSED);
    config_ = detection_test::default_library_config();
    ASSERT_NE(config_, nullptr);
    ASSERT_EQ(vexa_init(config_.get(), &ctx_), 0);
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_EQ(vexa_destroy(ctx_, 0), 0);
    }
    ctx_ = nullptr;
    SimHalTest::TearDown();
  }

  sim::Scenario HeldFinger(const Place &p) const {
    sim::Scenario s;
    s.name = "held";
    s.seed = 7 + (uint64_t)GetParam();
    s.duration_ms = 10000;
    const sim::PanelConfig panel;
    s.add_contact(sim::ContactKind::Finger, 8.0, 1.0)
        .at(kTouchDownMs, p.x_mm / (panel.rx * panel.pitch_mm) * panel.display_w,
            p.y_mm / (panel.tx * panel.pitch_mm) * panel.display_h)
        .lift(s.duration_ms);
    return s;
  }

  Place place_{};
  std::unique_ptr<vexa_config> config_;
  vexa_context *ctx_ = nullptr;
};

TEST_P(DetectionOnThePanel, AHeldFingerIsOneElementAtItsPlace) {
  Reach(NORMAL);
  simhal::Frame frame;
  std::vector<int16_t> samples(detection_test::kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area(new vexa_output_area);
  vexa_frame_input in = detection_test::mutual_frame_input(samples.data());

  /* Display pixels of the library to millimetres. */
  const double mmPerFineX = config_->geometry.pixelPitchX / 1000.0 / 16.0;
  const double mmPerFineY = config_->geometry.pixelPitchY / 1000.0 / 16.0;
  std::vector<int64_t> sums(samples.size(), 0);
  int untouched = 0;
  bool seeded = false;
  int settled = 0;
  double worst = 0;
  for (uint32_t k = 1; k <= 1000 && settled < kSettledFrames; ++k) {
    ASSERT_EQ(Fetch(&frame.f), 0u);
    std::memcpy(samples.data(), frame.image.data(), (size_t)kPanelRows * kPanelCols * sizeof(int16_t));
    std::memcpy(samples.data() + kPanelRows * kPanelCols, frame.noise.data(),
                (size_t)kPanelNoiseRows * kPanelCols * sizeof(int16_t));
    in.timestamp = frame.f.timestamp;
    in.frameId = k;
    in.freqIndex = (uint16_t)(frame.f.freqIdx < 0 ? 0 : frame.f.freqIdx);
    ASSERT_EQ(vexa_process_frame(ctx_, &in, &area->output, nullptr), 0);
    ASSERT_NE(touch, nullptr);

    const double nowMs = (double)(host_clock_now_ns() - rig_->start_ns()) / 1e6;
    if (k == 1) {
      ASSERT_LT(nowMs, kTouchDownMs) << "the baseline is taken before the touch";
    }
    if (nowMs < kTouchDownMs) {
      EXPECT_EQ(touch->nIDs, 0u) << "frame " << k << " at " << nowMs << " ms";
    }
    if (nowMs < kSeedMs) {
      for (size_t i = 0; i < samples.size(); ++i) sums[i] += samples[i];
      ++untouched;
      continue;
    }
    if (!seeded) {
      ASSERT_GE(untouched, 32);
      std::vector<int16_t> seed(samples.size());
      for (size_t i = 0; i < seed.size(); ++i) {
        seed[i] = (int16_t)std::lround((double)sums[i] / untouched);
      }
      ASSERT_EQ(vexa_resume(ctx_, nullptr, in.timestamp, seed.data()), 0);
      seeded = true;
    }
    if (nowMs < kSettledMs) continue;
    ++settled;
    ASSERT_EQ(touch->nIDs, 1u) << "frame " << k << " at " << nowMs << " ms";
    const std::vector<sim::TrueContact> truth = rig_->panel()->truth(host_clock_now_ns() - rig_->start_ns());
    ASSERT_EQ(truth.size(), 1u);
    const sim::PanelConfig &panel = rig_->panel()->scenario().panel;
    const double trueX = truth[0].x_px / panel.display_w * panel.rx * panel.pitch_mm;
    const double trueY = truth[0].y_px / panel.display_h * panel.tx * panel.pitch_mm;
    const vexa_touch_elem &e = *touch->elem[0];
    const double error = std::hypot(e.fineX * mmPerFineX - trueX, e.fineY * mmPerFineY - trueY);
    EXPECT_LT(error, kToleranceMm) << "frame " << k << ": (" << e.fineX * mmPerFineX << ", "
                                   << e.fineY * mmPerFineY << ") mm for (" << trueX << ", "
                                   << trueY << ")";
    if (error > worst) worst = error;
  }
  EXPECT_EQ(settled, kSettledFrames);
  std::printf("  finger at (%.1f, %.1f) mm: largest centroid error %.3f mm over %d frames\n",
              place_.x_mm, place_.y_mm, worst, settled);
}

INSTANTIATE_TEST_SUITE_P(Places, DetectionOnThePanel,
                         ::testing::Range(0, (int)(sizeof kPlaces / sizeof kPlaces[0])));

}  // namespace
