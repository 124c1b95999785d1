// Logging through the whole stack: a client opens, configures, initialises and starts the
// framework through the remote interface, switches logging on and fetches events while a
// finger rests on the simulated panel behind the real chip driver, HAL, AFE controller, frame
// loop and touch-processing library. Each event's log address and size must point at a packet
// in shared memory that the reader decodes, and the heat map of a late frame must show one
// bright spot at the finger.
//
// Virtual time: from the start to the stop, a stepper advances the clock one scan at a time
// whenever the frame thread is back waiting for a frame, the chip driver has handed on
// everything it read and the client has fetched every queued event, so no frame is dropped
// and every event carries its packet.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "default_config.h"
#include "host_clock.h"
#include "logdump_reader.h"
#include "logdump_support.h"
#include "orva_handle.h"
#include "pym.h"
#include "priority_queue.h"
#include "sim_fetch.h"
#include "sim_rig.h"
#include "touch_driver_host.h"
#include "touch_handle.h"
#include "watchdog.h"

namespace {

using logdump_test::ReadPng;
using logdump_test::Rgb;
using logdump_test::ScratchDir;

constexpr int kRows = 21, kCols = 40, kLines = 24;
constexpr int kFingerRow = 12, kFingerCol = 30;
constexpr double kRowPx = 1080.0 / kRows, kColPx = 2025.0 / kCols;
constexpr int kEvents = 40;

class LogStack : public ::testing::Test {
 protected:
  void SetUp() override {
    pym_host_capture_start();
    calyx_shmem_reset();
    sim::Scenario sc;
    sc.name = "resting finger";
    sc.duration_ms = 60000;
    sc.add_contact(sim::ContactKind::Finger, 8.0, 1.0)
        .at(0, (kFingerCol + 0.5) * kColPx, (kFingerRow + 0.5) * kRowPx)
        .lift(60000);
    sim::RigOptions options;
    options.scenario = sc;
    rig_ = std::make_unique<sim::Rig>(options);
    ASSERT_EQ(touch_client_open(&conn_), 0);
  }

  void TearDown() override {
    StopStepper();
    touch_client_close(conn_);
    rig_.reset();
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(calyx_shmem_live_refs(), 0u);
    pym_host_capture_stop();
  }

  // Advances the clock by a scan whenever the frame thread waits for a frame, nothing read is
  // still on its way to it and the client has fetched everything queued.
  void StartStepper() {
    OrvaHandle *h = static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, dtf_, conn_));
    ASSERT_NE(h, nullptr);
    stepping_ = true;
    stepper_ = std::thread([this, h] {
      while (stepping_) {
        uint32_t queued;
        {
          MM_ScopedLock queue(h->pTouchEventQ->lock); // the size is read under the queue's own lock
          queued = PQ_GetSize(h->pTouchEventQ);
        }
        if (queued != 0) {
          std::this_thread::yield();
          continue;
        }
        const pid_t frame = ts_test::ThreadNamed("CONTROLLER_TOUC");
        const pid_t reader = ts_test::ThreadNamed("SPI_TOUCH");
        const bool settled = touch_driver_host_pending_irqs() == 0 &&
                             (!touch_driver_host_irq_line_open() || touch_driver_host_irq_waiters() >= 1) &&
                             (reader == 0 || ts_test::ThreadSleeping(reader));
        if (frame == 0 || !settled || !ts_test::ThreadSleeping(frame)) {
          std::this_thread::yield();
          continue;
        }
        host_clock_advance_ns(rig_->scan_period_ns());
      }
    });
  }
  void StopStepper() {
    stepping_ = false;
    if (stepper_.joinable()) stepper_.join();
  }

  std::unique_ptr<sim::Rig> rig_;
  uint64_t conn_ = 0;
  uint32_t dtf_ = 0;
  std::atomic<bool> stepping_{false};
  std::thread stepper_;
};

