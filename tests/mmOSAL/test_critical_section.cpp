/*
 * Checks the locking contract of MM_CriticalSection and its scope guard: one thread may enter
 * repeatedly, and the section becomes free only after as many leaves as enters. Ownership is
 * probed from a second thread through TryEnter, which answers 1 for taken, -1 for held by another
 * thread and 0 for a null handle. The other calls return 0 for success and 1 for refusal. Two
 * tests use real contention to show blocking and mutual exclusion.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "MMOSAL.h"
#include "heap_tracking.h"

namespace {

// Probes from a fresh thread because the section nests: the owner's own TryEnter would succeed and
// prove nothing. A successful probe leaves again at once, so a free section stays free, and the
// join makes the plain rc readable here.
int try_enter_elsewhere(MM_CriticalSection cs) {
  int rc = 0;
  std::thread t([&] {
    rc = MM_CriticalSection_TryEnter(cs);
    if (rc == 1) MM_CriticalSection_Leave(cs);
  });
  t.join();
  return rc;
}

TEST(CriticalSection, NullHandlesAreRefused) {
  EXPECT_EQ(1, MM_CriticalSection_Create(nullptr));
  EXPECT_EQ(1, MM_CriticalSection_Release(nullptr));
  EXPECT_EQ(1, MM_CriticalSection_Enter(nullptr));
  EXPECT_EQ(1, MM_CriticalSection_Leave(nullptr));
  // Zero is the refusal here, since 1 would mean that the section was taken.
  EXPECT_EQ(0, MM_CriticalSection_TryEnter(nullptr));
}

TEST(CriticalSection, CreateWithoutMemoryLeavesOutUnwritten) {
  ts_test::HeapTracking heap;
  auto sentinel = reinterpret_cast<MM_CriticalSection>(0x1234);
  MM_CriticalSection cs = sentinel;
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(1, MM_CriticalSection_Create(&cs));
  EXPECT_EQ(sentinel, cs);
  EXPECT_EQ(0u, heap.live_bytes());
}

TEST(CriticalSection, TryEnterTakesAFreeOrOwnSectionAndReportsAnotherOwner) {
  MM_CriticalSection cs = nullptr;
  ASSERT_EQ(0, MM_CriticalSection_Create(&cs));
  EXPECT_EQ(1, MM_CriticalSection_TryEnter(cs));
  EXPECT_EQ(1, MM_CriticalSection_TryEnter(cs));  // nests
  EXPECT_EQ(-1, try_enter_elsewhere(cs));
  EXPECT_EQ(0, MM_CriticalSection_Leave(cs));
  EXPECT_EQ(-1, try_enter_elsewhere(cs));
  EXPECT_EQ(0, MM_CriticalSection_Leave(cs));
  EXPECT_EQ(1, try_enter_elsewhere(cs));
  EXPECT_EQ(0, MM_CriticalSection_Release(cs));
}

TEST(CriticalSection, BlockedThreadProceedsOnlyAfterTheOwnersLastLeave) {
  MM_CriticalSection cs = nullptr;
  ASSERT_EQ(0, MM_CriticalSection_Create(&cs));
  ASSERT_EQ(0, MM_CriticalSection_Enter(cs));
  ASSERT_EQ(0, MM_CriticalSection_Enter(cs));

  std::atomic<int> leaves_started{0};
  std::atomic<bool> about_to_enter{false};
  // A plain int is enough: the blocked thread writes it and the test reads it only after the join.
  int leaves_seen_on_entry = -1;
  std::thread blocked([&] {
    about_to_enter = true;
    MM_CriticalSection_Enter(cs);
    leaves_seen_on_entry = leaves_started.load();
    MM_CriticalSection_Leave(cs);
  });
  while (!about_to_enter) std::this_thread::yield();

  // Raised before each leave, so a thread let in by the first leave would record 1, while one that
  // waited for the second records 2.
  leaves_started = 1;
  ASSERT_EQ(0, MM_CriticalSection_Leave(cs));
  EXPECT_EQ(-1, try_enter_elsewhere(cs));  // still held once
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  leaves_started = 2;
  ASSERT_EQ(0, MM_CriticalSection_Leave(cs));
  blocked.join();
  EXPECT_EQ(2, leaves_seen_on_entry);
  EXPECT_EQ(0, MM_CriticalSection_Release(cs));
}

TEST(CriticalSection, SerialisesItsHolders) {
  MM_CriticalSection cs = nullptr;
  ASSERT_EQ(0, MM_CriticalSection_Create(&cs));
  long counter = 0;  // guarded by cs only
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      MM_CriticalSection_Enter(cs);
      // The nested enter makes each increment depend on the inner leave keeping the section held.
      // Three threads of 20000 rounds give 60000 only if no increment is lost.
      MM_CriticalSection_Enter(cs);
      ++counter;
      MM_CriticalSection_Leave(cs);
      MM_CriticalSection_Leave(cs);
    }
  };
  std::thread a(work), b(work), c(work);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(60000, counter);
  EXPECT_EQ(0, MM_CriticalSection_Release(cs));
}

}  // namespace

namespace {

// The guard holds the section on every way out of a scope, an early leave included, and
// does nothing with a null handle.
TEST(CriticalSection, ScopedLockLeavesOnEveryExit) {
  MM_CriticalSection cs = nullptr;
  ASSERT_EQ(0, MM_CriticalSection_Create(&cs));
  auto held_in_scope = [&](bool early_return) {
    MM_ScopedLock lock(cs);
    if (early_return) return try_enter_elsewhere(cs);
    // The factor tells the two exits apart: a held section gives -1 on the early return and -10
    // here. Both probes run before the guard's destructor.
    return try_enter_elsewhere(cs) * 10;
  };
  EXPECT_EQ(-1, held_in_scope(true));
  EXPECT_EQ(1, try_enter_elsewhere(cs));
  EXPECT_EQ(-10, held_in_scope(false));
  EXPECT_EQ(1, try_enter_elsewhere(cs));
  {
    MM_ScopedLock lock(cs);
    lock.leave();
    EXPECT_EQ(1, try_enter_elsewhere(cs));
    lock.leave();  // a second leave does not unbalance the section
  }
  EXPECT_EQ(1, try_enter_elsewhere(cs));
  {
    MM_ScopedLock none(nullptr);
  }
  EXPECT_EQ(0, MM_CriticalSection_Release(cs));
}

}  // namespace
