// Enrolment and unlock of a simulated hand through the stack: the simulated panel behind the
// BU21150 chip driver and the AFE HAL in virtual time, the framework's frame-data callback
// path, and the engine and its hand-biometric user case driven through the remote interface
// as a client would, with its events fetched on a thread of their own.
//
// The framework's frame loop is not there yet, so the test stands in for it: each scan's
// frame comes from the HAL, its delta against the hand-free frames before the first hand goes
// into the framework record, and the event in progress says "touch without points" while a
// hand lies on the panel (what the touch pipeline reports for a hand).
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "aueHandBioTypes.h"
#include "aueInf.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "config_images.h"
#include "host_clock.h"
#include "hbEnroll.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "pym.h"
#include "sim_rig.h"
#include "touch_handle.h"

namespace {

constexpr int kTx = 21, kRx = 40;
constexpr uint64_t kMs = 1000000;
constexpr uint32_t kHandBio = 1;

// The hand user case at the panel's 120 frames per second: 40 x 21 nodes (the RX lines across
// the fingers), 4 mm pitch, 24 still frames, 36 frames a capture, 240 frames a run.
const char kHandParams[] =
    "u32 0x0 = 1  u32 0x1 = 0"
    "  u8 0x200 = 120  u16 0x201 = 40  u16 0x202 = 21  u16 0x203 = 200  u16 0x204 = 300"
    "  i16 0x205 = 50  u32 0x206 = 1  u32 0x207 = 4000  i32 0x208 = 40000  i32 0x209 = 40000"
    "  f32 0x20A = 0.5  u16 0x20B = 2500";

// Three people: finger lengths, joint creases and base creases of their own.
sim::HandShape person(int who) {
  sim::HandShape h;
  if (who == 1) {
    for (sim::HandFinger &f : h.fingers) f.creases = {{0.45, 0.35}, {0.75, 0.15}};
    h.fingers[0].length_mm = h.fingers[2].length_mm = 48;
    h.fingers[1].length_mm = 52;
    h.base_depth = 0.3;
  } else if (who == 2) {
    for (sim::HandFinger &f : h.fingers) f.creases = {{0.18, 0.4}, {0.4, 0.1}};
    h.fingers[0].length_mm = h.fingers[2].length_mm = 64;
    h.fingers[1].length_mm = 68;
    h.base_depth = 0.7;
  }
  return h;
}

// One hand laid on the panel: whose, when, and a little off the others (millimetres).
struct Placement {
  int who;
  double downMs, upMs, dxMm, dyMm;
};

const Placement kPlacements[] = {
    {0, 1000, 3000, 0, 0},       // enrolment, three captures of person 0
    {0, 4000, 6000, 0.3, 0.2},
    {0, 7000, 9000, -0.3, -0.2},
    {0, 10000, 13000, 0.2, -0.1},  // unlock: person 0, then the two others
    {1, 14000, 17000, 0, 0},
    {2, 18000, 21000, 0, 0},
};

sim::Scenario hands() {
  sim::Scenario s;
  s.name = "hands";
  s.seed = 3;
  s.duration_ms = 22000;
  for (const Placement &p : kPlacements) {
    sim::ContactSpec &c = s.add_contact(sim::ContactKind::Hand, 10, 1);
    c.hand = person(p.who);
    c.jitter_px = 0.5;
    // The palm's edge: x = 80 mm, y = 10 mm (TX row 2), fingers towards the last row.
    c.at(p.downMs, (80 + p.dxMm) * 2025 / (kRx * 4.0), (10 + p.dyMm) * 1080 / (kTx * 4.0)).lift(p.upMs);
  }
  return s;
}

struct Event {
  uint32_t uc;
  AueHandBioEvent ev;
};

class HbStackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pym_host_capture_start();
    calyx_shmem_reset();
    aue_host_ion_reset();
    MM_Memory_InitializeCheckPoint();
    sim::RigOptions options;
    options.scenario = hands();
    rig_ = std::make_unique<sim::Rig>(options);
    ASSERT_EQ(afe_hal_open(), 0u);
    ASSERT_EQ(afe_hal_init(), 0u);
    frame_.f.pImage = image_.data();
    frame_.f.pBaseline = halBaseline_.data();
    frame_.f.pNoise = noise_.data();
    frame_.f.pOverflowCount = over_.data();
    frame_.f.pUnderflowCount = under_.data();

