// Opens an allocation checkpoint for the life of the object and clears injected heap
// failures around it, so a test can check that nothing it allocated is left behind.
#ifndef TESTS_SUPPORT_HEAP_TRACKING_H
#define TESTS_SUPPORT_HEAP_TRACKING_H

#include "MMMalloc.h"

namespace ts_test {

class HeapTracking {
 public:
  HeapTracking() {
    mm_host_fail_next_allocs(0);
    mm_host_fail_alloc_number(0);
    ok_ = MM_Memory_InitializeCheckPoint() == 0;
  }
  ~HeapTracking() {
    mm_host_fail_next_allocs(0);
    mm_host_fail_alloc_number(0);
    if (ok_) MM_Memory_ReleaseCheckPoint();
  }
  HeapTracking(const HeapTracking &) = delete;
  HeapTracking &operator=(const HeapTracking &) = delete;

  bool ok() const { return ok_; }
  uint32_t live_bytes() const { return mm_host_current_bytes(); }
  uint32_t live_blocks() const { return mm_host_tracked_blocks(); }

 private:
  bool ok_;
};

}  // namespace ts_test

#endif
