// The frame loop's side roads on the simulated panel, through the remote interface with the
// real framework, library, AFE controller, idle detector, HAL and chip driver, in virtual time:
// the idle scan and the finger that wakes it, a discharge that stops the controller, one that
// also leaves it deaf for a while, and charger noise that a frequency search escapes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "default_config.h"
#include "env_gov.h"
#include "host_clock.h"
#include "log_capture.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "palpa.h"
#include "selka.h"
#include "sim_rig.h"
#include "sim_scenario.h"
#include "sim_threads.h"
#include "stack_client.h"
#include "touch_driver_host.h"
#include "touch_handle.h"
#include "vexa_signal_conditioning.h"
#include "watchdog.h"

namespace {

const int kSettleMs = 20000;
const int kNodes = 21 * 40;

/* ---------------------------------------------------------------- the library's requests */

/* Stands in for the environment governor's search with a script of the library's output: on
 * its 10th mutual frame it asks for a survey of the four frequencies of the shorter interval,
 * measures each noise-sensing frame as the largest noise sample, and asks for the quietest
 * (the first of equals). */
struct ScriptedGovernor {
  std::mutex m;
  bool enabled = false;
  int mutualFrames = 0;
  enum { kWaiting, kMeasuring, kMoved } state = kWaiting;
  std::vector<uint16_t> order{0, 1, 2, 3};
  std::map<uint16_t, int32_t> metric;
  int chosen = -1;

  void reset(bool on) {
    std::lock_guard<std::mutex> lk(m);
    enabled = on;
    mutualFrames = 0;
    state = kWaiting;
    metric.clear();
    chosen = -1;
  }
} g_gov;

}  // namespace

/* Linked in place of the library's own step (the link wraps it), whichever unit defines that. */
extern "C" int32_t __wrap_env_gov_process(env_gov_state *, env_gov_frame_info *info, vexa_afe_request *req) {
  req->hold = 0;
  req->afe_setting_requested = 0;
  req->frame_tag = info->frameByte;
  std::lock_guard<std::mutex> lk(g_gov.m);
  if (!g_gov.enabled) return 0;
  if (g_gov.state == ScriptedGovernor::kWaiting && info->frameType == VEXA_FRAME_TYPE_MUTUAL &&
      ++g_gov.mutualFrames == 10) {
    req->afe_setting_requested = 1;
    req->scan_mode = VEXA_SCAN_MODE_NOISE_SENSING;
    req->freqIndex = g_gov.order[0];
    req->candidate_count = static_cast<uint16_t>(g_gov.order.size());
    for (size_t i = 0; i < g_gov.order.size(); ++i) req->candidates[i] = g_gov.order[i];
    g_gov.state = ScriptedGovernor::kMeasuring;
  } else if (g_gov.state == ScriptedGovernor::kMeasuring && info->frameType == VEXA_FRAME_TYPE_NOISE_SENSING) {
    int32_t worst = 0;
    for (int i = 0; i < info->rows * info->columns; ++i) worst = std::max(worst, std::abs(int32_t{info->noiseSamples[i]}));
    g_gov.metric[info->opPointIndex] = worst;
    if (g_gov.metric.size() == g_gov.order.size()) {
      uint16_t best = g_gov.order[0];
      for (uint16_t k : g_gov.order)
        if (g_gov.metric[k] < g_gov.metric[best]) best = k;
      g_gov.chosen = best;
      req->afe_setting_requested = 1;
      req->scan_mode = VEXA_SCAN_MODE_MUTUAL;
      req->freqIndex = best;
      g_gov.state = ScriptedGovernor::kMoved;
    }
  }
  return 0;
}

