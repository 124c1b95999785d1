/* The tracking stage on touches that move every frame: report rate, history store, debouncing
 * of each hypothesis against the real assignment, selection, the map switch, velocity and the
 * back-end records; with two and ten touches, and with one or four hypotheses per frame. Then
 * a whole library frame (detection included) with two and ten fingers on the 21 x 40 panel. */
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "library_setup.h"
#include "tracking_stage.h"
#include "vexa_context.h"

namespace {

using tracking_test::Blob;

/* n touches spread over the display, each moving 6 pixels a frame along its own direction. */
std::vector<Blob> moving(int n, int frame) {
  std::vector<Blob> blobs;
  for (int k = 0; k < n; ++k) {
    Blob b;
    const double a = 0.6 * k;
    b.x = 200 + 170 * k + 6 * frame * std::cos(a);
    b.y = 300 + 60 * (k % 4) + 6 * frame * std::sin(a);
    blobs.push_back(b);
  }
  return blobs;
}

void BM_TrackingStage(benchmark::State &state) {
  const int touches = (int)state.range(0);
  tracking_test::TrackingStage stage;
  if (!stage.ok()) {
    state.SkipWithError("tracking stage not created");
    return;
  }
  stage.passes = (int32_t)state.range(1);
  // A cycle of 40 frames keeps every touch on the display.
  std::vector<std::vector<Blob>> frames;
  for (int f = 0; f < 40; ++f) frames.push_back(moving(touches, f < 20 ? f : 40 - f));
  for (int f = 0; f < 3; ++f) stage.frame(frames[(size_t)f]);
  size_t f = 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(stage.frame(frames[f]));
    f = (f + 1) % frames.size();
  }
  state.counters["reported"] = (double)stage.reported().nIDs;
}
BENCHMARK(BM_TrackingStage)->Args({2, 1})->Args({10, 1})->Args({10, 4})->ArgNames({"touches", "hyps"});

/* Fingers of 900 counts on the node grid, moving a tenth of a node a frame. */
void BM_LibraryFrameMovingFingers(benchmark::State &state) {
  const int fingers = (int)state.range(0);
  std::unique_ptr<vexa_config> config = detection_test::default_library_config();
  vexa_context *ctx = nullptr;
  if (config == nullptr || vexa_init(config.get(), &ctx) != 0) {
    state.SkipWithError("library not initialised");
    return;
  }
  constexpr int kRows = detection_test::kPanelRows, kCols = detection_test::kPanelCols;
  std::vector<std::vector<int16_t>> frames;
  for (int f = 0; f < 20; ++f) {
    std::vector<int16_t> s(detection_test::kPanelSamples, 0);
    for (int k = 0; k < fingers; ++k) {
      const double cx = 3 + 3.6 * k + 0.1 * (f < 10 ? f : 20 - f), cy = 4 + 4 * (k % 4);
      for (int y = 0; y < kRows; ++y) {
        for (int x = 0; x < kCols; ++x) {
          const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
          s[(size_t)(y * kCols + x)] = (int16_t)(s[(size_t)(y * kCols + x)] + 900 * std::exp(-d2 / 2.2));
        }
      }
    }
    frames.push_back(s);
  }
  std::vector<int16_t> blank(detection_test::kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area(new vexa_output_area());
  vexa_frame_input in = detection_test::mutual_frame_input(blank.data());
  for (int k = 0; k < 4; ++k) {  // the baseline, then quiet frames
    in.timestamp += 8333;
    in.frameId += 1;
    vexa_process_frame(ctx, &in, &area->output, nullptr);
  }
  size_t f = 0;
  for (auto _ : state) {
    in.samples = frames[f].data();
    in.timestamp += 8333;
    in.frameId += 1;
    benchmark::DoNotOptimize(vexa_process_frame(ctx, &in, &area->output, nullptr));
    f = (f + 1) % frames.size();
  }
  state.counters["touches"] = area->output.frames[0].numTouch;
  vexa_destroy(ctx, 0);
}
BENCHMARK(BM_LibraryFrameMovingFingers)->Arg(2)->Arg(10)->ArgName("fingers");

}  // namespace

BENCHMARK_MAIN();
