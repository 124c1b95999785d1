// The "TOUCH_DRIVER" stand-in, reached through the driver client as the chip driver reaches it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host_clock.h"
#include "pym.h"
#include "selka_brix.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace {

constexpr uint64_t kMs = 1000000ull;
constexpr uint32_t kIrqPin = 61;
constexpr uint32_t kWaitLimitMs = 20000; /* safety net only */

/* A scripted device behind SPI: records every transaction and answers reads with a counter
 * pattern. */
struct ScriptedTarget {
  // Guards sent, since several threads may transfer at once; the counters are atomic and need no
  // lock.
  std::mutex m;
  std::vector<std::vector<uint8_t>> sent;
  std::atomic<int> fail_next{0};
  std::atomic<int> calls{0};

  // Runs on the thread that made the transfer. Calls are counted before the failure check, so a
  // failed transfer shows in calls but leaves nothing in sent.
  static int xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
    auto *t = static_cast<ScriptedTarget *>(ctx);
    t->calls.fetch_add(1);
    if (t->fail_next.load() > 0) {
      t->fail_next.fetch_sub(1);
      // Differs from the client's own failure code 4, so a test can tell that the bus error was
      // translated and not passed through.
      return 5;
    }
    {
      std::lock_guard<std::mutex> lk(t->m);
      t->sent.emplace_back(tx, tx + txLen);
    }
    // The first txLen bytes read back as 0xFF and the rest as their own index. With a 3-byte
    // header and 5 bytes to receive, rx becomes FF FF FF 03 04, so a shifted or shortened copy is
    // noticed. The index wraps after 255.
    for (uint32_t i = 0; i < rxLen; ++i) rx[i] = static_cast<uint8_t>(i < txLen ? 0xFF : i);
    return 0;
  }
  // The result carries a bare pointer to this object, so it must be taken out of the driver before
  // the object goes away; TearDown does that.
  touch_spi_target as_target() { return touch_spi_target{this, &ScriptedTarget::xfer}; }
};

class StandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock turns virtual before any timer is opened, so no deadline is ever measured in real
    // time.
    host_clock_set_virtual(1);
    touch_platform_close();
    touch_driver_host_reset();
    touch_spi_target t = target.as_target();
    touch_driver_host_set_spi_target(&t);
    // Clears padding too, because a later test compares the record with the driver's copy byte for
    // byte.
    std::memset(&record, 0, sizeof record);
    record.versionMajor = 2;
    record.pins[0].pin = kIrqPin;
    record.pins[0].activeConfig = 0x02000100;
    record.irqTrigger = 3;
    ASSERT_EQ(0u, touch_platform_open(2, 2, &record, sizeof record));
    ASSERT_EQ(0u, touch_timer_open());
    ASSERT_EQ(0u, touch_irq_open(kIrqPin, record.irqTrigger));
    // Capture starts only after the opens, so a test that expects an exact number of log lines
    // does not count those of the set-up.
    pym_host_capture_start();
    pym_host_capture_clear();
  }
  void TearDown() override {
    // Closing must come before the joins: it wakes any thread still blocked in the wait with 1.
    // The other way round, a test that ended early with a waiter left would hang here.
    touch_platform_close();
    for (auto &t : threads) t.join();
    touch_driver_host_set_spi_target(nullptr);
    touch_driver_host_reset();
    pym_host_capture_stop();
    host_clock_set_virtual(0);
  }

  /* Runs touch_irq_wait on its own thread and waits until it is blocked. */
  std::future<int32_t> blocked_wait() {
    auto p = std::make_shared<std::promise<int32_t>>();
    auto f = p->get_future();
    // Waiting for one more waiter than before makes the helper usable while others are already
    // blocked. The check is an EXPECT because a function that returns a value cannot use ASSERT.
    size_t before = touch_driver_host_irq_waiters();
    threads.emplace_back([p] { p->set_value(touch_irq_wait()); });
    EXPECT_EQ(0, touch_driver_host_wait_irq_waiters(before + 1, kWaitLimitMs));
    return f;
  }
  // A poll with no waiting. False proves something only if the waiter has had its chance to react,
  // so after a clock change call settled first.
  static bool ready(std::future<int32_t> &f) {
    return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  }
  // True once at least n threads are blocked in the wait, false if that takes longer than the
  // limit.
  static bool settled(size_t n) { return touch_driver_host_wait_irq_waiters(n, kWaitLimitMs) == 0; }

  ScriptedTarget target;
  touch_platform record;
  std::vector<std::thread> threads;
};

