#ifndef MM_SIGNAL_H
#define MM_SIGNAL_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MM_SIGNALQ_MAX_SIGNALS 32
#define MM_SIGNAL_TYPE_AUTO_RESET 1

typedef struct MM_SignalQRec *MM_SignalQ;
typedef struct MM_SignalSlot *MM_Signal;
typedef void (*MM_SignalCallback)(uintptr_t userValue);

int MM_SignalQ_Create(MM_SignalQ *out);
int MM_SignalQ_Release(MM_SignalQ q);
/* 0 when a signal was taken (its user value stored in *out when non-zero), 1 when nothing
 * was set after one wake-up. */
int MM_SignalQ_Wait(MM_SignalQ q, uintptr_t *out);
int MM_SignalQ_WaitEx(MM_SignalQ q, uintptr_t *out, MM_Signal *list, uint32_t count);
/* Timed waits are not offered: they return 1 (nothing delivered) at once. */
int MM_SignalQ_TimedWait(MM_SignalQ q, uintptr_t *out, uint32_t timeoutMs);
int MM_SignalQ_TimedWaitEx(MM_SignalQ q, uintptr_t *out, MM_Signal *list, uint32_t count,
                           uint32_t timeoutMs);

int MM_Signal_Create(MM_SignalQ q, uintptr_t userValue, MM_SignalCallback callback, MM_Signal *out);
int MM_Signal_CreateEx(MM_SignalQ q, uintptr_t userValue, MM_SignalCallback callback, uint32_t type,
                       MM_Signal *out);
int MM_Signal_Release(MM_Signal s);
int MM_Signal_Set(MM_Signal s);
int MM_Signal_Reset(MM_Signal s);

/* ---- host controls ---- */
/* Signal queues allocated and not yet freed. */
int mm_host_live_signal_queues(void);

#ifdef __cplusplus
}

namespace mm {

/* Creates count signals on q, signal i with the user value value(&signals[i], i) and no
 * callback. Returns -1, or the index of the first signal that could not be created (its
 * handle is left null; the ones before it exist). */
template <class Value>
int create_signals(MM_SignalQ q, MM_Signal *signals, int count, Value value) {
  for (int i = 0; i < count; ++i) {
    if (MM_Signal_Create(q, value(&signals[i], i), nullptr, &signals[i]) != 0) {
      signals[i] = nullptr;
      return i;
    }
  }
  return -1;
}

/* Releases the signals that exist and clears every handle. */
inline void release_signals(MM_Signal *signals, int count) {
  for (int i = 0; i < count; ++i) {
    if (signals[i]) MM_Signal_Release(signals[i]);
    signals[i] = nullptr;
  }
}

/* Releases the queue if it exists and clears the handle. */
inline void release_queue(MM_SignalQ *q) {
  if (*q) MM_SignalQ_Release(*q);
  *q = nullptr;
}

}  // namespace mm
#endif

#endif
