/* Operations on flat runs of signed 16-bit samples. */
#include "vexa_image_utils.h"

#include <stdlib.h>
#include <string.h>

#include "MMMalloc.h"
#include "vexa_finger_extraction.h"

namespace {

/* The shift count an argument carries: its low 7 bits, sign-extended. */
int shift_count(int32_t shift) {
  // Bits above the low seven are ignored, so the count lies in -64..63. For example 0x3F stays 63,
  // 0x40 becomes -64 and 0x7F becomes -1.
  int s = (int)(shift & 0x7F);
  return (s & 0x40) ? s - 0x80 : s;
}

// A negative count shifts right arithmetically, which rounds down: -3 with count -1 gives -2.
// Counts of 32 or more are answered apart because the language leaves such shifts of a 32-bit
// value undefined.
int32_t shift_left(int32_t v, int s) {
  if (s >= 0) return s >= 32 ? 0 : (int32_t)((uint32_t)v << s);
  s = -s;
  return s >= 32 ? (v < 0 ? -1 : 0) : (v >> s);
}

// Shifts the magnitude and puts the sign back, so it rounds toward zero: -3 with count 1 gives -1,
// where shift_left with count -1 gives -2. The two are therefore not interchangeable for negative
// samples.
int32_t shift_right(int32_t v, int s) {
  // Widened to 64 bits before negation, since the magnitude of the lowest 32-bit value does not
  // fit a signed 32-bit integer.
  uint32_t m = v < 0 ? (uint32_t)(-(int64_t)v) : (uint32_t)v;
  if (s >= 0) {
    m = s >= 32 ? 0u : m >> s;
  } else {
    s = -s;
    m = s >= 32 ? 0u : m << s;
  }
  return v < 0 ? (int32_t)(0u - m) : (int32_t)m;
}

int32_t shifted(int32_t v, bool left, int s) { return left ? shift_left(v, s) : shift_right(v, s); }

void swap16(int16_t *a, int16_t *b) {
  const int16_t t = *a;
  *a = *b;
  *b = t;
}

// Zero-based rank of the median, the lower of the two middle ones for an even count: 5 samples
// give 2, 4 give 1. A count of 0 would wrap to 65535, so callers rule it out first.
uint16_t lower_median_index(uint16_t n) { return (n & 1u) ? (uint16_t)(n / 2u) : (uint16_t)(n / 2u - 1u); }

}  // namespace

// Results keep their low 16 bits and do not saturate: 20000 shifted left by 1 is 40000 and is
// stored as -25536. Each sample is read before its own index is written, so dst may be src itself.
extern "C" void image_shift(int16_t *dst, const int16_t *src, uint16_t n, uint8_t left,
                            int32_t shift, uint8_t negate) {
  const int s = shift_count(shift);
  for (uint32_t k = 0; k < n; ++k) {
    int32_t v = shifted(src[k], left != 0, s);
    if (negate) v = (int32_t)(0u - (uint32_t)v);
    dst[k] = (int16_t)v;
  }
}

// Accumulates into dst, which is therefore input as well as output and must hold valid samples on
// entry.
extern "C" void image_manipulate(int16_t *dst, const int16_t *src, uint16_t n, uint8_t add,
                                 uint8_t left, int32_t shift) {
  const int s = shift_count(shift);
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t v = shifted(src[k], left != 0, s);
    dst[k] = (int16_t)(add ? dst[k] + v : dst[k] - v);
  }
}

extern "C" void image_multiply(int16_t *dst, const int16_t *src, uint16_t n, int16_t factor) {
  if (factor == 0) {
    for (uint32_t k = 0; k < n; ++k) dst[k] = 0;
    return;
  }
  // Held in 32 bits, because the magnitude of -32768 does not fit 16.
  const int32_t magnitude = factor < 0 ? -(int32_t)factor : factor;
  // A power of two has a single bit set, so clearing the lowest set bit leaves 0 and a shift can
  // replace the multiplication. Factor -8 has magnitude 8 and s = 3: a sample of 5 becomes 40,
  // then -40.
  if ((magnitude & (magnitude - 1)) == 0) {
    int s = 0;
    while ((1 << s) < magnitude) ++s;
    for (uint32_t k = 0; k < n; ++k) {
      const int32_t v = shift_left(src[k], s);
      dst[k] = (int16_t)(factor < 0 ? (int32_t)(0u - (uint32_t)v) : v);
    }
    return;
  }
  for (uint32_t k = 0; k < n; ++k) dst[k] = (int16_t)(src[k] * factor);
}

