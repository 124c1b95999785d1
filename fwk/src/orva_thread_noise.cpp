/* Noise mitigation: carries out the touch-processing library's request for a frequency search
 * (a survey of noise-sensing frames at candidate frequencies) or for a move to another mutual
 * operating point, on the frame thread inside a pass, under the frame-boundary lock.
 *
 * A search keeps the afe-busy lock from its start to its final move (afeBusyHeld), so that
 * Orva_Stop, Orva_DeInit and the AFE commands wait for it; the pass ends a search that gets no
 * answer (orva_thread). The frame thread takes the lock here only when nobody else holds it:
 * it holds the frame-boundary lock, and a holder of the afe-busy lock may be waiting for frames
 * (a production test) or for this very lock's order (a stop). A request skipped that way is
 * repeated by the library. While a test owns the AFE nothing here runs. */
#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "orva_handle.h"
#include "orva_internal.h"

namespace {

const char kFn[] = "OrvaThread_ExecuteNoiseMitigation";
const char kSearchFn[] = "OrvaThread_DetermineFinalOpPtRandomSearch";
/* Candidates the HAL's frequency shift accepts. */
const uint16_t kMaxShiftFreqs = 4;
/* OrvaFreqShiftRequest: first candidate, count, frames per frequency, four index words (the
 * HAL copies all four). */
const int kShiftRequestWords = 7;

enum Result : uint32_t { kDone = 0, kFailed = 1 };

void trace(const char *text) { (void)touch_skarn_send_data(text, 0); }

bool test_owns_afe(OrvaHandle *p) {
  MM_ScopedLock state(p->stateLock);
  return p->mSubState == SUB_STATE_AFE_TEST;
}

/* Step 8: the library forgets the search, the sub-state is active mutual again and the lock
 * is given back. */
uint32_t clean_up(OrvaHandle *p) {
  (void)OrvaAlgo_Resume(p, nullptr);
  OrvaThread_ClearSearch(p->pAfeParams);
  {
    MM_ScopedLock state(p->stateLock);
    if (p->mSubState == SUB_STATE_FREQ_SEARCH) p->mSubState = ACTIVE_MUTUAL;
  }
  OrvaThread_ReleaseAfeBusy(p);
  return kFailed;
}

/* Takes the afe-busy lock for a search or a move. false when the request is not to be carried
 * out now: someone else holds the lock, the framework stopped, or a test took the AFE. */
bool take_lock(OrvaHandle *p) {
  if (afeBusyHeld) return true;
  MM_LOG(MM_LOG_ERROR, "%s: Acquiring afe busy lock!", kFn);
  if (!OrvaThread_TakeAfeBusy(p, 0)) {
    MM_LOG(MM_LOG_INFO, "%s: afe busy lock is taken, request deferred", kFn);
    return false;
  }
  MM_ScopedLock state(p->stateLock);
  const bool stopped = p->mState == STOPPED;
  /* A test that took the AFE before this thread got the lock. */
  if (!stopped && p->mSubState != SUB_STATE_AFE_TEST) return true;
  const char *exit = stopped ? "%s: Exit due to mState change to STOPPED"
                             : "%s: Exit due to mSubState change to SUB_STATE_AFE_TEST";
  if (stopped) (void)OrvaAlgo_Resume(p, nullptr);
  OrvaThread_ClearSearch(p->pAfeParams);
  state.leave();
  OrvaThread_ReleaseAfeBusy(p);
  MM_LOG(MM_LOG_INFO, exit, kFn);
  return false;
}

/* Step 2: the library's answer to a running search. True when the final move is due. */
bool note_answer(OrvaAfe_Params *a, uint16_t freqIndex) {
  const int32_t last = static_cast<int32_t>(a->numSearchFreqs) - 1;
  const int32_t count = a->freqSearchCount;
  if (count < last && !a->earlyTermination) {
    a->finalFreqIdx = freqIndex;
    a->earlyTermination = 1;
    MM_LOG(MM_LOG_INFO, "%s: Early termination command received,freqIndex=%d", kSearchFn, freqIndex);
    return false;
  }
  if (count == last) {
    if (a->earlyTermination) {
      MM_LOG(MM_LOG_INFO, "%s: Finished scanning, choosing index:%d, index reported by env gov:%d", kSearchFn,
             static_cast<int>(a->finalFreqIdx), freqIndex);
      a->earlyTermination = 0;
    } else {
      MM_LOG(MM_LOG_INFO, "%s: Finished scanning, choosing index:%d", kSearchFn, freqIndex);
      a->finalFreqIdx = freqIndex;
    }
    a->freqSearchCount = 0;
    return true;
  }
  a->finalFreqIdx = freqIndex;
  return false;
}

/* Step 3: the frame of the survey against the candidate it must carry. */
void follow_survey(OrvaAfe_Params *a, const afe_hal_frame *f) {
  if (a->freqSearchCount < ORVA_AFE_SEARCH_ORDER_SIZE && f->freqIdx == a->searchOrder[a->freqSearchCount]) {
    if (static_cast<int32_t>(a->freqSearchCount) < static_cast<int32_t>(a->numSearchFreqs) - 1) ++a->freqSearchCount;
    return;
  }
  MM_LOG(MM_LOG_WARN, "%s:Freq Index reported by HAL is not as expected, bailing!!!, freqSearchCount:%d", kSearchFn,
         a->freqSearchCount);
}

/* Step 5: a search request. */
uint32_t start_search(OrvaHandle *p, OrvaAfe_Params *a, const vexa_afe_request &req) {
  if (!a->freqSearchActive && !afeBusyHeld) {
    if (!take_lock(p)) return kDone;
    MM_ScopedLock state(p->stateLock);
    p->mSubState = SUB_STATE_FREQ_SEARCH;
  }
  uint32_t interval = 0;
  if (OrvaAfe_GetParam(p, SCAN_INTERVAL, &interval) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: OrvaAfe_GetParam() failed, bailing!!!", kFn);
    return clean_up(p);
  }
  if (interval == a->mutualScanInterval1) {
    /* The survey runs at the shorter interval: move there first, to index 0. The lock stays
     * held; the pass comes back here once the move is in effect. */
    MM_LOG(MM_LOG_INFO, "%s: Moving the AFE back to Active-Mutual with Index 0", kFn);
    OrvaAfe_OpPt pt = a->currentOpPt;
    if (OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_MUTUAL, a->mutualScanInterval0, 0, &pt) != 0) {
      MM_LOG(MM_LOG_ERROR, "%s: OrvaAfe_FindAFEHALOpt2() failed, bailing!!!", kFn);
      return clean_up(p);
    }
    if (OrvaAfe_SetAFEHALOpt(p, &pt, 1) != 0) {
      MM_LOG(MM_LOG_ERROR, "%s: OrvaAfe_SetAFEHALOpt() failed, bailing!!!", kFn);
      return clean_up(p);
    }
    a->index0MovePending = 1;
    return kDone;
  }
  if (a->freqSearchActive) return kDone;

