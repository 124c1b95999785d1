// The interrupt watchdog on timer 0, as the stand-in's timer sees it, and the interrupt
// thread's handling of timer, error and close results.
#include <vector>

#include "afe_hal_driver_bu21150.h"
#include "driver_fixture.h"
#include "host_clock.h"
#include "selka.h"
#include "touch_driver_stub.h"
#include "touch_driver_host.h"

namespace {

const uint64_t kMs = 1000000ull;

// A copy of the timer's state at one moment; enabled and running are separate, as a timer can be
// armed before the line opens.
struct TimerState {
  uint32_t period_ms = 0;
  int enabled = 0;
  int running = 0;
};

// Uses EXPECT because ASSERT can't be used in a function that returns a value.
TimerState Timer0() {
  TimerState s;
  EXPECT_EQ(touch_driver_host_timer_state(0, &s.period_ms, &s.enabled, &s.running), 0);
  return s;
}

// Each test arms the watchdog, moves the virtual clock and looks at the timer, the logs or the
// fetch status. The driver's threads run in real time beside that clock, so a test waits for them
// to settle before it checks that something did not happen.
class WatchdogTest : public DriverTest {
 protected:
  void Start() {
    OpenInit();
    ASSERT_EQ(bu21150_irq_enable(), 0);
  }
  // Takes the frame or the pending status out of the driver and throws the data away: 0 is a
  // frame, -3 suspended, -6 a timeout.
  int32_t FetchStatus() {
    bu21150_frame_req req;
    std::vector<uint8_t> buf;
    return Fetch(&req, &buf);
  }
};

// The interval is in microseconds, the resulting period in milliseconds.
struct PeriodCase {
  uint32_t interval;
  uint32_t mode;
  uint32_t period_ms;
};

class WatchdogPeriodTest : public WatchdogTest, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(WatchdogPeriodTest, PeriodArmedAtTimer0) {
  const PeriodCase c = GetParam();
  // The line must be open first; otherwise the timer would be armed but not running.
  Start();
  bu21150_timeout_req req = {1, c.interval, c.mode};
  ASSERT_EQ(bu21150_set_timeout(&req), 0);
  TimerState s = Timer0();
  EXPECT_EQ(s.period_ms, c.period_ms);
  EXPECT_EQ(s.enabled, 1);
  EXPECT_EQ(s.running, 1);
}

// Mode 0 gives 333 ms at the steady intervals 8333 and 16666 and 2000 ms at others. Mode 1 gives
// 2000 ms. Mode 2 takes the interval itself in whole milliseconds: 16666 / 1000 = 16. An unknown
// mode at another interval also gives 2000 ms.
INSTANTIATE_TEST_SUITE_P(Rules, WatchdogPeriodTest,
                         ::testing::Values(PeriodCase{8333, 0, 333}, PeriodCase{16666, 0, 333},
                                           PeriodCase{33333, 0, 2000}, PeriodCase{12500, 0, 2000},
                                           PeriodCase{16666, 1, 2000}, PeriodCase{16666, 2, 16},
                                           PeriodCase{250000, 2, 250}, PeriodCase{33333, 5, 2000}));

TEST_F(WatchdogTest, UnknownModeKeepsThePeriodAtTheSteadyIntervals) {
  Start();
  // Sets 40000 / 1000 = 40 ms, a period no other rule gives, so finding it after the unknown mode
  // proves it was kept.
  bu21150_timeout_req req = {1, 40000, 2};
  ASSERT_EQ(bu21150_set_timeout(&req), 0);
  req = {1, 8333, 9};
  ASSERT_EQ(bu21150_set_timeout(&req), 0);
  EXPECT_EQ(Timer0().period_ms, 40u);
}

TEST_F(WatchdogTest, ArmedBeforeTheLineOpensItStartsWithTheEnable) {
  OpenInit();
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 0), 0u);
  // Armed, but it doesn't run while the line is closed.
  EXPECT_EQ(Timer0().running, 0);
  ASSERT_EQ(bu21150_irq_enable(), 0);
  EXPECT_EQ(Timer0().running, 1);
  ASSERT_EQ(bu21150_irq_disable(), 0);
  EXPECT_EQ(Timer0().running, 0);
}

struct ExpiryCase {
  uint32_t interval;
  uint32_t mode;
  uint32_t first_ms;   // until the first expiry without interrupts
};

class WatchdogExpiryTest : public WatchdogTest, public ::testing::WithParamInterface<ExpiryCase> {};

