/* Display filter: removes the common-mode offset that display noise puts on whole sensor lines,
 * the median of each row's and then each column's untouched nodes (those inside a band around
 * zero). Images are rows x cols i16 samples. */
#ifndef VEXA_DISPLAY_FILTER_H
#define VEXA_DISPLAY_FILTER_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry 0x101a. */
#define VEXA_MEDIAN_ROWS_AND_COLUMNS 0u
#define VEXA_MEDIAN_ROWS 1u
#define VEXA_MEDIAN_COLUMNS 2u
/* A row median needs at most this many in-band nodes, a column median at most 52. */
#define VEXA_MEDIAN_ROW_SAMPLES 40u
#define VEXA_MEDIAN_COL_SAMPLES 52u

/* The band limits of group 0x1000, each shifted right by tr.threshold_init. 0. */
int32_t display_filter(int16_t *delta, uint16_t rows, uint16_t cols, const vexa_config *config);
/* Filters in place; every limit is exclusive. */
void median_filter(int16_t *image, uint16_t rows, uint16_t cols, int16_t colLower,
                   int16_t colUpper, int16_t rowLower, int16_t rowUpper,
                   const vexa_config *config);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_DISPLAY_FILTER_H */
