/* The legacy finger path's part in signal conditioning: the hand-off of a touched frame's
 * delta (cleaned first while water is present), the legacy threshold and coordinate scales set
 * at load, and the node counts that signal conditioning uses. */
#ifndef VEXA_FINGER_EXTRACTION_H
#define VEXA_FINGER_EXTRACTION_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_sc_output vexa_sc_output;

/* Copies the delta (nodes) into output->out_delta; 0. The fourth argument is not read. */
int32_t Panel_data_process_G(vexa_context *context, vexa_sc_output *output, int16_t *delta,
                             int16_t *unused, const vexa_config *config);
/* tr.threshold_init := t; 0 and 1 select the legacy finger threshold of entry 0x204 or 0x203. */
void set_threshold(uint16_t threshold);
/* The legacy coordinate extents (1/128 node) and scales (pixels per 1/128 node, Q12). */
void InitFingerMemory(void);
/* Samples strictly above / below the threshold. */
uint16_t PixelCountAboveThd(const int16_t *image, uint16_t count, int16_t threshold);
uint16_t PixelCountBelowThd(const int16_t *image, uint16_t count, int16_t threshold);
/* Resets the legacy finger tracking. */
void sFingerInfoUdpate_clear(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_FINGER_EXTRACTION_H */
