/* Shapes of the fixed symbol classes (see fixedclass_shapes.h).
 *
 * Each class's 12 check points are cluster centres of the points of its training drawings, so
 * the drawing passes through them; their order along the stroke is read from the class's
 * geometric rule (where the stroke starts and ends), from its reference length (how much of the
 * stroke retraces itself) and, for class 0, from the symbols its emission table favours state by
 * state. Centres sit inside the ends and corners of a stroke, so the paths add the ends and
 * corners the clusters imply. Classes 9, 10 and 11 share the check points of 6, 7 and 8 and are
 * the same symbols drawn the other way round. */
#include "fixedclass_shapes.h"

#include <algorithm>
#include <cmath>

#include "HmmDecoder.h"

namespace fixedclass {

uint64_t Rng::next() {
  uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

float Rng::uniform(float lo, float hi) {
  const float u = static_cast<float>(next() >> 40) / 16777216.0f;
  return lo + (hi - lo) * u;
}

int Rng::integer(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<uint64_t>(hi - lo + 1)); }

namespace {

/* A step of a path: check point i of the class (cp >= 0), or an explicit point. */
struct Step {
  int cp;
  float x, y;
  bool corner;
};
Step C(int i) { return Step{i, 0, 0, false}; }
Step P(float x, float y) { return Step{-1, x, y, false}; }
Step K(float x, float y) { return Step{-1, x, y, true}; }  // a corner the stroke turns at

/* Classes 0 to 8 as drawn first; 9 to 11 reverse 6 to 8. */
std::vector<Step> steps(int k) {
  switch (k) {
    case 0:  // open loop from the upper right, over the top, down the left, back to the lower right
      return {C(8), C(5), C(11), C(10), C(7), C(6), C(0), C(3), C(4), C(1), C(9), C(2)};
    case 1:  // from the middle up to the right, over the top, down the left, along the bottom
      return {C(4), C(9), C(1), C(6), C(5), C(3), C(0), C(11), C(10), C(8), C(2), C(7), P(0.99f, 0.82f)};
    case 2:  // three stems, the first two retraced: the length is well above a single pass
      return {P(0.05f, 0.02f), C(1), C(0), C(7), K(0.09f, 0.99f), P(0.11f, 0.55f), P(0.13f, 0.22f), C(5), P(0.47f, 0.25f),
              C(3), C(6), K(0.51f, 0.96f), P(0.55f, 0.55f), C(2), C(10), C(4), C(8), C(9), C(11), P(0.95f, 1.0f)};
    case 3:  // up, down to the middle, up, down: four straight legs
      return {P(0.0f, 1.0f), C(11), C(4), C(10), C(2), K(0.3f, 0.0f), C(5), C(9), C(3), K(0.48f, 0.98f), C(1), C(6),
              K(0.79f, 0.0f), C(7), C(8), C(0), P(1.0f, 1.0f)};
    case 4:  // from the upper right leftward, across the middle, round the lower right to the left
      return {P(1.0f, 0.01f), C(7), C(11), C(4), C(2), C(10), C(8), C(1), C(6), C(3), C(9), C(0), C(5), P(0.0f, 0.97f)};
    case 5:  // along the top, diagonal down to the left, along the bottom
      return {P(0.0f, 0.11f), C(3), C(7), C(6), C(1), C(11), C(0), C(8), K(0.99f, 0.06f), C(2), C(10), K(0.05f, 0.99f), C(5),
              C(9), C(4), P(1.0f, 0.82f)};
    case 6:  // down the left, round the bottom, up the right
      return {P(0.0f, 0.0f), C(7), C(9), C(11), C(8), C(1), C(10), C(3), C(2), C(0), C(6), C(4), P(1.0f, 0.0f)};
    case 7:  // closed loop from the top, first to the left, ending past the start
      return {P(0.72f, 0.06f), C(3), C(10), C(1), C(4), C(9), C(5), C(11), C(0), C(8), C(6), C(2), C(7), C(3), P(0.55f, 0.06f)};
    case 8:  // down, up to the middle, down, up: rounded bottoms
      return {P(0.0f, 0.0f), C(0), C(5), C(11), P(0.24f, 0.99f), C(2), C(7), C(4), K(0.52f, 0.2f), C(8), C(3),
              P(0.75f, 0.99f), C(10), C(6), C(1), C(9), P(1.0f, 0.0f)};
    default: {
      std::vector<Step> s = steps(k - 3);
      std::reverse(s.begin(), s.end());
      return s;
    }
  }
}

struct F2 {
  float x, y;
};

F2 catmullRom(F2 p0, F2 p1, F2 p2, F2 p3, float t) {
  const float t2 = t * t, t3 = t2 * t;
  auto f = [&](float a, float b, float c, float d) {
    return 0.5f * (2.0f * b + (-a + c) * t + (2.0f * a - 5.0f * b + 4.0f * c - d) * t2 + (-a + 3.0f * b - 3.0f * c + d) * t3);
  };
  return F2{f(p0.x, p1.x, p2.x, p3.x), f(p0.y, p1.y, p2.y, p3.y)};
}

}  // namespace

std::vector<Waypoint> ClassPath(int k) {
  std::vector<Waypoint> out;
  const int table = k < 9 ? k : k - 3;
  for (const Step &s : steps(k)) {
    if (s.cp >= 0)
      out.push_back(Waypoint{FixedClassCheckPoints[table][s.cp][0], FixedClassCheckPoints[table][s.cp][1], false});
    else
      out.push_back(Waypoint{s.x, s.y, s.corner});
  }
  return out;
}

std::vector<int> ClassCheckPointOrder(int k) {
  std::vector<int> out;
  for (const Step &s : steps(k))
    if (s.cp >= 0) out.push_back(s.cp);
  return out;
}

std::vector<Point> DrawPath(const std::vector<Waypoint> &path, Rng &rng, const Variation &v) {
  std::vector<F2> w;
  std::vector<bool> corner;
  for (const Waypoint &p : path) {
    w.push_back(F2{p.x + rng.uniform(-v.waypointJitter, v.waypointJitter), p.y + rng.uniform(-v.waypointJitter, v.waypointJitter)});
    corner.push_back(p.corner);
  }
  /* Dense curve: a corner ends the tangent on both sides, so the stroke turns sharply there. */
  std::vector<F2> dense;
  const int n = static_cast<int>(w.size());
  for (int i = 0; i + 1 < n; ++i) {
    const F2 p0 = (i == 0 || corner[i]) ? w[i] : w[i - 1];
    const F2 p3 = (i + 2 >= n || corner[i + 1]) ? w[i + 1] : w[i + 2];
    for (int s = 0; s < 40; ++s) dense.push_back(catmullRom(p0, w[i], w[i + 1], p3, static_cast<float>(s) / 40.0f));
  }
  dense.push_back(w[n - 1]);
  std::vector<float> arc(dense.size(), 0.0f);
  for (size_t i = 1; i < dense.size(); ++i)
    arc[i] = arc[i - 1] + std::hypot(dense[i].x - dense[i - 1].x, dense[i].y - dense[i - 1].y);

  const float theta = rng.uniform(-v.rotationDeg, v.rotationDeg) * 3.14159265f / 180.0f;
  const float shear = rng.uniform(-v.shear, v.shear);
  const float width = rng.uniform(v.minWidth, v.maxWidth);
  const float height = width * rng.uniform(v.minAspect, v.maxAspect);
  const float warp = rng.uniform(-v.speedWarp, v.speedWarp);
  const int count = rng.integer(v.minPoints, v.maxPoints);
  const float ox = rng.uniform(60.0f, 400.0f), oy = rng.uniform(300.0f, 1200.0f);
  const float c = std::cos(theta), s = std::sin(theta);

  std::vector<Point> out;
  size_t seg = 0;
  for (int i = 0; i < count; ++i) {
    const float u = static_cast<float>(i) / static_cast<float>(count - 1);
    /* Drawing speed varies along the stroke; the warp stays monotonic for |warp| < 1. */
    const float target = (u + warp * std::sin(2.0f * 3.14159265f * u) / (2.0f * 3.14159265f)) * arc.back();
    while (seg + 2 < arc.size() && arc[seg + 1] < target) ++seg;
    const float span = arc[seg + 1] - arc[seg];
    const float f = span > 0.0f ? std::min(1.0f, std::max(0.0f, (target - arc[seg]) / span)) : 0.0f;
    const float x = dense[seg].x + f * (dense[seg + 1].x - dense[seg].x) - 0.5f;
    const float y = dense[seg].y + f * (dense[seg + 1].y - dense[seg].y) - 0.5f;
    const float xs = (c * x - s * y + shear * y) * width, ys = (s * x + c * y) * height;
    const float nx = rng.uniform(-v.pixelNoise, v.pixelNoise), ny = rng.uniform(-v.pixelNoise, v.pixelNoise);
    out.push_back(Point{static_cast<int>(std::lround(ox + width * 0.5f + xs + nx)),
                        static_cast<int>(std::lround(oy + height * 0.5f + ys + ny))});
  }
  return out;
}

std::vector<Point> DrawClass(int k, Rng &rng, const Variation &v) { return DrawPath(ClassPath(k), rng, v); }

FixSetPublicCriteriaParams DefaultFixedCriteria() {
  FixSetPublicCriteriaParams f{};
  const int miss[12] = {4, 3, 3, 3, 3, 3, 4, 1, 4, 4, 1, 4};
  for (int k = 0; k < 12; ++k) {
    f.checkDist[k] = 0.03f;
    f.checkMiss[k] = miss[k];
    f.stateMiss[k] = 1;
  }
  return f;
}

CustomSetPublicCriteriaParams DefaultCustomCriteria() {
  CustomSetPublicCriteriaParams c{};
  for (int s = 0; s < 5; ++s) {
    c.singleCheckDist[s] = c.multiCheckDist[s] = 0.03f;
    c.singleCheckMiss[s] = c.multiCheckMiss[s] = 3;
    c.singleStateMiss[s] = c.multiStateMiss[s] = 1;
  }
  return c;
}

void AppendSample(std::vector<int> &words, const std::vector<Point> &stroke) {
  for (const Point &p : stroke) {
    words.push_back(p.x);
    words.push_back(p.y);
  }
  words.insert(words.end(), {-2, -2, -1, -1});
}

}  // namespace fixedclass
