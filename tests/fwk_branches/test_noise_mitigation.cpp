// Noise mitigation: the library's requests for a frequency search and for a move to another
// mutual operating point, the afe-busy lock a search keeps across passes, and what waits for it.
#include <sys/types.h>

#include <atomic>

#include "branch_fixture.h"
#include "sim_fetch.h"

namespace branches {
namespace {

struct Point {
  uint32_t interval;
  uint16_t freqIdx;
  bool operator==(const Point &o) const { return interval == o.interval && freqIdx == o.freqIdx; }
};
std::ostream &operator<<(std::ostream &os, const Point &p) { return os << p.interval << " us #" << p.freqIdx; }

std::vector<Point> Applied() {
  std::vector<Point> out;
  for (const auto &op : fake::applied()) out.push_back({op.scanInterval, op.freqIdx});
  return out;
}

/* An Orva_Stop on a thread of its own, started once the frame thread holds the afe-busy lock;
 * it is known to wait once its thread sleeps. */
class StopThread {
 public:
  explicit StopThread(OrvaHandle *h) : thread_([this, h] {
      tid_ = static_cast<pid_t>(syscall(SYS_gettid));
      result_ = Orva_Stop(h);
      done_ = true;
    }) {
    while (tid_ == 0) std::this_thread::yield();
  }
  ~StopThread() {
    if (thread_.joinable()) thread_.join();
  }
  /* Until the stop waits, blocked. */
  void WaitBlocked(ts_test::LogCapture &log) {
    while (log.count("Orva_Stop() : E") == 0 || !ts_test::ThreadSleeping(tid_)) std::this_thread::yield();
  }
  bool done() const { return done_; }
  uint8_t Join() {
    thread_.join();
    return result_;
  }

