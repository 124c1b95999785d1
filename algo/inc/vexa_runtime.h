/* Runtime records of signal conditioning and the legacy finger path: `tr` (dimensions,
 * counters, thresholds, scores, flags, the frame history) and `tc` (output ranges and display
 * resolution). One of each per process, zeroed at every vexa_init and filled by the load. */
#ifndef VEXA_RUNTIME_H
#define VEXA_RUNTIME_H

#include <stdint.h>

#include "vexa_config.h"
#include "vexa_memory_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_HISTORY_SLOTS 4
/* A history slot holds the delta and the first noise line. */
#define VEXA_HISTORY_SLOT_SAMPLES 2120
#define VEXA_REGION_SCORES 4
/* Blobs of the legacy path's label maps. */
#define VEXA_LEGACY_BLOBS 40
/* Fingers of the legacy finger records (MAX_FINGER_NUM) and release records of its report. */
#define VEXA_LEGACY_FINGERS 16
#define VEXA_LEGACY_RELEASES 15
#define VEXA_LEGACY_SIDE_WORDS 3

/* One legacy finger as the legacy touch report carries it: position in 1/128 node. */
typedef struct vexa_legacy_finger {
  uint16_t id;
  uint16_t x, y;
  uint16_t size;
  uint16_t side[VEXA_LEGACY_SIDE_WORDS];
  uint8_t state;                /* report state (release records; current fingers use their slot) */
  uint8_t pending;              /* a release record not reported yet */
} vexa_legacy_finger;

/* A finger's slot: its report state and how many frames it has been held. */
typedef struct vexa_legacy_slot {
  uint8_t active;
  uint8_t state;
  uint16_t frames;
} vexa_legacy_slot;

/* Finger history of the legacy path: filled only by routines the touch pipeline does not
 * call, cleared on every touchless frame. */
typedef struct vexa_legacy_fingers {
  uint16_t prev_ids[VEXA_LEGACY_FINGERS];
  int16_t prev_x[VEXA_LEGACY_FINGERS], prev_y[VEXA_LEGACY_FINGERS];
  int16_t vel_x[VEXA_LEGACY_FINGERS], vel_y[VEXA_LEGACY_FINGERS];
  uint16_t prev_signal[VEXA_LEGACY_FINGERS];
  uint8_t prev_count;
  uint8_t count;                /* current fingers */
  uint8_t moving;               /* fingers that moved fast this frame */
  vexa_legacy_finger current[VEXA_LEGACY_FINGERS];
  uint16_t signal[VEXA_LEGACY_FINGERS];
  uint32_t marker_word;         /* 0xABABABAB after a clear */
  uint16_t marker_half;         /* 0xABAB after a clear */
} vexa_legacy_fingers;

