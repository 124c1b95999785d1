/* The advanced use case engine's interface: its record AueContext, the user-case handle, the
 * engine functions the remote methods forward to, and the table of model buffers in memory
 * shared with the client. Results are the u32 codes AUE_SUCCESS ... AUE_VERSION_MISMATCH. */
#ifndef AUE_INF_H
#define AUE_INF_H

#include <stdint.h>

#include "MMOSAL.h"
#include "aueCfg.h"
#include "aueMainThread.h"
#include "aueStrokeTypes.h"
#include "aueUcAdapters.h"
#include "orva_api.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUE_SUCCESS 0u
#define AUE_FAILURE 1u
#define AUE_NULL_ARG 2u  /* missing handle or argument, user case outside 0..1 */
#define AUE_NO_MEMORY 4u /* no memory or resource */
#define AUE_VERSION_MISMATCH 7u

#define AUE_INF_VERSION_MAJOR 1
#define AUE_DISPLAY_TX_PIXELS 1920u
#define AUE_DISPLAY_RX_PIXELS 1080u
/* The framework's frame record counts nodes in 16 bits. */
#define AUE_MAX_NODES 65535u

/* The client's version record: only major is compared. */
typedef struct sAueInfVer {
  int32_t major;
  int32_t minor;
} sAueInfVer;

/* Frame geometry handed to AueInit. */
typedef struct AueInitParams {
  uint32_t numTxLines;
  uint32_t numRxLines;
} AueInitParams;

/* Head of every user-case context and the user-case handle. */
typedef struct AueUcHandle {
  uint32_t ucId; /* 0 stroke, 1 hand biometrics */
  struct AueContext *pAue;
} AueUcHandle;

typedef struct AueContext {
  OrvaHandle *pOrva;
  AueUcHandle *pUcCtx[AUE_UC_COUNT]; /* null: the user case is not initialised */
  AueThreadPart thread;
  uint8_t state[AUE_UC_COUNT]; /* AUE_UC_IDLE, _DETECTING, _TRAINING */
  AueUcFuncTable ops;          /* copy of gAueFunc */
  uint16_t frameFlags;
  AueStrokeLiveInput live;
  int16_t *pFrame2;   /* allocated and freed with the engine, not read */
  int16_t *pRawFrame; /* TX x RX samples of the last frame */
  AueStrokeSample sample;
  uint8_t bActiveIdle;
  uint8_t bTTWMode;
  AueStrokeData ttwStrokes; /* touch-to-wake strokes of the last frame, in display pixels */
  uint32_t eventUcId;       /* user case of the last event or stop posted */
  AueEventSlot eventSlot[AUE_UC_COUNT];
  uint32_t numTxLines;
  uint32_t numRxLines;
  uint32_t displayTx; /* 1920 */
  uint32_t displayRx; /* 1080 */
  AueConfig config;
  MM_CriticalSection mLock;
  uint8_t hbRunStarted;
  uint8_t baselineSeen;

  /* Host additions. */
  /* Guards the gate and the event slots. Callers of commands and event fetches pass the
   * gate; shutdown closes it and waits until the last one has left before it releases the
   * queues they wait on. */
  MM_CriticalSection gateLock;
  uint8_t gateClosed; /* 1 until AueInit has finished and again from AueDeInit on */
  uint32_t inside;
  MM_SignalQ gateQ;
  MM_Signal gateLeftSignal;
  /* Client-side ids of the user-case handles (0: none), kept by the remote methods. */
  uint32_t ucHostId[AUE_UC_COUNT];
} AueContext;

/* One model buffer per initialised user case. Addresses are pointer-sized on this host. */
typedef struct AueIonBufferEntry {
  uint32_t handle; /* the user-case handle as the client holds it; 0: free */
  uint32_t ucId;
  uint32_t size;    /* bytes mapped, a multiple of 4,096 */
  uint64_t dspAddr; /* 0: no buffer */
  uint64_t appsAddr;
} AueIonBufferEntry;

#define AUE_ION_BUFFER_ENTRIES 2u
#define AUE_ION_BUFFER_ALIGN 4096u

