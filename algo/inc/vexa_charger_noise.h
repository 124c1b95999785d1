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

/* A spike of a line profile: inclusive ends, the peak and the level at which its run was last
 * joined; for a dip, the depth as a positive peak and the dip's own (negative) value. */
typedef struct vexa_charger_noise_spike {
  int32_t left, right;
  int32_t peak;
  int32_t base;
} vexa_charger_noise_spike;

/* Inclusive ends of a span of a profile. */
typedef struct vexa_charger_noise_span {
  int32_t left, right;
} vexa_charger_noise_span;

/* One run of the charger-noise detection: the frame's Q4 delta plane with its extremes in,
 * the verdict and the scale that shows the touch best out. */
typedef struct vexa_charger_noise_info {
  uint8_t noiseDetected;
  uint8_t flagA, flagB;           /* set to 1 by the detection */
  float chosenRatio;              /* outside-to-peak ratio at the chosen scale; 0 without touch */
  float rawRatio;                 /* the same on the unfiltered profile */
  int32_t peak;
  int32_t outsideLevel;
  int32_t chosenFilter;           /* -1: the unfiltered profile */
  int32_t *touchedRows;
  int32_t touchedRowCount;
  uint8_t touchPresent;
  int8_t noiseCategory;           /* the governor's 0..4 */
  int32_t *image;                 /* columns lines of rows samples: (c, r) at c x rows + r */
  int32_t maximum, minimum;
  int32_t maxIndex, minIndex;
  uint8_t analyseWithoutTouch;
  uint8_t noFilterChosen;
} vexa_charger_noise_info;

/* Two peaks of at least this much, with a valley of at most the second between them, are one
 * spike. */
extern const int32_t SPIKE_HEIGHT_SPLIT_THRESH_Q;
extern const int32_t MIN_VALLEY_BETWEEN_TWO_SPIKES_Q;

/* 0; -1 when the block cannot be allocated. An invalid kernel bank leaves the handler off. */
int32_t vexa_charger_noise_handler_create(vexa_charger_noise_state *state,
                                          const vexa_cfg_charger *charger, int32_t rows,
                                          int32_t cols);
int32_t vexa_charger_noise_reset(vexa_charger_noise_state *state,
                                 const vexa_cfg_detection *detection,
                                 const vexa_cfg_charger *charger);
int32_t vexa_charger_noise_handler_destroy(vexa_charger_noise_state *state);

/* out[i] = (c[0] in[i] + sum of c[k] (in[i - k] + in[i + k])) x gain, terms outside the line
 * left out. */
void vexa_charger_noise_fir_filter(const int32_t *in, int32_t *out, int32_t n,
                                   const vexa_charger_noise_filter *filter);
/* Filters every row's line profile with the info's chosen filter (copies with -1); the largest
 * output sample into *maximum, 1.0 into *scale. 0. */
int32_t vexa_charger_noise_frame_data_filtering(vexa_charger_noise_state *state,
                                                vexa_charger_noise_info *info, const int32_t *in,
                                                int32_t *out, int32_t *maximum, float *scale);

/* The detection chain: whether the frame shows charger noise (the result), and at which scale
 * the touch stands out best. */
uint8_t vexa_charger_noise_detection(vexa_charger_noise_state *state, vexa_charger_noise_info *info);
int32_t vexa_charger_noise_positive_spike_detection_1D(vexa_charger_noise_state *state,
                                                       const int32_t *x, int32_t n,
                                                       vexa_charger_noise_spike *spikes,
                                                       int32_t flag);
/* Spikes and dips in left-index order; x is negated during the call and restored. */
int32_t vexa_charger_noise_both_spike_detection_1D(vexa_charger_noise_state *state, int32_t *x,
                                                   int32_t n, vexa_charger_noise_spike *spikes,
                                                   int32_t *positive, int32_t *negative,
                                                   int32_t flag);
int32_t vexa_charger_noise_total_span_width(vexa_charger_noise_state *state,
                                            const vexa_charger_noise_spike *spikes, int32_t count,
                                            int32_t length);
/* The strongest spikes up to the largest drop between two of them; their spans strongest
 * first. */
int32_t vexa_charger_noise_sort_spikes(vexa_charger_noise_state *state,
                                       const vexa_charger_noise_spike *spikes, int32_t n,
                                       const int32_t *profile, int32_t length,
                                       vexa_charger_noise_span *spans, int32_t *peak);
float vexa_charger_noise_outside_span_ratio(vexa_charger_noise_state *state,
                                            const vexa_charger_noise_span *spansA,
                                            const vexa_charger_noise_span *spansB, int32_t count,
                                            const int32_t *signalA, const int32_t *signalB,
                                            int32_t reference, int32_t *levelA, int32_t *levelB);
void vexa_charger_noise_refine_peak_span(const int32_t *signal, vexa_charger_noise_span *span,
                                         int32_t width);
/* position[0] along the rows, position[1] along the columns; -100 both without positive
 * signal. */
void EstimateRoughTouchPosition(vexa_charger_noise_state *state, const int32_t *image,
                                int32_t index, int32_t *position);
int vexa_charger_noise_cmp_ascending(const void *a, const void *b);
int vexa_charger_noise_cmp_descending(const void *a, const void *b);
int vexa_charger_noise_cmp_pairs_descending(const void *a, const void *b);

#ifdef __cplusplus
}
static_assert(sizeof(vexa_charger_noise_spike) == 16, "a spike is four i32");
#endif

#endif /* VEXA_CHARGER_NOISE_H */
