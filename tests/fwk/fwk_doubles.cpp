#include "fwk_doubles.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "orva_internal.h"
#ifdef FWK_TEST_TOUCHDRIVER
#include "touch_driver_host.h"
#include "touch_driver_stub.h"
#endif

namespace {

std::mutex g_m;
std::condition_variable g_cv;
int g_fail[fake::OpCount];
int g_calls[fake::OpCount];
bool g_running = false;
bool g_unlimited = false;
int g_budget = 0;
uint64_t g_frames = 0;
uint64_t g_dropped = 0;
uint32_t g_frameId = 0;
uint64_t g_stops = 0;
uint32_t g_seq = 0;
bool g_failPacket = false;
int g_rows = 21, g_cols = 40, g_noise = 3;
uint32_t g_vis = 0;
std::vector<int> g_votes;
int g_opens = 0;

uint8_t step(fake::Op op) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_calls[op];
  if (g_fail[op] > 0) {
    --g_fail[op];
    return 1;
  }
  return 0;
}

}  // namespace

namespace fake {

void reset() {
  std::lock_guard<std::mutex> lk(g_m);
  std::memset(g_fail, 0, sizeof g_fail);
  std::memset(g_calls, 0, sizeof g_calls);
  g_running = false;
  g_unlimited = false;
  g_budget = 0;
  g_frames = 0;
  g_dropped = 0;
  g_frameId = 0;
  g_failPacket = false;
  g_rows = 21;
  g_cols = 40;
  g_noise = 3;
  g_vis = 0;
  g_votes.clear();
  g_opens = 0;
#ifdef FWK_TEST_TOUCHDRIVER
  /* Votes go to the driver stand-in, opened as the chip driver would have opened it. */
  touch_platform_close();
  touch_driver_host_reset();
  touch_driver_host_register();
  uint32_t major = 0, minor = 0;
  touch_platform_version(&major, &minor);
#endif
}

void fail(Op op) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_fail[op];
}

int calls(Op op) {
  std::lock_guard<std::mutex> lk(g_m);
  return g_calls[op];
}

void set_geometry(int rows, int cols, int noiseUnits, uint32_t visSize) {
  std::lock_guard<std::mutex> lk(g_m);
  g_rows = rows;
  g_cols = cols;
  g_noise = noiseUnits;
  g_vis = visSize;
}

void add_frames(int n) {
  std::lock_guard<std::mutex> lk(g_m);
  g_budget += n;
  g_cv.notify_all();
}

void set_unlimited(bool on) {
  std::lock_guard<std::mutex> lk(g_m);
  g_unlimited = on;
  g_cv.notify_all();
}

void wait_frames(uint64_t n) {
  std::unique_lock<std::mutex> lk(g_m);
  g_cv.wait(lk, [n] { return g_frames >= n; });
}

uint64_t frames() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_frames;
}

uint64_t dropped() {
  std::lock_guard<std::mutex> lk(g_m);
  return g_dropped;
}

void fail_packet() {
  std::lock_guard<std::mutex> lk(g_m);
  g_failPacket = true;
}

std::vector<int> votes() {
#ifdef FWK_TEST_TOUCHDRIVER
  std::vector<int> v;
  for (size_t i = 0; i < touch_driver_host_vote_count(); ++i) v.push_back(touch_driver_host_vote(i));
  return v;
#else
  std::lock_guard<std::mutex> lk(g_m);
  return g_votes;
#endif
}

int uimage_opens() {
#ifdef FWK_TEST_TOUCHDRIVER
  return static_cast<int>(touch_driver_host_invocations(0x11E));
#else
  std::lock_guard<std::mutex> lk(g_m);
  return g_opens;
#endif
}

}  // namespace fake

extern "C" {

uint32_t OrvaAfe_Open(OrvaHandle *) { return step(fake::AfeOpen); }
uint32_t OrvaAfe_Close(OrvaHandle *) { return step(fake::AfeClose); }
uint32_t OrvaAfe_Init(OrvaHandle *p) {
  if (step(fake::AfeInit)) return 1;
  std::lock_guard<std::mutex> lk(g_m);
  p->afeHwCap.txLines = static_cast<uint16_t>(g_rows);
  p->afeHwCap.rxLines = static_cast<uint16_t>(g_cols);
  p->afeHwCap.numNoiseUnit = static_cast<uint16_t>(g_noise);
  return 0;
}
uint32_t OrvaAfe_DeInit(OrvaHandle *) { return step(fake::AfeDeInit); }
uint32_t OrvaAfe_Start(OrvaHandle *p) {
  if (step(fake::AfeStart)) return 1;
  {
    std::lock_guard<std::mutex> lk(g_m);
    g_running = true;
  }
  p->mSubState = ACTIVE_MUTUAL;
  MM_Signal_Set(p->threadSignals[JOB_SIGNAL]);
  return 0;
}
uint32_t OrvaAfe_Stop(OrvaHandle *) {
  if (step(fake::AfeStop)) return 1;
  std::lock_guard<std::mutex> lk(g_m);
  g_running = false;
  ++g_stops;
  g_frameId = 0;
  g_cv.notify_all();
  return 0;
}
uint32_t orvaAfe_SetTTW(OrvaHandle *, uint16_t) { return 0; }
uint32_t orvaAfe_SetTTWRate(OrvaHandle *, uint8_t) { return 0; }
uint32_t orvaAfe_MaxQFwDownload(OrvaHandle *, const OrvaFwImage *) { return 0; }
uint32_t OrvaAfe_ChipRead(OrvaHandle *, uint16_t, uint16_t, uint16_t *) { return 0; }
uint32_t OrvaAfe_ChipWrite(OrvaHandle *, uint16_t, uint16_t, const uint16_t *) { return 0; }

uint8_t OrvaAlgo_Init(OrvaHandle *p) {
  if (step(fake::AlgoInit)) return 1;
  std::lock_guard<std::mutex> lk(g_m);
  p->vexaConfig.geometry.rows = g_rows;
  p->vexaConfig.geometry.cols = g_cols;
  return 0;
}
uint8_t OrvaAlgo_DeInit(OrvaHandle *) { return step(fake::AlgoDeInit); }
uint8_t OrvaAlgo_Reset(OrvaHandle *) { return step(fake::AlgoReset); }
uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *) {
  std::lock_guard<std::mutex> lk(g_m);
  return g_vis;
}
uint8_t OrvaAlgo_SetLogMask(OrvaHandle *p, uint32_t mask) {
  p->logRing.visMask = mask;
  return 0;
}

