/* Signal conditioning on the realistic simulated panel, behind the real HAL, with the default
 * configuration: slow drift is followed, a held finger stays, a discharge leaves a clean
 * baseline, charger noise raises the noise level and the temporal filter calms the delta. The
 * figures the checks rest on are printed. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "panel_run.h"
#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

using namespace panel_run;

namespace {

/* The finger of these checks rests on node (10, 20), away from the panel's edges. */
constexpr int kFingerRow = 10;
constexpr int kFingerCol = 20;
/* The warm-up after the first capture (entry 0x508 frames at 120 Hz). */
constexpr double kWarmUpMs = 1000;

sim::Scenario Quiet(double duration_ms, uint64_t seed) {
  sim::Scenario s;
  s.seed = seed;
  s.duration_ms = duration_ms;
  return s;
}

void HoldFinger(sim::Scenario *s, double down_ms, double up_ms) {
  s->add_contact(sim::ContactKind::Finger, 9.0, 1.0)
      .at(down_ms, (kFingerCol + 0.5) * kColPx, (kFingerRow + 0.5) * kRowPx)
      .lift(up_ms);
}

struct Extremes {
  int max = INT32_MIN;
  int min = INT32_MAX;
  double mean = 0;
};

Extremes Of(const int16_t *delta) {
  Extremes e;
  for (int k = 0; k < kNodes; ++k) {
    e.max = std::max(e.max, (int)delta[k]);
    e.min = std::min(e.min, (int)delta[k]);
    e.mean += delta[k];
  }
  e.mean /= kNodes;
  return e;
}

int At(const int16_t *delta, int row, int col) { return delta[row * kCols + col]; }

/* Signal-weighted centre of the 5 x 5 nodes around the finger, in display pixels. */
void Centroid(const int16_t *delta, double *x, double *y) {
  double sum = 0, sx = 0, sy = 0;
  for (int r = kFingerRow - 2; r <= kFingerRow + 2; ++r) {
    for (int c = kFingerCol - 2; c <= kFingerCol + 2; ++c) {
      const double v = std::max(0, At(delta, r, c));
      sum += v;
      sx += v * (c + 0.5) * kColPx;
      sy += v * (r + 0.5) * kRowPx;
    }
  }
  *x = sum > 0 ? sx / sum : 0;
  *y = sum > 0 ? sy / sum : 0;
}

double Deviation(const std::vector<double> &v) {
  double m = 0, s = 0;
  for (double x : v) m += x / v.size();
  for (double x : v) s += (x - m) * (x - m) / v.size();
  return std::sqrt(s);
}

/* Counts the captures of a run: frames_since_reset drops back to 0. */
struct Captures {
  uint16_t last = 0;
  int count = 0;
  int lastFrame = -1;
  void See(int frame) {
    if (tr.frames_since_reset < last || (tr.frames_since_reset == 0 && last == 0 && frame == 0)) {
      ++count;
      lastFrame = frame;
    }
    last = tr.frames_since_reset;
  }
};

}  // namespace

/* 30 counts of drift over 60 s on an untouched panel: with the baseline following it no node of
 * the delta handed to the touch pipeline reaches the touch threshold; without, the whole panel
 * sits 30 counts high. */
TEST(ConditioningOnThePanel, SlowDriftLeavesNoGhostTouch) {
  sim::Scenario s = Quiet(62000, 11);
  s.panel.drift = 30;
  s.panel.drift_period_s = 240; /* a quarter period: 0 to 30 counts in 60 s */
  struct Case {
    bool tracking;
    Extremes end;
    int worst = INT32_MIN;
    int touchFrames = 0;
  } cases[2] = {{true, {}}, {false, {}}};
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  ASSERT_NE(config, nullptr);
  for (Case &c : cases) {
    PanelRun run(s, *config);
    if (!c.tracking) {
      /* The frame after the capture, with the baseline update switched off. */
      run.Frame();
      uint32_t length = 0;
      ASSERT_EQ(vexa_exec_command(run.ctx(), VEXA_CMD_ENABLE_BASELINE_UPDATE, 0, nullptr, 0,
                                  &length), 0);
    }
    double endMean = 0;
    int endFrames = 0;
    while (run.now_ms() < 61000) {
      ASSERT_TRUE(run.Frame());
      if (run.now_ms() < kWarmUpMs) continue;
      const Extremes e = Of(run.delta());
      c.worst = std::max(c.worst, e.max);
      c.touchFrames += tr.touch_flag;
      if (run.now_ms() >= 60000) {
        endMean += e.mean;
        ++endFrames;
      }
    }
    c.end.mean = endMean / endFrames;
    std::printf("  drift 30 counts / 60 s, baseline update %s: delta mean at 60 s %.1f, "
                "largest node %d, frames above the touch threshold %d\n",
                c.tracking ? "on " : "off", c.end.mean, c.worst, c.touchFrames);
  }
  EXPECT_EQ(cases[0].touchFrames, 0) << "a ghost touch";
  EXPECT_LT(cases[0].worst, config->detection.touchThresholdNormal);
  EXPECT_LT(std::abs(cases[0].end.mean), 5.0) << "the baseline follows the drift";
  EXPECT_GT(cases[1].end.mean, 25.0) << "the panel did drift";
}