  const uint16_t count = req.candidate_count;
  if (count > kMaxShiftFreqs) {
    MM_LOG(MM_LOG_ERROR, "%s: %d candidates, at most %d can be searched, bailing!!!", kFn, count, kMaxShiftFreqs);
    return clean_up(p);
  }
  /* Fewer than two candidates: the request's own index, with the count as asked (the HAL
   * refuses 0). */
  uint16_t shift[kShiftRequestWords] = {0, count, 1, 0, 0, 0, 0};
  const uint16_t listed = count < 2 ? 1 : count;
  for (uint16_t i = 0; i < listed; ++i) {
    const uint16_t idx = count < 2 ? req.freqIndex : req.candidates[i];
    a->searchOrder[i] = idx;
    shift[3 + i] = idx;
  }
  shift[0] = shift[3];
  a->numSearchFreqs = count;
  a->freqSearchCount = 0;
  MM_LOG(MM_LOG_INFO, "%s: Starting freq search,search order:", kFn);
  for (uint16_t i = 0; i < count; ++i) MM_LOG(MM_LOG_INFO, "%d", a->searchOrder[i]);
  if (OrvaAfe_StartFreqShift(p, shift) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: OrvaAfe_StartFreqShift() failed", kFn);
    return clean_up(p);
  }
  trace("ORVA_FREQ_SHIFT: ENTER; ID : %d");
  a->freqSearchActive = 1;
  return kDone;
}