 private:
  std::atomic<pid_t> tid_{0};
  std::atomic<bool> done_{false};
  uint8_t result_ = 0xFF;
  std::thread thread_;
};

/* ------------------------------------------------------------------ a whole search */

/* A search requested while the AFE runs the start-up interval: the move to 8,333 us index 0
 * first, then the survey of the three candidates, then the move to the library's answer. The
 * afe-busy lock is held from the request to the final move. */
TEST_F(Branches, ASearchFromTheStartUpIntervalSettlesOnTheLibrarysAnswer) {
  OpenInitStart();
  ASSERT_EQ(fake::op_point().scanInterval, 16666u);
  touch_driver_host_clear_records();
  Feed(Frame(), Request(kSearch, 1, {1, 2, 3}));
  EXPECT_EQ(Applied(), (std::vector<Point>{{8333, 0}}));
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation: Moving the AFE back to Active-Mutual with Index 0"), 1u);
  EXPECT_EQ(SubState(), SUB_STATE_FREQ_SEARCH);
  EXPECT_EQ(h->pAfeParams->index0MovePending, 1);
  EXPECT_TRUE(fake::shifts().empty()) << "no survey before the move is in effect";
  EXPECT_FALSE(AfeBusyFree());

  /* Frames until the move is in effect are dropped; the first one in effect starts the survey
   * from the standing request, before the library. */
  const int processed = fake::library().frames;
  Feed(Frame());
  Feed(Frame(kMutual, kSwitch));
  EXPECT_EQ(fake::library().frames, processed);
  ASSERT_EQ(fake::shifts().size(), 1u);
  EXPECT_EQ(fake::shifts()[0], (std::vector<uint16_t>{1, 3, 1, 1, 2, 3, 0}));
  EXPECT_EQ(h->pAfeParams->freqSearchActive, 1);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation: Starting freq search,search order:"), 1u);
  for (const char *idx : {"1", "2", "3"}) EXPECT_EQ(log_.count(idx), 1u) << idx;

  /* The survey: frames of other kinds are dropped, shift frames go to the library as noise
   * frames, and the answer after the last one moves the AFE. */
  Feed(Shift(1), Request(kSearch, 1, {1, 2, 3}, 0));
  Feed(Frame());
  EXPECT_EQ(fake::library().lastInput.frameType, 16);
  EXPECT_EQ(fake::library().lastInput.freqIndex, 1);
  Feed(Shift(2), Request(kSearch, 1, {1, 2, 3}, 0));
  EXPECT_FALSE(AfeBusyFree());
  Feed(Shift(3), Request(kMove, 2));
  EXPECT_EQ(fake::library().frames, processed + 3);
  EXPECT_EQ(log_.count("OrvaThread_DetermineFinalOpPtRandomSearch: Finished scanning, choosing index:2"), 1u);
  EXPECT_EQ(Applied(), (std::vector<Point>{{8333, 0}, {8333, 2}}));
  EXPECT_EQ(SubState(), ACTIVE_MUTUAL);
  EXPECT_EQ(h->pAfeParams->freqSearchActive, 0);
  EXPECT_TRUE(AfeBusyFree());
  EXPECT_EQ(Count(Traces(), "ORVA_FREQ_SHIFT: ENTER; ID : 0"), 1u);
  EXPECT_EQ(Count(Traces(), "ORVA_FREQ_SHIFT: EXIT; ID : 0"), 1u);

  /* Dropped until the new point is in effect; then mutual frames of index 2. */
  Feed(Frame());
  EXPECT_EQ(fake::library().frames, processed + 3);
  Feed(Frame(kMutual, kSwitch), Touch());
  EXPECT_EQ(fake::library().frames, processed + 4);
  EXPECT_EQ(fake::library().lastInput.freqIndex, 2);
  EXPECT_EQ(fake::library().lastInput.scanMode, kMutual);
}

/* An answer before the last candidate is noted; the survey goes on, and the move comes after
 * the last frame. A shift frame of another index does not advance the survey. */
TEST_F(Branches, AnEarlyAnswerWaitsForTheEndOfTheSurvey) {
  OpenInitStart();
  StartSearch({0, 1, 2});
  Feed(Shift(0), Request(kMove, 1));
  EXPECT_EQ(log_.count("OrvaThread_DetermineFinalOpPtRandomSearch: Early termination command received,freqIndex=1"), 1u);
  EXPECT_EQ(h->pAfeParams->earlyTermination, 1);
  EXPECT_EQ(h->pAfeParams->freqSearchCount, 1);
  Feed(Shift(3), Request(kMove, 3, {}, 0));
  EXPECT_EQ(log_.count("OrvaThread_DetermineFinalOpPtRandomSearch:Freq Index reported by HAL is not as expected, "
                       "bailing!!!, freqSearchCount:1"),
            1u);
  EXPECT_EQ(h->pAfeParams->freqSearchCount, 1);
  Feed(Shift(1), Request(kMove, 3, {}, 0));
  EXPECT_TRUE(Applied().empty()) << "no move before the survey ends";
  EXPECT_FALSE(AfeBusyFree());
  Feed(Shift(2), Request(kMove, 3, {}, 0));
  EXPECT_EQ(log_.count("OrvaThread_DetermineFinalOpPtRandomSearch: Finished scanning, choosing index:3, index "
                       "reported by env gov:3"),
            1u);
  EXPECT_EQ(Applied(), (std::vector<Point>{{8333, 3}}));
  EXPECT_EQ(SubState(), ACTIVE_MUTUAL);
  EXPECT_TRUE(AfeBusyFree());
}

/* ------------------------------------------------------------------ single requests */

/* One request each, from the 8,333 us interval unless said otherwise: what it starts or
 * moves, and whether it fails (cleaned up, lock free, library reset). */
TEST_F(Branches, WhatARequestDoes) {
  enum Fault { kNone, kFailShift, kFailFind, kFailApply, kOtherHoldsLock, kTestOwnsAfe };
  const struct Case {
    const char *name;
    uint32_t interval;
    vexa_output_area request;
    Fault fault;
    std::vector<uint16_t> shift; /* the request block handed to the HAL; empty: none */
    std::vector<Point> applied;
    bool failed;
    bool lockHeld;
    uint8_t subState;
    const char *line;
  } cases[] = {
      {"a single candidate searches the request's index", 8333, Request(kSearch, 2, {2}), kNone,
       {2, 1, 1, 2, 0, 0, 0}, {}, false, true, SUB_STATE_FREQ_SEARCH, nullptr},
      {"no candidate: the HAL refuses a count of 0", 8333, Request(kSearch, 3, {}), kNone, {3, 0, 1, 3, 0, 0, 0}, {},
       true, false, ACTIVE_MUTUAL, "OrvaThread_ExecuteNoiseMitigation: OrvaAfe_StartFreqShift() failed"},
      {"more candidates than the HAL takes are refused before any copy", 8333, Request(kSearch, 0, {0, 1, 2, 3, 0}),
       kNone, {}, {}, true, false, ACTIVE_MUTUAL,
       "OrvaThread_ExecuteNoiseMitigation: 5 candidates, at most 4 can be searched, bailing!!!"},
      {"a candidate the HAL refuses", 8333, Request(kSearch, 0, {0, 4}), kNone, {0, 2, 1, 0, 4, 0, 0}, {}, true, false,
       ACTIVE_MUTUAL, nullptr},
      {"the shift fails", 8333, Request(kSearch, 0, {0, 1}), kFailShift, {0, 2, 1, 0, 1, 0, 0}, {}, true, false,
       ACTIVE_MUTUAL, nullptr},
      {"the move to index 0 fails", 16666, Request(kSearch, 0, {0, 1}), kFailApply, {}, {}, true, false, ACTIVE_MUTUAL,
       "OrvaThread_ExecuteNoiseMitigation: OrvaAfe_SetAFEHALOpt() failed, bailing!!!"},
      {"the lock is taken by another: deferred", 8333, Request(kSearch, 0, {0, 1}), kOtherHoldsLock, {}, {}, false,
       false, ACTIVE_MUTUAL, "OrvaThread_ExecuteNoiseMitigation: afe busy lock is taken, request deferred"},
      {"a test owns the AFE", 8333, Request(kSearch, 0, {0, 1}), kTestOwnsAfe, {}, {}, false, false,
       SUB_STATE_AFE_TEST, "OrvaThread_ExecuteNoiseMitigation: Exit due to mSubState change to SUB_STATE_AFE_TEST"},
      {"a move to index 5 without a search", 16666, Request(kMove, 5), kNone, {}, {{16666, 1}}, false, false,
       ACTIVE_MUTUAL, "OrvaThread_ExecuteNoiseMitigation: Env Gov wants to move to freq index:5"},
      {"index 4 is the longer interval's first", 8333, Request(kMove, 4), kNone, {}, {{16666, 0}}, false, false,
       ACTIVE_MUTUAL, nullptr},
      {"index 0 the shorter interval's first", 16666, Request(kMove, 0), kNone, {}, {{8333, 0}}, false, false,
       ACTIVE_MUTUAL, nullptr},
      {"no point for the index", 8333, Request(kMove, 2), kFailFind, {}, {}, true, false, ACTIVE_MUTUAL,
       "OrvaThread_ExecuteNoiseMitigation: OrvaAfe_FindAFEHALOpt2() failed, bailing!!!"},
      {"the point cannot be applied", 8333, Request(kMove, 2), kFailApply, {}, {}, true, false, ACTIVE_MUTUAL,
       "OrvaThread_ExecuteNoiseMitigation: OrvaAfe_SetAFEHALOpt() failed, bailing!!!"},
      {"another scan mode asks for nothing", 8333, Request(4, 2), kNone, {}, {}, false, false, ACTIVE_MUTUAL, nullptr},
      {"the test's sub-state is respected by a move too", 8333, Request(kMove, 2), kTestOwnsAfe, {}, {}, false, false,
       SUB_STATE_AFE_TEST, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Reopen();
    ScanAt(c.interval, 0);
    if (c.fault == kFailShift) fake::fail_shift(1);
    if (c.fault == kFailFind) fake::fail_find(1);
    if (c.fault == kFailApply) fake::fail_apply(1);
    if (c.fault == kTestOwnsAfe) SetSubState(SUB_STATE_AFE_TEST);
    if (c.fault == kOtherHoldsLock) MM_CriticalSection_Enter(h->afeBusyLock);
    Feed(Frame(), c.request);
    if (c.fault == kOtherHoldsLock) MM_CriticalSection_Leave(h->afeBusyLock);
    const auto shifts = fake::shifts();
    if (c.shift.empty()) {
      EXPECT_TRUE(shifts.empty());
    } else {
      ASSERT_EQ(shifts.size(), 1u);
      EXPECT_EQ(shifts[0], c.shift);
    }
    EXPECT_EQ(Applied(), c.applied);
    EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation() : Unable to do noise mitigation !!!"), c.failed ? 1u : 0u);
    EXPECT_EQ(fake::library().resumes, c.failed ? 1 : 0) << "a failure discards the library's search";
    EXPECT_EQ(AfeBusyFree(), !c.lockHeld);
    EXPECT_EQ(SubState(), c.subState);
    if (c.line) {
      EXPECT_EQ(log_.count(c.line), 1u);
    }
    EXPECT_EQ(h->pAfeParams->opPtChangePending, c.applied.empty() ? 0 : 1);
    SetSubState(ACTIVE_MUTUAL);
  }
}

/* An answer that names no index ends the search as a failure. */
TEST_F(Branches, AFinalMoveWithoutAnIndexFails) {
  OpenInitStart();
  StartSearch({0, 1});
  Feed(Shift(0), Request(kSearch, 0, {0, 1}, 0));
  /* The library noted an answer that was lost. */
  h->pAfeParams->earlyTermination = 1;
  h->pAfeParams->finalFreqIdx = -1;
  Feed(Shift(1), Request(kMove, 1));
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation: Wrong Op Pt Index, bailing!!!"), 1u);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteNoiseMitigation() : Unable to do noise mitigation !!!"), 1u);
  EXPECT_TRUE(Applied().empty());
  EXPECT_EQ(SubState(), ACTIVE_MUTUAL);
  EXPECT_TRUE(AfeBusyFree());
}

/* ------------------------------------------------------------------ what waits for a search */

/* Orva_Stop during a search waits for its final move, then stops. */
TEST_F(Branches, AStopWaitsForTheSearchToEnd) {
  OpenInitStart();
  Feed(Frame(), Request(kSearch, 1, {1, 2}));
  ASSERT_FALSE(AfeBusyFree());
  StopThread stop(h);
  stop.WaitBlocked(log_);
  Feed(Frame(kMutual, kSwitch));
  Feed(Shift(1), Request(kSearch, 1, {1, 2}, 0));
  EXPECT_FALSE(stop.done());
  EXPECT_EQ(Applied(), (std::vector<Point>{{8333, 0}})) << "the stop has not cut the search short";
  fake::push_frame(Shift(2));
  fake::push_output(Request(kMove, 1));
  fake::add_frames(1);
  EXPECT_EQ(stop.Join(), ORVA_SUCCESS);
  EXPECT_EQ(Applied(), (std::vector<Point>{{8333, 0}, {8333, 1}})) << "the final move came before the stop";
  EXPECT_EQ(fake::calls(fake::AfeStop), 1);
  EXPECT_EQ(log_.count("OrvaThread_DetermineFinalOpPtRandomSearch: Finished scanning, choosing index:1"), 1u);
  EXPECT_TRUE(AfeBusyFree());
}

/* A search whose answer never comes is ended after a bounded number of frames: the library
 * forgets it, the AFE goes back to the point it had, and a stop waiting for it goes on. */
TEST_F(Branches, ASearchWithoutAnAnswerEnds) {
  OpenInitStart();
  StartSearch({0, 1});
  StopThread stop(h);
  stop.WaitBlocked(log_);
  /* Frames of every kind, and nothing the library says. */
  for (int i = 0; i < 120; ++i) Feed(i % 2 ? Shift(0) : Frame());
  EXPECT_FALSE(stop.done());
  EXPECT_FALSE(AfeBusyFree());
  EXPECT_EQ(h->pAfeParams->freqSearchActive, 1);
  Feed(Frame());
  EXPECT_EQ(stop.Join(), ORVA_SUCCESS);
  EXPECT_EQ(log_.count("OrvaThread_ExecuteGetFrame: No answer to the frequency search within 120 frames, back to the "
                       "operating point before it"),
            1u);
  EXPECT_EQ(Applied(), (std::vector<Point>{{8333, 0}})) << "the point in effect when the search began";
  EXPECT_EQ(fake::library().resumes, 1);
  EXPECT_EQ(h->pAfeParams->freqSearchActive, 0);
  EXPECT_TRUE(AfeBusyFree());
}

}  // namespace
}  // namespace branches
