/* Palm and water on the realistic simulated panel, through the real HAL and the whole library,
 * with the default configuration: a palm (or a whole hand) laid on the screen and water drops
 * produce no touch, a finger through a drop is still reported, where it is. Each check also
 * runs with the rejection switched off, to show what it keeps out. The figures the checks rest
 * on are printed. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "panel_run.h"
#include "sim_scenario.h"
#include "vexa_context.h"
#include "vexa_palm_rejection.h"
#include "vexa_runtime.h"

using namespace panel_run;

namespace {

constexpr double kPanelWmm = kCols * 4.0, kPanelHmm = kRows * 4.0;
/* The library reports on the display of the configuration image. */
constexpr double kReportW = 2040, kReportH = 1080;

/* What the library reported over a stretch of a run. */
struct Outcome {
  int frames = 0;
  int touchFrames = 0;  /* frames with at least one reported touch */
  int waterFrames = 0;  /* frames on which water was declared */
  int palmFrames = 0;   /* frames with the palm flag set */
  int held = 0;         /* frames that ended inside signal conditioning */
  int fingerFrames = 0; /* frames with the finger down past its touch-down time */
  int fingerSeen = 0;   /* ... on which it was reported */
  double worstMm = 0;   /* the largest distance of a reported touch from the finger */
};

void See(const PanelRun &run, Outcome *o) {
  ++o->frames;
  int touches = 0;
  for (int f = 0; f < run.out().numFrames; ++f) touches += run.out().frames[f].numTouch;
  o->touchFrames += touches > 0;
  o->waterFrames += tr.water != 0;
  o->palmFrames += tr.palm_flag != 0;
  o->held += run.out().numFrames == 1 && run.out().frames[0].isDropFrame;
}

/* Frames of s from from_ms to to_ms; the finger, when there is one, is contact `finger` and
 * counts from `fingerFrom_ms` on. */
Outcome RunScenario(const sim::Scenario &s, const vexa_config &config, double from_ms, double to_ms,
            int finger = -1, double fingerFrom_ms = 0) {
  PanelRun run(s, config);
  Outcome o;
  while (run.now_ms() < to_ms) {
    EXPECT_TRUE(run.Frame());
    if (run.now_ms() < from_ms) continue;
    See(run, &o);
    if (finger < 0 || run.now_ms() < fingerFrom_ms) continue;
    for (const sim::TrueContact &c : run.panel().truth((uint64_t)(run.now_ms() * 1e6))) {
      if (c.id != finger) continue;
      ++o.fingerFrames;
      const double fx = c.x_px / s.panel.display_w * kPanelWmm;
      const double fy = c.y_px / s.panel.display_h * kPanelHmm;
      bool seen = false;
      if (run.out().numFrames == 0) continue;
      const vexa_output_frame &f = run.out().frames[run.out().numFrames - 1];
      for (int k = 0; k < f.numTouch; ++k) {
        const double d = std::hypot(f.touches[k].x / kReportW * kPanelWmm - fx,
                                    f.touches[k].y / kReportH * kPanelHmm - fy);
        o.worstMm = std::max(o.worstMm, d);
        seen = true;
      }
      o.fingerSeen += seen;
    }
  }
  return o;
}

std::unique_ptr<vexa_config> Config() {
  std::unique_ptr<vexa_config> c = detection_test::default_library_config();
  EXPECT_NE(c, nullptr);
  return c;
}

void Print(const char *what, const Outcome &o) {
  std::printf("  %-40s %4d frames: %4d with a touch, %4d held back, palm flag on %4d, water on %4d",
              what, o.frames, o.touchFrames, o.held, o.palmFrames, o.waterFrames);
  if (o.fingerFrames > 0) {
    std::printf(", finger reported on %d of %d, at most %.1f mm off", o.fingerSeen, o.fingerFrames,
                o.worstMm);
  }
  std::printf("\n");
}

sim::Scenario Laid(sim::ContactKind kind, double size, uint64_t seed) {
  sim::Scenario s;
  s.seed = seed;
  s.duration_ms = 2500;
  s.add_contact(kind, size, 1).at(500, 1000, 520).at(2000, 1040, 560).lift(2000);
  return s;
}

}  // namespace

