/* Swipe detection and trajectory geometry (see SwipeDetector.h). */
#include "SwipeDetector.h"

#include <cmath>

#include "EngineNumeric.h"

namespace {

/* cos 20°, cos 65° and cos 25°: within 20° of an axis is straight, 25° to 65° off the axes a
 * diagonal, and the 5° bands between give no code. */
constexpr float AXIS_COS = 0.9396926f;
constexpr float DIAG_LO = 0.42261827f;
constexpr float DIAG_HI = 0.9063078f;

struct Pt {
  float x, y;
};

inline Pt at(const float *t, long i) { return Pt{t[2 * i], t[2 * i + 1]}; }
// Segment i joins points i and i + 1, so i + 1 must be a valid point.
inline Pt seg(const float *t, long i) { return Pt{t[2 * i + 2] - t[2 * i], t[2 * i + 3] - t[2 * i + 1]}; }
inline float dot(Pt a, Pt b) { return a.x * b.x + a.y * b.y; }
inline float norm(Pt a) { return std::sqrt(a.x * a.x + a.y * a.y); }

/* Skips leading segments that double back on their successor (finger-down jitter), adding
 * their lengths to skipped; returns the offset of the first segment that keeps its heading.
 * limit is the bound j + 2 must stay below. */
long jitterSkip(const float *traj, long s, long limit, float &skipped) {
  for (long j = 0;;) {
    // A positive product means a turn of less than 90 degrees. A segment of zero length gives 0
    // and is skipped too, adding nothing.
    if (dot(seg(traj, s + j), seg(traj, s + j + 1)) > 0.0f) return j;
    skipped += norm(seg(traj, s + j));
    ++j;
    // No segment kept its heading. The offset returned reaches at least limit, which makes both
    // swipe functions reject the trajectory.
    if (!(j + 2 < limit)) return j + 2;
  }
}

// The sums hold x, y, x squared, y squared and xy in the order GetEigen_2x2 reads them, so a line
// can be fitted without visiting the points again.
struct Run {
  float sums[5];
  int count;
  long next;  // first point after the run
};

/* Points from start on until a segment reverses the one two steps before it. */
Run straightRun(const float *traj, long N, long start) {
  Run r{{0, 0, 0, 0, 0}, 0, N};
  auto add = [&](long p) {
    const Pt q = at(traj, p);
    r.sums[0] += q.x;
    r.sums[1] += q.y;
    r.sums[2] += q.x * q.x;
    r.sums[3] += q.y * q.y;
    r.sums[4] += q.x * q.y;
    ++r.count;
  };
  // The first three points are taken untested, because the comparison below needs two segments
  // that are two steps apart.
  for (long p = start; p < start + 3 && p < N; ++p) add(p);
  for (long p = start + 3; p < N; ++p) {
    const Pt a{traj[2 * p] - traj[2 * p - 2], traj[2 * p + 1] - traj[2 * p - 1]};
    const Pt b{traj[2 * p - 4] - traj[2 * p - 6], traj[2 * p - 3] - traj[2 * p - 5]};
    // The segment ending at p is compared with the one ending at p - 2. A turn of more than 90
    // degrees closes the run, and p belongs to the next one.
    if (dot(a, b) < 0.0f) {
      r.next = p;
      return r;
    }
    add(p);
  }
  return r;
}

/* The deviation test uses the trajectory's first three points, as the models were tuned with. */
bool straightEnough(const float *traj, const float *line, float chord2, float straightness) {
  const float dmax = CalculateLineCost(traj, 3, line);
  // Straightness is the permitted deviation as a fraction of the chord: with a chord of 100 and
  // 0.1, the deviation must stay under 10. Comparing squares avoids a square root.
  return !(dmax * dmax >= chord2 * straightness * straightness);
}

// The line is given by its normal, so a large y part means movement along x. Codes 1 and 2 are
// movement towards larger and smaller x, 4 and 3 towards larger and smaller y, and 5 to 8 the
// diagonals. The end points supply the sign, which the normal cannot.
uint8_t classify(const float *line, Pt p0, Pt p1) {
  const float nx = std::fabs(line[0]), ny = std::fabs(line[1]);
  if (ny > AXIS_COS) return p1.x > p0.x ? 1 : 2;
  if (nx > AXIS_COS) return p1.y > p0.y ? 4 : 3;
  if ((nx > DIAG_LO && nx < DIAG_HI) || (ny > DIAG_LO && ny < DIAG_HI)) {
    if (p1.x > p0.x && p1.y > p0.y) return 5;
    if (p1.x < p0.x && p1.y < p0.y) return 6;
    if (p1.x < p0.x && p1.y > p0.y) return 7;
    if (p1.x > p0.x && p1.y < p0.y) return 8;
  }
  return 0;
}

}  // namespace

