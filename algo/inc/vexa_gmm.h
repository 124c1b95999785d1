/* Finger-count classifier: scores every multi-peak blob of the lowest labelling level as 1..4
 * fingers and leaves a table of class probabilities per blob. */
#ifndef VEXA_GMM_H
#define VEXA_GMM_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_GMM_MAX_BLOBS 20
#define VEXA_GMM_CLASSES 4
/* vexa_gmm_process flags */
#define VEXA_GMM_CLEAR 1u

/* Capacity of one blob's box. */
#define VEXA_GMM_MAX_BOX 150
#define VEXA_GMM_MAX_MAXIMA 5
/* The feature vector: height, width and the N x N resampled blob, N at most 7. */
#define VEXA_GMM_FEATURES 51
#define VEXA_GMM_MAX_GRID 7
/* Tracked blobs vote from frame 30 on, and stop counting frames after 1,000. */
#define VEXA_GMM_FREEZE_FRAMES 30
#define VEXA_GMM_MAX_TRACKED 1000

typedef struct vexa_mlev_state vexa_mlev_state;

/* History status */
#define VEXA_GMM_HISTORY_FREE 0u
#define VEXA_GMM_HISTORY_CARRIED 1u
#define VEXA_GMM_HISTORY_REFRESHED 2u

typedef struct vexa_gmm_blob_properties {
  float centroidRow, centroidCol; /* absolute node rows and columns */
  uint32_t maximaCount;
  uint32_t height, width;
  uint32_t pixelCount;
  int32_t maximum;
} vexa_gmm_blob_properties;

/* One tracked blob; the same record carries the current blob's properties. */
typedef struct vexa_gmm_history_entry {
  uint32_t status;
  vexa_gmm_blob_properties props;
  float stored[VEXA_GMM_CLASSES];
  uint32_t framesTracked;
  uint32_t votes[VEXA_GMM_CLASSES];
} vexa_gmm_history_entry;

typedef struct vexa_gmm_internal_obj {
  /* derived configuration */
  uint32_t gridSide, maxOneFingerHeight, maxOneFingerWidth;
  uint32_t components[4];
  uint32_t maxBlobs, historyDistance, historyMaxChange, historyCountChange;
  uint32_t featureLength, groups, remainder;
  uint32_t scoredCount;
  uint32_t heights[VEXA_GMM_MAX_BLOBS], widths[VEXA_GMM_MAX_BLOBS];
  uint32_t topRows[VEXA_GMM_MAX_BLOBS], leftCols[VEXA_GMM_MAX_BLOBS];
  uint32_t hypCounts[VEXA_GMM_MAX_BLOBS];
  /* row pointers into one allocation */
  uint32_t *fingerCounts[VEXA_GMM_MAX_BLOBS];
  uint32_t maximaCounts[VEXA_GMM_MAX_BLOBS];
  uint8_t *maxima[VEXA_GMM_MAX_BLOBS];
  float *scores[VEXA_GMM_MAX_BLOBS];
  uint8_t *bestComponents[VEXA_GMM_MAX_BLOBS];
  uint8_t *labelMasks[VEXA_GMM_MAX_BLOBS];
  int32_t *values[VEXA_GMM_MAX_BLOBS];
  uint32_t *splitThresholds[VEXA_GMM_MAX_BLOBS];
} vexa_gmm_internal_obj;

int32_t vexa_gmm_internal_obj_mem_alloc(vexa_gmm_internal_obj *obj);
void vexa_gmm_internal_obj_mem_free(vexa_gmm_internal_obj *obj);
int32_t vexa_gmm_cfg_setup(const vexa_cfg_gmm *group, vexa_gmm_internal_obj *obj,
                           const vexa_cfg_mlp *mlp);
/* 1 after a classification, 0 when cleared or disabled, -1 when the blobs cannot be boxed. */
int32_t vexa_gmm_process(vexa_mlev_state *mlev, vexa_gmm_internal_obj *obj, int32_t *image,
                         int32_t *levels, uint32_t unused, uint32_t flags, const vexa_cfg_mlp *mlp);
