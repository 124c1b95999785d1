/*
 * Drives the Orva framework through its public calls on a host build, where fakes supply the
 * frames, shared memory, power requests, log capture and clock. Most tests open and initialise a
 * handle, start it, release a fixed number of frames, fetch the resulting events, then stop,
 * deinitialise and close. They check return codes, handle fields, captured log lines and the
 * fakes' counters. The frame thread runs beside the test, so a test waits for frames or blocks in
 * a fetch before it looks at shared state. The fixture resets the fakes before a test and compares
 * live threads, queues, blocks and mappings afterwards, so a leak fails the test that caused it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "MMOSAL.h"
#include "calyx_shmem.h"
#include "fwk_doubles.h"
#include "host_clock.h"
#include "orva_api.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "pym.h"
#include "selka.h"

namespace {

// Fixture that owns one handle and the leak baselines. GoogleTest builds a new object for each
// test, so h starts null, but the fakes are process-wide and have to be reset in SetUp.
class Fwk : public ::testing::Test {
 protected:
  void SetUp() override {
    host_clock_set_virtual(1);
    fake::reset();
    calyx_shmem_reset();
    pym_host_power_reset();
    pym_host_capture_start();
    pym_host_capture_clear();
    // Opens a checkpoint that TearDown releases, after it has read the count of tracked blocks.
    MM_Memory_InitializeCheckPoint();
    // Baselines are taken after the resets and before the test opens anything. TearDown compares
    // against them instead of zero, so threads or queues that were already alive do not count as
    // leaks.
    baseThreads_ = selka_host_live_threads();
    baseQueues_ = mm_host_live_signal_queues();
  }

  void TearDown() override {
    // h is still set here when a failed ASSERT left the test early. The results are ignored
    // because some of these calls may be refused: on a handle that was never started, Stop returns
    // ORVA_WRONG_STATE and DeInit and Close still do their part.
    if (h) {
      Orva_Stop(h);
      Orva_DeInit(h);
      Orva_Close(h);
      h = nullptr;
    }
    // These checks are EXPECT, not ASSERT: a fatal failure would return at once and skip the lines
    // below that end the capture and switch the virtual clock off for the next test.
    EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(calyx_shmem_live_refs(), 0u);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_);
    EXPECT_EQ(mm_host_live_signal_queues(), baseQueues_);
    MM_Memory_ReleaseCheckPoint();
    pym_host_capture_stop();
    pym_host_capture_clear();
    host_clock_set_virtual(0);
  }

  void OpenInit() {
    ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  }

  // Needs a handle that is initialised or stopped, since DeInit refuses a started one. h is
  // cleared last: after a success TearDown must not touch the closed handle, and after a failure
  // it still has h to wind down.
  void Shut() {
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
    h = nullptr;
  }

  // Blocks until an event is queued, so a test can call it straight after releasing frames. It
  // returns a value, which rules out ASSERT in its body; a failed fetch is reported and the test
  // goes on.
  OrvaTouchEventRecord Fetch() {
    OrvaTouchEventRecord rec;
    // The filler makes an unwritten field visible: a frameID that the fetch left alone would read
    // 0xABABABAB instead of a believable 0.
    std::memset(&rec, 0xAB, sizeof rec);
    EXPECT_EQ(Orva_GetTouchEvent(h, &rec), ORVA_SUCCESS);
    return rec;
  }

  // Reads the queue behind the API, so it needs an initialised handle: DeInit sets pTouchEventQ to
  // null. After releasing frames, call fake::wait_frames first, or the count depends on how far
  // the frame thread has got.
  uint32_t Queued() { return PQ_GetSize(h->pTouchEventQ); }

  // Counts whole captured lines equal to the text. SetUp clears the capture, so the count covers
  // the current test, including lines logged after the handle was closed.
  static size_t Logged(const char *text) { return pym_host_capture_count_exact(text); }

  OrvaHandle *h = nullptr;
  int baseThreads_ = 0;
  int baseQueues_ = 0;
};

/* ------------------------------------------------------------------ records */

TEST(FwkRecords, LayoutIsByteExact) {
  // The sizes build on each other: 8 + 10 * 36 = 368 for a frame, 4 + 5 * 368 = 1844 for the
  // output, and 4 + 1844 = 1848 for the event. In the fetched record the event ends at 20 + 1848 =
  // 1868, and padding to a multiple of 8 gives 1872.
  EXPECT_EQ(sizeof(OrvaTouchPoint), 36u);
  EXPECT_EQ(sizeof(OrvaTouchFrame), 368u);
  EXPECT_EQ(sizeof(sTouchOutput), 1844u);
  EXPECT_EQ(sizeof(sTouchEvent), 1848u);
  EXPECT_EQ(sizeof(OrvaTouchEventRecord), 1872u);
  EXPECT_EQ(offsetof(OrvaTouchFrame, numTouch), 4u);
  EXPECT_EQ(offsetof(OrvaTouchFrame, pt), 8u);
  /* id of touch 1 of frame 0 at byte 48, frame 1 at byte 372 */
  EXPECT_EQ(offsetof(sTouchOutput, frame) + offsetof(OrvaTouchFrame, pt) + sizeof(OrvaTouchPoint), 48u);
  EXPECT_EQ(offsetof(sTouchOutput, frame) + sizeof(OrvaTouchFrame), 372u);
  EXPECT_EQ(offsetof(sTouchEvent, sTouchOutput), 4u);
  EXPECT_EQ(offsetof(OrvaTouchEventRecord, logAddress), 8u);
  EXPECT_EQ(offsetof(OrvaTouchEventRecord, logSize), 16u);
  EXPECT_EQ(offsetof(OrvaTouchEventRecord, event), 20u);
  EXPECT_EQ(offsetof(OrvaFrameDataRecord, sTouchEvent), 4u);
  // The embedded event ends at 4 + 1848 = 1852, so 12 bytes of other fields and padding lie before
  // this flag.
  EXPECT_EQ(offsetof(OrvaFrameDataRecord, bActiveIdle), 1864u);
  EXPECT_EQ(offsetof(OrvaFrameDataRecord, bTTWMode), 1865u);
}

