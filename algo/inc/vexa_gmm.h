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

typedef struct vexa_mlev_state vexa_mlev_state;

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

#ifdef __cplusplus
}
#endif

#endif /* VEXA_GMM_H */
