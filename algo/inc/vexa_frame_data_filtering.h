/* Small pieces beside the touch pipeline: the frame-data-filtering record that ties the
 * filtering switch to the coordinate IIR filter, the per-id upsampling slots, and the
 * parabola fit through four symmetric samples. */
#ifndef VEXA_FRAME_DATA_FILTERING_H
#define VEXA_FRAME_DATA_FILTERING_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_touch_map.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_optThresh_state vexa_optThresh_state;
typedef struct vexa_iir_filter3_state vexa_iir_filter3_state;
typedef struct vexa_filtered_touches_record vexa_filtered_touches_record;

typedef struct vexa_frame_data_filtering {
  uint8_t enable;               /* 0x600 */
  uint32_t nodes;
  vexa_optThresh_state *detection;
  vexa_iir_filter3_state *iir;
} vexa_frame_data_filtering;

#define VEXA_UPSAMPLING_SLOT_WORDS 15

/* Slot words: 0 the id's counter, 1 set to 4 at creation, 2..13 cleared at creation, 14 the
 * factor. */
typedef struct vexa_upsampling_slot {
  int32_t word[VEXA_UPSAMPLING_SLOT_WORDS];
} vexa_upsampling_slot;

typedef struct vexa_upsampling_state {
  int32_t factor;               /* 0x704 */
  vexa_upsampling_slot slot[VEXA_MAX_TOUCH_IDS];
} vexa_upsampling_state;

/* Result of vexa_upsampling_process for a missing slot. */
#define VEXA_UPSAMPLING_NO_SLOT 2

int32_t vexa_frame_data_filtering_create(vexa_frame_data_filtering *record, int32_t cols,
                                         int32_t rows, vexa_optThresh_state *detection,
                                         vexa_iir_filter3_state *iir);
int32_t vexa_frame_data_filtering_reset(vexa_frame_data_filtering *record,
                                        const vexa_cfg_noise *group600,
                                        const vexa_cfg_iir *group700);
int32_t vexa_frame_data_filtering_reset_id(vexa_frame_data_filtering *record, int32_t id);
int32_t vexa_frame_data_filtering_destroy(vexa_frame_data_filtering *record);

int32_t vexa_upsampling_create(vexa_upsampling_state *state);
int32_t vexa_upsampling_reset(vexa_upsampling_state *state, const int32_t *factor);
int32_t vexa_upsampling_reset_id(vexa_upsampling_state *state, int32_t id);
int32_t vexa_upsampling_process(vexa_filtered_touches_record *filtered, int32_t id,
                                vexa_upsampling_slot *slot);
int32_t vexa_upsampling_destroy(vexa_upsampling_state *state);

/* Coefficients {quadratic, linear, constant} of the parabola through n values taken at the
 * positions -3, -1, 1, 3 (sum 0, sum of squares 20, of fourth powers 164). n >= 1. */
void regression(const int32_t *values, const int32_t *positions, int32_t n, float out[3]);
void TouchDebugging(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_FRAME_DATA_FILTERING_H */
