/* The single-pass blob labeller of signal conditioning, whose equivalence table resolves each
 * node's label to its blob, and the per-blob feature routines of the same unit (none of which
 * signal conditioning or the touch pipeline calls). Images and label maps are tr.rows x
 * tr.cols; per-label results have label L at index L - 1. */
#ifndef VEXA_BLOB_SEARCH_H
#define VEXA_BLOB_SEARCH_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_BLOB_SEARCH_LABELS 40

/* Labels the non-zero nodes of mask in raster order; labels and table are cleared by the
 * caller. Returns the labels created (0..40); creating the 40th ends the search.
 * table[L - 1] is the representative of label L. */
int16_t Blob_Search(const uint16_t *mask, uint8_t *labels, uint8_t *table, uint8_t eight);
/* The smallest representative of the count neighbour labels (0 when none is labelled); every
 * label 1..next-1 of another neighbour's class joins it. */
int16_t matchblobs(const uint8_t *neighbours, uint16_t count, uint16_t next, uint8_t *table);

/* Per label: the sums of value x row and value x column. */
void Calc_Blob_Moments(const int16_t *image, const uint8_t *labels, int64_t *rowMoments,
                       int64_t *colMoments);
/* Per label: the sum of (value / 10)^2 / 100,000. */
void Calc_Blob_Squared_Energy(const int16_t *image, const uint8_t *labels, uint32_t *energy);
/* Per label: the energy (sum of values), the squared energy (sum of value^2 / 100) and their
 * ratio; an energy below 1 gives the ratio 1,000,000 and the energy 0. */
void Calc_Blob_Energy_and_Squared_Energy_and_Squared_Energy_to_Energy_Ratio(
    const int16_t *image, const uint8_t *labels, int64_t *energy, int64_t *squared,
    int64_t *ratio);
/* Per blob: 10 x a / (b - a), or 20 when b - a is at most 1 or the blob has a single node. */
void Calc_Blob_Peakiness_Coeff(const int32_t *a, const int32_t *b, const uint16_t *sizes,
                               int32_t *out);
/* From the blob peaks of the water rejection (tr): the peak over the mean of its eight
 * neighbours, in percent. */
void Calc_Blob_9Pix_Peakiness_Coeff(const int16_t *image, const void *unused, int32_t *out);
/* From the blob peaks of the water rejection: how much of the peak's neighbourhood follows an
 * L of the strongest neighbour and the stronger one across it, in percent. */
void Calc_Blob_L_coeffs(const int16_t *image, const void *unused, int32_t *out);
/* Per label: the minimum of a second image and the sum of its negative values. */
void calc_mutual_to_fringe_ratio(const int16_t *image, const uint8_t *labels, int16_t *minimum,
                                 int32_t *negativeSum);
/* Per label: peak, position of its first occurrence and node count, accumulated into the
 * water rejection's per-blob measures in tr. */
void Calc_Blob_Peak(const int16_t *image, const uint8_t *labels);
/* Drops the peak of a blob lying in one row (or column) along the panel's border. */
void reject_deadzone(const uint8_t *labels, int32_t count);
/* Frames left of the box held around a palm-sized legacy finger. */
extern uint8_t Palm_Counter;
/* Drops the legacy fingers inside the box held around a palm-sized one; the finger count. */
uint8_t Palm_Area_Rejection(uint8_t count);
/* 1 when y is at least the curve's value at its first point beyond x; a point of zero ends
 * the curve with 0. */
uint8_t hover_detect(const vexa_cfg_hover_point *curve, uint16_t x, int16_t y);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_BLOB_SEARCH_H */
