/*
 * Allocates from the C heap and, while a checkpoint is open, notes blocks in a fixed table so that
 * closing the last checkpoint can log those still held. The first MM_Memory_InitializeCheckPoint
 * publishes a lock in g_track_lock, and that same lock guards the table and the byte counters.
 * With tracking on, MM_free and MM_realloc act only on blocks found in the table. Separate atomic
 * counters can make chosen allocations fail, whether tracking is on or off.
 */
#include "MMMalloc.h"

#include <atomic>
#include <cstdlib>

#include "MMCriticalSection.h"
#include "MMDebug.h"

namespace {

struct MallocRecord {
  void *pointer;
  uint32_t size;
  const char *path;
  uint32_t line;
};

// A null pointer field marks a free slot, so the zeroed static array starts out empty.
MallocRecord MMMallocTable[MM_MALLOC_TABLE_SIZE];
/* Tracking is on exactly while this is non-null. */
std::atomic<MM_CriticalSection> g_track_lock{nullptr};
uint32_t g_depth = 0;
// Only ever grows while tracking is on, whereas g_current drops when a record is cleared.
// Allocating 100 bytes, freeing them and allocating 40 gives total 140, current 40 and peak 100.
uint32_t g_total = 0;
uint32_t g_peak = 0;
uint32_t g_current = 0;

std::atomic<uint32_t> g_last_size{0};
std::atomic<int> g_fail_count{0};
std::atomic<int> g_fail_number{0};

// Checks two separate triggers. g_fail_count refuses the next n requests; g_fail_number refuses
// just the k-th, so a 3 counts down over three calls and only the last one, which sees 1, fails. A
// request refused by the first trigger does not advance the second.
bool injected_failure() {
  int n = g_fail_count.load();
  while (n > 0) {
    // A failed exchange reloads n, so the loop retries with the current value and stops if another
    // thread used up the last count.
    if (g_fail_count.compare_exchange_weak(n, n - 1)) return true;
  }
  int k = g_fail_number.load();
  while (k > 0) {
    if (g_fail_number.compare_exchange_weak(k, k - 1)) return k == 1;
  }
  return false;
}

void *raw_malloc(uint32_t size) {
  g_last_size.store(size);
  if (injected_failure()) return nullptr;
  return std::malloc(size);
}

void store_record(void *p, uint32_t size, const char *path, uint32_t line) {
  MallocRecord *slot = nullptr;
  for (auto &r : MMMallocTable) {
    if (!r.pointer) {
      slot = &r;
      break;
    }
  }
  if (slot) {
    *slot = {p, size, path, line};
  } else {
    MM_LOG(MM_LOG_ERROR, "MM_Memory Unable to store malloc info: [%s:%d] %d bytes", path, (int)line,
           (int)size);
  }
  g_current += size;
  g_total += size;
  if (g_current > g_peak) g_peak = g_current;
}

MallocRecord *find_record(const void *p) {
  if (!p) return nullptr;
  for (auto &r : MMMallocTable)
    if (r.pointer == p) return &r;
  return nullptr;
}

void clear_record(MallocRecord *r) {
  g_current -= r->size;
  *r = {nullptr, 0, nullptr, 0};
}

}  // namespace