// A silent chip: nothing before the period, the timeout status right at it.
TEST_P(WatchdogExpiryTest, SilentChipTimesOutAtThePeriod) {
  const ExpiryCase c = GetParam();
  Start();
  ASSERT_EQ(afe_hal_driver_set_timeout(1, c.interval, c.mode), 0u);
  // Stops one millisecond short: for a period of 333 ms, at 332.
  host_clock_advance_ns((c.first_ms - 1) * kMs);
  // Once the interrupt thread is back in its wait it has dealt with anything that came, so the
  // checks for silence below mean something.
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  EXPECT_EQ(Timer0().running, 1);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE"), 0u);
  host_clock_advance_ns(kMs);
  std::vector<uint8_t> buf(2048);
  uint64_t ts = 0;
  // The adapter answers 5 where Fetch returns -6.
  EXPECT_EQ(afe_hal_driver_read_frame(buf.data(), 2048, &ts), 5u);
  EXPECT_EQ(CountLog("[ZizozURO, AFE_SPI_Thread] bu21150_get_frame_data() timeout"), 1u);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE"), 1u);
  EXPECT_EQ(CountLog("[TOUCH DRV] SPI timeout happened: Triggering AfeIrqSignal (Timeout)"), 1u);
  EXPECT_EQ(CountLog("[TOUCH DRV] bu21150_irq_work_func() detected TIMEOUT signal"), 1u);
  // The watchdog stays disarmed until it is armed again.
  EXPECT_EQ(Timer0().running, 0);
  // Longer than the longest period used here, 2000 ms, so a watchdog that had restarted would
  // expire again and log a second time.
  host_clock_advance_ns(5000 * kMs);
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Periods, WatchdogExpiryTest,
                         ::testing::Values(ExpiryCase{8333, 0, 333}, ExpiryCase{33333, 0, 2000},
                                           ExpiryCase{8333, 1, 2000}));

TEST_F(WatchdogTest, StartUpPeriodTurnsSteadyAtTheFirstInterrupt) {
  Start();
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 1), 0u);
  // One millisecond before the start-up period of 2000 ms ends.
  host_clock_advance_ns(1999 * kMs);
  RaiseAndWaitRead();
  EXPECT_EQ(FetchStatus(), 0);
  // The frame can be fetched before the interrupt thread has finished; its exit trace shows that
  // the new period is set.
  ASSERT_TRUE(WaitFor([] { return CountTrace("ORVA_BU21150_DRIVER_ISR: EXIT; ID : 0") == 1; }));
  TimerState s = Timer0();
  EXPECT_EQ(s.period_ms, 333u);
  EXPECT_EQ(s.running, 1);
  // The steady period counts from the interrupt: nothing after 332 ms, the timeout at 333.
  host_clock_advance_ns(332 * kMs);
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE"), 0u);
  host_clock_advance_ns(kMs);
  EXPECT_EQ(FetchStatus(), -6);
}

TEST_F(WatchdogTest, EachInterruptRestartsTheSteadyPeriod) {
  Start();
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 0), 0u);
  for (int i = 0; i < 5; ++i) {
    // Five steps of 300 ms make 1500 ms, far over the period of 333, so without a restart at each
    // interrupt a fetch would report a timeout.
    host_clock_advance_ns(300 * kMs);
    RaiseAndWaitRead();
    EXPECT_EQ(FetchStatus(), 0);
  }
  // The last restart must be done before the clock moves, or the 333 ms would count from the wrong
  // moment.
  ASSERT_TRUE(WaitFor([] { return CountTrace("ORVA_BU21150_DRIVER_ISR: EXIT; ID : 0") == 5; }));
  host_clock_advance_ns(333 * kMs);
  EXPECT_EQ(FetchStatus(), -6);
}

TEST_F(WatchdogTest, APendingTimeoutBeatsAReadyFrame) {
  Start();
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 0), 0u);
  host_clock_advance_ns(333 * kMs);
  // Nobody is fetching, so the timeout stays pending once the reader has logged it.
  ASSERT_TRUE(WaitFor([] { return CountLog("[TOUCH DRV] bu21150_irq_work_func() detected TIMEOUT signal") == 1; }));
  RaiseAndWaitRead();  // frame 1 is ready once frame 2's transfer has begun
  chip.gate_frame_read(1);
  touch_driver_host_raise_irq();
  ASSERT_TRUE(chip.wait_gate_entered());
  // The timeout comes first although frame 1 is ready, and it does not cost the frame: the next
  // fetch still delivers it.
  EXPECT_EQ(FetchStatus(), -6);
  bu21150_frame_req req;
  std::vector<uint8_t> buf;
  EXPECT_EQ(Fetch(&req, &buf), 0);
  EXPECT_EQ(SeqOf(buf), 1u);
  // Lets the held transfer end, so the reader is not stuck in it when the test is torn down.
  chip.release_gate();
}