    fwk_ = static_cast<OrvaHandle *>(std::calloc(1, sizeof(OrvaHandle)));
    ASSERT_EQ(MM_CriticalSection_Create(&fwk_->callbackLock), 0);
    ASSERT_EQ(MM_CriticalSection_Create(&fwk_->callbackCallLock), 0);
    fwk_->vexaConfig.geometry.rows = kTx;
    fwk_->vexaConfig.geometry.cols = kRx;
    fwk_->pDeltaBuf = delta_;
    fwk_->OrvaAUEInfo.CoOrdinates = ttwPoints_;
    fwk_->fwkConfig.heapId = 7;
    fwk_->mSubState = ACTIVE_MUTUAL;
    ASSERT_EQ(touch_client_open(&conn_), 0);
    fwkId_ = touch_handle_add(TOUCH_HANDLE_FWK, fwk_, conn_);
    ASSERT_NE(fwkId_, 0u);
  }

  void TearDown() override {
    if (fetcher_.joinable()) fetcher_.join();
    touch_handle_remove(TOUCH_HANDLE_FWK, fwkId_, conn_);
    touch_client_close(conn_);
    MM_CriticalSection_Release(fwk_->callbackLock);
    MM_CriticalSection_Release(fwk_->callbackCallLock);
    std::free(fwk_);
    afe_hal_exit();
    afe_hal_close();
    rig_.reset();
    EXPECT_EQ(mm_host_tracked_blocks(), 0u);
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    MM_Memory_ReleaseCheckPoint();
    pym_host_capture_stop();
  }

  // One scan: the HAL's frame, its delta into the framework record, the hand flag.
  void Scan() {
    host_clock_advance_ns(rig_->scan_period_ns());
    ASSERT_EQ(afe_hal_get_frame(&frame_.f), 0u);
    if (!baseline_.empty()) {
      for (int i = 0; i < kTx * kRx; ++i) delta_[i] = static_cast<int16_t>(std::lround(image_[i] - baseline_[i]));
    }
    bool hand = false;
    for (const sim::TrueContact &t : rig_->panel()->truth(host_clock_now_ns() - rig_->start_ns()))
      hand |= t.kind == sim::ContactKind::Hand;
    sTouchEvent &ev = fwk_->eventInProgress.event;
    std::memset(&ev, 0, sizeof ev);
    ev.sTouchOutput.numFrame = hand ? 2 : 1;
    ev.sTouchOutput.frame[1].hasTouch = hand ? 1 : 0;
    fwk_->OrvaAUEInfo.aueFlags = 0x1F;
  }
  double ScenarioMs() const { return static_cast<double>(host_clock_now_ns() - rig_->start_ns()) / 1e6; }
  void ScanUntil(double ms) {
    while (ScenarioMs() < ms) Scan();
  }
  // The contact-free level: the mean of the frames before the first hand.
  void LearnBaseline() {
    ScanUntil(300);
    std::vector<double> sum(kTx * kRx, 0.0);
    int n = 0;
    while (ScenarioMs() < 900) {
      Scan();
      for (int i = 0; i < kTx * kRx; ++i) sum[i] += image_[i];
      ++n;
    }
    baseline_.resize(sum.size());
    for (size_t i = 0; i < sum.size(); ++i) baseline_[i] = sum[i] / n;
  }

  AueContext *Engine() { return static_cast<AueContext *>(touch_handle_get(TOUCH_HANDLE_AUE, aue_, conn_)); }
  bool HandBioActive() {
    AueContext *c = Engine();
    MM_CriticalSection_Enter(c->mLock);
    const bool on = c->state[kHandBio] != 0;
    MM_CriticalSection_Leave(c->mLock);
    return on;
  }

  // Fetches hand-biometric events until the engine stops.
  void StartFetching() {
    fetcher_ = std::thread([this] {
      for (;;) {
        Event e{};
        Calyx_Touch_BufInfo info{};
        const int r = touch_client_AUE_GetEvent(conn_, aue_, kHandBio, &e.uc, reinterpret_cast<uint8_t *>(&e.ev),
                                                sizeof e.ev, &info);
        std::lock_guard<std::mutex> lk(m_);
        if (r != 0) {
          fetching_ = false;
          cv_.notify_all();
          return;
        }
        events_.push_back(e);
        cv_.notify_all();
      }
    });
  }
  Event NextEvent() {
    std::unique_lock<std::mutex> lk(m_);
    const bool got = cv_.wait_for(lk, std::chrono::seconds(60), [this] { return !events_.empty() || !fetching_; });
    Event e{};
    if (!got || events_.empty()) {
      ADD_FAILURE() << "no event";
      return e;
    }
    e = events_.front();
    events_.pop_front();
    return e;
  }

  // One run: the command at the placement's start, frames until the run has ended; its
  // start event and its final event.
  std::pair<Event, Event> Run(const Placement &p, bool training) {
    ScanUntil(p.downMs - 200);
    EXPECT_EQ(training ? touch_client_AUE_UcStartTrng(conn_, uc_) : touch_client_AUE_UcStartDetect(conn_, uc_), 0);
    ScanUntil(p.downMs);
    // Frames go to the engine until it has ended the run (the callback then finds it idle).
    bool started = false;
    Event start{};
    for (int i = 0; i < 2000 && HandBioActive(); ++i) {
      Scan();
      EXPECT_EQ(OrvaThread_ExecuteCallback(fwk_), 0u);
      if (!started && ScenarioMs() > p.downMs + 20) {
        start = NextEvent();  // the run's start, before anything can overwrite it
        started = true;
      }
    }
    EXPECT_FALSE(HandBioActive());
    return {start, NextEvent()};
  }

  std::unique_ptr<sim::Rig> rig_;
  std::vector<int16_t> image_ = std::vector<int16_t>(2536 / 2, 0), halBaseline_ = image_;
  std::vector<int16_t> noise_ = std::vector<int16_t>(3 * kRx, 0);
  std::vector<uint16_t> over_ = std::vector<uint16_t>(kRx, 0), under_ = over_;
  struct {
    afe_hal_frame f{};
  } frame_;
  std::vector<double> baseline_;
  OrvaHandle *fwk_ = nullptr;
  int16_t delta_[kTx * kRx] = {};
  uint16_t ttwPoints_[300] = {};
  uint64_t conn_ = 0;
  uint32_t fwkId_ = 0, aue_ = 0, uc_ = 0;
  std::thread fetcher_;
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<Event> events_;
  bool fetching_ = true;
};