namespace {

/* ---------------------------------------------------------------- the stack on the panel */

/* One frame that reached the frame-data callback. */
struct Seen {
  uint32_t frameId = 0;
  bool idle = false;   /* the sub-state was the idle one */
  bool active = false; /* an output frame with a touch or dropped */
  double ms = 0;       /* panel time */
};

/* The wake-up frame's view of the baselines. */
struct Wake {
  bool seen = false;
  std::vector<int16_t> seed, detector;
  std::vector<int32_t> library;
  uint16_t baselineToLog = 0;
};

class OnThePanel : public ::testing::Test {
 protected:
  void TearDown() override {
    if (!conn_) return;
    if (fetcher_.joinable()) Stop();
    g_gov.reset(false);
    ts_test::CloseStack(conn_, fwk_);
    rig_->stop();
    ts_test::ExpectNothingLeft(baseThreads_);
    rig_.reset();
  }

  /* The stack configured with the default image, on a panel playing the scenario. */
  void Open(const sim::Scenario &scenario, int32_t idleTimeoutMs) {
    ts_test::OpenStackOnScenario(scenario, &rig_, &conn_, &fwk_, &baseThreads_);
    if (HasFatalFailure()) return;
    h_ = static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, fwk_, conn_));
    ASSERT_NE(h_, nullptr);
    h_->fwkConfig.idleTimeoutMs = idleTimeoutMs;
    ASSERT_EQ(Orva_RegisterCallback(h_, Callback, this), 0);
  }

  /* Starts, with a thread that fetches the events up to the stop event. */
  void Start() {
    ASSERT_EQ(touch_client_ORVA_Start(conn_, fwk_), 0);
    fetcherTid_ = 0;
    fetcher_ = std::thread([this] {
      fetcherTid_ = sim::this_thread_id();
      for (;;) {
        Calyx_Touch_TouchEvent ev;
        Calyx_Touch_LogInfo info;
        if (touch_client_ORVA_GetTouchEvent(conn_, fwk_, &ev, &info) != 0) return;
        if (ev.sTouchEvent.frameID == ORVA_STOP_EVENT_FRAME_ID) return;
        std::lock_guard<std::mutex> lk(m_);
        ++events_;
      }
    });
    while (fetcherTid_ == 0) std::this_thread::yield();
  }

  /* One scan of the panel, once the stack has handed on the last one. */
  void Step() {
    std::vector<pid_t> quiet{fetcherTid_.load()};
    if (stopperTid_ != 0) quiet.push_back(stopperTid_);
    ASSERT_TRUE(sim::wait_stack_quiet(quiet, kSettleMs));
    host_clock_advance_ns(rig_->scan_period_ns());
  }
  /* Scans up to panel time ms. */
  void RunTo(double ms) {
    while (PanelMs() < ms) {
      Step();
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(sim::wait_stack_quiet({fetcherTid_.load()}, kSettleMs));
  }
  void Stop() {
    ASSERT_EQ(touch_client_ORVA_Stop(conn_, fwk_), 0);
    fetcher_.join();
  }

  double PanelMs() const { return (host_clock_now_ns() - rig_->start_ns()) / 1e6; }
  std::vector<Seen> SeenFrames() {
    std::lock_guard<std::mutex> lk(m_);
    return seen_;
  }

  static int32_t Callback(void *ctx, OrvaFrameDataRecord rec) {
    OnThePanel *t = static_cast<OnThePanel *>(ctx);
    Seen s;
    s.frameId = rec.sTouchEvent.frameID;
    s.idle = rec.bActiveIdle != 0;
    for (int k = 0; k < std::min(rec.sTouchEvent.sTouchOutput.numFrame, 5); ++k) {
      const OrvaTouchFrame &f = rec.sTouchEvent.sTouchOutput.frame[k];
      s.active = s.active || f.hasTouch || f.isDropFrame;
    }
    s.ms = t->PanelMs();
    std::lock_guard<std::mutex> lk(t->m_);
    /* The first frame after the idle scan: what the library was seeded with (this runs on the
     * frame thread, inside the pass of that frame). */
    if (!s.idle && !t->seen_.empty() && t->seen_.back().idle && !t->wake_.seen) {
      OrvaHandle *h = t->h_;
      const afe_hal_frame *f = h->pCurFrame;
      Wake &w = t->wake_;
      w.seen = true;
      w.seed.assign(f->pBaseline, f->pBaseline + kNodes);
      w.detector.resize(kNodes + 3 * 40);
      palpa_get_baseline(h->pAfeParams->palpaHandle, w.detector.data());
      w.detector.resize(kNodes);
      w.library.assign(baseline, baseline + kNodes);
      w.baselineToLog = f->baselineToLog;
    }
    t->seen_.push_back(s);
    return 0;
  }

  std::unique_ptr<sim::Rig> rig_;
  ts_test::Watchdog watchdog_{300, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  ts_test::LogCapture log_;
  uint64_t conn_ = 0;
  uint32_t fwk_ = 0;
  OrvaHandle *h_ = nullptr;
  int baseThreads_ = 0;
  std::thread fetcher_;
  std::atomic<pid_t> fetcherTid_{0};
  std::atomic<pid_t> stopperTid_{0};
  std::mutex m_;
  std::vector<Seen> seen_;
  Wake wake_;
  int events_ = 0;
};

sim::Scenario Parse(const char *text) {
  sim::Scenario s;
  std::string err;
  EXPECT_TRUE(sim::parse_scenario(text, &s, &err)) << err;
  return s;
}

/* ---------------------------------------------------------------- idle */

/* No touch: the idle scan begins once the touchless frames exceed 100 ms worth, once; idle
 * frames go to the idle detector and not to the callback; a finger wakes the chip, whose first
 * mutual frame is processed at once, with the library resumed on the detector's baseline. */
TEST_F(OnThePanel, TheIdleScanAndTheFingerThatWakesIt) {
  Open(Parse("scenario wake\nseed 3\nduration 900\ncontact finger 9 1\n  at 500 1000 540\n  up 800\n"), 100);
  uint32_t interval = 0;
  ASSERT_EQ(afe_hal_get_param(REPORT_INTERVAL, &interval), 0u);
  const size_t threshold = static_cast<size_t>(100 * (1000000 / interval) / 1000);
  Start();
  RunTo(480);
  std::vector<Seen> seen = SeenFrames();
  size_t entry = 0;
  while (entry < seen.size() && !seen[entry].idle) ++entry;
  ASSERT_LT(entry, seen.size()) << "the idle scan began";
  size_t touchless = 0;
  for (size_t i = entry + 1; i-- > 0 && !seen[i].active;) ++touchless;
  EXPECT_EQ(touchless, threshold + 1) << "the first frame beyond " << threshold;
  EXPECT_EQ(entry + 1, seen.size()) << "no frame reaches the callback while idle";
  EXPECT_EQ(log_.count("Changing ORVA sub-state to ACTIVE_IDLE"), 1u);
  EXPECT_TRUE(rig_->chip().stats().armed) << "the chip waits for a finger in its idle scan";
  const uint64_t reportedBefore = rig_->chip().stats().frames;

  RunTo(560);
  EXPECT_EQ(log_.count("Auto Transition, Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE"), 1u);
  EXPECT_GT(SeenFrames().size(), entry + 1);
  EXPECT_GT(rig_->chip().stats().frames, reportedBefore);
  Stop();
  std::lock_guard<std::mutex> lk(m_);
  ASSERT_TRUE(wake_.seen) << "the wake-up frame went through the library";
  EXPECT_EQ(wake_.seed, wake_.detector) << "the seed is the idle detector's baseline";
  int far = 0;
  for (int k = 0; k < kNodes; ++k) far += std::abs(wake_.library[k] - 2 * wake_.seed[k]) > 2 * 40;
  EXPECT_LT(far, kNodes / 20) << "the library's baseline starts from the seed";
  EXPECT_EQ(wake_.baselineToLog, 1);
}

/* ---------------------------------------------------------------- ESD */

/* The built-in discharge stops the controller: the chip driver's interrupt watchdog ends the
 * wait for a frame, the recovery restarts the AFE at its first trial, and frames come again. */
TEST_F(OnThePanel, AStoppedControllerIsRestartedThroughTheWatchdog) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("esd", &s));
  Open(s, -1);
  Start();
  RunTo(s.duration_ms);
  EXPECT_EQ(log_.count("AFE HAL returned FATAL error!"), 1u);
  EXPECT_EQ(log_.count("[ESD Recovery] Restarting AFE (Trial #0)"), 1u);
  EXPECT_EQ(log_.count("[ESD Recovery] AFE HAL Restart Failed"), 0u);
  EXPECT_EQ(log_.count("[ESD Recovery] Done"), 1u);
  const std::vector<Seen> seen = SeenFrames();
  const size_t after = static_cast<size_t>(
      std::count_if(seen.begin(), seen.end(), [](const Seen &f) { return f.ms > 800; }));
  EXPECT_GT(after, 20u) << "frames after the restart";
  EXPECT_EQ(h_->mSubState, ACTIVE_MUTUAL);
  Stop();
}