/* A firm finger held for 10 s keeps its signal, and leaves no imprint when it lifts. */
TEST(ConditioningOnThePanel, AFingerHeldTenSecondsIsNotAbsorbed) {
  sim::Scenario s = Quiet(14000, 12);
  HoldFinger(&s, 2000, 12000);
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  ASSERT_NE(config, nullptr);
  PanelRun run(s, *config);
  Captures captures;
  double early = 0, late = 0;
  int earlyFrames = 0, lateFrames = 0, afterMin = INT32_MAX, afterMax = INT32_MIN;
  for (int f = 0; run.now_ms() < 14000; ++f) {
    ASSERT_TRUE(run.Frame());
    captures.See(f);
    const double t = run.now_ms();
    const int peak = At(run.delta(), kFingerRow, kFingerCol);
    if (t >= 2500 && t < 3000) {
      early += peak;
      ++earlyFrames;
    } else if (t >= 11500 && t < 12000) {
      late += peak;
      ++lateFrames;
    } else if (t >= 12100) {
      const Extremes e = Of(run.delta());
      afterMin = std::min(afterMin, e.min);
      afterMax = std::max(afterMax, e.max);
    }
  }
  early /= earlyFrames;
  late /= lateFrames;
  std::printf("  finger held 10 s: peak %.0f after 0.5 s, %.0f after 9.5 s (%.1f%%); after the "
              "lift the delta lies in %d..%d; captures %d\n",
              early, late, 100.0 * late / early, afterMin, afterMax, captures.count);
  EXPECT_GT(early, 400.0);
  EXPECT_GE(late, 0.95 * early) << "the finger is being absorbed";
  EXPECT_GT(afterMin, -config->detection.touchThresholdNormal) << "an imprint of the finger";
  EXPECT_LT(afterMax, config->detection.touchThresholdNormal);
  EXPECT_EQ(captures.count, 1) << "only the first frame is captured";
}

/* A discharge during the capture puts its spikes into the baseline: the region decision takes a
 * clean baseline on its (0x520 + 1)-th check in a row, the checks 0x512 frames apart and the
 * first once the noise level has fallen back below 0x513 (one level a frame). One while the
 * baseline tracks leaves it alone. */
TEST(ConditioningOnThePanel, AnEsdHitIsFollowedByACleanBaseline) {
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  ASSERT_NE(config, nullptr);
  /* The discharge's noise-line spikes would raise the governor's noise category, whose
   * temporal filter then carries the spikes on for a while: the category stays 0 here, so
   * that only the baseline decisions are seen. */
  config->charger.categoryThr3 = 0xFFFF;
  const vexa_cfg_baseline &b = config->baseline;
  const int limit = (b.regionResetFrames + 2) * b.scorePeriod + VEXA_NOISE_LEVEL_MAX;
  struct Case {
    const char *name;
    double esdMs;
    int expectedCaptures;
  } cases[] = {{"during the capture", 0, 2}, {"while tracking", 3000, 1}};
  for (const Case &c : cases) {
    sim::Scenario s = Quiet(6000, 13);
    s.esds.push_back(sim::EsdEvent{c.esdMs, 25, false});
    PanelRun run(s, *config);
    Captures captures;
    int endFrame = -1;
    uint8_t reasons = 0;
    std::vector<int32_t> before;
    std::vector<int> worst; /* of every frame */
    for (int f = 0; run.now_ms() < 6000; ++f) {
      ASSERT_TRUE(run.Frame());
      captures.See(f);
      const double t = run.now_ms();
      if (t < c.esdMs) before.assign(baseline, baseline + kNodes);
      if (endFrame < 0 && t >= c.esdMs + 25) endFrame = f;
      if (captures.lastFrame > 0 && f == captures.lastFrame) reasons = tr.reset_reasons;
      const Extremes e = Of(run.delta());
      worst.push_back(std::max(e.max, -e.min));
    }
    /* From the frame after the discharge, or after the capture that replaced its baseline. */
    int worstAfter = 0, worstBefore = 0;
    const size_t clean = (size_t)std::max(endFrame, captures.lastFrame) + 2;
    for (size_t f = (size_t)std::max(endFrame, 0) + 1; f < worst.size(); ++f) {
      if (f >= clean) {
        worstAfter = std::max(worstAfter, worst[f]);
      } else {
        worstBefore = std::max(worstBefore, worst[f]);
      }
    }
    if (c.expectedCaptures == 2) {
      std::printf("  ESD during the capture: the delta reaches +-%d on the spiked baseline; a "
                  "clean capture %d frames after the discharge (limit %d, reasons 0x%x); "
                  "afterwards the delta stays within +-%d\n",
                  worstBefore, captures.lastFrame - endFrame, limit, reasons, worstAfter);
    } else {
      std::printf("  ESD while tracking: captures %d; from the next frame on the delta stays "
                  "within +-%d\n", captures.count, worstAfter);
    }
    EXPECT_EQ(captures.count, c.expectedCaptures) << c.name;
    EXPECT_LT(worstAfter, config->detection.touchThresholdNormal) << c.name;
    if (c.expectedCaptures == 2) {
      EXPECT_LE(captures.lastFrame - endFrame, limit) << c.name;
    } else {
      int moved = 0;
      for (int k = 0; k < kNodes; ++k) moved = std::max(moved, std::abs(baseline[k] - before[k]) / 2);
      EXPECT_LT(moved, 20) << "the spikes reached the baseline";
    }
  }
}

