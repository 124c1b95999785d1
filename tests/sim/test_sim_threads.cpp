// The controller from several threads: its real-time scan thread, and bus traffic while
// another thread moves the virtual clock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"
#include "sim_test_util.h"

namespace {

// Runs scans and bus reads of one chip at the same time, first with scans in real time, then on a
// virtual clock stepped by a second thread. In both tests the interrupt hook is in place before
// the register table is loaded. The helper thread is joined before the interrupt result is
// checked.
TEST(SimThreads, RealTimeScansRaiseInterruptsWhileTheBusIsBusy) {
  host_clock_set_virtual(0);
  simtest::FixedSource src;
  sim::Bu21150 chip(&src, 1);
  std::mutex mu;
  std::condition_variable cv;
  int irqs = 0;
  chip.set_irq_hook([&] {
    std::lock_guard<std::mutex> lk(mu);
    ++irqs;
    cv.notify_all();
  });
  chip.start_real_time();
  simtest::load_table(chip, ref::default_regs(1));
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load()) {
      std::vector<uint8_t> f = simtest::read_bytes(chip, 0x400, 2032);
      (void)f;
      std::this_thread::yield();
    }
  });
  bool got;
  {
    std::unique_lock<std::mutex> lk(mu);
    // The count is tested under the lock, so interrupts raised before the wait still count and a
    // spurious wakeup does not end it.
    got = cv.wait_for(lk, std::chrono::seconds(5), [&] { return irqs >= 3; });
  }
  done = true;
  reader.join();
  chip.stop();
  EXPECT_TRUE(got);
  EXPECT_EQ(ref::header(chip.last_frame().data()).unit_cnt, 23);
}

TEST(SimThreads, VirtualClockAdvancedFromAnotherThread) {
  host_clock_set_virtual(1);
  {
    simtest::FixedSource src;
    sim::Bu21150 chip(&src, 0);
    simtest::IrqCounter irq;
    irq.attach(chip);
    chip.attach_virtual_clock();
    simtest::load_table(chip, ref::default_regs(0));
    std::thread clock([] {
      // 200 steps of 4,166,500 ns make 833.3 ms, or 100 periods of 8.333 ms, hence the 100
      // interrupts expected below.
      for (int k = 0; k < 200; ++k) host_clock_advance_ns(8333000 / 2);
    });
    for (int k = 0; k < 300; ++k) {
      std::vector<uint8_t> f = simtest::read_bytes(chip, 0x400, 1984);
      // Reads are not paced against the clock thread, so a zero first byte is accepted as well.
      EXPECT_TRUE(f[0] == 0 || (f[0] & 0x3F) == 0x11);
      simtest::write_word(chip, 0x022, static_cast<uint16_t>(k));
    }
    clock.join();
    EXPECT_EQ(irq.n, 100);
  }
  host_clock_set_virtual(0);
}

}  // namespace
