/* The stroke collector: turns the live touch of successive frames into the strokes of one
 * gesture. Each finished stroke is pre-processed (aueStrokePreProc.h) into the collector's
 * output event; the collector decides when a gesture is complete, a double tap, or aborted.
 * All limits are counted in frames. Runs on AUE_MAIN only. */
#ifndef AUE_STROKE_COLLECT_H
#define AUE_STROKE_COLLECT_H

#include <stdint.h>

#include "aueCfg.h"
#include "aueStrokeTypes.h"
#include "aueUcAdapters.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUE_STROKE_COLLECT_MAX_STROKES 15
#define AUE_STROKE_COLLECT_MAX_LENGTH 360
#define AUE_STROKE_FILTER_ORDER_MIN 1
#define AUE_STROKE_FILTER_ORDER_MAX 10
/* Two touches at most this far apart (squared, 135 pixels) are one finger's peaks. */
#define AUE_STROKE_MERGE_DIST2 18225
#define AUE_STROKE_MAX_MERGES 2
/* Largest spread of a tap's points, in squared pixels. */
#define AUE_STROKE_TAP_MAX_SPREAD 149

/* States of the collector; 3, 4 and 5 last one frame. */
enum {
  AUE_STROKE_COLLECT_IDLE = 0,
  AUE_STROKE_COLLECT_IN_STROKE = 1,
  AUE_STROKE_COLLECT_BETWEEN_STROKES = 2,
  AUE_STROKE_COLLECT_ABORTED = 3,
  AUE_STROKE_COLLECT_COMPLETE = 4,
  AUE_STROKE_COLLECT_DOUBLE_TAP = 5
};

/* The collector's parameters, derived from the stroke-collection block of AueConfig. */
typedef struct AueStrokeCollectParams {
  uint8_t upsample;        /* pre-processing doubles point density; point limits double too */
  int32_t maxStrokes;      /* strokes per gesture */
  int32_t maxSamples;      /* frames with touch per gesture */
  int32_t minStrokePoints; /* pre-processed points a stroke needs */
  int32_t endGap;          /* frames without touch that end the gesture */
  int32_t tapMaxPoints;    /* a stroke of at most this many points can be a tap */
  float tapMaxDistance;    /* largest distance between two taps' centres, pixels */
  int32_t nPreprocFilterOrder;
  float param107;          /* not read */
  float maxMissingRatio;
  float maxFreqShiftRatio;
} AueStrokeCollectParams;

typedef struct AueStrokeCollectContext {
  uint8_t multiTouch;      /* a stroke of the gesture had two fingers that were not merged */
  uint32_t gapFrames;      /* frames without touch since the last lift, the lift included */
  uint32_t merges;         /* two-finger samples merged in the current stroke */
  uint32_t strokeIndex;    /* 0 to 14 */
  uint32_t strokeSamples;
  uint32_t gestureSamples;
  uint32_t outputPoints;   /* pre-processed points written to the output so far */
  uint8_t state;
  AueStrokeSample samples[AUE_STROKE_COLLECT_MAX_LENGTH];
  int32_t rawPoints[AUE_STROKE_COLLECT_MAX_LENGTH][2];
  AueStrokeEvent output;
  AueStrokeCollectParams params;
} AueStrokeCollectContext;

/* 0, or 2 when the block cannot give usable limits (a tap distance divisor of 0). */
uint32_t Aue_Stroke_Collect_Derive_Params(const AueStrokeCollectConfig *pConfig, AueStrokeCollectParams *pParams);
/* 0, or 2 (logged, nothing stored) for limits the collector does not support. */
uint32_t Aue_Stroke_Collect_Set_Params(AueStrokeCollectContext *pCtx, const AueStrokeCollectParams *pParams);
/* 0; 4 without memory; 2 when the parameters are refused (nothing is created). */
uint32_t Aue_Stroke_Collect_Init(const AueStrokeCollectParams *pParams, AueStrokeCollectContext **ppCtx);
uint32_t Aue_Stroke_Collect_DeInit(AueStrokeCollectContext **ppCtx);
/* One frame; the state after it. For 4 and 5 *ppEvent is the collector's output event. */
uint32_t Aue_Stroke_Collect_Proc(AueStrokeCollectContext *pCtx, const AueStrokeRunInput *pInput,
                                 AueStrokeEvent **ppEvent);

#ifdef __cplusplus
}
static_assert(sizeof(int32_t[AUE_STROKE_COLLECT_MAX_LENGTH][2]) == sizeof(AueStrokeData::points),
              "a stroke's raw points fit the event's point array");
#endif

#endif /* AUE_STROKE_COLLECT_H */
