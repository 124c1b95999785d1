/* Panel data processing: the second half of signal conditioning. One pass per frame scores a
 * fresh baseline, watches for temperature shock, filters display noise, updates the baseline,
 * feeds the environment governor, keeps the frame history, runs the temporal filter, decides
 * whether the baseline went bad (region, ABNORMAL, ESD_TABLE, BASELINE_RESET_EDGE) and captures
 * a new one, and hands the surviving frames through water detection and palm rejection to the
 * legacy finger path. Frame thread only. */
#include <string.h>

#include "MMDebug.h"
#include "vexa_conditioning_arith.h"
#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_image_utils.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

extern "C" {
uint8_t consecutive_clean_frame_flag;
uint8_t consecutive_noisy_frame_flag;
// Chooses the threshold set that threshold_set loads. operating_mode settles it before touch
// detection; panel_data_process can still change it late in a frame, and that change reaches the
// thresholds on the next frame.
uint8_t tf_mode;
// Per-node running maximum of the filtered delta, kept while tr.max_image_enable is set. It starts
// at zero, so a node that has stayed negative reads 0.
int16_t max_image[VEXA_CFG_MAX_NODES];
}

namespace {

/* Operating point of the last history append. */
uint16_t g_historyFreqIndex;

/* The rectangle test over the rows, then over the columns of the transposed delta. */
struct RectangleTest {
  // Samples within lo..hi, both ends included, can form a run. A sample off that band counts as
  // strong when it is above outHi or below outLo.
  int16_t hi, lo, outHi, outLo;
  uint16_t minRun;
};
// minRun is compared with the last index minus the first, so 11 asks for 12 neighbouring nodes
// here and the 9 of the column test asks for 10.
constexpr RectangleTest kRowRectangle = {350, 50, 20, -20, 11};
constexpr RectangleTest kColumnRectangle = {1000, 100, 100, -100, 9};
constexpr uint8_t kRectangleMinLines = 2;
constexpr uint16_t kRectangleMinOverlap = 5;

/* Temperature shock is looked for only while the frame scores below this (score >> 3). */
constexpr uint32_t kShockScoreLimit = 374;
/* A candidate frame must score below the lowest baseline score seen plus this. */
constexpr uint32_t kAbnormalScoreMargin = 50;
constexpr uint16_t kLegacyFrameLimit = 50;

/* Work copy of the transposed delta for the column rectangle. */
int16_t g_transposed[VEXA_CFG_MAX_NODES];

// Copies the nodes strictly above tr.touch_threshold into work and zeroes the others, then records
// in tr.touch_flag whether one was found. With a threshold of 100, a delta of 100 becomes 0 and
// 101 is kept. The threshold must have been loaded by threshold_set beforehand.
void touch_scan(const int16_t *delta, int16_t *work) {
  const int16_t t = tr.touch_threshold;
  uint8_t any = 0;
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    const bool above = delta[k] > t;
    work[k] = above ? delta[k] : 0;
    any |= (uint8_t)above;
  }
  tr.touch_flag = any;
}

/* A new baseline from the current frame at twice the sample scale. */
void capture(const vexa_frame_input *input, vexa_sc_output *output, int32_t *base) {
  // When the flag is set, raw_image already holds this frame's samples at the doubled scale and is
  // used as it is.
  if (!tr.raw_current) {
    /* raw_image is from an earlier frame: take this frame's own samples. */
    for (uint32_t k = 0; k < tr.samples; ++k) raw_image[k] = 2 * (int32_t)input->samples[k];
    tr.raw_current = 1;
  }
  memcpy(base, raw_image, (size_t)tr.samples * sizeof(int32_t));
  // A shock noted against the old baseline has no meaning for the new one.
  tr.temp_shock_pending = 0;
  // Arms the check in panel_data_process that scores a new baseline once this count reads 1, on
  // the first delta taken against it.
  tr.frames_since_reset = 0;
  output->consumed = 1;
}

// Scores the baseline through the installed scoreBaseline hook, overwriting scratch and scratch2.
// The total goes to tr.baseline_score and the per-region part to baseline_score_region.
void score_baseline(vexa_context *context, const int32_t *base, int16_t *scratch,
                    const vexa_config *config) {
  // Scoring routines add to the region record or ignore it, so without this clear the sums of an
  // earlier call would remain.
  memset(baseline_score_region, 0, sizeof baseline_score_region);
  tr.baseline_score = scoreBaseline_doubled(base, scratch, scratch2, tr.rows, tr.cols,
                                            config->baseline.scorePositive,
                                            config->baseline.scoreNegative, context,
                                            baseline_score_region);
  // tr.region_scores is shared by frame and baseline scoring and is cleared by the Sharp v1
  // routine on its next run, so the baseline's values are copied out at once.
  memcpy(tr.baseline_region_scores, tr.region_scores, sizeof tr.baseline_region_scores);
}

