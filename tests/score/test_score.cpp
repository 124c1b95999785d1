// The scoring harness on scripted frames: each figure from a small case that shows it, the
// matching rules, and a recording scored exactly as the scenario it was recorded from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sim_panel.h"
#include "sim_replay.h"
#include "sim_scenario.h"
#include "sim_score.h"

namespace {

using score::Figures;
using score::Options;
using score::Point;
using score::Scorer;

// Both displays: 1 pixel = 0.1 mm, so cases read in tenths of a millimetre.
Options tenth_mm() {
  // 1600 px over 160 mm and 840 px over 84 mm both give 0.1 mm per pixel. The match radius is left
  // at the default of Options.
  Options o;
  o.truth = {1600, 840, 160, 84};
  o.reported = o.truth;
  o.debounce_ms = 20;
  o.settle_frames = 2;
  return o;
}

constexpr double kFrameMs = 8.333;

// Contact 3 moves 1 mm per frame and is reported as id 7, so matching must go by place and not by
// equal ids. Ten frames, the first without a report, give nine matches and a touch-down delay of
// one frame.
TEST(Score, ExactReportsOfAMovingContact) {
  Scorer s(tenth_mm());
  for (int k = 0; k < 10; ++k) {
    const Point p{3, 100.0 + 10 * k, 200};
    // Not reported in its first frame.
    s.frame(k * kFrameMs, {p}, k == 0 ? std::vector<Point>{} : std::vector<Point>{{7, p.x_px, p.y_px}});
  }
  // The report stays at the last true position, 100 + 10 * 9 = 190, with no contact there: it
  // counts as a lift delay of 1, not as a match or a ghost.
  s.frame(10 * kFrameMs, {}, {{7, 190, 200}});  // lingers one frame after the lift
  s.frame(11 * kFrameMs, {}, {});
  const Figures f = s.figures();
  EXPECT_EQ(f.frames, 12);
  EXPECT_EQ(f.contacts, 1);
  EXPECT_EQ(f.matches, 9);
  EXPECT_DOUBLE_EQ(f.error_max_mm, 0);
  EXPECT_EQ(f.still_samples, 0);  // it never held still
  EXPECT_TRUE(f.clean());
  EXPECT_EQ(f.down_delay_max, 1);
  EXPECT_DOUBLE_EQ(f.down_delay_mean, 1);
  EXPECT_EQ(f.lifted_contacts, 1);
  EXPECT_EQ(f.lift_delay_max, 1);
}

TEST(Score, ErrorStatisticsAndDisplaysOfTheirOwn) {
  // Truth on the panel's 2025-pixel display, reports on the configuration's 2040 over the
  // same 160 mm: the same place reads as the same millimetres.
  Options o;
  o.truth = {2025, 1080, 160, 84};
  o.reported = {2040, 1080, 160, 84};
  Scorer s(o);
  const double offsets_mm[] = {0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 2.0};
  int k = 0;
  for (double off : offsets_mm) {
    const double x_mm = 40 + 5 * k;
    // Both sides turn millimetres into their own pixels, so the scorer must convert each with its
    // own display. At 40 mm the truth is 506.25 px, where an exact report would read 510 px.
    s.frame(k * kFrameMs, {{1, x_mm / 160 * 2025, 420}}, {{1, (x_mm + off) / 160 * 2040, 420}});
    ++k;
  }
  const Figures f = s.figures();
  // With ten errors the figures are picked by rank, not interpolated: the median is the fifth, 0.5
  // and not 0.55, and the 95th percentile is the tenth, 2.0.
  EXPECT_NEAR(f.error_median_mm, 0.5, 1e-9);
  EXPECT_NEAR(f.error_p95_mm, 2.0, 1e-9);
  EXPECT_NEAR(f.error_max_mm, 2.0, 1e-9);
}

TEST(Score, Faults) {
  struct Case {
    const char *what;
    // frame by frame: the true contacts and the reports
    std::vector<std::pair<std::vector<Point>, std::vector<Point>>> frames;
    // Missed contacts are counted once per contact, unreported frames one by one: the case with
    // five silent frames gives 1 and 2, the two being the frames at 25 and 33 ms.
    long swaps, ghosts, ghostIds, missedContacts, unreportedFrames;
  };
  const Point a{0, 100, 100}, b{1, 500, 100};
  // Frames are 8.333 ms apart and 10 px are 1 mm. An id change counts once per contact when it
  // happens, so two traded ids give 2 and the third frame adds none. In the radius case 181 - 100
  // = 81 px is 8.1 mm, just past the 8 set below.
  const Case cases[] = {
      {"two contacts trade ids",
       {{{a, b}, {{0, 100, 100}, {1, 500, 100}}},
        {{a, b}, {{1, 100, 100}, {0, 500, 100}}},
        {{a, b}, {{1, 100, 100}, {0, 500, 100}}}},
       2, 0, 0, 0, 0},
      {"a report far from every contact",
       {{{a}, {{0, 100, 100}, {5, 1000, 600}}}, {{a}, {{0, 100, 100}, {5, 1000, 600}}}},
       0, 2, 1, 0, 0},
      {"two reports on one contact: the nearer one matches",
       {{{a}, {{0, 130, 100}, {4, 101, 100}}}},
       0, 1, 1, 0, 0},
      {"a contact held back within the debounce time is not missed",
       {{{a}, {}}, {{a}, {}}, {{a}, {{0, 100, 100}}}},
       0, 0, 0, 0, 0},
      {"a contact unreported past the debounce time (20 ms: from its fourth frame)",
       {{{a}, {}}, {{a}, {}}, {{a}, {}}, {{a}, {}}, {{a}, {}}, {{a}, {{0, 100, 100}}}},
       0, 0, 0, 1, 2},
      {"a report beyond the radius is a ghost, its contact goes unreported",
       {{{a}, {{0, 100, 100}}}, {{a}, {{0, 100, 100}}}, {{a}, {{0, 100, 100}}},
        {{a}, {{0, 181, 100}}}},
       0, 1, 1, 0, 1},
      {"a contact never reported past the debounce time",
       {{{a}, {}}, {{a}, {}}, {{a}, {}}, {{a}, {}}},
       0, 0, 0, 1, 1},
      {"a contact lost for a frame comes back under another id",
       {{{a}, {{0, 100, 100}}}, {{a}, {}}, {{a}, {{2, 100, 100}}}},
       1, 0, 0, 0, 0},
      {"a contact that slides off the sensor has lifted",
       {{{a}, {{0, 100, 100}}}, {{{0, -5, 100}}, {{0, 0, 100}}}, {{{0, -60, 100}}, {}}},
       0, 0, 0, 0, 0},
      {"an id reported on after its lift is no ghost; a new id there is",
       {{{a}, {{0, 100, 100}}}, {{}, {{0, 100, 100}}}, {{}, {{0, 100, 100}}}, {{}, {}},
        {{}, {{0, 100, 100}}}},
       0, 1, 1, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Options o = tenth_mm();
    o.match_radius_mm = 8;
    Scorer s(o);
    int k = 0;
    for (const auto &fr : c.frames) s.frame(k++ * kFrameMs, fr.first, fr.second);
    const Figures f = s.figures();
    EXPECT_EQ(f.id_swaps, c.swaps);
    EXPECT_EQ(f.ghosts, c.ghosts);
    EXPECT_EQ(f.ghost_ids, c.ghostIds);
    EXPECT_EQ(f.missed_contacts, c.missedContacts);
    EXPECT_EQ(f.unreported_frames, c.unreportedFrames);
    // Unreported frames alone do not spoil clean(); swaps, ghosts and missed contacts do.
    EXPECT_EQ(f.clean(), c.swaps + c.ghosts + c.missedContacts == 0);
  }
}

TEST(Score, JitterOfAContactHoldingStill) {
  Scorer s(tenth_mm());
  // Arrives at (300, 300), then holds still for 12 frames; the reports settle in two frames
  // and then alternate 0.1 mm either side of a point 0.3 mm away.
  for (int k = 0; k < 4; ++k) s.frame(k * kFrameMs, {{0, 260.0 + 10 * k, 300}}, {{0, 260.0 + 10 * k, 300}});
  // The first of these 13 frames is the arrival, 10 px on from the last; of the 12 that hold still
  // the first two are for settling, which leaves k = 3 to 12. There the reports go between 304 and
  // 302 px, mean 303, so each lies 0.1 mm off it.
  for (int k = 0; k < 13; ++k) {
    const double x = k < 3 ? 310 - 3 * k : 303 + (k % 2 ? 1 : -1);
    s.frame((4 + k) * kFrameMs, {{0, 300, 300}}, {{0, x, 300}});
  }
  const Figures f = s.figures();
  EXPECT_EQ(f.still_samples, 10);
  EXPECT_NEAR(f.jitter_rms_mm, 0.1, 1e-9);
  EXPECT_NEAR(f.jitter_max_mm, 0.1, 1e-9);
  // The 17 errors sort as four of 0, five of 0.2, six of 0.4, then 0.7 and 1.0 mm. The ninth is
  // 0.2, which the tolerance of 0.11 admits.
  EXPECT_NEAR(f.error_median_mm, 0.3, 0.11);
  EXPECT_NE(score::format_table(f).find("stationary jitter   rms 0.100 mm   max 0.100 mm   (10 reports)"),
            std::string::npos);
  EXPECT_NE(score::format_summary(f).find("; jitter 0.100 mm;"), std::string::npos);
}

// The last argument marks a dropped frame. The contact is first reported three frames after
// touch-down, so the delay is 3, though only two frames are scored.
TEST(Score, DroppedFramesCountForTheDelaysOnly) {
  Scorer s(tenth_mm());
  const Point a{0, 100, 100};
  s.frame(0, {a}, {});
  s.frame(kFrameMs, {a}, {}, true);
  s.frame(2 * kFrameMs, {a}, {}, true);
  s.frame(3 * kFrameMs, {a}, {{0, 100, 100}});
  const Figures f = s.figures();
  EXPECT_EQ(f.frames, 2);
  EXPECT_EQ(f.dropped, 2);
  EXPECT_EQ(f.unreported_frames, 0);
  EXPECT_EQ(f.missed_contacts, 0);
  EXPECT_EQ(f.down_delay_max, 3);
}

TEST(Score, ARecordingIsScoredAsTheScenarioItWasRecordedFrom) {
  sim::Scenario sc;
  ASSERT_TRUE(sim::builtin_scenario("pinch", &sc));
  const sim::Panel live(sc);
  const uint32_t interval_us = 8333;
  const int count = 100;
  const sim::Replay recording = sim::record_replay(live, 0, interval_us, count);
  sim::Panel playing(sc);
  ASSERT_TRUE(playing.set_replay(std::make_shared<sim::Replay>(recording), 0));
  Options o;
  o.truth = {sc.panel.display_w, sc.panel.display_h, sc.panel.rx * sc.panel.pitch_mm,
             sc.panel.tx * sc.panel.pitch_mm};
  o.reported = {2040, 1080, 160, 84};
  Scorer fromScenario(o), fromRecording(o);
  auto points = [](const std::vector<sim::TrueContact> &t) {
    std::vector<Point> out;
    for (const sim::TrueContact &c : t) out.push_back({c.id, c.x_px, c.y_px});
    return out;
  };
  for (int k = 0; k < count; ++k) {
    // One microsecond past each multiple of the interval keeps the sample time clear of the
    // boundary between two recorded frames.
    const uint64_t t_ns = (uint64_t)k * interval_us * 1000 + 1000;
    const std::vector<Point> truth = points(live.truth(t_ns));
    // Reports a little off, on the other display.
    std::vector<Point> reports;
    // Both scorers get the same reports, so only the truth can make them differ. The offsets are
    // about 0.24 mm across and 0.16 mm down.
    for (const Point &p : truth) reports.push_back({p.id + 3, p.x_px * 2040 / 2025 + 3, p.y_px - 2});
    fromScenario.frame(t_ns / 1e6, truth, reports);
    fromRecording.frame(t_ns / 1e6, points(playing.truth(t_ns)), reports);
  }
  const Figures a = fromScenario.figures(), b = fromRecording.figures();
  // Without this, two empty results would compare equal. A frame gives at most one match per
  // contact, so over 100 matches in 100 frames needs frames with more than one finger down.
  EXPECT_GT(a.matches, 100);
  EXPECT_EQ(score::format_json(a), score::format_json(b));
}

TEST(Score, TableSummaryAndJsonCarryTheFigures) {
  Scorer s(tenth_mm());
  // The first report is 2 px, or 0.2 mm, off its contact; the second is about 89 mm away and makes
  // the one ghost.
  s.frame(0, {{0, 100, 100}}, {{0, 102, 100}, {9, 900, 500}});
  const Figures f = s.figures();
  const std::string table = score::format_table(f);
  EXPECT_NE(table.find("median 0.200 mm"), std::string::npos) << table;
  EXPECT_NE(table.find("ghost touches       1 reports (1 ids)"), std::string::npos) << table;
  const std::string line = score::format_summary(f);
  EXPECT_EQ(line.find('\n'), std::string::npos);
  EXPECT_NE(line.find("1 ghosts"), std::string::npos) << line;
  EXPECT_NE(line.find("FAULTS"), std::string::npos) << line;
  // One frame holds nothing still: no jitter figure, rather than a jitter of 0.
  EXPECT_NE(table.find("stationary jitter   not measured   (0 reports)"), std::string::npos) << table;
  EXPECT_NE(line.find("; jitter not measured;"), std::string::npos) << line;
  const std::string json = score::format_json(f);
  EXPECT_EQ(json.front(), '{');
  EXPECT_EQ(json.back(), '}');
  EXPECT_NE(json.find("\"error_median_mm\":0.2000"), std::string::npos) << json;
  EXPECT_NE(json.find("\"ghosts\":1,"), std::string::npos) << json;
  EXPECT_NE(json.find("\"clean\":false"), std::string::npos) << json;
  EXPECT_NE(json.find("\"radius_mm\":8.0,"), std::string::npos) << json;
  EXPECT_NE(table.find("matched within 8.0 mm"), std::string::npos) << table;
}

}  // namespace
