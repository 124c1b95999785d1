/* Baseline update, its temperature-shock variant, and the temperature-shock detector.
 *
 * The update moves the baseline toward the current frame by 2^-(s+1) of the difference, with s
 * from the rate k of entry 0x507 and the warm-up phase: k/4, then k/2, then k, then k only on
 * the frames of the update period. Anything that could be a touch blocks it for that frame and
 * the next. */
#include "vexa_baseline_update.h"

#include <string.h>

#include "MMDebug.h"
#include "vexa_conditioning_arith.h"
#include "vexa_finger_extraction.h"
#include "vexa_image_utils.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

namespace {

// A size of 0 marks an unused region. The cooldowns are indexed by the running number of the
// regions in use, row by row, and the two event counters carry votes from frame to frame.
struct ShockDetector {
  int16_t rowSizes[VEXA_SHOCK_ROW_REGIONS];
  int16_t colSizes[VEXA_SHOCK_COL_REGIONS];
  uint8_t cooldown[VEXA_SHOCK_REGIONS];
  uint16_t positiveEvents;
  uint16_t negativeEvents;
};
ShockDetector g_shock;

/* Bits 0, 2, 3 and 1, in that order; bit 0 also raises the touch flag. */
void block_by_extremes(int16_t max, int16_t min, const vexa_config *config) {
  // Both updates clear blocking_bits at their start but not touch_flag, so a raised flag still
  // stops a later update_baseline call until it is lowered.
  if (max > tr.touch_threshold) {
    tr.blocking_bits |= VEXA_BLOCK_TOUCH;
    tr.touch_flag = 1;
  }
  if (max > tr.block_high) tr.blocking_bits |= VEXA_BLOCK_HIGH;
  if (min < tr.block_low) tr.blocking_bits |= VEXA_BLOCK_LOW;
  if (min < config->detection.negativeLimit) tr.blocking_bits |= VEXA_BLOCK_NEGATIVE;
}

/* The shift s of this frame's update, or -1 when the frame does not update. */
int32_t update_shift(const vexa_config *config) {
  const uint32_t warmUp = config->baseline.warmUpFrames;
  const uint32_t k = tr.baseline_rate;
  const uint32_t f = tr.frames_since_reset;
  // With warmUp 160 and k 8 the result is 2 for frames 0 to 19, 4 up to frame 79, 8 up to frame
  // 143, and from then on 8 on period frames and -1 on the others.
  if (f < warmUp / 8u) return (int32_t)(k / 4u);
  if (f < warmUp / 2u) return (int32_t)(k / 2u);
  // The comparison is signed because warmUp - 16 goes negative for a warm-up under 16 frames; as
  // an unsigned value it would wrap to a huge bound.
  if ((int32_t)f < (int32_t)warmUp - 16) return (int32_t)k;
  return vexa_period_frame(tr.frame_id, config->baseline.updatePeriod) ? (int32_t)k : -1;
}

void count_event(uint16_t *counter, uint16_t *other, uint16_t confirm) {
  *counter += 1;
  if (*counter >= confirm) {
    *counter = 0;
    tr.temp_shock_pending = 1;
    tr.shock_frames = 0;
  }
  // An opposite event takes one vote away instead of clearing the counter, so a single contrary
  // frame does not discard the votes gathered so far.
  if (*other != 0) *other -= 1;
}

}  // namespace

extern "C" void calculate_region_size(int16_t *out, int16_t min_size, int16_t max_size,
                                      int16_t total) {
  memset(out, 0, VEXA_SHOCK_ROW_REGIONS * sizeof(int16_t));
  // Starts from the largest number of parts, so the smallest permitted size wins, and the last
  // parts take the remainder. For total 17 and sizes 5 to 8, n = 4 gives 4 and is skipped, then n
  // = 3 gives 5, 6, 6.
  for (int32_t n = total / 2 + 1; n > 1; --n) {
    const int32_t q = total / n;
    if (q < min_size || q > max_size) continue;
    const int32_t longer = total % n;
    for (int32_t i = 0; i < n && i < VEXA_SHOCK_ROW_REGIONS; ++i) {
      out[i] = (int16_t)(i < n - longer ? q : q + 1);
    }
    return;
  }
  // No division fits the limits, so the range is cut into two halves, the second one longer when
  // total is odd.
  out[0] = (int16_t)(total / 2);
  out[1] = (int16_t)(total - total / 2);
}

