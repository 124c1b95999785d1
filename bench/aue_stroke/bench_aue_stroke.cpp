// The stroke user case's per-frame work on AUE_MAIN: a frame with touch (the common frame), the
// lift that pre-processes the stroke, and the frame that completes a gesture and classifies
// it; and stroke pre-processing alone by stroke length and upsampling.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "aueStroke.h"
#include "aueStrokePreProc.h"
#include "fixedclass_shapes.h"
#include "pym.h"
#include "stroke_support.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace {

struct UserCase {
  void *ctx = nullptr;
  AueStrokeLiveInput live{};
  AueStrokeSample sample{0, 0, 0, 1, 0, 0.12f};
  AueStrokeRunInput in{1, &live, &sample, nullptr};
  AueStrokeEvent *ev = nullptr;
  explicit UserCase(int maxStrokes) {
    pym_host_set_print_mask(0);
    touch_driver_host_register();
    uint32_t major = 0, minor = 0;
    touch_platform_version(&major, &minor);
    AueConfig cfg = stroke_test::Config();
    cfg.strokeCollect.maxStrokes = maxStrokes;
    cfg.strokeCollect.gestureTimeMs = 5000;
    if (strokeInit(&cfg, &ctx) != 0) std::abort();
  }
  ~UserCase() { strokeDeInit(ctx); }
  uint32_t Touch(int x, int y) {
    live.numTouches = 1;
    live.points[0][0] = x;
    live.points[0][1] = y;
    return strokeProc(ctx, &in, &ev);
  }
  uint32_t Lift() {
    live.numTouches = 0;
    return strokeProc(ctx, &in, &ev);
  }
  void Draw(const std::vector<fixedclass::Point> &pts) {
    for (const fixedclass::Point &p : pts) Touch(p.x, p.y);
  }
};

std::vector<fixedclass::Point> Symbol() {
  fixedclass::Rng rng(8);
  fixedclass::Variation v;
  v.minPoints = v.maxPoints = 60;
  return fixedclass::DrawClass(5, rng, v);
}

void BM_StrokeTouchFrame(benchmark::State &state) {
  UserCase uc(3);
  int i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(uc.Touch(400 + (i & 63), 900));
    ++i;
  }
}
BENCHMARK(BM_StrokeTouchFrame);

// The lift after a 60-point stroke: pre-processing, no completion yet.
void BM_StrokeLiftFrame(benchmark::State &state) {
  UserCase uc(3);
  const std::vector<fixedclass::Point> pts = Symbol();
  for (auto _ : state) {
    state.PauseTiming();
    uc.Lift();  // ends the gesture of the last round (end gap) or nothing
    for (int g = 0; g < 9; ++g) uc.Lift();
    uc.Draw(pts);
    state.ResumeTiming();
    benchmark::DoNotOptimize(uc.Lift());
  }
}
BENCHMARK(BM_StrokeLiftFrame);

// The end-gap frame that completes a drawn symbol and classifies it.
void BM_StrokeCompletionFrame(benchmark::State &state) {
  UserCase uc(3);
  const std::vector<fixedclass::Point> pts = Symbol();
  for (auto _ : state) {
    state.PauseTiming();
    uc.Draw(pts);
    for (int g = 0; g < 8; ++g) uc.Lift();
    state.ResumeTiming();
    if (uc.Lift() != 0 || uc.ev->gestureCode != 0x112) state.SkipWithError("the symbol was not recognised");
  }
}
BENCHMARK(BM_StrokeCompletionFrame);

void BM_StrokePreProcessing(benchmark::State &state) {
  const int n = static_cast<int>(state.range(0));
  AueStrokeCollectParams p{};
  p.maxSamples = 180;
  p.nPreprocFilterOrder = 10;
  p.upsample = static_cast<uint8_t>(state.range(1));
  p.maxMissingRatio = p.maxFreqShiftRatio = 0.3f;
  std::vector<int32_t> raw(2 * n);
  for (int i = 0; i < n; ++i) {
    raw[2 * i] = 300 + 3 * i;
    raw[2 * i + 1] = 900 - 2 * i;
  }
  std::vector<AueStrokeSample> samples(n, AueStrokeSample{0, 0, 0, 1, 0, 0.12f});
  std::vector<int32_t> out(4 * n);
  int32_t count = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Aue_Stroke_Pre_Processing(reinterpret_cast<const int32_t(*)[2]>(raw.data()), n,
                                                       samples.data(), &p, reinterpret_cast<int32_t(*)[2]>(out.data()),
                                                       &count));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_StrokePreProcessing)->Args({30, 0})->Args({90, 0})->Args({180, 0})->Args({90, 1})->Args({180, 1});

}  // namespace

BENCHMARK_MAIN();
