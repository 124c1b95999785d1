// The coordinate filters in the library on the simulated panel, through the AFE HAL, on the
// default configuration with grip rejection on (as the framework runs it): fast flicks off an
// edge end on the edge; fingers resting on the long borders are hidden while the others are
// reported, whatever their ids, and one that leaves its band starts on the edge; elongated
// fingers report their orientation; and the touch-quality figures of resting and moving
// fingers, scored against the panel's true contacts. The untouched frames seed the baseline
// (library_on_panel.h), so every scenario starts a second late.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "library_on_panel.h"
#include "panel_score.h"
#include "sim_scenario.h"
#include "sim_score.h"

namespace {

constexpr double kDelayMs = 1000;
/* The baseline is the mean of the frames before this. */
constexpr double kSeedMs = 900;

sim::Scenario delayed(const std::string &text) {
  sim::Scenario s;
  EXPECT_TRUE(sim::parse_scenario(text, &s, nullptr)) << text;
  for (sim::ContactSpec &c : s.contacts) {
    for (sim::Keyframe &k : c.path) k.t_ms += kDelayMs;
    if (c.up_ms >= 0) c.up_ms += kDelayMs;
  }
  s.duration_ms += kDelayMs;
  return s;
}

struct Report {
  double t_ms;
  vexa_touch_record touch;
};

/* Runs a scenario through the library: every touch of each frame's last output frame, in
 * order, and the figures of the scorer. */
class FiltersOnThePanel : public detection_test::LibraryOnThePanel {
 protected:
  void SetUp() override {}
  /* `change`, when given, alters the default configuration before the run. */
  void Run(const std::string &scenario, void (*change)(vexa_config &) = nullptr) {
    ASSERT_NO_FATAL_FAILURE(Start(delayed(scenario)));
    if (change != nullptr) {
      ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
      change(*config_);
      ASSERT_EQ(vexa_init(config_.get(), &ctx_), 0);
    }
    Input().uxFlags = VEXA_UX_GRIP_REJECTION;
    Reach(NORMAL);
    const score::Options o = score_test::panel_options(rig_->panel()->scenario().panel, *config_);
    reported_ = o.reported;
    score::Scorer scorer(o);
    ASSERT_NO_FATAL_FAILURE(RunScenario(kSeedMs, [&](double t_ms, const std::vector<sim::TrueContact> &contacts,
                                                     const vexa_output_frame &last) {
      const std::vector<score::Point> truth = score_test::true_points(contacts);
      const std::vector<score::Point> reports = score_test::reported_points(last);
      for (int32_t i = 0; i < last.numTouch; ++i) reports_.push_back({t_ms, last.touches[i]});
      if (truth.size() == 1 && reports.size() == 1) {
        errors_.push_back(std::hypot(o.truth.x_mm(truth[0].x_px) - o.reported.x_mm(reports[0].x_px),
                                     o.truth.y_mm(truth[0].y_px) - o.reported.y_mm(reports[0].y_px)));
      }
      scorer.frame(t_ms, truth, reports, last.isDropFrame != 0);
    }));
    figures_ = scorer.figures();
    std::printf("  %s\n", score::format_summary(figures_).c_str());
  }
  /* Distances of a reported touch from the left, right, top and bottom edges, mm. */
  std::vector<double> EdgeDistances(const vexa_touch_record &t) const {
    const double x = reported_.x_mm(t.x), y = reported_.y_mm(t.y);
    return {x, reported_.x_mm(reported_.display_w_px - 1) - x, y,
            reported_.y_mm(reported_.display_h_px - 1) - y};
  }
  std::vector<vexa_touch_record> ReportsOf(int32_t id) const {
    std::vector<vexa_touch_record> out;
    for (const Report &r : reports_) {
      if (r.touch.id == id) out.push_back(r.touch);
    }
    return out;
  }

