/* Charger-noise handler: the charger-noise settings turned into Q4 thresholds at reset, and
 * at creation a bank of Gaussian FIR kernels with the work buffers of the detection chain,
 * all in one block. Each frame the touch pipeline stores the frame id and clock here, copies
 * the base threshold into threshold detection and compares the frame maximum with the
 * significance threshold. */
#ifndef VEXA_CHARGER_NOISE_H
#define VEXA_CHARGER_NOISE_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_CHARGER_MAX_FILTERS VEXA_CFG_CHARGER_FILTERS
#define VEXA_CHARGER_MAX_HALF_LENGTH 15
/* Tracked speed and position x after a reset: nothing tracked. */
#define VEXA_CHARGER_UNTRACKED (-100)

typedef struct vexa_charger_noise_filter {
  uint32_t halfLength;  /* M */
  uint16_t *taps;       /* c[0..M], c[0] the centre tap, c[M] = 8 */
  float gain;           /* 1 / (c[0] + 2 (c[1] + ... + c[M])) */
} vexa_charger_noise_filter;

typedef struct vexa_charger_noise_state {
  int32_t columns, rows;
  int32_t noiseWidth;
  int32_t minSpanWidth;
  int32_t mergeGap;
  float splitSlope;
  int32_t splitDepth;
  int32_t touchThreshold;       /* T, Q4 */
  int32_t strongPeakThreshold;
  int32_t baseThreshold;        /* B, Q4: the level-0 threshold of threshold detection */
  int32_t spikeThreshold;
  int32_t strongSpikeThreshold;
  int32_t negativeThreshold;
  int32_t significanceThreshold; /* Q4: drives the charger-significant hysteresis */
  int32_t strongTouchThreshold;
  int32_t maxSpans;
  float acceptRatio;
  uint8_t enabled;
  uint32_t inputFrameId;
  uint32_t frameClock;
  uint32_t speedFrame;
  int32_t speed;
  uint32_t positionFrame;
  int32_t positionX, positionY;
  void *block;
  int32_t *lineProfile;         /* columns */
  int32_t *filteredProfile;     /* columns */
  int32_t *columnMaxProfile;    /* rows */
  int32_t *pairsA, *pairsB;     /* value/index pairs, N each, N = max(rows, columns) */
  int32_t *spikesA, *spikesB;   /* N records of four i32 each */
  int32_t *regions;             /* N records of eight i32 */
  int32_t *links;               /* N pairs */
  int32_t *spans[4];            /* N {left, right} pairs each */
  int32_t *touchedRowList;      /* rows */
  vexa_charger_noise_filter *filters;
  int32_t filterCount;          /* 0: no valid kernel bank, the handler stays off */
  int32_t touchedRows;
} vexa_charger_noise_state;

/* 0; -1 when the block cannot be allocated. An invalid kernel bank leaves the handler off. */
int32_t vexa_charger_noise_handler_create(vexa_charger_noise_state *state,
                                          const vexa_cfg_charger *charger, int32_t rows,
                                          int32_t cols);
int32_t vexa_charger_noise_reset(vexa_charger_noise_state *state,
                                 const vexa_cfg_detection *detection,
                                 const vexa_cfg_charger *charger);
int32_t vexa_charger_noise_handler_destroy(vexa_charger_noise_state *state);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CHARGER_NOISE_H */
