/* The "TOUCH_DRIVER" device on the host. One lock guards its state; the interrupt wait
 * blocks on a condition variable (releasing the lock) and SPI transfers run outside the
 * lock, so neither holds up the other methods. Timer 0 runs on the host clock. */
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <vector>

#include "host_clock.h"
#include "selka_brix.h"
#include "touch_driver_host.h"

namespace {

// Answers numbered method calls on a registered device and gives the host a control side to feed
// and inspect them. Calls enter through dev_open, dev_invoke and dev_close; dev_invoke counts the
// call, checks the handle, applies an injected failure and only then lets dispatch act. Both sides
// share the one Device that dev() returns. A change that an interrupt wait must notice has to end
// in changed(), or irq_wait may sleep on. A client opens a handle first, and a timer must be
// opened, given an enabled timeout and then started, in that order.
enum : uint32_t {
  kGetVersion = 0x101,
  kPlatformOpen = 0x102,
  kSpiOpen = 0x104,
  kSpiClose = 0x105,
  kSpiXfer = 0x106,
  kSpiSuspend = 0x107,
  kGpioConfig = 0x108,
  kGpioSet = 0x109,
  kGpioGet = 0x10A,
  kIrqOpen = 0x10B,
  kIrqClose = 0x10C,
  kIrqEnable = 0x10D,
  kIrqDisable = 0x10E,
  kIrqWait = 0x10F,
  kArdoOpen = 0x110,
  kArdoClose = 0x111,
  kArdoSet = 0x112,
  kTracerRegister = 0x113,
  kTracerUnregister = 0x114,
  kTracerSend = 0x115,
  kTimerOpen = 0x116,
  kTimerClose = 0x117,
  kTimerStart = 0x118,
  kTimerStop = 0x119,
  kSetTimeout = 0x11A,
  kGetTime = 0x11B,
  kGetTimediff = 0x11C,
  kOpenUimage = 0x11E,
  kVoteEnter = 0x11F,
  kVoteExit = 0x120,
};

constexpr int kError = -1;
// The wait results double as entries of Device::events, so a queued 0 is taken for a line
// interrupt wherever events are filtered or counted.
constexpr int kWaitInterrupt = 0;
constexpr int kWaitClosed = 1;
constexpr int kWaitTimeout = 2;
// kPlatformOpen accepts a record of exactly this size and copies it whole.
constexpr size_t kPlatformRecordSize = 548;
// Bounds the scan of a trace text, so one without a terminator is read for at most this many
// bytes.
constexpr size_t kMaxTraceText = 1024;
constexpr size_t kMaxRecords = 65536; /* oldest dropped beyond this, so long runs stay bounded */

// enabled permits a start and running means that a deadline is pending; deadline_ns has a meaning
// only while running is true.
struct Timer {
  uint32_t period_ms = 0;
  bool enabled = false;
  bool running = false;
  uint64_t deadline_ns = 0;
};

// Lives on the stack of a thread in irq_wait and is read by the host side under Device::m. The
// seen_ fields record the state on which the thread decided to sleep.
struct Waiter {
  bool blocked = false;
  uint64_t seen_gen = 0;
  uint64_t seen_ns = 0;
};

// The next count calls of a method return result instead of running.
struct Failure {
  int count = 0;
  int result = kError;
};

struct Device {
  std::mutex m;
  std::condition_variable cv;         /* interrupt waits */
  std::condition_variable waiters_cv; /* host: the number of waiters changed */
  uint64_t gen = 0;                   /* bumped by every change a wait may care about */

  std::set<int> handles;
  std::deque<int> events; /* results for interrupt waits: interrupts and injected ones */
  std::vector<Waiter *> waiters; /* threads inside the interrupt wait */

  // An interrupt is queued only while the line is open and not masked; one raised at another time
  // is dropped, not kept for later.
  bool line_open = false;
  bool line_masked = false;

  bool timers_open = false;
  Timer timer0;

  std::map<uint32_t, uint32_t> gpio_level;
  std::map<uint32_t, uint32_t> gpio_config;

  bool platform_opened = false;
  uint32_t open_a0 = 0, open_a1 = 0;
  unsigned char record[kPlatformRecordSize] = {};

