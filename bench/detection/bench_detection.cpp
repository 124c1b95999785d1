/* Detection on a two-finger frame of the 21 x 40 panel: the labelling alone, threshold
 * detection (labelling, features, links, hypothesis search, candidates), detection with the
 * centroid pass of every hypothesis as the touch pipeline runs it, and one whole library frame. */
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "library_setup.h"
#include "vexa.h"
#include "vexa_connectedComponentsCentroids.h"
#include "vexa_context.h"
#include "vexa_optThresh.h"

namespace {

using detection_test::default_library_config;
constexpr int kRows = detection_test::kPanelRows, kCols = detection_test::kPanelCols;

/* Two fingers of 800 counts, 4.5 mm apart from each other's edges, in counts. */
std::vector<int16_t> two_finger_counts() {
  // Sums two Gaussian bumps with a spread of 1.3 nodes, centres given as column then row. One
  // spread away from a centre, 800 counts have fallen to about 485.
  std::vector<int16_t> counts(kRows * kCols, 0);
  const double fingers[2][2] = {{12.3, 8.6}, {25.8, 12.2}};
  for (int y = 0; y < kRows; ++y) {
    for (int x = 0; x < kCols; ++x) {
      double v = 0;
      for (const auto &f : fingers) {
        const double d2 = (x - f[0]) * (x - f[0]) + (y - f[1]) * (y - f[1]);
        v += 800.0 * std::exp(-d2 / (2 * 1.3 * 1.3));
      }
      // The modulo term adds a fixed ripple of -4 to 4 counts in place of random noise: node (0,
      // 0) gets -4 and column 1 of row 0 gets 3.
      counts[(size_t)(y * kCols + x)] = (int16_t)std::lround(v + ((x * 7 + y * 13) % 9) - 4);
    }
  }
  return counts;
}

/* The detection modules as the context holds them, on the default configuration. */
struct Detection {
  // The modules are given pointers into config and countMap. Both are members, so they outlive the
  // destroy calls in the destructor body.
  std::unique_ptr<vexa_config> config = default_library_config();
  vexa_mlev_state mlev{};
  vexa_optThresh_state detection{};
  vexa_centroid_state centroid{};
  vexa_multhype_record store{};
  std::vector<uint8_t> countMap = std::vector<uint8_t>(kRows * kCols, 0);
  std::vector<int32_t> plane;
  int32_t max = 0;

