/* The frame loop's side roads besides noise mitigation: the move to the idle scan after the
 * idle timeout, the frames of the idle sub-state and the way back to mutual scanning, frames
 * whose scan mode does not fit the sub-state, the recovery of an AFE that stopped answering
 * (ESD) and the frames of a production-test inspection.
 *
 * All run on the frame thread inside a pass, under the frame-boundary lock. Lock order inside:
 * afe-busy (the recovery takes it, unless a search holds it already), state, log. The idle
 * handlers are called with the state lock held and leave it before they return. */
#include <cstring>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "orva_busywait.h"
#include "orva_handle.h"
#include "orva_internal.h"

namespace {

const char kPass[] = "OrvaThread_ExecuteGetFrame";
/* 10 restarts 500 ms apart: about 5 s before the recovery gives up. */
const int kRestartTrials = 10;
const uint32_t kRestartSpacingUs = 500000;
/* Inspection signals of the controller. */
const int kInspectionEnded = 1;
const int kInspectionNotRun = 2;

void trace(const char *text) { (void)touch_skarn_send_data(text, 0); }

void vote_active(const OrvaHandle *p) {
  const OrvaFrameworkConfig &c = p->fwkConfig;
  (void)Orva_SetPowerState(c.activeMips, c.activeLatencyUs, c.activeBusBw, c.uImageActive);
}

void vote_idle(const OrvaHandle *p) {
  const OrvaFrameworkConfig &c = p->fwkConfig;
  (void)Orva_SetPowerState(c.idleMips, c.idleLatencyUs, c.idleBusBw, c.uImageIdle);
}

void inspect_signal(OrvaAfe_Params *a, int which, bool set) {
  MM_Signal s = a->inspectSignals[which];
  if (!s) return;
  if (set)
    MM_Signal_Set(s);
  else
    MM_Signal_Reset(s);
}

void suspend_library(OrvaHandle *p) {
  if (OrvaAlgo_Suspend(p) != 0) MM_LOG(MM_LOG_ERROR, "OrvaAlgo_Suspend() : Unable to suspend algo !!!");
}

void resume_library(OrvaHandle *p, int16_t *seed) {
  if (OrvaAlgo_Resume(p, seed) != 0) MM_LOG(MM_LOG_ERROR, "OrvaAlgo_Resume() : Unable to resume algo !!!");
}

/* The idle detector's baseline, as the seed of the library's: null when it could not be
 * copied. The chip scans mutual frames whatever the detector says, so a failed copy does not
 * leave the controller's mode invalid (every later frame would be a mismatch). */
int16_t *detector_baseline(OrvaHandle *p) {
  if (OrvaAfe_ForceGetBaseline(p) == 0) return p->pCurFrame->pBaseline;
  MM_LOG(MM_LOG_ERROR, "OrvaAfe_ForceGetBaseline() : Unable to get baseline !!!");
  OrvaAfe_forceSetAFECurMode(p, ORVA_AFE_MODE_ACTIVE_MUTUAL);
  OrvaAfe_forceSetAFEModeRequested(p, ORVA_AFE_MODE_ACTIVE_MUTUAL);
  return nullptr;
}

/* Back from the idle scan: the next log packet carries the baseline. */
void to_active_mutual(OrvaHandle *p, const char *message) {
  MM_LOG(MM_LOG_INFO, "%s", message);
  p->pCurFrame->baselineToLog = 1;
  p->mSubState = ACTIVE_MUTUAL;
  idleFrameCount = 0;
}

/* Nothing in flight that the idle scan would cut short: no search, move, restart or test. */
bool idle_entry_allowed(OrvaHandle *p) {
  const OrvaAfe_Params *a = p->pAfeParams;
  return p->mSubState == ACTIVE_MUTUAL && OrvaAfe_getAFECurMode(p) == ORVA_AFE_MODE_ACTIVE_MUTUAL &&
         !afeBusyHeld && !a->freqSearchActive && !a->index0MovePending && !a->noiseMitigationPending &&
         !a->opPtChangePending && !a->earlyTermination && !a->reInitPending && !a->inspectionRunning;
}

/* One restart of the AFE, with the state lock held: true when the AFE and the library are
 * ready again. */
bool restart_trial(OrvaHandle *p, bool libraryReset) {
  if (OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_ESD_RESTART) != 0) {
    MM_LOG(MM_LOG_INFO, "[ESD Recovery] AFE HAL Restart Failed");
    return false;
  }
  p->pAfeParams->reInitPending = 1;
  if (libraryReset) return true;
  if (OrvaAlgo_Resume(p, nullptr) == 0) return true;
  MM_LOG(MM_LOG_ERROR, "[ESD Recovery] Algo Reset Failed");
  return false;
}

/* The end of an inspection that did not complete: restart the AFE and the library. */
void restart_after_inspection(OrvaHandle *p) {
  (void)OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_ESD_RESTART);
  (void)OrvaAlgo_Resume(p, nullptr);
  vote_active(p);
  p->pAfeParams->reInitPending = 1;
}

}  // namespace

