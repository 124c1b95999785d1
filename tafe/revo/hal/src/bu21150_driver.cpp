/* BU21150 chip driver. IRQ_TOUCH turns the platform's interrupt wait into events for
 * SPI_TOUCH, which reads each frame into the next ring slot and signals it to the fetch.
 * Locks: mutex_driver (watchdog, interrupt-enabled flag, timer calls, delivery decisions),
 * frame_mutex (staging buffer and the closed flag), the ring lock (slots); the ring lock is
 * the only one ever taken inside another, and only inside frame_mutex. */
#include "bu21150_driver.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "MMOSAL.h"
#include "host_clock.h"
#include "orva_busywait.h"
#include "platform_config.h"
#include "touch_driver_stub.h"

namespace {

/* Flags shared between the driver's threads and its callers. */
template <class T>
T ld(const T &v) {
  return __atomic_load_n(&v, __ATOMIC_SEQ_CST);
}
template <class T, class U>
void st(T &v, U x) {
  __atomic_store_n(&v, static_cast<T>(x), __ATOMIC_SEQ_CST);
}

enum { SIG_SUSPEND = 0, SIG_TIMEOUT = 1, SIG_IRQ = 2, IRQ_SIGNALS = 3 };
enum { DONE_SUSPEND = 0, DONE_TIMEOUT = 1, DONE_FAULT = 2, DONE_SLOT0 = 3, DONE_SIGNALS = 6 };
enum { CTL_EXIT = 0, CTL_RUN = 1, CTL_STOP = 2, CTL_SIGNALS = 3 };

enum { TIMEOUT_STEADY = 0, TIMEOUT_STARTUP = 1, TIMEOUT_EXPLICIT = 2 };

const uint32_t kWatchdogTimer = 0;
const uint32_t kProbeBytes = 8;
const uint32_t kProbeSettleUs = 8000;
/* Pause after a failed or refused interrupt wait, so the thread does not spin on it. */
const uint64_t kIrqErrorBackoffNs = 10ull * 1000 * 1000;

typedef struct bu21150_state {
  MM_SignalQ bu21150_AfeIrqSignalQ;
  MM_Signal bu21150_AfeIrqSignal[IRQ_SIGNALS];
  uint32_t frame_size;
  MM_CriticalSection frame_mutex;
  uint8_t *spi_buf;
  MM_CriticalSection mutex_driver;
  uint8_t watchdog_enabled;
  uint8_t irq_enabled;
  uint32_t watchdog_ms;
  uint8_t timeout_mode;
  uint16_t scan_mode;
  uint32_t g_io_opened;
  uint32_t suspended;
  uint32_t force_unblock;
} bu21150_state;

typedef struct bu21150_slot {
  uint8_t *data;
  uint32_t size;
  int32_t status;
  uint64_t timestamp;
} bu21150_slot;

typedef struct bu21150_ring {
  uint8_t *buf;
  uint8_t write_index;
  MM_CriticalSection mutex;
  MM_SignalQ AfeSpiDoneQ;
  MM_Signal AfeSpiDone[DONE_SIGNALS];
  bu21150_slot slot[BU21150_RING_SLOTS];
} bu21150_ring;

typedef struct bu21150_thread {
  char name[20];
  MM_Thread thread;
  uint32_t priority;
  MM_ThreadEntry entry;
  void *arg;
  uint32_t stack_size;
  MM_SignalQ signalQ;
  MM_Signal signal[CTL_SIGNALS];
  uint8_t stop;
} bu21150_thread;

bu21150_state *ts = nullptr;
bu21150_ring bu21150_buf;
bu21150_thread m_SpiReceiverThread;
bu21150_thread m_IrqThread;
uint8_t irq_thread_created = 0;
uint8_t irq_closed = 1;
/* Set for the whole of a close: the threads end instead of waiting again, and an interrupt
 * no longer cancels the close signal. */
uint8_t g_closing = 0;

std::mutex g_backoff_lock;
std::condition_variable g_backoff_cv;

uintptr_t handle_value(MM_Signal *s) { return reinterpret_cast<uintptr_t>(s); }

void trace(const char *text) { touch_skarn_send_data(text, 0); }

void swap_pairs(uint8_t *p, uint32_t length) {
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    uint8_t t = p[i];
    p[i] = p[i + 1];
    p[i + 1] = t;
  }
}