// Both bounds belong to the kept range: with lo 10 and hi 20, samples 10 and 20 survive while 9
// and 21 become 0. If lo exceeds hi, the whole output is 0.
extern "C" void image_thd(int16_t *dst, const int16_t *src, uint16_t n, int16_t lo, int16_t hi) {
  for (uint32_t k = 0; k < n; ++k) dst[k] = (src[k] < lo || src[k] > hi) ? 0 : src[k];
}

extern "C" void image_subtract(int16_t *dst, const int16_t *a, const int16_t *b, uint16_t n) {
  for (uint32_t k = 0; k < n; ++k) dst[k] = (int16_t)(a[k] - b[k]);
}

extern "C" void image_add(int16_t *dst, const int16_t *a, const int16_t *b, uint16_t n) {
  for (uint32_t k = 0; k < n; ++k) dst[k] = (int16_t)(a[k] + b[k]);
}

// Changes both arrays: a sample below thr is replaced in src by its scaled value, and that value
// is added to dst. With shift 1 and thr 0, a sample of -20 is shifted by 2 to -5, and dst drops by
// 5. Samples at or above thr leave both arrays as they were.
extern "C" void image_subtract_shift_add(int16_t *dst, int16_t *src, uint16_t n, int32_t shift,
                                         int16_t thr) {
  for (uint32_t k = 0; k < n; ++k) {
    if (src[k] < thr) {
      const int16_t t = (int16_t)shift_right(src[k], (int)shift + 1);
      src[k] = t;
      dst[k] = (int16_t)(dst[k] + t);
    }
  }
}

extern "C" void Sub_c(int16_t *dst, const int16_t *src, int16_t c, uint16_t n) {
  for (uint32_t k = 0; k < n; ++k) dst[k] = (int16_t)(src[k] - c);
}

extern "C" int16_t image_avg(const int16_t *img, uint16_t n) {
  if (n == 0) return 0;
  // 32 bits are enough: 65535 samples of -32768 sum to -2147450880. The division below truncates
  // toward zero, so a sum of -3 over 2 samples gives -1.
  int32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) sum += img[k];
  return (int16_t)(sum / (int32_t)n);
}

extern "C" uint32_t Sum(const int16_t *img, uint16_t n) {
  uint32_t sum = 0;
  // Sign-extended before the unsigned addition, so negative samples subtract: -1 and -2 give
  // 0xFFFFFFFD, which reads as -3 when taken as signed.
  for (uint32_t k = 0; k < n; ++k) sum += (uint32_t)(int32_t)img[k];
  return sum;
}

// Returns the mean squared deviation from the caller's mean; no root is taken. Samples 2, 4, 6
// with mean 4 sum to 8, giving 4 when unbiased is 1 and 2 otherwise.
extern "C" int16_t image_std(const int16_t *img, int16_t mean, uint16_t n, uint8_t unbiased) {
  const uint32_t divisor = (unbiased == 1) ? (uint32_t)n - 1u : (uint32_t)n;
  // n is tested as well as the divisor, because n = 0 with unbiased set wraps the divisor to a
  // large nonzero value. One sample with unbiased set gives divisor 0.
  if (n == 0 || divisor == 0) return 0;
  uint32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t d = (int16_t)abs((int32_t)img[k] - mean);
    sum += (uint32_t)(d * d);
  }
  return (int16_t)(sum / divisor);
}

// Like image_std with unbiased set, but it derives the truncated mean itself and returns the full
// 32-bit quotient. Fewer than two samples would leave nothing to divide by.
extern "C" uint32_t STDCalculation(const int16_t *img, uint16_t n) {
  if (n < 2) return 0;
  int32_t total = 0;
  for (uint32_t k = 0; k < n; ++k) total += img[k];
  const int32_t mean = total / (int32_t)n;
  uint32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    const int32_t d = (int16_t)(img[k] - mean);
    sum += (uint32_t)(d * d);
  }
  return sum / ((uint32_t)n - 1u);
}

// Samples strictly between lo and hi add nothing, and negative ones at or below lo add their
// magnitude. With hi 10 and lo -10, samples 15, -12 and 3 give 15 + 12 = 27. The low 16 bits of
// the sum are returned.
extern "C" uint16_t Sum_image_thd(const int16_t *img, int16_t hi, int16_t lo, uint16_t n) {
  int32_t sum = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (img[k] >= hi) sum += img[k];
    if (img[k] <= lo) sum -= img[k];
  }
  return (uint16_t)sum;
}

