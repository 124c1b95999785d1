/* Dejitter: holds a resting finger's reported position and releases it with a short blend when
 * the finger really moves. */
#ifndef VEXA_DEJITTER_H
#define VEXA_DEJITTER_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_DEJITTER_QUEUE 10

typedef struct vexa_filtered_touches_record vexa_filtered_touches_record;

typedef struct vexa_dejitter_queue {
  int32_t sumX, sumY;
  uint32_t count;
  int32_t anchor[2];            /* -9999 = none */
  uint8_t head, tail;           /* tail 255 = empty */
  uint8_t fill;
  uint8_t marker;
  int32_t positions[VEXA_DEJITTER_QUEUE][2];
} vexa_dejitter_queue;

typedef struct vexa_dejitter_id {
  uint8_t released;
  uint8_t secondRadius;
  int32_t blendCount;
  uint8_t mode;                 /* 0 tracking, 1 new touch seen, 2 holding */
  uint32_t stamp;
  vexa_dejitter_queue queue;
} vexa_dejitter_id;

typedef struct vexa_dejitter_state {
  uint8_t enabled;
  int32_t lastFrame;            /* -1 none yet */
  uint32_t holdRadiusSq, settleRadiusSq;
  uint32_t holdRadiusSq2, settleRadiusSq2;
  uint32_t releaseDistSq;
  uint32_t reanchorFrames;
  uint32_t queueLen;
  vexa_touch_idmap map;
  uint8_t flags[VEXA_MAX_TOUCH_IDS];
  int32_t out[VEXA_MAX_TOUCH_IDS][2];
  int32_t shapeCopy[VEXA_MAX_TOUCH_IDS][5];
  uint8_t prevState[VEXA_MAX_TOUCH_IDS];
  vexa_touch_elem *elemBuffer;  /* owned; the context releases it */
  vexa_dejitter_id perId[VEXA_MAX_TOUCH_IDS];
} vexa_dejitter_state;

int32_t vexa_dejitter_create(vexa_dejitter_state *state, const vexa_cfg_dejitter *group,
                             const vexa_config *config);
int32_t vexa_dejitter_reset(vexa_dejitter_state *state, const vexa_cfg_dejitter *group,
                            const vexa_config *config);
int32_t vexa_dejitter_process(vexa_dejitter_state *state, vexa_touch_idmap *map,
                              uint32_t frameCounter, vexa_filtered_touches_record *filtered);
/* Releases the element buffer of its map. 0. */
int32_t vexa_dejitter_destroy(vexa_dejitter_state *state);
/* Back to tracking: mode 0, not released, first radius, no anchor, empty queue. */
void reset_dejitter_state(vexa_dejitter_id *record, uint32_t stamp);
void initCircularQueue(vexa_dejitter_queue *queue);
/* Adds {x, y} to the running sums; once `capacity` are held, the oldest makes room. */
void CircularEnqueue(vexa_dejitter_queue *queue, const int32_t position[2], uint32_t capacity);

/* Non-zero (the default): the release and the approach to a held position blend. */
extern uint8_t dejitterParam;
void vexa_dejitter_setFilterParams(uint8_t value);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_DEJITTER_H */
