/* Per-frame work of each coordinate filter with two and with ten touches: adaptive IIR (speed
 * records and filtering), dejitter, shape analysis, edge snap and grip suppression. Every
 * frame the touches take new positions, resting fingers with a few pixels of noise, so that
 * the filters choose orders, hold and release as they do on the panel. */
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "filter_fixture.h"
#include "vexa_dejitter.h"
#include "vexa_edgeSnap.h"
#include "vexa_grip_gsr.h"
#include "vexa_iirfilter3.h"
#include "vexa_shapeAnalysis.h"

namespace {

using filter_test::Touches;

constexpr int kFrames = 64;

/* Positions of n touches over kFrames frames: spread over the display, each with noise. */
struct Paths {
  std::vector<int32_t> x, y;
  int n;
  explicit Paths(int touches) : x((size_t)touches * kFrames), y((size_t)touches * kFrames), n(touches) {
    uint32_t seed = 12345;
    for (int f = 0; f < kFrames; ++f) {
      for (int t = 0; t < n; ++t) {
        seed = seed * 1103515245u + 12345u;
        const int32_t noise = (int32_t)((seed >> 16) % 7) - 3;
        x[(size_t)(f * n + t)] = 150 + 180 * t + noise + (f / 16) * 20;
        y[(size_t)(f * n + t)] = 300 + 40 * t - noise;
      }
    }
  }
};

vexa_config display_config() {
  vexa_config c;
  std::memset(&c, 0, sizeof c);
  c.geometry.displayX = 2040;
  c.geometry.displayY = 1080;
  c.geometry.pixelPitchX = 78.43f;
  c.geometry.pixelPitchY = 77.78f;
  return c;
}

/* Records of n active touches with ids 0..n-1 on blobs 0..n-1; each frame then only moves
 * them (a full rebuild would clear 50 KB of records and outweigh the filters). */
void build(Touches &t, const Paths &p) {
  t.clear(0);
  for (int i = 0; i < p.n; ++i) {
    vexa_touch_elem &e = t.add(i, VEXA_TOUCH_ACTIVE, p.x[(size_t)i], p.y[(size_t)i]);
    e.level = 0;
    e.classIdx = i;
  }
}
void fill(Touches &t, const Paths &p, int f, uint32_t frame) {
  vexa_filtered_touches_record &r = t.f();
  t.map()->frameCount = frame;
  for (int i = 0; i < p.n; ++i) {
    r.posRec[i] = &r.posA[i][0][0];
    r.posA[i][0][0] = p.x[(size_t)(f * p.n + i)];
    r.posA[i][0][1] = p.y[(size_t)(f * p.n + i)];
    r.stampA[i][0] = frame;
    r.nSamples[i] = 1;
    r.state[i] = VEXA_TOUCH_ACTIVE;
    r.suppress[i] = 0;
  }
}

void BM_Records(benchmark::State &state) {
  const Paths p((int)state.range(0));
  Touches t;
  build(t, p);
  uint32_t frame = 0;
  for (auto _ : state) {
    fill(t, p, (int)(frame % kFrames), frame);
    ++frame;
    benchmark::DoNotOptimize(t.f().nSamples[0]);
  }
}

void BM_Iir(benchmark::State &state) {
  const Paths p((int)state.range(0));
  Touches t;
  build(t, p);
  vexa_iir_filter3_state iir;
  std::memset(&iir, 0, sizeof iir);
  vexa_iir_filter3_create(&iir, nullptr);
  vexa_cfg_iir group{};
  group.enable = 1;
  group.motionScale = 16;
  vexa_iir_filter3_reset(&iir, &group);
  uint32_t frame = 0;
  for (auto _ : state) {
    fill(t, p, (int)(frame % kFrames), frame);
    vexa_iir_filter3_touch_velocity_estimate_process(&iir, t.map(), frame);
    vexa_iir_filter3_process(&iir, t.map(), 0, 0.0f, t.records());
    ++frame;
    benchmark::DoNotOptimize(t.f().posA[0][0][0]);
  }
  vexa_iir_filter3_destroy(&iir);
}

void BM_Dejitter(benchmark::State &state) {
  const Paths p((int)state.range(0));
  Touches t;
  build(t, p);
  vexa_config config = display_config();
  config.dejitter.enable = 1;
  config.dejitter.holdRadius = 300;
  config.dejitter.holdRadiusReleased = 200;
  config.dejitter.restDistance = 150;
  vexa_dejitter_state dj;
  vexa_dejitter_create(&dj, &config.dejitter, &config);
  uint32_t frame = 0;
  for (auto _ : state) {
    fill(t, p, (int)(frame % kFrames), frame);
    vexa_dejitter_process(&dj, t.map(), frame, t.records());
    ++frame;
    benchmark::DoNotOptimize(t.f().posA[0][0][0]);
  }
  vexa_dejitter_destroy(&dj);
}

/* Ten 3 x 3 blobs, a little lopsided so that each has an orientation. */
void make_blobs(filter_test::Blobs &blobs) {
  for (int c = 0; c < filter_test::Blobs::kClasses; ++c) {
    std::vector<filter_test::Node> nodes;
    for (int j = 0; j < 3; ++j) {
      for (int i = 0; i < 3; ++i) nodes.push_back({4 * c + i, 8 + j + (i == 1), 100 + 50 * (i == j)});
    }
    blobs.set(c, nodes);
  }
}

void BM_Shape(benchmark::State &state) {
  const Paths p((int)state.range(0));
  Touches t;
  build(t, p);
  filter_test::Blobs blobs;
  make_blobs(blobs);
  vexa_cfg_shape group{};
  group.enable = 1;
  group.areaScale = 256;
  group.history = 4;
  vexa_shapeAnalysis_state shape;
  vexa_shapeAnalysis_init(&shape, &group);
  uint32_t frame = 0;
  for (auto _ : state) {
    fill(t, p, (int)(frame % kFrames), frame);
    vexa_shapeAnalysis_process(&shape, t.map(), t.records(), blobs.state(), 0, 0);
    ++frame;
    benchmark::DoNotOptimize(t.f().shapeA[0][0][0]);
  }
}

/* Every 8th frame the touches stop being seen as they flick off the left edge. */
void BM_EdgeSnap(benchmark::State &state) {
  const Paths p((int)state.range(0));
  Touches t;
  build(t, p);
  vexa_config config = display_config();
  config.edgeSnap.enable = 1;
  vexa_edgeSnap_reset(&config.edgeSnap, &config);
  vexa_velocity_estimator est[VEXA_MAX_TOUCH_IDS];
  std::memset(est, 0, sizeof est);
  int32_t slot[2] = {-300 * 16, 0};
  for (vexa_velocity_estimator &e : est) e.prevSlot = slot;
  uint32_t frame = 0;
  for (auto _ : state) {
    fill(t, p, (int)(frame % kFrames), frame);
    if (frame % 8 == 7) {
      for (int i = 0; i < p.n; ++i) t.f().state[i] = VEXA_TOUCH_COASTING;
    }
    vexa_edgeSnap_process(t.records(), est, 0, &config);
    ++frame;
    benchmark::DoNotOptimize(t.f().posA[0][0][0]);
  }
}

/* Half the touches rest in the bands along the borders. */
void BM_Grip(benchmark::State &state) {
  const Paths p((int)state.range(0));
  vexa_config config = display_config();
  config.grip = {5000, 5000, 5000, 5000};
  vexa_grip_gsr_state grip;
  vexa_grip_gsr_Create(&grip, &config);
  vexa_grip_gsr_Reset(&grip);
  vexa_grip_entry entries[VEXA_GRIP_TRACKS];
  uint32_t frame = 0;
  for (auto _ : state) {
    const int f = (int)(frame % kFrames);
    for (int i = 0; i < p.n; ++i) {
      entries[i].id = i;
      entries[i].x = (float)(i % 2 ? p.x[(size_t)(f * p.n + i)] : 20 + (f % 5));
      entries[i].y = (float)p.y[(size_t)(f * p.n + i)];
    }
    vexa_grip_gsr_Process(p.n, entries, nullptr, &grip, 1);
    ++frame;
    benchmark::DoNotOptimize(grip.cur[0].status);
  }
}

}  // namespace

BENCHMARK(BM_Records)->Arg(2)->Arg(10);
BENCHMARK(BM_Iir)->Arg(2)->Arg(10);
BENCHMARK(BM_Dejitter)->Arg(2)->Arg(10);
BENCHMARK(BM_Shape)->Arg(2)->Arg(10);
BENCHMARK(BM_EdgeSnap)->Arg(2)->Arg(10);
BENCHMARK(BM_Grip)->Arg(2)->Arg(10);
BENCHMARK_MAIN();