/* ------------------------------------------------------------------ lifecycle */

TEST_F(Fwk, FullLifecycleThreeStartStopCyclesEndsClean) {
  OpenInit();
  EXPECT_EQ(h->mState, STATE_INITIALIZED);
  // Init creates the frame thread, not Start, so the thread count is already one up while no
  // frames run.
  EXPECT_EQ(selka_host_live_threads(), baseThreads_ + 1);
  for (int cycle = 0; cycle < 3; ++cycle) {
    ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
    EXPECT_EQ(h->mState, STATE_STARTED);
    fake::add_frames(2);
    OrvaTouchEventRecord a = Fetch();
    OrvaTouchEventRecord b = Fetch();
    EXPECT_EQ(a.event.frameID, 0u) << "frame ids count from 0 after each start";
    EXPECT_EQ(b.event.frameID, 1u);
    ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
    EXPECT_EQ(h->mState, STOPPED);
    // Fetching still works in the STOPPED state. The stop event has to be taken out here, or the
    // next cycle's first fetch would return it in place of frame 0.
    OrvaTouchEventRecord s = Fetch();
    EXPECT_EQ(s.event.frameID, ORVA_STOP_EVENT_FRAME_ID);
    EXPECT_EQ(s.event.sTouchOutput.numFrame, 1);
    EXPECT_EQ(s.event.sTouchOutput.frame[0].numTouch, 0);
    EXPECT_EQ(s.event.sTouchOutput.frame[0].hasTouch, 0);
    EXPECT_EQ(s.logPresent, 0);
    EXPECT_EQ(Queued(), 0u) << "each stop queues exactly one stop event";
  }
  Shut();
  EXPECT_EQ(Logged("Orva_Close() : X"), 1u);
}

TEST_F(Fwk, StopDiscardsUnfetchedEventsAndQueuesOneStopEvent) {
  OpenInit();
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(4);
  // Without this wait the frame thread might have queued fewer than four events when the size is
  // read.
  fake::wait_frames(4);
  EXPECT_EQ(Queued(), 4u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  // The four unfetched events are gone and the stop event took their place: 4 - 4 + 1 = 1.
  EXPECT_EQ(Queued(), 1u);
  EXPECT_EQ(Fetch().event.frameID, ORVA_STOP_EVENT_FRAME_ID);
}

// The stop event is built in the event in progress: the last frame's touch and its log packet
// are gone from it, so nothing later hands them on again.
TEST_F(Fwk, StopTurnsTheEventInProgressIntoTheStopEvent) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(3);
  fake::wait_frames(3);
  // These two preconditions give the comparison below its meaning: the event in progress really
  // held a log packet and a touch before Stop cleared them.
  ASSERT_EQ(h->eventInProgress.logPresent, 1);
  ASSERT_EQ(h->eventInProgress.event.sTouchOutput.frame[0].numTouch, 1);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  OrvaTouchEventRecord stop;
  // Zeroing the whole record, padding included, is what makes a byte comparison possible.
  std::memset(&stop, 0, sizeof stop);
  stop.event.frameID = ORVA_STOP_EVENT_FRAME_ID;
  stop.event.sTouchOutput.numFrame = 1;
  EXPECT_EQ(std::memcmp(&h->eventInProgress, &stop, sizeof stop), 0);
  OrvaTouchEventRecord fetched = Fetch();
  // Fetch fills its record with 0xAB first, so equality also shows that the fetch wrote the full
  // 1872 bytes.
  EXPECT_EQ(std::memcmp(&fetched, &stop, sizeof stop), 0);
}

TEST_F(Fwk, OperationsRefusedInTheWrongStateChangeNothing) {
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  OrvaTouchEventRecord rec;
  EXPECT_EQ(Orva_GetTouchEvent(h, &rec), ORVA_WRONG_STATE) << "before Init, without blocking";
  EXPECT_EQ(Orva_Start(h), ORVA_WRONG_STATE);
  EXPECT_EQ(Orva_Stop(h), ORVA_WRONG_STATE);
  EXPECT_EQ(Orva_DeInit(h), ORVA_WRONG_STATE);
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  // Remembers the count from the successful Init, so the refused call can be shown to have stopped
  // before reaching the AFE.
  int afeInits = fake::calls(fake::AfeInit);
  EXPECT_EQ(Orva_Init(h, nullptr), ORVA_WRONG_STATE);
  EXPECT_EQ(fake::calls(fake::AfeInit), afeInits) << "a second Init creates nothing";
  EXPECT_EQ(Orva_Close(h), ORVA_WRONG_STATE);
  EXPECT_EQ(Orva_Stop(h), ORVA_WRONG_STATE);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  EXPECT_EQ(Orva_Start(h), ORVA_WRONG_STATE);
  EXPECT_EQ(Orva_Init(h, nullptr), ORVA_WRONG_STATE);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  EXPECT_EQ(Orva_Stop(h), ORVA_WRONG_STATE);
  // Stop is refused three times in this test, from the opened, initialised and stopped states. The
  // count of 1 shows that just one of those states is printed as 4.
  EXPECT_EQ(Logged("Orva_Stop() : ORVA in 4 state"), 1u);
  Shut();
}

