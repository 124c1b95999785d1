// One untouched frame of the 21 x 40 panel with 3 noise lines through vexa_process_frame, as
// the framework hands it over: a delta-frame buffer always, the visualisation packet only
// while logging is on. The frames carry a few counts of noise around a flat baseline.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "lib_config.h"
#include "vexa.h"
#include "vexa_visualization.h"

namespace {

using lib_test::kCols;
using lib_test::kNodes;
using lib_test::kSamples;
// The frames are built once and cycled, so the timed loop pays nothing for the random noise; frame
// 16 reads the samples of frame 0 again.
constexpr int kFrames = 16;

struct Library {
  std::unique_ptr<vexa_config> config = lib_test::make_config();
  std::unique_ptr<vexa_output_area> area{new vexa_output_area};
  std::vector<std::vector<int16_t>> frames;
  std::vector<int16_t> delta = std::vector<int16_t>(kNodes);
  std::vector<uint8_t> packet;
  vexa_frame_input in{};
  vexa_context *ctx = nullptr;

  Library() {
    config->baseline.updatePeriod = 4;
    config->baseline.scorePeriod = 16;
    // The fixed seed repeats the same noise from run to run, which keeps timings comparable.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int f = 0; f < kFrames; ++f) {
      std::vector<int16_t> s(kSamples);
      // A ramp of 3 counts per column under the noise: column 0 stays within 1994 to 2006, column
      // 39 within 2111 to 2123. The noise lines get the same ramp.
      for (int k = 0; k < kSamples; ++k) s[k] = (int16_t)(2000 + (k % kCols) * 3 + noise(rng));
      frames.push_back(s);
    }
    std::memset(area.get(), 0, sizeof(vexa_output_area));
    in.frameType = VEXA_FRAME_TYPE_MUTUAL;
    in.scanMode = VEXA_SCAN_MODE_MUTUAL;
    in.reportRate = 120;
    in.modeByte = 2;
    in.uxFlags = VEXA_UX_GRIP_REJECTION;
    if (vexa_init(config.get(), &ctx) != 0) ctx = nullptr;
    // The packet size is asked of the context, so this has to follow a successful vexa_init;
    // otherwise the packet stays empty.
    if (ctx != nullptr) packet.resize((size_t)vexa_get_visualization_packet_size(ctx));
  }
  ~Library() {
    if (ctx != nullptr) vexa_destroy(ctx, 0);
  }
  // Needs a non-null ctx. Time and frame number advance on each call whatever i is, so repeated
  // samples still arrive as new frames; 8333 microseconds matches the report rate of 120.
  void Frame(int i, vexa_visualization *viz) {
    in.samples = frames[i % kFrames].data();
    in.timestamp += 8333;
    in.frameId += 1;
    vexa_process_frame(ctx, &in, &area->output, viz);
  }
};

void Run(benchmark::State &state, uint32_t mask) {
  Library lib;
  if (lib.ctx == nullptr) {
    state.SkipWithError("vexa_init failed");
    return;
  }
  vexa_set_visualization_mask(lib.ctx, mask);
  vexa_visualization viz = {lib.delta.data(), mask != 0 ? lib.packet.data() : nullptr};
  // Run ahead of the loop so that its cost stays out of the figures.
  lib.Frame(0, &viz);  // the capture frame
  int i = 1;
  for (auto _ : state) {
    lib.Frame(i++, &viz);
    benchmark::DoNotOptimize(lib.area->output.numFrames);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_ProcessFrameNoTouch(benchmark::State &state) { Run(state, 0); }
void BM_ProcessFrameNoTouchWithPacket(benchmark::State &state) {
  Run(state, VEXA_STAGE_BASELINE | VEXA_STAGE_BASELINE_SCORE);
}

BENCHMARK(BM_ProcessFrameNoTouch);
BENCHMARK(BM_ProcessFrameNoTouchWithPacket);

}  // namespace

BENCHMARK_MAIN();
