/* Fixed corrections applied to every delivered frame: polarity complement and the
 * replacement of four unusable image nodes. */
#ifndef AFE_HAL_POSTPROCESS_H
#define AFE_HAL_POSTPROCESS_H

#include <stdint.h>

#include "afe_hal_frame.h"

#ifdef __cplusplus
extern "C" {
#endif

uint32_t afe_hal_dev_postprocess_open(void);
uint32_t afe_hal_dev_postprocess_close(void);
void afe_hal_dev_invert_frame(afe_hal_frame *frame);
void afe_hal_dev_set_gains(afe_hal_frame *frame);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_POSTPROCESS_H */
