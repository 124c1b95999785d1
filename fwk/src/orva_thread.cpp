/* The frame thread CONTROLLER_TOUCH: launch handshake, signal loop, the frame loop's pass and
 * the frame-data callback.
 *
 * One pass per JOB_SIGNAL: fetch a frame holding no lock, then, under the frame-boundary lock
 * to the end of the pass, check it against the AFE mode, prepare the library's input, run the
 * library, assemble the event, write its log packet, queue it for the client, hand the frame
 * to the callback and raise JOB_SIGNAL again. Locks inside the pass, outermost first:
 * frame-boundary, afe-busy (only its branches take it), state, log; the callback lock on its
 * own. A frequency search keeps the afe-busy lock, and the frame-boundary lock around it, from
 * pass to pass until it ends. The idle sub-state, ESD recovery, inspection frames and noise
 * mitigation are branches declared in orva_internal.h. */
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "orva_handle.h"
#include "orva_internal.h"

extern "C" {
uint32_t frameIdCounter = 0;
uint64_t idleFrameCount = 0;
uint16_t framesSinceTouch = 0;
uint8_t afeBusyHeld = 0;
uint8_t resumeDropCount = 0;
uint32_t lastOpPtIdx = 0;
}

namespace {

const char kPass[] = "OrvaThread_ExecuteGetFrame";
const uint32_t kUsPerSecond = 1000000;
/* A trace line formatted here; the stack holds two of them at most. */
const size_t kTraceLine = 256;

/* 1 while a search keeps the frame-boundary lock from one pass to the next. */
uint8_t frameBoundaryKept = 0;

/* What the current AFE mode and the frame's scan mode make of a frame. */
enum FrameKind { kIdleKind, kMutualKind, kGesture6Kind, kGesture5Kind, kMismatch };

void trace(const char *text, int32_t id) { (void)touch_skarn_send_data(text, id); }

void reset_loop_state() {
  frameIdCounter = 0;
  idleFrameCount = 0;
  framesSinceTouch = 0;
  afeBusyHeld = 0;
  frameBoundaryKept = 0;
  resumeDropCount = 0;
  lastOpPtIdx = 0;
}

/* Rows r of c samples swapped top to bottom in place. */
void flip_rows(int16_t *frame, int32_t rows, int32_t cols) {
  if (!frame || rows < 2 || cols <= 0 || cols > 4096) return;
  int16_t row[4096];
  size_t bytes = static_cast<size_t>(cols) * sizeof(int16_t);
  for (int32_t i = 0; i < rows / 2; ++i) {
    int16_t *a = frame + static_cast<size_t>(i) * cols;
    int16_t *b = frame + static_cast<size_t>(rows - 1 - i) * cols;
    std::memcpy(row, a, bytes);
    std::memcpy(a, b, bytes);
    std::memcpy(b, row, bytes);
  }
}

bool started(OrvaHandle *p) {
  MM_ScopedLock state(p->stateLock);
  return p->mState == STATE_STARTED;
}

void end_search_state(OrvaHandle *p) {
  MM_ScopedLock state(p->stateLock);
  if (p->mSubState == SUB_STATE_FREQ_SEARCH) p->mSubState = ACTIVE_MUTUAL;
}

/* A search that holds the afe-busy lock ends with the loop: the search is forgotten and the
 * lock given back, so that Orva_Stop and the AFE commands, which wait for it, can go on. */
void end_search_holding_afe_busy(OrvaHandle *p, OrvaAfe_Params *a) {
  if (!afeBusyHeld) return;
  if (a->freqSearchActive) (void)OrvaAlgo_Resume(p, nullptr);
  OrvaThread_ClearSearch(a);
  end_search_state(p);
  OrvaThread_ReleaseAfeBusy(p);
}

/* A search keeps the afe-busy lock across passes, so one whose answer never comes would keep
 * Orva_Stop, Orva_DeInit and the AFE commands waiting for ever. Four candidates take about a
 * dozen passes, and the library repeats a request that went unanswered every tenth frame;
 * a fetch that never returns is ended by the chip driver's interrupt watchdog. */
const uint32_t kSearchPassLimit = 120;
uint32_t searchPassCount = 0;
/* The operating point in effect when the frame thread took the lock. */
OrvaAfe_OpPt searchReturnOpPt;

void abandon_search(OrvaHandle *p, OrvaAfe_Params *a) {
  MM_LOG(MM_LOG_ERROR, "%s: No answer to the frequency search within %u frames, back to the operating point before it",
         kPass, static_cast<unsigned>(kSearchPassLimit));
  (void)OrvaAlgo_Resume(p, nullptr);
  OrvaThread_ClearSearch(a);
  /* Frames are dropped until the point is in effect; its write also ends the chip's survey. */
  if (OrvaAfe_SetAFEHALOpt(p, &searchReturnOpPt, 1) == 0)
    a->opPtChangePending = 1;
  else
    MM_LOG(MM_LOG_ERROR, "%s: OrvaAfe_SetAFEHALOpt() failed, bailing!!!", kPass);
  end_search_state(p);
  OrvaThread_ReleaseAfeBusy(p);
}

/* A thread that ends gives back what a search kept. */
void leave_kept_locks(OrvaHandle *p) {
  end_search_holding_afe_busy(p, p->pAfeParams);
  if (frameBoundaryKept) MM_CriticalSection_Leave(p->frameBoundaryLock);
  frameBoundaryKept = 0;
}

/* The loop stops until the next start; frame ids count from 0 again. */
OrvaPassEnd stop_fetching(OrvaHandle *p, OrvaAfe_Params *a) {
  frameIdCounter = 0;
  idleFrameCount = 0;
  a->reInitPending = 0;
  a->opPtChangePending = 0;
  end_search_holding_afe_busy(p, a);
  return ORVA_PASS_STOP;
}

/* Step 2: what the fetch's status leaves to do. */
OrvaPassEnd on_status(OrvaHandle *p, OrvaAfe_Params *a, uint8_t status) {
  switch (status) {
    case ORVA_AFE_FRAME_OK:
      return ORVA_PASS_CONTINUE;
    case ORVA_AFE_FRAME_FATAL:
      return static_cast<OrvaPassEnd>(OrvaThread_ExecuteESDRecovery(p));
    case ORVA_AFE_FRAME_SUSPENDED:
      MM_LOG(MM_LOG_INFO,
             "OrvaThread_ExecuteGetFrame(): get_frame() returned suspend indication. Stopping frame fetch!!!");
      return stop_fetching(p, a);
    case ORVA_AFE_FRAME_RETRY:
    case ORVA_AFE_FRAME_INVALID:
    case ORVA_AFE_FRAME_NO_MEMORY:
      /* No frame. A stopped AFE answers every fetch at once: retrying then would spin. */
      if (!started(p)) {
        MM_LOG(MM_LOG_INFO, "%s(): no frame while the framework is not started. Stopping frame fetch!!!", kPass);
        return stop_fetching(p, a);
      }
      MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteGetFrame() : Unable to get frame, retrying!!!");
      return ORVA_PASS_END;
    default:
      return ORVA_PASS_CONTINUE;
  }
}

/* Step 5: the operating point in effect, and the AFE mode against the frame. */
OrvaPassEnd check_operating_point(OrvaHandle *p, OrvaAfe_Params *a, const afe_hal_frame *f) {
  if (!(f->flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH)) {
    if (a->index0MovePending || a->opPtChangePending) return ORVA_PASS_END;
    if (a->reInitPending) {
      MM_LOG(MM_LOG_INFO, "Param Update not completed Re-Init");
      return ORVA_PASS_END;
    }
    return ORVA_PASS_CONTINUE;
  }
  a->opPtChangePending = 0;
  if (a->index0MovePending) {
    a->noiseMitigationPending = 1;
    a->index0MovePending = 0;
  }
  a->reInitPending = 0;
  (void)OrvaAfe_UpdateAFEHALCurrOpt(p);
  if (OrvaAfe_getModeChangeRequested(p) & 1u) {
    OrvaAfe_setModeChangeRequested(p, 0);
    /* The first frame of the idle scan and of gesture mode 6 is not processed. */
    const OrvaAfeMode requested = OrvaAfe_getAFEModeRequested(p);
    if (requested == ORVA_AFE_MODE_GESTURE_2 || requested == ORVA_AFE_MODE_ACTIVE_SELF) return ORVA_PASS_END;
    return ORVA_PASS_CONTINUE;
  }
  const OrvaAfeMode current = OrvaAfe_getAFECurMode(p);
  OrvaAfeMode forced = 0;
  if (current == ORVA_AFE_MODE_ACTIVE_SELF && f->scanMode == AFE_HAL_SCAN_MODE_MUTUAL) {
    MM_LOG(MM_LOG_WARN, " Mode change not requested from IDLE, but somehow getting MUTUAL cap frames");
    forced = ORVA_AFE_MODE_ACTIVE_MUTUAL;
  } else if (current == ORVA_AFE_MODE_ACTIVE_MUTUAL && f->scanMode == AFE_HAL_SCAN_MODE_SELF) {
    MM_LOG(MM_LOG_WARN, " Mode change not requested from MUTUAL, but somehow getting ACTIVE_SELF frames");
    forced = ORVA_AFE_MODE_ACTIVE_SELF;
  }
  if (forced) {
    OrvaAfe_forceSetAFECurMode(p, forced);
    OrvaAfe_forceSetAFEModeRequested(p, forced);
  }
  return ORVA_PASS_CONTINUE;
}

/* Step 6. */
FrameKind frame_kind(OrvaHandle *p, const afe_hal_frame *f) {
  const OrvaAfeMode mode = OrvaAfe_getAFECurMode(p);
  if (mode == ORVA_AFE_MODE_ACTIVE_SELF && (f->scanMode == AFE_HAL_SCAN_MODE_SELF || f->scanMode == AFE_HAL_SCAN_MODE_MUTUAL))
    return kIdleKind;
  if (mode == ORVA_AFE_MODE_ACTIVE_MUTUAL && f->scanMode == AFE_HAL_SCAN_MODE_MUTUAL) return kMutualKind;
  if (mode == ORVA_AFE_MODE_GESTURE_2 && f->scanMode == AFE_HAL_SCAN_MODE_GESTURE_SELF) return kGesture6Kind;
  if (mode == ORVA_AFE_MODE_GESTURE_1) return kGesture5Kind;
  MM_LOG(MM_LOG_INFO, "Mismatched Frame (AFEMode = %d, FrameMode = %u)", static_cast<int>(mode),
         static_cast<unsigned>(f->scanMode));
  return kMismatch;
}

/* Step 10: the frame's id and the library's input from the operating point in effect. */
void OrvaThread_PrepareCurrentFrameParameters(OrvaHandle *p, OrvaAfe_Params *a, afe_hal_frame *f, FrameKind kind) {
  f->frameId = frameIdCounter++;
  OrvaAfe_OpPt op;
  /* A failed read keeps the point the controller last read back. */
  if (OrvaAfe_GetAFEHALOpt(&op) != 0) op = a->currentOpPt;
  OrvaAfe_OpPt atFrame = op;
  atFrame.freqIdx = static_cast<uint16_t>(f->freqIdx);
  const int32_t frameIdx = OrvaAfe_CompositeFreqIdx(p, &atFrame);
  if (static_cast<uint32_t>(frameIdx) != lastOpPtIdx || a->freqSearchActive) {
    MM_LOG(MM_LOG_INFO, "%s:Current Op_pt_idx %d", "OrvaThread_PrepareCurrentFrameParameters", frameIdx);
    lastOpPtIdx = static_cast<uint32_t>(frameIdx);
  }
  vexa_frame_input *in = &p->vexaInput;
  f->burstFreq = op.freq[0].burstFrequency;
  /* At least 1: the idle threshold and the library divide by it. */
  in->reportRate = op.reportInterval != 0 ? static_cast<int32_t>(std::max(1u, kUsPerSecond / op.reportInterval)) : 1;
  in->modeByte = 2;
  const afe_hal_hw_cap &cap = p->afeHwCap;
  if (kind == kMutualKind && a->freqSearchActive) {
    p->frameTxLines = cap.numNoiseUnitFreqShift;
    p->frameRxLines = cap.rxLines;
    f->frameType = AFE_HAL_FRAME_TYPE_NOISE_SENSING;
    in->scanMode = VEXA_SCAN_MODE_NOISE_SENSING;
    in->freqIndex = static_cast<uint16_t>(frameIdx);
    trace("ORVA_FREQ_SHIFT_INTERMEDIATE: EXIT; ID : %d", 0);
  } else if (kind == kMutualKind || kind == kIdleKind) {
    in->scanMode = op.scanMode;
    in->freqIndex = static_cast<uint16_t>(OrvaAfe_CompositeFreqIdx(p, &op));
    p->frameTxLines = static_cast<uint16_t>(cap.txLines + cap.numNoiseUnit);
    p->frameRxLines = cap.rxLines;
    f->frameType = AFE_HAL_FRAME_TYPE_MUTUAL;
  }
}

/* Step 11: frames without activity after which the AFE moves to the idle scan; the largest
 * value when the timer is off. */
uint64_t idle_threshold(const OrvaHandle *p) {
  const int32_t timeoutMs = p->fwkConfig.idleTimeoutMs;
  if (timeoutMs < 0 || p->idleInhibit == 1) return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(timeoutMs) * static_cast<uint64_t>(p->vexaInput.reportRate) / 1000u;
}

/* Step 13, before the library: the first frame after the AFE left the stopped mode. */
void resume_check() {
  if (afeSuspendReVO != 1) return;
  ++resumeDropCount;
  MM_LOG(MM_LOG_INFO, "%s: Dropped %d frames upon resume", kPass, resumeDropCount - 1);
  afeSuspendReVO = 0;
  resumeDropCount = 0;
}

/* What step 15 learns from the output frames of the event. */
struct Activity {
  bool allDropped = true;
  bool active = false;
  int32_t mostTouches = 0;
};

/* Step 15: the event in progress from the library's output, with a trace per output frame
 * and per touch. */
Activity assemble_event(OrvaHandle *p, const afe_hal_frame *f) {
  OrvaTouchEventRecord *ev = &p->eventInProgress;
  std::memset(ev, 0, sizeof *ev);
  ev->event.frameID = f->frameId;
  (void)OrvaAlgo_CopyTouchOutput(&p->vexaOutput.output, &ev->event.sTouchOutput);
  Activity act;
  const sTouchOutput &out = ev->event.sTouchOutput;
  const int32_t frames = std::min<int32_t>(out.numFrame, ORVA_MAX_FRAMES_PER_EVENT);
  char line[kTraceLine];
  for (int32_t k = 0; k < frames; ++k) {
    const OrvaTouchFrame &fr = out.frame[k];
    std::snprintf(line, sizeof line, "ORVA_ALGO_PROCESSFRAME DEBOUNCE hasTouch=%d isDropFrame=%d ; ID : %ld",
                  fr.hasTouch, fr.isDropFrame, static_cast<long>(f->frameId));
    trace(line, 0);
    for (int32_t i = 0; i < fr.numTouch; ++i) {
      const vexa_touch_record &raw = p->vexaOutput.output.frames[k].touches[i];
      std::snprintf(line, sizeof line,
                    "ORVA_ALGO_PROCESSFRAME IIR touchId=%d x,y=(%d,%d) unfiltered_x,y=(%d,%d) ; ID : %ld",
                    fr.pt[i].id, fr.pt[i].x, fr.pt[i].y, raw.unfilteredX, raw.unfilteredY,
                    static_cast<long>(f->frameId));
      trace(line, 0);
    }
    if (fr.hasTouch || fr.isDropFrame) act.active = true;
    if (!fr.isDropFrame) act.allDropped = false;
    act.mostTouches = std::max(act.mostTouches, fr.numTouch);
  }
  if (!act.allDropped) {
    if (act.mostTouches > 0)
      framesSinceTouch = 0;
    else if (framesSinceTouch <= 1)
      ++framesSinceTouch;
  }
  return act;
}

/* Step 18: the event goes to the client's queue. */
void queue_event(OrvaHandle *p, bool allDropped) {
  OrvaTouchEventRecord *ev = &p->eventInProgress;
  bool loggingOn;
  {
    MM_ScopedLock log(p->logRing.logLock);
    loggingOn = p->logRing.loggingOn != 0;
  }
  MM_ScopedLock state(p->stateLock);
  /* Every touch frame, the first frame after the last touch, and every frame while logging
   * is on, so that each log packet reaches the client. */
  const bool offered = (p->ttwActive == 0 && framesSinceTouch <= 1 && !allDropped) || loggingOn;
  if (!offered) return;
  if (p->mState != STATE_STARTED) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteGetFrame() : Dropping frame %d, device in state %d...",
           static_cast<int>(ev->event.frameID), p->mState);
    return;
  }
  (void)OrvaThread_PushEventInProgress(p, "ORVA_FRAME_PROCESSING: EXIT; ID : %d");
}

