/* The governor's settings for its tests and benchmark, close to the default configuration:
 * noise mode 0 with 2 classes of 4 operating points (default index 0), touch threshold 300,
 * categories 0..4 above 100, 150, 250 and 400, a search wanted after 4 levels above 150. */
#ifndef ENV_GOV_CONFIG_H
#define ENV_GOV_CONFIG_H

#include <cstring>

#include "vexa_config.h"

namespace gov_test {

inline void fill_governor_config(vexa_config &cfg) {
  std::memset(&cfg, 0, sizeof cfg);
  vexa_cfg_power_mode_op_pts &active = cfg.envGov.powerModeOpPts[2];
  active.supported = 1;
  active.noiseHandlingMode[0] = {2, 4};
  vexa_envgov_config &g = cfg.envGov;
  g.searchEnable = 1;
  g.returnAllowed = 1;
  g.fallBack = 1;
  g.mode1Level = 100000;
  g.classUpMetric = 150;
  g.quietBest = 60;
  g.minMargin = 20;
  g.marginFactor = 0.5f;
  g.shuffleAgeMs = 1000;     /* 120 ticks */
  g.searchIntervalMs = 5000; /* 600 ticks */
  g.returnDelayMs = 10000;   /* 1200 ticks */
  g.moveScore = 0;
  g.quietLevel = 100;
  g.quietFrames = 5;
  g.stopEarly = 0;
  g.refFactor = 0.5f;
  g.minRefMargin = 50;
  g.fallBackThreshold = 300;
  g.moveAmplitude = 300;
  g.historyLevelB = 150;
  g.historyCountB = 4;
  g.historyLevelA = 100;
  g.historyCountA = 20;
  cfg.detection.touchThreshold = 300;
  cfg.charger.categoryThr3 = 100;
  cfg.charger.categoryThr2 = 150;
  cfg.charger.categoryThr1 = 250;
  cfg.charger.categoryThr0 = 400;
}

}  // namespace gov_test

#endif /* ENV_GOV_CONFIG_H */
