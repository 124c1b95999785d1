/* Noise measurement, noise level and the temporal filter of the delta. */
#include "vexa_noise_level.h"

#include <string.h>

#include "MMDebug.h"
#include "vexa_conditioning_arith.h"
#include "vexa_image_utils.h"
#include "vexa_runtime.h"

namespace {

/* Peak differences of the noise lines, one ring for all lines of the process. */
struct NoiseRing {
  // Next slot to write. It may equal the ring length after a write and is wrapped on the next
  // call.
  int16_t index;
  int16_t fill;
  int16_t lastPeak;
  int16_t ring[VEXA_NOISE_RING];
};
NoiseRing g_ring;
uint16_t g_noisyRun;
uint16_t g_cleanRun;
uint16_t g_smoothedFrameId;

/* A line whose median lies further from 0 than this carries an offset, not noise. */
constexpr int32_t kLineOffsetLimit = 100;
/* Categories 1..5 take table records 0..4; above that the frame is dropped. */
constexpr uint8_t kDropCategory = 6;
/* Categories 3..5 smooth one step harder. */
constexpr uint8_t kHardCategory = 3;

// Negating in 32 bits lets -32768 become 32768, which fits the unsigned result.
uint16_t abs16(int16_t v) { return (uint16_t)(v < 0 ? -(int32_t)v : v); }

const vexa_cfg_noise_level &level_record(const vexa_config *config, uint32_t level) {
  // Records are stored from level 1, so level 0 must not be passed.
  return config->noise.levels[level - 1u];
}

}  // namespace

extern "C" void vexa_noise_module_init(void) {
  memset(&g_ring, 0, sizeof g_ring);
  g_noisyRun = 0;
  g_cleanRun = 0;
  g_smoothedFrameId = 0;
}

// Returns the mean magnitude of the peak changes in the ring, or 0 until the ring is full. It also
// raises tr.noise_line_max, which measure_noise() clears first.
extern "C" uint16_t measure_noise_one_line(const int16_t *line, uint8_t reset) {
  const uint16_t cols = tr.cols;
  const int16_t median = median_quickselect(line, cols);
  int16_t max = 0, min = 0;
  Find_MAX_MIN(line, cols, &max, &min);
  for (uint32_t c = 0; c < cols; ++c) {
    const uint16_t a = abs16(line[c]);
    if (a > tr.noise_line_max) tr.noise_line_max = a;
  }

  if (reset) {
    memset(g_ring.ring, 0, sizeof g_ring.ring);
    g_ring.fill = 0;
    g_ring.index = 0;
  } else if (g_ring.index > VEXA_NOISE_RING - 1) {
    g_ring.index = 0;
  }
  if (abs16(median) <= kLineOffsetLimit) {
    // Keeps the sign of the stronger extreme: 30 and -50 give -50, and after a last peak of 20 the
    // ring stores -70.
    const int16_t peak = abs16(min) > max ? min : max;
    /* Held at the i16 limits: a wrapped difference of two full-range peaks would read quiet. */
    g_ring.ring[g_ring.index] = vexa_clamp16((int32_t)peak - g_ring.lastPeak);
    g_ring.lastPeak = peak;
  } else {
    // An offset line repeats the previous slot, so it neither adds noise nor lowers the mean;
    // lastPeak stays. Adding the length before the modulo keeps index 0 from going negative.
    g_ring.ring[g_ring.index] = g_ring.ring[(g_ring.index + VEXA_NOISE_RING - 1) % VEXA_NOISE_RING];
  }
  if (g_ring.fill < VEXA_NOISE_RING) g_ring.fill += 1;
  g_ring.index += 1;

  if (g_ring.fill < VEXA_NOISE_RING) return 0;
  uint32_t sum = 0;
  for (int i = 0; i < VEXA_NOISE_RING; ++i) sum += abs16(g_ring.ring[i]);
  return (uint16_t)(sum / VEXA_NOISE_RING);
}

// The noise lines follow the tr.nodes image cells, each tr.cols long, and the noisiest one decides
// the result.
extern "C" uint16_t measure_noise(const int16_t *image, uint8_t reset) {
  tr.noise_line_max = 0;
  uint16_t measure = 0;
  for (uint32_t l = 0; l < tr.noise_lines; ++l) {
    const uint16_t m = measure_noise_one_line(image + tr.nodes + l * tr.cols, reset);
    if (m > measure) measure = m;
  }
  return measure;
}

extern "C" void adjust_noise_level(uint16_t measure, const vexa_config *config) {
  auto up = [config](uint32_t level) { return level_record(config, level).up; };
  auto down = [config](uint32_t level) { return level_record(config, level).down; };
  const uint8_t level = tr.noise_level;
  // A level outside the table restarts at 0 instead of indexing past the records.
  if (level > VEXA_NOISE_LEVEL_MAX) {
    tr.noise_level = 0;
    return;
  }
  /* Any level may jump up to the highest one the measure exceeds... */
  for (uint32_t to = VEXA_NOISE_LEVEL_MAX; to > level; --to) {
    if (measure > up(to)) {
      tr.noise_level = (uint8_t)to;
      return;
    }
  }
  /* ...but falls one level per frame. */
  if (level > 0 && measure < down(level)) tr.noise_level = (uint8_t)(level - 1u);
}

