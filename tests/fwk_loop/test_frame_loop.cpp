// The frame loop and the algorithm adapter: the real framework, its frame thread and adapter,
// against the fake AFE controller and library of tests/fwk and doubles of the loop's branches.
// Virtual time; a watchdog ends a test that hangs.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "branch_doubles.h"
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

namespace {

// The sizes of the fake AFE's default frame: 21 x 40 = 840 touch samples, followed by 3 noise rows
// of 40. Some checks write the products out (840 nodes, 1680 bytes for the delta frame, row 10 as
// the middle one), so a change here has to be carried into those numbers too.
const int kRows = 21, kCols = 40, kNoise = 3;

/* The records the frame-data callback received, with a copy of each delta frame. */
struct Recorder {
  // Guards the vectors between the thread that runs the callback and the test thread. The tests
  // read records and deltas directly, without the lock, only once Run() or a joined stop has shown
  // that the frame is through.
  std::mutex m;
  std::vector<OrvaFrameDataRecord> records;
  std::vector<std::vector<int16_t>> deltas;
  // What the callback answers to the framework. With 0 the frame counts as delivered;
  // AFailingCallbackIsLoggedAndTheLoopGoesOn sets 5 to make each call count as failed.
  int32_t result = 0;

  // Registered with the Recorder itself as context, which is how a static function reaches the
  // object. A recorder is a local of the test body and is gone before TearDown stops the loop, so
  // every pass that can call back must be over when the body returns.
  static int32_t Callback(void *ctx, OrvaFrameDataRecord rec) {
    Recorder *r = static_cast<Recorder *>(ctx);
    std::lock_guard<std::mutex> lk(r->m);
    r->records.push_back(rec);
    // The record carries only a pointer to the samples, so they are copied while the call lasts; a
    // later frame may use the same buffer. numNodes counts int16_t samples, not bytes, which makes
    // it the right offset for the end pointer.
    r->deltas.emplace_back(rec.pDeltaFrame, rec.pDeltaFrame + rec.numNodes);
    return r->result;
  }
  size_t size() {
    std::lock_guard<std::mutex> lk(m);
    return records.size();
  }
};

// Gives each test one framework handle on virtual time, with a heap, mapping and thread balance
// taken around it. Tests script the fake's frames and outputs, let the frame thread work through
// them with Run(), and then look at the queue, the log, the doubles' counters or the handle's
// fields. Those fields are touched between Start() and Run(), while the loop waits for a frame to
// be answered.
class FrameLoop : public ::testing::Test {
 protected:
  // The clock goes virtual before anything else, and the fakes are reset before the baselines are
  // taken. The checkpoint and the thread count must precede Orva_Open, or the framework's own
  // blocks and threads would be part of the baseline and a leak would not show.
  void SetUp() override {
    host_clock_set_virtual(1);
    fake::reset();
    branch::reset();
    calyx_shmem_reset();
    MM_Memory_InitializeCheckPoint();
    baseThreads_ = selka_host_live_threads();
  }

  // Closes whatever the test left open, in the order stop, deinit, close, and only then compares
  // the balances. The results of the three calls are ignored because a test may already have
  // stopped the framework or never initialised it. A test that closes the handle itself must set h
  // to nullptr to keep it from being closed again here.
  void TearDown() override {
    if (h) {
      Orva_Stop(h);
      Orva_DeInit(h);
      Orva_Close(h);
      h = nullptr;
    }
    EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_);
    MM_Memory_ReleaseCheckPoint();
    host_clock_set_virtual(0);
  }

  // A failed ASSERT ends only this helper, not the test that called it, so the test body runs on
  // after the failure is recorded.
  void OpenInit() {
    ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  }
  void Start() { ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS); }
  void OpenInitStart() {
    OpenInit();
    Start();
  }
  // The tests call this between OpenInit() and Start(), so that frame 0 already reaches the
  // recorder.
  void Register(Recorder *r) { ASSERT_EQ(Orva_RegisterCallback(h, Recorder::Callback, r), ORVA_SUCCESS); }

  /* n more fetches answered, and their passes done. */
  void Run(int n) {
    // answered_ is the running total since the last fake::reset(), because wait_frames() is given
    // a total and not an increment: Run(2) followed by Run(1) waits for 3. A test that resets the
    // fake for another case must set answered_ back to 0 with it. Fetches that end without a frame
    // count as well.
    answered_ += n;
    fake::add_frames(n);
    fake::wait_frames(answered_);
  }
  /* The events queued now, oldest first. */
  std::vector<OrvaTouchEventRecord> Drain() {
    // Takes the events out of the queue, so a second call returns only what was queued since. The
    // size is checked before each fetch, so an empty queue gives an empty vector without a call to
    // Orva_GetTouchEvent.
    std::vector<OrvaTouchEventRecord> out;
    while (PQ_GetSize(h->pTouchEventQ) > 0) {
      OrvaTouchEventRecord rec;
      EXPECT_EQ(Orva_GetTouchEvent(h, &rec), ORVA_SUCCESS);
      out.push_back(rec);
    }
    return out;
  }
  // Drains the queue as well: a test that needs the events themselves and their ids has to take
  // both from one Drain().
  std::vector<uint32_t> QueuedIds() {
    std::vector<uint32_t> ids;
    for (const auto &e : Drain()) ids.push_back(e.event.frameID);
    return ids;
  }
  // Writes the sub-state under the state lock, since the frame thread looks at it in its pass.
  void SetState(uint8_t subState) {
    MM_ScopedLock state(h->stateLock);
    h->mSubState = subState;
  }
  // Entries that cannot be read back are left out, so a shorter list than expected can also mean a
  // failed read.
  static std::vector<std::string> Traces() {
    std::vector<std::string> out;
    char buf[300];
    for (size_t i = 0; i < touch_driver_host_trace_count(); ++i)
      if (touch_driver_host_trace(i, buf, sizeof buf) == 0) out.push_back(buf);
    return out;
  }

  // Null means that nothing is open; TearDown and the per-case loops rely on it.
  OrvaHandle *h = nullptr;
  // Captures from the construction of the fixture on, so counts cover the whole test, including
  // open and init. Loops that expect the same line in several cases clear it at the start of each
  // case.
  ts_test::LogCapture log_;
  ts_test::Watchdog watchdog_{120, ::testing::UnitTest::GetInstance()->current_test_info()->name()};
  uint64_t answered_ = 0;
  int baseThreads_ = 0;
};

// The arguments of fake::output are the number of output frames, the touches in each and whether
// the frames are marked as dropped. Frames() is also used with 0 and with 21, outside the range
// the adapter accepts.
vexa_output_area Touch() { return fake::output(1, 1); }
vexa_output_area NoTouch() { return fake::output(1, 0); }
vexa_output_area Dropped() { return fake::output(1, 1, true); }
vexa_output_area Frames(int n) { return fake::output(n, 1); }

/* ------------------------------------------------------------------ events */

/* Which frames reach the client: every frame with a touch, then the first one without; frames
 * whose output frames are all dropped (or that have none) neither queue nor count. */
