// The client's side of the whole stack through the remote interface (stack_remote.h), and
// what must hold once it is closed again, for a test that links the stack in.
#ifndef TESTS_SUPPORT_STACK_CLIENT_H
#define TESTS_SUPPORT_STACK_CLIENT_H

#include <gtest/gtest.h>

#include "MMOSAL.h"
#include "calyx_shmem.h"
#include "selka.h"
#include "stack_remote.h"

namespace ts_test {

/* After a closed stack: no tracked block, shared mapping or thread is left (the heap's check
 * point began with the test). */
inline void ExpectNothingLeft(int baseThreads) {
  EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
  EXPECT_EQ(selka_host_live_threads(), baseThreads);
  MM_Memory_ReleaseCheckPoint();
}

}  // namespace ts_test

#endif
