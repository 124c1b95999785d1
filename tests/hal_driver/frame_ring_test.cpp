// The frame path: interrupt, reader, ring, fetch; suspend and resume; faults.
#include <atomic>
#include <thread>
#include <vector>

#include "afe_hal_driver_bu21150.h"
#include "driver_fixture.h"
#include "host_clock.h"
#include "pym.h"
#include "selka.h"
#include "touch_driver_host.h"

namespace {

// Trace text that ends a frame read; counting it shows how many reads ran to completion, beside
// the reads the chip itself counted.
const char *const kReadExit = "ORVA_AFEHAL_SPI_FRAMEREAD: EXIT; ID : 0";

// The tests raise interrupts on a scripted chip, wait for the reader's transfer and then fetch,
// and the number SeqOf takes from the buffer tells which frame came back. Calling Start() in the
// test body leaves room for tests that need the line still closed after OpenInit.
class FrameRingTest : public DriverTest {
 protected:
  // A failing ASSERT leaves this helper alone; the calling test goes on, so later failures may
  // only follow from this one.
  void Start() {
    OpenInit();
    ASSERT_EQ(bu21150_irq_enable(), 0);
  }
};

TEST_F(FrameRingTest, EachInterruptDeliversOneFrameWithItsTime) {
  Start();
  uint64_t last = 0;
  for (uint32_t n = 1; n <= 5; ++n) {
    // Time moves before the interrupt, so each frame gets a later stamp than the one before;
    // without this step the EXPECT_GT below would fail.
    host_clock_advance_ns(8333000);
    RaiseAndWaitRead();
    bu21150_frame_req req;
    std::vector<uint8_t> buf;
    ASSERT_EQ(Fetch(&req, &buf), 0);
    EXPECT_EQ(req.size, 2032u);
    EXPECT_EQ(req.status, 0);
    EXPECT_EQ(SeqOf(buf), n);
    // 1016 words of two bytes make up the 2032-byte frame, each stored low byte first.
    for (uint32_t i = 0; i < 1016; ++i)
      ASSERT_EQ(static_cast<uint16_t>(buf[2 * i] | (buf[2 * i + 1] << 8)), ScriptedChip::frame_word(n, i));
    // the microsecond time base counts ticks from the platform open in init, at virtual time 0
    EXPECT_GT(req.timestamp, last);
    // 96/5 ticks, or 19.2, make one microsecond. Multiplying first loses no precision before the
    // division: 1920 ticks give 9600 / 96 = 100.
    EXPECT_EQ(req.timestamp, selka_sysclock_get_hw_ticks() * 5 / 96);
    last = req.timestamp;
  }
  // Five interrupts must leave exactly five transfers, so any extra bus traffic per frame would
  // show here.
  auto t = chip.transfers();
  ASSERT_EQ(t.size(), 5u);
  for (const auto &x : t) {
    // Read command 0x03, then address 0x400 with its high byte first.
    EXPECT_EQ(x.tx, (std::vector<uint8_t>{0x03, 0x04, 0x00}));
    // Three header bytes plus the 2032 bytes of the frame.
    EXPECT_EQ(x.rxLen, 2035u);
  }
}

TEST_F(FrameRingTest, ANewerFrameSupersedesAnUndeliveredOne) {
  Start();
  RaiseAndWaitRead();  // frame 1
  RaiseAndWaitRead();  // frame 2
  // Holding frame 3 inside its transfer fixes the state for the first fetch: frame 2 is finished
  // and frame 3 can't be delivered yet, so 2 is the one right answer. Frame 1 was never fetched
  // and is gone.
  chip.gate_frame_read(1);
  touch_driver_host_raise_irq();  // frame 3 stays in its transfer
  ASSERT_TRUE(chip.wait_gate_entered());
  bu21150_frame_req req;
  std::vector<uint8_t> buf;
  ASSERT_EQ(Fetch(&req, &buf), 0);
  EXPECT_EQ(SeqOf(buf), 2u);
  // The fetch follows at once, so it may have to wait until the reader has stored frame 3.
  chip.release_gate();
  ASSERT_EQ(Fetch(&req, &buf), 0);
  EXPECT_EQ(SeqOf(buf), 3u);
}

// Wake-ups without a signal (in the reader's and the fetch's waits) read nothing and
// deliver nothing.
TEST_F(FrameRingTest, WakeUpsWithoutASignalWaitAgain) {
  Start();
  for (uint32_t n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    // Injected anew in each round and before the interrupt, so a wait that took a wake-up for a
    // signal would read too early or hand out a wrong frame.
    selka_host_inject_spurious_wakeups(4);
    RaiseAndWaitRead();
    bu21150_frame_req req;
    std::vector<uint8_t> buf;
    ASSERT_EQ(Fetch(&req, &buf), 0);
    EXPECT_EQ(req.size, 2032u);
    EXPECT_EQ(SeqOf(buf), n);
  }
  selka_host_inject_spurious_wakeups(0);
  // Three interrupts, three reads: a wake-up mistaken for a signal would raise this count.
  EXPECT_EQ(chip.frame_reads(), 3u);
}

TEST_F(FrameRingTest, FetchCopiesNoMoreThanTheDestinationHolds) {
  Start();
  RaiseAndWaitRead();
  bu21150_frame_req req;
  std::vector<uint8_t> buf;
  ASSERT_EQ(Fetch(&req, &buf, 100), 0);  // exactly 100 bytes: an overrun shows under ASan
  // The size reports the bytes copied, not the 2032 bytes of the whole frame.
  EXPECT_EQ(req.size, 100u);
  EXPECT_EQ(SeqOf(buf), 1u);
  std::vector<uint8_t> big(2048, 0);
  uint64_t ts = 0;
  RaiseAndWaitRead();
  // The buffer holds 2048 zero bytes but the call is told 64. Byte 64 must therefore stay zero,
  // while bytes 62 and 63, the last word within the limit, must have been written.
  EXPECT_EQ(afe_hal_driver_read_frame(big.data(), 64, &ts), 0u);
  EXPECT_EQ(big[64], 0);
  EXPECT_NE(big[62] | big[63], 0);
}

TEST_F(FrameRingTest, InterruptWithTheLineClosedDeliversNoFrame) {
  OpenInit();
  touch_driver_host_raise_irq();  // line not open yet
  // The earlier interrupt must not be kept and served on enabling; if it were, the count of reads
  // at the end would be too high.
  bu21150_irq_enable();
  RaiseAndWaitRead();
  bu21150_frame_req req;
  std::vector<uint8_t> buf;
  ASSERT_EQ(Fetch(&req, &buf), 0);
  EXPECT_EQ(SeqOf(buf), 1u);
  bu21150_irq_disable();
  touch_driver_host_raise_irq();  // closed again
  bu21150_irq_enable();
  RaiseAndWaitRead();
  ASSERT_EQ(Fetch(&req, &buf), 0);
  EXPECT_EQ(SeqOf(buf), 2u);
  // Four interrupts were raised, two of them with the line closed, so two reads remain.
  EXPECT_EQ(chip.frame_reads(), 2u);
  EXPECT_EQ(CountTrace(kReadExit), 2u);
}

TEST_F(FrameRingTest, TracePointsOfOneFrame) {
  Start();
  // Drops the traces of start-up, so that the lists compared below hold this one frame.
  touch_driver_host_clear_records();
  RaiseAndWaitRead();
  bu21150_frame_req req;
  std::vector<uint8_t> buf;
  ASSERT_EQ(Fetch(&req, &buf), 0);
  // The interrupt thread may write its exit trace after the fetch has returned, so wait for it
  // before collecting.
  ASSERT_TRUE(WaitFor([] { return CountTrace("ORVA_BU21150_DRIVER_ISR: EXIT; ID : 0") == 1; }));
  // Two threads write these traces and their interleaving can vary, so they are split by prefix
  // and the order is checked within each thread alone.
  std::vector<std::string> reader, isr;
  char text[256];
  for (size_t i = 0; i < touch_driver_host_trace_count(); ++i) {
    ASSERT_EQ(touch_driver_host_trace(i, text, sizeof text), 0);
    std::string s(text);
    (s.rfind("ORVA_BU21150_DRIVER_ISR", 0) == 0 ? isr : reader).push_back(s);
  }
  EXPECT_EQ(isr, (std::vector<std::string>{"ORVA_BU21150_DRIVER_ISR: ENTER; ID : 0",
                                           "ORVA_BU21150_DRIVER_ISR: EXIT; ID : 0"}));
  EXPECT_EQ(reader, (std::vector<std::string>{"ORVA_AFEHAL_SPI_FRAMEREAD: ENTER; ID : 0",
                                              "FRAME_READ_MUTEX: ENTER; ID : 0",
                                              "ORVA_AFEHAL_SPI_FRAMEREAD: EXIT; ID : 0"}));
}

TEST_F(FrameRingTest, SpiFailureOnAFrameIsAFault) {
  Start();
  // SPI transfers go through method 0x106; one failure is set up here, and the frame read uses it
  // up.
  touch_driver_host_fail_method(0x106, 1, 1);
  RaiseAndWaitRead();
  std::vector<uint8_t> buf(2048);
  uint64_t ts = 0;
  // 8 is the adapter's result for a fault, distinct from 3 for suspended and 5 for a timeout.
  EXPECT_EQ(afe_hal_driver_read_frame(buf.data(), 2048, &ts), 8u);
  EXPECT_EQ(CountLog("[ZizozURO, AFE_SPI_Thread] bu21150_get_frame_data() fault"), 1u);
  EXPECT_EQ(CountLog("[TOUCH DRV] bu21150_irq_work_func() failed due to error during frame read"), 1u);
  // the next frame is fine
  RaiseAndWaitRead();
  EXPECT_EQ(afe_hal_driver_read_frame(buf.data(), 2048, &ts), 0u);
}

TEST_F(FrameRingTest, SuspendMakesTheFetchReturnSuspended) {
  Start();
  ASSERT_EQ(afe_hal_driver_suspend(), 0u);
  EXPECT_EQ(touch_driver_host_irq_line_open(), 0);
  uint32_t config = 0;
  // Pin 33 has one configuration while suspended and another, 0x0A000102, after a resume; the
  // resume test below checks that one.
  ASSERT_EQ(touch_driver_host_gpio_config(33, &config), 0);
  EXPECT_EQ(config, 0x02010000u);
  EXPECT_EQ(touch_driver_host_invocations(0x107), 1u);
  std::vector<uint8_t> buf(2048);
  uint64_t ts = 0;
  // The adapter answers 3 where Fetch returns -3. No frame was raised, so the suspend alone must
  // end this call.
  EXPECT_EQ(afe_hal_driver_read_frame(buf.data(), 2048, &ts), 3u);
  EXPECT_EQ(CountLog("[ZizozURO, AFE_SPI_Thread] bu21150_get_frame() failed (possibly due to SUSPEND)"), 1u);
  // while suspended, an interrupt reaches nobody
  touch_driver_host_raise_irq();
  EXPECT_EQ(chip.frame_reads(), 0u);
}

TEST_F(FrameRingTest, AFetchWaitingAcrossTheSuspendIsWokenWithSuspended) {
  Start();
  // Starts at 1, which no outcome here should give, so a result that was not stored can't pass for
  // -3.
  std::atomic<int32_t> result{1};
  std::thread fetcher([&] {
    bu21150_frame_req req;
    std::vector<uint8_t> buf;
    result = Fetch(&req, &buf);
  });
  // Nothing makes the fetch start first: it may already wait or may arrive after the suspend, and
  // both orders must give -3.
  ASSERT_EQ(bu21150_suspend(), 0);
  fetcher.join();
  EXPECT_EQ(result.load(), -3);
}

// With and without a fetch between suspend and resume; the second form makes the resume race
// the reader's parking, so it runs many times.
TEST_F(FrameRingTest, FramesResumeAfterResumeAndEnable) {
  Start();
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    // True for rounds 0, 4, 8 and so on: 10 of the 40.
    bool fetchBetween = round % 4 == 0;
    ASSERT_EQ(bu21150_suspend(), 0);
    bu21150_frame_req req;
    std::vector<uint8_t> buf;
    if (fetchBetween) {
      ASSERT_EQ(Fetch(&req, &buf), -3);
    }
    ASSERT_EQ(bu21150_resume(), 0);
    // Resume leaves the line closed; frames need a separate enable.
    EXPECT_EQ(touch_driver_host_irq_line_open(), 0);
    uint32_t config = 0;
    ASSERT_EQ(touch_driver_host_gpio_config(33, &config), 0);
    EXPECT_EQ(config, 0x0A000102u);
    ASSERT_EQ(bu21150_irq_enable(), 0);
    // Frame numbers run on across suspends, so the count before the interrupt gives the next
    // number: after 7 reads, frame 8 is due.
    size_t reads = chip.frame_reads();
    RaiseAndWaitRead();
    ASSERT_EQ(Fetch(&req, &buf), 0);
    EXPECT_EQ(SeqOf(buf), reads + 1);
  }
}

TEST_F(FrameRingTest, CloseJoinsBothThreadsWhileInterruptsKeepComing) {
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    Start();
    std::atomic<bool> stop{false};
    // Raises interrupts without a pause until close has returned, so the teardown meets them at
    // whatever point the threads have reached.
    std::thread storm([&] {
      while (!stop) touch_driver_host_raise_irq();
    });
    // Two reads show that both threads are at work before the teardown begins.
    ASSERT_TRUE(WaitFor([&] { return chip.frame_reads() >= 2; }));
    bu21150_release();
    EXPECT_EQ(bu21150_close(), 0);
    stop = true;
    storm.join();
    // Back to the count from before Start(), which shows that close has ended the driver's
    // threads; the next round then opens the driver again.
    EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
  }
}

}  // namespace
