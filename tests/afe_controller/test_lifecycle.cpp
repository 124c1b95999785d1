// The controller's lifecycle: open with its choice of operating points and every way it can
// fail, the idle detector's configuration at init, start, stop, de-initialisation and close.
#include "controller_fixture.h"

namespace {

using ctl_test::ControllerTest;
using ctl_test::From;
using ctl_test::Trace;

TEST_F(ControllerTest, OpenReadsTheHalAndChoosesTheOperatingPoints) {
  ASSERT_EQ(OrvaAfe_Open(h_), 0u);
  EXPECT_EQ(fakehal::trace(), (Trace{"open", "get_hw_cap", "get_buffer_size", "get_op_pts", "apply"}));
  EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_OPENED);
  // Scan mode 15 is binary 1111, one bit for each supported mode. OpenFailures uses 3, binary
  // 0011, to take the two gesture modes away.
  EXPECT_EQ(log_.count("rx=40 tx=21  scan mode=15  noise_units=3"), 1u);
  EXPECT_EQ(log_.count("FrameSize = 2536"), 1u);
  EXPECT_EQ(h_->afeHwCap.numOpPts, 6);
  EXPECT_EQ(h_->frameBufSize, AFE_HAL_FRAME_BUFFER_SIZE);

  const afe_hal_frame &f = *h_->pCurFrame;
  // The pointers are asserted first because the loop below reads through one of them. The buffer
  // size is in bytes, hence half as many 16-bit baseline values.
  ASSERT_TRUE(f.pImage && f.pBaseline && f.pNoise && f.pOverflowCount && f.pUnderflowCount);
  for (uint32_t i = 0; i < AFE_HAL_FRAME_BUFFER_SIZE / 2; ++i) ASSERT_EQ(f.pBaseline[i], 0) << i;

