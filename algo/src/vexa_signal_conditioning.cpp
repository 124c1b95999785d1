/* Signal conditioning up to panel data processing: the frame buffers, the per-frame driver and
 * the baseline subtraction with its periodic score. */
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_conditioning_arith.h"
#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_panel_hooks.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

extern "C" {
// Sets up the frame buffers that the conditioning steps share and drives one frame through them.
// signal_conditioning_modules_init() has to succeed before the first frame, and image has to hold
// the frame's samples on entry. Each frame is then worked on in place: subtract_baseline() turns
// the samples into a delta, which is normalised, interpolated at the notch and measured for noise
// before panel_data_process() takes it on. The scratch buffers are handed to several steps, so
// their content must not be relied on from one step to the next.
int16_t *image;
int32_t *raw_image;
int32_t *baseline;
int16_t *baseline_diff;
int16_t *delta_bkup;
int16_t *scratch;
int16_t *scratch2;
int16_t *sc_working_buffer;
}

namespace {

template <typename T>
bool take(T **slot, uint32_t count) {
  *slot = static_cast<T *>(MM_MALLOC(count * sizeof(T)));
  return *slot != nullptr;
}

template <typename T>
void give(T **slot) {
  // A null slot is skipped and a freed one becomes null, so destroy copes with a half-built set
  // and with a second call.
  if (*slot != nullptr) {
    MM_FREE(*slot);
    *slot = nullptr;
  }
}

}  // namespace

extern "C" int32_t signal_conditioning_modules_init(const vexa_config *config) {
  const uint32_t rows = (uint32_t)config->geometry.rows;
  const uint32_t cols = (uint32_t)config->geometry.cols;
  const uint32_t nodes = rows * cols;
  // The extra lines add samples that are not panel nodes: 10 rows, 2 extra lines and 5 columns
  // give 50 nodes but 60 samples.
  const uint32_t samples = (rows + (uint32_t)config->geometry.extraLines) * cols;
  const bool ok = take(&image, samples) && take(&raw_image, samples) &&
                  take(&baseline, samples) && take(&baseline_diff, samples) &&
                  take(&delta_bkup, samples) && take(&scratch, samples) &&
                  take(&scratch2, samples) && take(&sc_working_buffer, samples) &&
                  take(&tr.water_view, nodes) &&
                  take(&tr.legacy_labels, nodes) && take(&tr.legacy_work_b, nodes) &&
                  take(&tr.smoothing, samples) && take(&tr.legacy_rows, rows) &&
                  take(&tr.legacy_cols_a, cols) && take(&tr.legacy_cols_b, cols);
  // The hooks are installed only once every buffer exists, because || stops at a failed
  // allocation. Either failure releases what was taken, so a caller that gets -1 has nothing left
  // to free.
  if (!ok || vexa_panel_hooks_install(config->geometry.panelVariant) != 0) {
    if (ok) MM_LOG(MM_LOG_ERROR, "%s: panel variant %d is not supported",
                   "signal_conditioning_modules_init", (int)config->geometry.panelVariant);
    signal_conditioning_modules_destroy();
    return -1;
  }
  /* A capture fills the baseline before it is read; zero keeps a stray read defined. */
  memset(baseline, 0, samples * sizeof(int32_t));
  memset(raw_image, 0, samples * sizeof(int32_t));
  /* The analysis before the first capture reads the kept delta before any frame has set it. */
  memset(delta_bkup, 0, samples * sizeof(int16_t));
  memset(baseline_diff, 0, samples * sizeof(int16_t));
  // raw_image holds zeros at this point, not the samples of a frame.
  tr.raw_current = 0;
  vexa_conditioning_modules_init();
  return 0;
}

extern "C" int32_t signal_conditioning_modules_destroy(void) {
  give(&image);
  give(&raw_image);
  give(&baseline);
  give(&baseline_diff);
  give(&delta_bkup);
  give(&scratch);
  give(&scratch2);
  give(&sc_working_buffer);
  give(&tr.water_view);
  give(&tr.legacy_labels);
  give(&tr.legacy_work_b);
  give(&tr.smoothing);
  give(&tr.legacy_rows);
  give(&tr.legacy_cols_a);
  give(&tr.legacy_cols_b);
  return 0;
}