extern "C" void vexa_temperature_shock_init(void) {
  memset(&g_shock, 0, sizeof g_shock);
  calculate_region_size(g_shock.rowSizes, VEXA_SHOCK_MIN_SIZE, VEXA_SHOCK_MAX_SIZE,
                        (int16_t)tr.rows);
  // calculate_region_size clears VEXA_SHOCK_ROW_REGIONS entries whatever the axis, so the columns
  // go through a buffer of that length and only the part that colSizes holds is copied.
  int16_t cols[VEXA_SHOCK_ROW_REGIONS];
  calculate_region_size(cols, VEXA_SHOCK_MIN_SIZE, VEXA_SHOCK_MAX_SIZE, (int16_t)tr.cols);
  memcpy(g_shock.colSizes, cols, sizeof g_shock.colSizes);
}

extern "C" void vexa_baseline_check_shifts(const vexa_config *config) {
  const uint32_t rate = tr.baseline_rate;
  // Only logs and changes no setting. The tested value is the shift that update_baseline applies
  // once warm-up no longer divides the rate.
  if (rate + 1u >= VEXA_MAX_STEP_SHIFT) {
    MM_LOG(MM_LOG_WARN, "%s: baseline rate %u shifts the update by %u bits: the baseline stays",
           "load_configuration", rate, rate + 1u);
  }
  for (uint32_t level = 1; level <= VEXA_CFG_NUM_NOISE_LEVELS; ++level) {
    const uint32_t shift = config->noise.levels[level - 1u].ewmaShift + (level >= 3 ? 1u : 0u);
    if (shift >= VEXA_MAX_STEP_SHIFT) {
      MM_LOG(MM_LOG_WARN, "%s: noise level %u shifts the smoothing by %u bits: the delta stays",
             "load_configuration", level, shift);
    }
  }
}

extern "C" void update_baseline(int16_t *delta, vexa_sc_output *output, const vexa_config *config) {
  tr.blocking_bits = 0;
  memset(tr.blocking_extra, 0, sizeof tr.blocking_extra);
  int16_t max = 0, min = 0, notchMax = 0, notchMin = 0;
  const bool notch =
      (Find_Max_Min_Notch(delta, tr.nodes, &max, &min, nullptr, nullptr, 0, config) & 1u) != 0;
  if (notch) Find_Max_Min_Notch(delta, tr.nodes, &notchMax, &notchMin, nullptr, nullptr, 1, config);
  // Stored before any early return, so the caller gets the extremes of blocked frames too.
  output->delta_max = max;
  output->delta_min = min;
  block_by_extremes(max, min, config);
  if (notch) {
    const vexa_cfg_baseline &b = config->baseline;
    if ((int32_t)notchMin < 16 * (int32_t)min * b.notchFactor) {
      tr.blocking_bits |= VEXA_BLOCK_NOTCH_LOW;
    }
    if (max > b.notchMaxLimit) tr.blocking_bits |= VEXA_BLOCK_NOTCH_HIGH;
  }

  // Of the bits, only HIGH and LOW stop the update here; a touch acts through touch_flag, and the
  // negative and notch bits are just recorded.
  if (tr.touch_flag != 0 || (tr.blocking_bits & (VEXA_BLOCK_HIGH | VEXA_BLOCK_LOW)) != 0 ||
      tr.baseline_update_mode == 1) {
    return;
  }
  // Besides -1, the test below also stops on 0, which k/4 or k/2 yields for a small rate.
  const int32_t s = update_shift(config);
  /* The step follows the frame of this very update: raw_image may be older on other frames. */
  if (s <= 0 || !tr.raw_current) return;
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    // With s = 3 the shift is 4, so a node 80 above its baseline raises it by 5.
    baseline[k] += vexa_shift_toward_zero(raw_image[k] - baseline[k], (uint32_t)s + 1u);
  }
}

