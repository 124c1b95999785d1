// A client of the whole stack on the simulator rig, through the remote interface as the
// platform's client drives it: open with the default configuration image, run scans stepped
// one at a time in virtual time while a thread fetches the events, close. Whether the stack
// is linked into the test or loaded as the shared library, the client is the same.
#ifndef TESTS_SUPPORT_STACK_CLIENT_H
#define TESTS_SUPPORT_STACK_CLIENT_H

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "calyx_client.h"
#include "default_config.h"
#include "host_clock.h"
#include "sim_rig.h"
#include "sim_threads.h"

namespace ts_test {

// Open, OpenSys, the default image (every sub-packet loads), Init. Fatal failures end it.
inline void OpenConfigured(bool service, uint64_t *conn, uint32_t *fwk) {
  ASSERT_EQ(service ? touch_client_open_service(conn) : touch_client_open(conn), 0);
  OrvaOpenParam op{0};
  ASSERT_EQ(touch_client_ORVA_OpenSys(*conn, &op, fwk), 0);
  uint32_t bitmap = 0xFFFFFFFF;
  ASSERT_EQ(touch_client_ORVA_SetParams(*conn, *fwk, default_config_image, default_config_size, &bitmap), 0);
  ASSERT_EQ(bitmap, 0u) << "every sub-packet of the default image loads";
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_Init(*conn, *fwk, &ip), 0);
}

inline void CloseDown(uint64_t conn, uint32_t fwk) {
  EXPECT_EQ(touch_client_ORVA_DeInit(conn, fwk), 0);
  EXPECT_EQ(touch_client_ORVA_CloseSys(conn, fwk), 0);
  EXPECT_EQ(touch_client_close(conn), 0);
}

// Starts, steps up to maxScans scans of the rig's period as the running stack set it (each
// once the stack and the fetcher are quiet, the run ending early once done() holds) while a thread fetches every event and hands it to onEvent
// up to and including the stop event, then stops and joins the fetcher. onEvent runs on the
// fetcher's thread. The first failed fetch's status, or 0.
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
