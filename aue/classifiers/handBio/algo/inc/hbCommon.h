/* Common hand processing: turns a run of raw frames into the fingers of a hand laid flat on
 * the screen (stillness, finger bands across the rows, tip and base along the columns,
 * accumulation, spline-resampled and normalised column profiles), and compares two such
 * descriptions. The enrolment and unlock components embed the hand state at the head of
 * their contexts.
 *
 * Image axes: R x N samples, sample (row r, column c) at index c * R + r. Rows run across the
 * fingers, columns along them, tips toward column 0.
 *
 * No allocation: the arrays live in one block of working memory that the caller gives
 * HB_Initialize. Not thread-safe; the engine thread is the only caller. */
#ifndef HB_COMMON_H
#define HB_COMMON_H

#include <stdint.h>

#include "aueHandBioTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HB_MAX_FINGERS 3u

/* Finger band of the current frame: rows it spans, tip and base columns. */
typedef struct HbFingerBand {
  uint16_t firstRow;
  uint16_t lastRow;
  uint16_t tipCol;
  uint16_t baseCol;
} HbFingerBand;

/* One finger's sums over the frames of a capture. */
typedef struct HbFingerAccum {
  int32_t *columnProfile; /* N values: samples above the node threshold, per column */
  uint16_t tipSum;
  uint16_t baseSum;
} HbFingerAccum;

/* One finger's feature: L values, meaningful between the tip and base positions (x 8). */
typedef struct HbFingerFeature {
  float *feature;
  uint16_t tipPos8;
  uint16_t basePos8;
} HbFingerFeature;

typedef struct HbState {
  uint16_t rows; /* R */
  uint16_t cols; /* N */
  uint32_t param206;
  uint32_t nodePitch;
  int16_t nodeThreshold; /* T */
  int16_t *prevFrame;    /* R x N */
  int32_t minEnergy;
  int32_t maxMotion;
  uint32_t stillFrames;      /* consecutive frames that passed the energy and motion tests */
  uint8_t stillFramesNeeded;
  uint8_t accumFrames;       /* of the capture in progress */
  uint8_t framesPerCapture;
  uint8_t failures;          /* failed frames since the capture started */
  int32_t *projection;       /* max(R, N): row projection, then a band's column sums */
  uint16_t *peaks;
  uint16_t *valleys;
  uint16_t expectedLen[HB_MAX_FINGERS]; /* columns */
  HbFingerBand bands[HB_MAX_FINGERS];
  uint16_t featureLen;       /* L = 8N - 7 */
  uint32_t profileSize;      /* written by the enrolment and unlock components */
  uint8_t numBands;          /* of the current frame */
  uint8_t numFingers;        /* of the capture: the band count of its first frame */
  HbFingerAccum accum[HB_MAX_FINGERS];
  HbFingerFeature features[HB_MAX_FINGERS];
  uint16_t maxShift;         /* x 8 */
  float matchThreshold;
} HbState;

/* 0, or 1 when the parameters cannot work: a zero dimension, id 0x206, pitch, frame rate,
 * still or accumulation time; a threshold, minimum energy or maximum motion that is not
 * positive; a still or capture frame count outside 1..255; more than
 * AUE_HB_EVENT_MAX_SAMPLES nodes. */
uint8_t HB_Create(HbState *state, const HbParams *params);
/* Bytes of working memory: 12L + 6 max(R, N) + (12 + 2R) N. */
uint32_t HB_GetMemReq(const HbState *state);
/* Lays the working memory out (4-byte aligned, HB_GetMemReq bytes) and computes the expected
 * finger lengths and the maximum shift. 0. */
uint8_t HB_Initialize(HbState *state, void *memory);
void HB_Release(void);
/* A new capture: clears the previous frame, the still frames, the accumulated frames and the
 * failures. */
void HB_Reset(HbState *state);
/* One frame of R x N samples; HB_STATUS_FEATURES_READY (0) to HB_STATUS_ACCUMULATING
 * (6). */
uint8_t HB_ProcessFrm(HbState *state, const int16_t *frame);
/* Finger bands of one frame (into state->bands); 0, or status 3 or 4. */
uint8_t HB_SegmentFinger(HbState *state, const int16_t *frame, uint8_t *numBands);
/* Smallest average distance of a's fingers to b's over the shifts around their mean tip
 * offset; the largest float when a has more fingers than b, or none. */
float HB_GetSm(uint16_t *bestShift, uint16_t maxShift, uint8_t countA, const HbFingerFeature *a,
               uint8_t countB, const HbFingerFeature *b);
/* Bytes of one finger in a stored profile: 4 + 4L. */
uint32_t HB_GetProfileSize(const HbState *state);
/* Quick hand test on a frame laid out row after row (rows x columns): 1 when it has enough
 * energy and 2 to 4 column peaks without an early fall or a deep valley. */
uint8_t HB_DetectHand(const int16_t *frame, uint16_t columns, uint16_t rows, uint32_t unused,
                      int32_t minEnergy, int32_t *work);

#ifdef __cplusplus
}
#endif

#endif /* HB_COMMON_H */
