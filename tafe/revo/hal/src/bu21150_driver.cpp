/* BU21150 chip driver. IRQ_TOUCH turns the platform's interrupt wait into events for
 * SPI_TOUCH, which reads each frame into the next ring slot and signals it to the fetch.
 *
 * The driver's whole state is one device record. Its locks are the state's mutex_driver
 * (watchdog, interrupt-enabled flag, timer calls, delivery decisions, the open count, the
 * suspend flag, the frame size and the reader's stop field), frame_mutex (the staging buffer
 * and the interrupt line's closed flag) and the ring lock (write index and slots). The ring
 * lock is the only one ever taken inside another, and only inside frame_mutex. Each field
 * below names what guards it; the signal queues serialise themselves. */
#include "bu21150_driver.h"

#include <cstring>

#include "MMOSAL.h"
#include "host_clock.h"
#include "orva_busywait.h"
#include "platform_config.h"
#include "touch_driver_stub.h"

namespace {

// Moves touch frames from the chip to a blocking caller. An interrupt wakes the reader, which
// transfers the frame into spi_buf, swaps its bytes into a ring slot and signals that slot to
// bu21150_get_frame. Suspend, timeout and transfer faults travel over the same signals, so a
// waiting fetch gets an answer for them too. Callers go through open, init, set_timeout and
// irq_enable before fetching, and end with release and close. The two worker threads survive a
// release and are joined by close.
enum { SIG_SUSPEND = 0, SIG_TIMEOUT = 1, SIG_IRQ = 2, IRQ_SIGNALS = 3 };
// Indices into AfeSpiDone. The outcomes without a frame come first, then one signal per ring slot,
// so slot w is announced as DONE_SLOT0 + w. DONE_SIGNALS has to grow with BU21150_RING_SLOTS,
// because the loops index DONE_SLOT0 + i for each slot.
enum { DONE_SUSPEND = 0, DONE_TIMEOUT = 1, DONE_FAULT = 2, DONE_SLOT0 = 3, DONE_SIGNALS = 6 };
enum { CTL_EXIT = 0, CTL_RUN = 1, CTL_STOP = 2, CTL_SIGNALS = 3 };

// Watchdog modes. STARTUP runs with the long period until an interrupt arrives, and
// irq_on_interrupt then switches to STEADY. EXPLICIT takes its period from the caller's interval.
enum { TIMEOUT_STEADY = 0, TIMEOUT_STARTUP = 1, TIMEOUT_EXPLICIT = 2 };

const uint32_t kWatchdogTimer = 0;
const uint32_t kProbeBytes = 8;
const uint32_t kProbeSettleUs = 8000;
/* Pause after a failed or refused interrupt wait, so the thread does not spin on it. */
const uint64_t kIrqErrorBackoffNs = 10ull * 1000 * 1000;

// Made before either thread starts and freed after both are joined, so the threads can use the
// pointer and its handles without a null check. The lock named beside a field covers its value,
// not the lifetime of the record.
typedef struct bu21150_state {
  MM_SignalQ bu21150_AfeIrqSignalQ;
  MM_Signal bu21150_AfeIrqSignal[IRQ_SIGNALS];
  uint32_t frame_size; /* mutex_driver */
  MM_CriticalSection frame_mutex;
  uint8_t *spi_buf; /* its bytes: frame_mutex */
  MM_CriticalSection mutex_driver;
  uint8_t watchdog_enabled; /* mutex_driver */
  uint8_t irq_enabled;      /* mutex_driver */
  uint32_t watchdog_ms;     /* mutex_driver */
  uint8_t timeout_mode;     /* mutex_driver */
  uint16_t scan_mode;       /* mutex_driver */
  uint32_t g_io_opened;     /* mutex_driver */
  uint32_t suspended;       /* mutex_driver */
  uint32_t force_unblock;   /* mutex_driver */
} bu21150_state;

// One frame's place in the ring. data points into ring.buf and is not owned by the slot. A size of
// 0 means the slot is claimed but not filled, which is how the fetch recognises it. timestamp is
// in microseconds since init and stays 0 when the read failed.
typedef struct bu21150_slot {
  uint8_t *data;
  uint32_t size;
  int32_t status;
  uint64_t timestamp;
} bu21150_slot;

// The reader is the one writer. It does not wait for the fetch to empty a slot, so a slow caller
// loses older frames instead of holding up the chip.
typedef struct bu21150_ring {
  uint8_t *buf; /* its bytes: mutex */
  uint8_t write_index; /* mutex */
  MM_CriticalSection mutex;
  MM_SignalQ AfeSpiDoneQ;
  MM_Signal AfeSpiDone[DONE_SIGNALS];
  bu21150_slot slot[BU21150_RING_SLOTS]; /* mutex */
} bu21150_ring;

// Both threads are described by this record, but the control queue, its signals and stop serve the
// frame reader. The interrupt thread has no control queue and ends through the answer of its
// platform wait or the closing flag.
typedef struct bu21150_thread {
  char name[20];
  MM_Thread thread;
  uint32_t priority;
  MM_ThreadEntry entry;
  void *arg;
  uint32_t stack_size;
  MM_SignalQ signalQ;
  MM_Signal signal[CTL_SIGNALS];
  uint8_t stop; /* the frame reader's: mutex_driver */
} bu21150_thread;

/* Handles and thread records are made and released by the caller's open, init and close,
 * which the HAL serialises; the threads only use them in between. */
struct bu21150_device {
  bu21150_state *ts; /* created by the first open, freed by close */
  bu21150_ring bu21150_buf;
  bu21150_thread m_SpiReceiverThread;
  bu21150_thread m_IrqThread;
  uint8_t irq_thread_created;
  uint8_t irq_closed; /* frame_mutex; 1 until the first interrupt enable */
  /* Set for the whole of a close: the threads end instead of waiting again, and an interrupt
   * no longer cancels the close signal. Atomic: the threads read it right after their waits
   * and the interrupt thread's pause reads it inside the host clock's sleep, where no driver
   * lock is taken. */
  uint8_t closing;
};

bu21150_device dev = {nullptr, {}, {}, {}, 0, 1, 0};

bool closing() { return __atomic_load_n(&dev.closing, __ATOMIC_SEQ_CST) != 0; }
void set_closing(bool on) { __atomic_store_n(&dev.closing, on ? 1 : 0, __ATOMIC_SEQ_CST); }

uintptr_t handle_value(MM_Signal *s) { return reinterpret_cast<uintptr_t>(s); }
/* Signals carry the address of their own handle variable as user value. */
uintptr_t own_address(MM_Signal *s, int) { return handle_value(s); }

void trace(const char *text) { touch_skarn_send_data(text, 0); }

// Swaps the two bytes of each 16-bit word in place: 12 34 56 78 becomes 34 12 78 56. A last odd
// byte would stay as it is, which is why callers check for even lengths first.
void swap_pairs(uint8_t *p, uint32_t length) {
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

// Zero passes here. bu21150_open accepts it, while bu21150_update_frame_size refuses it
// separately.
bool frame_size_supported(uint32_t size) { return size <= BU21150_SLOT_SIZE && (size & 1u) == 0; }

void set_signal(MM_Signal s) {
  if (s) MM_Signal_Set(s);
}
void reset_signal(MM_Signal s) {
  if (s) MM_Signal_Reset(s);
}

void reset_done_signals() {
  for (auto &s : dev.bu21150_buf.AfeSpiDone) reset_signal(s);
}

// Clears the pixel bytes and nothing else: slot sizes, status and write_index keep their values.
// It takes the ring lock itself, so a caller must not already hold that lock.
void zero_ring_data() {
  bu21150_ring &ring = dev.bu21150_buf;
  if (!ring.buf) return;
  MM_ScopedLock lock(ring.mutex);
  std::memset(ring.buf, 0, BU21150_SLOT_SIZE * BU21150_RING_SLOTS);
}

/* The reader's stop field, under mutex_driver. */
void set_reader_stop(uint8_t stop) {
  MM_ScopedLock lock(dev.ts->mutex_driver);
  dev.m_SpiReceiverThread.stop = stop;
}

bool reader_stopped() {
  MM_ScopedLock lock(dev.ts->mutex_driver);
  return dev.m_SpiReceiverThread.stop != 0;
}

/* The deadline is taken before the retry is logged, so time that passes after the log line
 * always counts towards the pause. */
uint64_t irq_backoff_deadline() { return host_clock_now_ns() + kIrqErrorBackoffNs; }

/* A close cuts the pause short. */
void irq_error_backoff(uint64_t deadline) { (void)host_clock_sleep_until_ns(deadline, &dev.closing); }

/* ---- IRQ_TOUCH ---- */

void irq_on_interrupt() {
  bu21150_state *ts = dev.ts;
  MM_ScopedLock lock(ts->mutex_driver);
  trace("ORVA_BU21150_DRIVER_ISR: ENTER; ID : %d");
  // The watchdog is fed by stopping it here and starting it again below. Both flags must be set,
  // because suspend, close and a timeout clear them to keep the timer from being restarted by a
  // late interrupt.
  bool armed = ts->watchdog_enabled && ts->irq_enabled;
  if (armed) touch_timer_stop(kWatchdogTimer);
  if (!closing()) {
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
  }
  set_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
  if (armed) {
    // The first interrupt after a start shows that the chip is scanning, so the long period is
    // replaced by the steady one before the timer is restarted.
    if (ts->timeout_mode == TIMEOUT_STARTUP) {
      ts->watchdog_ms = BU21150_WATCHDOG_STEADY_MS;
      touch_set_timeout(kWatchdogTimer, BU21150_WATCHDOG_STEADY_MS, 1);
      ts->timeout_mode = TIMEOUT_STEADY;
    }
    touch_timer_start(kWatchdogTimer);
  }
  lock.leave();
  trace("ORVA_BU21150_DRIVER_ISR: EXIT; ID : %d");
}

// The state is checked twice because the lock is dropped for logging, and a suspend or disable can
// come in between. A real timeout clears both flags, so it is reported once. After that,
// irq_enabled returns through bu21150_irq_enable, which acts when the line is marked closed; a
// disable or suspend has to come before it.
void irq_on_timer() {
  bu21150_state *ts = dev.ts;
  bool enabled;
  {
    MM_ScopedLock lock(ts->mutex_driver);
    enabled = ts->irq_enabled == 1;
  }
  if (!enabled) {
    MM_LOG(MM_LOG_ERROR, "Unexpected event! IRQ timer not set but got timeout indication!");
    return;
  }
  MM_LOG(MM_LOG_ERROR, "[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE");
  MM_ScopedLock lock(ts->mutex_driver);
  if (ts->watchdog_enabled && ts->irq_enabled) {
    touch_timer_stop(kWatchdogTimer);
    ts->watchdog_enabled = 0;
    ts->irq_enabled = 0;
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    set_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
  }
  MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] SPI timeout happened: Triggering AfeIrqSignal (Timeout)");
}

/* A close answer ends the thread once the driver is released or closing. */
bool released_or_closing() {
  MM_ScopedLock lock(dev.ts->mutex_driver);
  return dev.ts->g_io_opened == 0 || closing();
}

// No driver lock is held during the platform wait, so suspend and close can run while this thread
// sleeps. A closed answer on a driver that is still open is treated as temporary and tried again
// after the pause.
void bu21150_irq_thread_func(void *) {
  for (;;) {
    int32_t r = touch_irq_wait();
    if (r == TOUCH_IRQ_WAIT_CLOSED && released_or_closing()) {
      MM_LOG(MM_LOG_INFO, "[AFE_IRQ_Thread] Got driver close signal. Exit thread");
      return;
    }
    /* Whatever a wait returns once the close has begun, there is nothing more to wait for. */
    if (closing()) return;
    switch (r) {
      case TOUCH_IRQ_WAIT_INTERRUPT:
        irq_on_interrupt();
        break;
      case TOUCH_IRQ_WAIT_CLOSED: {
        /* The platform answers every wait at once while it is closed. */
        const uint64_t deadline = irq_backoff_deadline();
        MM_LOG(MM_LOG_INFO, "[AFE_IRQ_Thread] Got driver close signal");
        irq_error_backoff(deadline);
        break;
      }
      case TOUCH_IRQ_WAIT_TIMEOUT:
        irq_on_timer();
        break;
      case TOUCH_IRQ_WAIT_ERROR: {
        const uint64_t deadline = irq_backoff_deadline();
        MM_LOG(MM_LOG_ERROR, "[AFE_IRQ_Thread] Got error signal! retrying");
        irq_error_backoff(deadline);
        break;
      }
      default:
        break;
    }
  }
}

/* ---- SPI_TOUCH ---- */

/* Waits for run; false when the thread must end. */
bool reader_control_wait(bu21150_thread *t) {
  for (;;) {
    uintptr_t got = 0;
    int r = MM_SignalQ_Wait(t->signalQ, &got);
    // Tested before the wait's result, so that a wait that fails because of the close ends the
    // thread too.
    if (closing()) return false;
    // Failed waits, the stop signal and stale runs lead back to the wait. CTL_STOP has no branch
    // of its own, since being parked here is already the stopped state.
    if (r != 0) continue;
    if (got == handle_value(&t->signal[CTL_EXIT])) return false;
    /* A run that comes while a stop is in force is stale; the next start sends a new one. */
    if (got == handle_value(&t->signal[CTL_RUN]) && !reader_stopped()) return true;
  }
}

// Claims the next slot before its frame exists and moves write_index on at once, so a pass that
// ends in a timeout also uses up a slot. With three slots the index runs 0, 1, 2, 0. Setting size
// to 0 withdraws the slot's old frame from a fetch that is late.
uint8_t claim_slot() {
  bu21150_ring &ring = dev.bu21150_buf;
  MM_ScopedLock lock(ring.mutex);
  uint8_t w = ring.write_index;
  ring.write_index = static_cast<uint8_t>(w + 1u >= BU21150_RING_SLOTS ? 0u : w + 1u);
  bu21150_slot &s = ring.slot[w];
  s.data = ring.buf + BU21150_SLOT_SIZE * w;
  s.size = 0;
  s.status = 0;
  s.timestamp = 0;
  return w;
}

void set_slot_status(uint8_t w, int32_t status) {
  bu21150_ring &ring = dev.bu21150_buf;
  MM_ScopedLock lock(ring.mutex);
  ring.slot[w].status = status;
}

int32_t read_frame(uint8_t w) {
  bu21150_state *ts = dev.ts;
  bu21150_ring &ring = dev.bu21150_buf;
  bu21150_slot &s = ring.slot[w];
  uint32_t size;
  {
    // The size is copied first because mutex_driver must not be taken inside frame_mutex. If
    // bu21150_update_frame_size runs after this, the current frame keeps the old size for its
    // transfer, its copy and its slot alike.
    MM_ScopedLock lock(ts->mutex_driver);
    size = ts->frame_size;
  }
  trace("ORVA_AFEHAL_SPI_FRAMEREAD: ENTER; ID : %d");
  int32_t result = BU21150_RESULT_OK;
  {
    // Held from the transfer until the bytes are in the slot. Register reads and writes share
    // spi_buf and would otherwise overwrite the frame before it is copied.
    MM_ScopedLock frame(ts->frame_mutex);
    trace("FRAME_READ_MUTEX: ENTER; ID : %d");
    if (dev.irq_closed) {
      /* Nothing was scanned for this wake-up: the slot goes out empty, never with old data. */
      MM_ScopedLock slots(ring.mutex);
      std::memset(s.data, 0, BU21150_SLOT_SIZE);
    } else if (!ts->spi_buf) {
      result = BU21150_RESULT_FAIL;
    } else {
      uint8_t header[BU21150_SPI_HEADER_SIZE] = {BU21150_SPI_CMD_READ, BU21150_FRAME_ADDR >> 8,
                                                 BU21150_FRAME_ADDR & 0xFF};
      // The received data starts BU21150_SPI_HEADER_SIZE bytes into spi_buf, behind the bytes
      // clocked in with the command, so the transfer is longer than the frame by that amount.
      result = static_cast<int32_t>(
          touch_spi_xfer(header, BU21150_SPI_HEADER_SIZE, ts->spi_buf, size + BU21150_SPI_HEADER_SIZE));
      MM_ScopedLock slots(ring.mutex);
      std::memcpy(s.data, ts->spi_buf + BU21150_SPI_HEADER_SIZE, size);
      swap_pairs(s.data, size);
    }
  }
  trace("ORVA_AFEHAL_SPI_FRAMEREAD: EXIT; ID : %d");

  uint64_t now = result == BU21150_RESULT_OK ? touch_get_time_since_init_us() : 0;
  {
    // The size is published last, after the pixel bytes are in place, because a nonzero size tells
    // the fetch that the slot can be copied. An empty slot for a closed line also gets its size
    // and goes out as a normal result.
    MM_ScopedLock slots(ring.mutex);
    s.size = size;
    if (result != BU21150_RESULT_OK)
      s.status = BU21150_RESULT_FAULT;
    else
      s.timestamp = now;
  }
  if (result != BU21150_RESULT_OK) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] bu21150_irq_work_func() failed due to error during frame read");
    return BU21150_RESULT_FAULT;
  }
  return BU21150_RESULT_OK;
}