extern "C" void update_baseline_TempShock(int16_t *delta, vexa_sc_output *output,
                                          const vexa_config *config) {
  // Unlike in update_baseline, this mode returns first and leaves the output extremes and blocking
  // bits untouched.
  if (tr.baseline_update_mode == 1) return;
  tr.blocking_bits = 0;
  int16_t max = 0, min = 0;
  Find_Max_Min(delta, tr.nodes, &max, &min, nullptr, nullptr);
  output->delta_max = max;
  output->delta_min = min;
  block_by_extremes(max, min, config);
  /* Untouched nodes take their share of the shift into the baseline at once. */
  const int32_t half = tr.touch_threshold / 2;
  // Same strength as the first warm-up phase of update_baseline: k = 8 gives a shift of 3, so a
  // delta of 80 becomes 10 and the baseline rises by 10.
  const uint32_t shift = tr.baseline_rate / 4u + 1u;
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    // The test is one-sided: with a threshold of 200, nodes from 100 up are left alone, while
    // strongly negative ones still move.
    if (delta[k] >= half) continue;
    const int32_t step = vexa_shift_toward_zero(delta[k], shift);
    delta[k] = (int16_t)step;
    baseline[k] += step;
  }
}

extern "C" void TemperatureShockProcess_v2(uint16_t cooldown, uint16_t level, uint16_t count,
                                           uint16_t finger_max, uint16_t band, uint16_t confirm) {
  const int16_t *delta = image;
  const uint16_t nodes = tr.nodes;
  const int16_t up = (int16_t)level;
  const int16_t down = (int16_t)-(int32_t)level;
  int16_t max = 0, min = 0;
  Find_MAX_MIN(delta, nodes, &max, &min);
  const bool high = max >= up;
  const bool low = min <= down;
  // A frame with both extremes passes without a count. When the frame fails, the votes are dropped
  // but the cooldowns do not age.
  if ((!high && !low) || (high && !low && PixelCountAboveThd(delta, nodes, up) < count) ||
      (!high && low && PixelCountBelowThd(delta, nodes, down) < count)) {
    g_shock.positiveEvents = 0;
    g_shock.negativeEvents = 0;
    return;
  }

  // Ageing comes before the regions are judged, so a cooldown of 3 silences its region on the
  // frame that sets it and on the next two that get this far.
  for (uint8_t &c : g_shock.cooldown) {
    if (c != 0) c -= 1;
  }
  const uint32_t spread = nodes / 32u;
  bool positive = false, negative = false;
  uint32_t region = 0, row0 = 0;
  for (int i = 0; i < VEXA_SHOCK_ROW_REGIONS; ++i) {
    const uint32_t h = (uint32_t)g_shock.rowSizes[i];
    if (h == 0) continue;
    uint32_t col0 = 0;
    for (int j = 0; j < VEXA_SHOCK_COL_REGIONS; ++j) {
      const uint32_t w = (uint32_t)g_shock.colSizes[j];
      if (w == 0) continue;
      int32_t rmax = INT16_MIN;
      uint32_t above = 0, below = 0, overBand = 0, underBand = 0;
      for (uint32_t r = row0; r < row0 + h; ++r) {
        for (uint32_t c = col0; c < col0 + w; ++c) {
          const int16_t v = delta[r * tr.cols + c];
          if (v > rmax) rmax = v;
          above += v > up;
          below += v < down;
          overBand += v > (int32_t)band;
          underBand += v < -(int32_t)band;
        }
      }
      const uint32_t n = h * w;
      // One strong node, or more than 1/32 of all nodes beyond the band on one side, bars this
      // region from voting and restarts its cooldown.
      if (rmax > (int32_t)finger_max || overBand > spread || underBand > spread) {
        g_shock.cooldown[region] = (uint8_t)cooldown;
      } else if (g_shock.cooldown[region] == 0) {
        // More than about 7/8 of the region must agree: 57 of 64 nodes. Below 8 nodes n / 8 is 0,
        // so such a region cannot vote.
        if (above > n - n / 8u) {
          positive = true;
          tr.shock_direction = 1;
        } else if (below > n - n / 8u) {
          negative = true;
          tr.shock_direction = 2;
        }
      }
      region += 1;
      col0 += w;
    }
    row0 += h;
  }

  // At most one vote is counted per frame however many regions agree, and positive wins when both
  // signs occur.
  if (positive) {
    count_event(&g_shock.positiveEvents, &g_shock.negativeEvents, confirm);
  } else if (negative) {
    count_event(&g_shock.negativeEvents, &g_shock.positiveEvents, confirm);
  } else {
    if (g_shock.positiveEvents != 0) g_shock.positiveEvents -= 1;
    if (g_shock.negativeEvents != 0) g_shock.negativeEvents -= 1;
  }
}
