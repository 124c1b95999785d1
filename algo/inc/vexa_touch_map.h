/* Touch ID maps: one frame's touches while detection and tracking work on them. Each map
 * owns 20 elements (one per possible touch id) that live in an element buffer shared by all
 * maps of its owner. Detection writes elements 0..nIDs-1; tracking reorders and counts them. */
#ifndef VEXA_TOUCH_MAP_H
#define VEXA_TOUCH_MAP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MAX_TOUCH_IDS 20

/* Tracking states of an element. */
#define VEXA_TOUCH_STATE_FREE 0u
#define VEXA_TOUCH_STATE_ACTIVE 1u
#define VEXA_TOUCH_STATE_COASTING 2u
#define VEXA_TOUCH_STATE_LOST 4u
#define VEXA_TOUCH_STATE_NEW 8u
#define VEXA_TOUCH_STATE_REFOUND 16u

/* Blob kinds written by the centroid pass. */
#define VEXA_TOUCH_KIND_STYLUS 2u
#define VEXA_TOUCH_KIND_FINGER 4u

typedef struct vexa_touch_elem {
  int32_t x, y;             /* whole display pixels */
  int32_t rawX, rawY;       /* copy of x, y before the coordinate filters */
  int32_t id;               /* 0..19, -1 none */
  int32_t major, minor, orientation, hasOrientation;
  uint8_t kind;             /* VEXA_TOUCH_KIND_* */
  uint8_t newThisFrame;
  int32_t area;             /* coarse signal sum of the blob */
  int32_t signalSum;
  int32_t peak3;
  int32_t peak;             /* sample units */
  int32_t size;             /* attributed area */
  int32_t quality;          /* attributed signal */
  int32_t fineX, fineY;     /* 1/16 display pixel */
  uint8_t state;            /* VEXA_TOUCH_STATE_* */
  uint8_t restart;
  uint32_t missingTime;     /* 1/16 ms */
  uint32_t age;             /* 1/16 ms */
  int32_t levelRef;
  int32_t level;
  int32_t classIdx;
  int32_t levelValue;       /* threshold of the level the blob was found at */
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
  int32_t idToElem[VEXA_MAX_TOUCH_IDS]; /* -1: id free */
  uint32_t meanMatchDist;
  uint32_t nMatched;
  float hypScore;
  uint8_t status;
  uint32_t frameCount;
} vexa_touch_idmap;

#ifdef __cplusplus
}
#endif

#endif /* VEXA_TOUCH_MAP_H */
