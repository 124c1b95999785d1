/* Shared helpers of the classifier engine's tests: default criteria, masks, buffers. */
#ifndef STROKE_ENGINE_SUPPORT_H
#define STROKE_ENGINE_SUPPORT_H

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CustomGestureEngine.h"
#include "ModelStore.h"
#include "fixedclass_shapes.h"

namespace engine_test {

inline FixSetPublicCriteriaParams defaultFixed() { return fixedclass::DefaultFixedCriteria(); }
inline CustomSetPublicCriteriaParams defaultCustom() { return fixedclass::DefaultCustomCriteria(); }

struct Mask {
  bool m[14];
};
/* Every fixed symbol class, no swipes. */
inline Mask allSymbols() { return Mask{{true, true, true, true, true, true, true, true, true}}; }
/* What the stroke user case passes: classes 2, 3, 4, 5 and 7. */
inline Mask strokeUserCase() { return Mask{{false, false, true, true, true, true, false, true}}; }
inline Mask nothing() { return Mask{{}}; }

/* A buffer of at least 400 words, as recognition requires once n can reach 396. */
struct Input {
  std::vector<int> words;
  int n;
};
inline Input oneStroke(const std::vector<fixedclass::Point> &pts) {
  Input in;
  fixedclass::AppendSample(in.words, pts);
  in.n = static_cast<int>(in.words.size());
  if (in.words.size() < 400) in.words.resize(400, 0);
  return in;
}

inline int recognise(const std::vector<fixedclass::Point> &pts, Mask mask = allSymbols()) {
  FixSetPublicCriteriaParams f = defaultFixed();
  CustomSetPublicCriteriaParams c = defaultCustom();
  Input in = oneStroke(pts);
  return CGEEvaluateSingleInput(in.words.data(), in.n, f, c, mask.m);
}

/* A model buffer bound to the store for one test, zero-filled (every slot free). */
struct BoundModel {
  TrainedModelType model;
  BoundModel() {
    std::memset(&model, 0, sizeof model);
    Manager::instance().SetModelPtr(&model);
  }
  ~BoundModel() { Manager::instance().SetModelPtr(nullptr); }
};

/* Display-pixel points along straight segments between corners, step pixels apart. */
inline std::vector<fixedclass::Point> polyline(const std::vector<fixedclass::Point> &corners, int step = 10) {
  std::vector<fixedclass::Point> out;
  for (size_t i = 0; i + 1 < corners.size(); ++i) {
    const fixedclass::Point a = corners[i], b = corners[i + 1];
    const int dx = b.x - a.x, dy = b.y - a.y;
    const int len = static_cast<int>(std::max(std::abs(dx), std::abs(dy)));
    const int n = std::max(1, len / step);
    for (int s = 0; s < n; ++s) out.push_back({a.x + dx * s / n, a.y + dy * s / n});
  }
  out.push_back(corners.back());
  return out;
}

}  // namespace engine_test

#endif
