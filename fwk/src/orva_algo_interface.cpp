/* Algorithm adapter: the framework's only way into the touch-processing library. It keeps the
 * library's configuration record in the handle, writes the AFE's hardware words into it before
 * the library is created, owns the three buffers shared with the library (samples, delta
 * frame, visualisation packet), fills the per-frame input and turns the output into the
 * client's touch output.
 *
 * Init, SetParams, Reset and DeInit run on client threads under the state lock, never while
 * frames are processed; ProcessFrame, Suspend and Resume on the frame thread under the
 * frame-boundary lock. The library has no lock of its own. */
#include <algorithm>
#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "afe_hal_frame.h"
#include "orva_internal.h"
#include "vexa.h"

namespace {

/* 2,048 samples: a 21 x 40 frame with 3 noise lines needs 960, a frequency-shift frame of 30
 * noise lines by 40 RX lines 1,200. */
const uint32_t kSampleBufferBytes = 4096;
const uint32_t kSampleBufferSamples = kSampleBufferBytes / sizeof(int16_t);
const uint32_t kUsPerSecond = 1000000;

vexa_context *library(const OrvaHandle *p) { return p ? static_cast<vexa_context *>(p->pAlgoContext) : nullptr; }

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

/* The AFE's capability as the library's hardware words. The HAL's entries carry no last
 * word, so it stays 0. */
void WriteCapability(const afe_hal_hw_cap &cap, vexa_config *c) {
  for (uint32_t m = 0; m < AFE_HAL_NUM_POWER_MODES && m < VEXA_CFG_POWER_MODES; ++m) {
    vexa_cfg_power_mode_op_pts &to = c->envGov.powerModeOpPts[m];
    const afe_hal_power_mode_op_pts &from = cap.powerModeOpPts[m];
    std::memset(&to, 0, sizeof to);
    to.supported = from.supported;
    for (uint32_t n = 0; n < AFE_HAL_NUM_NOISE_HANDLING_MODES; ++n) {
      to.noiseHandlingMode[n].numOfClasses = from.noiseHandlingMode[n].numOfClasses;
      to.noiseHandlingMode[n].numOfOpPtsPerClass = from.noiseHandlingMode[n].numOfOpPtsPerClass;
    }
  }
  const vexa_cfg_power_mode_op_pts &active = c->envGov.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE];
  c->envGov.activeClasses = active.noiseHandlingMode[0].numOfClasses;
  c->envGov.activeOpPtsPerClass = active.noiseHandlingMode[0].numOfOpPtsPerClass;
  c->envGov.defaultClass = active.last;
  c->geometry.rows = cap.txLines;
  c->geometry.cols = cap.rxLines;
  c->geometry.noiseUnitsFreqShift = cap.numNoiseUnitFreqShift;
  c->geometry.cols2 = cap.rxLines;
  c->geometry.extraLines = cap.numNoiseUnit;
}

void FreeBuffers(OrvaHandle *p) {
  if (p->vexaInput.samples) MM_FREE(p->vexaInput.samples);
  p->vexaInput.samples = nullptr;
  if (p->logRing.pAlgoLogBuf) MM_FREE(p->logRing.pAlgoLogBuf);
  p->logRing.pAlgoLogBuf = nullptr;
  if (p->pDeltaBuf) MM_FREE(p->pDeltaBuf);
  p->pDeltaBuf = nullptr;
}

uint64_t CurrentTimestamp(const OrvaHandle *p) { return p->pCurFrame ? p->pCurFrame->timestamp : 0; }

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
    if (vexa_set_config(library(pOrva), &pOrva->vexaConfig) != 0) result = ORVA_FAILURE;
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

