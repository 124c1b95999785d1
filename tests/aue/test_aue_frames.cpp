// Frames from the framework's callback path to the user cases: what the callback copies,
// which user case runs on which flags, and the per-frame runs with their events.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "aue_fixture.h"
#include "pym.h"

namespace aue_test {
namespace {

// Matches whole log texts, so a changed number or word in a message counts as zero.
size_t Logged(const char *text) { return pym_host_capture_count_exact(text); }

TEST(AueDecision, FlagsAndStatesChooseTheUserCasesThatRun) {
  // A run needs both a fitting flag and an active state. With 0x02 both states are 1 and nothing
  // runs; with 0xFF both states are 0 and nothing runs either. With 0x40, user case 0 in state 2
  // runs, while user case 1 in state 1 does not.
  const struct {
    uint16_t flags;
    uint8_t state0, state1;
    uint8_t run0, run1;
  } cases[] = {
      {0x1F, 1, 1, 1, 1}, {0x02, 1, 1, 0, 0}, {0x20, 1, 2, 1, 0}, {0x40, 2, 1, 1, 0}, {0x08, 1, 1, 0, 1},
      {0x80, 1, 2, 0, 1}, {0x88, 0, 1, 0, 1}, {0xFF, 0, 0, 0, 0}, {0x61, 1, 0, 1, 0}, {0x01, 0, 2, 0, 0},
  };
  static AueContext c;
  AueUcHandle heads[2] = {};
  for (const auto &k : cases) {
    // The context is static and shared by all rows, so it is cleared to keep one row's flags and
    // states out of the next.
    std::memset(&c, 0, sizeof c);
    c.pUcCtx[0] = &heads[0];
    c.pUcCtx[1] = &heads[1];
    c.frameFlags = k.flags;
    c.state[0] = k.state0;
    c.state[1] = k.state1;
    uint8_t run[2] = {0, 0};
    AueUcDecisionMaker(&c, run);
    EXPECT_EQ(run[0], k.run0) << std::hex << k.flags;
    EXPECT_EQ(run[1], k.run1) << std::hex << k.flags;
  }
  /* A state without a user case behind it runs nothing. */
  std::memset(&c, 0, sizeof c);
  // The memset also cleared both pUcCtx pointers. Flags and states equal those of the first table
  // row, which ran both user cases, so the missing pointers alone explain the 0 here.
  c.frameFlags = 0x1F;
  c.state[0] = c.state[1] = 1;
  uint8_t run[2] = {0, 0};
  AueUcDecisionMaker(&c, run);
  EXPECT_EQ(run[0] + run[1], 0);
}

class AueFrames : public AueTest {
 protected:
  // Both user cases are always initialised, but only the requested ones are started. A failed
  // ASSERT leaves just this helper, and the calling test goes on.
  void Start(bool stroke, uint8_t handState) {
    aue_ = OpenEngine();
    ids_[0] = InitUc(aue_, 0);
    ids_[1] = InitUc(aue_, 1);
    if (stroke) {
      ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, ids_[0]), 0);
    }
    if (handState == AUE_UC_DETECTING) {
      ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, ids_[1]), 0);
    }
    if (handState == AUE_UC_TRAINING) {
      ASSERT_EQ(touch_client_AUE_UcStartTrng(conn_, ids_[1]), 0);
    }
  }
  // Waits until the engine has an event for uc. The buffer has the hand event's size for either
  // user case; stroke tests read the gesture code from its first four bytes.
  std::vector<uint8_t> Fetch(uint32_t uc) {
    std::vector<uint8_t> ev(AUE_HB_EVENT_SIZE);
    uint32_t got = 0;
    Calyx_Touch_BufInfo info{};
    EXPECT_EQ(touch_client_AUE_GetEvent(conn_, aue_, uc, &got, ev.data(), AUE_HB_EVENT_SIZE, &info), 0);
    return ev;
  }
  AueHbEventHead Head(const std::vector<uint8_t> &ev) {
    AueHbEventHead h{};
    std::memcpy(&h, ev.data(), sizeof h);
    return h;
  }
  uint32_t aue_ = 0;
  uint32_t ids_[2] = {};
};

