// The idle sub-state (entry after the idle timeout or on request, the frames of the idle scan,
// the ways back to mutual scanning), the frames that do not fit the sub-state, the recovery
// of an AFE that stopped answering, and the frames of an inspection.
#include <algorithm>

#include "branch_fixture.h"

namespace branches {
namespace {

/* ------------------------------------------------------------------ idle entry */

/* The frame of the first move to the idle scan, for timeouts and report rates: the count of
 * touchless frames must exceed timeout x rate / 1000. */
TEST_F(Branches, TheIdleTimeoutMovesToTheIdleScanOnce) {
  const struct Case {
    const char *name;
    int32_t timeoutMs;
    uint32_t reportInterval;
    uint16_t inhibit;
    int entryFrame; /* -1: never */
  } cases[] = {
      {"100 ms at 120 Hz: the 13th touchless frame", 100, 8333, 0, 12},
      {"100 ms at 60 Hz: the 7th", 100, 16666, 0, 6},
      {"0 ms: the first", 0, 8333, 0, 0},
      {"-1: never", -1, 8333, 0, -1},
      {"inhibited", 0, 8333, 1, -1},
  };
  const int kFrames = 30;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.timeoutMs);
    afe_hal_op_pt op = fake::op_point();
    op.reportInterval = c.reportInterval;
    fake::set_op_point(op);
    h->idleInhibit = c.inhibit;
    int entered = -1;
    for (int i = 0; i < kFrames; ++i) {
      Feed(Frame(), NoTouch());
      if (entered < 0 && SubState() == ACTIVE_IDLE) entered = i;
    }
    EXPECT_EQ(entered, c.entryFrame);
    const auto modes = fake::transitions();
    EXPECT_EQ(std::count(modes.begin(), modes.end(), ORVA_AFE_MODE_ACTIVE_SELF), c.entryFrame < 0 ? 0 : 1);
    if (c.entryFrame < 0) continue;
    EXPECT_EQ(log_.count("Changing ORVA sub-state to ACTIVE_IDLE"), 1u);
    EXPECT_EQ(fake::library().suspends, 1);
    EXPECT_EQ(VotedMips().back(), kIdleMips);
    /* The frame that moved still became an event; the idle frames after it went to the
     * detector, not to the library. */
    EXPECT_EQ(fake::library().frames, c.entryFrame + 1);
    EXPECT_EQ(fake::idle_frames(), kFrames - 1 - c.entryFrame);
  }
}

