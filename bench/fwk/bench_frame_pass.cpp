// One pass of the frame loop on the benchmark's thread: the fetch answered at once with a
// ready mutual frame of the 21 x 40 panel with 3 noise lines (a flat baseline with a few counts
// of noise), the frame against the AFE mode, the library's input, vexa_process_frame, the
// event, the trace points, the queue and the re-arm. The framework is configured with the
// default image and started; its own frame thread is ended first, so that only this thread
// runs passes.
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

void BM_FramePass(benchmark::State &state) {
  host_clock_set_virtual(1);
  fake::reset();
  const uint32_t printed = pym_host_get_print_mask();
  pym_host_set_print_mask(0);
  OrvaHandle *h = nullptr;
  uint32_t bitmap = 0;
  OrvaConfigProp image = {default_config_image, default_config_size};
  if (Orva_Open(nullptr, &h) != 0 || Orva_SetParams(h, &image, &bitmap) != 0 || bitmap != 0 ||
      Orva_Init(h, nullptr) != 0 || Orva_VerifyFwkSuspend(h) != 0 || Orva_Start(h) != 0) {
    pym_host_set_print_mask(printed);
    state.SkipWithError("the framework did not start");
    return;
  }
  fake::set_ready(true);
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-6, 6);
  afe_hal_frame *f = h->pCurFrame;
  for (int k = 0; k < 21 * 40; ++k) f->pImage[k] = static_cast<int16_t>(2000 + (k % 40) * 3 + noise(rng));
  for (int k = 0; k < 3 * 40; ++k) f->pNoise[k] = static_cast<int16_t>(noise(rng));
  OrvaTouchEventRecord event;
  (void)OrvaThread_ExecuteGetFrame(h);  // the library's capture frame
  for (auto _ : state) {
    (void)OrvaThread_ExecuteGetFrame(h);
    if (PQ_GetSize(h->pTouchEventQ) != 0) PQ_Pop(h->pTouchEventQ, &event);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  if (f->frameId != state.iterations()) state.SkipWithError("frames did not reach the library");
  fake::set_ready(false);
  (void)Orva_Stop(h);
  (void)Orva_DeInit(h);
  (void)Orva_Close(h);
  pym_host_set_print_mask(printed);
  host_clock_set_virtual(0);
}
BENCHMARK(BM_FramePass);

}  // namespace

BENCHMARK_MAIN();
