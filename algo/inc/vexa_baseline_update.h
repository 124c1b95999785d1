/* Baseline tracking: the blocked moving average that follows slow drift, the variant that
 * adapts after a temperature shock, and the temperature-shock detector over a grid of regions.
 * The baseline and raw_image hold twice the sample scale. */
#ifndef VEXA_BASELINE_UPDATE_H
#define VEXA_BASELINE_UPDATE_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

/* tr.blocking_bits */
#define VEXA_BLOCK_TOUCH 0x01u        /* maximum above the touch threshold */
#define VEXA_BLOCK_NEGATIVE 0x02u     /* minimum below entry 0x30b */
#define VEXA_BLOCK_HIGH 0x04u         /* maximum above block_high */
#define VEXA_BLOCK_LOW 0x08u          /* minimum below block_low */
#define VEXA_BLOCK_NOTCH_HIGH 0x10u
#define VEXA_BLOCK_NOTCH_LOW 0x20u

/* Region slots of the temperature-shock detector. */
#define VEXA_SHOCK_ROW_REGIONS 8
#define VEXA_SHOCK_COL_REGIONS 6
#define VEXA_SHOCK_REGIONS (VEXA_SHOCK_ROW_REGIONS * VEXA_SHOCK_COL_REGIONS)
#define VEXA_SHOCK_MIN_SIZE 7
#define VEXA_SHOCK_MAX_SIZE 11

typedef struct vexa_sc_output vexa_sc_output;

/* Region sizes from the geometry in tr, cooldowns and event counters cleared; at every init. */
void vexa_temperature_shock_init(void);
/* Warns of configured shifts that leave a step of 0 (the rate of entry 0x507 and the
 * smoothing shifts of the noise-level table); at load. */
void vexa_baseline_check_shifts(const vexa_config *config);

void update_baseline(int16_t *delta, vexa_sc_output *output, const vexa_config *config);
void update_baseline_TempShock(int16_t *delta, vexa_sc_output *output, const vexa_config *config);
void TemperatureShockProcess_v2(uint16_t cooldown, uint16_t level, uint16_t count,
                                uint16_t finger_max, uint16_t band, uint16_t confirm);
/* Splits total into sizes between min_size and max_size; out holds VEXA_SHOCK_ROW_REGIONS
 * slots, unused ones 0, sizes beyond them are not stored. */
void calculate_region_size(int16_t *out, int16_t min_size, int16_t max_size, int16_t total);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_BASELINE_UPDATE_H */
