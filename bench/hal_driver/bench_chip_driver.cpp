// The chip driver per frame on the simulated controller, in virtual time: the SPI read of one
// whole frame (staging buffer and byte-pair swap), and one scan carried by the interrupt and
// frame-reader threads into the three-slot ring and out through the fetch.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "afe_hal_driver_bu21150.h"
#include "bu21150_driver.h"
#include "host_clock.h"
#include "pym.h"
#include "ref_decoder.h"
#include "sim_rig.h"
#include "sim_scenario.h"

namespace {

const uint64_t kScanNs = 8333000;  // the reference table's scan period

/* The driver opened and initialised on the rig, scanning the reference table. */
struct DriverOnRig {
  std::unique_ptr<sim::Rig> rig;
  uint32_t frameSize = 0;

  bool start(int rev) {
    sim::RigOptions options;
    if (!sim::builtin_scenario("swipe", &options.scenario)) return false;
    options.panel_rev = rev;
    rig = std::make_unique<sim::Rig>(options);
    frameSize = rev == 1 ? 2032 : 1984;
    g_frame_size_active_revo = frameSize;
    pym_host_capture_start();  // keeps the log quiet
    if (afe_hal_driver_open() != 0 || afe_hal_driver_init() != 0) return false;
    ref::Regs regs = ref::default_regs(rev);
    std::vector<uint8_t> general = regs.general(), dynamic = regs.dynamic();
    return afe_hal_driver_disable_interrupt() == 0 && afe_hal_driver_reset_buffer_index() == 0 &&
           afe_hal_driver_write_reg_dynamic(dynamic.data(), 480, 2) == 0 &&
           afe_hal_driver_write_reg_general(general.data(), 208, 2) == 0 &&
           afe_hal_driver_update_frame_size(static_cast<uint16_t>(frameSize)) == 0 &&
           afe_hal_driver_enable_interrupt() == 0 && afe_hal_driver_set_timeout(1, 8333, 1) == 0;
  }

  void stop() {
    afe_hal_driver_close();
    rig.reset();
    pym_host_capture_stop();
    host_clock_set_virtual(0);
  }
};

void BM_SpiFrameRead(benchmark::State &state) {
  DriverOnRig rig;
  if (!rig.start(static_cast<int>(state.range(0)))) {
    state.SkipWithError("driver did not start");
    return;
  }
  std::vector<uint8_t> buf(rig.frameSize);
  bu21150_spi_req req{0x400, buf.data(), rig.frameSize, 0};
  for (auto _ : state) {
    int32_t st = bu21150_spi_read(&req);
    benchmark::DoNotOptimize(st);
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * rig.frameSize);
  rig.stop();
}
BENCHMARK(BM_SpiFrameRead)->Arg(0)->Arg(1);

void BM_ScanToFetch(benchmark::State &state) {
  DriverOnRig rig;
  if (!rig.start(static_cast<int>(state.range(0)))) {
    state.SkipWithError("driver did not start");
    return;
  }
  std::vector<uint8_t> buf(2048);
  uint64_t ts = 0;
  for (auto _ : state) {
    host_clock_advance_ns(kScanNs);
    uint32_t st = afe_hal_driver_read_frame(buf.data(), 2048, &ts);
    if (st != 0) {
      state.SkipWithError("fetch failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
  rig.stop();
}
BENCHMARK(BM_ScanToFetch)->Arg(0)->Arg(1)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