TEST_F(Fwk, NullHandleFailsEveryOperation) {
  // The other arguments are valid, so in the calls that take them the null handle is the reason
  // for the failure.
  OrvaTouchEventRecord rec;
  uint32_t size = 0;
  OrvaInputEvent ev{1, 1, 0};
  EXPECT_EQ(Orva_Open(nullptr, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_Close(nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_Init(nullptr, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_DeInit(nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_Start(nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_Stop(nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_VerifyFwkSuspend(nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_GetTouchEvent(nullptr, &rec), ORVA_FAILURE);
  EXPECT_EQ(Orva_GetLogBufSize(nullptr, &size), ORVA_FAILURE);
  EXPECT_EQ(Orva_SetLogMask(nullptr, 1), ORVA_FAILURE);
  EXPECT_EQ(Orva_ToggleLogging(nullptr, 1), ORVA_FAILURE);
  EXPECT_EQ(Orva_RegisterCallback(nullptr, nullptr, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_DeRegisterCallback(nullptr, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_SetTTW(nullptr, 1), ORVA_FAILURE);
  EXPECT_EQ(Orva_SetInputEvent(nullptr, &ev), ORVA_FAILURE);
  EXPECT_EQ(Orva_Init(nullptr, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Logged("Orva_GetTouchEvent() : ORVA Handle is NULL"), 1u);
  EXPECT_EQ(Logged("Orva_Start() : ORVA Handle is NULL"), 1u);
}

TEST_F(Fwk, DeInitFromStartedIsRefusedAndLeavesTheFrameworkRunning) {
  OpenInit();
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  EXPECT_EQ(Orva_DeInit(h), ORVA_WRONG_STATE);
  EXPECT_EQ(h->mState, STATE_STARTED);
  // No AfeDeInit call means the state is checked before any teardown begins; a late refusal would
  // leave a started framework half taken apart.
  EXPECT_EQ(fake::calls(fake::AfeDeInit), 0);
  /* the frame thread still delivers */
  fake::add_frames(1);
  EXPECT_EQ(Fetch().event.frameID, 0u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, DeInitWithoutStartSucceedsAndAllowsReInit) {
  OpenInit();
  ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
  EXPECT_EQ(h->mState, STATE_OPENED);
  // Cleared fields matter because the same handle is initialised again below, and a leftover
  // pointer would name a released object.
  EXPECT_EQ(h->threadSignalQ, nullptr) << "released handles are cleared";
  EXPECT_EQ(h->pTouchEventQ, nullptr);
  EXPECT_EQ(h->logRing.dspAddr, 0u);
  EXPECT_EQ(Orva_DeInit(h), ORVA_WRONG_STATE);
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(1);
  EXPECT_EQ(Fetch().event.frameID, 0u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, StartFailsWhenTheAfeDoesNotStart) {
  OpenInit();
  // The injected failure lasts for one call: the second Start below succeeds with nothing reset in
  // between.
  fake::fail(fake::AfeStart);
  EXPECT_EQ(Orva_Start(h), ORVA_FAILURE);
  EXPECT_EQ(h->mState, STATE_INITIALIZED);
  EXPECT_EQ(pym_host_power_count(), 1u) << "only Init's suspend vote";
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, StopFailsAndStaysStartedWhenTheAfeDoesNotStop) {
  OpenInit();
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::fail(fake::AfeStop);
  // A failed Stop must leave the state at STATE_STARTED. Otherwise the second Stop would be
  // refused with ORVA_WRONG_STATE and the AFE could not be stopped through the API.
  EXPECT_EQ(Orva_Stop(h), ORVA_FAILURE);
  EXPECT_EQ(h->mState, STATE_STARTED);
  EXPECT_EQ(Logged("Orva_Stop() : OrvaAfe_Stop failed"), 1u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, FailingNeighbourAtDeInitKeepsStateAndCanBeRetried) {
  OpenInit();
  fake::fail(fake::AlgoDeInit);
  EXPECT_EQ(Orva_DeInit(h), ORVA_FAILURE);
  EXPECT_EQ(h->mState, STATE_INITIALIZED);
  EXPECT_EQ(h->threadAlive, 0) << "the frame thread is stopped in any case";
  EXPECT_EQ(Logged("Orva_DeInit() : OrvaAlgo_DeInit failed"), 1u);
  // Shut is the retry. Its DeInit meets a frame thread that the failed call has already stopped,
  // and must still succeed.
  Shut();
}

/* Every failure that Init can meet: a neighbour, each allocation, the thread. Each returns 1,
 * leaves no thread, queue or block behind, and the next Init succeeds. */
TEST_F(Fwk, InitFailureAtEveryStepUnwindsAndTheNextInitSucceeds) {
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  // Measured after Open, so whatever the open handle owns belongs to the baseline and only what
  // Init leaves behind shows up.
  const uint32_t blocks = mm_host_tracked_blocks();
  auto check_failed = [&](const std::string &what) {
    EXPECT_EQ(h->mState, STATE_OPENED) << what;
    EXPECT_EQ(selka_host_live_threads(), baseThreads_) << what;
    EXPECT_EQ(mm_host_live_signal_queues(), baseQueues_ + 1) << what; /* the handle's own */
    EXPECT_EQ(mm_host_tracked_blocks(), blocks) << what;
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u) << what;
  };
  for (fake::Op op : {fake::AfeInit, fake::AlgoInit}) {
    fake::fail(op);
    EXPECT_EQ(Orva_Init(h, nullptr), ORVA_FAILURE);
    check_failed("neighbour " + std::to_string(op));
  }
  selka_host_fail_thread_create(1);
  EXPECT_EQ(Orva_Init(h, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Logged("Orva_ComponentInit() : Thread creation failed"), 1u);
  check_failed("thread creation");

  int failures = 0;
  // Makes allocation k of Init fail, for k = 1, 2, 3 and so on. Once k is past the last allocation
  // nothing fails, Init succeeds and the loop ends with the handle initialised. With eight
  // allocations that is k = 9 and failures = 8. The limit of 200 bounds the loop if Init never
  // succeeds.
  for (int k = 1; k < 200; ++k) {
    mm_host_fail_alloc_number(k);
    uint8_t r = Orva_Init(h, nullptr);
    // Disarms the failure at once. In the successful round it was never used up and could
    // otherwise hit a later allocation, for example in Start.
    mm_host_fail_alloc_number(0);
    if (r == ORVA_SUCCESS) break;
    ++failures;
    EXPECT_EQ(r, ORVA_FAILURE) << "allocation " << k;
    check_failed("allocation " + std::to_string(k));
  }
  // An allocation whose failure Init ignored would let Init succeed and end the loop early. The
  // lower bound catches this among the first eight allocations.
  EXPECT_GE(failures, 8) << "every allocation of Init was reached";
  EXPECT_EQ(h->mState, STATE_INITIALIZED);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(1);
  EXPECT_EQ(Fetch().event.frameID, 0u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, ConcurrentInitsAreRefusedWhileInitRuns) {
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> ok{0}, refused{0};
    std::vector<std::thread> ts;
    for (int i = 0; i < 4; ++i)
      ts.emplace_back([&] {
        // Four threads race for one handle. A loser gets ORVA_WRONG_STATE whether it arrives while
        // the winner is still inside Init or after it has finished, so one success means three
        // refusals in a round.
        uint8_t r = Orva_Init(h, nullptr);
        (r == ORVA_SUCCESS ? ok : refused)++;
        EXPECT_TRUE(r == ORVA_SUCCESS || r == ORVA_WRONG_STATE);
      });
    for (auto &t : ts) t.join();
    EXPECT_EQ(ok.load(), 1);
    EXPECT_EQ(selka_host_live_threads(), baseThreads_ + 1) << "one frame thread";
    // Takes the handle back to the opened state, so that the next round's race again has one
    // possible winner.
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
  }
  ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
  h = nullptr;
}

/* ------------------------------------------------------------------ delivery */

TEST_F(Fwk, BlockedFetcherReturnsExitOnDeInitRepeatedly) {
  pym_host_capture_stop();
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  for (int rep = 0; rep < 1000; ++rep) {
    ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
    std::atomic<int> result{-1};
    std::thread fetcher([&] {
      OrvaTouchEventRecord rec;
      result = Orva_GetTouchEvent(h, &rec);
    });
    /* until the fetcher is inside the call (nothing is queued, so it blocks) */
    for (;;) {
      // fetchersInside is read under stateLock, the lock that guards it. The poll matters: if
      // DeInit ran before the fetcher got inside, the fetch would meet an uninitialised handle and
      // return ORVA_WRONG_STATE instead of ORVA_EXIT.
      MM_CriticalSection_Enter(h->stateLock);
      uint32_t inside = h->fetchersInside;
      MM_CriticalSection_Leave(h->stateLock);
      if (inside == 1) break;
      std::this_thread::yield();
    }
    // DeInit has to come before the join, because with nothing queued it is what ends the blocked
    // fetch.
    ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
    fetcher.join();
    ASSERT_EQ(result.load(), ORVA_EXIT) << "repetition " << rep;
  }
  ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
  h = nullptr;
}

TEST_F(Fwk, SeveralFetchersAllLeaveOnDeInit) {
  OpenInit();
  std::atomic<int> exits{0};
  std::vector<std::thread> ts;
  for (int i = 0; i < 3; ++i)
    ts.emplace_back([&] {
      OrvaTouchEventRecord rec;
      if (Orva_GetTouchEvent(h, &rec) == ORVA_EXIT) ++exits;
    });
  ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
  for (auto &t : ts) t.join();
  EXPECT_EQ(exits.load(), 3);
  // Close waits until the joins are done, since the fetchers use h until they return.
  ASSERT_EQ(Orva_Close(h), ORVA_SUCCESS);
  h = nullptr;
}

TEST_F(Fwk, EventSignalWithEmptyQueueWaitsAgain) {
  OpenInit();
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  std::atomic<bool> done{false};
  OrvaTouchEventRecord got;
  std::thread fetcher([&] {
    got = Fetch();
    done = true;
  });
  for (;;) {
    // Waits until the fetch is inside the call, so the stray signal below meets a waiting fetcher.
    MM_CriticalSection_Enter(h->stateLock);
    uint32_t inside = h->fetchersInside;
    MM_CriticalSection_Leave(h->stateLock);
    if (inside == 1) break;
    std::this_thread::yield();
  }
  /* a stray event signal, and spurious wake-ups, with nothing queued */
  selka_host_inject_spurious_wakeups(3);
  // Sets the event signal with no event behind it. The fetcher has to look at the queue, find it
  // empty and wait again; returning here would hand out the 0xAB filler.
  MM_Signal_Set(h->eventSignals[ORVA_EVENT_SIGNAL]);
  fake::add_frames(1);
  fetcher.join();
  EXPECT_TRUE(done.load());
  // got is plain memory written by the fetcher thread; the join above makes it valid to read here.
  EXPECT_EQ(got.event.frameID, 0u) << "the fetch returns a real event, never an unfilled record";
  EXPECT_EQ(got.event.sTouchOutput.numFrame, 1);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

/* ------------------------------------------------------------------ log ring */

TEST(FwkLogPacketSize, PanelOf21By40With3NoiseLines) {
  OrvaLogPktSizeParams p{21, 40, 3, 3632};
  uint32_t size = 0;
  ASSERT_EQ(orva_getLogPktSize(&p, &size), 0);
  EXPECT_EQ(size, 8672u);
}

TEST_F(Fwk, RingIsSizedInWholePagesAndMappedTwice) {
  fake::set_geometry(21, 40, 3, 3632);
  OpenInit();
  uint32_t pkt = 0;
  ASSERT_EQ(Orva_GetLogBufSize(h, &pkt), ORVA_SUCCESS);
  EXPECT_EQ(pkt, 8672u);
  EXPECT_EQ(h->logRing.bufCount, 10u);
  // A packet of 8672 bytes needs three pages of 4096, so a buffer is 3 * 4096 = 12288 bytes and
  // ten of them make 122880.
  EXPECT_EQ(h->logRing.bufSize, 12288u);
  EXPECT_EQ(h->logRing.totalSize, 122880u);
  EXPECT_NE(h->logRing.dspAddr, 0u);
  EXPECT_NE(h->logRing.appsAddr, h->logRing.dspAddr);
  EXPECT_EQ(calyx_shmem_live_mappings(), 1u);
  EXPECT_EQ(calyx_shmem_live_refs(), 1u);
  Shut();
  // Read after Shut, so the counts cover the ring's whole life: the one map and one reference are
  // matched by one release and one unmap.
  calyx_shmem_counts c;
  calyx_shmem_get_counts(&c);
  EXPECT_EQ(c.maps, 1u);
  EXPECT_EQ(c.addrefs, 1u);
  EXPECT_EQ(c.releases, 1u);
  EXPECT_EQ(c.unmaps, 1u);
}

TEST_F(Fwk, ToggleLoggingFollowsTheRequestedState) {
  OpenInit();
  struct {
    uint8_t request;
    uint8_t result;
    uint8_t on;
  } steps[] = {{0, 1, 0}, {1, 0, 1}, {1, 1, 1}, {7, 1, 1}, {0, 0, 0}, {2, 0, 1}, {0, 0, 0}};
  for (const auto &s : steps) {
    EXPECT_EQ(Orva_ToggleLogging(h, s.request), s.result) << "request " << int(s.request);
    EXPECT_EQ(h->logRing.loggingOn, s.on) << "request " << int(s.request);
  }
  // The repeated request of 1 gives this line. The request of 7 does not produce the same text, or
  // the count would be 2.
  EXPECT_EQ(Logged("Orva_ToggleLogging(): Logging already in correct state! Doing nothing! Current:1, Requested:1"), 1u);
  Shut();
}

TEST_F(Fwk, UnavailableLogHeapStillInitialisesButLoggingCannotStart) {
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  calyx_shmem_fail_next(CALYX_SHMEM_OP_MAP, 1);
  // Logging is optional: without its memory Init still succeeds, and ToggleLogging then fails for
  // both on and off, which gives the two messages below.
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  EXPECT_EQ(h->mState, STATE_INITIALIZED);
  EXPECT_EQ(Orva_ToggleLogging(h, 1), ORVA_FAILURE);
  EXPECT_EQ(Orva_ToggleLogging(h, 0), ORVA_FAILURE);
  EXPECT_EQ(Logged("Orva_ToggleLogging:Log buffers not allocated, cannot enable logging!"), 2u);
  ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
  /* a failed reference gives the region back */
  calyx_shmem_fail_next(CALYX_SHMEM_OP_ADDREF, 1);
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  // Here the map worked and the reference failed, so Init has to unmap the region itself; nothing
  // may stay mapped even while the handle is initialised.
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
  EXPECT_EQ(Orva_ToggleLogging(h, 1), ORVA_FAILURE);
  Shut();
}

TEST_F(Fwk, LoggingIsOffAfterTheRingIsFreed) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_DeInit(h), ORVA_SUCCESS);
  // If the flag survived DeInit, the next Init, whose map fails, would run with logging on and no
  // ring behind it.
  EXPECT_EQ(h->logRing.loggingOn, 0);
  calyx_shmem_fail_next(CALYX_SHMEM_OP_MAP, 1);
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(1);
  OrvaTouchEventRecord e = Fetch();
  EXPECT_EQ(e.logPresent, 0) << "nothing is written into a released region";
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, EleventhUnfetchedPacketFindsNoBufferAndStopStartRestoresAllTen) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(10);
  fake::wait_frames(10);
  EXPECT_EQ(Logged("No free log buffers to log data! Skipping logging!!"), 0u);
  // A buffer stays taken while its event waits in the queue, so ten unfetched packets use up the
  // ring of ten.
  EXPECT_EQ(h->logRing.freeCount, 0u);
  fake::add_frames(1);
  fake::wait_frames(11);
  EXPECT_EQ(Logged("No free log buffers to log data! Skipping logging!!"), 1u);
  EXPECT_EQ(fake::dropped(), 1u) << "the queue is full too";

  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  EXPECT_EQ(h->logRing.freeCount, 10u) << "discarded events give their buffers back";
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  // The stop event of the first run survives the new Start. Taking it out first leaves all ten
  // queue places for the ten frames below; otherwise the last one would be dropped.
  EXPECT_EQ(Fetch().event.frameID, ORVA_STOP_EVENT_FRAME_ID);
  fake::add_frames(10);
  const uint64_t apps = h->logRing.appsAddr;
  const uint32_t bufSize = h->logRing.bufSize;
  // The first run took ten buffers and the eleventh frame took none, so the write position has
  // wrapped and packet k lands in buffer k again, at appsAddr + k * bufSize.
  for (uint32_t k = 0; k < 10; ++k) {
    OrvaTouchEventRecord e = Fetch();
    ASSERT_EQ(e.logPresent, 1) << k;
    EXPECT_EQ(e.logAddress, apps + k * bufSize) << k;
    /* header 12, touch section 88 + one touch 72, AFE section 8 + information item 48 +
     * the ACTIVE power mode 44 + the 24 x 40 frame item 1,932 */
    EXPECT_EQ(e.logSize, 2204u);
    /* the packet written through the DSP-side address is read at the application side */
    const uint32_t *pkt = reinterpret_cast<const uint32_t *>(static_cast<uintptr_t>(e.logAddress));
    // The 12-byte header fills words 0 to 2, with the packet size in word 2, so word 3 opens the
    // touch section. Word 7 is byte 28, 16 bytes into that section.
    EXPECT_EQ(pkt[0], 0xA000u);
    EXPECT_EQ(pkt[2], e.logSize);
    EXPECT_EQ(pkt[3], 0xA100u);
    EXPECT_EQ(pkt[7], e.event.frameID) << "frame id of the touch section's first item";
  }
  EXPECT_EQ(Logged("No free log buffers to log data! Skipping logging!!"), 1u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, FetchingHandsThePreviousBufferBack) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(2);
  OrvaTouchEventRecord a = Fetch();
  // This fetch gives back the buffer of a, so the data at a.logAddress may be used only until the
  // next fetch. Two buffers were taken and one returned, which leaves 10 - 1 = 9 free.
  OrvaTouchEventRecord b = Fetch();
  EXPECT_EQ(a.logPresent, 1);
  EXPECT_EQ(b.logPresent, 1);
  EXPECT_EQ(h->logRing.freeCount, 9u) << "only the buffer of the last fetch is out";
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  EXPECT_EQ(Fetch().logPresent, 0);
  // The stop event carries no log, yet fetching it still returns the buffer of b.
  EXPECT_EQ(h->logRing.freeCount, 10u);
  EXPECT_EQ(h->logRing.lastFetchHadLog, 0);
  Shut();
}

TEST_F(Fwk, TogglingNeverHandsOutABufferStillHeld) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(3);
  fake::wait_frames(3);
  OrvaTouchEventRecord held = Fetch(); /* the client holds buffer 0; 1 and 2 are queued */
  ASSERT_EQ(held.logPresent, 1);
  ASSERT_EQ(Orva_ToggleLogging(h, 0), ORVA_SUCCESS);
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  fake::add_frames(8);
  fake::wait_frames(11);
  // Buffers 0, 1 and 2 are in use across the toggle, so 10 - 3 = 7 are free for eight new frames
  // and the last one finds none.
  EXPECT_EQ(Logged("No free log buffers to log data! Skipping logging!!"), 1u) << "7 buffers were free";
  std::vector<uint64_t> taken = {held.logAddress};
  // Ten events are queued: two from before the toggle and eight after it, of which seven have a
  // log. With the one held first that makes 1 + 2 + 7 = 10 different addresses. No frames run
  // during the loop, so buffers given back by these fetches are not reused.
  for (int i = 0; i < 10; ++i) {
    OrvaTouchEventRecord e = Fetch();
    if (!e.logPresent) continue;
    for (uint64_t t : taken) EXPECT_NE(e.logAddress, t) << "buffer handed out twice";
    taken.push_back(e.logAddress);
  }
  EXPECT_EQ(taken.size(), 10u);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

TEST_F(Fwk, SwitchingOffAndOnWithNothingHeldRestartsAtBufferZero) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(3);
  fake::wait_frames(3);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  // Stop has already discarded the three events and freed their buffers. With nothing held,
  // switching on may move the write position from 3 back to 0.
  ASSERT_EQ(Orva_ToggleLogging(h, 0), ORVA_SUCCESS);
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  EXPECT_EQ(h->logRing.writeIdx, 0u);
  EXPECT_EQ(h->logRing.freeCount, 10u);
  Shut();
}

TEST_F(Fwk, EventWhosePacketFailedCarriesNoLog) {
  OpenInit();
  ASSERT_EQ(Orva_ToggleLogging(h, 1), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::fail_packet();
  fake::add_frames(2);
  OrvaTouchEventRecord a = Fetch();
  OrvaTouchEventRecord b = Fetch();
  EXPECT_EQ(a.logPresent, 0);
  EXPECT_EQ(Logged("Orva_CheckAndFormLogPacket() : Unable to write logpacket!"), 1u);
  EXPECT_EQ(b.logPresent, 1);
  // The second frame's packet starts at the beginning of the ring, which shows that a failed write
  // moves neither the write position nor the free count.
  EXPECT_EQ(b.logAddress, h->logRing.appsAddr) << "the failed frame took no buffer";
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  Shut();
}

/* ------------------------------------------------------------------ callback */

std::atomic<int> g_cbCalls{0};
// Set by a test once deregistration has returned; CountingCallback counts any call that begins
// after that as late.
std::atomic<bool> g_cbRemoved{false};
std::atomic<int> g_cbLate{0};
// Not atomic: the callback writes it, and the test reads it after Orva_Stop has returned.
OrvaFrameDataRecord g_cbLast;

int32_t CountingCallback(void *, OrvaFrameDataRecord rec) {
  if (g_cbRemoved.load()) ++g_cbLate;
  g_cbLast = rec;
  ++g_cbCalls;
  return 0;
}
// A second, different function, needed to show that registration and removal compare the function
// pointer.
int32_t OtherCallback(void *, OrvaFrameDataRecord) { return 0; }

TEST_F(Fwk, OneCallbackAtATime) {
  OpenInit();
  EXPECT_EQ(Orva_DeRegisterCallback(h, CountingCallback), ORVA_FAILURE);
  EXPECT_EQ(Orva_RegisterCallback(h, CountingCallback, nullptr), ORVA_SUCCESS);
  EXPECT_EQ(Orva_RegisterCallback(h, OtherCallback, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Orva_DeRegisterCallback(h, OtherCallback), ORVA_FAILURE);
  EXPECT_EQ(h->cbFunction, &CountingCallback) << "the first registration stays";
  EXPECT_EQ(Orva_DeRegisterCallback(h, CountingCallback), ORVA_SUCCESS);
  EXPECT_EQ(Orva_RegisterCallback(h, OtherCallback, nullptr), ORVA_SUCCESS);
  EXPECT_EQ(Orva_DeRegisterCallback(h, OtherCallback), ORVA_SUCCESS);
  EXPECT_EQ(Logged("Orva_RegisterCallback() : Callback already registered! Currently supporting only 1 callback."), 1u);
  Shut();
}

TEST_F(Fwk, NoCallAfterDeRegistrationReturnsAtOneKilohertz) {
  pym_host_capture_stop();
  OpenInit();
  fake::set_unlimited(true);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  // Frames now come without limit, so something has to empty the queue. The loop ends at the stop
  // event, which is why Stop has to come before the join below.
  std::thread drain([&] {
    OrvaTouchEventRecord rec;
    while (Orva_GetTouchEvent(h, &rec) == ORVA_SUCCESS && rec.event.frameID != ORVA_STOP_EVENT_FRAME_ID) {
    }
  });
  for (int round = 0; round < 200; ++round) {
    // Cleared before registering, or the permitted calls of this round would count as late.
    g_cbRemoved = false;
    int before = g_cbCalls.load();
    ASSERT_EQ(Orva_RegisterCallback(h, CountingCallback, nullptr), ORVA_SUCCESS);
    // Two more frames, because the one in progress at registration may already have passed the
    // point where it calls back.
    uint64_t target = fake::frames() + 2;
    fake::wait_frames(target);
    ASSERT_EQ(Orva_DeRegisterCallback(h, CountingCallback), ORVA_SUCCESS);
    // Set only after the call has returned, so a callback that overlaps the deregistration does
    // not count. The two frames that follow give a late call the chance to show itself.
    g_cbRemoved = true;
    fake::wait_frames(fake::frames() + 2);
    EXPECT_GT(g_cbCalls.load(), before);
  }
  EXPECT_EQ(g_cbLate.load(), 0);
  fake::set_unlimited(false);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  drain.join();
  Shut();
}

TEST_F(Fwk, StopWithTouchToWakeHandsTheCallbackOneMoreRecord) {
  /* A 3 x 2 delta frame whose rows hold 0, 1 and 2. */
  fake::set_geometry(3, 2, 3, 0);
  OpenInit();
  ASSERT_EQ(Orva_RegisterCallback(h, CountingCallback, nullptr), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  fake::add_frames(1);
  EXPECT_EQ(Fetch().event.frameID, 0u);
  fake::wait_frames(1);
  // The call count is never reset between tests, so it is compared with a snapshot taken once the
  // frame is complete.
  int calls = g_cbCalls.load();
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  EXPECT_EQ(g_cbCalls.load(), calls) << "no touch-to-wake mask, no extra call";
  EXPECT_EQ(Fetch().event.frameID, ORVA_STOP_EVENT_FRAME_ID);

  // The expression gives 0xFF, the mask quoted by the log line checked further down.
  ASSERT_EQ(Orva_SetTTW(h, 0x1FF & 0xFF), ORVA_SUCCESS);
  const int16_t *delta = h->pDeltaBuf;
  ASSERT_NE(delta, nullptr);
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  // A mask alone does not make the mode active: it is off after Start, and the extra record from
  // Stop is the one that reports it.
  EXPECT_EQ(h->ttwActive, 0);
  fake::add_frames(1);
  EXPECT_EQ(Fetch().event.frameID, 0u);
  // The fake's frame count runs on across restarts, so 2 means the one frame of the first run plus
  // the one of this run.
  fake::wait_frames(2);
  calls = g_cbCalls.load();
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  EXPECT_EQ(g_cbCalls.load(), calls + 1);
  EXPECT_EQ(g_cbLast.bTTWMode, 1);
  EXPECT_EQ(g_cbLast.bTTWDebug, 8);
  EXPECT_EQ(g_cbLast.sTouchEvent.frameID, 0u) << "the last frame's event";
  EXPECT_EQ(g_cbLast.numNodes, 6u);
  // By rows the frame is 0 0 1 1 2 2. One flip gives 2 2 1 1 0 0 and a second restores it, so node
  // 0 is 0 and node 4 is 2. With the flip at stop left out, they would be 2 and 0.
  EXPECT_EQ(delta[0], 0) << "flipped twice: once per frame, once at stop";
  EXPECT_EQ(delta[4], 2);
  EXPECT_EQ(Fetch().event.frameID, ORVA_STOP_EVENT_FRAME_ID);

  /* DeInit with touch-to-wake active clears the mask and stops the AFE once more */
  int stops = fake::calls(fake::AfeStop);
  ASSERT_EQ(Orva_SetTTW(h, 0), ORVA_SUCCESS);
  EXPECT_EQ(Logged("Already in TTW mode with mask 0xff, accepting new mask 0x0!"), 1u);
  // Puts a nonzero mask in place for the DeInit inside Shut, which then has to stop the AFE one
  // time more than counted above.
  ASSERT_EQ(Orva_SetTTW(h, 4), ORVA_SUCCESS);
  ASSERT_EQ(Orva_DeRegisterCallback(h, CountingCallback), ORVA_SUCCESS);
  Shut();
  EXPECT_EQ(Logged("TTW is enabled! Ensuring AFE is stopped completely"), 1u);
  EXPECT_EQ(fake::calls(fake::AfeStop), stops + 1);
}

/* ------------------------------------------------------------------ input events */

TEST_F(Fwk, InputEventsSetTheirUxFlag) {
  OpenInit();
  struct {
    OrvaInputEvent ev;
    uint32_t before, after;
  } cases[] = {
      {{1, 1, 0}, 0x01, 0x05},      {{1, 2, 0}, 0x05, 0x01},      {{2, 0, 1}, 0x01, 0x09},
      {{2, 0, 0}, 0x0F, 0x07},      {{3, 1, 1}, 0x03, 0x03},      {{9, 1, 1}, 0x03, 0x03},
  };
  for (const auto &c : cases) {
    // Writes the flags directly, so a case does not depend on the one before. Event 1 sets bit
    // 0x04 for a second value of 1 and clears it for 2; event 2 sets or clears 0x08 by its third
    // value, as in 0x0F to 0x07. Events 3 and 9 change nothing and still succeed.
    h->uxFlags = c.before;
    EXPECT_EQ(Orva_SetInputEvent(h, &c.ev), ORVA_SUCCESS);
    EXPECT_EQ(h->uxFlags, c.after) << "event " << c.ev.eventId;
  }
  EXPECT_EQ(Orva_SetInputEvent(h, nullptr), ORVA_FAILURE);
  EXPECT_EQ(Logged("Orva_SetInputEvent: Invalid input event"), 1u);
  EXPECT_EQ(Logged("Orva_SetInputEvent: battery level event received, but we don't support passing value yet"), 1u);
  Shut();
}

/* ------------------------------------------------------------------ power */

TEST_F(Fwk, PowerRequestCarriesTheVoteValues) {
  // Needs no handle, so h stays null. The arguments come back as the total at byte 16, the latency
  // at byte 36 and the bandwidth at byte 24; the fourth is the micro-image vote.
  ASSERT_EQ(Orva_SetPowerState(40, 250, 1234567890u, 2), 0);
  ASSERT_EQ(pym_host_power_count(), 1u);
  uint8_t req[40];
  ASSERT_EQ(pym_host_power_request(0, req), 0);
  uint32_t perThread, total;
  uint64_t bw;
  uint16_t usage;
  int32_t latency;
  // Copying the values out avoids reading wider types through a byte array that need not be
  // aligned for them.
  std::memcpy(&perThread, req + 12, 4);
  std::memcpy(&total, req + 16, 4);
  std::memcpy(&bw, req + 24, 8);
  std::memcpy(&usage, req + 32, 2);
  std::memcpy(&latency, req + 36, 4);
  EXPECT_EQ(req[0], 1);
  EXPECT_EQ(req[8], 1);
  EXPECT_EQ(req[20], 1);
  EXPECT_EQ(req[34], 1);
  EXPECT_EQ(perThread, 13u);
  EXPECT_EQ(total, 40u);
  EXPECT_EQ(bw, 1234567890u);
  EXPECT_EQ(usage, 100u);
  EXPECT_EQ(latency, 250);
  EXPECT_TRUE(fake::votes().empty()) << "vote 2: no micro-image call";
  pym_host_power_fail_next(1);
  EXPECT_EQ(Orva_SetPowerState(1, 2, 3, 2), -1);
  EXPECT_EQ(Logged("ORVA power voting failed"), 1u);
}

TEST_F(Fwk, MicroImageVotesReachTheDriver) {
  for (uint32_t v : {1u, 1u, 2u, 1u, 0u}) Orva_SetPowerState(10, 10, 10, v);
  // The vote of 2 is left out, and repeated votes of 1 are passed on one by one, not merged.
  EXPECT_EQ(fake::votes(), (std::vector<int>{1, 1, 1, 0}));
}

TEST_F(Fwk, LifecycleVotesTheConfiguredLevels) {
  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  // The levels have to be set between Open and Init, because Init already casts the suspend vote.
  OrvaFrameworkConfig &c = h->fwkConfig;
  c.suspendMips = 3, c.suspendBusBw = 30, c.suspendLatencyUs = 300;
  c.activeMips = 9, c.activeBusBw = 90, c.activeLatencyUs = 900;
  c.uImageActive = 1, c.uImageIdle = 1, c.uImageSuspend = 2, c.uImageTTW = 1;
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  EXPECT_EQ(fake::uimage_opens(), 1) << "votes of 1 travel through the vote client too";
  ASSERT_EQ(Orva_Start(h), ORVA_SUCCESS);
  ASSERT_EQ(Orva_Stop(h), ORVA_SUCCESS);
  ASSERT_EQ(pym_host_power_count(), 3u);
  // The three requests come from Init, Start and Stop in that order, so Stop returns to the
  // suspend level.
  const uint32_t expect[3][2] = {{3, 300}, {9, 900}, {3, 300}};
  for (size_t i = 0; i < 3; ++i) {
    uint8_t req[40];
    ASSERT_EQ(pym_host_power_request(i, req), 0);
    uint32_t total;
    int32_t latency;
    std::memcpy(&total, req + 16, 4);
    std::memcpy(&latency, req + 36, 4);
    EXPECT_EQ(total, expect[i][0]) << i;
    EXPECT_EQ(static_cast<uint32_t>(latency), expect[i][1]) << i;
  }
  EXPECT_EQ(fake::votes(), (std::vector<int>{1})) << "suspend 2: none; active 1: enter";
  Shut();

  ASSERT_EQ(Orva_Open(nullptr, &h), ORVA_SUCCESS);
  h->fwkConfig.uImageActive = h->fwkConfig.uImageIdle = h->fwkConfig.uImageSuspend = h->fwkConfig.uImageTTW = 2;
  ASSERT_EQ(Orva_Init(h, nullptr), ORVA_SUCCESS);
  // The open count covers the whole test, so 1 here is the open from the first half and this Init
  // added none.
  EXPECT_EQ(fake::uimage_opens(), 1) << "no vote of 0 or 1: the client is not opened";
  Shut();
}

TEST_F(Fwk, BusyWaitCountsTicks) {
  struct {
    uint32_t us;
    uint64_t ticks;
  } cases[] = {{0, 0}, {1, 19}, {10, 192}, {500000, 9600000}};
  for (const auto &c : cases) {
    uint64_t start = selka_sysclock_get_hw_ticks();
    Orva_BusyWait(c.us);
    uint64_t waited = selka_sysclock_get_hw_ticks() - start;
    EXPECT_GE(waited, c.ticks) << c.us;
    // A limit this tight relies on the virtual clock from SetUp; with a real one, the time between
    // the two readings could add more than a tick.
    EXPECT_LE(waited, c.ticks + 1) << c.us;
  }
}

}  // namespace

int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The result becomes the exit code, nonzero when a test failed, which is how a calling script
  // learns of it.
  return RUN_ALL_TESTS();
}
