/* The log ring and the log packet: ten buffers in memory shared with the application
 * processor, one frame's log packet each. A buffer is the writer's while free, a queued event's
 * once pushed with it, and the client's from the fetch of that event until its next fetch.
 * Buffers are taken and given back in ring order, so the free ones always start at the write
 * index. The writer runs on the frame thread under the log lock and allocates nothing: every
 * packet is sized first and written in place only when it fits its buffer. */
#include <cstring>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "calyx_shmem.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "orva_log_packet.h"

namespace {

const uint32_t kBufAlign = 4096;

uint32_t hi32(uint64_t v) { return static_cast<uint32_t>(v >> 32); }
uint32_t lo32(uint64_t v) { return static_cast<uint32_t>(v); }

/* With the log lock held. */
void give_back(OrvaLogRing *r) {
  if (r->freeCount < r->bufCount) ++r->freeCount;
}

/* With the log lock held: once nothing is out, writing starts again at buffer 0. */
void rewind_if_idle(OrvaLogRing *r) {
  if (r->freeCount == r->bufCount) r->writeIdx = 0;
}

/* Process-wide; only the writer touches it. */
uint32_t g_logSequence = 0;

uint32_t frame_item_id(uint16_t frameType) {
  switch (frameType) {
    case AFE_HAL_FRAME_TYPE_MUTUAL:
      return ORVA_LOG_AFE_ITEM_MUTUAL;
    case AFE_HAL_FRAME_TYPE_IDLE:
      return ORVA_LOG_AFE_ITEM_IDLE;
    case AFE_HAL_FRAME_TYPE_NOISE_SENSING:
      return ORVA_LOG_AFE_ITEM_NOISE_SENSING;
    case 32:
      return ORVA_LOG_AFE_ITEM_TYPE_32;
    default:
      return ORVA_LOG_AFE_ITEM_UNKNOWN_FRAME;
  }
}

/* Touch items follow output frame 0's count, bounded by the records that exist. */
uint32_t logged_touches(const vexa_frame_output *out) {
  int32_t n = out->frames[0].numTouch;
  if (n < 0) return 0;
  return n > static_cast<int32_t>(ORVA_LOG_MAX_TOUCHES) ? ORVA_LOG_MAX_TOUCHES : static_cast<uint32_t>(n);
}

uint32_t class_records(const afe_hal_power_mode_op_pts &m) {
  uint32_t k = 0;
  for (uint32_t j = 0; j < ORVA_LOG_NOISE_MODES; ++j)
    if (m.noiseHandlingMode[j].numOfClasses != 0) ++k;
  return k;
}

uint32_t power_items_length(const afe_hal_power_mode_op_pts *modes) {
  uint32_t len = 0;
  if (!modes) return 0;
  for (uint32_t m = 0; m < ORVA_LOG_POWER_MODES; ++m)
    if (modes[m].supported) len += static_cast<uint32_t>(ORVA_LOG_POWER_ITEM_LENGTH(class_records(modes[m])));
  return len;
}

/* Appends records to the destination; every item is copied with exactly its own length. */
struct PacketCursor {
  uint8_t *at;
  void put(const void *src, size_t n) {
    std::memcpy(at, src, n);
    at += n;
  }
  void zero(size_t n) {
    std::memset(at, 0, n);
    at += n;
  }
  void header(uint32_t id, uint64_t length) {
    OrvaLogItemHeader h{id, static_cast<uint32_t>(length)};
    put(&h, sizeof h);
  }
};

void put_image_item(PacketCursor *c, uint32_t id, const int16_t *samples, uint64_t n) {
  const uint64_t len = ORVA_LOG_IMAGE_ITEM_LENGTH(n);
  c->header(id, len);
  OrvaLogImageHead head{static_cast<uint32_t>(4u + 2u * n)};
  c->put(&head, sizeof head);
  c->put(samples, static_cast<size_t>(2u * n));
  /* Padding is cleared, so a reused buffer shows nothing of an earlier packet. */
  c->zero(static_cast<size_t>(len - sizeof(OrvaLogItemHeader) - sizeof head - 2u * n));
}

void put_touch_section(PacketCursor *c, const OrvaLogPktParams *p, uint32_t touches) {
  const vexa_frame_output *out = p->pOutput;
  c->header(ORVA_LOG_TOUCH_SECTION_ID, ORVA_LOG_TOUCH_SECTION_BASE + touches * sizeof(OrvaLogTouchItem));

  OrvaLogFrameItem frame{{ORVA_LOG_TOUCH_ITEM_FRAME, sizeof(OrvaLogFrameItem)},
                         p->frameId,
                         static_cast<uint32_t>(p->timestamp),
                         p->columns,
                         p->rows};
  c->put(&frame, sizeof frame);
  OrvaLogGeometryItem geo{{ORVA_LOG_TOUCH_ITEM_GEOMETRY, sizeof(OrvaLogGeometryItem)},
                          p->columns,
                          p->frameLines,
                          p->columns,
                          p->numNoiseUnitFreqShift};
  c->put(&geo, sizeof geo);
  OrvaLogFrameSizeItem size{{ORVA_LOG_TOUCH_ITEM_FRAME_SIZE, sizeof(OrvaLogFrameSizeItem)}, p->columns, p->frameLines};
  c->put(&size, sizeof size);
  OrvaLogTouchCountItem count{{ORVA_LOG_TOUCH_ITEM_COUNT, sizeof(OrvaLogTouchCountItem)},
                              touches,
                              out->frames[0].isDropFrame,
                              {0, 0, 0}};
  c->put(&count, sizeof count);

  for (uint32_t j = 0; j < touches; ++j) {
    const vexa_touch_record &t = out->frames[0].touches[j];
    OrvaLogTouchItem item;
    item.hdr = {ORVA_LOG_TOUCH_ITEM_TOUCH, sizeof(OrvaLogTouchItem)};
    item.numFrames = out->numFrames;
    for (int f = 0; f < 4; ++f) {
      item.xy[f][0] = out->frames[f].touches[j].x;
      item.xy[f][1] = out->frames[f].touches[j].y;
    }
    item.id = t.id;
    item.major = t.major;
    item.minor = t.minor;
    item.orientation = t.orientation;
    item.orientationValid = t.hasOrientation;
    item.stylus = t.bStylus;
    item.area = t.area;
    c->put(&item, sizeof item);
  }
}

void put_power_items(PacketCursor *c, const afe_hal_power_mode_op_pts *modes) {
  for (uint32_t m = 0; m < ORVA_LOG_POWER_MODES; ++m) {
    if (!modes[m].supported) continue;
    const uint32_t k = class_records(modes[m]);
    const uint32_t len = static_cast<uint32_t>(ORVA_LOG_POWER_ITEM_LENGTH(k));
    c->header(ORVA_LOG_AFE_ITEM_POWER_MODE, len);
    OrvaLogPowerModeHead head{static_cast<uint32_t>(len - sizeof(OrvaLogItemHeader)), m};
    c->put(&head, sizeof head);
    for (uint32_t j = 0; j < ORVA_LOG_NOISE_MODES; ++j) {
      const afe_hal_noise_handling_mode &n = modes[m].noiseHandlingMode[j];
      if (n.numOfClasses == 0) continue;
      OrvaLogPowerClassRecord rec{ORVA_LOG_POWER_CLASS_RECORD, sizeof(OrvaLogPowerClassRecord), j, n.numOfClasses,
                                  n.numOfOpPtsPerClass};
      c->put(&rec, sizeof rec);
    }
    /* The host's capability record ends after the noise-handling modes: it has no last word. */
    OrvaLogPowerLastRecord last{ORVA_LOG_POWER_LAST_RECORD, sizeof(OrvaLogPowerLastRecord), 0, 0};
    c->put(&last, sizeof last);
  }
}

}  // namespace

