/* Touch-processing library: the records shared with the framework and the entry points.
 * Results: 0 success, -1 failure, -2 a command whose required value is missing. */
#ifndef VEXA_H
#define VEXA_H

#include <stddef.h>
#include <stdint.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_VERSION_MAJOR 2u
#define VEXA_VERSION_MINOR 17u
#define VEXA_VERSION_PATCH 5u

#define VEXA_FRAME_TYPE_MUTUAL 2u
#define VEXA_FRAME_TYPE_NOISE_SENSING 16u
#define VEXA_SCAN_MODE_MUTUAL 2u
#define VEXA_SCAN_MODE_NOISE_SENSING 16u

#define VEXA_MAX_OUTPUT_FRAMES 20
#define VEXA_MAX_OUTPUT_TOUCHES 10
#define VEXA_MAX_AFE_CANDIDATES 8

/* The value that stands for "no value given" in vexa_exec_command. */
#define VEXA_CMD_NO_VALUE 0x7FFFFFFF

/* vexa_exec_command ids (the console commands of the same names). */
#define VEXA_CMD_ENABLE_BASELINE_UPDATE 0u
#define VEXA_CMD_RESET_BASELINE 1u
#define VEXA_CMD_TRIGGER_FREQ_SEARCH 2u
#define VEXA_CMD_ENABLE_FREQ_SEARCH 3u
#define VEXA_CMD_DISABLE_TOUCH_REPORT 4u
#define VEXA_CMD_DISABLE_PANEL_NORMALIZATION 5u

/* UX flag bits of vexa_frame_input. */
#define VEXA_UX_GRIP_REJECTION 0x01u
#define VEXA_UX_GLOVE 0x02u
#define VEXA_UX_USB 0x04u
#define VEXA_UX_HDMI 0x08u
#define VEXA_UX_LOW_BATTERY 0x10u

/* One frame handed to vexa_process_frame, filled by the framework. */
typedef struct vexa_frame_input {
  uint16_t frameType;      /* 16 noise sensing; anything else is processed as an image */
  int16_t *samples;        /* (rows + extra lines) x columns, owned by the framework */
  uint64_t timestamp;      /* microseconds */
  uint32_t frameId;
  uint16_t freqIndex;      /* operating-point index the frame was scanned with */
  uint16_t scanMode;       /* 2 mutual, 16 noise sensing */
  int32_t reportRate;      /* Hz */
  uint8_t modeByte;        /* the framework writes 2; forwarded to the governor */
  uint32_t uxFlags;        /* VEXA_UX_* */
} vexa_frame_input;

typedef struct vexa_touch_record {
  int32_t id;              /* 0..19 */
  int32_t x;               /* output pixels */
  int32_t y;
  int32_t unfilteredX;     /* not written by the library */
  int32_t unfilteredY;
  int32_t bStylus;
  int32_t major;
  int32_t minor;
  int32_t orientation;
  int32_t hasOrientation;
  int32_t area;
} vexa_touch_record;

typedef struct vexa_output_frame {
  uint8_t isDropFrame;
  uint8_t hasTouch;
  uint8_t reserved[2];
  int32_t numTouch;        /* 0..10 */
  vexa_touch_record touches[VEXA_MAX_OUTPUT_TOUCHES];
} vexa_output_frame;

typedef struct vexa_frame_output {
  int32_t numFrames;       /* 0..20 */
  vexa_output_frame frames[VEXA_MAX_OUTPUT_FRAMES];
} vexa_frame_output;

/* The environment governor's request to the framework, directly behind vexa_frame_output.
 * Fields keep their values from frame to frame until the library writes them again. */
typedef struct vexa_afe_request {
  uint8_t hold;                  /* 1: this frame's output is replaced by one empty frame */
  uint8_t afe_setting_requested; /* 1: act on freqIndex and scan_mode this frame */
  uint16_t reserved0;
  uint16_t freqIndex;
  uint16_t scan_mode;            /* 2 MUTUAL: move to freqIndex; 16 NOISE_SENSING: search */
  uint8_t frame_tag;
  uint8_t reserved1[9];
  uint16_t candidate_count;
  uint16_t candidates[VEXA_MAX_AFE_CANDIDATES];
} vexa_afe_request;

