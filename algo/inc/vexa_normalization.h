/* Gain normalisation: per-node gains from the calibration map of the current operating point,
 * and the per-operating-point correction of the baseline scores' differential. */
#ifndef VEXA_NORMALIZATION_H
#define VEXA_NORMALIZATION_H

#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vexa_normalization_state {
  const vexa_cfg_norm_map *calib_maps;
  uint8_t enabled;              /* 0x530 */
  uint8_t diff_enabled;         /* 0x51f */
  uint8_t score_normalize;      /* 0x533 */
  uint8_t disabled;             /* command 5 */
  uint32_t rows, cols;
  uint32_t diff_rows, diff_cols;
  uint16_t op_point;
  uint16_t *gains;              /* Q10, owned */
  const int16_t *diff_map;
} vexa_normalization_state;

int32_t vexa_normalization_create(vexa_normalization_state *state, const vexa_config *config);
int32_t vexa_normalization_destroy(vexa_normalization_state *state);
void vexa_normalization_disable(vexa_normalization_state *state, uint8_t value);
int32_t vexa_normalization_reset(vexa_normalization_state *state, uint16_t opPoint);
void vexa_normalization_normalize_delta(vexa_normalization_state *state, int16_t *image,
                                        uint32_t factor);
void vexa_normalization_normalize_differential(vexa_normalization_state *state, int16_t *diff);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_NORMALIZATION_H */
