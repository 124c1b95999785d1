/*
 * Drives the MM_Thread calls through a thread's life: creation with a stack size, priority and
 * name, then join, then release of the handle. Results are checked from several sides: the return
 * code, the heap counters, what selka recorded for the thread, and values the thread itself writes
 * into a probe on the test's stack. Such a probe is read after the join, once the thread has
 * ended. The failure tests arm process-wide hooks that make an allocation or selka's thread
 * creation fail, and the fixture disarms them again.
 */
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "MMOSAL.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "selka.h"

namespace {

class Thread : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test early, so an armed failure that was not used up
  // cannot hit the next test.
  void TearDown() override {
    selka_host_fail_thread_create(0);
    mm_host_fail_next_allocs(0);
    mm_host_fail_alloc_number(0);
  }
};

void do_nothing(void *) {}

// Pairs what the caller passes (requested, name) with what must come out of it (allocated, seen).
struct StackCase {
  uint32_t requested;
  uint32_t allocated;
  const char *name;
  const char *seen;
};

class ThreadCreate : public Thread, public ::testing::WithParamInterface<StackCase> {};

struct NameProbe {
  char os_name[32];
};
// Runs on the created thread, so the name it stores is the one the operating system holds for that
// thread, not selka's own copy.
void read_name(void *arg) {
  auto *p = static_cast<NameProbe *>(arg);
  pthread_getname_np(pthread_self(), p->os_name, sizeof p->os_name);
}

TEST_P(ThreadCreate, StackIsRoundedToEightBytesAndTheNameCutTo15) {
  const StackCase &c = GetParam();
  ts_test::LogCapture log;
  {
    // Heap tracking ends with this inner scope, before the log is searched, so a leak reported at
    // its end would still be counted.
    ts_test::HeapTracking heap;
    NameProbe probe{};
    MM_Thread t = nullptr;
    ASSERT_EQ(0, MM_Thread_CreateEx(50, 0, read_name, &probe, c.requested, c.name, &t));
    ASSERT_NE(nullptr, t);
    EXPECT_NE(0u, t->threadId);
    ASSERT_NE(nullptr, t->stack);
    // The handle and the stack are the only blocks.
    EXPECT_EQ(2u, heap.live_blocks());
    // The rounding shows in the allocation itself: a request for 3,097 bytes costs the handle
    // record plus 3,104.
    EXPECT_EQ(sizeof(MM_ThreadRec) + c.allocated, mm_host_current_bytes());

    selka_thread_attr_t info;
    ASSERT_EQ(SELKA_OK, selka_host_thread_info(t->threadId, &info));
    EXPECT_STREQ(c.seen, info.name);
    EXPECT_EQ(50, info.priority);
    EXPECT_EQ(c.allocated, info.stack_size);
    EXPECT_EQ(t->stack, info.stack_addr);

    int32_t status = -1;
    EXPECT_EQ(0, MM_Thread_Join(t, &status));
    EXPECT_EQ(0, status);
    EXPECT_STREQ(c.seen, probe.os_name);
    EXPECT_EQ(0, MM_Thread_Release(t));
    EXPECT_EQ(0u, heap.live_blocks());
  }
  EXPECT_EQ(0u, log.count("Leak detected"));
}

// Both sides of each limit are covered: 3,096 is 387 x 8 and stays, 3,097 goes up to 3,104; a name
// of 16 characters loses its last one, a name of 15 stays whole.
INSTANTIATE_TEST_SUITE_P(
    Sizes, ThreadCreate,
    ::testing::Values(StackCase{3097, 3104, "CONTROLLER_TOUCH", "CONTROLLER_TOUC"},
                      StackCase{3096, 3096, "SPI_TOUCH", "SPI_TOUCH"},
                      StackCase{4096, 4096, "IRQ_TOUCH", "IRQ_TOUCH"},
                      StackCase{153600, 153600, "AUE_MAIN", "AUE_MAIN"},
                      StackCase{1, 8, "FIFTEEN_CHARS_X", "FIFTEEN_CHARS_X"}));