/* 1 after a completed classification this frame, else 0. */
uint8_t vexa_gmm_procStatus(void);
/* The likelihood table: 20 rows of 4 probabilities (1, 2, 3, 4 fingers). */
float *vexa_gmm_likelihoods(void);
void vexa_gmm_cfg_memfree(void);

/* The classifier runs only while this is 1. */
extern uint8_t vexa_bGMM_RTEnable;

/* The steps of a classification. */
int32_t vexa_gmm_fill_up_internal_obj(const vexa_mlev_state *mlev, const int32_t *image,
                                      vexa_gmm_internal_obj *obj, int32_t level);
int32_t vexa_gmm_pick_hyp(const vexa_mlev_state *mlev, vexa_gmm_internal_obj *obj, int32_t level,
                          vexa_gmm_history_entry *area, uint32_t threshold, float *likelihoods,
                          const vexa_cfg_mlp *mlp);
/* Properties and strong maxima ((row, column) pairs) of one box; the result is the number of
 * maxima, at most 5. */
uint32_t vexa_gmm_calcBasicProperties(const int32_t *values, uint32_t height, uint32_t width,
                                      uint8_t *maxima, uint32_t topRow, uint32_t leftCol,
                                      vexa_gmm_history_entry *props, uint32_t *valley);
void vexa_gmm_sortMaxPoints(const int32_t *values, uint32_t height, uint32_t width,
                            uint8_t *maxima, uint32_t count);
/* flags bit 0: the 1-finger class may be scored. 0 with the four scores filled; -1 when the
 * blob cannot be scored (a side outside 2..24, or no energy), scores untouched. */
#define VEXA_GMM_SCORE_ONE_FINGER 1u
int32_t vexa_gmm_classifyFingerNum(const int32_t *values, uint32_t height, uint32_t width,
                                   uint32_t flags, float *scores, uint8_t *components,
                                   const vexa_gmm_internal_obj *obj);
/* The Q6 feature vector the mixtures score, for trainers too: height, width, then the box
 * resampled to gridSide x gridSide at unit energy; the entries past gridSide^2 + 2 are 0.
 * 0, or -1 when the box cannot be resampled or has no energy. */
int32_t vexa_gmm_features(const int32_t *values, uint32_t height, uint32_t width,
                          uint32_t gridSide, int16_t *q);
float vexa_gmm_calcLogProb(const int16_t *feature, int16_t constant, const int16_t *mean,
                           const uint16_t *precision, uint32_t groups, uint32_t remainder);
int32_t vexa_gmm_lookIntoHistory(const vexa_gmm_history_entry *area,
                                 const vexa_gmm_history_entry *props,
                                 const vexa_gmm_internal_obj *obj, uint32_t unused);

/* The same steps as functions of their own. */
void vexa_gmm_sort_and_keep_track_of_idx(const float *values, int32_t count, int32_t *order);
int32_t vexa_gmm_historyTracked(const vexa_gmm_history_entry *entry,
                                const vexa_gmm_history_entry *props,
                                const vexa_gmm_internal_obj *obj);
void vexa_gmm_updateHistoryProperties(vexa_gmm_history_entry *entry,
                                      const vexa_gmm_history_entry *props);
/* Index of the new entry, or -1 when every slot is taken. */
int32_t vexa_gmm_insertHistoryNewEntry(vexa_gmm_history_entry *area,
                                       const vexa_gmm_history_entry *props);
void vexa_gmm_updateHistory(vexa_gmm_history_entry *area);
/* Flag byte 1 (bits 8..15) set: the limit is 120 below 1,936 and v / 16 above; else v / 8. */
int32_t vexa_gmm_pick_gmm_input_level(int32_t n, const int32_t *levels, int32_t v,
                                      uint32_t flags);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_GMM_H */
