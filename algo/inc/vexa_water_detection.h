/* Water detection: water leaves moderate, spread-out deltas that a finger does not. A range test
 * on the delta's extremes decides when to look, a neighbourhood pattern finds a water-like node,
 * a large-object test rules out palms, and a debounce wants the pattern to stay in place before
 * water is declared; dry frames release it. Blob_Search labels the large-object mask. */
#ifndef VEXA_WATER_DETECTION_H
#define VEXA_WATER_DETECTION_H

#include <stdint.h>

#include "vexa_blob_search.h"
#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_sc_output vexa_sc_output;

/* The frame step of entry 0xe00: tr.water and output->water. */
void vexa_water_detection_frame(const int16_t *delta, vexa_sc_output *output,
                                const vexa_config *config);
/* The water state 0/1 after this frame. */
uint8_t debounce_water(const int16_t *delta, uint16_t count, int16_t maximum, int16_t minimum,
                       const vexa_config *config, uint8_t reset);
/* 1 and the row and column of the first water-like node, else 0. */
uint8_t water_detection(const int16_t *delta, uint16_t count, int16_t lower, int16_t upper,
                        uint8_t *row, uint8_t *column, const vexa_config *config);
/* found when no large object is on the panel, else 0. */
uint8_t large_object_check(const int16_t *delta, uint16_t count, uint8_t found,
                           uint16_t solid_limit, uint16_t area_limit, const vexa_config *config);
void vexa_reset_water_detection_module(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_WATER_DETECTION_H */
