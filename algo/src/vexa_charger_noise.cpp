/* Charger-noise handler: record, thresholds, the Gaussian kernel bank, the FIR filter and the
 * filtering of a whole frame with one kernel. */
#include "vexa_charger_noise.h"

#include <math.h>
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_fixed_point.h"
#include "vexa_memory_utils.h"

namespace {

/* Ends of every kernel; the taps grow towards the centre. */
constexpr double kEndTap = 8.0;
constexpr double kMaxTap = 65535.0;

// The curve is 1 at x = 0 and is not normalised, because build_kernel rescales it against its
// value at the last tap. With x = 3 and sigma = 1.5, q is 2 and the result is exp(-2), about
// 0.135.
float gaussian(float x, float sigma) {
  const float q = x / sigma;
  const float exponent = -(q * q) / 2.0f;
  return (float)exp((double)exponent);
}

/* Taps of one kernel. False when the kernel cannot be built: a width that is not a positive
 * number, a half-length outside 1..15, or taps (or their sum) that do not fit 16 bits. */
bool build_kernel(float sigma, int32_t halfLength, uint16_t *taps, float *gain) {
  // The negated comparison also refuses a NaN width, since comparing NaN with 0 gives false.
  if (!(sigma > 0.0f) || !isfinite(sigma) || halfLength < 1 ||
      halfLength > VEXA_CHARGER_MAX_HALF_LENGTH) {
    return false;
  }
  const float edge = gaussian((float)halfLength, sigma);
  // A narrow curve with a long half-length underflows to 0 in float, and the divisions below would
  // then yield infinity. Sigma 1 with half-length 15 needs exp(-112.5), which is below the
  // smallest float.
  if (!(edge > 0.0f)) return false;
  double sum = 0.0;
  for (int32_t x = 0; x <= halfLength; ++x) {
    double tap;
    if (x == halfLength) {
      tap = kEndTap;
    } else if (x == 0) {
      // Adding 0.5 makes the cast below round to nearest. For sigma 1.5 and half-length 3 the taps
      // come out as 59, 47, 24 and 8.
      tap = (double)(8.0f / edge) + 0.5;
    } else {
      tap = (double)(8.0f * gaussian((float)x, sigma) / edge) + 0.5;
    }
    // This must come before the cast, since converting a double that does not fit uint16_t is
    // undefined.
    if (!(tap <= kMaxTap)) return false;
    taps[x] = (uint16_t)tap;
    // Side taps apply to both sides of the centre, so they count twice: 59 + 2 * (47 + 24 + 8) =
    // 217, which makes the gain 1/217.
    sum += x == 0 ? taps[x] : 2.0 * taps[x];
  }
  if (sum > kMaxTap) return false;
  *gain = 1.0f / (float)sum;
  return true;
}

/* One output near an end of the line: the taps that fall outside are left out and the gain
 * stays. Accumulated in 64 bits: large taps on full-range Q4 samples pass 2^31. */
int64_t edge_sum(const int32_t *in, int32_t n, int32_t i, const uint16_t *c, int32_t m) {
  // c[0] is the centre tap and c[1] to c[m] serve both sides, so c must hold m + 1 entries. On a
  // constant line of 100 with taps 59, 47, 24, 8 the first output uses 138 of 217 and drops to
  // about 63.
  int64_t acc = (int64_t)c[0] * in[i];
  for (int32_t k = 1; k <= m; ++k) {
    int64_t pair = 0;
    if (i - k >= 0) pair += in[i - k];
    if (i + k < n) pair += in[i + k];
    acc += (int64_t)c[k] * pair;
  }
  return acc;
}

// The cast truncates towards zero, so a sum and its negative give results of equal size. The
// product has to fit int32_t; a gain of one over the tap sum keeps it near the range of the input.
int32_t scaled(int64_t acc, float gain) { return (int32_t)((float)acc * gain); }

/* The half-lengths in use are short and fixed per kernel: with M known at compile time the
 * inner sum is straight-line code. */
template <int M>
void fir_fixed(const int32_t *in, int32_t *out, int32_t n, const uint16_t *c, float gain) {
  const int32_t head = n < M ? n : M;
  for (int32_t i = 0; i < head; ++i) out[i] = scaled(edge_sum(in, n, i, c, M), gain);
  for (int32_t i = M; i < n - M; ++i) {
    const int32_t *p = in + i;
    int64_t acc = (int64_t)c[0] * p[0];
    for (int k = 1; k <= M; ++k) acc += (int64_t)c[k] * ((int64_t)p[-k] + p[k]);
    out[i] = scaled(acc, gain);
  }
  // On a line shorter than 2 * M the tail would begin inside the head, so the larger start is
  // taken. With n = 5 and M = 3 the head covers 0 to 2 and the tail starts at 3, not 2.
  for (int32_t i = (n - M > head ? n - M : head); i < n; ++i) {
    out[i] = scaled(edge_sum(in, n, i, c, M), gain);
  }
}

void fir_general(const int32_t *in, int32_t *out, int32_t n, const uint16_t *c, int32_t m,
                 float gain) {
  for (int32_t i = 0; i < n; ++i) out[i] = scaled(edge_sum(in, n, i, c, m), gain);
}

}  // namespace