uint8_t OrvaAlgo_Init(OrvaHandle *pOrva) {
  static const char kName[] = "OrvaAlgo_Init";
  MM_LOG(MM_LOG_INFO, "%s: E", kName);
  if (pOrva == nullptr) return ORVA_FAILURE;
  pOrva->vexaInput.samples = static_cast<int16_t *>(MM_MALLOC(kSampleBufferBytes));
  if (pOrva->vexaInput.samples == nullptr) return ORVA_FAILURE;
  std::memset(pOrva->vexaInput.samples, 0, kSampleBufferBytes);
  MM_LOG(MM_LOG_INFO, "%s: Calling VEXA Init", kName);

  vexa_config *c = &pOrva->vexaConfig;
  WriteCapability(pOrva->afeHwCap, c);
  /* One value for the three reads: a failed read hands on what the one before it read. */
  uint32_t value = 0;
  if (OrvaAfe_GetParam(pOrva, SCAN_MODE, &value) != 0) MM_LOG(MM_LOG_ERROR, "%s: Get SCAN_MODE failed", kName);
  c->envGov.scanMode = static_cast<uint16_t>(value);
  if (OrvaAfe_GetParam(pOrva, OP_PT_IDX, &value) != 0) MM_LOG(MM_LOG_ERROR, "%s: Get OP_PT_IDX failed", kName);
  c->envGov.opPointIndex = static_cast<uint16_t>(value);
  if (OrvaAfe_GetParam(pOrva, REPORT_INTERVAL, &value) != 0)
    MM_LOG(MM_LOG_ERROR, "%s: Get REPORT_INTERVAL failed", kName);
  /* An interval of 0 (no reports) still gives the library a rate it can divide by. */
  const int32_t interval = static_cast<int32_t>(value);
  c->envGov.reportRate = interval != 0 ? std::max<int32_t>(1, static_cast<int32_t>(kUsPerSecond) / interval) : 1;
  MM_LOG(MM_LOG_INFO, "%s: SCAN_MODE = %d, OP_PT_IDX = %d, reportRate = %d", kName, c->envGov.scanMode,
         c->envGov.opPointIndex, c->envGov.reportRate);
  pOrva->uxFlags = (pOrva->uxFlags & ~static_cast<uint32_t>(GripRejectionEnable | GloveSupportEnable)) |
                   static_cast<uint32_t>(GripRejectionEnable);

  vexa_context *context = nullptr;
  if (vexa_init(c, &context) != 0) {
    MM_LOG(MM_LOG_INFO, "%s: vexa_init failed!", kName);
    FreeBuffers(pOrva);
    return ORVA_FAILURE;
  }
  pOrva->pAlgoContext = context;
  const int32_t packetSize = vexa_get_visualization_packet_size(context);
  if (packetSize > 0) {
    /* Cleared: a packet may carry it into shared memory before the library first writes it. */
    pOrva->logRing.pAlgoLogBuf = MM_MALLOC(static_cast<uint32_t>(packetSize));
    if (pOrva->logRing.pAlgoLogBuf) std::memset(pOrva->logRing.pAlgoLogBuf, 0, static_cast<size_t>(packetSize));
  }
  const char *failure = nullptr;
  if (packetSize < 0 || (packetSize > 0 && pOrva->logRing.pAlgoLogBuf == nullptr)) {
    failure = "Failed to allocate Algo log buffer";
  } else {
    const size_t nodes = static_cast<size_t>(std::max(0, c->geometry.rows)) * std::max(0, c->geometry.cols);
    pOrva->pDeltaBuf = static_cast<int16_t *>(MM_MALLOC(static_cast<uint32_t>(nodes * sizeof(int16_t))));
    if (pOrva->pDeltaBuf == nullptr)
      failure = "Failed to allocate Algo delta frame buffer";
    else
      std::memset(pOrva->pDeltaBuf, 0, nodes * sizeof(int16_t));
  }
  if (failure) {
    MM_LOG(MM_LOG_ERROR, "%s", failure);
    (void)vexa_destroy(context, 0);
    pOrva->pAlgoContext = nullptr;
    FreeBuffers(pOrva);
    return ORVA_FAILURE;
  }
  MM_LOG(MM_LOG_INFO, "%s: X", kName);
  return ORVA_SUCCESS;
}

uint8_t OrvaAlgo_DeInit(OrvaHandle *pOrva) {
  static const char kName[] = "OrvaAlgo_DeInit";
  MM_LOG(MM_LOG_INFO, "%s: E", kName);
  if (pOrva == nullptr) return ORVA_FAILURE;
  uint8_t result = ORVA_SUCCESS;
  if (pOrva->pAlgoContext == nullptr) {
    result = ORVA_FAILURE;
  } else if (vexa_destroy(library(pOrva), 0) != 0) {
    /* The library still lives and may use its buffers: both stay for a later attempt. */
    return ORVA_FAILURE;
  }
  pOrva->pAlgoContext = nullptr;
  FreeBuffers(pOrva);
  MM_LOG(MM_LOG_INFO, "%s: X", kName);
  return result;
}

