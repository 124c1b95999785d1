/* The OS abstraction: critical sections, tracked heap, threads, signal queues. */
#ifndef MM_OSAL_H
#define MM_OSAL_H
#include "MMCriticalSection.h"
#include "MMDebug.h"
#include "MMMalloc.h"
#include "MMSignal.h"
#include "MMThread.h"
#endif