/* Steps 6 and 7: the move to the chosen mutual operating point, which ends a search. */
uint32_t move_to_point(OrvaHandle *p, OrvaAfe_Params *a) {
  if (a->earlyTermination) return kDone;
  if (a->finalFreqIdx == -1) {
    MM_LOG(MM_LOG_WARN, "%s: Wrong Op Pt Index, bailing!!!", kFn);
    return clean_up(p);
  }
  /* The index stays asked for when the lock cannot be had now. */
  if (!take_lock(p)) return kDone;
  const uint32_t idx = static_cast<uint16_t>(a->finalFreqIdx);
  a->finalFreqIdx = -1;
  MM_LOG(MM_LOG_INFO, "%s: Env Gov wants to move to freq index:%d", kFn, static_cast<int>(idx));
  trace("ORVA_FREQ_SHIFT: EXIT; ID : %d");
  OrvaAfe_OpPt pt = a->currentOpPt;
  if (OrvaAfe_FindMutualOpPt(p, idx, &pt) != 0) {
    MM_LOG(MM_LOG_WARN, "%s: OrvaAfe_FindAFEHALOpt2() failed, bailing!!!", kFn);
    return clean_up(p);
  }
  if (OrvaAfe_SetAFEHALOpt(p, &pt, 1) != 0) {
    MM_LOG(MM_LOG_WARN, "%s: OrvaAfe_SetAFEHALOpt() failed, bailing!!!", kFn);
    return clean_up(p);
  }
  MM_LOG(MM_LOG_ERROR, "%s: Releasing afe busy lock!", kFn);
  /* Frames are dropped until the AFE reports the new point in effect. */
  a->opPtChangePending = 1;
  a->freqSearchActive = 0;
  {
    MM_ScopedLock state(p->stateLock);
    if (p->mSubState == SUB_STATE_FREQ_SEARCH) p->mSubState = ACTIVE_MUTUAL;
  }
  OrvaThread_ReleaseAfeBusy(p);
  return kDone;
}

}  // namespace

extern "C" {

uint32_t OrvaThread_ExecuteNoiseMitigation(OrvaHandle *p) {
  OrvaAfe_Params *a = p->pAfeParams;
  const afe_hal_frame *f = p->pCurFrame;
  const vexa_afe_request &req = p->vexaOutput.request;
  MM_LOG(MM_LOG_INFO, "%s: E, afe_setting_requested:%d,scan_mode:%d,freqIndex:%d,notify:%x, meta_data_freq_idx:%x",
         kFn, req.afe_setting_requested == 1 ? 1 : 0, req.scan_mode, req.freqIndex, static_cast<unsigned>(f->flags),
         static_cast<unsigned>(static_cast<uint16_t>(f->freqIdx)));
  /* The production test holds the afe-busy lock and waits for frames of this thread. */
  if (!afeBusyHeld && test_owns_afe(p)) {
    OrvaThread_ClearSearch(a);
    MM_LOG(MM_LOG_INFO, "%s: Exit due to mSubState change to SUB_STATE_AFE_TEST", kFn);
    return kDone;
  }

  bool finalMove = false;
  if (req.scan_mode == VEXA_SCAN_MODE_MUTUAL) {
    if (a->freqSearchActive)
      finalMove = note_answer(a, req.freqIndex);
    else
      a->finalFreqIdx = req.freqIndex;
  }
  if (a->freqSearchActive && !finalMove) follow_survey(a, f);

  switch (req.scan_mode) {
    case VEXA_SCAN_MODE_MUTUAL:
      return move_to_point(p, a);
    case VEXA_SCAN_MODE_NOISE_SENSING:
      return start_search(p, a, req);
    default:
      return kDone;
  }
}

}  // extern "C"
