/* Records and codes shared by the AFE HAL, its device model and the AFE controller: statuses,
 * HAL states, scan and power modes, parameter ids, identity, capability and operating points. */
#ifndef AFE_HAL_TYPES_H
#define AFE_HAL_TYPES_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ---- afe_hal_status: the result of every afe_hal_ and afe_hal_dev_ operation ---- */
typedef uint32_t afe_hal_status;
#define AFE_HAL_SUCCESS 0u
#define AFE_HAL_ERR_INVALID_PARAM 1u /* invalid parameter or null pointer */
#define AFE_HAL_ERR_NO_MEMORY 2u
#define AFE_HAL_ERR_DRIVER 3u        /* driver failure, or a frame read ended by suspension */
#define AFE_HAL_ERR_STATE 4u         /* not allowed in the current state */
#define AFE_HAL_ERR_TIMEOUT 5u
#define AFE_HAL_ERR_HEADER 6u        /* frame-header error */
#define AFE_HAL_ERR_FRAME_INDEX 7u   /* unexpected self data or frame index error */
#define AFE_HAL_ERR_RESOURCE 8u      /* resource failure or driver fault */

/* ---- HAL states (u8) ---- */
#define AFE_HAL_STATE_CLOSED 0u
#define AFE_HAL_STATE_OPENED 1u
#define AFE_HAL_STATE_NORMAL 2u
#define AFE_HAL_STATE_STANDBY 3u

/* ---- scan modes: one bit each ---- */
#define AFE_HAL_SCAN_MODE_SELF 1u
#define AFE_HAL_SCAN_MODE_MUTUAL 2u
#define AFE_HAL_SCAN_MODE_GESTURE_SELF 4u
#define AFE_HAL_SCAN_MODE_GESTURE_MUTUAL 8u
#define AFE_HAL_SCAN_MODE_NOISE_SENSING 16u

/* ---- power modes: the index of an afe_hal_hw_cap powerModeOpPts entry ---- */
#define AFE_HAL_POWER_MODE_SLEEP 0u
#define AFE_HAL_POWER_MODE_ACTIVE_IDLE 1u
#define AFE_HAL_POWER_MODE_ACTIVE 2u
#define AFE_HAL_POWER_MODE_GESTURE_IDLE 3u
#define AFE_HAL_POWER_MODE_GESTURE_ACTIVE 4u
#define AFE_HAL_NUM_POWER_MODES 5u
#define AFE_HAL_NUM_NOISE_HANDLING_MODES 2u

/* ---- AFE parameter ids (values are u32 on the interface) ---- */
typedef enum afe_hal_param_id {
  SCAN_INTERVAL = 0,
  REPORT_INTERVAL = 1,
  BURST_FREQ = 2,
  PULSE_NUM = 3,
  TX_VOLTAGE = 4,
  INT_TIME = 5,
  INT_GAIN = 6,
  SCAN_MODE = 7,
  SIG_RANGE_IDX = 8,
  FINGER_THRESHOLD = 9,
  OP_PT_IDX = 12,
  NUM_DISABLED_EDGE_RX = 14,
  FREQ_IDX = 15
} afe_hal_param_id;
#define AFE_HAL_PARAM_ID_MAX 15u

/* ---- identity ---- */
#define AFE_HAL_INFO_STRING_SIZE 32u
typedef struct afe_hal_info {
  char vendor[AFE_HAL_INFO_STRING_SIZE];
  char productName[AFE_HAL_INFO_STRING_SIZE];
  char halVersion[AFE_HAL_INFO_STRING_SIZE];
  uint16_t afeId;           /* panel revision after the OTP check */
  uint16_t firmwareVersion; /* nothing sets it */
} afe_hal_info;

/* ---- hardware capability ---- */
typedef struct afe_hal_noise_handling_mode {
  uint16_t numOfClasses;
  uint16_t numOfOpPtsPerClass;
} afe_hal_noise_handling_mode;

typedef struct afe_hal_power_mode_op_pts {
  uint8_t supported;
  afe_hal_noise_handling_mode noiseHandlingMode[AFE_HAL_NUM_NOISE_HANDLING_MODES];
} afe_hal_power_mode_op_pts;

