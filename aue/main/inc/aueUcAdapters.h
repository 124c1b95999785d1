/* What the engine thread calls of its two user cases: the records it hands them each frame
 * and with the model-buffer commands, and the adapter functions of the stroke user case
 * (user case 0) and the hand-biometric user case (user case 1). A user case's context begins
 * with an AueUcHandle (aueInf.h), which the engine thread fills in after init. Results are
 * u32 codes, compared on their low 8 bits: 0 success. */
#ifndef AUE_UC_ADAPTERS_H
#define AUE_UC_ADAPTERS_H

#include <stdint.h>

#include "aueCfg.h"
#include "aueStrokeTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The hand-biometric event (3,750 bytes) belongs to that user case; the engine copies it
 * whole and reads only its head (AueHbEventHead, aueMainThread.h). */
typedef struct AueHandBioEvent AueHandBioEvent;

/* Answer of the model-size operation. */
typedef struct AueModelSize {
  uint32_t modelSize;  /* bytes of one model */
  uint32_t modelCount; /* models the buffer holds */
} AueModelSize;

/* The model buffer in memory shared with the client, as SETMODEL hands it over. */
typedef struct AueModelBufferInfo {
  uint32_t reserved;   /* not read */
  uint32_t modelCount; /* models the client stored in it */
  uint8_t *pBuffer;    /* the DSP-side address; null when the user case has none */
  uint32_t size;       /* bytes mapped at pBuffer (0 without a buffer) */
} AueModelBufferInfo;

/* One frame's per-sample record for the stroke collector: 12 bytes. The frame callback writes
 * {0, 0, 0, 1, 0, 0.12}; only the frequency-shift flag is read. */
typedef struct AueStrokeSample {
  uint8_t freqShift;
  uint8_t reserved1;
  uint8_t reserved2;
  uint8_t valid;
  uint32_t reserved4;
  float weight;
} AueStrokeSample;

/* The live touch of the last frame. */
typedef struct AueStrokeLiveInput {
  uint8_t touchWithoutPoints; /* a frame of the record reported touch but no touch points */
  uint32_t numTouches;        /* 0, 1 or 2 */
  int32_t points[2][2];       /* {x, y} */
} AueStrokeLiveInput;

/* What the stroke user case gets each frame. */
typedef struct AueStrokeRunInput {
  uint8_t live; /* 1: collect the live touch; 0: pTtwStrokes holds a finished touch-to-wake batch */
  const AueStrokeLiveInput *pLive;
  const AueStrokeSample *pSample;
  const AueStrokeData *pTtwStrokes;
} AueStrokeRunInput;

/* What the hand-biometric user case gets each frame. */
typedef struct AueHbRunInput {
  const int16_t *pRawFrame; /* TX x RX samples of the last frame */
  uint8_t bActiveIdle;
  uint8_t bTTWMode;
} AueHbRunInput;

/* ---- stroke user case ---- */
uint32_t strokeInit(AueConfig *pConfig, void **ppCtx);
uint32_t strokeDeInit(void *pCtx);
uint32_t strokeGetModelSize(void *pCtx, AueModelSize *pSize);
uint32_t strokeSetModelBuffer(void *pCtx, const AueModelBufferInfo *pModelBuffer);
uint32_t strokeDetect(void *pCtx, const AueStrokeData *pStrokes, uint32_t *pCode);
uint32_t strokeSymAdd(void *pCtx, const AueStrokeTrainingData *pTrngData, uint32_t *pCode);
uint32_t strokeSymDel(void *pCtx, uint32_t code);
uint32_t strokeSymEnb(void *pCtx, uint32_t code);
uint32_t strokeSymDsb(void *pCtx, uint32_t code);
uint32_t strokeSetParam(void *pCtx, AueConfig *pConfig);
uint32_t strokeGetParam(void *pCtx, AueConfig *pConfig);
/* 0: a result is ready in *ppEvent; 1: nothing to report on this frame. */
uint32_t strokeProc(void *pCtx, const AueStrokeRunInput *pInput, AueStrokeEvent **ppEvent);

/* ---- hand-biometric user case ---- */
uint32_t hbInit(AueConfig *pConfig, void **ppCtx);
uint32_t hbDeInit(void *pCtx);
uint32_t hbGetModelSize(void *pCtx, AueModelSize *pSize);
uint32_t hbSetModelBuffer(void *pCtx, const AueModelBufferInfo *pModelBuffer);
uint32_t hbSetParam(void *pCtx, AueConfig *pConfig);
uint32_t hbTrngReset(void *pCtx);
uint32_t hbTrngCancel(void *pCtx);
/* 0: the run ends with *ppEvent; 3: more frames are needed. */
uint32_t hbProc(void *pCtx, const AueHbRunInput *pInput, AueHandBioEvent **ppEvent);
/* 0: the run ends with *ppEvent; 1 or 3: more frames are needed. */
uint32_t hbTrng(void *pCtx, const AueHbRunInput *pInput, AueHandBioEvent **ppEvent);

#ifdef __cplusplus
}
static_assert(sizeof(AueStrokeSample) == 12, "the per-sample record is 12 bytes");
#endif

#endif /* AUE_UC_ADAPTERS_H */