/* Steps 2 to 19 of one pass, under the frame-boundary lock. */
OrvaPassEnd process_frame(OrvaHandle *p, uint8_t status) {
  OrvaAfe_Params *a = p->pAfeParams;
  afe_hal_frame *f = p->pCurFrame;
  if (afeBusyHeld && ++searchPassCount > kSearchPassLimit) abandon_search(p, a);
  const OrvaPassEnd fetched = on_status(p, a, status);
  if (fetched != ORVA_PASS_CONTINUE) return fetched;

  /* Step 3: the noise rows go behind the mutual rows, inside the frame's image. */
  const afe_hal_hw_cap &cap = p->afeHwCap;
  const size_t mutual = static_cast<size_t>(cap.txLines) * cap.rxLines;
  const size_t noise = static_cast<size_t>(cap.numNoiseUnit) * cap.rxLines;
  if (!a->freqSearchActive && f->pNoise && noise != 0 && (mutual + noise) * sizeof(int16_t) <= p->frameBufSize)
    std::memcpy(f->pImage + mutual, f->pNoise, noise * sizeof(int16_t));

  /* Step 4: during a search only frequency-shift frames count. */
  if (a->freqSearchActive && f->fsFrameCount == AFE_HAL_FRAME_NOT_FREQ_SHIFT) return ORVA_PASS_END;

  if (check_operating_point(p, a, f) != ORVA_PASS_CONTINUE) return ORVA_PASS_END;
  const FrameKind kind = frame_kind(p, f);
  if (kind == kMismatch) return ORVA_PASS_END;

  /* Step 7: the move that precedes a search is in effect; the search starts now. */
  if (a->noiseMitigationPending && !a->index0MovePending) {
    if (OrvaThread_ExecuteNoiseMitigation(p) != 0)
      MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteNoiseMitigation() : Unable to do noise mitigation !!!");
    a->noiseMitigationPending = 0;
    return ORVA_PASS_END;
  }
  if (f->freqIdx == -1) {
    MM_LOG(MM_LOG_WARN, "Frame index of frame data is invalid");
    return ORVA_PASS_END;
  }
  if (f->testMode == AFE_HAL_FRAME_TEST_MODE_ON && a->inspectionRunning)
    return static_cast<OrvaPassEnd>(OrvaThread_ExecuteInspectionFrame(p));

  OrvaThread_PrepareCurrentFrameParameters(p, a, f, kind);
  uint64_t threshold = idle_threshold(p);

  /* Step 12: frames that do not fit the sub-state take a branch (it leaves the state lock). */
  MM_CriticalSection_Enter(p->stateLock);
  if (p->mSubState == ACTIVE_IDLE && kind == kIdleKind) {
    const uint8_t end = OrvaThread_ExecuteIdleFrame(p);
    if (end != ORVA_PASS_CONTINUE) return static_cast<OrvaPassEnd>(end);
  } else if (p->mSubState == ACTIVE_IDLE && kind == kMutualKind) {
    return static_cast<OrvaPassEnd>(OrvaThread_ExecuteUnexpectedMutualFrame(p));
  } else if (p->mSubState == ACTIVE_MUTUAL && kind == kIdleKind) {
    return static_cast<OrvaPassEnd>(OrvaThread_ExecuteUnexpectedSelfFrame(p));
  } else {
    MM_CriticalSection_Leave(p->stateLock);
  }

  resume_check();
  trace("ORVA_ALGO_PROCESSFRAME: ENTER; ID : %d", static_cast<int32_t>(f->frameId));
  (void)OrvaAlgo_ProcessFrame(p);
  trace("ORVA_ALGO_PROCESSFRAME: EXIT; ID : %d", static_cast<int32_t>(f->frameId));

  /* Step 14: the library asked for another setting, or a search is under way. */
  const vexa_afe_request &req = p->vexaOutput.request;
  if (req.afe_setting_requested == 1 || a->freqSearchActive || a->earlyTermination) {
    threshold = std::numeric_limits<uint64_t>::max();
    if (OrvaThread_ExecuteNoiseMitigation(p) != 0)
      MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteNoiseMitigation() : Unable to do noise mitigation !!!");
  }

  const bool timerOn = threshold != std::numeric_limits<uint64_t>::max();
  const Activity act = assemble_event(p, f);
  const bool idleEligible = timerOn && f->frameType != AFE_HAL_FRAME_TYPE_NOISE_SENSING;

  /* Step 16: the idle timer. */
  {
    MM_ScopedLock state(p->stateLock);
    if (act.active || !idleEligible)
      idleFrameCount = 0;
    else if (idleFrameCount < std::numeric_limits<uint64_t>::max())
      ++idleFrameCount;
    if (p->mState == STATE_STARTED && (idleFrameCount > threshold || p->forcedIdle == 1) &&
        OrvaThread_EnterActiveIdle(p) != 0) {
      MM_LOG(MM_LOG_INFO, "Failed to Enter Idle mode");
      return ORVA_PASS_END;
    }
  }

  (void)Orva_CheckAndFormLogPacket(p, f);
  queue_event(p, act.allDropped);

  p->OrvaAUEInfo.aueFlags = 0x1F;
  if (OrvaThread_ExecuteCallback(p) != 0) MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteCallback() failed !!!");
  return ORVA_PASS_END;
}

}  // namespace