/* A controller deaf for 1.6 s after a discharge: three restarts fail, 500 ms apart, the fourth
 * succeeds, and the framework scans mutual again. */
TEST_F(OnThePanel, ADeafControllerIsRestartedAfterThreeFailedTrials) {
  struct Waits {
    std::mutex m;
    pid_t frameThread = 0;
    uint64_t last = 0;
    std::vector<uint64_t> longSteps; /* the frame thread's own clock steps of 100 ms or more */
    static void On(void *ctx, uint64_t now) {
      Waits *w = static_cast<Waits *>(ctx);
      std::lock_guard<std::mutex> lk(w->m);
      if (sim::this_thread_id() == w->frameThread && now - w->last >= 100000000ull) w->longSteps.push_back(now - w->last);
      w->last = now;
    }
  } waits;
  Open(Parse("scenario deaf\nseed 4\nduration 3000\nesd 400 3 dead 1600\n"), -1);
  waits.frameThread = sim::thread_named("CONTROLLER_TOUCH");
  waits.last = host_clock_now_ns();
  const int listener = host_clock_add_listener(Waits::On, &waits);
  Start();
  RunTo(3000);
  host_clock_remove_listener(listener);
  EXPECT_EQ(log_.count("[ESD Recovery] AFE HAL Restart Failed"), 3u);
  EXPECT_EQ(log_.count("[ESD Recovery] Restarting AFE (Trial #3)"), 1u);
  EXPECT_EQ(log_.count("[ESD Recovery] Done"), 1u);
  {
    std::lock_guard<std::mutex> lk(waits.m);
    ASSERT_EQ(waits.longSteps.size(), 3u);
    for (uint64_t s : waits.longSteps) EXPECT_NEAR(static_cast<double>(s), 500e6, 1000.0);
  }
  const std::vector<Seen> seen = SeenFrames();
  EXPECT_GT(std::count_if(seen.begin(), seen.end(), [](const Seen &f) { return f.ms > 2500; }), 10)
      << "frames again after the restart";
  EXPECT_EQ(h_->mSubState, ACTIVE_MUTUAL);
  Stop();
}

