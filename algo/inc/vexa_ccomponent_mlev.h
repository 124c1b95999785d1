/* Multi-level connected components: one raster scan labels the connected regions (classes)
 * of a Q4 image at 16 threshold levels at once, then per level the classes get features, node
 * lists and links that nest the classes of a higher level inside those of every lower level.
 *
 * Node index = y * cols + x. Classes are numbered from 1 within each level (label 0: no
 * class); feature arrays are indexed level * maxClasses + (class - 1). All operations return
 * 0 on success and log their failures at error level. */
#ifndef VEXA_CCOMPONENT_MLEV_H
#define VEXA_CCOMPONENT_MLEV_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MLEV_MAGIC 6228u
#define VEXA_MLEV_LEVELS 16
/* Spare levels beyond the labelled ones that the per-level operations accept. */
#define VEXA_MLEV_SPARE_LEVELS 8
#define VEXA_MLEV_LEVEL_CAPACITY (VEXA_MLEV_LEVELS + VEXA_MLEV_SPARE_LEVELS)
#define VEXA_MLEV_MAX_LEVEL_CAPACITY 32
#define VEXA_MLEV_MAX_CLASSES 256
/* Node coordinates are bytes. */
#define VEXA_MLEV_MAX_LINES 255

/* Links: per block (a, b) 35 counts, then 35 lists of 10 classes (0-based). */
#define VEXA_MLEV_LINK_CLASSES 35
#define VEXA_MLEV_LINK_DEPTH 10
#define VEXA_MLEV_LINK_BLOCK (VEXA_MLEV_LINK_CLASSES * (1 + VEXA_MLEV_LINK_DEPTH))

/* classStatus bits, set by threshold detection. */
#define VEXA_MLEV_STATUS_STYLUS 4u
#define VEXA_MLEV_STATUS_TOUCH 8u

typedef struct vexa_mlev_state {
  int32_t cols, rows;
  int32_t nLevels;
  int32_t levelCapacity;     /* nLevels + 8 */
  uint8_t **nodeRecords;     /* per node: its label at each of levelCapacity levels */
  int32_t *classCount;       /* [levelCapacity] */
  /* Per-class features, levelCapacity x maxClasses entries each. */
  int32_t *peakX, *peakY;
  int32_t *peakValue;        /* Q4 */
  int32_t *area;
  int32_t *width, *height;
  int32_t *sumSignalCoarse;  /* sumSignal >> 4 */
  int32_t *peak3Sum;
  int32_t *lowCentreCount;   /* first level only */
  int32_t *sumSignal;        /* sum of value >> 4 */
  /* Signal moments with x and y counted from 1; 64-bit because a strong blob on a large
   * panel passes 2^31 (32767 x 64 x 64 per node). */
  int64_t *momentX, *momentXX, *momentY, *momentXY, *momentYY;
  uint32_t *classStatus;
  uint8_t *maxX, *maxY, *minX, *minY;
  uint8_t *links;            /* levelCapacity x levelCapacity blocks of VEXA_MLEV_LINK_BLOCK */
  uint16_t magic;
  uint8_t featuresDone[VEXA_MLEV_MAX_LEVEL_CAPACITY];
  uint8_t **classTables;     /* per level: union-find parents, then final class numbers */
  uint8_t *renumber;         /* [maxClasses] */
  int32_t maxClasses;        /* min(256, ceil(rows x cols / 2)) */
  int32_t *levelNodeCount;   /* [levelCapacity] */
  uint8_t *levelNodeXY;      /* (x, y) pairs, same shape as levelNodes */
  int32_t *levelNodes;       /* [levelCapacity][rows x cols] node indices in raster order */
  uint8_t firstLevel;        /* first level whose threshold reaches the noise value */
  int32_t *attributedArea, *attributedSignal;
} vexa_mlev_state;

/* levelCapacity must be nLevels + 8 (at most 32); cols and rows 1..255. */
int32_t vexa_mlev_init(int32_t cols, int32_t rows, int32_t nLevels, int32_t levelCapacity,
                       vexa_mlev_state *state);
int32_t vexa_mlev_destroy(vexa_mlev_state *state);
int32_t vexa_mlev_compute_levels(int32_t max, int32_t min, int32_t noise, int32_t n,
                                 int32_t *levels, uint8_t *firstLevel);
/* 4-connected with diagonal joins at the first level. */
int32_t vexa_mlev(const int32_t *image, int32_t min, int32_t max, int32_t noise, int32_t *levels,
                  uint8_t *levelCountMap, vexa_mlev_state *state);
int32_t vexa_mlev8(const int32_t *image, int32_t min, int32_t max, int32_t noise, int32_t *levels,
                   uint8_t *levelCountMap, vexa_mlev_state *state);
int32_t vexa_mlev_merge_Class(vexa_mlev_state *state);
int32_t vexa_mlev_reclass(vexa_mlev_state *state);
int32_t vexa_mlev_remap_sophisticated(int32_t level, const int32_t *image, int32_t unused,
                                      vexa_mlev_state *state);
int32_t vexa_mlev_build_linkage(vexa_mlev_state *state);
int32_t vexa_mlev_calculate_mm2Area_on_max8_lev(vexa_mlev_state *state, int32_t level);
int32_t vexa_mlev_resetStatus(vexa_mlev_state *state);
int32_t vexa_mlev_remap(int32_t level, vexa_mlev_state *state);
int32_t vexa_mlev_mergeClass_manual_step1(int32_t level, int32_t a, int32_t b,
                                          vexa_mlev_state *state);
int32_t mlev_removeClass_manual_step1(int32_t level, int32_t cls, vexa_mlev_state *state);
int32_t vexa_mlev_mergeClass_manual_step2(int32_t level, vexa_mlev_state *state);
int32_t vexa_mlev_copy(vexa_mlev_state *destination, const vexa_mlev_state *source);
/* Classes by 0-based index at one level; the distance, or -1 when no pair exists. */
int32_t vexa_mlev_remap_shortestDistance(int32_t *dx, int32_t *dy, int32_t level, int32_t a,
                                         int32_t b, const vexa_mlev_state *state);

/* Helpers for the readers of the labelling. */
static inline int32_t vexa_mlev_feature_index(const vexa_mlev_state *s, int32_t level,
                                              int32_t classIdx) {
  return level * s->maxClasses + classIdx;
}
static inline uint8_t vexa_mlev_label(const vexa_mlev_state *s, int32_t node, int32_t level) {
  return s->nodeRecords[node][level];
}
/* Block (a, b) of the links: counts at [0..34], list of class c at 35 + c * 10. */
static inline uint8_t *vexa_mlev_link_block(const vexa_mlev_state *s, int32_t a, int32_t b) {
  return s->links + (size_t)(a * s->nLevels + b) * VEXA_MLEV_LINK_BLOCK;
}

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CCOMPONENT_MLEV_H */
