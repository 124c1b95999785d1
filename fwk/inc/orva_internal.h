/* Operations the framework's units call of each other and of their neighbours (the algorithm
 * adapter, the frame loop, the touch platform driver client; the AFE controller's are in
 * orva_afe_interface.h). */
#ifndef ORVA_INTERNAL_H
#define ORVA_INTERNAL_H

#include <stdint.h>

#include "orva_afe_interface.h"
#include "orva_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- algorithm adapter (OrvaAlgo_): 0 success, 1 failure ---- */
uint8_t OrvaAlgo_Init(OrvaHandle *pOrva);
uint8_t OrvaAlgo_DeInit(OrvaHandle *pOrva);
uint8_t OrvaAlgo_Reset(OrvaHandle *pOrva);
uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *pOrva);
uint8_t OrvaAlgo_SetLogMask(OrvaHandle *pOrva, uint32_t mask);
/* Loads the touch-processing sub-packet into the handle's record (under the state lock). */
uint8_t OrvaAlgo_SetConfig(OrvaHandle *pOrva, const uint8_t *payload, uint32_t length);
/* Hands the handle's record to the library: vexa_set_config, or vexa_init without one. */
uint8_t OrvaAlgo_SetParams(OrvaHandle *pOrva);

/* ---- frame thread (orva_thread) ---- */
/* Thread entry: 1 for a null handle, 0 when the thread ends. */
uint32_t OrvaThread_Func(OrvaHandle *pOrva);
/* One pass of the frame loop. */
uint8_t OrvaThread_ExecuteGetFrame(OrvaHandle *pOrva);
/* Hands the registered frame-data callback one record built from the event in progress:
 * 0 with no callback or a callback that returned 0, 1 otherwise. */
uint32_t OrvaThread_ExecuteCallback(OrvaHandle *pOrva);
int32_t OrvaThread_HasWork(OrvaHandle *pOrva);
void OrvaThread_FlushFrames(OrvaHandle *pOrva);
uint32_t OrvaThread_AFE_data_to_ORVA(void);

/* ---- touch event component (orva_api) ---- */
uint8_t Orva_TouchEventComponentInit(OrvaHandle *pOrva);
uint8_t Orva_TouchEventComponentDeInit(OrvaHandle *pOrva);

/* ---- log ring (orva_data_logger) ---- */
typedef struct OrvaLogPktSizeParams {
  int16_t txLines;
  int16_t rxLines;
  int16_t noiseLines;
  int16_t visSize;
} OrvaLogPktSizeParams;

uint8_t orva_getLogPktSize(const OrvaLogPktSizeParams *params, uint16_t *pSize);
void Orva_AllocateLogBuffers(OrvaHandle *pOrva);
void Orva_FreeLogBuffers(OrvaHandle *pOrva);
/* Writes the frame's packet into the next free ring buffer when logging is on and marks the
 * event in progress (frame thread, under the log lock). */
uint8_t Orva_CheckAndFormLogPacket(OrvaHandle *pOrva, struct afe_hal_frame *pFrame);
/* After a successful push of the event in progress: its buffer now belongs to the event. */
void Orva_CommitLogBuffer(OrvaHandle *pOrva, const OrvaTouchEventRecord *pPushed);
/* A fetch hands the previously fetched event's buffer back to the ring. */
void Orva_ReturnFetchedLogBuffer(OrvaHandle *pOrva);
/* Remembers whether the event just fetched carries a buffer. */
void Orva_NoteFetchedLog(OrvaHandle *pOrva, uint8_t logPresent);
/* A queued event discarded unfetched hands its buffer back. */
void Orva_ReturnLogBufferOf(OrvaHandle *pOrva, const OrvaTouchEventRecord *pDiscarded);
/* Forms one frame's packet at dest (room bytes); 0 and *pLength on success. */
uint8_t OrvaLog_FormPacket(OrvaHandle *pOrva, struct afe_hal_frame *pFrame, uint8_t *dest,
                           uint32_t room, uint16_t *pLength);

/* ---- touch platform driver client: 0 success, 4 failure ---- */
uint32_t touch_ardo_open_uimage(void);
uint32_t touch_vote_uimage_enter(void);
uint32_t touch_vote_uimage_exit(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_INTERNAL_H */
