/* The Calyx_Touch remote interface: its skeleton entry point, its descriptor, the records
 * that cross it and the 42 method implementations the skeleton calls. */
#ifndef CALYX_TOUCH_H
#define CALYX_TOUCH_H

#include <stdint.h>

#include "calyx_remote.h"
#include "orva_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Method numbers. */
enum {
  /* The values follow from the order of the list and are what a caller sends, so a new method
     belongs just before the count. Inserting one in the middle would renumber everything after it. */
  CALYX_TOUCH_open = 0,
  CALYX_TOUCH_close,
  CALYX_TOUCH_ORVA_OpenSys,
  CALYX_TOUCH_ORVA_Init,
  CALYX_TOUCH_ORVA_DeInit,
  CALYX_TOUCH_ORVA_Start,
  CALYX_TOUCH_ORVA_Stop,
  CALYX_TOUCH_ORVA_GetLogBufSize,
  CALYX_TOUCH_ORVA_SetLogMask,
  CALYX_TOUCH_ORVA_ToggleLogging,
  CALYX_TOUCH_ORVA_GetConfigProperty,
  CALYX_TOUCH_ORVA_SetParams,
  CALYX_TOUCH_ORVA_GetTouchEvent,
  CALYX_TOUCH_ORVA_CloseSys,
  CALYX_TOUCH_ORVA_FlushLog,
  CALYX_TOUCH_ORVA_DownloadFirmware,
  CALYX_TOUCH_ORVA_SetTTW,
  CALYX_TOUCH_ORVA_Debug_ReadAfeReg,
  CALYX_TOUCH_ORVA_Debug_WriteAfeReg,
  CALYX_TOUCH_ORVA_SendCommand,
  CALYX_TOUCH_ORVA_SetInputEvent,
  CALYX_TOUCH_AUE_OpenSys,
  CALYX_TOUCH_AUE_CloseSys,
  CALYX_TOUCH_AUE_Init,
  CALYX_TOUCH_AUE_DeInit,
  CALYX_TOUCH_AUE_GetEvent,
  CALYX_TOUCH_AUE_FlushBuffer,
  CALYX_TOUCH_AUE_UcInit,
  CALYX_TOUCH_AUE_UcDeInit,
  CALYX_TOUCH_AUE_UcGetModelInfo,
  CALYX_TOUCH_AUE_UcSetModel,
  CALYX_TOUCH_AUE_UcStartDetect, /* 31: first extended method */
  CALYX_TOUCH_AUE_UcStopDetect,
  CALYX_TOUCH_AUE_UcSetParam,
  CALYX_TOUCH_AUE_UcAddSymbol,
  CALYX_TOUCH_AUE_UcStartTrng,
  CALYX_TOUCH_AUE_UcStopTrng,
  CALYX_TOUCH_AUE_UcResetTrng,
  CALYX_TOUCH_AUE_UcDelSymbol,
  CALYX_TOUCH_AUE_UcDisableSymbol,
  CALYX_TOUCH_AUE_UcEnableSymbol,
  CALYX_TOUCH_AUE_UcTrySymbol,
  /* Stays last so that it equals the number of methods: the highest one,
     CALYX_TOUCH_AUE_UcTrySymbol, is 41. */
  CALYX_TOUCH_METHOD_COUNT /* 42 */
};

/* ---- records that cross the interface ----
 * pOpenParam and pInitParam are OrvaOpenParam and OrvaInitParam, pInputEvent is
 * OrvaInputEvent, and pTouchEvent holds an sTouchEvent (orva_api.h). */

/* A structure that holds one sequence of bytes (pConfigProp, pLogInfo of ORVA_FlushLog,
 * pParams of AUE_UcInit and AUE_UcSetParam): the skeleton hands over a pointer into the
 * data buffer and the element count. */
typedef struct {
  /* Borrowed: it points into the call's buffer, so an implementation that needs the bytes after
     returning must copy them. */
  uint8_t *data;
  uint32_t dataLen;
} Calyx_Touch_ByteSeq;

/* pTouchEvent of ORVA_GetTouchEvent: 1,852 bytes. */
typedef struct {
  /* One byte, three bytes of padding and an event of 1,848 bytes add up to the 1,852 of the whole
     record. */
  uint8_t sLogInfoPresent;
  /* Explicit padding keeps the event on a 4-byte boundary without leaving the gap to the compiler. */
  uint8_t align[3];
  sTouchEvent sTouchEvent;
} Calyx_Touch_TouchEvent;

/* pLogInfo of ORVA_GetTouchEvent: 16 bytes, 8-aligned. */
typedef struct {
  /* A fixed 64-bit field rather than a pointer, so the layout does not depend on the pointer size
     of either side. */
  uint64_t nLogBufferAppsAddr;
  uint32_t nLogBufferSize;
  /* Fills 8 + 4 bytes up to 16, a multiple of the record's 8-byte alignment. */
  uint32_t align;
} Calyx_Touch_LogInfo;