// img[0] is read before n is considered, so at least one sample is required. A null output pointer
// means that result is not wanted.
extern "C" void Find_MAX_MIN(const int16_t *img, uint16_t n, int16_t *max, int16_t *min) {
  int16_t hi = img[0], lo = img[0];
  for (uint32_t k = 1; k < n; ++k) {
    if (img[k] > hi) hi = img[k];
    if (img[k] < lo) lo = img[k];
  }
  if (max != nullptr) *max = hi;
  if (min != nullptr) *min = lo;
}

extern "C" int16_t Find_Max_Min(const int16_t *img, uint16_t n, int16_t *max, int16_t *min,
                                uint16_t *maxIndex, uint16_t *minIndex) {
  int16_t hi = img[0], lo = img[0];
  uint16_t hiAt = 0, loAt = 0;
  for (uint32_t k = 1; k < n; ++k) {
    // The strict comparison keeps the first position among equal values: for 7, 9, 9 the maximum's
    // index is 1. The minimum below follows the same rule.
    if (img[k] > hi) {
      hi = img[k];
      hiAt = (uint16_t)k;
    }
    if (img[k] < lo) {
      lo = img[k];
      loAt = (uint16_t)k;
    }
  }
  if (max != nullptr) *max = hi;
  if (min != nullptr) *min = lo;
  if (maxIndex != nullptr) *maxIndex = hiAt;
  if (minIndex != nullptr) *minIndex = loAt;
  return hi;
}

extern "C" int16_t Find_Max(const int16_t *img, uint16_t n) {
  int16_t hi = img[0];
  for (uint32_t k = 1; k < n; ++k) {
    if (img[k] > hi) hi = img[k];
  }
  return hi;
}

extern "C" int16_t Find_Min(const int16_t *img, uint16_t n) {
  int16_t lo = img[0];
  for (uint32_t k = 1; k < n; ++k) {
    if (img[k] < lo) lo = img[k];
  }
  return lo;
}

extern "C" uint32_t Find_Max_Long(const uint32_t *values, uint16_t n) {
  uint32_t hi = 0;
  for (uint32_t k = 0; k < n; ++k) {
    if (k == 0 || values[k] > hi) hi = values[k];
  }
  return hi;
}

// Returns the value of zero-based rank k and reorders arr on the way, so callers who need the
// original order must pass a copy. A rank past the end is clamped to the largest value. The range
// l..ir shrinks around k until at most two elements remain.
extern "C" int16_t quickselect(int16_t *arr, uint16_t n, uint16_t k) {
  if (n == 0) return 0;
  if (k >= n) k = (uint16_t)(n - 1u);
  int32_t l = 0, ir = (int32_t)n - 1;
  for (;;) {
    if (ir <= l + 1) {
      if (ir == l + 1 && arr[ir] < arr[l]) swap16(&arr[l], &arr[ir]);
      return arr[k];
    }
    // Orders the first, middle and last elements so that arr[l] <= arr[l + 1] <= arr[ir], with the
    // middle one as pivot. The outer two then stop the scans below, which have no bounds check of
    // their own.
    const int32_t mid = (l + ir) >> 1;
    swap16(&arr[mid], &arr[l + 1]);
    if (arr[l] > arr[ir]) swap16(&arr[l], &arr[ir]);
    if (arr[l + 1] > arr[ir]) swap16(&arr[l + 1], &arr[ir]);
    if (arr[l] > arr[l + 1]) swap16(&arr[l], &arr[l + 1]);
    int32_t i = l + 1, j = ir;
    const int16_t pivot = arr[l + 1];
    for (;;) {
      // Both scans also stop on values equal to the pivot, so runs of duplicates get split rather
      // than walked through.
      do ++i; while (arr[i] < pivot);
      do --j; while (arr[j] > pivot);
      if (j < i) break;
      swap16(&arr[i], &arr[j]);
    }
    // Puts the pivot at its final sorted position j, with nothing larger before it and nothing
    // smaller after it.
    arr[l + 1] = arr[j];
    arr[j] = pivot;
    // Keeps the side that contains k. When j equals k both lines apply, the range becomes empty
    // and the next round returns arr[k]. For 5, 1, 4 with k = 1, the ordering step yields 1, 4, 5
    // and j ends at 1, so 4 is returned.
    if (j >= (int32_t)k) ir = j - 1;
    if (j <= (int32_t)k) l = i;
  }
}

