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
#endif

#endif
