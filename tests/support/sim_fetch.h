// A frame fetch on the simulated chip in virtual time: the fetch blocks on a thread of its own
// while the test steps the chip one scan at a time, each time only once the fetch waits again
// and the chip driver's threads have handed on everything they read. Nothing sleeps.
#ifndef TESTS_SUPPORT_SIM_FETCH_H
#define TESTS_SUPPORT_SIM_FETCH_H

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <thread>

#include "host_clock.h"
#include "sim_threads.h"
#include "touch_driver_host.h"

namespace ts_test {

// True once the thread is asleep in the kernel (blocked on a wait).
inline bool ThreadSleeping(pid_t tid) { return sim::thread_sleeping(tid); }

// A thread of this process by its name (the newest of that name), or 0.
inline pid_t ThreadNamed(const char *name) { return sim::thread_named(name); }

// Waits until no interrupt is pending, the interrupt thread is back in its wait and the frame
// reader is asleep: nothing read is still on its way.
inline void SettleDriver() {
  auto irqIdle = [] {
    return touch_driver_host_pending_irqs() == 0 &&
           (!touch_driver_host_irq_line_open() || touch_driver_host_irq_waiters() >= 1);
  };
  for (int i = 0; i < 100000; ++i) {
    // Looked up each time: a reader of an earlier open may still be leaving.
    const pid_t reader = ThreadNamed("SPI_TOUCH");
    if (irqIdle() && (reader == 0 || ThreadSleeping(reader)) && irqIdle()) return;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the frame reader does not settle";
}

// Runs fetch on a thread of its own and advances the clock by scanNs() each time the fetch
// waits, at most maxScans times; then abort() ends the wait. The fetch's result.
//
// A scan is stepped only when its predecessor's frame is through: no interrupt pending, the
// interrupt thread back in its wait, the frame reader asleep (it has read and handed on the
// frame, so the chip's latest frame is not replaced under it) and the fetch asleep again.
inline uint32_t FetchWhileScanning(const std::function<uint32_t()> &fetch, const std::function<uint64_t()> &scanNs,
                                   int maxScans, const std::function<void()> &abort) {
  std::atomic<bool> done{false};
  std::atomic<pid_t> tid{0};
  uint32_t status = 0;
  const pid_t reader = ThreadNamed("SPI_TOUCH");
  std::thread t([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    status = fetch();
    done = true;
  });
  int scans = 0;
  while (!done) {
    if (tid == 0 || touch_driver_host_pending_irqs() != 0) {
      std::this_thread::yield();
      continue;
    }
    if (touch_driver_host_irq_line_open() && touch_driver_host_wait_irq_waiters(1, 20000) != 0) {
      ADD_FAILURE() << "the interrupt thread does not wait again";
      abort();
      break;
    }
    if ((reader != 0 && !ThreadSleeping(reader)) || !ThreadSleeping(tid)) {
      std::this_thread::yield();
      continue;
    }
    if (done) break;
    if (scans++ >= maxScans) {
      ADD_FAILURE() << "no frame within " << maxScans << " scans";
      abort();
      break;
    }
    host_clock_advance_ns(scanNs());
  }
  t.join();
  SettleDriver();
  return status;
}

}  // namespace ts_test

#endif
