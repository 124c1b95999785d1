/* Per-frame work of the environment governor (the noise history and one state-machine step,
 * on the common touched frame, on a frame whose history maximum leaves the ring, and on a
 * measured survey frame) and of the charger-noise detection on a 21 x 40 Q4 frame with a touch
 * (clean, moderate noise on the line itself, strong noise through a bank of six kernels). */
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "charger_setup.h"
#include "env_gov.h"
#include "gov_config.h"
#include "vexa_charger_noise.h"

namespace {

constexpr int kSurveyRows = 30;

/* A governor made and reset from the tests' settings. */
struct Governor {
  explicit Governor(bool searching) : cfg(new vexa_config) {
    gov_test::fill_governor_config(*cfg);
    cfg->envGov.searchEnable = searching ? 1 : 0;
    env_gov_create(&s, cfg.get());
    env_gov_reset(s, cfg.get());
    std::memset(&req, 0, sizeof req);
  }
  ~Governor() { env_gov_destroy(&s); }
  /* One touched mutual frame at index 1, as the library hands it on. */
  void Touched(uint32_t clock, uint16_t level) {
    EstNoiseCategoryFromCnsl(s, cfg.get(), level, 800, clock, 1);
    env_gov_frame_info info;
    std::memset(&info, 0, sizeof info);
    info.clock = clock;
    info.amplitude = 800;
    info.sensingLevel = level;
    info.frameType = VEXA_FRAME_TYPE_MUTUAL;
    info.scanMode = VEXA_SCAN_MODE_MUTUAL;
    info.opPointIndex = 1;
    info.frameByte = 2;
    info.frameScore = 100;
    env_gov_process(s, &info, &req);
  }
  std::unique_ptr<vexa_config> cfg;
  env_gov_state *s = nullptr;
  vexa_afe_request req;
};

/* A touched frame with a quiet history: what nearly every frame costs. */
void BM_GovernorTouchedFrame(benchmark::State &state) {
  Governor g(true);
  uint32_t clock = 0;
  for (auto _ : state) {
    ++clock;
    g.Touched(clock, (uint16_t)(20 + (clock * 7) % 50));
    benchmark::DoNotOptimize(g.req);
  }
}
BENCHMARK(BM_GovernorTouchedFrame);

/* Falling levels: every frame overwrites the maximum and searches the full ring again. */
void BM_GovernorMaximumLeavesTheRing(benchmark::State &state) {
  Governor g(false);
  uint32_t clock = 0;
  for (auto _ : state) {
    ++clock;
    g.Touched(clock, (uint16_t)(60000 - clock % 60000));
    benchmark::DoNotOptimize(g.req);
  }
}
BENCHMARK(BM_GovernorMaximumLeavesTheRing);

/* A survey frame of 30 x 40 noise samples measured at its candidate. */
void BM_GovernorSurveyFrame(benchmark::State &state) {
  Governor g(true);
  std::vector<int16_t> noise(kSurveyRows * charger_test::kCols);
  for (size_t k = 0; k < noise.size(); ++k) noise[k] = (int16_t)((k * 37) % 81 - 40);
  env_gov_frame_info info;
  std::memset(&info, 0, sizeof info);
  info.frameType = VEXA_FRAME_TYPE_NOISE_SENSING;
  info.scanMode = VEXA_SCAN_MODE_NOISE_SENSING;
  info.noiseSamples = noise.data();
  info.rows = kSurveyRows;
  info.columns = charger_test::kCols;
  for (auto _ : state) {
    g.s->searchState = ENV_GOV_MEASURING;
    g.s->listPosition = 0;
    g.s->tableSlot = 0;
    g.s->candidate = 0;
    g.s->sentCount = 4;
    g.s->firstMeasurement = 1;
    ++info.clock;
    env_gov_process(g.s, &info, &g.req);
    benchmark::DoNotOptimize(g.s->bestMetric);
  }
}
BENCHMARK(BM_GovernorSurveyFrame);

void detection(benchmark::State &state, int32_t noise, int8_t category) {
  std::unique_ptr<vexa_config> cfg(new vexa_config);
  charger_test::fill_charger_config(*cfg);
  vexa_cfg_charger &c = cfg->charger;
  c.acceptRatio = 0.01f;
  /* Six scales, the half-lengths of the straight-line filters among them. */
  const vexa_cfg_charger_filter bank[] = {{1.0f, 1}, {1.5f, 2}, {2.0f, 3},
                                          {3.0f, 5}, {4.0f, 7}, {5.0f, 9}};
  c.filterCount = 6;
  for (int e = 0; e < 6; ++e) c.filters[e] = bank[e];
  vexa_charger_noise_state st;
  std::memset(&st, 0, sizeof st);
  vexa_charger_noise_handler_create(&st, &cfg->charger, charger_test::kRows, charger_test::kCols);
  vexa_charger_noise_reset(&st, &cfg->detection, &cfg->charger);
  std::vector<int32_t> img = charger_test::to_columns(charger_test::touch_with_noise(noise));
  vexa_charger_noise_info info;
  std::memset(&info, 0, sizeof info);
  info.image = img.data();
  info.maximum = 14000;
  info.maxIndex = 20 * charger_test::kRows + 8;
  info.minimum = -noise;
  info.noiseCategory = category;
  for (auto _ : state) {
    st.frameClock += 1; /* the touch stays put: the motion gate is open from the third frame */
    benchmark::DoNotOptimize(vexa_charger_noise_detection(&st, &info));
  }
  vexa_charger_noise_handler_destroy(&st);
}

void BM_ChargerDetectionCleanTouch(benchmark::State &state) { detection(state, 0, 0); }
void BM_ChargerDetectionLineNoise(benchmark::State &state) { detection(state, 1000, 0); }
void BM_ChargerDetectionKernelBank(benchmark::State &state) { detection(state, 5000, 4); }
BENCHMARK(BM_ChargerDetectionCleanTouch);
BENCHMARK(BM_ChargerDetectionLineNoise);
BENCHMARK(BM_ChargerDetectionKernelBank);

}  // namespace

BENCHMARK_MAIN();
