/* Fixed-capacity FIFO of fixed-size elements, copied in and out under its own lock.
 * Push, pop and init return 1 for success, 0 when full, empty or failed. */
#ifndef PRIORITY_QUEUE_H
#define PRIORITY_QUEUE_H

#include <stdint.h>

#include "MMCriticalSection.h"
#include "list.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PQ {
  uint32_t elementSize;
  List used;
  List free;
  MM_CriticalSection lock;
} PQ;

/* 1; 0 for a count of 0 or a failed allocation; -1 when the lock cannot be created. */
int PQ_Init(PQ *q, uint32_t elementSize, uint32_t count);
int PQ_Push(PQ *q, const void *element);
int PQ_Pop(PQ *q, void *out);
void PQ_Flush(PQ *q);
int PQ_Free(PQ *q);
int PQ_IsEmpty(const PQ *q);
int PQ_IsFull(const PQ *q);
uint32_t PQ_GetSize(const PQ *q);
/* The oldest / newest queued element; the queue must not be empty. These and the two
 * below take no lock. */
void *PQ_Top(const PQ *q);
void *PQ_Bottom(const PQ *q);
ListNode *PQ_Find(const PQ *q, const void *key, ListCompare compare);
void PQ_Remove(PQ *q, const void *nodeOrKey, uint32_t isNode, ListCompare compare);

#ifdef __cplusplus
}
#endif

#endif
