// palpa_process_frame on one idle frame of the simulated panel (21 x 40 nodes and three
// noise-sensing rows), with the controller's configuration: a frame with one finger (the
// whole detection and tracking pass, the baseline held), and a frame without (detection finds
// nothing, the baseline follows).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "palpa.h"
#include "palpa_controller_config.h"
#include "sim_panel.h"

namespace {

constexpr int kRows = 21, kCols = 40, kExtra = 3;

palpa_config Config() {
  const float display[6] = {77.78f, 78.43f, 4000, 4000, 2000, 2000};
  return palpa_test::ControllerConfig(kRows, kCols, kExtra, display);
}

// The panel's image and noise rows at time t, as the frame thread hands them over.
std::vector<int16_t> Sample(const sim::Panel &panel, double t_ms) {
  sim::ScanRequest req;
  req.t_ns = static_cast<uint64_t>(t_ms * 1e6);
  req.burst_khz = 362;
  req.mutual_rows = kRows;
  req.noise_rows = kExtra;
  sim::ScanSignals sig;
  panel.sample(req, &sig);
  std::vector<int16_t> frame(sig.mutual);
  frame.insert(frame.end(), sig.noise.begin(), sig.noise.end());
  return frame;
}

void Run(benchmark::State &state, bool finger) {
  sim::Scenario sc;
  sc.duration_ms = 10000;
  sc.add_contact(sim::ContactKind::Finger, 9.0, 1.0).at(1000, 20.5 * 2025.0 / kCols, 10.5 * 1080.0 / kRows).lift(9000);
  const sim::Panel panel(sc);
  const std::vector<int16_t> baseline = Sample(panel, 500);
  const std::vector<int16_t> frame = Sample(panel, finger ? 2000 : 600);
  palpa_config c = Config();
  palpa_handle h = nullptr;
  if (palpa_init(&h, &c) != 0 || palpa_set_baseline(h, baseline.data()) != 0) {
    state.SkipWithError("no detector");
    return;
  }
  uint8_t out[PALPA_OUTPUT_SIZE] = {0};
  (void)palpa_process_frame(h, frame.data(), nullptr, nullptr, out);
  if ((out[0] == 1) != finger) {
    state.SkipWithError("unexpected detection result");
    palpa_destroy(h);
    return;
  }
  for (auto _ : state) {
    palpa_process_frame(h, frame.data(), nullptr, nullptr, nullptr);
    benchmark::ClobberMemory();
  }
  palpa_destroy(h);
}

void BM_PalpaIdleFrameOneFinger(benchmark::State &state) { Run(state, true); }
void BM_PalpaIdleFrameNoFinger(benchmark::State &state) { Run(state, false); }

BENCHMARK(BM_PalpaIdleFrameOneFinger);
BENCHMARK(BM_PalpaIdleFrameNoFinger);

}  // namespace

BENCHMARK_MAIN();
