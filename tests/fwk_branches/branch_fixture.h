// The frame loop with its real branches (idle sub-state, ESD recovery, inspection frames, noise
// mitigation) against the fake AFE controller and library of tests/fwk. Virtual time; a
// watchdog ends a test that hangs.
#ifndef FWK_BRANCHES_FIXTURE_H
#define FWK_BRANCHES_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "calyx_shmem.h"
#include "fwk_doubles.h"
#include "host_clock.h"
#include "log_capture.h"
#include "orva_api.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "pym.h"
#include "selka.h"
#include "touch_driver_host.h"
#include "watchdog.h"

namespace branches {

/* Votes of the framework configuration, told apart by their clock value. */
const uint32_t kActiveMips = 300, kIdleMips = 30, kSuspendMips = 3;
const uint16_t kSelf = AFE_HAL_SCAN_MODE_SELF, kMutual = AFE_HAL_SCAN_MODE_MUTUAL;
const uint32_t kSwitch = AFE_HAL_FRAME_FLAG_OP_PT_SWITCH;

inline fake::Frame Frame(uint16_t scanMode = kMutual, uint32_t flags = 0) {
  fake::Frame f;
  f.scanMode = scanMode;
  f.flags = flags;
  return f;
}
inline fake::Frame Status(uint8_t status) {
  fake::Frame f;
  f.status = status;
  return f;
}
inline vexa_output_area Touch() { return fake::output(1, 1); }
inline vexa_output_area NoTouch() { return fake::output(1, 0); }
/* A touchless frame whose output carries a request of the library. */
inline vexa_output_area Request(uint16_t scanMode, uint16_t freqIndex, std::vector<uint16_t> candidates = {},
                                uint8_t requested = 1) {
  vexa_output_area a = NoTouch();
  a.request.afe_setting_requested = requested;
  a.request.scan_mode = scanMode;
  a.request.freqIndex = freqIndex;
  a.request.candidate_count = static_cast<uint16_t>(candidates.size());
  for (size_t i = 0; i < candidates.size() && i < VEXA_MAX_AFE_CANDIDATES; ++i) a.request.candidates[i] = candidates[i];
  return a;
}
const uint16_t kSearch = VEXA_SCAN_MODE_NOISE_SENSING, kMove = VEXA_SCAN_MODE_MUTUAL;
/* A frame of a frequency survey at a frequency index. */
inline fake::Frame Shift(int16_t freqIdx) {
  fake::Frame f;
  f.fsFrameCount = 0;
  f.freqIdx = freqIdx;
  return f;
}

/* The clock value of every power vote so far. */
inline std::vector<uint32_t> VotedMips() {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < pym_host_power_count(); ++i) {
    uint8_t req[40];
    if (pym_host_power_request(i, req) != 0) continue;
    uint32_t mcps;
    std::memcpy(&mcps, req + 16, sizeof mcps);
    out.push_back(mcps);
  }
  return out;
}

inline std::vector<std::string> Traces() {
  std::vector<std::string> out;
  char buf[300];
  for (size_t i = 0; i < touch_driver_host_trace_count(); ++i)
    if (touch_driver_host_trace(i, buf, sizeof buf) == 0) out.push_back(buf);
  return out;
}

inline size_t Count(const std::vector<std::string> &lines, const std::string &text) {
  size_t n = 0;
  for (const auto &l : lines) n += l == text;
  return n;
}