// Every tf_mode other than VEXA_TF_SENSITIVE uses the normal set. This has to run before
// touch_scan, which compares against tr.touch_threshold.
void threshold_set(const vexa_config *config) {
  const vexa_cfg_baseline &b = config->baseline;
  if (tf_mode == VEXA_TF_SENSITIVE) {
    tr.touch_threshold = config->detection.touchThresholdSensitive;
    tr.block_high = b.blockHighSensitive;
    tr.block_low = b.blockLowSensitive;
  } else {
    tr.touch_threshold = config->detection.touchThresholdNormal;
    tr.block_high = b.touchThresholdNormal;
    tr.block_low = b.blockHighNormal;
  }
}

/* Reset decisions A (region, ABNORMAL, ESD_TABLE) on the score-period frames; true when one
 * captured. */
bool region_decisions(vexa_context *context, const vexa_frame_input *input,
                      vexa_sc_output *output, int16_t *delta, int32_t *base, int16_t *scratch,
                      const vexa_config *config) {
  const vexa_cfg_baseline &b = config->baseline;
  const uint16_t rows = tr.rows, cols = tr.cols;
  // The allowance of strong samples outside the rectangle is three rows' worth. It is held in
  // eight bits, which covers up to 85 columns (3 * 85 = 255). The column pass uses the same
  // allowance.
  const uint8_t outside = (uint8_t)(3u * cols);
  // A flat raised rectangle in the delta blocks the ABNORMAL reset below and is also passed to the
  // region decision hook. Rows are tried first; the transposed image is tested only if they show
  // none.
  uint8_t rect = ifRectangularSub(delta, (uint8_t)rows, cols, kRowRectangle.hi, kRowRectangle.lo,
                                  kRowRectangle.outHi, kRowRectangle.outLo, kRowRectangle.minRun,
                                  outside, kRectangleMinLines, kRectangleMinOverlap);
  if (rect == 0) {
    transpose(g_transposed, delta, rows, cols);
    rect = ifRectangularSub(g_transposed, (uint8_t)cols, rows, kColumnRectangle.hi,
                            kColumnRectangle.lo, kColumnRectangle.outHi, kColumnRectangle.outLo,
                            kColumnRectangle.minRun, outside, kRectangleMinLines,
                            kRectangleMinOverlap);
  }

  // Reasons are cleared here, on score-period frames, and stay readable until the next one. The
  // check of a fresh baseline relies on that to see whether ABNORMAL caused it.
  tr.reset_reasons = 0;
  // The baseline may have been updated since it was last scored, so it is scored again before
  // being compared with the frame.
  score_baseline(context, base, scratch, config);
  const uint32_t negative = baseline_negative_control();
  const bool decision = (baseline_score_regions_reset_decision(delta, config, curr_score_region,
                                                               baseline_score_region, rect,
                                                               (int16_t)negative, rows, cols) &
                         1u) != 0;
  // Counts consecutive score-period frames on which the baseline scores more than the margin above
  // the frame. With a margin of 100 and a frame score of 200, 301 counts and 300 restarts the
  // count. A zero from the negative control hook restarts it too.
  if ((int32_t)tr.baseline_score > (int32_t)b.regionScoreMargin + (int32_t)tr.frame_score) {
    tr.region_reset_count =
        baseline_negative_control() != 0 ? (uint16_t)(tr.region_reset_count + 1u) : 0u;
  } else {
    tr.region_reset_count = 0;
  }
  // The counter must exceed its limit, so a regionResetFrames of 3 resets on the fourth frame in a
  // row. A positive answer from the hook resets at once.
  if (tr.region_reset_count > b.regionResetFrames || decision) {
    tr.region_reset_count = 0;
    tr.reset_reasons |= VEXA_RESET_REASON_REGION;
    pre_baseline_reset_analysis(VEXA_RESET_REGION, config);
    capture(input, output, base);
    return true;
  }

  const uint16_t nodes = tr.nodes;
  const int32_t scoreGap = (int32_t)tr.baseline_score - (int32_t)tr.frame_score;
  // One sign of a bad baseline is enough: too many nodes above the high limit, too many below the
  // low limit, or the negative blocking bit.
  const bool outlier = PixelCountAboveThd(delta, nodes, b.abnormalHigh) > b.abnormalHighCount ||
                       PixelCountBelowThd(delta, nodes, b.abnormalLow) > b.abnormalLowCount ||
                       (tr.blocking_bits & VEXA_BLOCK_NEGATIVE) != 0;
  // An outlier leads to a reset only when no notch block is set, the score gap lies within its
  // limits (both included), the panel variant does not veto it, no rectangle was found and the
  // frame itself scores well. With a score_threshold of 200, the frame may score at most 249.
  const bool candidate =
      outlier && (tr.blocking_bits & (VEXA_BLOCK_NOTCH_HIGH | VEXA_BLOCK_NOTCH_LOW)) == 0 &&
      scoreGap >= b.scoreDiffLow && scoreGap <= b.scoreDiffHigh &&
      (disable_abnormal_baseline_reset() & 1u) == 0 && rect == 0 &&
      (uint32_t)tr.frame_score < (uint32_t)tr.score_threshold + kAbnormalScoreMargin;
  // Candidates must follow one another on score-period frames, since a single miss restarts the
  // count. With abnormalFrames at 3, the fourth in a row captures.
  if (!candidate) {
    tr.abnormal_count = 0;
  } else if (++tr.abnormal_count > b.abnormalFrames) {
    tr.abnormal_count = 0;
    tr.reset_reasons |= VEXA_RESET_REASON_ABNORMAL;
    MM_LOG(MM_LOG_ERROR, "Baseline_reset: ABNORMAL: %d, %d\n", (int)tr.frame_score,
           (int)tr.baseline_score);
    capture(input, output, base);
    return true;
  }

  // If even the smallest node is above esdMinimum, the whole panel is raised against the baseline.
  // This takes effect on the first such frame, without a counter.
  if (Find_Min(delta, nodes) > b.esdMinimum) {
    // Drops the lowest score learned from earlier baselines, so the limit can rise again and be
    // learned anew from the baseline captured here.
    tr.score_threshold = b.scoreThreshold;
    tr.reset_reasons |= VEXA_RESET_REASON_ESD_TABLE;
    MM_LOG(MM_LOG_ERROR, "Baseline_reset: ESD_TABLE: %d, %d\n", (int)tr.frame_score,
           (int)tr.baseline_score);
    capture(input, output, base);
    return true;
  }
  return false;
}

