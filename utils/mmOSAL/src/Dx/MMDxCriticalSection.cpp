/*
 * Puts a selka_rmutex_t in a heap block that callers hold as a handle, from create to release. A
 * null handle is turned away before the mutex is touched.
 */
#include "MMCriticalSection.h"

#include "MMMalloc.h"
#include "selka.h"

struct MM_CriticalSectionRec {
  selka_rmutex_t mutex;
};

extern "C" {

int MM_CriticalSection_Create(MM_CriticalSection *out) {
  if (!out) return 1;
  auto *cs = static_cast<MM_CriticalSectionRec *>(MM_malloc(sizeof(MM_CriticalSectionRec), __FILE__, __LINE__));
  if (!cs) return 1;
  selka_rmutex_init(&cs->mutex);
  *out = cs;
  return 0;
}

int MM_CriticalSection_Release(MM_CriticalSection cs) {
  if (!cs) return 1;
  selka_rmutex_destroy(&cs->mutex);
  MM_free(cs, __FILE__, __LINE__);
  return 0;
}

int MM_CriticalSection_Enter(MM_CriticalSection cs) {
  if (!cs) return 1;
  selka_rmutex_lock(&cs->mutex);
  return 0;
}

int MM_CriticalSection_Leave(MM_CriticalSection cs) {
  if (!cs) return 1;
  selka_rmutex_unlock(&cs->mutex);
  return 0;
}

// Unlike its siblings, this returns 1 when the lock was taken, -1 when it is busy and 0 for a null
// handle, so a plain truth test would mistake busy for success.
int MM_CriticalSection_TryEnter(MM_CriticalSection cs) {
  if (!cs) return 0;
  return selka_rmutex_try_lock(&cs->mutex) == SELKA_BUSY ? -1 : 1;
}

}  // extern "C"