extern "C" {

uint8_t orva_getLogPktSize(const OrvaLogPktSizeParams *params, uint32_t *pSize) {
  MM_LOG(MM_LOG_INFO, "orva_getLogPktSize() : E");
  if (!params || !pSize) return 1;
  if (params->txLines < 0 || params->rxLines < 0 || params->noiseLines < 0 || params->visSize < 0) return 1;
  /* Room for the frame item and the baseline item of a full frame beside the fixed part. */
  const uint64_t samples = static_cast<uint64_t>(params->rxLines) * (params->txLines + params->noiseLines);
  const uint64_t size = static_cast<uint64_t>(params->visSize) + 2u * ORVA_LOG_IMAGE_ITEM_LENGTH(samples) +
                        ORVA_LOG_MAX_FIXED_PART;
  if (size > UINT32_MAX) return 1;
  *pSize = static_cast<uint32_t>(size);
  MM_LOG(MM_LOG_INFO, "orva_getLogPktSize() : X");
  return 0;
}

uint8_t orva_writeLogPkt(uint8_t *dest, uint32_t room, const OrvaLogPktParams *p, uint32_t *pLength) {
  if (!dest || !p || !p->pOutput || !pLength) {
    MM_LOG(MM_LOG_ERROR, "orva_writeLogPkt() : Invalid input parameters!");
    return 2;
  }
  const uint64_t samples = static_cast<uint64_t>(p->frameLines) * p->frameRxLines;
  if ((samples != 0 && !p->pImage) || (p->visSize != 0 && !p->pAlgoLogBuf)) {
    MM_LOG(MM_LOG_ERROR, "orva_writeLogPkt() : Invalid input parameters!");
    return 2;
  }
  const uint32_t touches = logged_touches(p->pOutput);
  const uint64_t touchLen = ORVA_LOG_TOUCH_SECTION_BASE + touches * sizeof(OrvaLogTouchItem);
  const uint64_t imageLen = ORVA_LOG_IMAGE_ITEM_LENGTH(samples);
  const uint64_t afeLen = sizeof(OrvaLogItemHeader) + (p->pAfeInfo ? sizeof(OrvaLogAfeInfoItem) : 0) +
                          power_items_length(p->pPowerModeOpPts) + imageLen + (p->pBaseline ? imageLen : 0);
  const uint64_t total = sizeof(OrvaLogPktHeader) + touchLen + afeLen + p->visSize;
  /* The whole packet is sized before a byte is written: one that does not fit leaves the
   * buffer as it was. */
  if (total > room) {
    MM_LOG(MM_LOG_ERROR, "orva_writeLogPkt() : Packet of %llu bytes does not fit its buffer of %u bytes!",
           static_cast<unsigned long long>(total), room);
    return 1;
  }

  PacketCursor c{dest + sizeof(OrvaLogPktHeader)};
  put_touch_section(&c, p, touches);

  c.header(ORVA_LOG_AFE_SECTION_ID, afeLen);
  if (p->pAfeInfo) {
    c.header(ORVA_LOG_AFE_ITEM_INFO, sizeof(OrvaLogAfeInfoItem));
    c.put(p->pAfeInfo, sizeof(OrvaLogAfeInfo));
  }
  if (p->pPowerModeOpPts) put_power_items(&c, p->pPowerModeOpPts);
  const uint32_t frameId = frame_item_id(p->frameType);
  if (frameId == ORVA_LOG_AFE_ITEM_UNKNOWN_FRAME) MM_LOG(MM_LOG_ERROR, "orva_formAfePkt() : Unknown AFE frame type!");
  put_image_item(&c, frameId, p->pImage, samples);
  if (p->pBaseline) {
    MM_LOG(MM_LOG_INFO, "orva_formAfePkt() : Log baseline frame from AFE!");
    put_image_item(&c, ORVA_LOG_AFE_ITEM_BASELINE, p->pBaseline, samples);
  }

  if (p->visSize != 0) c.put(p->pAlgoLogBuf, p->visSize);

  OrvaLogPktHeader head{ORVA_LOG_PKT_ID, g_logSequence++, static_cast<uint32_t>(total)};
  std::memcpy(dest, &head, sizeof head);
  *pLength = static_cast<uint32_t>(total);
  return 0;
}

uint8_t Orva_GetLogBufSize(OrvaHandle *pOrva, uint32_t *pSize) {
  MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize() : E");
  if (!pOrva) {
    MM_LOG(MM_LOG_ERROR, "Orva_GetLogBufSize() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  if (!pSize) return ORVA_FAILURE;
  OrvaLogPktSizeParams params;
  params.txLines = static_cast<int16_t>(pOrva->vexaConfig.geometry.rows);
  params.rxLines = static_cast<int16_t>(pOrva->vexaConfig.geometry.cols);
  params.noiseLines = static_cast<int16_t>(pOrva->afeHwCap.numNoiseUnit);
  /* The library reports a failed query as -1. */
  params.visSize = static_cast<int32_t>(OrvaAlgo_GetVisualizationPktSize(pOrva));
  MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize() : AlgoPktSize : %d", params.visSize);
  uint32_t size = 0;
  if (orva_getLogPktSize(&params, &size) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_GetLogBufSize() : orva_getLogPktSize failed");
    return ORVA_FAILURE;
  }
  MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize() : LogPktSize : %d", static_cast<int>(size));
  *pSize = size;
  MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize() : X");
  return ORVA_SUCCESS;
}

void Orva_AllocateLogBuffers(OrvaHandle *pOrva) {
  MM_LOG(MM_LOG_INFO, "Orva_AllocateLogBuffers() : Enter");
  if (!pOrva) return;
  OrvaLogRing *r = &pOrva->logRing;
  uint32_t pktSize = 0;
  if (Orva_GetLogBufSize(pOrva, &pktSize) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_WARN, "Orva_GetLogBufSize failed!");
    return;
  }
  const uint64_t bufSize = (static_cast<uint64_t>(pktSize) + kBufAlign - 1) / kBufAlign * kBufAlign;
  if (bufSize * ORVA_LOG_BUFFER_COUNT > UINT32_MAX) {
    MM_LOG(MM_LOG_WARN, "[Orva_AllocateLogBuffers]: %d buffers of %u bytes exceed 32 bits! Aborting!!!",
           ORVA_LOG_BUFFER_COUNT, pktSize);
    return;
  }
  r->bufCount = ORVA_LOG_BUFFER_COUNT;
  r->bufSize = static_cast<uint32_t>(bufSize);
  r->totalSize = r->bufCount * r->bufSize;
  MM_LOG(MM_LOG_INFO,
         "[Orva_AllocateLogBuffers] actual bufSize : %d, allocated bufSize: %d, buffers allocated:%d ",
         static_cast<int>(pktSize), static_cast<int>(r->bufSize), static_cast<int>(r->bufCount));
  uint64_t apps = 0, dsp = 0;
  if (host_mem_request_map64(pOrva->fwkConfig.heapId, 0, 0, 0, static_cast<int64_t>(r->totalSize), &apps,
                             &dsp) != 0) {
    MM_LOG(MM_LOG_WARN, "[Orva_AllocateLogBuffers]: host_mem_request_map64 failed, size:%d! Aborting!!!",
           static_cast<int>(r->totalSize));
    return;
  }
  MM_LOG(MM_LOG_INFO,
         "[Orva_AllocateLogBuffers]: Logging buffer successfully allocated with %d Bytes. Apps virtual "
         "address: 0x%x%x, DSP virtual address: 0x%x%x",
         static_cast<int>(r->totalSize), hi32(apps), lo32(apps), hi32(dsp), lo32(dsp));
  if (dsp_addref_mmap(dsp, r->totalSize, 0) != 0) {
    MM_LOG(MM_LOG_WARN, "[Orva_AllocateLogBuffers]: dsp_addref_mmap failed! Vdsp:0x%x%x, size:%d", hi32(dsp),
           lo32(dsp), static_cast<int>(r->totalSize));
    /* Without its reference the region is given back rather than left mapped for good. */
    (void)host_mem_request_unmap64(dsp, static_cast<int64_t>(r->totalSize));
    return;
  }
  MM_CriticalSection_Enter(r->logLock);
  r->appsAddr = apps;
  r->dspAddr = dsp;
  r->freeCount = r->bufCount;
  r->writeIdx = 0;
  r->lastFetchHadLog = 0;
  r->loggingOn = 0;
  MM_CriticalSection_Leave(r->logLock);
  MM_LOG(MM_LOG_INFO, "Orva_AllocateLogBuffers() : Exit");
}

void Orva_FreeLogBuffers(OrvaHandle *pOrva) {
  MM_LOG(MM_LOG_INFO, "Orva_FreeLogBuffers() : Enter");
  if (!pOrva) return;
  OrvaLogRing *r = &pOrva->logRing;
  uint64_t dsp = r->dspAddr;
  if (dsp != 0) {
    if (dsp_release_mmap(dsp, r->totalSize) != 0) {
      MM_LOG(MM_LOG_WARN, "[Orva_FreeLogBuffers]: dsp_release_mmap failed!pLogProp->Vdsp:0x%x%x, size:%d",
             hi32(dsp), lo32(dsp), static_cast<int>(r->totalSize));
    } else if (host_mem_request_unmap64(dsp, static_cast<int64_t>(r->totalSize)) != 0) {
      MM_LOG(MM_LOG_WARN,
             "[Orva_FreeLogBuffers]: host_mem_request_unmap64 failed! pLogProp->Vdsp:0x%x%x, size: %d",
             hi32(dsp), lo32(dsp), static_cast<int>(r->totalSize));
    } else {
      MM_LOG(MM_LOG_INFO, "Orva_FreeLogBuffers() : Exit");
    }
  }
  /* Unallocated whatever the outcome; logging goes off with it, so nothing is written into a
   * released region. */
  r->dspAddr = 0;
  r->appsAddr = 0;
  r->loggingOn = 0;
  r->freeCount = 0;
  r->writeIdx = 0;
  r->lastFetchHadLog = 0;
}

uint8_t Orva_ToggleLogging(OrvaHandle *pOrva, uint8_t enableLogging) {
  MM_LOG(MM_LOG_INFO, "Orva_ToggleLogging() : E, called with flag:%d", enableLogging);
  if (!pOrva) {
    MM_LOG(MM_LOG_ERROR, "Orva_ToggleLogging() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  OrvaLogRing *r = &pOrva->logRing;
  /* The state lock keeps de-initialisation from releasing the ring meanwhile. */
  {
    MM_ScopedLock state(pOrva->stateLock);
    if (r->dspAddr == 0 || !r->logLock) {
      state.leave();
      MM_LOG(MM_LOG_ERROR, "%s:Log buffers not allocated, cannot enable logging!", "Orva_ToggleLogging");
      return ORVA_FAILURE;
    }
    MM_ScopedLock log(r->logLock);
    uint8_t want = enableLogging != 0 ? 1 : 0;
    if (want == r->loggingOn) {
      uint8_t current = r->loggingOn;
      log.leave();
      state.leave();
      MM_LOG(MM_LOG_ERROR,
             "Orva_ToggleLogging(): Logging already in correct state! Doing nothing! Current:%d, Requested:%d",
             current, enableLogging);
      return ORVA_FAILURE;
    }
    r->loggingOn = want;
    /* Buffers still held by queued events or the client stay out of the writer's hands. */
    rewind_if_idle(r);
  }
  MM_LOG(MM_LOG_INFO, "Orva_ToggleLogging() : X");
  return ORVA_SUCCESS;
}

uint8_t Orva_SetLogMask(OrvaHandle *pOrva, uint32_t mask) {
  MM_LOG(MM_LOG_INFO, "Orva_SetLogMask() : Entered with mask 0x%x", mask);
  if (!pOrva) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetLogMask() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  uint8_t ret = OrvaAlgo_SetLogMask(pOrva, mask);
  MM_LOG(MM_LOG_INFO, "Orva_SetLogMask() : Returned with %d", ret);
  return ret;
}

uint8_t Orva_CheckAndFormLogPacket(OrvaHandle *pOrva, struct afe_hal_frame *pFrame) {
  if (!pOrva) return ORVA_FAILURE;
  OrvaLogRing *r = &pOrva->logRing;
  OrvaTouchEventRecord *ev = &pOrva->eventInProgress;
  MM_ScopedLock log(r->logLock);
  if (!r->loggingOn || r->dspAddr == 0) {
    ev->logPresent = 0;
    return ORVA_SUCCESS;
  }
  if (r->freeCount == 0) {
    ev->logPresent = 0;
    log.leave();
    MM_LOG(MM_LOG_ERROR, "No free log buffers to log data! Skipping logging!!");
    return ORVA_SUCCESS;
  }
  const uint64_t offset = static_cast<uint64_t>(r->writeIdx) * r->bufSize;
  uint8_t *dest = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(r->dspAddr + offset));
  uint32_t length = 0;
  uint8_t status = 2;
  OrvaLogPktParams prm;
  std::memset(&prm, 0, sizeof prm);
  /* The frame's lines must lie inside the frame buffers the packet copies from. */
  const uint32_t frameBytes = 2u * pOrva->frameTxLines * pOrva->frameRxLines;
  if (pFrame && frameBytes <= pOrva->frameBufSize) {
    prm.rows = static_cast<uint16_t>(pOrva->vexaConfig.geometry.rows);
    prm.columns = static_cast<uint16_t>(pOrva->vexaConfig.geometry.cols);
    prm.frameLines = pOrva->frameTxLines;
    prm.frameRxLines = pOrva->frameRxLines;
    prm.numNoiseUnitFreqShift = pOrva->afeHwCap.numNoiseUnitFreqShift;
    prm.frameId = pFrame->frameId;
    prm.timestamp = pFrame->timestamp;
    prm.pImage = pFrame->pImage;
    prm.pBaseline = pFrame->baselineToLog ? pFrame->pBaseline : nullptr;
    prm.frameType = pFrame->frameType;
    /* The library wrote its packet for this frame only with logging on and a mask set; idle
     * frames never reach the library. */
    if (r->visMask != 0 && pFrame->frameType != AFE_HAL_FRAME_TYPE_IDLE && r->pAlgoLogBuf) {
      prm.visSize = OrvaAlgo_GetVisualizationPktSize(pOrva);
      prm.pAlgoLogBuf = static_cast<const uint8_t *>(r->pAlgoLogBuf);
    }
    OrvaLogAfeInfo info;
    std::memset(&info, 0, sizeof info);
    info.reportRate = static_cast<uint32_t>(pOrva->vexaInput.reportRate);
    info.reportRate2 = info.reportRate;
    info.scanMode = pOrva->vexaInput.scanMode;
    info.burstFreq = pFrame->burstFreq;
    info.freqIdx = pOrva->vexaInput.freqIndex;
    info.modeByte = pOrva->vexaInput.modeByte;
    prm.pAfeInfo = &info;
    prm.pPowerModeOpPts = pOrva->afeHwCap.powerModeOpPts;
    prm.pOutput = &pOrva->vexaOutput.output;
    status = orva_writeLogPkt(dest, r->bufSize, &prm, &length);
  }
  if (status != 0) {
    /* No packet, no claim on the buffer: the event goes out without a log, and a baseline
     * still waiting goes with the next packet. */
    ev->logPresent = 0;
    log.leave();
    MM_LOG(MM_LOG_ERROR, "Orva_CheckAndFormLogPacket() : Unable to write logpacket!");
    return ORVA_SUCCESS;
  }
  if (prm.pBaseline) pFrame->baselineToLog = 0;
  ev->logSize = length;
  ev->logPresent = 1;
  ev->logAddress = r->appsAddr + offset;
  return ORVA_SUCCESS;
}

void Orva_CommitLogBuffer(OrvaHandle *pOrva, const OrvaTouchEventRecord *pPushed) {
  if (!pOrva || !pPushed || !pPushed->logPresent) return;
  OrvaLogRing *r = &pOrva->logRing;
  MM_CriticalSection_Enter(r->logLock);
  /* Committed even if logging went off since the packet was written: the queued event holds
   * the buffer either way. */
  if (r->freeCount > 0 && r->bufCount > 0) {
    r->writeIdx = (r->writeIdx + 1) % r->bufCount;
    --r->freeCount;
  }
  MM_CriticalSection_Leave(r->logLock);
}

void Orva_ReturnFetchedLogBuffer(OrvaHandle *pOrva) {
  if (!pOrva) return;
  OrvaLogRing *r = &pOrva->logRing;
  MM_CriticalSection_Enter(r->logLock);
  if (r->lastFetchHadLog) {
    give_back(r);
    r->lastFetchHadLog = 0;
  }
  MM_CriticalSection_Leave(r->logLock);
}

void Orva_NoteFetchedLog(OrvaHandle *pOrva, uint8_t logPresent) {
  if (!pOrva) return;
  OrvaLogRing *r = &pOrva->logRing;
  MM_CriticalSection_Enter(r->logLock);
  r->lastFetchHadLog = (logPresent && r->dspAddr != 0) ? 1 : 0;
  MM_CriticalSection_Leave(r->logLock);
}

void Orva_ReturnLogBufferOf(OrvaHandle *pOrva, const OrvaTouchEventRecord *pDiscarded) {
  if (!pOrva || !pDiscarded || !pDiscarded->logPresent) return;
  OrvaLogRing *r = &pOrva->logRing;
  MM_CriticalSection_Enter(r->logLock);
  give_back(r);
  MM_CriticalSection_Leave(r->logLock);
}

}  // extern "C"
