/* Noise of the frame from its noise-sensing lines, the noise level 0..5 with hysteresis, runs of
 * clean and noisy frames, and the temporal filter of the delta chosen by the noise category.
 * Images are the library's frame layout: nodes of delta, then the noise lines (tr.cols each). */
#ifndef VEXA_NOISE_LEVEL_H
#define VEXA_NOISE_LEVEL_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_NOISE_RING 10
#define VEXA_NOISE_LEVEL_MAX 5
/* Runs that raise the flags of the background-scan counters. */
#define VEXA_NOISY_RUN 4
#define VEXA_CLEAN_RUN 25

/* Clears the process-wide rings and runs for a new instance. */
void vexa_noise_module_init(void);

/* The frame's noise measure (largest over the noise lines); also sets tr.noise_line_max. */
uint16_t measure_noise(const int16_t *image, uint8_t reset);
uint16_t measure_noise_one_line(const int16_t *line, uint8_t reset);
/* Moves tr.noise_level by the table of group 0x600: up several levels at once, down one. */
void adjust_noise_level(uint16_t measure, const vexa_config *config);
/* 1 on every fourth frame in a row at level 5 and above. */
uint8_t consecutive_noisy_bg_scan(uint8_t level);
/* 1 on every 25th frame in a row at level 0. */
uint8_t consecutive_clean_bg_scan(uint8_t level);

/* count samples of delta (the delta and the first noise line) filtered in place by the
 * noise category; -1 (the frame is dropped) for categories of 6 and above. */
int32_t temporal_filter_noise(int16_t *delta, uint16_t count, uint8_t category,
                              const vexa_config *config);
/* Averages img with up to depth - 1 earlier slots of the history; always 1. */
int32_t LinearAverageImage(uint16_t depth, int16_t *image, uint16_t count);
/* Exponential smoothing over consecutive frames; restarts on any gap in tr.frame_id. */
void SmoothImage(uint32_t shift, int16_t *image, uint16_t count);
/* Empties the frame history and loads the smoothing state from source. */
void ResetTemporalFilterBuffers(const int16_t *source);

uint16_t measure_abs_max_noise_post_filtering(const int16_t *delta);
uint16_t measure_abs_max_noise_post_filtering_oneline(const int16_t *line);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_NOISE_LEVEL_H */