bool frame_size_supported(uint32_t size) { return size <= BU21150_SLOT_SIZE && (size & 1u) == 0; }

void lock(MM_CriticalSection cs) { MM_CriticalSection_Enter(cs); }
void unlock(MM_CriticalSection cs) { MM_CriticalSection_Leave(cs); }

void set_signal(MM_Signal s) {
  if (s) MM_Signal_Set(s);
}
void reset_signal(MM_Signal s) {
  if (s) MM_Signal_Reset(s);
}

void reset_done_signals() {
  for (auto &s : bu21150_buf.AfeSpiDone) reset_signal(s);
}

void zero_ring_data() {
  if (!bu21150_buf.buf) return;
  lock(bu21150_buf.mutex);
  std::memset(bu21150_buf.buf, 0, BU21150_SLOT_SIZE * BU21150_RING_SLOTS);
  unlock(bu21150_buf.mutex);
}

/* The deadline is taken before the retry is logged, so time that passes after the log line
 * always counts towards the pause. */
uint64_t irq_backoff_deadline() { return host_clock_now_ns() + kIrqErrorBackoffNs; }

void irq_error_backoff(uint64_t deadline) {
  std::unique_lock<std::mutex> lk(g_backoff_lock);
  host_clock::wait_until(lk, g_backoff_cv, deadline, [] { return ld(g_closing) != 0; });
}

/* ---- IRQ_TOUCH ---- */

void irq_on_interrupt() {
  lock(ts->mutex_driver);
  trace("ORVA_BU21150_DRIVER_ISR: ENTER; ID : %d");
  bool armed = ts->watchdog_enabled && ts->irq_enabled;
  if (armed) touch_timer_stop(kWatchdogTimer);
  if (!ld(g_closing)) {
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
  }
  set_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
  if (armed) {
    if (ts->timeout_mode == TIMEOUT_STARTUP) {
      ts->watchdog_ms = BU21150_WATCHDOG_STEADY_MS;
      touch_set_timeout(kWatchdogTimer, BU21150_WATCHDOG_STEADY_MS, 1);
      ts->timeout_mode = TIMEOUT_STEADY;
    }
    touch_timer_start(kWatchdogTimer);
  }
  unlock(ts->mutex_driver);
  trace("ORVA_BU21150_DRIVER_ISR: EXIT; ID : %d");
}

void irq_on_timer() {
  lock(ts->mutex_driver);
  bool enabled = ts->irq_enabled == 1;
  unlock(ts->mutex_driver);
  if (!enabled) {
    MM_LOG(MM_LOG_ERROR, "Unexpected event! IRQ timer not set but got timeout indication!");
    return;
  }
  MM_LOG(MM_LOG_ERROR, "[AFE_IRQ_Thread] IRQ timeout detected. Attempting to reset AFE");
  lock(ts->mutex_driver);
  if (ts->watchdog_enabled && ts->irq_enabled) {
    touch_timer_stop(kWatchdogTimer);
    ts->watchdog_enabled = 0;
    ts->irq_enabled = 0;
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
    set_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
  }
  MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] SPI timeout happened: Triggering AfeIrqSignal (Timeout)");
  unlock(ts->mutex_driver);
}

void bu21150_irq_thread_func(void *) {
  for (;;) {
    int32_t r = touch_irq_wait();
    if (r == TOUCH_IRQ_WAIT_CLOSED && (ld(ts->g_io_opened) == 0 || ld(g_closing))) {
      MM_LOG(MM_LOG_INFO, "[AFE_IRQ_Thread] Got driver close signal. Exit thread");
      return;
    }
    /* Whatever a wait returns once the close has begun, there is nothing more to wait for. */
    if (ld(g_closing)) return;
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
    if (ld(g_closing)) return false;
    if (r != 0) continue;
    if (got == handle_value(&t->signal[CTL_EXIT])) return false;
    /* A run that comes while a stop is in force is stale; the next start sends a new one. */
    if (got == handle_value(&t->signal[CTL_RUN]) && !ld(t->stop)) return true;
  }
}

