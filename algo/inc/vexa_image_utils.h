/* Operations on flat runs of signed 16-bit samples (row-major images or any run).
 * Counts are 16-bit; a count of 0 does nothing unless stated. Shift counts use their low 7
 * bits, sign-extended. "left": value << s (a negative s shifts right arithmetically).
 * "right": magnitude >> s with the sign restored, truncating toward zero (a negative s
 * shifts the magnitude left). Counts of 32 and more give 0 (the sign for arithmetic right
 * shifts). */
#ifndef VEXA_IMAGE_UTILS_H
#define VEXA_IMAGE_UTILS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Work copy of median_quickselect_v2: longer runs use their first this-many samples. */
#define VEXA_MEDIAN_V2_MAX 4164

void image_shift(int16_t *dst, const int16_t *src, uint16_t n, uint8_t left, int32_t shift,
                 uint8_t negate);
void image_manipulate(int16_t *dst, const int16_t *src, uint16_t n, uint8_t add, uint8_t left,
                      int32_t shift);
void image_multiply(int16_t *dst, const int16_t *src, uint16_t n, int16_t factor);
void image_thd(int16_t *dst, const int16_t *src, uint16_t n, int16_t lo, int16_t hi);
void image_subtract(int16_t *dst, const int16_t *a, const int16_t *b, uint16_t n);
void image_add(int16_t *dst, const int16_t *a, const int16_t *b, uint16_t n);
/* For each src[k] < thr: t = src[k] shifted right by shift + 1 toward zero; src[k] = t;
 * dst[k] += t. */
void image_subtract_shift_add(int16_t *dst, int16_t *src, uint16_t n, int32_t shift,
                              int16_t thr);
void Sub_c(int16_t *dst, const int16_t *src, int16_t c, uint16_t n);
int16_t image_avg(const int16_t *img, uint16_t n);
uint32_t Sum(const int16_t *img, uint16_t n);
/* Variance about mean (no root), divided by n, or n - 1 when unbiased is 1; 0 when the
 * divisor is 0. */
int16_t image_std(const int16_t *img, int16_t mean, uint16_t n, uint8_t unbiased);
/* Variance about the mean divided by n - 1; 0 for n below 2. */
uint32_t STDCalculation(const int16_t *img, uint16_t n);
uint16_t Sum_image_thd(const int16_t *img, int16_t hi, int16_t lo, uint16_t n);
void Find_MAX_MIN(const int16_t *img, uint16_t n, int16_t *max, int16_t *min);
/* Returns the maximum; indices of the first maximum and first minimum. Outputs may be null. */
int16_t Find_Max_Min(const int16_t *img, uint16_t n, int16_t *max, int16_t *min,
                     uint16_t *maxIndex, uint16_t *minIndex);
int16_t Find_Max(const int16_t *img, uint16_t n);
int16_t Find_Min(const int16_t *img, uint16_t n);
uint32_t Find_Max_Long(const uint32_t *values, uint16_t n);
/* k-th smallest (0-based), reordering arr; k beyond the run selects the largest. 0 for n 0. */
int16_t quickselect(int16_t *arr, uint16_t n, uint16_t k);
/* Lower median of a copy of src. */
int16_t median_quickselect(const int16_t *src, uint16_t n);
int16_t median_quickselect_v2(const int16_t *src, uint16_t n);
void median_row(const int16_t *img, int16_t *out, uint16_t rows, uint16_t cols);
void median_col(const int16_t *img, int16_t *out, uint16_t rows, uint16_t cols);
void transpose(int16_t *dst, const int16_t *src, uint16_t rows, uint16_t cols);
/* out[i * cols + j] = (sum over k < n of m[k * cols + j] * v[(i + k) mod n]) >> shift. */
void Matrix_Multiplication(int32_t *out, const int16_t *m, const int16_t *v, uint16_t n,
                           uint16_t cols, uint8_t shift);
/* Over n samples `stride` apart; both return 1 when any sample exceeds thr. */
uint8_t dsp_threshold_low(int16_t *dst, const int16_t *src, int16_t thr, uint16_t n,
                          uint16_t stride);
uint8_t dsp_threshold_high(int16_t *dst, const int16_t *src, int16_t thr, uint16_t n,
                           uint16_t stride);
/* Samples below thr (below set) or above thr. */
uint16_t ComparePixelsWithThd(const int16_t *img, uint16_t n, int16_t thr, uint8_t below);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_IMAGE_UTILS_H */
