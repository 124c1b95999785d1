/* The stroke user case over arbitrary parameters and frames: the collection block (its
 * values are stored by the loader even out of range), live frames of up to three touches
 * with any coordinates and frequency-shift bytes, parameter changes in the middle of a
 * gesture, touch-to-wake batches and detection data of any stroke and point counts, and
 * model buffers of any content. Nothing may read or write outside its records. */
#include <cstdint>
#include <cstring>
#include <memory>

#include "../fuzz_reader.h"
#include "ModelStore.h"
#include "aueStroke.h"
#include "pym.h"

namespace {

TrainedModelType g_model;

int32_t small(Reader &r) { return static_cast<int16_t>(r.take(2)); }

float ratio(Reader &r) { return static_cast<float>(r.take(1)) / 128.0f; }

void collect_block(Reader &r, AueStrokeCollectConfig &s) {
  s.upsample = static_cast<uint8_t>(r.take(1) & 1);
  s.maxStrokes = static_cast<int32_t>(r.take(1)) - 8;
  s.gestureTimeMs = small(r) * 4;
  s.minStrokeTimeMs = small(r);
  s.frameRate = static_cast<int32_t>(r.take(1));
  s.endGapTimeMs = small(r);
  s.filterOrder = static_cast<int32_t>(r.take(1)) - 4;
  s.maxMissingRatio = ratio(r);
  s.maxFreqShiftRatio = ratio(r);
  s.tapTimeMs = small(r);
  s.tapDistanceNumerator = static_cast<float>(small(r)) * 10.0f;
  s.tapDistanceDivisor = static_cast<float>(static_cast<int8_t>(r.take(1))) / 4.0f;
}

/* Stroke and point counts anywhere, points from the input. */
void strokes(Reader &r, AueStrokeData &d) {
  std::memset(&d, 0, sizeof d);
  d.numStrokes = static_cast<uint32_t>(r.take(1)) % 18;
  for (uint32_t s = 0; s < AUE_STROKE_MAX_STROKES; ++s) d.numPoints[s] = static_cast<uint32_t>(r.take(1)) % 64;
  if (r.take(1) == 0xFF) d.numPoints[0] = static_cast<uint32_t>(r.take(4));
  for (uint32_t i = 0; i < AUE_STROKE_MAX_POINTS && r.n; ++i) {
    d.points[i][0] = small(r);
    d.points[i][1] = small(r);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 8000) return 0;
  pym_host_set_print_mask(0);
  Reader r{data, size};
  AueConfig cfg{};
  collect_block(r, cfg.strokeCollect);
  cfg.strokeClassifier.classifierGate = 1;
  void *ctx = nullptr;
  if (strokeInit(&cfg, &ctx) != 0) return 0;
  std::memset(&g_model, 0, sizeof g_model);
  const AueModelBufferInfo buffer = {0, 1, reinterpret_cast<uint8_t *>(&g_model), sizeof g_model};
  strokeSetModelBuffer(ctx, &buffer);

  AueStrokeLiveInput live{};
  AueStrokeSample sample{0, 0, 0, 1, 0, 0.12f};
  std::unique_ptr<AueStrokeData> batch(new AueStrokeData());
  AueStrokeRunInput in = {1, &live, &sample, batch.get()};
  AueStrokeEvent *ev = nullptr;
  for (int op = 0; r.n && op < 2000; ++op) {
    const uint8_t k = static_cast<uint8_t>(r.take(1));
    if (k < 200) {
      /* A live frame: mostly one finger moving by small steps, sometimes two or three. */
      live.numTouches = k < 150 ? 1 : k < 170 ? 0 : k < 195 ? 2 : 3;
      for (int t = 0; t < 2; ++t) {
        live.points[t][0] = small(r);
        live.points[t][1] = small(r);
      }
      sample.freqShift = static_cast<uint8_t>(r.take(1) & 3);
      in.live = 1;
      if (strokeProc(ctx, &in, &ev) == 0 && (!ev || ev->strokes.numStrokes > AUE_STROKE_MAX_STROKES)) __builtin_trap();
    } else if (k < 215) {
      AueConfig next{};
      collect_block(r, next.strokeCollect);
      next.strokeClassifier.classifierGate = static_cast<int32_t>(r.take(1)) % 8;
      strokeSetParam(ctx, &next);
    } else if (k < 235) {
      strokes(r, *batch);
      in.live = 0;
      if (strokeProc(ctx, &in, &ev) != 0 || ev == nullptr) __builtin_trap();
    } else if (k < 250) {
      strokes(r, *batch);
      uint32_t code = 0;
      strokeDetect(ctx, batch.get(), &code);
    } else {
      /* A stored buffer of any content. */
      for (size_t i = 0; i < sizeof g_model && r.n; ++i) reinterpret_cast<uint8_t *>(&g_model)[i] = static_cast<uint8_t>(r.take(1));
      strokeSetModelBuffer(ctx, &buffer);
    }
  }
  strokeDeInit(ctx);
  return 0;
}
