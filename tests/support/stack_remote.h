// The client's side of the whole stack through the remote interface alone, on the simulator
// rig: a connection with the framework opened, configured with the default image and
// initialised; scans stepped one at a time in virtual time while a thread fetches the events;
// the close. Whether the stack is linked into the test or loaded as the shared library, the
// client is the same (stack_client.h adds the checks that need the stack linked in).
#ifndef TESTS_SUPPORT_STACK_REMOTE_H
#define TESTS_SUPPORT_STACK_REMOTE_H

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

#include "calyx_client.h"
#include "default_config.h"
#include "host_clock.h"
#include "sim_rig.h"
#include "sim_threads.h"

namespace ts_test {

/* The connection is granted grantedLevel (the console's cap). Fatal failures end it. */
inline void OpenConfiguredStack(uint64_t *conn, uint32_t *fwk, uint8_t grantedLevel = TOUCH_CLIENT_LEVEL_DEFAULT) {
  ASSERT_EQ(touch_client_open_level(grantedLevel, conn), 0);
  OrvaOpenParam op{0};
  ASSERT_EQ(touch_client_ORVA_OpenSys(*conn, &op, fwk), 0);
  uint32_t bitmap = 0xFFFFFFFF;
  ASSERT_EQ(touch_client_ORVA_SetParams(*conn, *fwk, default_config_image, default_config_size, &bitmap), 0);
  ASSERT_EQ(bitmap, 0u) << "every sub-packet of the default image loads";
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_Init(*conn, *fwk, &ip), 0);
}

/* De-initialises and closes the framework, then the connection. */
inline void CloseStack(uint64_t conn, uint32_t fwk) {
  EXPECT_EQ(touch_client_ORVA_DeInit(conn, fwk), 0);
  EXPECT_EQ(touch_client_ORVA_CloseSys(conn, fwk), 0);
  EXPECT_EQ(touch_client_close(conn), 0);
}

/* Starts, steps up to maxScans scans of the rig's period as the running stack set it (each
 * once the stack and the fetcher are quiet, the run ending early once done() holds) while a
 * thread fetches every event and hands it to onEvent up to and including the stop event,
 * then stops and joins the fetcher. onEvent runs on the fetcher's thread. The first failed
 * fetch's status, or 0. */
inline int RunScans(const sim::Rig &rig, uint64_t conn, uint32_t fwk, uint64_t maxScans,
                    const std::function<void(const sTouchEvent &)> &onEvent,
                    const std::function<bool()> &done = nullptr) {
  const int kSettleMs = 20000;
  EXPECT_EQ(touch_client_ORVA_Start(conn, fwk), 0);
  std::atomic<int> failed{0};
  std::atomic<pid_t> tid{0};
  std::thread fetcher([&] {
    tid = sim::this_thread_id();
    for (;;) {
      Calyx_Touch_TouchEvent ev;
      Calyx_Touch_LogInfo info;
      const int r = touch_client_ORVA_GetTouchEvent(conn, fwk, &ev, &info);
      if (r != 0) {
        failed = r;
        return;
      }
      onEvent(ev.sTouchEvent);
      if (ev.sTouchEvent.frameID == ORVA_STOP_EVENT_FRAME_ID) return;
    }
  });
  while (tid == 0) std::this_thread::yield();
  for (uint64_t i = 0; i < maxScans && !(done && done()); ++i) {
    EXPECT_TRUE(sim::wait_stack_quiet({tid.load()}, kSettleMs)) << "scan " << i;
    host_clock_advance_ns(rig.scan_period_ns());
  }
  EXPECT_TRUE(sim::wait_stack_quiet({tid.load()}, kSettleMs));
  EXPECT_EQ(touch_client_ORVA_Stop(conn, fwk), 0);
  fetcher.join();
  return failed;
}

}  // namespace ts_test

#endif