  const OrvaAfe_Params &a = A();
  // The mode is already 2 although the HAL has not been initialised. The mode alone therefore does
  // not tell whether the HAL is running; halInitialised does, and it decides later between init
  // and resume.
  EXPECT_EQ(a.curMode, 2u);
  EXPECT_EQ(a.halInitialised, 0);
  EXPECT_EQ(a.modeChangeRequested, 0);
  EXPECT_EQ(a.maxFreqIdx, 4u);
  // 8,333 us is about 120 scans a second and 16,666 us about 60.
  EXPECT_EQ(a.mutualScanInterval0, 8333u);
  EXPECT_EQ(a.mutualScanInterval1, 16666u);
  EXPECT_EQ(a.selfScanInterval, 8333u);
  EXPECT_EQ(a.finalFreqIdx, -1);
  EXPECT_EQ(a.selfCapModeEnabled, 1);
  // The detector is built by OrvaAfe_Init, not by open.
  EXPECT_EQ(a.palpaHandle, nullptr);
  // Start-up mutual point: 16,666 us at its first frequency, handed over but not written.
  EXPECT_EQ(a.defaultMutualOpPt.scanInterval, 16666u);
  EXPECT_EQ(a.defaultMutualOpPt.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(a.defaultMutualOpPt.freq[0].pulseNum, 54);
  EXPECT_EQ(a.defaultMutualOpPt.numFreq, 1);
  // Comparing whole records catches a field left out when the default point is copied to the saved
  // and current ones.
  EXPECT_EQ(std::memcmp(&a.savedMutualOpPt, &a.defaultMutualOpPt, sizeof(OrvaAfe_OpPt)), 0);
  EXPECT_EQ(std::memcmp(&a.currentOpPt, &a.defaultMutualOpPt, sizeof(OrvaAfe_OpPt)), 0);
  // The interval last set in the HAL belongs to the mutual point, so choosing the self and gesture
  // points did not send theirs.
  EXPECT_EQ(LastSets()[SCAN_INTERVAL], 16666u);
  EXPECT_EQ(a.selfOpPt.scanInterval, 8333u);
  EXPECT_EQ(a.selfOpPt.scanMode, AFE_HAL_SCAN_MODE_SELF);
  EXPECT_EQ(a.gestureSelfOpPt.scanMode, AFE_HAL_SCAN_MODE_GESTURE_SELF);
  EXPECT_EQ(a.gestureMutualOpPt.scanMode, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL);
  EXPECT_EQ(std::memcmp(&a.savedGestureMutualOpPt, &a.gestureMutualOpPt, sizeof(OrvaAfe_OpPt)), 0);
  EXPECT_EQ(std::memcmp(a.opPtTable, fakehal::hal().opPts.data(), 6 * sizeof(afe_hal_op_pt)), 0);
  // Each inspection signal carries the address of its own slot.
  for (uint32_t i : {1u, 2u}) {
    // The inspection recognises a signal by this address. Slot 1 reports a test that ran and slot
    // 2 one that was not executed, so a mix-up between them would turn one outcome into the other.
    ASSERT_EQ(MM_Signal_Set(a.inspectSignals[i]), 0);
    uintptr_t v = 0;
    ASSERT_EQ(MM_SignalQ_Wait(a.inspectSignalQ, &v), 0);
    EXPECT_EQ(v, reinterpret_cast<uintptr_t>(&a.inspectSignals[i]));
  }
}

// A failed open leaves nothing: the HAL is closed again and no memory is held.
TEST_F(ControllerTest, EveryAllocationFailureOfOpenUnwinds) {
  // Round k makes the k-th allocation fail. The loop ends at the first k that open never reaches,
  // so each allocation it makes has failed once by then.
  int k = 1;
  for (;; ++k) {
    SCOPED_TRACE(k);
    fakehal::reset();
    mm_host_fail_alloc_number(k);
    const uint32_t r = OrvaAfe_Open(h_);
    // Disarmed straight after the open, so that a countdown not yet used up cannot hit an
    // allocation made elsewhere.
    mm_host_fail_alloc_number(0);
    if (r == 0) break;
    EXPECT_EQ(r, 1u);
    EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_CLOSED);
    EXPECT_EQ(h_->pCurFrame, nullptr);
    EXPECT_EQ(h_->pAfeParams, nullptr);
    EXPECT_EQ(Held(), 0u);
    // Ends the test if open keeps failing for some other reason, which would otherwise loop for
    // ever.
    ASSERT_LT(k, 40);
  }
  // k ends one above the number of allocations, so 10 stands for at least the nine named here.
  EXPECT_GE(k, 10) << "frame record, image, baseline, record, table, queue, three count buffers";
}