/* Hands the pass's outcome to the fetch; false when the reader must park. The decision is
 * made under mutex_driver, which suspend and resume hold while they change the state, so a
 * suspend is never lost to a late interrupt and a finished suspend never reaches a fetch made
 * after the resume. */
bool deliver(uint8_t w, int32_t result) {
  bu21150_state *ts = dev.ts;
  bu21150_ring &ring = dev.bu21150_buf;
  bool suspended_status = false;
  {
    MM_ScopedLock lock(ts->mutex_driver);
    // Slot signals that were not fetched are dropped, so the caller gets the newest outcome and
    // not a queue of old frames.
    for (uint32_t i = 0; i < BU21150_RING_SLOTS; ++i) reset_signal(ring.AfeSpiDone[DONE_SLOT0 + i]);
    if (ts->suspended || closing()) {
      suspended_status = true;
      set_signal(ring.AfeSpiDone[DONE_SUSPEND]);
      // The reader may have noticed the suspend through another signal or the flag. A SIG_SUSPEND
      // left set would wake the first pass after the resume for nothing.
      reset_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    } else {
      switch (result) {
        case BU21150_RESULT_OK:
          set_signal(ring.AfeSpiDone[DONE_SLOT0 + w]);
          break;
        case BU21150_RESULT_TIMEOUT:
          set_signal(ring.AfeSpiDone[DONE_TIMEOUT]);
          break;
        case BU21150_RESULT_FAULT:
          set_signal(ring.AfeSpiDone[DONE_FAULT]);
          break;
        default: /* the suspend this signal stood for has already been resumed */
          break;
      }
    }
  }
  // Done after mutex_driver is released, because the ring lock may be nested in frame_mutex but
  // not in mutex_driver.
  if (suspended_status) set_slot_status(w, BU21150_RESULT_SUSPENDED);
  return !suspended_status;
}

