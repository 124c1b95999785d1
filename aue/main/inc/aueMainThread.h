/* The engine thread AUE_MAIN: its signal queues, the command record and the 16 commands,
 * the per-user-case operation table, the frame-data callback and the per-frame runs.
 *
 * Threads: the client's remote-call threads (commands, event fetches), the framework's frame
 * thread (AueInjectFrameCb) and AUE_MAIN. Locks, outermost first: cmdLock (a whole command,
 * push to acknowledgement), mLock (the callback's copy, each per-frame run and state
 * change), gateLock (the gate count, the event slots). AUE_MAIN never registers or removes
 * the callback while it holds mLock: those take the framework's callback lock, and the
 * framework holds its call lock while the callback waits for mLock. */
#ifndef AUE_MAIN_THREAD_H
#define AUE_MAIN_THREAD_H

#include <stdint.h>

#include "MMOSAL.h"
#include "orva_api.h"
#include "priority_queue.h"
#include "aueUcAdapters.h"

#ifdef __cplusplus
extern "C" {
#endif

struct AueContext;

#define AUE_MAIN_THREAD_NAME "AUE_MAIN"
#define AUE_MAIN_THREAD_PRIORITY 200u
#define AUE_MAIN_THREAD_STACK 153600u
#define AUE_CMD_QUEUE_CAPACITY 5u

/* Commands (AueCmd.cmd). */
enum {
  AUE_CMD_INIT = 0,
  AUE_CMD_DEINIT = 1,
  AUE_CMD_START = 2,
  AUE_CMD_STOP = 3,
  AUE_CMD_TRY_SYMBOL = 4,
  AUE_CMD_ADD = 5,
  AUE_CMD_DELETE = 6,
  AUE_CMD_ENABLE = 7,
  AUE_CMD_DISABLE = 8,
  AUE_CMD_TRNG_START = 9,
  AUE_CMD_TRNG_RESET = 10,
  AUE_CMD_TRNG_STOP = 11,
  AUE_CMD_SETPARAM = 12,
  AUE_CMD_NONE = 13,
  AUE_CMD_SETMODEL = 14,
  AUE_CMD_GETMODELSIZE = 15,
  AUE_CMD_COUNT = 16
};

/* User-case states. */
#define AUE_UC_IDLE 0u
#define AUE_UC_DETECTING 1u
#define AUE_UC_TRAINING 2u

#define AUE_UC_STROKE 0u
#define AUE_UC_HANDBIO 1u
#define AUE_UC_COUNT 2u

/* Frame flags. */
#define AUE_FLAG_LIVE 0x01u
#define AUE_FLAG_HB 0x08u
#define AUE_FLAG_DOUBLE_TAP 0x20u
#define AUE_FLAG_STROKE 0x40u
#define AUE_FLAG_BASELINE 0x80u
#define AUE_FLAGS_RUN_STROKE 0x61u
#define AUE_FLAGS_RUN_HANDBIO 0x88u

/* Element of cmdQ. Arguments a and b carry addresses, so they are pointer-sized here. */
typedef struct AueCmd {
  uint32_t cmd;
  uint32_t ucId;
  uintptr_t a;
  uintptr_t b;
} AueCmd;

/* The per-user-case operation table: 13 slots, each {stroke, hand biometrics}. An empty
 * slot is null and is never called. */
typedef struct AueUcFuncTable {
  uint32_t (*init[AUE_UC_COUNT])(AueConfig *pConfig, void **ppCtx);
  uint32_t (*deinit[AUE_UC_COUNT])(void *pCtx);
  uint32_t (*getModelSize[AUE_UC_COUNT])(void *pCtx, AueModelSize *pSize);
  uint32_t (*setModelBuffer[AUE_UC_COUNT])(void *pCtx, const AueModelBufferInfo *pModelBuffer);
  uint32_t (*detect[AUE_UC_COUNT])(void *pCtx, const AueStrokeData *pStrokes, uint32_t *pCode);
  uint32_t (*add[AUE_UC_COUNT])(void *pCtx, const AueStrokeTrainingData *pTrngData, uint32_t *pCode);
  uint32_t (*del[AUE_UC_COUNT])(void *pCtx, uint32_t code);
  uint32_t (*enable[AUE_UC_COUNT])(void *pCtx, uint32_t code);
  uint32_t (*disable[AUE_UC_COUNT])(void *pCtx, uint32_t code);
  uint32_t (*trngReset[AUE_UC_COUNT])(void *pCtx);
  uint32_t (*trngCancel[AUE_UC_COUNT])(void *pCtx);
  uint32_t (*setParam[AUE_UC_COUNT])(void *pCtx, AueConfig *pConfig);
  uint32_t (*getParam[AUE_UC_COUNT])(void *pCtx, AueConfig *pConfig);
} AueUcFuncTable;

extern const AueUcFuncTable gAueFunc;

/* Head of the hand-biometric event: the fields the engine thread writes and reads. */
typedef struct AueHbEventHead {
  uint8_t profileIndex;
  uint8_t reserved;
  uint16_t mode;   /* 0 detection, 1 training */
  uint16_t status; /* 13 a run starts, 14 a hand before the baseline, 11 a match */
} AueHbEventHead;

#define AUE_HB_EVENT_SIZE 3750u
#define AUE_EVENT_PAYLOAD_MAX 3750u
#define AUE_HB_STATUS_MATCH 11u
#define AUE_HB_STATUS_RUN_START 13u
#define AUE_HB_STATUS_EARLY_HAND 14u

/* The engine thread's part of AueContext. Each signal's user value is the address of the
 * field that holds it; the index of a signal is its place in its queue, and a wait delivers
 * the lowest-index set signal first. */
typedef struct AueThreadPart {
  MM_Thread hThread;
  MM_CriticalSection cmdLock;
  MM_SignalQ mainQ;
  MM_Signal exitSignal;  /* index 0 */
  MM_Signal cmdSignal;   /* index 1 */
  MM_Signal frameSignal; /* index 2 */
  PQ *cmdQ;
  uint32_t cmdQElemSize;
  uint32_t cmdQCapacity;
  MM_SignalQ cmdAckQ;
  MM_Signal ackErrorSignal; /* index 0 */
  MM_Signal ackDoneSignal;  /* index 1 */
  MM_SignalQ eventAckQ;
  MM_Signal evStoppedSignal; /* index 0 */
  MM_Signal evErrorSignal;   /* index 1: nothing in the engine raises it */
  MM_Signal evEventSignal;   /* index 2 */
} AueThreadPart;

/* One user case's event slot: its pending event and its pending stop, each delivered to
 * that user case's caller only. */
typedef struct AueEventSlot {
  uint8_t eventPending;
  uint8_t stopPending;
  uint32_t waiters; /* callers of this user case waiting for the event queue */
  uint8_t payload[AUE_EVENT_PAYLOAD_MAX];
} AueEventSlot;

uint32_t aueMainThreadCreate(AueThreadPart *pThread, struct AueContext *pAue);
/* 0, or 1 when the thread cannot be joined (nothing is released then). */
uint32_t aueMainThreadDestroy(AueThreadPart *pThread);
/* 0 done, 1 failed. Refused while the engine is not initialised or shuts down. */
uint32_t aueMainThreadPushCmd(struct AueContext *pAue, const AueCmd *pCmd);
/* The same past the gate: for the shutdown's own commands. */
uint32_t aueMainThreadSendCmd(AueThreadPart *pThread, const AueCmd *pCmd);
/* 0 event, 1 stopped or error: one wait on the event queue, repeated over wake-ups that
 * deliver nothing. */
uint32_t aueMainThreadFetchEvent(AueThreadPart *pThread, uintptr_t *pSignal);
void aueMainThreadStopFrameFeed(struct AueContext *pAue, uint8_t ucId);
void aueMainThreadFunc(void *pAue);

/* The frame-data callback, on the framework's frame thread: copies what the user cases need
 * and wakes AUE_MAIN. Always 0. */
int32_t AueInjectFrameCb(void *pAue, OrvaFrameDataRecord record);
/* run[0], run[1]: the user cases that run on the last frame (the caller clears them). */
uint32_t AueUcDecisionMaker(struct AueContext *pAue, uint8_t run[AUE_UC_COUNT]);
/* AUE_MAIN's work for one frame signal: the decision and the runs, under mLock. */
void aueMainThreadProcessFrame(struct AueContext *pAue);

/* A stop for the user case's caller: its slot's stop flag and the stopped signal. */
void aueMainThreadPostStop(struct AueContext *pAue, uint8_t ucId);

/* The gate that command and event callers pass: 0 entered, 1 closed. */
uint32_t aueGateEnter(struct AueContext *pAue);
void aueGateLeave(struct AueContext *pAue);
/* Closes the gate and returns once the last caller has left; event waiters are woken with
 * the stopped signal. */
void aueGateCloseAndDrain(struct AueContext *pAue);

#ifdef __cplusplus
}
static_assert(sizeof(AueHbEventHead) == 6, "hand-biometric event head is 6 bytes");
#endif

#endif /* AUE_MAIN_THREAD_H */