// The cases follow open through its steps, from the HAL open to the choice of points. Whatever the
// step, the HAL must end up closed and no memory held.
TEST_F(ControllerTest, OpenFailures) {
  struct Case {
    const char *name;
    std::function<void()> arrange;
    std::vector<std::string> texts;
    bool opened;  // the open succeeds after all
  };
  // Returns a reference, so a case edits the fake's own list. It is looked up when the case is
  // arranged, after the reset has rebuilt that list.
  auto point = [](int i) -> afe_hal_op_pt & { return fakehal::hal().opPts[static_cast<size_t>(i)]; };
  // Zero operating points are reported with the same text as a failed read. The last case has to
  // change points 2 and 3 together, because open accepts a self point of another interval when the
  // preferred one is missing.
  const std::vector<Case> cases = {
      {"HAL open fails", [] { fakehal::fail("open", 4); }, {"OrvaAfe_Open() : afe_hal_open() failed"}, false},
      {"capability unreadable", [] { fakehal::fail("get_hw_cap", 1); },
       {"OrvaAfe_Open() : afe_hal_get_hw_cap() failed"}, false},
      {"no buffer size", [] { fakehal::fail("get_buffer_size", 1); },
       {"OrvaAfe_Open: afe_hal_get_buffer_size() failed"}, false},
      {"operating points unreadable", [] { fakehal::fail("get_op_pts", 1); },
       {"OrvaAfe_LoadInitial: afe_hal_get_op_pts() failed", "OrvaAfe_Open() : OrvaAfe_LoadInitial() failed"}, false},
      {"no operating points", [] { fakehal::hal().cap.numOpPts = 0; },
       {"OrvaAfe_LoadInitial: afe_hal_get_op_pts() failed", "OrvaAfe_Open() : OrvaAfe_LoadInitial() failed"}, false},
      {"no 16,666 us mutual point", [&] { point(1).scanInterval = 20000; },
       {"There is no mutual cap operating point defined in HAL", "Orva_Init() : prepareAFE() failed"}, false},
      {"start-up point refused", [] { fakehal::hal().refused.insert(TX_VOLTAGE); },
       {"afe_hal_set_param(TX_VOLTAGE) failed: 5500", "fail to set initial operating point to AFE HAL",
        "Orva_Init() : prepareAFE() failed"},
       false},
      {"gesture modes missing from the mask", [] { fakehal::hal().cap.scanMode = 3; },
       {"AFE HAL doesn't support gesture mode", "Orva_Init() : prepareAFE() failed"}, false},
      {"no gesture point", [&] { point(5).scanMode = AFE_HAL_SCAN_MODE_MUTUAL; },
       {"AFE HAL doesn't have operating points for gesture", "Orva_Init() : prepareAFE() failed"}, false},
      {"no self point: open goes on without the idle scan",
       [&] { point(2).scanMode = point(3).scanMode = AFE_HAL_SCAN_MODE_GESTURE_SELF; },
       {"selfCapMode is enabled but, there is no self-cap mode operating point"}, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fakehal::reset();
    log_.clear();
    // Arranged after the reset, which would otherwise undo it, and before the open that has to
    // meet it.
    c.arrange();
    EXPECT_EQ(OrvaAfe_Open(h_), c.opened ? 0u : 1u);
    for (const std::string &t : c.texts) {
      EXPECT_EQ(log_.count(t), 1u) << t;
      EXPECT_EQ(log_.level_of(t), PYM_LEVEL_ERROR) << t;
    }
    // A missing self point is logged as an error but only switches the idle scan off. The
    // controller is then closed here so that the checks on state and memory below hold for both
    // outcomes.
    if (c.opened) {
      EXPECT_EQ(A().selfCapModeEnabled, 0);
      EXPECT_EQ(OrvaAfe_Close(h_), 0u);
    } else {
      EXPECT_EQ(h_->pAfeParams, nullptr);
      EXPECT_EQ(h_->pCurFrame, nullptr);
    }
    EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_CLOSED);
    EXPECT_EQ(Held(), 0u);
  }
}

TEST_F(ControllerTest, SelfPointOfAnyIntervalWhenThePreferredOneIsMissing) {
  // With point 2 moved to 10,000 us the preferred 8,333 us is gone. Open takes the slower point
  // and keeps the idle scan enabled.
  fakehal::hal().opPts[2].scanInterval = 10000;
  ASSERT_EQ(OrvaAfe_Open(h_), 0u);
  EXPECT_EQ(A().selfOpPt.scanInterval, 10000u);
  EXPECT_EQ(A().selfCapModeEnabled, 1);
}