TEST_F(LogStack, EveryEventsLogPacketDecodesAndItsHeatMapShowsTheFinger) {
  ts_test::Watchdog watchdog(120, "logging through the stack");
  OrvaOpenParam op{0};
  OrvaInitParam ip{0};
  uint32_t bitmap = 0xFFFF;
  ASSERT_EQ(touch_client_ORVA_OpenSys(conn_, &op, &dtf_), 0);
  ASSERT_EQ(touch_client_ORVA_SetParams(conn_, dtf_, default_config_image, default_config_size, &bitmap), 0);
  EXPECT_EQ(bitmap, 0u);
  ASSERT_EQ(touch_client_ORVA_Init(conn_, dtf_, &ip), 0);
  ASSERT_EQ(touch_client_ORVA_ToggleLogging(conn_, dtf_, 1), 0);
  ASSERT_EQ(touch_client_ORVA_SetLogMask(conn_, dtf_, 0x3), 0);
  ASSERT_EQ(touch_client_ORVA_Start(conn_, dtf_), 0);
  ASSERT_NO_FATAL_FAILURE(StartStepper());

  logdump::Packet last;
  uint32_t lastSeq = 0, lastId = 0;
  for (int k = 0; k < kEvents; ++k) {
    SCOPED_TRACE(k);
    Calyx_Touch_TouchEvent ev;
    Calyx_Touch_LogInfo info;
    std::memset(&ev, 0, sizeof ev);
    std::memset(&info, 0, sizeof info);
    ASSERT_EQ(touch_client_ORVA_GetTouchEvent(conn_, dtf_, &ev, &info), 0);
    ASSERT_EQ(ev.sLogInfoPresent, 1) << "logging is on: every event carries its packet";
    ASSERT_NE(info.nLogBufferAppsAddr, 0u);
    // The client reads the packet where the application processor sees the ring.
    const uint8_t *pkt = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(info.nLogBufferAppsAddr));
    logdump::Packet p;
    std::string error;
    ASSERT_TRUE(logdump::decode(pkt, info.nLogBufferSize, &p, &error)) << error;
    EXPECT_EQ(p.length, info.nLogBufferSize);
    EXPECT_EQ(p.frameId, ev.sTouchEvent.frameID);
    EXPECT_EQ(p.rows, static_cast<uint32_t>(kRows));
    EXPECT_EQ(p.columns, static_cast<uint32_t>(kCols));
    EXPECT_EQ(p.frame.itemId, 2u) << "mutual frames";
    EXPECT_EQ(p.frame.samples.size(), static_cast<size_t>(kLines * kCols));
    EXPECT_EQ(p.touchCount, static_cast<uint32_t>(ev.sTouchEvent.sTouchOutput.frame[0].numTouch));
    EXPECT_EQ(p.visSize, 3632u) << "the library's packet follows";
    if (k > 0) {
      EXPECT_EQ(ev.sTouchEvent.frameID, lastId + 1) << "no frame is dropped";
      EXPECT_EQ(p.sequence, lastSeq + 1) << "consecutive frames, consecutive packets";
    }
    lastSeq = p.sequence;
    lastId = ev.sTouchEvent.frameID;
    last = p;
  }
  StopStepper();
  ASSERT_EQ(touch_client_ORVA_Stop(conn_, dtf_), 0);

  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  std::string error;
  ASSERT_TRUE(logdump::write_heat_map(dir.file("frame.png"), last, last.frame, &error)) << error;
  Rgb img;
  ASSERT_TRUE(ReadPng(dir.file("frame.png"), &img));
  logdump_test::ExpectOneBrightSpotAt(img, kRows, kCols, kFingerRow, kFingerCol);

  ASSERT_EQ(touch_client_ORVA_DeInit(conn_, dtf_), 0);
  ASSERT_EQ(touch_client_ORVA_CloseSys(conn_, dtf_), 0);
}

}  // namespace