TEST_F(StandIn, InterruptWakesTheWaitWithZero) {
  auto f = blocked_wait();
  EXPECT_FALSE(ready(f));
  touch_driver_host_raise_irq();
  EXPECT_EQ(0, f.get());
}

TEST_F(StandIn, InterruptsAreCountedWhileNobodyWaits) {
  touch_driver_host_raise_irq();
  touch_driver_host_raise_irq();
  EXPECT_EQ(2u, touch_driver_host_pending_irqs());
  EXPECT_EQ(0, touch_irq_wait());
  EXPECT_EQ(0, touch_irq_wait());
  EXPECT_EQ(0u, touch_driver_host_pending_irqs());
  auto f = blocked_wait(); /* nothing left: the third wait blocks */
  EXPECT_FALSE(ready(f));
  touch_driver_host_raise_irq();
  EXPECT_EQ(0, f.get());
}

// Edges that arrive while the line is closed or disabled are dropped, not kept for later: after
// the enable only the newly raised one is pending, so the count is 1 and not 2.
TEST_F(StandIn, InterruptsReachTheWaitOnlyWhileTheLineIsOpenAndEnabled) {
  touch_driver_host_raise_irq();
  ASSERT_EQ(0u, touch_irq_close(kIrqPin)); /* drops the pending edge */
  EXPECT_EQ(0, touch_driver_host_irq_line_open());
  EXPECT_EQ(0u, touch_driver_host_pending_irqs());
  touch_driver_host_raise_irq();
  EXPECT_EQ(0u, touch_driver_host_pending_irqs());

  // Closing removed the line, so it has to be opened again before disable and enable mean
  // anything.
  ASSERT_EQ(0u, touch_irq_open(kIrqPin, 3));
  ASSERT_EQ(0u, touch_irq_disable(0));
  touch_driver_host_raise_irq();
  EXPECT_EQ(0u, touch_driver_host_pending_irqs());
  ASSERT_EQ(0u, touch_irq_enable(0));
  touch_driver_host_raise_irq();
  EXPECT_EQ(1u, touch_driver_host_pending_irqs());
  EXPECT_EQ(0, touch_irq_wait());
}

// This is how an interrupt thread learns that it should end. The handle count shows that the
// blocked call does not keep the client's handle open.
TEST_F(StandIn, CloseWakesTheWaitWithOne) {
  auto f = blocked_wait();
  EXPECT_FALSE(ready(f));
  EXPECT_EQ(0u, touch_platform_close());
  EXPECT_EQ(1, f.get());
  EXPECT_EQ(0, selka_brix_host_open_handles());
}

TEST_F(StandIn, HostResetClosesTheDeviceUnderABlockedWait) {
  auto f = blocked_wait();
  touch_driver_host_reset();
  EXPECT_EQ(1, f.get());
  EXPECT_EQ(4u, touch_spi_suspend()); /* the old handle is dead */
  // With no open device the wait returns 1 at once instead of blocking, so a loop that ends on 1
  // also ends when it comes late.
  EXPECT_EQ(1, touch_irq_wait());
}

TEST_F(StandIn, InjectedErrorsReachTheWait) {
  auto f = blocked_wait();
  touch_driver_host_inject_irq_result(-1);
  EXPECT_EQ(-1, f.get());

  // Fails the next two waits without blocking them; the third works normally again.
  touch_driver_host_fail_method(TOUCH_METHOD_IRQ_WAIT, 2, -1);
  EXPECT_EQ(-1, touch_irq_wait());
  EXPECT_EQ(-1, touch_irq_wait());
  touch_driver_host_raise_irq();
  EXPECT_EQ(0, touch_irq_wait());
  // One blocked wait, two failed ones and one that took the interrupt: failed calls count as
  // invocations too.
  EXPECT_EQ(4u, touch_driver_host_invocations(TOUCH_METHOD_IRQ_WAIT));
  EXPECT_EQ(0u, pym_host_capture_count()); /* the wait is never logged */
}

