// Tracking on the simulated panel: the built-in tap, swipe, two fingers crossing, pinch, flick,
// curve and held finger, and a finger resting without tremor, come through the AFE HAL on the
// simulated controller and through the library on the default configuration, and the harness
// scores the reported touches against the panel's true contacts: no missed contact, no id swap
// or ghost where the fingers stay apart, and the figures printed. The untouched frames seed the
// baseline (library_on_panel.h): the contacts come a second later than the built-in ones to
// leave room for that.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "library_on_panel.h"
#include "panel_score.h"
#include "sim_scenario.h"
#include "sim_score.h"

namespace {

/* palm and water: what must be rejected is no contact to report, so a report on it is a ghost. */
const char *const kScenarios[] = {"tap", "swipe", "cross", "pinch", "flick", "curve", "hold", "rest", "palm", "water"};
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

class ScoreOnThePanel : public detection_test::LibraryOnThePanel {
 protected:
  void SetUp() override { Start(delayed(kScenarios[GetParam()])); }
};

TEST_P(ScoreOnThePanel, TouchesAreFollowedFromTouchDownToLiftOff) {
  Reach(NORMAL);
  score::Scorer scorer(score_test::panel_options(rig_->panel()->scenario().panel, *config_));
  size_t reportedAtLastPair = 0;  // reports of the last frame with two contacts down
  ASSERT_NO_FATAL_FAILURE(RunScenario(kSeedMs, [&](double t_ms, const std::vector<sim::TrueContact> &contacts,
                                                   const vexa_output_frame &last) {
    const std::vector<score::Point> truth = score_test::true_points(contacts);
    const std::vector<score::Point> reports = score_test::reported_points(last);
    scorer.frame(t_ms, truth, reports, last.isDropFrame != 0);
    if (truth.size() == 2) reportedAtLastPair = reports.size();
  }));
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
    // one-blob split until the two-blob split has lasted longer. The finger-count classifier
    // of the default configuration tells two fingers once the merged blob shows two peaks,
    // which shortens that (11 ghost reports without it), but the merged report still drifts
    // more than the radius from both contacts for a few frames, and after the split either
    // finger may carry on the merged track's id. Both are reported again once apart.
    EXPECT_LE(f.id_swaps, 2);
    EXPECT_LE(f.ghosts, 8);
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