/* When the move is refused, when it waits, and when it fails. */
TEST_F(Branches, IdleEntryHappensOnlyFromAnIdleFreeActiveScan) {
  const struct Case {
    const char *name;
    bool selfCap;
    bool failMove;
    uint8_t forced;
    int32_t timeoutMs;
    void (*pending)(OrvaHandle *);
    bool entered;
    size_t failedLines; /* "Failed to Enter Idle mode" over the three frames */
    uint8_t forcedAfter;
    size_t events;
  } cases[] = {
      {"forced", true, false, 1, -1, nullptr, true, 0, 0, 1},
      {"forced without an idle scan is dropped", false, false, 1, -1, nullptr, false, 1, 0, 0},
      {"the timer without an idle scan tries every frame", false, false, 0, 0, nullptr, false, 3, 0, 0},
      {"a failed move goes back to the mutual point and tries again", true, true, 1, -1, nullptr, true, 1, 0, 0},
      {"not over a search (its other frames are dropped)", true, false, 1, -1,
       [](OrvaHandle *p) { p->pAfeParams->freqSearchActive = 1; }, false, 0, 1, 0},
      {"not while the final move of a search is due", true, false, 1, -1,
       [](OrvaHandle *p) { p->pAfeParams->earlyTermination = 1; }, false, 0, 1, 1},
      {"not over a test", true, false, 1, -1, [](OrvaHandle *p) { p->mSubState = SUB_STATE_AFE_TEST; }, false, 0, 1, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen(c.timeoutMs);
    fake::set_self_cap(c.selfCap);
    if (c.failMove) fake::fail_transition(ORVA_AFE_MODE_ACTIVE_SELF, 1);
    h->forcedIdle = c.forced;
    if (c.pending) {
      MM_ScopedLock state(h->stateLock);
      c.pending(h);
    }
    QueuedIds();
    for (int i = 0; i < 3; ++i) Feed(Frame(), NoTouch());
    EXPECT_EQ(SubState() == ACTIVE_IDLE, c.entered);
    EXPECT_EQ(log_.count("Failed to Enter Idle mode"), c.failedLines);
    EXPECT_EQ(h->forcedIdle, c.forcedAfter);
    /* Of three touchless frames only the first after the start is queued, unless it failed. */
    EXPECT_EQ(QueuedIds().size(), c.events);
    if (c.failMove) {
      EXPECT_EQ(fake::transitions(), (std::vector<uint32_t>{ORVA_AFE_MODE_ACTIVE_SELF, ORVA_AFE_MODE_ACTIVE_MUTUAL,
                                                            ORVA_AFE_MODE_ACTIVE_SELF}));
    }
    h->pAfeParams->freqSearchActive = 0;
    h->pAfeParams->earlyTermination = 0;
    SetSubState(ACTIVE_MUTUAL);
  }
}

/* ------------------------------------------------------------------ idle frames */

/* Frames in the idle sub-state: the ways back to mutual scanning, and plain idle frames. */
TEST_F(Branches, FramesOfTheIdleScan) {
  const int16_t kSeed = fake::kDetectorBaseline;
  const struct Case {
    const char *name;
    fake::Frame frame;
    bool failMove, failBaseline;
    uint8_t subState;
    int processed; /* by the library in this pass */
    int idleFrames;
    int baselineFetches;
    bool resumed;
    bool seeded;   /* with the detector's baseline */
    const char *line;
    const char *trace;
  } cases[] = {
      {"an idle frame goes to the detector", Frame(kSelf), false, false, ACTIVE_IDLE, 0, 1, 0, false, false, nullptr,
       nullptr},
      {"auto wake-up: processed in the same pass", Frame(kMutual, AFE_HAL_FRAME_FLAG_WAKE_MUTUAL), false, false,
       ACTIVE_MUTUAL, 1, 0, 1, true, true, "Auto Transition, Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE",
       nullptr},
      {"auto wake-up without the detector's baseline", Frame(kMutual, AFE_HAL_FRAME_FLAG_WAKE_MUTUAL), false, true,
       ACTIVE_MUTUAL, 1, 0, 1, true, false, "OrvaAfe_ForceGetBaseline() : Unable to get baseline !!!", nullptr},
      {"finger detected", Frame(kSelf, AFE_HAL_FRAME_FLAG_FINGER_DETECT), false, false, ACTIVE_MUTUAL, 0, 0, 0, true,
       true, "Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE", "ORVA_TRANSIT_TO_MUTUAL: ENTER; ID : 0"},
      {"finger detected, the move fails", Frame(kSelf, AFE_HAL_FRAME_FLAG_FINGER_DETECT), true, false, ACTIVE_IDLE, 0,
       0, 0, false, false, "Failed to transit to Active Mode", "ORVA_FINGER_DETECT: ENTER; ID : 0"},
      {"the AFE went back to mutual without a wake-up", Frame(kMutual, kSwitch), false, false, ACTIVE_MUTUAL, 0, 0, 1,
       true, true, "Unexpected change from Self Cap to Mutual Cap", nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    EnterIdle();
    if (c.failMove) fake::fail_transition(ORVA_AFE_MODE_ACTIVE_MUTUAL, 1);
    if (c.failBaseline) fake::fail_baseline(1);
    /* The detector's baseline comes from the detector, not from an earlier frame. */
    std::fill(h->pCurFrame->pBaseline, h->pCurFrame->pBaseline + 840, 0);
    const fake::LibraryCalls before = fake::library();
    const int idleBefore = fake::idle_frames();
    touch_driver_host_clear_records();
    Feed(c.frame, Touch());
    const fake::LibraryCalls after = fake::library();
    EXPECT_EQ(SubState(), c.subState);
    EXPECT_EQ(after.frames - before.frames, c.processed);
    EXPECT_EQ(fake::idle_frames() - idleBefore, c.idleFrames);
    EXPECT_EQ(fake::baseline_fetches(), c.baselineFetches);
    EXPECT_EQ(after.resumes - before.resumes, c.resumed ? 1 : 0);
    if (c.resumed && c.seeded) {
      EXPECT_EQ(after.lastSeed, h->pCurFrame->pBaseline);
      if (c.baselineFetches) {
        EXPECT_EQ(h->pCurFrame->pBaseline[0], kSeed);
      }
    }
    if (c.resumed && !c.seeded) {
      EXPECT_EQ(after.lastSeed, nullptr) << "no seed without the detector's baseline";
    }
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u);
    }
    if (c.trace) {
      EXPECT_EQ(Count(Traces(), c.trace), 1u);
    }
    if (c.subState == ACTIVE_MUTUAL) {
      EXPECT_EQ(h->pCurFrame->baselineToLog, 1) << "the next log packet carries the baseline";
      EXPECT_EQ(VotedMips().back(), kActiveMips);
      EXPECT_EQ(idleFrameCount, 0u);
      /* Mutual frames go on to the library: the mode is not left invalid. */
      const int framesNow = fake::library().frames;
      Feed(Frame(), Touch());
      EXPECT_EQ(fake::library().frames, framesNow + 1);
      EXPECT_EQ(OrvaAfe_getAFECurMode(h), ORVA_AFE_MODE_ACTIVE_MUTUAL);
    }
  }
}

