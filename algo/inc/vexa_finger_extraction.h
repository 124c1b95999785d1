/* The legacy finger path's part in signal conditioning: the hand-off of a touched frame's
 * delta (cleaned first while water is present), the legacy threshold and coordinate scales set
 * at load, and the node counts that signal conditioning uses. */
#ifndef VEXA_FINGER_EXTRACTION_H
#define VEXA_FINGER_EXTRACTION_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_sc_output vexa_sc_output;

/* Copies the delta (nodes) into output->out_delta; 0. The fourth argument is not read. */
int32_t Panel_data_process_G(vexa_context *context, vexa_sc_output *output, int16_t *delta,
                             int16_t *unused, const vexa_config *config);
/* tr.threshold_init := t; 0 and 1 select the legacy finger threshold of entry 0x204 or 0x203. */
void set_threshold(uint16_t threshold);
/* The legacy coordinate extents (1/128 node) and scales (pixels per 1/128 node, Q12). */
void InitFingerMemory(void);
/* Samples strictly above / below the threshold. */
uint16_t PixelCountAboveThd(const int16_t *image, uint16_t count, int16_t threshold);
uint16_t PixelCountBelowThd(const int16_t *image, uint16_t count, int16_t threshold);
/* Resets the legacy finger tracking. */
void sFingerInfoUdpate_clear(void);
/* The routines of the legacy finger extraction that the touch pipeline does not call. */
/* col + row x width. */
uint16_t getIndex(uint16_t row, uint16_t col, uint16_t width);
/* out[i] = in[i] when above threshold, else 0. */
void Thresholding(const int16_t *in, int16_t *out, uint16_t count, int16_t threshold);
/* Clears the legacy label map, blob ids, the water rejection's per-blob measures. */
void init_finger_extraction_memory(void);
/* A finger threshold from the histogram of the delta: 10 + 10 b at the first run of four
 * nearly empty bins, else 50 + 10 per node above level (at most cap); at least floor. */
int16_t Dynamic_Threshold_Selection(const int16_t *image, int16_t floor, int16_t cap,
                                    int16_t level);
/* Zeroes the lone nodes that stick out of a blob's columns (blobs above 6 nodes). */
void remove_blob_glitches(const uint8_t *labels, int16_t *image, const void *unused, uint8_t label,
                          uint16_t blob_size, uint16_t count);
uint32_t distancesquare(int32_t x1, int32_t x2, int32_t y1, int32_t y2);
/* Velocities of the legacy fingers that kept their id, the fast ones counted; the current
 * fingers become the previous ones. */
void sFingerInfoUdpate(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_FINGER_EXTRACTION_H */
