/* Noise-sensing baseline of the device model. */
#include "afe_hal_noise.h"

#include <string.h>

#include "MMMalloc.h"
#include "afe_hal_types.h"

// Tracks a resting level for each RX line and measures how far noise rows stray from it. The first
// rows given to afe_hal_calc_noise_baseline seed the buffer from their first row, and later calls
// move each value by at most one count per row. afe_hal_calc_noise returns the largest absolute
// deviation and changes nothing. Init has to come first, because without a buffer updates are
// ignored and the level is 0.
int16_t *g_noise_baseline = nullptr;

namespace {

constexpr uint32_t kRx = AFE_HAL_NOISE_RX_LINES;

/* A baseline pinned at an i16 limit stays there: wrapping would carry it to the other end
 * of the range. */
int16_t step_toward(int16_t base, int16_t diff) {
  if (diff < 0) return base > INT16_MIN ? static_cast<int16_t>(base - 1) : base;
  if (diff > 0) return base < INT16_MAX ? static_cast<int16_t>(base + 1) : base;
  return base;
}

}  // namespace

uint32_t afe_hal_init_noise_baseline(void) {
  if (g_noise_baseline == nullptr) {
    g_noise_baseline = static_cast<int16_t *>(MM_MALLOC(kRx * sizeof(int16_t)));
    if (g_noise_baseline == nullptr) return AFE_HAL_ERR_NO_MEMORY;
  }
  // A buffer from an earlier init is kept and cleared again, so repeated calls do not allocate
  // twice.
  memset(g_noise_baseline, 0, kRx * sizeof(int16_t));
  return AFE_HAL_SUCCESS;
}

void afe_hal_reset_noise_baseline(void) {
  if (g_noise_baseline != nullptr) memset(g_noise_baseline, 0, kRx * sizeof(int16_t));
}

uint32_t afe_hal_exit_noise_baseline(void) {
  if (g_noise_baseline != nullptr) MM_FREE(g_noise_baseline);
  g_noise_baseline = nullptr;
  return AFE_HAL_SUCCESS;
}

void afe_hal_calc_noise_baseline(const int16_t *rows, uint32_t count) {
  int16_t *base = g_noise_baseline;
  if (rows == nullptr || base == nullptr || g_param == nullptr || count == 0) return;
  if (g_param->noiseBaselineValid == 0) {
    memcpy(base, rows, kRx * sizeof(int16_t));
    g_param->noiseBaselineValid = 1;
    return;
  }
  if (g_param->noiseBaselineValid != 1) return;
  for (uint32_t j = 0; j < count; ++j) {
    const int16_t *row = rows + j * kRx;
    for (uint32_t r = 0; r < kRx; ++r) {
      /* the difference is taken modulo 2^16, as a signed 16-bit value */
      const int16_t diff = static_cast<int16_t>(static_cast<uint16_t>(row[r] - base[r]));
      // With a base of 100 and a sample of 105 the new base is 101, so one outlier barely moves
      // it.
      base[r] = step_toward(base[r], diff);
    }
  }
}

uint32_t afe_hal_calc_noise(const int16_t *rows, uint32_t count) {
  const int16_t *base = g_noise_baseline;
  if (rows == nullptr || base == nullptr) return 0;
  uint32_t level = 0;
  for (uint32_t j = 0; j < count; ++j) {
    const int16_t *row = rows + j * kRx;
    for (uint32_t r = 0; r < kRx; ++r) {
      // Widened to 32 bits so that -32768 against 32767 gives 65535 instead of overflowing.
      const int32_t d = static_cast<int32_t>(row[r]) - static_cast<int32_t>(base[r]);
      const uint32_t a = static_cast<uint32_t>(d < 0 ? -d : d);
      if (a > level) level = a;
    }
  }
  return level;
}