// Looks for one straight leg that covers most of the path, trying the runs between reversals in
// turn. The first run that is long enough, straight and has a code wins.
uint8_t Trj_Swipe_MultipleSearch(const float *traj, long N, float straightness, float) {
  if (!traj || N <= 4) return 0;
  float L = 0.0f;
  for (long i = 0; i + 1 < N; ++i) L += norm(seg(traj, i));
  const int Lint = CgeTruncToInt(L);
  // The chord must exceed 80 percent of the path length, so a path of 100 needs a chord over 80.
  // At most one leg can do that.
  const float chordMin2 = static_cast<float>(Lint) * static_cast<float>(Lint) * 0.8f * 0.8f;
  long s = 0;
  float skipped = 0.0f;
  for (;;) {
    const long k = N - s - 1 <= 2 ? 2 : jitterSkip(traj, s, N - s - 1, skipped);
    const long start = s + k;
    // Gives up when the skipped jitter of all legs together exceeds a third of the path, or too
    // few points remain. Each round moves s forward, so the loop ends here at the latest.
    if (3.0f * skipped > static_cast<float>(Lint) || N <= start + 4) return 0;
    const Run run = straightRun(traj, N, start);
    const Pt p0 = at(traj, start), p1 = at(traj, run.next - 1);
    const float chord2 = (p1.x - p0.x) * (p1.x - p0.x) + (p1.y - p0.y) * (p1.y - p0.y);
    s = run.next;
    if (chordMin2 >= chord2) continue;
    float line[3] = {0.0f, 0.0f, 0.0f};
    GetEigen_2x2(run.count, run.sums, line);
    if (!straightEnough(traj, line, chord2, straightness)) continue;
    const uint8_t code = classify(line, p0, p1);
    if (code != 0) return code;
  }
}

// Fits a line through the points behind the sums and returns it as a unit normal and an offset.
// The normal is the direction of least spread. With one point or none, line stays as the caller
// set it.
void GetEigen_2x2(int count, const float *sums, float *line) {
  if (count <= 1) return;
  const float n = static_cast<float>(count);
  const float cxx = (sums[2] - sums[0] * sums[0] / n) / (n - 1.0f);
  const float cyy = (sums[3] - sums[1] * sums[1] / n) / (n - 1.0f);
  const float cxy = (sums[4] - sums[0] * sums[1] / n) / (n - 1.0f);
  const float T = cxx + cyy;
  const float r = std::sqrt(T * T - 4.0f * (cxx * cyy - cxy * cxy));
  const float l1 = (T + r) / 2.0f, l2 = (T - r) / 2.0f;
  // The eigenvalue of smaller magnitude belongs to the direction across the line.
  const float ls = std::fabs(l1) > std::fabs(l2) ? l2 : l1;
  float vx, vy;
  if (cxx - ls == 0.0f && cyy - ls == 0.0f) {
    vx = 0.0f;
    // Spread is equal in all directions, so no normal stands out and a fixed one is used.
    vy = 1.0f;
  } else if (std::fabs(cyy - ls) >= std::fabs(cxx - ls)) {
    // Divides by the larger of the two diagonal differences to avoid a tiny divisor. Points along
    // x give differences of 0 for y and a positive one for x, so the other branch yields the
    // normal (0, 1).
    vx = 1.0f;
    vy = -cxy / (cyy - ls);
  } else {
    vx = -cxy / (cxx - ls);
    vy = 1.0f;
  }
  const float len = std::sqrt(vx * vx + vy * vy);
  float nx = vx / len, ny = vy / len;
  if (ls < 0.0f) {
    nx = -nx;
    ny = -ny;
  }
  line[0] = nx;
  line[1] = ny;
  // Chosen so that the mean point lies exactly on the line.
  line[2] = -(nx * sums[0] + ny * sums[1]) / n;
}

// For two points or fewer the result 2 exceeds N / 2, so Trj_Swipe rejects the input.
int GetStartPos(const float *traj, long N, float &skippedLength) {
  skippedLength = 0.0f;
  if (N <= 2) return 2;
  return static_cast<int>(jitterSkip(traj, 0, N, skippedLength));
}

// Both arguments are point indices, and the segments between them are added up. The result is
// converted to a whole number, so it is coarser than the float sum.
long GetTrjLength(const float *traj, long from, long to) {
  if (!traj || to <= from) return 0;
  float len = 0.0f;
  for (long i = from; i < to; ++i) len += norm(seg(traj, i));
  return CgeTruncToInt(len);
}

float CalculateLineCost(const float *points, int n, const float *line) {
  float worst = 0.0f;
  for (int i = 0; i < n; ++i) {
    // The normal has unit length, so this is the distance from the point to the line.
    const float d = std::fabs(line[0] * points[2 * i] + line[1] * points[2 * i + 1] + line[2]);
    if (d > worst) worst = d;
  }
  return worst;
}

// Treats the whole trajectory as one swipe from the first point after the jitter to the last
// point. The line is fitted to the first run only, while the chord and the direction use the final
// point.
uint8_t Trj_Swipe(const float *traj, long N, float straightness, float) {
  if (!traj) return 0;
  float skipped = 0.0f;
  const long start = GetStartPos(traj, N, skipped);
  // Jitter may take up at most half of the points, and three must remain for the run.
  if (start > N / 2 || start + 3 > N) return 0;
  const Run run = straightRun(traj, N, start);
  const long b = run.next - 1;
  const Pt p0 = at(traj, start), pN = at(traj, N - 1);
  const float chord2 = (pN.x - p0.x) * (pN.x - p0.x) + (pN.y - p0.y) * (pN.y - p0.y);
  const float rest = static_cast<float>(b == N - 1 ? 0 : GetTrjLength(traj, b, N - 1));
  const float total = skipped + std::sqrt(chord2) + rest;
  // The value 0.64 is 0.8 squared. With 5 skipped, a chord of 90 and 10 after the run, the total
  // is 105 and 80 percent of it is 84, so the chord passes. Movement after a reversal counts
  // against the swipe.
  if (0.64f * total * total >= chord2) return 0;
  float line[3] = {0.0f, 0.0f, 0.0f};
  GetEigen_2x2(run.count, run.sums, line);
  if (!straightEnough(traj, line, chord2, straightness)) return 0;
  return classify(line, p0, pN);
}
