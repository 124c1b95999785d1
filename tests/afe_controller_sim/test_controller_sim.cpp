// The controller end to end on the simulated panel, through the real chip driver and HAL, in
// virtual time. The test plays the framework: the client's calls, and the frame thread's part
// (fetch, idle frames to the detector, the auto wake-up's forced baseline read).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "orva_afe_interface.h"
#include "orva_api.h"
#include "orva_handle.h"
#include "palpa_context.h"
#include "sim_fetch.h"
#include "sim_rig.h"

namespace {

const uint64_t kMs = 1000000;
const int kRows = 21, kCols = 40, kFrameRows = 24;

class ControllerSimTest : public ::testing::Test {
 protected:
  // The rig with a finger at node (row, col) from downMs to upMs; a handle with node-unit
  // display geometry (a pixel per node, half a node in), so the detector reports nodes.
  void Start(int row, int col, double downMs, double upMs) {
    sim::RigOptions o;
    o.scenario = sim::Scenario();
    o.scenario.duration_ms = 60000;
    const double px = o.scenario.panel.display_w / kCols, py = o.scenario.panel.display_h / kRows;
    o.scenario.add_contact(sim::ContactKind::Finger, 9.0, 1.0).at(downMs, (col + 0.5) * px, (row + 0.5) * py).lift(upMs);
    rig_ = std::make_unique<sim::Rig>(o);
    h_ = new OrvaHandle();
    vexa_cfg_geometry &g = h_->vexaConfig.geometry;
    g.pixelPitchX = g.pixelPitchY = g.sensorPitchX = g.sensorPitchY = 4000;
    g.sensorOffsetX = g.sensorOffsetY = 2000;
    ASSERT_EQ(MM_SignalQ_Create(&h_->threadSignalQ), 0);
    ASSERT_EQ(mm::create_signals(h_->threadSignalQ, h_->threadSignals, ORVA_THREAD_SIGNAL_COUNT,
                                 [](MM_Signal *, int i) { return ORVA_SIGNAL_VALUE(i); }),
              -1);
  }