  score::Geometry reported_;
  score::Figures figures_;
  std::vector<Report> reports_;
  /* Frames with one contact and one report: the distance between them, mm. */
  std::vector<double> errors_;
};

// Flicks at about 2 m/s (over 17 mm a frame) that leave the glass across an edge: the last
// report of the touch lies on that edge, and nothing of it is reported afterwards.
const struct Flick {
  const char *what;
  const char *scenario;
  int edge;  // index into EdgeDistances
} kFlicks[] = {
    {"right", "scenario flick-right\nseed 21\nduration 400\ncontact finger 8 1\n"
              "  at 100 1000 600\n  at 150 2300 640\n  up 155\n", 1},
    {"left", "scenario flick-left\nseed 22\nduration 400\ncontact finger 8 1\n"
             "  at 100 1100 400\n  at 150 -200 380\n  up 155\n", 0},
    {"bottom", "scenario flick-down\nseed 23\nduration 400\ncontact finger 8 1\n"
               "  at 100 900 150\n  at 140 960 1300\n  up 145\n", 3},
};

class FlickOffAnEdge : public FiltersOnThePanel {};

TEST_P(FlickOffAnEdge, EndsOnTheEdge) {
  const Flick &c = kFlicks[GetParam()];
  ASSERT_NO_FATAL_FAILURE(Run(c.scenario));
  ASSERT_GE(reports_.size(), 3u);
  const vexa_touch_record &last = reports_.back().touch;
  EXPECT_LT(EdgeDistances(last)[(size_t)c.edge], 0.1) << "last report at (" << last.x << ", " << last.y << ")";
  const vexa_touch_record &before = reports_[reports_.size() - 2].touch;
  EXPECT_GT(EdgeDistances(before)[(size_t)c.edge], 1.0) << "it was last seen inside";
  EXPECT_EQ(figures_.missed_contacts, 0);
  EXPECT_EQ(figures_.reported_contacts, 1);
}

INSTANTIATE_TEST_SUITE_P(Edges, FlickOffAnEdge, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kFlicks[i.param].what); });

// The same flicks beside a resting finger, with a lift-off time shorter than a frame: the
// flicked touch is lost at once instead of coasting first (as a lone finger is at a slower scan
// rate), and its last point on the edge is still reported.
class FlickLostAtOnce : public FiltersOnThePanel {};

TEST_P(FlickLostAtOnce, EndsOnTheEdge) {
  const Flick &c = kFlicks[GetParam()];
  ASSERT_NO_FATAL_FAILURE(Run(std::string(c.scenario) + "contact finger 8 1\n  at 0 300 800\n  up 390\n",
                              [](vexa_config &cfg) { cfg.debounce.liftOffNormal = 4000; }));
  ASSERT_FALSE(reports_.empty());
  const int32_t resting = reports_.front().touch.id;
  std::vector<vexa_touch_record> flick;
  for (const Report &r : reports_) {
    if (r.touch.id != resting) flick.push_back(r.touch);
  }
  ASSERT_GE(flick.size(), 2u);
  EXPECT_LT(EdgeDistances(flick.back())[(size_t)c.edge], 0.1)
      << "last report at (" << flick.back().x << ", " << flick.back().y << ")";
  EXPECT_GT(EdgeDistances(flick[flick.size() - 2])[(size_t)c.edge], 1.0) << "it was last seen inside";
  EXPECT_EQ(figures_.missed_contacts, 0);
  EXPECT_EQ(figures_.reported_contacts, 2);
}

INSTANTIATE_TEST_SUITE_P(Edges, FlickLostAtOnce, ::testing::Range(0, 3),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kFlicks[i.param].what); });

// Ten fingers land one after another, the 4th (id 3) on the top border and the 6th (id 5)
// on the bottom border; then three lift and three more land while the lifted ones still hold
// their ids, so that the last (id 12) lands on the bottom border too. The border fingers are
// hidden, every other finger is reported; id 5 then slides up out of its band and is first
// reported on the bottom edge.
std::string many_fingers() {
  const int at[10][2] = {{300, 300}, {700, 300}, {1100, 300}, {450, 0},   {1500, 300},
                         {900, 1080}, {1800, 300}, {300, 800}, {700, 800}, {1100, 800}};
  std::string s = "scenario grip\nseed 16\nduration 900\n";
  for (int i = 0; i < 10; ++i) {
    s += "contact finger 8 1\n  at " + std::to_string(100 + 20 * i) + " " + std::to_string(at[i][0]) + " " +
         std::to_string(at[i][1]) + "\n";
    if (i == 5) s += "  at 560 900 1080\n  at 700 900 700\n";
    s += i < 3 ? "  up 400\n" : "  up 800\n";
  }
  const int later[3][2] = {{1500, 800}, {1800, 800}, {1300, 1080}};
  for (int j = 0; j < 3; ++j) {
    s += "contact finger 8 1\n  at " + std::to_string(410 + 10 * j) + " " + std::to_string(later[j][0]) + " " +
         std::to_string(later[j][1]) + "\n  up 800\n";
  }
  return s;
}

class GripOnThePanel : public FiltersOnThePanel {};