// in and out must be separate buffers: later outputs still read samples to their left, which an
// in-place write would already have replaced. A null pointer or an empty line leaves out
// untouched.
extern "C" void vexa_charger_noise_fir_filter(const int32_t *in, int32_t *out, int32_t n,
                                              const vexa_charger_noise_filter *filter) {
  if (in == nullptr || out == nullptr || filter == nullptr || n <= 0) return;
  const uint16_t *c = filter->taps;
  const float g = filter->gain;
  switch (filter->halfLength) {
    case 3: fir_fixed<3>(in, out, n, c, g); break;
    case 4: fir_fixed<4>(in, out, n, c, g); break;
    case 5: fir_fixed<5>(in, out, n, c, g); break;
    case 6: fir_fixed<6>(in, out, n, c, g); break;
    case 7: fir_fixed<7>(in, out, n, c, g); break;
    case 8: fir_fixed<8>(in, out, n, c, g); break;
    case 9: fir_fixed<9>(in, out, n, c, g); break;
    default: fir_general(in, out, n, c, (int32_t)filter->halfLength, g); break;
  }
}

// Runs the kernel named by info->chosenFilter along every row, across the columns. The handler's
// line buffers serve as scratch, so their earlier contents are lost.
extern "C" int32_t vexa_charger_noise_frame_data_filtering(vexa_charger_noise_state *state,
                                                           vexa_charger_noise_info *info,
                                                           const int32_t *in, int32_t *out,
                                                           int32_t *maximum, float *scale) {
  if (state == nullptr || info == nullptr || in == nullptr || out == nullptr) return 0;
  const int32_t rows = state->rows, cols = state->columns;
  const int32_t e = info->chosenFilter;
  // Detection leaves -1 when it picks no kernel; that and any other index outside the bank copy
  // the frame unchanged. in and out must not overlap for memcpy.
  if (e < 0 || e >= state->filterCount) {
    memcpy(out, in, (size_t)rows * (size_t)cols * sizeof(int32_t));
  } else {
    int32_t *line = state->lineProfile;
    int32_t *filtered = state->filteredProfile;
    for (int32_t r = 0; r < rows; ++r) {
      for (int32_t c = 0; c < cols; ++c) line[c] = in[c * rows + r];
      vexa_charger_noise_fir_filter(line, filtered, cols, &state->filters[e]);
      for (int32_t c = 0; c < cols; ++c) out[c * rows + r] = filtered[c];
    }
  }
  int32_t largest = out[0];
  for (int32_t k = 1; k < rows * cols; ++k) {
    if (out[k] > largest) largest = out[k];
  }
  if (maximum != nullptr) *maximum = largest;
  if (scale != nullptr) *scale = 1.0f;
  info->flagA = 1;
  return 0;
}