extern "C" {

uint32_t OrvaThread_Func(OrvaHandle *pOrva) {
  MM_LOG(MM_LOG_INFO, "OrvaThread_Func() : E");
  if (!pOrva) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_Func() : Unable to launch thread, orva handle is NULL");
    return 1;
  }
  /* A new frame thread starts from the loop's start values, whatever an earlier one left. */
  reset_loop_state();
  MM_LOG(MM_LOG_INFO, "OrvaThread_Func() : Thread launch successful");
  MM_Signal_Set(pOrva->launchSignals[ORVA_LAUNCH_OK]);
  for (;;) {
    if (!pOrva->threadSignalQ) {
      MM_LOG(MM_LOG_ERROR, "OrvaThread_Func() : Wait is failing ... bailing !!!");
      MM_LOG(MM_LOG_INFO, "OrvaThread_Func() : X");
      return 0;
    }
    uintptr_t value = 0;
    /* A wake-up that delivers nothing is spurious: wait again. */
    if (MM_SignalQ_Wait(pOrva->threadSignalQ, &value) != 0 || value == 0) continue;
    int idx = ORVA_SIGNAL_INDEX(value);
    if (idx >= 0 && idx < ORVA_THREAD_SIGNAL_COUNT) MM_Signal_Reset(pOrva->threadSignals[idx]);
    switch (idx) {
      case EXIT_SIGNAL:
        MM_LOG(MM_LOG_INFO, "OrvaThread_Func() : Received thread exit signal");
        leave_kept_locks(pOrva);
        MM_Thread_Exit(pOrva->hThread, 0);
        MM_LOG(MM_LOG_INFO, "OrvaThread_Func() : X");
        return 0;
      case JOB_SIGNAL:
        (void)OrvaThread_ExecuteGetFrame(pOrva);
        break;
      case SYNC_SIGNAL:
        { MM_ScopedLock frame(pOrva->frameBoundaryLock); }
        break;
      case NOP_SIGNAL_2:
      case NOP_SIGNAL_4:
        break;
      default:
        MM_LOG(MM_LOG_ERROR, "OrvaThread_Func() : Unknown signal Received");
        break;
    }
  }
}