extern "C" {

uint8_t OrvaThread_EnterActiveIdle(OrvaHandle *p) {
  /* Not now: the next eligible frame asks again, and a forced move waits for its turn. */
  if (!idle_entry_allowed(p)) return 0;
  if (!OrvaAfe_getSelfCapModeEnabled(p)) {
    /* Without an idle scan a forced move can never happen: the request is dropped. */
    p->forcedIdle = 0;
    return 1;
  }
  if (OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_ACTIVE_SELF) != 0) {
    /* The failed move leaves the controller's mode invalid, and every later frame would be a
     * mismatch: back to the mutual point, so that the next eligible frame can try again. */
    (void)OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_ACTIVE_MUTUAL);
    return 1;
  }
  vote_idle(p);
  MM_LOG(MM_LOG_INFO, "Changing ORVA sub-state to ACTIVE_IDLE");
  p->mSubState = ACTIVE_IDLE;
  suspend_library(p);
  p->forcedIdle = 0;
  idleFrameCount = 0;
  return 0;
}

uint8_t OrvaThread_ExecuteIdleFrame(OrvaHandle *p) {
  afe_hal_frame *f = p->pCurFrame;
  if (f->flags & AFE_HAL_FRAME_FLAG_FINGER_DETECT) {
    trace("ORVA_FINGER_DETECT: ENTER; ID : %d");
    vote_active(p);
    if (OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_ACTIVE_MUTUAL) != 0) {
      MM_LOG(MM_LOG_INFO, "Failed to transit to Active Mode");
      MM_CriticalSection_Leave(p->stateLock);
      return ORVA_PASS_END;
    }
    trace("ORVA_TRANSIT_TO_MUTUAL: ENTER; ID : %d");
    resume_library(p, f->pBaseline);
    to_active_mutual(p, "Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE");
    MM_CriticalSection_Leave(p->stateLock);
    return ORVA_PASS_END;
  }
  if (f->flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL) {
    /* The chip woke up by itself: this mutual frame goes on to the library. */
    OrvaAfe_forceSetAFECurMode(p, ORVA_AFE_MODE_ACTIVE_MUTUAL);
    OrvaAfe_forceSetAFEModeRequested(p, ORVA_AFE_MODE_ACTIVE_MUTUAL);
    vote_active(p);
    resume_library(p, detector_baseline(p));
    (void)OrvaAfe_UpdateAFEHALCurrOpt(p);
    to_active_mutual(p, "Auto Transition, Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE");
    MM_CriticalSection_Leave(p->stateLock);
    return ORVA_PASS_CONTINUE;
  }
  (void)OrvaAfe_ProcessIdleFrame(p);
  const uint8_t state = p->mState;
  MM_CriticalSection_Leave(p->stateLock);
  f->frameType = AFE_HAL_FRAME_TYPE_IDLE;
  bool loggingOn;
  {
    MM_ScopedLock log(p->logRing.logLock);
    loggingOn = p->logRing.loggingOn != 0;
  }
  /* Only a client that logs gets idle frames: each as an event of its own, without the last
   * active frame's touches, so that it is neither taken for a touch nor for that frame. */
  OrvaTouchEventRecord *ev = &p->eventInProgress;
  if (loggingOn) {
    ev->event.frameID = f->frameId;
    std::memset(&ev->event.sTouchOutput, 0, sizeof ev->event.sTouchOutput);
  }
  (void)Orva_CheckAndFormLogPacket(p, f);
  if (!loggingOn) return ORVA_PASS_END;
  if (state != STATE_STARTED) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteGetFrame() : Dropping frame %d, device in state %d...",
           static_cast<int>(ev->event.frameID), state);
    return ORVA_PASS_END;
  }
  (void)OrvaThread_PushEventInProgress(p, "ORVA_IDLE_FRAME_PROCESSING: EXIT; ID : %d");
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteUnexpectedMutualFrame(OrvaHandle *p) {
  MM_LOG(MM_LOG_WARN, "Unexpected change from Self Cap to Mutual Cap");
  vote_active(p);
  resume_library(p, detector_baseline(p));
  to_active_mutual(p, "Changing ORVA sub-state to ACTIVE_MUTUAL from ACTIVE_IDLE");
  MM_CriticalSection_Leave(p->stateLock);
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteUnexpectedSelfFrame(OrvaHandle *p) {
  MM_LOG(MM_LOG_WARN, "Unexpected change from Mutual Cap to Self Cap");
  suspend_library(p);
  MM_LOG(MM_LOG_INFO, "Changing ORVA sub-state to ACTIVE_IDLE from ACTIVE_MUTUAL");
  vote_idle(p);
  (void)OrvaAfe_ProcessIdleFrame(p);
  p->mSubState = ACTIVE_IDLE;
  idleFrameCount = 0;
  MM_CriticalSection_Leave(p->stateLock);
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteESDRecovery(OrvaHandle *p) {
  OrvaAfe_Params *a = p->pAfeParams;
  MM_LOG(MM_LOG_ERROR, "%s: Exit inspection as AFE is not responding!!!", kPass);
  inspect_signal(a, kInspectionNotRun, true);
  /* A search may hold the lock already; otherwise Orva_Stop and the AFE commands wait for the
   * recovery to end. */
  (void)OrvaThread_TakeAfeBusy(p, 1);
  MM_CriticalSection_Enter(p->stateLock);
  if (p->mState == STOPPED) {
    if (a->freqSearchActive) (void)OrvaAlgo_Resume(p, nullptr);
    OrvaThread_ClearSearch(a);
    frameIdCounter = 0;
    idleFrameCount = 0;
    MM_LOG(MM_LOG_INFO, "OrvaThread_ExecuteGetFrame(): Exit AFE recovery due to mState change to STOPPED");
    inspect_signal(a, kInspectionNotRun, false);
    if (p->mSubState == SUB_STATE_FREQ_SEARCH) p->mSubState = ACTIVE_MUTUAL;
    MM_CriticalSection_Leave(p->stateLock);
    OrvaThread_ReleaseAfeBusy(p);
    return ORVA_PASS_STOP;
  }
  MM_CriticalSection_Leave(p->stateLock);
  MM_LOG(MM_LOG_INFO, "OrvaThread_ExecuteGetFrame(): get_frame() returned no response from AFE. Issue Reset!!!");
  /* A search in progress ends here; the library forgets it once, and that counts as its reset. */
  const bool libraryReset = a->freqSearchActive != 0;
  if (libraryReset) (void)OrvaAlgo_Resume(p, nullptr);
  OrvaThread_ClearSearch(a);

  for (int trial = 0; trial < kRestartTrials; ++trial) {
    MM_LOG(MM_LOG_ERROR, "[ESD Recovery] Restarting AFE (Trial #%d)", trial);
    MM_CriticalSection_Enter(p->stateLock);
    if (restart_trial(p, libraryReset)) {
      vote_active(p);
      p->mSubState = ACTIVE_MUTUAL;
      inspect_signal(a, kInspectionNotRun, false);
      idleFrameCount = 0;
      MM_CriticalSection_Leave(p->stateLock);
      OrvaThread_ReleaseAfeBusy(p);
      MM_LOG(MM_LOG_INFO, "[ESD Recovery] Done");
      return ORVA_PASS_END;
    }
    /* Between trials Orva_Stop may change the state. */
    MM_CriticalSection_Leave(p->stateLock);
    Orva_BusyWait(kRestartSpacingUs);
  }
  MM_LOG(MM_LOG_ERROR, "[ESD Recovery] Was not able to recover");
  inspect_signal(a, kInspectionNotRun, false);
  {
    /* The search ended with the first trial. */
    MM_ScopedLock state(p->stateLock);
    if (p->mSubState == SUB_STATE_FREQ_SEARCH) p->mSubState = ACTIVE_MUTUAL;
  }
  OrvaThread_ReleaseAfeBusy(p);
  return ORVA_PASS_END;
}

uint8_t OrvaThread_ExecuteInspectionFrame(OrvaHandle *p) {
  OrvaAfe_Params *a = p->pAfeParams;
  MM_CriticalSection_Enter(p->stateLock);
  if (p->mState == STOPPED) {
    frameIdCounter = 0;
    idleFrameCount = 0;
    a->reInitPending = 0;
    a->opPtChangePending = 0;
    MM_LOG(MM_LOG_ERROR, "%s: Exit inspection due to mState change to STOPPED!!!", kPass);
    inspect_signal(a, kInspectionNotRun, true);
    MM_CriticalSection_Leave(p->stateLock);
    return ORVA_PASS_STOP;
  }
  const uint32_t result = OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_INSPECTION);
  switch (result) {
    case 0:
      (void)OrvaAlgo_Resume(p, nullptr);
      a->reInitPending = 1;
      vote_active(p);
      break;
    case ORVA_AFE_FRAME_SUSPENDED:
      MM_LOG(MM_LOG_INFO, "%s: Inspection stopped due to suspend indication!!!", kPass);
      a->opPtChangePending = 0;
      a->reInitPending = 0;
      inspect_signal(a, kInspectionNotRun, true);
      frameIdCounter = 0;
      idleFrameCount = 0;
      MM_CriticalSection_Leave(p->stateLock);
      return ORVA_PASS_STOP;
    case ORVA_AFE_FRAME_FATAL:
      MM_LOG(MM_LOG_WARN, "%s: Something went wrong during inspection, issuing reset!!!", kPass);
      restart_after_inspection(p);
      break;
    default:
      /* An AFE left in an unknown state after a test is restarted as after a fault. */
      MM_LOG(MM_LOG_INFO, "%s: Inspection test failed , error status :%d", kPass, static_cast<int>(result));
      restart_after_inspection(p);
      break;
  }
  p->mSubState = ACTIVE_MUTUAL;
  inspect_signal(a, kInspectionEnded, true);
  MM_CriticalSection_Leave(p->stateLock);
  return ORVA_PASS_END;
}

}  // extern "C"
