// Open, init, release and close: counts, resource failures and their roll-back, threads.
#include <cstring>
#include <string>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal_driver_bu21150.h"
#include "driver_fixture.h"
#include "host_clock.h"
#include "platform_config.h"
#include "selka.h"
#include "touch_driver_host.h"

namespace {

class LifecycleTest : public DriverTest {};

// Release ends the open but keeps the thread that open created, so the count is still one above
// the baseline after reopening. A second open without a release gives -1, a second release -4.
TEST_F(LifecycleTest, SecondOpenIsRefusedUntilReleased) {
  ASSERT_EQ(bu21150_open(2032), 0);
  EXPECT_EQ(bu21150_open(2032), -1);
  EXPECT_EQ(CountLog("[TOUCH DRV] ts-->g_io_opened not zero"), 1u);
  EXPECT_EQ(bu21150_release(), 0);
  EXPECT_EQ(bu21150_release(), -4);
  EXPECT_EQ(CountLog("[TOUCH DRV] ts-->g_io_opened is zero"), 1u);
  // Released but not closed: opening again takes the existing state.
  EXPECT_EQ(bu21150_open(2032), 0);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads + 1);
}

TEST_F(LifecycleTest, AdapterCloseTwiceSkipsTheSecondClose) {
  g_frame_size_active_revo = 2032;
  ASSERT_EQ(afe_hal_driver_open(), 0u);
  ASSERT_EQ(afe_hal_driver_init(), 0u);
  // Sampled before the first close. This test doesn't enable the interrupt line, so neither close
  // invokes 0x10C, the method bu21150_irq_disable() uses. The second adapter close meets the
  // refused release and returns 3.
  size_t closes = touch_driver_host_invocations(0x10C);
  EXPECT_EQ(afe_hal_driver_close(), 0u);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
  EXPECT_EQ(afe_hal_driver_close(), 3u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_release() failed"), 1u);
  EXPECT_EQ(CountLog("[TOUCH DRV] ts-->g_io_opened is zero"), 1u);
  EXPECT_EQ(touch_driver_host_invocations(0x10C), closes);
}

// Names, priorities and stacks of the two threads, found among the live threads.
TEST_F(LifecycleTest, ThreadsComeWithOpenAndInitAndGoWithClose) {
  ASSERT_EQ(bu21150_open(2032), 0);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads + 1);
  ASSERT_EQ(bu21150_init(), 0);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads + 2);
  int found = 0;
  // Thread ids are probed in turn and matched by name; an id without thread information is
  // skipped. The scan stops once two matches are found.
  for (uint32_t tid = 1; tid < 100000 && found < 2; ++tid) {
    selka_thread_attr_t a;
    if (selka_host_thread_info(tid, &a) != 0) continue;
    if (std::string(a.name) == "SPI_TOUCH") {
      EXPECT_EQ(a.priority, 50);
      EXPECT_EQ(a.stack_size, 3096u);
      ++found;
    } else if (std::string(a.name) == "IRQ_TOUCH") {
      EXPECT_EQ(a.priority, 49);
      EXPECT_EQ(a.stack_size, 4096u);
      ++found;
    }
  }
  EXPECT_EQ(found, 2);
  EXPECT_EQ(bu21150_release(), 0);
  EXPECT_EQ(bu21150_close(), 0);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
}

// Every allocation of open in turn fails: open reports -2 and leaves nothing behind, and the
// next open works.
TEST_F(LifecycleTest, OpenRollsBackWhenAnyResourceFails) {
  int queues = mm_host_live_signal_queues();
  int failures = 0;
  for (int k = 1; k < 40; ++k) {
    // Each round has its own checkpoint, released on both paths, the break included. After a
    // failed open no tracked block may remain.
    ASSERT_EQ(MM_Memory_InitializeCheckPoint(), 0);
    mm_host_fail_alloc_number(k);
    int32_t r = bu21150_open(2032);
    mm_host_fail_alloc_number(0);
    // Success means k lies past open's last allocation. Closing here lets the open after the loop
    // start from a closed driver.
    if (r == 0) {
      bu21150_close();
      MM_Memory_ReleaseCheckPoint();
      break;
    }
    ++failures;
    EXPECT_EQ(r, -2) << "allocation " << k;
    EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "allocation " << k;
    EXPECT_EQ(mm_host_live_signal_queues(), queues) << "allocation " << k;
    EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads) << "allocation " << k;
    MM_Memory_ReleaseCheckPoint();
  }
  EXPECT_GE(failures, 10);
  ASSERT_EQ(bu21150_open(2032), 0);
}

