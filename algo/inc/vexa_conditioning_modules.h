/* The stages of signal conditioning after the baseline subtraction: panel data processing with
 * its reset decisions, and the stages it runs (noise level and temporal filter, baseline
 * update, display filter, water detection, palm and water rejection, the legacy finger path). */
#ifndef VEXA_CONDITIONING_MODULES_H
#define VEXA_CONDITIONING_MODULES_H

#include <stdint.h>

#include "vexa.h"
#include "vexa_baseline_update.h"
#include "vexa_display_filter.h"
#include "vexa_finger_extraction.h"
#include "vexa_legacy_reports.h"
#include "vexa_noise_level.h"
#include "vexa_palm_rejection.h"
#include "vexa_water_detection.h"
#include "vexa_water_rejection.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_sc_output vexa_sc_output;

/* tr.reset_reasons */
#define VEXA_RESET_REASON_REGION 0x1u
#define VEXA_RESET_REASON_ABNORMAL 0x2u
#define VEXA_RESET_REASON_ESD_TABLE 0x4u
#define VEXA_RESET_REASON_EDGE 0x8u

/* tf_mode: the threshold set of the frame. */
#define VEXA_TF_NORMAL 0u
#define VEXA_TF_SENSITIVE 1u
#define VEXA_TF_NORMAL_IDLE 2u

/* Results of the background-scan counters of this frame. */
extern uint8_t consecutive_clean_frame_flag;
extern uint8_t consecutive_noisy_frame_flag;
extern uint8_t tf_mode;
/* The running per-node maximum of the delta while tr.max_image_enable is set. */
extern int16_t max_image[VEXA_CFG_MAX_NODES];

/* Clears the file state of every conditioning stage for a new instance (after the geometry in
 * tr is set). */
void vexa_conditioning_modules_init(void);

/* delta is `image` after the subtraction, normalisation and notch interpolation; baseline the
 * doubled baseline. Leaves output filled on every way out; the result is not used. */
int32_t panel_data_process(vexa_context *context, const vexa_frame_input *input,
                           vexa_sc_output *output, int16_t *delta, int32_t *baseline,
                           int16_t *scratch, const vexa_config *config);
/* Selects this frame's threshold set (touch_threshold, block_high, block_low). */
void operating_mode(const vexa_config *config);
/* scratch := the nodes of `image` above touch_threshold (others 0); returns tr.touch_flag. */
uint8_t touch_detect(void);
/* 1 when a rectangle of in-band samples spans at least min_lines lines with at most
 * max_outside strong samples outside it. */
uint8_t ifRectangularSub(const int16_t *img, uint8_t lines, uint16_t per_line, int16_t hi,
                         int16_t lo, int16_t out_hi, int16_t out_lo, uint16_t min_run,
                         uint8_t max_outside, uint8_t min_lines, uint16_t min_overlap);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CONDITIONING_MODULES_H */
