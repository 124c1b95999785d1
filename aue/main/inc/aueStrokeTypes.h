/* Records of the stroke user case that the client exchanges with the engine: the strokes of
 * a gesture (detection data, training samples, touch-to-wake batches) and the stroke event.
 * All fields little-endian. */
#ifndef AUE_STROKE_TYPES_H
#define AUE_STROKE_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AUE_STROKE_MAX_STROKES 15u
#define AUE_STROKE_MAX_POINTS 360u

/* Gesture codes the engine itself reads or writes. */
#define AUE_GESTURE_DOUBLE_TAP 0x101u
#define AUE_GESTURE_NONE 0xFFFFu

/* The strokes of one gesture in display pixels: 2,944 bytes. */
typedef struct AueStrokeData {
  uint32_t numStrokes;                          /* at most 15 */
  uint32_t numPoints[AUE_STROKE_MAX_STROKES];   /* points per stroke */
  int32_t points[AUE_STROKE_MAX_POINTS][2];     /* {x, y}, strokes one after another; 360 in all */
} AueStrokeData;

/* The payload of a stroke event: 2,948 bytes. */
typedef struct AueStrokeEvent {
  uint32_t gestureCode;
  AueStrokeData strokes;
} AueStrokeEvent;

/* Training data of AUE_UcAddSymbol: the sample count, then that many AueStrokeData, one per
 * drawing of the gesture. */
typedef struct AueStrokeTrainingData {
  uint32_t numSamples;
  AueStrokeData samples[1]; /* numSamples records */
} AueStrokeTrainingData;

#define AUE_STROKE_DATA_SIZE 2944u
#define AUE_STROKE_EVENT_SIZE 2948u
#define AUE_STROKE_TRAINING_HEADER_SIZE 4u

#ifdef __cplusplus
}
static_assert(sizeof(AueStrokeData) == AUE_STROKE_DATA_SIZE, "AueStrokeData is 2,944 bytes");
static_assert(offsetof(AueStrokeData, numPoints) == 4 && offsetof(AueStrokeData, points) == 64,
              "AueStrokeData layout");
static_assert(sizeof(AueStrokeEvent) == AUE_STROKE_EVENT_SIZE, "AueStrokeEvent is 2,948 bytes");
static_assert(offsetof(AueStrokeEvent, strokes) == 4, "strokes follow the gesture code");
static_assert(offsetof(AueStrokeTrainingData, samples) == AUE_STROKE_TRAINING_HEADER_SIZE,
              "samples follow the count");
#endif

#endif /* AUE_STROKE_TYPES_H */