// A thread that can't be created gives -2, just like a failed allocation, and the signal queues
// must be back at their earlier count. The injected failure hits one creation, so the retry works.
// afe_hal_driver_open() takes no size, hence the global set before it.
TEST_F(LifecycleTest, OpenFailsWhenTheReaderThreadCannotBeCreated) {
  int queues = mm_host_live_signal_queues();
  selka_host_fail_thread_create(1);
  EXPECT_EQ(bu21150_open(2032), -2);
  EXPECT_EQ(CountLog("[TOUCH DRV] MM_Thread_CreateEx failed"), 1u);
  EXPECT_EQ(mm_host_live_signal_queues(), queues);
  g_frame_size_active_revo = 2032;
  EXPECT_EQ(afe_hal_driver_open(), 0u);
  EXPECT_EQ(afe_hal_driver_init(), 0u);
}

// 0x102 is the method behind touch_platform_open(). When it fails, init stops before 0x104 and
// leaves no interrupt thread, only the one from open. The driver stays open, so a second init is
// enough to recover.
TEST_F(LifecycleTest, InitFailsWhenThePlatformDoesNotOpen) {
  ASSERT_EQ(bu21150_open(2032), 0);
  touch_driver_host_fail_method(0x102, 1, 1);
  EXPECT_EQ(bu21150_init(), -1);
  EXPECT_EQ(CountLog("[TOUCH DRV] touch_platform_open() failed, ret:4"), 1u);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads + 1);
  EXPECT_EQ(touch_driver_host_invocations(0x104), 0u);
  EXPECT_EQ(afe_hal_driver_init(), 0u);
}

// The failure shows at two levels: the driver logs its own message, and the adapter turns the
// result into 3. The thread from open survives, so recovery needs another init but no other open.
TEST_F(LifecycleTest, InitFailsWhenTheInterruptThreadCannotBeCreated) {
  g_frame_size_active_revo = 2032;
  ASSERT_EQ(afe_hal_driver_open(), 0u);
  selka_host_fail_thread_create(1);
  EXPECT_EQ(afe_hal_driver_init(), 3u);
  EXPECT_EQ(CountLog("[AFE_IRQ_Thread] MM_Thread_CreateEx failed"), 1u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_init() failed"), 1u);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads + 1);
  // A later init creates it, and frames flow.
  ASSERT_EQ(afe_hal_driver_init(), 0u);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads + 2);
  afe_hal_driver_enable_interrupt();
  RaiseAndWaitRead();
  std::vector<uint8_t> buf(2048);
  uint64_t ts = 0;
  EXPECT_EQ(afe_hal_driver_read_frame(buf.data(), 2048, &ts), 0u);
  EXPECT_EQ(afe_hal_driver_close(), 0u);
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
}

// The byte comparison covers the entire record, and pin 33 must end up with the activeConfig from
// SetUp, not the suspendConfig. The three methods counted at the end run once per init.
TEST_F(LifecycleTest, InitHandsTheWholePlatformRecordToThePlatformDriver) {
  OpenInit();
  uint32_t a0 = 0, a1 = 0;
  touch_platform rec;
  ASSERT_EQ(touch_driver_host_platform_record(&a0, &a1, &rec, sizeof rec), 0);
  EXPECT_EQ(a0, 2u);
  EXPECT_EQ(a1, 2u);
  EXPECT_EQ(std::memcmp(&rec, &g_touch_platform, sizeof rec), 0);
  uint32_t config = 0;
  ASSERT_EQ(touch_driver_host_gpio_config(33, &config), 0);
  EXPECT_EQ(config, g_touch_platform.pins[0].activeConfig);
  EXPECT_EQ(touch_driver_host_invocations(0x104), 1u);
  EXPECT_EQ(touch_driver_host_invocations(0x113), 1u);
  EXPECT_EQ(touch_driver_host_invocations(0x116), 1u);
}

TEST_F(LifecycleTest, OpenInitCloseOpenInitDeliversFramesAgain) {
  g_frame_size_active_revo = 2032;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(afe_hal_driver_open(), 0u);
    ASSERT_EQ(afe_hal_driver_init(), 0u);
    ASSERT_EQ(afe_hal_driver_update_frame_size(2032), 0u);
    ASSERT_EQ(afe_hal_driver_enable_interrupt(), 0u);
    EXPECT_EQ(touch_driver_host_irq_line_open(), 1);
    RaiseAndWaitRead();
    std::vector<uint8_t> buf(2048);
    uint64_t ts = 0;
    ASSERT_EQ(afe_hal_driver_read_frame(buf.data(), 2048, &ts), 0u);
    // frame_reads() is the number of the latest frame and keeps counting over the rounds, so a
    // stale frame from an earlier round would not match. Word 5 lies in bytes 10 and 11, low byte
    // first: frame 2 gives 2 * 131 + 5 = 267, stored as 0x0B, 0x01.
    EXPECT_EQ(ScriptedChip::frame_word(chip.frame_reads(), 5), static_cast<uint16_t>(buf[10] | (buf[11] << 8)));
    ASSERT_EQ(afe_hal_driver_close(), 0u);
    EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
  }
}