uint8_t OrvaThread_ExecuteGetFrame(OrvaHandle *pOrva) {
  if (!pOrva || !pOrva->pCurFrame || !pOrva->pAfeParams) return ORVA_FAILURE;
  /* The wait for the frame holds no framework lock, except during a frequency search: the
   * search keeps the afe-busy lock from pass to pass, and with it the frame-boundary lock it
   * was taken under, so that this thread never waits for the frame-boundary lock while holding
   * the afe-busy lock. Whoever needs a frame boundary then waits for the search to end, as
   * Orva_Stop and the AFE commands do; the search is bounded. */
  const uint8_t status = OrvaAfe_GetFrame(pOrva);
  if (!frameBoundaryKept) MM_CriticalSection_Enter(pOrva->frameBoundaryLock);
  frameBoundaryKept = 0;
  if (process_frame(pOrva, status) != ORVA_PASS_STOP && MM_Signal_Set(pOrva->threadSignals[JOB_SIGNAL]) != 0)
    MM_LOG(MM_LOG_ERROR, "Signal Set failed for JOB_SIGNAL");
  if (afeBusyHeld)
    frameBoundaryKept = 1;
  else
    MM_CriticalSection_Leave(pOrva->frameBoundaryLock);
  return ORVA_SUCCESS;
}

