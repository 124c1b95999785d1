// Remote methods open, close and ORVA_: thin adapters over the framework. The client holds
// the framework handle as an opaque id bound to its connection; an id that is unknown,
// closed or another connection's reaches the framework as a null handle.
#include <climits>
#include <cstring>

#include "Calyx_Touch.h"
#include "MMDebug.h"
#include "calyx_grant.h"
#include "pym.h"
#include "touch_driver_stub.h"
#include "touch_handle.h"

namespace {

const char kBuildTarget[] = "revo-6143";
const uint32_t kHeapGrowStep = 4096;

// Looks up a framework object by id, kind and connection. The adapters don't test the result: a
// null goes straight on to the Orva_ call, and that call's status decides the reply.
OrvaHandle *framework(uint64_t h, uint32_t id) {
  return static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, id, h));
}

}  // namespace

extern "C" int Calyx_Touch_open(const char *uri, uint64_t *handle) {
  (void)uri;
  PYM_mem_set_grow_size(kHeapGrowStep);
  MM_LOG(MM_LOG_INFO, "Loading %s skel", kBuildTarget);
  // Each connection gets its own id: framework handles are bound to it.
  *handle = touch_conn_new_id();
  return 0;
}

extern "C" int Calyx_Touch_close(uint64_t handle) {
  (void)handle;
  MM_LOG(MM_LOG_INFO, "Closing %s skel", kBuildTarget);
  return 0;
}

// Opens a framework instance and hands the client an id for it. *ppDtf is written only when both
// the open and the registration succeed, so on a reply of 1 the client must not use it.
extern "C" int Calyx_Touch_ORVA_OpenSys(uint64_t h, OrvaOpenParam *pOpenParam, uint32_t *ppDtf) {
  int result = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Open: Enter");
  OrvaHandle *orva = nullptr;
  if (Orva_Open(pOpenParam, &orva) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_Open failed");
    result = 1;
  } else {
    // Binds the new object to connection h. An id of 0 means that no entry was made, for instance
    // because the table is full.
    uint32_t id = touch_handle_add(TOUCH_HANDLE_FWK, orva, h);
    if (id == 0) {
      MM_LOG(MM_LOG_ERROR, "Calyx_Touch_ORVA_Open: no free handle");
      // Without an id the client could never name this instance again, so it has to be closed here
      // or it would stay open for good.
      Orva_Close(orva);
      result = 1;
    } else {
      *ppDtf = id;
    }
  }
  // The condition keeps the log from reading *ppDtf on the failure paths, where nothing has been
  // stored in it.
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Open: Exit with ORVA handle 0x%x", result == 0 ? *ppDtf : 0u);
  return result;
}

// Closes the framework object first and drops the id only if that worked. After a failed close the
// id stays valid, so the client can try again.
extern "C" int Calyx_Touch_ORVA_CloseSys(uint64_t h, uint32_t pDtf) {
  int result = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Close E");
  if (Orva_Close(framework(h, pDtf)) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_Close failed");
    result = 1;
  } else {
    touch_handle_remove(TOUCH_HANDLE_FWK, pDtf, h);
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Close X");
  return result;
}

// Any framework status other than ORVA_SUCCESS is folded into 1, so the client learns that the
// call failed but not why; the exact status is not logged either.
extern "C" int Calyx_Touch_ORVA_Init(uint64_t h, uint32_t pDtf, OrvaInitParam *pInitParam) {
  int result = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Init E");
  if (Orva_Init(framework(h, pDtf), pInitParam) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_Init failed");
    result = 1;
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Init X");
  return result;
}

// Leaves the id in the handle table: the instance can still be named afterwards, and it takes
// Calyx_Touch_ORVA_CloseSys to release the id.
extern "C" int Calyx_Touch_ORVA_DeInit(uint64_t h, uint32_t pDtf) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_DeInit E");
  if (Orva_DeInit(framework(h, pDtf)) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_DeInit failed");
    return 1;
  }
  return 0;
}

extern "C" int Calyx_Touch_ORVA_Start(uint64_t h, uint32_t pDtf) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Start called");
  if (Orva_Start(framework(h, pDtf)) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_Start failed");
    return 1;
  }
  return 0;
}

