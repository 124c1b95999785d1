/* The fake AFE controller and its frame source. */
#include "fwk_doubles.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "host_clock.h"
#include "orva_internal.h"
#include "pym.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace fake {
/* Of fake_library.cpp. */
void reset_library();
void set_packet_size(uint32_t bytes);
}

namespace {

/* Room for any geometry a test sets: 4,096 samples per buffer. */
const uint32_t kBufferSamples = 4096;

// Guards the scripted state and counters below, which the test thread and the frame thread share.
// It is not recursive, so helpers that lock it, such as step and fake::op_point, must be called
// without it.
std::mutex g_m;
// Serves two kinds of waiter, fetches waiting for permission to answer and tests in wait_frames,
// hence notify_all throughout.
std::condition_variable g_cv;
int g_fail[fake::OpCount];
int g_calls[fake::OpCount];
bool g_running = false;
bool g_unlimited = false;
bool g_ready = false;
int g_budget = 0;
uint64_t g_stops = 0;
uint64_t g_delivered = 0;
uint64_t g_frames = 0;
uint64_t g_fetches = 0;
uint8_t g_stopStatus = ORVA_AFE_FRAME_SUSPENDED;
bool g_answered = false; /* the last fetch handed out a result whose pass is still running */
uint64_t g_dropped = 0;
bool g_failPacket = false;
int g_rows = 21, g_cols = 40, g_noise = 3;
std::deque<fake::Frame> g_script;
afe_hal_op_pt g_op;
int g_failOpRead = 0;
// All ones stands for no parameter, so OrvaAfe_GetParam succeeds by default.
uint32_t g_failParam = ~0u;
int g_opUpdates = 0;
std::vector<uint32_t> g_transitions;
std::map<uint32_t, int> g_failTransition;
std::deque<uint32_t> g_inspectionResults;
bool g_selfCap = true;
int g_idleFrames = 0;
int g_baselineFetches = 0;
int g_failBaseline = 0;
std::vector<afe_hal_op_pt> g_applied;
int g_failApply = 0;
int g_failFind = 0;
std::vector<std::vector<uint16_t>> g_shifts;
int g_failShift = 0;

/* Consumes one scripted failure. */
bool take(int *n) {
  // The caller holds g_m. A count of zero or less is left alone, so a call with nothing scripted
  // succeeds.
  if (*n <= 0) return false;
  --*n;
  return true;
}
std::function<void(OrvaHandle *, const fake::Frame &)> g_fetchHook;

afe_hal_op_pt default_op() {
  afe_hal_op_pt op;
  std::memset(&op, 0, sizeof op);
  // Equals the mutualScanInterval1 that OrvaAfe_Open sets, so the default point with freqIdx 0 has
  // composite index 0 + 4 = 4, the value OrvaAfe_GetParam gives for OP_PT_IDX.
  op.scanInterval = 16666;
  op.reportInterval = 8333;
  op.scanMode = AFE_HAL_SCAN_MODE_MUTUAL;
  op.freqIdx = 0;
  op.numFreq = 1;
  op.freq[0].burstFrequency = 100;
  op.freq[0].pulseNum = 10;
  return op;
}

// Counts the call before deciding its fate, so calls() includes failed attempts. Failures add up:
// two fail() calls for one op make its next two calls fail.
uint8_t step(fake::Op op) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls[op];
  if (g_fail[op] > 0) {
    --g_fail[op];
    return 1;
  }
  return 0;
}

/* Counts the events dropped at a full queue, from the frame loop's own log line. */
void observe(void *, int, const char *text) {
  // The match is on the message text, so dropped() depends on the frame loop keeping this wording.
  if (std::strstr(text, "client not ready !!!")) {
    std::lock_guard<std::mutex> lk(g_m);
    ++g_dropped;
  }
}

void free_frame(OrvaHandle *p) {
  // Serves both a close and an open that failed halfway. Both pointers are cleared afterwards, so
  // a second call finds nothing to free.
  afe_hal_frame *f = p->pCurFrame;
  if (f) {
    MM_FREE(f->pImage);
    MM_FREE(f->pBaseline);
    MM_FREE(f->pNoise);
    MM_FREE(f->pOverflowCount);
    MM_FREE(f->pUnderflowCount);
    MM_FREE(f);
  }
  p->pCurFrame = nullptr;
  if (p->pAfeParams) MM_FREE(p->pAfeParams);
  p->pAfeParams = nullptr;
}