// One pass claims a slot, waits for one interrupt-side signal and delivers one outcome. The stop
// field is looked at between passes, so a reader already waiting here leaves when a signal wakes
// it. Returning leads back to reader_control_wait.
void reader_frame_loop() {
  bu21150_state *ts = dev.ts;
  for (;;) {
    if (reader_stopped() || closing()) return;
    uint8_t w = claim_slot();
    int32_t result = BU21150_RESULT_OK;
    for (;;) {
      uintptr_t got = 0;
      if (MM_SignalQ_Wait(ts->bu21150_AfeIrqSignalQ, &got) != 0) continue;
      if (got == handle_value(&ts->bu21150_AfeIrqSignal[SIG_SUSPEND])) {
        result = BU21150_RESULT_SUSPENDED;
        break;
      }
      if (got == handle_value(&ts->bu21150_AfeIrqSignal[SIG_TIMEOUT])) {
        MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] bu21150_irq_work_func() detected TIMEOUT signal");
        set_slot_status(w, BU21150_RESULT_TIMEOUT);
        result = BU21150_RESULT_TIMEOUT;
        break;
      }
      if (got == handle_value(&ts->bu21150_AfeIrqSignal[SIG_IRQ])) {
        result = read_frame(w);
        break;
      }
    }
    if (!deliver(w, result)) return;
  }
}

