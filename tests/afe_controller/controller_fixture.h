// The controller on the scripted HAL (fake_hal.h) with a real idle detector: a framework
// record with its frame-thread signals, the log captured and the heap checked at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afe_hal_frame.h"
#include "fake_hal.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "orva_afe_interface.h"
#include "orva_handle.h"
#include "palpa_context.h"

namespace ctl_test {

// Starting points of the transition table.
enum class From { AfterOpen, AfterStop, Mutual, Idle, Invalid, FailedRestart };

inline const char *Name(From f) {
  switch (f) {
    case From::AfterOpen: return "2 after open";
    case From::AfterStop: return "2 after a stop";
    case From::Mutual: return "3";
    case From::Idle: return "4";
    case From::Invalid: return "0, HAL scanning";
    case From::FailedRestart: return "0 after a failed restart";
  }
  return "?";
}

class ControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehal::reset();
    afeSuspendReVO = 0;
    h_ = new OrvaHandle();
    vexa_cfg_geometry &g = h_->vexaConfig.geometry;
    g.pixelPitchY = 77.78f;
    g.pixelPitchX = 78.43f;
    g.sensorPitchY = g.sensorPitchX = 4000;
    g.sensorOffsetY = g.sensorOffsetX = 2000;
    ASSERT_EQ(MM_SignalQ_Create(&h_->threadSignalQ), 0);
    for (int i = 0; i < 3; ++i)
      ASSERT_EQ(MM_Signal_Create(h_->threadSignalQ, ORVA_SIGNAL_VALUE(i), nullptr, &h_->threadSignals[i]), 0);
    fixtureBlocks_ = heap_.live_blocks();
  }

  void TearDown() override {
    if (h_->pAfeParams || h_->pCurFrame) OrvaAfe_Close(h_);
    mm::release_signals(h_->threadSignals, ORVA_THREAD_SIGNAL_COUNT);
    mm::release_queue(&h_->threadSignalQ);
    delete h_;
    EXPECT_EQ(heap_.live_blocks(), 0u);
    EXPECT_EQ(mm_host_live_signal_queues(), 0);
  }

  OrvaAfe_Params &A() { return *h_->pAfeParams; }
  palpa_context *Detector() { return static_cast<palpa_context *>(A().palpaHandle); }

  void Open() {
    ASSERT_EQ(OrvaAfe_Open(h_), 0u);
    ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  }

  // Reaches a starting point, then clears the HAL's record, the log and afeSuspendReVO.
  void Reach(From f) {
    Open();
    if (f != From::AfterOpen) {
      ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 3), 0u);
    }
    switch (f) {
      case From::AfterStop: ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 2), 0u); break;
      case From::Idle: ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 4), 0u); break;
      case From::Invalid: OrvaAfe_forceSetAFECurMode(h_, 0); break;
      case From::FailedRestart:
        fakehal::fail("init", 1);
        ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 7), 1u);
        ASSERT_EQ(fakehal::hal().state, AFE_HAL_STATE_OPENED);
        break;
      default: break;
    }
    Clear();
  }

  void Clear() {
    fakehal::hal().calls.clear();
    fakehal::hal().sets.clear();
    log_.clear();
    afeSuspendReVO = 0;
  }

  // True when JOB_SIGNAL was raised (and takes it): a later sentinel shows it was not.
  bool JobRaised() {
    MM_Signal_Set(h_->threadSignals[2]);
    uintptr_t v = 0;
    MM_SignalQ_Wait(h_->threadSignalQ, &v);
    if (v == ORVA_SIGNAL_VALUE(JOB_SIGNAL)) {
      MM_SignalQ_Wait(h_->threadSignalQ, &v);  // the sentinel
      return true;
    }
    return false;
  }

  // The values the HAL was given, by id, for the last n sets.
  std::map<uint32_t, uint32_t> LastSets(size_t n = 12) {
    std::map<uint32_t, uint32_t> out;
    const auto &s = fakehal::hal().sets;
    for (size_t i = s.size() >= n ? s.size() - n : 0; i < s.size(); ++i) out[s[i].first] = s[i].second;
    return out;
  }

  // Blocks of the controller still held.
  uint32_t Held() const { return heap_.live_blocks() - fixtureBlocks_; }

  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  OrvaHandle *h_ = nullptr;
  uint32_t fixtureBlocks_ = 0;
};

using Trace = std::vector<std::string>;

}  // namespace ctl_test