TEST_F(AueFrames, TheCallbackHandsTheLiveTouchesAndTheFlippedFrameToBothUserCasesStrokeFirst) {
  Start(true, AUE_UC_DETECTING);
  // Each sample encodes its position as row x 100 + column, at most 2039, which fits in int16_t.
  // The last row, 20, therefore starts at 2000, and that is what the flipped frame must show
  // first.
  for (int r = 0; r < kRows; ++r)
    for (int col = 0; col < kCols; ++col) delta_[r * kCols + col] = static_cast<int16_t>(r * 100 + col);
  SetFrame(0x1F, {{100, 200}, {300, 400}}, true);
  EXPECT_EQ(Deliver(), 0u);
  // The hand run is the later of the two, so once it is recorded the stroke inputs are in seen()
  // as well.
  fakeuc::wait_calls("hbProc", 1);
  const fakeuc::Seen seen = fakeuc::seen();
  EXPECT_EQ(seen.strokeInput.live, 1);
  EXPECT_EQ(seen.live.numTouches, 2u);
  EXPECT_EQ(seen.live.points[0][0], 100);
  EXPECT_EQ(seen.live.points[1][1], 400);
  EXPECT_EQ(seen.live.touchWithoutPoints, 1);
  EXPECT_EQ(seen.sample.valid, 1);
  EXPECT_FLOAT_EQ(seen.sample.weight, 0.12f);
  /* The framework flips the frame vertically before the call: row 0 is the last row. */
  ASSERT_EQ(seen.rawFrame.size(), 8u);
  for (int col = 0; col < 8; ++col) EXPECT_EQ(seen.rawFrame[col], 2000 + col);
  const std::vector<std::string> calls = fakeuc::calls();
  const auto stroke = std::find(calls.begin(), calls.end(), "strokeProc");
  const auto hand = std::find(calls.begin(), calls.end(), "hbProc");
  // If strokeProc were never called, its iterator would be end() and this comparison would fail
  // too.
  EXPECT_LT(stroke - calls.begin(), hand - calls.begin());
  // The default hbProc answer asks for more frames, so no final event can replace the start event
  // before it is fetched.
  EXPECT_EQ(Head(Fetch(1)).status, AUE_HB_STATUS_RUN_START);
  CloseEngine(aue_);
}

TEST_F(AueFrames, ThreeTouchesAreNoLiveTouch) {
  Start(true, AUE_UC_IDLE);
  SetFrame(AUE_FLAG_LIVE, {{1, 2}, {3, 4}, {5, 6}});
  Deliver();
  fakeuc::wait_calls("strokeProc", 1);
  // Zero and not two: too many touches discard the live input instead of cutting it down to the
  // first points.
  EXPECT_EQ(fakeuc::seen().live.numTouches, 0u);
  CloseEngine(aue_);
}

