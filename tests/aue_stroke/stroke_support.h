// Shared pieces of the stroke user case's tests: a configuration that every part accepts, and
// frames of live touch as the engine thread hands them over.
#ifndef AUE_STROKE_SUPPORT_H
#define AUE_STROKE_SUPPORT_H

#include <cstring>
#include <initializer_list>
#include <vector>

#include "aueCfg.h"
#include "aueStrokeCollect.h"
#include "aueUcAdapters.h"
#include "fixedclass_shapes.h"

namespace stroke_test {

// 30 frames a second: 90 frames a gesture, strokes of at least 3 points, an end gap of 9
// frames, taps of up to 6 points at most 100 pixels apart, the full smoothing filter (its
// taps sum to 1, so a still finger keeps its place).
inline AueConfig Config() {
  AueConfig c;
  std::memset(&c, 0, sizeof c);
  c.versionMajor = 1;
  AueStrokeCollectConfig &s = c.strokeCollect;
  s.upsample = 0;
  s.maxStrokes = 3;
  s.gestureTimeMs = 3000;
  s.minStrokeTimeMs = 100;
  s.frameRate = 30;
  s.endGapTimeMs = 300;
  s.filterOrder = 10;
  s.maxMissingRatio = 0.3f;
  s.maxFreqShiftRatio = 0.3f;
  s.tapTimeMs = 200;
  s.tapDistanceNumerator = 1000.0f;
  s.tapDistanceDivisor = 10.0f;
  AueStrokeClassifierConfig &k = c.strokeClassifier;
  k.classifierGate = 1;
  const FixSetPublicCriteriaParams f = fixedclass::DefaultFixedCriteria();
  std::memcpy(k.fixedCheckDist, f.checkDist, sizeof k.fixedCheckDist);
  std::memcpy(k.fixedCheckMiss, f.checkMiss, sizeof k.fixedCheckMiss);
  std::memcpy(k.fixedStateMiss, f.stateMiss, sizeof k.fixedStateMiss);
  const CustomSetPublicCriteriaParams u = fixedclass::DefaultCustomCriteria();
  for (AueCustomCriteria *cc : {&k.recogSingle, &k.trngSingle}) {
    std::memcpy(cc->checkDist, u.singleCheckDist, sizeof cc->checkDist);
    std::memcpy(cc->checkMiss, u.singleCheckMiss, sizeof cc->checkMiss);
    std::memcpy(cc->stateMiss, u.singleStateMiss, sizeof cc->stateMiss);
  }
  for (AueCustomCriteria *cc : {&k.recogMulti, &k.trngMulti}) {
    std::memcpy(cc->checkDist, u.multiCheckDist, sizeof cc->checkDist);
    std::memcpy(cc->checkMiss, u.multiCheckMiss, sizeof cc->checkMiss);
    std::memcpy(cc->stateMiss, u.multiStateMiss, sizeof cc->stateMiss);
  }
  return c;
}

inline AueStrokeCollectParams Params(const AueConfig &c = Config()) {
  AueStrokeCollectParams p;
  Aue_Stroke_Collect_Derive_Params(&c.strokeCollect, &p);
  return p;
}

// One frame's live touch: none, one or two points.
struct Frame {
  std::vector<fixedclass::Point> touches;
  uint8_t freqShift = 0;
};
inline Frame Lift() { return Frame{}; }
inline Frame At(int x, int y) { return Frame{{{x, y}}}; }
inline Frame Two(int x0, int y0, int x1, int y1) { return Frame{{{x0, y0}, {x1, y1}}}; }

// The run input of one frame, as the engine thread builds it.
struct Input {
  AueStrokeLiveInput live{};
  AueStrokeSample sample{0, 0, 0, 1, 0, 0.12f};
  AueStrokeRunInput run{1, &live, &sample, nullptr};
  explicit Input(const Frame &f) {
    live.numTouches = static_cast<uint32_t>(f.touches.size());
    for (size_t i = 0; i < f.touches.size() && i < 2; ++i) {
      live.points[i][0] = f.touches[i].x;
      live.points[i][1] = f.touches[i].y;
    }
    sample.freqShift = f.freqShift;
  }
};

// n frames of one finger held at (x, y).
inline std::vector<Frame> Hold(int x, int y, int n) { return std::vector<Frame>(static_cast<size_t>(n), At(x, y)); }
inline std::vector<Frame> Lifts(int n) { return std::vector<Frame>(static_cast<size_t>(n), Lift()); }
// One finger along a drawn path, one point a frame.
inline std::vector<Frame> Path(const std::vector<fixedclass::Point> &pts) {
  std::vector<Frame> out;
  for (const fixedclass::Point &p : pts) out.push_back(At(p.x, p.y));
  return out;
}
// The strokes of one drawing in the client's format.
inline AueStrokeData Strokes(const std::vector<std::vector<fixedclass::Point>> &strokes) {
  AueStrokeData d;
  std::memset(&d, 0, sizeof d);
  d.numStrokes = static_cast<uint32_t>(strokes.size());
  uint32_t at = 0;
  for (size_t s = 0; s < strokes.size(); ++s) {
    d.numPoints[s] = static_cast<uint32_t>(strokes[s].size());
    for (const fixedclass::Point &p : strokes[s]) {
      d.points[at][0] = p.x;
      d.points[at][1] = p.y;
      ++at;
    }
  }
  return d;
}

// Training data: the sample count, then the drawings.
inline std::vector<uint8_t> Training(const std::vector<AueStrokeData> &samples) {
  std::vector<uint8_t> out(AUE_STROKE_TRAINING_HEADER_SIZE + samples.size() * sizeof(AueStrokeData));
  const uint32_t n = static_cast<uint32_t>(samples.size());
  std::memcpy(out.data(), &n, sizeof n);
  if (!samples.empty()) std::memcpy(out.data() + AUE_STROKE_TRAINING_HEADER_SIZE, samples.data(), samples.size() * sizeof(AueStrokeData));
  return out;
}

// Gestures unlike the fixed symbols and unlike each other, to train as custom gestures: three
// of one stroke and two of two strokes.
enum class Custom { N, Triangle, Hook, Cross, Bars };
inline std::vector<std::vector<fixedclass::Point>> DrawCustom(Custom g, fixedclass::Rng &rng) {
  using W = fixedclass::Waypoint;
  switch (g) {
    case Custom::N:
      return {fixedclass::DrawPath({{0, 1, false}, {0, 0, true}, {1, 1, true}, {1, 0, false}}, rng)};
    case Custom::Triangle:
      return {fixedclass::DrawPath({{0.5f, 0, false}, {1, 1, true}, {0, 1, true}, {0.5f, 0, false}}, rng)};
    case Custom::Hook:
      return {fixedclass::DrawPath({{0, 0, false}, {0, 1, true}, {1, 1, false}}, rng)};
    case Custom::Cross:
    case Custom::Bars: {
      fixedclass::Variation v;
      v.minPoints = 20;
      v.maxPoints = 40;
      const bool cross = g == Custom::Cross;
      const std::vector<W> first = {{0, 0.3f, false}, {1, 0.3f, false}};
      const std::vector<W> second =
          cross ? std::vector<W>{{0.5f, 0, false}, {0.5f, 1, false}} : std::vector<W>{{0, 0.3f, false}, {1, 0.3f, false}};
      fixedclass::Rng a(rng.next());
      std::vector<fixedclass::Point> s0 = fixedclass::DrawPath(first, a, v);
      std::vector<fixedclass::Point> s1 = fixedclass::DrawPath(second, a, v);
      /* A cross's stem runs down through the bar's middle; the second bar lies under the first. */
      const fixedclass::Point anchor = cross ? s0[s0.size() / 2] : s0.front();
      const fixedclass::Point start = s1.front();
      const int dy = cross ? -60 : 120;
      for (fixedclass::Point &p : s1) {
        p.x += anchor.x - start.x + rng.integer(-5, 5);
        p.y += anchor.y - start.y + dy + rng.integer(-5, 5);
      }
      return {s0, s1};
    }
  }
  return {};
}

inline std::vector<AueStrokeData> CustomSamples(Custom g, uint64_t seed, int count = 4) {
  fixedclass::Rng rng(seed);
  std::vector<AueStrokeData> out;
  for (int i = 0; i < count; ++i) out.push_back(Strokes(DrawCustom(g, rng)));
  return out;
}

inline std::vector<Frame> Join(std::initializer_list<std::vector<Frame>> parts) {
  std::vector<Frame> out;
  for (const auto &p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace stroke_test

#endif