uint8_t claim_slot() {
  lock(bu21150_buf.mutex);
  uint8_t w = bu21150_buf.write_index;
  bu21150_buf.write_index = static_cast<uint8_t>(w + 1u >= BU21150_RING_SLOTS ? 0u : w + 1u);
  bu21150_slot &s = bu21150_buf.slot[w];
  s.data = bu21150_buf.buf + BU21150_SLOT_SIZE * w;
  s.size = 0;
  s.status = 0;
  s.timestamp = 0;
  unlock(bu21150_buf.mutex);
  return w;
}

int32_t read_frame(uint8_t w) {
  trace("ORVA_AFEHAL_SPI_FRAMEREAD: ENTER; ID : %d");
  lock(ts->frame_mutex);
  trace("FRAME_READ_MUTEX: ENTER; ID : %d");
  uint32_t size = ld(ts->frame_size);
  bu21150_slot &s = bu21150_buf.slot[w];
  int32_t result = 0;
  if (irq_closed) {
    /* Nothing was scanned for this wake-up: the slot goes out empty, never with old data. */
    lock(bu21150_buf.mutex);
    std::memset(s.data, 0, BU21150_SLOT_SIZE);
    unlock(bu21150_buf.mutex);
  } else if (!ts->spi_buf) {
    result = -1;
  } else {
    uint8_t header[BU21150_SPI_HEADER_SIZE] = {BU21150_SPI_CMD_READ, BU21150_FRAME_ADDR >> 8,
                                               BU21150_FRAME_ADDR & 0xFF};
    result = static_cast<int32_t>(
        touch_spi_xfer(header, BU21150_SPI_HEADER_SIZE, ts->spi_buf, size + BU21150_SPI_HEADER_SIZE));
    lock(bu21150_buf.mutex);
    std::memcpy(s.data, ts->spi_buf + BU21150_SPI_HEADER_SIZE, size);
    swap_pairs(s.data, size);
    unlock(bu21150_buf.mutex);
  }
  unlock(ts->frame_mutex);
  trace("ORVA_AFEHAL_SPI_FRAMEREAD: EXIT; ID : %d");

  uint64_t now = result == 0 ? touch_get_time_since_init_us() : 0;
  lock(bu21150_buf.mutex);
  s.size = size;
  if (result != 0) {
    s.status = -4;
  } else {
    s.timestamp = now;
  }
  unlock(bu21150_buf.mutex);
  if (result != 0) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] bu21150_irq_work_func() failed due to error during frame read");
    return -4;
  }
  return 0;
}

/* Hands the pass's outcome to the fetch; false when the reader must park. The decision is
 * made under mutex_driver, which suspend and resume hold while they change the state, so a
 * suspend is never lost to a late interrupt and a finished suspend never reaches a fetch made
 * after the resume. */
bool deliver(uint8_t w, int32_t result) {
  bool park = false;
  bool suspended_status = false;
  lock(ts->mutex_driver);
  for (uint32_t i = 0; i < BU21150_RING_SLOTS; ++i) reset_signal(bu21150_buf.AfeSpiDone[DONE_SLOT0 + i]);
  if (ts->suspended || ld(g_closing)) {
    suspended_status = true;
    park = true;
    set_signal(bu21150_buf.AfeSpiDone[DONE_SUSPEND]);
    reset_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
  } else {
    switch (result) {
      case 0:
        set_signal(bu21150_buf.AfeSpiDone[DONE_SLOT0 + w]);
        break;
      case -6:
        set_signal(bu21150_buf.AfeSpiDone[DONE_TIMEOUT]);
        break;
      case -4:
        set_signal(bu21150_buf.AfeSpiDone[DONE_FAULT]);
        break;
      default: /* the suspend this signal stood for has already been resumed */
        break;
    }
  }
  unlock(ts->mutex_driver);
  if (suspended_status) {
    lock(bu21150_buf.mutex);
    bu21150_buf.slot[w].status = -3;
    unlock(bu21150_buf.mutex);
  }
  return !park;
}

