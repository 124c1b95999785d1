/* Centroids: one labelled blob becomes one touch element. The signal-weighted centroid around
 * the blob's peak is converted from sensor lines to Q4 display pixels (uniform pitch with an
 * origin offset, or per-line position tables), mirrored, corrected near the display edges,
 * pulled out of a stylus's signal shadow and finally swapped when the axes are.
 * One pass per ID map: process_init, process_single_blob per blob, process_final. */
#ifndef VEXA_CONNECTEDCOMPONENTSCENTROIDS_H
#define VEXA_CONNECTEDCOMPONENTSCENTROIDS_H

#include <stdint.h>

#include "vexa_ccomponent_mlev.h"
#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Window half-size in lines that the context creates the module with. */
#define VEXA_CENTROID_RADIUS 10
/* Node values are halved until the frame maximum weighs at most this much. */
#define VEXA_CENTROID_MAX_WEIGHT 128

typedef struct vexa_centroid_params {
  uint32_t colScale;        /* Q4 display pixels per column */
  uint32_t rowScale;        /* Q4 display pixels per row */
  int32_t rounding;         /* 8: fine positions round to the nearest whole pixel */
  int32_t colLimitQ4, rowLimitQ4;
  int32_t colEdge, colEdgeFar;
  int32_t rowEdge, rowEdgeFar;
  float colNearA, colFarA, rowNearA, rowFarA; /* quadratic edge coefficients / 16 */
  float colNearB, colFarB, rowNearB, rowFarB; /* linear edge coefficients */
  int32_t colStylusEdge, colStylusEdgeFar;
  int32_t rowStylusEdge, rowStylusEdgeFar;
  float colStylusNear, colStylusFar, rowStylusNear, rowStylusFar;
  float colOffset;          /* origin offset in columns */
  float rowOffset;          /* origin offset in rows */
  uint8_t marginClamp;
  uint16_t marginYLow, marginYHigh; /* display pixels, applied to the reported y */
  uint16_t marginXLow, marginXHigh; /* applied to the reported x */
  uint8_t positionTables;
  int32_t *rowPositions;    /* half display pixels, one block of rows + cols entries */
  int32_t *colPositions;
} vexa_centroid_params;

typedef struct vexa_centroid_state {
  int32_t cols, rows;
  float rowPitch, colPitch; /* display pixel pitch, um */
  int32_t fingerRadius, stylusRadius;
  uint8_t invertColumns, invertRows, swapAxes;
  vexa_centroid_params *params;
  vexa_touch_idmap *attachedMap;
  float deshadowGain;
  int32_t nShifts;
  vexa_centroid_params paramRecord;
} vexa_centroid_state;

/* Touch-or-water verdict of one blob. */
typedef struct vexa_water_blob_params {
  uint8_t enabled;
  int32_t maxLowNodes;
  int32_t margin;
  int32_t minExtent;
  int32_t signalLimit;
} vexa_water_blob_params;

typedef struct vexa_image_size {
  int32_t cols, rows;
} vexa_image_size;

int32_t vexa_centroid_conncomp_create(vexa_centroid_state *state, const vexa_config *config,
                                      int32_t fingerRadius, int32_t stylusRadius, int32_t unused,
                                      vexa_centroid_params *params);
int32_t vexa_centroid_conncomp_reset(vexa_centroid_state *state, const float *deshadowGain,
                                     const vexa_cfg_centroid_block *block,
                                     const vexa_cfg_detection *detection);
void vexa_centroid_conncomp_destroy(vexa_centroid_state *state);
int32_t vexa_centroid_conncomp_compute_nshifts(vexa_centroid_state *state, int32_t max);
int32_t vexa_centroid_conncomp_process_init(vexa_centroid_state *state, vexa_touch_idmap *map);
/* kind: VEXA_TOUCH_KIND_STYLUS or VEXA_TOUCH_KIND_FINGER. */
int32_t vexa_centroid_conncomp_process_single_blob(vexa_centroid_state *state,
                                                   const vexa_mlev_state *mlev, int32_t level,
                                                   int32_t classIdx, const int32_t *image,
                                                   const int32_t *levels, uint8_t kind);
/* Sums are 64-bit: position-table entries times weights can pass 2^31. */
int32_t vexa_centroid_pixmap(const vexa_centroid_state *state, int64_t colPosWeighted,
                             int64_t rowPosWeighted, int64_t xWeighted, int64_t yWeighted,
                             int64_t weight, int64_t sumX, int64_t sumY, int32_t count,
                             int32_t *out, uint8_t kind);
int32_t vexa_centroid_conncomp_process_final(vexa_centroid_state *state, int32_t *count);
int32_t vexa_water_process_single_blob(const vexa_water_blob_params *params, int32_t lowLimit,
                                       const vexa_image_size *size, const vexa_mlev_state *mlev,
                                       int32_t level, int32_t classIdx, const int32_t *image,
                                       int32_t count, uint8_t skip, uint8_t *verdict);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CONNECTEDCOMPONENTSCENTROIDS_H */
