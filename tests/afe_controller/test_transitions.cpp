// OrvaAfe_TransitToAFE: every current mode against every requested one, the endings of the
// restart and the inspection, the failures of each step, and what the transitions do with the
// operating points and the idle detector's baseline.
#include "controller_fixture.h"

namespace {

using ctl_test::ControllerTest;
using ctl_test::From;
using ctl_test::Trace;

const uint8_t kOpened = AFE_HAL_STATE_OPENED, kNormal = AFE_HAL_STATE_NORMAL, kStandby = AFE_HAL_STATE_STANDBY;
const uint32_t kSame = 0xFFu;  // the request equals the current mode: nothing happens

struct Cell {
  From from;
  OrvaAfeMode r;
  uint32_t result;  // kSame: no action at all
  OrvaAfeMode after;
  Trace trace;
  uint8_t revo;
  uint8_t hal;
};

// "read": the 12 reads that save the mutual point on leaving mode 3; "apply": the checks and
// sets of one operating point; "update": its write to the chip.
const std::vector<Cell> &Table() {
  static const std::vector<Cell> cells = {
      {From::AfterOpen, 2, kSame, 2, {}, 0, kOpened},
      {From::AfterOpen, 3, 0, 3, {"apply", "init"}, 1, kNormal},
      {From::AfterOpen, 4, 1, 0, {"apply", "update"}, 0, kOpened},
      {From::AfterOpen, 7, 0, 3, {"reset", "apply", "init"}, 0, kNormal},
      // The HAL was never initialised: nothing to exit, the test runs, the AFE starts.
      {From::AfterOpen, 8, 0, 3, {"inspect", "apply", "init"}, 0, kNormal},

      {From::AfterStop, 2, kSame, 2, {}, 0, kStandby},
      {From::AfterStop, 3, 0, 3, {"apply", "resume"}, 1, kNormal},
      {From::AfterStop, 4, 1, 0, {"apply", "update"}, 0, kStandby},
      {From::AfterStop, 7, 0, 3, {"reset", "apply", "init"}, 0, kNormal},
      {From::AfterStop, 8, 0, 3, {"exit", "inspect", "apply", "init"}, 0, kNormal},

      {From::Mutual, 2, 0, 2, {"read", "suspend"}, 0, kStandby},
      {From::Mutual, 3, kSame, 3, {}, 0, kNormal},
      {From::Mutual, 4, 0, 4, {"read", "apply", "update"}, 0, kNormal},
      {From::Mutual, 7, 0, 3, {"read", "reset", "apply", "init"}, 0, kNormal},
      {From::Mutual, 8, 0, 3, {"read", "exit", "inspect", "apply", "init"}, 0, kNormal},

      {From::Idle, 2, 0, 2, {"suspend"}, 0, kStandby},
      {From::Idle, 3, 0, 3, {"apply", "update"}, 0, kNormal},
      {From::Idle, 4, kSame, 4, {}, 0, kNormal},
      {From::Idle, 7, 0, 3, {"reset", "apply", "init"}, 0, kNormal},
      {From::Idle, 8, 0, 3, {"exit", "inspect", "apply", "init"}, 0, kNormal},

      {From::Invalid, 2, 0, 2, {"suspend"}, 0, kStandby},
      {From::Invalid, 3, 0, 3, {"apply", "update"}, 0, kNormal},
      {From::Invalid, 4, 0, 4, {"apply", "update"}, 0, kNormal},
      {From::Invalid, 7, 0, 3, {"reset", "apply", "init"}, 0, kNormal},
      {From::Invalid, 8, 0, 3, {"exit", "inspect", "apply", "init"}, 0, kNormal},

      // The restart left the HAL opened: only a restart or an inspection brings it back.
      {From::FailedRestart, 2, 1, 0, {"suspend"}, 0, kOpened},
      {From::FailedRestart, 3, 1, 0, {"apply", "update"}, 0, kOpened},
      {From::FailedRestart, 4, 1, 0, {"apply", "update"}, 0, kOpened},
      {From::FailedRestart, 7, 0, 3, {"reset", "apply", "init"}, 0, kNormal},
      {From::FailedRestart, 8, 0, 3, {"inspect", "apply", "init"}, 0, kNormal},
  };
  return cells;
}

TEST_F(ControllerTest, TransitionTable) {
  for (const Cell &c : Table()) {
    SCOPED_TRACE(std::string("from ") + Name(c.from) + " to " + std::to_string(c.r));
    Reach(c.from);
    const OrvaAfeMode before = A().curMode;
    const uint32_t result = OrvaAfe_TransitToAFE(h_, c.r);
    EXPECT_EQ(fakehal::trace(), c.trace);
    EXPECT_EQ(fakehal::hal().state, c.hal);
    EXPECT_EQ(afeSuspendReVO, c.revo);
    if (c.result == kSame) {
      EXPECT_EQ(result, 0u);
      EXPECT_EQ(A().curMode, before);
      EXPECT_EQ(A().modeChangeRequested, 0);
    } else {
      EXPECT_EQ(result, c.result);
      EXPECT_EQ(A().curMode, c.after);
      EXPECT_EQ(A().modeChangeRequested, c.result == 0 ? 1 : 0);
      if (c.result == 0) {
        EXPECT_EQ(A().reqMode, c.after);
      }
    }
    // The controller's idea of the HAL matches the HAL.
    EXPECT_EQ(A().halInitialised, c.hal == kNormal || c.hal == kStandby);
    ASSERT_EQ(OrvaAfe_Close(h_), 0u);
  }
}

// Modes 0, 1, 5, 6 and above 8 are only recorded: no HAL state is touched (the mutual point is
// saved when mode 3 is left).
TEST_F(ControllerTest, RequestsWithoutAfeActionAreOnlyRecorded) {
  for (From from : {From::AfterOpen, From::AfterStop, From::Mutual, From::Idle, From::Invalid}) {
    for (OrvaAfeMode r : {0u, 1u, 5u, 6u, 9u, 0xFFFFFFFFu}) {
      SCOPED_TRACE(std::string("from ") + Name(from) + " to " + std::to_string(r));
      Reach(from);
      const OrvaAfeMode c = A().curMode;
      const uint8_t hal = fakehal::hal().state;
      EXPECT_EQ(OrvaAfe_TransitToAFE(h_, r), 0u);
      EXPECT_EQ(fakehal::hal().state, hal);
      if (r == c) {
        EXPECT_TRUE(fakehal::trace().empty());
        EXPECT_EQ(A().modeChangeRequested, 0);
      } else {
        EXPECT_EQ(fakehal::trace(), c == 3 ? Trace{"read"} : Trace{});
        EXPECT_EQ(A().curMode, r);
        EXPECT_EQ(A().reqMode, r);
        EXPECT_EQ(A().modeChangeRequested, 1);
        EXPECT_EQ(afeSuspendReVO, c == 2 ? 1 : 0);
      }
      ASSERT_EQ(OrvaAfe_Close(h_), 0u);
    }
  }
}

// A failing step: the result, the mode it leaves, its text, and a retry that works.
TEST_F(ControllerTest, FailingSteps) {
  struct Case {
    From from;
    OrvaAfeMode r;
    const char *op;
    uint32_t status;
    uint32_t result;
    OrvaAfeMode after;
    const char *text;
  };
  const Case cases[] = {
      {From::Mutual, 2, "suspend", 1, 1, 3, "failed to call suspend(ret = 1)"},
      {From::AfterOpen, 3, "init", 1, 1, 2, "failed to call init (ret = 1)"},
      {From::AfterStop, 3, "resume", 1, 1, 2, "failed to call resume (ret = 1)"},
      {From::Idle, 3, "update", 5, 1, 0, "[TAFE]failed to go to active-mutual due to 1 error. set to invalid mode"},
      {From::Mutual, 4, "update", 3, 1, 0, "[TAFE]failed to go to active-self due to 3 error. set to invalid mode"},
      {From::Mutual, 7, "reset", 1, 1, 0, "[TAFE] Cannot restart the AFE 1"},
      {From::Mutual, 7, "init", 1, 1, 0, "[TAFE]failed to go to initialize AFE"},
      {From::Idle, 7, "set_param", 4, 2, 0, "[TAFE]failed to go to active-mutual due to 2 error. set to invalid mode"},
      {From::Mutual, 8, "exit", 1, 1, 0, "[TAFE] Cannot DeInit the AFE 1"},
      {From::Mutual, 8, "init", 1, 1, 0, "[TAFE]failed to initialize AFE"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string("from ") + Name(k.from) + " to " + std::to_string(k.r) + ", " + k.op + " failing");
    Reach(k.from);
    fakehal::fail(k.op, k.status);
    EXPECT_EQ(OrvaAfe_TransitToAFE(h_, k.r), k.result);
    EXPECT_EQ(A().curMode, k.after);
    EXPECT_EQ(A().modeChangeRequested, 0);
    EXPECT_EQ(log_.count(k.text), 1u);
    EXPECT_EQ(log_.level_of(k.text), PYM_LEVEL_ERROR);
    // The next request starts from where the failure left: it succeeds now.
    EXPECT_EQ(OrvaAfe_TransitToAFE(h_, k.r), 0u);
    EXPECT_EQ(A().curMode, k.r >= 7 ? 3u : k.r);
    ASSERT_EQ(OrvaAfe_Close(h_), 0u);
  }
}

// A failed production test still re-applies the mutual point and initialises the HAL again,
// and reports the test's status.
TEST_F(ControllerTest, FailedInspectionScansAgain) {
  Reach(From::Mutual);
  fakehal::fail("inspect", AFE_HAL_ERR_TIMEOUT);
  EXPECT_EQ(OrvaAfe_TransitToAFE(h_, 8), 8u);
  EXPECT_EQ(fakehal::trace(), (Trace{"read", "exit", "inspect", "apply", "init"}));
  EXPECT_EQ(log_.count("[TAFE] Cannot inspect the AFE 8"), 1u);
  EXPECT_EQ(fakehal::hal().state, kNormal);
  EXPECT_EQ(A().curMode, 3u);
  EXPECT_EQ(A().halInitialised, 1);
  EXPECT_EQ(A().modeChangeRequested, 1);

  // The pass bits the test wrote.
  Clear();
  fakehal::hal().inspectResult = 0x15;
  EXPECT_EQ(OrvaAfe_TransitToAFE(h_, 8), 0u);
  EXPECT_EQ(A().inspectResult, 0x15u);
}

// A restart or an inspection from mode 3 comes back with the point that was in effect; from
// mode 4 or 0 with the last one saved.
TEST_F(ControllerTest, RestartAndInspectionKeepTheMutualPoint) {
  for (OrvaAfeMode r : {7u, 8u}) {
    for (From from : {From::Mutual, From::Idle, From::Invalid}) {
      SCOPED_TRACE(std::string("from ") + Name(from) + " to " + std::to_string(r));
      Reach(From::Mutual);
      OrvaAfe_OpPt moved{};
      ASSERT_EQ(OrvaAfe_FindMutualOpPt(h_, 6, &moved), 0u);  // 16,666 us, frequency 2
      ASSERT_EQ(OrvaAfe_SetAFEHALOpt(h_, &moved, 1), 0u);
      if (from == From::Idle) {
        ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 4), 0u);
      }
      if (from == From::Invalid) {
        ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 4), 0u);
        OrvaAfe_forceSetAFECurMode(h_, 0);
      }
      Clear();
      ASSERT_EQ(OrvaAfe_TransitToAFE(h_, r), 0u);
      std::map<uint32_t, uint32_t> v = LastSets();
      EXPECT_EQ(v[SCAN_INTERVAL], 16666u);
      EXPECT_EQ(v[SCAN_MODE], AFE_HAL_SCAN_MODE_MUTUAL);
      EXPECT_EQ(v[FREQ_IDX], 2u);
      EXPECT_EQ(v[BURST_FREQ], 250u);
      EXPECT_EQ(v[PULSE_NUM], 37u);
      ASSERT_EQ(OrvaAfe_Close(h_), 0u);
    }
  }
}