void reader_frame_loop(bu21150_thread *t) {
  for (;;) {
    if (ld(t->stop) || ld(g_closing)) return;
    uint8_t w = claim_slot();
    int32_t result = 0;
    for (;;) {
      uintptr_t got = 0;
      if (MM_SignalQ_Wait(ts->bu21150_AfeIrqSignalQ, &got) != 0) continue;
      if (got == handle_value(&ts->bu21150_AfeIrqSignal[SIG_SUSPEND])) {
        result = -3;
        break;
      }
      if (got == handle_value(&ts->bu21150_AfeIrqSignal[SIG_TIMEOUT])) {
        MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] bu21150_irq_work_func() detected TIMEOUT signal");
        lock(bu21150_buf.mutex);
        bu21150_buf.slot[w].status = -6;
        unlock(bu21150_buf.mutex);
        result = -6;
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
  bu21150_thread *t = &m_SpiReceiverThread;
  while (reader_control_wait(t)) reader_frame_loop(t);
}

/* ---- creation and release ---- */

bool create_signals(MM_SignalQ q, MM_Signal *signals, int n, const char *fmt) {
  for (int i = 0; i < n; ++i) {
    if (MM_Signal_Create(q, handle_value(&signals[i]), nullptr, &signals[i]) != 0) {
      signals[i] = nullptr;
      MM_LOG(MM_LOG_ERROR, fmt, i);
      return false;
    }
  }
  return true;
}

void release_signals(MM_Signal *signals, int n) {
  for (int i = 0; i < n; ++i) {
    if (signals[i]) MM_Signal_Release(signals[i]);
    signals[i] = nullptr;
  }
}

void release_queue(MM_SignalQ *q) {
  if (*q) MM_SignalQ_Release(*q);
  *q = nullptr;
}

void release_lock(MM_CriticalSection *cs) {
  if (*cs) MM_CriticalSection_Release(*cs);
  *cs = nullptr;
}

/* Joins both threads and frees everything that exists; the module is as at load afterwards. */
void teardown() {
  bu21150_thread *r = &m_SpiReceiverThread;
  if (r->thread) {
    if (MM_Signal_Set(r->signal[CTL_EXIT]) != 0) MM_LOG(MM_LOG_ERROR, "SPI Thread exit signal set failed");
    int32_t status = 0;
    if (MM_Thread_Join(r->thread, &status) != 0) MM_LOG(MM_LOG_ERROR, "SPI thread join Thread join failed");
    MM_Thread_Release(r->thread);
    r->thread = nullptr;
  }
  if (irq_thread_created && m_IrqThread.thread) {
    int32_t status = 0;
    MM_Thread_Join(m_IrqThread.thread, &status);
    MM_Thread_Release(m_IrqThread.thread);
  }
  m_IrqThread.thread = nullptr;
  irq_thread_created = 0;

  release_signals(r->signal, CTL_SIGNALS);
  release_queue(&r->signalQ);

  if (bu21150_buf.buf) MM_FREE(bu21150_buf.buf);
  bu21150_buf.buf = nullptr;
  release_lock(&bu21150_buf.mutex);
  release_signals(bu21150_buf.AfeSpiDone, DONE_SIGNALS);
  release_queue(&bu21150_buf.AfeSpiDoneQ);

  if (ts) {
    release_lock(&ts->mutex_driver);
    release_lock(&ts->frame_mutex);
    release_signals(ts->bu21150_AfeIrqSignal, IRQ_SIGNALS);
    release_queue(&ts->bu21150_AfeIrqSignalQ);
    if (ts->spi_buf) MM_FREE(ts->spi_buf);
    MM_FREE(ts);
    ts = nullptr;
  }
  std::memset(&bu21150_buf, 0, sizeof bu21150_buf);
  std::memset(&m_SpiReceiverThread, 0, sizeof m_SpiReceiverThread);
  std::memset(&m_IrqThread, 0, sizeof m_IrqThread);
  irq_closed = 1;
  st(g_closing, 0);
}

bool create_state(uint32_t frameSize) {
  ts = static_cast<bu21150_state *>(MM_MALLOC(sizeof(bu21150_state)));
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
  static const char *const kSignalTexts[IRQ_SIGNALS] = {
      "[TOUCH DRV] Cannot create ts->bu21150_AfeIrqSignal[0]",
      "[TOUCH DRV] Cannot create ts->bu21150_AfeIrqSignal[1]",
      "[TOUCH DRV] Cannot create ts->bu21150_AfeIrqSignal[2]"};
  for (int i = 0; i < IRQ_SIGNALS; ++i) {
    MM_Signal *s = &ts->bu21150_AfeIrqSignal[i];
    if (MM_Signal_Create(ts->bu21150_AfeIrqSignalQ, handle_value(s), nullptr, s) != 0) {
      *s = nullptr;
      MM_LOG(MM_LOG_ERROR, "%s", kSignalTexts[i]);
      return false;
    }
  }
  ts->frame_size = frameSize;
  return true;
}

bool create_reader() {
  bu21150_thread *t = &m_SpiReceiverThread;
  std::memset(t, 0, sizeof *t);
  std::strncpy(t->name, BU21150_SPI_THREAD_NAME, sizeof t->name - 1);
  t->priority = BU21150_SPI_THREAD_PRIORITY;
  t->entry = bu21150_irq_work_func;
  t->arg = nullptr;
  t->stack_size = BU21150_SPI_THREAD_STACK;
  if (MM_SignalQ_Create(&t->signalQ) != 0) {
    t->signalQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] MM_SignalQ_Create failed");
    return false;
  }
  if (!create_signals(t->signalQ, t->signal, CTL_SIGNALS, "[TOUCH DRV] MM_Signal_Create pThread->signal[%d] failed"))
    return false;
  if (MM_Thread_CreateEx(t->priority, 0, t->entry, t->arg, t->stack_size, t->name, &t->thread) != 0) {
    t->thread = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] MM_Thread_CreateEx failed");
    return false;
  }
  return true;
}