int16_t *samples() { return static_cast<int16_t *>(MM_MALLOC(kBufferSamples * sizeof(int16_t))); }

}  // namespace

namespace fake {

void reset() {
  {
    std::lock_guard<std::mutex> lk(g_m);
    std::memset(g_fail, 0, sizeof g_fail);
    std::memset(g_calls, 0, sizeof g_calls);
    g_running = false;
    g_unlimited = false;
    g_ready = false;
    g_budget = 0;
    g_stops = 0;
    g_delivered = g_frames = g_fetches = 0;
    g_answered = false;
    g_stopStatus = ORVA_AFE_FRAME_SUSPENDED;
    g_dropped = 0;
    g_failPacket = false;
    g_rows = 21;
    g_cols = 40;
    g_noise = 3;
    g_script.clear();
    g_op = default_op();
    g_failOpRead = 0;
    g_failParam = ~0u;
    g_opUpdates = 0;
    g_transitions.clear();
    g_failTransition.clear();
    g_inspectionResults.clear();
    g_selfCap = true;
    g_idleFrames = 0;
    g_baselineFetches = 0;
    g_failBaseline = 0;
    g_applied.clear();
    g_failApply = 0;
    g_failFind = 0;
    g_shifts.clear();
    g_failShift = 0;
    g_fetchHook = nullptr;
  }
  reset_library();
  afeSuspendReVO = 0;
  pym_host_set_log_observer(observe, nullptr);
  /* Votes and traces go to the driver stand-in, opened as the chip driver would open it. */
  touch_platform_close();
  touch_driver_host_reset();
  touch_driver_host_register();
  uint32_t major = 0, minor = 0;
  touch_platform_version(&major, &minor);
}

// Lets fake_library.cpp share the counters and scripted failures kept here, so fail() and calls()
// work alike for controller and library operations.
int library_step(Op op) { return step(op); }

void fail(Op op) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_fail[op];
}

int calls(Op op) {
  std::lock_guard<std::mutex> lk(g_m);
  return g_calls[op];
}

// Rows, columns and noise units reach the framework at the next OrvaAfe_Init, which copies them
// into the handle; the packet size counts from the library's next query.
void set_geometry(int rows, int cols, int noiseUnits, uint32_t visSize) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_rows = rows;
    g_cols = cols;
    g_noise = noiseUnits;
  }
  set_packet_size(visSize);
}

// Queues content without permission to deliver it: a fetch takes the front entry only once
// add_frames, set_unlimited or set_ready lets it answer.
void push_frame(const Frame &frame) {
  std::lock_guard<std::mutex> lk(g_m);
  g_script.push_back(frame);
}

void on_fetch(std::function<void(OrvaHandle *, const Frame &)> hook) {
  std::lock_guard<std::mutex> lk(g_m);
  g_fetchHook = std::move(hook);
}

void add_frames(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_budget += n;
  g_cv.notify_all();
}

// Takes precedence over ready for pacing: with both on, fetches still pause. Neither mode uses up
// the budget.
void set_unlimited(bool on) {
  std::lock_guard<std::mutex> lk(g_m);
  g_unlimited = on;
  g_cv.notify_all();
}

void set_ready(bool on) {
  std::lock_guard<std::mutex> lk(g_m);
  g_ready = on;
  g_cv.notify_all();
}

// Read at the moment a fetch returns, so changing it does not end a wait.
void set_stop_status(uint8_t status) {
  std::lock_guard<std::mutex> lk(g_m);
  g_stopStatus = status;
}

void wait_frames(uint64_t n) {
  std::unique_lock<std::mutex> lk(g_m);
  // A frame counts when the loop fetches again, so waiting for n needs fetch n + 1 to be made,
  // though not answered. An n of 0 returns at once.
  g_cv.wait(lk, [n] { return g_frames >= n; });
}

uint64_t frames() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_frames;
}

uint64_t fetches() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_fetches;
}

uint64_t dropped() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_dropped;
}

void set_op_point(const afe_hal_op_pt &point) {
  std::lock_guard<std::mutex> lk(g_m);
  g_op = point;
}

afe_hal_op_pt op_point() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_op;
}

// Replaces the remaining count, whereas fail_baseline, fail_apply, fail_find and fail_shift add to
// theirs.
void fail_op_read(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failOpRead = n;
}

// Stays in force until another id or reset() replaces it; it is not used up by a call.
void fail_param(uint32_t id) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failParam = id;
}

int op_updates() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_opUpdates;
}

std::vector<uint32_t> transitions() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_transitions;
}