/* While idle, frames reach the client only while logging is on and the framework is started,
 * each as an event of its own frame id without touches, and never the callback. */
TEST_F(Branches, IdleFramesAreEventsOnlyWhileLogging) {
  struct Calls {
    std::mutex m;
    int n = 0;
    static int32_t Callback(void *ctx, OrvaFrameDataRecord) {
      Calls *c = static_cast<Calls *>(ctx);
      std::lock_guard<std::mutex> lk(c->m);
      ++c->n;
      return 0;
    }
  } calls;
  OpenInitStart();
  ASSERT_EQ(Orva_RegisterCallback(h, Calls::Callback, &calls), ORVA_SUCCESS);
  Feed(Frame(), Touch());
  EnterIdle(Touch());
  QueuedIds();
  Feed(Frame(kSelf));  // frame 2
  EXPECT_TRUE(QueuedIds().empty());
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  touch_driver_host_clear_records();
  Feed(Frame(kSelf));
  Feed(Frame(kSelf));
  {
    MM_ScopedLock state(h->stateLock);
    h->mState = STOPPED;
  }
  Feed(Frame(kSelf));  // frame 5
  {
    MM_ScopedLock state(h->stateLock);
    h->mState = STATE_STARTED;
  }
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame() : Dropping frame 5, device in state 4..."), 1u);
  std::vector<OrvaTouchEventRecord> events;
  while (PQ_GetSize(h->pTouchEventQ) > 0) {
    OrvaTouchEventRecord rec;
    ASSERT_EQ(Orva_GetTouchEvent(h, &rec), ORVA_SUCCESS);
    events.push_back(rec);
  }
  ASSERT_EQ(events.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(events[i].logPresent, 1);
    EXPECT_EQ(events[i].event.frameID, 3 + i);
    EXPECT_EQ(events[i].event.sTouchOutput.numFrame, 0);
    EXPECT_EQ(events[i].event.sTouchOutput.frame[0].numTouch, 0);
  }
  EXPECT_EQ(h->pCurFrame->frameType, AFE_HAL_FRAME_TYPE_IDLE);
  EXPECT_EQ(Count(Traces(), "ORVA_IDLE_FRAME_PROCESSING: EXIT; ID : 3"), 1u);
  EXPECT_EQ(Count(Traces(), "ORVA_IDLE_FRAME_PROCESSING: EXIT; ID : 4"), 1u);
  std::lock_guard<std::mutex> lk(calls.m);
  EXPECT_EQ(calls.n, 2) << "the two active frames only";
}

