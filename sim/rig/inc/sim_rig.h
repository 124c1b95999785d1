/* The simulator rig: the simulated panel and BU21150 plugged in behind the "TOUCH_DRIVER"
 * stand-in, on the host clock, with the platform record the configuration would bring. Every
 * test fixture, benchmark and host program that runs the stack on the simulator stands on it.
 * (Target sim_rig_host, for a program that loads the stack's shared library, leaves the
 * record to the configuration: the library keeps it to itself.)
 *
 * One rig at a time: the stand-in, the clock and the platform record are process-wide. The
 * rig sets the clock (virtual time starts again at 0) and leaves it so when it ends. */
#ifndef SIM_RIG_H
#define SIM_RIG_H

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim_bu21150.h"
#include "sim_panel.h"
#include "sim_replay.h"
#include "touch_driver_host.h"

namespace sim {

struct RigOptions {
  /* What the panel plays; the built-in "hold" (a finger resting on the panel) by default. */
  Scenario scenario = default_scenario();
  /* The panel's physics, in place of the scenario's own (a profile of the panel). */
  std::optional<PanelConfig> panel;
  /* A recording the panel plays from the start in place of the scenario's contacts; one whose
   * lines are not the panel's is not played (replaying() tells). */
  std::shared_ptr<const Replay> replay;
  /* Fixed signals of a test in place of a panel; it must outlive the rig. */
  const SignalSource *source = nullptr;
  int panel_rev = 1;
  /* Real time (the chip scans on a thread of its own) instead of virtual time. */
  bool real_time = false;

  static Scenario default_scenario();
};

class Rig {
 public:
  explicit Rig(const RigOptions &options = RigOptions());
  ~Rig();
  Rig(const Rig &) = delete;
  Rig &operator=(const Rig &) = delete;

  Bu21150 &chip() { return *chip_; }
  /* Null when the rig runs on fixed signals. */
  const Panel *panel() const { return panel_.get(); }
  int panel_rev() const { return rev_; }
  /* The panel plays the options' recording. */
  bool replaying() const { return replaying_; }
  /* The clock when the chip started scanning: scenario time 0. */
  uint64_t start_ns() const { return start_ns_; }
  /* The scan period of the register table the chip holds now. */
  uint64_t scan_period_ns() const;

  /* Puts a target of the test between the stand-in and the chip (it passes transfers on to
   * chip()); null routes the bus to the chip again. The target's context must outlive its
   * use. */
  void route_spi(const touch_spi_target *target);

  /* Stops the chip and unplugs it from the stand-in, whose recorded state is reset; the
   * destructor does it too. */
  void stop();

 private:
  std::unique_ptr<Panel> panel_;
  std::unique_ptr<Bu21150> chip_;
  int rev_ = 1;
  uint64_t start_ns_ = 0;
  bool plugged_ = false;
  bool replaying_ = false;
};

/* Waits until the stack on the rig has handed on everything the chip reported: no interrupt
 * pending, the interrupt thread back in its wait, the frame reader, the frame thread and the
 * given threads asleep, and no transfer, interrupt wait or trace point between two looks.
 * false when that has not happened within real_ms of real time. Stepping the clock only once
 * this holds keeps virtual time from outrunning the stack. */
bool wait_stack_quiet(const std::vector<pid_t> &threads, uint32_t real_ms);

}  // namespace sim

#endif /* SIM_RIG_H */
