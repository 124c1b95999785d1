/* Algorithm adapter: the touch-processing configuration and its hand-over to the library. */
#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "orva_internal.h"
#include "vexa.h"

namespace {

/* The words OrvaAlgo_Init writes from the AFE's capability and parameters: a reload keeps
 * them, whatever the sub-packet says. */
void KeepHardwareWords(const vexa_config &running, vexa_config *fresh) {
  fresh->geometry.rows = running.geometry.rows;
  fresh->geometry.cols = running.geometry.cols;
  fresh->geometry.noiseUnitsFreqShift = running.geometry.noiseUnitsFreqShift;
  fresh->geometry.cols2 = running.geometry.cols2;
  fresh->geometry.extraLines = running.geometry.extraLines;
  std::memcpy(fresh->envGov.powerModeOpPts, running.envGov.powerModeOpPts, sizeof running.envGov.powerModeOpPts);
  fresh->envGov.activeClasses = running.envGov.activeClasses;
  fresh->envGov.activeOpPtsPerClass = running.envGov.activeOpPtsPerClass;
  fresh->envGov.defaultClass = running.envGov.defaultClass;
  fresh->envGov.opPointIndex = running.envGov.opPointIndex;
  fresh->envGov.scanMode = running.envGov.scanMode;
  fresh->envGov.reportRate = running.envGov.reportRate;
}

/* What the library refuses to change under a running context. */
bool SameStaticPart(const vexa_config &a, const vexa_config &b) {
  return std::memcmp(&a.geometry, &b.geometry, sizeof a.geometry) == 0 &&
         a.detection.maxTouch == b.detection.maxTouch && a.report.maxReportRate == b.report.maxReportRate;
}

}  // namespace

extern "C" {

uint8_t OrvaAlgo_SetConfig(OrvaHandle *pOrva, const uint8_t *payload, uint32_t length) {
  if (pOrva == nullptr || payload == nullptr || length == 0) return ORVA_FAILURE;
  vexa_config *fresh = static_cast<vexa_config *>(MM_MALLOC(sizeof(vexa_config)));
  if (fresh == nullptr || vexa_init_config(fresh, payload, length) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: vexa_init_config failed!", "OrvaAlgo_SetConfig");
    if (fresh != nullptr) MM_FREE(fresh);
    return ORVA_FAILURE;
  }
  /* Before Init the whole record is the sub-packet's; Init then writes the hardware words. */
  if (pOrva->mState != STATE_OPENED) {
    if (pOrva->mState == STATE_STARTED) {
      MM_LOG(MM_LOG_ERROR, "%s: refused while frames are processed", "OrvaAlgo_SetConfig");
      MM_FREE(fresh);
      return ORVA_FAILURE;
    }
    KeepHardwareWords(pOrva->vexaConfig, fresh);
    if (pOrva->pAlgoContext != nullptr && !SameStaticPart(pOrva->vexaConfig, *fresh)) {
      MM_LOG(MM_LOG_ERROR, "%s: geometry, touch or rate limit differ from the running library", "OrvaAlgo_SetConfig");
      MM_FREE(fresh);
      return ORVA_FAILURE;
    }
  }
  std::memcpy(&pOrva->vexaConfig, fresh, sizeof(vexa_config));
  MM_FREE(fresh);
  return ORVA_SUCCESS;
}

uint8_t OrvaAlgo_SetParams(OrvaHandle *pOrva) {
  MM_LOG(MM_LOG_INFO, "%s: E", "OrvaAlgo_SetParams");
  if (pOrva == nullptr) return ORVA_FAILURE;
  uint8_t result = ORVA_SUCCESS;
  if (pOrva->pAlgoContext != nullptr) {
    if (vexa_set_config(static_cast<vexa_context *>(pOrva->pAlgoContext), &pOrva->vexaConfig) != 0)
      result = ORVA_FAILURE;
  } else {
    vexa_context *context = nullptr;
    if (vexa_init(&pOrva->vexaConfig, &context) != 0)
      result = ORVA_FAILURE;
    else
      pOrva->pAlgoContext = context;
  }
  MM_LOG(MM_LOG_INFO, "%s: X", "OrvaAlgo_SetParams");
  return result;
}

}  // extern "C"
