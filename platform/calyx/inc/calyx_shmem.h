/* Host stand-in for the application processor's memory service and the DSP's mapping
 * reference count. A region is one memfd mapped twice, so the application-side and the
 * DSP-side addresses differ while both see the same bytes. */
#ifndef CALYX_SHMEM_H
#define CALYX_SHMEM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Maps len bytes under heapId; 0 with both addresses, non-zero on failure. Flags and the
 * input address are accepted as the device passes them (0). */
int host_mem_request_map64(int heapId, uint32_t lflags, uint32_t rflags, uint64_t vin, int64_t len,
                           uint64_t *vapps, uint64_t *vdsp);
/* Unmaps the region at the DSP address; refused while references are held. */
int host_mem_request_unmap64(uint64_t vdsp, int64_t len);
/* Reference count of a mapped region, by its DSP address (pointer-sized on this host). */
int dsp_addref_mmap(uint64_t vdsp, uint32_t size, uint32_t flags);
int dsp_release_mmap(uint64_t vdsp, uint32_t size);

/* ---- host controls (not part of the device platform) ---- */

#define CALYX_SHMEM_OP_MAP 0
#define CALYX_SHMEM_OP_UNMAP 1
#define CALYX_SHMEM_OP_ADDREF 2
#define CALYX_SHMEM_OP_RELEASE 3

typedef struct calyx_shmem_counts {
  uint32_t maps;     /* successful calls of each kind */
  uint32_t unmaps;
  uint32_t addrefs;
  uint32_t releases;
  uint32_t refused;  /* calls that failed, injected failures included */
} calyx_shmem_counts;

void calyx_shmem_get_counts(calyx_shmem_counts *out);
/* Regions mapped and not unmapped; references added and not released. */
size_t calyx_shmem_live_mappings(void);
size_t calyx_shmem_live_refs(void);
/* Logs every live region and reference (level 3) and returns how many regions are live. */
size_t calyx_shmem_report_leaks(void);
/* The next n calls of the operation fail. */
void calyx_shmem_fail_next(int op, int n);
/* Heap ids above this are refused as unknown (default 1000). */
void calyx_shmem_set_max_heap_id(int maxHeapId);
/* Unmaps whatever is left, clears counters and injected failures. */
void calyx_shmem_reset(void);

#ifdef __cplusplus
}
#endif

#endif /* CALYX_SHMEM_H */