extern "C" int Calyx_Touch_ORVA_Stop(uint64_t h, uint32_t pDtf) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Stop called");
  // Sent before the handle is looked up, so the trace marks the arrival of the request even when
  // the stop then fails. The ID in it is a constant 0.
  touch_skarn_send_data("ORVA_STOP_CMD_RECEIVED: ENTER; ID : %d", 0);
  if (Orva_Stop(framework(h, pDtf)) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_Stop failed");
    return 1;
  }
  return 0;
}

extern "C" int Calyx_Touch_ORVA_SetParams(uint64_t h, uint32_t pDtf, const Calyx_Touch_ByteSeq *pConfigProp,
                                          uint32_t *nSubPktErrorBitmap) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SetParams called");
  // The view lives on this stack frame, so the pointer to it is good only until Orva_SetParams
  // returns.
  const OrvaConfigProp config = {pConfigProp->data, pConfigProp->dataLen};
  if (Orva_SetParams(framework(h, pDtf), &config, nSubPktErrorBitmap) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_SetParams failed");
    return 1;
  }
  return 0;
}

// Answers with a framework status instead of the usual 1 and leaves both output arguments
// untouched.
extern "C" int Calyx_Touch_ORVA_GetConfigProperty(uint64_t, uint32_t, Calyx_Touch_ByteSeq *, uint32_t *) {
  return ORVA_CMD_NOT_FOUND;
}

extern "C" int Calyx_Touch_ORVA_GetLogBufSize(uint64_t h, uint32_t pDtf, int32_t *pBufSizeTotal) {
  int result = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_GetLogBufSize called");
  // The framework fills an unsigned value while the client's is signed, hence the local and the
  // cast. On failure *pBufSizeTotal keeps what it held before.
  uint32_t size = 0;
  if (Orva_GetLogBufSize(framework(h, pDtf), &size) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_GetLogBufSize failed");
    result = 1;
  } else {
    *pBufSizeTotal = static_cast<int32_t>(size);
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_GetLogBufSize returned");
  return result;
}

extern "C" int Calyx_Touch_ORVA_SetLogMask(uint64_t h, uint32_t pOrva, int32_t nLogMask) {
  int result = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SetLogMask called");
  // The cast keeps the bit pattern, so a client can pass -1 to set all 32 mask bits (0xFFFFFFFF).
  if (Orva_SetLogMask(framework(h, pOrva), static_cast<uint32_t>(nLogMask)) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_SetLogMask failed");
    result = 1;
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SetLogMask returned %d", result);
  return result;
}

extern "C" int Calyx_Touch_ORVA_ToggleLogging(uint64_t h, uint32_t pDtf, uint8_t enableLogging) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_ToggleLogging E: Called with flag %d", enableLogging);
  if (Orva_ToggleLogging(framework(h, pDtf), enableLogging) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[Calyx_Touch_ORVA_ToggleLogging]: Orva_ToggleLogging() failed!");
    return 1;
  }
  MM_LOG(MM_LOG_INFO, "[Calyx_Touch_ORVA_ToggleLogging]: X");
  return 0;
}

extern "C" int Calyx_Touch_ORVA_FlushLog(uint64_t, uint32_t, Calyx_Touch_ByteSeq *) { return 0; }

// Fetches one event into a local record and copies it out only on success. ORVA_EXIT is passed
// through as its own code, so that a client's event loop can tell the end of the stream from a
// failure, which is reported as 1.
extern "C" int Calyx_Touch_ORVA_GetTouchEvent(uint64_t h, uint32_t pDtf, Calyx_Touch_TouchEvent *pTouchEvent,
                                              Calyx_Touch_LogInfo *pLogInfo) {
  OrvaTouchEventRecord record;
  // Clears padding as well as fields, so whatever the framework leaves unset reaches the client as
  // zero and not as old stack contents.
  std::memset(&record, 0, sizeof record);
  uint8_t status = Orva_GetTouchEvent(framework(h, pDtf), &record);
  if (status == ORVA_EXIT) {
    MM_LOG(MM_LOG_INFO, "Orva_GetTouchEvent returned EXIT");
    return ORVA_EXIT;
  }
  if (status != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "Orva_GetTouchEvent returned Failure");
    return 1;
  }
  // pLogInfo is written only when the record carries a log. The client has to look at
  // sLogInfoPresent first, since otherwise the structure holds whatever it held before the call.
  if (record.logPresent) {
    pLogInfo->nLogBufferAppsAddr = record.logAddress;
    pLogInfo->nLogBufferSize = record.logSize;
  }
  pTouchEvent->sLogInfoPresent = record.logPresent;
  // The size is that of the framework's event, so sTouchEvent must have the same layout and be at
  // least as large. Change the two types together.
  std::memcpy(&pTouchEvent->sTouchEvent, &record.event, sizeof record.event);
  touch_skarn_send_data("ORVA_GET_TOUCH_EVENT: EXIT; ID : %d", static_cast<int32_t>(record.event.frameID));
  return 0;
}