TEST_F(FrameLoop, QueueingFollowsTheTouches) {
  // Z and M both end up as "all dropped": Z has no output frame, and 21 exceeds the limit of 20,
  // so the adapter turns the count into -1. Dropped frames leave the memory of the last touch
  // alone: in {T, D, D, N, N} frame 3 is still the first touchless frame after the touch of frame
  // 0 and goes out as the release, while frame 4 is not queued. Skipped frames still use up their
  // ids.
  const vexa_output_area T = Touch(), N = NoTouch(), D = Dropped(), Z = Frames(0), M = Frames(21);
  struct Case {
    const char *name;
    std::vector<vexa_output_area> outputs;
    std::vector<uint32_t> queued;
  } cases[] = {
      {"touch then release", {T, T, T, N, N, N, N}, {0, 1, 2, 3}},
      {"dropped frames move nothing", {T, D, D, N, N}, {0, 3}},
      {"no output frames count as dropped", {T, Z, M, N, N}, {0, 3}},
      {"the first frame after the start has no touch before it", {N, N, N}, {0}},
      {"a touch comes back", {T, N, N, T, N}, {0, 1, 3, 4}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh framework, so that "the frame before" and the frame ids start anew;
    // the fake's total and answered_ go back to 0 together.
    fake::reset();
    answered_ = 0;
    OpenInitStart();
    for (const auto &o : c.outputs) fake::push_output(o);
    Run(static_cast<int>(c.outputs.size()));
    EXPECT_EQ(QueuedIds(), c.queued);
    ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }
}

TEST_F(FrameLoop, TouchThenReleaseAndFrameIdsRestartAfterSuspendAndStart) {
  OpenInitStart();
  // Ids 0 to 2 carry a touch, 3 is the release, and 4 to 6 change nothing for the client, which
  // leaves four events out of seven frames.
  for (int i = 0; i < 3; ++i) fake::push_output(Touch());
  for (int i = 0; i < 4; ++i) fake::push_output(NoTouch());
  Run(7);
  const auto events = Drain();
  ASSERT_EQ(events.size(), 4u) << "one event per touch frame and exactly one touchless event";
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].event.frameID, i);
    EXPECT_EQ(events[i].event.sTouchOutput.frame[0].numTouch, 1);
  }
  EXPECT_EQ(events[3].event.frameID, 3u);
  EXPECT_EQ(events[3].event.sTouchOutput.frame[0].hasTouch, 0);
  EXPECT_EQ(events[3].event.sTouchOutput.frame[0].numTouch, 0);

  /* The stop ends the fetch under way with the suspend status. */
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  // The stop puts an event of its own into the queue, marked by a reserved frame id. Reading it
  // here also empties the queue for the check after the restart.
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{ORVA_STOP_EVENT_FRAME_ID});
  const char kSuspended[] = "OrvaThread_ExecuteGetFrame(): get_frame() returned suspend indication. Stopping frame fetch!!!";
  while (log_.count(kSuspended) == 0) std::this_thread::yield();
  // The restart comes only after the suspend line was seen. That line is written by the frame
  // thread and may come later than the return of Orva_Stop, so without the wait the old fetch
  // could still be ending while the new start is under way.
  Start();
  Run(2);
  EXPECT_EQ(QueuedIds(), (std::vector<uint32_t>{0, 1})) << "frame ids count from 0 after a start";
  EXPECT_EQ(log_.count(kSuspended), 1u);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame: Dropped 0 frames upon resume"), 2u) << "once per start";
}

/* The library may report up to 20 frames; the event holds 5. */
TEST_F(FrameLoop, OutputFramesAreCutToFiveAndTooManyBecomeMinusOne) {
  // Counts from 0 to 5 pass unchanged, 6 to 20 are cut to 5, and 21 becomes -1. A null line in the
  // table means that no cut is logged.
  Recorder rec;
  OpenInit();
  Register(&rec);
  Start();
  const struct {
    int frames, numFrame;
    const char *line;
  } cases[] = {
      {5, 5, nullptr},
      {6, 5, "OrvaAlgo_ProcessFrame: numFrame = 6 => 5"},
      {7, 5, "OrvaAlgo_ProcessFrame: numFrame = 7 => 5"},
      {20, 5, "OrvaAlgo_ProcessFrame: numFrame = 20 => 5"},
      {21, -1, "OrvaAlgo_ProcessFrame: numFrame = 21 => -1"},
  };
  for (const auto &c : cases) fake::push_output(Frames(c.frames));
  Run(5);
  ASSERT_EQ(rec.size(), 5u) << "the callback sees every frame";
  for (size_t i = 0; i < 5; ++i) {
    const auto &c = cases[i];
    EXPECT_EQ(rec.records[i].sTouchEvent.sTouchOutput.numFrame, c.numFrame) << c.frames;
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u) << c.line;
      EXPECT_EQ(log_.level_of(c.line), 3);
    }
  }
  // The callback got five records but the queue only four: the frame with -1 has no usable output
  // frame and is not queued. events[1] belongs to the frame with 6 output frames, whose event now
  // says 5.
  const auto events = Drain();
  ASSERT_EQ(events.size(), 4u) << "-1 counts as all frames dropped";
  EXPECT_EQ(events[1].event.sTouchOutput.numFrame, 5);
  EXPECT_EQ(log_.count("OrvaAlgo_ProcessFrame: numFrame = 5 => 5"), 0u);
}

TEST_F(FrameLoop, WhileLoggingIsOnEveryFrameIsQueuedWithItsPacket) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  Start();
  // Without logging only frame 0 of these would be queued: frames 1 and 2 repeat "no touch", and
  // frame 3 has no output frame at all. Logging overrides both rules, since each event is the
  // carrier of its log packet.
  for (int i = 0; i < 3; ++i) fake::push_output(NoTouch());
  fake::push_output(Frames(0));
  Run(4);
  const auto events = Drain();
  ASSERT_EQ(events.size(), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(events[i].event.frameID, i);
    EXPECT_EQ(events[i].logPresent, 1);
  }
}

TEST_F(FrameLoop, TheEleventhUnfetchedEventIsDroppedAndStillReachesTheCallback) {
  Recorder rec;
  OpenInit();
  Register(&rec);
  Start();
  // No output is scripted, and the fake's default output counts as a touch, so each of the eleven
  // frames asks for a place. Ten fit. Frame 10 finds the queue full and is the one given up; the
  // older events are not overwritten.
  Run(11);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame() : Dropping frame 10, client not ready !!!"), 1u);
  EXPECT_EQ(log_.level_of("OrvaThread_ExecuteGetFrame() : Dropping frame 10, client not ready !!!"), 3);
  ASSERT_EQ(rec.size(), 11u);
  EXPECT_EQ(rec.records[10].sTouchEvent.frameID, 10u);
  std::vector<uint32_t> ids;
  for (uint32_t i = 0; i < 10; ++i) ids.push_back(i);
  EXPECT_EQ(QueuedIds(), ids) << "the ten oldest, in order";
}

/* A stop while a frame is processed: the frame is not queued, and the stop event is built only
 * once the frame is through, so nothing of the frame is left in it. */