// The idle point: the self point's voltage, integration, gain, scan mode, range, threshold and
// edge lines with the saved mutual point's interval and frequency. Back in mode 3 the saved
// mutual point is written again.
TEST_F(ControllerTest, IdlePointTakesIntervalAndFrequencyFromTheMutualPoint) {
  Reach(From::Mutual);
  OrvaAfe_OpPt moved{};
  ASSERT_EQ(OrvaAfe_FindMutualOpPt(h_, 5, &moved), 0u);
  ASSERT_EQ(OrvaAfe_SetAFEHALOpt(h_, &moved, 1), 0u);
  Clear();
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 4), 0u);
  std::map<uint32_t, uint32_t> v = LastSets();
  const std::map<uint32_t, uint32_t> idle = {
      {SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 1000000}, {TX_VOLTAGE, 5500}, {INT_TIME, 1300},
      {INT_GAIN, 1}, {SCAN_MODE, AFE_HAL_SCAN_MODE_SELF}, {SIG_RANGE_IDX, 1}, {FINGER_THRESHOLD, 170},
      {NUM_DISABLED_EDGE_RX, 2}, {BURST_FREQ, 321}, {PULSE_NUM, 47}, {FREQ_IDX, 1}};
  EXPECT_EQ(v, idle);
  Clear();
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 3), 0u);
  v = LastSets();
  EXPECT_EQ(v[SCAN_MODE], AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(v[SCAN_INTERVAL], 16666u);
  EXPECT_EQ(v[REPORT_INTERVAL], 16666u);
  EXPECT_EQ(v[INT_TIME], 1244u);
  EXPECT_EQ(v[FREQ_IDX], 1u);
  EXPECT_EQ(v[PULSE_NUM], 47u);
}