extern "C" int Calyx_Touch_ORVA_SetTTW(uint64_t h, uint32_t pDtf, uint32_t AUE_TTW_MASK) {
  int result = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SetTTW E");
  // Only the low eight bits of the mask go on: 0x1FF arrives as 0xFF, and 0x100 as 0.
  if (Orva_SetTTW(framework(h, pDtf), static_cast<uint16_t>(AUE_TTW_MASK & 0xFFu)) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "Orva_SetTTW failed");
    result = 1;
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SetTTW X");
  return result;
}

// The AFE behind the next three does nothing on this system: a client must not take the
// call as done, so they report failure whatever the framework answers.
extern "C" int Calyx_Touch_ORVA_DownloadFirmware(uint64_t h, uint32_t pOrva, const uint8_t *fw_image,
                                                 uint32_t fw_imageLen) {
  static const char kName[] = "Calyx_Touch_ORVA_DownloadFirmware";
  MM_LOG(MM_LOG_INFO, "%s: received with image addr %p, size:%x", kName, static_cast<const void *>(fw_image),
         fw_imageLen);
  const OrvaFwImage image = {fw_image, fw_imageLen};
  Orva_MaxQFirmwareDownload(framework(h, pOrva), &image);
  MM_LOG(MM_LOG_ERROR, "%s: failed!", kName);
  return 1;
}

extern "C" int Calyx_Touch_ORVA_Debug_ReadAfeReg(uint64_t h, uint32_t pOrva, uint16_t nReadStartAddr,
                                                 uint16_t nReadSize, uint16_t *readBuffer, uint32_t readBufferLen) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Debug_ReadAfeReg E");
  // A request that exactly fills the buffer passes: size 8 with length 8 goes through, size 9 is
  // refused before the framework is called.
  if (nReadSize > readBufferLen) {
    MM_LOG(MM_LOG_ERROR, "Read buffer not enough size. ReadSize:%d, BufferSize:%d", nReadSize,
           static_cast<int>(readBufferLen));
  } else {
    Orva_Debug_ReadAfeReg(framework(h, pOrva), nReadStartAddr, nReadSize, readBuffer);
    // Logged after each call that gets this far, in line with the fixed failure reply; it says
    // nothing about the framework's own status.
    MM_LOG(MM_LOG_ERROR, "Orva_Debug_ReadAfeReg failed");
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Debug_ReadAfeReg X with ret %d", 1);
  return 1;
}