void fail_transition(uint32_t mode, int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failTransition[mode] += n;
}

void push_inspection_result(uint32_t result) {
  std::lock_guard<std::mutex> lk(g_m);
  g_inspectionResults.push_back(result);
}

void set_self_cap(bool offered) {
  std::lock_guard<std::mutex> lk(g_m);
  g_selfCap = offered;
}

int idle_frames() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_idleFrames;
}

int baseline_fetches() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_baselineFetches;
}

void fail_baseline(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failBaseline += n;
}

std::vector<afe_hal_op_pt> applied() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_applied;
}

void fail_apply(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failApply += n;
}

void fail_find(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failFind += n;
}

std::vector<std::vector<uint16_t>> shifts() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_shifts;
}

void fail_shift(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_failShift += n;
}

void fail_packet() {
  std::lock_guard<std::mutex> lk(g_m);
  g_failPacket = true;
}

std::vector<int> votes() {
  std::vector<int> v;
  for (size_t i = 0; i < touch_driver_host_vote_count(); ++i) v.push_back(touch_driver_host_vote(i));
  return v;
}

int uimage_opens() { return static_cast<int>(touch_driver_host_invocations(TOUCH_METHOD_ARDO_OPEN_UIMAGE)); }

}  // namespace fake

extern "C" {

// Cleared by fake::reset and raised when the AFE starts or leaves the stopped mode; OrvaAfe_Stop
// does not lower it.
uint8_t afeSuspendReVO = 0;

uint32_t OrvaAfe_Open(OrvaHandle *p) {
  if (step(fake::AfeOpen)) return 1;
  afe_hal_frame *f = static_cast<afe_hal_frame *>(MM_MALLOC(sizeof(afe_hal_frame)));
  OrvaAfe_Params *a = static_cast<OrvaAfe_Params *>(MM_MALLOC(sizeof(OrvaAfe_Params)));
  // Zeroed before the buffers are allocated, so that free_frame never sees stray pointers if one
  // of them fails.
  if (f) std::memset(f, 0, sizeof *f);
  p->pCurFrame = f;
  p->pAfeParams = a;
  if (f) {
    f->pImage = samples();
    f->pBaseline = samples();
    f->pNoise = samples();
    f->pOverflowCount = static_cast<uint16_t *>(MM_MALLOC(kBufferSamples * sizeof(uint16_t)));
    f->pUnderflowCount = static_cast<uint16_t *>(MM_MALLOC(kBufferSamples * sizeof(uint16_t)));
  }
  if (!f || !a || !f->pImage || !f->pBaseline || !f->pNoise || !f->pOverflowCount || !f->pUnderflowCount) {
    free_frame(p);
    return 1;
  }
  std::memset(f->pImage, 0, kBufferSamples * sizeof(int16_t));
  std::memset(f->pNoise, 0, kBufferSamples * sizeof(int16_t));
  // 4,096 samples of two bytes make 8,192, which fits the 16-bit field.
  p->frameBufSize = static_cast<uint16_t>(kBufferSamples * sizeof(int16_t));
  std::memset(a, 0, sizeof *a);
  // Four indices for each of the two intervals: composite indices 0 to 3 mean 8333, and 4 to 7
  // mean 16666.
  a->maxFreqIdx = 4;
  a->mutualScanInterval0 = 8333;
  a->mutualScanInterval1 = 16666;
  a->curMode = a->reqMode = ORVA_AFE_MODE_STOPPED;
  a->finalFreqIdx = -1;
  a->currentOpPt = fake::op_point();
  return 0;
}

// A scripted failure keeps the frame and parameters allocated, so a later close still has them to
// free.
uint32_t OrvaAfe_Close(OrvaHandle *p) {
  if (step(fake::AfeClose)) return 1;
  free_frame(p);
  return 0;
}

uint32_t OrvaAfe_Init(OrvaHandle *p) {
  if (step(fake::AfeInit)) return 1;
  std::lock_guard<std::mutex> lk(g_m);
  afe_hal_hw_cap &cap = p->afeHwCap;
  cap.txLines = static_cast<uint16_t>(g_rows);
  cap.rxLines = static_cast<uint16_t>(g_cols);
  cap.numNoiseUnit = static_cast<uint16_t>(g_noise);
  cap.numNoiseUnitFreqShift = 30;
  cap.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].supported = 1;
  cap.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode[0] = {2, 4};
  return 0;
}

uint32_t OrvaAfe_DeInit(OrvaHandle *) { return step(fake::AfeDeInit); }

