/* Back-end filter records: per touch id the positions, shape words and stamps of the reported
 * map, on which the coordinate filters work and from which the output is written; and the
 * history report that prepends a confirmed touch's pending samples. */
#ifndef VEXA_HISTORYREPORT_H
#define VEXA_HISTORYREPORT_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_BE_MAX_SAMPLES 20
#define VEXA_BE_SHAPE_WORDS 5
/* Shape words in order. */
#define VEXA_BE_SHAPE_AREA 0
#define VEXA_BE_SHAPE_ORIENTATION 1
#define VEXA_BE_SHAPE_HAS_ORIENTATION 2
#define VEXA_BE_SHAPE_MAJOR 3
#define VEXA_BE_SHAPE_MINOR 4
/* suppress bits */
#define VEXA_BE_SUPPRESS_NEW 0x1u
#define VEXA_BE_SUPPRESS_HIDDEN 0x2u

typedef struct vexa_filtered_touches_record {
  int32_t *posRec[VEXA_MAX_TOUCH_IDS];    /* pairs x, y in display pixels */
  int32_t *shapeRec[VEXA_MAX_TOUCH_IDS];  /* VEXA_BE_SHAPE_WORDS per sample */
  uint32_t *stampRec[VEXA_MAX_TOUCH_IDS];
  int32_t nSamples[VEXA_MAX_TOUCH_IDS];   /* 0 = id absent */
  uint8_t suppress[VEXA_MAX_TOUCH_IDS];
  uint8_t state[VEXA_MAX_TOUCH_IDS];
  int32_t posA[VEXA_MAX_TOUCH_IDS][VEXA_BE_MAX_SAMPLES][2];
  int32_t posB[VEXA_MAX_TOUCH_IDS][VEXA_BE_MAX_SAMPLES][2];
  int32_t shapeA[VEXA_MAX_TOUCH_IDS][VEXA_BE_MAX_SAMPLES][VEXA_BE_SHAPE_WORDS];
  int32_t shapeB[VEXA_MAX_TOUCH_IDS][VEXA_BE_MAX_SAMPLES][VEXA_BE_SHAPE_WORDS];
  uint32_t stampA[VEXA_MAX_TOUCH_IDS][VEXA_BE_MAX_SAMPLES];
  uint32_t stampB[VEXA_MAX_TOUCH_IDS][VEXA_BE_MAX_SAMPLES];
  uint8_t nPresent;
  int32_t presentIds[VEXA_MAX_TOUCH_IDS];
} vexa_filtered_touches_record;

/* The one record, rebuilt every frame from the reported map. */
extern vexa_filtered_touches_record vexa_filtered_touches;

int32_t vexa_BEFilters_init(vexa_touch_idmap *map);
int32_t vexa_histReport_reset(const vexa_cfg_history *group);
/* Depth 0, 1, 2 or 4 (-1 keeps the current one; anything else -1); clears the rings. */
int32_t vexa_historyReport_init(int32_t depth);
int32_t vexa_historyReport_reset(int32_t depth);
int32_t vexa_historyReport_getStorageSize(void);
int32_t vexa_historyReport_process(vexa_filtered_touches_record *filtered);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_HISTORYREPORT_H */
