#ifndef MM_CRITICAL_SECTION_H
#define MM_CRITICAL_SECTION_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A recursive lock; null is the invalid handle. */
typedef struct MM_CriticalSectionRec *MM_CriticalSection;

int MM_CriticalSection_Create(MM_CriticalSection *out);
int MM_CriticalSection_Release(MM_CriticalSection cs);
int MM_CriticalSection_Enter(MM_CriticalSection cs);
int MM_CriticalSection_Leave(MM_CriticalSection cs);
/* 1 taken without blocking, -1 owned by another thread, 0 null handle. */
int MM_CriticalSection_TryEnter(MM_CriticalSection cs);

#ifdef __cplusplus
}

/* Holds a critical section from its construction to the end of the scope, so that a function
 * with several exits leaves it on each. A null handle is neither entered nor left. */
namespace mm {
/* Releases the critical section if it exists and clears the handle. */
inline void release_lock(MM_CriticalSection *cs) {
  if (*cs) MM_CriticalSection_Release(*cs);
  *cs = nullptr;
}
}  // namespace mm

class MM_ScopedLock {
 public:
  explicit MM_ScopedLock(MM_CriticalSection cs) : cs_(cs) {
    if (cs_) MM_CriticalSection_Enter(cs_);
  }
  ~MM_ScopedLock() { leave(); }
  MM_ScopedLock(const MM_ScopedLock &) = delete;
  MM_ScopedLock &operator=(const MM_ScopedLock &) = delete;

  /* Leaves before the end of the scope (at most once). */
  void leave() {
    if (cs_) MM_CriticalSection_Leave(cs_);
    cs_ = nullptr;
  }

 private:
  MM_CriticalSection cs_;
};
#endif

#endif
