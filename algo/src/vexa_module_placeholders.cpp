/* Stand-ins for the modules of the library that are not built yet, grouped per module. Each
 * has its module's own signature and a neutral effect: creation succeeds without state, a
 * detection or tracking stage finds nothing, a filter leaves its input alone. They are weak;
 * the change that builds a module deletes its group here. */
#include <string.h>

#include "MMMalloc.h"
#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_edgeSnap.h"
#include "vexa_historyReport.h"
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

/* ---- environment governor and frequency search: never searches ---- */
VEXA_STANDIN int32_t env_gov_create(env_gov_state **state, const vexa_config *) {
  *state = static_cast<env_gov_state *>(MM_MALLOC(sizeof(env_gov_state)));
  if (*state == nullptr) return -1;
  memset(*state, 0, sizeof(env_gov_state));
  return 0;
}
VEXA_STANDIN int32_t env_gov_reset(env_gov_state *, const vexa_config *) { return 0; }
VEXA_STANDIN int32_t env_gov_destroy(env_gov_state **state) {
  if (*state != nullptr) MM_FREE(*state);
  *state = nullptr;
  return 0;
}
VEXA_STANDIN int32_t env_gov_process(env_gov_state *, env_gov_frame_info *info,
                                     vexa_afe_request *request) {
  request->hold = 0;
  request->afe_setting_requested = 0;
  request->frame_tag = info->frameByte;
  return 0;
}
VEXA_STANDIN int32_t env_gov_force_freq_search(env_gov_state *, const char **message) {
  *message =
      "Freq search can not be triggered because freq serch is currently disabled. Enable it "
      "before trying it again.";
  return -1;
}
VEXA_STANDIN int32_t env_gov_enable(env_gov_state *, uint8_t, const char **) { return 0; }
/* The category stays where it is. */
VEXA_STANDIN uint8_t EstNoiseCategoryFromCnsl(env_gov_state *state, const vexa_config *, uint16_t,
                                              int32_t, uint32_t, uint16_t) {
  return state != nullptr ? state->category : 0;
}
