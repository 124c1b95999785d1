/* Stand-ins for the modules of the library that are not built yet, grouped per module. Each
 * has its module's own signature and a neutral effect: creation succeeds without state, a
 * detection or tracking stage finds nothing, a filter leaves its input alone. They are weak;
 * the change that builds a module deletes its group here. */
#include <string.h>

#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_historyReport.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"

#define VEXA_STANDIN extern "C" __attribute__((weak))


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
