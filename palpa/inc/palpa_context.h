/* Palpa's context block and its per-frame stages: threshold at the highest saddle, blob search
 * with a label-equivalence table, blob features and the finger test, greedy finger tracking,
 * smoothing, display scaling and the baseline update. Positions inside the detector are in
 * 1/128 of a node (a centroid of 3.5 rows is 448). */
#ifndef PALPA_CONTEXT_H
#define PALPA_CONTEXT_H

#include <stdint.h>

#include "palpa.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PALPA_MAX_LABELS 24u
#define PALPA_MAX_CLASSES 10u
/* Frame counters stop here: they advance only while value >> 3 is at most 374. */
#define PALPA_COUNTER_LIMIT 3000u
#define PALPA_EMPTY_ID 0xFFFFu

/* Squared distances in (1/128 node)^2: 286,720 is 17.5 squared nodes. */
#define PALPA_TRACK_GATE 286720u
#define PALPA_TRACK_GATE_HIGH 286720u
#define PALPA_TRACK_WIDEN1 202500u
#define PALPA_TRACK_WIDEN2 200000u

/* Finger tracking across frames; one entry per finger. Signal sums are kept in 32 bits so
 * that a large blob cannot wrap below the minimum signal or the moving-finger floor; the
 * output record keeps their low 16 bits. */
typedef struct palpa_finger_info {
  uint16_t prevIds[PALPA_MAX_FINGERS]; /* PALPA_EMPTY_ID when empty */
  int16_t prevRows[PALPA_MAX_FINGERS]; /* smoothed positions of the previous frame */
  int16_t prevCols[PALPA_MAX_FINGERS];
  int16_t rowVel[PALPA_MAX_FINGERS];
  int16_t colVel[PALPA_MAX_FINGERS];
  int32_t prevSignals[PALPA_MAX_FINGERS];
  int16_t curIds[PALPA_MAX_FINGERS];
  int16_t curRows[PALPA_MAX_FINGERS]; /* after scaling: display Y */
  int16_t curCols[PALPA_MAX_FINGERS]; /* after scaling: display X */
  int32_t curSignals[PALPA_MAX_FINGERS];
  int16_t curPeaks[PALPA_MAX_FINGERS];
  uint16_t curNodes[PALPA_MAX_FINGERS];
  uint32_t gate;     /* mode 0 and 1 */
  uint32_t gateHigh; /* modes above 1 */
  uint32_t widen1;   /* added to the gate, with widen2, while fingers move */
  uint32_t widen2;
  uint8_t prevCount;
  uint8_t movingCount; /* moving fingers of the previous frame */
} palpa_finger_info;

/* The handle: this header, then the buffers it points at (baseline, delta, work image, label
 * map, output record), each aligned to 8 bytes. N = (rows + extraRows) x cols samples,
 * M = rows x cols sensor nodes. */
typedef struct palpa_context {
  int16_t *baseline;     /* N samples */
  int16_t *delta;        /* N samples: frame - baseline, left unthresholded */
  palpa_output *output;
  uint8_t *labels;       /* M labels, 0 = no blob */
  int16_t *work;         /* M samples: the thresholded delta that the blob stages read */
  palpa_config config;
  palpa_finger_info fingers;
  uint16_t labelCount;   /* of the last blob search */
  uint16_t fingerCount;  /* of the current frame */
  uint16_t prevFingerCount;
  uint16_t framesWithFingers;
  uint16_t framesWithoutFingers;
} palpa_context;

/* Per-class accumulators of the feature extraction (class k: representative label k + 1). */
typedef struct palpa_blob_class {
  int32_t signal;
  int64_t rowMoment; /* sum of (v x row) >> 1 */
  int64_t colMoment;
  int16_t peak;
  uint16_t nodes;
} palpa_blob_class;

int16_t palpa_init_internal(palpa_context *context);
void palpa_detect(palpa_context *context, const int16_t *delta, palpa_output *output);
void baseline_update(palpa_context *context);

void palpa_Find_Max_Min(const int16_t *image, uint16_t count, int16_t *max, int16_t *min, uint16_t *maxIndex,
                        uint16_t *minIndex);
int16_t find_threshold(const int16_t *image, uint8_t rows, uint8_t cols, uint16_t limit, int16_t defaultThreshold);
void palpa_image_thd(int16_t *out, const int16_t *in, uint16_t count, int16_t threshold);
uint8_t palpa_Blob_Search(const int16_t *image, uint8_t *labels, uint8_t rows, uint8_t cols, uint8_t *table,
                          int16_t threshold, uint8_t eightConnected);
uint8_t palpa_matchblobs(const uint8_t *neighbours, uint8_t count, uint8_t nextLabel, uint8_t *table);
/* peakFloorAndMinimumSignal points at the peak floor, followed by the minimum blob signal. */
uint8_t palpa_extract_blob_features(const int16_t *image, const uint8_t *labels, const uint8_t *table,
                                    palpa_finger_info *fingerInfo, const uint16_t *peakFloorAndMinimumSignal,
                                    uint8_t labelCount, uint8_t maximum, uint16_t rows, uint16_t cols);
void palpa_calc_centroid(int16_t *row, int16_t *col, int32_t sum, int64_t rowMoment, int64_t columnMoment);
uint8_t palpa_Finger_Tracking(palpa_finger_info *fingerInfo, uint8_t count, uint8_t mode);
void palpa_sFingerInfoUpdate(palpa_finger_info *fingerInfo, uint8_t count);
void palpa_sFingerInfoUpdate_clear(palpa_finger_info *fingerInfo);
/* Positions of the current fingers from node units into display coordinates. */
void palpa_scale_positions(const palpa_config *config, palpa_finger_info *fingerInfo, uint8_t count);

uint8_t check_threshold_violation(const int16_t *samples, int16_t high, int16_t low, uint16_t count);
int16_t palpa_image_avg(const int16_t *samples, uint16_t count);
int32_t palpa_Sum(const int16_t *samples, uint16_t count);
void palpa_image_subtract(int16_t *out, const int16_t *a, const int16_t *b, uint16_t count);

#ifdef __cplusplus
}
#endif

#endif /* PALPA_CONTEXT_H */
