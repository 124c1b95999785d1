// The main job: the simulated panel and controller behind the real chip driver. A scenario
// plays on the panel; every frame the driver delivers is printed with its number, its time and
// its strongest node, then a summary. Until the HAL above the driver is assembled, the
// controller is set up with the host's default register table and frames are decoded by the
// simulator's reference decoder.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "afe_hal_driver_bu21150.h"
#include "host_clock.h"
#include "platform_config.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"
#include "sim_panel.h"
#include "sim_scenario.h"
#include "touch_driver_host.h"

namespace {

const char *const kDefaultScenario = "swipe";
const uint32_t kScanIntervalUs = 8333;

struct Options {
  std::string scenario = kDefaultScenario;
  int rev = 1;
  long frames = -1;       // stop after this many frames (-1: the scenario's duration)
  double seconds = -1;    // run this long instead of the scenario's duration
  bool realtime = false;
  bool quiet = false;
};

void usage() {
  std::printf(
      "usage: touchsim [options]\n"
      "  --scenario NAME|FILE  built-in scenario or scenario file (default %s)\n"
      "  --list                list the built-in scenarios\n"
      "  --frames N            stop after N frames\n"
      "  --seconds S           run S seconds of panel time (default: the scenario's duration)\n"
      "  --rev 0|1             panel revision (default 1)\n"
      "  --realtime            run the panel in real time instead of virtual time\n"
      "  --quiet               print the summary only\n",
      kDefaultScenario);
}

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&](const char *what) -> const char * {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "touchsim: %s needs a value\n", what);
        return nullptr;
      }
      return argv[++i];
    };
    if (a == "--scenario") {
      const char *v = next("--scenario");
      if (!v) return false;
      o->scenario = v;
    } else if (a == "--frames") {
      const char *v = next("--frames");
      if (!v) return false;
      o->frames = std::strtol(v, nullptr, 10);
    } else if (a == "--seconds") {
      const char *v = next("--seconds");
      if (!v) return false;
      o->seconds = std::strtod(v, nullptr);
    } else if (a == "--rev") {
      const char *v = next("--rev");
      if (!v) return false;
      o->rev = std::atoi(v) == 0 ? 0 : 1;
    } else if (a == "--realtime") {
      o->realtime = true;
    } else if (a == "--quiet") {
      o->quiet = true;
    } else if (a == "--list") {
      for (const auto &n : sim::builtin_scenario_names()) std::printf("%s\n", n.c_str());
      std::exit(0);
    } else if (a == "--help" || a == "-h") {
      usage();
      std::exit(0);
    } else {
      std::fprintf(stderr, "touchsim: unknown option %s\n", a.c_str());
      usage();
      return false;
    }
  }
  return true;
}

// One result of the driver's frame fetch.
struct Fetched {
  uint32_t status = 0;
  uint64_t timestamp_us = 0;
  std::vector<uint8_t> frame;
};

Fetched fetch(uint32_t frameSize) {
  Fetched f;
  f.frame.assign(2048, 0);
  f.status = afe_hal_driver_read_frame(f.frame.data(), static_cast<uint16_t>(frameSize), &f.timestamp_us);
  f.frame.resize(frameSize);
  return f;
}

// After a watchdog timeout the watchdog stays disarmed until the line is cycled and it is armed
// again, as a restart of the controller does.
void rearm_watchdog() {
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  afe_hal_driver_enable_interrupt();
  afe_hal_driver_set_timeout(1, kScanIntervalUs, 1);
}

struct Node {
  int row = -1, col = -1;
  int value = 0;
};

Node strongest(const std::vector<int16_t> &image, const std::vector<int16_t> &base) {
  Node best;
  best.value = -32768;
  for (int t = 0; t < 21; ++t)
    for (int c = 0; c < 40; ++c) {
      size_t i = static_cast<size_t>(t * 40 + c);
      int v = image[i] - base[i];
      if (v > best.value) best = {t, c, v};
    }
  return best;
}

}  // namespace