bool create_ring() {
  if (MM_CriticalSection_Create(&bu21150_buf.mutex) != 0) {
    bu21150_buf.mutex = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create mutex");
    return false;
  }
  bu21150_buf.buf = static_cast<uint8_t *>(MM_MALLOC(BU21150_SLOT_SIZE * BU21150_RING_SLOTS));
  if (!bu21150_buf.buf) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot allocate memory for *bu21150_buf.buf");
    return false;
  }
  std::memset(bu21150_buf.buf, 0, BU21150_SLOT_SIZE * BU21150_RING_SLOTS);
  if (MM_SignalQ_Create(&bu21150_buf.AfeSpiDoneQ) != 0) {
    bu21150_buf.AfeSpiDoneQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Cannot create bu21150_buf.AfeSpiDoneQ");
    return false;
  }
  if (!create_signals(bu21150_buf.AfeSpiDoneQ, bu21150_buf.AfeSpiDone, DONE_SIGNALS,
                      "[TOUCH DRV] Cannot create bu21150_buf.AfeSpiDone[%d]"))
    return false;
  for (uint32_t i = 0; i < BU21150_RING_SLOTS; ++i) {
    bu21150_buf.slot[i].data = bu21150_buf.buf + BU21150_SLOT_SIZE * i;
    bu21150_buf.slot[i].size = 0;
    bu21150_buf.slot[i].status = 0;
    bu21150_buf.slot[i].timestamp = 0;
  }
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
  return length == 0 || req->buffer != nullptr;
}

}  // namespace

extern "C" {

int32_t bu21150_open(uint32_t frameSize) {
  if (!frame_size_supported(frameSize)) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] frame size %u not supported", frameSize);
    return -2;
  }
  bool created = false;
  if (!ts) {
    created = true;
    if (!create_state(frameSize)) {
      teardown();
      return -2;
    }
  }
  if (ld(ts->g_io_opened) != 0) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] ts-->g_io_opened not zero");
    return -1;
  }
  st(ts->g_io_opened, 1);
  if (created) {
    st(m_SpiReceiverThread.stop, 0);
    if (!create_reader() || !create_ring()) {
      teardown();
      return -2;
    }
  }
  lock(bu21150_buf.mutex);
  bu21150_buf.write_index = 0;
  unlock(bu21150_buf.mutex);
  lock(ts->mutex_driver);
  ts->watchdog_enabled = 0;
  ts->irq_enabled = 0;
  ts->watchdog_ms = BU21150_WATCHDOG_STEADY_MS;
  ts->timeout_mode = TIMEOUT_STEADY;
  unlock(ts->mutex_driver);
  return 0;
}

