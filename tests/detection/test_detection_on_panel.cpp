/* Detection on the simulated panel: frames of a finger held at a known place come through the
 * AFE HAL on the simulated controller and go through the library (the default configuration);
 * the frame's reported ID map then holds one detected element at the finger's place. The
 * panel has its own default physics (the realistic profile). The element is read from the
 * map the pipeline reports, so it has been through tracking. The untouched frames seed the
 * baseline (library_on_panel.h). */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "library_on_panel.h"
#include "vexa_context.h"

namespace {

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

class DetectionOnThePanel : public detection_test::LibraryOnThePanel {
 protected:
  void SetUp() override {
    place_ = kPlaces[GetParam()];
    Start(HeldFinger(place_));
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
};

TEST_P(DetectionOnThePanel, AHeldFingerIsOneElementAtItsPlace) {
  Reach(NORMAL);
  /* Display pixels of the library to millimetres. */
  const double mmPerFineX = config_->geometry.pixelPitchX / 1000.0 / 16.0;
  const double mmPerFineY = config_->geometry.pixelPitchY / 1000.0 / 16.0;
  bool seeded = false;
  int settled = 0;
  double worst = 0;
  for (uint32_t k = 1; k <= 1000 && settled < kSettledFrames; ++k) {
    ASSERT_NO_FATAL_FAILURE(NextFrame());
    ASSERT_NE(touch, nullptr);

    const double nowMs = NowMs();
    if (k == 1) {
      ASSERT_LT(nowMs, kTouchDownMs) << "the baseline is taken before the touch";
    }
    if (nowMs < kTouchDownMs) {
      EXPECT_EQ(touch->nIDs, 0u) << "frame " << k << " at " << nowMs << " ms";
    }
    if (nowMs < kSeedMs) {
      AddUntouched();
      continue;
    }
    if (!seeded) {
      ASSERT_NO_FATAL_FAILURE(SeedBaseline());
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
