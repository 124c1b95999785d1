// Simulated frames per second of real time: a two-finger scenario scanned by the simulated
// controller on the virtual clock, each frame read back over its bus as the host would; and
// the panel's own part of a frame, on the real and the ideal profile.
#include <benchmark/benchmark.h>

#include <vector>

#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_rig.h"

namespace {

sim::Scenario two_fingers(sim::PanelProfile profile = sim::PanelProfile::Real) {
  sim::Scenario s;
  s.panel.use_profile(profile);
  s.name = "bench_two_fingers";
  s.seed = 11;
  s.duration_ms = 1e6;
  s.panel.white_noise = 3;
  s.noise.push_back(sim::FreqNoise{0, -1, 20, 15, {250}});
  sim::ContactSpec &a = s.add_contact(sim::ContactKind::Finger, 8, 1);
  sim::ContactSpec &b = s.add_contact(sim::ContactKind::Finger, 8, 1);
  for (int k = 0; k <= 500; ++k) {
    double t = k * 2000.0;
    a.at(t, k % 2 ? 300 : 900, 300);
    b.at(t, k % 2 ? 1700 : 1100, 800);
  }
  return s;
}

void write_block(sim::Bu21150 &chip, uint32_t addr, const std::vector<uint8_t> &host) {
  std::vector<uint8_t> tx = {0x02, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
  for (size_t i = 0; i < host.size(); ++i) tx.push_back(host[i ^ 1]);
  chip.xfer(tx.data(), static_cast<uint32_t>(tx.size()), nullptr, 0);
}

sim::PanelProfile profile_arg(int64_t v) { return v ? sim::PanelProfile::Ideal : sim::PanelProfile::Real; }

void BM_SimTwoFingerFrames(benchmark::State &state) {
  const int rev = static_cast<int>(state.range(0));
  sim::RigOptions options;
  options.scenario = two_fingers(profile_arg(state.range(1)));
  options.panel_rev = rev;
  sim::Rig rig(options);
  sim::Bu21150 &chip = rig.chip();
  ref::Regs regs = ref::default_regs(rev);
  write_block(chip, 0x000, regs.general());
  write_block(chip, 0x200, regs.dynamic());
  const uint32_t size = rev == 1 ? 2032 : 1984;
  std::vector<uint8_t> rx(size + 3);
  const uint8_t hdr[3] = {0x03, 0x04, 0x00};
  for (auto _ : state) {
    host_clock_advance_ns(8333000);
    chip.xfer(hdr, 3, rx.data(), size + 3);
    benchmark::DoNotOptimize(rx.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(chip.stats().frames));
  state.counters["frames_per_second"] =
      benchmark::Counter(static_cast<double>(chip.stats().frames), benchmark::Counter::kIsRate);
  rig.stop();
  host_clock_set_virtual(0);
}
// Arguments: panel revision, profile (0 real, 1 ideal).
BENCHMARK(BM_SimTwoFingerFrames)->Args({0, 0})->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMicrosecond);

// One scan's signals as the controller asks for them in mutual mode.
void BM_PanelSample(benchmark::State &state) {
  const sim::Panel panel(two_fingers(profile_arg(state.range(0))));
  sim::ScanRequest req;
  req.burst_khz = 362;
  req.mutual_rows = 21;
  req.noise_rows = 3;
  req.self_rows = 1;
  sim::ScanSignals out;
  for (auto _ : state) {
    req.t_ns += 8333000;
    panel.sample(req, &out);
    benchmark::DoNotOptimize(out.mutual.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PanelSample)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