// Answers 1 once per VEXA_NOISY_RUN consecutive calls at the top level, then counts afresh; a
// lower level breaks the run.
extern "C" uint8_t consecutive_noisy_bg_scan(uint8_t level) {
  if (level < VEXA_NOISE_LEVEL_MAX) {
    g_noisyRun = 0;
    return 0;
  }
  if (++g_noisyRun < VEXA_NOISY_RUN) return 0;
  g_noisyRun = 0;
  return 1;
}

// The counterpart for level 0, with its own counter and run length.
extern "C" uint8_t consecutive_clean_bg_scan(uint8_t level) {
  if (level != 0) {
    g_cleanRun = 0;
    return 0;
  }
  if (++g_cleanRun < VEXA_CLEAN_RUN) return 0;
  g_cleanRun = 0;
  return 1;
}

extern "C" int32_t LinearAverageImage(uint16_t depth, int16_t *image, uint16_t count) {
  const CircularBufferDescriptor &ring = tr.history_ring;
  // With fewer than two frames held there is nothing to average and the image stays as it is.
  if (ring.count < 2) return 1;
  const int32_t held = depth < ring.count ? (int32_t)depth : ring.count;
  /* The 2nd..held-th latest slots (the latest is this frame itself). */
  const int16_t *earlier[VEXA_HISTORY_SLOTS];
  int32_t n = 0;
  for (int32_t i = 2; i <= held; ++i) {
    earlier[n++] = tr.history[CircularBuffer_GetNthLatestElementIndex(&ring, i)];
  }
  for (uint32_t k = 0; k < count; ++k) {
    // Each frame is quartered before summing: 100 and 60 give 25 + 15 = 40, doubled to 80. The
    // shift drops the low two bits.
    int32_t v = image[k] >> 2;
    for (int32_t i = 0; i < n; ++i) v += earlier[i][k] >> 2;
    /* Scaled back to a whole frame: the quarters of two frames count twice, of three 5/4. */
    if (held == 2) {
      v *= 2;
    } else if (held == 3) {
      v += v >> 2;
    }
    image[k] = vexa_clamp16(v);
  }
  return 1;
}

extern "C" void SmoothImage(uint32_t shift, int16_t *image, uint16_t count) {
  int16_t *state = tr.smoothing;
  // Smoothing continues only from the directly preceding frame; after a gap the state is reseeded
  // and the image passes unchanged. The 16-bit cast lets frame 0 follow 65535.
  if (tr.frame_id != (uint16_t)(g_smoothedFrameId + 1u)) {
    MM_LOG(MM_LOG_ERROR, "MWA_EWMA Reset %hu\n", tr.frame_id);
    memcpy(state, image, (size_t)count * sizeof(int16_t));
  } else {
    for (uint32_t k = 0; k < count; ++k) {
      // Moves the state by a fraction of the difference: state 100, image 180 and shift 2 give
      // 120. A larger shift follows new frames more slowly.
      state[k] = (int16_t)(state[k] + vexa_shift_arith((int32_t)image[k] - state[k], shift));
      image[k] = state[k];
    }
  }
  g_smoothedFrameId = tr.frame_id;
}

extern "C" int32_t temporal_filter_noise(int16_t *delta, uint16_t count, uint8_t category,
                                         const vexa_config *config) {
  // Category 0 bypasses smoothing without recording the frame, so the next filtered frame reseeds
  // it.
  if (category == 0) return 0;
  if (category >= kDropCategory) {
    MM_LOG(MM_LOG_ERROR, "BUG: NL too high! dropping frame!!\n");
    return -1;
  }
  const vexa_cfg_noise_level &r = level_record(config, category);
  if (r.avgDepth >= 2) (void)LinearAverageImage(r.avgDepth, delta, count);
  // Averaging comes first, so the smoother sees its result. One extra shift halves the weight of
  // the new frame.
  const uint32_t shift = (uint32_t)r.ewmaShift + (category >= kHardCategory ? 1u : 0u);
  SmoothImage(shift, delta, count);
  return 0;
}

// Empties the history and seeds the smoothing state from source, which must hold the nodes plus
// one further line.
extern "C" void ResetTemporalFilterBuffers(const int16_t *source) {
  if (tr.history_ring.count > 0) CircularBufferDescriptorInit(&tr.history_ring, VEXA_HISTORY_SLOTS);
  memcpy(tr.smoothing, source, (size_t)(tr.nodes + tr.cols) * sizeof(int16_t));
}

extern "C" uint16_t measure_abs_max_noise_post_filtering_oneline(const int16_t *line) {
  uint16_t max = 0;
  for (uint32_t c = 0; c < tr.cols; ++c) {
    const uint16_t a = abs16(line[c]);
    if (a > max) max = a;
  }
  return max;
}

// Takes the largest magnitude over the noise lines, without median test or ring, so the noise
// history is unaffected; no lines give 0.
extern "C" uint16_t measure_abs_max_noise_post_filtering(const int16_t *delta) {
  uint16_t max = 0;
  for (uint32_t l = 0; l < tr.noise_lines; ++l) {
    const uint16_t m = measure_abs_max_noise_post_filtering_oneline(delta + tr.nodes + l * tr.cols);
    if (m > max) max = m;
  }
  return max;
}
