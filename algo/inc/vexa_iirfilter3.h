/* Adaptive IIR filter of the reported coordinates, per touch id, whose strength follows the
 * touch's motion. */
#ifndef VEXA_IIRFILTER3_H
#define VEXA_IIRFILTER3_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_centroid_params vexa_centroid_params;
typedef struct vexa_filtered_touches_record vexa_filtered_touches_record;

typedef struct vexa_iir_speed_record {
  uint8_t valid;
  uint32_t speedSq;
  uint32_t stamp;
  int32_t lastX, lastY;         /* -100 = none */
} vexa_iir_speed_record;

#define VEXA_IIR_RING 8
#define VEXA_IIR_NSR_BUCKETS 10

/* One touch id's filter: the last 8 samples and the state, 16 times finer than a sample. */
typedef struct vexa_iir_touch_filter {
  int16_t ringIdx;              /* newest sample; counts up, used modulo 8 */
  int16_t ring[VEXA_IIR_RING][2];
  int32_t stateX, stateY;
  int16_t order;
} vexa_iir_touch_filter;

typedef struct vexa_iir_filter3_state {
  uint32_t restartFlag[VEXA_MAX_TOUCH_IDS];
  uint8_t enabled;              /* 0x700 */
  const vexa_centroid_params *param;
  vexa_iir_speed_record speedRec[VEXA_MAX_TOUCH_IDS];
  uint8_t frameMaxValid;
  uint32_t frameMaxSpeedSq;
  uint32_t frameMaxStamp;
  uint32_t scale[VEXA_MAX_TOUCH_IDS];
  uint32_t cfg703, cfg702, cfg701;
  float nsr;
  float alpha;
  uint32_t nsrLen;
  float *nsrThr;
  int32_t *nsrOrder;
} vexa_iir_filter3_state;

int32_t vexa_iir_filter3_create(vexa_iir_filter3_state *state, const vexa_centroid_params *param);
int32_t vexa_iir_filter3_reset(vexa_iir_filter3_state *state, const vexa_cfg_iir *group);
int32_t vexa_iir_filter3_reset_id(vexa_iir_filter3_state *state, int32_t id);
int32_t vexa_iir_filter3_destroy(vexa_iir_filter3_state *state);
int32_t vexa_iir_filter3_touch_velocity_estimate_process(vexa_iir_filter3_state *state,
                                                         vexa_touch_idmap *map,
                                                         uint32_t frameCounter);
int32_t vexa_iir_filter3_process(vexa_iir_filter3_state *state, vexa_touch_idmap *map,
                                 int32_t noiseCategory, float nsrSample,
                                 vexa_filtered_touches_record *filtered);
void ResetTouchVelocityEstimator(vexa_iir_speed_record *record);

/* The steps of one sample, as separate operations. */
/* The NSR after one more sample (the EWMA); stored in the state. */
float nsrEwmaFiltering(vexa_iir_filter3_state *state, float nsrSample);
/* The order of the first bucket whose threshold is at most nsr; 1 when none is. */
int32_t nsrValueBucketing(const vexa_iir_filter3_state *state, float nsr);
/* The order chosen from the motion over the ring; s 0 counts as 16. */
int16_t AdaptiveWindow(const vexa_iir_touch_filter *filter, uint32_t s);
/* Filters one sample {x, y} in place; the first sample of a restart passes unchanged. */
void AdptiveIIR_Filtering(vexa_iir_touch_filter *filter, int16_t sample[2], uint32_t restart,
                          uint32_t s, int32_t minOrder);
/* One axis of the first-order filter of order N: updates *state (16 times finer than the
 * sample) with u = 16 x sample and returns the output sample. */
int16_t IIR_Filtering(int32_t *state, int32_t u, int32_t N);
/* One sample of touch id `id` (0..19) through its ring and filter, in place. 0 / -1. */
int32_t PostProcessing(int16_t sample[2], int32_t id, uint32_t restart, uint32_t s,
                       int32_t minOrder);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_IIRFILTER3_H */