/* A charger on the operating point's frequency: the noise level rises from the noise lines,
 * and the temporal filter of the category the governor derives from them calms the finger's
 * centre. */
TEST(ConditioningOnThePanel, ChargerNoiseRaisesTheNoiseLevelAndTheTemporalFilterLowersJitter) {
  sim::Scenario s = Quiet(7000, 14);
  HoldFinger(&s, 500, 6500);
  s.noise.push_back(sim::FreqNoise{2000, 5000, 100, 15, {362}});
  struct Case {
    uint8_t category;
    double jitterX = 0, jitterY = 0, quietX = 0;
    int levelBefore = 0, levelAfter = 0, noisyFrames = 0, frames = 0, topLevel = 0;
  } cases[2] = {{0}, {3}};
  for (Case &c : cases) {
    std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  ASSERT_NE(config, nullptr);
    /* The governor's categories of the sensing level: every level 0, or up to 3 above 100. */
    vexa_cfg_charger &g = config->charger;
    g.categoryThr3 = c.category ? 100 : 60000;
    g.categoryThr2 = c.category ? 150 : 60000;
    g.categoryThr1 = c.category ? 200 : 60000;
    g.categoryThr0 = 60000;
    PanelRun run(s, *config);
    std::vector<double> xs, ys, qx;
    while (run.now_ms() < 6400) {
      const double t = run.now_ms();
      run.ctx()->envGov->category = (t >= 2000 && t < 5000) ? c.category : 0;
      ASSERT_TRUE(run.Frame());
      double x = 0, y = 0;
      Centroid(run.delta(), &x, &y);
      if (t >= 1000 && t < 2000) {
        qx.push_back(x);
        c.levelBefore = std::max(c.levelBefore, (int)tr.noise_level);
      } else if (t >= 2500 && t < 5000) {
        xs.push_back(x);
        ys.push_back(y);
        ++c.frames;
        c.noisyFrames += tr.noise_level >= 2;
        c.topLevel = std::max(c.topLevel, (int)tr.noise_level);
      } else if (t >= 5500) {
        c.levelAfter = std::max(c.levelAfter, (int)tr.noise_level);
      }
    }
    c.jitterX = Deviation(xs);
    c.jitterY = Deviation(ys);
    c.quietX = Deviation(qx);
    std::printf("  charger of 100 counts, noise category %d: noise level up to %d before, %d "
                "with %d%% of the frames at 2 or more, up to %d after; finger centre jitter "
                "x %.2f px, y %.2f px (quiet %.2f px)\n",
                c.category, c.levelBefore, c.topLevel, 100 * c.noisyFrames / c.frames,
                c.levelAfter, c.jitterX, c.jitterY, c.quietX);
  }
  for (const Case &c : cases) {
    EXPECT_LE(c.levelBefore, 1);
    EXPECT_GE(c.topLevel, 2);
    EXPECT_GT(c.noisyFrames, c.frames / 2);
    EXPECT_LE(c.levelAfter, 1);
  }
  EXPECT_GT(cases[0].jitterX, 2 * cases[0].quietX) << "the charger moves the centre";
  EXPECT_LT(cases[1].jitterX, 0.6 * cases[0].jitterX) << "the temporal filter";
}
