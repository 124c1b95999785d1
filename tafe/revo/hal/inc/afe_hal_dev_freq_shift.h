/* Frequency shift: a noise survey over up to four burst frequencies of the current operating
 * point, delivered as frames of 30 noise-sensing rows (two raw frames each). */
#ifndef AFE_HAL_DEV_FREQ_SHIFT_H
#define AFE_HAL_DEV_FREQ_SHIFT_H

#include <stdint.h>

#include "afe_hal_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AFE_HAL_FS_STATE_IDLE 0u
#define AFE_HAL_FS_STATE_ACTIVE 1u
#define AFE_HAL_FS_STATE_DONE 2u
#define AFE_HAL_FS_MAX_FREQ 4u
#define AFE_HAL_FS_ROWS_PER_RAW 15u
#define AFE_HAL_FS_RAW_PER_FRAME 2u
/* Frames dropped after the survey's last frame while no new operating point shows, before
 * the survey is abandoned. */
#define AFE_HAL_FS_DONE_FRAME_LIMIT 60u

typedef struct afe_hal_fs_data {
  uint16_t fsFirstIdx;
  uint16_t fsCount;
  uint16_t fsFramesPerFreq;
  uint16_t fsOpPtIdx; /* table index of the operating point the survey started from */
  uint8_t fsState;    /* 0 idle, 1 surveying, 2 done */
  uint8_t index;      /* index-store slot the frames of the current frequency carry */
  uint16_t fsPos;
  uint16_t fsFramesAtFreq;
  uint16_t fsHalf;
  uint16_t fsFreqIdx[AFE_HAL_FS_MAX_FREQ];
} afe_hal_fs_data;

extern afe_hal_fs_data g_fs_data;

/* request: word 1 count, word 2 frames per frequency, words 3-6 the frequency indices.
 * 0; 1 for an invalid request; or the status of the first settings write. */
uint32_t afe_hal_dev_start_freq_shift(const uint16_t *request);
uint32_t afe_hal_dev_write_freq_shift_settings(uint16_t i);
/* Collects one raw frame (called by the frame acquisition); 0, or a write failure. */
uint32_t afe_hal_dev_freq_shift(uint8_t *buffer, afe_hal_frame *frame);
/* Fills g_fs_data like the start, without validation and without writing; 0. */
uint32_t afe_hal_dev_init_freq_shift_data(const uint16_t *request);
/* Abandons a survey: state back to idle. */
void afe_hal_dev_end_freq_shift(void);
/* The frame acquisition's side of a survey. collect: one raw frame of the expected slot;
 * *deliver tells whether frame is now complete. done_frame: a frame read while the survey
 * waits for the next operating point; 0 drop it, or 5 when the wait has lasted too long (the
 * survey is then abandoned). */
uint32_t afe_hal_dev_freq_shift_collect(uint8_t *buffer, afe_hal_frame *frame, uint8_t *deliver);
uint32_t afe_hal_dev_freq_shift_done_frame(void);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DEV_FREQ_SHIFT_H */
