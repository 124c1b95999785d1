/* Palm rejection: a palm resting on the panel is a large, filled blob. The delta is labelled,
 * each blob measured (nodes, interior nodes, weak interior nodes), a short history of large
 * blobs kept for the display filter, and a small state machine holds a suspected palm back,
 * blanks the delta of a confirmed one and keeps it blank for a while after it has gone.
 * blob_search is the two-pass labeller that the legacy finger path uses as well. */
#ifndef VEXA_PALM_REJECTION_H
#define VEXA_PALM_REJECTION_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_PALM_BLOBS 40
/* Four slots of one byte per node: the large blobs of the last three qualifying frames, and
 * the nodes set in all three. Panels are limited to this many nodes by it. */
#define VEXA_PALM_MAP_SLOTS 4
#define VEXA_PALM_MAP_NODES 2080
#define VEXA_PALM_MAP_ALL_THREE 3

/* tr.palm_flag */
#define VEXA_PALM_NONE 0u
#define VEXA_PALM_SUSPECTED 3u
#define VEXA_PALM_CONFIRMED 4u
#define VEXA_PALM_RELEASED 5u

extern uint8_t possiblePalmMap[VEXA_PALM_MAP_SLOTS][VEXA_PALM_MAP_NODES];
/* The slot written next: 0, 1, 2, 0, ... */
extern uint8_t possiblePalmMapIdx;

/* bit 0 set: go on with the frame; clear: the frame ends as consumed. May zero the delta. */
int32_t palm_rejection(int16_t *delta, int16_t blob_threshold, const vexa_config *config);
void vexa_palm_rejection_reset(void);
/* Labels the nodes above high or below low (rows x cols) into blobs 1..40, numbered in the
 * order of their first node; blob_ids[k] = k + 1, blob_sizes their node counts; nodes of
 * further blobs are cleared. Returns the number of blobs. */
int32_t blob_search(const int16_t *image, uint8_t *labels, uint8_t *blob_ids, uint16_t *blob_sizes,
                    uint16_t rows, uint16_t cols, int16_t high, int16_t low, uint8_t eight);
/* Fills, row by row and then column by column, a run of empty nodes lying between two nodes
 * of one label (tr.rows x tr.cols). The flag is not read. */
void fill_donut_hole(uint8_t *labels, uint8_t flag);
/* Keeps the large blobs of this frame in slot *index and the nodes set in slots 0, 1 and 2 in
 * slot 3; *index advances on frames that qualify. */
void fillUpPossiblePalmMap(uint8_t (*map)[VEXA_PALM_MAP_NODES], uint8_t *index,
                           const uint16_t *blob_sizes, const uint8_t *labels, int32_t count,
                           uint16_t rows, uint16_t cols);
/* Every entry equal to max(a, b) among count bytes becomes min(a, b). */
void joinTwoSets(uint8_t *labels, uint8_t a, uint8_t b, uint32_t count);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_PALM_REJECTION_H */