TEST_F(FrameLoop, StopWaitsForTheFrameInProgressBeforeItBuildsTheStopEvent) {
  Recorder rec;
  OpenInit();
  Register(&rec);
  Start();
  std::mutex m;
  std::condition_variable cv;
  bool inside = false, release = false;
  // The hook holds the frame thread inside the library call until the test lets go. It captures
  // the locals of this test by reference and therefore has to be removed before they go out of
  // scope.
  fake::on_process([&] {
    std::unique_lock<std::mutex> lk(m);
    inside = true;
    cv.notify_all();
    cv.wait(lk, [&] { return release; });
  });
  // Run() cannot be used here: it would wait for the end of a pass that the hook is holding up.
  fake::add_frames(1);
  {
    std::unique_lock<std::mutex> lk(m);
    cv.wait(lk, [&] { return inside; });
  }
  // The stop needs a thread of its own because it blocks until the frame is through, and the frame
  // waits for this thread to release it.
  std::thread stopper([&] { EXPECT_EQ(Orva_Stop(h), ORVA_SUCCESS); });
  for (;;) {
    // The frame may be released only after the state has changed; otherwise it could finish before
    // the stop and be queued. The lock is given back before each yield so that the stopper can
    // take it to change the state.
    MM_ScopedLock state(h->stateLock);
    if (h->mState == STOPPED) break;
    state.leave();
    std::this_thread::yield();
  }
  {
    std::lock_guard<std::mutex> lk(m);
    // Set under the mutex, so the waiting hook cannot miss the change between its test of the flag
    // and its sleep.
    release = true;
  }
  cv.notify_all();
  stopper.join();
  fake::on_process(nullptr);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame() : Dropping frame 0, device in state 4..."), 1u);
  EXPECT_EQ(rec.size(), 1u) << "the callback still sees the frame";
  OrvaTouchEventRecord stop;
  // The comparison is bytewise over the whole record, padding included, so the expected record is
  // cleared first. A touch or a log mark left over from frame 0 would make it fail.
  std::memset(&stop, 0, sizeof stop);
  stop.event.frameID = ORVA_STOP_EVENT_FRAME_ID;
  stop.event.sTouchOutput.numFrame = 1;
  EXPECT_EQ(std::memcmp(&h->eventInProgress, &stop, sizeof stop), 0);
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{ORVA_STOP_EVENT_FRAME_ID});
}

TEST_F(FrameLoop, TracePointsOfAFrame) {
  OpenInitStart();
  vexa_output_area two = fake::output(1, 2);
  // Only the second touch gets an unfiltered position, which shows that the trace takes it from
  // each touch separately: (0,0) for id 1 and (7,8) for id 2.
  two.output.frames[0].touches[1].unfilteredX = 7;
  two.output.frames[0].touches[1].unfilteredY = 8;
  fake::push_output(two);
  // The start may leave trace points too. They are cleared while the loop waits for its first
  // frame, so the list holds this one frame from entry to exit.
  touch_driver_host_clear_records();
  Run(1);
  const std::vector<std::string> expect = {
      "ORVA_ALGO_PROCESSFRAME: ENTER; ID : 0",
      "ORVA_ALGO_PROCESSFRAME: EXIT; ID : 0",
      "ORVA_ALGO_PROCESSFRAME DEBOUNCE hasTouch=1 isDropFrame=0 ; ID : 0",
      "ORVA_ALGO_PROCESSFRAME IIR touchId=1 x,y=(100,50) unfiltered_x,y=(0,0) ; ID : 0",
      "ORVA_ALGO_PROCESSFRAME IIR touchId=2 x,y=(200,100) unfiltered_x,y=(7,8) ; ID : 0",
      "ORVA_FRAME_PROCESSING: EXIT; ID : 0",
  };
  EXPECT_EQ(Traces(), expect);
}

/* ------------------------------------------------------------------ frame-data record */

TEST_F(FrameLoop, TheDeltaFrameArrivesFlippedWithItsNodeCount) {
  Recorder rec;
  OpenInit();
  Register(&rec);
  Start();
  Run(1);
  ASSERT_EQ(rec.size(), 1u);
  const OrvaFrameDataRecord &r = rec.records[0];
  // 840 is 21 rows x 40 columns; the noise rows are not part of the delta frame.
  EXPECT_EQ(r.numNodes, 840u);
  const std::vector<int16_t> &delta = rec.deltas[0];
  // The flip swaps row r with row 20 - r: the first row delivered holds 20, the last holds 0, and
  // row 10 is its own partner. Columns keep their order.
  ASSERT_EQ(delta.size(), 840u);
  /* The library wrote each sample as its row index. */
  for (int row = 0; row < kRows; ++row)
    for (int col = 0; col < kCols; ++col)
      ASSERT_EQ(delta[row * kCols + col], kRows - 1 - row) << "row " << row << " col " << col;
  EXPECT_EQ(delta[10 * kCols], 10) << "the middle row stays";
  EXPECT_EQ(r.aueFlags, 0x1F);
  EXPECT_EQ(r.bActiveIdle, 0);
  EXPECT_EQ(r.bTTWMode, 0);
  EXPECT_EQ(r.bTTWDebug, 0);
  // The stroke points are handed over as a pointer into the handle, not as a copy.
  EXPECT_EQ(r.pStrokePoints, h->OrvaAUEInfo.CoOrdinates);
  EXPECT_EQ(r.numStrokes, 0);
  EXPECT_EQ(r.ttwErrorCode, 0u);
  const auto events = Drain();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::memcmp(&r.sTouchEvent, &events[0].event, sizeof(sTouchEvent)), 0) << "the frame's event";
}

TEST_F(FrameLoop, WithoutACallbackTheDeltaFrameIsLeftAsTheLibraryWroteIt) {
  OpenInitStart();
  Run(1);
  // The rows are turned round only on the way to a callback. Without one, row 0 still holds 0 and
  // row 20, which starts at sample 800, still holds 20.
  EXPECT_EQ(h->pDeltaBuf[0], 0);
  EXPECT_EQ(h->pDeltaBuf[20 * kCols], 20);
}

TEST_F(FrameLoop, AFailingCallbackIsLoggedAndTheLoopGoesOn) {
  Recorder rec;
  rec.result = 5;
  OpenInit();
  Register(&rec);
  Start();
  // Each failed call is logged twice, once where the callback is run and once by its caller, so
  // two frames give two of each line. Both frames are queued all the same.
  Run(2);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteCallback() : Callback execution failed!!!"), 2u);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteCallback() failed !!!"), 2u);
  EXPECT_EQ(QueuedIds(), (std::vector<uint32_t>{0, 1}));
}

/* ------------------------------------------------------------------ the library's input */