void bu21150_irq_work_func(void *) {
  while (reader_control_wait(&dev.m_SpiReceiverThread)) reader_frame_loop();
}

/* ---- creation and release ---- */

bool create_signals(MM_SignalQ q, MM_Signal *signals, int n, const char *fmt) {
  // The helper returns the index of the signal that failed, or a negative number on success. The
  // format must therefore take one integer. Signals made before the failure stay in the array for
  // teardown to release.
  const int failed = mm::create_signals(q, signals, n, own_address);
  if (failed >= 0) MM_LOG(MM_LOG_ERROR, fmt, failed);
  return failed < 0;
}

void join_thread(bu21150_thread *t) {
  int32_t status = 0;
  MM_Thread_Join(t->thread, &status);
  MM_Thread_Release(t->thread);
}

/* Joins both threads and frees everything that exists; the module is as at load afterwards. */
void teardown() {
  // Also cleans up after an open that failed halfway, so whatever may not exist yet is tested
  // first. Both threads have to be joined before any lock, queue or buffer goes, since they use
  // these until they return. The interrupt thread is not signalled here; bu21150_close has made
  // its wait end beforehand.
  bu21150_thread *r = &dev.m_SpiReceiverThread;
  if (r->thread) {
    if (MM_Signal_Set(r->signal[CTL_EXIT]) != 0) MM_LOG(MM_LOG_ERROR, "SPI Thread exit signal set failed");
    int32_t status = 0;
    if (MM_Thread_Join(r->thread, &status) != 0) MM_LOG(MM_LOG_ERROR, "SPI thread join Thread join failed");
    MM_Thread_Release(r->thread);
    r->thread = nullptr;
  }
  if (dev.irq_thread_created && dev.m_IrqThread.thread) join_thread(&dev.m_IrqThread);

  mm::release_signals(r->signal, CTL_SIGNALS);
  mm::release_queue(&r->signalQ);

  bu21150_ring &ring = dev.bu21150_buf;
  if (ring.buf) MM_FREE(ring.buf);
  ring.buf = nullptr;
  mm::release_lock(&ring.mutex);
  mm::release_signals(ring.AfeSpiDone, DONE_SIGNALS);
  mm::release_queue(&ring.AfeSpiDoneQ);

  if (bu21150_state *ts = dev.ts) {
    mm::release_lock(&ts->mutex_driver);
    mm::release_lock(&ts->frame_mutex);
    mm::release_signals(ts->bu21150_AfeIrqSignal, IRQ_SIGNALS);
    mm::release_queue(&ts->bu21150_AfeIrqSignalQ);
    if (ts->spi_buf) MM_FREE(ts->spi_buf);
    MM_FREE(ts);
  }
  // This also clears the closing flag, so the next open starts without it. irq_closed must then go
  // back to 1, or the next enable would take the line for open and skip opening it.
  std::memset(&dev, 0, sizeof dev);
  dev.irq_closed = 1;
}

