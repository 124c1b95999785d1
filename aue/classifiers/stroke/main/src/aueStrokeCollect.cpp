/* The stroke collector (aueStrokeCollect.h). */
#include "aueStrokeCollect.h"

#include <climits>
#include <cstring>

#include "EngineNumeric.h"
#include "MMDebug.h"
#include "MMMalloc.h"
#include "aueInf.h"
#include "aueStrokePreProc.h"

namespace {

/* fps x ms / 1000, truncated toward zero, kept within i32 for configured extremes. */
int32_t frames_of(int32_t fps, int32_t ms) {
  // The product is formed in 64 bits because two 32-bit factors can exceed i32 before the
  // division. At 60 fps, 25 ms is 1500 / 1000, which gives 1 frame.
  const int64_t v = static_cast<int64_t>(fps) * ms / 1000;
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Parameters count input frames, while pre-processed strokes count output points; this converts
// the first into the second when upsampling is on. Doubling 1,500,000,000 would give
// 3,000,000,000, so the result stops at INT32_MAX.
int32_t doubled_if(uint8_t upsample, int32_t v) {
  const int64_t d = upsample ? 2 * static_cast<int64_t>(v) : v;
  return d > INT32_MAX ? INT32_MAX : static_cast<int32_t>(d);
}

// Runs at the start of the Proc call that follows an ended or aborted gesture, not when the
// gesture ends, so the output stays readable between the two calls. The parameters are kept.
void start_gesture(AueStrokeCollectContext *c) {
  c->state = AUE_STROKE_COLLECT_IDLE;
  c->multiTouch = 0;
  c->gapFrames = 0;
  c->merges = 0;
  c->strokeIndex = 0;
  c->strokeSamples = 0;
  c->gestureSamples = 0;
  c->outputPoints = 0;
  std::memset(c->samples, 0, sizeof c->samples);
  std::memset(c->rawPoints, 0, sizeof c->rawPoints);
  std::memset(&c->output, 0, sizeof c->output);
}

// Only the state changes here. The buffers and counters keep their old contents until the next
// Proc call resets them, and the caller's event pointer is not written.
uint32_t abort_gesture(AueStrokeCollectContext *c) {
  c->state = AUE_STROKE_COLLECT_ABORTED;
  return c->state;
}

// The event is a pointer into the context, not a copy: the context keeps ownership, and the next
// Proc call clears the data. A caller that needs it longer must copy it first.
uint32_t finish(AueStrokeCollectContext *c, uint8_t state, AueStrokeEvent **ppEvent) {
  c->state = state;
  *ppEvent = &c->output;
  return state;
}

/* The sample limit is checked before a sample is added, so a gesture of exactly max samples
 * frames with touch can still end normally. false: the gesture is aborted. */
bool add_sample(AueStrokeCollectContext *c, const int32_t point[2], const AueStrokeSample *sample) {
  const int32_t max = c->params.maxSamples;
  // The limit covers the whole gesture, while the arrays are indexed by the current stroke's
  // count. That count never exceeds gestureSamples, so the index stays below max as well. With max
  // = 3, three samples are stored and the fourth is refused.
  if (static_cast<int64_t>(c->gestureSamples) >= max) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Collect_Proc - Aborting! More samples in gesture(%d) than max allowed(%d)",
           max + 1, max);
    return false;
  }
  c->rawPoints[c->strokeSamples][0] = point[0];
  c->rawPoints[c->strokeSamples][1] = point[1];
  // Without a sample record the slot keeps the zeros written when the stroke was set up, so
  // pre-processing counts no frequency shift for that frame.
  if (sample) c->samples[c->strokeSamples] = *sample;
  ++c->strokeSamples;
  ++c->gestureSamples;
  return true;
}

// Spread is the variance of x plus the variance of y, in squared coordinate units.
struct Tap {
  int64_t meanX, meanY, spread;
};

/* Centre and spread of a stroke's output points, with truncating integer division. */
Tap tap_of(const int32_t (*pts)[2], int64_t n) {
  int64_t sx = 0, sy = 0, sx2 = 0, sy2 = 0;
  for (int64_t i = 0; i < n; ++i) {
    sx += pts[i][0];
    sy += pts[i][1];
    sx2 += static_cast<int64_t>(pts[i][0]) * pts[i][0];
    sy2 += static_cast<int64_t>(pts[i][1]) * pts[i][1];
  }
  // Computes the sum of squares minus the squared sum over n, per axis, then divides by n; n must
  // be at least 1, which double_tap checks. For (0,0) and (4,0): sx = 4, sx2 = 16, so the mean is
  // 2 and the spread is (16 - 16 / 2) / 2 = 4.
  return {sx / n, sy / n, (sx2 + sy2 - sx * sx / n - sy * sy / n) / n};
}

