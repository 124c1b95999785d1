// Passes of the frame loop on the benchmark's thread, with the real framework and
// touch-processing library behind the fake AFE controller of tests/fwk. The framework is
// configured with the default image and started; its own frame thread is ended first, so that
// only this thread runs passes. The fetch answers at once with a ready frame of the 21 x 40
// panel with 3 noise lines (a flat baseline with a few counts of noise):
// - a mutual frame: the frame against the AFE mode, the library's input, vexa_process_frame,
//   the event, the trace points, the queue and the re-arm;
// - an idle frame while the AFE runs its idle scan (the framework's part; the idle detector
//   has a benchmark of its own);
// - a frequency-shift frame of a running search: the library's noise-sensing path, then the
//   noise mitigation following the survey.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "default_config.h"
#include "fwk_doubles.h"
#include "host_clock.h"
#include "orva_api.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "pym.h"

// The real library takes the place of the fake one of the doubles.
namespace fake {
void reset_library() {}
void set_packet_size(uint32_t) {}
}  // namespace fake

namespace {

/* The started framework, passes run by the caller; null when it did not start. */
class Stack {
 public:
  Stack() {
    host_clock_set_virtual(1);
    fake::reset();
    printed_ = pym_host_get_print_mask();
    pym_host_set_print_mask(0);
    uint32_t bitmap = 0;
    OrvaConfigProp image = {default_config_image, default_config_size};
    if (Orva_Open(nullptr, &h) != 0 || Orva_SetParams(h, &image, &bitmap) != 0 || bitmap != 0 ||
        Orva_Init(h, nullptr) != 0 || Orva_VerifyFwkSuspend(h) != 0 || Orva_Start(h) != 0) {
      h = nullptr;
      return;
    }
    fake::set_ready(true);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    afe_hal_frame *f = h->pCurFrame;
    for (int k = 0; k < 30 * 40; ++k) f->pImage[k] = static_cast<int16_t>(2000 + (k % 40) * 3 + noise(rng));
    for (int k = 0; k < 3 * 40; ++k) f->pNoise[k] = static_cast<int16_t>(noise(rng));
    (void)OrvaThread_ExecuteGetFrame(h);  // the library's capture frame
  }
  ~Stack() {
    if (h) {
      fake::set_ready(false);
      (void)Orva_Stop(h);
      (void)Orva_DeInit(h);
      (void)Orva_Close(h);
    }
    pym_host_set_print_mask(printed_);
    host_clock_set_virtual(0);
  }
  void Pass(const fake::Frame &f) {
    fake::push_frame(f);
    (void)OrvaThread_ExecuteGetFrame(h);
  }

  OrvaHandle *h = nullptr;

 private:
  uint32_t printed_ = 0;
};

void BM_FramePass(benchmark::State &state) {
  Stack s;
  if (!s.h) return state.SkipWithError("the framework did not start");
  /* Active frames only: without a touch the idle timeout would move the AFE to its idle scan. */
  (void)Orva_DisableActiveIdle(s.h);
  OrvaTouchEventRecord event;
  const uint32_t first = s.h->pCurFrame->frameId;
  for (auto _ : state) {
    (void)OrvaThread_ExecuteGetFrame(s.h);
    if (PQ_GetSize(s.h->pTouchEventQ) != 0) PQ_Pop(s.h->pTouchEventQ, &event);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (s.h->pCurFrame->frameId - first != state.iterations()) state.SkipWithError("frames did not reach the library");
}
BENCHMARK(BM_FramePass);

void BM_IdleFramePass(benchmark::State &state) {
  Stack s;
  if (!s.h) return state.SkipWithError("the framework did not start");
  s.h->forcedIdle = 1;
  s.Pass(fake::Frame());
  fake::Frame first;
  first.scanMode = AFE_HAL_SCAN_MODE_SELF;
  first.flags = AFE_HAL_FRAME_FLAG_OP_PT_SWITCH;
  s.Pass(first);
  if (s.h->mSubState != ACTIVE_IDLE) return state.SkipWithError("the idle scan did not begin");
  fake::Frame idle;
  idle.scanMode = AFE_HAL_SCAN_MODE_SELF;
  const int before = fake::idle_frames();
  for (auto _ : state) s.Pass(idle);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (fake::idle_frames() - before != state.iterations()) state.SkipWithError("frames missed the idle detector");
}
BENCHMARK(BM_IdleFramePass);

void BM_SurveyFramePass(benchmark::State &state) {
  Stack s;
  if (!s.h) return state.SkipWithError("the framework did not start");
  /* A survey that goes on: every shift frame is the candidate it waits for. */
  OrvaAfe_Params *a = s.h->pAfeParams;
  a->freqSearchActive = 1;
  a->numSearchFreqs = ORVA_AFE_SEARCH_ORDER_SIZE;
  std::memset(a->searchOrder, 0, sizeof a->searchOrder);
  fake::Frame shift;
  shift.fsFrameCount = 0;
  shift.freqIdx = 0;
  const uint32_t first = s.h->pCurFrame->frameId;
  for (auto _ : state) s.Pass(shift);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (s.h->pCurFrame->frameId - first != state.iterations() || s.h->vexaInput.frameType != VEXA_FRAME_TYPE_NOISE_SENSING)
    state.SkipWithError("shift frames did not reach the library");
  a->freqSearchActive = 0;
}
BENCHMARK(BM_SurveyFramePass);

}  // namespace

BENCHMARK_MAIN();