/* ---------------------------------------------------------------- frequency search */

uint32_t BurstKhz() {
  uint32_t f = 0;
  EXPECT_EQ(afe_hal_get_param(BURST_FREQ, &f), 0u);
  return f;
}

/* Charger noise at the start-up burst frequency: the library asks for a search, the framework
 * moves to 8,333 us index 0, surveys the four frequencies and settles on the library's answer,
 * a quiet one. */
TEST_F(OnThePanel, ChargerNoiseIsEscapedByASearch) {
  Open(Parse("scenario charger\nseed 5\nduration 800\nfreqnoise 0 -1 400 15 362\n"), -1);
  g_gov.reset(true);
  Start();
  const double noisyAtStart = rig_->panel()->freq_noise_at(BurstKhz(), host_clock_now_ns());
  EXPECT_GT(noisyAtStart, 100.0);
  RunTo(800);
  {
    std::lock_guard<std::mutex> lk(g_gov.m);
    ASSERT_EQ(g_gov.state, ScriptedGovernor::kMoved);
    ASSERT_EQ(g_gov.metric.size(), 4u);
    for (uint16_t k : {1, 2, 3}) EXPECT_LT(g_gov.metric[k] * 3, g_gov.metric[0]) << "index " << k << " is quiet";
    EXPECT_NE(g_gov.chosen, 0);
    uint32_t idx = 0, interval = 0;
    ASSERT_EQ(afe_hal_get_param(FREQ_IDX, &idx), 0u);
    ASSERT_EQ(afe_hal_get_param(SCAN_INTERVAL, &interval), 0u);
    EXPECT_EQ(static_cast<int>(idx), g_gov.chosen) << "the library's answer";
    EXPECT_EQ(interval, 8333u);
  }
  EXPECT_LT(rig_->panel()->freq_noise_at(BurstKhz(), host_clock_now_ns()), 1.0) << "a quiet frequency";
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation: Moving the AFE back to Active-Mutual with Index 0"), 1u);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation: Starting freq search,search order:"), 1u);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation() : Unable to do noise mitigation !!!"), 0u);
  EXPECT_EQ(h_->mSubState, ACTIVE_MUTUAL);
  EXPECT_EQ(afeBusyHeld, 0);
  Stop();
}

