/* The fixed symbol classes' shapes, recovered from their check points, and a seeded generator
 * of varied drawings of them in display pixels. Shared by the emission-table trainer and the
 * tests, which draw fresh samples with seeds of their own. */
#ifndef FIXEDCLASS_SHAPES_H
#define FIXEDCLASS_SHAPES_H

#include <cstdint>
#include <vector>

#include "ClassifierCriteria.h"

namespace fixedclass {

struct Point {
  int x;
  int y;
};

/* splitmix64; uniform() uses 24 bits so that draws are the same on every platform. */
class Rng {
 public:
  explicit Rng(uint64_t seed) : state_(seed) {}
  uint64_t next();
  float uniform(float lo, float hi);
  int integer(int lo, int hi);  // inclusive

 private:
  uint64_t state_;
};

struct Variation {
  float waypointJitter = 0.03f;  // unit square, each axis
  float rotationDeg = 5.0f;
  float shear = 0.06f;
  float minWidth = 180.0f, maxWidth = 420.0f;  // pixels
  float minAspect = 0.8f, maxAspect = 1.25f;
  float speedWarp = 0.4f;  // amplitude of the arc-length warp
  int minPoints = 40, maxPoints = 110;
  float pixelNoise = 1.0f;
};

constexpr int NUM_CLASSES = 12;

/* Waypoints of class k in the unit square (y grows downward), in drawing order. */
struct Waypoint {
  float x, y;
  bool corner;
};
std::vector<Waypoint> ClassPath(int k);
/* Which check points of class k the path is built through, in drawing order. */
std::vector<int> ClassCheckPointOrder(int k);

/* One drawing of class k (a single stroke). */
std::vector<Point> DrawClass(int k, Rng &rng, const Variation &v = Variation());
/* One drawing of an arbitrary path, with the same variation. */
std::vector<Point> DrawPath(const std::vector<Waypoint> &path, Rng &rng, const Variation &v = Variation());

/* The detector's own starting sensitivity, as a caller passes it, and custom criteria of the
 * same strictness. */
FixSetPublicCriteriaParams DefaultFixedCriteria();
CustomSetPublicCriteriaParams DefaultCustomCriteria();

/* Coordinate buffer words of one-stroke samples: points, (-2, -2), (-1, -1) each. */
void AppendSample(std::vector<int> &words, const std::vector<Point> &stroke);

}  // namespace fixedclass

#endif