/* Both strokes are taps (each within the point limit, compact) with centres close enough. */
bool double_tap(const AueStrokeCollectContext *c) {
  const int64_t limit = doubled_if(c->params.upsample, c->params.tapMaxPoints);
  const AueStrokeData &d = c->output.strokes;
  const int64_t n0 = d.numPoints[0], n1 = d.numPoints[1];
  if (n0 < 1 || n1 < 1 || n0 > limit || n1 > limit) return false;
  // Strokes lie back to back in the output, so the second one begins right after the n0 points of
  // the first.
  const Tap a = tap_of(&d.points[0], n0), b = tap_of(&d.points[n0], n1);
  if (a.spread > AUE_STROKE_TAP_MAX_SPREAD || b.spread > AUE_STROKE_TAP_MAX_SPREAD) return false;
  const int64_t dx = a.meanX - b.meanX, dy = a.meanY - b.meanY;
  const float r = c->params.tapMaxDistance;
  const int64_t maxDist2 = CgeTruncToInt(static_cast<double>(r * r));
  // Squared distances are compared, which needs no square root. A distance equal to the limit
  // passes: dx = 3, dy = 4 gives 25, accepted for a tapMaxDistance of 5.
  return dx * dx + dy * dy <= maxDist2;
}

/* The finger lifted: end the stroke in progress. */
uint32_t end_stroke(AueStrokeCollectContext *c, AueStrokeEvent **ppEvent) {
  const AueStrokeCollectParams &p = c->params;
  // The flag may come from any earlier frame of the gesture, since only start_gesture clears it.
  // It is acted on at the lift, so samples go on being collected until then.
  if (c->multiTouch) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Collect_Proc - Aborting! Stroke contains multiple finger touch ");
    return abort_gesture(c);
  }
  AueStrokeData &d = c->output.strokes;
  const int64_t n = c->strokeSamples;
  /* Parameters changed in the middle of a gesture (upsampling switched on) could make this
   * stroke's points overrun the output: such a stroke is dropped. */
  const int64_t most = p.upsample ? 2 * n - 1 : n;
  int32_t count = 0;
  // The order of the tests matters: room must be proven before pre-processing writes to the
  // output, and count means something only after it succeeded. With upsampling and minStrokePoints
  // = 10 the threshold is 20, so 10 valid samples (19 points) are dropped and 11 (21 points) pass.
  if (c->outputPoints + most > AUE_STROKE_MAX_POINTS ||
      Aue_Stroke_Pre_Processing(c->rawPoints, static_cast<int32_t>(n), c->samples, &p, &d.points[c->outputPoints],
                                &count) != 0 ||
      count < doubled_if(p.upsample, p.minStrokePoints)) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Collect_Proc - Aborting! Drop incomplete Stroke ");
    return abort_gesture(c);
  }
  d.numPoints[c->strokeIndex] = static_cast<uint32_t>(count);
  c->outputPoints += static_cast<uint32_t>(count);

  // Tested before the stroke maximum, so with maxStrokes = 2 a pair of taps is reported as a
  // double tap and not as a plain completed gesture.
  if (c->strokeIndex == 1 && double_tap(c)) {
    c->output.gestureCode = AUE_GESTURE_DOUBLE_TAP;
    d.numStrokes = 2;
    return finish(c, AUE_STROKE_COLLECT_DOUBLE_TAP, ppEvent);
  }
  /* At or past the last stroke: a smaller maximum set during the gesture ends it here. */
  if (static_cast<int64_t>(c->strokeIndex) >= static_cast<int64_t>(p.maxStrokes) - 1) {
    d.numStrokes = c->strokeIndex + 1;
    return finish(c, AUE_STROKE_COLLECT_COMPLETE, ppEvent);
  }
  // The lift frame itself is the first frame of the gap. With endGap = 3, the gesture completes on
  // the second empty frame after it.
  ++c->gapFrames;
  c->state = AUE_STROKE_COLLECT_BETWEEN_STROKES;
  return c->state;
}

}  // namespace

