// Common hand processing: stillness, finger bands, tips and bases, accumulation, features,
// and the shift-search distance between two hands.
#include "hbCommon.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstring>

#include "MMDebug.h"

namespace {

// A fall or rise between neighbouring fingers must be at least this deep to separate them.
constexpr int32_t kProminence = 1001;
// Base candidates lie strictly within this many columns of the expected base.
constexpr int32_t kBaseWindow = 5;

inline uint32_t max_dim(const HbState *s) { return s->rows > s->cols ? s->rows : s->cols; }

// Entries of the peak and valley lists: the peak list gets max(R, N) + 1 bytes made even,
// the valley list the rest of 2 max(R, N) bytes. A walk over n values finds at most
// (n - 1) / 2 peaks and (n - 2) / 2 valleys, which these hold.
inline uint32_t peak_capacity(const HbState *s) { return ((max_dim(s) + 1u) & ~1u) / 2u; }
inline uint32_t valley_capacity(const HbState *s) { return max_dim(s) - peak_capacity(s); }

inline int32_t sample(const HbState *s, const int16_t *frame, uint32_t r, uint32_t c) {
  return frame[c * s->rows + r];
}

// Peaks and valleys of v[1 .. n - 2]: the walk starts rising, a peak turns it falling, a
// valley rising again; equal neighbours keep the direction.
void walk_extrema(const HbState *s, const int32_t *v, uint32_t n, uint16_t *numPeaks,
                  uint16_t *numValleys) {
  const uint32_t peakCap = peak_capacity(s), valleyCap = valley_capacity(s);
  uint16_t np = 0, nv = 0;
  bool rising = true;
  for (uint32_t r = 1; r + 1 < n; ++r) {
    if (rising) {
      if (v[r] > v[r + 1]) {
        if (np >= peakCap) break;
        s->peaks[np++] = static_cast<uint16_t>(r);
        rising = false;
      }
    } else if (v[r + 1] > v[r]) {
      if (nv >= valleyCap) break;
      s->valleys[nv++] = static_cast<uint16_t>(r);
      rising = true;
    }
  }
  *numPeaks = np;
  *numValleys = nv;
}

// Drops shallow extrema in place: first each peak whose fall to its valley is shallow (with
// that valley), then each valley whose rise to the next peak is shallow (with that peak).
void prune_extrema(HbState *s, const int32_t *p, uint16_t *numPeaks, uint16_t *numValleys) {
  uint16_t *pk = s->peaks, *vl = s->valleys;
  const bool trailingPeak = *numPeaks > *numValleys;
  const uint16_t lastPeak = *numPeaks ? pk[*numPeaks - 1] : 0;
  uint16_t kept = 0;
  for (uint16_t k = 0; k < *numValleys; ++k) {
    if (p[pk[k]] - p[vl[k]] >= kProminence) {
      pk[kept] = pk[k];
      vl[kept] = vl[k];
      ++kept;
    }
  }
  uint16_t peaks = kept, valleys = kept;
  if (trailingPeak) pk[peaks++] = lastPeak;
  if (peaks < 2) {
    *numPeaks = peaks;
    *numValleys = valleys;
    return;
  }
  const uint16_t lastValley = vl[valleys - 1];
  uint16_t np = 1, nv = 0;
  for (uint16_t k = 0; k + 1 < peaks; ++k) {
    if (k >= valleys) break;
    if (p[pk[k + 1]] - p[vl[k]] >= kProminence) {
      vl[nv++] = vl[k];
      pk[np++] = pk[k + 1];
    }
  }
  // Without a trailing peak the list ends on a valley, so the last valley stays.
  if (!trailingPeak) vl[nv++] = lastValley;
  *numPeaks = np;
  *numValleys = nv;
}

// Sum of the band's samples above the node threshold, per column, into out (N values).
void band_column_sums(const HbState *s, const int16_t *frame, const HbFingerBand &b, int32_t *out) {
  const int32_t t = s->nodeThreshold;
  for (uint32_t c = 0; c < s->cols; ++c) {
    const int16_t *col = frame + c * s->rows;
    int32_t sum = 0;
    for (uint32_t r = b.firstRow; r <= b.lastRow; ++r)
      if (col[r] > t) sum += col[r];
    out[c] = sum;
  }
}

// Tip and base of one band; 0 or status 3 or 5.
uint8_t find_tip_base(HbState *s, const int16_t *frame, uint32_t band) {
  HbFingerBand &b = s->bands[band];
  int32_t *sums = s->projection;
  const int32_t n = s->cols;
  band_column_sums(s, frame, b, sums);
  const int32_t twoT = 2 * static_cast<int32_t>(s->nodeThreshold);
  if (sums[0] > twoT) return HB_STATUS_EDGE_COLUMN;

  uint16_t numPeaks = 0, numValleys = 0;
  walk_extrema(s, sums, static_cast<uint32_t>(n), &numPeaks, &numValleys);

  int32_t tip = -1;
  for (int32_t c = 1; c < n; ++c) {
    if (sums[c] > twoT) {
      tip = c;
      break;
    }
  }
  if (tip < 0) return HB_STATUS_SEGMENT_FAILED;

  // The crease at the finger's base is a dip: from each valley walk back over its floor
  // and take the lowest column near where a finger of this length ends.
  const int32_t expected = tip + s->expectedLen[band];
  int32_t base = -1;
  for (uint16_t k = 0; k < numValleys; ++k) {
    const int32_t v = s->valleys[k];
    for (int32_t c = v; c >= 0 && sums[c] <= sums[v]; --c) {
      if (c <= expected - kBaseWindow || c >= expected + kBaseWindow) continue;
      if (base < 0 || sums[c] < sums[base]) {
        base = c;
        continue;
      }
      if (sums[c] > sums[base]) continue;
      const int32_t dc = std::abs(c - expected), db = std::abs(base - expected);
      if (dc < db || (dc == db && c < base)) base = c;
    }
  }
  if (base < 0) {
    const int32_t lo = expected - kBaseWindow < 0 ? 0 : expected - kBaseWindow;
    const int32_t hi = expected + kBaseWindow > n - 1 ? n - 1 : expected + kBaseWindow;
    if (lo > hi) {
      base = n;
    } else {
      base = lo;
      for (int32_t c = lo + 1; c <= hi; ++c)
        if (sums[c] < sums[base]) base = c;
    }
  }
  b.tipCol = static_cast<uint16_t>(tip);
  b.baseCol = static_cast<uint16_t>(base);
  return 0;
}

// Failed frame of a capture: half a capture's worth of failures starts the capture over.
uint8_t fail_frame(HbState *s, uint8_t status) {
  if (s->accumFrames != 0) ++s->failures;
  if (s->failures >= s->framesPerCapture / 2u) {
    s->failures = 0;
    s->accumFrames = 0;
  }
  return status;
}

// Natural cubic spline through y[0..m] (unit spacing) resampled eight times finer into
// out[8a .. 8(a + m)]. The first-derivative system is solved with its forward sweep held in
// out (free until the resampling) and the slopes in slopes.
void spline_x8(const int32_t *profile, int32_t a, int32_t m, float *out, float *slopes) {
  auto y = [&](int32_t k) { return static_cast<float>(profile[a + k]); };
  float *cp = out;      // c'[0 .. m - 1]
  float *dp = out + m;  // d'[0 .. m - 1]
  cp[0] = 0.5f;
  dp[0] = 0.5f * (3.0f * (y(1) - y(0)));
  for (int32_t k = 1; k < m; ++k) {
    const float h = 3.0f * (y(k + 1) - y(k - 1));
    const float denom = 4.0f - cp[k - 1];
    cp[k] = 1.0f / denom;
    dp[k] = (h - dp[k - 1]) / denom;
  }
  const float hm = 3.0f * (y(m) - y(m - 1));
  slopes[m] = (hm - dp[m - 1]) / (2.0f - cp[m - 1]);
  for (int32_t k = m - 1; k >= 0; --k) slopes[k] = dp[k] - cp[k] * slopes[k + 1];

  std::memset(out, 0, sizeof(float) * static_cast<size_t>(2 * m));
  for (int32_t k = 0; k < m; ++k) {
    const float y0 = y(k), y1 = y(k + 1), d0 = slopes[k], d1 = slopes[k + 1];
    const float p = 3.0f * (y1 - y0) - 2.0f * d0 - d1;
    const float q = 2.0f * (y0 - y1) + d0 + d1;
    float *seg = out + 8 * (a + k);
    seg[0] = y0;
    for (int j = 1; j < 8; ++j) {
      const float t = static_cast<float>(j) * 0.125f;
      seg[j] = y0 + t * (d0 + t * (p + q * t));
    }
  }
  out[8 * (a + m)] = y(m);
}

// Zero mean and unit spread over [from, to]; zero elsewhere. A window that is empty or flat
// has no shape to compare, so its feature stays zero.
void normalise(float *f, uint32_t len, uint32_t from, uint32_t to) {
  bool flat = to < from;
  float mean = 0, spread = 0;
  if (!flat) {
    const float n = static_cast<float>(to - from + 1);
    float sum = 0, sumSq = 0;
    for (uint32_t k = from; k <= to; ++k) {
      sum += f[k];
      sumSq += f[k] * f[k];
    }
    mean = sum / n;
    const float var = sumSq - sum * sum / n;
    flat = !(var > 0.0f);
    if (!flat) spread = std::sqrt(var);
  }
  for (uint32_t k = 0; k < len; ++k) {
    if (flat || k < from || k > to)
      f[k] = 0.0f;
    else
      f[k] = (f[k] - mean) / spread;
  }
}

// Features of a completed capture, finger by finger.
void build_features(HbState *s) {
  const uint32_t n = s->accumFrames;
  const uint32_t len = s->featureLen;
  const int32_t lastCol = s->cols - 1;
  for (uint32_t f = 0; f < s->numFingers; ++f) {
    HbFingerFeature &ff = s->features[f];
    const HbFingerAccum &acc = s->accum[f];
    uint32_t tip8 = static_cast<uint32_t>(acc.tipSum) * 8u / n;
    uint32_t base8 = static_cast<uint32_t>(acc.baseSum) * 8u / n;
    // A base past the last column would put the window and the spline past the feature.
    if (base8 > 8u * static_cast<uint32_t>(lastCol)) base8 = 8u * static_cast<uint32_t>(lastCol);
    ff.tipPos8 = static_cast<uint16_t>(tip8);
    ff.basePos8 = static_cast<uint16_t>(base8);
    std::memset(ff.feature, 0, sizeof(float) * len);
    const int32_t a = (static_cast<int32_t>(tip8) - 1) / 8;
    int32_t b = static_cast<int32_t>((base8 + 8u) / 8u);
    if (b > lastCol) b = lastCol;
    const int32_t m = b - a;
    if (m < 1) continue;  // no span to fit: the feature stays zero
    spline_x8(acc.columnProfile, a, m, ff.feature, reinterpret_cast<float *>(s->projection));
    normalise(ff.feature, len, tip8, base8);
  }
}

}  // namespace

