/* Runtime records `tr` and `tc` and the configuration load that fills them. */
#include <string.h>

#include "MMDebug.h"
#include "vexa_conditioning_modules.h"
#include "vexa_runtime.h"

extern "C" {
vexa_runtime_record tr;
vexa_output_coords tc;
uint8_t chip_type;
uint8_t axis_swap;
}

namespace {

// The top bit of a coordinate word flags an inverted axis, which leaves 15 bits for the value, so
// stored coordinates end at 32767.
constexpr uint16_t kInverted = 0x8000u;
constexpr uint16_t kValueMask = 0x7FFFu;
constexpr uint16_t kLegacyParams[6] = {120, 60, 60, 60, 30, 5000};

void load_legacy_parameters() {
  memcpy(tc.legacy_params, kLegacyParams, sizeof tc.legacy_params);
  tc.flag = 0;
  tc.word_one = 1;
  chip_type = 3;
}

/* A range becomes its maximum coordinate; the inversion bit stays. */
uint16_t range_to_max(uint16_t v) {
  // A zero value is returned as it is, because subtracting one would wrap and overwrite the
  // inversion bit. For example 0x8438, an inverted range of 1080, becomes 0x8437, still inverted
  // with maximum 1079.
  return (v & kValueMask) != 0 ? (uint16_t)((v & kInverted) | ((v & kValueMask) - 1u)) : v;
}

}  // namespace

// Stores ranges, not maxima: ReloadConfigurationAlgo later lowers the non-zero ones by one in
// place. It therefore has to run before that reload, and a reload repeated without it would lower
// the values again.
extern "C" int32_t initialize_touch_config(const vexa_config *config) {
  const vexa_cfg_geometry &g = config->geometry;
  tc.x_max = (uint16_t)(1080u | (g.flipX ? kInverted : 0u));
  tc.y_max = (uint16_t)(2025u | (g.flipY ? kInverted : 0u));
  tc.display_long_max = (uint16_t)((uint32_t)g.displayX & kValueMask);
  tc.display_short_max = (uint16_t)((uint32_t)g.displayY & kValueMask);
  tc.flag = 0;
  tc.word_one = 1;
  memset(tc.cleared, 0, sizeof tc.cleared);
  return 0;
}

extern "C" int32_t load_default_configuration(void) {
  load_legacy_parameters();
  return 0;
}

extern "C" int32_t parse_config(void) { return 0; }

extern "C" int32_t ReloadConfigurationAlgo(vexa_config *config) {
  load_legacy_parameters();

  tc.x_max = range_to_max(tc.x_max);
  tc.y_max = range_to_max(tc.y_max);
  const uint16_t x = tc.x_max & kValueMask;
  const uint16_t y = tc.y_max & kValueMask;
  // Compared without the inversion bits, which would otherwise outweigh the size. Ranges of 1080
  // by 2025 arrive here as 1079 and 2024, so the axes swap and y becomes the longer one.
  axis_swap = (uint8_t)(y > x);
  const uint16_t longer = axis_swap ? tc.y_max : tc.x_max;
  const uint16_t shorter = axis_swap ? tc.x_max : tc.y_max;
  // A display size of zero falls back to the panel's own maximum, without its inversion bit; any
  // other size becomes a maximum by losing one.
  tc.display_long_max = tc.display_long_max != 0 ? (uint16_t)(tc.display_long_max - 1u)
                                                 : (uint16_t)(longer & kValueMask);
  tc.display_short_max = tc.display_short_max != 0 ? (uint16_t)(tc.display_short_max - 1u)
                                                   : (uint16_t)(shorter & kValueMask);

  CircularBufferDescriptorInit(&tr.history_ring, VEXA_HISTORY_SLOTS);
  // Runs before the configuration fields are read below, so that the values copied into the record
  // are those left after the fallbacks.
  vexa_config_apply_fallbacks(config);

  tr.mode_seen = 4;
  tr.legacy_first = 1;
  tr.legacy_first_next = 1;
  tr.legacy_word_256 = 256;
  tr.legacy_word_2600 = 2600;
  tr.score_threshold = config->baseline.scoreThreshold;
  tr.touch_threshold = (int16_t)(config->baseline.touchThresholdNormal + 50);
  tr.tc_area_a = &tc.extension[0];
  tr.tc_area_b = &tc.extension[1];
  tr.mode_select = config->detection.modeSelect;

  // The node counts must be known by now, as the sizes below derive from them. On this exit the
  // coordinate maxima and thresholds above are already rewritten, while the sizes keep their
  // earlier values.
  if (tr.rows == 0 || tr.cols == 0) {
    MM_LOG(MM_LOG_INFO, "Chip config failed");
    MM_LOG(MM_LOG_INFO, "Initialization failed(%d)!", -1);
    return -2;
  }

  tr.nodes = (uint16_t)(tr.rows * tr.cols);
  tr.samples = (uint16_t)((tr.rows + tr.noise_lines) * tr.cols);
  tr.samples_copy = tr.samples;
  tr.frame_bytes = (uint16_t)(2u * tr.samples);
  memcpy(tr.legacy_timing, tc.legacy_params, sizeof tr.legacy_timing);
  tr.legacy_timing_last = tc.legacy_params[5] / 1000u;
  tr.legacy_limit_a = (uint16_t)config->report.legacyLimitA;
  tr.legacy_limit_b = (uint16_t)config->report.legacyLimitB;
  const uint16_t control = config->baseline.updateControl;
  // The control word packs the mode in bits 15 and 14 and the rate in bits 13 to 2. For example
  // 0x4028 gives mode 1 and rate 10; rates under 4 are raised to 4.
  tr.baseline_update_mode = (uint8_t)(control >> 14);
  const uint16_t rate = (uint16_t)((control >> 2) & 0xFFFu);
  tr.baseline_rate = rate < 4 ? 4 : rate;
  vexa_baseline_check_shifts(config);
  const uint16_t thresholdFlag = (uint16_t)(config->report.thresholdMode != 0);
  set_threshold(thresholdFlag);
  tr.threshold_init = thresholdFlag;
  tr.legacy_base = (uint32_t)config->detection.legacyBase * 4096u;
  tr.legacy_base_copy = tr.legacy_base;
  tr.jitter_c = config->dejitter.jitterC;
  tr.jitter_a = (uint8_t)(config->dejitter.jitterA * 4u);
  tr.jitter_b = (uint16_t)(config->dejitter.jitterB * 4u);
  tr.report_options = config->report.reportType;
  // Only an empty mask gets the default, so a mask set earlier survives a reload.
  if (tr.report_mask == 0) tr.report_mask = 8;

  tr.legacy_node_limit = (uint16_t)(tr.nodes + 2u);
  // Unlike the display maxima, these two keep the inversion bit.
  tr.axis_max_long = longer;
  tr.axis_max_short = shorter;
  InitFingerMemory();

  tr.variant_word = 100;
  tr.variant_words[0] = 4000;
  tr.variant_words[1] = 4000;
  memset(tr.reset_stuck_state, 0, sizeof tr.reset_stuck_state);
  tr.region_reset_count = 0;
  tr.abnormal_count = 0;
  tr.legacy_last = 1;
  return 0;
}

extern "C" int32_t load_configuration(void *, vexa_config *config) {
  return ReloadConfigurationAlgo(config);
}
