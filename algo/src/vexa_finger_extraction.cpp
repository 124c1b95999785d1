/* The legacy finger path's part in signal conditioning: the delta hand-off of a touched frame,
 * cleaned first while water is present; the legacy threshold and coordinate scales; node
 * counts. */
#include "vexa_finger_extraction.h"

#include <string.h>

#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_runtime.h"

namespace {

constexpr uint32_t kNode = 128;        /* legacy positions are 1/128 node */
constexpr uint32_t kScaleOne = 4096;   /* Q12 */
constexpr uint16_t kValueMask = 0x7FFFu;

/* (cols - 1) nodes plus a margin at both ends, and the pixels per legacy unit over it. */
void legacy_axis(uint32_t lines, uint8_t margin, uint16_t range, uint16_t *extent,
                 uint16_t *scale) {
  *extent = (uint16_t)((lines - 1u) * kNode + 2u * margin);
  const int16_t e = (int16_t)*extent;
  /* A single line without margin has no extent to scale over. */
  *scale = e > 0 ? (uint16_t)(((uint32_t)(range & kValueMask) * kScaleOne + kScaleOne) / (uint32_t)e)
                 : 0u;
}

}  // namespace

extern "C" uint16_t PixelCountAboveThd(const int16_t *image, uint16_t count, int16_t threshold) {
  uint16_t n = 0;
  for (uint32_t k = 0; k < count; ++k) n += image[k] > threshold;
  return n;
}

extern "C" uint16_t PixelCountBelowThd(const int16_t *image, uint16_t count, int16_t threshold) {
  uint16_t n = 0;
  for (uint32_t k = 0; k < count; ++k) n += image[k] < threshold;
  return n;
}

extern "C" void set_threshold(uint16_t t) {
  tr.threshold_init = t;
  if (t <= 1) {
    tr.legacy_finger_threshold = (int16_t)(t == 0 ? tr.legacy_limit_a : tr.legacy_limit_b);
    return;
  }
  tr.legacy_finger_threshold = (int16_t)t;
  tr.threshold_init = (int16_t)t > (int16_t)tr.legacy_limit_b ? 0u : 1u;
}

extern "C" void InitFingerMemory(void) {
  const uint8_t mx = tr.tc_area_a != nullptr ? *tr.tc_area_a : 0;
  const uint8_t my = tr.tc_area_b != nullptr ? *tr.tc_area_b : 0;
  /* Columns lie along the longer output axis, rows along the shorter one. */
  legacy_axis(tr.cols, mx, tr.axis_max_long, &tr.legacy_extent_x, &tr.legacy_scale_x);
  legacy_axis(tr.rows, my, tr.axis_max_short, &tr.legacy_extent_y, &tr.legacy_scale_y);
}

extern "C" int32_t Panel_data_process_G(vexa_context *context, vexa_sc_output *output,
                                        int16_t *delta, int16_t *, const vexa_config *config) {
  const uint32_t nodes = tr.nodes;
  memset(tr.legacy_labels, 0, nodes);
  memset(tr.legacy_blob_ids, 0, sizeof tr.legacy_blob_ids);
  memset(tr.water_blob_size, 0, sizeof tr.water_blob_size);
  if (tr.water) {
    const vexa_cfg_water &w = config->water;
    for (uint32_t k = 0; k < nodes; ++k) {
      if (delta[k] > w.deadBandLower && delta[k] < w.deadBandUpper) delta[k] = 0;
    }
    generate_water_map(delta, w.mapDivisorLimit, w.mapFloor, config);
    const int32_t blobs = blob_search(water_map, tr.legacy_labels, tr.legacy_blob_ids,
                                      tr.water_blob_size, tr.rows, tr.cols, 0, 0, 1);
    if (blobs > 0) blob_based_water_rejection(delta, water_map, tr.legacy_labels, blobs, config);
    /* Only what the water rejection kept goes on; without a blob nothing does. */
    for (uint32_t k = 0; k < nodes; ++k) {
      if (tr.legacy_labels[k] == 0) delta[k] = 0;
    }
  }
  if (tr.baseline_update_mode != 0 && (tr.report_mask & 0x100u) != 0 &&
      (tr.report_options & 0x1u) != 0) {
    memcpy(tr.water_view, water_map, nodes * sizeof(int16_t));
    vexa_visualization_module_set_visualization_stage(context, tr.water_view, VEXA_STAGE_WATER_MAP);
  }
  vexa_visualization_module_set_visualization_stage(context, delta, VEXA_STAGE_BLOB_SEARCH);
  memcpy(output->out_delta, delta, nodes * sizeof(int16_t));
  return 0;
}
