/* The log ring: ten buffers in memory shared with the application processor, one frame's log
 * packet each. A buffer is the writer's while free, a queued event's once pushed with it, and
 * the client's from the fetch of that event until its next fetch. Buffers are taken and given
 * back in ring order, so the free ones always start at the write index. */
#include <cstring>

#include "MMOSAL.h"
#include "calyx_shmem.h"
#include "orva_handle.h"
#include "orva_internal.h"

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

}  // namespace

extern "C" {

uint8_t orva_getLogPktSize(const OrvaLogPktSizeParams *params, uint16_t *pSize) {
  MM_LOG(MM_LOG_INFO, "orva_getLogPktSize() : E");
  if (!params || !pSize) return 1;
  uint16_t lines = static_cast<uint16_t>(params->txLines + params->noiseLines);
  uint16_t image = static_cast<uint16_t>((15 + 2 * params->rxLines * lines) & 0x7FFC);
  *pSize = static_cast<uint16_t>(params->visSize + 2 * image + 1176);
  MM_LOG(MM_LOG_INFO, "orva_getLogPktSize() : X");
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
  params.visSize = static_cast<int16_t>(OrvaAlgo_GetVisualizationPktSize(pOrva));
  MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize() : AlgoPktSize : %d", params.visSize);
  uint16_t size = 0;
  if (orva_getLogPktSize(&params, &size) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_GetLogBufSize() : orva_getLogPktSize failed");
    return ORVA_FAILURE;
  }
  MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize() : LogPktSize : %d", size);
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
  r->bufCount = ORVA_LOG_BUFFER_COUNT;
  r->bufSize = (pktSize + kBufAlign - 1) / kBufAlign * kBufAlign;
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
  uint64_t offset = static_cast<uint64_t>(r->writeIdx) * r->bufSize;
  uint8_t *dest = reinterpret_cast<uint8_t *>(static_cast<uintptr_t>(r->dspAddr + offset));
  uint16_t length = 0;
  if (OrvaLog_FormPacket(pOrva, pFrame, dest, r->bufSize, &length) != 0) {
    /* No packet, no claim on the buffer: the event goes out without a log. */
    ev->logPresent = 0;
    log.leave();
    MM_LOG(MM_LOG_ERROR, "Orva_CheckAndFormLogPacket() : Unable to write logpacket!");
    return ORVA_SUCCESS;
  }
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
