/*
 * Runs threads on stacks taken from MM_malloc, with a small heap record tying each thread id to
 * its stack. Creation allocates the record, then the stack, then starts the thread, and undoes the
 * earlier steps if a later one fails. Other calls pass the stored id on to selka after rejecting
 * null handles and, where they act on a thread, an id of 0.
 */
#include "MMThread.h"

#include <cstring>

#include "MMMalloc.h"
#include "selka.h"

extern "C" {

int MM_Thread_CreateEx(uint32_t priority, uint32_t, MM_ThreadEntry entry, void *arg, uint32_t stackSize,
                       const char *name, MM_Thread *out) {
  auto *t = static_cast<MM_ThreadRec *>(MM_malloc(sizeof(MM_ThreadRec), __FILE__, __LINE__));
  if (!t) return 1;
  std::memset(t, 0, sizeof *t);
  // Rounds up to a multiple of 8: 1001 becomes 1008, while 1000 stays as it is.
  uint32_t size = (stackSize + 7u) & ~7u;
  t->stack = MM_malloc(size, __FILE__, __LINE__);
  if (!t->stack) {
    MM_free(t, __FILE__, __LINE__);
    return 1;
  }
  selka_thread_attr_t attr;
  selka_thread_attr_init(&attr);
  std::memset(attr.name, 0, sizeof attr.name);
  // Copies at most one byte less than the field into zeroed memory, so a long name is cut but
  // still terminated.
  if (name) std::strncpy(attr.name, name, sizeof attr.name - 1);
  // Keeps the low 16 bits only, so 0x10005 becomes 5.
  attr.priority = static_cast<uint16_t>(priority);
  attr.stack_addr = t->stack;
  attr.stack_size = size;
  int rc = selka_thread_create(&t->threadId, &attr, entry, arg);
  if (rc != 0) {
    MM_free(t->stack, __FILE__, __LINE__);
    MM_free(t, __FILE__, __LINE__);
    return rc;
  }
  /* The handle is complete before anyone can read it: out is written last. */
  if (out) *out = t;
  return 0;
}

/* Not offered: creates nothing, and says so. */
int MM_Thread_Create(uint32_t, uint32_t, MM_ThreadEntry, void *, uint32_t, const char *, MM_Thread *) { return 1; }

// Neither stops nor waits for the thread; its stack is freed here, so it must have ended first.
int MM_Thread_Release(MM_Thread thread) {
  if (!thread || thread->threadId == 0) return 1;
  MM_free(thread->stack, __FILE__, __LINE__);
  MM_free(thread, __FILE__, __LINE__);
  return 0;
}

int MM_Thread_Join(MM_Thread thread, int32_t *exitStatus) {
  if (!thread || thread->threadId == 0) return 1;
  int status = 0;
  int rc = selka_thread_join(thread->threadId, &status);
  if (rc == 0 && exitStatus) *exitStatus = status;
  return rc;
}

int MM_Thread_Exit(MM_Thread thread, int32_t status) {
  // A thread can end only itself: a handle with another thread's id returns 1.
  if (!thread || thread->threadId != selka_thread_get_id()) return 1;
  selka_thread_exit(status);
}

int MM_Thread_Suspend(MM_Thread) { return 1; }

int MM_Thread_Resume(MM_Thread thread) {
  if (!thread || thread->threadId == 0) return 1;
  return selka_thread_resume(thread->threadId);
}

int MM_Thread_GetPriority(MM_Thread thread, int32_t *priority) {
  if (!thread || thread->threadId == 0) return 1;
  int p = selka_thread_get_priority(thread->threadId);
  // Written even when negative; the return value tells whether it is usable.
  if (priority) *priority = p;
  return p < 0 ? 1 : 0;
}

int MM_Thread_SetPriority(MM_Thread thread, uint32_t priority) {
  if (!thread || thread->threadId == 0) return 1;
  return selka_thread_set_priority(thread->threadId, static_cast<uint16_t>(priority & 0xFFFFu));
}

// Makes a new record on each call, so compare threads with MM_Thread_Compare and not by pointer.
int MM_Thread_GetCurrent(MM_Thread *out) {
  if (!out) return 1;
  auto *t = static_cast<MM_ThreadRec *>(MM_malloc(sizeof(MM_ThreadRec), __FILE__, __LINE__));
  if (!t) return 1;
  t->threadId = selka_thread_get_id();
  t->stack = nullptr;
  *out = t;
  return 0;
}

int MM_Thread_Compare(MM_Thread a, MM_Thread b) {
  if (!a || !b) return 1;
  return a->threadId == b->threadId ? 0 : 1;
}

}  // extern "C"
