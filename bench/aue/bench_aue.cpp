// The engine's per-frame work on a 21 x 40 frame with two touches: the callback's copy with
// both user cases active (what holds up the framework's frame thread), and the engine
// thread's decision and the stroke user case collecting the touch (the hand-biometric user
// case's frames are bench_handbio's). The engine thread itself is not started: each
// benchmark calls its step directly, so the figures are the steps' own.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "aueInf.h"
#include "aueStroke.h"
#include "stroke_support.h"
#include "pym.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace {

constexpr uint32_t kTx = 21, kRx = 40;

struct Engine {
  AueContext *ctx = nullptr;
  AueUcHandle handBio = {};
  void *stroke = nullptr;
  int16_t delta[kTx * kRx];
  OrvaFrameDataRecord rec;

  explicit Engine(bool handBioActive) {
    pym_host_set_print_mask(0);
    touch_driver_host_register();
    uint32_t major = 0, minor = 0;
    touch_platform_version(&major, &minor);
    const sAueInfVer ver = {1, 0};
    AueOpen(&ver, nullptr, &ctx);
    ctx->numTxLines = kTx;
    ctx->numRxLines = kRx;
    ctx->displayTx = AUE_DISPLAY_TX_PIXELS;
    ctx->displayRx = AUE_DISPLAY_RX_PIXELS;
    ctx->pRawFrame = static_cast<int16_t *>(MM_MALLOC(sizeof delta));
    /* Gestures of up to 90 frames: the two touches lie close, so a stroke merges them on
     * its first three frames and is marked as two fingers after that; the 91st frame
     * aborts the gesture and starts the next. */
    AueConfig cfg = stroke_test::Config();
    if (strokeInit(&cfg, &stroke) != 0) std::abort();
    ctx->pUcCtx[0] = static_cast<AueUcHandle *>(stroke);
    /* Only the callback sees the hand-biometric state: it copies for any active user case. */
    ctx->pUcCtx[1] = handBioActive ? &handBio : nullptr;
    ctx->state[0] = AUE_UC_DETECTING;
    ctx->state[1] = handBioActive ? AUE_UC_DETECTING : AUE_UC_IDLE;
    for (uint32_t i = 0; i < kTx * kRx; ++i) delta[i] = static_cast<int16_t>(i % 300);
    std::memset(&rec, 0, sizeof rec);
    rec.aueFlags = 0x1F;
    sTouchOutput &out = rec.sTouchEvent.sTouchOutput;
    out.numFrame = 2;
    out.frame[0].hasTouch = 1;
    out.frame[0].numTouch = 2;
    out.frame[0].pt[0].x = 400;
    out.frame[0].pt[0].y = 900;
    out.frame[0].pt[1].x = 420;
    out.frame[0].pt[1].y = 950;
    out.frame[1].hasTouch = 1;
    rec.pDeltaFrame = delta;
    rec.numNodes = kTx * kRx;
  }
  ~Engine() {
    strokeDeInit(stroke);
    MM_FREE(ctx->pRawFrame);
    ctx->pRawFrame = nullptr;
    AueClose(ctx);
  }
};

void BM_AueInjectFrameCb(benchmark::State &state) {
  Engine e(true);
  for (auto _ : state) benchmark::DoNotOptimize(AueInjectFrameCb(e.ctx, e.rec));
}
BENCHMARK(BM_AueInjectFrameCb);

void BM_AueProcessFrame(benchmark::State &state) {
  Engine e(false);
  AueInjectFrameCb(e.ctx, e.rec);
  for (auto _ : state) {
    aueMainThreadProcessFrame(e.ctx);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_AueProcessFrame);

}  // namespace

BENCHMARK_MAIN();
