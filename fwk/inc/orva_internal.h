/* Operations the framework's units call of each other and of their neighbours (the algorithm
 * adapter, the frame loop, the touch platform driver client; the AFE controller's are in
 * orva_afe_interface.h). */
#ifndef ORVA_INTERNAL_H
#define ORVA_INTERNAL_H

#include <stdint.h>

#include "orva_afe_interface.h"
#include "orva_handle.h"
#include "orva_log_packet.h"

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

/* ---- log ring and log packet (orva_data_logger) ---- */
/* Sizes are 32-bit: a frame of more than 16,383 samples still gets a ring buffer it fits. */
typedef struct OrvaLogPktSizeParams {
  int16_t txLines;
  int16_t rxLines;
  int16_t noiseLines;
  int32_t visSize; /* the library's visualisation packet size; negative: the query failed */
} OrvaLogPktSizeParams;

/* The largest packet for the panel: 0, or 1 for negative inputs or a size beyond 32 bits. */
uint8_t orva_getLogPktSize(const OrvaLogPktSizeParams *params, uint32_t *pSize);

/* What one frame's packet is made of. */
typedef struct OrvaLogPktParams {
  uint16_t rows;
  uint16_t columns;
  uint16_t frameLines; /* noise lines included */
  uint16_t frameRxLines;
  uint16_t numNoiseUnitFreqShift;
  uint32_t frameId;
  uint64_t timestamp; /* microseconds */
  const int16_t *pImage;
  const int16_t *pBaseline; /* null: no baseline item */
  uint16_t frameType;
  uint32_t visSize; /* 0: no visualisation bytes */
  const uint8_t *pAlgoLogBuf;
  const OrvaLogAfeInfo *pAfeInfo;                       /* null: no information item */
  const afe_hal_power_mode_op_pts *pPowerModeOpPts;     /* five entries; null: no power-mode items */
  const vexa_frame_output *pOutput;
} OrvaLogPktParams;

/* Writes the packet at dest, which has room bytes, and its length to *pLength: 0; 2 for a
 * record that names no output (or no image, or no visualisation bytes it counts); 1 for a
 * packet larger than room, of which nothing is written. */
uint8_t orva_writeLogPkt(uint8_t *dest, uint32_t room, const OrvaLogPktParams *params, uint32_t *pLength);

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

/* ---- touch platform driver client: 0 success, 4 failure ---- */
uint32_t touch_ardo_open_uimage(void);
uint32_t touch_vote_uimage_enter(void);
uint32_t touch_vote_uimage_exit(void);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_INTERNAL_H */
