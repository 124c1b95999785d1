/*
 * Simulates shared memory between two address spaces within one process. Mapping creates a region
 * and records it in a list, where later calls find it by its DSP address to count references or
 * unmap it. One lock guards the list, the counters and the injected failures. A region can be
 * unmapped only after each added reference was released, except by the reset, which drops
 * everything.
 */
#include "calyx_shmem.h"

#include <sys/mman.h>
#include <unistd.h>

#include <mutex>
#include <vector>

#include "pym.h"

namespace {

struct Region {
  uint8_t *apps;
  uint8_t *dsp;
  size_t len;
  int heapId;
  uint32_t refs;
};

std::mutex g_lock;
std::vector<Region> g_regions;
calyx_shmem_counts g_counts{};
// Indexed by the CALYX_SHMEM_OP_* values 0 to 3.
int g_fail[4] = {0, 0, 0, 0};
int g_maxHeapId = 1000;

#define SHMEM_LOG(level, ...) PYM_debug_v2((level), "calyx_shmem", __LINE__, __VA_ARGS__)

/* With the lock held: consumes one injected failure of op. */
bool injected(int op) {
  if (g_fail[op] > 0) {
    --g_fail[op];
    return true;
  }
  return false;
}

// Common exit of every failing call, so that refused counts injected and real failures alike. The
// lock must be held.
int refuse() {
  ++g_counts.refused;
  return -1;
}

// Matches the region's start only, not addresses inside it. The pointer is good only while the
// lock is held, since adding or erasing a region can move the others.
Region *find(uint64_t vdsp) {
  for (auto &r : g_regions)
    if (reinterpret_cast<uint64_t>(r.dsp) == vdsp) return &r;
  return nullptr;
}

void unmap(const Region &r) {
  munmap(r.apps, r.len);
  munmap(r.dsp, r.len);
}

}  // namespace

extern "C" {

int host_mem_request_map64(int heapId, uint32_t, uint32_t, uint64_t vin, int64_t len,
                           uint64_t *vapps, uint64_t *vdsp) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (injected(CALYX_SHMEM_OP_MAP)) return refuse();
  if (!vapps || !vdsp || len <= 0 || vin != 0 || heapId < 0 || heapId > g_maxHeapId) return refuse();
  size_t size = static_cast<size_t>(len);
  int fd = memfd_create("calyx_shmem", MFD_CLOEXEC);
  if (fd < 0) return refuse();
  if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
    close(fd);
    return refuse();
  }
  void *a = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  void *d = a == MAP_FAILED ? MAP_FAILED : mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  // Both mappings keep the memory alive, so the descriptor is no longer needed whether or not they
  // succeeded.
  close(fd);
  if (a == MAP_FAILED || d == MAP_FAILED) {
    if (a != MAP_FAILED) munmap(a, size);
    return refuse();
  }
  g_regions.push_back(Region{static_cast<uint8_t *>(a), static_cast<uint8_t *>(d), size, heapId, 0});
  ++g_counts.maps;
  *vapps = reinterpret_cast<uint64_t>(a);
  *vdsp = reinterpret_cast<uint64_t>(d);
  return 0;
}

int host_mem_request_unmap64(uint64_t vdsp, int64_t len) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (injected(CALYX_SHMEM_OP_UNMAP)) return refuse();
  for (size_t i = 0; i < g_regions.size(); ++i) {
    Region &r = g_regions[i];
    if (reinterpret_cast<uint64_t>(r.dsp) != vdsp) continue;
    // The length must equal the mapped one; part of a region cannot be unmapped. After two
    // addrefs, this refuses until two releases have followed.
    if (len < 0 || static_cast<size_t>(len) != r.len || r.refs != 0) return refuse();
    // Must come before the erase, which ends the life of the element r refers to.
    unmap(r);
    g_regions.erase(g_regions.begin() + static_cast<std::ptrdiff_t>(i));
    ++g_counts.unmaps;
    return 0;
  }
  return refuse();
}

int dsp_addref_mmap(uint64_t vdsp, uint32_t size, uint32_t) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (injected(CALYX_SHMEM_OP_ADDREF)) return refuse();
  Region *r = find(vdsp);
  if (!r || r->len != size) return refuse();
  ++r->refs;
  ++g_counts.addrefs;
  return 0;
}

int dsp_release_mmap(uint64_t vdsp, uint32_t size) {
  std::lock_guard<std::mutex> lk(g_lock);
  if (injected(CALYX_SHMEM_OP_RELEASE)) return refuse();
  Region *r = find(vdsp);
  // Refusing at zero keeps the unsigned count from wrapping to 4294967295, which would block the
  // unmap.
  if (!r || r->len != size || r->refs == 0) return refuse();
  --r->refs;
  ++g_counts.releases;
  return 0;
}

void calyx_shmem_get_counts(calyx_shmem_counts *out) {
  if (!out) return;
  std::lock_guard<std::mutex> lk(g_lock);
  *out = g_counts;
}

size_t calyx_shmem_live_mappings(void) {
  std::lock_guard<std::mutex> lk(g_lock);
  return g_regions.size();
}

size_t calyx_shmem_live_refs(void) {
  std::lock_guard<std::mutex> lk(g_lock);
  size_t n = 0;
  for (const auto &r : g_regions) n += r.refs;
  return n;
}

size_t calyx_shmem_report_leaks(void) {
  std::lock_guard<std::mutex> lk(g_lock);
  for (const auto &r : g_regions)
    SHMEM_LOG(PYM_LEVEL_ERROR, "calyx_shmem: leaked region of %zu bytes (heap %d) at dsp %p, apps %p, %u references",
              r.len, r.heapId, static_cast<void *>(r.dsp), static_cast<void *>(r.apps), r.refs);
  return g_regions.size();
}

// Replaces the number still pending rather than adding to it; 0 cancels. An operation outside 0 to
// 3 is ignored.
void calyx_shmem_fail_next(int op, int n) {
  if (op < 0 || op > 3) return;
  std::lock_guard<std::mutex> lk(g_lock);
  g_fail[op] = n;
}

void calyx_shmem_set_max_heap_id(int maxHeapId) {
  std::lock_guard<std::mutex> lk(g_lock);
  g_maxHeapId = maxHeapId;
}

// Unmaps regions even while references are held, and also restores the heap id limit to 1000.
void calyx_shmem_reset(void) {
  std::lock_guard<std::mutex> lk(g_lock);
  for (const auto &r : g_regions) unmap(r);
  g_regions.clear();
  g_counts = calyx_shmem_counts{};
  for (int &f : g_fail) f = 0;
  g_maxHeapId = 1000;
}

}  // extern "C"