/* The legacy path's end of a frame without touch. */
void touchless_frame(vexa_sc_output *output, const int16_t *delta, const vexa_config *config) {
  // Builds one report with zero fingers if the previous state still held a report, then clears
  // that state so the next touchless frame does not repeat it.
  if (tr.legacy_report_count != 0 || tr.legacy_report_pending != 0) {
    CreatRptTouchInfo(0, config);
    tr.legacy_finger_count = 0;
    tr.legacy_release_word = 0;
    tr.legacy_report_pending = 0;
  }
  sFingerInfoUdpate_clear();
  tr.legacy_finger_slots = 0;
  tr.legacy_report_count = 0;
  tr.blocking_bits = 0;
  tr.palm_flag = 0;
  // Tells the next touched frame to start from cleared finger data.
  tr.legacy_first = 1;
  memcpy(output->out_delta, delta, (size_t)tr.nodes * sizeof(int16_t));
}

}  // namespace

extern "C" void vexa_conditioning_modules_init(void) {
  vexa_noise_module_init();
  vexa_temperature_shock_init();
  vexa_panel_variants_init();
  g_historyFreqIndex = 0;
  consecutive_clean_frame_flag = 0;
  consecutive_noisy_frame_flag = 0;
  tf_mode = 0;
  memset(max_image, 0, sizeof max_image);
}

