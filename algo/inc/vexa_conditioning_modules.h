/* The stages of signal conditioning after the baseline subtraction: panel data processing with
 * its reset decisions, the noise level, water detection, palm rejection and the legacy finger
 * path's configuration routines. */
#ifndef VEXA_CONDITIONING_MODULES_H
#define VEXA_CONDITIONING_MODULES_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_sc_output vexa_sc_output;

/* delta is `image`; baseline the doubled baseline. The result is not used. */
int32_t panel_data_process(vexa_context *context, const vexa_frame_input *input,
                           vexa_sc_output *output, int16_t *delta, int32_t *baseline,
                           int16_t *scratch, const vexa_config *config);

/* Noise measure of the frame's noise lines; also sets noise_line_max. */
uint16_t measure_noise(const int16_t *image, uint8_t reset);
void adjust_noise_level(uint16_t measure, const vexa_config *config);

void vexa_reset_water_detection_module(void);
void vexa_palm_rejection_reset(void);

/* Legacy finger path: the finger threshold and the coordinate scales. */
void set_threshold(uint16_t threshold);
void InitFingerMemory(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CONDITIONING_MODULES_H */