// Selects on a copy, so src keeps its order; 1, 2, 3, 4 give 2. Runs longer than the local buffer
// use the heap, and a failed allocation returns 0, just as an empty input does.
extern "C" int16_t median_quickselect(const int16_t *src, uint16_t n) {
  if (n == 0) return 0;
  int16_t local[VEXA_MEDIAN_V2_MAX];
  int16_t *work = local;
  if (n > VEXA_MEDIAN_V2_MAX) {
    work = static_cast<int16_t *>(MM_MALLOC((uint32_t)n * sizeof(int16_t)));
    if (work == nullptr) return 0;
  }
  memcpy(work, src, (size_t)n * sizeof(int16_t));
  const int16_t median = quickselect(work, n, lower_median_index(n));
  if (work != local) MM_FREE(work);
  return median;
}

// Avoids the heap by looking at no more than the first VEXA_MEDIAN_V2_MAX samples. The static
// buffer is shared between calls, so two calls must not overlap.
extern "C" int16_t median_quickselect_v2(const int16_t *src, uint16_t n) {
  static int16_t work[VEXA_MEDIAN_V2_MAX];
  if (n == 0) return 0;
  if (n > VEXA_MEDIAN_V2_MAX) n = VEXA_MEDIAN_V2_MAX;
  memcpy(work, src, (size_t)n * sizeof(int16_t));
  return quickselect(work, n, lower_median_index(n));
}

extern "C" void median_row(const int16_t *img, int16_t *out, uint16_t rows, uint16_t cols) {
  for (uint32_t r = 0; r < rows; ++r) out[r] = median_quickselect(img + r * cols, cols);
}

// Gathers each column into one contiguous run, as quickselect needs. The buffer is refilled for
// every column because selection scrambles it. If the allocation fails, out is left unwritten.
extern "C" void median_col(const int16_t *img, int16_t *out, uint16_t rows, uint16_t cols) {
  if (rows == 0) return;
  int16_t local[VEXA_MEDIAN_V2_MAX];
  int16_t *column = local;
  if (rows > VEXA_MEDIAN_V2_MAX) {
    column = static_cast<int16_t *>(MM_MALLOC((uint32_t)rows * sizeof(int16_t)));
    if (column == nullptr) return;
  }
  for (uint32_t c = 0; c < cols; ++c) {
    for (uint32_t r = 0; r < rows; ++r) column[r] = img[r * cols + c];
    out[c] = quickselect(column, rows, lower_median_index(rows));
  }
  if (column != local) MM_FREE(column);
}

// dst must not overlap src, as cells are written before others are read. With 2 rows and 3
// columns, row 0 column 1 moves from index 1 to index 2.
extern "C" void transpose(int16_t *dst, const int16_t *src, uint16_t rows, uint16_t cols) {
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) dst[c * rows + r] = src[r * cols + c];
  }
}

extern "C" void Matrix_Multiplication(int32_t *out, const int16_t *m, const int16_t *v,
                                      uint16_t n, uint16_t cols, uint8_t shift) {
  for (uint32_t i = 0; i < n; ++i) {
    for (uint32_t j = 0; j < cols; ++j) {
      int64_t sum = 0;
      // v is read cyclically from position i, so each output row uses the same n values rotated by
      // one more step. For n = 3 and i = 2 the order is v[2], v[0], v[1].
      for (uint32_t k = 0; k < n; ++k) sum += (int32_t)m[k * cols + j] * (int32_t)v[(i + k) % n];
      // The count is capped at 63 because a 64-bit value cannot be shifted further. The quotient
      // is then cut to 32 bits.
      out[i * cols + j] = (int32_t)(sum >> (shift < 63 ? shift : 63));
    }
  }
}

// n counts visited samples, not the length of the run: they lie stride apart, and the ones between
// are left alone in dst. A sample equal to thr is cleared. The result tells whether at least one
// sample passed.
extern "C" uint8_t dsp_threshold_low(int16_t *dst, const int16_t *src, int16_t thr, uint16_t n,
                                     uint16_t stride) {
  uint8_t any = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = i * stride;
    if (src[at] > thr) {
      dst[at] = src[at];
      any = 1;
    } else {
      dst[at] = 0;
    }
  }
  return any;
}

// Complement of dsp_threshold_low: samples above thr are cleared and the rest, thr included, are
// copied. The result is again 1 when some sample exceeded thr.
extern "C" uint8_t dsp_threshold_high(int16_t *dst, const int16_t *src, int16_t thr, uint16_t n,
                                      uint16_t stride) {
  uint8_t any = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t at = i * stride;
    if (src[at] > thr) {
      dst[at] = 0;
      any = 1;
    } else {
      dst[at] = src[at];
    }
  }
  return any;
}

extern "C" uint16_t ComparePixelsWithThd(const int16_t *img, uint16_t n, int16_t thr,
                                         uint8_t below) {
  return below ? PixelCountBelowThd(img, n, thr) : PixelCountAboveThd(img, n, thr);
}