bool create_state(uint32_t frameSize) {
  bu21150_state *ts = static_cast<bu21150_state *>(MM_MALLOC(sizeof(bu21150_state)));
  // Stored before the null check and before the parts are built, so that teardown can find a
  // half-made state. The memset below and the handles set back to null on failure tell it what
  // exists.
  dev.ts = ts;
  if (!ts) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot allocate memory for ts");
    return false;
  }
  std::memset(ts, 0, sizeof *ts);
  ts->spi_buf = static_cast<uint8_t *>(MM_MALLOC(BU21150_SPI_BUF_SIZE));
  if (!ts->spi_buf) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot allocate memory for SPI staging buffer ");
    return false;
  }
  std::memset(ts->spi_buf, 0, BU21150_SPI_BUF_SIZE);
  if (MM_CriticalSection_Create(&ts->mutex_driver) != 0) {
    ts->mutex_driver = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create ts->mutex_driver");
    return false;
  }
  if (MM_CriticalSection_Create(&ts->frame_mutex) != 0) {
    ts->frame_mutex = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create ts->frame_mutex");
    return false;
  }
  if (MM_SignalQ_Create(&ts->bu21150_AfeIrqSignalQ) != 0) {
    ts->bu21150_AfeIrqSignalQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create ts->bu21150_AfeIrqSignalQ");
    return false;
  }
  if (!create_signals(ts->bu21150_AfeIrqSignalQ, ts->bu21150_AfeIrqSignal, IRQ_SIGNALS,
                      "[TOUCH DRV] Cannot create ts->bu21150_AfeIrqSignal[%d]"))
    return false;
  ts->frame_size = frameSize;
  return true;
}

/* Fills a thread record; the frame reader's control fields stay as they are. */
void describe_thread(bu21150_thread *t, const char *name, uint32_t priority, MM_ThreadEntry entry,
                     uint32_t stackSize) {
  // Clearing the whole field and copying at most 19 characters keeps the name terminated even when
  // it is too long.
  std::memset(t->name, 0, sizeof t->name);
  std::strncpy(t->name, name, sizeof t->name - 1);
  t->thread = nullptr;
  t->priority = priority;
  t->entry = entry;
  t->arg = nullptr;
  t->stack_size = stackSize;
}

bool start_thread(bu21150_thread *t, const char *failText) {
  if (MM_Thread_CreateEx(t->priority, 0, t->entry, t->arg, t->stack_size, t->name, &t->thread) != 0) {
    t->thread = nullptr;
    MM_LOG(MM_LOG_ERROR, "%s", failText);
    return false;
  }
  return true;
}

// The queue and signals come before the thread, because the thread waits on them at once. The ring
// does not exist yet at this point; that holds because the reader does not touch it until init
// sends CTL_RUN.
bool create_reader() {
  bu21150_thread *t = &dev.m_SpiReceiverThread;
  std::memset(t, 0, sizeof *t);
  describe_thread(t, BU21150_SPI_THREAD_NAME, BU21150_SPI_THREAD_PRIORITY, bu21150_irq_work_func,
                  BU21150_SPI_THREAD_STACK);
  if (MM_SignalQ_Create(&t->signalQ) != 0) {
    t->signalQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] MM_SignalQ_Create failed");
    return false;
  }
  if (!create_signals(t->signalQ, t->signal, CTL_SIGNALS, "[TOUCH DRV] MM_Signal_Create pThread->signal[%d] failed"))
    return false;
  return start_thread(t, "[TOUCH DRV] MM_Thread_CreateEx failed");
}

bool create_ring() {
  bu21150_ring &ring = dev.bu21150_buf;
  if (MM_CriticalSection_Create(&ring.mutex) != 0) {
    ring.mutex = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create mutex");
    return false;
  }
  ring.buf = static_cast<uint8_t *>(MM_MALLOC(BU21150_SLOT_SIZE * BU21150_RING_SLOTS));
  if (!ring.buf) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot allocate memory for *bu21150_buf.buf");
    return false;
  }
  std::memset(ring.buf, 0, BU21150_SLOT_SIZE * BU21150_RING_SLOTS);
  if (MM_SignalQ_Create(&ring.AfeSpiDoneQ) != 0) {
    ring.AfeSpiDoneQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create bu21150_buf.AfeSpiDoneQ");
    return false;
  }
  if (!create_signals(ring.AfeSpiDoneQ, ring.AfeSpiDone, DONE_SIGNALS,
                      "[TOUCH DRV] Cannot create bu21150_buf.AfeSpiDone[%d]"))
    return false;
  for (uint32_t i = 0; i < BU21150_RING_SLOTS; ++i) ring.slot[i] = {ring.buf + BU21150_SLOT_SIZE * i, 0, 0, 0};
  return true;
}

/* The pin record of the interrupt line. */
const touch_platform_pin &irq_pin() { return g_touch_platform.pins[0]; }

/* A transfer must fit the staging buffer behind its command and swap as whole words. */
bool transfer_fits(const bu21150_spi_req *req, uint32_t length) {
  if (length > BU21150_SPI_MAX_PAYLOAD) {
    MM_LOG(MM_LOG_ERROR, "[AFE_SPI_Thread] transfer of %u bytes does not fit the staging buffer", length);
    return false;
  }
  if (length & 1u) {
    MM_LOG(MM_LOG_ERROR, "[AFE_SPI_Thread] swap_2byte() failed");
    return false;
  }
  // A transfer without payload is allowed and needs no buffer. Otherwise the buffer must be
  // present.
  return length == 0 || req->buffer != nullptr;
}

/* The interrupt line's closed flag, under frame_mutex so that a frame transfer in progress
 * ends first. */
uint8_t irq_line_closed() {
  MM_ScopedLock lock(dev.ts->frame_mutex);
  return dev.irq_closed;
}

void set_irq_line_closed(uint8_t closed) {
  MM_ScopedLock lock(dev.ts->frame_mutex);
  dev.irq_closed = closed;
}

}  // namespace

