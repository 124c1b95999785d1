/* The one clock of the host: the tick counter, the simulated chip, timers and busy waits
 * all read it. Real time for the interactive simulator; virtual time for tests, where time
 * moves only when advanced (explicitly, or by a busy wait), never by sleeping. */
#ifndef HOST_CLOCK_H
#define HOST_CLOCK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Switch to virtual time (starting at 0 ns) or back to real time. Not while threads wait. */
void host_clock_set_virtual(int on);
int host_clock_is_virtual(void);
/* Nanoseconds since the clock started (real) or since it was made virtual. */
uint64_t host_clock_now_ns(void);
/* Virtual time: move forward by ns, run the listeners, wake deadline waiters.
 * Real time: does nothing. */
void host_clock_advance_ns(uint64_t ns);
/* Virtual time: move forward to t when t is later than now. */
void host_clock_advance_to_ns(uint64_t t);
/* A busy wait: real time sleeps, virtual time advances the clock by ns. */
void host_clock_busy_wait_ns(uint64_t ns);

/* Sleeps until the clock reaches deadline_ns or the flag *cancel (read atomically) is set;
 * whoever sets the flag calls host_clock_wake_sleepers() after. In virtual time only an
 * advance reaches the deadline. 1 when the flag ended the sleep, 0 at the deadline. */
int host_clock_sleep_until_ns(uint64_t deadline_ns, const uint8_t *cancel);
void host_clock_wake_sleepers(void);

/* Listeners run (in registration order, on the advancing thread, outside the clock's lock)
 * each time virtual time moves; the simulated chip steps its scans here. */
typedef void (*host_clock_listener_t)(void *ctx, uint64_t now_ns);
int host_clock_add_listener(host_clock_listener_t fn, void *ctx);
void host_clock_remove_listener(int id);

#ifdef __cplusplus
}

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace host_clock {

/* Wake every deadline waiter so it re-reads the clock (called after an advance). */
void notify_waiters();

/* Registers a condition variable for wake-ups on clock advances while a waiter uses it. */
class WaiterRegistration {
 public:
  explicit WaiterRegistration(std::condition_variable *cv);
  ~WaiterRegistration();
  WaiterRegistration(const WaiterRegistration &) = delete;
  WaiterRegistration &operator=(const WaiterRegistration &) = delete;

 private:
  std::condition_variable *cv_;
};

/* Waits on cv (with lk held) until pred() holds or the clock reaches deadline_ns.
 * Returns pred(). In virtual time the deadline is reached only by advancing the clock. */
template <class Pred>
bool wait_until(std::unique_lock<std::mutex> &lk, std::condition_variable &cv, uint64_t deadline_ns,
                Pred pred) {
  if (!host_clock_is_virtual()) {
    while (!pred()) {
      uint64_t now = host_clock_now_ns();
      if (now >= deadline_ns) return pred();
      cv.wait_for(lk, std::chrono::nanoseconds(deadline_ns - now));
    }
    return true;
  }
  WaiterRegistration reg(&cv);
  while (!pred()) {
    if (host_clock_now_ns() >= deadline_ns) return pred();
    /* An advance notifies registered waiters; the short bound covers a notification that
     * landed between the clock check and the wait. */
    cv.wait_for(lk, std::chrono::milliseconds(2));
  }
  return true;
}

}  // namespace host_clock
#endif

#endif /* HOST_CLOCK_H */
