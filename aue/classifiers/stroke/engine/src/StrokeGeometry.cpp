/* Stroke-geometry classifiers (see StrokeGeometry.h). */
#include "StrokeGeometry.h"

#include <cmath>
#include <cstring>

#include "EngineNumeric.h"

// Learns and checks gestures by their geometry, using the features computed from the converted
// strokes. Training splits the input into samples with copySample, converts each one, then
// averages angles and lengths and takes a majority vote on directions. Evaluation compares one
// input with a stored model, or with a table of fixed lengths such as this one, within percentage
// tolerances. Entries are found by gesture id minus one. Single-stroke gestures are judged by
// length alone, multi-stroke ones by angles and directions.
const float FixedClassLengths[12] = {2.65f, 3.57f, 4.83f, 3.83f, 3.26f, 3.27f,
                                     2.21f, 3.37f, 3.56f, 2.21f, 3.37f, 3.56f};

namespace {

// Room for 396 copied words and the two closing pairs.
constexpr int SAMPLE_WORDS = 400;

// Rounds to the nearest integer with halves going up: 2.5 gives 3 and -2.5 gives -2.
int halfUp(float v) {
  const float f = std::floor(v);
  return CgeTruncToInt(v - f >= 0.5f ? f + 1.0f : f);
}

template <typename T>
int sign(T v) {
  return v > 0 ? 1 : (v < 0 ? -1 : 0);
}

/* Copies one sample's pairs from samples[pos] into buf until stop(x, y) holds for a copied
 * pair; past 395 words the copy is cut and closed with a stroke end and a sample end. Returns
 * the words copied; pos moves past them. */
template <typename Stop>
int copySample(const int *samples, int n, int &pos, int *buf, Stop stop) {
  int words = 0;
  while (pos + 1 < n) {
    const int x = samples[pos], y = samples[pos + 1];
    buf[words++] = x;
    buf[words++] = y;
    pos += 2;
    if (stop(x, y)) break;
    // Words grow by two, so this is reached at exactly 396 and the closing pairs fill the last
    // four places. The stop test comes first, so a sample ending on that pair is not closed twice.
    // After a cut, pos points at the rest of the sample.
    if (words > 395) {
      buf[396] = -2;
      buf[397] = -2;
      buf[398] = -1;
      buf[399] = -1;
      words = SAMPLE_WORDS;
      break;
    }
  }
  return words;
}

/* Per stroke, the sign of the sum of the records' signs: a majority vote with ties giving 0. */
template <typename Pair>
void majorityVote(const StrokesMultiTouchTrajectory *records, int count, int strokes,
                  Pair (StrokesMultiTouchTrajectory::*field)[15], Pair *out) {
  // Signs of 1, 1, -1 and 0 add up to 1 and give 1, while 1 and -1 cancel to 0.
  for (int i = 0; i < strokes; ++i) {
    int sx = 0, sy = 0;
    for (int r = 0; r < count; ++r) {
      sx += (records[r].*field)[i].x;
      sy += (records[r].*field)[i].y;
    }
    out[i].x = static_cast<decltype(out[i].x)>(sign(sx));
    out[i].y = static_cast<decltype(out[i].y)>(sign(sy));
  }
}

}  // namespace

int EvaluateSingleStrokeTrajectory(int *coords, int n, int gestureId, int fixedCount, const float *lengths,
                                   CustGestVarContainer model, ARCCriteriaSet criteria) {
  ContinuousTouchTrajectory t;
  ConvertToSingleStrokeInf(coords, n, t);
  const float L = CalculateSingleTrajLength(t);
  t.length = L;
  float ref;
  int tol;
  if (gestureId > fixedCount) {
    ref = model.meanLength;
    tol = criteria.lengthTolCustom;
  } else {
    if (gestureId < 1) return 0;
    ref = lengths[gestureId - 1];
    tol = criteria.lengthTolFixed;
  }
  const float delta = ref * (static_cast<float>(tol) / 100.0f);
  return ref - delta <= L && L <= ref + delta ? 1 : 0;
}

// Both edges are normally excluded. For a reference of 170 and a tolerance of 20 the window is 150
// to 190. It passes 180, so exactly 150 matches as well, but -175 does not.
int FindMatchAngles(float angle, float reference, int tolerance) {
  const float lo = reference - static_cast<float>(tolerance), hi = reference + static_cast<float>(tolerance);
  if (lo < angle && angle < hi) return 1;
  /* A window reaching past ±180 keeps its far edge; angles do not wrap. */
  if (angle == hi && lo < -180.0f) return 1;
  if (angle == lo && hi > 180.0f) return 1;
  return 0;
}