  void TearDown() override {
    if (h_ && h_->pAfeParams) {
      if (g_afe_state == AFE_HAL_STATE_NORMAL) (void)OrvaAfe_Stop(h_);
      EXPECT_EQ(OrvaAfe_DeInit(h_), 0u);
      EXPECT_EQ(OrvaAfe_Close(h_), 0u);
    }
    if (h_) {
      mm::release_signals(h_->threadSignals, ORVA_THREAD_SIGNAL_COUNT);
      mm::release_queue(&h_->threadSignalQ);
      delete h_;
    }
    rig_.reset();
    EXPECT_EQ(g_afe_state, AFE_HAL_STATE_CLOSED);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  // One frame as the frame thread fetches it.
  uint8_t Fetch(int maxScans = 200) {
    return static_cast<uint8_t>(ts_test::FetchWhileScanning([this] { return OrvaAfe_GetFrame(h_); },
                                                            [this] { return rig_->scan_period_ns(); }, maxScans,
                                                            [] { afe_hal_suspend(); }));
  }
  const afe_hal_frame &F() const { return *h_->pCurFrame; }
  OrvaAfe_Params &A() { return *h_->pAfeParams; }
  palpa_context *Detector() { return static_cast<palpa_context *>(A().palpaHandle); }
  std::vector<int16_t> Image() const { return std::vector<int16_t>(F().pImage, F().pImage + kFrameRows * kCols); }
  std::vector<int16_t> DetectorBaseline() {
    std::vector<int16_t> b(kFrameRows * kCols);
    EXPECT_EQ(palpa_get_baseline(A().palpaHandle, b.data()), 0);
    return b;
  }
  enum class Pass { Skipped, Idle, Woke, Mutual };
  // The frame thread's part of one frame as far as the controller goes: the noise rows behind
  // the image; the first frame of a new operating point (the first idle frame is not
  // processed); in the idle mode the detector, or the auto wake-up with its baseline read.
  Pass FrameThread() {
    afe_hal_frame &f = *h_->pCurFrame;
    std::memcpy(f.pImage + kRows * kCols, f.pNoise, (kFrameRows - kRows) * kCols * sizeof(int16_t));
    if (f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH) {
      EXPECT_EQ(OrvaAfe_UpdateAFEHALCurrOpt(h_), 0u);
      if (OrvaAfe_getModeChangeRequested(h_) & 1) {
        OrvaAfe_setModeChangeRequested(h_, 0);
        if (OrvaAfe_getAFEModeRequested(h_) == ORVA_AFE_MODE_ACTIVE_SELF) return Pass::Skipped;
      }
    }
    if (OrvaAfe_getAFECurMode(h_) != ORVA_AFE_MODE_ACTIVE_SELF) return Pass::Mutual;
    if (f.flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL) {
      OrvaAfe_forceSetAFECurMode(h_, ORVA_AFE_MODE_ACTIVE_MUTUAL);
      OrvaAfe_forceSetAFEModeRequested(h_, ORVA_AFE_MODE_ACTIVE_MUTUAL);
      EXPECT_EQ(OrvaAfe_ForceGetBaseline(h_), 0u);
      EXPECT_EQ(OrvaAfe_UpdateAFEHALCurrOpt(h_), 0u);
      return Pass::Woke;
    }
    EXPECT_EQ(OrvaAfe_ProcessIdleFrame(h_), 0u);
    return Pass::Idle;
  }
  // What the chip delivers as it moves to the idle scan: the scan under way when the idle
  // point was written is still mutual; then the idle point's first frame, which is not
  // processed; the report of the scan under way when the chip was armed is refused.
  void IntoTheIdleScan() {
    ASSERT_EQ(Fetch(), 0);
    EXPECT_EQ(F().scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
    EXPECT_EQ(F().flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
    ASSERT_EQ(Fetch(), 0);
    EXPECT_EQ(F().scanMode, AFE_HAL_SCAN_MODE_SELF);
    ASSERT_EQ(FrameThread(), Pass::Skipped) << "the first idle frame is not processed";
    EXPECT_EQ(Fetch(), ORVA_AFE_FRAME_RETRY);
  }
  // n mutual frames, all delivered.
  void MutualFrames(int n) {
    for (int i = 0; i < n; ++i) {
      ASSERT_EQ(Fetch(), 0) << i;
      ASSERT_EQ(F().scanMode, AFE_HAL_SCAN_MODE_MUTUAL) << i;
      ASSERT_EQ(FrameThread(), Pass::Mutual) << i;
    }
  }
  // Node of the largest difference a - b over the sensor rows.
  static std::pair<int, int> Peak(const std::vector<int16_t> &a, const std::vector<int16_t> &b) {
    int best = -100000, r = -1, c = -1;
    for (int i = 0; i < kRows * kCols; ++i)
      if (a[i] - b[i] > best) {
        best = a[i] - b[i];
        r = i / kCols;
        c = i % kCols;
      }
    return {r, c};
  }
  bool JobRaised() {
    MM_Signal_Set(h_->threadSignals[SYNC_SIGNAL]);
    uintptr_t v = 0;
    MM_SignalQ_Wait(h_->threadSignalQ, &v);
    if (v != ORVA_SIGNAL_VALUE(JOB_SIGNAL)) return false;
    MM_SignalQ_Wait(h_->threadSignalQ, &v);
    return true;
  }

  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  std::unique_ptr<sim::Rig> rig_;
  OrvaHandle *h_ = nullptr;
};

// Open, start, frames; idle entry with every idle frame to the detector, which keeps its
// baseline; a finger wakes the chip and the idle baseline is handed back; stop and start
// again; stop, de-initialise, initialise and start deliver frames again.
TEST_F(ControllerSimTest, LifecycleIdleAndWakeUpOnTheSimulatedPanel) {
  const int row = 10, col = 20;
  Start(row, col, 4500, 8000);
  ASSERT_EQ(OrvaAfe_Open(h_), 0u);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_OPENED);
  EXPECT_EQ(h_->afeHwCap.txLines, kRows);
  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  EXPECT_TRUE(JobRaised());
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_NORMAL);
  ASSERT_EQ(Fetch(), 0);
  EXPECT_NE(F().flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u) << "the start-up point is in effect";
  EXPECT_EQ(FrameThread(), Pass::Mutual);
  MutualFrames(10);

  // Idle entry: the last mutual image becomes the detector's baseline.
  const std::vector<int16_t> lastMutual = Image();
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, ORVA_AFE_MODE_ACTIVE_SELF), 0u);
  EXPECT_EQ(DetectorBaseline(), lastMutual);
  IntoTheIdleScan();
  int idleFrames = 0;
  std::vector<int16_t> lastIdle;
  for (;;) {
    ASSERT_LT(host_clock_now_ns(), 7000 * kMs) << "the finger never woke the chip";
    ASSERT_EQ(Fetch(), 0);
    const Pass p = FrameThread();
    if (p == Pass::Woke) break;
    ASSERT_EQ(p, Pass::Idle);
    ++idleFrames;
    lastIdle = Image();
    EXPECT_EQ(F().scanMode, AFE_HAL_SCAN_MODE_SELF);
    EXPECT_EQ(Detector()->output->count, 0) << "no finger before it comes down";
  }
  EXPECT_GE(idleFrames, 3) << "about one report a second until the finger comes down";
  EXPECT_EQ(Detector()->framesWithoutFingers, idleFrames) << "the detector saw every idle frame";
  EXPECT_LT(host_clock_now_ns(), 4600 * kMs) << "a wake-up within a few scans of the touch";
  // The detector's baseline followed the idle frames: it lies nearer the last of them than
  // the mutual image it started from. The wake-up hands it back.
  const std::vector<int16_t> kept = DetectorBaseline();
  long fromKept = 0, fromMutual = 0;
  for (int i = 0; i < kRows * kCols; ++i) {
    fromKept += std::abs(kept[i] - lastIdle[i]);
    fromMutual += std::abs(lastMutual[i] - lastIdle[i]);
  }
  EXPECT_LT(fromKept, fromMutual);
  EXPECT_EQ(A().curMode, ORVA_AFE_MODE_ACTIVE_MUTUAL);
  EXPECT_EQ(A().currentOpPt.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  const std::vector<int16_t> handed(F().pBaseline, F().pBaseline + kFrameRows * kCols);
  EXPECT_EQ(handed, kept);
  // Seeded with it, the touch stands out at its node.
  EXPECT_EQ(Peak(Image(), handed), std::make_pair(row, col));
  MutualFrames(5);

  // Stop and start again: the HAL is suspended and resumed.
  ASSERT_EQ(OrvaAfe_Stop(h_), 0u);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_STANDBY);
  EXPECT_EQ(A().curMode, ORVA_AFE_MODE_STOPPED);
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_NORMAL);
  EXPECT_EQ(afeSuspendReVO, 1);
  MutualFrames(5);

  // Stop, de-initialise, initialise, start: the HAL is initialised anew and scans.
  ASSERT_EQ(OrvaAfe_Stop(h_), 0u);
  ASSERT_EQ(OrvaAfe_DeInit(h_), 0u);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_OPENED);
  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_NORMAL);
  ASSERT_EQ(Fetch(), 0);
  EXPECT_NE(F().flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(FrameThread(), Pass::Mutual);
  MutualFrames(5);
}