// Leaving mode 3 while the HAL reports another scan mode (or cannot be read) falls back to the
// start-up point.
TEST_F(ControllerTest, LeavingMutualWithoutAMutualReadBackRestoresTheDefault) {
  for (bool unreadable : {false, true}) {
    SCOPED_TRACE(unreadable ? "read fails" : "self point read back");
    Reach(From::Mutual);
    OrvaAfe_OpPt moved{};
    ASSERT_EQ(OrvaAfe_FindMutualOpPt(h_, 2, &moved), 0u);
    ASSERT_EQ(OrvaAfe_SetAFEHALOpt(h_, &moved, 1), 0u);
    if (unreadable)
      fakehal::fail("get_param", 1);
    else
      fakehal::hal().params[SCAN_MODE] = AFE_HAL_SCAN_MODE_SELF;
    ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 2), 0u);
    EXPECT_EQ(log_.count("[TAFE]we expect AFE HAL op for active mutual but, not"), 1u);
    EXPECT_EQ(std::memcmp(&A().savedMutualOpPt, &A().defaultMutualOpPt, sizeof(OrvaAfe_OpPt)), 0);
    ASSERT_EQ(OrvaAfe_Close(h_), 0u);
  }
}

// 3 -> 4 -> 3: the last mutual image becomes the detector's baseline, the detector keeps it
// over the idle frames, and on the way back it lands in the frame record's baseline buffer.
TEST_F(ControllerTest, BaselineGoesToTheDetectorAndComesBack) {
  Reach(From::Mutual);
  const size_t n = (21 + 3) * 40;
  int16_t *image = h_->pCurFrame->pImage;
  for (size_t i = 0; i < n; ++i) image[i] = static_cast<int16_t>(-2400 + static_cast<int>(i % 37));
  const std::vector<int16_t> mutual(image, image + n);
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 4), 0u);
  std::vector<int16_t> kept(n);
  ASSERT_EQ(palpa_get_baseline(A().palpaHandle, kept.data()), 0);
  EXPECT_EQ(kept, mutual);
  // Three idle frames 8 counts higher: the baseline follows a quarter of the delta, 2, 1, 1.
  for (size_t i = 0; i < n; ++i) image[i] = static_cast<int16_t>(mutual[i] + 8);
  for (int k = 0; k < 3; ++k) ASSERT_EQ(OrvaAfe_ProcessIdleFrame(h_), 0u);
  EXPECT_EQ(Detector()->framesWithoutFingers, 3u);
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 3), 0u);
  const int16_t *back = h_->pCurFrame->pBaseline;
  for (size_t i = 0; i < n; ++i) ASSERT_EQ(back[i], mutual[i] + 4) << i;
}

