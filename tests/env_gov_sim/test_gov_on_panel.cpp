/* The environment governor on the realistic simulated panel with the default configuration: a
 * charger on the operating point's frequency while a finger rests makes it ask for a search
 * of the class's frequencies, a quiet panel never does, and the finger stays reported until
 * the survey starts. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "env_gov.h"
#include "panel_run.h"
#include "vexa_context.h"
#include "vexa_runtime.h"

using namespace panel_run;

namespace {

struct Outcome {
  double firstRequestMs = -1;
  vexa_afe_request request{};
  int touchFrames = 0, droppedFrames = 0;
  int topLevel = 0;
};

/* A finger from 500 ms to 3,500 ms; with `charger`, 100 counts of charger noise on the
 * start-up frequency from 1,500 ms. The first request the governor leaves behind an output. */
Outcome RunWithFinger(bool charger) {
  sim::Scenario s;
  s.seed = 21;
  s.duration_ms = 4000;
  s.add_contact(sim::ContactKind::Finger, 9.0, 1.0)
      .at(500, 20.5 * kColPx, 10.5 * kRowPx)
      .lift(3500);
  if (charger) s.noise.push_back(sim::FreqNoise{1500, -1, 100, 15, {362}});
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  EXPECT_NE(config, nullptr);
  Outcome r;
  if (config == nullptr) return r;
  PanelRun run(s, *config);
  while (run.now_ms() < 3400) {
    const double t = run.now_ms();
    if (!run.Frame()) continue;
    const vexa_afe_request &req = reinterpret_cast<const vexa_output_area &>(run.out()).request;
    if (t >= 1000 && r.firstRequestMs < 0) {
      r.touchFrames += run.out().frames[0].numTouch > 0;
      r.droppedFrames += run.out().frames[0].isDropFrame;
      r.topLevel = std::max(r.topLevel, (int)tr.noise_line_max);
    }
    if (req.afe_setting_requested && r.firstRequestMs < 0) {
      r.firstRequestMs = t;
      r.request = req;
    }
  }
  return r;
}

TEST(GovernorOnThePanel, AChargerOnTheFrequencyAsksForASearchAQuietPanelNever) {
  const Outcome quiet = RunWithFinger(false);
  EXPECT_LT(quiet.firstRequestMs, 0) << "no request on a quiet panel";
  EXPECT_EQ(quiet.droppedFrames, 0);
  EXPECT_GT(quiet.touchFrames, 200);

  const Outcome noisy = RunWithFinger(true);
  std::printf("  sensing level up to %d quiet, %d with a charger of 100 counts; search asked "
              "for at %.0f ms\n",
              quiet.topLevel, noisy.topLevel, noisy.firstRequestMs);
  ASSERT_GE(noisy.firstRequestMs, 1500);
  EXPECT_LT(noisy.firstRequestMs, 1700) << "a few touched frames of charger noise suffice";
  EXPECT_EQ(noisy.request.scan_mode, VEXA_SCAN_MODE_NOISE_SENSING);
  ASSERT_EQ(noisy.request.candidate_count, 4) << "the four frequencies of the default class";
  for (uint16_t k = 0; k < 4; ++k) EXPECT_EQ(noisy.request.candidates[k], k);
  EXPECT_EQ(noisy.request.freqIndex, 0);
  EXPECT_EQ(noisy.droppedFrames, 0) << "the finger is reported up to the survey";
  EXPECT_GT(noisy.touchFrames, 50);
}

}  // namespace