extern "C" {

// One opening at a time is accepted, and a second one fails without disturbing the first. After a
// release the state, ring and reader thread are still there and are reused. The frame size
// argument then does not replace the stored one, which bu21150_update_frame_size can change.
int32_t bu21150_open(uint32_t frameSize) {
  if (!frame_size_supported(frameSize)) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] frame size %u not supported", frameSize);
    return BU21150_RESULT_NO_RESOURCE;
  }
  bool created = false;
  if (!dev.ts) {
    created = true;
    if (!create_state(frameSize)) {
      teardown();
      return BU21150_RESULT_NO_RESOURCE;
    }
  }
  bu21150_state *ts = dev.ts;
  {
    MM_ScopedLock lock(ts->mutex_driver);
    if (ts->g_io_opened != 0) {
      lock.leave();
      MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] ts-->g_io_opened not zero");
      return BU21150_RESULT_FAIL;
    }
    ts->g_io_opened = 1;
  }
  if (created && (!create_reader() || !create_ring())) {
    teardown();
    return BU21150_RESULT_NO_RESOURCE;
  }
  {
    // write_index belongs to the ring lock and the fields after it to mutex_driver, so the two are
    // set in separate steps and the locks are not nested.
    MM_ScopedLock lock(dev.bu21150_buf.mutex);
    dev.bu21150_buf.write_index = 0;
  }
  MM_ScopedLock lock(ts->mutex_driver);
  ts->watchdog_enabled = 0;
  ts->irq_enabled = 0;
  ts->watchdog_ms = BU21150_WATCHDOG_STEADY_MS;
  ts->timeout_mode = TIMEOUT_STEADY;
  return BU21150_RESULT_OK;
}

// Needs the state made by open. The platform comes up first, because the pin, timer and SPI calls
// depend on its record, and the interrupt thread is started last, since it begins waiting on the
// platform immediately.
int32_t bu21150_init(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  {
    MM_ScopedLock lock(ts->mutex_driver);
    ts->suspended = 0;
    ts->force_unblock = 0;
    ts->watchdog_enabled = 0;
    ts->irq_enabled = 0;
  }

  uint32_t r = touch_platform_open(2, 2, &g_touch_platform, TOUCH_PLATFORM_RECORD_SIZE);
  if (r != 0) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] touch_platform_open() failed, ret:%d", static_cast<int>(r));
    return BU21150_RESULT_FAIL;
  }
  touch_gpio_config(irq_pin().pin, irq_pin().activeConfig);
  touch_timer_open();
  touch_spi_open(&g_touch_platform.spiConfig);
  touch_skarn_tracer_register();

  if (ts->spi_buf) {
    // Stored low byte first, the first word is CD AB AD DE in the buffer. bu21150_spi_write swaps
    // each pair, so it goes out as AB CD DE AD. The read after the pause swaps back and returns
    // bytes in the buffer's order.
    const uint32_t pattern[2] = {0xDEADABCDu, 0x55AABEEFu};
    uint8_t probe[kProbeBytes];
    for (int i = 0; i < 2; ++i)
      for (int b = 0; b < 4; ++b) probe[4 * i + b] = static_cast<uint8_t>(pattern[i] >> (8 * b));
    bu21150_spi_req req = {BU21150_PROBE_ADDR, probe, kProbeBytes, 0};
    bu21150_spi_write(&req);
  }
  Orva_BusyWait(kProbeSettleUs);
  if (ts->spi_buf) {
    uint8_t back[kProbeBytes] = {0};
    bu21150_spi_req req = {BU21150_PROBE_ADDR, back, kProbeBytes, 0};
    bu21150_spi_read(&req);
  }

  reset_done_signals();
  bu21150_thread *reader = &dev.m_SpiReceiverThread;
  // stop must be cleared before CTL_RUN is set, because reader_control_wait discards a run that
  // arrives while stop is in force.
  set_reader_stop(0);
  reset_signal(reader->signal[CTL_STOP]);
  set_signal(reader->signal[CTL_RUN]);

  // The interrupt thread is made once and outlives a release, so a later init finds it running and
  // does not start a second one.
  if (!dev.irq_thread_created) {
    bu21150_thread *t = &dev.m_IrqThread;
    std::memset(t, 0, sizeof *t);
    describe_thread(t, BU21150_IRQ_THREAD_NAME, BU21150_IRQ_THREAD_PRIORITY, bu21150_irq_thread_func,
                    BU21150_IRQ_THREAD_STACK);
    if (!start_thread(t, "[AFE_IRQ_Thread] MM_Thread_CreateEx failed")) return BU21150_RESULT_NO_RESOURCE;
    dev.irq_thread_created = 1;
  }
  return BU21150_RESULT_OK;
}

// Lowers the open count and stops there: threads, ring and state stay until close. A count of 0
// also lets the interrupt thread end on a closed answer. Releasing without an opening gives
// BU21150_RESULT_FAULT.
int32_t bu21150_release(void) {
  bu21150_state *ts = dev.ts;
  if (ts) {
    MM_ScopedLock lock(ts->mutex_driver);
    if (ts->g_io_opened != 0) {
      --ts->g_io_opened;
      return BU21150_RESULT_OK;
    }
  }
  MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] ts-->g_io_opened is zero");
  return BU21150_RESULT_FAULT;
}

int32_t bu21150_close(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) {
    teardown();
    return BU21150_RESULT_OK;
  }
  {
    MM_ScopedLock lock(ts->mutex_driver);
    // Set before anything is woken, so each thread finds the flag when its wait returns. From here
    // on irq_on_interrupt leaves SIG_SUSPEND alone, and that signal is what gets the reader out of
    // its frame wait below.
    set_closing(true);
  }
  // Ends the 10 ms error pause early; the platform close that follows ends the interrupt wait.
  // Both are needed, because the join in teardown has no time limit.
  host_clock_wake_sleepers();
  touch_platform_close();
  {
    MM_ScopedLock lock(ts->mutex_driver);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
    set_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    ts->watchdog_enabled = 0;
    ts->irq_enabled = 0;
    ts->timeout_mode = TIMEOUT_STEADY;
  }
  teardown();
  return BU21150_RESULT_OK;
}

