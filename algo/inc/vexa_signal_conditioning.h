/* Signal conditioning: the frame buffers it shares with the rest of the library, the per-frame
 * driver up to panel data processing, the baseline subtraction, and the panel-variant hooks.
 *
 * A frame is rows + noise_lines lines of cols i16 samples; the noise lines follow the touch
 * rows. The baseline and raw_image hold twice the sample scale in 32 bits, so that no sample
 * of the i16 range wraps when doubled; the delta is sample - trunc(baseline / 2). */
#ifndef VEXA_SIGNAL_CONDITIONING_H
#define VEXA_SIGNAL_CONDITIONING_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Frame buffers, each of tr.samples entries; null while no instance lives. */
extern int16_t *image;           /* the frame; its first nodes become the delta */
extern int32_t *raw_image;       /* the frame at twice the sample scale */
extern int32_t *baseline;        /* twice the sample scale, noise lines included */
extern int16_t *baseline_diff;   /* work buffers of the panel-variant routines */
extern int16_t *delta_bkup;
extern int16_t *scratch;
extern int16_t *scratch2;
extern int16_t *sc_working_buffer; /* the output delta handed back to vexa_process_frame */

struct vexa_sc_output {
  int16_t *out_delta;
  int16_t delta_max;
  int16_t delta_min;
  uint8_t noise_level;
  uint8_t spare_flag;
  uint8_t palm;
  uint8_t water;
  uint8_t consumed;              /* the frame ended inside signal conditioning */
};
typedef struct vexa_sc_output vexa_sc_output;

int32_t signal_conditioning_modules_init(const vexa_config *config);
int32_t signal_conditioning_modules_destroy(void);
int32_t signal_conditioning(vexa_context *context, const vexa_frame_input *input,
                            vexa_sc_output *output, const vexa_config *config);
void subtract_baseline(vexa_context *context, int16_t *image, const int32_t *baseline,
                       int16_t *scratch, int16_t *scratch2, int32_t *raw_image,
                       uint8_t search_phase_2, const vexa_config *config);

/* ---- panel-variant hooks, installed by signal_conditioning_modules_init ---- */

#define VEXA_SCORE_REGION_SIZE 20

typedef uint16_t (*vexa_score_baseline_fn)(const int16_t *source, int16_t *work, int16_t *diff,
                                           uint16_t rows, uint16_t cols, int16_t positive,
                                           int16_t negative, vexa_context *context,
                                           uint16_t *region);
typedef uint16_t (*vexa_check_stuck_fn)(int16_t *delta, const vexa_config *config);
typedef void (*vexa_interpolate_notch_fn)(int16_t *delta);
typedef uint32_t (*vexa_suppress_edge_noise_fn)(int16_t *delta, uint16_t rows, uint16_t cols);
typedef uint32_t (*vexa_veto_fn)(void);
typedef uint32_t (*vexa_region_decision_fn)(int16_t *delta, const vexa_config *config,
                                            const uint16_t *frameRegion,
                                            const uint16_t *baselineRegion, uint8_t rectangle,
                                            int16_t negativeControl, uint16_t rows,
                                            uint16_t cols);
typedef uint32_t (*vexa_find_max_min_notch_fn)(const int16_t *image, uint16_t count, int16_t *max,
                                               int16_t *min, uint16_t *maxIndex,
                                               uint16_t *minIndex, uint32_t flag,
                                               const vexa_config *config);

extern vexa_score_baseline_fn scoreBaseline;
extern vexa_check_stuck_fn checkStuck_Baseline;
extern vexa_interpolate_notch_fn interpolate_notchArea;
extern vexa_suppress_edge_noise_fn suppress_edge_noise;
extern vexa_veto_fn disable_abnormal_baseline_reset;
extern vexa_region_decision_fn baseline_score_regions_reset_decision;
extern vexa_veto_fn baseline_negative_control;
extern vexa_find_max_min_notch_fn Find_Max_Min_Notch;

/* Region scores of the variant score routines; cleared before each score that takes them. */
extern uint16_t curr_score_region[VEXA_SCORE_REGION_SIZE];
extern uint16_t baseline_score_region[VEXA_SCORE_REGION_SIZE];

uint16_t scoreBaseline_default(const int16_t *source, int16_t *work, int16_t *diff, uint16_t rows,
                               uint16_t cols, int16_t positive, int16_t negative,
                               vexa_context *context, uint16_t *region);
uint16_t checkStuck_Baseline_default(int16_t *delta, const vexa_config *config);
void interpolate_notchArea_default(int16_t *delta);
uint32_t suppress_edge_noise_default(int16_t *delta, uint16_t rows, uint16_t cols);
uint32_t disable_abnormal_baseline_reset_default(void);
uint32_t baseline_score_regions_reset_decision_default(int16_t *delta, const vexa_config *config,
                                                       const uint16_t *frameRegion,
                                                       const uint16_t *baselineRegion,
                                                       uint8_t rectangle, int16_t negativeControl,
                                                       uint16_t rows, uint16_t cols);
uint32_t baseline_negative_control_default(void);
uint32_t Find_Max_Min_Notch_default(const int16_t *image, uint16_t count, int16_t *max,
                                    int16_t *min, uint16_t *maxIndex, uint16_t *minIndex,
                                    uint32_t flag, const vexa_config *config);

/* The score hook on an image at twice the sample scale (raw_image, baseline): the nodes are
 * narrowed into work (saturating at the i16 limits) and scored from there. */
uint16_t scoreBaseline_doubled(const int32_t *source, int16_t *work, int16_t *diff, uint16_t rows,
                               uint16_t cols, int16_t positive, int16_t negative,
                               vexa_context *context, uint16_t *region);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_SIGNAL_CONDITIONING_H */