TEST_P(GripOnThePanel, BorderFingersAreHiddenWhateverTheirIds) {
  ASSERT_NO_FATAL_FAILURE(Run(many_fingers()));
  std::set<int32_t> ids;
  for (const Report &r : reports_) ids.insert(r.touch.id);
  EXPECT_EQ(ids, (std::set<int32_t>{0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11}));
  const std::vector<vexa_touch_record> five = ReportsOf(5);
  ASSERT_GE(five.size(), 5u);
  EXPECT_LT(EdgeDistances(five[0])[3], 0.1) << "first reported at (" << five[0].x << ", " << five[0].y << ")";
  EXPECT_GT(EdgeDistances(five[1])[3], 4.0) << "then where it is";
  // Both displays are 1080 pixels high.
  EXPECT_NEAR(five.back().y, 700, 30) << "and follows it";
}

INSTANTIATE_TEST_SUITE_P(Grip, GripOnThePanel, ::testing::Values(0));

// A finger whose contact is an ellipse 2.5 times as long as wide, its long axis at 0, 45, 90
// and 135 degrees from the display's x axis (towards its y axis, which points down): the
// reported orientation is the negated angle of the long axis from the y axis.
const struct Elongated {
  int angle;
  int orientation;  // expected, degrees
} kElongated[] = {{0, -90}, {45, -45}, {90, 0}, {135, 45}};

class ShapeOnThePanel : public FiltersOnThePanel {};

TEST_P(ShapeOnThePanel, ElongatedFingersReportTheirOrientation) {
  const Elongated &c = kElongated[GetParam()];
  ASSERT_NO_FATAL_FAILURE(Run("scenario shape\nseed 31\nduration 400\ncontact finger 11 1 ratio 2.5 angle " +
                              std::to_string(c.angle) + "\n  at 100 1000 540\n  up 350\n"));
  ASSERT_GE(reports_.size(), 20u);
  for (size_t i = 5; i < reports_.size(); ++i) {
    const vexa_touch_record &t = reports_[i].touch;
    EXPECT_EQ(t.hasOrientation, 1);
    int d = std::abs(t.orientation - c.orientation);
    // A long axis along x may come out at either end of the range.
    if (c.orientation == -90) d = std::min(d, std::abs(t.orientation - 90));
    EXPECT_LE(d, 10) << "orientation " << t.orientation;
    EXPECT_GT(t.major, t.minor + 10);
    EXPECT_GT(t.area, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, ShapeOnThePanel, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &i) { return std::to_string(kElongated[i.param].angle); });

// The dejitter switched on: a resting finger is held still, so the stationary jitter
// (0.15 mm RMS without it) vanishes while the position error stays within the goals; a finger
// that lands already moving (the swipe: 0.28 m/s from its first frame) lags while the
// release blends in, for its first few reported frames only. That lag is why the default
// configuration leaves the dejitter off.
const struct Quality {
  const char *what;
  const char *scenario;
} kQuality[] = {
    {"rest", "scenario rest\nseed 11\nduration 1300\ncontact finger 8 1\n  at 100 700 500\n  up 1100\n"},
    {"tap", "scenario tap\nseed 1\nduration 400\ncontact finger 8 1\n  at 100 1000 540\n  up 180\n"},
    // Rests for 200 ms, then moves at 9 cm/s.
    {"slow", "scenario slow\nseed 14\nduration 1400\ncontact finger 8 1\n  at 100 500 300\n"
             "  at 300 500 300\n  at 1100 1300 700\n  up 1200\n"},
    {"swipe", "scenario swipe\nseed 3\nduration 700\ncontact finger 8 1\n  at 100 300 540\n"
              "  at 500 1700 540\n  up 520\n"},
};

class DejitterOnThePanel : public FiltersOnThePanel {};

TEST_P(DejitterOnThePanel, HoldsRestingFingersWithinTheGoals) {
  const Quality &c = kQuality[GetParam()];
  ASSERT_NO_FATAL_FAILURE(Run(c.scenario, [](vexa_config &cfg) { cfg.dejitter.enable = 1; }));
  EXPECT_EQ(figures_.missed_contacts, 0);
  EXPECT_EQ(figures_.ghosts, 0);
  if (std::string(c.what) == "swipe") {
    size_t late = 0;
    for (size_t i = 0; i < errors_.size(); ++i) {
      if (errors_[i] > 0.8) {
        EXPECT_LT(i, 5u) << "frame " << i << " lags " << errors_[i] << " mm";
        ++late;
      }
    }
    EXPECT_LE(late, 4u);
    return;
  }
  EXPECT_LE(figures_.error_median_mm, 0.3);
  EXPECT_LE(figures_.error_p95_mm, 0.8);
  EXPECT_GT(figures_.still_samples, 0);
  EXPECT_LE(figures_.jitter_rms_mm, 0.1);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, DejitterOnThePanel, ::testing::Range(0, 4),
                         [](const ::testing::TestParamInfo<int> &i) { return std::string(kQuality[i.param].what); });

}  // namespace
