#include "sim_rig.h"

#include <chrono>
#include <thread>

#include "host_clock.h"
#include "sim_rig_record.h"
#include "sim_scenario.h"
#include "sim_threads.h"
#include "touch_driver_stub.h"

namespace sim {

namespace {

/* The interrupt line of the simulated board. */
const uint32_t kIrqPin = 33;

}  // namespace

Scenario RigOptions::default_scenario() {
  Scenario s;
  builtin_scenario("hold", &s);
  return s;
}

// Any revision other than 1 becomes 0, so a request for 3 makes panel_rev() answer 0.
Rig::Rig(const RigOptions &options) : rev_(options.panel_rev == 1 ? 1 : 0) {
  host_clock_set_virtual(options.real_time ? 0 : 1);
  touch_driver_host_register();
  touch_driver_host_reset();
  const SignalSource *source = options.source;
  // Fixed signals take precedence: scenario, panel physics and replay are then ignored.
  if (!source) {
    Scenario scenario = options.scenario;
    if (options.panel) scenario.panel = *options.panel;
    panel_ = std::make_unique<Panel>(scenario);
    source = panel_.get();
  }
  // The chip samples through this raw pointer; chip_ is declared after panel_, so it is destroyed
  // before the panel.
  chip_ = std::make_unique<Bu21150>(source, rev_);
  route_spi(nullptr);
  chip_->set_irq_hook([] { touch_driver_host_raise_irq(); });
  plugged_ = true;

  preset_platform_record(kIrqPin);

  start_ns_ = host_clock_now_ns();
  /* before the chip scans: on real time it samples the panel from a thread of its own */
  if (panel_ && options.replay) replaying_ = panel_->set_replay(options.replay, start_ns_);
  if (options.real_time)
    chip_->start_real_time();
  else
    chip_->attach_virtual_clock();
}

Rig::~Rig() { stop(); }

uint64_t Rig::scan_period_ns() const {
  /* The period follows the scan-rate code alone. */
  RegImage regs;
  // Only this register is copied from the chip; the rest of the image keeps its initial state.
  regs.set(0x200, chip_->reg(0x200));
  return bu21150_scan_period_ns(regs);
}

void Rig::route_spi(const touch_spi_target *target) {
  const touch_spi_target t = target ? *target : chip_->spi_target();
  touch_driver_host_set_spi_target(&t);
}

void Rig::stop() {
  if (!plugged_) return;
  // Cleared first, so the destructor does nothing after an explicit stop().
  plugged_ = false;
  chip_->stop();
  touch_driver_host_set_spi_target(nullptr);
  touch_driver_host_reset();
}

bool wait_stack_quiet(const std::vector<pid_t> &threads, uint32_t real_ms) {
  std::vector<pid_t> watched = threads;
  // A thread that does not exist yet gives 0 and is not watched.
  for (const char *name : {"SPI_TOUCH", "CONTROLLER_TOUCH"})
    if (pid_t tid = thread_named(name)) watched.push_back(tid);
  auto activity = [] {
    return touch_driver_host_invocations(TOUCH_METHOD_SPI_XFER) + touch_driver_host_invocations(TOUCH_METHOD_IRQ_WAIT) +
           touch_driver_host_invocations(TOUCH_METHOD_SKARN_TRACER_SEND_DATA);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  /* Two quiet looks in a row: a thread woken between the looks at two others shows up in
   * the second. */
  int quietLooks = 0;
  for (;;) {
    const size_t before = activity();
    // An open interrupt line needs a thread waiting on it; a closed one needs none.
    bool quiet = touch_driver_host_pending_irqs() == 0 &&
                 (!touch_driver_host_irq_line_open() || touch_driver_host_irq_waiters() >= 1);
    for (pid_t tid : watched) quiet = quiet && thread_sleeping(tid);
    // Counters and pending interrupts are read again after the thread checks, which catches work
    // that began and ended meanwhile.
    quiet = quiet && touch_driver_host_pending_irqs() == 0 && activity() == before;
    quietLooks = quiet ? quietLooks + 1 : 0;
    if (quietLooks >= 2) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::yield();
  }
}

}  // namespace sim