// Approaches the deadline in three steps: 332 ms, then 999999 ns, which leaves the clock 1 ns
// short of 333 ms, then the last nanosecond. The wait must stay blocked through the first two and
// end on the third.
TEST_F(StandIn, WatchdogOf333MsExpiresInVirtualTimeWithoutSleeping) {
  const auto real_start = std::chrono::steady_clock::now();
  ASSERT_EQ(0u, touch_set_timeout(0, 333, 1));
  ASSERT_EQ(0u, touch_timer_start(0));
  auto f = blocked_wait();

  host_clock_advance_ns(332 * kMs);
  ASSERT_TRUE(settled(1)); /* looked at the advanced clock and blocked again */
  EXPECT_FALSE(ready(f));
  host_clock_advance_ns(999999);
  ASSERT_TRUE(settled(1));
  EXPECT_FALSE(ready(f));
  host_clock_advance_ns(1);
  EXPECT_EQ(2, f.get());

  const auto real_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - real_start);
  EXPECT_LT(real_ms.count(), 250); /* virtual 333 ms */
  int running = -1;
  uint32_t period = 0;
  ASSERT_EQ(0, touch_driver_host_timer_state(0, &period, nullptr, &running));
  EXPECT_EQ(0, running); /* one expiry per start */
  EXPECT_EQ(333u, period);
}

// The waiter must not keep the deadline it saw when it blocked. The due time moves from 333 to 633
// ms by the restart and to 2600 ms by the new period; the clock is at 2599 ms for the last
// negative check.
TEST_F(StandIn, ABlockedWaitFollowsTimerChangesMadeMeanwhile) {
  ASSERT_EQ(0u, touch_set_timeout(0, 333, 1));
  ASSERT_EQ(0u, touch_timer_start(0));
  auto f = blocked_wait();
  host_clock_advance_ns(300 * kMs);
  ASSERT_EQ(0u, touch_timer_start(0)); /* restarted: now due at 633 ms */
  host_clock_advance_ns(300 * kMs);
  ASSERT_TRUE(settled(1));
  EXPECT_FALSE(ready(f));
  ASSERT_EQ(0u, touch_set_timeout(0, 2000, 1)); /* new period from 600 ms */
  host_clock_advance_ns(1999 * kMs);
  ASSERT_TRUE(settled(1));
  EXPECT_FALSE(ready(f));
  host_clock_advance_ns(1 * kMs);
  EXPECT_EQ(2, f.get());
}

// If the driver held one lock across the blocking wait, the transfers here would never finish and
// the join would hang.
TEST_F(StandIn, SpiTransfersCompleteWhileAnotherThreadIsBlockedInTheWait) {
  ASSERT_EQ(0u, touch_set_timeout(0, 333, 1));
  ASSERT_EQ(0u, touch_timer_start(0));
  auto f = blocked_wait();
  std::thread spi([] {
    for (int i = 0; i < 200; ++i) {
      uint8_t hdr[3] = {0x03, 0x04, 0x00};
      uint8_t rx[16] = {};
      ASSERT_EQ(0u, touch_spi_xfer(hdr, 3, rx, sizeof rx));
      ASSERT_EQ(0xFF, rx[0]);
      ASSERT_EQ(15, rx[15]);
      uint8_t wr[5] = {0x02, 0x00, 0x86, 0x00, 0x01};
      ASSERT_EQ(0u, touch_spi_xfer(wr, sizeof wr, nullptr, 0));
      ASSERT_EQ(0u, touch_skarn_send_data("FRAME_READ_MUTEX: ENTER; ID : %d", i));
      uint32_t level = 9;
      ASSERT_EQ(0u, touch_gpio_get(kIrqPin, 0, &level));
    }
  });
  spi.join();
  // Each of the 200 rounds makes one read and one write, and sends one trace point.
  EXPECT_EQ(400, target.calls.load());
  EXPECT_EQ(200u, touch_driver_host_trace_count());
  EXPECT_TRUE(settled(1));
  EXPECT_FALSE(ready(f)); /* the wait is still blocked: nothing raised, no time passed */
  touch_driver_host_raise_irq();
  EXPECT_EQ(0, f.get());
}

