/* Multiple hypotheses: the split hypotheses that threshold detection proposes each frame, and
 * the 13 touch ID maps the touch pipeline fills per hypothesis. */
#ifndef VEXA_MULTHYPE_H
#define VEXA_MULTHYPE_H

#include <stdint.h>

#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MULTHYPE_MAGIC 21194u
#define VEXA_MULTHYPE_MAX_HYP 10
#define VEXA_MULTHYPE_NUM_MAPS 13

/* Reasons for which a level is proposed (origin bits). */
#define VEXA_HYP_LONGEST_RUN 0x01
#define VEXA_HYP_NEAR_NOISE_LEVEL 0x04
#define VEXA_HYP_MERGE_BELOW 0x08
#define VEXA_HYP_NEW_BELOW 0x10
#define VEXA_HYP_WEAKER_BELOW 0x18
#define VEXA_HYP_REACHES_BOTTOM 0x40

typedef struct vexa_multhype_hyp {
  int32_t level;            /* labelling level; the key of the entry */
  int32_t levelThr;
  int32_t splitCount;       /* run length */
  int32_t splitAux;         /* levels in the run */
  int32_t nClasses;
  int32_t nSelected;        /* blobs kept as touches, written by detection */
  int16_t origin;           /* VEXA_HYP_* bits */
  int32_t upperThr;         /* reference value of the proposing run */
  int32_t nTracked;
  uint8_t holdFlag;
  int32_t prevQuality[VEXA_MAX_TOUCH_IDS];
  int32_t prevSize[VEXA_MAX_TOUCH_IDS];
  int32_t prevPeak[VEXA_MAX_TOUCH_IDS];
} vexa_multhype_hyp;

typedef struct vexa_multhype_state {
  uint16_t magic;
  uint32_t nHyp;
  vexa_multhype_hyp hyp[VEXA_MULTHYPE_MAX_HYP];
  int32_t levelBand;
  int32_t lowThrLimit;
  uint32_t nProcessed;
  vexa_touch_idmap maps[VEXA_MULTHYPE_NUM_MAPS];
  vexa_touch_elem *elemBuffer;
  uint8_t prevMapIdx;
  uint8_t hypMapIdx[VEXA_MULTHYPE_MAX_HYP];
  uint8_t spareMapIdx;
  uint8_t reportedMapIdx;
} vexa_multhype_state;

/* The store operations detection uses: 0 / -1 (-1 for a record that is not created). */
int32_t vexa_multhype_init(vexa_multhype_state *state);
int32_t vexa_multhype_add(vexa_multhype_state *state, int32_t level, int32_t nClasses,
                          int32_t levelThr, int32_t splitCount, int32_t splitAux, int16_t origin,
                          int32_t upperThr);
int32_t vexa_multhype_remove(vexa_multhype_state *state, uint32_t index);
/* Threshold of the level selected last. */
int32_t vexa_multhype_noiseLev(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MULTHYPE_H */
