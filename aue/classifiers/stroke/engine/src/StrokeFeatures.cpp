/* Stroke features (see StrokeFeatures.h). */
#include "StrokeFeatures.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "EngineNumeric.h"
#include "VectorQuantiser.h"

namespace {

// Turns raw touch coordinates into the features that describe a gesture: the axis angle, length
// and direction of each stroke, and where each stroke begins relative to the end of the one
// before. ConvertToMultiStrokeInterface first fills the points and the point counts, then runs the
// feature passes, which all rely on those counts. Strokes lie back to back in one point array, so
// a stroke is found by adding up the counts before it. Single-stroke input takes a shorter path
// that yields only a length.
int strokeStart(const StrokesMultiTouchTrajectory &t, int s) {
  int start = 0;
  for (int i = 0; i < s; ++i) start += t.pointCount[i];
  return start;
}

int8_t sgn(int v) { return static_cast<int8_t>(v > 0 ? 1 : (v < 0 ? -1 : 0)); }

/* Unit vector of the power iteration's fixed point from (1, 4). A zero product (no spread)
 * keeps the current direction instead of dividing by zero. */
void powerIteration(const double m[2][2], double &v0, double &v1) {
  v0 = 1.0;
  v1 = 4.0;
  for (int it = 0; it < 5000; ++it) {
    const double w0 = m[0][0] * v0 + m[0][1] * v1, w1 = m[1][0] * v0 + m[1][1] * v1;
    const double norm = std::sqrt(w0 * w0 + w1 * w1);
    if (norm == 0.0 || std::isnan(norm)) return;
    double n0 = w0 / norm;
    const double n1 = w1 / norm;
    // Keeps the slope finite for a vertical axis, whose angle then comes out just under 90
    // degrees.
    if (n0 == 0.0) n0 = 1e-6;
    // Comparing slopes rather than vectors ignores a sign flip between two steps.
    const bool done = std::fabs(n1 / n0 - v1 / v0) <= 1e-14;
    v0 = n0;
    v1 = n1;
    if (done) return;
  }
}

}  // namespace

// Reads x, y pairs in which x = -2 ends a stroke and x = -1 ends the sample; y is not tested. For
// (1,1) (2,2) (-2,-2) (-1,-1) the first marker closes a stroke of two points and the second an
// empty one, so two counts are written and numStrokes is 1.
void ConvertToMultiStrokeInterface(int *coords, int n, StrokesMultiTouchTrajectory &t) {
  int stored = 0, s = 0, inStroke = 0, ended = 0;
  for (int w = 0; w + 1 < n; w += 2) {
    const int x = coords[w];
    if (x != -1 && x != -2) {
      // Points beyond the capacity are neither stored nor counted, so the stroke counts add up to
      // no more than the stored points.
      if (stored < CGE_MAX_POINTS) {
        t.points[stored].x = x;
        t.points[stored].y = coords[w + 1];
        ++stored;
        ++inStroke;
      }
      continue;
    }
    if (ended == 15) break;
    t.pointCount[s++] = inStroke;
    ++ended;
    inStroke = 0;
    if (x == -1 || stored > 199 || s == 15) break;
  }
  /* The sample's end pair closes an empty last stroke. */
  t.numStrokes = s > 0 ? s - 1 : 0;
  CalculateStrokeAngles(t);
  t.totalLength = CalculateMultiTrajLength(t);
  // Relative positions describe pairs of neighbouring strokes, so a single stroke has none.
  if (t.numStrokes > 1) StrokesRelativePosition(t);
  CalcWithinStrokeSequence(t);
}

// Takes the angle of a stroke's main axis from the covariance of its points. Point order does not
// affect a covariance, so a stroke drawn in either direction gives the same angle.
void CalculateStrokeAngles(StrokesMultiTouchTrajectory &t) {
  for (int i = 0; i < t.numStrokes; ++i) {
    const int count = t.pointCount[i], start = strokeStart(t, i);
    if (count == 1) {
      /* A single point has no axis. */
      t.strokeAngle[i] = 0;
      continue;
    }
    std::vector<FLOATPOINT> pts(count > 0 ? count : 0);
    for (int k = 0; k < count; ++k)
      pts[k] = FLOATPOINT{static_cast<float>(t.points[start + k].x), static_cast<float>(t.points[start + k].y), 0.0f};
    float cov[2][2], V[2][2];
    // An empty stroke fails here and keeps the angle it already had.
    if (Cov2D(pts.data(), count, cov) == 0) {
      Eig2D(cov, V);
      // Column 1 holds the main axis as x over y. The fixed start vector picks one of its two
      // opposite directions: a line along y = x gives about 45 degrees, and one along y = -x about
      // 135 rather than -45.
      t.strokeAngle[i] = CgeTruncToInt(static_cast<double>(std::atan2(V[1][1], V[0][1]) * 180.0f / 3.14159274f));
    }
  }
}