TEST_F(WatchdogTest, TimerExpiryWithTheLineNotEnabledSignalsNothing) {
  OpenInit();
  // Sets timer 0 directly, past the driver, because the driver doesn't run it while the line is
  // closed.
  touch_set_timeout(0, 5, 1);
  touch_timer_start(0);
  host_clock_advance_ns(5 * kMs);
  ASSERT_TRUE(WaitFor([] {
    return CountLog("Unexpected event! IRQ timer not set but got timeout indication!") == 1;
  }));
  bu21150_irq_enable();
  RaiseAndWaitRead();
  // A normal frame shows that the stray expiry left no timeout pending.
  EXPECT_EQ(FetchStatus(), 0);
}

// A result forced on the interrupt wait and the message it must cause: -1 is an error, 1 a close
// answer.
struct WaitResultCase {
  int result;
  const char *log;
};

class WatchdogWaitResultTest : public WatchdogTest, public ::testing::WithParamInterface<WaitResultCase> {};

// An error, or a close answer while the driver is still open: logged, then a pause on the
// clock before the next wait; an interrupt raised meanwhile is served after it.
TEST_P(WatchdogWaitResultTest, BacksOffOnTheClockBeforeWaitingAgain) {
  const WaitResultCase c = GetParam();
  Start();
  // The thread must already be in its wait when the calls are counted, or the count could rise
  // without the injected result.
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  // 0x10F is the method that waits for interrupts.
  size_t waits = touch_driver_host_invocations(0x10F);
  touch_driver_host_inject_irq_result(c.result);
  ASSERT_TRUE(WaitFor([&] { return CountLog(c.log) == 1; }));
  touch_driver_host_raise_irq();
  // The clock stands still, so the thread is in its pause and has not begun another wait; the
  // interrupt just raised stays unserved.
  EXPECT_EQ(touch_driver_host_invocations(0x10F), waits);
  EXPECT_EQ(touch_driver_host_irq_waiters(), 0u);
  // Moves past the pause; the next wait then picks up the raised interrupt and its frame arrives.
  host_clock_advance_ns(10 * kMs);
  EXPECT_EQ(FetchStatus(), 0);
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  // The driver is still open, so even the close answer must not end the thread.
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] Got driver close signal. Exit thread"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Results, WatchdogWaitResultTest,
                         ::testing::Values(WaitResultCase{-1, "[AFE_IRQ_Thread] Got error signal! retrying"},
                                           WaitResultCase{1, "[AFE_IRQ_Thread] Got driver close signal"}));

TEST_F(WatchdogTest, CloseEndsABackOffWithoutTimeMoving) {
  Start();
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  touch_driver_host_inject_irq_result(-1);
  ASSERT_TRUE(WaitFor([] { return CountLog("[AFE_IRQ_Thread] Got error signal! retrying") == 1; }));
  // Nothing moves the clock from here on. If close had to sit out the pause, joining the thread
  // would hang.
  uint64_t now = host_clock_now_ns();
  EXPECT_EQ(bu21150_release(), 0);
  EXPECT_EQ(bu21150_close(), 0);
  EXPECT_EQ(host_clock_now_ns(), now);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
}

TEST_F(WatchdogTest, CloseWakesTheInterruptThreadWhichEnds) {
  Start();
  // Close must find the thread inside its wait, which is the case tested here.
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 20000), 0);
  EXPECT_EQ(afe_hal_driver_close(), 0u);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] Got driver close signal. Exit thread"), 1u);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
}

TEST_F(WatchdogTest, SuspendDisarmsTheWatchdog) {
  Start();
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 0), 0u);
  ASSERT_EQ(bu21150_suspend(), 0);
  // Suspend stops the timer, so the silence that follows can't count as a timeout.
  EXPECT_EQ(Timer0().running, 0);
  EXPECT_EQ(FetchStatus(), -3);
  // Longer than both the 333 ms and the 2000 ms period, so a timer left running would have
  // expired.
  host_clock_advance_ns(3000 * kMs);
  ASSERT_EQ(bu21150_resume(), 0);
  ASSERT_EQ(bu21150_irq_enable(), 0);
  // Resume and enable come first, then the watchdog is armed again; the frame that follows must
  // arrive with neither a suspended nor a timeout status left over.
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 1), 0u);
  RaiseAndWaitRead();
  EXPECT_EQ(FetchStatus(), 0);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE"), 0u);
}

}  // namespace