/* An idle frame while the framework thinks it scans mutual: the AFE went idle by itself. */
TEST_F(Branches, TheAfeWentToTheIdleScanByItself) {
  OpenInitStart();
  Feed(Frame(kSelf, kSwitch));
  EXPECT_EQ(log_.count("Unexpected change from Mutual Cap to Self Cap"), 1u);
  EXPECT_EQ(log_.count("Changing ORVA sub-state to ACTIVE_IDLE from ACTIVE_MUTUAL"), 1u);
  EXPECT_EQ(SubState(), ACTIVE_IDLE);
  EXPECT_EQ(fake::library().suspends, 1);
  EXPECT_EQ(fake::library().frames, 0);
  EXPECT_EQ(fake::idle_frames(), 1);
  EXPECT_EQ(VotedMips().back(), kIdleMips);
}

/* ------------------------------------------------------------------ ESD recovery */

/* Every advance of the virtual clock, as the frame thread's busy waits make them. */
struct ClockSteps {
  std::mutex m;
  uint64_t last = 0;
  std::vector<uint64_t> steps;
  int id = -1;
  ClockSteps() {
    last = host_clock_now_ns();
    id = host_clock_add_listener(On, this);
  }
  ~ClockSteps() { host_clock_remove_listener(id); }
  static void On(void *ctx, uint64_t now) {
    ClockSteps *s = static_cast<ClockSteps *>(ctx);
    std::lock_guard<std::mutex> lk(s->m);
    s->steps.push_back(now - s->last);
    s->last = now;
  }
  std::vector<uint64_t> get() {
    std::lock_guard<std::mutex> lk(m);
    return steps;
  }
};

/* Restarts 500 ms apart until one succeeds; then frames wait for the restarted AFE's operating
 * point, and the framework scans mutual again. */
TEST_F(Branches, ARecoveryThatSucceedsAtTheFourthTrial) {
  OpenInitStart();
  Feed(Frame(), Touch());
  fake::fail_transition(ORVA_AFE_MODE_ESD_RESTART, 3);
  ClockSteps clock;
  Feed(Status(ORVA_AFE_FRAME_FATAL));
  const auto steps = clock.get();
  ASSERT_EQ(steps.size(), 3u) << "three waits";
  for (uint64_t s : steps) EXPECT_NEAR(static_cast<double>(s), 500e6, 100.0);
  EXPECT_EQ(fake::transitions(), std::vector<uint32_t>(4, ORVA_AFE_MODE_ESD_RESTART));
  for (int t = 0; t < 4; ++t) EXPECT_EQ(log_.count(ts_test::format("[ESD Recovery] Restarting AFE (Trial #%d)", t)), 1u);
  EXPECT_EQ(log_.count("[ESD Recovery] AFE HAL Restart Failed"), 3u);
  EXPECT_EQ(log_.count("[ESD Recovery] Done"), 1u);
  EXPECT_EQ(fake::library().resumes, 1) << "the library starts afresh";
  EXPECT_EQ(SubState(), ACTIVE_MUTUAL);
  EXPECT_EQ(VotedMips().back(), kActiveMips);
  EXPECT_TRUE(AfeBusyFree());

  /* Frames before the restarted AFE's point is in effect are dropped. */
  const int processed = fake::library().frames;
  Feed(Frame());
  Feed(Frame());
  EXPECT_EQ(log_.count("Param Update not completed Re-Init"), 2u);
  EXPECT_EQ(fake::library().frames, processed);
  Feed(Frame(kMutual, kSwitch), Touch());
  EXPECT_EQ(fake::library().frames, processed + 1);
  EXPECT_EQ(h->pAfeParams->reInitPending, 0);
}

