// Synthetic hand images for the hand-biometric tests: fingers laid along the columns with
// their tips toward column 0 and their bases on a common palm line, rendered into R x N
// samples at index c * R + r (rows across the fingers).
#ifndef TESTS_HANDBIO_HAND_IMAGE_H
#define TESTS_HANDBIO_HAND_IMAGE_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "aueHandBioTypes.h"

namespace hb_test {

struct Crease {
  double at;    // fraction of the finger length from the tip
  double depth; // 0..1 of the plateau
};

struct Finger {
  double centreRow;
  double halfWidth = 2.6; // rows from the centre to where the finger's signal ends
  double length;          // columns from the tip to the base crease
  double amplitude = 420;
  std::vector<Crease> creases{{0.3, 0.22}, {0.58, 0.3}};
};

struct Hand {
  std::vector<Finger> fingers;
  double baseCol = 18;       // column of the base creases (the palm's edge)
  double baseDepth = 0.55;   // dip at the base crease
  double palmAmplitude = 460;
  double palmFirstRow = 7, palmLastRow = 27;
};

// Three-finger hand whose lengths are those expected at a 4 mm pitch (15, 16, 15 columns).
inline Hand person_a() {
  Hand h;
  h.fingers = {{10, 2.6, 15, 420, {{0.3, 0.22}, {0.58, 0.3}}},
               {16, 2.7, 16, 440, {{0.28, 0.2}, {0.55, 0.32}}},
               {22, 2.5, 15, 400, {{0.31, 0.24}, {0.6, 0.28}}}};
  return h;
}

// Other people: other finger lengths and crease positions.
inline Hand person_b() {
  Hand h;
  h.fingers = {{10, 2.4, 12, 380, {{0.45, 0.35}, {0.75, 0.15}}},
               {16, 2.5, 13, 400, {{0.42, 0.38}, {0.72, 0.12}}},
               {22, 2.3, 12, 370, {{0.46, 0.33}, {0.78, 0.14}}}};
  h.baseDepth = 0.3;
  return h;
}

inline Hand person_c() {
  Hand h;
  h.fingers = {{10, 2.8, 16, 460, {{0.18, 0.4}, {0.4, 0.1}}},
               {16, 2.9, 17, 470, {{0.2, 0.42}, {0.38, 0.12}}},
               {22, 2.7, 16, 450, {{0.17, 0.38}, {0.41, 0.1}}}};
  h.baseDepth = 0.7;
  return h;
}

// Only the first two fingers of a hand.
inline Hand two_fingers(Hand h) {
  h.fingers.resize(2);
  h.palmLastRow = 20;
  return h;
}

inline double smooth_step(double e0, double e1, double x) {
  if (x <= e0) return 0;
  if (x >= e1) return 1;
  const double t = (x - e0) / (e1 - e0);
  return t * t * (3 - 2 * t);
}

inline double bump(double x, double centre, double width) {
  const double d = (x - centre) / width;
  return std::exp(-d * d);
}

// Signal of node (r, c) with the hand moved by (dRow, dCol).
inline double hand_signal(const Hand &h, double r, double c, double dRow = 0, double dCol = 0) {
  r -= dRow;
  c -= dCol;
  double v = 0;
  for (const Finger &f : h.fingers) {
    const double across = 1 - std::pow((r - f.centreRow) / f.halfWidth, 2);
    if (across <= 0) continue;
    const double tip = h.baseCol - f.length;
    if (c > h.baseCol + 0.5) continue;
    double along = smooth_step(tip - 0.6, tip + 1.0, c);
    for (const Crease &k : f.creases) along *= 1 - k.depth * bump(c, tip + k.at * f.length, 0.7);
    along *= 1 - h.baseDepth * bump(c, h.baseCol, 0.7);
    v += f.amplitude * across * along;
  }
  if (c > h.baseCol) {
    const double rows = smooth_step(h.palmFirstRow - 1, h.palmFirstRow + 1, r) *
                        (1 - smooth_step(h.palmLastRow - 1, h.palmLastRow + 1, r));
    v += h.palmAmplitude * rows * smooth_step(h.baseCol, h.baseCol + 1.2, c) *
         (1 - h.baseDepth * bump(c, h.baseCol, 0.7));
  }
  return v;
}

// One frame: the hand (moved by dRow, dCol) plus seeded noise of +-noise.
inline std::vector<int16_t> render(const Hand &h, int rows, int cols, double noise = 0,
                                   uint32_t seed = 1, double dRow = 0, double dCol = 0) {
  std::vector<int16_t> out(static_cast<size_t>(rows) * cols);
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-noise, noise);
  for (int c = 0; c < cols; ++c)
    for (int r = 0; r < rows; ++r) {
      double v = hand_signal(h, r, c, dRow, dCol) + (noise > 0 ? u(rng) : 0);
      out[static_cast<size_t>(c) * rows + r] = static_cast<int16_t>(std::lround(v));
    }
  return out;
}

// Parameters of the tests' hand images: 40 x 21 nodes at 4 mm, 30 frames per second.
inline HbParams test_params() {
  HbParams p{};
  p.rows = 40;
  p.cols = 21;
  p.param206 = 1;
  p.nodePitch = 4000;
  p.nodeThreshold = 50;
  p.minEnergy = 20000;
  p.maxMotion = 12000;
  p.frameRate = 30;
  p.stillTimeMs = 200;  // 6 frames
  p.accumTimeMs = 300;  // 9 frames
  p.matchThreshold = 0.3f;
  p.runTimeoutMs = 2500; // 60 frames
  return p;
}

}  // namespace hb_test

#endif