int32_t bu21150_init(void) {
  if (!ts) return -1;
  lock(ts->mutex_driver);
  st(ts->suspended, 0);
  ts->force_unblock = 0;
  ts->watchdog_enabled = 0;
  ts->irq_enabled = 0;
  unlock(ts->mutex_driver);

  uint32_t r = touch_platform_open(2, 2, &g_touch_platform, TOUCH_PLATFORM_RECORD_SIZE);
  if (r != 0) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] touch_platform_open() failed, ret:%d", static_cast<int>(r));
    return -1;
  }
  touch_gpio_config(irq_pin().pin, irq_pin().activeConfig);
  touch_timer_open();
  touch_spi_open(&g_touch_platform.spiConfig);
  touch_skarn_tracer_register();

  if (ts->spi_buf) {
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
  st(m_SpiReceiverThread.stop, 0);
  reset_signal(m_SpiReceiverThread.signal[CTL_STOP]);
  set_signal(m_SpiReceiverThread.signal[CTL_RUN]);

  if (!irq_thread_created) {
    bu21150_thread *t = &m_IrqThread;
    std::memset(t, 0, sizeof *t);
    std::strncpy(t->name, BU21150_IRQ_THREAD_NAME, sizeof t->name - 1);
    t->priority = BU21150_IRQ_THREAD_PRIORITY;
    t->entry = bu21150_irq_thread_func;
    t->arg = nullptr;
    t->stack_size = BU21150_IRQ_THREAD_STACK;
    if (MM_Thread_CreateEx(t->priority, 0, t->entry, t->arg, t->stack_size, t->name, &t->thread) != 0) {
      t->thread = nullptr;
      MM_LOG(MM_LOG_ERROR, "[AFE_IRQ_Thread] MM_Thread_CreateEx failed");
      return -2;
    }
    irq_thread_created = 1;
  }
  return 0;
}

int32_t bu21150_release(void) {
  if (!ts || ld(ts->g_io_opened) == 0) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] ts-->g_io_opened is zero");
    return -4;
  }
  st(ts->g_io_opened, ld(ts->g_io_opened) - 1);
  return 0;
}

int32_t bu21150_close(void) {
  if (!ts) {
    teardown();
    return 0;
  }
  {
    lock(ts->mutex_driver);
    st(g_closing, 1);
    unlock(ts->mutex_driver);
    std::lock_guard<std::mutex> lk(g_backoff_lock);
    g_backoff_cv.notify_all();
  }
  touch_platform_close();
  lock(ts->mutex_driver);
  reset_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
  reset_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
  set_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
  ts->watchdog_enabled = 0;
  ts->irq_enabled = 0;
  ts->timeout_mode = TIMEOUT_STEADY;
  unlock(ts->mutex_driver);
  teardown();
  return 0;
}

int32_t bu21150_get_frame(bu21150_frame_req *req) {
  if (!ts || !bu21150_buf.AfeSpiDoneQ || !req || !req->destination) return -1;
  for (;;) {
    uintptr_t got = 0;
    if (MM_SignalQ_Wait(bu21150_buf.AfeSpiDoneQ, &got) != 0) continue;
    if (got == handle_value(&bu21150_buf.AfeSpiDone[DONE_SUSPEND])) return -3;
    if (got == handle_value(&bu21150_buf.AfeSpiDone[DONE_TIMEOUT])) return -6;
    if (got == handle_value(&bu21150_buf.AfeSpiDone[DONE_FAULT])) return -4;
    for (uint32_t i = 0; i < BU21150_RING_SLOTS; ++i) {
      if (got != handle_value(&bu21150_buf.AfeSpiDone[DONE_SLOT0 + i])) continue;
      lock(bu21150_buf.mutex);
      const bu21150_slot &s = bu21150_buf.slot[i];
      /* A slot already claimed again holds no frame yet: a newer one is on its way. */
      if (s.size == 0) {
        unlock(bu21150_buf.mutex);
        break;
      }
      uint32_t n = s.size < req->capacity ? s.size : req->capacity;
      std::memcpy(req->destination, s.data, n);
      req->size = n;
      req->status = s.status;
      req->timestamp = s.timestamp;
      unlock(bu21150_buf.mutex);
      return 0;
    }
  }
}

