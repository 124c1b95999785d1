/* Recognition and training of the custom-gesture classifier engine. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "CustomGestureEngine.h"
#include "HmmTrainer.h"
#include "fixedclass_shapes.h"

namespace {

const std::vector<fixedclass::Waypoint> N_SHAPE = {{0, 1, false}, {0, 0, true}, {1, 1, true}, {1, 0, false}};

/* Drawings as the stroke user case hands them over, with 400 words of room. */
std::vector<std::vector<int>> drawings(int k, int count) {
  fixedclass::Rng rng(42 + k);
  std::vector<std::vector<int>> out;
  for (int i = 0; i < count; ++i) {
    std::vector<int> w;
    fixedclass::AppendSample(w, k >= 0 ? fixedclass::DrawClass(k, rng) : fixedclass::DrawPath(N_SHAPE, rng));
    out.push_back(w);
  }
  return out;
}

/* One input through the recogniser: all twelve fixed models, and the custom slots argument 1
 * says how many to fill. */
void BM_Recognise(benchmark::State &state) {
  static TrainedModelType model;
  std::memset(&model, 0, sizeof model);
  Manager::instance().SetModelPtr(&model);
  FixSetPublicCriteriaParams fixed = fixedclass::DefaultFixedCriteria();
  CustomSetPublicCriteriaParams custom = fixedclass::DefaultCustomCriteria();
  if (state.range(0) > 0) {
    bool train[14] = {};
    std::vector<int> samples;
    for (const std::vector<int> &d : drawings(-1, 4)) samples.insert(samples.end(), d.begin(), d.end());
    int n = static_cast<int>(samples.size());
    HMM_SeedRandom(1);
    if (CGETrainACustomGesture(samples.data(), n, 1, fixed, custom, train) != -1) state.SkipWithError("training failed");
    /* Further slots copy the first: what is timed is decoding every defined slot. */
    for (int s = 1; s < state.range(0); ++s) {
      model.hmm[s] = model.hmm[0];
      model.arc[s] = model.arc[0];
      model.arc[s].slot = s;
      model.defined[s] = 1;
    }
  }
  bool all[14] = {true, true, true, true, true, true, true, true, true};
  const std::vector<std::vector<int>> inputs = drawings(5, 16);
  std::vector<int> buffer(400);
  size_t i = 0;
  for (auto _ : state) {
    const std::vector<int> &in = inputs[i++ % inputs.size()];
    std::copy(in.begin(), in.end(), buffer.begin());
    benchmark::DoNotOptimize(CGEEvaluateSingleInput(buffer.data(), static_cast<int>(in.size()), fixed, custom, all));
  }
  Manager::instance().SetModelPtr(nullptr);
}
BENCHMARK(BM_Recognise)->Arg(0)->Arg(5)->Unit(benchmark::kMicrosecond);

/* Training one custom gesture from four drawings, checks against the known gestures included. */
void BM_TrainCustomGesture(benchmark::State &state) {
  static TrainedModelType model;
  Manager::instance().SetModelPtr(&model);
  FixSetPublicCriteriaParams fixed = fixedclass::DefaultFixedCriteria();
  CustomSetPublicCriteriaParams custom = fixedclass::DefaultCustomCriteria();
  bool mask[14] = {false, false, true, true, true, true, false, true};
  std::vector<int> samples;
  for (const std::vector<int> &d : drawings(-1, 4)) samples.insert(samples.end(), d.begin(), d.end());
  uint32_t seed = 1;
  for (auto _ : state) {
    std::memset(&model, 0, sizeof model);
    HMM_SeedRandom(seed++);
    int n = static_cast<int>(samples.size());
    benchmark::DoNotOptimize(CGETrainACustomGesture(samples.data(), n, 1, fixed, custom, mask));
  }
  Manager::instance().SetModelPtr(nullptr);
}
BENCHMARK(BM_TrainCustomGesture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
