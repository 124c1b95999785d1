/* Operations the framework's units call of each other and of their neighbours (the algorithm
 * adapter, the frame loop and its branches; the AFE controller's are in orva_afe_interface.h,
 * the touch platform driver client's in touch_driver_stub.h). */
#ifndef ORVA_INTERNAL_H
#define ORVA_INTERNAL_H

#include <stdint.h>

#include "orva_afe_interface.h"
#include "orva_handle.h"
#include "orva_log_packet.h"
#include "touch_driver_stub.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- algorithm adapter (OrvaAlgo_): 0 success, 1 failure ---- */
/* Writes the AFE's hardware words into the handle's record, creates the library and its
 * buffers; a failure leaves nothing allocated. */
uint8_t OrvaAlgo_Init(OrvaHandle *pOrva);
/* Destroys the library and frees its buffers; a failed destroy keeps both for a retry. */
uint8_t OrvaAlgo_DeInit(OrvaHandle *pOrva);
/* One frame through the library (frame thread, frame-boundary lock): always 0. */
uint8_t OrvaAlgo_ProcessFrame(OrvaHandle *pOrva);
/* The library's output as the client sees it: 0, or 2 for a null pointer. */
uint8_t OrvaAlgo_CopyTouchOutput(const vexa_frame_output *src, sTouchOutput *dst);
uint8_t OrvaAlgo_Suspend(OrvaHandle *pOrva);
/* seed: the idle baseline to start from, or null. */
uint8_t OrvaAlgo_Resume(OrvaHandle *pOrva, int16_t *seed);
uint8_t OrvaAlgo_Reset(OrvaHandle *pOrva);
uint8_t OrvaAlgo_Restart(OrvaHandle *pOrva, uint32_t value);
/* The visualisation packet's size in bytes; 0 without a library. */
uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *pOrva);
/* Stores the mask and hands it to the library: 0, or 255 when the library refused it. */
uint8_t OrvaAlgo_SetLogMask(OrvaHandle *pOrva, uint32_t mask);
/* Loads the touch-processing sub-packet into the handle's record (under the state lock). */
uint8_t OrvaAlgo_SetConfig(OrvaHandle *pOrva, const uint8_t *payload, uint32_t length);
/* Hands the handle's record to the library: vexa_set_config, or vexa_init without one. */
uint8_t OrvaAlgo_SetParams(OrvaHandle *pOrva);

/* ---- frame thread (orva_thread) ---- */
/* Thread entry: 1 for a null handle, 0 when the thread ends. */
uint32_t OrvaThread_Func(OrvaHandle *pOrva);
/* One pass of the frame loop: fetch, process, queue, call back, re-arm. */
uint8_t OrvaThread_ExecuteGetFrame(OrvaHandle *pOrva);
/* Hands the registered frame-data callback one record built from the event in progress:
 * 0 with no callback or a callback that returned 0, 1 otherwise. */
uint32_t OrvaThread_ExecuteCallback(OrvaHandle *pOrva);
int32_t OrvaThread_HasWork(OrvaHandle *pOrva);
void OrvaThread_FlushFrames(OrvaHandle *pOrva);
uint32_t OrvaThread_AFE_data_to_ORVA(void);

/* How a branch of the pass ends it. */
typedef enum OrvaPassEnd {
  ORVA_PASS_CONTINUE = 0, /* the frame goes on through the pass */
  ORVA_PASS_END = 1,      /* JOB_SIGNAL is raised again: the next frame is fetched */
  ORVA_PASS_STOP = 2      /* no JOB_SIGNAL: the loop waits until someone raises it */
} OrvaPassEnd;

/* Branches of the pass, called on the frame thread under the frame-boundary lock.
 * Status 8 (no response from the AFE): END or STOP. */
uint8_t OrvaThread_ExecuteESDRecovery(OrvaHandle *pOrva);
/* An inspection frame while an inspection runs: END or STOP. */
uint8_t OrvaThread_ExecuteInspectionFrame(OrvaHandle *pOrva);
/* The next three are called with the state lock held and leave it before they return. An
 * idle-kind frame in ACTIVE_IDLE: CONTINUE (the AFE woke up by itself; the frame goes on
 * to the library), END or STOP. */
uint8_t OrvaThread_ExecuteIdleFrame(OrvaHandle *pOrva);
/* A mutual frame in ACTIVE_IDLE: END. */
uint8_t OrvaThread_ExecuteUnexpectedMutualFrame(OrvaHandle *pOrva);
/* An idle-kind frame in ACTIVE_MUTUAL: END. */
uint8_t OrvaThread_ExecuteUnexpectedSelfFrame(OrvaHandle *pOrva);
/* The idle timer ran out or idle was forced (state lock held, STATE_STARTED): 0 when the
 * pass may go on, non-zero when the AFE did not move (the pass logs it and ends). */
uint8_t OrvaThread_EnterActiveIdle(OrvaHandle *pOrva);
/* Carries out the library's request for an operating point or a frequency search: 0, or 1
 * after a failure. */
uint32_t OrvaThread_ExecuteNoiseMitigation(OrvaHandle *pOrva);

/* Shared by the pass and its branches (frame thread, frame-boundary lock). */
/* Pushes the event in progress onto the client's queue; once pushed, its log buffer belongs to
 * the event, traceText (with the frame id for its %d) is sent and the client woken. A full
 * queue drops it with its log line. 0 pushed, 1 dropped. */
uint8_t OrvaThread_PushEventInProgress(OrvaHandle *pOrva, const char *traceText);
/* Takes the afe-busy lock for the frame thread to keep across passes (afeBusyHeld): waiting for
 * it, or, with wait 0, only when nobody else holds it. Remembers the operating point in effect,
 * to which a search that never ends returns. 1 when the frame thread holds the lock. */
uint8_t OrvaThread_TakeAfeBusy(OrvaHandle *pOrva, uint8_t wait);
/* Gives the afe-busy lock back when the frame thread holds it. */
void OrvaThread_ReleaseAfeBusy(OrvaHandle *pOrva);
/* Clears every flag of a search or a move in progress; no final index is kept. */
void OrvaThread_ClearSearch(struct OrvaAfe_Params *pAfe);

/* File-level state of the frame loop (one framework per process); the frame thread's own,
 * reset when it launches. */
extern uint32_t frameIdCounter;  /* frame id of the next frame that gets one */
extern uint64_t idleFrameCount;  /* consecutive frames counted toward the idle timeout */
extern uint16_t framesSinceTouch; /* touchless frames since the last touch, at most 2 */
extern uint8_t afeBusyHeld;      /* the frame thread holds the afe-busy lock across passes */
extern uint8_t resumeDropCount;
extern uint32_t lastOpPtIdx;     /* last composite frequency index logged */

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

#ifdef __cplusplus
}
#endif

#endif /* ORVA_INTERNAL_H */
