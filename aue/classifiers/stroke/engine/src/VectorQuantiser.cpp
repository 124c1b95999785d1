/* Scaling, clustering and vector quantisation (see VectorQuantiser.h). */
#include "VectorQuantiser.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

/* Detection and training quantise against the same table. */
const float CodeVectors[64][2] = {
    {0.3671635f, 0.9674559f},  // 0
    {0.8657518f, 0.8634761f},  // 1
    {0.1852354f, 0.4278688f},  // 2
    {0.5774068f, 0.1364077f},  // 3
    {0.01834752f, 0.9817404f},  // 4
    {0.7295815f, 0.17384f},  // 5
    {0.2337132f, 0.5726423f},  // 6
    {0.1574184f, 0.07558096f},  // 7
    {0.2335869f, 0.9060616f},  // 8
    {0.9537155f, 0.2458464f},  // 9
    {0.497755f, 0.3786106f},  // 10
    {0.9658054f, 0.9759876f},  // 11
    {0.6726508f, 0.9499714f},  // 12
    {0.7036285f, 0.02578728f},  // 13
    {0.7954417f, 0.9547332f},  // 14
    {0.154312f, 0.2842636f},  // 15
    {0.3207553f, 0.328181f},  // 16
    {0.9664267f, 0.6311366f},  // 17
    {0.1957476f, 0.7017866f},  // 18
    {0.7948092f, 0.02778362f},  // 19
    {0.8087656f, 0.3257277f},  // 20
    {0.5666075f, 0.9656644f},  // 21
    {0.03247415f, 0.7856423f},  // 22
    {0.03173189f, 0.2496011f},  // 23
    {0.03200132f, 0.6912015f},  // 24
    {0.969216f, 0.1155021f},  // 25
    {0.4746795f, 0.2308607f},  // 26
    {0.6897876f, 0.6447457f},  // 27
    {0.9709348f, 0.7650733f},  // 28
    {0.1007688f, 0.968566f},  // 29
    {0.9654712f, 0.3831903f},  // 30
    {0.7377014f, 0.8225663f},  // 31
    {0.8907515f, 0.02235726f},  // 32
    {0.5059125f, 0.0378686f},  // 33
    {0.9697129f, 0.5129055f},  // 34
    {0.5046365f, 0.5214541f},  // 35
    {0.2477049f, 0.1890811f},  // 36
    {0.5389664f, 0.658259f},  // 37
    {0.294266f, 0.05653497f},  // 38
    {0.04542365f, 0.4723259f},  // 39
    {0.4135411f, 0.05117936f},  // 40
    {0.4747478f, 0.842485f},  // 41
    {0.04557666f, 0.8795574f},  // 42
    {0.6339074f, 0.3115823f},  // 43
    {0.9859005f, 0.01709897f},  // 44
    {0.8661195f, 0.1574896f},  // 45
    {0.8474763f, 0.7026258f},  // 46
    {0.04364312f, 0.364716f},  // 47
    {0.4594721f, 0.9760303f},  // 48
    {0.2774907f, 0.9828534f},  // 49
    {0.3759721f, 0.4891589f},  // 50
    {0.02835344f, 0.1458006f},  // 51
    {0.5999361f, 0.7996289f},  // 52
    {0.3186857f, 0.8120494f},  // 53
    {0.6320161f, 0.4665067f},  // 54
    {0.04657231f, 0.5818449f},  // 55
    {0.01484442f, 0.03307845f},  // 56
    {0.3908765f, 0.6603964f},  // 57
    {0.3790117f, 0.1612472f},  // 58
    {0.7998914f, 0.5036725f},  // 59
    {0.980759f, 0.8707311f},  // 60
    {0.6053276f, 0.02428335f},  // 61
    {0.1799102f, 0.9725932f},  // 62
    {0.1521296f, 0.8378059f},  // 63
};

// Turns a 2D trajectory into a short symbol string: points are scaled to a common box, each is
// replaced by the index and character of its nearest code vector, and runs of equal characters can
// then be collapsed. The alphabet built here supplies those characters, index m giving 0x30 + m,
// so 0 is '0' and 63 is 'o'. Clustering of points around seeded centroids and clearing of an image
// buffer stand beside that path. The functions share no mutable state and write into storage the
// caller has already sized.
HMMAlphabetTag CgeAlphabet() {
  HMMAlphabetTag a;
  a.symbols.resize(64);
  for (int m = 0; m < 64; ++m) a.symbols[m] = static_cast<char>(0x30 + m);
  a.count = 64;
  return a;
}