/* The area the framework reserves: the output record and the request behind it. */
typedef struct vexa_output_area {
  vexa_frame_output output;
  vexa_afe_request request;
} vexa_output_area;

/* Visualisation argument of vexa_process_frame; either member may be null. */
typedef struct vexa_visualization {
  int16_t *deltaFrame;     /* rows x columns */
  uint8_t *packet;         /* vexa_get_visualization_packet_size bytes */
} vexa_visualization;

typedef struct vexa_context vexa_context;

/* Results. */
#define VEXA_OK 0
#define VEXA_FAIL (-1)
#define VEXA_MISSING_VALUE (-2)

/* Builds a complete record from the touch-processing sub-packet payload; the caller's record
 * is written only when the whole payload loads. 0 / -1. */
int32_t vexa_init_config(vexa_config *config, const uint8_t *payload, uint32_t length);
int32_t vexa_init(vexa_config *config, vexa_context **handle);
int32_t vexa_destroy(vexa_context *context, uint32_t unused);
int32_t vexa_reset(vexa_context *context);
int32_t vexa_resume(vexa_context *context, void *unused, uint64_t timestamp, int16_t *seed);
int32_t vexa_suspend(vexa_context *context, uint64_t timestamp);
int32_t vexa_set_config(vexa_context *context, vexa_config *config);
int32_t vexa_exec_command(vexa_context *context, uint32_t id, int32_t value, char *message,
                          uint32_t size, uint32_t *length);
int32_t vexa_set_visualization_mask(vexa_context *context, uint32_t mask);
/* Packet size in bytes (and the packet switched on), -1 for a null context. */
int32_t vexa_get_visualization_packet_size(vexa_context *context);
/* Writes 2, 17, 5; null pointers are left alone. 0. */
int32_t vexa_get_version(uint32_t *major, uint32_t *minor, uint32_t *patch);
/* One frame; output must have the vexa_afe_request behind it (vexa_output_area). 0. */
int32_t vexa_process_frame(vexa_context *context, const vexa_frame_input *input,
                           vexa_frame_output *output, vexa_visualization *visualization);
/* Takes effect at the next vexa_init. 0. */
int32_t vexa_set_debug_mask(uint32_t mask);
int32_t vexa_idle_mode_update(void);
/* Toggles bit 15 of 600 consecutive samples in place (signed to offset binary). 0. */
int32_t vexa_raw_data_signed_to_unsigned(int16_t *samples);
/* Exchanges row i with row 29 - i of a 30-row image of 40-byte rows. 0. */
int32_t vexa_raw_data_flip_vertical(uint8_t *image);
/* The legacy report sender and command hooks; they do nothing. */
int32_t SendReport(void);
void DispatchCommand(void);
void send_raw_report(void);

#ifdef __cplusplus
}
static_assert(sizeof(vexa_touch_record) == 44, "touch record: 11 words");
static_assert(sizeof(vexa_output_frame) == 448, "output frame: 448 bytes");
static_assert(sizeof(vexa_frame_output) == 8964, "vexa_frame_output is 8,964 bytes");
static_assert(sizeof(vexa_afe_request) == 36, "vexa_afe_request is 36 bytes");
static_assert(offsetof(vexa_afe_request, afe_setting_requested) == 1 &&
                  offsetof(vexa_afe_request, freqIndex) == 4 &&
                  offsetof(vexa_afe_request, scan_mode) == 6 &&
                  offsetof(vexa_afe_request, frame_tag) == 8 &&
                  offsetof(vexa_afe_request, candidate_count) == 18 &&
                  offsetof(vexa_afe_request, candidates) == 20,
              "vexa_afe_request layout read by the framework");
static_assert(offsetof(vexa_output_area, request) == sizeof(vexa_frame_output),
              "the request sits directly behind the output record");
static_assert(offsetof(vexa_output_frame, numTouch) == 4, "output frame layout");
#endif

#endif /* VEXA_H */
