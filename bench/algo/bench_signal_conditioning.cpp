// Signal conditioning of one frame (baseline subtraction, normalisation, noise level, panel
// data processing with its filters, baseline update, history and reset checks) on frames of
// the realistic simulated panel, with the default configuration: an untouched panel, a held
// finger, and a charger that the temporal filter works against.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "library_setup.h"
#include "sim_panel.h"
#include "vexa.h"
#include "vexa_context.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

namespace {

constexpr int kRows = 21, kCols = 40, kNoise = 3;
constexpr int kNodes = kRows * kCols, kSamples = (kRows + kNoise) * kCols;
constexpr int kFrames = 64;
constexpr uint64_t kFrameNs = 8333000;

struct Scene {
  bool finger = false;
  bool charger = false;
  uint8_t category = 0; /* the governor's noise category for the temporal filter */
  bool normalise = false;
};

struct Conditioning {
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  std::unique_ptr<vexa_output_area> area{new vexa_output_area};
  std::vector<std::vector<int16_t>> frames;
  vexa_frame_input in{};
  vexa_context *ctx = nullptr;

  explicit Conditioning(const Scene &scene) {
    sim::Scenario s;
    s.duration_ms = 1e6;
    if (scene.finger) {
      s.add_contact(sim::ContactKind::Finger, 9.0, 1.0).at(0, 20.5 * 2025 / 40, 10.5 * 1080 / 21);
    }
    if (scene.charger) s.noise.push_back(sim::FreqNoise{0, -1, 100, 15, {362}});
    sim::Panel panel(s);
    sim::ScanRequest req;
    req.burst_khz = 362;
    req.mutual_rows = kRows;
    req.noise_rows = kNoise;
    sim::ScanSignals sig;
    for (int f = 0; f < kFrames; ++f) {
      req.t_ns = 1000000 + (uint64_t)f * kFrameNs;
      panel.sample(req, &sig);
      std::vector<int16_t> frame(sig.mutual);
      frame.insert(frame.end(), sig.noise.begin(), sig.noise.end());
      frames.push_back(frame);
    }
    if (config == nullptr) return;
    if (scene.normalise) {
      config->baseline.normEnable = 1;
      config->baseline.normalizeFactor = 16;
      config->baseline.opPointMaps[0].reference = 1024;
      for (int k = 0; k < kNodes; ++k) config->baseline.opPointMaps[0].nodeValues[k] = 1000;
    }
    std::memset(area.get(), 0, sizeof(vexa_output_area));
    in.frameType = VEXA_FRAME_TYPE_MUTUAL;
    in.scanMode = VEXA_SCAN_MODE_MUTUAL;
    in.reportRate = 120;
    in.modeByte = 2;
    if (vexa_init(config.get(), &ctx) != 0) {
      ctx = nullptr;
      return;
    }
    /* The capture and the warm-up, through the per-frame driver. */
    for (int f = 0; f < 150; ++f) Frame(f, false);
    ctx->envGov->category = scene.category;
  }
  ~Conditioning() {
    if (ctx != nullptr) vexa_destroy(ctx, 0);
  }

  /* The driver's part of a frame, then signal conditioning alone or the whole frame. */
  void Frame(int f, bool conditioningOnly) {
    in.samples = frames[(size_t)(f % kFrames)].data();
    in.timestamp += kFrameNs / 1000;
    in.frameId += 1;
    if (!conditioningOnly) {
      vexa_process_frame(ctx, &in, &area->output, nullptr);
      return;
    }
    std::memcpy(image, in.samples, kSamples * sizeof(int16_t));
    std::memcpy(sc_working_buffer, in.samples, kSamples * sizeof(int16_t));
    vexa_sc_output sc;
    std::memset(&sc, 0, sizeof sc);
    sc.out_delta = sc_working_buffer;
    tr.frame_id = (uint16_t)in.frameId;
    signal_conditioning(ctx, &in, &sc, &ctx->configuration);
    benchmark::DoNotOptimize(sc.consumed);
  }
};

void Run(benchmark::State &state, const Scene &scene) {
  Conditioning c(scene);
  if (c.ctx == nullptr) {
    state.SkipWithError("vexa_init failed");
    return;
  }
  int f = 0;
  for (auto _ : state) c.Frame(f++, true);
  state.SetItemsProcessed(state.iterations());
}

void BM_ConditioningUntouched(benchmark::State &state) { Run(state, Scene{}); }
void BM_ConditioningFinger(benchmark::State &state) { Run(state, Scene{true, false, 0, false}); }
void BM_ConditioningFingerNormalised(benchmark::State &state) {
  Run(state, Scene{true, false, 0, true});
}
void BM_ConditioningChargerFiltered(benchmark::State &state) {
  Run(state, Scene{true, true, 3, false});
}

BENCHMARK(BM_ConditioningUntouched);
BENCHMARK(BM_ConditioningFinger);
BENCHMARK(BM_ConditioningFingerNormalised);
BENCHMARK(BM_ConditioningChargerFiltered);

}  // namespace

BENCHMARK_MAIN();
