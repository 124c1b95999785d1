/* Stand-ins for the modules of the library that are not built yet, grouped per module. Each
 * has its module's own signature and a neutral effect: creation succeeds without state, a
 * detection or tracking stage finds nothing, a filter leaves its input alone. They are weak;
 * the change that builds a module deletes its group here. */
#include <string.h>

#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_edgeSnap.h"
#include "vexa_historyReport.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"

#define VEXA_STANDIN extern "C" __attribute__((weak))

/* ---- touch ID maps ---- */
VEXA_STANDIN int32_t vexa_touch_idmap_copy(vexa_touch_idmap *, const vexa_touch_idmap *) {
  return 0;
}

/* ---- touch state machine and debounce ---- */
VEXA_STANDIN int32_t vexa_debounce_create(vexa_debounce_state *) { return 0; }
VEXA_STANDIN int32_t vexa_debounce_reset(vexa_debounce_state *, const vexa_cfg_debounce *,
                                         const vexa_config *) {
  return 0;
}
VEXA_STANDIN void vexa_debounce_destroy(vexa_debounce_state *) {}
VEXA_STANDIN int32_t vexa_debounce_process(vexa_debounce_state *, const vexa_config *, int32_t,
                                           int32_t, vexa_touch_idmap *, vexa_touch_idmap *,
                                           int32_t, vexa_mlev_state *, int32_t,
                                           vexa_hover_state *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_debounce_process_velocity(vexa_debounce_state *, vexa_touch_idmap *) {
  return 0;
}

/* ---- frame-to-frame assignment ---- */
VEXA_STANDIN void EucBipart_Hung4_setPrevFrame(vexa_assign_ctrl *, const vexa_touch_idmap *,
                                               uint32_t, int32_t, int32_t,
                                               vexa_velocity_estimator *) {}
VEXA_STANDIN int32_t EucBipart_Hung4_updatePrev(vexa_touch_idmap *, vexa_assign_ctrl *) {
  return 0;
}

/* ---- multiple hypotheses ---- */
VEXA_STANDIN int32_t vexa_multhype_create(vexa_multhype_record *, const vexa_cfg_hypotheses *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_multhype_destroy(vexa_multhype_record *) { return 0; }
VEXA_STANDIN int32_t vexa_mhype_reset(vexa_multhype_record *, const vexa_cfg_hypotheses *) {
  return 0;
}
/* The store keeps nothing, so detection proposes no hypothesis. */
VEXA_STANDIN int32_t vexa_multhype_init(vexa_multhype_record *record) {
  record->nHyp = 0;
  return 0;
}
VEXA_STANDIN int32_t vexa_multhype_add(vexa_multhype_record *, int32_t, int32_t, int32_t, int32_t,
                                       int32_t, int16_t, int32_t) {
  return 0;
}
VEXA_STANDIN int32_t vexa_multhype_remove(vexa_multhype_record *, uint32_t) { return -1; }
VEXA_STANDIN int32_t vexa_multhype_noiseLev(void) { return 0; }
VEXA_STANDIN int32_t vexa_multhype_select(vexa_multhype_record *, int32_t *selectedOut, int32_t,
                                          const float *, vexa_mlev_state *, int32_t, uint8_t,
                                          const vexa_cfg_mlp *) {
  *selectedOut = 0;
  return 0;
}

/* ---- velocity estimate and report rate ---- */
VEXA_STANDIN int32_t report_rate_init(vexa_report_rate_state *) { return 0; }
VEXA_STANDIN int32_t report_rate_reset(vexa_report_rate_state *) { return 0; }
VEXA_STANDIN int32_t report_rate_destroy(vexa_report_rate_state *) { return 0; }
VEXA_STANDIN int32_t report_rate_process(vexa_report_rate_state *, vexa_debounce_state *, uint32_t,
                                         int32_t) {
  return 0;
}

/* ---- adaptive IIR filter ---- */
VEXA_STANDIN int32_t vexa_iir_filter3_create(vexa_iir_filter3_state *, const vexa_centroid_params *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_iir_filter3_reset(vexa_iir_filter3_state *, const vexa_cfg_iir *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_iir_filter3_reset_id(vexa_iir_filter3_state *, int32_t) { return 0; }
VEXA_STANDIN int32_t vexa_iir_filter3_destroy(vexa_iir_filter3_state *) { return 0; }
VEXA_STANDIN int32_t vexa_iir_filter3_touch_velocity_estimate_process(vexa_iir_filter3_state *,
                                                                      vexa_touch_idmap *,
                                                                      uint32_t) {
  return 0;
}
VEXA_STANDIN int32_t vexa_iir_filter3_process(vexa_iir_filter3_state *, vexa_touch_idmap *,
                                              int32_t, float, vexa_filtered_touches_record *) {
  return 0;
}
VEXA_STANDIN void ResetTouchVelocityEstimator(vexa_iir_speed_record *) {}

/* ---- dejitter ---- */
VEXA_STANDIN int32_t vexa_dejitter_create(vexa_dejitter_state *, const vexa_cfg_dejitter *,
                                          const vexa_config *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_dejitter_reset(vexa_dejitter_state *, const vexa_cfg_dejitter *,
                                         const vexa_config *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_dejitter_process(vexa_dejitter_state *, vexa_touch_idmap *, uint32_t,
                                           vexa_filtered_touches_record *) {
  return 0;
}

/* ---- shape analysis ---- */
VEXA_STANDIN int32_t vexa_shapeAnalysis_init(vexa_shapeAnalysis_state *, const vexa_cfg_shape *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_shapeAnalysis_reset(vexa_shapeAnalysis_state *, const vexa_cfg_shape *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_shapeAnalysis_process(vexa_shapeAnalysis_state *, vexa_touch_idmap *,
                                                vexa_filtered_touches_record *, vexa_mlev_state *,
                                                int32_t, uint8_t) {
  return 0;
}

/* ---- back-end filter records and history report ---- */
extern "C" {
__attribute__((weak)) vexa_filtered_touches_record vexa_filtered_touches;
}
VEXA_STANDIN int32_t vexa_BEFilters_init(vexa_touch_idmap *) {
  memset(vexa_filtered_touches.nSamples, 0, sizeof vexa_filtered_touches.nSamples);
  memset(vexa_filtered_touches.suppress, 0, sizeof vexa_filtered_touches.suppress);
  vexa_filtered_touches.nPresent = 0;
  return 0;
}
VEXA_STANDIN int32_t vexa_histReport_reset(const vexa_cfg_history *) { return 0; }
VEXA_STANDIN int32_t vexa_historyReport_process(vexa_filtered_touches_record *) { return 0; }

/* ---- hover rejection ---- */
VEXA_STANDIN int32_t vexa_hover_rejection_create(vexa_hover_state *) { return 0; }
VEXA_STANDIN int32_t vexa_hover_rejection_reset(vexa_hover_state *, const vexa_cfg_detection *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_hover_rejection_destroy(void) { return 0; }

/* ---- edge snap ---- */
VEXA_STANDIN int32_t vexa_edgeSnap_reset(const vexa_cfg_edge_snap *, const vexa_config *) {
  return 0;
}
VEXA_STANDIN int32_t vexa_edgeSnap_process(vexa_filtered_touches_record *, vexa_velocity_estimator *,
                                           uint8_t, const vexa_config *) {
  return 0;
}

/* ---- grip suppression ---- */
VEXA_STANDIN int32_t vexa_grip_gsr_Create(vexa_grip_gsr_state *, const vexa_config *) { return 0; }
VEXA_STANDIN void vexa_grip_gsr_Reset(vexa_grip_gsr_state *) {}
VEXA_STANDIN int32_t vexa_grip_gsr_Process(int32_t, vexa_grip_entry *, void *,
                                           vexa_grip_gsr_state *, uint8_t) {
  return 0;
}
VEXA_STANDIN void vexa_grip_gsr_Destroy(void) {}

/* ---- palm rejection: no palm; the labeller finds no blob ---- */
VEXA_STANDIN int32_t palm_rejection(int16_t *, int16_t, const vexa_config *) { return 1; }
VEXA_STANDIN void vexa_palm_rejection_reset(void) {}
VEXA_STANDIN int32_t blob_search(const int16_t *, uint8_t *labels, uint8_t *blob_ids,
                                 uint16_t *blob_sizes, uint16_t rows, uint16_t cols, int16_t,
                                 int16_t, uint8_t) {
  memset(labels, 0, (size_t)rows * cols);
  memset(blob_ids, 0, VEXA_LEGACY_BLOBS);
  memset(blob_sizes, 0, VEXA_LEGACY_BLOBS * sizeof(uint16_t));
  return 0;
}

/* ---- water rejection of the legacy path: an empty water map ---- */
extern "C" {
__attribute__((weak)) int16_t water_map[VEXA_CFG_MAX_NODES];
}
VEXA_STANDIN void generate_water_map(int16_t *, int16_t, int16_t, const vexa_config *) {}
VEXA_STANDIN void blob_based_water_rejection(int16_t *, int16_t *, uint8_t *, int32_t,
                                             const vexa_config *) {}

/* ---- legacy reports: nothing to release ---- */
VEXA_STANDIN void CreatRptTouchInfo(uint8_t, const vexa_config *) {}

/* ---- legacy finger tracking ---- */
VEXA_STANDIN void sFingerInfoUdpate_clear(void) {}

/* ---- panel-variant baseline routines: the panel behaves as the default one ---- */
VEXA_STANDIN void pre_baseline_reset_analysis(int32_t, const vexa_config *) {}
VEXA_STANDIN void post_baseline_reset_analysis(int16_t *, vexa_context *) {}
VEXA_STANDIN void store_delta_frame(const int16_t *) {}
VEXA_STANDIN uint16_t scoreBaseline_Sharp_Vendrel_v1(const int16_t *image, int16_t *work,
                                                     int16_t *out, uint16_t rows, uint16_t cols,
                                                     int16_t positive, int16_t negative,
                                                     vexa_context *context, uint16_t *region) {
  return scoreBaseline_default(image, work, out, rows, cols, positive, negative, context, region);
}
VEXA_STANDIN uint16_t checkStuck_Baseline_Sharp_Vendrel_v1(int16_t *, const vexa_config *) {
  return 0;
}
VEXA_STANDIN void interpolate_notchArea_Sharp_Vendrel_v1(int16_t *) {}
VEXA_STANDIN uint32_t suppress_edge_noise_Sharp_Vendrel_v1(int16_t *, uint16_t, uint16_t) {
  return 0;
}
/* ABNORMAL resets never happen on this panel. */
VEXA_STANDIN uint32_t disable_abnormal_baseline_reset_Sharp_Vendrel_v1(void) { return 1; }
VEXA_STANDIN uint32_t baseline_score_regions_reset_decision_Sharp_Vendrel_v1(
    int16_t *, const vexa_config *, const uint16_t *, const uint16_t *, uint8_t, int16_t, uint16_t,
    uint16_t) {
  return 0;
}
/* Allows while the delta minimum is below entry 0x30b (bit 1 of the blocking bits). */
VEXA_STANDIN uint32_t baseline_negative_control_Sharp_Vendrel_v1(void) {
  return tr.blocking_bits & 0x2u;
}
VEXA_STANDIN uint16_t scoreBaseline_ReVO_Vendrel(const int16_t *image, int16_t *work, int16_t *out,
                                                 uint16_t rows, uint16_t cols, int16_t positive,
                                                 int16_t negative, vexa_context *context,
                                                 uint16_t *region) {
  return scoreBaseline_default(image, work, out, rows, cols, positive, negative, context, region);
}
VEXA_STANDIN uint16_t checkStuck_Baseline_ReVO_Vendrel(int16_t *, const vexa_config *) { return 0; }
VEXA_STANDIN uint32_t Find_Max_Min_Notch_ReVO_Vendrel(const int16_t *image, uint16_t count,
                                                      int16_t *max, int16_t *min,
                                                      uint16_t *maxIndex, uint16_t *minIndex,
                                                      uint32_t flag, const vexa_config *config) {
  return Find_Max_Min_Notch_default(image, count, max, min, maxIndex, minIndex, flag, config);
}