int main(int argc, char **argv) {
  Options opt;
  if (!parse(argc, argv, &opt)) return 2;

  sim::Scenario sc;
  if (!sim::builtin_scenario(opt.scenario, &sc)) {
    std::string err;
    if (!sim::load_scenario(opt.scenario, &sc, &err)) {
      std::fprintf(stderr, "touchsim: no built-in scenario and no scenario file %s (%s)\n",
                   opt.scenario.c_str(), err.c_str());
      return 2;
    }
  }
  const double run_ms = opt.seconds > 0 ? opt.seconds * 1000.0 : sc.duration_ms;
  const uint64_t run_ns = static_cast<uint64_t>(run_ms * 1e6);

  host_clock_set_virtual(opt.realtime ? 0 : 1);
  touch_driver_host_register();
  sim::Panel panel(sc);
  sim::Bu21150 chip(&panel, opt.rev);
  touch_spi_target target = chip.spi_target();
  touch_driver_host_set_spi_target(&target);
  chip.set_irq_hook([] { touch_driver_host_raise_irq(); });

  // The platform record as the configuration will bring it: version 2, the interrupt on pin 0.
  std::memset(&g_touch_platform, 0, sizeof g_touch_platform);
  g_touch_platform.versionMajor = 2;

  const uint32_t frameSize = opt.rev == 1 ? 2032 : 1984;
  g_frame_size_active_revo = frameSize;
  const auto real_start = std::chrono::steady_clock::now();
  // Scenario time is the clock's time; frame timestamps count from the platform open in init.
  const uint64_t t0_ns = host_clock_now_ns();
  if (afe_hal_driver_open() != 0 || afe_hal_driver_init() != 0) {
    std::fprintf(stderr, "touchsim: the chip driver did not start\n");
    return 1;
  }

  // Scan set-up: line closed, ring cleared, both register blocks, line open, start-up
  // watchdog. Sensing starts with the general block, so it goes last: the first scan then
  // already latches the whole table.
  ref::Regs regs = ref::default_regs(opt.rev);
  std::vector<uint8_t> general = regs.general(), dynamic = regs.dynamic();
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  afe_hal_driver_write_reg_dynamic(dynamic.data(), 480, 2);
  afe_hal_driver_write_reg_general(general.data(), 208, 2);
  afe_hal_driver_update_frame_size(static_cast<uint16_t>(frameSize));
  afe_hal_driver_enable_interrupt();
  afe_hal_driver_set_timeout(1, kScanIntervalUs, 1);
  if (opt.realtime)
    chip.start_real_time();
  else
    chip.attach_virtual_clock();

  std::printf("touchsim: scenario %s (%zu contacts, %.0f ms), panel revision %d, %d x %d lines, %u us scan "
              "interval, %s time\n",
              sc.name.c_str(), sc.contacts.size(), run_ms, opt.rev, sc.panel.tx, sc.panel.rx, kScanIntervalUs,
              opt.realtime ? "real" : "virtual");
  if (!opt.quiet) std::printf("  frame   no    time ms  strongest node (row, col)  delta   true contacts (row, col)\n");

  std::vector<int16_t> base;
  long frames = 0, timeouts = 0, faults = 0, refused = 0, gaps = 0;
  int last_no = -1;
  uint64_t first_us = 0, last_us = 0;
  const uint64_t scan_ns = static_cast<uint64_t>(kScanIntervalUs) * 1000;

  auto handle = [&](const Fetched &f) {
    if (f.status == 5) {
      ++timeouts;
      if (!opt.quiet) std::printf("  watchdog timeout: no interrupt from the controller\n");
      return;
    }
    if (f.status != 0) {
      ++faults;
      if (!opt.quiet) std::printf("  frame fetch failed, status %u\n", f.status);
      return;
    }
    ++frames;
    int no = f.frame[4];
    if (last_no >= 0 && no != ((last_no + 1) & 0xFF)) ++gaps;
    last_no = no;
    if (frames == 1) first_us = f.timestamp_us;
    last_us = f.timestamp_us;
    ref::Decoded d = ref::decode(regs, opt.rev, f.frame.data(), 21, 3);
    if (d.status != 0) {
      ++refused;
      if (!opt.quiet) std::printf("  %5ld  %3d  %9.3f  refused by the drive check\n", frames, no, f.timestamp_us / 1000.0);
      return;
    }
    if (base.empty()) base = d.image;  // the scenario's first frame: no contact yet
    Node n = strongest(d.image, base);
    if (opt.quiet) return;
    std::string truth;
    const uint64_t t_ns = t0_ns + f.timestamp_us * 1000;  // the scan's end, when the panel was sampled
    for (const auto &c : panel.truth(t_ns)) {
      char b[48];
      std::snprintf(b, sizeof b, " (%d, %d)", static_cast<int>(c.y_px / sc.panel.display_h * sc.panel.tx),
                    static_cast<int>(c.x_px / sc.panel.display_w * sc.panel.rx));
      truth += b;
    }
    std::printf("  %5ld  %3d  %9.3f  (%2d, %2d)                  %+6d  %s\n", frames, no, f.timestamp_us / 1000.0,
                n.row, n.col, n.value, truth.empty() ? " none" : truth.c_str());
  };

  if (opt.realtime) {
    while (host_clock_now_ns() - t0_ns < run_ns && (opt.frames < 0 || frames < opt.frames)) {
      Fetched f = fetch(frameSize);
      handle(f);
      if (f.status == 5) rearm_watchdog();
    }
  } else {
    uint64_t watched_irqs = chip.stats().irqs;
    while (host_clock_now_ns() - t0_ns < run_ns && (opt.frames < 0 || frames < opt.frames)) {
      uint32_t period = 0;
      int enabled = 0, running_before = 0, running_after = 0;
      touch_driver_host_timer_state(0, &period, &enabled, &running_before);
      host_clock_advance_ns(scan_ns);
      uint64_t irqs = chip.stats().irqs;
      bool expect = irqs != watched_irqs;
      watched_irqs = irqs;
      if (!expect && running_before) {
        // No interrupt this period: once the interrupt thread has looked at the new time, a
        // stopped timer means the watchdog has fired and a timeout is on its way.
        touch_driver_host_wait_irq_waiters(1, 3000);
        touch_driver_host_timer_state(0, &period, &enabled, &running_after);
        expect = !running_after;
      }
      if (!expect) continue;
      Fetched f = fetch(frameSize);
      handle(f);
      if (f.status == 5) rearm_watchdog();
    }
  }

  const double real_s =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - real_start).count();
  const double panel_ms = (host_clock_now_ns() - t0_ns) / 1e6;
  afe_hal_driver_close();
  chip.stop();
  touch_driver_host_set_spi_target(nullptr);

  const double span_s = frames > 1 ? (last_us - first_us) / 1e6 : 0;
  std::printf("summary: %ld frames in %.1f ms of panel time", frames, panel_ms);
  if (span_s > 0) std::printf(", %.1f frames/s", (frames - 1) / span_s);
  std::printf("; %ld numbering gaps, %ld timeouts, %ld fetch failures, %ld refused by the drive check\n", gaps,
              timeouts, faults, refused);
  std::printf("         %.3f s of real time (%.0f frames/s)\n", real_s, real_s > 0 ? frames / real_s : 0.0);
  return frames > 0 ? 0 : 1;
}