int32_t bu21150_set_timeout(const bu21150_timeout_req *req) {
  if (!ts || !req) return -1;
  lock(ts->mutex_driver);
  ts->watchdog_enabled = static_cast<uint8_t>(req->enable);
  ts->timeout_mode = static_cast<uint8_t>(req->mode);
  bool steadyInterval = req->interval == 8333u || req->interval == 16666u;
  uint32_t period;
  switch (req->mode) {
    case TIMEOUT_EXPLICIT:
      period = req->interval / 1000u;
      break;
    case TIMEOUT_STEADY:
      period = steadyInterval ? BU21150_WATCHDOG_STEADY_MS : BU21150_WATCHDOG_LONG_MS;
      break;
    case TIMEOUT_STARTUP:
      period = BU21150_WATCHDOG_LONG_MS;
      break;
    default:
      period = steadyInterval ? ts->watchdog_ms : BU21150_WATCHDOG_LONG_MS;
      break;
  }
  ts->watchdog_ms = period;
  if (ts->watchdog_enabled) touch_timer_stop(kWatchdogTimer);
  touch_set_timeout(kWatchdogTimer, period, req->enable);
  if (ts->watchdog_enabled && ts->irq_enabled) touch_timer_start(kWatchdogTimer);
  unlock(ts->mutex_driver);
  return 0;
}

int32_t bu21150_set_scan_mode(uint16_t mode) {
  if (!ts) return -1;
  lock(ts->mutex_driver);
  ts->scan_mode = mode;
  unlock(ts->mutex_driver);
  return 0;
}

int32_t bu21150_force_unblock(void) {
  if (!ts) return -1;
  st(ts->force_unblock, 1);
  return 0;
}

int32_t bu21150_force_unblock_release(void) {
  if (!ts) return -1;
  st(ts->force_unblock, 0);
  return 0;
}

int32_t bu21150_suspend(void) {
  if (!ts) return -1;
  lock(ts->mutex_driver);
  reset_signal(ts->bu21150_AfeIrqSignal[SIG_IRQ]);
  reset_signal(ts->bu21150_AfeIrqSignal[SIG_TIMEOUT]);
  set_signal(ts->bu21150_AfeIrqSignal[SIG_SUSPEND]);
  touch_timer_stop(kWatchdogTimer);
  ts->watchdog_enabled = 0;
  ts->irq_enabled = 0;
  ts->timeout_mode = TIMEOUT_STEADY;
  st(ts->suspended, 1);
  st(m_SpiReceiverThread.stop, 1);
  /* The fetch learns of the suspend even when the reader has not reached its frame loop. */
  set_signal(bu21150_buf.AfeSpiDone[DONE_SUSPEND]);
  unlock(ts->mutex_driver);

  touch_irq_close(irq_pin().pin);
  lock(ts->frame_mutex);
  irq_closed = 1;
  unlock(ts->frame_mutex);

  reset_signal(m_SpiReceiverThread.signal[CTL_RUN]);
  set_signal(m_SpiReceiverThread.signal[CTL_STOP]);
  touch_spi_suspend();
  touch_gpio_config(irq_pin().pin, irq_pin().suspendConfig);
  return 0;
}

int32_t bu21150_resume(void) {
  if (!ts) return -1;
  lock(ts->mutex_driver);
  st(ts->suspended, 0);
  st(m_SpiReceiverThread.stop, 0);
  reset_done_signals();
  unlock(ts->mutex_driver);
  zero_ring_data();
  reset_signal(m_SpiReceiverThread.signal[CTL_STOP]);
  set_signal(m_SpiReceiverThread.signal[CTL_RUN]);
  touch_gpio_config(irq_pin().pin, irq_pin().activeConfig);
  return 0;
}

int32_t bu21150_irq_enable(void) {
  if (!ts) return -1;
  if (irq_closed == 0) return 0;
  touch_irq_open(irq_pin().pin, g_touch_platform.irqTrigger);
  lock(ts->frame_mutex);
  irq_closed = 0;
  unlock(ts->frame_mutex);
  lock(ts->mutex_driver);
  if (ts->watchdog_enabled && !ts->irq_enabled) touch_timer_start(kWatchdogTimer);
  ts->irq_enabled = 1;
  unlock(ts->mutex_driver);
  return 0;
}