// A repeated call still returns 0 but must not invoke 0x10B or 0x10C again.
TEST_F(LifecycleTest, RepeatedEnableAndDisableTouchTheLineOnce) {
  OpenInit();
  EXPECT_EQ(bu21150_irq_enable(), 0);
  EXPECT_EQ(bu21150_irq_enable(), 0);
  EXPECT_EQ(touch_driver_host_invocations(0x10B), 1u);
  EXPECT_EQ(bu21150_irq_disable(), 0);
  EXPECT_EQ(bu21150_irq_disable(), 0);
  EXPECT_EQ(touch_driver_host_invocations(0x10C), 1u);
  EXPECT_EQ(touch_driver_host_irq_line_open(), 0);
}

// A size must be even, above zero and at most 2048. The size given to open is no ceiling: after
// 1984 an update to 2048 is accepted. A refusal is -2 from open, -1 from the update and 3 from the
// adapter.
TEST_F(LifecycleTest, FrameSizesBeyondASlotOrOddAreRefused) {
  EXPECT_EQ(bu21150_open(2050), -2);
  ASSERT_EQ(bu21150_open(1984), 0);
  EXPECT_EQ(bu21150_update_frame_size(2048), 0);
  EXPECT_EQ(bu21150_update_frame_size(2050), -1);
  EXPECT_EQ(bu21150_update_frame_size(2031), -1);
  EXPECT_EQ(bu21150_update_frame_size(0), -1);
  EXPECT_EQ(afe_hal_driver_update_frame_size(4096), 3u);
  EXPECT_EQ(afe_hal_driver_update_frame_size(1276), 0u);
}

TEST_F(LifecycleTest, ResetValues) {
  OpenInit();
  EXPECT_EQ(bu21150_reset(2), -3);
  EXPECT_EQ(CountLog("[TOUCH DRV] Wrong RESET value"), 1u);
  EXPECT_EQ(afe_hal_driver_reset(5), 3u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_reset() failed"), 1u);
  uint64_t t0 = host_clock_now_ns();
  EXPECT_EQ(afe_hal_driver_reset(0), 0u);
  uint64_t t1 = host_clock_now_ns();
  EXPECT_EQ(afe_hal_driver_reset(1), 0u);
  uint64_t t2 = host_clock_now_ns();
  // Exact equality is possible because the waits run in virtual time: 10 microseconds for reset
  // value 0 and 1 millisecond for value 1.
  EXPECT_EQ(t1 - t0, 10000u);
  EXPECT_EQ(t2 - t1, 1000000u);
  // After the stop and run the reader still delivers frames.
  bu21150_irq_enable();
  RaiseAndWaitRead();
  bu21150_frame_req req;
  std::vector<uint8_t> buf;
  EXPECT_EQ(Fetch(&req, &buf), 0);
}

// Close accepts a driver that was not opened, unlike release, which answers -4. Setting the scan
// mode before open gives 3 and works once OpenInit has run.
TEST_F(LifecycleTest, CloseWithoutOpenAndTheSmallSetters) {
  EXPECT_EQ(bu21150_close(), 0);
  EXPECT_EQ(afe_hal_driver_set_scan_mode(2), 3u);
  OpenInit();
  EXPECT_EQ(afe_hal_driver_set_scan_mode(2), 0u);
  EXPECT_EQ(afe_hal_driver_unblock(), 0u);
  EXPECT_EQ(afe_hal_driver_unblock_release(), 0u);
  EXPECT_EQ(afe_hal_driver_reset_buffer_index(), 0u);
  EXPECT_EQ(CountTrace("FRAME_CLEAR_MUTEX: ENTER; ID : 0"), 1u);
}

// Pin 33 is the one SetUp puts in pins[0]. A failure of 0x10A comes back as status 3, so callers
// must check the status before they use level.
TEST_F(LifecycleTest, IrqPinStateComesFromTheInterruptPin) {
  OpenInit();
  touch_driver_host_set_gpio_level(33, 1);
  uint32_t level = 0;
  EXPECT_EQ(afe_hal_driver_get_irq_pin_state(&level), 0u);
  EXPECT_EQ(level, 1u);
  touch_driver_host_fail_method(0x10A, 1, 1);
  EXPECT_EQ(afe_hal_driver_get_irq_pin_state(&level), 3u);
  EXPECT_EQ(CountLog("[ZizozURO] bu21150_irq_state() failed"), 1u);
}

}  // namespace