int32_t OrvaThread_HasWork(OrvaHandle *pOrva) {
  if (!pOrva || !pOrva->threadSignalQ) return -1;
  uintptr_t value = 0;
  if (MM_SignalQ_Wait(pOrva->threadSignalQ, &value) != 0 || value == 0) return -1;
  int idx = ORVA_SIGNAL_INDEX(value);
  if (idx < 0 || idx >= ORVA_THREAD_SIGNAL_COUNT) return -1;
  MM_Signal_Reset(pOrva->threadSignals[idx]);
  return idx;
}

uint8_t OrvaThread_PushEventInProgress(OrvaHandle *pOrva, const char *traceText) {
  const OrvaTouchEventRecord *ev = &pOrva->eventInProgress;
  if (PQ_Push(pOrva->pTouchEventQ, ev) != 1) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteGetFrame() : Dropping frame %d, client not ready !!!",
           static_cast<int>(ev->event.frameID));
    return 1;
  }
  Orva_CommitLogBuffer(pOrva, ev);
  trace(traceText, static_cast<int32_t>(ev->event.frameID));
  MM_Signal_Set(pOrva->eventSignals[ORVA_EVENT_SIGNAL]);
  return 0;
}

uint8_t OrvaThread_TakeAfeBusy(OrvaHandle *pOrva, uint8_t wait) {
  if (afeBusyHeld) return 1;
  if (wait)
    MM_CriticalSection_Enter(pOrva->afeBusyLock);
  else if (MM_CriticalSection_TryEnter(pOrva->afeBusyLock) != 1)
    return 0;
  afeBusyHeld = 1;
  searchPassCount = 0;
  if (OrvaAfe_GetAFEHALOpt(&searchReturnOpPt) != 0) searchReturnOpPt = pOrva->pAfeParams->currentOpPt;
  return 1;
}