uint32_t OrvaAfe_Start(OrvaHandle *p) {
  if (step(fake::AfeStart)) return 1;
  {
    std::lock_guard<std::mutex> lk(g_m);
    // Must be set before JOB_SIGNAL wakes the frame loop, because a fetch that finds it false
    // returns the stop status at once.
    g_running = true;
    g_cv.notify_all();
  }
  p->pAfeParams->curMode = p->pAfeParams->reqMode = ORVA_AFE_MODE_ACTIVE_MUTUAL;
  afeSuspendReVO = 1;
  p->mSubState = ACTIVE_MUTUAL;
  MM_Signal_Set(p->threadSignals[JOB_SIGNAL]);
  return 0;
}

uint32_t OrvaAfe_Stop(OrvaHandle *p) {
  if (step(fake::AfeStop)) return 1;
  // Tolerates a handle without parameters, whereas OrvaAfe_Start needs OrvaAfe_Open to have
  // succeeded.
  if (p->pAfeParams) p->pAfeParams->curMode = p->pAfeParams->reqMode = ORVA_AFE_MODE_STOPPED;
  std::lock_guard<std::mutex> lk(g_m);
  g_running = false;
  // Ends a waiting fetch. The unused budget and script stay, so a restart carries on with them.
  ++g_stops;
  g_cv.notify_all();
  return 0;
}

/* Blocks, holding no framework lock, until the source may answer: a scripted result or the
 * default frame. A stop answers with the suspend status, once. */
uint8_t OrvaAfe_GetFrame(OrvaHandle *p) {
  fake::Frame frame;
  bool paced;
  std::function<void(OrvaHandle *, const fake::Frame &)> hook;
  {
    std::unique_lock<std::mutex> lk(g_m);
    ++g_fetches;
    // Coming back for another frame shows that the last answer went through its whole pass. This
    // runs before the running check, so the pass is counted even if the AFE has stopped since. A
    // fetch ended by a stop leaves the flag false and is not counted.
    if (g_answered) {
      ++g_frames;
      g_answered = false;
      g_cv.notify_all();
    }
    /* A stopped AFE answers at once; one that stops while the fetch waits ends the wait. */
    if (!g_running) return g_stopStatus;
    // Comparing a stop count rather than g_running means that a stop quickly followed by a start
    // still ends this wait.
    const uint64_t stops = g_stops;
    g_cv.wait(lk, [stops] { return g_stops != stops || g_unlimited || g_ready || g_budget > 0; });
    if (g_stops != stops) return g_stopStatus;
    // After add_frames(3) with both modes off, three fetches are answered and the fourth waits.
    // The stop check comes first, so a stopped fetch costs no budget.
    if (!g_unlimited && !g_ready) --g_budget;
    paced = g_unlimited;
    if (!g_script.empty()) {
      frame = g_script.front();
      g_script.pop_front();
    }
    ++g_delivered;
    g_answered = true;
    hook = g_fetchHook;
    /* A frame whose lines do not fit its buffers: the log packet writer refuses it. */
    p->frameBufSize = static_cast<uint16_t>(g_failPacket ? 0 : kBufferSamples * sizeof(int16_t));
    // One frame only: the next answered fetch restores the size to 8,192.
    g_failPacket = false;
  }
  // Pauses after the lock is released, so tests can stop or query the source meanwhile.
  if (paced) Orva_BusyWait(1000);
  afe_hal_frame *f = p->pCurFrame;
  // Nanoseconds to microseconds: 5,000,000 becomes 5,000.
  f->timestamp = host_clock_now_ns() / 1000;
  f->flags = frame.flags;
  f->scanMode = frame.scanMode;
  f->freqIdx = frame.freqIdx;
  f->fsFrameCount = frame.fsFrameCount;
  f->testMode = frame.testMode;
  ++f->frameNo;
  // Samples beyond the 4,096 of the buffer are cut off, at two bytes each. An empty image leaves
  // the buffer as it was, so an earlier scripted image stays in place for default frames.
  if (!frame.image.empty())
    std::memcpy(f->pImage, frame.image.data(), std::min<size_t>(frame.image.size(), kBufferSamples) * 2);
  if (!frame.noise.empty())
    std::memcpy(f->pNoise, frame.noise.data(), std::min<size_t>(frame.noise.size(), kBufferSamples) * 2);
  // Runs last, so it sees the filled frame and may change it through the handle; the returned
  // status comes from the scripted copy and is not affected.
  if (hook) hook(p, frame);
  return frame.status;
}