  std::map<uint32_t, Failure> failures;
  int fail_open = 0;
  int fail_close = 0;
  // Counts every call that reaches dev_invoke, including those that are then refused.
  std::map<uint32_t, size_t> invocations;
  std::deque<std::string> traces;
  std::deque<int> votes;

  /* Held shared across a transfer, so removing a target waits for transfers on it. */
  std::shared_mutex target_lock;
  // This field and target are guarded by target_lock, not by m. The two locks are never held
  // together, so they need no order between them.
  bool has_target = false;
  touch_spi_target target{};
};

/* Never destroyed: device threads may still be inside a wait while the process exits. */
Device &dev() {
  // A function-local static is built on first use, so the registration during static
  // initialisation already finds a complete Device.
  static Device *d = new Device;
  return *d;
}

// The caller holds d.m. The generation rises before the notify because the waiters' predicate
// compares it: a wake without a new generation would send them back to sleep.
void changed(Device &d) {
  ++d.gen;
  d.cv.notify_all();
}

template <class T>
void push_bounded(std::deque<T> &q, T v) {
  // Dropping from the front shifts the indexes the host reads by: after the 65537th push, index 0
  // names the second record ever made.
  if (q.size() >= kMaxRecords) q.pop_front();
  q.push_back(std::move(v));
}

/* The caller's text is data, not a format: only its one number directive (%d, %i, %ld,
 * %li) is replaced by the id and "%%" becomes "%"; anything else stays as written. */
std::string fill_trace(const char *text, int32_t id) {
  size_t n = strnlen(text, kMaxTraceText);
  std::string out;
  bool filled = false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[i];
    // A '%' as the last character has nothing to introduce and is kept as it is.
    if (c != '%' || i + 1 >= n) {
      out += c;
      continue;
    }
    if (text[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    // At most one 'l' is skipped, so "%lld" is not taken for a number directive.
    if (text[j] == 'l' && j + 1 < n) ++j;
    // With id 7, "ID : %d of %d" becomes "ID : 7 of %d", because filled stops the second
    // replacement.
    if (!filled && (text[j] == 'd' || text[j] == 'i')) {
      out += std::to_string(id);
      filled = true;
      // Continues after the directive's letter, since the loop's own increment steps past j.
      i = j;
      continue;
    }
    // Only the '%' is written here; the characters after it go through the loop as plain text, so
    // "%s" comes out as "%s".
    out += c;
  }
  return out;
}

// Does not wake waiters itself; each caller follows it with changed().
void close_line(Device &d) {
  d.line_open = false;
  /* Edges latched on a closed line are gone; injected results stay. */
  for (auto it = d.events.begin(); it != d.events.end();)
    it = (*it == kWaitInterrupt) ? d.events.erase(it) : it + 1;
}

/* The last handle went away: what the client had opened is released. */
void release_all(Device &d) {
  close_line(d);
  d.line_masked = false;
  d.events.clear();
  d.timers_open = false;
  d.timer0 = Timer{};
  d.platform_opened = false;
}

// Widens before multiplying: 5000 ms is 5,000,000,000 ns, which no longer fits 32 bits.
uint64_t ms_to_ns(uint32_t ms) { return static_cast<uint64_t>(ms) * 1000000ull; }

// Entered and left with lk held. Each pass decides in a fixed order: closed handle, queued event,
// expired timer, and otherwise sleep until something moves and decide again.
int irq_wait(Device &d, std::unique_lock<std::mutex> &lk, int handle) {
  Waiter me;
  // Puts the address of a local into shared state, so every way out must pass the erase after the
  // loop.
  d.waiters.push_back(&me);
  int r;
  for (;;) {
    // Tested on each pass, not just on entry, so that closing the handle also ends a wait already
    // asleep on it.
    if (!d.handles.count(handle)) {
      r = kWaitClosed;
      break;
    }
    /* Pending interrupts come first: the watchdog reports only an interrupt-less period. */
    if (!d.events.empty()) {
      r = d.events.front();
      // Taken under the lock, so one queued event releases exactly one waiter even though
      // changed() wakes them all.
      d.events.pop_front();
      break;
    }
    const uint64_t now = host_clock_now_ns();
    if (d.timer0.running && now >= d.timer0.deadline_ns) {
      // The timeout is one-shot: with running cleared, neither a second waiter nor the next wait
      // reports it until the timer is started again.
      d.timer0.running = false;
      r = kWaitTimeout;
      break;
    }
    // The snapshot is taken under the lock, which is given up only inside the wait. A change made
    // in between therefore differs from g and cannot be missed.
    const uint64_t g = d.gen;
    me.blocked = true;
    me.seen_gen = g;
    me.seen_ns = now;
    // blocked and the seen_ fields are set before this notify, because the host's wait evaluates
    // settled_waiters from them.
    d.waiters_cv.notify_all();
    /* In virtual time every advance brings the waiter back to look at the timer again. */
    const bool virt = host_clock_is_virtual() != 0;
    // In real time the passing clock does not count as movement, as the deadline itself ends the
    // wait. g and now are captured by value to keep what this pass saw.
    auto moved = [&d, g, virt, now] { return d.gen != g || (virt && host_clock_now_ns() != now); };
    // A wake by deadline and a wake by change both lead back to the top of the loop, which alone
    // decides the result.
    if (d.timer0.running)
      host_clock::wait_until(lk, d.cv, d.timer0.deadline_ns, moved);
    else
      d.cv.wait(lk, moved);
    me.blocked = false;
  }
  // The search must succeed, since this thread pushed &me and no other code removes entries.
  d.waiters.erase(std::find(d.waiters.begin(), d.waiters.end(), &me));
  d.waiters_cv.notify_all();
  return r;
}

/* Waiters blocked on what they saw of the current state and, while timer 0 runs, of the
 * current time: nothing can make them return until something changes. */
size_t settled_waiters(Device &d) {
  const uint64_t now = host_clock_now_ns();
  size_t n = 0;
  // A woken thread that has not yet run still has blocked set. If an interrupt moves gen from 4 to
  // 5, a waiter with seen_gen 4 is left out until it has looped and slept again.
  for (const Waiter *w : d.waiters)
    if (w->blocked && w->seen_gen == d.gen &&
        (!d.timer0.running || !host_clock_is_virtual() || w->seen_ns >= now))
      ++n;
  return n;
}

// Returns with lk released, so the caller must not touch guarded state afterwards.
int spi_xfer(Device &d, std::unique_lock<std::mutex> &lk, const selka_brix_word *a) {
  const uint8_t *tx = reinterpret_cast<const uint8_t *>(a[0]);
  uint32_t txLen = static_cast<uint32_t>(a[1]);
  uint8_t *rx = reinterpret_cast<uint8_t *>(a[2]);
  uint32_t rxLen = static_cast<uint32_t>(a[3]);
  // A null pointer is accepted with length 0, which allows transfers in one direction only.
  if ((!tx && txLen) || (!rx && rxLen)) return kError;
  lk.unlock();
  // Held shared for the whole transfer, so transfers may overlap. The target's xfer must not call
  // touch_driver_host_set_spi_target, which needs this lock exclusively.
  std::shared_lock<std::shared_mutex> tl(d.target_lock);
  if (!d.has_target || !d.target.xfer) return kError;
  return d.target.xfer(d.target.ctx, tx, txLen, rx, rxLen);
}

// Timer 0 is the one timer supported, and it exists only between kTimerOpen and kTimerClose.
int timer_check(Device &d, uint32_t timer) { return (d.timers_open && timer == 0) ? 0 : kError; }

// Runs with d.m held. The argument words carry either values or pointers, depending on the method,
// so cases that read them check the count first.
int dispatch(Device &d, std::unique_lock<std::mutex> &lk, int handle, uint32_t method, int nargs,
             const selka_brix_word *a) {
  auto need = [nargs](int n) { return nargs == n; };
  switch (method) {
    case kGetVersion: {
      if (!need(2) || !a[0] || !a[1]) return kError;
      *reinterpret_cast<uint32_t *>(a[0]) = TOUCH_DRIVER_HOST_VERSION_MAJOR;
      *reinterpret_cast<uint32_t *>(a[1]) = TOUCH_DRIVER_HOST_VERSION_MINOR;
      return 0;
    }
    case kPlatformOpen: {
      // The size must match before the copy, which always reads kPlatformRecordSize bytes from the
      // caller.
      if (!need(4) || !a[2] || a[3] != kPlatformRecordSize) return kError;
      d.open_a0 = static_cast<uint32_t>(a[0]);
      d.open_a1 = static_cast<uint32_t>(a[1]);
      memcpy(d.record, reinterpret_cast<const void *>(a[2]), kPlatformRecordSize);
      d.platform_opened = true;
      return 0;
    }
    case kSpiOpen:
      // Checks that an output pointer was passed but writes nothing through it.
      return (need(1) && a[0]) ? 0 : kError;
    case kSpiClose:
    case kSpiSuspend:
      return 0;
    case kSpiXfer:
      return need(4) ? spi_xfer(d, lk, a) : kError;
    case kGpioConfig: {
      if (!need(2) || !a[1]) return kError;
      // The configuration arrives by pointer, while kGpioSet takes its level by value in the third
      // word.
      d.gpio_config[static_cast<uint32_t>(a[0])] = *reinterpret_cast<const uint32_t *>(a[1]);
      return 0;
    }
    case kGpioSet: {
      if (!need(3) || !a[1]) return kError;
      d.gpio_level[static_cast<uint32_t>(a[0])] = static_cast<uint32_t>(a[2]);
      return 0;
    }
    case kGpioGet: {
      if (!need(3) || !a[1] || !a[2]) return kError;
      // Uses find so that reading a pin does not create an entry; a pin that was never set reads
      // as 0.
      auto it = d.gpio_level.find(static_cast<uint32_t>(a[0]));
      *reinterpret_cast<uint32_t *>(a[2]) = it == d.gpio_level.end() ? 0 : it->second;
      return 0;
    }
    case kIrqOpen:
      if (!need(2)) return kError;
      d.line_open = true;
      changed(d);
      return 0;
    case kIrqClose:
      close_line(d);
      changed(d);
      return 0;
    // Masking affects interrupts raised from now on. Events already queued stay deliverable, so no
    // waiter needs waking.
    case kIrqEnable:
      d.line_masked = false;
      return 0;
    case kIrqDisable:
      d.line_masked = true;
      return 0;
    case kIrqWait:
      return irq_wait(d, lk, handle);
    case kTracerSend: {
      if (!need(2) || !a[0]) return kError;
      // Keeps the low 32 bits as a signed number, so a word holding -1 prints as -1.
      int32_t id = static_cast<int32_t>(static_cast<intptr_t>(a[1]));
      push_bounded(d.traces, fill_trace(reinterpret_cast<const char *>(a[0]), id));
      return 0;
    }
    case kTimerOpen:
      d.timers_open = true;
      // Opening starts from period 0 and disabled, so a start has no effect until kSetTimeout
      // enables the timer.
      d.timer0 = Timer{};
      changed(d);
      return 0;
    case kTimerClose:
      d.timers_open = false;
      d.timer0 = Timer{};
      changed(d);
      return 0;
    case kTimerStart: {
      if (!need(1) || timer_check(d, static_cast<uint32_t>(a[0])) != 0) return kError;
      // Starting a disabled timer succeeds without arming it. Starting a running one moves its
      // deadline: with a 100 ms period, a start at 0 and another at 60 give a deadline of 160.
      if (d.timer0.enabled) {
        d.timer0.running = true;
        d.timer0.deadline_ns = host_clock_now_ns() + ms_to_ns(d.timer0.period_ms);
        changed(d);
      }
      return 0;
    }
    case kTimerStop: {
      if (!need(1) || timer_check(d, static_cast<uint32_t>(a[0])) != 0) return kError;
      d.timer0.running = false;
      changed(d);
      return 0;
    }
    case kSetTimeout: {
      if (!need(3) || timer_check(d, static_cast<uint32_t>(a[0])) != 0) return kError;
      d.timer0.period_ms = static_cast<uint32_t>(a[1]);
      // A new timeout on a running timer counts from now, not from its start: setting 50 ms at
      // time 200 gives a deadline of 250. Disabling stops it, and enabling alone does not start
      // it.
      d.timer0.enabled = a[2] != 0;
      if (!d.timer0.enabled)
        d.timer0.running = false;
      else if (d.timer0.running)
        d.timer0.deadline_ns = host_clock_now_ns() + ms_to_ns(d.timer0.period_ms);
      changed(d);
      return 0;
    }
    case kVoteEnter:
      push_bounded(d.votes, 1);
      return 0;
    case kVoteExit:
      push_bounded(d.votes, 0);
      return 0;
    // These are accepted whatever their arguments, and output arguments are left untouched.
    case kArdoOpen:
    case kArdoClose:
    case kArdoSet:
    case kTracerRegister:
    case kTracerUnregister:
    case kGetTime:
    case kGetTimediff:
    case kOpenUimage:
      return 0;
    default:
      return kError;
  }
}

int dev_open(void *ctx, int handle) {
  Device &d = *static_cast<Device *>(ctx);
  std::lock_guard<std::mutex> lk(d.m);
  if (d.fail_open > 0) {
    --d.fail_open;
    return kError;
  }
  d.handles.insert(handle);
  return 0;
}

int dev_invoke(void *ctx, int handle, selka_brix_word, uint32_t method, int nargs,
               const selka_brix_word *args) {
  Device &d = *static_cast<Device *>(ctx);
  std::unique_lock<std::mutex> lk(d.m);
  // Comes before the checks so that refused, failed and unknown methods are counted too.
  ++d.invocations[method];
  /* A handle the host reset closed: a wait learns that the driver was closed. */
  if (!d.handles.count(handle)) return method == kIrqWait ? kWaitClosed : kError;
  auto f = d.failures.find(method);
  // An injected failure replaces the method entirely, so it leaves no side effect. A spent entry
  // stays in the map with count 0 and is ignored.
  if (f != d.failures.end() && f->second.count > 0) {
    --f->second.count;
    return f->second.result;
  }
  return dispatch(d, lk, handle, method, nargs, args);
}

int dev_close(void *ctx, int handle) {
  Device &d = *static_cast<Device *>(ctx);
  std::lock_guard<std::mutex> lk(d.m);
  // An injected close failure leaves the handle open and its waiters asleep.
  if (d.fail_close > 0) {
    --d.fail_close;
    return kError;
  }
  // erase returns 0 for a handle that is not open, so a repeated close cannot release state a
  // second time.
  if (d.handles.erase(handle) && d.handles.empty()) release_all(d);
  // Needed even while other handles remain, because a thread waiting on the closed one must wake
  // to return kWaitClosed.
  changed(d);
  return 0;
}

void do_register() {
  selka_brix_device device{&dev(), dev_open, dev_invoke, dev_close};
  selka_brix_register("TOUCH_DRIVER", &device);
}

Device &ensure() {
  static std::once_flag once;
  // Whichever comes first, static initialisation or a host call, performs the registration, and
  // later calls skip it.
  std::call_once(once, do_register);
  return dev();
}

/* Any program that links the device finds it under its name from the start. */
const bool g_registered_at_start = (ensure(), true);

}  // namespace

extern "C" {

void touch_driver_host_set_spi_target(const touch_spi_target *target) {
  Device &d = ensure();
  // Waits for running transfers to finish. After it returns, no transfer uses the old target or
  // its ctx.
  std::unique_lock<std::shared_mutex> tl(d.target_lock);
  d.has_target = target != nullptr;
  d.target = target ? *target : touch_spi_target{};
}

void touch_driver_host_raise_irq(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  if (!d.line_open || d.line_masked || d.handles.empty()) return;
  d.events.push_back(kWaitInterrupt);
  changed(d);
}

void touch_driver_host_set_gpio_level(uint32_t pin, uint32_t level) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  // No wait depends on a pin level, so nobody is woken.
  d.gpio_level[pin] = level;
}

void touch_driver_host_register(void) {
  ensure();
  // The once flag is already spent at this point, so registering again needs the direct call.
  do_register();
}

void touch_driver_host_reset(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  // Emptying the set makes sleeping waiters return kWaitClosed once changed() wakes them below.
  // The SPI target and gen are not reset; gen must keep rising for those waiters to notice.
  d.handles.clear();
  release_all(d);
  d.gpio_level.clear();
  d.gpio_config.clear();
  d.open_a0 = d.open_a1 = 0;
  memset(d.record, 0, sizeof d.record);
  d.failures.clear();
  d.fail_open = d.fail_close = 0;
  d.invocations.clear();
  d.traces.clear();
  d.votes.clear();
  changed(d);
}

void touch_driver_host_fail_method(uint32_t method, int n, int result) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  // Replaces any earlier setting for the method. A result of 0 would look like success and becomes
  // -1, and n of 0 or less turns the injection off.
  d.failures[method] = Failure{n, result == 0 ? kError : result};
}