  Detection() {
    vexa_mlev_init(kCols, kRows, VEXA_MLEV_LEVELS, VEXA_MLEV_LEVEL_CAPACITY, &mlev);
    vexa_optThresh_ml_create(&detection, countMap.data(), kCols, kRows, config.get(), nullptr);
    vexa_optThresh_ml_reset(&detection, &config->detection, &config->palm);
    // Set before the create call, which is handed this same record.
    centroid.paramRecord.rounding = 8;
    vexa_centroid_conncomp_create(&centroid, config.get(), VEXA_CENTROID_RADIUS,
                                  VEXA_CENTROID_RADIUS, 0, &centroid.paramRecord);
    vexa_centroid_conncomp_reset(&centroid, &config->centroid.deshadowGain,
                                 &config->centroid.block, &config->detection);
    vexa_multhype_create(&store, &config->hypotheses);
    for (int16_t c : two_finger_counts()) {
      // The plane holds 16 units per count. The highest node, column 26 of row 12, has 782 counts,
      // so max becomes 12512.
      plane.push_back(c * 16);
      if (c * 16 > max) max = c * 16;
    }
  }
  ~Detection() {
    vexa_multhype_destroy(&store);
    vexa_centroid_conncomp_destroy(&centroid);
    vexa_mlev_destroy(&mlev);
  }
  // Runs one detection on the fixed plane. The local outputs are dropped; what the callers use
  // afterwards stays in store, mlev and detection.levels. The argument (max + 4) >> 3 is about an
  // eighth of the peak, here 1564.
  int32_t detect() {
    int32_t reported = 0, stylus = 0, level = 0;
    uint8_t fat = 0;
    vexa_optThresh_frame_summary summary{0, plane.data(), max};
    return vexa_optThresh_ml_process(&detection, &store, plane.data(), max, 1.0f, &mlev, nullptr,
                                     &reported, &stylus, &level, &fat, &summary, 0,
                                     (max + 4) >> 3, 0, 0, nullptr, &config->mlp);
  }
  /* The centroid pass of every hypothesis into its own map. */
  int32_t centroids() {
    // Call detect() first: this reads the hypotheses, the labelled classes and the levels it left
    // behind. The shifts depend only on the frame's maximum, so they are computed once, before the
    // loop over hypotheses.
    int32_t elements = 0;
    vexa_centroid_conncomp_compute_nshifts(&centroid, max);
    for (uint32_t h = 0; h < store.nHyp; ++h) {
      const int32_t level = store.hyp[h].level;
      // The map is reached through hypMapIdx, because a hypothesis's number need not be its map's
      // number.
      vexa_centroid_conncomp_process_init(&centroid, &store.maps[store.hypMapIdx[h]]);
      for (int32_t c = 0; c < mlev.classCount[level]; ++c) {
        // Classes without the touch status at this hypothesis's level are passed over and add
        // nothing to the map.
        if (mlev.classStatus[vexa_mlev_feature_index(&mlev, level, c)] & VEXA_MLEV_STATUS_TOUCH) {
          vexa_centroid_conncomp_process_single_blob(&centroid, &mlev, level, c, plane.data(),
                                                     detection.levels, VEXA_TOUCH_KIND_FINGER);
        }
      }
      int32_t count = 0;
      vexa_centroid_conncomp_process_final(&centroid, &count);
      // Counts are summed over hypotheses, so a finger present in two of them counts twice: two
      // hypotheses with two elements each give 4.
      elements += count;
    }
    return elements;
  }
};

void BM_Labelling(benchmark::State &state) {
  Detection d;
  int32_t levels[VEXA_MLEV_LEVELS];
  for (auto _ : state) {
    // mlev persists across iterations, so the feature flags and statuses are cleared each time to
    // make every pass start alike.
    memset(d.mlev.featuresDone, 0, sizeof d.mlev.featuresDone);
    vexa_mlev_resetStatus(&d.mlev);
    vexa_mlev(d.plane.data(), 320, d.max, (d.max + 4) >> 3, levels, d.countMap.data(), &d.mlev);
    // Every level is remapped before the linkage across levels is built.
    for (int32_t l = 0; l < VEXA_MLEV_LEVELS; ++l) {
      vexa_mlev_remap_sophisticated(l, d.plane.data(), 0, &d.mlev);
    }
    vexa_mlev_build_linkage(&d.mlev);
    benchmark::DoNotOptimize(d.mlev.classCount[8]);
  }
  // Checks the input after timing: a single class at level 15 would mean the fingers had merged
  // and the figure described another case.
  if (d.mlev.classCount[15] != 2) state.SkipWithError("the two fingers are not apart at the top");
}
BENCHMARK(BM_Labelling);

void BM_ThresholdDetection(benchmark::State &state) {
  // One Detection serves the whole loop without a reset, so state the modules keep between frames
  // carries over.
  Detection d;
  for (auto _ : state) benchmark::DoNotOptimize(d.detect());
  if (d.store.nHyp == 0) state.SkipWithError("no hypothesis");
  state.counters["hypotheses"] = d.store.nHyp;
}
BENCHMARK(BM_ThresholdDetection);

void BM_DetectionAndCentroids(benchmark::State &state) {
  Detection d;
  int32_t elements = 0;
  for (auto _ : state) {
    // Must precede centroids(), which works on the hypotheses found here.
    d.detect();
    elements = d.centroids();
    benchmark::DoNotOptimize(elements);
  }
  state.counters["elements"] = elements;
}
BENCHMARK(BM_DetectionAndCentroids);

/* One library frame with the two fingers (baseline 0, the stand-ins of the later modules). */
void BM_LibraryFrameTwoFingers(benchmark::State &state) {
  std::unique_ptr<vexa_config> config = default_library_config();
  vexa_context *context = nullptr;
  if (config == nullptr || vexa_init(config.get(), &context) != 0) {
    state.SkipWithError("vexa_init failed");
    return;
  }
  std::vector<int16_t> samples(detection_test::kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area(new vexa_output_area);
  vexa_frame_input in = detection_test::mutual_frame_input(samples.data());
  in.timestamp = 8333;
  // An all-zero frame goes in first, so the finger counts written next stand as differences from a
  // zero baseline.
  vexa_process_frame(context, &in, &area->output, nullptr);  // the baseline
  const std::vector<int16_t> fingers = two_finger_counts();
  // Overwrites the buffer in place because in.samples already points at it; samples beyond the
  // panel nodes stay zero.
  std::copy(fingers.begin(), fingers.end(), samples.begin());
  for (auto _ : state) {
    in.timestamp += 8333;
    in.frameId += 1;
    vexa_process_frame(context, &in, &area->output, nullptr);
  }
  // Read before vexa_destroy, while the context is still alive; a null touch reports 0.
  state.counters["elements"] = touch != nullptr ? touch->nIDs : 0;
  vexa_destroy(context, 0);
}
BENCHMARK(BM_LibraryFrameTwoFingers);

}  // namespace

BENCHMARK_MAIN();