TEST_F(HbStackTest, EnrolledHandUnlocksAndOtherHandsDoNot) {
  LearnBaseline();
  const Calyx_Touch_AueInfVer ver = {1, 0};
  ASSERT_EQ(touch_client_AUE_OpenSys(conn_, &ver, fwkId_, &aue_), 0);
  const Calyx_Touch_AueInitParams dims = {kTx, kRx};
  ASSERT_EQ(touch_client_AUE_Init(conn_, aue_, &dims), 0);
  const std::vector<uint8_t> image =
      cfg_images::Image({{AUE_CFG_SUBPKT_ID, cfg_images::Entries(kHandParams)}});
  ASSERT_EQ(touch_client_AUE_UcInit(conn_, kHandBio, aue_, image.data(), static_cast<uint32_t>(image.size()), &uc_), 0);
  uint32_t size = 0, count = 0;
  uint64_t apps = 0;
  ASSERT_EQ(touch_client_AUE_UcGetModelInfo(conn_, uc_, &size, &count, &apps), 0);
  EXPECT_EQ(size, 9u * (4 + 4 * (8 * 21 - 7)) + 4);
  EXPECT_EQ(count, 3u);
  ASSERT_NE(apps, 0u);
  ASSERT_EQ(touch_client_AUE_UcSetModel(conn_, uc_, nullptr, 0, 0), 0);
  StartFetching();

  // Enrolment: three training runs.
  const uint16_t trained[3] = {HB_STATUS_CAPTURE_TAKEN, HB_STATUS_CAPTURE_TAKEN, HB_STATUS_PROFILE_DONE};
  for (int k = 0; k < 3; ++k) {
    const auto [start, end] = Run(kPlacements[k], true);
    EXPECT_EQ(start.uc, kHandBio);
    EXPECT_EQ(start.ev.status, HB_STATUS_RUN_START) << k;
    EXPECT_EQ(start.ev.mode, AUE_HB_MODE_TRAINING) << k;
    EXPECT_EQ(end.ev.status, trained[k]) << k;
    EXPECT_EQ(end.ev.mode, AUE_HB_MODE_TRAINING) << k;
  }
  // The profile is in slot 0 of the client's buffer.
  const auto *model = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(apps));
  HbProfile head;
  std::memcpy(&head, model, sizeof head);
  EXPECT_EQ(head.captures, 3);
  EXPECT_EQ(head.fingers, 3);

  // Unlock: the enrolled hand matches profile 0; the two other people match none.
  ASSERT_EQ(touch_client_AUE_UcSetModel(conn_, uc_, nullptr, 0, 1), 0);
  struct Want {
    uint16_t status;
    uint8_t index;
  } want[3] = {{HB_STATUS_MATCH, 0}, {HB_STATUS_NO_MATCH, AUE_HB_NO_PROFILE}, {HB_STATUS_NO_MATCH, AUE_HB_NO_PROFILE}};
  for (int k = 0; k < 3; ++k) {
    const auto [start, end] = Run(kPlacements[3 + k], false);
    EXPECT_EQ(start.ev.status, HB_STATUS_RUN_START) << k;
    EXPECT_EQ(start.ev.mode, AUE_HB_MODE_DETECTION) << k;
    EXPECT_EQ(end.ev.status, want[k].status) << k;
    EXPECT_EQ(end.ev.profileIndex, want[k].index) << k;
  }

  ASSERT_EQ(touch_client_AUE_UcDeInit(conn_, uc_), 0);
  ASSERT_EQ(touch_client_AUE_DeInit(conn_, aue_), 0);
  fetcher_.join();
  ASSERT_EQ(touch_client_AUE_CloseSys(conn_, aue_), 0);
}

}  // namespace
