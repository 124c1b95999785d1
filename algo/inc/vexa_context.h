/* The library's instance and its module orchestration: creation of every module in a fixed
 * order with unwinding, teardown, the module reset by reason, the touch pipeline and the
 * globals the per-frame driver shares with it. One instance per process: several modules keep
 * global or file-level state. */
#ifndef VEXA_CONTEXT_H
#define VEXA_CONTEXT_H

#include <stdint.h>

#include "env_gov.h"
#include "vexa.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_charger_noise.h"
#include "vexa_connectedComponentsCentroids.h"
#include "vexa_dejitter.h"
#include "vexa_frame_data_filtering.h"
#include "vexa_gmm.h"
#include "vexa_grip_gsr.h"
#include "vexa_hover_rejection.h"
#include "vexa_hysteresis.h"
#include "vexa_iirfilter3.h"
#include "vexa_multhype.h"
#include "vexa_normalization.h"
#include "vexa_optThresh.h"
#include "vexa_shapeAnalysis.h"
#include "vexa_signal_conditioning.h"
#include "vexa_touch_debounce.h"
#include "vexa_velocity_estimate.h"
#include "vexa_visualization.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_CONTEXT_MAGIC 0x1524u
#define VEXA_MAX_TOUCH 10

/* Geometry the fixed buffers can hold. */
#define VEXA_MAX_LINES 52
#define VEXA_MAX_NODES 2080
#define VEXA_MAX_NODES_PLUS_COLS 2120
#define VEXA_MAX_NOISE_LINES 4

/* vexa_reset_core reasons. */
#define VEXA_RESET_CREATION 0u
#define VEXA_RESET_RESET 1u
#define VEXA_RESET_TOUCH_ID 3u
#define VEXA_RESET_CONFIG 4u

/* Members in the order the library keeps them; every module record lives inside. */
struct vexa_context {
  uint16_t magic;
  vexa_config configuration;    /* private copy; every module reads this one */
  uint8_t *labelMap;            /* rows x cols */
  int32_t *q4Delta;             /* rows x cols: the conditioned delta x 16 */
  uint32_t imageBytes;          /* one sample frame */
  uint16_t opPoint;             /* operating point of the last image frame */
  vexa_mlev_state labelling;
  vexa_gmm_internal_obj classifier;
  uint32_t frameClock;          /* 120 ticks per second at the maximum report rate */
  int32_t touchCount;
  uint32_t stylusCount;
  vexa_upsampling_state upsampling;
  vexa_optThresh_state detection;
  vexa_iir_filter3_state iir;
  vexa_debounce_state debounce;
  vexa_centroid_state centroid;
  uint8_t firstFrame;
  uint8_t fatFingerState;
  uint8_t chargerSignificant;
  vexa_hysteresis_record fatFingerHysteresis;
  vexa_hysteresis_record chargerHysteresis;
  vexa_frame_data_filtering frameDataFiltering;
  vexa_report_rate_state reportRate;
  vexa_multhype_record hypotheses;
  vexa_charger_noise_state charger;
  vexa_shapeAnalysis_state shape;
  vexa_dejitter_state dejitter;
  env_gov_state *envGov;
  vexa_hover_state hover;
  vexa_normalization_state normalization;
  vexa_visualization_state visualization;
  uint8_t touchReportDisabled;
  vexa_grip_gsr_state grip;
  uint64_t lastTimestamp;       /* microseconds */
  uint8_t timestampValid;
};

/* 1: the next image frame is captured as the new baseline instead of being processed. */
extern uint8_t baselineReset;
/* Copied into tr at vexa_init; default 0x1801. */
extern uint32_t vexa_debug_mask;
/* The reported map of the last frame. */
extern vexa_touch_idmap *touch;
extern vexa_frame_output currentFrameOutput;
extern vexa_frame_output previousFrameOutput;

int32_t touch_processing_modules_init(const vexa_config *config, vexa_context **handle);
int32_t touch_processing_modules_destroy(vexa_context *context);
/* argument: for reason 3, the touch id. Always 0. */
int32_t vexa_reset_core(vexa_context *context, uint32_t reason, const uint32_t *argument);
uint32_t isChargerNoiseSignificant(uint32_t level);

/* The touch pipeline on one conditioned frame. 0 / -1. */
int32_t touch_processing(vexa_context *context, const vexa_frame_input *input,
                         vexa_frame_output *output, vexa_sc_output *conditioned);
int32_t touch_processing_noise_sensing_data(vexa_context *context, const vexa_frame_input *input,
                                            env_gov_frame_info *info);
/* Converts a legacy touch report into frame 0 of currentFrameOutput. */
void ProcessTouch(const uint16_t *report);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_CONTEXT_H */