TEST_F(AueFrames, ATouchToWakeBatchIsScaledToDisplayPixelsAndSkipsTheLiveInput) {
  Start(true, AUE_UC_IDLE);
  // The first point is the far corner of the sensor range, 40 x 128 = 5120 by 21 x 128 = 2688, and
  // must map to 1080 by 1920. The last one is the 16-bit maximum: 65535 x 1080 / 5120 is 13823.79,
  // cut to 13823, so points beyond the display are not clamped.
  const uint16_t points[][2] = {{5120, 2688}, {100, 37}, {65535, 65535}};
  std::memcpy(ttwPoints_, points, sizeof points);
  // Points lie one after another without gaps between strokes: stroke 0 takes the first two and
  // stroke 1 the third.
  fwk_->OrvaAUEInfo.numStrokes = 2;
  fwk_->OrvaAUEInfo.numPointsPerStroke[0] = 2;
  fwk_->OrvaAUEInfo.numPointsPerStroke[1] = 1;
  fwk_->ttwMask = 0x08; /* the debug flag of the record */
  SetFrame(AUE_FLAG_STROKE);
  Deliver();
  fakeuc::wait_calls("strokeProc", 1);
  const fakeuc::Seen seen = fakeuc::seen();
  EXPECT_EQ(seen.strokeInput.live, 0);
  ASSERT_EQ(seen.ttw.numStrokes, 2u);
  EXPECT_EQ(seen.ttw.numPoints[0], 2u);
  EXPECT_EQ(seen.ttw.numPoints[1], 1u);
  const float sx = 1080.0f / (kCols * 128), sy = 1920.0f / (kRows * 128);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(seen.ttw.points[k][0], static_cast<int32_t>(points[k][0] * sx)) << k;
    EXPECT_EQ(seen.ttw.points[k][1], static_cast<int32_t>(points[k][1] * sy)) << k;
  }
  EXPECT_EQ(seen.ttw.points[0][0], 1080);
  EXPECT_EQ(seen.ttw.points[0][1], 1920);
  EXPECT_EQ(Logged("TTW Debug Info - error code is: 0x0"), 1u);
  EXPECT_EQ(Logged("TTW Debug Info - stroke(0): (1080, 1920)"), 1u);
  EXPECT_EQ(Logged("TTW Debug Info - stroke(1): (13823, 46810)"), 1u);

  /* A batch of more strokes than the format holds is dropped whole. */
  fwk_->OrvaAUEInfo.numStrokes = 16;
  Deliver();
  // strokeProc still runs for the dropped batch, but with an empty stroke record. The count
  // includes the first batch, hence 2.
  fakeuc::wait_calls("strokeProc", 2);
  EXPECT_EQ(fakeuc::seen().ttw.numStrokes, 0u);
  EXPECT_EQ(Logged("AueInjectFrameCb: touch-to-wake batch of 16 strokes does not fit, dropped"), 1u);
  CloseEngine(aue_);
}

TEST_F(AueFrames, AGestureThatIsNotRecognisedPostsNoEvent) {
  Start(true, AUE_UC_IDLE);
  AueStrokeEvent none{};
  // A result of 0 means strokeProc has completed a gesture, and this code says it matched nothing.
  // The pair is what must stay silent.
  none.gestureCode = AUE_GESTURE_NONE;
  fakeuc::set_stroke_proc(0, none);
  SetFrame(AUE_FLAG_LIVE, {{5, 5}});
  Deliver();
  fakeuc::wait_calls("strokeProc", 1);
  // A fetch with no event would block, so the test follows up with a frame that is known to post
  // one and checks which event arrives.
  SetFrame(AUE_FLAG_DOUBLE_TAP);
  Deliver();
  uint32_t code = 0;
  const std::vector<uint8_t> ev = Fetch(0);
  std::memcpy(&code, ev.data(), 4);
  EXPECT_EQ(code, AUE_GESTURE_DOUBLE_TAP) << "the first event is the double tap";
  EXPECT_EQ(Logged("runUcStroke: One gesture is completed but, can't be detected"), 1u);
  CloseEngine(aue_);
}

TEST_F(AueFrames, AHandBeforeTheBaselineInTouchToWakeIsIndicatedWithoutARun) {
  Start(false, AUE_UC_DETECTING);
  // Touch-to-wake is active and no baseline flag has been seen yet, so a hand leads to an
  // indication only. The user case must stay in the detecting state, or the second frame below
  // could not start a run.
  fwk_->ttwActive = 1;
  SetFrame(AUE_FLAG_HB, {}, true);
  Deliver();
  const AueHbEventHead head = Head(Fetch(1));
  EXPECT_EQ(head.status, AUE_HB_STATUS_EARLY_HAND);
  EXPECT_EQ(head.mode, 0u);
  EXPECT_EQ(fakeuc::count("hbProc"), 0u);
  EXPECT_EQ(Engine(aue_)->state[1], AUE_UC_DETECTING);
  EXPECT_EQ(Logged("runUcHandBio: Detect Hand before MaxQ baselining ... Send Indication to App"), 1u);

  /* Once a frame has carried the baseline flag, the run starts. */
  SetFrame(AUE_FLAG_BASELINE, {}, true);
  Deliver();
  EXPECT_EQ(Head(Fetch(1)).status, AUE_HB_STATUS_RUN_START);
  fakeuc::wait_calls("hbProc", 1);
  CloseEngine(aue_);
}

