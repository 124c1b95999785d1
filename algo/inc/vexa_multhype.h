/* Multiple hypotheses: the split hypotheses of a frame, their 13 touch ID maps and the choice
 * of the map to report. */
#ifndef VEXA_MULTHYPE_H
#define VEXA_MULTHYPE_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MULTHYPE_MAGIC 21194u
#define VEXA_MAX_HYPOTHESES 10
#define VEXA_MULTHYPE_MAPS 13
/* A selection that contradicts the touch count: the frame's output is marked dropped. */
#define VEXA_MULTHYPE_COUNT_CONTRADICTION 1234

/* Reasons for which threshold detection proposes a level (origin bits). */
#define VEXA_HYP_LONGEST_RUN 0x01
#define VEXA_HYP_NEAR_NOISE_LEVEL 0x04
#define VEXA_HYP_MERGE_BELOW 0x08
#define VEXA_HYP_NEW_BELOW 0x10
#define VEXA_HYP_WEAKER_BELOW 0x18
#define VEXA_HYP_REACHES_BOTTOM 0x40

typedef struct vexa_mlev_state vexa_mlev_state;

typedef struct vexa_hypothesis {
  int32_t level;
  int32_t levelThr;
  int32_t splitCount;
  int32_t splitAux;
  int32_t nClasses;
  int32_t nSelected;            /* touch candidates at the level, written by detection */
  int16_t origin;
  int32_t upperThr;
  int32_t nTracked;
  uint8_t holdFlag;
  int32_t prevQuality[VEXA_MAX_TOUCH_IDS];
  int32_t prevSize[VEXA_MAX_TOUCH_IDS];
  int32_t prevPeak[VEXA_MAX_TOUCH_IDS];
} vexa_hypothesis;

typedef struct vexa_multhype_record {
  uint16_t magic;
  uint32_t nHyp;
  vexa_hypothesis hyp[VEXA_MAX_HYPOTHESES];
  int32_t levelBand;            /* 0x1400 */
  int32_t lowThrLimit;          /* 0x1401 */
  uint32_t nProcessed;
  vexa_touch_idmap maps[VEXA_MULTHYPE_MAPS];
  vexa_touch_elem *elemBuffer;
  uint8_t prevMapIdx;
  uint8_t hypMapIdx[VEXA_MAX_HYPOTHESES];
  uint8_t spareMapIdx;
  uint8_t reportedMapIdx;
} vexa_multhype_record;

int32_t vexa_multhype_create(vexa_multhype_record *record, const vexa_cfg_hypotheses *group);
int32_t vexa_multhype_destroy(vexa_multhype_record *record);
int32_t vexa_mhype_reset(vexa_multhype_record *record, const vexa_cfg_hypotheses *group);
/* The store threshold detection fills each frame. 0 / -1 (-1: the record is not created). */
int32_t vexa_multhype_init(vexa_multhype_record *record);
/* Appends a hypothesis, or ORs origin into the one of the same level; at most 10. */
int32_t vexa_multhype_add(vexa_multhype_record *record, int32_t level, int32_t nClasses,
                          int32_t levelThr, int32_t splitCount, int32_t splitAux, int16_t origin,
                          int32_t upperThr);
int32_t vexa_multhype_remove(vexa_multhype_record *record, uint32_t index);
/* Frames since the selection restarted. */
int32_t vexa_multhype_frameCount(void);
/* Level and threshold of the hypothesis selected last. */
int32_t vexa_multhype_level(void);
int32_t vexa_multhype_noiseLev(void);
/* The ratio of rule I's margin test (1:1 at start); either pointer may be null. */
void vexa_multhype_getnumden(int32_t *num, int32_t *den);
void vexa_multhype_putnumden(int32_t num, int32_t den);
int32_t checkOverlappingBlobs(void);
/* likelihoods: the classifier's table of 20 rows of 4 probabilities. 0, 1234 or -1. */
int32_t vexa_multhype_select(vexa_multhype_record *record, int32_t *selectedOut, int32_t maxDelta,
                             const float *likelihoods, vexa_mlev_state *mlev, int32_t water,
                             uint8_t fastMotion, const vexa_cfg_mlp *classifierConfig);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MULTHYPE_H */