// Looks for one rectangle: successive lines whose longest in-band runs are long enough and overlap
// from line to line. Returns 1 when it spans at least min_lines lines and at most max_outside
// strong samples lie elsewhere. A second rectangle is not started after the first ends; its strong
// samples count as outside.
extern "C" uint8_t ifRectangularSub(const int16_t *img, uint8_t lines, uint16_t per_line,
                                    int16_t hi, int16_t lo, int16_t out_hi, int16_t out_lo,
                                    uint16_t min_run, uint8_t max_outside, uint8_t min_lines,
                                    uint16_t min_overlap) {
  uint32_t outside = 0, rectLines = 0;
  bool started = false, ended = false;
  int32_t prevFirst = 0, prevLast = 0;
  for (uint32_t l = 0; l < lines; ++l) {
    const int16_t *line = img + l * per_line;
    /* The line's longest in-band run (the first of equal ones) and its strong samples. */
    int32_t bestFirst = -1, bestLast = -1, runFirst = -1;
    // Runs one position past the line so that a run reaching the last sample is closed as well.
    for (uint32_t p = 0; p <= per_line; ++p) {
      const bool inBand = p < per_line && line[p] >= lo && line[p] <= hi;
      if (inBand && runFirst < 0) runFirst = (int32_t)p;
      if (!inBand && runFirst >= 0) {
        if (bestFirst < 0 || (int32_t)p - 1 - runFirst > bestLast - bestFirst) {
          bestFirst = runFirst;
          bestLast = (int32_t)p - 1;
        }
        runFirst = -1;
      }
      // The extra position has no sample to read. Until the rectangle ends, in-band samples are
      // not counted as outside, even in a shorter second run. With the row settings, 30 counts
      // because it is under the band's 50 but above 20, while 200 does not.
      if (p == per_line) break;
      /* Once the rectangle has ended every strong sample lies outside it. */
      if ((!inBand || ended) && (line[p] > out_hi || line[p] < out_lo)) ++outside;
    }
    if (ended) continue;
    // min_run is a distance between indices, so a run needs min_run + 1 samples.
    const bool longEnough = bestFirst >= 0 && bestLast - bestFirst >= (int32_t)min_run;
    if (!started) {
      if (longEnough) {
        started = true;
        rectLines = 1;
        prevFirst = bestFirst;
        prevLast = bestLast;
      }
      continue;
    }
    // Number of positions shared with the previous line's run, zero or negative when they are
    // apart. For runs 3..15 and 6..20 it is 15 + 1 - 6 = 10.
    const int32_t overlap =
        (bestLast < prevLast ? bestLast : prevLast) + 1 - (bestFirst > prevFirst ? bestFirst : prevFirst);
    if (longEnough && overlap >= (int32_t)min_overlap) {
      ++rectLines;
      // Each line is compared with the one directly before it, so a slanted shape may drift
      // sideways step by step.
      prevFirst = bestFirst;
      prevLast = bestLast;
    } else {
      ended = true;
    }
  }
  return (uint8_t)(rectLines >= min_lines && rectLines > 0 && outside <= max_outside);
}

// Works on the shared image instead of a caller's delta, overwrites scratch, and uses whatever
// threshold is currently loaded.
extern "C" uint8_t touch_detect(void) {
  touch_scan(image, scratch);
  return tr.touch_flag;
}

// Turns the requested mode into tf_mode and a countdown, then loads the matching thresholds. It
// must run each frame before touch_scan. Mode 1 is the one that can move to the sensitive set by
// itself; panel_data_process brings it back to normal on a high peak or noise.
extern "C" void operating_mode(const vexa_config *config) {
  const vexa_cfg_detection &d = config->detection;
  const uint8_t mode = tr.mode_select;
  if (mode != tr.mode_seen) {
    tf_mode = mode == 3 ? VEXA_TF_SENSITIVE : (mode == 0 ? VEXA_TF_NORMAL_IDLE : VEXA_TF_NORMAL);
    tr.tf_countdown = mode == 3 ? d.sensitiveCountdown : d.modeCountdown;
    tr.mode_seen = mode;
  }
  if (mode == 1) {
    // A countdown loaded on this same frame is already reduced by one here.
    if (tr.tf_countdown != 0) tr.tf_countdown -= 1;
    if (tr.tf_countdown == 0) {
      /* A quiet panel switches to the sensitive set; otherwise look again next frame. */
      if (Find_Max(image, tr.nodes) < d.touchThresholdSensitive) {
        tf_mode = VEXA_TF_SENSITIVE;
        tr.tf_countdown = d.sensitiveCountdown;
      } else {
        // One is reduced to zero on the next frame, which repeats the check then.
        tr.tf_countdown = 1;
      }
    }
  }
  // Relies on VEXA_TF_NORMAL_IDLE being the highest valid value.
  if (tf_mode > VEXA_TF_NORMAL_IDLE) {
    MM_LOG(MM_LOG_INFO, "invalid TF mode(%d)!!", (int)tf_mode);
    tf_mode = VEXA_TF_NORMAL;
    tr.tf_countdown = d.modeCountdown;
  }
  threshold_set(config);
}