typedef struct afe_hal_hw_cap {
  uint16_t txLines;
  uint16_t rxLines;
  uint8_t numButtons;
  uint16_t pitchSizeUm;
  uint16_t scanMode; /* supported scan-mode bits */
  afe_hal_power_mode_op_pts powerModeOpPts[AFE_HAL_NUM_POWER_MODES];
  uint16_t numOpPts;
  uint16_t numSigRanges;
  uint8_t supportFreqShift;
  uint16_t numNoiseUnit;
  uint16_t numNoiseUnitFreqShift;
  uint16_t numNoiseFrameFreqShift;
} afe_hal_hw_cap;

/* ---- operating points ---- */
#define AFE_HAL_MAX_FREQ 10u
#define AFE_HAL_NUM_OP_PTS 6u
#define AFE_HAL_NUM_TABLE_FREQ 4u

typedef struct afe_hal_freq {
  uint16_t burstFrequency; /* kHz */
  uint16_t pulseNum;
} afe_hal_freq;

typedef struct afe_hal_op_pt {
  uint32_t scanInterval;   /* us between scans */
  uint32_t reportInterval; /* us between reports (0: none) */
  uint32_t txVolt;         /* mV */
  uint32_t intTime;        /* ns */
  uint32_t intGain;
  uint16_t scanMode; /* one scan-mode bit */
  uint16_t afeMode;
  uint16_t sigRangeIdx;
  uint16_t fingerThreshold;
  uint16_t numDisabledEdgeRx;
  uint16_t freqIdx;
  uint16_t numFreq; /* valid entries of freq */
  afe_hal_freq freq[AFE_HAL_MAX_FREQ];
} afe_hal_op_pt;

/* The HAL's working operating point, reduced to a single frequency. */
typedef struct afe_hal_op_pt_req {
  uint32_t scanInterval;
  uint32_t reportInterval;
  uint32_t txVolt;
  uint32_t intTime;
  uint32_t intGain;
  uint16_t fingerThreshold;
  uint16_t sigRangeIdx;
  uint16_t numDisabledEdgeRx;
  uint16_t scanMode;
  int16_t freqIdx; /* -1: burstFreq and pulseNum below; 0..3: the table entry's frequency */
  uint16_t burstFreq; /* kHz */
  uint16_t pulseNum;
} afe_hal_op_pt_req;

/* fingerThreshold and sigRangeIdx of an operating point that was never written */
#define AFE_HAL_OP_PT_UNSET 0xFFFFu

/* ---- the device model's runtime record ---- */
typedef struct afe_hal_dev_param {
  uint16_t lastWrittenIndex; /* index-store slot of the last operating point written */
  uint16_t lastReadIndex;    /* index-store slot last made current by a frame */
  uint8_t opPtPending;       /* a written operating point waits for its first frame */
  uint8_t staleFrameCount;
  uint8_t tableRecoveryCount;
  uint8_t selfScanState;  /* AFE_HAL_SELF_SCAN_* */
  uint8_t selfWriteCount; /* consecutive writes while the current point is self-type */
  uint8_t noiseBaselineValid;
  uint8_t switchFlagSuppressed; /* a frequency-shift or pulse-count write is in flight */
  uint8_t autoWakeupState;      /* AFE_HAL_AUTO_WAKEUP_* */
  uint8_t firstSelfBaseline;    /* the next idle baseline uses four idle self rows */
  uint8_t lastFrameNo;
  uint8_t pulseCheckSkip;
  uint8_t windowFlag; /* window mode for the demodulator window calculation */
  uint8_t driverReady; /* the next initialisation only re-arms the driver */
  uint8_t panel_rev;
} afe_hal_dev_param;

/* selfScanState: the idle self scan's progress. */
#define AFE_HAL_SELF_SCAN_MUTUAL 0u    /* a mutual-type operating point was requested */
#define AFE_HAL_SELF_SCAN_REQUESTED 1u /* a self-type one; the first idle self frame arms it */
#define AFE_HAL_SELF_SCAN_ARMED 2u     /* baselines set, the chip compares every idle scan */

/* autoWakeupState: the chip's own switch from the idle scan to mutual scanning. */
#define AFE_HAL_AUTO_WAKEUP_NONE 0u
#define AFE_HAL_AUTO_WAKEUP_ARMED 1u
#define AFE_HAL_AUTO_WAKEUP_WOKE 2u /* the wake frame has been followed to the mutual point */

/* One device model per process; null until afe_hal_dev_init_param has created it. */
extern afe_hal_dev_param *g_param;

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_TYPES_H */
