/* Panel-variant baseline routines of the two vendor panels (installed as hooks by panel
 * variant), and the analysis around every baseline capture, which runs for every variant. */
#ifndef VEXA_PANEL_VARIANTS_H
#define VEXA_PANEL_VARIANTS_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Capture reasons. */
#define VEXA_RESET_EXPLICIT 10
#define VEXA_RESET_REGION 21
#define VEXA_RESET_NONE 22
#define VEXA_RESET_STUCK 25

#define VEXA_NOTCH_MAX_NODES 2

/* The lowering of the high level that the Sharp v1 stuck-baseline check latches; the analysis
 * around a capture clears it. */
extern int16_t stuck_high_offset;

/* Clear the variant routines' history for a new instance. */
void vexa_panel_variants_init(void);
void vexa_stuck_revo_init(void);
void vexa_stuck_sharp_v1_init(void);
/* The configured notch nodes that lie inside the image (at most two, in their order); their
 * number. */
uint32_t vexa_notch_nodes(const vexa_config *config, uint16_t *nodes);

/* The extremes of the delta kept before a capture, and the flags they raise. */
void pre_baseline_reset_analysis(int32_t reason, const vexa_config *config);
/* Every frame until the new baseline has shown enough clean frames. */
void post_baseline_reset_analysis(int16_t *image, vexa_context *context);
/* Keeps the frame's delta for the analysis before the next capture. */
void store_delta_frame(const int16_t *delta);
/* Sum of the width samples of that row. */
int32_t sum_col(const int16_t *image, uint16_t width, uint16_t row);

/* Sharp v1 (variant 1). */
uint16_t scoreBaseline_Sharp_Vendrel_v1(const int16_t *image, int16_t *work, int16_t *out,
                                        uint16_t rows, uint16_t cols, int16_t positive,
                                        int16_t negative, vexa_context *context,
                                        uint16_t *region);
uint16_t checkStuck_Baseline_Sharp_Vendrel_v1(int16_t *delta, const vexa_config *config);
void interpolate_notchArea_Sharp_Vendrel_v1(int16_t *delta);
uint32_t suppress_edge_noise_Sharp_Vendrel_v1(int16_t *delta, uint16_t rows, uint16_t cols);
uint32_t disable_abnormal_baseline_reset_Sharp_Vendrel_v1(void);
uint32_t baseline_score_regions_reset_decision_Sharp_Vendrel_v1(
    int16_t *delta, const vexa_config *config, const uint16_t *frameRegion,
    const uint16_t *baselineRegion, uint8_t rectangle, int16_t negativeControl, uint16_t rows,
    uint16_t cols);
uint32_t baseline_negative_control_Sharp_Vendrel_v1(void);
/* The simpler score of that panel; no hook installs it. */
uint16_t scoreBaseline_Sharp_Vendrel_v2(const int16_t *image, int16_t *work, int16_t *out,
                                        uint16_t rows, uint16_t cols, int16_t positive,
                                        int16_t negative, uint16_t *region);

/* ReVO (variant 2). */
uint16_t scoreBaseline_ReVO_Vendrel(const int16_t *image, int16_t *work, int16_t *out,
                                    uint16_t rows, uint16_t cols, int16_t positive,
                                    int16_t negative, vexa_context *context, uint16_t *region);
uint16_t checkStuck_Baseline_ReVO_Vendrel(int16_t *delta, const vexa_config *config);
uint32_t Find_Max_Min_Notch_ReVO_Vendrel(const int16_t *image, uint16_t count, int16_t *max,
                                         int16_t *min, uint16_t *maxIndex, uint16_t *minIndex,
                                         uint32_t flag, const vexa_config *config);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_PANEL_VARIANTS_H */