// Works in place on img. raw and base are on a doubled scale, hence the halving at the end: a
// sample of 1000 over a baseline of 1900 becomes 1000 - 950 = 50. Only the first tr.nodes entries
// change; the extra lines keep their samples.
extern "C" void subtract_baseline(vexa_context *context, int16_t *img, const int32_t *base,
                                  int16_t *work, int16_t *work2, int32_t *raw,
                                  uint8_t search_phase_2, const vexa_config *config) {
  const vexa_cfg_baseline &b = config->baseline;
  const uint16_t frameId = tr.frame_id;
  const bool updatePeriod = vexa_period_frame(frameId, b.updatePeriod);
  const bool scorePeriod = vexa_period_frame(frameId, b.scorePeriod);

  // The signed comparison matters: a warmUpFrames of 20 copies frames 0 to 3, while a value below
  // 16 gives a negative limit that no early frame meets.
  const bool copy = (int32_t)tr.frames_since_reset < (int32_t)b.warmUpFrames - 16 ||
                    updatePeriod || scorePeriod;
  if (copy) {
    for (uint32_t k = 0; k < tr.samples; ++k) raw[k] = 2 * (int32_t)img[k];
  }
  // Set only when this frame's samples went into raw_image itself; a copy into another buffer
  // leaves it 0.
  tr.raw_current = (uint8_t)(copy && raw == raw_image);

  if (scorePeriod || search_phase_2) {
    memset(curr_score_region, 0, sizeof curr_score_region);
    tr.frame_score = scoreBaseline_doubled(raw, work, work2, tr.rows, tr.cols, b.scorePositive,
                                           b.scoreNegative, context, curr_score_region);
    // Kept apart from tr.region_scores so that the Sharp stuck-baseline check can compare the
    // frame's regions with the baseline's.
    memcpy(tr.frame_region_scores, tr.region_scores, sizeof tr.frame_region_scores);
    vexa_visualization_module_set_visualization_stage(context, work2, VEXA_STAGE_BASELINE_SCORE);
  } else if (vexa_visualization_module_set_visualization_stage(context, nullptr,
                                                               VEXA_STAGE_BASELINE_SCORE) > 0) {
    /* Only for the visualisation: the score image of the frame itself, at sample scale. */
    scoreBaseline(img, work, work2, tr.rows, tr.cols, b.scorePositive, b.scoreNegative, context,
                  nullptr);
    for (uint32_t k = 0; k < tr.samples; ++k) work[k] = (int16_t)(work2[k] * 2);
    vexa_visualization_module_set_visualization_stage(context, work, VEXA_STAGE_BASELINE_SCORE);
  }

  /* In 32 bits: sample and half-baseline may lie at opposite ends of the i16 range. */
  for (uint32_t k = 0; k < tr.nodes; ++k) img[k] = vexa_clamp16((int32_t)img[k] - base[k] / 2);
}

extern "C" int32_t signal_conditioning(vexa_context *context, const vexa_frame_input *input,
                                       vexa_sc_output *output, const vexa_config *config) {
  // Without an environment governor the search phase counts as off.
  const uint8_t phase2 = (uint8_t)(context->envGov != nullptr &&
                                   context->envGov->searchState == ENV_GOV_WAITING);
  subtract_baseline(context, image, baseline, scratch, scratch2, raw_image, phase2, config);
  vexa_normalization_normalize_delta(&context->normalization, image,
                                     config->baseline.normalizeFactor);
  interpolate_notchArea(image);
  vexa_visualization_module_set_baseline_stage(context, baseline);
  // The flag marks the first frame after a reset, so this call has to come before the frame
  // counter is raised below.
  const uint16_t frameNoise = measure_noise(image, (uint8_t)(tr.frames_since_reset == 0));
  tr.frame_noise = frameNoise;
  adjust_noise_level(frameNoise, config);
  output->noise_level = tr.noise_level;
  // The counter stops at its maximum, since a wrap to 0 would look like a new reset.
  if (tr.frames_since_reset < VEXA_FRAMES_SINCE_RESET_MAX) tr.frames_since_reset += 1;
  return panel_data_process(context, input, output, image, baseline, scratch, config);
}
