/* Panel-variant hooks: eight function pointers chosen once from the panel variant, and their
 * default implementations. */
#include <string.h>

#include "vexa_context.h"
#include "vexa_image_utils.h"
#include "vexa_panel_hooks.h"
#include "vexa_panel_variants.h"

extern "C" {
// The pointers start on the defaults, so they can be called before vexa_panel_hooks_install has
// run.
vexa_score_baseline_fn scoreBaseline = scoreBaseline_default;
vexa_check_stuck_fn checkStuck_Baseline = checkStuck_Baseline_default;
vexa_interpolate_notch_fn interpolate_notchArea = interpolate_notchArea_default;
vexa_suppress_edge_noise_fn suppress_edge_noise = suppress_edge_noise_default;
vexa_veto_fn disable_abnormal_baseline_reset = disable_abnormal_baseline_reset_default;
vexa_region_decision_fn baseline_score_regions_reset_decision =
    baseline_score_regions_reset_decision_default;
vexa_veto_fn baseline_negative_control = baseline_negative_control_default;
vexa_find_max_min_notch_fn Find_Max_Min_Notch = Find_Max_Min_Notch_default;

// Region sums of the frame and of the baseline, compared index by index by the region decision
// hook.
uint16_t curr_score_region[VEXA_SCORE_REGION_SIZE];
uint16_t baseline_score_region[VEXA_SCORE_REGION_SIZE];
}

// An unknown variant returns -1 before a pointer is touched, so the earlier selection stays in
// force.
extern "C" int32_t vexa_panel_hooks_install(uint16_t variant) {
  if (variant > 2) return -1;
  // All eight pointers go back to the defaults first. Changing from variant 1 to 2 would otherwise
  // keep routines that variant 2 does not replace: variant 1 sets seven hooks, variant 2 only
  // three.
  scoreBaseline = scoreBaseline_default;
  checkStuck_Baseline = checkStuck_Baseline_default;
  interpolate_notchArea = interpolate_notchArea_default;
  suppress_edge_noise = suppress_edge_noise_default;
  disable_abnormal_baseline_reset = disable_abnormal_baseline_reset_default;
  baseline_score_regions_reset_decision = baseline_score_regions_reset_decision_default;
  baseline_negative_control = baseline_negative_control_default;
  Find_Max_Min_Notch = Find_Max_Min_Notch_default;
  if (variant == 1) {
    scoreBaseline = scoreBaseline_Sharp_Vendrel_v1;
    checkStuck_Baseline = checkStuck_Baseline_Sharp_Vendrel_v1;
    interpolate_notchArea = interpolate_notchArea_Sharp_Vendrel_v1;
    suppress_edge_noise = suppress_edge_noise_Sharp_Vendrel_v1;
    disable_abnormal_baseline_reset = disable_abnormal_baseline_reset_Sharp_Vendrel_v1;
    baseline_score_regions_reset_decision = baseline_score_regions_reset_decision_Sharp_Vendrel_v1;
    baseline_negative_control = baseline_negative_control_Sharp_Vendrel_v1;
  } else if (variant == 2) {
    scoreBaseline = scoreBaseline_ReVO_Vendrel;
    checkStuck_Baseline = checkStuck_Baseline_ReVO_Vendrel;
    Find_Max_Min_Notch = Find_Max_Min_Notch_ReVO_Vendrel;
  }
  return 0;
}

