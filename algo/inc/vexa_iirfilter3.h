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

#ifdef __cplusplus
}
#endif

#endif /* VEXA_IIRFILTER3_H */
