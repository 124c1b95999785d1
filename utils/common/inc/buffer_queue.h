/* Pool of buffers (type 0) or queue of caller pointers (type 1). Results 1 / 0. */
#ifndef BUFFER_QUEUE_H
#define BUFFER_QUEUE_H

#include <stdint.h>

#include "MMCriticalSection.h"
#include "list.h"

#ifdef __cplusplus
extern "C" {
#endif

#define BQ_TYPE_OWN_BUFFERS 0
#define BQ_TYPE_POINTERS 1

typedef struct BQ {
  uint8_t type;
  uint32_t dataSize;
  /* Type 0: buffers handed out. Type 1: pointers waiting to be popped, oldest at the head. */
  List active;
  /* Idle nodes: in type 0 each still carries its buffer, in type 1 its data is 0. */
  List free;
  MM_CriticalSection lock;
} BQ;

int BQ_Init(BQ *q, uint8_t type, uint32_t dataSize, uint32_t count);
int BQ_GetBufferFromPool(BQ *q, void **out);
int BQ_ReturnBufferToPool(BQ *q, void *buffer);
int BQ_PushBuffer(BQ *q, void *pointer);
int BQ_PopBuffer(BQ *q, void **out);
int BQ_PeekBuffer(BQ *q, void **out);
uint32_t BQ_GetFreeBufferCount(BQ *q);
uint32_t BQ_GetActiveBufferCount(BQ *q);
int BQ_IsEmpty(BQ *q);
/* Non-zero once no idle node remains; for type 0 that means every buffer is handed out. */
int BQ_IsFull(BQ *q);
int BQ_Flush(BQ *q);
int BQ_DeInit(BQ *q);

#ifdef __cplusplus
}
#endif

#endif