/* A stop asked for during the search waits until the search has moved the AFE. */
TEST_F(OnThePanel, AStopDuringASearchWaitsForIt) {
  Open(Parse("scenario charger\nseed 6\nduration 800\nfreqnoise 0 -1 400 15 362\n"), -1);
  g_gov.reset(true);
  Start();
  while (log_.count("OrvaThread_ExecuteNoiseMitigation: Moving the AFE back to Active-Mutual with Index 0") == 0) {
    Step();
    ASSERT_LT(PanelMs(), 800.0);
  }
  ASSERT_TRUE(sim::wait_stack_quiet({fetcherTid_.load()}, kSettleMs));
  ASSERT_NE(afeBusyHeld, 0) << "the search holds the afe-busy lock";
  /* What the search had done when the stop came through. */
  std::atomic<bool> stopped{false};
  int stateAtStop = -1, chosenAtStop = -1;
  uint32_t idxAtStop = 99;
  std::thread stopper([&] {
    stopperTid_ = sim::this_thread_id();
    EXPECT_EQ(touch_client_ORVA_Stop(conn_, fwk_), 0);
    {
      std::lock_guard<std::mutex> lk(g_gov.m);
      stateAtStop = g_gov.state;
      chosenAtStop = g_gov.chosen;
    }
    EXPECT_EQ(afe_hal_get_param(FREQ_IDX, &idxAtStop), 0u);
    stopped = true;
  });
  while (stopperTid_ == 0) std::this_thread::yield();
  while (!stopped) {
    /* The stop waits asleep while the frames of the search keep coming; its thread ends once
     * it came through (the watchdog ends a stack that never settles). */
    while (!stopped && !sim::wait_stack_quiet({stopperTid_.load()}, 100)) {
    }
    if (stopped) break;
    host_clock_advance_ns(rig_->scan_period_ns());
    ASSERT_LT(PanelMs(), 2000.0) << "the stop never came through";
  }
  stopper.join();
  stopperTid_ = 0;
  fetcher_.join();
  EXPECT_EQ(stateAtStop, ScriptedGovernor::kMoved) << "the search ended before the stop";
  EXPECT_NE(chosenAtStop, -1);
  EXPECT_EQ(static_cast<int>(idxAtStop), chosenAtStop) << "and the AFE was moved to the answer";
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation: Releasing afe busy lock!"), 1u);
  EXPECT_EQ(afeBusyHeld, 0);
}

}  // namespace