void touch_driver_host_fail_open(int n) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  d.fail_open = n;
}

void touch_driver_host_fail_close(int n) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  d.fail_close = n;
}

size_t touch_driver_host_trace_count(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  return d.traces.size();
}

int touch_driver_host_trace(size_t i, char *buf, size_t size) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  if (i >= d.traces.size() || !buf || size == 0) return -1;
  // A longer text is cut to size - 1 characters and terminated, and the call still returns 0.
  snprintf(buf, size, "%s", d.traces[i].c_str());
  return 0;
}

size_t touch_driver_host_vote_count(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  return d.votes.size();
}

int touch_driver_host_vote(size_t i) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  // 1 stands for an enter and 0 for an exit, so -1 can mark an index out of range.
  return i < d.votes.size() ? d.votes[i] : -1;
}

size_t touch_driver_host_invocations(uint32_t method) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  auto it = d.invocations.find(method);
  return it == d.invocations.end() ? 0 : it->second;
}

// Ignores whether the line is open or masked. A result of 0 is indistinguishable from a raised
// interrupt, so closing the line removes it as well.
void touch_driver_host_inject_irq_result(int result) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  if (d.handles.empty()) return;
  d.events.push_back(result);
  changed(d);
}

size_t touch_driver_host_pending_irqs(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  size_t n = 0;
  for (int e : d.events)
    if (e == kWaitInterrupt) ++n;
  return n;
}