int EvaluateMultiStrokeTrajectory(StrokesMultiTouchTrajectory input, CustGestVarContainer model,
                                  ARCCriteriaSet criteria) {
  const int n = input.numStrokes;
  // Strokes are compared by position, so the counts must agree before anything else is tested.
  if (model.numStrokes != n || n < 0 || n > CGE_MAX_STROKES) return 0;
  int angleMatches = 0, xMatches = 0, yMatches = 0;
  for (int i = 0; i < n; ++i) {
    angleMatches += FindMatchAngles(static_cast<float>(input.strokeAngle[i]), model.strokeAngle[i], criteria.angleTol);
    xMatches += input.sequence[i].x == model.sequence[i].x ? 1 : 0;
    yMatches += input.sequence[i].y == model.sequence[i].y ? 1 : 0;
  }
  /* Percentages come from the configuration: products are formed in float, not int. */
  const float strokes = static_cast<float>(n);
  // With 4 strokes and a miss percentage of 25, one angle may fail and three must match. With 3
  // strokes, 0.75 rounds up to one permitted miss.
  if (static_cast<float>(n) - static_cast<float>(halfUp(strokes * static_cast<float>(criteria.angleMissPct) / 100.0f)) >
      static_cast<float>(angleMatches))
    return 0;
  // The x and y matches are pooled, hence the factor 2. With 4 strokes and 25 percent misses, 6 of
  // the 8 comparisons must agree, in any mix of axes.
  const float needed = 2.0f * static_cast<float>(
                                  halfUp(strokes * (100.0f - static_cast<float>(criteria.directionMissPct)) / 100.0f));
  return needed <= static_cast<float>(xMatches + yMatches) ? 1 : 0;
}

// Learns from the first four samples. Later ones are still converted, but into the fifth scratch
// record, which is not used. Input without a complete pair leaves out unchanged.
void TrainMultiStrokeClassifiers(int *samples, int n, StrokesMultiTouchTrajectory *scratch[5],
                                 CustGestVarContainer &out) {
  int buf[SAMPLE_WORDS];
  int pos = 0, r = 0, samplesRead = 0;
  while (pos < n && pos + 1 < n) {
    const int words = copySample(samples, n, pos, buf, [](int x, int y) { return x == -1 || y == -1; });
    // The conversion does not write every field, for example relPos for a single stroke, so values
    // from an earlier sample would otherwise remain.
    std::memset(scratch[r], 0, sizeof *scratch[r]);
    ConvertToMultiStrokeInterface(buf, words, *scratch[r]);
    if (r < 4) ++r;
    ++samplesRead;
  }
  const int used = samplesRead < 4 ? samplesRead : 4;
  if (used == 0) return;
  // Uses the smallest stroke count, so each averaged stroke exists in every sample used.
  int k = scratch[0]->numStrokes;
  for (int i = 1; i < used; ++i) k = scratch[i]->numStrokes < k ? scratch[i]->numStrokes : k;
  for (int i = 0; i < k; ++i) {
    float angle = 0.0f, length = 0.0f;
    for (int u = 0; u < used; ++u) {
      angle += static_cast<float>(scratch[u]->strokeAngle[i]);
      length += scratch[u]->strokeLength[i];
    }
    out.strokeAngle[i] = angle / static_cast<float>(used);
    out.strokeLength[i] = length / static_cast<float>(used);
  }
  out.numStrokes = k;
  float total = 0.0f;
  // Adds whole-gesture lengths, including strokes beyond k that the averages per stroke leave out.
  for (int u = 0; u < used; ++u) total += scratch[u]->totalLength;
  out.meanLength = total / static_cast<float>(used);
  // The vote walks a contiguous array, while scratch is an array of pointers, so the records are
  // copied together first.
  StrokesMultiTouchTrajectory records[4];
  for (int u = 0; u < used; ++u) records[u] = *scratch[u];
  /* The last stroke has no successor; a record without strokes leaves no last stroke to close. */
  if (k >= 1) {
    TrainStrokesRelPos(records, used, k - 1, out.relPos);
    out.relPos[k - 1] = StrokeRelativePos{0, 0};
  }
  TrainStrokeSequence(records, used, k, out.sequence);
}

void TrainStrokeSequence(StrokesMultiTouchTrajectory *records, int count, int strokes, StrokeSequence *out) {
  majorityVote(records, count, strokes, &StrokesMultiTouchTrajectory::sequence, out);
}

void TrainStrokesRelPos(StrokesMultiTouchTrajectory *records, int count, int strokes, StrokeRelativePos *out) {
  majorityVote(records, count, strokes, &StrokesMultiTouchTrajectory::relPos, out);
}

// Averages the lengths of all samples, while scratch keeps just the first five. Each sample is
// read up to its stroke end, and the pair after that is stepped over before the next one.
void TrainSingleStrokeClassifiers(int *samples, int n, ARCCriteriaSet, ContinuousTouchTrajectory *scratch[5],
                                  CustGestVarContainer &out) {
  int buf[SAMPLE_WORDS];
  int pos = 0, r = 0, m = 0;
  float sum = 0.0f;
  while (pos < n && pos + 1 < n) {
    const int words = copySample(samples, n, pos, buf, [](int x, int y) { return x == -2 || y == -2; });
    ContinuousTouchTrajectory t;
    ConvertToSingleStrokeInf(buf, words, t);
    t.length = CalculateSingleTrajLength(t);
    sum += t.length;
    if (r < 5) *scratch[r++] = t;
    ++m;
    pos += 2;  // the sample's end pair
  }
  out.numStrokes = 1;
  // With one stroke the gesture length and the stroke length are the same value, and no samples
  // give 0.
  out.meanLength = out.strokeLength[0] = m > 0 ? sum / static_cast<float>(m) : 0.0f;
}
