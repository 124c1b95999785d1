/* Multi-level connected components: labels one Q4 delta image at 16 threshold levels at once
 * and keeps per level a class table, per-class features and the nesting links. */
#ifndef VEXA_CCOMPONENT_MLEV_H
#define VEXA_CCOMPONENT_MLEV_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MLEV_MAGIC 6228u
#define VEXA_MLEV_LEVELS 16
#define VEXA_MLEV_LEVEL_CAPACITY 24
/* classStatus bits, set by threshold detection. */
#define VEXA_MLEV_STATUS_STYLUS 4u
#define VEXA_MLEV_STATUS_TOUCH 8u

/* Per-class arrays hold levelCapacity x maxClasses entries; class c (1-based) of level l sits at
 * l x maxClasses + (c - 1). */
typedef struct vexa_mlev_state {
  int32_t cols, rows;
  int32_t nLevels;
  int32_t levelCapacity;
  uint8_t **nodeRecords;        /* per node: its label at each level */
  int32_t *classCount;          /* per level */
  int32_t *peakX, *peakY, *peakValue;
  int32_t *area;
  int32_t *width, *height;
  int32_t *sumSignalCoarse;
  int32_t *peak3Sum;
  int32_t *lowCentreCount;
  int32_t *sumSignal;
  int32_t *momentX, *momentXX, *momentY, *momentXY, *momentYY;
  uint32_t *classStatus;
  uint8_t *maxX, *maxY, *minX, *minY;
  uint8_t *links;
  uint16_t magic;
  uint8_t featuresDone[32];
  uint8_t **classTables;
  uint8_t *renumber;
  int32_t maxClasses;
  int32_t *levelNodeCount;
  uint8_t *levelNodeXY;
  int32_t *levelNodes;
  uint8_t firstLevel;
  int32_t *attributedArea;
  int32_t *attributedSignal;
} vexa_mlev_state;

int32_t vexa_mlev_init(int32_t cols, int32_t rows, int32_t nLevels, int32_t levelCapacity,
                       vexa_mlev_state *state);
int32_t vexa_mlev_destroy(vexa_mlev_state *state);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CCOMPONENT_MLEV_H */
