/* Production test of the panel: the communication test, the captures of the special register
 * sets with frame matching by register-set index, normalisation against the reference line,
 * panel order, and the node checks against the limits of the panel revision. Each failing
 * check appends its lines to the production-test console buffer (g_Calyx_console_out) and
 * clears the test's bit of the result word.
 *
 * Runs on the thread that asks the HAL for an inspection, with the HAL lock held while the HAL
 * is OPENED. Every operation returns an afe_hal_status unless it says otherwise; the checks
 * return true for a pass. Not re-entrant: the records are module globals. */
#ifndef AFE_HAL_INSPECT_BU21150_H
#define AFE_HAL_INSPECT_BU21150_H

#include <stdbool.h>
#include <stdint.h>

#include "afe_hal_inspect_bu21150_data.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Pass bits of the inspection result word. */
#define AFE_HAL_INSPECT_COMM 0x01u
#define AFE_HAL_INSPECT_SENSOR_SHORT 0x02u
#define AFE_HAL_INSPECT_RAW_DATA 0x04u
#define AFE_HAL_INSPECT_NOISE 0x08u
#define AFE_HAL_INSPECT_SENSOR_SPEED 0x10u
#define AFE_HAL_INSPECT_DIFF_RAW_DATA 0x20u
#define AFE_HAL_INSPECT_ALL_PASSED 0x3Fu

/* Register set index reads: at most this many frames of another set per cycle, and cycles. */
#define AFE_HAL_INSPECT_FRAMES_PER_CYCLE 22u
#define AFE_HAL_INSPECT_CYCLES 5u
#define AFE_HAL_INSPECT_WATCHDOG_US 16666u

/* ---- the steps of the sequence ---- */
uint32_t afe_hal_inspect_comm(uint32_t *result);
uint32_t afe_hal_inspect_get_data(void);
uint32_t afe_hal_inspect_all(uint32_t *result);
uint32_t afe_hal_inspect_get_data_sensor_short(void);
uint32_t afe_hal_inspect_sensor_short(uint32_t *result);

/* ---- capture ---- */
/* image: 688 bytes. */
uint32_t afe_hal_inspect_write_reg(const uint8_t *image);
uint32_t afe_hal_inspect_read_tx_data(afe_hal_idata *idata);
uint32_t afe_hal_inspect_read_noise_data(afe_hal_idata *idata);
uint32_t afe_hal_inspect_read_self_data(afe_hal_idata *idata);
/* One capture: 1 when the set lacks the block's rows, else the write's and the read's status. */
uint32_t afe_hal_inspect_get_data_tx(afe_hal_idata *idata);
uint32_t afe_hal_inspect_get_data_noise(afe_hal_idata *idata);
uint32_t afe_hal_inspect_get_data_self(afe_hal_idata *idata);
/* One accepted frame into the given buffers (each may be null), normalised and in panel order;
 * *unit_frame 1 for a unit frame. */
uint32_t spi_read_raw_data(const uint8_t *reg, const uint8_t *prev_reg, const afe_hal_reg_info *info, uint16_t *tx,
                           uint16_t *noise_sens, uint16_t *self, uint32_t *unit_frame);
/* Writes the previous image (when there is one), then the own. */
uint32_t timeout_recovery(const uint8_t *reg, const uint8_t *prev_reg);
/* The larger of frame_size and unit_frame_size. */
uint16_t get_read_data_size(const afe_hal_reg_info *info);
/* Position of an RX line in panel_rx; AFE_HAL_PANEL_RX_ABSENT when it is not there. */
uint16_t get_panel_rx(const afe_hal_reg_info *info, uint8_t line);

/* ---- sample processing (one frame) ---- */
/* samples: num_tx rows of num_rx, normalised in place. */
void normalize(const afe_hal_reg_info *info, uint16_t *samples);
/* The first given block with a non-zero size, reordered in place. */
void conv_panel_rx_order(const afe_hal_reg_info *info, uint16_t *tx, uint16_t *noise_sens, uint16_t *self);

/* ---- checks ---- */
bool check_range(const afe_hal_idata *idata, const afe_hal_ispec *limits);
bool check_range_self(const afe_hal_idata *idata, const afe_hal_ispec *limits);
/* diff: frame_num x num_tx x num_rx of a. */
bool check_diff_range(const afe_hal_idata *a, const afe_hal_idata *b, int32_t *diff, const afe_hal_ispec *limits);
bool check_noise_range(const afe_hal_idata *idata, const afe_hal_ispec *limits);
bool inspect_raw_data0(void);
bool inspect_raw_data1(void);
bool inspect_raw_data2(void);
bool inspect_raw_data3(void);
bool inspect_raw_data_self(void);
bool inspect_noise(void);
bool inspect_sensor_speed(void);
bool inspect_guard_ring(void);
bool inspect_sensor_short_mutual1(void);
bool inspect_sensor_short_mutual2(void);
bool inspect_sensor_short_mutual3(void);
bool inspect_sensor_short_mutual4(void);
bool inspect_sensor_short_mutual5(void);
bool inspect_sensor_short_mutual6(void);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_INSPECT_BU21150_H */