// Sums how strongly neighbouring nodes disagree. Each value is the difference of two vertical
// differences, so offsets shared by a row or column cancel. For 100, 60 above 40, 20 the vertical
// differences are 60 and 40, their difference is 20, and 20 / 8 = 2 is tested against the limits.
extern "C" uint16_t scoreBaseline_default(const int16_t *source, int16_t *work, int16_t *diff,
                                          uint16_t rows, uint16_t cols, int16_t positive,
                                          int16_t negative, vexa_context *context, uint16_t *) {
  const uint32_t nodes = (uint32_t)rows * cols;
  memset(diff, 0, nodes * sizeof(int16_t));
  // work may be the source itself, as scoreBaseline_doubled passes it; memcpy must not be used on
  // overlapping memory.
  if (work != source) memcpy(work, source, nodes * sizeof(int16_t));
  if (rows < 2) return 0;
  if (context != nullptr && context->normalization.score_normalize) {
    vexa_normalization_normalize_delta(&context->normalization, work, 0);
  }
  const uint32_t inner = (uint32_t)(rows - 1u) * cols;
  // Going upwards in place works because the row below is still unchanged when it is read. The
  // last row has no row below and keeps its plain values.
  for (uint32_t k = 0; k < inner; ++k) work[k] = (int16_t)(work[k] - work[k + cols]);
  for (uint32_t r = 0; r + 1u < rows; ++r) {
    for (uint32_t c = 0; c + 1u < cols; ++c) {
      const uint32_t k = r * cols + c;
      diff[k] = (int16_t)(work[k] - work[k + 1u]);
    }
  }
  if (context != nullptr) vexa_normalization_normalize_differential(&context->normalization, diff);
  int64_t sum = 0;
  for (uint32_t k = 0; k < inner; ++k) {
    const int16_t v = (int16_t)(diff[k] / 8);
    diff[k] = v;
    // The limits differ at the edge: with 3 and -3, a value of 3 is left out while -3 adds 3.
    if (v > positive) {
      sum += v;
    } else if (v <= negative) {
      sum -= v;
    }
  }
  // Capped so the score also fits a signed 16-bit value.
  return (uint16_t)(sum > 32767 ? 32767 : sum);
}

// Zero means not stuck, so the BASELINE_RESET_EDGE branch is not taken with this default.
extern "C" uint16_t checkStuck_Baseline_default(int16_t *, const vexa_config *) { return 0; }
extern "C" void interpolate_notchArea_default(int16_t *) {}
extern "C" uint32_t suppress_edge_noise_default(int16_t *, uint16_t, uint16_t) { return 0; }
extern "C" uint32_t disable_abnormal_baseline_reset_default(void) { return 0; }
extern "C" uint32_t baseline_score_regions_reset_decision_default(int16_t *, const vexa_config *,
                                                                  const uint16_t *,
                                                                  const uint16_t *, uint8_t,
                                                                  int16_t, uint16_t, uint16_t) {
  // With bit 0 clear, region resets depend on the consecutive-frame counter alone.
  return 0;
}
// Non-zero lets region_decisions keep counting; a zero here would restart its counter on each
// score-period frame.
extern "C" uint32_t baseline_negative_control_default(void) { return 1; }

extern "C" uint32_t Find_Max_Min_Notch_default(const int16_t *image, uint16_t count, int16_t *max,
                                               int16_t *min, uint16_t *maxIndex,
                                               uint16_t *minIndex, uint32_t flag,
                                               const vexa_config *) {
  // Bit 0 asks for the notch area, which this default does not handle. The outputs stay unwritten,
  // so the caller must have set them beforehand.
  if (flag & 1u) return 0;
  Find_Max_Min(image, count, max, min, maxIndex, minIndex);
  return 0;
}

// Scores a 32-bit baseline with the installed 16-bit routine. Values are limited to the 16-bit
// range first, so 40000 becomes 32767 instead of wrapping to a negative number. The source is left
// unchanged.
extern "C" uint16_t scoreBaseline_doubled(const int32_t *source, int16_t *work, int16_t *diff,
                                          uint16_t rows, uint16_t cols, int16_t positive,
                                          int16_t negative, vexa_context *context,
                                          uint16_t *region) {
  const uint32_t nodes = (uint32_t)rows * cols;
  for (uint32_t k = 0; k < nodes; ++k) {
    const int32_t v = source[k];
    work[k] = (int16_t)(v > INT16_MAX ? INT16_MAX : (v < INT16_MIN ? INT16_MIN : v));
  }
  // work serves as both input and work area, so an installed routine has to accept the two being
  // the same.
  return scoreBaseline(work, work, diff, rows, cols, positive, negative, context, region);
}
