/*
 * Drives the touch framework through its client calls over one connection and checks return codes,
 * event contents and what is left afterwards. The fixture opens the connection before each test,
 * then closes it and expects no tracked heap, shared mapping, thread or handle to remain. Each
 * test opens its own system into dtf_, initialises it, and must de-initialise and close it before
 * it ends. One test repeats start and stop; the other de-initialises while a second thread waits
 * in a fetch.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "MMOSAL.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "fwk_doubles.h"
#include "host_clock.h"
#include "orva_handle.h"
#include "pym.h"
#include "selka.h"
#include "touch_handle.h"

namespace {

class FwkRemote : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_virtual(1);
    fake::reset();
    calyx_shmem_reset();
    MM_Memory_InitializeCheckPoint();
    // Counted before the connection opens, so a thread that outlives the close shows up as a
    // difference in TearDown.
    baseThreads_ = selka_host_live_threads();
    ASSERT_EQ(touch_client_open(&conn_), 0);
  }
  void TearDown() override {
    EXPECT_EQ(touch_client_close(conn_), 0);
    EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(calyx_shmem_live_refs(), 0u);
    EXPECT_EQ(calyx_shmem_report_leaks(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_);
    EXPECT_EQ(touch_handle_count(), 0u);
    MM_Memory_ReleaseCheckPoint();
    host_clock_set_virtual(0);
  }

  int Fetch(Calyx_Touch_TouchEvent *ev) {
    Calyx_Touch_LogInfo info;
    // The fill pattern keeps an unwritten field from passing a check for 0, such as numTouch after
    // a stop.
    std::memset(ev, 0xCD, sizeof *ev);
    return touch_client_ORVA_GetTouchEvent(conn_, dtf_, ev, &info);
  }

  OrvaHandle *Framework() { return static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, dtf_, conn_)); }

  uint64_t conn_ = 0;
  uint32_t dtf_ = 0;
  int baseThreads_ = 0;
};

TEST_F(FwkRemote, LifecycleWithThreeStartStopCycles) {
  OrvaOpenParam op{0};
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_OpenSys(conn_, &op, &dtf_), 0);
  ASSERT_NE(dtf_, 0u);
  ASSERT_EQ(touch_client_ORVA_Init(conn_, dtf_, &ip), 0);
  ASSERT_EQ(touch_client_ORVA_ToggleLogging(conn_, dtf_, 1), 0);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(touch_client_ORVA_Start(conn_, dtf_), 0);
    fake::add_frames(3);
    Calyx_Touch_TouchEvent ev;
    for (uint32_t k = 0; k < 3; ++k) {
      ASSERT_EQ(Fetch(&ev), 0);
      // k restarts at 0 in each cycle, so the second cycle must deliver ids 0, 1, 2 and not 3, 4,
      // 5.
      EXPECT_EQ(ev.sTouchEvent.frameID, k);
      EXPECT_EQ(ev.sLogInfoPresent, 1);
    }
    ASSERT_EQ(touch_client_ORVA_Stop(conn_, dtf_), 0);
    // With the three frames consumed, the next fetch returns the event queued by the stop: one
    // frame without touches, and no log info although logging is still on.
    ASSERT_EQ(Fetch(&ev), 0);
    EXPECT_EQ(ev.sTouchEvent.frameID, 0xFFFFFFFFu);
    EXPECT_EQ(ev.sTouchEvent.sTouchOutput.numFrame, 1);
    EXPECT_EQ(ev.sTouchEvent.sTouchOutput.frame[0].numTouch, 0);
    EXPECT_EQ(ev.sLogInfoPresent, 0);
  }
  EXPECT_EQ(touch_client_ORVA_Start(conn_, dtf_), 0);
  // De-initialising a started system is refused and leaves it running, so the stop and second
  // de-initialise below still succeed.
  EXPECT_EQ(touch_client_ORVA_DeInit(conn_, dtf_), 1) << "the framework's 3 reaches the client as 1";
  EXPECT_EQ(touch_client_ORVA_Stop(conn_, dtf_), 0);
  ASSERT_EQ(touch_client_ORVA_DeInit(conn_, dtf_), 0);
  ASSERT_EQ(touch_client_ORVA_CloseSys(conn_, dtf_), 0);
}

TEST_F(FwkRemote, BlockedFetcherGetsExitOnDeInit) {
  OrvaOpenParam op{0};
  OrvaInitParam ip{0};
  ASSERT_EQ(touch_client_ORVA_OpenSys(conn_, &op, &dtf_), 0);
  OrvaHandle *p = Framework();
  ASSERT_NE(p, nullptr);
  for (int rep = 0; rep < 1000; ++rep) {
    ASSERT_EQ(touch_client_ORVA_Init(conn_, dtf_, &ip), 0);
    std::atomic<int> result{-1};
    Calyx_Touch_TouchEvent ev;
    std::memset(&ev, 0xEE, sizeof ev);
    const Calyx_Touch_TouchEvent before = ev;
    std::thread fetcher([&] {
      Calyx_Touch_LogInfo info;
      result = touch_client_ORVA_GetTouchEvent(conn_, dtf_, &ev, &info);
    });
    // Wait until the fetcher is counted inside the framework; otherwise the de-initialise could
    // run before the fetch begins and the blocked case would go untested.
    for (;;) {
      MM_CriticalSection_Enter(p->stateLock);
      uint32_t inside = p->fetchersInside;
      MM_CriticalSection_Leave(p->stateLock);
      if (inside == 1) break;
      std::this_thread::yield();
    }
    ASSERT_EQ(touch_client_ORVA_DeInit(conn_, dtf_), 0);
    // Join before reading ev, which the fetcher accesses by reference.
    fetcher.join();
    ASSERT_EQ(result.load(), 3) << "repetition " << rep;
    ASSERT_EQ(std::memcmp(&ev, &before, sizeof ev), 0) << "no output on exit";
  }
  ASSERT_EQ(touch_client_ORVA_CloseSys(conn_, dtf_), 0);
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
