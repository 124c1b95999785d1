#ifndef MM_MALLOC_H
#define MM_MALLOC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Every call carries the caller's source path (a string literal) and line, kept in the
 * tracking table while a checkpoint is open. */
void *MM_malloc(uint32_t size, const char *path, uint32_t line);
void MM_free(void *block, const char *path, uint32_t line);
void *MM_realloc(void *block, uint32_t size, const char *path, uint32_t line);
void *MM_new(void *block, uint32_t size, const char *path, uint32_t line);
void MM_delete(void *block, const char *path, uint32_t line);

int MM_Memory_InitializeCheckPoint(void);
int MM_Memory_ReleaseCheckPoint(void);

#define MM_MALLOC_TABLE_SIZE 1000

/* ---- host controls ---- */
/* Live tracked blocks and the byte counters (all 0 while tracking is off). */
uint32_t mm_host_tracked_blocks(void);
uint32_t mm_host_current_bytes(void);
uint32_t mm_host_total_bytes(void);
uint32_t mm_host_peak_bytes(void);
/* Size requested by the most recent tracked or untracked MM_malloc (for tests). */
uint32_t mm_host_last_malloc_size(void);
/* The next n MM_malloc/MM_realloc calls fail (return null). */
void mm_host_fail_next_allocs(int n);
/* Fail only the allocation numbered k (1-based) from now on; 0 turns it off. */
void mm_host_fail_alloc_number(int k);

#ifdef __cplusplus
}
#endif

#define MM_MALLOC(size) MM_malloc((uint32_t)(size), __FILE__, __LINE__)
#define MM_FREE(block) MM_free((block), __FILE__, __LINE__)

#endif