// Blocks until the reader reports an outcome. The request is filled for a delivered frame and left
// untouched for suspend, timeout and fault, which are told by the return value.
int32_t bu21150_get_frame(bu21150_frame_req *req) {
  bu21150_ring &ring = dev.bu21150_buf;
  if (!dev.ts || !ring.AfeSpiDoneQ || !req || !req->destination) return BU21150_RESULT_FAIL;
  for (;;) {
    uintptr_t got = 0;
    if (MM_SignalQ_Wait(ring.AfeSpiDoneQ, &got) != 0) continue;
    if (got == handle_value(&ring.AfeSpiDone[DONE_SUSPEND])) return BU21150_RESULT_SUSPENDED;
    if (got == handle_value(&ring.AfeSpiDone[DONE_TIMEOUT])) return BU21150_RESULT_TIMEOUT;
    if (got == handle_value(&ring.AfeSpiDone[DONE_FAULT])) return BU21150_RESULT_FAULT;
    for (uint32_t i = 0; i < BU21150_RING_SLOTS; ++i) {
      if (got != handle_value(&ring.AfeSpiDone[DONE_SLOT0 + i])) continue;
      // Held during the copy, so the reader cannot claim and clear the slot halfway through.
      MM_ScopedLock lock(ring.mutex);
      const bu21150_slot &s = ring.slot[i];
      /* A slot already claimed again holds no frame yet: a newer one is on its way. */
      if (s.size == 0) break;
      // A frame larger than the caller's buffer is cut: 100 bytes into a capacity of 64 gives 64
      // bytes and a req->size of 64.
      uint32_t n = s.size < req->capacity ? s.size : req->capacity;
      std::memcpy(req->destination, s.data, n);
      req->size = n;
      req->status = s.status;
      req->timestamp = s.timestamp;
      return BU21150_RESULT_OK;
    }
  }
}

int32_t bu21150_set_timeout(const bu21150_timeout_req *req) {
  bu21150_state *ts = dev.ts;
  if (!ts || !req) return BU21150_RESULT_FAIL;
  MM_ScopedLock lock(ts->mutex_driver);
  ts->watchdog_enabled = static_cast<uint8_t>(req->enable);
  ts->timeout_mode = static_cast<uint8_t>(req->mode);
  bool steadyInterval = req->interval == 8333u || req->interval == 16666u;
  uint32_t period;
  switch (req->mode) {
    case TIMEOUT_EXPLICIT:
      // Whole milliseconds, rounded down: 16666 gives 16, and an interval below 1000 gives 0.
      period = req->interval / 1000u;
      break;
    case TIMEOUT_STEADY:
      period = steadyInterval ? BU21150_WATCHDOG_STEADY_MS : BU21150_WATCHDOG_LONG_MS;
      break;
    case TIMEOUT_STARTUP:
      period = BU21150_WATCHDOG_LONG_MS;
      break;
    default:
      // An unlisted mode keeps the period already in force when the interval is one of the two
      // steady ones.
      period = steadyInterval ? ts->watchdog_ms : BU21150_WATCHDOG_LONG_MS;
      break;
  }
  ts->watchdog_ms = period;
  // The timer is stopped before its period changes. It is started again when the interrupt is
  // enabled as well; otherwise bu21150_irq_enable starts it, so the two calls may come in either
  // order.
  if (ts->watchdog_enabled) touch_timer_stop(kWatchdogTimer);
  touch_set_timeout(kWatchdogTimer, period, req->enable);
  if (ts->watchdog_enabled && ts->irq_enabled) touch_timer_start(kWatchdogTimer);
  return BU21150_RESULT_OK;
}

int32_t bu21150_set_scan_mode(uint16_t mode) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  MM_ScopedLock lock(ts->mutex_driver);
  ts->scan_mode = mode;
  return BU21150_RESULT_OK;
}

int32_t bu21150_force_unblock(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  MM_ScopedLock lock(ts->mutex_driver);
  ts->force_unblock = 1;
  return BU21150_RESULT_OK;
}

int32_t bu21150_force_unblock_release(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  MM_ScopedLock lock(ts->mutex_driver);
  ts->force_unblock = 0;
  return BU21150_RESULT_OK;
}

int32_t bu21150_suspend(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  bu21150_thread *reader = &dev.m_SpiReceiverThread;
  {
    // Flags and signals change under one hold of the lock, so deliver sees the suspend as a whole
    // or not at all. SIG_SUSPEND gets a waiting reader out of its frame loop, and stop keeps it
    // parked afterwards.
    MM_ScopedLock lock(ts->mutex_driver);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
    set_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    touch_timer_stop(kWatchdogTimer);
    ts->watchdog_enabled = 0;
    ts->irq_enabled = 0;
    ts->timeout_mode = TIMEOUT_STEADY;
    ts->suspended = 1;
    reader->stop = 1;
    /* The fetch learns of the suspend even when the reader has not reached its frame loop. */
    set_signal(dev.bu21150_buf.AfeSpiDone[DONE_SUSPEND]);
  }

  touch_irq_close(irq_pin().pin);
  // Taking frame_mutex here waits for a frame transfer in progress to finish. A later pass sees
  // the closed flag and leaves the bus alone, so SPI can be suspended below without cutting a
  // frame read short.
  set_irq_line_closed(1);

  reset_signal(reader->signal[CTL_RUN]);
  set_signal(reader->signal[CTL_STOP]);
  touch_spi_suspend();
  touch_gpio_config(irq_pin().pin, irq_pin().suspendConfig);
  return BU21150_RESULT_OK;
}

// Lets the reader run again but leaves the watchdog and the interrupt line off, as suspend left
// them. The caller has to set the timeout and enable the interrupt again before frames arrive.
int32_t bu21150_resume(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  bu21150_thread *reader = &dev.m_SpiReceiverThread;
  {
    MM_ScopedLock lock(ts->mutex_driver);
    ts->suspended = 0;
    reader->stop = 0;
    // Cleared in the same hold that ends the suspend, so a DONE_SUSPEND left from before does not
    // answer the first new fetch.
    reset_done_signals();
  }
  zero_ring_data();
  reset_signal(reader->signal[CTL_STOP]);
  set_signal(reader->signal[CTL_RUN]);
  touch_gpio_config(irq_pin().pin, irq_pin().activeConfig);
  return BU21150_RESULT_OK;
}