// The detector on the idle frames the chip reports: a finger that does not trip the chip's
// own wake-up (its threshold raised out of reach) is found at the node the scenario put it,
// and keeps its id.
TEST_F(ControllerSimTest, DetectorFindsTheFingerOnIdleFrames) {
  const int row = 8, col = 25;
  Start(row, col, 2500, 20000);
  ASSERT_EQ(OrvaAfe_Open(h_), 0u);
  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  A().selfOpPt.fingerThreshold = 0xFFFF;
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  MutualFrames(10);
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, ORVA_AFE_MODE_ACTIVE_SELF), 0u);
  IntoTheIdleScan();
  int found = 0;
  while (host_clock_now_ns() < 7000 * kMs) {
    ASSERT_EQ(Fetch(), 0);
    const Pass p = FrameThread();
    ASSERT_EQ(p, Pass::Idle) << "the chip must stay idle";
    const palpa_output &out = *Detector()->output;
    if (host_clock_now_ns() < 2500 * kMs) {
      EXPECT_EQ(out.count, 0);
      continue;
    }
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.fingers[0].id, 0);
    EXPECT_EQ(out.fingers[0].x, col);
    EXPECT_EQ(out.fingers[0].y, row);
    ++found;
  }
  EXPECT_GE(found, 3);
}

// The framework reaches the real controller: opening opens the HAL on the panel, the
// controller's initialisation creates the detector without touching the AFE, and closing
// releases everything.
TEST(ControllerInTheFramework, OpenInitialiseAndClose) {
  ts_test::HeapTracking heap;
  ts_test::LogCapture log;
  sim::Rig rig;
  OrvaHandle *p = nullptr;
  ASSERT_EQ(Orva_Open(nullptr, &p), 0);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_OPENED);
  ASSERT_NE(p->pAfeParams, nullptr);
  EXPECT_EQ(p->afeHwCap.rxLines, kCols);
  EXPECT_EQ(p->afeHwCap.numNoiseUnit, kFrameRows - kRows);
  const bool initialised = Orva_Init(p, nullptr) == 0;
  EXPECT_EQ(log.count("Orva_Init() : OrvaAfe_Init failed"), 0u);
  EXPECT_NE(p->pAfeParams->palpaHandle, nullptr);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_OPENED) << "initialising does not start the AFE";
  if (initialised) {
    EXPECT_EQ(Orva_DeInit(p), 0);
  }
  EXPECT_EQ(Orva_Close(p), 0);
  EXPECT_EQ(g_afe_state, AFE_HAL_STATE_CLOSED);
  rig.stop();
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
