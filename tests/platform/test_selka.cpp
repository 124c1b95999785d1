/*
 * Tests a threading layer on host threads: recursive mutexes, condition variables, thread creation
 * and attributes, and a tick counter derived from the host clock. Host hooks inject spurious
 * wake-ups and failed creations, and count live threads. Where ownership matters a second thread
 * is used, because a recursive mutex tells its callers apart by thread.
 */
#include "selka.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "host_clock.h"

namespace {

class SelkaTest : public ::testing::Test {
 protected:
  // Injections are global and one may be left over, as in the spurious wake-up test, so both
  // counts are cleared before another test can use them up.
  void TearDown() override {
    selka_host_inject_spurious_wakeups(0);
    selka_host_fail_thread_create(0);
  }
};

// Tries from a new thread, because a try by the owner would simply nest and succeed. A lock it
// gains is released in that same thread, since only the owner can unlock, so the mutex is left as
// it was found.
int try_lock_from_other_thread(selka_rmutex_t *m) {
  int rc = 0;
  std::thread t([&] {
    rc = selka_rmutex_try_lock(m);
    if (rc == SELKA_OK) selka_rmutex_unlock(m);
  });
  t.join();
  return rc;
}

TEST_F(SelkaTest, RecursiveMutexNestsForItsOwnerAndIsBusyForOthers) {
  selka_rmutex_t m;
  ASSERT_EQ(SELKA_OK, selka_rmutex_init(&m));
  ASSERT_EQ(SELKA_OK, selka_rmutex_lock(&m));
  ASSERT_EQ(SELKA_OK, selka_rmutex_try_lock(&m));  // depth 2
  EXPECT_EQ(SELKA_BUSY, try_lock_from_other_thread(&m));
  ASSERT_EQ(SELKA_OK, selka_rmutex_unlock(&m));
  EXPECT_EQ(SELKA_BUSY, try_lock_from_other_thread(&m));  // still held once
  ASSERT_EQ(SELKA_OK, selka_rmutex_unlock(&m));
  EXPECT_EQ(SELKA_OK, try_lock_from_other_thread(&m));
  EXPECT_EQ(SELKA_ERROR, selka_rmutex_unlock(&m));  // not the owner any more
  EXPECT_EQ(SELKA_OK, selka_rmutex_destroy(&m));
}

TEST_F(SelkaTest, CondWaitReleasesANestedMutexWhollyAndRestoresItsDepth) {
  selka_rmutex_t m;
  selka_cond_t c;
  selka_rmutex_init(&m);
  selka_cond_init(&c);
  std::atomic<bool> holding{false};
  bool ready = false;  // guarded by m
  int unlock_results[3] = {};
  std::thread waiter([&] {
    selka_rmutex_lock(&m);
    selka_rmutex_lock(&m);
    // Set with the mutex held, so the test thread's lock has to block until the wait gives the
    // mutex up.
    holding = true;
    while (!ready) selka_cond_wait(&c, &m);
    // Two locks before the wait allow two unlocks after it; the third must fail, which shows that
    // the depth came back as exactly 2.
    for (int &r : unlock_results) r = selka_rmutex_unlock(&m);
  });
  while (!holding) std::this_thread::yield();
  // Succeeds only once the waiter's wait has given up both levels.
  selka_rmutex_lock(&m);
  ready = true;
  selka_cond_signal(&c);
  selka_rmutex_unlock(&m);
  waiter.join();
  EXPECT_EQ(SELKA_OK, unlock_results[0]);
  EXPECT_EQ(SELKA_OK, unlock_results[1]);
  EXPECT_EQ(SELKA_ERROR, unlock_results[2]);
  selka_cond_destroy(&c);
  selka_rmutex_destroy(&m);
}

TEST_F(SelkaTest, InjectedSpuriousWakeUpReturnsWithoutASignal) {
  selka_rmutex_t m;
  selka_cond_t c;
  selka_rmutex_init(&m);
  selka_cond_init(&c);
  selka_host_inject_spurious_wakeups(2);
  EXPECT_EQ(2, selka_host_pending_spurious_wakeups());
  selka_rmutex_lock(&m);
  // A wait uses up one injection, so the count goes from 2 to 1.
  EXPECT_EQ(SELKA_OK, selka_cond_wait(&c, &m));  // nobody signals: only the injection returns
  EXPECT_EQ(1, selka_host_pending_spurious_wakeups());
  EXPECT_EQ(SELKA_OK, selka_rmutex_unlock(&m));   // held again after the wake-up
  // The mutex was just released, so this wait is refused before it takes an injection and the
  // count stays at 1.
  EXPECT_EQ(SELKA_ERROR, selka_cond_wait(&c, &m));  // waiting needs the mutex
  EXPECT_EQ(1, selka_host_pending_spurious_wakeups());
  selka_cond_destroy(&c);
  selka_rmutex_destroy(&m);
}

struct NameCase {
  const char *requested;
  const char *expected;
};

class SelkaThreadNames : public SelkaTest, public ::testing::WithParamInterface<NameCase> {};

// Written by the new thread and read by the test after the join, so it needs no lock.
struct ThreadSeen {
  char os_name[32];
  uint32_t id;
  size_t host_stack;
};

// Looks at the thread from the inside: the name the system knows, its own id and the real stack
// size. It ends through the exit call with 7, which the join must hand back.
void record_and_exit(void *arg) {
  auto *seen = static_cast<ThreadSeen *>(arg);
  pthread_getname_np(pthread_self(), seen->os_name, sizeof seen->os_name);
  seen->id = selka_thread_get_id();
  pthread_attr_t pa;
  pthread_getattr_np(pthread_self(), &pa);
  pthread_attr_getstacksize(&pa, &seen->host_stack);
  pthread_attr_destroy(&pa);
  selka_thread_exit(7);
}

TEST_P(SelkaThreadNames, ThreadKeepsRequestedValuesAndRunsOnAHostSizedStack) {
  selka_thread_attr_t attr;
  selka_thread_attr_init(&attr);
  std::memset(attr.name, 0, sizeof attr.name);
  // strncpy adds no terminator to a name that fills its limit; the cleared array and the - 1 keep
  // the last byte 0.
  std::strncpy(attr.name, GetParam().requested, sizeof attr.name - 1);
  attr.priority = 200;
  // Much smaller than the 64 KiB expected of the real stack below. The address and size must be
  // reported back as requested, while the thread runs on a larger stack.
  char device_stack[3096];
  attr.stack_addr = device_stack;
  attr.stack_size = sizeof device_stack;

  int live_before = selka_host_live_threads();
  ThreadSeen seen{};
  uint32_t tid = 0;
  ASSERT_EQ(SELKA_OK, selka_thread_create(&tid, &attr, record_and_exit, &seen));
  EXPECT_NE(0u, tid);
  // The thread may have ended by now, yet it must count as live until it is joined.
  EXPECT_EQ(live_before + 1, selka_host_live_threads());

  selka_thread_attr_t info;
  ASSERT_EQ(SELKA_OK, selka_host_thread_info(tid, &info));
  EXPECT_STREQ(GetParam().expected, info.name);
  EXPECT_EQ(200, info.priority);
  EXPECT_EQ(3096u, info.stack_size);
  EXPECT_EQ(static_cast<void *>(device_stack), info.stack_addr);
  EXPECT_EQ(200, selka_thread_get_priority(tid));

  int status = 0;
  ASSERT_EQ(SELKA_OK, selka_thread_join(tid, &status));
  EXPECT_EQ(7, status);
  EXPECT_STREQ(GetParam().expected, seen.os_name);
  EXPECT_EQ(tid, seen.id);
  EXPECT_GE(seen.host_stack, size_t{64 * 1024});
  EXPECT_EQ(live_before, selka_host_live_threads());
  // The join retires the id, so both the lookup and a second join fail.
  EXPECT_EQ(SELKA_ERROR, selka_host_thread_info(tid, &info));
  EXPECT_EQ(SELKA_ERROR, selka_thread_join(tid, &status));
}

// Linux keeps 15 characters of a thread name and a terminator. CONTROLLER_TOUCH has 16 and loses
// its H; FIFTEEN_CHARS_X has exactly 15 and stays whole.
INSTANTIATE_TEST_SUITE_P(Names, SelkaThreadNames,
                         ::testing::Values(NameCase{"CONTROLLER_TOUCH", "CONTROLLER_TOUC"},
                                           NameCase{"IRQ_TOUCH", "IRQ_TOUCH"},
                                           NameCase{"FIFTEEN_CHARS_X", "FIFTEEN_CHARS_X"}));

// Keeps a thread running while the test calls functions on its id. The flag behind arg must
// outlive the thread, so callers join before it goes out of scope.
void spin_until_released(void *arg) {
  auto *go = static_cast<std::atomic<bool> *>(arg);
  while (!go->load()) std::this_thread::yield();
}

TEST_F(SelkaTest, PriorityResumeAndUnknownThreads) {
  selka_thread_attr_t attr;
  selka_thread_attr_init(&attr);
  attr.priority = 49;
  std::atomic<bool> go{false};
  uint32_t tid = 0;
  ASSERT_EQ(SELKA_OK, selka_thread_create(&tid, &attr, spin_until_released, &go));
  EXPECT_EQ(49, selka_thread_get_priority(tid));
  EXPECT_EQ(SELKA_OK, selka_thread_set_priority(tid, 50));
  EXPECT_EQ(50, selka_thread_get_priority(tid));
  EXPECT_EQ(SELKA_OK, selka_thread_resume(tid));
  go = true;
  ASSERT_EQ(SELKA_OK, selka_thread_join(tid, nullptr));

  EXPECT_LT(selka_thread_get_priority(tid), 0);
  EXPECT_EQ(SELKA_ERROR, selka_thread_set_priority(tid, 1));
  EXPECT_EQ(SELKA_ERROR, selka_thread_resume(tid));
}

TEST_F(SelkaTest, ThreadIdsAreStablePerThreadAndDistinct) {
  uint32_t mine = selka_thread_get_id();
  EXPECT_NE(0u, mine);
  EXPECT_EQ(mine, selka_thread_get_id());
  uint32_t other = 0;
  std::thread t([&] { other = selka_thread_get_id(); });
  t.join();
  EXPECT_NE(0u, other);
  EXPECT_NE(mine, other);
}

TEST_F(SelkaTest, InjectedCreationFailureCreatesNothing) {
  selka_thread_attr_t attr;
  selka_thread_attr_init(&attr);
  // Already true, so the thread that is finally created returns at once.
  std::atomic<bool> go{true};
  int live_before = selka_host_live_threads();
  selka_host_fail_thread_create(1);
  // An arbitrary value that a failed creation must leave untouched.
  uint32_t tid = 12345;
  EXPECT_EQ(SELKA_ERROR, selka_thread_create(&tid, &attr, spin_until_released, &go));
  EXPECT_EQ(12345u, tid);
  EXPECT_EQ(live_before, selka_host_live_threads());
  // One failure was armed and used up, so the same call now succeeds.
  ASSERT_EQ(SELKA_OK, selka_thread_create(&tid, &attr, spin_until_released, &go));
  EXPECT_EQ(SELKA_OK, selka_thread_join(tid, nullptr));
}

struct TickCase {
  uint64_t ns;
  uint64_t ticks;
};

class SelkaTicks : public ::testing::TestWithParam<TickCase> {
 protected:
  // Every case needs a clock at 0, because advancing to an earlier time does nothing and would
  // leave the time of a previous case.
  void SetUp() override { host_clock_set_virtual(1); }
  void TearDown() override { host_clock_set_virtual(0); }
};

TEST_P(SelkaTicks, CounterRunsAt19_2MHzOfTheHostClock) {
  host_clock_advance_to_ns(GetParam().ns);
  EXPECT_EQ(GetParam().ticks, selka_sysclock_get_hw_ticks());
}

// Ticks are ns * 12 / 625, rounded down: 52 gives 624 / 625 = 0 and 53 gives 636 / 625 = 1. In the
// last row, ns * 19200000 would not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(Ticks, SelkaTicks,
                         ::testing::Values(TickCase{0, 0}, TickCase{52, 0}, TickCase{53, 1},
                                           TickCase{1250, 24}, TickCase{1000000, 19200},
                                           TickCase{1000000000ull, 19200000ull},
                                           // 100 days: exact, no overflow in the conversion
                                           TickCase{8640000000000000ull, 165888000000000ull}));

}  // namespace