/* Ten failed trials: about five seconds, then the loop fetches again; a search in progress
 * ends with the first trial, and the sub-state is active mutual again. */
TEST_F(Branches, ARecoveryThatGivesUp) {
  for (bool searching : {false, true}) {
    SCOPED_TRACE(searching ? "during a search" : "no search");
    Reopen();
    if (searching) {
      StartSearch({0, 1, 2});
      Feed(Shift(0), Request(kMove, 2, {}, 1));
      ASSERT_EQ(h->pAfeParams->earlyTermination, 1);
      ASSERT_EQ(SubState(), SUB_STATE_FREQ_SEARCH);
      ASSERT_FALSE(AfeBusyFree());
    }
    fake::fail_transition(ORVA_AFE_MODE_ESD_RESTART, 10);
    const uint64_t t0 = host_clock_now_ns();
    Feed(Status(ORVA_AFE_FRAME_FATAL));
    EXPECT_NEAR(static_cast<double>(host_clock_now_ns() - t0), 5e9, 1000.0);
    EXPECT_EQ(log_.count("[ESD Recovery] Was not able to recover"), 1u);
    EXPECT_EQ(fake::transitions().size(), 10u);
    EXPECT_TRUE(AfeBusyFree());
    EXPECT_EQ(afeBusyHeld, 0);
    EXPECT_EQ(SubState(), ACTIVE_MUTUAL);
    EXPECT_EQ(h->pAfeParams->freqSearchActive, 0);
    EXPECT_EQ(h->pAfeParams->earlyTermination, 0);
    EXPECT_EQ(fake::library().resumes, searching ? 1 : 0) << "a search's library state is dropped once";
    /* The next fetch reports the AFE's state again. */
    fake::fail_transition(ORVA_AFE_MODE_ESD_RESTART, 0);
    Feed(Status(ORVA_AFE_FRAME_FATAL));
    EXPECT_EQ(log_.count("[ESD Recovery] Done"), 1u);
  }
}

/* A recovery during a search: the library is reset once, the search ends with its lock. */
TEST_F(Branches, ARecoveryEndsASearch) {
  OpenInitStart();
  StartSearch({0, 1, 2});
  Feed(Shift(0), Request(kMove, 3, {}, 1));
  ASSERT_EQ(h->pAfeParams->finalFreqIdx, 3);
  Feed(Status(ORVA_AFE_FRAME_FATAL));
  EXPECT_EQ(log_.count("[ESD Recovery] Done"), 1u);
  EXPECT_EQ(fake::library().resumes, 1);
  EXPECT_EQ(h->pAfeParams->freqSearchActive, 0);
  EXPECT_EQ(h->pAfeParams->finalFreqIdx, -1);
  EXPECT_EQ(SubState(), ACTIVE_MUTUAL);
  EXPECT_TRUE(AfeBusyFree());
}

/* A stop while the AFE does not answer: the recovery waits for the stop, restarts nothing and
 * stops the loop; the next start counts frame ids from 0. It also ends a waiting inspection. */