// Kernels are built on the stack first, because the single block can be sized only once the number
// of taps is known. A bank that cannot be built still returns 0, with filterCount at 0.
// vexa_charger_noise_reset has to follow, to set the thresholds and the switch. A state that
// already owns a block must be destroyed first, or that block is lost.
extern "C" int32_t vexa_charger_noise_handler_create(vexa_charger_noise_state *state,
                                                     const vexa_cfg_charger *charger,
                                                     int32_t rows, int32_t cols) {
  if (state == nullptr || charger == nullptr || rows <= 0 || cols <= 0) return -1;
  state->columns = cols;
  state->rows = rows;
  state->filterCount = charger->filterCount;

  uint16_t taps[VEXA_CHARGER_MAX_FILTERS][VEXA_CHARGER_MAX_HALF_LENGTH + 1];
  float gains[VEXA_CHARGER_MAX_FILTERS];
  uint32_t tapCount = 0;
  /* A bank that cannot be built only matters to a handler that is switched on. */
  const bool loud = charger->enable != 0;
  bool valid = state->filterCount >= 1 && state->filterCount <= VEXA_CHARGER_MAX_FILTERS;
  if (!valid && loud) {
    MM_LOG(MM_LOG_WARN, "%s: %d charger-noise filters; handler disabled", __func__,
           state->filterCount);
  }
  for (int32_t e = 0; valid && e < state->filterCount; ++e) {
    const vexa_cfg_charger_filter &cfg = charger->filters[e];
    if (!build_kernel(cfg.sigma, cfg.halfLength, taps[e], &gains[e])) {
      if (loud) {
        MM_LOG(MM_LOG_WARN, "%s: charger-noise filter %d (sigma %f, half-length %d) cannot be "
               "built; handler disabled", __func__, e, (double)cfg.sigma, cfg.halfLength);
      }
      valid = false;
    }
    if (valid) tapCount += (uint32_t)cfg.halfLength + 1;
  }
  if (!valid) state->filterCount = 0;

  // Spike detection runs on a row of cols samples and on the column-maximum profile of rows
  // samples, so the shared lists are sized for the longer side.
  const uint32_t n = (uint32_t)(rows > cols ? rows : cols);
  const uint32_t i32 = sizeof(int32_t);
  void *line = nullptr, *filtered = nullptr, *columnMax = nullptr, *pairs0 = nullptr,
       *pairs1 = nullptr, *spikes0 = nullptr, *spikes1 = nullptr, *regions = nullptr,
       *links = nullptr, *spans0 = nullptr, *spans1 = nullptr, *spans2 = nullptr,
       *spans3 = nullptr, *touched = nullptr, *filters = nullptr, *tapBlock = nullptr;
  // The factors are the int32_t counts of the records: 2 for a pair, link or span, 4 for a spike,
  // 8 for a region. They must grow with those structs. With a longer side of 40 the regions take
  // 40 * 8 * 4 = 1280 bytes.
  vexa_mem_block_request request[] = {
      {&line, (uint32_t)cols * i32},
      {&filtered, (uint32_t)cols * i32},
      {&columnMax, (uint32_t)rows * i32},
      {&pairs0, n * 2 * i32},
      {&pairs1, n * 2 * i32},
      {&spikes0, n * 4 * i32},
      {&spikes1, n * 4 * i32},
      {&regions, n * 8 * i32},
      {&links, n * 2 * i32},
      {&spans0, n * 2 * i32},
      {&spans1, n * 2 * i32},
      {&spans2, n * 2 * i32},
      {&spans3, n * 2 * i32},
      {&touched, (uint32_t)rows * i32},
      {&filters, (uint32_t)state->filterCount * (uint32_t)sizeof(vexa_charger_noise_filter)},
      {&tapBlock, tapCount * (uint32_t)sizeof(uint16_t)},
  };
  state->block =
      AllocConsecutiveMemoryBlock(request, (int32_t)(sizeof(request) / sizeof(request[0])));
  if (state->block == nullptr) return -1;
  size_t total = 0;
  for (const vexa_mem_block_request &r : request) total += r.size;
  memset(state->block, 0, total);
  state->lineProfile = static_cast<int32_t *>(line);
  state->filteredProfile = static_cast<int32_t *>(filtered);
  state->columnMaxProfile = static_cast<int32_t *>(columnMax);
  state->pairsA = static_cast<int32_t *>(pairs0);
  state->pairsB = static_cast<int32_t *>(pairs1);
  state->spikesA = static_cast<int32_t *>(spikes0);
  state->spikesB = static_cast<int32_t *>(spikes1);
  state->regions = static_cast<int32_t *>(regions);
  state->links = static_cast<int32_t *>(links);
  state->spans[0] = static_cast<int32_t *>(spans0);
  state->spans[1] = static_cast<int32_t *>(spans1);
  state->spans[2] = static_cast<int32_t *>(spans2);
  state->spans[3] = static_cast<int32_t *>(spans3);
  state->touchedRowList = static_cast<int32_t *>(touched);
  state->filters = static_cast<vexa_charger_noise_filter *>(filters);

  uint16_t *nextTaps = static_cast<uint16_t *>(tapBlock);
  for (int32_t e = 0; e < state->filterCount; ++e) {
    const uint32_t m = (uint32_t)charger->filters[e].halfLength;
    state->filters[e].halfLength = m;
    state->filters[e].taps = nextTaps;
    state->filters[e].gain = gains[e];
    memcpy(nextTaps, taps[e], (m + 1) * sizeof(uint16_t));
    // Kernels sit back to back: half-lengths 3 and 4 start at entries 0 and 4.
    nextTaps += m + 1;
  }
  return 0;
}

