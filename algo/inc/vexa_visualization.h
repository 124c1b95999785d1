/* Visualisation packet 0xA300: up to two stage images per frame, packed into the buffer the
 * framework passes with every frame, for bring-up and tuning. */
#ifndef VEXA_VISUALIZATION_H
#define VEXA_VISUALIZATION_H

#include <stdint.h>

#include "vexa.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_VIZ_PACKET_ID 0x0000A300u
#define VEXA_VIZ_TERMINATOR 0xFFFFFFFFu
#define VEXA_VIZ_MAX_RECORDS 2u
#define VEXA_VIZ_HEADER_BYTES 8u
#define VEXA_VIZ_RECORD_HEADER_BYTES 12u

/* Stage bits. */
#define VEXA_STAGE_BASELINE 0x1u
#define VEXA_STAGE_DELTA 0x2u
#define VEXA_STAGE_DISPLAY_FILTER 0x4u
#define VEXA_STAGE_TEMPORAL_FILTER 0x8u
#define VEXA_STAGE_PALM 0x10u
#define VEXA_STAGE_WATER_MAP 0x40u
#define VEXA_STAGE_BLOB_SEARCH 0x80u
#define VEXA_STAGE_BASELINE_SCORE 0x100u

typedef struct vexa_visualization_state {
  uint32_t records;             /* written this frame */
  uint32_t size;                /* packet size */
  uint32_t mask;                /* stages to write */
  uint8_t *packet;              /* this frame's packet, null when none */
  uint8_t *write;               /* next write position */
  int16_t *deltaFrame;          /* this frame's delta buffer, null when none */
  uint8_t enabled;              /* set by the size query */
  uint8_t maskSet;              /* set by the mask call */
} vexa_visualization_state;

/* Size in bytes (and the packet switched on), -1 for a null context. */
int32_t vexa_visualization_module_get_packet_size(vexa_context *context);
int32_t vexa_visualization_module_set_mask(vexa_context *context, uint32_t mask);
int32_t vexa_visualization_module_preprocess(vexa_context *context,
                                             vexa_visualization *buffers);
int32_t vexa_visualization_module_set_delta_frame(vexa_context *context, const int16_t *delta);
/* -2 null context; 1 null samples; -1 refused (stage not in the mask, no packet this frame, two
 * records written, or a record that does not fit); 0 written. Stage 1 samples are halved. */
int32_t vexa_visualization_module_set_visualization_stage(vexa_context *context,
                                                          const int16_t *samples, uint32_t stage);
/* Stage 1 from the doubled baseline: each sample halved (arithmetic shift). Results as above. */
int32_t vexa_visualization_module_set_baseline_stage(vexa_context *context,
                                                     const int32_t *doubledBaseline);
int32_t vexa_visualization_module_postprocess(vexa_context *context);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_VISUALIZATION_H */
