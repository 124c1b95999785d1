// One call of each rejection path on a delta of the realistic simulated panel (the scan with
// the contacts less the scan without them), with the default configuration: the blob labeller
// and palm rejection on a palm, water detection and the legacy path's water rejection on two
// drops that load their lines, the two stuck-baseline checks on a finger.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "library_setup.h"
#include "sim_panel.h"
#include "vexa.h"
#include "vexa_panel_variants.h"
#include "vexa_palm_rejection.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"
#include "vexa_water_detection.h"
#include "vexa_water_rejection.h"

namespace {

constexpr int kRows = 21, kCols = 40, kNodes = kRows * kCols;
constexpr uint64_t kMs = 1000000;

enum class Scene { Palm, Wet, Finger };

std::vector<int16_t> Delta(Scene scene) {
  sim::Scenario s;
  s.duration_ms = 1000;
  auto place = [&s](sim::ContactKind kind, double size, double col, double row, double spread) {
    sim::ContactSpec &c = s.add_contact(kind, size, 1);
    c.line_spread = spread;
    c.at(0, col * 2025 / kCols, row * 1080 / kRows).lift(500);
  };
  switch (scene) {
    case Scene::Palm: place(sim::ContactKind::Palm, 45, 20.5, 10.5, 0); break;
    case Scene::Wet:
      place(sim::ContactKind::Water, 10, 13.5, 6.5, 1.5);
      place(sim::ContactKind::Water, 8, 29.5, 14.5, 1.5);
      break;
    case Scene::Finger: place(sim::ContactKind::Finger, 9, 20.5, 10.5, 0); break;
  }
  sim::Panel panel(s);
  sim::ScanRequest req;
  req.burst_khz = 362;
  req.mutual_rows = kRows;
  req.noise_rows = 0;
  sim::ScanSignals on, off;
  req.t_ns = 250 * kMs;
  panel.sample(req, &on);
  req.t_ns = 750 * kMs;
  panel.sample(req, &off);
  std::vector<int16_t> d(kNodes);
  for (int k = 0; k < kNodes; ++k) d[(size_t)k] = (int16_t)(on.mutual[(size_t)k] - off.mutual[(size_t)k]);
  return d;
}

/* The library with the default configuration, for its runtime record and configuration. */
struct Library {
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  vexa_context *ctx = nullptr;
  Library() {
    if (config != nullptr && vexa_init(config.get(), &ctx) != 0) ctx = nullptr;
  }
  ~Library() {
    if (ctx != nullptr) vexa_destroy(ctx, 0);
  }
  bool ok(benchmark::State &state) const {
    if (ctx == nullptr) state.SkipWithError("vexa_init failed");
    return ctx != nullptr;
  }
};

void BM_BlobSearchPalm(benchmark::State &state) {
  Library lib;
  if (!lib.ok(state)) return;
  const std::vector<int16_t> d = Delta(Scene::Palm);
  uint8_t labels[kNodes], ids[VEXA_PALM_BLOBS];
  uint16_t sizes[VEXA_PALM_BLOBS];
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        blob_search(d.data(), labels, ids, sizes, kRows, kCols, lib.config->palm.blobThreshold, INT16_MIN, 1));
  }
}

void BM_PalmRejectionPalm(benchmark::State &state) {
  Library lib;
  if (!lib.ok(state)) return;
  const std::vector<int16_t> d = Delta(Scene::Palm);
  std::vector<int16_t> work(d);
  for (auto _ : state) {
    std::memcpy(work.data(), d.data(), sizeof(int16_t) * kNodes);
    tr.frame_id = (uint16_t)(tr.frame_id + 1u);
    benchmark::DoNotOptimize(palm_rejection(work.data(), lib.config->palm.blobThreshold, lib.config.get()));
  }
  state.counters["palm_flag"] = tr.palm_flag;
}

/* On the drops the search stops at the first water-like node; on a finger it finds none. */
void WaterDetection(benchmark::State &state, Scene scene) {
  Library lib;
  if (!lib.ok(state)) return;
  const std::vector<int16_t> d = Delta(scene);
  vexa_sc_output sc;
  std::memset(&sc, 0, sizeof sc);
  for (auto _ : state) {
    vexa_water_detection_frame(d.data(), &sc, lib.config.get());
    benchmark::DoNotOptimize(sc.water);
  }
  state.counters["water"] = sc.water;
}
void BM_WaterDetectionWet(benchmark::State &state) { WaterDetection(state, Scene::Wet); }
void BM_WaterDetectionFinger(benchmark::State &state) { WaterDetection(state, Scene::Finger); }

/* The water map, its blobs and the rejection, as the legacy path runs them with water on. */
void BM_WaterRejectionWet(benchmark::State &state) {
  Library lib;
  if (!lib.ok(state)) return;
  const std::vector<int16_t> d = Delta(Scene::Wet);
  const vexa_cfg_water &w = lib.config->water;
  std::vector<int16_t> work(d);
  uint8_t labels[kNodes], ids[VEXA_PALM_BLOBS];
  uint16_t sizes[VEXA_PALM_BLOBS];
  for (auto _ : state) {
    std::memcpy(work.data(), d.data(), sizeof(int16_t) * kNodes);
    generate_water_map(work.data(), w.mapDivisorLimit, w.mapFloor, lib.config.get());
    const int32_t n = blob_search(water_map, labels, ids, sizes, kRows, kCols, 0, 0, 1);
    blob_based_water_rejection(work.data(), water_map, labels, n, lib.config.get());
    benchmark::DoNotOptimize(labels[0]);
  }
}

void Stuck(benchmark::State &state, uint16_t (*check)(int16_t *, const vexa_config *)) {
  Library lib;
  if (!lib.ok(state)) return;
  const std::vector<int16_t> d = Delta(Scene::Finger);
  std::vector<int16_t> work(d);
  for (auto _ : state) {
    std::memcpy(work.data(), d.data(), sizeof(int16_t) * kNodes);
    benchmark::DoNotOptimize(check(work.data(), lib.config.get()));
  }
}
void BM_StuckCheckReVoFinger(benchmark::State &state) { Stuck(state, checkStuck_Baseline_ReVO_Vendrel); }
void BM_StuckCheckSharpV1Finger(benchmark::State &state) {
  Stuck(state, checkStuck_Baseline_Sharp_Vendrel_v1);
}

BENCHMARK(BM_BlobSearchPalm);
BENCHMARK(BM_PalmRejectionPalm);
BENCHMARK(BM_WaterDetectionWet);
BENCHMARK(BM_WaterDetectionFinger);
BENCHMARK(BM_WaterRejectionWet);
BENCHMARK(BM_StuckCheckReVoFinger);
BENCHMARK(BM_StuckCheckSharpV1Finger);

}  // namespace

BENCHMARK_MAIN();
