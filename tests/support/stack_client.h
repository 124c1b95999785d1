// The client's side of the whole stack through the remote interface (stack_remote.h), and
// what must hold once it is closed again, for a test that links the stack in.
#ifndef TESTS_SUPPORT_STACK_CLIENT_H
#define TESTS_SUPPORT_STACK_CLIENT_H

#include <gtest/gtest.h>

#include <memory>

#include "MMOSAL.h"
#include "calyx_shmem.h"
#include "selka.h"
#include "sim_rig.h"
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

/* A rig playing the scenario, and on it the stack opened, configured with the default image and
 * initialised; the heap's check point and the live threads taken before the stack opens. */
inline void OpenStackOnScenario(const sim::Scenario &scenario, std::unique_ptr<sim::Rig> *rig,
                                uint64_t *conn, uint32_t *fwk, int *baseThreads) {
  sim::RigOptions o;
  o.scenario = scenario;
  rig->reset(new sim::Rig(o));
  calyx_shmem_reset();
  MM_Memory_InitializeCheckPoint();
  *baseThreads = selka_host_live_threads();
  OpenConfiguredStack(conn, fwk);
}

}  // namespace ts_test

#endif