extern "C" {

// Converts times to frame counts but does not check ranges; Aue_Stroke_Collect_Set_Params does
// that. A refused configuration leaves *p untouched.
uint32_t Aue_Stroke_Collect_Derive_Params(const AueStrokeCollectConfig *cfg, AueStrokeCollectParams *p) {
  if (!cfg || !p) return AUE_NULL_ARG;
  /* The tap distance is a quotient of the block's values: without a divisor there is none. */
  if (cfg->tapDistanceDivisor == 0.0f) {
    MM_LOG(MM_LOG_ERROR, "strokeSetParam - Tap distance divisor must not be zero!");
    return AUE_NULL_ARG;
  }
  std::memset(p, 0, sizeof *p);
  p->upsample = cfg->upsample;
  p->maxStrokes = cfg->maxStrokes;
  p->maxSamples = frames_of(cfg->frameRate, cfg->gestureTimeMs);
  p->minStrokePoints = frames_of(cfg->frameRate, cfg->minStrokeTimeMs);
  p->endGap = frames_of(cfg->frameRate, cfg->endGapTimeMs);
  p->tapMaxPoints = frames_of(cfg->frameRate, cfg->tapTimeMs);
  p->tapMaxDistance = static_cast<float>(CgeTruncToInt(cfg->tapDistanceNumerator / cfg->tapDistanceDivisor));
  p->nPreprocFilterOrder = cfg->filterOrder;
  p->param107 = cfg->param107;
  p->maxMissingRatio = cfg->maxMissingRatio;
  p->maxFreqShiftRatio = cfg->maxFreqShiftRatio;
  return AUE_SUCCESS;
}

// All checks come before the copy, so a refused set leaves the previous parameters in force. The
// gesture state is not reset, which means a change can take effect in the middle of a gesture.
uint32_t Aue_Stroke_Collect_Set_Params(AueStrokeCollectContext *c, const AueStrokeCollectParams *p) {
  if (!c || !p) return AUE_NULL_ARG;
  if (p->maxStrokes > AUE_STROKE_COLLECT_MAX_STROKES) {
    MM_LOG(MM_LOG_ERROR, "strokeSetParam - Max strokes greater than allowed! Requested: %d, Max: %d", p->maxStrokes,
           AUE_STROKE_COLLECT_MAX_STROKES);
    return AUE_NULL_ARG;
  }
  if (p->maxStrokes < 1) {
    MM_LOG(MM_LOG_ERROR, "strokeSetParam - Max strokes less than allowed! Requested: %d, Min: %d", p->maxStrokes, 1);
    return AUE_NULL_ARG;
  }
  // The limit applies to the length after upsampling, so switching upsampling on halves the
  // largest maxSamples accepted.
  const int32_t length = doubled_if(p->upsample, p->maxSamples);
  if (length > AUE_STROKE_COLLECT_MAX_LENGTH) {
    MM_LOG(MM_LOG_ERROR, "strokeSetParam - Max stroke length greater than allowed! Requested: %d, Max: %d", length,
           AUE_STROKE_COLLECT_MAX_LENGTH);
    return AUE_NULL_ARG;
  }
  if (length < 1) {
    MM_LOG(MM_LOG_ERROR, "strokeSetParam - Max stroke length less than allowed! Requested: %d, Min: %d", length, 1);
    return AUE_NULL_ARG;
  }
  if (p->nPreprocFilterOrder < AUE_STROKE_FILTER_ORDER_MIN || p->nPreprocFilterOrder > AUE_STROKE_FILTER_ORDER_MAX) {
    MM_LOG(MM_LOG_ERROR, "strokeSetParam - Filter order outside the allowed range! Requested: %d, Range: %d to %d",
           p->nPreprocFilterOrder, AUE_STROKE_FILTER_ORDER_MIN, AUE_STROKE_FILTER_ORDER_MAX);
    return AUE_NULL_ARG;
  }
  c->params = *p;
  return AUE_SUCCESS;
}

// *ppCtx is written only on success. The caller then owns the context and releases it with
// Aue_Stroke_Collect_DeInit.
uint32_t Aue_Stroke_Collect_Init(const AueStrokeCollectParams *p, AueStrokeCollectContext **ppCtx) {
  if (!p || !ppCtx) return AUE_NULL_ARG;
  auto *c = static_cast<AueStrokeCollectContext *>(MM_MALLOC(sizeof(AueStrokeCollectContext)));
  if (!c) {
    MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Collect_Init - No memory to create stroke collect context");
    return AUE_NO_MEMORY;
  }
  std::memset(c, 0, sizeof *c);
  /* Zero limits would abort every frame: a refused set fails the creation. */
  const uint32_t r = Aue_Stroke_Collect_Set_Params(c, p);
  if (r != AUE_SUCCESS) {
    MM_FREE(c);
    return r;
  }
  *ppCtx = c;
  return AUE_SUCCESS;
}

uint32_t Aue_Stroke_Collect_DeInit(AueStrokeCollectContext **ppCtx) {
  if (!ppCtx) return AUE_NULL_ARG;
  // The caller's pointer is cleared afterwards, so a second call through it succeeds and frees
  // nothing.
  if (*ppCtx) MM_FREE(*ppCtx);
  *ppCtx = nullptr;
  return AUE_SUCCESS;
}

// Takes one frame per call and returns the collector's state. *ppEvent is set only when the result
// is COMPLETE or DOUBLE_TAP. A null input or null live record counts as a frame without touch.
uint32_t Aue_Stroke_Collect_Proc(AueStrokeCollectContext *c, const AueStrokeRunInput *in, AueStrokeEvent **ppEvent) {
  if (c->state == AUE_STROKE_COLLECT_ABORTED || c->state == AUE_STROKE_COLLECT_COMPLETE ||
      c->state == AUE_STROKE_COLLECT_DOUBLE_TAP)
    start_gesture(c);
  const AueStrokeLiveInput *live = in ? in->pLive : nullptr;
  const uint32_t touches = live ? live->numTouches : 0;
  int32_t point[2] = {0, 0};
  if (touches >= 1) {
    point[0] = live->points[0][0];
    point[1] = live->points[0][1];
  }
  // A first point at (0,0) counts as no touch, whatever numTouches says. This is decided before
  // any merge, so merging moves the point but never changes the decision.
  const bool touch = touches >= 1 && (point[0] != 0 || point[1] != 0);
  /* A new stroke starts on this frame: its merges count from this frame on. */
  if (c->state == AUE_STROKE_COLLECT_BETWEEN_STROKES && touch) c->merges = 0;
  if (touches == 2) {
    const int64_t dx = static_cast<int64_t>(live->points[0][0]) - live->points[1][0];
    const int64_t dy = static_cast<int64_t>(live->points[0][1]) - live->points[1][1];
    const int64_t d2 = dx * dx + dy * dy;
    // Two close peaks are taken as one finger and replaced by their midpoint. Once the stroke's
    // merge allowance is used up, even a close pair marks the gesture as multi-touch.
    if (d2 <= AUE_STROKE_MERGE_DIST2 && c->merges <= AUE_STROKE_MAX_MERGES) {
      MM_LOG(MM_LOG_ERROR, "Aue_Stroke_Collect_Multi_Touch_Proc - Peak merge triggered. PeakDist = %d, MaxTresh = %d",
             static_cast<int32_t>(d2), AUE_STROKE_MERGE_DIST2);
      point[0] = static_cast<int32_t>((static_cast<int64_t>(live->points[0][0]) + live->points[1][0]) >> 1);
      point[1] = static_cast<int32_t>((static_cast<int64_t>(live->points[0][1]) + live->points[1][1]) >> 1);
      ++c->merges;
    } else {
      c->multiTouch = 1;
    }
  }
  const AueStrokeSample *sample = in ? in->pSample : nullptr;

  switch (c->state) {
    case AUE_STROKE_COLLECT_IDLE:
      if (!touch) return c->state;
      if (!add_sample(c, point, sample)) return abort_gesture(c);
      c->state = AUE_STROKE_COLLECT_IN_STROKE;
      return c->state;
    case AUE_STROKE_COLLECT_IN_STROKE:
      if (touch) return add_sample(c, point, sample) ? c->state : abort_gesture(c);
      return end_stroke(c, ppEvent);
    case AUE_STROKE_COLLECT_BETWEEN_STROKES:
      if (!touch) {
        ++c->gapFrames;
        if (static_cast<int64_t>(c->gapFrames) >= c->params.endGap) {
          c->output.strokes.numStrokes = c->strokeIndex + 1;
          return finish(c, AUE_STROKE_COLLECT_COMPLETE, ppEvent);
        }
        return c->state;
      }
      // The index advances only when the next stroke begins, so during a gap strokeIndex + 1 is
      // the number of finished strokes. gestureSamples, outputPoints and multiTouch carry over
      // because they belong to the whole gesture.
      ++c->strokeIndex;
      c->gapFrames = 0;
      c->strokeSamples = 0;
      std::memset(c->samples, 0, sizeof c->samples);
      std::memset(c->rawPoints, 0, sizeof c->rawPoints);
      if (!add_sample(c, point, sample)) return abort_gesture(c);
      c->state = AUE_STROKE_COLLECT_IN_STROKE;
      return c->state;
    default:
      return c->state;
  }
}

}  // extern "C"
