// The stroke user case inside the engine, driven as the client drives it through the remote
// interface. Frames reach the engine through the framework's frame-data callback path; the
// touches they carry are the true contacts of scenarios on the simulated panel, sampled once
// a frame (the framework's frame loop and its touch detection and tracking do not exist
// yet, so the scenario's contacts stand in for what tracking would report).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "HmmTrainer.h"
#include "MMOSAL.h"
#include "ModelStore.h"
#include "aueStroke.h"
#include "aue_callback_path.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "cfgimage_builder.h"
#include "host_clock.h"
#include "log_capture.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "selka.h"
#include "sim_panel.h"
#include "stroke_support.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"
#include "touch_handle.h"

namespace {

using namespace stroke_test;

constexpr int kRows = 21, kCols = 40;
constexpr double kFrameMs = 1000.0 / 30;  // the configured frame rate
const char kUndetected[] = "runUcStroke: One gesture is completed but, can't be detected";

// Every value the stroke user case reads, as the client sends them in the AUE sub-packet.
std::vector<uint8_t> StrokeImage() {
  const std::string entries = R"(
    u32 0x0 = 1  u32 0x1 = 0
    bool 0x100 = false  i32 0x101 = 3  i32 0x102 = 3000  i32 0x103 = 100  i32 0x105 = 30  i32 0x104 = 300
    i32 0x106 = 10  f32 0x107 = 0  f32 0x109 = 0.3  f32 0x108 = 0.3  i32 0x10A = 200  f32 0x10B = 1000
    f32 0x10C = 10  f32 0x10D = 0  i32 0x10E = 1
    array 0x110 i32 [4 3 3 3 3 3 4 1 4 4 1 4]  array 0x111 i32 [1 1 1 1 1 1 1 1 1 1 1 1]
    array 0x10F f32 [0.03 0.03 0.03 0.03 0.03 0.03 0.03 0.03 0.03 0.03 0.03 0.03]
    array 0x113 i32 [3 3 3 3 3]  array 0x114 i32 [1 1 1 1 1]  array 0x112 f32 [0.03 0.03 0.03 0.03 0.03]
    array 0x116 i32 [3 3 3 3 3]  array 0x117 i32 [1 1 1 1 1]  array 0x115 f32 [0.03 0.03 0.03 0.03 0.03]
    array 0x11F i32 [3 3 3 3 3]  array 0x120 i32 [1 1 1 1 1]  array 0x11E f32 [0.03 0.03 0.03 0.03 0.03]
    array 0x122 i32 [3 3 3 3 3]  array 0x123 i32 [1 1 1 1 1]  array 0x121 f32 [0.03 0.03 0.03 0.03 0.03]
  )";
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_TRUE(cfgimage::Build("packet 'CfgP' { subpacket 0x43152511 {" + entries + "} }", "aue", &image, &error))
      << error;
  return image;
}

// A finger's taps and strokes on the simulated panel.
struct Drawing {
  sim::Scenario scenario;
  Drawing() {
    scenario.duration_ms = 10000;
    scenario.panel = sim::PanelConfig::ideal();
  }
  Drawing &Tap(double downMs, double upMs, double x, double y) {
    scenario.add_contact(sim::ContactKind::Finger, 8.0, 1.0).at(downMs, x, y).lift(upMs);
    return *this;
  }
  // One stroke through the points, a frame apart.
  Drawing &Stroke(double downMs, const std::vector<fixedclass::Point> &pts) {
    sim::ContactSpec &c = scenario.add_contact(sim::ContactKind::Finger, 8.0, 1.0);
    for (size_t i = 0; i < pts.size(); ++i) c.at(downMs + kFrameMs * static_cast<double>(i), pts[i].x, pts[i].y);
    c.lift(downMs + kFrameMs * (static_cast<double>(pts.size()) - 0.5));
    return *this;
  }
};

class StrokeEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_virtual(1);
    ts_test::ResetAueHost();
    MM_Memory_InitializeCheckPoint();
    baseThreads_ = selka_host_live_threads();
    HMM_SeedRandom(3);

    fwk_ = ts_test::NewCallbackFramework(kRows, kCols, delta_, ttwPoints_, 7);
    ASSERT_NE(fwk_, nullptr);
    ASSERT_EQ(touch_client_open(&conn_), 0);
    fwkId_ = touch_handle_add(TOUCH_HANDLE_FWK, fwk_, conn_);

    /* The client's calling order up to detection. */
    const Calyx_Touch_AueInfVer ver = {1, 0};
    ASSERT_EQ(touch_client_AUE_OpenSys(conn_, &ver, fwkId_, &aue_), 0);
    const Calyx_Touch_AueInitParams dims = {kRows, kCols};
    ASSERT_EQ(touch_client_AUE_Init(conn_, aue_, &dims), 0);
    const std::vector<uint8_t> image = StrokeImage();
    ASSERT_EQ(touch_client_AUE_UcInit(conn_, 0, aue_, image.data(), static_cast<uint32_t>(image.size()), &uc_), 0);
    uint32_t size = 0, count = 0;
    ASSERT_EQ(touch_client_AUE_UcGetModelInfo(conn_, uc_, &size, &count, &appsAddr_), 0);
    ASSERT_EQ(size, 7520u);
    ASSERT_EQ(count, 1u);
    uint8_t unused[4] = {};
    ASSERT_EQ(touch_client_AUE_UcSetModel(conn_, uc_, unused, sizeof unused, 1), 0);
  }

  void TearDown() override {
    EXPECT_EQ(touch_client_AUE_UcDeInit(conn_, uc_), 0);
    EXPECT_EQ(touch_client_AUE_DeInit(conn_, aue_), 0);
    EXPECT_EQ(touch_client_AUE_CloseSys(conn_, aue_), 0);
    touch_handle_remove(TOUCH_HANDLE_FWK, fwkId_, conn_);
    touch_client_close(conn_);
    EXPECT_EQ(fwk_->cbRegistered, 0);
    ts_test::FreeCallbackFramework(fwk_);
    EXPECT_EQ(pModelBuf, nullptr);
    EXPECT_EQ(mm_host_tracked_blocks(), 0u);
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_);
    MM_Memory_ReleaseCheckPoint();
    touch_platform_close();
    host_clock_set_virtual(0);
  }

  AueStrokeCollectContext *Collector() {
    auto *c = static_cast<AueContext *>(touch_handle_get(TOUCH_HANDLE_AUE, aue_, conn_));
    return static_cast<AueStrokeContext *>(static_cast<void *>(c->pUcCtx[0]))->pCollect;
  }
  AueContext *Engine() { return static_cast<AueContext *>(touch_handle_get(TOUCH_HANDLE_AUE, aue_, conn_)); }

  // What the collector has taken in so far: every frame it does not ignore changes it.
  std::vector<uint32_t> Progress() {
    AueContext *e = Engine();
    MM_CriticalSection_Enter(e->mLock);
    const AueStrokeCollectContext *c = Collector();
    std::vector<uint32_t> k = {c->state, c->gestureSamples, c->gapFrames, c->strokeIndex, c->strokeSamples};
    MM_CriticalSection_Leave(e->mLock);
    return k;
  }

  // Spins (real time, no sleep) until done() or 20 s have passed.
  template <class F>
  bool WaitFor(F done) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      std::this_thread::yield();
    }
    return true;
  }

  // One frame through the framework's callback path, as the frame thread hands it over, and
  // the engine thread's run on it. The engine copies a frame only once the run on the one
  // before has ended; a test must also not hand over the next before the run has started.
  void Frame(const std::vector<sim::TrueContact> &touches, uint16_t flags = 0x1F) {
    sTouchEvent &ev = fwk_->eventInProgress.event;
    std::memset(&ev, 0, sizeof ev);
    ev.sTouchOutput.numFrame = 1;
    OrvaTouchFrame &f = ev.sTouchOutput.frame[0];
    f.numTouch = static_cast<int32_t>(touches.size());
    f.hasTouch = touches.empty() ? 0 : 1;
    for (size_t i = 0; i < touches.size() && i < 10; ++i) {
      f.pt[i].id = touches[i].id;
      f.pt[i].x = static_cast<int32_t>(std::lround(touches[i].x_px));
      f.pt[i].y = static_cast<int32_t>(std::lround(touches[i].y_px));
    }
    fwk_->OrvaAUEInfo.aueFlags = flags;
    const std::vector<uint32_t> before = Progress();
    const bool ignored = before[0] == AUE_STROKE_COLLECT_IDLE && touches.empty();
    ASSERT_EQ(OrvaThread_ExecuteCallback(fwk_), 0u);
    if (!ignored) {
      ASSERT_TRUE(WaitFor([&] { return Progress() != before; })) << "the engine did not run the frame";
    }
  }

  // The scenario's contacts frame by frame over [fromMs, toMs).
  void Play(const Drawing &d, double fromMs, double toMs) {
    const sim::Panel panel(d.scenario);
    for (double t = fromMs; t < toMs; t += kFrameMs) {
      Frame(panel.truth(static_cast<uint64_t>(t * 1e6)));
      if (HasFailure()) return;
    }
  }

  // A client thread waiting for the stroke user case's next event.
  struct Fetch {
    std::thread thread;
    std::atomic<bool> done{false};
    int result = -1;
    uint32_t uc = 99;
    std::vector<uint8_t> payload = std::vector<uint8_t>(AUE_STROKE_EVENT_SIZE);
    Calyx_Touch_BufInfo info{};
    AueStrokeEvent Event() const {
      AueStrokeEvent e;
      std::memcpy(&e, payload.data(), sizeof e);
      return e;
    }
  };
  void StartFetch(Fetch &f) {
    f.thread = std::thread([this, &f] {
      f.result = touch_client_AUE_GetEvent(conn_, aue_, 0, &f.uc, f.payload.data(),
                                           static_cast<uint32_t>(f.payload.size()), &f.info);
      f.done = true;
    });
    /* Waiting in the engine before the first frame. */
    ASSERT_TRUE(WaitFor([&] {
      MM_CriticalSection_Enter(Engine()->gateLock);
      const uint32_t w = Engine()->eventSlot[0].waiters;
      MM_CriticalSection_Leave(Engine()->gateLock);
      return w > 0;
    }));
  }
  // The fetch has returned, or the detection stop makes it return.
  bool FinishFetch(Fetch &f) {
    const bool returned = WaitFor([&] { return f.done.load(); });
    if (!returned) touch_client_AUE_UcStopDetect(conn_, uc_);
    f.thread.join();
    return returned;
  }

  ts_test::LogCapture log_;
  uint64_t conn_ = 0;
  uint32_t fwkId_ = 0, aue_ = 0, uc_ = 0;
  uint64_t appsAddr_ = 0;
  OrvaHandle *fwk_ = nullptr;
  int16_t delta_[kRows * kCols] = {};
  uint16_t ttwPoints_[300] = {};
  int baseThreads_ = 0;
};