TEST_F(AueFrames, AHandRunWaitsForAHandAndEndsWithItsFinalEvent) {
  Start(false, AUE_UC_DETECTING);
  /* No hand on the frame: nothing runs and nothing is posted. */
  SetFrame(AUE_FLAG_HB, {{10, 10}});
  Deliver();
  // Result 0 ends the run on its first frame, with a match on profile 2 as the final event. It is
  // programmed after the frame without a hand, and the hbProc count of 1 below confirms that this
  // earlier frame ran nothing.
  fakeuc::set_hb_run(0, AUE_HB_STATUS_MATCH, 2);
  SetFrame(AUE_FLAG_HB, {}, true);
  Deliver();
  /* The start and the final event come on one frame: the start is seen when the caller
   * fetched it before the final one replaced it. */
  std::vector<uint8_t> ev = Fetch(1);
  if (Head(ev).status == AUE_HB_STATUS_RUN_START) ev = Fetch(1);
  EXPECT_EQ(Head(ev).status, AUE_HB_STATUS_MATCH);
  EXPECT_EQ(Head(ev).profileIndex, 2u);
  // set_hb_run filled the event's last byte with the low byte of its offset, so a copy that stops
  // early leaves the vector's 0 there, unless that low byte is itself 0.
  EXPECT_EQ(ev[AUE_HB_EVENT_SIZE - 1], static_cast<uint8_t>(AUE_HB_EVENT_SIZE - 1)) << "copied whole";
  EXPECT_EQ(fakeuc::count("hbProc"), 1u);
  EXPECT_EQ(Logged("runUcHandBio: Find profile matching to 2"), 1u);
  /* A command is taken only after the frame's run has ended. */
  const AueCmd barrier = {AUE_CMD_NONE, 0, 0, 0};
  // The final event can be fetched while the engine thread is still finishing the frame. Going
  // through the command path first orders the state and registration checks below after that work.
  ASSERT_EQ(aueMainThreadPushCmd(Engine(aue_), &barrier), 0u);
  EXPECT_EQ(Engine(aue_)->state[1], AUE_UC_IDLE);
  EXPECT_FALSE(CallbackRegistered()) << "nothing else runs";
  EXPECT_EQ(Engine(aue_)->eventSlot[1].stopPending, 0u) << "the final event is the end";
  CloseEngine(aue_);
}

TEST_F(AueFrames, AStaleEventSignalDoesNotEndAWait) {
  Start(true, AUE_UC_IDLE);
  // Sets the event signal although no event was posted. The fetch must look at its slot again and
  // keep waiting; if it returned on the signal alone, the code below would not be the double tap.
  MM_Signal_Set(Engine(aue_)->thread.evEventSignal);
  std::vector<uint8_t> ev;
  std::thread fetcher([&] { ev = Fetch(0); });
  // Makes sure the fetcher is already waiting when the frame is delivered. Otherwise the event
  // could be there before the fetch starts, and the stale signal would not be tested.
  WaitForWaiter(aue_, 0);
  SetFrame(AUE_FLAG_DOUBLE_TAP);
  Deliver();
  // ev belongs to the fetcher thread until this join, so it must not be read earlier.
  fetcher.join();
  uint32_t code = 0;
  std::memcpy(&code, ev.data(), 4);
  EXPECT_EQ(code, AUE_GESTURE_DOUBLE_TAP);
  CloseEngine(aue_);
}

}  // namespace
}  // namespace aue_test
