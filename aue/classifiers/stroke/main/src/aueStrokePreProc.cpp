/* Stroke pre-processing (aueStrokePreProc.h). */
#include "aueStrokePreProc.h"

#include "EngineNumeric.h"
#include "MMDebug.h"

extern "C" {
// Work arrays shared by all calls, so two calls must not overlap. The layout is order padding
// entries, the valid points, then order padding entries again.
int32_t touch_stroke_pos_x[AUE_STROKE_WORK_POINTS];
int32_t touch_stroke_pos_y[AUE_STROKE_WORK_POINTS];
}

namespace {

/* Taps of the smoothing filter, symmetric about c[10]. Order N uses the 2N + 1 central taps as
 * they stand: only N = 10 sums to 1. */
const double kTaps[2 * AUE_STROKE_FILTER_ORDER_MAX + 1] = {
    0.0003261166491633384, 0.0003369473111890438, 1.290094742863495e-06, 0.001685283467578,
    0.004509607023853,     -0.006506994079933,    -0.03481045402161,     -0.025319435570027,
    0.093098517308312,     0.279754241185718,     0.373849761262029,     0.279754241185718,
    0.093098517308312,     -0.025319435570027,    -0.03481045402161,     -0.006506994079933,
    0.004509607023853,     0.001685283467578,     1.290094742863495e-06, 0.0003369473111890438,
    0.0003261166491633384};

bool missing(const int32_t p[2]) { return p[0] == AUE_STROKE_MISSING_COORD || p[1] == AUE_STROKE_MISSING_COORD; }

// The window starts at w[k], and its centre w[k + order] is valid point k, because the points are
// stored after the leading padding. Order 2 takes kTaps[8] to kTaps[12], whose sum is about 1.12,
// so a constant 100 becomes about 112 before conversion to integer.
int32_t smooth(const int32_t *w, int32_t k, int32_t order) {
  double s = 0.0;
  const double *c = &kTaps[AUE_STROKE_FILTER_ORDER_MAX - order];
  for (int32_t m = 0; m <= 2 * order; ++m) s += c[m] * w[k + m];
  return CgeTruncToInt(s);
}

int32_t midpoint(int32_t a, int32_t b) {
  return static_cast<int32_t>((static_cast<int64_t>(a) + static_cast<int64_t>(b)) >> 1);
}

}  // namespace

// Returns 0 on success; on a refusal neither out nor *pOutCount is written. The caller must
// provide room for n points, or 2n - 1 with upsampling.
extern "C" uint32_t Aue_Stroke_Pre_Processing(const int32_t (*raw)[2], int32_t n, const AueStrokeSample *samples,
                                              const AueStrokeCollectParams *params, int32_t (*out)[2],
                                              int32_t *pOutCount) {
  const int32_t order = params->nPreprocFilterOrder;
  /* A stroke of no sample, or longer than the work arrays, is refused with the limits. */
  if (n < 1 || n > params->maxSamples || n > AUE_STROKE_COLLECT_MAX_LENGTH || order < AUE_STROKE_FILTER_ORDER_MIN ||
      order > AUE_STROKE_FILTER_ORDER_MAX) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Pre_Processing ABORT: nInputStrokeLen: %d, pCollectParams->nPreprocFilterOrder: %d",
           n, order);
    return 1;
  }
  int32_t v = 0;
  uint32_t shifted = 0;
  for (int32_t i = 0; i < n; ++i) {
    // Shifts are counted before the missing test, so frames without a valid point contribute to
    // the shift ratio too.
    shifted += samples[i].freqShift;
    if (missing(raw[i])) continue;
    // Valid points are packed together, which closes the gaps left by missing ones.
    touch_stroke_pos_x[order + v] = raw[i][0];
    touch_stroke_pos_y[order + v] = raw[i][1];
    ++v;
  }
  // With n = 10 and v = 8 the missing ratio is about 0.2. A ratio equal to its maximum is still
  // accepted.
  const float missingRatio = 1.0f - static_cast<float>(v) / static_cast<float>(n);
  const float shiftRatio = static_cast<float>(shifted) / static_cast<float>(n);
  /* With no valid point there is nothing to smooth, whatever ratio is allowed. */
  if (v == 0 || missingRatio > params->maxMissingRatio || shiftRatio > params->maxFreqShiftRatio) {
    MM_LOG(MM_LOG_ERROR,
           "Aue_Stroke_Pre_Processing ABORT: Num_Frame_Missing_Touch_ratio: %f, Num_Frame_Freq_Shift_ratio: %f",
           static_cast<double>(missingRatio), static_cast<double>(shiftRatio));
    return 1;
  }
  // Repeats the first and last points so the filter window at either end reads this stroke and not
  // leftovers of an earlier one. Needs v of at least 1.
  for (int32_t i = 0; i < order; ++i) {
    touch_stroke_pos_x[i] = touch_stroke_pos_x[order];
    touch_stroke_pos_y[i] = touch_stroke_pos_y[order];
    touch_stroke_pos_x[order + v + i] = touch_stroke_pos_x[order + v - 1];
    touch_stroke_pos_y[order + v + i] = touch_stroke_pos_y[order + v - 1];
  }
  const int32_t step = params->upsample ? 2 : 1;
  for (int32_t k = 0; k < v; ++k) {
    out[step * k][0] = smooth(touch_stroke_pos_x, k, order);
    out[step * k][1] = smooth(touch_stroke_pos_y, k, order);
  }
  if (!params->upsample) {
    *pOutCount = v;
    return 0;
  }
  // Runs after all smoothing because each midpoint reads the smoothed point that follows it. For v
  // = 3, points sit at 0, 2 and 4 and midpoints at 1 and 3, giving 5; a single point gets no
  // midpoint.
  for (int32_t i = 0; i + 1 < v; ++i) {
    out[2 * i + 1][0] = midpoint(out[2 * i][0], out[2 * i + 2][0]);
    out[2 * i + 1][1] = midpoint(out[2 * i][1], out[2 * i + 2][1]);
  }
  *pOutCount = 2 * v - 1;
  return 0;
}