// Measures strokes after scaling and also fills strokeLength. All strokes are scaled in one call,
// not one by one. The local arrays hold 200 points, so CGE_MAX_POINTS must not exceed that.
float CalculateMultiTrajLength(StrokesMultiTouchTrajectory &t) {
  float in[400], out[400];
  int total = 0;
  for (int i = 0; i < t.numStrokes; ++i) total += t.pointCount[i];
  if (total > CGE_MAX_POINTS) total = CGE_MAX_POINTS;
  for (int k = 0; k < total; ++k) {
    in[2 * k] = static_cast<float>(t.points[k].x);
    in[2 * k + 1] = static_cast<float>(t.points[k].y);
  }
  ReloscaleFullScaling(in, total, out, nullptr);
  float sum = 0.0f;
  int start = 0;
  for (int i = 0; i < t.numStrokes; ++i) {
    float len = 0.0f;
    // Starts at the stroke's second point, so the jump from the previous stroke is not counted as
    // length.
    for (int k = start + 1; k < start + t.pointCount[i] && k < total; ++k) {
      const float dx = out[2 * k] - out[2 * k - 2], dy = out[2 * k + 1] - out[2 * k - 1];
      len += std::sqrt(dx * dx + dy * dy);
    }
    t.strokeLength[i] = len;
    sum += len;
    start += t.pointCount[i];
  }
  return sum;
}

// Entry i - 1 compares the first point of stroke i with the last point before it. Equal
// coordinates count as -1: an end at (10,50) followed by a start at (30,50) gives x = 1, y = -1.
void StrokesRelativePosition(StrokesMultiTouchTrajectory &t) {
  for (int i = 1; i < t.numStrokes; ++i) {
    const int first = strokeStart(t, i), last = first - 1;
    if (last < 0 || t.pointCount[i] == 0) continue;
    t.relPos[i - 1].x = t.points[first].x - t.points[last].x > 0 ? 1 : -1;
    t.relPos[i - 1].y = t.points[first].y - t.points[last].y > 0 ? 1 : -1;
  }
}

// Sorts the line from first to last point into eight sectors of 45 degrees. A move of (10,3) is at
// about 17 degrees and gives (1,0), while (10,10) gives (1,1). If both points coincide the angle
// is 0 and the result is (0,0).
void CalcWithinStrokeSequence(StrokesMultiTouchTrajectory &t) {
  for (int i = 0; i < t.numStrokes; ++i) {
    const int start = strokeStart(t, i);
    if (t.pointCount[i] == 0) {
      /* An empty stroke has no direction. */
      t.sequence[i] = StrokeSequence{0, 0};
      continue;
    }
    const CgePoint &F = t.points[start], &L = t.points[start + t.pointCount[i] - 1];
    const int dx = L.x - F.x, dy = L.y - F.y;
    const float a = static_cast<float>(static_cast<double>(std::atan2(static_cast<float>(dy), static_cast<float>(dx))) *
                                       180.0 / 3.1415927410125732);
    // The sector around 180 degrees lies on both sides of the sign change, so it needs two tests.
    const bool horizontal = (a > -22.5f && a <= 22.5f) || a > 157.5f || a <= -157.5f;
    const bool vertical = (a > 67.5f && a <= 112.5f) || (a > -112.5f && a <= -67.5f);
    if (horizontal)
      t.sequence[i] = StrokeSequence{sgn(dx), 0};
    else if (vertical)
      t.sequence[i] = StrokeSequence{0, sgn(dy)};
    else
      t.sequence[i] = StrokeSequence{sgn(dx), sgn(dy)};
  }
}