/* sAueInfVer: 8 bytes. */
typedef struct {
  int32_t major;
  int32_t minor;
} Calyx_Touch_AueInfVer;

/* pParams of AUE_Init: 8 bytes. */
typedef struct {
  /* Signed here, but Calyx_Touch_AUE_Init casts both counts to uint32_t for the engine, so a
     negative count arrives there as a very large one. */
  int32_t numTxLine;
  int32_t numRxLine;
} Calyx_Touch_AueInitParams;

/* pBufInfo of AUE_GetEvent: 16 bytes, 8-aligned. */
typedef struct {
  /* Filled by Calyx_Touch_AUE_GetEvent with the address and size of the user case's buffer, and
     only when an event was delivered. */
  uint64_t nBufferAppsAddr;
  uint32_t nBufferSize;
  uint32_t align;
} Calyx_Touch_BufInfo;

/* Layout sizes of the primary buffers. */
#define CALYX_TOUCH_TOUCH_EVENT_SIZE 1852u
/* The log record starts at 1856 and takes 16 bytes, which gives 1872. */
#define CALYX_TOUCH_GET_TOUCH_EVENT_OUT_SIZE 1872u
/* The event ends at 1852, and the next multiple of 8 is 1856, as the log record's 64-bit address
   requires. A change to the event's size must be carried through all three values. */
#define CALYX_TOUCH_LOG_INFO_OFFSET 1856u

/* ---- skeleton ---- */

/* Entry point of every remote call. Returns the implementation's result, 14 when the
 * arguments do not fit the method, 20 when the method number is outside the interface. */
int Calyx_Touch_skel_invoke(uint64_t remoteHandle, uint32_t scalars, remote_arg *args);

/* Descriptor of the interface: 42 methods, no interface ids. */
extern const slim_interface Calyx_Touch_slim;

/* ---- implementations called by the skeleton ---- */

int Calyx_Touch_open(const char *uri, uint64_t *handle);
int Calyx_Touch_close(uint64_t handle);

/* ppDtf receives a 32-bit id, not an address; the later framework methods take it back as pDtf or
   pOrva. */
int Calyx_Touch_ORVA_OpenSys(uint64_t h, OrvaOpenParam *pOpenParam, uint32_t *ppDtf);
int Calyx_Touch_ORVA_Init(uint64_t h, uint32_t pDtf, OrvaInitParam *pInitParam);
int Calyx_Touch_ORVA_DeInit(uint64_t h, uint32_t pDtf);
int Calyx_Touch_ORVA_Start(uint64_t h, uint32_t pDtf);
int Calyx_Touch_ORVA_Stop(uint64_t h, uint32_t pDtf);
int Calyx_Touch_ORVA_GetLogBufSize(uint64_t h, uint32_t pDtf, int32_t *pBufSizeTotal);
int Calyx_Touch_ORVA_SetLogMask(uint64_t h, uint32_t pOrva, int32_t nLogMask);
int Calyx_Touch_ORVA_ToggleLogging(uint64_t h, uint32_t pDtf, uint8_t enableLogging);
int Calyx_Touch_ORVA_GetConfigProperty(uint64_t h, uint32_t pDtf, Calyx_Touch_ByteSeq *pConfigProp,
                                       uint32_t *ret);
/* The sequence is const here because it is input, whereas ORVA_GetConfigProperty takes one that it
   may change. */
int Calyx_Touch_ORVA_SetParams(uint64_t h, uint32_t pDtf, const Calyx_Touch_ByteSeq *pConfigProp,
                               uint32_t *nSubPktErrorBitmap);
int Calyx_Touch_ORVA_GetTouchEvent(uint64_t h, uint32_t pDtf, Calyx_Touch_TouchEvent *pTouchEvent,
                                   Calyx_Touch_LogInfo *pLogInfo);
int Calyx_Touch_ORVA_CloseSys(uint64_t h, uint32_t pDtf);
int Calyx_Touch_ORVA_FlushLog(uint64_t h, uint32_t pOrva, Calyx_Touch_ByteSeq *pLogInfo);
/* An array parameter is followed by its own Len parameter, a pattern that the other methods with
   buffers share. */
int Calyx_Touch_ORVA_DownloadFirmware(uint64_t h, uint32_t pOrva, const uint8_t *fw_image,
                                      uint32_t fw_imageLen);
int Calyx_Touch_ORVA_SetTTW(uint64_t h, uint32_t pDtf, uint32_t AUE_TTW_MASK);
int Calyx_Touch_ORVA_Debug_ReadAfeReg(uint64_t h, uint32_t pOrva, uint16_t nReadStartAddr,
                                      uint16_t nReadSize, uint16_t *readBuffer,
                                      uint32_t readBufferLen);