void OrvaThread_ReleaseAfeBusy(OrvaHandle *pOrva) {
  if (!afeBusyHeld) return;
  afeBusyHeld = 0;
  MM_CriticalSection_Leave(pOrva->afeBusyLock);
}

void OrvaThread_ClearSearch(OrvaAfe_Params *pAfe) {
  pAfe->freqSearchActive = 0;
  pAfe->earlyTermination = 0;
  pAfe->index0MovePending = 0;
  pAfe->noiseMitigationPending = 0;
  pAfe->opPtChangePending = 0;
  pAfe->finalFreqIdx = -1;
}

void OrvaThread_FlushFrames(OrvaHandle *) {}

uint32_t OrvaThread_AFE_data_to_ORVA(void) { return 0; }

uint32_t OrvaThread_ExecuteCallback(OrvaHandle *pOrva) {
  if (!pOrva || !pOrva->callbackLock) return 0;
  OrvaFrameDataRecord rec;
  std::memset(&rec, 0, sizeof rec);
  {
    MM_ScopedLock state(pOrva->stateLock);
    rec.bTTWDebug = static_cast<uint8_t>(pOrva->ttwMask & 8u);
    rec.bActiveIdle = pOrva->mSubState == ACTIVE_IDLE ? 1 : 0;
    rec.bTTWMode = pOrva->ttwActive != 0 ? 1 : 0;
  }
  /* The call lock is held across the call, so a deregistration can wait for it; the
   * registration itself is read under the callback lock. */
  MM_ScopedLock call(pOrva->callbackCallLock);
  uint16_t registered;
  OrvaFrameDataCallback fn;
  void *ctx;
  {
    MM_ScopedLock cb(pOrva->callbackLock);
    registered = pOrva->cbRegistered;
    fn = pOrva->cbFunction;
    ctx = pOrva->cbContext;
  }
  if (!registered || !fn) return 0;
  int32_t rows = pOrva->vexaConfig.geometry.rows;
  int32_t cols = pOrva->vexaConfig.geometry.cols;
  flip_rows(pOrva->pDeltaBuf, rows, cols);

  rec.aueFlags = pOrva->OrvaAUEInfo.aueFlags;
  std::memcpy(&rec.sTouchEvent, &pOrva->eventInProgress.event, sizeof(sTouchEvent));
  rec.pDeltaFrame = pOrva->pDeltaBuf;
  rec.numNodes = static_cast<uint16_t>(rows * cols);
  rec.pStrokePoints = pOrva->OrvaAUEInfo.CoOrdinates;
  rec.pStrokePointCounts = pOrva->OrvaAUEInfo.numPointsPerStroke;
  rec.numStrokes = pOrva->OrvaAUEInfo.numStrokes;
  rec.ttwErrorCode = pOrva->OrvaAUEInfo.ttwErrorCode;

  int32_t ret = fn(ctx, rec);
  call.leave();
  if (ret != 0) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteCallback() : Callback execution failed!!!");
    return 1;
  }
  return 0;
}

}  // extern "C"
