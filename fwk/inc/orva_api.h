/* The Orva touch framework: lifecycle, touch event delivery, log ring, callbacks, power. */
#ifndef ORVA_API_H
#define ORVA_API_H

#include <stdint.h>

#include "orva_busywait.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- statuses of the framework operations (u8) ---- */
#define ORVA_SUCCESS 0
#define ORVA_FAILURE 1     /* failure or null handle */
#define ORVA_WRONG_STATE 3 /* wrong state, or woken by the exit signal */
#define ORVA_EXIT ORVA_WRONG_STATE
#define ORVA_CMD_NOT_FOUND 5

/* ---- framework states (mState) ---- */
#define STATE_OPENED 1
#define STATE_INITIALIZED 2
#define STATE_STARTED 3
#define STOPPED 4

/* ---- sub-states (mSubState) ---- */
#define ACTIVE_IDLE 1
#define ACTIVE_MUTUAL 2
#define SUB_STATE_FREQ_SEARCH 5
#define SUB_STATE_AFE_TEST 6

#define ORVA_MAX_FRAMES_PER_EVENT 5
#define ORVA_MAX_TOUCH_POINTS 10
#define ORVA_TOUCH_EVENT_QUEUE_SIZE 10
#define ORVA_STOP_EVENT_FRAME_ID 0xFFFFFFFFu

/* "ORVA version strings", the build target "revo-6143", the framework version "5.0.12". */
extern const char gsOrvaVersionStrings[3][32];

/* The framework record; the remote interface carries it as an opaque 32-bit id. */
typedef struct OrvaHandle OrvaHandle;

/* ---- records the client receives byte for byte (little-endian) ---- */

typedef struct OrvaTouchPoint {
  int32_t id;
  int32_t x;
  int32_t y;
  int32_t bStylus;
  int32_t major;
  int32_t minor;
  int32_t orientation;
  int32_t hasOrientation;
  int32_t area;
} OrvaTouchPoint;

typedef struct OrvaTouchFrame {
  uint8_t isDropFrame;
  uint8_t hasTouch;
  uint8_t reserved[2];
  int32_t numTouch;
  OrvaTouchPoint pt[ORVA_MAX_TOUCH_POINTS];
} OrvaTouchFrame;

typedef struct sTouchOutput {
  int32_t numFrame; /* 0..5; -1 when the library reported more than 20 frames */
  OrvaTouchFrame frame[ORVA_MAX_FRAMES_PER_EVENT];
} sTouchOutput;

typedef struct sTouchEvent {
  uint32_t frameID; /* 0xFFFFFFFF for the stop event */
  struct sTouchOutput sTouchOutput;
} sTouchEvent;

/* Element of the touch event queue. */
typedef struct OrvaTouchEventRecord {
  uint8_t logPresent;  /* 1 when this frame's log packet lies in the log ring */
  uint64_t logAddress; /* application-side address of that packet */
  uint32_t logSize;    /* its size in bytes */
  sTouchEvent event;
} OrvaTouchEventRecord;

#ifdef __cplusplus
static_assert(sizeof(OrvaTouchPoint) == 36, "OrvaTouchPoint is 36 bytes");
static_assert(sizeof(OrvaTouchFrame) == 368, "OrvaTouchFrame is 368 bytes");
static_assert(sizeof(sTouchOutput) == 1844, "sTouchOutput is 1,844 bytes");
static_assert(sizeof(sTouchEvent) == 1848, "sTouchEvent is 1,848 bytes");
static_assert(sizeof(OrvaTouchEventRecord) == 1872, "OrvaTouchEventRecord is 1,872 bytes");
#else
_Static_assert(sizeof(OrvaTouchPoint) == 36, "OrvaTouchPoint is 36 bytes");
_Static_assert(sizeof(OrvaTouchFrame) == 368, "OrvaTouchFrame is 368 bytes");
_Static_assert(sizeof(sTouchOutput) == 1844, "sTouchOutput is 1,844 bytes");
_Static_assert(sizeof(sTouchEvent) == 1848, "sTouchEvent is 1,848 bytes");
_Static_assert(sizeof(OrvaTouchEventRecord) == 1872, "OrvaTouchEventRecord is 1,872 bytes");
#endif

/* ---- UX flags (bits of the word handed to the touch-processing library) ---- */
typedef enum OrvaUXEventFlags {
  GripRejectionEnable = 1u << 0,
  GloveSupportEnable = 1u << 1,
  USBConnected = 1u << 2,
  HDMIConnected = 1u << 3,
  LowBatteryLevel = 1u << 4
} OrvaUXEventFlags;

/* Input events reported by the client. */
#define ORVA_INPUT_EVENT_USB 1
#define ORVA_INPUT_EVENT_HDMI 2
#define ORVA_INPUT_EVENT_BATTERY 3

typedef struct OrvaInputEvent {
  uint32_t eventId;   /* 1 USB, 2 HDMI, 3 battery level */
  uint32_t usbState;  /* bit 0: connected */
  uint32_t hdmiState; /* bit 0: connected */
} OrvaInputEvent;

