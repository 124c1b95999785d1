/* Gain normalisation: per-node Q10 gains from the calibration map of the operating point the
 * AFE runs at, and the per-operating-point correction of the score differential. */
#include "vexa_normalization.h"

#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_conditioning_arith.h"

namespace {

// A gain of 1.0. It is also what a node gets when no usable ratio exists, so its signal passes
// unchanged.
constexpr uint32_t kUnity = 1024u; /* Q10 */
constexpr uint32_t kOpPoints = VEXA_CFG_NUM_OP_POINT_MAPS;

/* reference / value in Q10, held to what a u16 gain can store; no gain for a non-positive one. */
uint16_t gain_of(int32_t reference, int32_t value) {
  // A zero value would divide by zero, and a zero reference would mute the node.
  if (reference == 0 || value == 0) return (uint16_t)kUnity;
  // A reference of 1200 over a node value of 1000 gives 1228800 / 1000 = 1228, about 1.2. The
  // division truncates, so a tiny ratio can reach 0 and then falls back to unity below.
  const int32_t g = reference * (int32_t)kUnity / value;
  if (g <= 0) return (uint16_t)kUnity;
  return (uint16_t)(g > UINT16_MAX ? UINT16_MAX : g);
}

}  // namespace

extern "C" int32_t vexa_normalization_create(vexa_normalization_state *state,
                                             const vexa_config *config) {
  // Clearing first leaves gains null on the paths that allocate nothing, which destroy and
  // normalize_delta test for.
  memset(state, 0, sizeof *state);
  const vexa_cfg_baseline &b = config->baseline;
  // Only the pointer is kept and reset reads through it, so the configuration has to outlive the
  // state.
  state->calib_maps = b.opPointMaps;
  state->enabled = b.normEnable;
  state->diff_enabled = b.diffEnable;
  state->score_normalize = b.scoreNormalize;
  state->rows = (uint32_t)config->geometry.rows;
  state->cols = (uint32_t)config->geometry.cols;
  // The differential has one row fewer than the panel. The test for zero stops the unsigned
  // subtraction from wrapping into a huge loop count.
  state->diff_rows = state->rows > 0 ? state->rows - 1u : 0u;
  state->diff_cols = state->cols;
  // Without gains the differential correction can still run, so this is a success and not an
  // error.
  if (!state->enabled) return 0;
  const uint32_t n = state->rows * state->cols;
  state->gains = static_cast<uint16_t *>(MM_MALLOC(n * sizeof(uint16_t)));
  if (state->gains == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: Malloc error", "vexa_normalization_create");
    return -1;
  }
  /* Until the first reset names an operating point, every node keeps its own signal. */
  for (uint32_t k = 0; k < n; ++k) state->gains[k] = (uint16_t)kUnity;
  return 0;
}

extern "C" int32_t vexa_normalization_destroy(vexa_normalization_state *state) {
  if (state->gains != nullptr) MM_FREE(state->gains);
  // The cleared pointer makes a second destroy skip the free.
  memset(state, 0, sizeof *state);
  return 0;
}

extern "C" void vexa_normalization_disable(vexa_normalization_state *state, uint8_t value) {
  state->disabled = value;
}

extern "C" int32_t vexa_normalization_reset(vexa_normalization_state *state, uint16_t opPoint) {
  // The index is checked before the map is touched, so a rejected call leaves the previous gains
  // and correction in force.
  if (opPoint >= kOpPoints) {
    MM_LOG(MM_LOG_ERROR, "%s: Operating point index invalid", "vexa_normalization_reset");
    return -1;
  }
  const vexa_cfg_norm_map &map = state->calib_maps[opPoint];
  const uint32_t n = state->rows * state->cols;
  if (state->enabled && n > 0 && state->gains != nullptr) {
    for (uint32_t k = 0; k < n; ++k) state->gains[k] = gain_of(map.reference, map.nodeValues[k]);
  }
  if (state->diff_enabled) state->diff_map = map.diffCorrections;
  state->op_point = opPoint;
  return 0;
}

extern "C" void vexa_normalization_normalize_delta(vexa_normalization_state *state, int16_t *image,
                                                   uint32_t factor) {
  if (state->disabled) return;
  const uint32_t n = state->rows * state->cols;
  const bool gains = state->enabled && state->gains != nullptr;
  // The factor is in sixteenths: 16 is 1.0, and 0 is treated the same way instead of blanking the
  // image.
  if (factor == 0 || factor == 16) {
    if (!gains) return;
    for (uint32_t k = 0; k < n; ++k) {
      image[k] = vexa_clamp16((int64_t)image[k] * state->gains[k] / (int64_t)kUnity);
    }
    return;
  }
  if (gains) {
    for (uint32_t k = 0; k < n; ++k) {
      // 16384 is 1024 * 16, so both scales are removed in one division and truncation happens
      // once. A node of 100 with factor 24 and gain 1228 gives 2947200 / 16384 = 179.
      image[k] = vexa_clamp16((int64_t)image[k] * factor * state->gains[k] / 16384);
    }
    return;
  }
  for (uint32_t k = 0; k < n; ++k) image[k] = vexa_clamp16((int64_t)image[k] * factor / 16);
}

extern "C" void vexa_normalization_normalize_differential(vexa_normalization_state *state,
                                                          int16_t *diff) {
  if (state->disabled || !state->diff_enabled || state->diff_map == nullptr) return;
  const uint32_t n = state->diff_rows * state->diff_cols;
  for (uint32_t k = 0; k < n; ++k) diff[k] = (int16_t)(diff[k] - state->diff_map[k]);
}
