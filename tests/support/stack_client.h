// The client's side of the whole stack through the remote interface: a connection, and the
// framework opened, configured with the default image and initialised, ready to start.
#ifndef TESTS_SUPPORT_STACK_CLIENT_H
#define TESTS_SUPPORT_STACK_CLIENT_H

#include <gtest/gtest.h>

#include <cstdint>

#include "calyx_client.h"
#include "default_config.h"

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

}  // namespace ts_test

#endif