extern "C" {

uint8_t HB_Create(HbState *s, const HbParams *p) {
  if (!s || !p) return 1;
  if (p->rows == 0 || p->cols == 0 || p->param206 == 0 || p->nodePitch == 0 ||
      p->frameRate == 0 || p->stillTimeMs == 0 || p->accumTimeMs == 0)
    return 1;
  if (p->nodeThreshold <= 0 || p->minEnergy <= 0 || p->maxMotion <= 0) return 1;
  if (static_cast<uint32_t>(p->rows) * p->cols > AUE_HB_EVENT_MAX_SAMPLES) return 1;
  // Rounded to whole frames; a count that rounds to 0 or does not fit its byte cannot work.
  const uint32_t still = (static_cast<uint32_t>(p->frameRate) * p->stillTimeMs + 500u) / 1000u;
  const uint32_t perCapture = (static_cast<uint32_t>(p->frameRate) * p->accumTimeMs + 500u) / 1000u;
  if (still == 0 || still > UINT8_MAX || perCapture == 0 || perCapture > UINT8_MAX) return 1;

  s->rows = p->rows;
  s->cols = p->cols;
  s->param206 = p->param206;
  s->nodePitch = p->nodePitch;
  s->nodeThreshold = p->nodeThreshold;
  s->minEnergy = p->minEnergy;
  s->maxMotion = p->maxMotion;
  s->stillFramesNeeded = static_cast<uint8_t>(still);
  s->framesPerCapture = static_cast<uint8_t>(perCapture);
  s->featureLen = static_cast<uint16_t>(8u * p->cols - 7u);
  s->matchThreshold = p->matchThreshold;
  return 0;
}

uint32_t HB_GetMemReq(const HbState *s) {
  const uint32_t l = s->featureLen, r = s->rows, n = s->cols;
  return 12u * l + 6u * max_dim(s) + (12u + 2u * r) * n;
}

uint8_t HB_Initialize(HbState *s, void *memory) {
  const uint32_t l = s->featureLen, r = s->rows, n = s->cols, mx = max_dim(s);
  uint8_t *m = static_cast<uint8_t *>(memory);
  for (uint32_t f = 0; f < HB_MAX_FINGERS; ++f) {
    s->features[f].feature = reinterpret_cast<float *>(m);
    m += sizeof(float) * l;
  }
  s->projection = reinterpret_cast<int32_t *>(m);
  m += sizeof(int32_t) * mx;
  for (uint32_t f = 0; f < HB_MAX_FINGERS; ++f) {
    s->accum[f].columnProfile = reinterpret_cast<int32_t *>(m);
    m += sizeof(int32_t) * n;
  }
  s->prevFrame = reinterpret_cast<int16_t *>(m);
  m += sizeof(int16_t) * r * n;
  s->peaks = reinterpret_cast<uint16_t *>(m);
  m += (mx + 1u) & ~1u;
  s->valleys = reinterpret_cast<uint16_t *>(m);

  const uint32_t half = s->nodePitch / 2u;
  s->expectedLen[0] = static_cast<uint16_t>((60000u + half) / s->nodePitch);
  s->expectedLen[1] = static_cast<uint16_t>((65000u + half) / s->nodePitch);
  s->expectedLen[2] = static_cast<uint16_t>((60000u + half) / s->nodePitch);
  s->maxShift = static_cast<uint16_t>((160000u + half) / s->nodePitch);
  return 0;
}

void HB_Release(void) {}

void HB_Reset(HbState *s) {
  if (s->prevFrame) std::memset(s->prevFrame, 0, sizeof(int16_t) * s->rows * s->cols);
  s->stillFrames = 0;
  s->accumFrames = 0;
  s->failures = 0;
}

uint8_t HB_SegmentFinger(HbState *s, const int16_t *frame, uint8_t *numBands) {
  const uint32_t rows = s->rows, cols = s->cols;
  int32_t *p = s->projection;
  for (uint32_t r = 0; r < rows; ++r) {
    int32_t sum = 0;
    for (uint32_t c = 0; c < cols; ++c) sum += sample(s, frame, r, c);
    p[r] = sum;
  }
  uint16_t np = 0, nv = 0;
  walk_extrema(s, p, rows, &np, &nv);
  if (np == 0) return HB_STATUS_SEGMENT_FAILED;
  prune_extrema(s, p, &np, &nv);
  if (np < 1 || np > 4 || nv < 1 || nv > 3) return HB_STATUS_SEGMENT_FAILED;

  int32_t nMinMin = INT32_MAX;
  for (uint16_t k = 0; k + 1 < nv; ++k)
    if (p[s->valleys[k]] < nMinMin) nMinMin = p[s->valleys[k]];
  if (p[0] > nMinMin) {
    MM_LOG(MM_LOG_ERROR, "AUE DEBUG - %s: Sum[0] = %d, nMinMin = %d", "HB_SegmentFinger", p[0],
           nMinMin);
    return HB_STATUS_EDGE_ROW;
  }

  uint32_t first = 0;
  for (uint32_t r = s->peaks[0]; r-- > 0;) {
    if (p[r] <= nMinMin) {
      first = r;
      break;
    }
  }
  uint8_t bands = 0;
  for (uint16_t i = 0; i < nv; ++i) {
    const uint16_t v = s->valleys[i];
    // The valley row goes with the finger on its stronger side.
    const uint16_t last = p[v - 1] > p[v + 1] ? v : static_cast<uint16_t>(v - 1);
    s->bands[bands].firstRow = static_cast<uint16_t>(first);
    s->bands[bands].lastRow = last;
    ++bands;
    first = last + 1u;
  }
  // The last finger falls off before the edge: it has no valley of its own.
  if (nv <= 2 && np == nv + 1) {
    bool tailHasFinger = false;
    for (uint16_t k = 0; k < nv; ++k)
      if (p[s->valleys[k]] > p[rows - 1]) tailHasFinger = true;
    if (tailHasFinger) {
      s->bands[bands].firstRow = static_cast<uint16_t>(first);
      s->bands[bands].lastRow = static_cast<uint16_t>(rows - 1);
      ++bands;
    }
  }
  if (bands < 2) return HB_STATUS_SEGMENT_FAILED;
  *numBands = bands;
  return 0;
}

uint8_t HB_ProcessFrm(HbState *s, const int16_t *frame) {
  if (s->accumFrames >= s->framesPerCapture) return HB_STATUS_IDLE;

  // Phase 1: a hand that is there and still.
  const uint32_t nodes = static_cast<uint32_t>(s->rows) * s->cols;
  int64_t energy = 0, motion = 0;
  for (uint32_t i = 0; i < nodes; ++i) {
    const int32_t v = frame[i];
    energy += v < 0 ? -v : v;
    const int32_t d = v - s->prevFrame[i];
    motion += d < 0 ? -d : d;
  }
  std::memcpy(s->prevFrame, frame, sizeof(int16_t) * nodes);
  if (energy < s->minEnergy || motion > s->maxMotion) {
    s->stillFrames = 0;
    s->failures = 0;
    s->accumFrames = 0;
    return HB_STATUS_NO_STILL_HAND;
  }
  ++s->stillFrames;
  if (s->stillFrames < s->stillFramesNeeded) {
    s->failures = 0;
    s->accumFrames = 0;
    return HB_STATUS_NO_STILL_HAND;
  }

  // Phases 2 and 3: finger bands, then tip and base of each.
  uint8_t bands = 0;
  uint8_t st = HB_SegmentFinger(s, frame, &bands);
  if (st != 0) return fail_frame(s, st);
  for (uint32_t i = 0; i < bands; ++i) {
    st = find_tip_base(s, frame, i);
    if (st != 0) return fail_frame(s, st);
  }

  // Phase 4: accumulation.
  s->numBands = bands;
  if (s->accumFrames == 0) {
    s->numFingers = bands;
    for (uint32_t f = 0; f < HB_MAX_FINGERS; ++f) {
      s->accum[f].tipSum = 0;
      s->accum[f].baseSum = 0;
      std::memset(s->accum[f].columnProfile, 0, sizeof(int32_t) * s->cols);
    }
  } else if (bands != s->numFingers) {
    return fail_frame(s, HB_STATUS_NO_STILL_HAND);
  }
  for (uint32_t f = 0; f < s->numFingers; ++f) {
    HbFingerAccum &acc = s->accum[f];
    acc.tipSum = static_cast<uint16_t>(acc.tipSum + s->bands[f].tipCol);
    acc.baseSum = static_cast<uint16_t>(acc.baseSum + s->bands[f].baseCol);
    band_column_sums(s, frame, s->bands[f], s->projection);
    for (uint32_t c = 0; c < s->cols; ++c) acc.columnProfile[c] += s->projection[c];
  }
  s->failures = 0;
  ++s->accumFrames;
  if (s->accumFrames < s->framesPerCapture) return HB_STATUS_ACCUMULATING;

  // Phase 5: once per capture.
  build_features(s);
  return HB_STATUS_FEATURES_READY;
}

float HB_GetSm(uint16_t *bestShift, uint16_t maxShift, uint8_t countA, const HbFingerFeature *a,
               uint8_t countB, const HbFingerFeature *b) {
  *bestShift = 0;
  // With no finger to compare there is no distance to average.
  if (countA > countB || countA == 0) return FLT_MAX;
  int16_t offsetSum = 0;
  for (uint8_t f = 0; f < countA; ++f)
    offsetSum = static_cast<int16_t>(offsetSum + (static_cast<int32_t>(b[f].tipPos8) - a[f].tipPos8));
  const int32_t offset = offsetSum / static_cast<int32_t>(countA);

  float best = FLT_MAX;
  for (int32_t d = offset - maxShift; d <= offset + maxShift; ++d) {
    float total = 0;
    for (uint8_t f = 0; f < countA; ++f) {
      const int32_t aLo = a[f].tipPos8, aHi = a[f].basePos8;
      const int32_t bLo = b[f].tipPos8 - d, bHi = b[f].basePos8 - d;
      const float *fa = a[f].feature, *fb = b[f].feature;
      // Walk the positions in ascending order, one stretch of equal window membership at
      // a time.
      int32_t cuts[4] = {aLo, aHi + 1, bLo, bHi + 1};
      std::sort(cuts, cuts + 4);
      float e = 0;
      for (int i = 0; i < 3; ++i) {
        const int32_t from = cuts[i], to = cuts[i + 1];
        const bool inA = from >= aLo && from <= aHi, inB = from >= bLo && from <= bHi;
        if (inA && inB) {
          for (int32_t k = from; k < to; ++k) e += (fa[k] - fb[k + d]) * (fa[k] - fb[k + d]);
        } else if (inA) {
          for (int32_t k = from; k < to; ++k) e += fa[k] * fa[k];
        } else if (inB) {
          for (int32_t k = from; k < to; ++k) e += fb[k + d] * fb[k + d];
        }
      }
      total += std::sqrt(e);
    }
    if (total < best) {
      best = total;
      *bestShift = static_cast<uint16_t>(d);
    }
  }
  if (best == FLT_MAX) return FLT_MAX;
  return best / static_cast<float>(countA);
}

uint32_t HB_GetProfileSize(const HbState *s) { return 4u + 4u * s->featureLen; }

uint8_t HB_DetectHand(const int16_t *frame, uint16_t columns, uint16_t rows, uint32_t,
                      int32_t minEnergy, int32_t *work) {
  int64_t energy = 0;
  for (uint32_t c = 0; c < columns; ++c) work[c] = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < columns; ++c) {
      const int32_t v = frame[r * columns + c];
      work[c] += v;
      energy += v < 0 ? -v : v;
    }
  }
  if (energy < minEnergy) return 0;
  bool rose = false, rising = false;
  uint32_t peaks = 0;
  for (uint32_t c = 0; c + 1 < columns; ++c) {
    if (work[c + 1] > work[c]) {
      if (rose && !rising && work[c] < work[0]) return 0;  // a valley below the first column
      rose = true;
      rising = true;
    } else if (work[c] > work[c + 1]) {
      if (!rose) return 0;  // falls before it ever rises
      if (rising) ++peaks;
      rising = false;
    }
  }
  return peaks >= 2 && peaks <= 4 ? 1 : 0;
}

}  // extern "C"
