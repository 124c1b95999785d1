/*
 * Runs queues that each own a fixed array of signals and one condition variable on which waiters
 * sleep. MM_Signal_Set marks a slot and signals the condition; a wait call then finds a set slot
 * and delivers it through its callback or its user value, all under the queue lock. Signal handles
 * point into the queue's own memory, so a queue released while signals are in use is only made
 * inactive, and the release of its last signal destroys it.
 */
#include "MMSignal.h"

#include <atomic>
#include <cstring>

#include "MMMalloc.h"
#include "selka.h"

struct MM_SignalSlot {
  uint32_t type;
  uint8_t inUse;
  // Can outlast inUse: releasing a signal leaves this flag alone, so a pending signal can still be
  // delivered, and MM_Signal_CreateEx passes over the slot until it is cleared.
  uint8_t set;
  uintptr_t userValue;
  MM_SignalCallback callback;
  MM_SignalQRec *owner;
};

struct MM_SignalQRec {
  uint8_t active;
  MM_SignalSlot slots[MM_SIGNALQ_MAX_SIGNALS];
  selka_rmutex_t lock;
  selka_cond_t wakeup;
};

namespace {

std::atomic<int> g_live_queues{0};

bool any_in_use(const MM_SignalQRec *q) {
  for (const auto &s : q->slots)
    if (s.inUse) return true;
  return false;
}

void destroy_queue(MM_SignalQRec *q) {
  selka_cond_destroy(&q->wakeup);
  selka_rmutex_destroy(&q->lock);
  MM_free(q, __FILE__, __LINE__);
  g_live_queues.fetch_sub(1);
}

/* Called with the queue lock held. */
void deliver(MM_SignalSlot *s, uintptr_t *out) {
  // Signals of other types stay set until MM_Signal_Reset, so later waits find them again at once.
  if (s->type == MM_SIGNAL_TYPE_AUTO_RESET) s->set = 0;
  if (s->callback)
    s->callback(s->userValue);
  else if (s->userValue != 0 && out)
    *out = s->userValue;
}

// Slot order decides: with slots 2 and 5 both set, slot 2 is delivered first.
MM_SignalSlot *first_set(MM_SignalQRec *q) {
  for (auto &s : q->slots)
    if (s.set) return &s;
  return nullptr;
}

}  // namespace

extern "C" {

int MM_SignalQ_Create(MM_SignalQ *out) {
  if (!out) return 1;
  auto *q = static_cast<MM_SignalQRec *>(MM_malloc(sizeof(MM_SignalQRec), __FILE__, __LINE__));
  if (!q) return 1;
  std::memset(static_cast<void *>(q), 0, sizeof *q);
  q->active = 1;
  selka_cond_init(&q->wakeup);
  selka_rmutex_init(&q->lock);
  // Written once for the queue's lifetime; a signal handle reaches its lock through this pointer.
  for (auto &s : q->slots) s.owner = q;
  g_live_queues.fetch_add(1);
  *out = q;
  return 0;
}

int MM_SignalQ_Release(MM_SignalQ q) {
  if (!q) return 1;
  selka_rmutex_lock(&q->lock);
  q->active = 0;
  // Checked in the same hold of the lock that clears active, so exactly one of this call and the
  // last MM_Signal_Release destroys the queue. Destruction waits until after the unlock because
  // the mutex goes too.
  bool inUse = any_in_use(q);
  selka_rmutex_unlock(&q->lock);
  if (!inUse) destroy_queue(q);
  return 0;
}

int MM_SignalQ_Wait(MM_SignalQ q, uintptr_t *out) {
  if (!q) return 1;
  selka_rmutex_lock(&q->lock);
  MM_SignalSlot *s = first_set(q);
  // Sleeps at most once; waking with nothing set returns 1.
  if (!s) {
    selka_cond_wait(&q->wakeup, &q->lock);
    s = first_set(q);
  }
  if (!s) {
    selka_rmutex_unlock(&q->lock);
    return 1;
  }
  deliver(s, out);
  selka_rmutex_unlock(&q->lock);
  return 0;
}

// Waits until one of the listed signals is set, with list order as the priority. They must belong
// to q, since only its lock is held while their flags are read.
int MM_SignalQ_WaitEx(MM_SignalQ q, uintptr_t *out, MM_Signal *list, uint32_t count) {
  if (!q || !list) return 1;
  for (uint32_t i = 0; i < count; ++i)
    if (!list[i]) return 1;
  selka_rmutex_lock(&q->lock);
  for (;;) {
    for (uint32_t i = 0; i < count; ++i) {
      if (list[i]->set) {
        deliver(list[i], out);
        selka_rmutex_unlock(&q->lock);
        return 0;
      }
    }
    selka_cond_wait(&q->wakeup, &q->lock);
  }
}

// Timed waits are not offered: both forms fail at once without waiting.
int MM_SignalQ_TimedWait(MM_SignalQ, uintptr_t *, uint32_t) { return 1; }
int MM_SignalQ_TimedWaitEx(MM_SignalQ, uintptr_t *, MM_Signal *, uint32_t, uint32_t) { return 1; }

int MM_Signal_CreateEx(MM_SignalQ q, uintptr_t userValue, MM_SignalCallback callback, uint32_t type,
                       MM_Signal *out) {
  if (!q || !out) return 1;
  selka_rmutex_lock(&q->lock);
  if (!q->active) {
    selka_rmutex_unlock(&q->lock);
    return 1;
  }
  MM_SignalSlot *slot = nullptr;
  for (auto &s : q->slots) {
    if (!s.inUse && !s.set) {
      slot = &s;
      break;
    }
  }
  if (!slot) {
    selka_rmutex_unlock(&q->lock);
    return 1;
  }
  slot->inUse = 1;
  slot->userValue = userValue;
  slot->callback = callback;
  slot->type = type;
  *out = slot;
  selka_rmutex_unlock(&q->lock);
  return 0;
}

int MM_Signal_Create(MM_SignalQ q, uintptr_t userValue, MM_SignalCallback callback, MM_Signal *out) {
  return MM_Signal_CreateEx(q, userValue, callback, MM_SIGNAL_TYPE_AUTO_RESET, out);
}

int MM_Signal_Release(MM_Signal s) {
  if (!s) return 1;
  MM_SignalQRec *q = s->owner;
  selka_rmutex_lock(&q->lock);
  s->inUse = 0;
  bool destroy = !q->active && !any_in_use(q);
  selka_rmutex_unlock(&q->lock);
  if (destroy) destroy_queue(q);
  return 0;
}

int MM_Signal_Set(MM_Signal s) {
  if (!s) return 1;
  MM_SignalQRec *q = s->owner;
  selka_rmutex_lock(&q->lock);
  int rc = 1;
  // A released signal or an inactive queue refuses new sets, and the caller gets 1.
  if (s->inUse && q->active) {
    s->set = 1;
    selka_cond_signal(&q->wakeup);
    rc = 0;
  }
  selka_rmutex_unlock(&q->lock);
  return rc;
}

int MM_Signal_Reset(MM_Signal s) {
  if (!s) return 1;
  MM_SignalQRec *q = s->owner;
  selka_rmutex_lock(&q->lock);
  s->set = 0;
  selka_rmutex_unlock(&q->lock);
  return 0;
}

int mm_host_live_signal_queues(void) { return g_live_queues.load(); }

}  // extern "C"