// Works on a private copy, so in and out may be the same buffer. With N of 0 or less, out is left
// untouched and *scale is -1.
void ReloscaleFullScaling(const float *in, int N, float *out, float *scale) {
  if (scale) *scale = -1.0f;
  if (N <= 0) return;
  std::vector<float> p(in, in + 2 * N);
  float minX = p[0], maxX = p[0], minY = p[1], maxY = p[1];
  for (int k = 1; k < N; ++k) {
    minX = std::fmin(minX, p[2 * k]);
    maxX = std::fmax(maxX, p[2 * k]);
    minY = std::fmin(minY, p[2 * k + 1]);
    maxY = std::fmax(maxY, p[2 * k + 1]);
  }
  for (int k = 0; k < N; ++k) {
    p[2 * k] -= minX;
    p[2 * k + 1] -= minY;
  }
  const float rangeX = maxX - minX, rangeY = maxY - minY;
  // The scale stays -1 for a flat or elongated shape. Ranges of 50 by 10 give an aspect of 5,
  // which is still accepted, and a scale of 30.
  if (scale && rangeY != 0.0f) {
    const float aspect = rangeX / rangeY;
    if (aspect >= 0.2f && aspect <= 5.0f) *scale = 0.5f * (rangeX + rangeY);
  }
  const float big = std::fmax(rangeX, rangeY), small = std::fmin(rangeX, rangeY);
  // When all points coincide both ranges are 0; skipping the division leaves every output point at
  // (0, 0).
  if (big != 0.0f) {
    // Above the ratio each axis is stretched to 0..1 on its own, which discards the aspect. At
    // exactly 0.2 the thin branch is taken.
    if (small / big > 0.2f) {
      for (int k = 0; k < N; ++k) {
        p[2 * k] /= rangeX;
        p[2 * k + 1] /= rangeY;
      }
    } else {
      /* A thin shape is centred on 0.5 across its long axis. The mean is taken over the copy
       * as it stands while it is rewritten, which is what trained models were built with. */
      const int lo = rangeX > rangeY ? 0 : 1, sh = 1 - lo;
      const float R = lo == 0 ? rangeX : rangeY;
      // Points (0, 0) and (10, 1) show the effect of the order: the first y becomes 0 + 0.5 - 1/2
      // = 0, the second 0.1 + 0.5 - 0.1/2 = 0.55. A mean taken once after scaling would give 0.45
      // and 0.55, so moving the sum out of the loop changes the symbols.
      for (int k = 0; k < N; ++k) {
        p[2 * k + lo] /= R;
        p[2 * k + sh] /= R;
        float sum = 0.0f;
        for (int i = 0; i < N; ++i) sum += p[2 * i + sh];
        p[2 * k + sh] = p[2 * k + sh] + 0.5f - sum / static_cast<float>(N);
      }
    }
  }
  std::memcpy(out, p.data(), sizeof(float) * 2 * N);
}

// Nearest neighbour by squared distance. symbols is indexed, not appended to, so it must already
// hold P characters. The point (0.5, 0.5) lies nearest to vector 35 and becomes 'S' (0x30 + 35).
void MapTrajectoryOverCodeVectors(float *trajectory, int P, const float *codeVectors, int count,
                                  HMMAlphabetTag alphabet, int *indices, std::string &symbols) {
  for (int p = 0; p < P; ++p) {
    const float x = trajectory[2 * p], y = trajectory[2 * p + 1];
    float best = FLT_MAX;
    int arg = -1;
    for (int m = 0; m < count; ++m) {
      const float dx = x - codeVectors[2 * m], dy = y - codeVectors[2 * m + 1];
      const float d = dx * dx + dy * dy;
      // The strict comparison gives a tie to the lower index. The index stays -1 when count is 0
      // or the coordinates are NaN, and that symbol is then not written.
      if (d < best) {
        best = d;
        arg = m;
      }
    }
    indices[p] = arg;
    if (arg >= 0 && arg < alphabet.count) symbols[p] = alphabet.symbols[arg];
  }
}

// "AABBA" becomes "ABA" with outLength 3. Taking in by value lets the caller pass the same string
// as out; out is not shortened, so outLength marks its valid part.
void RemoveConsecRepeats(std::string in, int length, std::string &out, int &outLength) {
  outLength = 0;
  for (int i = 0; i < length; ++i)
    if (i == 0 || in[i] != in[i - 1]) out[outLength++] = in[i];
}

// Falls back to centroid 0 when none is closer than a squared distance of 1e8; ties go to the
// lower index.
int FindClosestCentroid(float x, float y, int K, float (*centroids)[2]) {
  float best = 1.0e8f;
  int arg = 0;
  for (int c = 0; c < K; ++c) {
    const float dx = x - centroids[c][0], dy = y - centroids[c][1];
    const float d = dx * dx + dy * dy;
    if (d < best) {
      best = d;
      arg = c;
    }
  }
  return arg;
}

// Refines the centroids in place from the caller's starting values, alternating assignment and
// averaging. Returns 0 once they stop moving and 1 when the pass limit is exceeded.
int Kmeans2D(float *points, int floatCount, int K, float (*centroids)[2]) {
  // The per-cluster sums below have 12 entries; centroids past the twelfth are neither used nor
  // changed.
  if (K > 12) K = 12;
  if (K <= 0) return 0;
  const int n = floatCount / 2;
  for (long iterations = 0;;) {
    float sumX[12] = {}, sumY[12] = {};
    int members[12] = {};
    for (int p = 0; p < n; ++p) {
      const int c = FindClosestCentroid(points[2 * p], points[2 * p + 1], K, centroids);
      sumX[c] += points[2 * p];
      sumY[c] += points[2 * p + 1];
      ++members[c];
    }
    float shift = 0.0f;
    for (int c = 0; c < K; ++c) {
      // An empty cluster divides by 1 instead of 0, so its zero sums place it at the origin.
      const float count = static_cast<float>(members[c] == 0 ? 1 : members[c]);
      const float x = sumX[c] / count, y = sumY[c] / count;
      shift += std::sqrt((x - centroids[c][0]) * (x - centroids[c][0]) + (y - centroids[c][1]) * (y - centroids[c][1]));
      centroids[c][0] = x;
      centroids[c][1] = y;
    }
    // The cap also ends a run whose shift is NaN, since NaN never passes the convergence test
    // below.
    if (++iterations > 1000000) return 1;
    if (static_cast<double>(shift) <= 2e-13) return 0;
  }
}

// width and pitch are in bytes. Bytes between width and pitch keep their contents.
void imgclr(void *p, unsigned width, unsigned height, unsigned pitch) {
  unsigned char *row = static_cast<unsigned char *>(p);
  for (unsigned r = 0; r < height; ++r, row += pitch) std::memset(row, 0, width);
}
