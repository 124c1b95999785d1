// afe_hal_get_frame per mutual frame: header checks, frame-number and pulse checks, the TX and
// noise-row conversions, RX reordering, noise baseline and level, post-processing and the
// HAL lock. The frame source hands over a prepared raw frame at once.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "fake_driver.h"
#include "host_clock.h"
#include "pym.h"
#include "sim_bu21150.h"

namespace {

// A mutual frame of the current register image: a baseline with one finger.
std::vector<uint8_t> MutualFrame(int rev) {
  sim::RegImage regs = sim::RegImage::from_image(reinterpret_cast<const uint8_t *>(g_current_reg));
  sim::ScanSignals sig;
  sig.cols = 40;
  sig.mutual.assign(21 * 40, -2400);
  for (int r = 8; r < 11; ++r)
    for (int c = 18; c < 21; ++c) sig.mutual[static_cast<size_t>(r * 40 + c)] = -1500;
  sig.noise.assign(3 * 40, 0);
  sim::FrameHeader hdr;
  std::vector<uint8_t> out(4096, 0);
  out.resize(sim::bu21150_build_frame(regs, rev, false, sig, hdr, nullptr, 0, out.data()));
  return out;
}

void BM_GetFrameMutual(benchmark::State &state) {
  const int rev = static_cast<int>(state.range(0));
  host_clock_set_virtual(1);
  fake::drv.reset();
  if (rev == 0) fake::drv.otp[0] = 0;
  pym_host_capture_start();  // keeps the log quiet
  if (afe_hal_open() != 0 || afe_hal_init() != 0) {
    state.SkipWithError("HAL did not start");
    return;
  }
  fake::drv.repeat = MutualFrame(rev);
  std::vector<int16_t> image(2536 / 2), baseline(2536 / 2), noise(3 * 40);
  std::vector<uint16_t> over(40), under(40);
  afe_hal_frame f{};
  f.pImage = image.data();
  f.pBaseline = baseline.data();
  f.pNoise = noise.data();
  f.pOverflowCount = over.data();
  f.pUnderflowCount = under.data();
  if (afe_hal_get_frame(&f) != 0) state.SkipWithError("first frame refused");
  for (auto _ : state) {
    uint32_t st = afe_hal_get_frame(&f);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(image.data());
  }
  if (afe_hal_get_frame(&f) != 0 || f.pImage[9 * 40 + 19] < -1600) state.SkipWithError("frames not decoded");
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  afe_hal_exit();
  afe_hal_close();
  pym_host_capture_stop();
  fake::drv.reset();
}
BENCHMARK(BM_GetFrameMutual)->Arg(0)->Arg(1)->ArgName("rev");

}  // namespace

BENCHMARK_MAIN();