uint32_t AueOpen(const sAueInfVer *pVersion, OrvaHandle *pOrva, AueContext **ppAue);
/* Shuts an initialised engine down first; 0, or that shutdown's failure. */
uint32_t AueClose(AueContext *pAue);
uint32_t AueInit(AueContext *pAue, const AueInitParams *pParams);
uint32_t AueDeInit(AueContext *pAue);
/* Blocks until an event or a stop of the user case wanted; *pUcId: the user case of what
 * arrived. 0 with the payload (2,948 or 3,750 bytes) in pEvent, else 1. */
uint32_t AueGetEvent(AueContext *pAue, uint8_t ucWanted, uint32_t *pUcId, uint8_t *pEvent);
/* As AueGetEvent; check(ucId, arg) runs before the event is taken, and a non-zero answer
 * leaves the event in its slot (result 1). */
typedef uint32_t (*AueEventCheck)(uint32_t ucId, void *arg);
uint32_t AueGetEventChecked(AueContext *pAue, uint8_t ucWanted, uint32_t *pUcId, uint8_t *pEvent,
                            AueEventCheck check, void *checkArg);
/* Bytes of a user case's event payload; 0 for an unknown user case. */
uint32_t AueEventSize(uint32_t ucId);

uint32_t AueUcInit(uint8_t ucId, AueContext *pAue, const AueParamPacket *pParams, AueUcHandle **ppUcHdl);
uint32_t AueUcDeInit(AueUcHandle *pUcHdl);
uint32_t AueUcGetModelSize(AueUcHandle *pUcHdl, AueModelSize *pSize);
uint32_t AueUcSetModel(AueUcHandle *pUcHdl, const AueModelBufferInfo *pModelBuffer);
uint32_t AueUcStartDetect(AueUcHandle *pUcHdl);
uint32_t AueUcStopDetect(AueUcHandle *pUcHdl);
uint32_t AueUcTrySymbol(AueUcHandle *pUcHdl, const AueStrokeData *pDetectData, uint32_t *pSymbolId);
uint32_t AueUcSetParam(AueUcHandle *pUcHdl, const AueParamPacket *pParams);
uint32_t AueUcAddSymbol(AueUcHandle *pUcHdl, const AueStrokeTrainingData *pTrngData, uint32_t *pSymbolId);
uint32_t AueUcStartTrng(AueUcHandle *pUcHdl);
uint32_t AueUcStopTrng(AueUcHandle *pUcHdl);
uint32_t AueUcResetTrng(AueUcHandle *pUcHdl);
uint32_t AueUcDelSymbol(AueUcHandle *pUcHdl, uint32_t symbolId);
uint32_t AueUcDisableSymbol(AueUcHandle *pUcHdl, uint32_t symbolId);
uint32_t AueUcEnableSymbol(AueUcHandle *pUcHdl, uint32_t symbolId);

/* Checks of client data against its byte length and the format's limits: 0 when it is a
 * well-formed AueStrokeData / training data, 1 otherwise. */
uint32_t AueCheckStrokeData(const uint8_t *pData, uint32_t length);
uint32_t AueCheckTrainingData(const uint8_t *pData, uint32_t length);

/* ---- model buffers ---- */
uint32_t AueIonBufferPush(uint32_t ucHdl, uint32_t ucId);
uint32_t AueIonBufferAlloc(AueUcHandle *pUcHdl, uint32_t size, uint64_t *pAppsAddr);
/* *pSize (when not null): bytes mapped at the address, 0 without a buffer. */
uint32_t AueIonBufferGetVdsp(uint32_t ucHdl, uint64_t *pDspAddr, uint32_t *pSize);
uint32_t AueIonBufferGetVapps(uint32_t ucId, uint64_t *pAppsAddr, uint32_t *pSize);
uint32_t AueIonBufferSet(uint32_t ucHdl, uint64_t appsAddr, uint64_t dspAddr, uint32_t size);
uint32_t AueIonBufferPop(uint32_t ucHdl);
/* ---- host controls ---- */
/* A copy of entry i; 1 when i is outside the table. */
uint32_t aue_host_ion_entry(uint32_t i, AueIonBufferEntry *pOut);
/* Forgets every entry (mappings are not touched). */
void aue_host_ion_reset(void);

#ifdef __cplusplus
}
static_assert(sizeof(sAueInfVer) == 8, "sAueInfVer is 8 bytes");
#endif

#endif /* AUE_INF_H */
