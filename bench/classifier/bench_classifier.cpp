/* The finger-count classifier on a two-finger frame of the 21 x 40 panel: two close fingers
 * form one blob at the first labelling level, which is boxed, described, resampled and scored
 * every frame (tracked blobs keep being scored, so no frame takes the frozen short cut). The
 * models are the largest the configuration holds: 7 x 7 grid, 50, 50, 30 and 30 components;
 * the network has 400 inputs, 400 re-mapping entries, 100 hidden units and 4 outputs. */
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "detection_images.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_gmm.h"
#include "vexa_mlp.h"
#include "vexa_resample.h"

namespace {

constexpr int32_t kCols = 40, kRows = 21;

/* Deterministic filler for weights. */
struct Filler {
  uint32_t s = 12345u;
  int32_t next(int32_t lo, int32_t hi) {
    s = s * 1664525u + 1013904223u;
    return lo + (int32_t)((s >> 8) % (uint32_t)(hi - lo + 1));
  }
  float real() { return (float)next(-1000, 1000) / 1000.0f; }
};

void fill_model(vexa_cfg_gmm &g) {
  Filler f;
  g.enable = 1;
  g.gridSide = 7;
  g.components[0] = g.components[1] = 50;
  g.components[2] = g.components[3] = 30;
  g.maxBlobs = 20;
  g.maxOneFingerHeight = g.maxOneFingerWidth = 255;
  g.historyDistance = 10;
  g.historyMaxChange = 5000;
  g.historyCountChange = 20;
  int16_t *consts[] = {g.const1, g.const2, g.const3, g.const4};
  int16_t *means[] = {g.mean1, g.mean2, g.mean3, g.mean4};
  uint16_t *precs[] = {g.prec1, g.prec2, g.prec3, g.prec4};
  for (int m = 0; m < 4; ++m) {
    for (int c = 0; c < g.components[m]; ++c) {
      consts[m][c] = (int16_t)f.next(-50, 50);
      for (int k = 0; k < 51; ++k) {
        means[m][c * 51 + k] = (int16_t)f.next(-64, 64);
        precs[m][c * 51 + k] = (uint16_t)f.next(0, 2000);
      }
    }
  }
}

void fill_network(vexa_cfg_mlp &m) {
  Filler f;
  m.enable = 1;
  m.numInputs = 400;
  m.numRemap = 400;
  m.numHidden = 100;
  m.numOutputs = 4;
  for (int i = 0; i < 400; ++i) {
    m.remapIndex[i] = (uint16_t)(1 + (i * 7) % 400);
    m.remapScale[i] = 1.0f + f.real() * 0.1f;
  }
  m.remapOffset = 0.01f;
  for (int i = 0; i < 400 * 100; ++i) m.hiddenWeights[i] = f.real() * 0.1f;
  for (int h = 0; h < 100; ++h) m.hiddenBias[h] = f.real() * 0.1f;
  for (int i = 0; i < 4 * 100; ++i) m.outputWeights[i] = f.real();
  for (int o = 0; o < 4; ++o) m.outputBias[o] = f.real();
}

/* A labelled two-finger frame and a classifier set up on it. */
struct Frame {
  std::unique_ptr<vexa_cfg_gmm> gmm{new vexa_cfg_gmm()};
  std::unique_ptr<vexa_cfg_mlp> mlp{new vexa_cfg_mlp()};
  vexa_gmm_internal_obj obj{};
  vexa_mlev_state mlev{};
  detection_test::Image img{kCols, kRows};
  int32_t levels[16] = {0};
  std::vector<uint8_t> countMap = std::vector<uint8_t>(kCols * kRows, 0);
  bool ok = false;

  explicit Frame(bool network) {
    fill_model(*gmm);
    if (network) {
      gmm->enable = 0;
      fill_network(*mlp);
    }
    mlp->keepTracked = 1;
    img.add_finger(18.3, 10.2, 900, 1.3);
    img.add_finger(22.1, 9.7, 850, 1.3);
    const int32_t max = img.max();
    ok = vexa_gmm_internal_obj_mem_alloc(&obj) == 0 &&
         vexa_gmm_cfg_setup(gmm.get(), &obj, mlp.get()) == 0 && vexa_bGMM_RTEnable == 1 &&
         vexa_mlev_init(kCols, kRows, 16, 24, &mlev) == 0 &&
         vexa_mlev(img.data(), 320, max, (max + 4) >> 3, levels, countMap.data(), &mlev) == 0 &&
         mlev.classCount[mlev.firstLevel] == 1 && process() == 1 && obj.maximaCounts[0] == 2;
  }
  ~Frame() {
    vexa_mlev_destroy(&mlev);
    vexa_gmm_internal_obj_mem_free(&obj);
  }
  int32_t process() {
    return vexa_gmm_process(&mlev, &obj, img.data(), levels, (uint32_t)img.max(), 0, mlp.get());
  }
};

void run_frames(benchmark::State &state, bool network) {
  Frame f(network);
  if (!f.ok) {
    state.SkipWithError("the two-finger frame is not one scored blob");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(f.process());
  state.SetLabel(std::to_string(f.obj.heights[0]) + " x " + std::to_string(f.obj.widths[0]) +
                 " box");
}

void BM_ClassifierTwoFingerFrameMixtures(benchmark::State &state) { run_frames(state, false); }
BENCHMARK(BM_ClassifierTwoFingerFrameMixtures);

void BM_ClassifierTwoFingerFrameNetwork(benchmark::State &state) { run_frames(state, true); }
BENCHMARK(BM_ClassifierTwoFingerFrameNetwork);

/* A blob of H x W samples to the 7 x 7 grid. */
void BM_Resample2d(benchmark::State &state) {
  const int32_t h = (int32_t)state.range(0), w = (int32_t)state.range(1);
  std::vector<int32_t> box((size_t)(h * w));
  for (size_t i = 0; i < box.size(); ++i) box[i] = (int32_t)(i * 37 % 500);
  float out[49];
  for (auto _ : state) {
    benchmark::DoNotOptimize(vexa_resample_2d(box.data(), h, w, out, 7, 7));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_Resample2d)->Args({5, 9})->Args({12, 12})->Args({24, 6});

void BM_MlpForwardPass(benchmark::State &state) {
  std::unique_ptr<vexa_cfg_mlp> m(new vexa_cfg_mlp());
  fill_network(*m);
  TrainedMLP net;
  LoadTrainedMLP(&net, m.get());
  std::vector<double> window(400), x(400);
  for (size_t i = 0; i < window.size(); ++i) window[i] = (double)(i % 23) / 23.0;
  double out[4];
  for (auto _ : state) {
    x = window;  // the pass re-maps its input in place
    MLP_ForwardPass(x.data(), &net, out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_MlpForwardPass);

}  // namespace

BENCHMARK_MAIN();
