/*
 * Declares a C interface for creating, joining and controlling threads, where 0 means success and,
 * for MM_Thread_Compare, equal ids. MM_Thread_CreateEx and MM_Thread_GetCurrent both hand out a
 * heap record that the caller must give back through MM_Thread_Release. Join a created thread
 * before that, because the release also frees its stack.
 */
#ifndef MM_THREAD_H
#define MM_THREAD_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Handle: {u32 thread id (0 = none), stack block (null for MM_Thread_GetCurrent)}. */
typedef struct MM_ThreadRec {
  uint32_t threadId;
  void *stack;
} MM_ThreadRec;
typedef MM_ThreadRec *MM_Thread;

typedef void (*MM_ThreadEntry)(void *arg);

int MM_Thread_CreateEx(uint32_t priority, uint32_t reserved, MM_ThreadEntry entry, void *arg,
                       uint32_t stackSize, const char *name, MM_Thread *out);
int MM_Thread_Create(uint32_t priority, uint32_t reserved, MM_ThreadEntry entry, void *arg,
                     uint32_t stackSize, const char *name, MM_Thread *out);
int MM_Thread_Release(MM_Thread thread);
int MM_Thread_Join(MM_Thread thread, int32_t *exitStatus);
int MM_Thread_Exit(MM_Thread thread, int32_t status);
int MM_Thread_Suspend(MM_Thread thread);
int MM_Thread_Resume(MM_Thread thread);
int MM_Thread_GetPriority(MM_Thread thread, int32_t *priority);
int MM_Thread_SetPriority(MM_Thread thread, uint32_t priority);
int MM_Thread_GetCurrent(MM_Thread *out);
int MM_Thread_Compare(MM_Thread a, MM_Thread b);

#ifdef __cplusplus
}
#endif

#endif