// Reads columns and filterCount, so it must run after handler_create. It allocates nothing and can
// be repeated.
extern "C" int32_t vexa_charger_noise_reset(vexa_charger_noise_state *state,
                                            const vexa_cfg_detection *detection,
                                            const vexa_cfg_charger *charger) {
  if (state == nullptr || detection == nullptr || charger == nullptr) return -1;
  const vexa_cfg_charger &c = *charger;
  // The setting is a share of the columns: 0.3 of 40 columns gives 12.5 before conversion.
  state->noiseWidth = vexa_trunc_i32((double)(c.noiseWidth * (float)state->columns) + 0.5);
  state->minSpanWidth = c.minSpanWidth;
  state->mergeGap = c.mergeGap;
  state->splitSlope = c.splitSlope;
  state->splitDepth = vexa_q4(c.splitDepth);
  state->touchThreshold = vexa_q4(detection->touchThreshold);
  state->strongPeakThreshold = vexa_trunc_i32((double)(1.1f * (float)state->touchThreshold));
  state->baseThreshold = vexa_q4(detection->baseThreshold);
  // Built on baseThreshold, and itself the base of the next threshold, so the order of these lines
  // matters. A factor of 1.5 on a base of 160 gives 240, then about 792 for strong spikes and -240
  // for dips.
  state->spikeThreshold = vexa_trunc_i32((double)(c.spikeFactor * (float)state->baseThreshold));
  state->strongSpikeThreshold =
      vexa_trunc_i32((double)(3.3f * (float)state->spikeThreshold));
  state->negativeThreshold =
      vexa_trunc_i32((double)(-c.spikeFactor * (float)state->baseThreshold));
  state->significanceThreshold = vexa_q4(c.significance);
  state->strongTouchThreshold =
      vexa_trunc_i32((double)((float)state->touchThreshold * c.strongTouchFactor));
  state->maxSpans = c.maxSpans;
  state->acceptRatio = c.acceptRatio;
  /* A bank that could not be built keeps the handler off whatever the switch says. */
  state->enabled = (c.enable && state->filterCount > 0) ? 1 : 0;
  // Detection tests both fields for >= 0, so this marker must be negative. It makes the motion
  // gate start over.
  state->speed = VEXA_CHARGER_UNTRACKED;
  state->positionX = VEXA_CHARGER_UNTRACKED;
  return 0;
}

extern "C" int32_t vexa_charger_noise_handler_destroy(vexa_charger_noise_state *state) {
  if (state == nullptr) return 0;
  // The lists, filters and taps all point into this one block, so there is a single free. A second
  // call finds block null and frees nothing.
  if (state->block != nullptr) MM_FREE(state->block);
  state->block = nullptr;
  state->lineProfile = state->filteredProfile = state->columnMaxProfile = nullptr;
  state->pairsA = state->pairsB = nullptr;
  state->spikesA = state->spikesB = nullptr;
  state->regions = state->links = state->touchedRowList = nullptr;
  for (int32_t i = 0; i < 4; ++i) state->spans[i] = nullptr;
  state->filters = nullptr;
  return 0;
}
