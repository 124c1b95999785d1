// The whole stack on the simulated panel, as a client drives it: open, the default
// configuration image, init, start, scans stepped one at a time in virtual time while a thread
// fetches the events, stop, de-initialise, close. What holds whether or not the library finds
// touches on this panel yet.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "default_config.h"
#include "host_clock.h"
#include "orva_handle.h"
#include "selka.h"
#include "sim_rig.h"
#include "sim_threads.h"
#include "stack_client.h"
#include "touch_driver_host.h"
#include "touch_handle.h"
#include "watchdog.h"

namespace {

struct Frames {
  std::mutex m;
  int calls = 0;
  uint16_t nodes = 0;
  std::vector<uint32_t> ids;
  static int32_t Callback(void *ctx, OrvaFrameDataRecord rec) {
    Frames *f = static_cast<Frames *>(ctx);
    std::lock_guard<std::mutex> lk(f->m);
    ++f->calls;
    f->nodes = rec.numNodes;
    f->ids.push_back(rec.sTouchEvent.frameID);
    return 0;
  }
};

class StackSim : public ::testing::Test {
 protected:
  void SetUp() override {
    rig_.reset(new sim::Rig());
    calyx_shmem_reset();
    MM_Memory_InitializeCheckPoint();
    baseThreads_ = selka_host_live_threads();
    ts_test::OpenConfiguredStack(&conn_, &fwk_);
  }
  void TearDown() override {
    ts_test::CloseStack(conn_, fwk_);
    rig_->stop();
    ts_test::ExpectNothingLeft(baseThreads_);
    rig_.reset();
  }

  OrvaHandle *Framework() { return static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, fwk_, conn_)); }

  // Starts, runs `scans` scans while a thread fetches every event up to the stop event, and
  // stops; the frame ids of the events, the stop event's last.
  std::vector<uint32_t> StartRunStop(int scans) {
    std::vector<uint32_t> ids;
    EXPECT_EQ(0, ts_test::RunScans(*rig_, conn_, fwk_, scans, [&](const sTouchEvent &e) {
      ids.push_back(e.frameID);
      EXPECT_GE(e.sTouchOutput.numFrame, 0);
      EXPECT_LE(e.sTouchOutput.numFrame, 5);
    }));
    return ids;
  }

  static size_t Traced(const std::string &prefix) {
    size_t n = 0;
    char buf[300];
    for (size_t i = 0; i < touch_driver_host_trace_count(); ++i)
      if (touch_driver_host_trace(i, buf, sizeof buf) == 0 && std::string(buf).rfind(prefix, 0) == 0) ++n;
    return n;
  }

  std::unique_ptr<sim::Rig> rig_;
  ts_test::Watchdog watchdog_{300, "the stack on the simulated panel"};
  uint64_t conn_ = 0;
  uint32_t fwk_ = 0;
  int baseThreads_ = 0;
};

// Every frame the chip reports goes through the library and to the frame-data callback; the
// events that reach the client come in frame order, the stop event last, and frame ids start
// again after a stop. (After a stop without a touch before it, no touchless event is queued
// until a touch comes.)
TEST_F(StackSim, FramesOfThePanelBecomeTouchEvents) {
  Frames frames;
  ASSERT_EQ(Orva_RegisterCallback(Framework(), Frames::Callback, &frames), 0);
  const std::vector<uint32_t> first = StartRunStop(40);
  const uint64_t reported = rig_->chip().stats().frames;
  ASSERT_GE(first.size(), 2u) << "at least one event and the stop event";
  EXPECT_EQ(first.back(), ORVA_STOP_EVENT_FRAME_ID);
  for (size_t i = 1; i + 1 < first.size(); ++i) EXPECT_LT(first[i - 1], first[i]) << i;
  EXPECT_GE(reported, 40u);
  {
    std::lock_guard<std::mutex> lk(frames.m);
    EXPECT_EQ(frames.nodes, 840u);
    ASSERT_FALSE(frames.ids.empty());
    EXPECT_EQ(frames.ids.front(), 0u);
    for (size_t i = 0; i < frames.ids.size(); ++i) ASSERT_EQ(frames.ids[i], i) << "no frame lost on the way";
    EXPECT_EQ(static_cast<uint64_t>(frames.calls), reported) << "every frame reaches the callback";
  }
  EXPECT_EQ(Traced("ORVA_ALGO_PROCESSFRAME: EXIT;"), static_cast<size_t>(frames.calls));

  size_t before;
  {
    std::lock_guard<std::mutex> lk(frames.m);
    before = frames.ids.size();
  }
  const std::vector<uint32_t> second = StartRunStop(10);
  ASSERT_FALSE(second.empty());
  EXPECT_EQ(second.back(), ORVA_STOP_EVENT_FRAME_ID);
  {
    std::lock_guard<std::mutex> lk(frames.m);
    ASSERT_GT(frames.ids.size(), before);
    EXPECT_EQ(frames.ids[before], 0u) << "frame ids count from 0 again";
  }
  ASSERT_EQ(Orva_DeRegisterCallback(Framework(), Frames::Callback), 0);
}

}  // namespace