// Without a detector the hand-overs fail and are only logged: the transitions go on.
TEST_F(ControllerTest, FailedBaselineHandOversAreOnlyLogged) {
  Reach(From::Mutual);
  ASSERT_EQ(palpa_destroy(A().palpaHandle), 0);
  A().palpaHandle = nullptr;
  EXPECT_EQ(OrvaAfe_TransitToAFE(h_, 4), 0u);
  EXPECT_EQ(log_.count("palpa_set_baseline() failed."), 1u);
  EXPECT_EQ(OrvaAfe_TransitToAFE(h_, 3), 0u);
  EXPECT_EQ(log_.count("palpa_get_baseline() failed"), 1u);
  EXPECT_EQ(A().curMode, 3u);
}

TEST_F(ControllerTest, ModeAccessors) {
  Reach(From::Mutual);
  EXPECT_EQ(OrvaAfe_getAFECurMode(h_), 3u);
  EXPECT_EQ(OrvaAfe_getAFEModeRequested(h_), 3u);
  EXPECT_EQ(OrvaAfe_getModeChangeRequested(h_), 1);
  OrvaAfe_setModeChangeRequested(h_, 0);
  EXPECT_EQ(A().modeChangeRequested, 0);
  OrvaAfe_forceSetAFECurMode(h_, 4);
  OrvaAfe_forceSetAFEModeRequested(h_, 6);
  EXPECT_EQ(A().curMode, 4u);
  EXPECT_EQ(A().reqMode, 6u);
  EXPECT_EQ(OrvaAfe_getSelfCapModeEnabled(h_), 1);
  EXPECT_TRUE(fakehal::trace().empty());
}

}  // namespace