uint8_t OrvaAlgo_ProcessFrame(OrvaHandle *pOrva) {
  if (pOrva == nullptr || pOrva->pCurFrame == nullptr) return ORVA_SUCCESS;
  const afe_hal_frame *f = pOrva->pCurFrame;
  vexa_frame_input *in = &pOrva->vexaInput;
  vexa_visualization viz = {pOrva->pDeltaBuf, nullptr};
  {
    MM_ScopedLock log(pOrva->logRing.logLock);
    if (pOrva->logRing.loggingOn && pOrva->logRing.visMask != 0)
      viz.packet = static_cast<uint8_t *>(pOrva->logRing.pAlgoLogBuf);
  }
  /* Never more than the sample buffer or the frame's own image holds. */
  uint32_t samples = static_cast<uint32_t>(pOrva->frameTxLines) * pOrva->frameRxLines;
  samples = std::min(samples, kSampleBufferSamples);
  samples = std::min<uint32_t>(samples, pOrva->frameBufSize / sizeof(int16_t));
  if (in->samples && f->pImage) std::memcpy(in->samples, f->pImage, samples * sizeof(int16_t));
  in->frameType = f->frameType;
  in->frameId = f->frameId;
  in->timestamp = f->timestamp;
  in->uxFlags = pOrva->uxFlags;
  (void)vexa_process_frame(library(pOrva), in, &pOrva->vexaOutput.output, &viz);
  int32_t &numFrames = pOrva->vexaOutput.output.numFrames;
  if (numFrames > ORVA_MAX_FRAMES_PER_EVENT) {
    const int32_t was = numFrames;
    numFrames = numFrames > VEXA_MAX_OUTPUT_FRAMES ? -1 : ORVA_MAX_FRAMES_PER_EVENT;
    MM_LOG(MM_LOG_ERROR, "%s: numFrame = %d => %d", "OrvaAlgo_ProcessFrame", was, numFrames);
  }
  return ORVA_SUCCESS;
}

uint8_t OrvaAlgo_CopyTouchOutput(const vexa_frame_output *src, sTouchOutput *dst) {
  if (src == nullptr || dst == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: src/dst input parameter is NULL", "OrvaAlgo_CopyTouchOutput");
    return 2;
  }
  dst->numFrame = src->numFrames;
  /* Every frame and every point, also those beyond the counts. */
  for (int k = 0; k < ORVA_MAX_FRAMES_PER_EVENT; ++k) {
    const vexa_output_frame &from = src->frames[k];
    OrvaTouchFrame &to = dst->frame[k];
    to.isDropFrame = from.isDropFrame;
    to.hasTouch = from.hasTouch;
    to.numTouch = std::clamp<int32_t>(from.numTouch, 0, ORVA_MAX_TOUCH_POINTS);
    for (int i = 0; i < ORVA_MAX_TOUCH_POINTS; ++i) {
      const vexa_touch_record &t = from.touches[i];
      OrvaTouchPoint &pt = to.pt[i];
      pt.id = t.id;
      pt.x = t.x;
      pt.y = t.y;
      pt.bStylus = t.bStylus;
      pt.major = t.major;
      pt.minor = t.minor;
      pt.orientation = t.orientation;
      pt.hasOrientation = t.hasOrientation;
      pt.area = t.area;
    }
  }
  return ORVA_SUCCESS;
}

uint8_t OrvaAlgo_Suspend(OrvaHandle *pOrva) {
  if (library(pOrva) == nullptr) return ORVA_FAILURE;
  return vexa_suspend(library(pOrva), CurrentTimestamp(pOrva)) != 0 ? ORVA_FAILURE : ORVA_SUCCESS;
}

uint8_t OrvaAlgo_Resume(OrvaHandle *pOrva, int16_t *seed) {
  if (library(pOrva) == nullptr) return ORVA_FAILURE;
  return vexa_resume(library(pOrva), seed, CurrentTimestamp(pOrva), seed) != 0 ? ORVA_FAILURE : ORVA_SUCCESS;
}

uint8_t OrvaAlgo_Reset(OrvaHandle *pOrva) {
  if (library(pOrva) == nullptr) return ORVA_FAILURE;
  return vexa_reset(library(pOrva)) != 0 ? ORVA_FAILURE : ORVA_SUCCESS;
}

uint8_t OrvaAlgo_Restart(OrvaHandle *pOrva, uint32_t value) {
  if (library(pOrva) == nullptr) return ORVA_FAILURE;
  if (vexa_destroy(library(pOrva), value) != 0) return ORVA_FAILURE;
  pOrva->pAlgoContext = nullptr;
  vexa_context *context = nullptr;
  if (vexa_init(&pOrva->vexaConfig, &context) != 0) return ORVA_FAILURE;
  pOrva->pAlgoContext = context;
  return ORVA_SUCCESS;
}

uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *pOrva) {
  const int32_t size = vexa_get_visualization_packet_size(library(pOrva));
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

uint8_t OrvaAlgo_SetLogMask(OrvaHandle *pOrva, uint32_t mask) {
  if (pOrva == nullptr) return 255;
  /* Between two frames: the library is never entered from two threads at once. */
  MM_ScopedLock frame(pOrva->frameBoundaryLock);
  {
    MM_ScopedLock log(pOrva->logRing.logLock);
    pOrva->logRing.visMask = mask;
  }
  return static_cast<uint8_t>(vexa_set_visualization_mask(library(pOrva), mask));
}

}  // extern "C"