int Calyx_Touch_ORVA_Debug_WriteAfeReg(uint64_t h, uint32_t pOrva, uint16_t nWriteStartAddr,
                                       uint16_t nWriteSize, const uint16_t *writeBuffer,
                                       uint32_t writeBufferLen);
int Calyx_Touch_ORVA_SendCommand(uint64_t h, uint32_t pORVA, int32_t *result, const uint8_t *command,
                                 uint32_t commandLen, const int32_t *args, uint32_t argsLen,
                                 uint32_t *outputUsed, uint8_t *output, uint32_t outputLen,
                                 uint8_t accessLevel);
int Calyx_Touch_ORVA_SetInputEvent(uint64_t h, uint32_t pORVA, const OrvaInputEvent *pInputEvent);

/* orvaHdl must be a live framework id of the same connection. aueHdl is written only on success. */
int Calyx_Touch_AUE_OpenSys(uint64_t h, const Calyx_Touch_AueInfVer *sAueInfVer, uint32_t orvaHdl,
                            uint32_t *aueHdl);
/* The engine's id is withdrawn before the shutdown begins, so it must not be used again whatever
   the result. */
int Calyx_Touch_AUE_CloseSys(uint64_t h, uint32_t aueHdl);
int Calyx_Touch_AUE_Init(uint64_t h, uint32_t aueHdl, const Calyx_Touch_AueInitParams *pParams);
int Calyx_Touch_AUE_DeInit(uint64_t h, uint32_t aueHdl);
/* pAueEventLen must be at least the event size of user case nUcId; otherwise the call fails and
   the event remains queued. */
int Calyx_Touch_AUE_GetEvent(uint64_t h, uint32_t aueHdl, uint32_t nUcId, uint32_t *pUcId,
                             uint8_t *pAueEvent, uint32_t pAueEventLen, Calyx_Touch_BufInfo *pBufInfo);
/* The implementation logs the buffer and its length and leaves the contents alone. */
int Calyx_Touch_AUE_FlushBuffer(uint64_t h, uint8_t *pBuf, uint32_t pBufLen);
/* The user case number comes before the engine handle, the reverse of AUE_GetEvent. Both are
   uint32_t, so swapped arguments would compile unnoticed. Returns 4 when the user case's buffer
   cannot be entered. */
int Calyx_Touch_AUE_UcInit(uint64_t h, uint32_t nUcId, uint32_t aueHdl, const Calyx_Touch_ByteSeq *pParams,
                           uint32_t *ppUcHdl);
int Calyx_Touch_AUE_UcDeInit(uint64_t h, uint32_t ucHdl);
/* Also allocates the model buffer, so it has to precede AUE_UcSetModel, which looks that buffer
   up. Returns 4 when the allocation fails. */
int Calyx_Touch_AUE_UcGetModelInfo(uint64_t h, uint32_t ucHdl, uint32_t *modelSize, uint32_t *modelCnt,
                                   uint64_t *modelBufferAddr);
/* The implementation does not read pModelBuffer or its length; the model is taken from the buffer
   that belongs to ucHdl. */
int Calyx_Touch_AUE_UcSetModel(uint64_t h, uint32_t ucHdl, const uint8_t *pModelBuffer,
                               uint32_t pModelBufferLen, uint32_t modelCnt);
int Calyx_Touch_AUE_UcStartDetect(uint64_t h, uint32_t ucHdl);
int Calyx_Touch_AUE_UcStopDetect(uint64_t h, uint32_t ucHdl);
int Calyx_Touch_AUE_UcSetParam(uint64_t h, uint32_t ucHdl, const Calyx_Touch_ByteSeq *pParams);
/* pTrngData begins with a 32-bit sample count that sets how much of it is used. pModelBuffer and
   its length are not read. */
int Calyx_Touch_AUE_UcAddSymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pTrngData, uint32_t pTrngDataLen,
                                uint32_t *pSymbolId, uint8_t *pModelBuffer, uint32_t pModelBufferLen);
int Calyx_Touch_AUE_UcStartTrng(uint64_t h, uint32_t ucHdl);
int Calyx_Touch_AUE_UcStopTrng(uint64_t h, uint32_t ucHdl);
int Calyx_Touch_AUE_UcResetTrng(uint64_t h, uint32_t ucHdl);
/* As in AUE_UcAddSymbol, the model buffer arguments play no part in the implementation. */
int Calyx_Touch_AUE_UcDelSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId, uint8_t *pModelBuffer,
                                uint32_t pModelBufferLen);
int Calyx_Touch_AUE_UcDisableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId);
int Calyx_Touch_AUE_UcEnableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId);
/* pDetectData must hold one complete stroke record, which is copied before the engine sees it. */
int Calyx_Touch_AUE_UcTrySymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pDetectData,
                                uint32_t pDetectDataLen, uint32_t *pSymbolId);

#ifdef __cplusplus
}
#endif

#endif /* CALYX_TOUCH_H */