// Returns 1 and leaves cov unwritten when there are no points. Otherwise it gives the sample
// covariance.
int Cov2D(FLOATPOINT *points, int N, float cov[2][2]) {
  if (N <= 0) return 1;
  float mx = 0.0f, my = 0.0f;
  for (int k = 0; k < N; ++k) {
    mx += points[k].x;
    my += points[k].y;
  }
  mx /= static_cast<float>(N);
  my /= static_cast<float>(N);
  float sxx = 0.0f, sxy = 0.0f, syy = 0.0f;
  for (int k = 0; k < N; ++k) {
    const float dx = points[k].x - mx, dy = points[k].y - my;
    sxx += dx * dx;
    sxy += dx * dy;
    syy += dy * dy;
  }
  /* One point has no spread; dividing by N - 1 = 0 would give NaN. */
  const float d = N > 1 ? static_cast<float>(N - 1) : 1.0f;
  cov[0][0] = sxx / d;
  cov[0][1] = cov[1][0] = sxy / d;
  cov[1][1] = syy / d;
  return 0;
}

// Puts the direction of greatest spread in column 1 of V. Column 0 comes from the same iteration
// on the inverse matrix, whose dominant vector belongs to the smallest eigenvalue of the original.
void Eig2D(float cov[2][2], float V[2][2]) {
  const double c[2][2] = {{cov[0][0], cov[0][1]}, {cov[1][0], cov[1][1]}};
  double v0, v1;
  powerIteration(c, v0, v1);
  V[0][1] = static_cast<float>(v0);
  V[1][1] = static_cast<float>(v1);
  const double det = c[0][0] * c[1][1] - c[0][1] * c[1][0];
  double inv[2][2];
  if (det != 0.0) {
    inv[0][0] = c[1][1] / det;
    inv[0][1] = -c[0][1] / det;
    inv[1][0] = -c[1][0] / det;
    inv[1][1] = c[0][0] / det;
  } else {
    // Points on an exact line make the matrix singular. CalculateStrokeAngles reads only column 1,
    // so this branch has no effect on stroke angles.
    inv[0][0] = inv[0][1] = inv[1][0] = inv[1][1] = c[0][1] * c[1][0];
  }
  powerIteration(inv, v0, v1);
  V[0][0] = static_cast<float>(v0);
  V[1][0] = static_cast<float>(v1);
}

// Inverts a 2 by 2 matrix stored row by row. A singular matrix leaves out unchanged. The arrays
// must not overlap, since M[0] is read after out[0] is written.
void Inv(double *M, double *out) {
  const double det = M[0] * M[3] - M[1] * M[2];
  if (det == 0.0) return;
  out[0] = M[3] / det;
  out[1] = -M[1] / det;
  out[2] = -M[2] / det;
  out[3] = M[0] / det;
}

void ConvertToSingleStrokeInf(int *coords, int n, ContinuousTouchTrajectory &t) {
  // Leaves two pairs out of the count, so 12 values give 4 points, though all six pairs are
  // copied. Input under four values makes the count negative, which CalculateSingleTrajLength
  // treats as no length.
  t.numPoints = n / 2 - 2;
  if (n > 1) {
    const int pairs = n / 2 > CGE_MAX_POINTS ? CGE_MAX_POINTS : n / 2;
    for (int k = 0; k < pairs; ++k) t.points[k] = CgePoint{coords[2 * k], coords[2 * k + 1]};
  }
}

float CalculateSingleTrajLength(ContinuousTouchTrajectory &t) {
  /* Fewer than two points have no length (and a negative count no allocation). */
  const int N = t.numPoints > CGE_MAX_POINTS ? CGE_MAX_POINTS : t.numPoints;
  if (N < 2) return 0.0f;
  std::vector<float> in(2 * N), out(2 * N);
  for (int k = 0; k < N; ++k) {
    in[2 * k] = static_cast<float>(t.points[k].x);
    in[2 * k + 1] = static_cast<float>(t.points[k].y);
  }
  ReloscaleFullScaling(in.data(), N, out.data(), nullptr);
  float len = 0.0f;
  for (int k = 1; k < N; ++k) {
    const float dx = out[2 * k] - out[2 * k - 2], dy = out[2 * k + 1] - out[2 * k - 1];
    len += std::sqrt(dx * dx + dy * dy);
  }
  return len;
}
