/*
 * Checks the switch between real and virtual host time, and how virtual time drives listeners,
 * deadline waits and sleeps. The clock is global state: the fixture turns virtual mode on before a
 * test, which puts the time back to 0, and turns it off afterwards. The waiting tests put a second
 * thread into a wait or a sleep, then move the clock or set a flag from the test thread and join.
 */
#include "host_clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

class HostClock : public ::testing::Test {
 protected:
  void SetUp() override { host_clock_set_virtual(1); }
  void TearDown() override { host_clock_set_virtual(0); }
};

TEST_F(HostClock, VirtualTimeMovesOnlyWhenAdvanced) {
  EXPECT_EQ(1, host_clock_is_virtual());
  EXPECT_EQ(0u, host_clock_now_ns());
  host_clock_advance_ns(1500);
  EXPECT_EQ(1500u, host_clock_now_ns());
  host_clock_advance_to_ns(1000);  // earlier: no change
  EXPECT_EQ(1500u, host_clock_now_ns());
  host_clock_advance_to_ns(4000);
  EXPECT_EQ(4000u, host_clock_now_ns());
  host_clock_busy_wait_ns(500000000);  // half a second of busy wait costs no real time
  // The wait is added to the virtual time: 4000 + 500000000.
  EXPECT_EQ(500004000u, host_clock_now_ns());
  host_clock_set_virtual(1);  // starts again at 0
  EXPECT_EQ(0u, host_clock_now_ns());
}

TEST_F(HostClock, AdvancingRealTimeDoesNothing) {
  host_clock_set_virtual(0);
  EXPECT_EQ(0, host_clock_is_virtual());
  uint64_t before = host_clock_now_ns();
  host_clock_advance_ns(3600ull * 1000000000ull);
  // Some real time passes between the two reads, so the bound is a generous 600 s; an advance that
  // took effect would show 3600 s.
  EXPECT_LT(host_clock_now_ns() - before, 600ull * 1000000000ull);
}

struct Seen {
  std::vector<std::pair<int, uint64_t>> calls;
  std::thread::id thread;
};

void listener_a(void *ctx, uint64_t now) {
  auto *s = static_cast<Seen *>(ctx);
  s->calls.push_back({1, now});
  s->thread = std::this_thread::get_id();
}
void listener_b(void *ctx, uint64_t now) { static_cast<Seen *>(ctx)->calls.push_back({2, now}); }

TEST_F(HostClock, ListenersRunInOrderOnTheAdvancingThreadForEveryMove) {
  Seen seen;
  int a = host_clock_add_listener(listener_a, &seen);
  int b = host_clock_add_listener(listener_b, &seen);
  // Removal goes by this id, so two listeners must not share one.
  EXPECT_NE(a, b);
  host_clock_advance_ns(10);
  host_clock_advance_to_ns(5);  // no move, no call
  host_clock_busy_wait_ns(20);
  host_clock_remove_listener(a);
  host_clock_advance_ns(70);
  host_clock_remove_listener(b);
  host_clock_advance_ns(1);
  // The moves end at 10, 30 and 100: both listeners hear the first two, b alone hears 30 + 70 =
  // 100, and the last step to 101 finds nobody registered.
  std::vector<std::pair<int, uint64_t>> expected{{1, 10}, {2, 10}, {1, 30}, {2, 30}, {2, 100}};
  EXPECT_EQ(expected, seen.calls);
  EXPECT_EQ(std::this_thread::get_id(), seen.thread);
}

TEST_F(HostClock, DeadlineWaitEndsOnlyWhenVirtualTimeReachesTheDeadline) {
  std::mutex m;
  std::condition_variable cv;
  std::atomic<bool> started{false};
  std::atomic<bool> done{false};
  // Starts as true so that the false expected at the end can only come from the wait.
  bool result = true;
  uint64_t woke_at = 0;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lk(m);
    started = true;
    result = host_clock::wait_until(lk, cv, 1000000, [] { return false; });
    woke_at = host_clock_now_ns();
    done = true;
  });
  while (!started) std::this_thread::yield();
  // Gives the waiter up to 1000 chances to return too early; with the clock still at 0, done must
  // stay false.
  for (int i = 0; i < 1000 && !done; ++i) std::this_thread::yield();
  EXPECT_FALSE(done) << "the deadline passed without the clock moving";
  // Stops one nanosecond short of the deadline of 1000000; the next step reaches it exactly.
  host_clock_advance_ns(999999);
  host_clock_advance_ns(1);
  waiter.join();
  EXPECT_FALSE(result);
  EXPECT_GE(woke_at, 1000000u);
}

TEST_F(HostClock, DeadlineWaitReturnsAsSoonAsThePredicateHolds) {
  std::mutex m;
  std::condition_variable cv;
  bool flag = false;
  std::atomic<bool> started{false};
  bool result = false;
  std::thread waiter([&] {
    std::unique_lock<std::mutex> lk(m);
    started = true;
    result = host_clock::wait_until(lk, cv, 1000, [&] { return flag; });
  });
  while (!started) std::this_thread::yield();
  {
    // The predicate reads this plain bool with m held, so it is written under m too. That also
    // keeps the notification from falling between the waiter's check and its sleep.
    std::lock_guard<std::mutex> lk(m);
    flag = true;
  }
  cv.notify_all();
  waiter.join();
  EXPECT_TRUE(result);
  // The clock never moved, so the predicate ended the wait and not the deadline of 1000.
  EXPECT_EQ(0u, host_clock_now_ns());
}

TEST_F(HostClock, DeadlineAlreadyPassedReturnsAtOnce) {
  host_clock_advance_ns(5000);
  std::mutex m;
  std::condition_variable cv;
  std::unique_lock<std::mutex> lk(m);
  // Now equals the deadline, which already counts as reached, and the result is whatever the
  // predicate says. No other thread exists to end a wait here.
  EXPECT_FALSE(host_clock::wait_until(lk, cv, 5000, [] { return false; }));
  EXPECT_TRUE(host_clock::wait_until(lk, cv, 5000, [] { return true; }));
}

// A sleep ends at its deadline on the clock, or at once when its flag is set and the sleepers
// are woken, without the clock moving.
TEST_F(HostClock, SleepEndsAtTheDeadlineOrWhenItsFlagIsSet) {
  uint8_t cancel = 0;
  std::atomic<int> result{-1};
  std::thread sleeper([&] { result = host_clock_sleep_until_ns(2000, &cancel); });
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  EXPECT_EQ(-1, result) << "the sleep ended without the clock moving";
  host_clock_advance_ns(2000);
  sleeper.join();
  EXPECT_EQ(0, result);

  result = -1;
  std::thread cancelled([&] { result = host_clock_sleep_until_ns(1000000, &cancel); });
  for (int i = 0; i < 1000; ++i) std::this_thread::yield();
  // The sleeping thread reads this byte, so the store is atomic, and it comes before the wake call
  // so that a woken sleeper finds it set.
  __atomic_store_n(&cancel, 1, __ATOMIC_SEQ_CST);
  host_clock_wake_sleepers();
  cancelled.join();
  // 1 reports a sleep ended by its flag, 0 one that reached its deadline.
  EXPECT_EQ(1, result);
  EXPECT_EQ(2000u, host_clock_now_ns());
  EXPECT_EQ(1, host_clock_sleep_until_ns(1000000, &cancel)) << "a set flag does not sleep at all";
}

}  // namespace
