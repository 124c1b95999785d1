/* Touch ID maps: the records one frame's touches live in while the tracking modules work on
 * them. Every map owns 20 elements (one per possible touch) and a table from touch id to
 * element index; after debouncing the reported touches occupy elements 0..nIDs-1. */
#ifndef VEXA_TOUCH_MAP_H
#define VEXA_TOUCH_MAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MAX_TOUCH_IDS 20

/* Tracking states of an element; 1 and 2 are reported. */
#define VEXA_TOUCH_FREE 0u
#define VEXA_TOUCH_ACTIVE 1u
#define VEXA_TOUCH_COASTING 2u
#define VEXA_TOUCH_LOST 4u
#define VEXA_TOUCH_NEW_PENDING 8u
#define VEXA_TOUCH_REFOUND_PENDING 16u

#define VEXA_TOUCH_KIND_STYLUS 2u
#define VEXA_TOUCH_KIND_FINGER 4u

typedef struct vexa_touch_elem {
  int32_t x, y;                 /* whole display pixels */
  int32_t rawX, rawY;           /* copy of x, y before the coordinate filters */
  int32_t id;                   /* 0..19, -1 none */
  int32_t major, minor, orientation, hasOrientation;
  uint8_t kind;                 /* 2 stylus */
  uint8_t newThisFrame;
  int32_t area;
  int32_t signalSum;
  int32_t peak3;
  int32_t peak;
  int32_t size;
  int32_t quality;
  int32_t fineX, fineY;         /* 1/16 display pixel */
  uint8_t state;                /* VEXA_TOUCH_* */
  uint8_t restart;
  uint32_t missingTime;         /* 1/16 ms */
  uint32_t age;                 /* 1/16 ms */
  int32_t levelRef;
  int32_t level;
  int32_t classIdx;
  int32_t levelValue;
  int32_t matchDist;
} vexa_touch_elem;

typedef struct vexa_touch_idmap {
  uint8_t mapIndex;
  vexa_touch_elem *elem[VEXA_MAX_TOUCH_IDS];
  uint32_t nIDs;
  uint32_t nActive;
  uint32_t nCoasting;
  uint32_t nLost;
  uint32_t nPending;
  int32_t idToElem[VEXA_MAX_TOUCH_IDS]; /* -1 = id free */
  uint32_t meanMatchDist;
  uint32_t nMatched;
  float hypScore;
  uint8_t status;               /* non-zero: the assignment history must not trust this frame */
  uint32_t frameCount;
} vexa_touch_idmap;

/* Two maps used in turn (nothing in the pipeline uses them). */
typedef struct vexa_touch_map {
  vexa_touch_idmap *maps;       /* array of 2 */
  uint32_t current;             /* 0 or 1 */
  uint32_t reserved;            /* always 0 */
  vexa_touch_elem *elemBuffer;
} vexa_touch_map;

/* n maps over one element buffer of n x 20 elements (allocated, address in *bufferOut). */
int32_t vexa_touch_idmap_init(vexa_touch_idmap *maps, uint32_t n, vexa_touch_elem **bufferOut);
/* Every element free, every id free; nMatched, hypScore, status and frameCount stay. */
int32_t vexa_touch_idmap_reset(vexa_touch_idmap *maps, uint32_t n, vexa_touch_elem *buffer);
/* Copies counters, ids and status, and every element in use into dst's own elements. 0. */
int32_t vexa_touch_idmap_copy(vexa_touch_idmap *dst, const vexa_touch_idmap *src);
/* As the copy, over the first (sum of the four counters) elements only. 0. */
int32_t vexa_touch_idmap_fastcopy(vexa_touch_idmap *dst, const vexa_touch_idmap *src);

int32_t vexa_touch_map_init(vexa_touch_map *ctl);
/* k 0: the current map; -1: the other one; anything else: null. */
vexa_touch_idmap *vexa_touch_map_get(vexa_touch_map *ctl, int32_t k);
void vexa_touch_map_release(vexa_touch_map *ctl);
int32_t vexa_touch_map_destroy(vexa_touch_map *ctl);
void vexa_touch_map_print(const vexa_touch_map *ctl);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_TOUCH_MAP_H */
