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
#endif

#endif