TEST_F(StrokeEngine, ADoubleTapOnThePanelReachesTheClientAs0x101WithBothTaps) {
  Drawing d;
  d.Tap(100, 230, 600, 500).Tap(400, 530, 606, 497);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc_), 0);
  Fetch f;
  StartFetch(f);
  Play(d, 0, 700);
  ASSERT_TRUE(FinishFetch(f));
  ASSERT_EQ(f.result, 0);
  EXPECT_EQ(f.uc, 0u);
  const AueStrokeEvent ev = f.Event();
  EXPECT_EQ(ev.gestureCode, 0x101u);
  ASSERT_EQ(ev.strokes.numStrokes, 2u);
  const uint32_t n0 = ev.strokes.numPoints[0], n1 = ev.strokes.numPoints[1];
  EXPECT_GE(n0, 3u);
  EXPECT_GE(n1, 3u);
  EXPECT_EQ(ev.strokes.points[0][0], 600);
  EXPECT_EQ(ev.strokes.points[0][1], 500);
  EXPECT_EQ(ev.strokes.points[n0][0], 606);
  EXPECT_EQ(ev.strokes.points[n0 + n1 - 1][1], 497);
  EXPECT_EQ(log_.count("runUcStroke: One gesture detected: 257"), 1u);
  /* The event comes with the user case's model buffer. */
  EXPECT_EQ(f.info.nBufferAppsAddr, appsAddr_);
  EXPECT_EQ(f.info.nBufferSize, 8192u);
  EXPECT_EQ(touch_client_AUE_UcStopDetect(conn_, uc_), 0);
}