/* Parameters of open and init: a dummy word each, ignored. */
typedef struct OrvaOpenParam {
  int32_t dummy;
} OrvaOpenParam;
typedef struct OrvaInitParam {
  int32_t dummy;
} OrvaInitParam;

/* A configuration image and a firmware image: bytes and their count. */
typedef struct OrvaConfigProp {
  const uint8_t *image;
  uint32_t size;
} OrvaConfigProp;
typedef struct OrvaFwImage {
  const uint8_t *image;
  uint32_t size;
} OrvaFwImage;

/* ---- frame-data callback ---- */

/* Handed by value to the registered callback once per processed frame. Holds pointers, so
 * its host size differs from the device's 1,900 bytes; fields and order are kept. */
typedef struct OrvaFrameDataRecord {
  uint8_t bTTWDebug; /* touch-to-wake mask AND 8 */
  uint8_t reserved0;
  uint16_t aueFlags;
  sTouchEvent sTouchEvent;
  uint8_t reserved1[12];
  uint8_t bActiveIdle;
  uint8_t bTTWMode;
  uint8_t reserved2[10];
  int16_t *pDeltaFrame;
  uint16_t numNodes;
  uint16_t *pStrokePoints;
  uint16_t *pStrokePointCounts;
  uint16_t numStrokes;
  uint32_t ttwErrorCode;
} OrvaFrameDataRecord;

/* 0 for success. */
typedef int32_t (*OrvaFrameDataCallback)(void *context, OrvaFrameDataRecord record);

/* ---- lifecycle ---- */
uint8_t Orva_Open(OrvaOpenParam *pOpenParam, OrvaHandle **ppDtf);
uint8_t Orva_Close(OrvaHandle *pOrva);
uint8_t Orva_Init(OrvaHandle *pOrva, OrvaInitParam *pInitParam);
uint8_t Orva_DeInit(OrvaHandle *pOrva);
uint8_t Orva_Start(OrvaHandle *pOrva);
uint8_t Orva_Stop(OrvaHandle *pOrva);
uint8_t Orva_VerifyFwkSuspend(OrvaHandle *pOrva);
uint8_t Orva_DisableActiveIdle(OrvaHandle *pOrva);
uint8_t Orva_EnableActiveIdle(OrvaHandle *pOrva);
uint8_t Orva_GetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch);

/* ---- configuration ---- */
uint8_t Orva_SetParams(OrvaHandle *pOrva, const OrvaConfigProp *pConfig, uint32_t *pSubPktErrorBitmap);

/* ---- touch events ---- */
/* Blocks until an event is queued (0), or the framework is de-initialised (3). */
uint8_t Orva_GetTouchEvent(OrvaHandle *pOrva, OrvaTouchEventRecord *pEvent);

/* ---- log ring ---- */
uint8_t Orva_GetLogBufSize(OrvaHandle *pOrva, uint32_t *pSize);
uint8_t Orva_SetLogMask(OrvaHandle *pOrva, uint32_t mask);
uint8_t Orva_ToggleLogging(OrvaHandle *pOrva, uint8_t enableLogging);

/* ---- callback, touch-to-wake, input events, AFE debug services ---- */
uint8_t Orva_RegisterCallback(OrvaHandle *pOrva, OrvaFrameDataCallback callback, void *context);
uint8_t Orva_DeRegisterCallback(OrvaHandle *pOrva, OrvaFrameDataCallback callback);
uint8_t Orva_SetTTW(OrvaHandle *pOrva, uint16_t mask);
uint8_t Orva_SetInputEvent(OrvaHandle *pOrva, const OrvaInputEvent *pInputEvent);
uint8_t Orva_MaxQFirmwareDownload(OrvaHandle *pOrva, const OrvaFwImage *pImage);
uint8_t Orva_Debug_ReadAfeReg(OrvaHandle *pOrva, uint16_t startAddr, uint16_t sizeWords,
                              uint16_t *buffer);
uint8_t Orva_Debug_WriteAfeReg(OrvaHandle *pOrva, uint16_t startAddr, uint16_t sizeWords,
                               const uint16_t *buffer);

/* ---- command console ---- */
uint8_t Orva_HandleCommand(OrvaHandle *pOrva, int32_t *result, const char *command,
                           uint32_t commandLen, const int32_t *args, uint32_t argsLen,
                           char *output, uint32_t outputLen, uint32_t *outputUsed,
                           uint8_t accessLevel);

/* ---- power votes ---- */
/* 0; -1 when the platform refused the vote. */
int32_t Orva_SetPowerState(uint32_t mcps, uint32_t latencyUs, uint32_t busBytesPerSec,
                           uint32_t uImageVote);
uint32_t Orva_SetPowerOpenuImage(void);
/* The busy wait, Orva_BusyWait, is declared in orva_busywait.h. */

#ifdef __cplusplus
}
#endif

#endif /* ORVA_API_H */
