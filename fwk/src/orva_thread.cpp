/* The frame thread CONTROLLER_TOUCH: launch handshake, signal loop, frame-data callback. */
#include <cstring>

#include "MMOSAL.h"
#include "orva_handle.h"
#include "orva_internal.h"

namespace {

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

}  // namespace

extern "C" {

uint32_t OrvaThread_Func(OrvaHandle *pOrva) {
  MM_LOG(MM_LOG_INFO, "OrvaThread_Func() : E");
  if (!pOrva) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_Func() : Unable to launch thread, orva handle is NULL");
    return 1;
  }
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

int32_t OrvaThread_HasWork(OrvaHandle *pOrva) {
  if (!pOrva || !pOrva->threadSignalQ) return -1;
  uintptr_t value = 0;
  if (MM_SignalQ_Wait(pOrva->threadSignalQ, &value) != 0 || value == 0) return -1;
  int idx = ORVA_SIGNAL_INDEX(value);
  if (idx < 0 || idx >= ORVA_THREAD_SIGNAL_COUNT) return -1;
  MM_Signal_Reset(pOrva->threadSignals[idx]);
  return idx;
}

void OrvaThread_FlushFrames(OrvaHandle *) {}

uint32_t OrvaThread_AFE_data_to_ORVA(void) { return 0; }

uint32_t OrvaThread_ExecuteCallback(OrvaHandle *pOrva) {
  if (!pOrva || !pOrva->callbackLock) return 0;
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

  OrvaFrameDataRecord rec;
  std::memset(&rec, 0, sizeof rec);
  rec.bTTWDebug = static_cast<uint8_t>(pOrva->ttwMask & 8u);
  rec.aueFlags = pOrva->OrvaAUEInfo.aueFlags;
  {
    MM_ScopedLock log(pOrva->logRing.logLock);
    std::memcpy(&rec.sTouchEvent, &pOrva->eventInProgress.event, sizeof(sTouchEvent));
  }
  rec.bActiveIdle = pOrva->mSubState == ACTIVE_IDLE ? 1 : 0;
  rec.bTTWMode = pOrva->ttwActive != 0 ? 1 : 0;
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
