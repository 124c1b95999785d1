// The client's side of the whole stack through the remote interface: a connection, and the
// framework opened, configured with the default image and initialised, ready to start; and
// what must hold once it is closed again.
#ifndef TESTS_SUPPORT_STACK_CLIENT_H
#define TESTS_SUPPORT_STACK_CLIENT_H

#include <gtest/gtest.h>

#include <cstdint>

#include "MMOSAL.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "default_config.h"
#include "selka.h"

namespace ts_test {

inline void OpenConfiguredStack(uint64_t *conn, uint32_t *fwk) {
  ASSERT_EQ(touch_client_open(conn), 0);
  OrvaOpenParam op{0};
  ASSERT_EQ(touch_client_ORVA_OpenSys(*conn, &op, fwk), 0);
  uint32_t bitmap = 0xFFFFFFFF;
  ASSERT_EQ(touch_client_ORVA_SetParams(*conn, *fwk, default_config_image, default_config_size, &bitmap), 0);
  ASSERT_EQ(bitmap, 0u);
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_Init(*conn, *fwk, &ip), 0);
}

/* De-initialises and closes the framework, then the connection. */
inline void CloseStack(uint64_t conn, uint32_t fwk) {
  EXPECT_EQ(touch_client_ORVA_DeInit(conn, fwk), 0);
  EXPECT_EQ(touch_client_ORVA_CloseSys(conn, fwk), 0);
  EXPECT_EQ(touch_client_close(conn), 0);
}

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