// The scripts run one after another on the same device, so each sets its own timeout and start
// instead of relying on what the previous one left.
TEST_F(StandIn, TimerRules) {
  /* After each script: does a wait report an expiry? Checked with a blocked waiter. */
  struct Case {
    const char *name;
    // A plain function pointer, so the scripts can capture nothing and use only constants and the
    // driver calls.
    void (*script)();
    bool expires;
  };
  const Case cases[] = {
      {"expiry while nobody waits is reported at the next wait",
       [] {
         touch_set_timeout(0, 333, 1);
         touch_timer_start(0);
         host_clock_advance_ns(400 * kMs);
       },
       true},
      {"stop before the period ends",
       [] {
         touch_set_timeout(0, 333, 1);
         touch_timer_start(0);
         host_clock_advance_ns(300 * kMs);
         touch_timer_stop(0);
         host_clock_advance_ns(100 * kMs);
       },
       false},
      {"stop after the period, before any wait, cancels the report",
       [] {
         touch_set_timeout(0, 333, 1);
         touch_timer_start(0);
         host_clock_advance_ns(400 * kMs);
         touch_timer_stop(0);
       },
       false},
      {"a disabling timeout disarms a running timer",
       [] {
         touch_set_timeout(0, 333, 1);
         touch_timer_start(0);
         touch_set_timeout(0, 333, 0);
         host_clock_advance_ns(400 * kMs);
       },
       false},
      {"start of a disabled timer does nothing",
       [] {
         touch_set_timeout(0, 10, 0);
         touch_timer_start(0);
         host_clock_advance_ns(400 * kMs);
       },
       false},
      {"a restart moves the deadline",
       [] {
         // Started at 0 and again at 200 ms, the timer is due at 533 ms. The clock stops at 532
         // ms, past the first deadline but short of the second.
         touch_set_timeout(0, 333, 1);
         touch_timer_start(0);
         host_clock_advance_ns(200 * kMs);
         touch_timer_start(0);
         host_clock_advance_ns(332 * kMs);
       },
       false},
      {"a new period applies from the timeout call",
       [] {
         // The old deadline was 2000 ms. The call at 1000 ms makes it 1016 ms, counted from the
         // call and not from the start, and the clock stops exactly there.
         touch_set_timeout(0, 2000, 1);
         touch_timer_start(0);
         host_clock_advance_ns(1000 * kMs);
         touch_set_timeout(0, 16, 1);
         host_clock_advance_ns(16 * kMs);
       },
       true},
      {"timer close disarms",
       [] {
         touch_set_timeout(0, 333, 1);
         touch_timer_start(0);
         touch_timer_close();
         host_clock_advance_ns(400 * kMs);
       },
       false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    host_clock_set_virtual(1);
    // Needed on each round, since a script may have closed the timer.
    ASSERT_EQ(0u, touch_timer_open());
    c.script();
    if (c.expires) {
      // Called on the test's own thread: the deadline has already passed, so the wait has its
      // answer without blocking.
      EXPECT_EQ(2, touch_irq_wait());
    } else {
      auto f = blocked_wait();
      EXPECT_FALSE(ready(f));
      // Ends the waiter with a value that no real event produces, so an expiry reported late
      // cannot be mistaken for it, and the next case starts with nobody waiting.
      touch_driver_host_inject_irq_result(77);
      EXPECT_EQ(77, f.get());
    }
  }
}

// Both are ready when the first wait is made. The interrupt wins, and the expiry is kept for the
// second wait and not lost.
TEST_F(StandIn, PendingInterruptsComeBeforeADueExpiry) {
  ASSERT_EQ(0u, touch_set_timeout(0, 333, 1));
  ASSERT_EQ(0u, touch_timer_start(0));
  host_clock_advance_ns(334 * kMs);
  touch_driver_host_raise_irq();
  EXPECT_EQ(0, touch_irq_wait());
  EXPECT_EQ(2, touch_irq_wait());
}

// Only timer 0 exists; other numbers fail even while the timer is open. The log line is counted
// twice because start fails once for the closed timer and once for timer 1.
TEST_F(StandIn, TimerMethodsNeedTheTimerOpenAndTimerZero) {
  ASSERT_EQ(0u, touch_timer_close());
  EXPECT_EQ(4u, touch_timer_start(0));
  EXPECT_EQ(4u, touch_set_timeout(0, 333, 1));
  EXPECT_EQ(-1, touch_driver_host_timer_state(0, nullptr, nullptr, nullptr));
  ASSERT_EQ(0u, touch_timer_open());
  EXPECT_EQ(4u, touch_timer_start(1));
  EXPECT_EQ(4u, touch_set_timeout(1, 333, 1));
  EXPECT_EQ(4u, touch_timer_stop(2));
  EXPECT_EQ(2u, pym_host_capture_count_exact("touch_timer_start() : Brix invoke of TOUCH_DRIVER_TIMER_START failed!"));
  EXPECT_EQ(0u, touch_set_timeout(0, 16, 1));
  int enabled = 0;
  uint32_t period = 0;
  ASSERT_EQ(0, touch_driver_host_timer_state(0, &period, &enabled, nullptr));
  EXPECT_EQ(16u, period);
  EXPECT_EQ(1, enabled);
}

TEST_F(StandIn, SpiReachesTheTargetByteForByte) {
  uint8_t wr[7] = {0x02, 0x00, 0x86, 0x12, 0x34, 0xAB, 0xCD};
  ASSERT_EQ(0u, touch_spi_xfer(wr, sizeof wr, nullptr, 0));
  uint8_t hdr[3] = {0x03, 0x04, 0x00};
  uint8_t rx[5] = {};
  ASSERT_EQ(0u, touch_spi_xfer(hdr, 3, rx, 5));
  EXPECT_EQ(0xFF, rx[2]);
  EXPECT_EQ(3, rx[3]);
  EXPECT_EQ(4, rx[4]);
  ASSERT_EQ(2u, target.sent.size());
  EXPECT_EQ(std::vector<uint8_t>(wr, wr + 7), target.sent[0]);
  EXPECT_EQ(std::vector<uint8_t>(hdr, hdr + 3), target.sent[1]);
}

// The three causes give different codes below, such as 5 from the bus and 9 from the injection,
// yet the caller sees the same 4 and one log line for each.
TEST_F(StandIn, SpiFailures) {
  struct Case {
    const char *name;
    void (*arrange)(ScriptedTarget &);
  };
  const Case cases[] = {
      {"bus failure", [](ScriptedTarget &t) { t.fail_next = 1; }},
      {"injected method failure", [](ScriptedTarget &) { touch_driver_host_fail_method(TOUCH_METHOD_SPI_XFER, 1, 9); }},
      {"no target", [](ScriptedTarget &) { touch_driver_host_set_spi_target(nullptr); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Installed anew on each round, because the last case removes it.
    touch_spi_target t = target.as_target();
    touch_driver_host_set_spi_target(&t);
    c.arrange(target);
    pym_host_capture_clear();
    uint8_t hdr[3] = {0x03, 0x00, 0x10};
    uint8_t rx[11];
    EXPECT_EQ(4u, touch_spi_xfer(hdr, 3, rx, sizeof rx));
    EXPECT_EQ(1u, pym_host_capture_count_exact("touch_spi_xfer() : Brix invoke of TOUCH_DRIVER_SPI_XFER failed!"));
  }
  /* A receive length without a receive buffer is refused before the bus. */
  touch_spi_target t = target.as_target();
  touch_driver_host_set_spi_target(&t);
  int before = target.calls.load();
  uint8_t hdr[3] = {0x03, 0x00, 0x10};
  EXPECT_EQ(4u, touch_spi_xfer(hdr, 3, nullptr, 8));
  EXPECT_EQ(before, target.calls.load());
}

// Each call is made twice: the first meets the injected failure and the second must succeed, which
// shows that the injection is used up and leaves no damage. The order matters, as some calls need
// what an earlier row opened.
TEST_F(StandIn, EveryMethodCanBeMadeToFail) {
  struct Case {
    uint32_t method;
    uint32_t (*call)();
  };
  // Static, so that the lambdas can reach them without a capture and still convert to function
  // pointers.
  static uint32_t level, cfg = 1;
  const Case cases[] = {
      {TOUCH_METHOD_SPI_OPEN, [] { return touch_spi_open(&cfg); }},
      {TOUCH_METHOD_SPI_SUSPEND, [] { return touch_spi_suspend(); }},
      {TOUCH_METHOD_GPIO_CONFIG, [] { return touch_gpio_config(kIrqPin, 5); }},
      {TOUCH_METHOD_GPIO_GET, [] { return touch_gpio_get(kIrqPin, 5, &level); }},
      {TOUCH_METHOD_IRQ_OPEN, [] { return touch_irq_open(kIrqPin, 3); }},
      {TOUCH_METHOD_IRQ_CLOSE, [] { return touch_irq_close(kIrqPin); }},
      {TOUCH_METHOD_SKARN_TRACER_REGISTER, [] { return touch_skarn_tracer_register(); }},
      {TOUCH_METHOD_SKARN_TRACER_SEND_DATA, [] { return touch_skarn_send_data("X: ENTER; ID : %d", 0); }},
      {TOUCH_METHOD_TIMER_OPEN, [] { return touch_timer_open(); }},
      {TOUCH_METHOD_TIMER_START, [] { return touch_timer_start(0); }},
      {TOUCH_METHOD_TIMER_STOP, [] { return touch_timer_stop(0); }},
      {TOUCH_METHOD_SET_TIMEOUT, [] { return touch_set_timeout(0, 333, 1); }},
      {TOUCH_METHOD_ARDO_OPEN_UIMAGE, [] { return touch_ardo_open_uimage(); }},
      {TOUCH_METHOD_VOTE_UIMAGE_ENTER, [] { return touch_vote_uimage_enter(); }},
      {TOUCH_METHOD_VOTE_UIMAGE_EXIT, [] { return touch_vote_uimage_exit(); }},
      {TOUCH_METHOD_PLATFORM_OPEN,
       [] {
         static touch_platform rec;
         return touch_platform_open(2, 2, &rec, sizeof rec);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.method);
    size_t before = touch_driver_host_invocations(c.method);
    touch_driver_host_fail_method(c.method, 1, -7);
    EXPECT_EQ(4u, c.call());
    EXPECT_EQ(0u, c.call());
    EXPECT_EQ(before + 2, touch_driver_host_invocations(c.method));
  }
  uint32_t major = 0, minor = 0;
  touch_driver_host_fail_method(TOUCH_METHOD_PLATFORM_GET_VERSION, 1, 3);
  EXPECT_EQ(4u, touch_platform_version(&major, &minor));
  EXPECT_EQ(0u, touch_platform_version(&major, &minor));
  EXPECT_EQ(TOUCH_DRIVER_HOST_VERSION_MAJOR, major);
  EXPECT_EQ(TOUCH_DRIVER_HOST_VERSION_MINOR, minor);
  EXPECT_EQ(2u, touch_driver_host_vote_count()); /* only the votes that went through */
}

// A failed open leaves nothing open and can be repeated. A failed close leaves the device open and
// usable, so the caller still holds the handle and must close again.
TEST_F(StandIn, OpenAndCloseFailures) {
  ASSERT_EQ(0u, touch_platform_close());
  touch_driver_host_fail_open(1);
  EXPECT_EQ(4u, touch_platform_open(2, 2, &record, sizeof record));
  EXPECT_EQ(1u, pym_host_capture_count_exact("selka_brix_open() : Cannot obtain touch driver's Brix handle!"));
  EXPECT_EQ(0u, touch_platform_open(2, 2, &record, sizeof record));

  touch_driver_host_fail_close(1);
  EXPECT_EQ(4u, touch_platform_close());
  EXPECT_EQ(0u, touch_spi_suspend()); /* still open */
  EXPECT_EQ(0u, touch_platform_close());
  EXPECT_EQ(4u, touch_spi_suspend());
}

// Closing drops the interrupt line, the timer and the stored record together. Opening the platform
// again brings back only the platform, so the caller must reopen the timer and the line itself.
TEST_F(StandIn, PlatformOpenKeepsTheRecordAndClosingReleasesTheClientsResources) {
  uint32_t a0 = 0, a1 = 0;
  touch_platform copy;
  ASSERT_EQ(0, touch_driver_host_platform_record(&a0, &a1, &copy, sizeof copy));
  EXPECT_EQ(2u, a0);
  EXPECT_EQ(2u, a1);
  EXPECT_EQ(0, std::memcmp(&record, &copy, sizeof copy));
  EXPECT_EQ(4u, touch_platform_open(2, 2, &record, 100)); /* the record is 548 bytes */
  EXPECT_EQ(4u, touch_platform_open(2, 2, nullptr, sizeof record));

  ASSERT_EQ(0u, touch_set_timeout(0, 333, 1));
  ASSERT_EQ(0u, touch_platform_close());
  EXPECT_EQ(0, touch_driver_host_irq_line_open());
  EXPECT_EQ(-1, touch_driver_host_timer_state(0, nullptr, nullptr, nullptr));
  EXPECT_EQ(-1, touch_driver_host_platform_record(nullptr, nullptr, nullptr, 0));
  touch_driver_host_raise_irq(); /* nobody has the line open */
  ASSERT_EQ(0u, touch_platform_open(2, 2, &record, sizeof record));
  EXPECT_EQ(0u, touch_driver_host_pending_irqs());
  EXPECT_EQ(4u, touch_timer_start(0)); /* the timer must be opened again */
}

TEST_F(StandIn, GpioLevelsAndConfigurations) {
  // The level starts at a value the driver never returns here, so reading 0 proves that the call
  // wrote it.
  uint32_t level = 7, cfg = 0;
  ASSERT_EQ(0u, touch_gpio_get(kIrqPin, record.pins[0].activeConfig, &level));
  EXPECT_EQ(0u, level);
  touch_driver_host_set_gpio_level(kIrqPin, 1);
  ASSERT_EQ(0u, touch_gpio_get(kIrqPin, record.pins[0].activeConfig, &level));
  EXPECT_EQ(1u, level);
  ASSERT_EQ(0u, touch_gpio_set(12, 0, 1));
  ASSERT_EQ(0u, touch_gpio_get(12, 0, &level));
  EXPECT_EQ(1u, level);
  // Nothing is stored yet, although a configuration was passed to the reads above: only
  // touch_gpio_config records one.
  EXPECT_EQ(-1, touch_driver_host_gpio_config(kIrqPin, &cfg));
  ASSERT_EQ(0u, touch_gpio_config(kIrqPin, record.pins[0].activeConfig));
  ASSERT_EQ(0, touch_driver_host_gpio_config(kIrqPin, &cfg));
  EXPECT_EQ(record.pins[0].activeConfig, cfg);
  EXPECT_EQ(4u, touch_gpio_get(kIrqPin, 0, nullptr));
}

// The id replaces the first %d or %ld and %% becomes a single percent sign; everything else is
// copied as it stands. So "100%% then %d and %d" with id 3 gives "100% then 3 and %d", and %s or
// %n never reaches a formatter that would look for an argument.
TEST_F(StandIn, TracePointsAreRecordedAsTextNeverAsFormats) {
  struct Case {
    const char *sent;
    int32_t id;
    const char *recorded;
  };
  const Case cases[] = {
      {"ORVA_BU21150_DRIVER_ISR: ENTER; ID : %d", 0, "ORVA_BU21150_DRIVER_ISR: ENTER; ID : 0"},
      {"ORVA_GET_TOUCH_EVENT: EXIT; ID : %d", -12, "ORVA_GET_TOUCH_EVENT: EXIT; ID : -12"},
      {"ORVA_ALGO_PROCESSFRAME DEBOUNCE hasTouch=1 isDropFrame=0 ; ID : %ld", 0,
       "ORVA_ALGO_PROCESSFRAME DEBOUNCE hasTouch=1 isDropFrame=0 ; ID : 0"},
      {"already formatted", 5, "already formatted"},
      {"100%% then %d and %d", 3, "100% then 3 and %d"},
      {"%s%n%x %d", 8, "%s%n%x 8"},
      {"trailing %", 1, "trailing %"},
  };
  for (const Case &c : cases) ASSERT_EQ(0u, touch_skarn_send_data(c.sent, c.id));
  ASSERT_EQ(sizeof cases / sizeof cases[0], touch_driver_host_trace_count());
  for (size_t i = 0; i < touch_driver_host_trace_count(); ++i) {
    char buf[128];
    ASSERT_EQ(0, touch_driver_host_trace(i, buf, sizeof buf));
    EXPECT_STREQ(cases[i].recorded, buf);
  }
  char small[8];
  // A short buffer is no error: the text is cut to seven characters and the terminator.
  ASSERT_EQ(0, touch_driver_host_trace(0, small, sizeof small));
  EXPECT_STREQ("ORVA_BU", small);
  EXPECT_EQ(-1, touch_driver_host_trace(99, small, sizeof small));
  EXPECT_EQ(4u, touch_skarn_send_data(nullptr, 0));
}

TEST_F(StandIn, VotesAreRecordedInOrder) {
  ASSERT_EQ(0u, touch_ardo_open_uimage());
  ASSERT_EQ(0u, touch_vote_uimage_enter());
  ASSERT_EQ(0u, touch_vote_uimage_exit());
  ASSERT_EQ(0u, touch_vote_uimage_enter());
  ASSERT_EQ(3u, touch_driver_host_vote_count());
  // An enter vote reads back as 1 and an exit vote as 0; an index past the end gives -1.
  EXPECT_EQ(1, touch_driver_host_vote(0));
  EXPECT_EQ(0, touch_driver_host_vote(1));
  EXPECT_EQ(1, touch_driver_host_vote(2));
  EXPECT_EQ(-1, touch_driver_host_vote(3));
  touch_driver_host_clear_records();
  EXPECT_EQ(0u, touch_driver_host_vote_count());
}

TEST_F(StandIn, ConcurrentCallersWithAnInterruptThread) {
  /* An interrupt thread shaped like the chip driver's: it waits, restarts the watchdog on each
   * interrupt, and ends on close; around it, transfers, traces, votes and GPIO run freely. */
  constexpr int kIrqs = 300;
  constexpr int kXfers = 300;
  ASSERT_EQ(0u, touch_set_timeout(0, 333, 1));
  ASSERT_EQ(0u, touch_timer_start(0));
  std::atomic<int> interrupts{0};
  std::promise<void> all_in;
  std::thread irq([&] {
    for (;;) {
      int32_t r = touch_irq_wait();
      if (r == 1) return;
      // A 2 cannot occur although the watchdog runs, because nothing advances the virtual clock in
      // this test.
      EXPECT_EQ(0, r);
      touch_timer_stop(0);
      touch_skarn_send_data("ORVA_BU21150_DRIVER_ISR: ENTER; ID : %d", 0);
      touch_timer_start(0);
      // The atomic count reaches the total on exactly one pass, so the promise is set once;
      // setting it twice would throw. The trace point is sent earlier in the pass, so all of them
      // are recorded by then.
      if (interrupts.fetch_add(1) + 1 == kIrqs) all_in.set_value();
    }
  });
  std::vector<std::thread> others;
  for (int k = 0; k < 2; ++k)
    others.emplace_back([] {
      for (int i = 0; i < kXfers; ++i) {
        uint8_t hdr[3] = {0x03, 0x04, 0x00};
        uint8_t rx[64];
        ASSERT_EQ(0u, touch_spi_xfer(hdr, 3, rx, sizeof rx));
      }
    });
  others.emplace_back([] {
    for (int i = 0; i < kIrqs; ++i) touch_driver_host_raise_irq();
  });
  others.emplace_back([] {
    for (int i = 0; i < 100; ++i) {
      touch_vote_uimage_enter();
      uint32_t level;
      touch_gpio_get(kIrqPin, 0, &level);
      touch_driver_host_set_gpio_level(kIrqPin, i & 1);
    }
  });
  for (auto &t : others) t.join();
  // Waits for the handling of the interrupts, not just for their raising: the raising thread may
  // be done long before the last one is taken.
  all_in.get_future().wait();
  /* Close while it is blocked: a wait invoked after the close has no handle to wait on. */
  ASSERT_TRUE(settled(1));
  EXPECT_EQ(0u, touch_platform_close());
  irq.join();
  // Exact counts hold because pending interrupts add up and do not merge, however far the raising
  // thread runs ahead.
  EXPECT_EQ(kIrqs, interrupts.load());
  EXPECT_EQ(2 * kXfers, target.calls.load());
  EXPECT_EQ(static_cast<size_t>(kIrqs), touch_driver_host_trace_count());
  EXPECT_EQ(100u, touch_driver_host_vote_count());
}

TEST_F(StandIn, RemovingTheTargetWaitsForATransferOnIt) {
  /* A transfer blocked inside the target keeps it installed until it returns. */
  struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false, release = false;
    // Reports that the transfer is inside, then blocks until released. The wait gives up the
    // gate's mutex, so the test can take it to set the flag.
    static int xfer(void *ctx, const uint8_t *, uint32_t, uint8_t *, uint32_t) {
      auto *g = static_cast<Gate *>(ctx);
      std::unique_lock<std::mutex> lk(g->m);
      g->entered = true;
      g->cv.notify_all();
      g->cv.wait(lk, [g] { return g->release; });
      return 0;
    }
  } gate;
  touch_spi_target t{&gate, &Gate::xfer};
  touch_driver_host_set_spi_target(&t);
  std::thread xfer([] {
    uint8_t b[4] = {2, 0, 0, 0};
    EXPECT_EQ(0u, touch_spi_xfer(b, 4, nullptr, 0));
  });
  {
    std::unique_lock<std::mutex> lk(gate.m);
    // Removal must not start before the transfer is inside the target, or there would be nothing
    // for it to wait for.
    gate.cv.wait(lk, [&] { return gate.entered; });
  }
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    touch_driver_host_set_spi_target(nullptr);
    removed = true;
  });
  /* Other methods are not held up meanwhile. */
  EXPECT_EQ(0u, touch_spi_suspend());
  // Holds whether or not the remover has reached its call yet, since the flag is set only after
  // the call returns.
  EXPECT_FALSE(removed.load());
  {
    std::lock_guard<std::mutex> lk(gate.m);
    gate.release = true;
  }
  gate.cv.notify_all();
  // Both threads are joined before the gate goes out of scope, as the transfer still uses it until
  // it returns.
  xfer.join();
  remover.join();
  EXPECT_TRUE(removed.load());
}

}  // namespace