// Calling it while the line is already open changes nothing. The watchdog starts here if a timeout
// was set beforehand, and not a second time if irq_enabled is already set.
int32_t bu21150_irq_enable(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  if (!irq_line_closed()) return BU21150_RESULT_OK;
  touch_irq_open(irq_pin().pin, g_touch_platform.irqTrigger);
  set_irq_line_closed(0);
  MM_ScopedLock lock(ts->mutex_driver);
  if (ts->watchdog_enabled && !ts->irq_enabled) touch_timer_start(kWatchdogTimer);
  ts->irq_enabled = 1;
  return BU21150_RESULT_OK;
}

// Unlike suspend, this keeps watchdog_enabled, so the next enable starts the timer again with the
// same period.
int32_t bu21150_irq_disable(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  if (irq_line_closed()) return BU21150_RESULT_OK;
  touch_irq_close(irq_pin().pin);
  set_irq_line_closed(1);
  MM_ScopedLock lock(ts->mutex_driver);
  if (ts->watchdog_enabled && ts->irq_enabled) touch_timer_stop(kWatchdogTimer);
  ts->irq_enabled = 0;
  return BU21150_RESULT_OK;
}

int32_t bu21150_update_frame_size(uint32_t size) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  // Zero is refused because bu21150_get_frame reads a slot size of 0 as not filled yet and would
  // go on waiting.
  if (size == 0 || !frame_size_supported(size)) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] frame size %u not supported", size);
    return BU21150_RESULT_FAIL;
  }
  MM_ScopedLock lock(ts->mutex_driver);
  ts->frame_size = size;
  return BU21150_RESULT_OK;
}

int32_t bu21150_reset_buffer_index(void) {
  bu21150_state *ts = dev.ts;
  if (!ts) return BU21150_RESULT_FAIL;
  // Keeps a frame read from filling a slot between the two clearing steps. zero_ring_data then
  // takes the ring lock inside this one, which is the permitted order. write_index stays where it
  // is.
  MM_ScopedLock lock(ts->frame_mutex);
  trace("FRAME_CLEAR_MUTEX: ENTER; ID : %d");
  reset_done_signals();
  zero_ring_data();
  return BU21150_RESULT_OK;
}

int32_t bu21150_irq_state(uint32_t *level) {
  return static_cast<int32_t>(touch_gpio_get(irq_pin().pin, irq_pin().activeConfig, level));
}

// Parks the frame reader for 0 and lets it run for 1. A reader that is waiting for an interrupt
// finishes that pass before it sees the stop, since CTL_STOP is not on the queue it waits on.
int32_t bu21150_reset(uint32_t value) {
  if (value > 1) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Wrong RESET value");
    return BU21150_RESULT_SUSPENDED;
  }
  if (!dev.ts) return BU21150_RESULT_FAIL;
  bu21150_thread *reader = &dev.m_SpiReceiverThread;
  if (value == 0) {
    set_reader_stop(1);
    set_signal(reader->signal[CTL_STOP]);
  } else {
    set_reader_stop(0);
    set_signal(reader->signal[CTL_RUN]);
  }
  return BU21150_RESULT_OK;
}

int32_t bu21150_spi_read(bu21150_spi_req *req) {
  if (!req) return BU21150_RESULT_FAIL;
  // Address and length are cut to 16 bits before any check, so a length of 65536 counts as 0.
  // Address 0x1234 goes out as 0x12, then 0x34.
  uint32_t address = req->address & 0xFFFFu;
  uint32_t length = req->length & 0xFFFFu;
  uint8_t header[BU21150_SPI_HEADER_SIZE] = {BU21150_SPI_CMD_READ, static_cast<uint8_t>(address >> 8),
                                             static_cast<uint8_t>(address & 0xFF)};
  bu21150_state *ts = dev.ts;
  if (!ts || !ts->spi_buf) return BU21150_RESULT_FAIL;
  if (!transfer_fits(req, length)) return BU21150_RESULT_FAIL;
  MM_ScopedLock lock(ts->frame_mutex);
  int32_t r = static_cast<int32_t>(
      touch_spi_xfer(header, BU21150_SPI_HEADER_SIZE, ts->spi_buf, length + BU21150_SPI_HEADER_SIZE));
  // The payload is copied whatever the transfer returned, so the caller has to look at the result
  // before using the buffer.
  if (length) {
    std::memcpy(req->buffer, ts->spi_buf + BU21150_SPI_HEADER_SIZE, length);
    swap_pairs(req->buffer, length);
  }
  return r;
}

int32_t bu21150_spi_write(bu21150_spi_req *req) {
  if (!req) return BU21150_RESULT_FAIL;
  bu21150_state *ts = dev.ts;
  if (!ts || !ts->spi_buf) return BU21150_RESULT_FAIL;
  uint32_t address = req->address & 0xFFFFu;
  uint32_t length = req->length & 0xFFFFu;
  if (!transfer_fits(req, length)) return BU21150_RESULT_FAIL;
  MM_ScopedLock lock(ts->frame_mutex);
  uint8_t *p = ts->spi_buf;
  p[0] = BU21150_SPI_CMD_WRITE;
  p[1] = static_cast<uint8_t>(address >> 8);
  p[2] = static_cast<uint8_t>(address & 0xFF);
  if (length) {
    // The swap is done on the staging copy, which leaves the caller's buffer as it was. Command,
    // address and payload then go out as one transfer with nothing read back.
    std::memcpy(p + BU21150_SPI_HEADER_SIZE, req->buffer, length);
    swap_pairs(p + BU21150_SPI_HEADER_SIZE, length);
  }
  return static_cast<int32_t>(touch_spi_xfer(p, length + BU21150_SPI_HEADER_SIZE, nullptr, 0));
}

}  // extern "C"
