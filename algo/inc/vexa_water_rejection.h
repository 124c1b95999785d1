/* Water rejection of the legacy finger path, while water is on the panel: a water map compares
 * every strong node with the weakest node around it, its blobs are measured, the blobs that
 * look like water are erased, and only a window around the peak of each remaining blob is
 * kept. Images are tr.rows x tr.cols i16 samples. */
#ifndef VEXA_WATER_REJECTION_H
#define VEXA_WATER_REJECTION_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Offsets of the 7 x 7 window in row-major order, and of the 3 x 3 one. */
#define VEXA_WINDOW7 49
#define VEXA_WINDOW3 9
extern const int8_t water_window7_rows[VEXA_WINDOW7];
extern const int8_t water_window7_cols[VEXA_WINDOW7];
extern const int8_t water_window3_rows[VEXA_WINDOW3];
extern const int8_t water_window3_cols[VEXA_WINDOW3];

extern int16_t water_map[VEXA_CFG_MAX_NODES];

/* Fills water_map from the delta; may zero delta nodes above entry 0xe1d. */
void generate_water_map(int16_t *delta, int16_t divisor_limit, int16_t floor,
                        const vexa_config *config);
/* Measures the count blobs of labels, erases the water blobs and rewrites labels as a 0/1
 * mask of the nodes kept. */
void blob_based_water_rejection(int16_t *delta, int16_t *map, uint8_t *labels, int32_t count,
                                const vexa_config *config);
/* Clears the per-blob measures in tr. */
void clear_water_blob_properties(void);
/* The per-blob peaks, their positions, node counts and water-map minima (in tr). */
void calc_water_blob_properties(const int16_t *delta, const uint8_t *labels, const int16_t *map);
/* Zeroes the image nodes carrying label. */
void water_suppression(int16_t *image, const uint8_t *labels, uint8_t label);
/* Zeroes the nodes strictly between low and high. */
void image_threshold(int16_t *image, int16_t high, int16_t low);
/* Clears every -1 of the map whose clipped 3 x 3 window holds only 0 and -1 (count nodes). */
void water_spray_rejection(int16_t *map, uint16_t count);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_WATER_REJECTION_H */
