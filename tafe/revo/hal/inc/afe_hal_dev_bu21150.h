/* BU21150 device model: identity, capability and operating points, parameters, the register
 * image and its conversion from an operating point, the chip's first initialisation and the
 * application of a requested operating point. Results are afe_hal_status values. One device
 * model per process: its records are globals created by afe_hal_dev_init_param. */
#ifndef AFE_HAL_DEV_BU21150_H
#define AFE_HAL_DEV_BU21150_H

#include <stdint.h>

#include "afe_hal_types.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct afe_hal_calc_param afe_hal_calc_param;

/* ---- register image: 688 bytes of 16-bit registers in host order, in two blocks ---- */
#define AFE_HAL_REG_IMAGE_SIZE 688u
#define AFE_HAL_REG_IMAGE_WORDS (AFE_HAL_REG_IMAGE_SIZE / 2u)
#define AFE_HAL_REG_GENERAL_SIZE 208u /* image bytes 0-207: chip 0x000-0x0CF */
#define AFE_HAL_REG_DYNAMIC_SIZE 480u /* image bytes 208-687: chip 0x200-0x3DF */
#define AFE_HAL_REG_DYNAMIC_BASE 0x200u

/* Registers with a known role (chip byte addresses). */
#define AFE_HAL_REG_PANEL_REV 0x00Cu
#define AFE_HAL_REG_SENS_START_WAIT 0x00Eu
#define AFE_HAL_REG_SELF_FINGER_TH 0x022u
#define AFE_HAL_REG_IDLE_SELF 0x024u
#define AFE_HAL_REG_SELF_BASELINE 0x028u
#define AFE_HAL_REG_SENS_CTRL 0x086u
#define AFE_HAL_REG_OTP 0x088u
#define AFE_HAL_REG_OTP_TRIGGER 0x098u
#define AFE_HAL_REG_GESTURE_SELF_SCAN 0x0C4u
#define AFE_HAL_REG_AUTO_WAKEUP 0x0CAu
#define AFE_HAL_REG_RES2 0x0CEu
#define AFE_HAL_REG_TABLE 0x200u /* bits 0-1 rate, 8-11 slot, 12-13 scan-mode index */
#define AFE_HAL_REG_PULSE 0x204u /* bits 0-6 pulses - 1 */
#define AFE_HAL_REG_INT_TIME 0x20Cu
#define AFE_HAL_REG_TICK_OFFSET 0x20Eu
#define AFE_HAL_REG_BURST_GAP 0x210u
#define AFE_HAL_REG_WINDOW 0x212u /* 128 demodulator window coefficients */
#define AFE_HAL_REG_SIG_RANGE 0x3BEu
#define AFE_HAL_REG_MUTUAL_ROWS 0x3CCu
#define AFE_HAL_REG_IDLE_ARM 0x3CEu /* 0 at every scan-mode conversion and for the armed idle scan */
#define AFE_HAL_REG_IDLE_SELF_ROWS 0x3D0u
#define AFE_HAL_REG_NOISE_ROWS 0x3D2u
#define AFE_HAL_REG_SELF_UNITS 0x3D4u
#define AFE_HAL_REG_REPORTS_PER_SCAN 0x3DAu
#define AFE_HAL_REG_SCAN_CODE0 0x3DCu
#define AFE_HAL_REG_SCAN_CODE1 0x3DEu
#define AFE_HAL_REG_CHIP_STATUS 0x400u
#define AFE_HAL_WINDOW_TAPS 128u

/* Word index in the image of a chip address (general block, or dynamic block from 0x200). */
static inline uint32_t afe_hal_reg_word(uint32_t address) {
  return address < AFE_HAL_REG_DYNAMIC_BASE ? address / 2u
                                            : (AFE_HAL_REG_GENERAL_SIZE + address - AFE_HAL_REG_DYNAMIC_BASE) / 2u;
}
#define AFE_HAL_REG(image, address) ((image)[afe_hal_reg_word(address)])

/* Chip clock tick in ns. */
#define AFE_HAL_TICK_NS 44.44
#define AFE_HAL_RATE_SPLIT_US 12500u /* scan intervals up to this are the fast rate */
#define AFE_HAL_RATE_SLOW_US 25000u

/* ---- device-model records (null until created) ---- */
extern afe_hal_info *g_info;
extern afe_hal_hw_cap *g_hw_cap;
extern afe_hal_op_pt *g_op_pts; /* AFE_HAL_NUM_OP_PTS entries */
extern afe_hal_op_pt_req *g_request_op_pt; /* what the next write applies */
extern afe_hal_op_pt_req *g_write_op_pt;   /* what was last written to the chip */
extern afe_hal_op_pt_req *g_current_op_pt; /* in effect for the frames being delivered */
extern uint16_t *g_init_reg;    /* AFE_HAL_REG_IMAGE_WORDS: the defaults */
extern uint16_t *g_current_reg; /* AFE_HAL_REG_IMAGE_WORDS: the working image */
extern afe_hal_calc_param *g_request_calc_param;
extern afe_hal_calc_param *g_current_calc_param;
extern uint16_t *g_self_baseline_buf; /* 41 idle self baselines */
extern uint8_t g_spi_error_state;