uint32_t OrvaAfe_GetAFEHALOpt(OrvaAfe_OpPt *out) {
  std::lock_guard<std::mutex> lk(g_m);
  if (g_failOpRead > 0) {
    --g_failOpRead;
    return 1;
  }
  *out = g_op;
  return 0;
}

// Copies the controller's point into the handle's parameters; a point set with set_op_point after
// OrvaAfe_Open shows there once this is called.
uint32_t OrvaAfe_UpdateAFEHALCurrOpt(OrvaHandle *p) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_opUpdates;
  p->pAfeParams->currentOpPt = g_op;
  return 0;
}

// Intervals and scan mode are read from g_op, so a point just set or applied shows at once. An id
// not listed succeeds with 0, and a scripted failure leaves the value untouched.
uint32_t OrvaAfe_GetParam(OrvaHandle *, uint32_t id, uint32_t *value) {
  std::lock_guard<std::mutex> lk(g_m);
  if (id == g_failParam) return 1;
  switch (id) {
    case SCAN_INTERVAL: *value = g_op.scanInterval; break;
    case SCAN_MODE: *value = g_op.scanMode; break;
    case OP_PT_IDX: *value = 4; break;
    case REPORT_INTERVAL: *value = g_op.reportInterval; break;
    default: *value = 0; break;
  }
  return 0;
}

int32_t OrvaAfe_CompositeFreqIdx(OrvaHandle *p, const OrvaAfe_OpPt *point) {
  const OrvaAfe_Params *a = p->pAfeParams;
  // Read as signed, so a stored 0xFFFF counts as -1. Index 2 gives 2 at interval 8333 and 2 + 4 =
  // 6 at 16666; OrvaAfe_FindMutualOpPt turns it back.
  int32_t k = static_cast<int16_t>(point->freqIdx);
  if (point->scanInterval == a->mutualScanInterval1) k += static_cast<int32_t>(a->maxFreqIdx);
  return k;
}

/* Modes 3 and 7 end in active mutual, 4 in the idle scan, 2 stopped; 8 gives its scripted
 * result and ends in active mutual. Every completed move is a mode change requested. */
uint32_t OrvaAfe_TransitToAFE(OrvaHandle *p, OrvaAfeMode mode) {
  OrvaAfe_Params *a = p->pAfeParams;
  uint32_t inspected = 0;
  {
    std::lock_guard<std::mutex> lk(g_m);
    // Logged before the outcome is known, so transitions() also lists failed requests and requests
    // for the current mode.
    g_transitions.push_back(mode);
    if (take(&g_failTransition[mode])) {
      a->curMode = ORVA_AFE_MODE_INVALID;
      return 1;
    }
    if (mode == ORVA_AFE_MODE_INSPECTION && !g_inspectionResults.empty()) {
      inspected = g_inspectionResults.front();
      g_inspectionResults.pop_front();
    }
  }
  // Already there: succeeds without raising modeChangeRequested.
  if (mode == a->curMode) return 0;
  OrvaAfeMode now = mode;
  // These two never become the current mode here, so repeating one counts as a new mode change.
  if (mode == ORVA_AFE_MODE_ESD_RESTART || mode == ORVA_AFE_MODE_INSPECTION) now = ORVA_AFE_MODE_ACTIVE_MUTUAL;
  // Tests the old mode, so it has to come before the assignment below.
  if (a->curMode == ORVA_AFE_MODE_STOPPED) afeSuspendReVO = 1;
  a->curMode = a->reqMode = now;
  a->modeChangeRequested = 1;
  // A nonzero inspection result comes with a completed move, unlike the failure above, which also
  // returns 1 but leaves the mode invalid.
  return inspected;
}

uint8_t OrvaAfe_getSelfCapModeEnabled(OrvaHandle *) {
  std::lock_guard<std::mutex> lk(g_m);
  return g_selfCap ? 1 : 0;
}

uint32_t OrvaAfe_ProcessIdleFrame(OrvaHandle *) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_idleFrames;
  return 0;
}

uint32_t OrvaAfe_ForceGetBaseline(OrvaHandle *p) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_baselineFetches;
  if (take(&g_failBaseline)) {
    p->pAfeParams->curMode = ORVA_AFE_MODE_INVALID;
    return 1;
  }
  // Fills the whole buffer whatever the geometry; after a scripted failure the old baseline stays.
  std::fill(p->pCurFrame->pBaseline, p->pCurFrame->pBaseline + kBufferSamples, fake::kDetectorBaseline);
  return 0;
}

