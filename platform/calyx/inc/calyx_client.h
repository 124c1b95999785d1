/* Host side of the remote runtime for the Calyx_Touch interface: opens connections and
 * turns each method call into a scalars word and an argument array for the skeleton, as
 * the device's runtime does for a client on the application processor.
 *
 * Every method function returns the skeleton's result (the method's own result, 14 for
 * arguments that do not fit, 20 for a method outside the interface). Output scalars and
 * structures are written only on 0; a null output pointer is skipped. Output sequences are
 * written in place by the method. */
#ifndef CALYX_CLIENT_H
#define CALYX_CLIENT_H

#include <stdint.h>

#include "Calyx_Touch.h"
#include "calyx_remote.h"

#ifdef __cplusplus
extern "C" {
#endif

#define TOUCH_CLIENT_URI "Calyx_Touch"
#define TOUCH_CLIENT_LEVEL_DEFAULT 0u
#define TOUCH_CLIENT_LEVEL_SERVICE 255u

/* Opens a connection and grants it an access level (the highest level its console commands
 * run at, whatever they claim). 0 and the remote handle in *h, or non-zero. */
int touch_client_open(uint64_t *h);         /* level 0 */
int touch_client_open_service(uint64_t *h); /* level 255, for the host tools */
int touch_client_open_level(uint8_t grantedLevel, uint64_t *h);
/* Closes the connection and drops its grant. */
int touch_client_close(uint64_t h);

/* One raw call, as the runtime hands it over. */
int touch_client_invoke(uint64_t h, uint32_t scalars, remote_arg *args);

int touch_client_ORVA_OpenSys(uint64_t h, OrvaOpenParam *pOpenParam, uint32_t *ppDtf);
int touch_client_ORVA_Init(uint64_t h, uint32_t pDtf, OrvaInitParam *pInitParam);
int touch_client_ORVA_DeInit(uint64_t h, uint32_t pDtf);
int touch_client_ORVA_Start(uint64_t h, uint32_t pDtf);
int touch_client_ORVA_Stop(uint64_t h, uint32_t pDtf);
int touch_client_ORVA_GetLogBufSize(uint64_t h, uint32_t pDtf, int32_t *pBufSizeTotal);
int touch_client_ORVA_SetLogMask(uint64_t h, uint32_t pOrva, int32_t nLogMask);
int touch_client_ORVA_ToggleLogging(uint64_t h, uint32_t pDtf, uint8_t enableLogging);
int touch_client_ORVA_GetConfigProperty(uint64_t h, uint32_t pDtf, uint8_t *pConfigPkt, uint32_t capacity,
                                        uint32_t *ret);
int touch_client_ORVA_SetParams(uint64_t h, uint32_t pDtf, const uint8_t *pConfigPkt, uint32_t size,
                                uint32_t *nSubPktErrorBitmap);
int touch_client_ORVA_GetTouchEvent(uint64_t h, uint32_t pDtf, Calyx_Touch_TouchEvent *pTouchEvent,
                                    Calyx_Touch_LogInfo *pLogInfo);
int touch_client_ORVA_CloseSys(uint64_t h, uint32_t pDtf);
int touch_client_ORVA_FlushLog(uint64_t h, uint32_t pOrva, uint8_t *pLog, uint32_t capacity);
int touch_client_ORVA_DownloadFirmware(uint64_t h, uint32_t pOrva, const uint8_t *fw_image, uint32_t size);
int touch_client_ORVA_SetTTW(uint64_t h, uint32_t pDtf, uint32_t AUE_TTW_MASK);
int touch_client_ORVA_Debug_ReadAfeReg(uint64_t h, uint32_t pOrva, uint16_t nReadStartAddr, uint16_t nReadSize,
                                       uint16_t *readBuffer, uint32_t capacity);
int touch_client_ORVA_Debug_WriteAfeReg(uint64_t h, uint32_t pOrva, uint16_t nWriteStartAddr, uint16_t nWriteSize,
                                        const uint16_t *writeBuffer, uint32_t count);
/* command: commandLen bytes sent as they are (a console word needs its terminating zero). */
int touch_client_ORVA_SendCommand(uint64_t h, uint32_t pORVA, int32_t *result, const uint8_t *command,
                                  uint32_t commandLen, const int32_t *args, uint32_t argsLen, uint32_t *outputUsed,
                                  uint8_t *output, uint32_t outputLen, uint8_t accessLevel);
int touch_client_ORVA_SetInputEvent(uint64_t h, uint32_t pORVA, const OrvaInputEvent *pInputEvent);

int touch_client_AUE_OpenSys(uint64_t h, const Calyx_Touch_AueInfVer *sAueInfVer, uint32_t orvaHdl,
                             uint32_t *aueHdl);
int touch_client_AUE_CloseSys(uint64_t h, uint32_t aueHdl);
int touch_client_AUE_Init(uint64_t h, uint32_t aueHdl, const Calyx_Touch_AueInitParams *pParams);
int touch_client_AUE_DeInit(uint64_t h, uint32_t aueHdl);
int touch_client_AUE_GetEvent(uint64_t h, uint32_t aueHdl, uint32_t nUcId, uint32_t *pUcId, uint8_t *pAueEvent,
                              uint32_t capacity, Calyx_Touch_BufInfo *pBufInfo);
int touch_client_AUE_FlushBuffer(uint64_t h, uint8_t *pBuf, uint32_t capacity);
int touch_client_AUE_UcInit(uint64_t h, uint32_t nUcId, uint32_t aueHdl, const uint8_t *pConfigPkt, uint32_t size,
                            uint32_t *ppUcHdl);
int touch_client_AUE_UcDeInit(uint64_t h, uint32_t ucHdl);
int touch_client_AUE_UcGetModelInfo(uint64_t h, uint32_t ucHdl, uint32_t *modelSize, uint32_t *modelCnt,
                                    uint64_t *modelBufferAddr);
int touch_client_AUE_UcSetModel(uint64_t h, uint32_t ucHdl, const uint8_t *pModelBuffer, uint32_t size,
                                uint32_t modelCnt);
int touch_client_AUE_UcStartDetect(uint64_t h, uint32_t ucHdl);
int touch_client_AUE_UcStopDetect(uint64_t h, uint32_t ucHdl);
int touch_client_AUE_UcSetParam(uint64_t h, uint32_t ucHdl, const uint8_t *pConfigPkt, uint32_t size);
int touch_client_AUE_UcAddSymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pTrngData, uint32_t size,
                                 uint32_t *pSymbolId, uint8_t *pModelBuffer, uint32_t capacity);
int touch_client_AUE_UcStartTrng(uint64_t h, uint32_t ucHdl);
int touch_client_AUE_UcStopTrng(uint64_t h, uint32_t ucHdl);
int touch_client_AUE_UcResetTrng(uint64_t h, uint32_t ucHdl);
int touch_client_AUE_UcDelSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId, uint8_t *pModelBuffer,
                                 uint32_t capacity);
int touch_client_AUE_UcDisableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId);
int touch_client_AUE_UcEnableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId);
int touch_client_AUE_UcTrySymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pDetectData, uint32_t size,
                                 uint32_t *pSymbolId);

#ifdef __cplusplus
}
#endif

#endif /* CALYX_CLIENT_H */