extern "C" int Calyx_Touch_ORVA_Debug_WriteAfeReg(uint64_t h, uint32_t pOrva, uint16_t nWriteStartAddr,
                                                  uint16_t nWriteSize, const uint16_t *writeBuffer,
                                                  uint32_t writeBufferLen) {
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Debug_WriteAfeReg E");
  // The same bound as for reading, here so that the framework is not asked to take more from
  // writeBuffer than the client sent.
  if (nWriteSize > writeBufferLen) {
    MM_LOG(MM_LOG_ERROR, "Write buffer not enough size. WriteSize:%d, BufferSize:%d", nWriteSize,
           static_cast<int>(writeBufferLen));
  } else {
    Orva_Debug_WriteAfeReg(framework(h, pOrva), nWriteStartAddr, nWriteSize, writeBuffer);
    MM_LOG(MM_LOG_ERROR, "Orva_Debug_WriteAfeReg failed");
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_Debug_WriteAfeReg X");
  return 1;
}

// Runs a console command in two steps: the text must contain a terminator, then the access level
// is capped and the framework executes it. A command refused by the first step leaves result,
// outputUsed and output untouched, so the client must check the return value before reading them.
extern "C" int Calyx_Touch_ORVA_SendCommand(uint64_t h, uint32_t pORVA, int32_t *result, const uint8_t *command,
                                            uint32_t commandLen, const int32_t *args, uint32_t argsLen,
                                            uint32_t *outputUsed, uint8_t *output, uint32_t outputLen,
                                            uint8_t accessLevel) {
  static const char kName[] = "Calyx_Touch_ORVA_SendCommand";
  int ret = 0;
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SendCommand E");
  // With a zero length the command pointer is not used at all; the literal only serves the log
  // line, and the check below refuses the call.
  const char *text = commandLen ? reinterpret_cast<const char *>(command) : "";
  // The precision of %.*s is an int, and a negative one counts as absent, which would let the
  // print run past the buffer. A length of 0x80000000 is therefore shown as 2147483647.
  const int shown = commandLen > INT_MAX ? INT_MAX : static_cast<int>(commandLen);
  MM_LOG(MM_LOG_INFO, "%s: command: %.*s, length = %d", kName, shown, text, shown);
  // The length is tested first, then the terminator is searched within commandLen only. The four
  // bytes of "stop" alone are refused; the same text sent with its zero byte, length 5, passes.
  if (commandLen == 0 || std::memchr(command, 0, commandLen) == nullptr) {
    // The console compares up to the terminator: without one it would read past the buffer.
    MM_LOG(MM_LOG_ERROR, "%s: command is not terminated", kName);
    ret = 1;
  } else {
    // The caller's claim counts only up to the level its connection was granted.
    const uint8_t granted = calyx_conn_granted_level(h);
    // Takes the lower of the two: a claim of 3 on a connection granted 1 runs at 1, while a claim
    // of 0 with 2 granted stays at 0.
    const uint8_t level = accessLevel < granted ? accessLevel : granted;
    if (Orva_HandleCommand(framework(h, pORVA), result, text, commandLen, args,
                           argsLen, reinterpret_cast<char *>(output), outputLen, outputUsed,
                           level) != ORVA_SUCCESS) {
      MM_LOG(MM_LOG_ERROR, "Orva_HandleCommand failed");
      ret = 1;
    }
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_ORVA_SendCommand X");
  return ret;
}

// Hands the client's event to the framework as it came, without looking into it; the reply is 0 or
// 1 like that of the other adapters.
extern "C" int Calyx_Touch_ORVA_SetInputEvent(uint64_t h, uint32_t pORVA, const OrvaInputEvent *pInputEvent) {
  static const char kName[] = "Calyx_Touch_ORVA_SetInputEvent";
  int result = 0;
  MM_LOG(MM_LOG_INFO, "%s: E", kName);
  if (Orva_SetInputEvent(framework(h, pORVA), pInputEvent) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "%s: failed", kName);
    result = 1;
  }
  MM_LOG(MM_LOG_INFO, "%s: X (%d)", kName, result);
  return result;
}