TEST_F(FrameLoop, TheLibraryGetsTheFrameWithItsNoiseRowsAndTheOperatingPoint) {
  OpenInitStart();
  // Set after the start, which shows that the flags are handed over with each frame and not only
  // at init.
  h->uxFlags = 0x05;
  fake::Frame f;
  // An index within the second scan interval is moved up by the 4 points of the first. The frame's
  // own index 2 is logged as 6, while the library is given the operating point's index 0 as 4.
  f.freqIdx = 2;
  for (int i = 0; i < kRows * kCols; ++i) f.image.push_back(static_cast<int16_t>(i / kCols));
  for (int i = 0; i < kNoise * kCols; ++i) f.noise.push_back(static_cast<int16_t>(1000 + i));
  fake::push_frame(f);
  Run(1);
  const fake::LibraryCalls lib = fake::library();
  ASSERT_EQ(lib.frames, 1);
  const vexa_frame_input &in = lib.lastInput;
  EXPECT_EQ(in.frameType, 2);
  EXPECT_EQ(in.frameId, 0u);
  EXPECT_EQ(in.timestamp, h->pCurFrame->timestamp);
  EXPECT_EQ(in.freqIndex, 4) << "the point's index 0 at the second scan interval";
  EXPECT_EQ(in.scanMode, 2);
  EXPECT_EQ(in.reportRate, 120);
  EXPECT_EQ(in.modeByte, 2);
  EXPECT_EQ(in.uxFlags, 0x05u);
  for (int i = 0; i < kRows * kCols; ++i) ASSERT_EQ(lib.lastSamples[i], i / kCols) << i;
  // The noise rows follow the image without a gap: samples 0 to 839 are the image, 840 to 959 the
  // noise with the values 1000 to 1119. The image arrives unflipped, in contrast to the delta
  // frame of the callback.
  for (int i = 0; i < kNoise * kCols; ++i) ASSERT_EQ(lib.lastSamples[kRows * kCols + i], 1000 + i) << i;
  EXPECT_EQ(h->frameTxLines, kRows + kNoise);
  EXPECT_EQ(h->frameRxLines, kCols);
  EXPECT_EQ(h->pCurFrame->burstFreq, 100);
  EXPECT_EQ(log_.count("OrvaThread_PrepareCurrentFrameParameters:Current Op_pt_idx 6"), 1u)
      << "the frame's index 2 at the second interval";
}

TEST_F(FrameLoop, TheVisualisationPacketGoesToTheLibraryOnlyWhileLoggingWithAMask) {
  // The last argument is the size of the visualisation packet in bytes. The geometry must be set
  // before the framework is opened and initialised, because the buffers are allocated from it.
  fake::set_geometry(kRows, kCols, kNoise, 3632);
  OpenInitStart();
  const struct {
    uint8_t logging;
    uint32_t mask;
    bool packet;
  } cases[] = {{0, 0, false}, {0, 3, false}, {1, 0, false}, {1, 3, true}, {0, 3, false}};
  for (const auto &c : cases) {
    // The cases run on one framework, so logging is toggled only where it changes. The mask
    // reaches the library in every case, even with logging off; the packet buffer is passed only
    // for {1, 3}.
    if (h->logRing.loggingOn != c.logging) {
      ASSERT_EQ(Orva_ToggleLogging(h, c.logging), ORVA_SUCCESS);
    }
    ASSERT_EQ(Orva_SetLogMask(h, c.mask), 0);
    Run(1);
    const fake::LibraryCalls lib = fake::library();
    EXPECT_EQ(lib.lastHadPacket, c.packet) << int(c.logging) << " " << c.mask;
    EXPECT_TRUE(lib.lastHadDelta);
    EXPECT_EQ(lib.mask, c.mask);
    Drain();
  }
}

/* A frame of 55 lines of 40 samples holds more than the 2,048 samples of the library's buffer. */
TEST_F(FrameLoop, TheSampleCopyStopsAtTheBuffer) {
  // 52 + 3 lines of 40 make 2200 samples, 152 more than the buffer takes. Each sample holds its
  // own index, so the last one copied must read 2047.
  fake::set_geometry(52, 40, 3, 0);
  OpenInitStart();
  fake::Frame f;
  for (int i = 0; i < 55 * 40; ++i) f.image.push_back(static_cast<int16_t>(i));
  fake::push_frame(f);
  Run(1);
  const fake::LibraryCalls lib = fake::library();
  ASSERT_EQ(lib.frames, 1);
  EXPECT_EQ(lib.lastSamples.size(), 2048u);
  EXPECT_EQ(lib.lastSamples[2047], 2047);
}

/* ------------------------------------------------------------------ the pass */

TEST_F(FrameLoop, FetchStatusesWithoutAFrameAreRetried) {
  OpenInitStart();
  for (uint8_t status : {ORVA_AFE_FRAME_RETRY, ORVA_AFE_FRAME_INVALID, ORVA_AFE_FRAME_NO_MEMORY}) {
    fake::Frame f;
    f.status = status;
    fake::push_frame(f);
  }
  // Three fetches without a frame and one ordinary frame. The failed ones count for Run() but take
  // no frame id, so the good frame is number 0.
  Run(4);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame() : Unable to get frame, retrying!!!"), 3u);
  EXPECT_EQ(fake::library().frames, 1);
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{0}) << "no frame id for a fetch without a frame";
}

TEST_F(FrameLoop, NoResponseGoesToTheRecoveryAndTheLoopGoesOn) {
  OpenInitStart();
  fake::Frame f;
  f.status = ORVA_AFE_FRAME_FATAL;
  fake::push_frame(f);
  // The first fetch ends in the double of the recovery, which ends the pass; the second is an
  // ordinary frame and gets id 0.
  Run(2);
  EXPECT_EQ(branch::calls().esd, 1);
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{0});
}

/* A stopped AFE answers every fetch at once with a retry: the loop stops instead of spinning,
 * and the next start counts frames from 0 again. */
TEST_F(FrameLoop, ARetryAfterAStopStopsTheLoop) {
  OpenInitStart();
  Run(2);
  // Has to be in place before the stop, since it decides how the fetch under way is answered: with
  // a retry in place of the suspend status.
  fake::set_stop_status(ORVA_AFE_FRAME_RETRY);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  /* The pass that saw the retry has ended once the frame-boundary lock is free after its line. */
  const char kStopped[] = "OrvaThread_ExecuteGetFrame(): no frame while the framework is not started. Stopping frame fetch!!!";
  while (log_.count(kStopped) == 0) std::this_thread::yield();
  { MM_ScopedLock frame(h->frameBoundaryLock); }
  // Exactly one line shows that the loop did not come round for a second fetch. The ordinary retry
  // line must be missing, because the framework is no longer started.
  EXPECT_EQ(log_.count(kStopped), 1u);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame() : Unable to get frame, retrying!!!"), 0u);
  // Removes the two frames from before the stop and the stop event, so the last check sees only
  // the frame of the new start.
  Drain();
  Start();
  Run(1);
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{0});
}

/* The operating point in effect: frames are held back until the AFE reports a newly written
 * point in effect, and the move before a search hands over to the noise mitigation. */
TEST_F(FrameLoop, FramesWaitForTheOperatingPointInEffect) {
  const struct Case {
    const char *name;
    uint32_t flags;
    uint8_t opPtChange, index0Move, reInit;
    int processed; /* frames through the library of the scripted one */
    int noiseCalls;
    const char *line;
  } cases[] = {
      {"new point not in effect yet", 0, 1, 0, 0, 0, 0, nullptr},
      {"move to index 0 not in effect yet", 0, 0, 1, 0, 0, 0, nullptr},
      {"restart not completed", 0, 0, 0, 1, 0, 0, "Param Update not completed Re-Init"},
      {"nothing pending", 0, 0, 0, 0, 1, 0, nullptr},
      {"new point in effect", AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 1, 0, 1, 1, 0, nullptr},
      {"move to index 0 in effect: the search starts", AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0, 1, 0, 0, 1, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    branch::reset();
    log_.clear();
    answered_ = 0;
    OpenInitStart();
    // The pending marks are set by hand after the start, while the frame thread waits for its
    // first frame. A frame with the switch flag clears all of them, even the restart mark that is
    // set along with the new point. A frame without it is held back as long as any mark is set.
    OrvaAfe_Params *a = h->pAfeParams;
    a->opPtChangePending = c.opPtChange;
    a->index0MovePending = c.index0Move;
    a->reInitPending = c.reInit;
    fake::Frame f;
    f.flags = c.flags;
    fake::push_frame(f);
    Run(1);
    // In the last case the flag is there and still nothing reaches the library: the frame that
    // confirms the move to index 0 goes to the noise mitigation instead.
    EXPECT_EQ(fake::library().frames, c.processed);
    EXPECT_EQ(static_cast<int>(branch::calls().noiseFrames.size()), c.noiseCalls);
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u);
    }
    if (c.flags) {
      EXPECT_EQ(a->opPtChangePending, 0);
      EXPECT_EQ(a->index0MovePending, 0);
      EXPECT_EQ(a->reInitPending, 0);
      EXPECT_EQ(a->noiseMitigationPending, 0);
      EXPECT_EQ(fake::op_updates(), 1) << "the point in effect is read back";
    }
    ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }
}

