/* Centroids: one labelled blob becomes one touch element of the attached ID map, in display
 * coordinates (1/16 pixel in the fine fields). */
#ifndef VEXA_CONNECTEDCOMPONENTSCENTROIDS_H
#define VEXA_CONNECTEDCOMPONENTSCENTROIDS_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_mlev_state vexa_mlev_state;

typedef struct vexa_centroid_params {
  uint32_t colScale, rowScale;
  int32_t rounding;
  int32_t colLimitQ4, rowLimitQ4;
  int32_t colEdge, colEdgeFar;
  int32_t rowEdge, rowEdgeFar;
  float colNearA, colFarA, rowNearA, rowFarA;
  float colNearB, colFarB, rowNearB, rowFarB;
  int32_t colStylusEdge, colStylusEdgeFar;
  int32_t rowStylusEdge, rowStylusEdgeFar;
  float colStylusNear, colStylusFar, rowStylusNear, rowStylusFar;
  float colOffset, rowOffset;
  uint8_t marginClamp;
  uint16_t marginYLow, marginYHigh;   /* display pixels, applied to reported y */
  uint16_t marginXLow, marginXHigh;   /* applied to reported x */
  uint8_t positionTables;
  int32_t *rowPositions, *colPositions;
} vexa_centroid_params;

typedef struct vexa_centroid_state {
  int32_t cols, rows;
  float rowPitch, colPitch;
  int32_t fingerRadius, stylusRadius;
  uint8_t invertColumns, invertRows, swapAxes;
  vexa_centroid_params *params;
  vexa_touch_idmap *attachedMap;
  float deshadowGain;
  int32_t nShifts;
  vexa_centroid_params paramRecord;
} vexa_centroid_state;

int32_t vexa_centroid_conncomp_create(vexa_centroid_state *state, const vexa_config *config,
                                      int32_t fingerRadius, int32_t stylusRadius, int32_t unused,
                                      vexa_centroid_params *params);
int32_t vexa_centroid_conncomp_reset(vexa_centroid_state *state, const float *deshadowGain,
                                     vexa_cfg_centroid_block *block,
                                     const vexa_cfg_detection *group300);
void vexa_centroid_conncomp_destroy(vexa_centroid_state *state);
int32_t vexa_centroid_conncomp_compute_nshifts(vexa_centroid_state *state, int32_t frameMax);
int32_t vexa_centroid_conncomp_process_init(vexa_centroid_state *state, vexa_touch_idmap *map);
int32_t vexa_centroid_conncomp_process_single_blob(vexa_centroid_state *state, vexa_mlev_state *mlev,
                                                   int32_t level, int32_t classIdx,
                                                   const int32_t *image, const int32_t *levels,
                                                   uint8_t kind);
int32_t vexa_centroid_conncomp_process_final(vexa_centroid_state *state, int32_t *countOut);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CONNECTEDCOMPONENTSCENTROIDS_H */