TEST_F(ControllerTest, InitBuildsTheDetectorFromTheCapabilityAndTheGeometry) {
  vexa_cfg_geometry &g = h_->vexaConfig.geometry;
  // Any non-zero flip has to reach the detector as 1: the 3 set here is expected as 1 in
  // axisFlags[0]. The geometry is set before the initialisation that reads it.
  g.flipX = 3;
  g.flipY = 0;
  g.swapAxes = 1;
  ASSERT_EQ(OrvaAfe_Open(h_), 0u);
  log_.clear();
  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  EXPECT_EQ(log_.count("palpa_init(): E"), 1u);
  EXPECT_EQ(log_.count("palpa_init(): X"), 1u);
  const palpa_config &c = A().palpaConfig;
  EXPECT_EQ(c.detectThreshold, -100);
  EXPECT_EQ(c.reserved0, 300);
  EXPECT_EQ(c.baselineBandHigh, 150);
  EXPECT_EQ(c.baselineBandLow, -300);
  EXPECT_EQ(c.defaultThreshold, 100);
  EXPECT_EQ(c.thresholdLimit, 700);
  EXPECT_EQ(c.blobLimits[0], 300);
  EXPECT_EQ(c.blobLimits[1], 1500);
  EXPECT_EQ(c.blobLimits[2], 50);
  EXPECT_EQ(c.rows, 21);
  EXPECT_EQ(c.cols, 40);
  EXPECT_EQ(c.extraRows, 3);
  // The comparison is bit for bit, without a tolerance, so these have to be float literals
  // matching the stored values exactly.
  const float want[6] = {77.78f, 78.43f, 4000, 4000, 2000, 2000};
  EXPECT_EQ(std::memcmp(c.geometry, want, sizeof want), 0);
  EXPECT_EQ(c.axisFlags[0], 1);
  EXPECT_EQ(c.axisFlags[1], 0);
  EXPECT_EQ(c.axisFlags[2], 1);
  ASSERT_NE(Detector(), nullptr);
  // The detector keeps a configuration of its own, which must match the controller's byte for
  // byte.
  EXPECT_EQ(std::memcmp(&Detector()->config, &c, sizeof c), 0);
  // The five entries are those left by the open.
  EXPECT_EQ(fakehal::trace().size(), 5u) << "the AFE is not touched";

  // A second initialisation replaces the context: nothing more is held.
  const uint32_t blocks = Held();
  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  EXPECT_EQ(Held(), blocks);

  // The old context is already gone when the new allocation fails. The handle therefore ends up
  // null and one block fewer is held, not the old detector still in place.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(OrvaAfe_Init(h_), 1u);
  EXPECT_EQ(log_.count("OrvaAfe_Open(): palpa_init() failed"), 1u);
  EXPECT_EQ(A().palpaHandle, nullptr);
  EXPECT_EQ(Held(), blocks - 1);
}

// The way up depends on what went before. Straight after open, start adds just the init, since
// open has applied the start-up point; after a stop it applies the point again and resumes.
TEST_F(ControllerTest, StartInitialisesThenResumesAndRaisesTheFrameThread) {
  Open();
  log_.clear();
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  EXPECT_TRUE(JobRaised());
  EXPECT_EQ(h_->mSubState, ACTIVE_MUTUAL);
  EXPECT_EQ(log_.count("OrvaAfe_Start: E"), 1u);
  EXPECT_EQ(log_.count("OrvaAfe_Start: X"), 1u);
  EXPECT_EQ(fakehal::trace(), (Trace{"open", "get_hw_cap", "get_buffer_size", "get_op_pts", "apply", "init"}));
  EXPECT_EQ(A().halInitialised, 1);
  Clear();
  ASSERT_EQ(OrvaAfe_Stop(h_), 0u);
  // Stop reads the parameters back before it suspends the HAL.
  EXPECT_EQ(fakehal::trace(), (Trace{"read", "suspend"}));
  EXPECT_EQ(A().curMode, 2u);
  Clear();
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  EXPECT_EQ(fakehal::trace(), (Trace{"apply", "resume"}));
  EXPECT_TRUE(JobRaised());
}

TEST_F(ControllerTest, StartFailsWhenTheTransitionOrTheSignalFails) {
  Open();
  // The failure is used up by the first start, so the second one gets through its transition and
  // fails at the signal instead.
  fakehal::fail("init", 1);
  EXPECT_EQ(OrvaAfe_Start(h_), 1u);
  EXPECT_EQ(log_.count("Orva_Start() : Transition to Active mode failed !!!"), 1u);
  EXPECT_FALSE(JobRaised());
  EXPECT_EQ(h_->mSubState, 0);

  MM_Signal_Release(h_->threadSignals[JOB_SIGNAL]);
  h_->threadSignals[JOB_SIGNAL] = nullptr;
  EXPECT_EQ(OrvaAfe_Start(h_), 1u);
  EXPECT_EQ(log_.count("Signal Set failed for JOB_SIGNAL"), 1u);
  // The sub-state is still 0 although the transition succeeded, so it may change only once the
  // frame thread has been signalled.
  EXPECT_EQ(h_->mSubState, 0);
}