class Branches : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_virtual(1);
    fake::reset();
    pym_host_power_reset();
    calyx_shmem_reset();
    MM_Memory_InitializeCheckPoint();
    baseThreads_ = selka_host_live_threads();
  }

  void TearDown() override {
    Close();
    EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_);
    MM_Memory_ReleaseCheckPoint();
    host_clock_set_virtual(0);
  }

  /* Open, the idle timeout and the votes, init and start. */
  void OpenInitStart(int32_t idleTimeoutMs = -1) {
    ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
    OrvaFrameworkConfig &c = h->fwkConfig;
    c.idleTimeoutMs = idleTimeoutMs;
    c.activeMips = kActiveMips;
    c.idleMips = kIdleMips;
    c.suspendMips = kSuspendMips;
    c.uImageActive = c.uImageIdle = c.uImageSuspend = c.uImageTTW = 2;
    ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  }
  void Close() {
    if (!h) return;
    ReleaseInspectionSignals();
    /* A search the case left running ends on frames that keep coming while the stop waits. */
    const bool searching = afeBusyHeld != 0;
    if (searching) fake::set_unlimited(true);
    Orva_Stop(h);
    if (searching) fake::set_unlimited(false);
    EXPECT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    EXPECT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
    answered_ = 0;
  }
  /* A fresh framework for the next case of a table. */
  void Reopen(int32_t idleTimeoutMs = -1) {
    Close();
    fake::reset();
    pym_host_power_reset();
    log_.clear();
    OpenInitStart(idleTimeoutMs);
  }

  /* n more fetches answered, and their passes done. */
  void Run(int n) {
    answered_ += static_cast<uint64_t>(n);
    fake::add_frames(n);
    fake::wait_frames(answered_);
  }
  /* One scripted fetch and its pass; with an output, for a frame that reaches the library (a
   * frame dropped before it leaves the output to the next one that does). */
  void Feed(const fake::Frame &f) {
    fake::push_frame(f);
    Run(1);
  }
  void Feed(const fake::Frame &f, const vexa_output_area &out) {
    fake::push_output(out);
    Feed(f);
  }
  /* The fetch is answered, but its pass stops the loop: wait for its last line instead. */
  void FeedUntilLogged(const fake::Frame &f, const std::string &line) {
    fake::push_frame(f);
    fake::add_frames(1);
    while (log_.count(line) == 0) std::this_thread::yield();
    { MM_ScopedLock frame(h->frameBoundaryLock); }
  }

  std::vector<uint32_t> QueuedIds() {
    std::vector<uint32_t> ids;
    while (PQ_GetSize(h->pTouchEventQ) > 0) {
      OrvaTouchEventRecord rec;
      EXPECT_EQ(Orva_GetTouchEvent(h, &rec), ORVA_SUCCESS);
      ids.push_back(rec.event.frameID);
    }
    return ids;
  }
  uint8_t SubState() {
    MM_ScopedLock state(h->stateLock);
    return h->mSubState;
  }
  void SetSubState(uint8_t s) {
    MM_ScopedLock state(h->stateLock);
    h->mSubState = s;
  }
  /* True when another thread could take the afe-busy lock now. */
  bool AfeBusyFree() {
    bool free = false;
    std::thread t([&] {
      free = MM_CriticalSection_TryEnter(h->afeBusyLock) == 1;
      if (free) MM_CriticalSection_Leave(h->afeBusyLock);
    });
    t.join();
    return free;
  }

  /* The AFE scans the shorter mutual interval at this index (no move to index 0 before a
   * search). */
  void ScanAt(uint32_t interval, uint16_t freqIdx) {
    afe_hal_op_pt op = fake::op_point();
    op.scanInterval = interval;
    op.freqIdx = freqIdx;
    fake::set_op_point(op);
  }
  /* A search started by the library at 8,333 us; the frame thread holds the afe-busy lock. */
  void StartSearch(std::vector<uint16_t> candidates) {
    ScanAt(8333, 0);
    Feed(Frame(), Request(kSearch, candidates[0], candidates));
    ASSERT_EQ(h->pAfeParams->freqSearchActive, 1);
  }

  /* Into the idle sub-state: a forced move, then the first idle frame, which is dropped. */
  void EnterIdle(const vexa_output_area &out = NoTouch()) {
    h->forcedIdle = 1;
    Feed(Frame(), out);
    ASSERT_EQ(SubState(), ACTIVE_IDLE);
    Feed(Frame(kSelf, kSwitch));
  }

  /* The controller's inspection signals as the real controller makes them, and one more that
   * tells which of them are set. */
  void MakeInspectionSignals() {
    OrvaAfe_Params *a = h->pAfeParams;
    ASSERT_EQ(MM_SignalQ_Create(&a->inspectSignalQ), 0);
    ASSERT_EQ(mm::create_signals(a->inspectSignalQ, a->inspectSignals, ORVA_AFE_INSPECT_SIGNAL_COUNT,
                                 [](MM_Signal *slot, int) { return reinterpret_cast<uintptr_t>(slot); }),
              -1);
    ASSERT_EQ(MM_Signal_Create(a->inspectSignalQ, reinterpret_cast<uintptr_t>(&marker_), nullptr, &marker_), 0);
  }
  /* Indices of the inspection signals set now (each is taken). */
  std::vector<int> InspectionSignalsSet() {
    OrvaAfe_Params *a = h->pAfeParams;
    std::vector<int> set;
    MM_Signal_Set(marker_);
    for (;;) {
      uintptr_t v = 0;
      if (MM_SignalQ_Wait(a->inspectSignalQ, &v) != 0) continue;
      if (v == reinterpret_cast<uintptr_t>(&marker_)) break;
      set.push_back(static_cast<int>(reinterpret_cast<MM_Signal *>(v) - a->inspectSignals));
    }
    return set;
  }
  void ReleaseInspectionSignals() {
    if (!marker_) return;
    OrvaAfe_Params *a = h->pAfeParams;
    MM_Signal_Release(marker_);
    marker_ = nullptr;
    mm::release_signals(a->inspectSignals, ORVA_AFE_INSPECT_SIGNAL_COUNT);
    mm::release_queue(&a->inspectSignalQ);
  }

  OrvaHandle *h = nullptr;
  ts_test::LogCapture log_;
  ts_test::Watchdog watchdog_{120, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  uint64_t answered_ = 0;
  int baseThreads_ = 0;
  MM_Signal marker_ = nullptr;
};

}  // namespace branches

#endif
