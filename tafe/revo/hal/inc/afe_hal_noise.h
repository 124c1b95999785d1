/* Noise-sensing baseline of the device model: a per-RX level that follows the quiet noise
 * rows by one count per row, and the frame's noise level against it. */
#ifndef AFE_HAL_NOISE_H
#define AFE_HAL_NOISE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AFE_HAL_NOISE_RX_LINES 40

/* 40 values, one per RX line; null until created. */
extern int16_t *g_noise_baseline;

/* 0, or 2 when the allocation fails. */
uint32_t afe_hal_init_noise_baseline(void);
void afe_hal_reset_noise_baseline(void);
uint32_t afe_hal_exit_noise_baseline(void);
/* Captures (first rows after g_param->noiseBaselineValid is cleared) or tracks the baseline
 * from count rows of 40 values. */
void afe_hal_calc_noise_baseline(const int16_t *rows, uint32_t count);
/* Largest |value - baseline| over the rows; 0 for no rows. */
uint32_t afe_hal_calc_noise(const int16_t *rows, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_NOISE_H */