// DeInit accepts a HAL that was never initialised and leaves the controller as after open:
// stop, de-initialise, initialise, start brings the HAL back up.
TEST_F(ControllerTest, DeInitThenStartInitialisesAgain) {
  Open();
  Clear();
  EXPECT_EQ(OrvaAfe_DeInit(h_), 0u);
  EXPECT_TRUE(fakehal::trace().empty()) << "nothing to exit";
  EXPECT_EQ(log_.count("OrvaAfe_DeInit: E"), 1u);
  EXPECT_EQ(log_.count("OrvaAfe_DeInit: X"), 1u);

  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  ASSERT_EQ(OrvaAfe_Stop(h_), 0u);
  Clear();
  ASSERT_EQ(OrvaAfe_DeInit(h_), 0u);
  EXPECT_EQ(fakehal::trace(), Trace{"exit"});
  // Exit goes back to opened, not closed, which is why the controller can be started again without
  // another open.
  EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_OPENED);
  EXPECT_EQ(A().halInitialised, 0);
  EXPECT_EQ(A().curMode, 2u);
  ASSERT_EQ(OrvaAfe_Init(h_), 0u);
  Clear();
  ASSERT_EQ(OrvaAfe_Start(h_), 0u);
  // With halInitialised back at 0, start picks init over resume. The point is applied first,
  // unlike in the first start after open.
  EXPECT_EQ(fakehal::trace(), (Trace{"apply", "init"}));
  EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_NORMAL);

  ASSERT_EQ(OrvaAfe_Stop(h_), 0u);
  // A failed exit keeps halInitialised at 1, so that a later close still knows there is a HAL to
  // exit. The status is not converted: 3 would have become 5.
  fakehal::fail("exit", 3);
  EXPECT_EQ(OrvaAfe_DeInit(h_), 1u);
  EXPECT_EQ(log_.count("afe_hal_exit() failed!"), 1u);
  EXPECT_EQ(A().halInitialised, 1);
  EXPECT_EQ(A().curMode, 2u);
}

// Close exits a HAL that was initialised, closes it, then frees everything, also when the
// close fails.
TEST_F(ControllerTest, CloseExitsClosesAndFrees) {
  struct Case {
    const char *name;
    bool start, stop;
    bool closeFails;
    Trace trace;
  };
  // Exit is expected exactly where a start came before. Closing while scanning goes straight to
  // exit, with no suspend in between.
  const Case cases[] = {
      {"after open", false, false, false, {"close"}},
      {"after a stop", true, true, false, {"exit", "close"}},
      {"while scanning", true, false, false, {"exit", "close"}},
      {"close failing", true, true, true, {"exit", "close"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fakehal::reset();
    Open();
    if (c.start) {
      ASSERT_EQ(OrvaAfe_Start(h_), 0u);
    }
    if (c.stop) {
      ASSERT_EQ(OrvaAfe_Stop(h_), 0u);
    }
    Clear();
    // Armed for one call, so that the retry at the end of the case can succeed.
    if (c.closeFails) fakehal::fail("close", 4);
    EXPECT_EQ(OrvaAfe_Close(h_), c.closeFails ? 1u : 0u);
    EXPECT_EQ(fakehal::trace(), c.trace);
    EXPECT_EQ(log_.count("OrvaAfe_Close() : afe_hal_close() failed"), c.closeFails ? 1u : 0u);
    // The exit line is written on success only, so a failed close leaves just its error.
    EXPECT_EQ(log_.count("OrvaAfe_Close() : X"), c.closeFails ? 0u : 1u);
    EXPECT_EQ(h_->pAfeParams, nullptr);
    EXPECT_EQ(h_->pCurFrame, nullptr);
    EXPECT_EQ(Held(), 0u);
    // The parameters were freed by the failed attempt, so the retry runs with pAfeParams null and
    // must still reach the HAL's close.
    if (c.closeFails) {
      // A retry closes the HAL.
      EXPECT_EQ(OrvaAfe_Close(h_), 0u);
    }
    EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_CLOSED);
  }
}

}  // namespace
