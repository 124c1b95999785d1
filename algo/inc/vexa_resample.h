/* DFT resampling: changes the length of a short real signal, or the size of a small image, by
 * truncating or zero-filling its discrete spectrum. Lengths are 2..24; the transforms are
 * direct sums over twiddle tables in single precision. */
#ifndef VEXA_RESAMPLE_H
#define VEXA_RESAMPLE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_RESAMPLE_MIN_LEN 2
#define VEXA_RESAMPLE_MAX_LEN 24
/* One block of 24 x 24 floats per transform length 2..24. */
#define VEXA_RESAMPLE_BLOCK (VEXA_RESAMPLE_MAX_LEN * VEXA_RESAMPLE_MAX_LEN)
#define VEXA_RESAMPLE_TABLE_FLOATS \
  ((VEXA_RESAMPLE_MAX_LEN - VEXA_RESAMPLE_MIN_LEN + 1) * VEXA_RESAMPLE_BLOCK)
#define VEXA_RESAMPLE_FORWARD 1
#define VEXA_RESAMPLE_INVERSE (-1)

/* Block N starts at (N - 2) x 576; inside it entry (k, n) is at k x N + n and holds
 * cos(2 pi k n / N), respectively -sin(2 pi k n / N), as the nearest float. Filled once by
 * vexa_resample_tables_init (every transform makes sure of it). */
extern float resample_cosArray[VEXA_RESAMPLE_TABLE_FLOATS];
extern float resample_sinArray[VEXA_RESAMPLE_TABLE_FLOATS];

void vexa_resample_tables_init(void);

/* Direction 1: forward, scaled by 1/N; any other: inverse, unscaled. In place on re and im.
 * -1 with nothing written when N is outside 2..24. */
int32_t vexa_resample_DFT(int32_t direction, int32_t N, float *re, float *im);
/* N input samples to M output samples; -1 with nothing written when N or M is outside 2..24. */
int32_t vexa_resample_1d(const float *in, int32_t N, float *out, int32_t M);
/* H rows of W samples to M1 rows of M2 samples, row-major; -1 with nothing written when any
 * of the four is outside 2..24. */
int32_t vexa_resample_2d(const int32_t *image, int32_t H, int32_t W, float *out, int32_t M1,
                         int32_t M2);
/* out[r + c x rows] := in[r x cols + c]. */
void vexa_resample_transpose_float(float *out, const float *in, int32_t rows, int32_t cols);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_RESAMPLE_H */