/* ---- per-panel-revision frame format (revision-1 values until the OTP check) ---- */
#define AFE_HAL_SELF_RX_MAP_SIZE 41u
#define AFE_HAL_RX_LINES 40u
#define AFE_HAL_TX_LINES 21u
extern uint16_t selfRxCount;
extern uint16_t mutualRxCount;
extern uint16_t frameReadSize;
extern uint16_t fsFrameReadSize;
extern uint8_t selfRxMap[AFE_HAL_SELF_RX_MAP_SIZE];
extern uint8_t rxPermutation[AFE_HAL_RX_LINES];

/* ---- creation and release ---- */
afe_hal_status afe_hal_dev_init_param(void);
afe_hal_status afe_hal_dev_open(void);
afe_hal_status afe_hal_dev_close(void);
/* Table index of a scan mode and scan interval. */
uint16_t afe_hal_get_op_pt_idx(uint16_t scanMode, uint32_t scanInterval);
/* Creation values of g_param (driverReady and panel_rev as given). */
void afe_hal_dev_default_param(afe_hal_dev_param *param);
/* Creation values of the requested, written and current operating points. */
void afe_hal_dev_default_op_pt_req(void);

/* ---- parameters ---- */
afe_hal_status afe_hal_dev_set_param(uint32_t id, uint32_t value);
/* The answer afe_hal_dev_set_param would give, with the request left as it is. */
afe_hal_status afe_hal_dev_check_param(uint32_t id, uint32_t value);
/* state: the HAL state; OPENED reads the fixed defaults. */
afe_hal_status afe_hal_dev_get_param(uint32_t id, uint32_t *value, uint8_t state);

/* ---- register image and operating-point conversion ---- */
afe_hal_status afe_hal_dev_init_settings(void);
afe_hal_status afe_hal_dev_update_settings(void);
afe_hal_status afe_hal_dev_convert_op_pt(const afe_hal_op_pt_req *op_pt);
afe_hal_status afe_hal_dev_init_reg(void);
afe_hal_status afe_hal_dev_write_reg(void);
afe_hal_status afe_hal_dev_write_reg_fs(void);
afe_hal_status afe_hal_dev_set_index_param(void);
afe_hal_status afe_hal_dev_get_otp(void);
/* Threshold-width pulse check on a raw frame header. */
afe_hal_status afe_hal_dev_check_pulse_num(const uint8_t *header);
uint32_t afe_hal_dev_convert_max_pulses(uint32_t pulses);
uint32_t afe_hal_dev_update_pulse_num(uint32_t pulses);
/* 0 accepted, 1 refused. */
afe_hal_status afe_hal_dev_check_burst_freq(uint32_t intTime, uint16_t burstFreq);
afe_hal_status afe_hal_dev_convert_scan_mode(uint16_t scanMode);
void afe_hal_dev_convert_scan_interval_us(uint32_t scanInterval, uint16_t scanMode);
void afe_hal_dev_convert_int_time_ns(uint32_t intTime);
void afe_hal_dev_convert_sig_range_idx(uint16_t sigRangeIdx);
void afe_hal_dev_convert_burst_freq(uint32_t intTime, uint16_t burstFreq);
void afe_hal_dev_convert_report_interval_us(uint16_t scanMode, uint32_t scanInterval, uint32_t reportInterval);
void afe_hal_dev_convert_finger_th(uint16_t fingerThreshold);
void afe_hal_dev_convert_tx_volt_mv(uint32_t txVolt);
void afe_hal_dev_convert_int_gain(uint32_t intGain);
/* 1 with a log when 0 < report < scan, else 0. */
afe_hal_status afe_hal_dev_check_report_interval_us(uint32_t scanInterval, uint32_t reportInterval);
/* Threshold-width defaults of the requested calculation record by scan interval. */
void afe_hal_dev_init_tshd_wid(uint32_t scanInterval);
/* Takes the threshold-width measurement of a frame header into the current and requested
 * records; 8 for a measurement outside the scan rate's range, else 0. */
afe_hal_status afe_hal_dev_update_tshd_wid(const uint8_t *header, uint32_t scanInterval);
/* Frame-layout fields of the requested calculation record from the register image. */
void afe_hal_dev_update_calc_param(void);
/* First frequency index of the table entry whose burst frequency is at least frequency. */
uint16_t afe_hal_get_freq_idx(uint16_t scanMode, uint32_t scanInterval, uint16_t frequency);

/* Direct single-register write (2-byte value) and read through the driver adapter. */
afe_hal_status afe_hal_dev_write_reg16(uint32_t address, uint16_t value, uint16_t scanMode);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DEV_BU21150_H */