// Runs one frame through the steps in a fixed order and returns 0 on every path; the outcome is in
// output. Captures, temporal-filter stops, governor holds and palm rejections leave early with
// consumed set, so the finger path at the end sees only frames that passed these.
extern "C" int32_t panel_data_process(vexa_context *context, const vexa_frame_input *input,
                                      vexa_sc_output *output, int16_t *delta, int32_t *base,
                                      int16_t *scratchImage, const vexa_config *config) {
  const vexa_cfg_baseline &b = config->baseline;
  const uint16_t rows = tr.rows, cols = tr.cols, nodes = tr.nodes;
  // Exits that do not fill out_delta then hand on zeros instead of an earlier frame's delta.
  memset(output->out_delta, 0, (size_t)nodes * sizeof(int16_t));

  if (tr.frames_since_reset == 1) {
    /* The first delta after a capture: how good is the new baseline? */
    score_baseline(context, base, scratchImage, config);
    // Keeps the lowest baseline score seen, the reference for ABNORMAL candidates. A baseline that
    // came from an ABNORMAL reset is not allowed to lower it.
    if (tr.score_threshold > tr.baseline_score &&
        (tr.reset_reasons & VEXA_RESET_REASON_ABNORMAL) == 0) {
      tr.score_threshold = tr.baseline_score;
    }
    // Ending here also skips the history and last_frame_id, so the next frame fails the frame-id
    // check below and restarts the temporal filter.
    if (config->debounce.touchDownMode != 0) {
      output->consumed = 1;
      return 0;
    }
  }
  vexa_visualization_module_set_visualization_stage(context, delta, VEXA_STAGE_DELTA);

  consecutive_clean_frame_flag = consecutive_clean_bg_scan(tr.noise_level);
  consecutive_noisy_frame_flag = consecutive_noisy_bg_scan(tr.noise_level);

  const vexa_cfg_temp_shock &ts = config->tempShock;
  // The score limit applies after the shift: a frame score of 2999 gives 374 and passes, 3000
  // gives 375 and does not.
  if (tr.baseline_update_mode != 1 && ts.enable && tr.noise_level <= 1 &&
      (uint32_t)(tr.frame_score >> 3) <= kShockScoreLimit) {
    TemperatureShockProcess_v2(ts.cooldown, ts.level, ts.count, ts.fingerMax, ts.band, ts.confirm);
  }

  display_filter(delta, rows, cols, config);
  (void)suppress_edge_noise(delta, rows, cols);
  vexa_visualization_module_set_visualization_stage(context, delta, VEXA_STAGE_DISPLAY_FILTER);
  // Saved after display and edge filtering but before the baseline update and temporal filter;
  // pre_baseline_reset_analysis later reads this copy.
  store_delta_frame(delta);
  vexa_visualization_module_set_delta_frame(context, delta);

  // Comes before touch_scan so that a mode change applies to this frame's thresholds.
  operating_mode(config);
  if (tr.temp_shock_pending != 0) {
    update_baseline_TempShock(delta, output, config);
    // A pending shock selects the special update for one frame only.
    tr.temp_shock_pending = 0;
  } else {
    update_baseline(delta, output, config);
  }

  // Negated in 32 bits because -32768 has no positive 16-bit counterpart; the larger magnitude is
  // clamped when passed on.
  const int32_t hi = output->delta_max < 0 ? -(int32_t)output->delta_max : output->delta_max;
  const int32_t lo = output->delta_min < 0 ? -(int32_t)output->delta_min : output->delta_min;
  (void)EstNoiseCategoryFromCnsl(context->envGov, config, tr.noise_line_max,
                                 vexa_clamp16(hi > lo ? hi : lo), context->frameClock,
                                 input->freqIndex);

  // Uses the delta before temporal filtering. This function does not scan again, so the touch
  // branch further down rests on this result.
  touch_scan(delta, scratchImage);

  const uint32_t span = (uint32_t)nodes + cols; /* the delta and the first noise line */
  // A gap in frame ids or a new frequency makes the stored frames unsuitable for comparison, so
  // the history is restarted before this frame is appended.
  if (input->frameId != tr.last_frame_id + 1u || input->freqIndex != g_historyFreqIndex) {
    g_historyFreqIndex = input->freqIndex;
    ResetTemporalFilterBuffers(delta);
  }
  tr.last_frame_id = input->frameId;
  const int32_t slot = CircularBufferDescriptorUpdate_AppendOne(&tr.history_ring);
  memcpy(tr.history[slot], delta, span * sizeof(int16_t));

  // Without a governor the temporal filter works with category 0.
  const uint8_t category = context->envGov != nullptr ? context->envGov->category : 0;
  if (temporal_filter_noise(delta, (uint16_t)span, category, config) != 0) {
    memcpy(output->out_delta, delta, (size_t)nodes * sizeof(int16_t));
    output->consumed = 1;
    return 0;
  }
  tr.post_filter_noise = measure_abs_max_noise_post_filtering(delta);
  vexa_visualization_module_set_visualization_stage(context, delta, VEXA_STAGE_TEMPORAL_FILTER);
  // Shifts in a one per noisy frame and is cleared by the first quieter one: three noisy frames in
  // a row give 7.
  tr.noisy_history = tr.noise_level > 1 ? (uint16_t)((tr.noisy_history << 1) | 1u) : 0u;

  // region_decisions stands last because it changes counters and scores; the tests before it
  // decide whether it runs at all.
  if (vexa_period_frame(tr.frame_id, b.scorePeriod) && tr.noise_level < b.regionNoiseLimit &&
      tr.temp_shock_pending == 0 && tr.baseline_update_mode != 1 &&
      region_decisions(context, input, output, delta, base, scratchImage, config)) {
    return 0;
  }
  // Unlike the decisions above, this check is not tied to the score period.
  if (checkStuck_Baseline(delta, config) != 0) {
    tr.reset_reasons |= VEXA_RESET_REASON_EDGE;
    MM_LOG(MM_LOG_ERROR, "Baseline_reset: BASELINE_RESET_EDGE: %d, %d\n", (int)tr.frame_score,
           (int)tr.baseline_score);
    pre_baseline_reset_analysis(VEXA_RESET_STUCK, config);
    capture(input, output, base);
    return 0;
  }

  tr.threshold_init = 0;
  // Tested after the baseline work, so the baseline is still maintained while the governor holds
  // back touch output.
  if (context->envGov != nullptr && context->envGov->hold) {
    output->consumed = 1;
    return 0;
  }
  if (tr.max_image_enable) {
    for (uint32_t k = 0; k < nodes; ++k) {
      if (delta[k] > max_image[k]) max_image[k] = delta[k];
    }
  }
  if (config->water.enable) vexa_water_detection_frame(delta, output, config);

  const uint16_t peak = (uint16_t)Find_Max(delta, nodes);
  tr.delta_peak[0] = peak;
  tr.delta_peak[1] = peak;
  // Ends the sensitive phase of mode 1 once the filtered delta is high or noise appears, and
  // restarts the countdown towards it.
  if (tr.mode_select == 1 && (peak > config->detection.modePeakLimit || tr.noise_level >= 2)) {
    tf_mode = VEXA_TF_NORMAL;
    tr.tf_countdown = config->detection.modeCountdown;
  }
  if (tf_mode > VEXA_TF_NORMAL_IDLE) {
    MM_LOG(MM_LOG_INFO, "invalid TF mode(%d)!!", (int)tf_mode);
    tf_mode = VEXA_TF_NORMAL;
    tr.tf_countdown = config->detection.modeCountdown;
  }

  if (tr.touch_flag != 1) {
    touchless_frame(output, delta, config);
    return 0;
  }
  // A result with bit 0 clear stops the frame, after output->palm has been set for the caller.
  if (tr.noise_level <= 1 && config->palm.enable && tr.water == 0) {
    const int32_t r = palm_rejection(delta, config->palm.blobThreshold, config);
    output->palm = (uint8_t)(tr.palm_flag != 0);
    if ((r & 1) == 0) {
      output->consumed = 1;
      return 0;
    }
  }
  vexa_visualization_module_set_visualization_stage(context, delta, VEXA_STAGE_PALM);
  // The first touched frame after a touchless one starts clean; later ones count up and stop at
  // kLegacyFrameLimit.
  if (tr.legacy_first == 1) {
    sFingerInfoUdpate_clear();
    tr.legacy_report_count = 0;
  } else if (tr.legacy_frame_count < kLegacyFrameLimit) {
    tr.legacy_frame_count += 1;
  }
  tr.legacy_finger_count = (uint8_t)Panel_data_process_G(context, output, delta, scratchImage, config);
  return 0;
}
