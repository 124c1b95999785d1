/* Threshold detection: labels the frame's Q4 delta plane, proposes split hypotheses, marks the
 * touch candidates of each and looks for stylus peaks. Thresholds are Q4 unless stated. */
#ifndef VEXA_OPTTHRESH_H
#define VEXA_OPTTHRESH_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_OPTTHRESH_MAX_STYLUS 4

typedef struct vexa_mlev_state vexa_mlev_state;
typedef struct vexa_gmm_internal_obj vexa_gmm_internal_obj;
typedef struct vexa_multhype_record vexa_multhype_record;

typedef struct vexa_stylus_candidate {
  int32_t classIdx;             /* 0-based */
  int32_t peakValue;
  int32_t level;
  int32_t sumSignalCoarse;
  int32_t peakCol;
  int32_t peakRow;
} vexa_stylus_candidate;

typedef struct vexa_optThresh_state {
  int32_t levelClassCount[16];
  int32_t hypothesesBuilt;
  int32_t levels[16];
  int32_t baseThreshold;        /* overwritten each frame from the charger-noise handler */
  int32_t touchThreshold;
  uint8_t stylusEnabled;
  int32_t stylusMinPeak;
  int32_t stylusBaseThreshold;
  int32_t peakThreshold;
  int32_t signalThreshold;      /* counts */
  int32_t waterSignalThreshold; /* counts */
  int32_t waterPeakThreshold;
  int32_t effTouchThreshold, effStylusMinPeak, effPeakThreshold, effSignalThreshold;
  int32_t reportedLevel;
  uint8_t *levelCountMap;       /* the context's label map */
  int32_t longestRun[3];
  int32_t cols, rows;
  int32_t rowPitchQ4, colPitchQ4;
  int32_t areaCheck;
  int32_t stylusCount;
  vexa_stylus_candidate stylusCandidates[VEXA_OPTTHRESH_MAX_STYLUS];
} vexa_optThresh_state;

/* The per-frame summary handed to detection. */
typedef struct vexa_optThresh_frame_summary {
  int32_t category;
  int32_t *plane;
  int32_t max;
} vexa_optThresh_frame_summary;

int32_t vexa_optThresh_ml_create(vexa_optThresh_state *state, uint8_t *levelCountMap, int32_t cols,
                                 int32_t rows, const vexa_config *config, const vexa_cfg_mlp *mlp);
int32_t vexa_optThresh_ml_destroy(vexa_optThresh_state *state);
int32_t vexa_optThresh_ml_reset(vexa_optThresh_state *state, const vexa_cfg_detection *group300,
                                const vexa_cfg_palm *groupD00);
int32_t vexa_optThresh_ml_process(vexa_optThresh_state *state, vexa_multhype_record *hypotheses,
                                  int32_t *image, int32_t max, float scale, vexa_mlev_state *mlev,
                                  vexa_gmm_internal_obj *classifier, int32_t *reportedCount,
                                  int32_t *stylusCount, int32_t *reportedLevel, uint8_t *fatFinger,
                                  const vexa_optThresh_frame_summary *summary,
                                  int32_t noiseCategory, int32_t noiseValue, uint8_t fastMotion,
                                  int32_t water, const void *unused, const vexa_cfg_mlp *mlp);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_OPTTHRESH_H */