size_t touch_driver_host_irq_waiters(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  return settled_waiters(d);
}

int touch_driver_host_wait_irq_waiters(size_t n, uint32_t real_ms) {
  Device &d = ensure();
  std::unique_lock<std::mutex> lk(d.m);
  // Measured in real time even when the host clock is virtual, so the limit still expires if
  // nobody advances that clock.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  /* A clock advance wakes the waiters, whose new decision wakes this wait. */
  return d.waiters_cv.wait_until(lk, until, [&d, n] { return settled_waiters(d) >= n; }) ? 0 : -1;
}

int touch_driver_host_irq_line_open(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  return d.line_open ? 1 : 0;
}

int touch_driver_host_timer_state(uint32_t timer, uint32_t *period_ms, int *enabled, int *running) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  if (timer_check(d, timer) != 0) return -1;
  if (period_ms) *period_ms = d.timer0.period_ms;
  if (enabled) *enabled = d.timer0.enabled ? 1 : 0;
  if (running) *running = d.timer0.running ? 1 : 0;
  return 0;
}

int touch_driver_host_gpio_config(uint32_t pin, uint32_t *config) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  auto it = d.gpio_config.find(pin);
  if (it == d.gpio_config.end()) return -1;
  if (config) *config = it->second;
  return 0;
}

int touch_driver_host_platform_record(uint32_t *a0, uint32_t *a1, void *record, size_t size) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  // The record's bytes may outlast the last close, but they are not reported once platform_opened
  // is false.
  if (!d.platform_opened) return -1;
  if (a0) *a0 = d.open_a0;
  if (a1) *a1 = d.open_a1;
  // Copies the smaller of size and 548 bytes, so a short buffer receives a prefix.
  if (record) memcpy(record, d.record, size < sizeof d.record ? size : sizeof d.record);
  return 0;
}

void touch_driver_host_clear_records(void) {
  Device &d = ensure();
  std::lock_guard<std::mutex> lk(d.m);
  // Invocation counters and pending failures are kept, unlike in a full reset.
  d.traces.clear();
  d.votes.clear();
}

}  // extern "C"