/* The frame against the AFE mode: requested mode changes, a mode the AFE changed by itself,
 * and frames that fit no mode. */
TEST_F(FrameLoop, TheAfeModeDecidesWhatAFrameIs) {
  // Without a requested change, the switch flag means that the AFE changed by itself, and the
  // framework adopts the mode seen in the frame. Without the flag a frame that does not fit is
  // logged and discarded, and the mode stays.
  const uint32_t kSwitch = AFE_HAL_FRAME_FLAG_OP_PT_SWITCH;
  const struct Case {
    const char *name;
    OrvaAfeMode cur, req;
    uint8_t modeChange;
    uint32_t flags;
    uint16_t scanMode;
    int processed, unexpectedSelf;
    OrvaAfeMode curAfter;
    const char *line;
  } cases[] = {
      {"first frame of the idle scan", 4, 4, 1, kSwitch, AFE_HAL_SCAN_MODE_SELF, 0, 0, 4, nullptr},
      {"first frame of gesture mode 6", 6, 6, 1, kSwitch, AFE_HAL_SCAN_MODE_GESTURE_SELF, 0, 0, 6, nullptr},
      {"first frame of the mutual scan", 3, 3, 1, kSwitch, AFE_HAL_SCAN_MODE_MUTUAL, 1, 0, 3, nullptr},
      {"the AFE went back to mutual by itself", 4, 4, 0, kSwitch, AFE_HAL_SCAN_MODE_MUTUAL, 1, 0, 3,
       " Mode change not requested from IDLE, but somehow getting MUTUAL cap frames"},
      {"the AFE went to the idle scan by itself", 3, 3, 0, kSwitch, AFE_HAL_SCAN_MODE_SELF, 0, 1, 4,
       " Mode change not requested from MUTUAL, but somehow getting ACTIVE_SELF frames"},
      {"a mutual frame in gesture mode 6", 6, 6, 0, 0, AFE_HAL_SCAN_MODE_MUTUAL, 0, 0, 6,
       "Mismatched Frame (AFEMode = 6, FrameMode = 2)"},
      {"gesture mode 5 takes any frame", 5, 5, 0, 0, AFE_HAL_SCAN_MODE_GESTURE_SELF, 1, 0, 5, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    branch::reset();
    log_.clear();
    answered_ = 0;
    OpenInitStart();
    OrvaAfe_Params *a = h->pAfeParams;
    // Only the modes are changed; the sub-state stays at mutual. That is why a move from mode 4
    // back to 3 lets the frame through to the library, while a move from 3 to 4 sends it to the
    // branch for unexpected self frames.
    a->curMode = c.cur;
    a->reqMode = c.req;
    a->modeChangeRequested = c.modeChange;
    fake::Frame f;
    f.flags = c.flags;
    f.scanMode = c.scanMode;
    fake::push_frame(f);
    Run(1);
    EXPECT_EQ(fake::library().frames, c.processed);
    EXPECT_EQ(branch::calls().unexpectedSelf, c.unexpectedSelf);
    // Both modes must agree after the frame. When the AFE changed by itself the requested mode
    // follows too, or the next pass would see a difference nobody asked for.
    EXPECT_EQ(a->curMode, c.curAfter);
    EXPECT_EQ(a->reqMode, c.curAfter);
    EXPECT_EQ(a->modeChangeRequested, 0);
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u) << c.line;
    }
    // The case wrote the modes directly, so they are put back to mutual before the stop and the
    // shutdown does not start from the case's mode.
    a->curMode = a->reqMode = ORVA_AFE_MODE_ACTIVE_MUTUAL;
    ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }
}

TEST_F(FrameLoop, FramesThatGoElsewhere) {
  OpenInitStart();
  // A negative index marks the frame as unusable; it is discarded before it gets a frame id.
  fake::Frame invalid;
  invalid.freqIdx = -1;
  fake::Frame inspection;
  inspection.testMode = AFE_HAL_FRAME_TEST_MODE_ON;
  fake::push_frame(invalid);
  fake::push_frame(inspection);  // no inspection runs: an ordinary frame
  Run(2);
  EXPECT_EQ(log_.count("Frame index of frame data is invalid"), 1u);
  EXPECT_EQ(log_.level_of("Frame index of frame data is invalid"), 4);
  EXPECT_EQ(branch::calls().inspection, 0);
  EXPECT_EQ(fake::library().frames, 1);
  // The same kind of frame now takes the other way: the test mode of the frame alone is not
  // enough, an inspection must be running as well.
  h->pAfeParams->inspectionRunning = 1;
  fake::push_frame(inspection);
  Run(1);
  EXPECT_EQ(branch::calls().inspection, 1);
  EXPECT_EQ(fake::library().frames, 1);
  h->pAfeParams->inspectionRunning = 0;
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{0}) << "frame ids go only to frames that get that far";
}

/* The sub-state against the frame's kind: idle-kind frames while idle go to the idle
 * handling (which lets an auto wake-up frame through to the library), the others that do not
 * fit the sub-state to their own handling. */
