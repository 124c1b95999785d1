/*
 * Checks signal queues: threads set signals, and a waiter takes one set signal per call and
 * receives its user value or has its callback run. Most tests set signals first and then wait on
 * the same thread, with an injected spurious wake-up armed so that a wait which finds nothing
 * returns 1 instead of hanging. Others use real threads for callbacks, filtered waits and a job
 * handover. The fixture releases what is left and compares the number of live queues with the
 * count before the test, which exposes leaked queues.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MMOSAL.h"
#include "selka.h"

namespace {

// The system's convention: signal i carries the address of its own handle slot.
struct Signals {
  MM_SignalQ q = nullptr;
  // Slots not created stay null, and release_all relies on that to skip them.
  MM_Signal sig[MM_SIGNALQ_MAX_SIGNALS] = {};

  void create(int n) {
    ASSERT_EQ(0, MM_SignalQ_Create(&q));
    for (int i = 0; i < n; ++i) ASSERT_EQ(0, MM_Signal_Create(q, value(i), nullptr, &sig[i]));
  }
  uintptr_t value(int i) const { return reinterpret_cast<uintptr_t>(&sig[i]); }
  // Turns a delivered address back into a slot number: with 8-byte handles, the address of sig[3]
  // lies 24 bytes after sig[0], and 24 / 8 = 3. It holds only for values made by value() on the
  // same object.
  int index(uintptr_t got) const {
    return static_cast<int>((got - reinterpret_cast<uintptr_t>(&sig[0])) / sizeof(MM_Signal));
  }
  // Handles are not nulled here, so a test that releases one itself must null its slot first, or
  // it would be released twice.
  void release_all() {
    for (auto &s : sig)
      if (s) MM_Signal_Release(s);
    if (q) MM_SignalQ_Release(q);
  }
};

class Signal : public ::testing::Test {
 protected:
  void SetUp() override { live_before_ = mm_host_live_signal_queues(); }
  void TearDown() override {
    s_.release_all();
    selka_host_inject_spurious_wakeups(0);
    EXPECT_EQ(live_before_, mm_host_live_signal_queues());
  }
  // A wait that must find nothing: the injected wake-up makes it return instead of block.
  void expect_nothing_set() {
    selka_host_inject_spurious_wakeups(1);
    // The odd start value shows that a wait without a result leaves out unwritten.
    uintptr_t got = 0xAB;
    EXPECT_EQ(1, MM_SignalQ_Wait(s_.q, &got));
    EXPECT_EQ(0xABu, got);
    selka_host_inject_spurious_wakeups(0);
  }
  // A wait that must deliver without blocking: should it find nothing, the armed wake-up
  // makes it fail instead of hang.
  int wait_index() {
    selka_host_inject_spurious_wakeups(1);
    uintptr_t got = 0;
    EXPECT_EQ(0, MM_SignalQ_Wait(s_.q, &got));
    // A wait that found a set signal may not have used the armed wake-up; left pending, it would
    // disturb the next wait.
    selka_host_inject_spurious_wakeups(0);
    return got ? s_.index(got) : -1;
  }

  Signals s_;
  int live_before_ = 0;
};

TEST_F(Signal, LowestSetSignalIsDeliveredFirstAndEachOnlyOnce) {
  s_.create(4);
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[3]));
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[1]));
  EXPECT_EQ(1, wait_index());
  EXPECT_EQ(3, wait_index());  // still set: taken without blocking
  expect_nothing_set();
}

TEST_F(Signal, SettingTwiceBeforeAWaitDeliversOnce) {
  s_.create(2);
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[1]));
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[1]));
  EXPECT_EQ(1, wait_index());
  expect_nothing_set();
}

TEST_F(Signal, ManualResetSignalStaysSetUntilReset) {
  ASSERT_EQ(0, MM_SignalQ_Create(&s_.q));
  // With 2 as the fourth argument a wait does not clear the signal, so one set satisfies all three
  // waits below until the reset.
  ASSERT_EQ(0, MM_Signal_CreateEx(s_.q, s_.value(0), nullptr, 2, &s_.sig[0]));
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[0]));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(0, wait_index());
  EXPECT_EQ(0, MM_Signal_Reset(s_.sig[0]));
  expect_nothing_set();
}

TEST_F(Signal, ZeroUserValueIsDeliveredWithOutUntouched) {
  ASSERT_EQ(0, MM_SignalQ_Create(&s_.q));
  ASSERT_EQ(0, MM_Signal_Create(s_.q, 0, nullptr, &s_.sig[0]));
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[0]));
  uintptr_t got = 0x77;
  EXPECT_EQ(0, MM_SignalQ_Wait(s_.q, &got));  // the result, not out, says it was taken
  EXPECT_EQ(0x77u, got);
  // Set again because the wait above consumed it, although it delivered no value. Out may even be
  // null, as the next wait shows.
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[0]));
  EXPECT_EQ(0, MM_SignalQ_Wait(s_.q, nullptr));
  expect_nothing_set();
}

// Filled by the callback on the waiting thread and read by the test after the join. A chain_set
// still at -1 means that the callback never ran.
struct CallbackProbe {
  std::thread::id thread;
  uintptr_t value = 0;
  MM_Signal chain = nullptr;
  int chain_set = -1;
};
// Global because the callback is a plain function that receives only the signal's value.
CallbackProbe g_probe;

void on_signal(uintptr_t value) {
  g_probe.thread = std::this_thread::get_id();
  g_probe.value = value;
  // Inside the queue's lock: setting a signal of the same queue must not deadlock.
  g_probe.chain_set = MM_Signal_Set(g_probe.chain);
}

TEST_F(Signal, CallbackRunsOnTheWaiterInsteadOfHandingOutTheValue) {
  ASSERT_EQ(0, MM_SignalQ_Create(&s_.q));
  ASSERT_EQ(0, MM_Signal_Create(s_.q, 0x1234, on_signal, &s_.sig[0]));
  ASSERT_EQ(0, MM_Signal_Create(s_.q, s_.value(1), nullptr, &s_.sig[1]));
  g_probe = CallbackProbe{};
  g_probe.chain = s_.sig[1];
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[0]));
  uintptr_t got = 0x55;
  std::thread waiter([&] { EXPECT_EQ(0, MM_SignalQ_Wait(s_.q, &got)); });
  // Taken before the join, since a joined std::thread no longer reports its id.
  std::thread::id waiter_id = waiter.get_id();
  waiter.join();
  EXPECT_EQ(waiter_id, g_probe.thread);
  EXPECT_EQ(0x1234u, g_probe.value);
  EXPECT_EQ(0, g_probe.chain_set);
  EXPECT_EQ(0x55u, got);
  // The signal set inside the callback stays pending and goes to the next wait, not to the one
  // that ran the callback.
  EXPECT_EQ(1, wait_index());
}

TEST_F(Signal, ThirtyTwoSignalsFillAQueueAndAFreedSlotIsReused) {
  s_.create(32);
  MM_Signal extra = nullptr;
  EXPECT_EQ(1, MM_Signal_Create(s_.q, 1, nullptr, &extra));
  EXPECT_EQ(nullptr, extra);

  MM_Signal old5 = s_.sig[5];
  ASSERT_EQ(0, MM_Signal_Release(s_.sig[5]));
  s_.sig[5] = nullptr;
  ASSERT_EQ(0, MM_Signal_Create(s_.q, s_.value(5), nullptr, &s_.sig[5]));
  // The same handle comes back because slot 5 is the only free one of the 32.
  EXPECT_EQ(old5, s_.sig[5]);
}

TEST_F(Signal, AReleasedSlotStillSetIsDeliveredOnceMoreBeforeItIsReused) {
  s_.create(32);
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[7]));
  MM_Signal old7 = s_.sig[7];
  ASSERT_EQ(0, MM_Signal_Release(s_.sig[7]));
  s_.sig[7] = nullptr;
  MM_Signal extra = nullptr;
  EXPECT_EQ(1, MM_Signal_Create(s_.q, 1, nullptr, &extra));  // its set flag keeps it taken
  EXPECT_EQ(1, MM_Signal_Set(old7));                         // not in use
  // The value outlives the release of the handle: the wait still yields slot 7's address, and
  // taking it clears the flag that kept the slot from being reused.
  EXPECT_EQ(7, wait_index());
  expect_nothing_set();
  ASSERT_EQ(0, MM_Signal_Create(s_.q, s_.value(7), nullptr, &s_.sig[7]));
  EXPECT_EQ(old7, s_.sig[7]);
}

TEST_F(Signal, ReleasedQueueLivesUntilItsLastSignalIsReleased) {
  s_.create(3);
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[2]));
  ASSERT_EQ(0, MM_Signal_Release(s_.sig[0]));
  s_.sig[0] = nullptr;
  // Counted while the queue still exists, so the releases below must leave the number unchanged
  // until the last signal goes, and then lower it by one.
  int live = mm_host_live_signal_queues();
  ASSERT_EQ(0, MM_SignalQ_Release(s_.q));
  EXPECT_EQ(live, mm_host_live_signal_queues());  // two signals still in use

  // Once the queue is released it accepts no new sets and no new signals, even though its memory
  // is still there for the two remaining handles.
  EXPECT_EQ(1, MM_Signal_Set(s_.sig[1]));
  MM_Signal extra = nullptr;
  EXPECT_EQ(1, MM_Signal_Create(s_.q, 1, nullptr, &extra));
  EXPECT_EQ(2, wait_index());  // what was set before the release is still delivered
  expect_nothing_set();

  ASSERT_EQ(0, MM_Signal_Release(s_.sig[1]));
  s_.sig[1] = nullptr;
  EXPECT_EQ(live, mm_host_live_signal_queues());
  ASSERT_EQ(0, MM_Signal_Release(s_.sig[2]));
  s_.sig[2] = nullptr;
  EXPECT_EQ(live - 1, mm_host_live_signal_queues());
  // The last signal took the queue with it, so the teardown must not release it again.
  s_.q = nullptr;
}

TEST_F(Signal, QueueWithoutSignalsIsFreedAtOnce) {
  int live = mm_host_live_signal_queues();
  ASSERT_EQ(0, MM_SignalQ_Create(&s_.q));
  EXPECT_EQ(live + 1, mm_host_live_signal_queues());
  ASSERT_EQ(0, MM_SignalQ_Release(s_.q));
  EXPECT_EQ(live, mm_host_live_signal_queues());
  s_.q = nullptr;
}

TEST_F(Signal, NullHandlesAreRefused) {
  uintptr_t got = 0;
  MM_Signal s = nullptr;
  EXPECT_EQ(1, MM_SignalQ_Create(nullptr));
  EXPECT_EQ(1, MM_SignalQ_Release(nullptr));
  EXPECT_EQ(1, MM_SignalQ_Wait(nullptr, &got));
  EXPECT_EQ(1, MM_SignalQ_WaitEx(nullptr, &got, &s, 1));
  EXPECT_EQ(1, MM_Signal_Create(nullptr, 1, nullptr, &s));
  EXPECT_EQ(1, MM_Signal_CreateEx(nullptr, 1, nullptr, 1, &s));
  EXPECT_EQ(1, MM_Signal_Release(nullptr));
  EXPECT_EQ(1, MM_Signal_Set(nullptr));
  EXPECT_EQ(1, MM_Signal_Reset(nullptr));
  s_.create(1);
  EXPECT_EQ(1, MM_Signal_Create(s_.q, 1, nullptr, nullptr));
  // The first entry is valid but not set; the null second entry must make the call fail at once
  // instead of waiting on the first.
  MM_Signal list[2] = {s_.sig[0], nullptr};
  EXPECT_EQ(1, MM_SignalQ_WaitEx(s_.q, &got, list, 2));
}

TEST_F(Signal, CreateFailsWithoutMemory) {
  MM_SignalQ q = reinterpret_cast<MM_SignalQ>(0x10);
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(1, MM_SignalQ_Create(&q));
  mm_host_fail_next_allocs(0);
  EXPECT_EQ(reinterpret_cast<MM_SignalQ>(0x10), q);
}

TEST_F(Signal, SpuriousWakeUpMakesWaitReturnOne) {
  s_.create(2);
  selka_host_inject_spurious_wakeups(1);
  uintptr_t got = 0;
  EXPECT_EQ(1, MM_SignalQ_Wait(s_.q, &got));
  EXPECT_EQ(0u, got);
  // Zero pending shows that the wait really used up the injected wake-up and did not fail for
  // another reason.
  EXPECT_EQ(0, selka_host_pending_spurious_wakeups());
}

TEST_F(Signal, WaitExKeepsWaitingThroughSpuriousWakeUps) {
  s_.create(3);
  selka_host_inject_spurious_wakeups(3);
  // Sets the signal only after all three wake-ups are used up. An earlier set could let WaitEx
  // return before it had to go back to waiting.
  std::thread setter([&] {
    while (selka_host_pending_spurious_wakeups() > 0) std::this_thread::yield();
    MM_Signal_Set(s_.sig[2]);
  });
  MM_Signal list[1] = {s_.sig[2]};
  uintptr_t got = 0;
  EXPECT_EQ(0, MM_SignalQ_WaitEx(s_.q, &got, list, 1));
  setter.join();
  EXPECT_EQ(2, s_.index(got));
}

TEST_F(Signal, WaitExTakesTheFirstSetSignalInListOrderAndLeavesOthers) {
  s_.create(3);
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[0]));  // not listed
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[1]));
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[2]));
  // Listed in reverse to tell list order from slot order: signal 2 is taken although 1 is also
  // set. The plain waits afterwards go back to lowest first and find 0, then 1.
  MM_Signal list[2] = {s_.sig[2], s_.sig[1]};
  uintptr_t got = 0;
  EXPECT_EQ(0, MM_SignalQ_WaitEx(s_.q, &got, list, 2));
  EXPECT_EQ(2, s_.index(got));
  EXPECT_EQ(0, wait_index());
  EXPECT_EQ(1, wait_index());
  expect_nothing_set();
}

TEST_F(Signal, TimedWaitsNeitherWaitNorDeliver) {
  s_.create(1);
  ASSERT_EQ(0, MM_Signal_Set(s_.sig[0]));
  uintptr_t got = 0;
  // Returns 1 although the signal is already set, and neither writes out nor clears the signal, so
  // callers cannot use it to collect one.
  EXPECT_EQ(1, MM_SignalQ_TimedWait(s_.q, &got, 100));
  EXPECT_EQ(1, MM_SignalQ_TimedWaitEx(s_.q, &got, s_.sig, 1, 100));
  EXPECT_EQ(0u, got);
  EXPECT_EQ(0, wait_index());  // still set
}

TEST_F(Signal, HandOverBetweenThreadsDeliversEverySetInTurn) {
  s_.create(2);  // 0 exit, 1 job
  // The acknowledgement has its own queue, because on a shared one either thread's wait could take
  // the signal meant for the other.
  Signals ack;
  ack.create(1);
  constexpr int kRounds = 2000;
  int jobs = 0;
  std::thread worker([&] {
    for (;;) {
      uintptr_t got = 0;
      // A wait may return 1 without a signal after a spurious wake-up, so both sides simply wait
      // again.
      if (MM_SignalQ_Wait(s_.q, &got) != 0) continue;
      int i = s_.index(got);
      if (i == 0) return;
      ++jobs;
      MM_Signal_Set(ack.sig[0]);
    }
  });
  for (int r = 0; r < kRounds; ++r) {
    ASSERT_EQ(0, MM_Signal_Set(s_.sig[1]));
    uintptr_t got = 0;
    // Waiting for the acknowledgement before the next set is what makes the count exact: two sets
    // before one wait would merge into a single delivery, and jobs would end below kRounds.
    while (MM_SignalQ_Wait(ack.q, &got) != 0) {
    }
    ASSERT_EQ(0, ack.index(got));
  }
  // Sent only after the last acknowledgement. Signal 0 is delivered ahead of signal 1, so an
  // earlier exit could overtake a pending job.
  MM_Signal_Set(s_.sig[0]);
  worker.join();
  EXPECT_EQ(kRounds, jobs);
  // The fixture knows only s_, so this second queue has to be released here, or the live count in
  // the teardown would be one too high.
  ack.release_all();
}

}  // namespace