extern "C" {

void *MM_malloc(uint32_t size, const char *path, uint32_t line) {
  void *p = raw_malloc(size);
  MM_CriticalSection lock = g_track_lock.load();
  if (lock) {
    MM_CriticalSection_Enter(lock);
    if (p) store_record(p, size, path, line);
    MM_CriticalSection_Leave(lock);
  }
  return p;
}

void MM_free(void *block, const char *path, uint32_t line) {
  MM_CriticalSection lock = g_track_lock.load();
  if (!lock) {
    std::free(block);
    return;
  }
  MM_CriticalSection_Enter(lock);
  MallocRecord *r = find_record(block);
  // Clearing and freeing share one hold of the lock: a thread that is handed the same address
  // afterwards cannot store its record until the old one is gone. A pointer without a record, null
  // included, is logged and not freed.
  if (r) {
    clear_record(r);
    std::free(block);
  } else {
    MM_LOG(MM_LOG_ERROR, "MM_Memory Unable to find malloc on free: [%s:%d] ptr=%p", path, (int)line, block);
  }
  MM_CriticalSection_Leave(lock);
}

void *MM_realloc(void *block, uint32_t size, const char *path, uint32_t line) {
  MM_CriticalSection lock = g_track_lock.load();
  if (!lock) {
    g_last_size.store(size);
    if (injected_failure()) return nullptr;
    return std::realloc(block, size);
  }
  MM_CriticalSection_Enter(lock);
  void *result = nullptr;
  MallocRecord *r = find_record(block);
  // A null block has no record, so with tracking on it yields null here, while the untracked path
  // passes it to std::realloc.
  if (!r) {
    MM_LOG(MM_LOG_ERROR, "MM_Memory Unable to find malloc on realloc: [%s:%d] ptr=%p, %d bytes", path,
           (int)line, block, (int)size);
  } else {
    /* A failed realloc keeps the old block alive: keep its record too. A realloc to
     * 0 bytes frees the block and returns null: its record goes. */
    g_last_size.store(size);
    // Kept apart from a null result so that an injected failure at size 0 is not taken for a freed
    // block, whose record would then be dropped while it is still alive.
    bool refused = injected_failure();
    void *p = refused ? nullptr : std::realloc(block, size);
    if (p) {
      // Growing a block from 100 to 150 bytes this way raises g_current by 50 but g_total by the
      // full 150.
      clear_record(r);
      store_record(p, size, path, line);
    } else if (size == 0 && !refused) {
      clear_record(r);
    }
    result = p;
  }
  MM_CriticalSection_Leave(lock);
  return result;
}

// Only records a block the caller already obtained; MM_delete likewise only drops the record and
// leaves the freeing to its caller.
void *MM_new(void *block, uint32_t size, const char *path, uint32_t line) {
  MM_CriticalSection lock = g_track_lock.load();
  if (lock && block) {
    MM_CriticalSection_Enter(lock);
    store_record(block, size, path, line);
    MM_CriticalSection_Leave(lock);
  }
  return block;
}

void MM_delete(void *block, const char *path, uint32_t line) {
  MM_CriticalSection lock = g_track_lock.load();
  if (!lock) return;
  MM_CriticalSection_Enter(lock);
  MallocRecord *r = find_record(block);
  if (r)
    clear_record(r);
  else
    MM_LOG(MM_LOG_ERROR, "MM_Memory Unable to find malloc on delete: [%s:%d] ptr=%p", path, (int)line, block);
  MM_CriticalSection_Leave(lock);
}

int MM_Memory_InitializeCheckPoint(void) {
  MM_CriticalSection lock = g_track_lock.load();
  if (!lock) {
    MM_CriticalSection created = nullptr;
    /* Created before tracking starts, so its own block is not tracked. */
    if (MM_CriticalSection_Create(&created) != 0) return 1;
    // Set before the lock is published, so a thread that sees tracking on also sees a depth of 1.
    g_depth = 1;
    g_track_lock.store(created);
    return 0;
  }
  MM_CriticalSection_Enter(lock);
  ++g_depth;
  MM_CriticalSection_Leave(lock);
  return 0;
}

int MM_Memory_ReleaseCheckPoint(void) {
  MM_CriticalSection lock = g_track_lock.load();
  if (!lock) return 0;
  MM_CriticalSection_Enter(lock);
  // Checkpoints nest: after two initialize calls the first release only lowers the depth from 2 to
  // 1, and the second one reports and ends tracking.
  if (g_depth != 1) {
    --g_depth;
    MM_CriticalSection_Leave(lock);
    return 0;
  }
  static const char kStars[] = "*****************************************";
  MM_LOG(MM_LOG_ERROR, "%s", kStars);
  MM_LOG(MM_LOG_ERROR, "MM_DumpAllocated: MM_Memory total=%d, max=%d", (int)g_total, (int)g_peak);
  for (auto &r : MMMallocTable) {
    if (!r.pointer) continue;
    MM_LOG(MM_LOG_ERROR, "Leak detected - [%s:%d] ptr=%p size=%d", r.path, (int)r.line, r.pointer, (int)r.size);
    // Forgets the block without freeing it; its holder may still be using it.
    clear_record(&r);
  }
  MM_LOG(MM_LOG_ERROR, "%s", kStars);
  // Must come before MM_CriticalSection_Release, which calls MM_free: with tracking off, that goes
  // straight to std::free. Otherwise it would look for a record the lock's own block never had.
  g_track_lock.store(nullptr);
  g_depth = 0;
  g_current = 0;
  g_total = 0;
  g_peak = 0;
  MM_CriticalSection_Leave(lock);
  MM_CriticalSection_Release(lock);
  return 0;
}

uint32_t mm_host_tracked_blocks(void) {
  MM_CriticalSection lock = g_track_lock.load();
  if (!lock) return 0;
  MM_CriticalSection_Enter(lock);
  uint32_t n = 0;
  for (auto &r : MMMallocTable) n += (r.pointer != nullptr);
  MM_CriticalSection_Leave(lock);
  return n;
}

// Each generated reader copies its counter under the lock and returns 0 when tracking is off.
#define MM_HOST_COUNTER(fn, var)                    \
  uint32_t fn(void) {                               \
    MM_CriticalSection lock = g_track_lock.load();  \
    if (!lock) return 0;                            \
    MM_CriticalSection_Enter(lock);                 \
    uint32_t v = var;                               \
    MM_CriticalSection_Leave(lock);                 \
    return v;                                       \
  }
MM_HOST_COUNTER(mm_host_current_bytes, g_current)
MM_HOST_COUNTER(mm_host_total_bytes, g_total)
MM_HOST_COUNTER(mm_host_peak_bytes, g_peak)
#undef MM_HOST_COUNTER

uint32_t mm_host_last_malloc_size(void) { return g_last_size.load(); }
void mm_host_fail_next_allocs(int n) { g_fail_count.store(n); }
void mm_host_fail_alloc_number(int k) { g_fail_number.store(k); }

}  // extern "C"
