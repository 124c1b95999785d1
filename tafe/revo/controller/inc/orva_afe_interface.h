/* The AFE controller: the framework's only way to the AFE HAL. Opens and closes the HAL, keeps
 * the operating points it has chosen in OrvaAfe_Params, runs every change of the AFE mode
 * (stop, active mutual, idle self with the idle detector, ESD restart, inspection), fetches
 * frames and maps the HAL's statuses to the framework's, and owns the idle detector's
 * context.
 *
 * No thread and no lock of its own: the framework calls it under its locks (state lock,
 * afe-busy lock, frame-boundary lock); the blocking frame fetch holds none. Operations take
 * the framework record first and return 0 for success unless said otherwise. */
#ifndef ORVA_AFE_INTERFACE_H
#define ORVA_AFE_INTERFACE_H

#include <stdint.h>

#include "MMSignal.h"
#include "afe_hal_types.h"
#include "palpa.h"

#ifdef __cplusplus
extern "C" {
#endif

struct OrvaHandle;
struct OrvaFwImage;
struct afe_hal_frame;

/* OrvaAfeMode: the controller's current and requested AFE mode. */
typedef uint32_t OrvaAfeMode;
#define ORVA_AFE_MODE_INVALID 0u        /* a transition failed half-way; the next starts here */
#define ORVA_AFE_MODE_STOPPED 2u        /* HAL STANDBY, or not initialised yet */
#define ORVA_AFE_MODE_ACTIVE_MUTUAL 3u
#define ORVA_AFE_MODE_ACTIVE_SELF 4u    /* idle scan; every frame goes to the idle detector */
#define ORVA_AFE_MODE_GESTURE_1 5u      /* accepted without any AFE action */
#define ORVA_AFE_MODE_GESTURE_2 6u
#define ORVA_AFE_MODE_ESD_RESTART 7u    /* request only: ends in mode 3 */
#define ORVA_AFE_MODE_INSPECTION 8u     /* request only: ends in mode 3 */

/* Framework statuses of OrvaAfe_ConvertHalStatus. */
#define ORVA_AFE_FRAME_OK 0u
#define ORVA_AFE_FRAME_RETRY 1u     /* wrong state, unexpected self data, resource failure */
#define ORVA_AFE_FRAME_INVALID 2u
#define ORVA_AFE_FRAME_NO_MEMORY 4u
#define ORVA_AFE_FRAME_SUSPENDED 5u /* stop fetching */
#define ORVA_AFE_FRAME_FATAL 8u     /* no response: restart the AFE */

/* An operating point reduced to one frequency: numFreq 1, freq[0] the chosen pair, freqIdx the
 * chosen index; afeMode and freq[1..9] unused. */
typedef afe_hal_op_pt OrvaAfe_OpPt;

#define ORVA_AFE_SEARCH_ORDER_SIZE 9u
#define ORVA_AFE_INSPECT_SIGNAL_COUNT 3u

typedef struct OrvaAfe_Params {
  afe_hal_op_pt *opPtTable; /* the controller's copy of the HAL's table, numOpPts entries */
  OrvaAfe_OpPt currentOpPt; /* as last read back from the HAL */
  OrvaAfe_OpPt defaultMutualOpPt;
  OrvaAfe_OpPt savedMutualOpPt; /* applied by every move to mode 3; saved when mode 3 is left */
  OrvaAfe_OpPt selfOpPt;
  OrvaAfe_OpPt gestureSelfOpPt;
  OrvaAfe_OpPt gestureMutualOpPt;
  OrvaAfe_OpPt savedGestureMutualOpPt;
  uint8_t modeChangeRequested; /* set by every completed transition; the frame thread clears it */
  OrvaAfeMode curMode;
  OrvaAfeMode reqMode;
  uint8_t selfCapModeEnabled; /* a self-capacitance point was found at open */
  uint8_t halInitialised;
  uint8_t selfCapMode;        /* switch: look for a self point at open */
  uint8_t gestureModeEnabled; /* switch: look for gesture points at open */
  uint8_t freqSearchActive;
  uint8_t opPtChangePending;
  uint8_t index0MovePending;
  uint8_t noiseMitigationPending;
  uint8_t earlyTermination;
  int32_t finalFreqIdx; /* composite index to move to; -1 none */
  uint16_t numSearchFreqs;
  uint32_t maxFreqIdx; /* frequencies per operating point; offset of the second interval */
  uint16_t freqSearchCount;
  uint16_t searchOrder[ORVA_AFE_SEARCH_ORDER_SIZE];
  uint32_t mutualScanInterval0; /* us, composite indices 0 .. maxFreqIdx - 1 */
  uint32_t mutualScanInterval1; /* us, the start-up point and indices from maxFreqIdx */
  uint32_t initialFreqIdx;
  uint32_t selfScanInterval;
  palpa_handle palpaHandle;
  palpa_config palpaConfig;
  uint8_t inspectionRunning;
  uint8_t reInitPending;
  uint32_t inspectResult;
  MM_SignalQ inspectSignalQ;
  /* [0] never raised, [1] inspection ended, [2] inspection not executed; each carries the
   * address of its own slot as its value. */
  MM_Signal inspectSignals[ORVA_AFE_INSPECT_SIGNAL_COUNT];
} OrvaAfe_Params;

/* Set by every completed transition that leaves mode 2; the frame thread reads and clears it. */
extern uint8_t afeSuspendReVO;

/* ---- lifecycle ---- */
uint32_t OrvaAfe_Open(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Close(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Init(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_DeInit(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Start(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Stop(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_TransitToAFE(struct OrvaHandle *pOrva, OrvaAfeMode mode);
uint32_t OrvaAfe_LoadInitial(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_PrepareAFE(struct OrvaHandle *pOrva);

/* ---- wrappers of HAL state changes: 0, or 1 after their failure text ---- */
uint32_t OrvaAfe_Init_TransitAFE(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Reset(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Resume(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_Suspend(struct OrvaHandle *pOrva);
/* The converted HAL status of the production test. */
uint32_t OrvaAfe_Inspect(struct OrvaHandle *pOrva, uint32_t *result);

/* ---- the production test of the console ---- */
/* Runs the test through the frame thread and writes its summary after the test's own lines in
 * buffer at *used: 0 the test ran and its summary is complete; 1 it was not executed (or a text
 * could not be formatted), after the failure text; 2 no buffer, nothing done; 4 the buffer is
 * full (output stops at the first text that does not fit). Blocks without a time limit until the
 * frame thread raises an inspection signal; the caller holds the afe-busy lock and neither the
 * state lock nor the frame-boundary lock. result is not written. */
uint8_t OrvaAfe_Inspection(struct OrvaHandle *pOrva, int32_t *result, uint32_t testId, const int32_t *args,
                           int32_t argsLen, char *buffer, uint32_t size, uint32_t *used);

/* ---- mode accessors of the frame thread; none checks anything ---- */
uint8_t OrvaAfe_getModeChangeRequested(struct OrvaHandle *pOrva);
void OrvaAfe_setModeChangeRequested(struct OrvaHandle *pOrva, uint8_t value);
OrvaAfeMode OrvaAfe_getAFECurMode(struct OrvaHandle *pOrva);
void OrvaAfe_forceSetAFECurMode(struct OrvaHandle *pOrva, OrvaAfeMode mode);
OrvaAfeMode OrvaAfe_getAFEModeRequested(struct OrvaHandle *pOrva);
void OrvaAfe_forceSetAFEModeRequested(struct OrvaHandle *pOrva, OrvaAfeMode mode);
uint8_t OrvaAfe_getSelfCapModeEnabled(struct OrvaHandle *pOrva);

/* ---- operating points and parameters ---- */
/* The first table entry of the scan mode (and scan or report interval), reduced to frequency
 * freqIdx: 0, or 1 when there is none or the index names no frequency. */
uint32_t OrvaAfe_FindAFEHALOpt1(struct OrvaHandle *pOrva, uint16_t scanMode, uint32_t freqIdx, OrvaAfe_OpPt *out);
uint32_t OrvaAfe_FindAFEHALOpt2(struct OrvaHandle *pOrva, uint16_t scanMode, uint32_t scanInterval, uint32_t freqIdx,
                                OrvaAfe_OpPt *out);
uint32_t OrvaAfe_FindAFEHALOpt3(struct OrvaHandle *pOrva, uint16_t scanMode, uint32_t reportInterval,
                                uint32_t freqIdx, OrvaAfe_OpPt *out);
/* Hands the point to the HAL (bit 0 of apply: and writes it to the chip): 0; 2 when the HAL
 * refuses a value (nothing is set then) or the update's arguments; 3 wrong state; 1 other. */
uint32_t OrvaAfe_SetAFEHALOpt(struct OrvaHandle *pOrva, const OrvaAfe_OpPt *point, uint32_t apply);
/* The HAL's current settings; out is written only when every read succeeded. */
uint32_t OrvaAfe_GetAFEHALOpt(OrvaAfe_OpPt *out);
uint32_t OrvaAfe_UpdateAFEHALCurrOpt(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_GetParam(struct OrvaHandle *pOrva, uint32_t id, uint32_t *value);
uint32_t OrvaAfe_SetParam(struct OrvaHandle *pOrva, uint32_t id, uint32_t value);
uint32_t OrvaAfe_UpdateParams(struct OrvaHandle *pOrva);
uint32_t OrvaAfe_StartFreqShift(struct OrvaHandle *pOrva, uint16_t *request);

/* Composite frequency index: below maxFreqIdx the frequencies of the mutual point at
 * mutualScanInterval0, from maxFreqIdx on those at mutualScanInterval1. */
int32_t OrvaAfe_CompositeFreqIdx(struct OrvaHandle *pOrva, const OrvaAfe_OpPt *point);
/* The MUTUAL point of a composite index: 0, or 1 when there is none. */
uint32_t OrvaAfe_FindMutualOpPt(struct OrvaHandle *pOrva, uint32_t compositeIdx, OrvaAfe_OpPt *out);

/* ---- frames, statuses and idle frames ---- */
/* Blocks, holding no lock, until the HAL delivers the next frame into the framework's record. */
uint8_t OrvaAfe_GetFrame(struct OrvaHandle *pOrva);
uint8_t OrvaAfe_ConvertHalStatus(uint32_t status);
/* The frame in the framework's record to the idle detector: 0 / 1. */
uint32_t OrvaAfe_ProcessIdleFrame(struct OrvaHandle *pOrva);
/* The detector's baseline into the frame record's baseline buffer: 0, or 1 when it could not be
 * copied (the buffer then holds no seed, and the mode is marked invalid). */
uint32_t OrvaAfe_ForceGetBaseline(struct OrvaHandle *pOrva);

/* ---- getters and the interrupt line ---- */
uint32_t OrvaAfe_GetInfo(struct OrvaHandle *pOrva, struct afe_hal_info *out);
uint32_t OrvaAfe_GetHWCap(struct OrvaHandle *pOrva, struct afe_hal_hw_cap *out);
/* out has room for the whole table. */
uint32_t OrvaAfe_GetOpPts(struct OrvaHandle *pOrva, struct afe_hal_op_pt *out);
uint32_t OrvaAfe_GetIrqState(struct OrvaHandle *pOrva, uint32_t *level);
uint32_t OrvaAfe_SetIrqTimeout(struct OrvaHandle *pOrva, uint32_t timeoutMs);

/* ---- offered for other controller families; no effect on this AFE ---- */
uint32_t orvaAfe_MaxQFwDownload(struct OrvaHandle *pOrva, const struct OrvaFwImage *pImage);
uint32_t orvaAfe_SetTTW(struct OrvaHandle *pOrva, uint16_t mask);
uint32_t orvaAfe_SetTTWRate(struct OrvaHandle *pOrva, uint8_t rate);
uint32_t OrvaAFE_GetDataForAUE(struct OrvaHandle *pOrva);
uint32_t OrvaAFE_Register_Cb(struct OrvaHandle *pOrva);
/* Debug register access: reads and writes nothing. */
uint32_t OrvaAfe_ChipRead(struct OrvaHandle *pOrva, uint16_t startAddr, uint16_t sizeWords, uint16_t *buffer);
uint32_t OrvaAfe_ChipWrite(struct OrvaHandle *pOrva, uint16_t startAddr, uint16_t sizeWords, const uint16_t *buffer);

/* ---- configuration ---- */
/* Hands an AFE sub-packet to the HAL's configuration unit: 0 / 1. */
uint8_t OrvaAfe_SetConfig(uint32_t id, const uint8_t *payload, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* ORVA_AFE_INTERFACE_H */
