// Tracking on the simulated panel: the built-in tap, swipe, two fingers crossing and pinch come
// through the AFE HAL on the simulated controller and through the library on the default
// configuration, and the harness scores the reported touches against the panel's true
// contacts: no missed contact, no id swap or ghost where the fingers stay apart, and the
// figures printed.
// Baseline tracking is not built yet, so the untouched frames are averaged and handed to the
// library as its baseline (as a resume seeds it); the scenario's contacts come a second later
// than the built-in ones to leave room for that.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_config.h"
#include "host_clock.h"
#include "library_setup.h"
#include "sim_hal_fixture.h"
#include "sim_scenario.h"
#include "sim_score.h"
#include "vexa.h"

namespace {

using detection_test::kPanelCols;
using detection_test::kPanelNoiseRows;
using detection_test::kPanelRows;

const char *const kScenarios[] = {"tap", "swipe", "cross", "pinch", "flick", "curve", "hold", "rest"};
/* A finger resting a second without tremor: the stationary jitter. */
const char kRest[] =
    "scenario rest\nseed 11\nduration 1300\n"
    "contact finger 8 1\n  at 100 700 500\n  up 1100\n";
constexpr double kDelayMs = 1000;
/* The baseline is the mean of the frames before this. */
constexpr double kSeedMs = 900;

sim::Scenario delayed(const std::string &name) {
  sim::Scenario s;
  EXPECT_TRUE(name == "rest" ? sim::parse_scenario(kRest, &s, nullptr) : sim::builtin_scenario(name, &s));
  for (sim::ContactSpec &c : s.contacts) {
    for (sim::Keyframe &k : c.path) k.t_ms += kDelayMs;
    if (c.up_ms >= 0) c.up_ms += kDelayMs;
  }
  s.duration_ms += kDelayMs;
  return s;
}

class ScoreOnThePanel : public simhal::SimHalTest {
 protected:
  void SetUp() override {
    rev_ = 1;
    sim::RigOptions options;
    options.scenario = delayed(kScenarios[GetParam()]);
    rig_ = std::make_unique<sim::Rig>(options);
    chip_ = &rig_->chip();
    std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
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
  std::unique_ptr<vexa_config> config_;
  vexa_context *ctx_ = nullptr;
};

TEST_P(ScoreOnThePanel, TouchesAreFollowedFromTouchDownToLiftOff) {
  Reach(NORMAL);
  const sim::Scenario &sc = rig_->panel()->scenario();
  const sim::PanelConfig &panel = sc.panel;
  const vexa_cfg_geometry &g = config_->geometry;
  score::Options o;
  o.truth = {panel.display_w, panel.display_h, panel.rx * panel.pitch_mm, panel.tx * panel.pitch_mm};
  o.reported = {(double)g.displayX, (double)g.displayY, g.cols * g.sensorPitchX / 1000.0,
                g.rows * g.sensorPitchY / 1000.0};
  // The touch-down time, and the frame every new touch is held for.
  o.debounce_ms = config_->debounce.touchDownNormal / 1000.0 + 2 * 8.333;
  score::Scorer scorer(o);

  simhal::Frame frame;
  std::vector<int16_t> samples(detection_test::kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area(new vexa_output_area);
  vexa_frame_input in = detection_test::mutual_frame_input(samples.data());
  std::vector<int64_t> sums(samples.size(), 0);
  int untouched = 0;
  bool seeded = false;
  size_t reportedAtLastPair = 0;  // reports of the last frame with two contacts down
  for (uint32_t k = 1;; ++k) {
    ASSERT_EQ(Fetch(&frame.f), 0u);
    const double t_ms = (double)(host_clock_now_ns() - rig_->start_ns()) / 1e6;
    if (t_ms > sc.duration_ms) break;
    std::memcpy(samples.data(), frame.image.data(), (size_t)kPanelRows * kPanelCols * sizeof(int16_t));
    std::memcpy(samples.data() + kPanelRows * kPanelCols, frame.noise.data(),
                (size_t)kPanelNoiseRows * kPanelCols * sizeof(int16_t));
    in.timestamp = frame.f.timestamp;
    in.frameId = k;
    ASSERT_EQ(vexa_process_frame(ctx_, &in, &area->output, nullptr), 0);
    if (t_ms < kSeedMs) {
      for (size_t i = 0; i < samples.size(); ++i) sums[i] += samples[i];
      ++untouched;
      continue;
    }
    if (!seeded) {
      ASSERT_GE(untouched, 32);
      std::vector<int16_t> seed(samples.size());
      for (size_t i = 0; i < seed.size(); ++i) seed[i] = (int16_t)((sums[i] + untouched / 2) / untouched);
      ASSERT_EQ(vexa_resume(ctx_, nullptr, in.timestamp, seed.data()), 0);
      seeded = true;
      continue;
    }
    std::vector<score::Point> truth, reports;
    for (const sim::TrueContact &c : rig_->panel()->truth(host_clock_now_ns() - rig_->start_ns())) {
      truth.push_back({c.id, c.x_px, c.y_px});
    }
    const vexa_frame_output &out = area->output;
    const vexa_output_frame &last = out.frames[out.numFrames > 0 ? out.numFrames - 1 : 0];
    for (int32_t i = 0; i < last.numTouch; ++i) {
      reports.push_back({last.touches[i].id, (double)last.touches[i].x, (double)last.touches[i].y});
    }
    scorer.frame(t_ms, truth, reports, last.isDropFrame != 0);
    if (truth.size() == 2) reportedAtLastPair = reports.size();
  }
  const score::Figures f = scorer.figures();
  std::printf("  %s: %s\n", kScenarios[GetParam()], score::format_summary(f).c_str());
  std::printf("%s", score::format_table(f).c_str());
  EXPECT_EQ(f.missed_contacts, 0);
  EXPECT_EQ(f.reported_contacts, f.contacts);
  EXPECT_LE(f.down_delay_max, 1);
  // One coasting frame; two for the flick, whose finger leaves across the edge.
  EXPECT_LE(f.lift_delay_max, 2);
  if (std::string(kScenarios[GetParam()]) == "cross") {
    // Crossing fingers merge into one blob from about 13 mm apart; the selection keeps the
    // one-blob split until the two-blob split has lasted longer (the finger-count classifier,
    // which would tell sooner, is off). So the merged report drifts more than the radius from
    // both contacts for a few frames, and after the split either finger may carry on the
    // merged track's id. Both are reported again once apart.
    EXPECT_LE(f.id_swaps, 2);
    EXPECT_LE(f.ghosts, 20);
    EXPECT_EQ(reportedAtLastPair, 2u);
    return;
  }
  EXPECT_EQ(f.id_swaps, 0);
  EXPECT_EQ(f.ghosts, 0);
  EXPECT_EQ(f.unreported_frames, 0);
  EXPECT_LE(f.error_p95_mm, 0.8);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ScoreOnThePanel,
                         ::testing::Range(0, (int)(sizeof kScenarios / sizeof kScenarios[0])),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kScenarios[i.param]); });

}  // namespace
