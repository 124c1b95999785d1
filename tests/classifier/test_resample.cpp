/* DFT resampling: the twiddle tables, the transform against a double-precision sum, which
 * spectrum bins a length change keeps, moves and zeroes, constant signals, the separable
 * 2-D form, and lengths outside 2..24 refused before anything is written. */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "vexa_resample.h"

namespace {

constexpr long double kTwoPi = 6.283185307179586476925286766559L;

/* Deterministic samples in about -50..50. */
std::vector<float> samples(int n, uint32_t seed) {
  std::vector<float> v((size_t)n);
  for (float &x : v) {
    seed = seed * 1664525u + 1013904223u;
    x = (float)((int)(seed >> 16) % 1000) / 10.0f - 50.0f;
  }
  return v;
}

TEST(Resample, TablesHoldTheNearestFloatOfEveryTwiddle) {
  vexa_resample_tables_init();
  for (int n = 2; n <= 24; ++n) {
    const float *c = resample_cosArray + (n - 2) * 576;
    const float *s = resample_sinArray + (n - 2) * 576;
    for (int k = 0; k < n; ++k) {
      for (int j = 0; j < n; ++j) {
        const long double a = kTwoPi * k * j / n;
        const long double wc = std::cos(a), ws = -std::sin(a);
        /* Quarter turns are exactly 0, not the rounding residue of the angle. */
        const float ec = std::fabs(wc) < 1e-12L ? 0.0f : (float)wc;
        const float es = std::fabs(ws) < 1e-12L ? 0.0f : (float)ws;
        ASSERT_EQ(c[k * n + j], ec) << "cos N=" << n << " k=" << k << " n=" << j;
        ASSERT_EQ(s[k * n + j], es) << "sin N=" << n << " k=" << k << " n=" << j;
      }
    }
    for (int i = n * n; i < 576; ++i) {
      ASSERT_EQ(c[i], 0.0f) << n;
      ASSERT_EQ(s[i], 0.0f) << n;
    }
  }
}

TEST(Resample, TransformMatchesTheDoubleSum) {
  for (int n : {2, 3, 7, 16, 24}) {
    SCOPED_TRACE(n);
    const std::vector<float> xr = samples(n, 11u * n), xi = samples(n, 7u * n + 1);
    std::vector<float> re = xr, im = xi;
    ASSERT_EQ(vexa_resample_DFT(VEXA_RESAMPLE_FORWARD, n, re.data(), im.data()), 0);
    for (int k = 0; k < n; ++k) {
      std::complex<double> sum = 0;
      for (int j = 0; j < n; ++j) {
        sum += std::complex<double>(xr[(size_t)j], xi[(size_t)j]) *
               std::polar(1.0, -(double)(kTwoPi * k * j / n));
      }
      sum /= n;  // the forward transform is normalised
      EXPECT_NEAR(re[(size_t)k], sum.real(), 1e-4) << k;
      EXPECT_NEAR(im[(size_t)k], sum.imag(), 1e-4) << k;
    }
    /* The inverse is unscaled, so it undoes the forward transform. */
    ASSERT_EQ(vexa_resample_DFT(VEXA_RESAMPLE_INVERSE, n, re.data(), im.data()), 0);
    for (int j = 0; j < n; ++j) {
      EXPECT_NEAR(re[(size_t)j], xr[(size_t)j], 1e-4) << j;
      EXPECT_NEAR(im[(size_t)j], xi[(size_t)j], 1e-4) << j;
    }
  }
}

/* A sinusoid of frequency f over N samples occupies bins f and N - f; after the length
 * change to M the output is amp x the same kind of sinusoid of frequency g over M samples
 * (amp 0: both bins dropped; amp 0.5: one of them dropped). */
TEST(Resample, LengthChangesKeepMoveAndZeroTheExpectedBins) {
  struct Case {
    int n, m;
    bool sine;
    int f;
    double amp;
    int g;
  } cases[] = {
      /* 10 -> 7 keeps bins 0..3 and moves 7, 8, 9 to 4, 5, 6. */
      {10, 7, false, 1, 1.0, 1},
      {10, 7, false, 2, 1.0, 2},
      {10, 7, false, 3, 1.0, 3},
      {10, 7, true, 2, 1.0, 2},
      {10, 7, true, 3, 1.0, 3},
      {10, 7, false, 4, 0.0, 0},
      {10, 7, false, 5, 0.0, 0},
      /* 10 -> 8 keeps bins 0..4 and moves 7, 8, 9 to 5, 6, 7: bin 6 of frequency 4 is lost. */
      {10, 8, false, 3, 1.0, 3},
      {10, 8, true, 1, 1.0, 1},
      {10, 8, false, 4, 0.5, 4},
      {10, 8, false, 5, 0.0, 0},
      /* 24 -> 2 keeps bins 0 and 1 only. */
      {24, 2, false, 1, 0.5, 1},
      /* 4 -> 7 keeps 0, 1, 2, moves 3 to 6 and zeroes 3, 4, 5: the Nyquist bin 2 stays. */
      {4, 7, false, 1, 1.0, 1},
      {4, 7, true, 1, 1.0, 1},
      {4, 7, false, 2, 1.0, 2},
      /* 5 -> 12 moves 3, 4 to 10, 11. */
      {5, 12, false, 2, 1.0, 2},
      {5, 12, true, 1, 1.0, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.n << " -> " << c.m << (c.sine ? " sin " : " cos ")
                                    << c.f);
    std::vector<float> in((size_t)c.n), out((size_t)c.m, 99.0f);
    for (int j = 0; j < c.n; ++j) {
      const double a = (double)(kTwoPi * c.f * j / c.n);
      in[(size_t)j] = (float)(c.sine ? std::sin(a) : std::cos(a));
    }
    ASSERT_EQ(vexa_resample_1d(in.data(), c.n, out.data(), c.m), 0);
    for (int j = 0; j < c.m; ++j) {
      const double a = (double)(kTwoPi * c.g * j / c.m);
      EXPECT_NEAR(out[(size_t)j], c.amp * (c.sine ? std::sin(a) : std::cos(a)), 1e-5) << j;
    }
  }
}

TEST(Resample, AConstantStaysConstantAtEveryLength) {
  for (int n = 2; n <= 24; ++n) {
    const std::vector<float> in((size_t)n, 37.5f);
    for (int m = 2; m <= 24; ++m) {
      std::vector<float> out((size_t)m, 0.0f);
      ASSERT_EQ(vexa_resample_1d(in.data(), n, out.data(), m), 0);
      for (float v : out) ASSERT_NEAR(v, 37.5f, 1e-4) << n << " -> " << m;
    }
  }
  const int sizes[][4] = {{2, 2, 24, 24}, {24, 24, 2, 2}, {3, 17, 7, 7}, {24, 5, 11, 2}};
  for (const auto &s : sizes) {
    const std::vector<int32_t> image((size_t)(s[0] * s[1]), -1200);
    std::vector<float> out((size_t)(s[2] * s[3]), 0.0f);
    ASSERT_EQ(vexa_resample_2d(image.data(), s[0], s[1], out.data(), s[2], s[3]), 0);
    for (float v : out) ASSERT_NEAR(v, -1200.0f, 2e-3) << s[0] << "x" << s[1];
  }
}

TEST(Resample, TheSameLengthIsACopy) {
  const std::vector<float> in = samples(13, 5);
  std::vector<float> out(13, 0.0f);
  ASSERT_EQ(vexa_resample_1d(in.data(), 13, out.data(), 13), 0);
  EXPECT_EQ(out, in);  // bit for bit: no transform rounded anything
}

TEST(Resample, TwoDimensionsResampleRowsThenColumns) {
  /* A separable image f(r) g(c) becomes F(r) G(c), F and G the 1-D resamplings: this fixes
   * which dimension is which in both the input and the output. */
  const int h = 4, w = 6, m1 = 7, m2 = 3;
  const int32_t f[h] = {1, 3, -2, 5}, g[w] = {2, 1, 4, -1, 0, 3};
  std::vector<int32_t> image((size_t)(h * w));
  for (int r = 0; r < h; ++r) {
    for (int c = 0; c < w; ++c) image[(size_t)(r * w + c)] = f[r] * g[c];
  }
  std::vector<float> out((size_t)(m1 * m2));
  ASSERT_EQ(vexa_resample_2d(image.data(), h, w, out.data(), m1, m2), 0);
  float ff[h], gf[w], big[m1], gs[m2];
  for (int r = 0; r < h; ++r) ff[r] = (float)f[r];
  for (int c = 0; c < w; ++c) gf[c] = (float)g[c];
  ASSERT_EQ(vexa_resample_1d(ff, h, big, m1), 0);
  ASSERT_EQ(vexa_resample_1d(gf, w, gs, m2), 0);
  for (int r = 0; r < m1; ++r) {
    for (int c = 0; c < m2; ++c) {
      EXPECT_NEAR(out[(size_t)(r * m2 + c)], big[r] * gs[c], 1e-4) << r << "," << c;
    }
  }
  const float in[6] = {1, 2, 3, 4, 5, 6};
  float t[6];
  vexa_resample_transpose_float(t, in, 2, 3);
  EXPECT_EQ(std::vector<float>(t, t + 6), (std::vector<float>{1, 4, 2, 5, 3, 6}));
}

/* Buffers of exactly the lengths asked for, on the heap, so that any write past them or
 * into them shows (under AddressSanitizer the former aborts the test). */
TEST(Resample, LengthsOutsideTwoToTwentyFourAreRefusedBeforeAnyWrite) {
  for (int n : {-3, 0, 1, 25}) {
    std::vector<float> re((size_t)std::max(n, 1), 4.0f), im((size_t)std::max(n, 1), 5.0f);
    EXPECT_EQ(vexa_resample_DFT(VEXA_RESAMPLE_FORWARD, n, re.data(), im.data()), -1) << n;
    EXPECT_EQ(vexa_resample_DFT(VEXA_RESAMPLE_INVERSE, n, re.data(), im.data()), -1) << n;
    for (float v : re) EXPECT_EQ(v, 4.0f);
    for (float v : im) EXPECT_EQ(v, 5.0f);
  }
  const int pairs[][2] = {{1, 5}, {25, 5}, {5, 1}, {5, 25}, {0, 5}, {5, 0}, {25, 25}};
  for (const auto &p : pairs) {
    const std::vector<float> in((size_t)std::max(p[0], 1), 1.0f);
    std::vector<float> out((size_t)std::max(p[1], 1), 7.0f);
    EXPECT_EQ(vexa_resample_1d(in.data(), p[0], out.data(), p[1]), -1) << p[0] << "->" << p[1];
    for (float v : out) EXPECT_EQ(v, 7.0f);
  }
  const int shapes[][4] = {{1, 5, 5, 5}, {25, 5, 5, 5}, {5, 1, 5, 5}, {5, 25, 5, 5},
                           {5, 5, 1, 5}, {5, 5, 25, 5}, {5, 5, 5, 1}, {5, 5, 5, 25}};
  for (const auto &s : shapes) {
    const std::vector<int32_t> image((size_t)(s[0] * s[1]), 3);
    std::vector<float> out((size_t)(s[2] * s[3]), 7.0f);
    EXPECT_EQ(vexa_resample_2d(image.data(), s[0], s[1], out.data(), s[2], s[3]), -1)
        << s[0] << "x" << s[1] << " -> " << s[2] << "x" << s[3];
    for (float v : out) EXPECT_EQ(v, 7.0f);
  }
}

}  // namespace