TEST_F(Thread, PriorityReachesSelkaUnchangedAndIsReportedBack) {
  MM_Thread t = nullptr;
  ASSERT_EQ(0, MM_Thread_CreateEx(200, 0, do_nothing, nullptr, 153600, "AUE_MAIN", &t));
  int32_t prio = 0;
  EXPECT_EQ(0, MM_Thread_GetPriority(t, &prio));
  EXPECT_EQ(200, prio);
  EXPECT_EQ(0, MM_Thread_SetPriority(t, 0x10000u + 49));  // low 16 bits only
  EXPECT_EQ(0, MM_Thread_GetPriority(t, &prio));
  EXPECT_EQ(49, prio);
  EXPECT_EQ(0, MM_Thread_Join(t, nullptr));
  EXPECT_EQ(0, MM_Thread_Release(t));
}

// Shared by the test and its thread. Only created is atomic, because it is set while the thread
// may already be running; other is filled before creation, and the remaining fields are read after
// the join.
struct ExitProbe {
  MM_Thread other;
  std::atomic<MM_Thread> created{nullptr};
  MM_Thread self = nullptr;
  int exit_other = 0;
  int compare_created = -1;
  int compare_other = -1;
};

// The thread can start before MM_Thread_CreateEx has returned, so it waits for its handle to be
// published. Its own handle from MM_Thread_GetCurrent is a separate record, yet must compare equal
// (0) to the created one.
void exit_with_42(void *arg) {
  auto *p = static_cast<ExitProbe *>(arg);
  MM_Thread_GetCurrent(&p->self);
  while (!p->created.load()) std::this_thread::yield();
  p->compare_created = MM_Thread_Compare(p->self, p->created.load());
  p->compare_other = MM_Thread_Compare(p->self, p->other);
  p->exit_other = MM_Thread_Exit(p->other, 1);  // not this thread: returns
  // Must not return: the store below would replace the 1 that the test expects from the refused
  // exit.
  MM_Thread_Exit(p->self, 42);
  p->exit_other = 99;  // never reached
}

TEST_F(Thread, ExitEndsOnlyTheCallersOwnThreadAndJoinReturnsItsStatus) {
  ExitProbe probe;
  ASSERT_EQ(0, MM_Thread_GetCurrent(&probe.other));
  // A handle for the calling thread carries no stack, since MM_Thread_CreateEx did not allocate
  // one for it.
  EXPECT_EQ(nullptr, probe.other->stack);
  MM_Thread t = nullptr;
  ASSERT_EQ(0, MM_Thread_CreateEx(50, 0, exit_with_42, &probe, 20480, "CONTROLLER_TOUCH", &t));
  // Has to come before the join; otherwise the thread spins for ever and the join never ends.
  probe.created = t;
  int32_t status = 0;
  ASSERT_EQ(0, MM_Thread_Join(t, &status));
  EXPECT_EQ(42, status);
  EXPECT_EQ(1, probe.exit_other);
  EXPECT_EQ(0, probe.compare_created);
  EXPECT_EQ(1, probe.compare_other);
  EXPECT_EQ(1, MM_Thread_Exit(nullptr, 3));
  // Handles from MM_Thread_GetCurrent need their own release, even when the thread they name has
  // already ended.
  EXPECT_EQ(0, MM_Thread_Release(probe.self));
  EXPECT_EQ(0, MM_Thread_Release(probe.other));
  EXPECT_EQ(0, MM_Thread_Release(t));
}

// Keeps the thread alive until the flag is set, so the resume is sure to meet a running thread.
void spin_until(void *arg) {
  auto *go = static_cast<std::atomic<bool> *>(arg);
  while (!go->load()) std::this_thread::yield();
}