TEST_F(FrameLoop, TheSubStateSendsFramesToTheirBranch) {
  const struct Case {
    const char *name;
    uint8_t subState;
    OrvaAfeMode mode;
    uint8_t idleEnd;
    int idleFrame, unexpectedMutual, unexpectedSelf, processed;
  } cases[] = {
      {"idle frame while idle", ACTIVE_IDLE, 4, ORVA_PASS_END, 1, 0, 0, 0},
      {"auto wake-up frame while idle", ACTIVE_IDLE, 4, ORVA_PASS_CONTINUE, 1, 0, 0, 1},
      {"mutual frame while idle", ACTIVE_IDLE, 3, ORVA_PASS_END, 0, 1, 0, 0},
      {"idle frame while mutual", ACTIVE_MUTUAL, 4, ORVA_PASS_END, 0, 0, 1, 0},
      {"searching", SUB_STATE_FREQ_SEARCH, 3, ORVA_PASS_END, 0, 0, 0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fake::reset();
    branch::reset();
    answered_ = 0;
    // Must follow branch::reset(), which sets the answer back to END. With CONTINUE the pass goes
    // on after the idle double and the frame reaches the library.
    branch::set_idle_frame_end(c.idleEnd);
    OpenInitStart();
    SetState(c.subState);
    // Both modes get the same value so that the pass sees no mode change and only the sub-state
    // decides the branch.
    h->pAfeParams->curMode = h->pAfeParams->reqMode = c.mode;
    Run(1);
    const branch::Calls calls = branch::calls();
    EXPECT_EQ(calls.idleFrame, c.idleFrame);
    EXPECT_EQ(calls.unexpectedMutual, c.unexpectedMutual);
    EXPECT_EQ(calls.unexpectedSelf, c.unexpectedSelf);
    EXPECT_EQ(fake::library().frames, c.processed);
    // The pass calls these branches with the state lock held and expects them to leave it. The
    // test thread can take the lock only if the frame thread has let go of it; the next line gives
    // it back so that the stop can have it.
    EXPECT_EQ(MM_CriticalSection_TryEnter(h->stateLock), 1) << "the branch left the state lock";
    MM_CriticalSection_Leave(h->stateLock);
    ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }
}

/* Frequency-shift frames during a search: the others are discarded before they get a frame
 * id; the shift frames go to the library as noise-sensing frames of their own index, and the
 * noise mitigation follows each of them. */
TEST_F(FrameLoop, DuringASearchOnlyFrequencyShiftFramesCount) {
  OpenInitStart();
  // Set by hand, without the locks and the sub-state of a real search, so that only the filter on
  // the frames is tested.
  h->pAfeParams->freqSearchActive = 1;
  fake::Frame normal, shift;
  shift.fsFrameCount = 0;
  shift.freqIdx = 1;
  fake::push_frame(normal);
  fake::push_frame(shift);
  fake::push_frame(shift);
  touch_driver_host_clear_records();
  Run(3);
  const fake::LibraryCalls lib = fake::library();
  ASSERT_EQ(lib.frames, 2);
  // The normal frame is discarded first, so the two shift frames get the ids 0 and 1. Their index
  // 1 becomes 5 at the second scan interval, and the 30 lines are the noise units of the geometry,
  // not the 24 lines of a normal frame.
  EXPECT_EQ(lib.lastInput.frameId, 1u) << "the discarded frame got no id";
  EXPECT_EQ(lib.lastInput.frameType, 16);
  EXPECT_EQ(lib.lastInput.scanMode, 16);
  EXPECT_EQ(lib.lastInput.freqIndex, 5);
  EXPECT_EQ(h->frameTxLines, 30);
  EXPECT_EQ(branch::calls().noiseFrames, (std::vector<uint32_t>{0, 1}));
  EXPECT_EQ(log_.count("OrvaThread_PrepareCurrentFrameParameters:Current Op_pt_idx 5"), 2u)
      << "logged on every frame of a search";
  // Both trace lines say ID 0 although the frames are 0 and 1, so the same text is counted twice.
  size_t shifts = 0;
  for (const auto &t : Traces()) shifts += t == "ORVA_FREQ_SHIFT_INTERMEDIATE: EXIT; ID : 0";
  EXPECT_EQ(shifts, 2u);
  // This search took no afe-busy lock. The mark is cleared so that the suspend at the stop does
  // not try to end a search and release a lock that is not held.
  h->pAfeParams->freqSearchActive = 0;
}

/* A driver failure ends the fetch while a search holds the afe-busy lock: the search is
 * cleaned up and the lock given back, so the stop that follows does not wait for ever. The
 * search took the lock on the frame thread, between two frames. */
TEST_F(FrameLoop, ASuspendDuringASearchReleasesTheAfeBusyLock) {
  OpenInitStart();
  // The hook runs on the frame thread, which is essential: the lock must be taken by the thread
  // that later gives it back. It acts only on the suspended fetch, so the ordinary frame before it
  // passes without a search.
  fake::on_fetch([](OrvaHandle *p, const fake::Frame &f) {
    if (f.status != ORVA_AFE_FRAME_SUSPENDED) return;
    MM_CriticalSection_Enter(p->afeBusyLock);
    afeBusyHeld = 1;
    p->pAfeParams->freqSearchActive = 1;
    MM_ScopedLock state(p->stateLock);
    p->mSubState = SUB_STATE_FREQ_SEARCH;
  });
  fake::Frame suspended;
  suspended.status = ORVA_AFE_FRAME_SUSPENDED;
  fake::push_frame(fake::Frame());
  fake::push_frame(suspended);
  // The fetches are released without Run(): here the suspend line in the log, not the number of
  // finished passes, shows that the loop has stopped.
  fake::add_frames(2);
  while (log_.count("OrvaThread_ExecuteGetFrame(): get_frame() returned suspend indication. Stopping frame fetch!!!") == 0)
    std::this_thread::yield();
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  fake::on_fetch(nullptr);
  EXPECT_EQ(afeBusyHeld, 0);
  EXPECT_EQ(h->pAfeParams->freqSearchActive, 0);
  EXPECT_EQ(h->pAfeParams->finalFreqIdx, -1);
  EXPECT_EQ(h->mSubState, ACTIVE_MUTUAL);
  EXPECT_EQ(fake::library().resumes, 1) << "the library forgets the search";
}

/* Step 10's operating point: a failed read keeps the controller's current point; a report
 * interval of 0 still gives a rate. */
TEST_F(FrameLoop, TheReportRateComesFromThePointInEffect) {
  OpenInitStart();
  afe_hal_op_pt at60 = fake::op_point();
  // The rate is 1,000,000 divided by the interval in microseconds: 16,666 gives 60, where the
  // fake's usual 8,333 gives 120. A 60 in the result can therefore only come from the current
  // point written here.
  at60.reportInterval = 16666;
  h->pAfeParams->currentOpPt = at60;
  fake::fail_op_read(1);
  Run(1);
  EXPECT_EQ(fake::library().lastInput.reportRate, 60) << "the current point after a failed read";
  afe_hal_op_pt none = fake::op_point();
  none.reportInterval = 0;
  fake::set_op_point(none);
  // The failure was armed for one read, so this frame reads its point again and gets the interval
  // 0, for which the rate is 1.
  Run(1);
  EXPECT_EQ(fake::library().lastInput.reportRate, 1);
  fake::set_op_point(fake::op_point());
}

/* The idle timer: frames without activity counted against timeout x rate / 1000 (120 Hz). */
TEST_F(FrameLoop, TheIdleTimerCallsTheIdleEntry) {
  const struct Case {
    const char *name;
    int32_t timeoutMs;
    uint16_t inhibit;
    uint8_t forced;
    uint64_t primed; /* idle count before the first frame */
    std::vector<uint32_t> calls;
  } cases[] = {
      {"100 ms: the 13th touchless frame", 100, 0, 0, 0, {12, 13, 14}},
      {"0 ms: the first touchless frame", 0, 0, 0, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"timer off", -1, 0, 0, 0, {}},
      {"idle inhibited", 0, 1, 0, 0, {}},
      {"forced, timer off", -1, 0, 1, 0, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {"a timeout whose product overflows 32 bits", 35791395, 0, 0, 0, {}},
      {"a threshold beyond 16 bits", 600000, 0, 0, 71998, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
  };
  for (const Case &c : cases) {
    // The entry is called once the count, this frame included, exceeds the threshold. 100 ms x 120
    // / 1000 = 12, so frame 12, the 13th, is the first. 600000 ms gives 72000; from 71998, frame 2
    // brings the count to 72001. For 35791395 ms the product is 4294967400, which cut to 32 bits
    // would be 104 and give a threshold of 0, so the entry would be called at once.
    SCOPED_TRACE(c.name);
    fake::reset();
    branch::reset();
    answered_ = 0;
    ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
    h->fwkConfig.idleTimeoutMs = c.timeoutMs;
    ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
    h->idleInhibit = c.inhibit;
    h->forcedIdle = c.forced;
    Start();
    // Written after the start and before any frame is answered, so the loop counts on from this
    // value.
    idleFrameCount = c.primed;
    for (int i = 0; i < 15; ++i) fake::push_output(NoTouch());
    Run(15);
    // The double answers 0 and leaves the sub-state alone, so the pass goes on and the entry is
    // called again for every later touchless frame. Inhibiting wins over a timeout of 0; forcing
    // works even with the timer off.
    EXPECT_EQ(branch::calls().enterIdleFrames, c.calls);
    ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }
}

/* Activity resets the count; a frame for which the library asked for another setting does not
 * count (the timer is off for it); a failed move leaves the frame without event or callback. */
TEST_F(FrameLoop, WhatTheIdleTimerCounts) {
  Recorder rec;
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  h->fwkConfig.idleTimeoutMs = 0;
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  Register(&rec);
  Start();
  // Carries no touch and, with the timeout at 0, would call the idle entry at once. The request
  // sends frame 1 to the noise mitigation instead, and only frame 2 reaches the idle entry.
  vexa_output_area request = NoTouch();
  request.request.afe_setting_requested = 1;
  fake::push_output(Touch());
  fake::push_output(request);
  fake::push_output(NoTouch());
  Run(3);
  EXPECT_EQ(branch::calls().enterIdleFrames, std::vector<uint32_t>{2});
  EXPECT_EQ(branch::calls().noiseFrames, std::vector<uint32_t>{1});
  Drain();

  /* The first touchless frame after a touch would be queued. */
  branch::set_enter_idle_result(1);
  // From here the idle entry fails. Frame 3 has a touch and goes through; frame 4 would be its
  // release, but the failed entry ends the pass before the event and the callback, so one more
  // record and the id 3 are all that is left.
  const size_t before = rec.size();
  fake::push_output(Touch());
  fake::push_output(NoTouch());
  Run(2);
  EXPECT_EQ(branch::calls().enterIdleFrames, (std::vector<uint32_t>{2, 4}));
  EXPECT_EQ(log_.count("Failed to Enter Idle mode"), 1u);
  EXPECT_EQ(rec.size(), before + 1) << "no callback for the frame that failed";
  EXPECT_EQ(QueuedIds(), std::vector<uint32_t>{3}) << "and no event";
}

/* ------------------------------------------------------------------ the adapter */

class Adapter : public FrameLoop {
 protected:
  /* The framework record as open leaves it, with the fake AFE's capability. */
  void OpenWithCapability() {
    // Orva_Init is left out on purpose: the tests call OrvaAlgo_Init themselves. It needs the
    // capability that OrvaAfe_Init reads, so that part is done here.
    ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
    ASSERT_EQ(OrvaAfe_Init(h), 0u);
  }
  // In the opened state the library was set up by the test and not by Orva_Init, so it is
  // destroyed here before the base class closes the handle. A null context means there is nothing
  // to destroy.
  void TearDown() override {
    if (h && h->mState == STATE_OPENED && h->pAlgoContext) (void)OrvaAlgo_DeInit(h);
    FrameLoop::TearDown();
  }
};

TEST_F(Adapter, InitWritesTheHardwareWordsAndAllocatesTheBuffers) {
  OpenWithCapability();
  h->uxFlags = 0x1E;
  ASSERT_EQ(OrvaAlgo_Init(h), ORVA_SUCCESS);
  // Checks the last allocation, so the delta frame has to stay the last buffer that init
  // allocates: 840 samples of 2 bytes.
  EXPECT_EQ(mm_host_last_malloc_size(), 1680u) << "the delta frame: 21 x 40 samples";
  const fake::LibraryCalls lib = fake::library();
  ASSERT_EQ(lib.inits, 1);
  const vexa_config &c = lib.last;
  EXPECT_EQ(c.geometry.rows, 21);
  EXPECT_EQ(c.geometry.cols, 40);
  EXPECT_EQ(c.geometry.noiseUnitsFreqShift, 30);
  EXPECT_EQ(c.geometry.cols2, 40);
  EXPECT_EQ(c.geometry.extraLines, 3);
  EXPECT_EQ(c.envGov.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].supported, 1);
  EXPECT_EQ(c.envGov.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode[0].numOfClasses, 2);
  EXPECT_EQ(c.envGov.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode[0].numOfOpPtsPerClass, 4);
  EXPECT_EQ(c.envGov.powerModeOpPts[0].supported, 0);
  EXPECT_EQ(c.envGov.activeClasses, 2);
  EXPECT_EQ(c.envGov.activeOpPtsPerClass, 4);
  EXPECT_EQ(c.envGov.defaultClass, 0);
  EXPECT_EQ(c.envGov.scanMode, 2);
  // The second scan interval again: index 0 plus the 4 points of the first class.
  EXPECT_EQ(c.envGov.opPointIndex, 4);
  EXPECT_EQ(c.envGov.reportRate, 120) << "1,000,000 / 8,333";
  // 0x1E is 11110 in binary and 0x1D is 11101: bit 0 is set, bit 1 cleared, and the three bits
  // above stay as the test set them.
  EXPECT_EQ(h->uxFlags, 0x1Du) << "grip rejection on, glove off, the rest kept";
  EXPECT_EQ(log_.count("OrvaAlgo_Init: SCAN_MODE = 2, OP_PT_IDX = 4, reportRate = 120"), 1u);
  EXPECT_NE(h->vexaInput.samples, nullptr);
  EXPECT_NE(h->pDeltaBuf, nullptr);
}

/* The three reads share one value: a failed read hands on the value before it. */
TEST_F(Adapter, AFailedParameterReadKeepsThePreviousValue) {
  // With good reads the value goes 0, scan mode 2, index 4, interval 8,333. If the scan mode
  // fails, the initial 0 is used; if the index fails, it takes the 2 of the scan mode; if the
  // interval fails, the 4 of the index is taken for it, and 1,000,000 / 4 gives the rate of
  // 250,000.
  const struct {
    uint32_t failing;
    const char *line;
    uint16_t scanMode, opIdx;
    int32_t rate;
  } cases[] = {
      {SCAN_MODE, "OrvaAlgo_Init: Get SCAN_MODE failed", 0, 4, 120},
      {OP_PT_IDX, "OrvaAlgo_Init: Get OP_PT_IDX failed", 2, 2, 120},
      {REPORT_INTERVAL, "OrvaAlgo_Init: Get REPORT_INTERVAL failed", 2, 4, 250000},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    fake::reset();
    OpenWithCapability();
    // Armed after the AFE's init, so it is the algorithm's own read that fails.
    fake::fail_param(c.failing);
    ASSERT_EQ(OrvaAlgo_Init(h), ORVA_SUCCESS);
    const vexa_config &v = h->vexaConfig;
    EXPECT_EQ(v.envGov.scanMode, c.scanMode);
    EXPECT_EQ(v.envGov.opPointIndex, c.opIdx);
    EXPECT_EQ(v.envGov.reportRate, c.rate);
    EXPECT_EQ(log_.count(c.line), 1u);
    ASSERT_EQ(OrvaAlgo_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }
}

TEST_F(Adapter, AFailedLibraryInitLeavesNothingAllocated) {
  OpenWithCapability();
  const uint32_t blocks = mm_host_tracked_blocks();
  fake::fail(fake::AlgoInit);
  EXPECT_EQ(OrvaAlgo_Init(h), ORVA_FAILURE);
  EXPECT_EQ(log_.count("OrvaAlgo_Init: vexa_init failed!"), 1u);
  EXPECT_EQ(log_.level_of("OrvaAlgo_Init: vexa_init failed!"), 2);
  // Compared with the count after open, since the handle has blocks of its own. The pointers must
  // be null as well: a later deinit would otherwise work on memory that is already freed.
  EXPECT_EQ(mm_host_tracked_blocks(), blocks);
  EXPECT_EQ(h->pAlgoContext, nullptr);
  EXPECT_EQ(h->vexaInput.samples, nullptr);
  EXPECT_EQ(h->pDeltaBuf, nullptr);
  EXPECT_EQ(h->logRing.pAlgoLogBuf, nullptr);
}

TEST_F(Adapter, TheVisualisationBufferStartsCleared) {
  // Its bytes go into memory shared with the client before the library's first packet.
  fake::set_geometry(kRows, kCols, kNoise, 3632);
  // Comes after the geometry is set, because this is where the packet size of 3632 is read; init
  // allocates the buffer from it.
  OpenWithCapability();
  ASSERT_EQ(OrvaAlgo_Init(h), ORVA_SUCCESS);
  ASSERT_NE(h->logRing.pAlgoLogBuf, nullptr);
  const uint8_t *bytes = static_cast<const uint8_t *>(h->logRing.pAlgoLogBuf);
  EXPECT_EQ(std::count(bytes, bytes + 3632, 0), 3632);
  ASSERT_EQ(OrvaAlgo_DeInit(h), ORVA_SUCCESS);
}

TEST_F(Adapter, DeInitDestroysTheLibraryOnceAndClearsItsContext) {
  fake::set_geometry(kRows, kCols, kNoise, 3632);
  OpenWithCapability();
  const uint32_t blocks = mm_host_tracked_blocks();
  ASSERT_EQ(OrvaAlgo_Init(h), ORVA_SUCCESS);
  EXPECT_NE(h->logRing.pAlgoLogBuf, nullptr);
  fake::fail(fake::AlgoDeInit);
  // The failure applies to one call. Context and buffers survive it, so the second call can finish
  // the work and bring the heap back to the count before init; the third finds no context and
  // fails.
  EXPECT_EQ(OrvaAlgo_DeInit(h), ORVA_FAILURE);
  EXPECT_NE(h->pAlgoContext, nullptr) << "a library that could not be destroyed is kept for a retry";
  EXPECT_NE(h->pDeltaBuf, nullptr);
  EXPECT_EQ(OrvaAlgo_DeInit(h), ORVA_SUCCESS);
  EXPECT_EQ(h->pAlgoContext, nullptr);
  EXPECT_EQ(mm_host_tracked_blocks(), blocks);
  EXPECT_EQ(OrvaAlgo_DeInit(h), ORVA_FAILURE) << "nothing left to destroy";
  EXPECT_EQ(fake::library().destroys, 1);
  for (auto op : {OrvaAlgo_Reset, OrvaAlgo_Suspend}) EXPECT_EQ(op(h), ORVA_FAILURE) << "no library";
  EXPECT_EQ(OrvaAlgo_Resume(h, nullptr), ORVA_FAILURE);
  // Without a library the calls still answer, each in its own way: the mask call with 255, the
  // size query with 0, the others with a failure.
  EXPECT_EQ(OrvaAlgo_SetLogMask(h, 1), 255);
  EXPECT_EQ(OrvaAlgo_GetVisualizationPktSize(h), 0u);
}

/* Every frame and every point, also beyond the counts; the unfiltered position stays behind. */
TEST(AdapterCopy, TouchOutputIsCopiedWholeWithTheTouchCountInRange) {
  vexa_frame_output src;
  std::memset(&src, 0, sizeof src);
  src.numFrames = 2;
  for (int k = 0; k < VEXA_MAX_OUTPUT_FRAMES; ++k) {
    src.frames[k].isDropFrame = static_cast<uint8_t>(k & 1);
    src.frames[k].hasTouch = 1;
    src.frames[k].numTouch = k;
    for (int i = 0; i < VEXA_MAX_OUTPUT_TOUCHES; ++i) {
      // Fills a touch as 11 consecutive 32-bit words starting at id, which relies on the order of
      // the fields. Each word gets its own value: word 1 of touch 3 in frame 2 is 2000 + 60 + 1 =
      // 2061, so a mixed-up field, touch or frame is noticed. Words 3 and 4 are the unfiltered
      // position and are not looked for in the copy.
      int32_t *w = &src.frames[k].touches[i].id;
      for (int j = 0; j < 11; ++j) w[j] = 1000 * k + 20 * i + j;
    }
  }
  // One count above the 10 touch points and one below zero; the copy brings them to 10 and 0.
  src.frames[3].numTouch = 11;
  src.frames[4].numTouch = -3;
  sTouchOutput dst;
  // Filled with a pattern other than 0, so a field the copy leaves out does not pass as a copied
  // zero.
  std::memset(&dst, 0xAB, sizeof dst);
  ASSERT_EQ(OrvaAlgo_CopyTouchOutput(&src, &dst), 0);
  EXPECT_EQ(dst.numFrame, 2);
  const int32_t touchCounts[5] = {0, 1, 2, 10, 0};
  // numFrames is 2, yet all the frames of the event are checked, because the copy does not stop at
  // the count. The same goes for the touch points beyond numTouch.
  for (int k = 0; k < ORVA_MAX_FRAMES_PER_EVENT; ++k) {
    EXPECT_EQ(dst.frame[k].isDropFrame, k & 1);
    EXPECT_EQ(dst.frame[k].hasTouch, 1);
    EXPECT_EQ(dst.frame[k].numTouch, touchCounts[k]) << k;
    for (int i = 0; i < ORVA_MAX_TOUCH_POINTS; ++i) {
      const OrvaTouchPoint &p = dst.frame[k].pt[i];
      const int32_t base = 1000 * k + 20 * i;
      EXPECT_EQ(p.id, base + 0);
      EXPECT_EQ(p.x, base + 1);
      EXPECT_EQ(p.y, base + 2);
      EXPECT_EQ(p.bStylus, base + 5);
      EXPECT_EQ(p.major, base + 6);
      EXPECT_EQ(p.minor, base + 7);
      EXPECT_EQ(p.orientation, base + 8);
      EXPECT_EQ(p.hasOrientation, base + 9);
      EXPECT_EQ(p.area, base + 10);
    }
  }
  // This test has no fixture, so it captures the log itself, just for the two calls with a null
  // argument.
  ts_test::LogCapture log;
  EXPECT_EQ(OrvaAlgo_CopyTouchOutput(nullptr, &dst), 2);
  EXPECT_EQ(OrvaAlgo_CopyTouchOutput(&src, nullptr), 2);
  EXPECT_EQ(log.count("OrvaAlgo_CopyTouchOutput: src/dst input parameter is NULL"), 2u);
}

}  // namespace