typedef struct vexa_runtime_record {
  uint16_t noise_line_max;
  uint16_t post_filter_noise;
  uint16_t frame_noise;
  uint32_t legacy_base;
  uint32_t legacy_base_copy;
  uint16_t jitter_c;
  uint8_t jitter_a;
  uint16_t jitter_b;
  uint16_t threshold_init;
  uint16_t frames_since_reset;  /* stops at VEXA_FRAMES_SINCE_RESET_MAX */
  uint8_t baseline_update_mode;
  uint16_t baseline_rate;
  uint8_t legacy_first;
  uint8_t legacy_first_next;
  uint16_t legacy_node_limit;
  uint8_t legacy_avg_flag;
  uint8_t legacy_finger_count;
  uint16_t legacy_release_word;
  uint16_t temp_shock_pending;
  uint16_t shock_frames;
  uint16_t shock_direction;
  uint16_t legacy_frame_count;
  uint16_t noisy_history;
  uint16_t baseline_score;
  uint16_t frame_score;
  uint16_t score_threshold;
  uint16_t region_scores[VEXA_REGION_SCORES];
  uint16_t frame_region_scores[VEXA_REGION_SCORES];
  uint16_t baseline_region_scores[VEXA_REGION_SCORES];
  uint32_t variant_word;        /* 100 at load */
  uint16_t region_reset_count;
  uint16_t abnormal_count;
  uint16_t variant_words[2];    /* 4000 each at load */
  /* State of the analysis around a baseline capture. */
  uint16_t reset_delta_min_index, reset_delta_max_index;
  int16_t reset_delta_min, reset_delta_max;
  uint16_t reset_delta_min_row, reset_delta_max_row;
  uint16_t reset_delta_min_col, reset_delta_max_col;
  uint8_t reset_analysed;
  uint8_t reset_low_flag;
  uint8_t reset_high_flag;
  uint8_t post_reset_done;
  uint8_t post_reset_scoring;
  uint32_t reset_stuck_state[3];
  uint8_t reset_reasons;
  uint16_t rows;
  uint16_t cols;
  uint16_t noise_lines;
  uint16_t nodes;               /* rows x cols */
  uint16_t samples;             /* (rows + noise_lines) x cols */
  uint16_t samples_copy;
  uint16_t frame_bytes;
  uint16_t axis_max_long;       /* bit 15: inverted */
  uint16_t axis_max_short;
  int16_t *water_view;          /* nodes: visualisation copy of the water map */
  uint8_t *legacy_labels;       /* nodes: blob label map of the legacy path */
  int16_t *legacy_work_b;       /* nodes */
  int16_t history[VEXA_HISTORY_SLOTS][VEXA_HISTORY_SLOT_SAMPLES];
  uint32_t last_frame_id;
  CircularBufferDescriptor history_ring;
  /* Legacy extraction state. */
  uint8_t legacy_blob_ids[VEXA_LEGACY_BLOBS];
  uint16_t water_blob_size[VEXA_LEGACY_BLOBS];
  /* Per-blob measures of the water rejection (label L at L - 1). */
  int16_t water_blob_peak[VEXA_LEGACY_BLOBS];
  int32_t water_blob_peak_col[VEXA_LEGACY_BLOBS];
  int32_t water_blob_peak_row[VEXA_LEGACY_BLOBS];
  int16_t water_blob_min[VEXA_LEGACY_BLOBS];
  uint16_t water_blob_wet[VEXA_LEGACY_BLOBS];
  int16_t legacy_finger_threshold;
  uint16_t legacy_extent_x, legacy_extent_y;
  uint16_t legacy_scale_x, legacy_scale_y;
  uint16_t delta_peak[2];
  uint8_t palm_flag;
  uint32_t legacy_threshold;
  vexa_legacy_fingers legacy_fingers;
  uint16_t legacy_word_2600;
  uint16_t legacy_report_count;
  uint16_t legacy_finger_slots;
  vexa_legacy_slot legacy_slots[VEXA_LEGACY_FINGERS];
  vexa_legacy_finger legacy_releases[VEXA_LEGACY_RELEASES];
  uint16_t legacy_limit_a;      /* 0x204 */
  uint16_t legacy_limit_b;      /* 0x203 */
  uint16_t legacy_timing[5];
  uint32_t legacy_timing_last;
  uint16_t legacy_word_256;
  uint16_t frame_id;            /* low 16 bits of the frame id */
  uint16_t report_options;
  uint16_t report_mask;
  int16_t block_high;
  int16_t block_low;
  int16_t touch_threshold;
  uint8_t touch_flag;
  uint8_t legacy_report_pending;
  uint8_t blocking_bits;
  uint8_t blocking_extra[2];
  int16_t *smoothing;           /* samples */
  uint8_t noise_level;          /* 0..5 */
  uint8_t water;
  uint8_t water_debounce;
  uint8_t mode_select;
  uint8_t mode_seen;
  uint8_t *tc_area_a;
  uint8_t *tc_area_b;
  uint32_t debug_mask;
  uint8_t max_image_enable;
  int16_t *legacy_rows;         /* rows */
  int16_t *legacy_cols_a;       /* cols */
  int16_t *legacy_cols_b;       /* cols */
  uint8_t legacy_last;
  uint16_t tf_countdown;
  uint8_t search_wanted;        /* the environment governor's own flag */
  uint8_t raw_current;          /* raw_image holds this frame (set by the baseline subtraction) */
} vexa_runtime_record;

#define VEXA_FRAMES_SINCE_RESET_MAX 2000u

typedef struct vexa_output_coords {
  uint16_t legacy_params[6];    /* 120, 60, 60, 60, 30, 5000 at every load */
  uint16_t unused0;
  uint16_t x_max;               /* bit 15: inverted */
  uint16_t y_max;
  uint16_t display_long_max;
  uint16_t display_short_max;
  uint8_t flag;
  uint16_t word_one;
  uint16_t cleared[3];
  uint8_t extension[2];         /* per-axis extension of the legacy coordinate scale */
} vexa_output_coords;

extern vexa_runtime_record tr;
extern vexa_output_coords tc;
extern uint8_t chip_type;
/* 1 when the Y output maximum is larger than the X maximum. */
extern uint8_t axis_swap;

int32_t initialize_touch_config(const vexa_config *config);
/* The first argument is not read. 0, or -2 when the geometry is invalid. */
int32_t load_configuration(void *unused, vexa_config *config);
int32_t ReloadConfigurationAlgo(vexa_config *config);
int32_t load_default_configuration(void);
int32_t parse_config(void);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_RUNTIME_H */
