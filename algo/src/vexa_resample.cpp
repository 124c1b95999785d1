/* DFT resampling over twiddle tables generated once, on first use. */
#include "vexa_resample.h"

#include <math.h>
#include <string.h>

#include <mutex>

extern "C" {
float resample_cosArray[VEXA_RESAMPLE_TABLE_FLOATS];
float resample_sinArray[VEXA_RESAMPLE_TABLE_FLOATS];
}

namespace {

std::once_flag g_tablesOnce;

bool valid_length(int32_t n) { return n >= VEXA_RESAMPLE_MIN_LEN && n <= VEXA_RESAMPLE_MAX_LEN; }

/* cos and sin of 2 pi m / n for 0 <= m < n, reduced to an angle of at most pi / 4 so that
 * the quarter turns come out exact (cos(pi / 2) is 0, not 6e-17) and every other value is
 * accurate to well below half a float step. */
void turn(int32_t m, int32_t n, double *c, double *s) {
  const int32_t quarter = (4 * m) / n;
  const int32_t rem = 4 * m - quarter * n; /* the angle is pi/2 x (quarter + rem / n) */
  double c0, s0;
  if (2 * rem <= n) {
    const double a = (M_PI / 2.0) * rem / n;
    c0 = cos(a);
    s0 = sin(a);
  } else {
    const double a = (M_PI / 2.0) * (n - rem) / n;
    c0 = sin(a);
    s0 = cos(a);
  }
  switch (quarter) {
    case 0: *c = c0; *s = s0; break;
    case 1: *c = -s0; *s = c0; break;
    case 2: *c = -c0; *s = -s0; break;
    default: *c = s0; *s = -c0; break;
  }
}

void fill_tables() {
  memset(resample_cosArray, 0, sizeof(resample_cosArray));
  memset(resample_sinArray, 0, sizeof(resample_sinArray));
  for (int32_t n = VEXA_RESAMPLE_MIN_LEN; n <= VEXA_RESAMPLE_MAX_LEN; ++n) {
    float *cb = resample_cosArray + (n - VEXA_RESAMPLE_MIN_LEN) * VEXA_RESAMPLE_BLOCK;
    float *sb = resample_sinArray + (n - VEXA_RESAMPLE_MIN_LEN) * VEXA_RESAMPLE_BLOCK;
    for (int32_t k = 0; k < n; ++k) {
      for (int32_t j = 0; j < n; ++j) {
        double c, s;
        turn((k * j) % n, n, &c, &s);
        cb[k * n + j] = (float)c + 0.0f; /* + 0.0f: no negative zeros */
        sb[k * n + j] = (float)(-s) + 0.0f;
      }
    }
  }
}

}  // namespace

extern "C" void vexa_resample_tables_init(void) { std::call_once(g_tablesOnce, fill_tables); }

extern "C" int32_t vexa_resample_DFT(int32_t direction, int32_t N, float *re, float *im) {
  if (!valid_length(N)) return -1;
  vexa_resample_tables_init();
  const float *cb = resample_cosArray + (N - VEXA_RESAMPLE_MIN_LEN) * VEXA_RESAMPLE_BLOCK;
  const float *sb = resample_sinArray + (N - VEXA_RESAMPLE_MIN_LEN) * VEXA_RESAMPLE_BLOCK;
  const bool forward = direction == VEXA_RESAMPLE_FORWARD;
  float xr[VEXA_RESAMPLE_MAX_LEN], xi[VEXA_RESAMPLE_MAX_LEN];
  for (int32_t k = 0; k < N; ++k) {
    const float *c = cb + k * N;
    const float *s = sb + k * N;
    float ar = 0.0f, ai = 0.0f;
    if (forward) {
      for (int32_t n = 0; n < N; ++n) {
        ar += re[n] * c[n] - im[n] * s[n];
        ai += re[n] * s[n] + im[n] * c[n];
      }
    } else {
      for (int32_t n = 0; n < N; ++n) {
        ar += re[n] * c[n] + im[n] * s[n];
        ai += im[n] * c[n] - re[n] * s[n];
      }
    }
    xr[k] = ar;
    xi[k] = ai;
  }
  const float scale = (float)N;
  for (int32_t k = 0; k < N; ++k) {
    re[k] = forward ? xr[k] / scale : xr[k];
    im[k] = forward ? xi[k] / scale : xi[k];
  }
  return 0;
}

extern "C" int32_t vexa_resample_1d(const float *in, int32_t N, float *out, int32_t M) {
  /* Both lengths first: a longer output would write past the spectrum buffers. */
  if (!valid_length(N) || !valid_length(M)) return -1;
  if (M == N) {
    memcpy(out, in, (size_t)N * sizeof(float));
    return 0;
  }
  float re[VEXA_RESAMPLE_MAX_LEN], im[VEXA_RESAMPLE_MAX_LEN];
  memcpy(re, in, (size_t)N * sizeof(float));
  memset(im, 0, sizeof(im));
  vexa_resample_DFT(VEXA_RESAMPLE_FORWARD, N, re, im);
  const int32_t h = N / 2;
  if (N > M) {
    /* The lowest positive frequencies stay; the kept negative ones close up behind them. */
    const int32_t to = h - (N - M - 1) / 2;
    const int32_t from = (N - M) / 2 + h + 1;
    const int32_t count = N - h - (N - M) / 2 - 1;
    for (int32_t j = 0; j < count; ++j) {
      re[to + j] = re[from + j];
      im[to + j] = im[from + j];
    }
  } else {
    /* The negative frequencies move to the end, the gap is zero; an even N's Nyquist bin
     * stays on the positive side. */
    const int32_t count = N - h - 1;
    for (int32_t j = 0; j < count; ++j) {
      re[M - 1 - j] = re[N - 1 - j];
      im[M - 1 - j] = im[N - 1 - j];
    }
    for (int32_t b = h + 1; b <= h + (M - N); ++b) {
      re[b] = 0.0f;
      im[b] = 0.0f;
    }
  }
  vexa_resample_DFT(VEXA_RESAMPLE_INVERSE, M, re, im);
  memcpy(out, re, (size_t)M * sizeof(float));
  return 0;
}

extern "C" void vexa_resample_transpose_float(float *out, const float *in, int32_t rows,
                                              int32_t cols) {
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) out[r + c * rows] = in[r * cols + c];
  }
}

extern "C" int32_t vexa_resample_2d(const int32_t *image, int32_t H, int32_t W, float *out,
                                    int32_t M1, int32_t M2) {
  if (!valid_length(H) || !valid_length(W) || !valid_length(M1) || !valid_length(M2)) return -1;
  float a[VEXA_RESAMPLE_BLOCK], b[VEXA_RESAMPLE_BLOCK];
  for (int32_t i = 0; i < H * W; ++i) a[i] = (float)image[i];
  for (int32_t r = 0; r < H; ++r) vexa_resample_1d(a + r * W, W, b + r * M2, M2);
  vexa_resample_transpose_float(a, b, H, M2);
  for (int32_t c = 0; c < M2; ++c) vexa_resample_1d(a + c * H, H, b + c * M1, M1);
  vexa_resample_transpose_float(out, b, M2, M1);
  return 0;
}
