/* Charger-noise handler: the Q4 thresholds derived from the charger-noise settings, and the
 * filter bank and work buffers of its detection chain. */
#ifndef VEXA_CHARGER_NOISE_H
#define VEXA_CHARGER_NOISE_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_charger_noise_filter {
  uint32_t halfLength;
  uint16_t *taps;               /* halfLength + 1, centre first */
  float gain;
} vexa_charger_noise_filter;

typedef struct vexa_charger_noise_state {
  int32_t columns;
  int32_t rows;
  int32_t noiseWidth;
  int32_t minSpanWidth;
  int32_t mergeGap;
  float splitSlope;
  int32_t splitDepth;
  int32_t touchThreshold;
  int32_t strongPeakThreshold;
  int32_t baseThreshold;        /* read by the touch pipeline every frame */
  int32_t spikeThreshold;
  int32_t strongSpikeThreshold;
  int32_t negativeThreshold;
  int32_t significanceThreshold; /* the charger hysteresis compares the frame maximum with it */
  int32_t strongTouchThreshold;
  int32_t maxSpans;
  float acceptRatio;
  uint8_t enabled;
  uint32_t inputFrameId;        /* written each frame by the touch pipeline */
  uint32_t frameClock;          /* likewise */
  uint32_t speedFrame;
  int32_t speed;
  uint32_t positionFrame;
  int32_t positionX, positionY;
  void *block;
  int32_t *lineProfile, *filteredProfile, *columnMaxProfile;
  int32_t *pairsA, *pairsB;
  int32_t *spikesA, *spikesB;
  int32_t *regions, *links;
  int32_t *spans[4];
  int32_t *touchedRowList;
  vexa_charger_noise_filter *filters;
  int32_t filterCount;
  int32_t touchedRows;
} vexa_charger_noise_state;

int32_t vexa_charger_noise_handler_create(vexa_charger_noise_state *state,
                                          const vexa_cfg_charger *group, int32_t rows,
                                          int32_t columns);
int32_t vexa_charger_noise_reset(vexa_charger_noise_state *state, const vexa_cfg_detection *group300,
                                 const vexa_cfg_charger *groupB00);
int32_t vexa_charger_noise_handler_destroy(vexa_charger_noise_state *state);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CHARGER_NOISE_H */