/* A palm, and a whole hand laid flat, from the moment they land until they lift. */
TEST(RejectionOnThePanel, APalmLaidOnTheScreenProducesNoTouch) {
  struct Case {
    const char *name;
    sim::Scenario scenario;
  } cases[] = {{"palm of 30 mm", Laid(sim::ContactKind::Palm, 30, 21)},
               {"palm of 45 mm", Laid(sim::ContactKind::Palm, 45, 22)},
               {"hand laid flat", Laid(sim::ContactKind::Hand, 10, 23)}};
  std::unique_ptr<vexa_config> config = Config();
  for (const Case &c : cases) {
    const Outcome on = RunScenario(c.scenario, *config, 400, 2400);
    vexa_config off = *config;
    off.palm.enable = 0;
    const Outcome without = RunScenario(c.scenario, off, 400, 2400);
    Print(c.name, on);
    Print("  without palm rejection", without);
    EXPECT_EQ(on.touchFrames, 0) << c.name;
    EXPECT_GE(on.palmFrames, 150) << c.name << ": rejected as a palm";
    EXPECT_GT(without.touchFrames, 100) << c.name << ": reported without the rejection";
  }
}

/* Drops that leave a weak signal along their lines: water is declared and nothing is reported.
 * Without the water handling their lines give ghost touches. */
TEST(RejectionOnThePanel, WaterDropsProduceNoTouch) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("wet", &s));
  s.contacts.pop_back(); /* the drops alone */
  std::unique_ptr<vexa_config> config = Config();
  const Outcome on = RunScenario(s, *config, 280, 1990);
  vexa_config off = *config;
  off.water.enable = 0;
  const Outcome without = RunScenario(s, off, 280, 1990);
  Print("two drops", on);
  Print("  without water detection", without);
  EXPECT_EQ(on.touchFrames, 0);
  EXPECT_GE(on.waterFrames, on.frames - 4) << "water from the frame the drops land";
  EXPECT_GT(without.touchFrames, 100);

  /* The drop of the older model, which only lowers its own nodes, never looked like a touch. */
  sim::Scenario plain;
  ASSERT_TRUE(sim::builtin_scenario("water", &plain));
  plain.contacts.pop_back();
  const Outcome dry = RunScenario(plain, *config, 0, 990);
  Print("a drop without line signal", dry);
  EXPECT_EQ(dry.touchFrames, 0);
}

/* The finger of the "wet" scenario runs along the row of the first drop and right through it,
 * while the drops declare water: it is reported on every frame, close to where it is. */
TEST(RejectionOnThePanel, AFingerThroughAWaterDropIsStillReported) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("wet", &s));
  std::unique_ptr<vexa_config> config = Config();
  /* Down at 900 ms; reported from the fourth frame on, one frame later than on a dry panel. */
  const Outcome o = RunScenario(s, *config, 900, 1790, 2, 930);
  Print("a finger through a drop", o);
  EXPECT_EQ(o.fingerSeen, o.fingerFrames);
  EXPECT_GT(o.fingerFrames, 90);
  EXPECT_LT(o.worstMm, 3.0);
  EXPECT_EQ(o.waterFrames, o.frames);
}

/* Fingers alone, still, moving, crossing, in pairs: neither water nor a palm is declared, so
 * neither holds a finger back. */
TEST(RejectionOnThePanel, FingersAloneAreNeitherWaterNorPalm) {
  std::unique_ptr<vexa_config> config = Config();
  for (const char *name : {"tap", "hold", "swipe", "curve", "pinch", "cross", "flick"}) {
    sim::Scenario s;
    ASSERT_TRUE(sim::builtin_scenario(name, &s)) << name;
    const Outcome o = RunScenario(s, *config, 0, s.duration_ms);
    EXPECT_EQ(o.waterFrames, 0) << name;
    EXPECT_EQ(o.palmFrames, 0) << name;
    EXPECT_GT(o.touchFrames, 0) << name;
  }
}
