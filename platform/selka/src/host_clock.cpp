/*
 * Keeps one nanosecond clock that reads either the steady clock or a stored counter. An advance
 * stores the new time, runs a snapshot of the listeners with it, then notifies the registered
 * condition variables so that waiters check their deadlines again. g_advance_lock covers that
 * whole sequence, while g_lock guards only the two lists; where both are needed, g_advance_lock is
 * taken first.
 */
#include "host_clock.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using steady = std::chrono::steady_clock;
const steady::time_point g_epoch = steady::now();

std::atomic<bool> g_virtual{false};
std::atomic<uint64_t> g_virtual_ns{0};

std::mutex g_lock; /* listeners and waiters */
struct Listener {
  int id;
  host_clock_listener_t fn;
  void *ctx;
};
std::vector<Listener> g_listeners;
int g_next_listener = 1;
std::vector<std::condition_variable *> g_waiters;

/* One advance at a time, so listeners see time move monotonically. */
std::recursive_mutex g_advance_lock;

/* The sleepers of host_clock_sleep_until_ns. */
std::mutex g_sleep_lock;
std::condition_variable g_sleep_cv;

}  // namespace

namespace host_clock {

void notify_waiters() {
  std::lock_guard<std::mutex> lk(g_lock);
  for (auto *cv : g_waiters) cv->notify_all();
}

WaiterRegistration::WaiterRegistration(std::condition_variable *cv) : cv_(cv) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_waiters.push_back(cv_);
}

// Erases one entry only, so when two waiters share a condition variable, the one still waiting
// stays registered.
WaiterRegistration::~WaiterRegistration() {
  std::lock_guard<std::mutex> lk(g_lock);
  auto it = std::find(g_waiters.begin(), g_waiters.end(), cv_);
  if (it != g_waiters.end()) g_waiters.erase(it);
}

}  // namespace host_clock

extern "C" {

void host_clock_set_virtual(int on) {
  g_virtual_ns.store(0);
  g_virtual.store(on != 0);
}

int host_clock_is_virtual(void) { return g_virtual.load() ? 1 : 0; }

uint64_t host_clock_now_ns(void) {
  if (g_virtual.load()) return g_virtual_ns.load();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(steady::now() - g_epoch).count());
}

void host_clock_advance_to_ns(uint64_t t) {
  if (!g_virtual.load()) return;
  // Recursive because host_clock_advance_ns already holds it here, and a listener may advance the
  // clock from its own callback.
  std::lock_guard<std::recursive_mutex> adv(g_advance_lock);
  if (t <= g_virtual_ns.load()) return;
  g_virtual_ns.store(t);
  std::vector<Listener> listeners;
  {
    std::lock_guard<std::mutex> lk(g_lock);
    listeners = g_listeners;
  }
  // Running from the copy leaves g_lock free, so a callback can add a listener or start a wait
  // without deadlocking.
  for (const auto &l : listeners) l.fn(l.ctx, t);
  host_clock::notify_waiters();
}

void host_clock_advance_ns(uint64_t ns) {
  if (!g_virtual.load()) return;
  std::lock_guard<std::recursive_mutex> adv(g_advance_lock);
  // The lock spans the read and the add, so concurrent advances of 50 and 20 from 100 end at 170
  // and neither is lost.
  host_clock_advance_to_ns(g_virtual_ns.load() + ns);
}

void host_clock_busy_wait_ns(uint64_t ns) {
  if (g_virtual.load()) {
    host_clock_advance_ns(ns);
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}

int host_clock_sleep_until_ns(uint64_t deadline_ns, const uint8_t *cancel) {
  std::unique_lock<std::mutex> lk(g_sleep_lock);
  return host_clock::wait_until(lk, g_sleep_cv, deadline_ns,
                                [cancel] { return cancel && __atomic_load_n(cancel, __ATOMIC_SEQ_CST) != 0; })
             ? 1
             : 0;
}

// A sleeper holds g_sleep_lock from its flag check until it waits, so taking the lock here keeps
// the notification from falling between the two.
void host_clock_wake_sleepers(void) {
  std::lock_guard<std::mutex> lk(g_sleep_lock);
  g_sleep_cv.notify_all();
}

int host_clock_add_listener(host_clock_listener_t fn, void *ctx) {
  std::lock_guard<std::mutex> lk(g_lock);
  int id = g_next_listener++;
  g_listeners.push_back({id, fn, ctx});
  return id;
}

void host_clock_remove_listener(int id) {
  std::lock_guard<std::recursive_mutex> adv(g_advance_lock); /* not while it runs */
  std::lock_guard<std::mutex> lk(g_lock);
  g_listeners.erase(std::remove_if(g_listeners.begin(), g_listeners.end(),
                                   [id](const Listener &l) { return l.id == id; }),
                    g_listeners.end());
}

}  // extern "C"
