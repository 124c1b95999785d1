/* Frame acquisition of the BU21150 device model: reads raw frames from the driver adapter,
 * relates them to the register table they were scanned with, follows operating-point
 * switches, frequency shifts and idle auto wake-up, and decodes them into an afe_hal_frame.
 * Results are afe_hal_status values. */
#ifndef AFE_HAL_DEV_FRAME_H
#define AFE_HAL_DEV_FRAME_H

#include <stdint.h>

#include "afe_hal_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Largest raw frame (revision-1 mutual frame). */
#define AFE_HAL_RAW_FRAME_MAX 2032u
#define AFE_HAL_RAW_HEADER_SIZE 16u

/* Stale-frame accounting: a written table that shows in no frame for this many counted frames
 * is rewritten; more than this many rewrites in a row that do not complete end the wait. */
#define AFE_HAL_STALE_FRAME_LIMIT 59u
#define AFE_HAL_TABLE_RECOVERY_LIMIT 2u
/* Consecutive unusable frames (all zero, repeated frame number, refused TX data) after which
 * a fetch gives up with a timeout. */
#define AFE_HAL_JUNK_FRAME_LIMIT 120u

/* Header fields. */
#define AFE_HAL_HDR_UNIT_CNT_SELF0 0u
#define AFE_HAL_HDR_UNIT_CNT_SELF3 3u
#define AFE_HAL_HDR_UNIT_CNT_FS 14u
#define AFE_HAL_HDR_UNIT_CNT_MUTUAL 23u

/* Blocks for the next deliverable frame and decodes it into frame. 0 frame delivered; 3 the
 * read ended by suspend or failed; 5 watchdog or stale-frame timeout, a failed register write
 * or an abandoned frequency shift; 6 header error; 7 invalid unit count, or a frequency shift
 * ended by a table recovery; 8 driver fault. */
uint32_t afe_hal_dev_get_frame(afe_hal_frame *frame);
/* 0, 6 or 7. */
uint32_t afe_hal_dev_check_frame_header(const uint8_t *buffer);
/* Makes the index-store slot index current; 0 or the store's status. */
uint32_t afe_hal_dev_get_index_param(uint16_t index);
/* 0, or non-zero when another frame must be read. */
uint32_t afe_hal_dev_process_tx(uint8_t *buffer, afe_hal_frame *frame);
uint32_t afe_hal_dev_process_noise_sens(uint8_t *buffer, afe_hal_frame *frame);
/* Puts rows of 40 values from chip RX order into panel RX order, in place. */
void afe_hal_dev_sort_rx(int16_t *data, uint32_t rows);
/* 8 when the first frameReadSize bytes are all zero, else 0. */
uint32_t afe_hal_dev_check_all_zero_frame(const uint8_t *buffer);

/* Rows of mutualRxCount wire samples from buffer + offset into rows of 41 words (revision 1
 * drops its dummy sample 3); 0 when the rows do not lie inside a raw frame. */
uint32_t afe_hal_dev_compact_rows(const uint8_t *buffer, uint32_t offset, uint32_t rows, uint16_t *out);

/* Header field accessors (bytes as the driver delivers them). */
uint8_t afe_hal_dev_hdr_tp_set_index(const uint8_t *buffer);
uint8_t afe_hal_dev_hdr_scan_mode_index(const uint8_t *buffer);
uint8_t afe_hal_dev_hdr_unit_cnt(const uint8_t *buffer);
uint8_t afe_hal_dev_hdr_sel_rx(const uint8_t *buffer, uint32_t i);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DEV_FRAME_H */