TEST_F(StrokeEngine, ADrawnSymbolAndATrainedGestureAreRecognisedAndTheModelIsInTheClientsBuffer) {
  /* Training through the remote interface writes slot 0 into the shared buffer. */
  const std::vector<uint8_t> training = Training(CustomSamples(Custom::Triangle, 2));
  uint32_t code = 0;
  uint8_t unused[4] = {};
  ASSERT_EQ(touch_client_AUE_UcAddSymbol(conn_, uc_, training.data(), static_cast<uint32_t>(training.size()), &code,
                                         unused, sizeof unused),
            0);
  EXPECT_EQ(code, 0x201u);
  const auto *model = reinterpret_cast<const TrainedModelType *>(static_cast<uintptr_t>(appsAddr_));
  EXPECT_EQ(model->defined[0], 1);
  EXPECT_EQ(model->arc[0].numStrokes, 1);

  fixedclass::Rng rng(8);
  const std::vector<fixedclass::Point> z = fixedclass::DrawClass(5, rng);
  fixedclass::Rng tri(102);
  const std::vector<fixedclass::Point> triangle = DrawCustom(Custom::Triangle, tri)[0];
  Drawing d;
  d.Stroke(100, z).Stroke(6000, triangle);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc_), 0);
  const struct {
    double from, to;
    uint32_t code;
  } gestures[] = {{0, 5000, 0x112}, {5000, 10000, 0x201}};
  for (const auto &g : gestures) {
    Fetch f;
    StartFetch(f);
    Play(d, g.from, g.to);
    ASSERT_TRUE(FinishFetch(f)) << std::hex << g.code;
    ASSERT_EQ(f.result, 0);
    EXPECT_EQ(f.Event().gestureCode, g.code);
    EXPECT_EQ(f.Event().strokes.numStrokes, 1u);
  }
  EXPECT_EQ(touch_client_AUE_UcStopDetect(conn_, uc_), 0);
}

TEST_F(StrokeEngine, AnUnrecognisedTouchToWakeBatchSendsNoEvent) {
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc_), 0);
  Fetch f;
  StartFetch(f);
  /* A scribble the controller recorded while the screen was off, in its 1/128 node units. */
  const uint16_t points[][2] = {{640, 640}, {2560, 1280}, {1280, 2560}, {3840, 640}};
  std::memcpy(ttwPoints_, points, sizeof points);
  fwk_->OrvaAUEInfo.numStrokes = 1;
  fwk_->OrvaAUEInfo.numPointsPerStroke[0] = 4;
  fwk_->OrvaAUEInfo.aueFlags = 0x40;
  std::memset(&fwk_->eventInProgress.event, 0, sizeof fwk_->eventInProgress.event);
  ASSERT_EQ(OrvaThread_ExecuteCallback(fwk_), 0u);
  ASSERT_TRUE(WaitFor([&] { return log_.count(kUndetected) == 1; }));
  /* Nothing was posted: the stop is what the waiting client gets. */
  EXPECT_FALSE(f.done.load());
  EXPECT_EQ(touch_client_AUE_UcStopDetect(conn_, uc_), 0);
  ASSERT_TRUE(FinishFetch(f));
  EXPECT_EQ(f.result, 1);
}

}  // namespace
