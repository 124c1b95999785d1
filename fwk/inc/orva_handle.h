/* The framework record. Shared by the framework's units and its neighbours (AFE controller,
 * algorithm adapter, frame loop); the client only ever sees an opaque id of it. */
#ifndef ORVA_HANDLE_H
#define ORVA_HANDLE_H

#include <stdint.h>

#include "MMOSAL.h"
#include "afe_hal_types.h"
#include "orva_api.h"
#include "priority_queue.h"
#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame thread signals (index into threadSignals). */
#define EXIT_SIGNAL 0
#define JOB_SIGNAL 1
#define NOP_SIGNAL_2 2 /* taken and dropped */
#define SYNC_SIGNAL 3
#define NOP_SIGNAL_4 4 /* taken and dropped */
#define ORVA_THREAD_SIGNAL_COUNT 5

/* Launch-reply signals. */
#define ORVA_LAUNCH_OK 0
#define ORVA_LAUNCH_FAILED 1
#define ORVA_LAUNCH_SIGNAL_COUNT 2

/* Event signals. */
#define ORVA_EVENT_SIGNAL 0
#define ORVA_EVENT_EXIT_SIGNAL 1
#define ORVA_EVENT_SIGNAL_COUNT 2

/* A signal carries its index + 1 as user value, so that a delivered signal 0 is told apart
 * from "nothing received" (value 0). */
#define ORVA_SIGNAL_VALUE(index) ((uintptr_t)(index) + 1u)
#define ORVA_SIGNAL_INDEX(value) ((int)(value)-1)

#define ORVA_FRAME_THREAD_NAME "CONTROLLER_TOUCH"
#define ORVA_FRAME_THREAD_PRIORITY 50
#define ORVA_FRAME_THREAD_STACK 20480

#define ORVA_LOG_BUFFER_COUNT 10
#define ORVA_TTW_MAX_STROKES 30
#define ORVA_TTW_COORDINATES_BYTES 600

/* Touch-to-wake stroke data for the advanced use case engine. */
typedef struct OrvaAUEInfo {
  uint16_t *CoOrdinates; /* 600 bytes of u16 x, y pairs */
  uint16_t numPointsPerStroke[ORVA_TTW_MAX_STROKES];
  uint16_t numStrokes;
  uint16_t aueFlags;
  uint32_t ttwErrorCode;
} OrvaAUEInfo;

/* Framework settings: 20 consecutive 32-bit words. */
typedef struct OrvaFrameworkConfig {
  uint32_t versionMajor;
  uint32_t versionMinor;
  int32_t idleTimeoutMs;
  int32_t heapId;
  uint32_t suspendMips, suspendBusBw, suspendLatencyUs;
  uint32_t activeMips, activeBusBw, activeLatencyUs;
  uint32_t idleMips, idleBusBw, idleLatencyUs;
  uint32_t fourthMips, fourthBusBw, fourthLatencyUs;
  uint32_t uImageActive;
  uint32_t uImageIdle;
  uint32_t uImageSuspend;
  uint32_t uImageTTW;
} OrvaFrameworkConfig;

typedef struct OrvaMetaConfig {
  uint32_t versionMajor;
  uint32_t versionMinor;
  uint32_t configVersionX;
  uint32_t configVersionY;
  uint32_t configVersionZ;
  char projectName[96];
} OrvaMetaConfig;

/* The log ring in memory shared with the application processor. */
typedef struct OrvaLogRing {
  uint32_t bufCount;
  uint32_t bufSize;
  uint32_t totalSize;
  uint64_t appsAddr;
  uint64_t dspAddr; /* 0: not allocated */
  uint8_t loggingOn;
  void *pAlgoLogBuf;
  uint32_t visMask;
  uint32_t writeIdx;
  MM_CriticalSection logLock;
  uint32_t freeCount;
  uint8_t lastFetchHadLog;
} OrvaLogRing;

struct afe_hal_frame;
struct OrvaAfe_Params;

struct OrvaHandle {
  uint8_t mState;
  uint8_t mSubState;
  MM_CriticalSection stateLock;
  MM_CriticalSection frameBoundaryLock;
  MM_CriticalSection afeBusyLock;
  MM_SignalQ threadSignalQ;
  MM_Signal threadSignals[ORVA_THREAD_SIGNAL_COUNT];
  MM_SignalQ launchSignalQ;
  MM_Signal launchSignals[ORVA_LAUNCH_SIGNAL_COUNT];
  MM_Thread hThread;
  PQ *pTouchEventQ;
  MM_SignalQ eventSignalQ;
  MM_Signal eventSignals[ORVA_EVENT_SIGNAL_COUNT];
  /* The touch-processing configuration: loaded from its sub-packet, with the hardware words
   * the algorithm adapter writes from the AFE. */
  vexa_config vexaConfig;
  void *pAlgoContext;
  afe_hal_hw_cap afeHwCap; /* the AFE controller reads it from the HAL at open */
  uint16_t frameBufSize;
  struct afe_hal_frame *pCurFrame;
  vexa_frame_input vexaInput;
  /* The library's output, with its request to the framework right behind it. */
  vexa_output_area vexaOutput;
  uint16_t frameTxLines;
  uint16_t frameRxLines;
  int16_t *pDeltaBuf;
  struct OrvaAfe_Params *pAfeParams;
  /* Written under the frame-boundary lock: the frame thread builds it within a frame,
   * Orva_Stop turns it into the stop event between two frames. */
  OrvaTouchEventRecord eventInProgress;
  MM_CriticalSection callbackLock;
  uint16_t cbRegistered;
  OrvaFrameDataCallback cbFunction;
  void *cbContext;
  uint16_t ttwActive;
  uint16_t ttwMask;
  struct OrvaAUEInfo OrvaAUEInfo;
  OrvaFrameworkConfig fwkConfig;
  OrvaMetaConfig metaConfig;
  uint8_t forcedIdle;
  uint16_t idleInhibit;
  OrvaLogRing logRing;
  uint32_t uxFlags;

  /* Host additions. */
  /* Held by whoever runs the frame-data callback, so a deregistration can wait for a call in
   * progress without the callback lock being held across the call. */
  MM_CriticalSection callbackCallLock;
  /* 1 while Init or DeInit runs with the state lock left: other lifecycle calls get 3. */
  uint8_t lifecycleBusy;
  /* 1 from the moment Orva_Stop has stopped the AFE until it has queued the stop event:
   * Start and DeInit get 3 meanwhile. */
  uint8_t stopInProgress;
  /* 1 from the frame thread's creation until it has been joined and released. */
  uint8_t threadAlive;
  /* Callers inside Orva_GetTouchEvent past the state check (under the state lock). */
  uint32_t fetchersInside;
  /* DeInit waits here until the last fetcher has left. */
  MM_SignalQ fetchLeftQ;
  MM_Signal fetchLeftSignal;
};

#ifdef __cplusplus
}
#endif

#endif /* ORVA_HANDLE_H */
