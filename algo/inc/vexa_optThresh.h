/* Threshold detection: labels the frame's Q4 delta at 16 levels, proposes the levels at which
 * the image splits into a stable number of blobs (split hypotheses), marks at most 20 touch
 * candidates per hypothesis, looks for faint 1 mm stylus peaks and raises a fat-finger flag.
 * Thresholds are Q4 (counts x 16) except the signal thresholds, which compare with the
 * labelling's sumSignal in counts. */
#ifndef VEXA_OPTTHRESH_H
#define VEXA_OPTTHRESH_H

#include <stdint.h>

#include "vexa_ccomponent_mlev.h"
#include "vexa_config.h"
#include "vexa_gmm.h"
#include "vexa_multhype.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_OPTTHRESH_MAX_STYLUS 4
#define VEXA_OPTTHRESH_MAX_CANDIDATES 20

/* Results besides 0 and the labelling's codes. */
#define VEXA_OPTTHRESH_NOT_RUN (-101)
#define VEXA_OPTTHRESH_FAT_FINGER (-103)

typedef struct vexa_stylus_candidate {
  int32_t classIdx;         /* 0-based */
  int32_t peakValue;
  int32_t level;
  int32_t sumSignalCoarse;
  int32_t peakCol, peakRow;
} vexa_stylus_candidate;

typedef struct vexa_optThresh_state {
  int32_t levelClassCount[VEXA_MLEV_LEVELS];
  int32_t hypothesesBuilt;  /* 0 until this frame's search has run, then 16 */
  int32_t levels[VEXA_MLEV_LEVELS];
  int32_t baseThreshold;
  int32_t touchThreshold;   /* smallest frame maximum that is searched */
  uint8_t stylusEnabled;
  int32_t stylusMinPeak;
  int32_t stylusBaseThreshold;
  int32_t peakThreshold;
  int32_t signalThreshold;
  int32_t waterSignalThreshold;
  int32_t waterPeakThreshold;
  int32_t effTouchThreshold, effStylusMinPeak, effPeakThreshold, effSignalThreshold;
  int32_t reportedLevel;
  uint8_t *levelCountMap;   /* owned by the context */
  int32_t longestRun[3];     /* the search's longest run: length, class count, levels */
  int32_t cols, rows;
  int32_t rowPitchQ4, colPitchQ4; /* 1/16 mm */
  int32_t areaCheck;        /* > 0: fat-finger area test on */
  int32_t stylusCount;
  vexa_stylus_candidate stylusCandidates[VEXA_OPTTHRESH_MAX_STYLUS];
} vexa_optThresh_state;

/* What the touch pipeline knows of the frame. */
typedef struct vexa_optThresh_frame_summary {
  int32_t category;
  int32_t *plane;
  int32_t max;
} vexa_optThresh_frame_summary;

/* Counts (not Q4) added to the thresholds while a touch moves fast. */
extern int32_t vexa_optThresh_fastMovingAddition;
/* 1: label 8-connected. */
extern uint8_t vexa_optThresh_use8Connectivity;

int32_t vexa_optThresh_ml_create(vexa_optThresh_state *state, uint8_t *levelCountMap, int32_t cols,
                                 int32_t rows, const vexa_config *config, const vexa_cfg_mlp *mlp);
int32_t vexa_optThresh_ml_destroy(vexa_optThresh_state *state);
int32_t vexa_optThresh_ml_reset(vexa_optThresh_state *state, const vexa_cfg_detection *detection,
                                const vexa_cfg_palm *palm);
int32_t vexa_optThresh_ml_process(vexa_optThresh_state *state, vexa_multhype_record *hypotheses,
                                  int32_t *image, int32_t max, float scale, vexa_mlev_state *mlev,
                                  vexa_gmm_internal_obj *classifier, int32_t *reportedCount,
                                  int32_t *stylusCount, int32_t *reportedLevel, uint8_t *fatFinger,
                                  const vexa_optThresh_frame_summary *summary, int32_t category,
                                  int32_t noise, uint8_t fastMotion, int32_t water,
                                  const void *unused, const vexa_cfg_mlp *mlp);
/* The labelling step alone; VEXA_OPTTHRESH_NOT_RUN when the frame is too weak. */
int32_t vexa_optThresh_ml(vexa_optThresh_state *state, const int32_t *image, int32_t max,
                          vexa_mlev_state *mlev, const vexa_optThresh_frame_summary *summary,
                          int32_t noise);
/* The hypothesis search; the threshold of level 0, or the base threshold when no run could be
 * recorded. */
int32_t vexa_oppThresh_FixedNoiseLevel(vexa_optThresh_state *state, vexa_mlev_state *mlev,
                                       vexa_multhype_record *hypotheses);
int32_t vexa_optThresh_AreaFFRejection(const void *unused1, const void *unused2,
                                       const vexa_mlev_state *mlev);
int32_t vexa_optThresh_ReduceNIDs(const void *unused, int32_t count, int32_t limit, int32_t level,
                                  vexa_mlev_state *mlev);
int32_t vexa_optThresh_find1mmStylus(vexa_optThresh_state *state, vexa_mlev_state *mlev);
int32_t vexa_optThresh_doublePeaks(vexa_optThresh_state *state, const int32_t *image,
                                   int32_t levelLimit, vexa_mlev_state *mlev);
int32_t vexa_optThresh_fatFingerStability(vexa_optThresh_state *state, int32_t *image,
                                          vexa_mlev_state *mlev);
void vexa_optThresh_ml_use8DirCC(void);
int32_t vexa_optThreshInitShapeAnalysis(void);
int32_t vexa_optThres_getFastMovingAddition(void);
void vexa_optThres_setFastMovingAddition(int32_t value);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_OPTTHRESH_H */