/* The fake table: one MUTUAL point per interval, burst frequency 100 + index. */
uint32_t OrvaAfe_FindAFEHALOpt2(OrvaHandle *p, uint16_t scanMode, uint32_t scanInterval, uint32_t freqIdx,
                                OrvaAfe_OpPt *out) {
  std::lock_guard<std::mutex> lk(g_m);
  const OrvaAfe_Params *a = p->pAfeParams;
  // take comes first, so a scripted failure is used up even when the arguments would be refused
  // anyway. On refusal the output stays untouched.
  if (take(&g_failFind) || scanMode != AFE_HAL_SCAN_MODE_MUTUAL || freqIdx >= a->maxFreqIdx ||
      (scanInterval != a->mutualScanInterval0 && scanInterval != a->mutualScanInterval1))
    return 1;
  *out = default_op();
  out->scanInterval = scanInterval;
  out->reportInterval = 8333;
  out->freqIdx = static_cast<uint16_t>(freqIdx);
  out->freq[0].burstFrequency = static_cast<uint16_t>(100 + freqIdx);
  return 0;
}

uint32_t OrvaAfe_FindMutualOpPt(OrvaHandle *p, uint32_t compositeIdx, OrvaAfe_OpPt *out) {
  const OrvaAfe_Params *a = p->pAfeParams;
  // Index 6 becomes index 2 at the second interval, with burst frequency 102; index 8 becomes 4,
  // which the search refuses.
  if (compositeIdx < a->maxFreqIdx)
    return OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_MUTUAL, a->mutualScanInterval0, compositeIdx, out);
  return OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_MUTUAL, a->mutualScanInterval1, compositeIdx - a->maxFreqIdx,
                                out);
}

uint32_t OrvaAfe_SetAFEHALOpt(OrvaHandle *, const OrvaAfe_OpPt *point, uint32_t apply) {
  std::lock_guard<std::mutex> lk(g_m);
  if (take(&g_failApply)) return 1;
  g_applied.push_back(*point);
  // Bit 0 decides whether the point takes effect; without it the point is merely recorded.
  if (apply & 1u) g_op = *point;
  return 0;
}

uint32_t OrvaAfe_StartFreqShift(OrvaHandle *, uint16_t *request) {
  std::lock_guard<std::mutex> lk(g_m);
  // Copied before any check, so shifts() also shows refused requests; the caller must supply seven
  // readable words.
  g_shifts.emplace_back(request, request + 7);
  if (take(&g_failShift)) return 1;
  const uint16_t count = request[1];
  // The limit of 4 keeps the loop inside the block: its last read is word 3 + 3 = 6.
  if (count == 0 || count > 4 || request[2] == 0) return 1;
  for (uint16_t i = 0; i < count; ++i)
    if (request[3 + i] >= 4) return 1;
  return 0;
}

uint8_t OrvaAfe_getModeChangeRequested(OrvaHandle *p) { return p->pAfeParams->modeChangeRequested; }
void OrvaAfe_setModeChangeRequested(OrvaHandle *p, uint8_t value) { p->pAfeParams->modeChangeRequested = value; }
OrvaAfeMode OrvaAfe_getAFECurMode(OrvaHandle *p) { return p->pAfeParams->curMode; }
// The force setters bypass OrvaAfe_TransitToAFE: they log no transition and do not raise
// modeChangeRequested.
void OrvaAfe_forceSetAFECurMode(OrvaHandle *p, OrvaAfeMode mode) { p->pAfeParams->curMode = mode; }
OrvaAfeMode OrvaAfe_getAFEModeRequested(OrvaHandle *p) { return p->pAfeParams->reqMode; }
void OrvaAfe_forceSetAFEModeRequested(OrvaHandle *p, OrvaAfeMode mode) { p->pAfeParams->reqMode = mode; }

// From here on the calls report success without acting; OrvaAfe_ChipRead leaves the caller's word
// as it was.
uint32_t orvaAfe_SetTTW(OrvaHandle *, uint16_t) { return 0; }
uint32_t orvaAfe_SetTTWRate(OrvaHandle *, uint8_t) { return 0; }
uint32_t orvaAfe_MaxQFwDownload(OrvaHandle *, const OrvaFwImage *) { return 0; }
uint32_t OrvaAfe_ChipRead(OrvaHandle *, uint16_t, uint16_t, uint16_t *) { return 0; }
uint32_t OrvaAfe_ChipWrite(OrvaHandle *, uint16_t, uint16_t, const uint16_t *) { return 0; }

}  // extern "C"