TEST_F(Thread, ResumeOfALiveThreadIsSelkasStatus) {
  std::atomic<bool> go{false};
  MM_Thread t = nullptr;
  ASSERT_EQ(0, MM_Thread_CreateEx(50, 0, spin_until, &go, 4096, "IRQ_TOUCH", &t));
  EXPECT_EQ(0, MM_Thread_Resume(t));
  go = true;
  EXPECT_EQ(0, MM_Thread_Join(t, nullptr));
  EXPECT_EQ(0, MM_Thread_Release(t));
}

TEST_F(Thread, DummiesReportFailure) {
  MM_Thread t = nullptr;
  EXPECT_EQ(1, MM_Thread_Create(50, 0, do_nothing, nullptr, 4096, "X", &t));
  EXPECT_EQ(nullptr, t);
  MM_Thread self = nullptr;
  ASSERT_EQ(0, MM_Thread_GetCurrent(&self));
  EXPECT_EQ(1, MM_Thread_Suspend(self));
  EXPECT_EQ(0, MM_Thread_Release(self));
}

TEST_F(Thread, HandlesWithoutAThreadAreRefused) {
  // A valid pointer to a record with thread id 0: it must be refused just like a null handle.
  MM_ThreadRec empty{0, nullptr};
  for (MM_Thread h : {static_cast<MM_Thread>(nullptr), &empty}) {
    // The 5 has to survive every refused call, which shows that outputs are left alone.
    int32_t v = 5;
    EXPECT_EQ(1, MM_Thread_Release(h));
    EXPECT_EQ(1, MM_Thread_Join(h, &v));
    EXPECT_EQ(1, MM_Thread_Resume(h));
    EXPECT_EQ(1, MM_Thread_GetPriority(h, &v));
    EXPECT_EQ(1, MM_Thread_SetPriority(h, 3));
    EXPECT_EQ(5, v);
  }
  MM_Thread self = nullptr;
  ASSERT_EQ(0, MM_Thread_GetCurrent(&self));
  EXPECT_EQ(1, MM_Thread_Compare(self, nullptr));
  EXPECT_EQ(1, MM_Thread_Compare(nullptr, self));
  EXPECT_EQ(0, MM_Thread_Compare(self, self));
  EXPECT_EQ(1, MM_Thread_GetCurrent(nullptr));
  EXPECT_EQ(0, MM_Thread_Release(self));
}

// Each case arms one failure point. The handle is allocated first and the stack second, so failing
// allocation number 2 tests that the handle is given back; a selka failure comes after both and
// its status is returned.
struct FailCase {
  const char *what;
  int fail_next_allocs;
  int fail_alloc_number;
  int fail_selka;
  int expected;
};

class ThreadCreateFailure : public Thread, public ::testing::WithParamInterface<FailCase> {};

TEST_P(ThreadCreateFailure, LeavesNothingAllocatedAndOutUnwritten) {
  const FailCase &c = GetParam();
  ts_test::HeapTracking heap;
  int live = selka_host_live_threads();
  mm_host_fail_next_allocs(c.fail_next_allocs);
  mm_host_fail_alloc_number(c.fail_alloc_number);
  selka_host_fail_thread_create(c.fail_selka);
  MM_ThreadRec sentinel{};
  // Starts at a real address instead of null, so that even a null written on failure would be
  // noticed.
  MM_Thread t = &sentinel;
  EXPECT_EQ(c.expected, MM_Thread_CreateEx(50, 0, do_nothing, nullptr, 3096, "SPI_TOUCH", &t)) << c.what;
  EXPECT_EQ(&sentinel, t);
  EXPECT_EQ(0u, heap.live_blocks());
  EXPECT_EQ(live, selka_host_live_threads());

  MM_Thread cur = &sentinel;
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(1, MM_Thread_GetCurrent(&cur));
  EXPECT_EQ(&sentinel, cur);
}

INSTANTIATE_TEST_SUITE_P(Failures, ThreadCreateFailure,
                         ::testing::Values(FailCase{"handle", 1, 0, 0, 1},
                                           FailCase{"stack", 0, 2, 0, 1},
                                           FailCase{"selka", 0, 0, 1, SELKA_ERROR}));

}  // namespace