int32_t bu21150_irq_disable(void) {
  if (!ts) return -1;
  if (irq_closed != 0) return 0;
  touch_irq_close(irq_pin().pin);
  lock(ts->frame_mutex);
  irq_closed = 1;
  unlock(ts->frame_mutex);
  lock(ts->mutex_driver);
  if (ts->watchdog_enabled && ts->irq_enabled) touch_timer_stop(kWatchdogTimer);
  ts->irq_enabled = 0;
  unlock(ts->mutex_driver);
  return 0;
}

int32_t bu21150_update_frame_size(uint32_t size) {
  if (!ts) return -1;
  if (size == 0 || !frame_size_supported(size)) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] frame size %u not supported", size);
    return -1;
  }
  lock(ts->mutex_driver);
  st(ts->frame_size, size);
  unlock(ts->mutex_driver);
  return 0;
}

int32_t bu21150_reset_buffer_index(void) {
  if (!ts) return -1;
  lock(ts->frame_mutex);
  trace("FRAME_CLEAR_MUTEX: ENTER; ID : %d");
  reset_done_signals();
  zero_ring_data();
  unlock(ts->frame_mutex);
  return 0;
}

int32_t bu21150_irq_state(uint32_t *level) {
  return static_cast<int32_t>(touch_gpio_get(irq_pin().pin, irq_pin().activeConfig, level));
}

int32_t bu21150_reset(uint32_t value) {
  if (value > 1) {
    MM_LOG(MM_LOG_ERROR, "[TOUCH DRV] Wrong RESET value");
    return -3;
  }
  if (!ts) return -1;
  if (value == 0) {
    st(m_SpiReceiverThread.stop, 1);
    set_signal(m_SpiReceiverThread.signal[CTL_STOP]);
  } else {
    st(m_SpiReceiverThread.stop, 0);
    set_signal(m_SpiReceiverThread.signal[CTL_RUN]);
  }
  return 0;
}

int32_t bu21150_spi_read(bu21150_spi_req *req) {
  if (!req) return -1;
  uint32_t address = req->address & 0xFFFFu;
  uint32_t length = req->length & 0xFFFFu;
  uint8_t header[BU21150_SPI_HEADER_SIZE] = {BU21150_SPI_CMD_READ, static_cast<uint8_t>(address >> 8),
                                             static_cast<uint8_t>(address & 0xFF)};
  if (!ts || !ts->spi_buf) return -1;
  if (!transfer_fits(req, length)) return -1;
  lock(ts->frame_mutex);
  int32_t r = static_cast<int32_t>(
      touch_spi_xfer(header, BU21150_SPI_HEADER_SIZE, ts->spi_buf, length + BU21150_SPI_HEADER_SIZE));
  if (length) {
    std::memcpy(req->buffer, ts->spi_buf + BU21150_SPI_HEADER_SIZE, length);
    swap_pairs(req->buffer, length);
  }
  unlock(ts->frame_mutex);
  return r;
}

int32_t bu21150_spi_write(bu21150_spi_req *req) {
  if (!req) return -1;
  if (!ts || !ts->spi_buf) return -1;
  uint32_t address = req->address & 0xFFFFu;
  uint32_t length = req->length & 0xFFFFu;
  if (!transfer_fits(req, length)) return -1;
  lock(ts->frame_mutex);
  uint8_t *p = ts->spi_buf;
  p[0] = BU21150_SPI_CMD_WRITE;
  p[1] = static_cast<uint8_t>(address >> 8);
  p[2] = static_cast<uint8_t>(address & 0xFF);
  if (length) {
    std::memcpy(p + BU21150_SPI_HEADER_SIZE, req->buffer, length);
    swap_pairs(p + BU21150_SPI_HEADER_SIZE, length);
  }
  int32_t r = static_cast<int32_t>(touch_spi_xfer(p, length + BU21150_SPI_HEADER_SIZE, nullptr, 0));
  unlock(ts->frame_mutex);
  return r;
}

}  // extern "C"