TEST_F(Branches, AStopDuringARecoveryStopsTheLoop) {
  OpenInitStart();
  MakeInspectionSignals();
  Feed(Frame(), Touch());
  fake::set_stop_status(ORVA_AFE_FRAME_FATAL);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  const char kExit[] = "OrvaThread_ExecuteGetFrame(): Exit AFE recovery due to mState change to STOPPED";
  while (log_.count(kExit) == 0) std::this_thread::yield();
  { MM_ScopedLock frame(h->frameBoundaryLock); }
  EXPECT_EQ(log_.count("[ESD Recovery] Restarting AFE (Trial #0)"), 0u);
  EXPECT_TRUE(fake::transitions().empty());
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame: Exit inspection as AFE is not responding!!!"), 1u);
  EXPECT_TRUE(InspectionSignalsSet().empty()) << "the signal was set and taken back";
  EXPECT_TRUE(AfeBusyFree());
  QueuedIds();
  fake::set_stop_status(ORVA_AFE_FRAME_SUSPENDED);
  answered_ = fake::frames();
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  Feed(Frame(), Touch());
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{0});
}

/* ------------------------------------------------------------------ inspection frames */

/* An inspection frame while an inspection runs: the result of the inspection decides what
 * follows; the frame never reaches the library. */
TEST_F(Branches, InspectionFrames) {
  const struct Case {
    const char *name;
    uint32_t result;
    bool restart; /* a mode-7 restart follows */
    bool stops;
    int signal;
    const char *line;
  } cases[] = {
      {"the test ran", 0, false, false, 1, nullptr},
      {"no response during the test", 8, true, false, 1,
       "OrvaThread_ExecuteGetFrame: Something went wrong during inspection, issuing reset!!!"},
      {"a stop during the test", 5, false, true, 2, "OrvaThread_ExecuteGetFrame: Inspection stopped due to suspend indication!!!"},
      {"any other result restarts the AFE", 2, true, false, 1,
       "OrvaThread_ExecuteGetFrame: Inspection test failed , error status :2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    MakeInspectionSignals();
    SetSubState(SUB_STATE_AFE_TEST);
    h->pAfeParams->inspectionRunning = 1;
    fake::push_inspection_result(c.result);
    fake::Frame f = Frame();
    f.testMode = AFE_HAL_FRAME_TEST_MODE_ON;
    if (c.stops)
      FeedUntilLogged(f, c.line);
    else
      Feed(f);
    std::vector<uint32_t> modes{ORVA_AFE_MODE_INSPECTION};
    if (c.restart) modes.push_back(ORVA_AFE_MODE_ESD_RESTART);
    EXPECT_EQ(fake::transitions(), modes);
    EXPECT_EQ(InspectionSignalsSet(), std::vector<int>{c.signal});
    EXPECT_EQ(fake::library().frames, 0);
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u);
    }
    EXPECT_EQ(h->pAfeParams->reInitPending, c.stops ? 0 : 1);
    EXPECT_EQ(SubState(), c.stops ? SUB_STATE_AFE_TEST : ACTIVE_MUTUAL);
    if (!c.stops) {
      EXPECT_EQ(fake::library().resumes, 1);
      EXPECT_EQ(VotedMips().back(), kActiveMips);
    }
    h->pAfeParams->inspectionRunning = 0;
  }
}

/* An inspection frame after a stop stops the loop and ends the waiting inspection. */
TEST_F(Branches, AnInspectionFrameAfterAStop) {
  OpenInitStart();
  MakeInspectionSignals();
  Feed(Frame(), Touch());
  h->pAfeParams->inspectionRunning = 1;
  {
    MM_ScopedLock state(h->stateLock);
    h->mState = STOPPED;
  }
  fake::Frame f = Frame();
  f.testMode = AFE_HAL_FRAME_TEST_MODE_ON;
  FeedUntilLogged(f, "OrvaThread_ExecuteGetFrame: Exit inspection due to mState change to STOPPED!!!");
  EXPECT_TRUE(fake::transitions().empty());
  EXPECT_EQ(InspectionSignalsSet(), std::vector<int>{2});
  EXPECT_EQ(frameIdCounter, 0u);
  {
    MM_ScopedLock state(h->stateLock);
    h->mState = STATE_STARTED;
  }
  h->pAfeParams->inspectionRunning = 0;
}

}  // namespace
}  // namespace branches