/* One pass: waits (holding no framework lock) for a frame, then queues an event with one
 * touch, logs it, hands it to the callback and re-arms, as the frame loop does. */
uint8_t OrvaThread_ExecuteGetFrame(OrvaHandle *p) {
  uint32_t id;
  bool paced;
  {
    std::unique_lock<std::mutex> lk(g_m);
    const uint64_t stops = g_stops;
    g_cv.wait(lk, [stops] { return !g_running || stops != g_stops || g_unlimited || g_budget > 0; });
    /* A stop while waiting is the suspend indication: the loop waits for the next start. */
    if (!g_running || stops != g_stops) return 0;
    if (!g_unlimited) --g_budget;
    paced = g_unlimited;
    id = g_frameId++;
  }
  if (paced) Orva_BusyWait(1000);
  MM_CriticalSection_Enter(p->frameBoundaryLock);
  {
    /* The event in progress is the log lock's. */
    MM_ScopedLock log(p->logRing.logLock);
    OrvaTouchEventRecord *ev = &p->eventInProgress;
    std::memset(ev, 0, sizeof *ev);
    ev->event.frameID = id;
    ev->event.sTouchOutput.numFrame = 1;
    ev->event.sTouchOutput.frame[0].hasTouch = 1;
    ev->event.sTouchOutput.frame[0].numTouch = 1;
    ev->event.sTouchOutput.frame[0].pt[0].id = 1;
    ev->event.sTouchOutput.frame[0].pt[0].x = static_cast<int32_t>(id);
  }
  Orva_CheckAndFormLogPacket(p, nullptr);
  OrvaTouchEventRecord event;
  {
    MM_ScopedLock log(p->logRing.logLock);
    event = p->eventInProgress;
  }
  OrvaTouchEventRecord *ev = &event;
  bool dropped = false;
  MM_CriticalSection_Enter(p->stateLock);
  if (p->mState == STATE_STARTED) {
    if (PQ_Push(p->pTouchEventQ, ev) == 1) {
      Orva_CommitLogBuffer(p, ev);
      MM_Signal_Set(p->eventSignals[ORVA_EVENT_SIGNAL]);
    } else {
      dropped = true;
    }
  }
  MM_CriticalSection_Leave(p->stateLock);
  p->OrvaAUEInfo.aueFlags = 0x1F;
  (void)OrvaThread_ExecuteCallback(p);
  MM_Signal_Set(p->threadSignals[JOB_SIGNAL]);
  MM_CriticalSection_Leave(p->frameBoundaryLock);
  std::lock_guard<std::mutex> lk(g_m);
  ++g_frames;
  if (dropped) ++g_dropped;
  g_cv.notify_all();
  return 0;
}

uint8_t OrvaLog_FormPacket(OrvaHandle *p, struct afe_hal_frame *, uint8_t *dest, uint32_t room, uint16_t *pLength) {
  {
    std::lock_guard<std::mutex> lk(g_m);
    if (g_failPacket) {
      g_failPacket = false;
      return 2;
    }
  }
  if (room < 16) return 2;
  uint32_t words[4] = {0xA000u, g_seq++, 16u, p->eventInProgress.event.frameID};
  std::memcpy(dest, words, sizeof words);
  *pLength = 16;
  return 0;
}

#ifndef FWK_TEST_TOUCHDRIVER
uint32_t touch_ardo_open_uimage(void) {
  std::lock_guard<std::mutex> lk(g_m);
  ++g_opens;
  return 0;
}
uint32_t touch_vote_uimage_enter(void) {
  std::lock_guard<std::mutex> lk(g_m);
  g_votes.push_back(1);
  return 0;
}
uint32_t touch_vote_uimage_exit(void) {
  std::lock_guard<std::mutex> lk(g_m);
  g_votes.push_back(0);
  return 0;
}
#endif

}  // extern "C"
