// Per-frame cost of the hand-biometric user case on a 40 x 21 hand image: a frame of a capture
// in progress (stillness, bands, tips and bases, accumulation), the frame that completes a
// capture (plus the spline features), one profile comparison, and a detection frame that
// completes a capture against three stored profiles.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "aueHbClassifier.h"
#include "hand_image.h"
#include "pym.h"

namespace {

using namespace hb_test;

struct Frames {
  std::vector<std::vector<int16_t>> v;
  explicit Frames(const Hand &h, int n = 64) {
    for (int i = 0; i < n; ++i) v.push_back(render(h, 40, 21, 4, 100 + i));
  }
};

struct State {
  HbState s{};
  std::vector<uint8_t> mem;
  explicit State(const HbParams &p) {
    HB_Create(&s, &p);
    mem.resize(HB_GetMemReq(&s));
    HB_Initialize(&s, mem.data());
    HB_Reset(&s);
  }
};

// A frame of a capture in progress: the capture is never allowed to complete.
void BM_HbAccumulatingFrame(benchmark::State &state) {
  HbParams p = test_params();
  p.accumTimeMs = 8000;  // 240 frames per capture
  State st(p);
  Frames frames(person_a());
  size_t i = 0;
  for (auto _ : state) {
    if (st.s.accumFrames > 200) st.s.accumFrames = 1;
    benchmark::DoNotOptimize(HB_ProcessFrm(&st.s, frames.v[i++ % frames.v.size()].data()));
  }
}
BENCHMARK(BM_HbAccumulatingFrame);

// The last frame of a capture: accumulation plus the features of three fingers.
void BM_HbCompletingFrame(benchmark::State &state) {
  State st(test_params());
  Frames frames(person_a());
  size_t i = 0;
  while (HB_ProcessFrm(&st.s, frames.v[i++ % frames.v.size()].data()) != HB_STATUS_FEATURES_READY) {
  }
  const uint8_t full = st.s.accumFrames;
  for (auto _ : state) {
    st.s.accumFrames = static_cast<uint8_t>(full - 1);
    benchmark::DoNotOptimize(HB_ProcessFrm(&st.s, frames.v[i++ % frames.v.size()].data()));
  }
}
BENCHMARK(BM_HbCompletingFrame);

// One comparison of two three-finger captures over the full shift range.
void BM_HbGetSm(benchmark::State &state) {
  State a(test_params()), b(test_params());
  Frames fa(person_a()), fb(person_b());
  size_t i = 0;
  while (HB_ProcessFrm(&a.s, fa.v[i++ % 64].data()) != HB_STATUS_FEATURES_READY) {
  }
  i = 0;
  while (HB_ProcessFrm(&b.s, fb.v[i++ % 64].data()) != HB_STATUS_FEATURES_READY) {
  }
  uint16_t shift = 0;
  for (auto _ : state)
    benchmark::DoNotOptimize(HB_GetSm(&shift, a.s.maxShift, 3, a.s.features, 3, b.s.features));
}
BENCHMARK(BM_HbGetSm);

// A detection frame that completes a capture and compares it with 3 profiles x 3 captures.
void BM_HbDetectionFrameAgainstThreeProfiles(benchmark::State &state) {
  pym_host_set_print_mask(0);
  const HbParams p = test_params();
  AueHandBioConfig b{p.frameRate, p.rows, p.cols, p.stillTimeMs, p.accumTimeMs, p.nodeThreshold,
                     p.param206, p.nodePitch, p.minEnergy, p.maxMotion, p.matchThreshold, p.runTimeoutMs};
  AueHbClassifierContext *ctx = nullptr;
  Aue_Hb_Classifier_Init(&b, &ctx);
  AueModelSize size{};
  Aue_Hb_Classifier_Get_Model_Size(ctx, &size);
  std::vector<uint32_t> buf(20480 / 4, 0);
  AueModelBufferInfo info{0, 0, reinterpret_cast<uint8_t *>(buf.data()), 20480};
  Aue_Hb_Classifier_Set_Model_Buffer(ctx, &info);
  Frames fa(person_a());
  AueHandBioEvent ev{};
  size_t i = 0;
  for (int run = 0; run < 3; ++run) {
    AueHbRunInput in{nullptr, 0, 0};
    do in.pRawFrame = fa.v[i++ % 64].data();
    while (Aue_Hb_Classifier_Trng(ctx, &in, &ev) != 0);
  }
  std::memcpy(reinterpret_cast<uint8_t *>(buf.data()) + size.modelSize, buf.data(), size.modelSize);
  std::memcpy(reinterpret_cast<uint8_t *>(buf.data()) + 2 * size.modelSize, buf.data(), size.modelSize);
  info.modelCount = 3;
  Aue_Hb_Classifier_Set_Model_Buffer(ctx, &info);
  // Person B never matches: every completed capture is compared with all nine.
  Frames fb(person_b());
  HbUnlockContext *u = ctx->pUnlock;
  while (HBUnlock_ProcessFrm(u, &ev, fb.v[i++ % 64].data()) != HB_STATUS_NO_MATCH) {
  }
  for (auto _ : state) {
    u->hand.accumFrames = static_cast<uint8_t>(u->hand.framesPerCapture - 1);
    benchmark::DoNotOptimize(HBUnlock_ProcessFrm(u, &ev, fb.v[i++ % 64].data()));
  }
  Aue_Hb_Classifier_DeInit(&ctx);
}
BENCHMARK(BM_HbDetectionFrameAgainstThreeProfiles);

}  // namespace

BENCHMARK_MAIN();
