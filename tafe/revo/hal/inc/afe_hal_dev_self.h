/* Idle self-capacitance baseline, auto wake-up and table-control recovery of the device
 * model. All run on the frame thread from the frame acquisition. */
#ifndef AFE_HAL_DEV_SELF_H
#define AFE_HAL_DEV_SELF_H

#include <stdint.h>

#include "afe_hal_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AFE_HAL_SELF_RX_MAX 41u
#define AFE_HAL_SELF_TRACK_STEP 10

/* buffer: the raw frame (header first). 1 for a null buffer. */
uint32_t afe_hal_dev_set_base_self(const uint8_t *buffer);
uint32_t afe_hal_dev_update_base_self(const uint8_t *buffer);
uint32_t afe_hal_dev_set_auto_wakeup(afe_hal_frame *frame);
uint32_t afe_hal_dev_recover_table_ctrl(void);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DEV_SELF_H */
