/* The legacy finger path's part in signal conditioning: the delta hand-off of a touched frame,
 * cleaned first while water is present; the legacy threshold and coordinate scales; node
 * counts. */
#include "vexa_finger_extraction.h"

#include <string.h>

#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_runtime.h"
#include "vexa_water_rejection.h"

namespace {

constexpr uint32_t kNode = 128;        /* legacy positions are 1/128 node */
constexpr uint32_t kScaleOne = 4096;   /* Q12 */
// Drops the top bit of the output range before scaling.
constexpr uint16_t kValueMask = 0x7FFFu;

/* (cols - 1) nodes plus a margin at both ends, and the pixels per legacy unit over it. */
void legacy_axis(uint32_t lines, uint8_t margin, uint16_t range, uint16_t *extent,
                 uint16_t *scale) {
  *extent = (uint16_t)((lines - 1u) * kNode + 2u * margin);
  // Read as signed, so an extent above 32767 also gets scale 0. For 17 lines, margin 0 and range
  // 1080 the extent is 2048 and the scale 1081 * 4096 / 2048 = 2162.
  const int16_t e = (int16_t)*extent;
  /* A single line without margin has no extent to scale over. */
  *scale = e > 0 ? (uint16_t)(((uint32_t)(range & kValueMask) * kScaleOne + kScaleOne) / (uint32_t)e)
                 : 0u;
}

}  // namespace

// Strictly above; a node equal to the threshold is counted neither here nor in PixelCountBelowThd.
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

// Values 0 and 1 select one of the two stored limits; any other value is itself the threshold.
extern "C" void set_threshold(uint16_t t) {
  tr.threshold_init = t;
  if (t <= 1) {
    tr.legacy_finger_threshold = (int16_t)(t == 0 ? tr.legacy_limit_a : tr.legacy_limit_b);
    return;
  }
  tr.legacy_finger_threshold = (int16_t)t;
  // Reduces threshold_init to a mode again, because display_filter shifts its bands by it. With
  // legacy_limit_b at 300, a threshold of 400 gives mode 0 and 200 gives mode 1.
  tr.threshold_init = (int16_t)t > (int16_t)tr.legacy_limit_b ? 0u : 1u;
}

// Line counts, axis ranges and margins must be set before this runs, as the scales are computed
// once from their current values. A missing margin counts as 0.
extern "C" void InitFingerMemory(void) {
  const uint8_t mx = tr.tc_area_a != nullptr ? *tr.tc_area_a : 0;
  const uint8_t my = tr.tc_area_b != nullptr ? *tr.tc_area_b : 0;
  /* Columns lie along the longer output axis, rows along the shorter one. */
  legacy_axis(tr.cols, mx, tr.axis_max_long, &tr.legacy_extent_x, &tr.legacy_scale_x);
  legacy_axis(tr.rows, my, tr.axis_max_short, &tr.legacy_extent_y, &tr.legacy_scale_y);
}

// Labels take one byte per node, so the node count is also the byte count.
extern "C" void init_finger_extraction_memory(void) {
  memset(tr.legacy_labels, 0, tr.nodes);
  memset(tr.legacy_blob_ids, 0, sizeof tr.legacy_blob_ids);
  clear_water_blob_properties();
}

// Works on delta in place, so the caller's image is changed as well as the output. Without water
// the values pass through untouched.
extern "C" int32_t Panel_data_process_G(vexa_context *context, vexa_sc_output *output,
                                        int16_t *delta, int16_t *, const vexa_config *config) {
  const uint32_t nodes = tr.nodes;
  init_finger_extraction_memory();
  if (tr.water) {
    const vexa_cfg_water &w = config->water;
    for (uint32_t k = 0; k < nodes; ++k) {
      // Both limits are exclusive: with -20 and 20, values from -19 to 19 become 0 while -20 and
      // 20 stay. This comes before the map is built, so that small noise does not enter it.
      if (delta[k] > w.deadBandLower && delta[k] < w.deadBandUpper) delta[k] = 0;
    }
    generate_water_map(delta, w.mapDivisorLimit, w.mapFloor, config);
    const int32_t blobs = blob_search(water_map, tr.legacy_labels, tr.legacy_blob_ids,
                                      tr.water_blob_size, tr.rows, tr.cols, 0, 0, 1);
    if (blobs > 0) blob_based_water_rejection(delta, water_map, tr.legacy_labels, blobs, config);
    /* Only what the water rejection kept goes on; without a blob nothing does. */
    for (uint32_t k = 0; k < nodes; ++k) {
      // Label 0 means no blob. The labels were cleared at the start, so a node that no blob
      // claimed still has it.
      if (tr.legacy_labels[k] == 0) delta[k] = 0;
    }
  }
  if (tr.baseline_update_mode != 0 && (tr.report_mask & 0x100u) != 0 &&
      (tr.report_options & 0x1u) != 0) {
    // The stage is given a copy, separate from the map that the water steps work on.
    memcpy(tr.water_view, water_map, nodes * sizeof(int16_t));
    vexa_visualization_module_set_visualization_stage(context, tr.water_view, VEXA_STAGE_WATER_MAP);
  }
  vexa_visualization_module_set_visualization_stage(context, delta, VEXA_STAGE_BLOB_SEARCH);
  memcpy(output->out_delta, delta, nodes * sizeof(int16_t));
  return 0;
}

extern "C" uint16_t getIndex(uint16_t row, uint16_t col, uint16_t width) {
  // Row-major: row 2, column 3 at width 10 is index 23.
  return (uint16_t)(col + row * width);
}

// Input and output may be the same image, since each node is read before it is written.
extern "C" void Thresholding(const int16_t *in, int16_t *out, uint16_t count, int16_t threshold) {
  for (uint32_t k = 0; k < count; ++k) out[k] = in[k] > threshold ? in[k] : 0;
}

// Looks for the level where the histogram of node values thins out and puts the threshold there;
// if it stays crowded, the threshold grows with the number of nodes above level.
extern "C" int16_t Dynamic_Threshold_Selection(const int16_t *image, int16_t floor, int16_t cap,
                                               int16_t level) {
  constexpr uint32_t kBins = 200, kRuns = 20;
  constexpr int32_t kTop = 1995, kLow = -4;
  uint32_t hist[kBins] = {0};
  uint32_t above = 0;
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    const int32_t v = image[k];
    // Caught first because 1995 would compute to bin 200, one past the end; 1994 still lands in
    // bin 199.
    if (v >= kTop) {
      hist[kBins - 1] += 1;
    } else if (v >= kLow) {
      // Bins are 10 wide and centred on multiples of 10: -4 to 4 fall in bin 0, 5 to 14 in bin 1.
      // Lower values are left out of the histogram.
      hist[(uint32_t)((double)(v + 5) / 10.0)] += 1;
    }
    above += v > level;
  }
  int32_t t = -1;
  for (uint32_t b = 0; b < kRuns; ++b) {
    const float mean = (float)(hist[b] + hist[b + 1] + hist[b + 2] + hist[b + 3]) / 4.0f;
    // True when four neighbouring bins hold fewer than 4 nodes together. If that first happens at
    // b = 2, the threshold is 30.
    if (mean < 1.0f) {
      t = 10 + 10 * (int32_t)b;
      break;
    }
  }
  if (t < 0) {
    // With 8 nodes above level this gives 130, or the cap if that is lower.
    const int64_t grown = 50 + 10 * (int64_t)above;
    t = (int32_t)(grown < cap ? grown : cap);
  }
  // The floor is applied last, so it wins over the cap too.
  return (int16_t)(t < floor ? floor : t);
}

// Clears nodes that stick out sideways from a blob: the blob's only node in its column, with no
// node of the blob in the three places above or below.
extern "C" void remove_blob_glitches(const uint8_t *labels, int16_t *image, const void *,
                                     uint8_t label, uint16_t blob_size, uint16_t count) {
  constexpr uint32_t kColumns = 40;
  constexpr uint16_t kSmallBlob = 6;
  const uint32_t rows = tr.rows, cols = tr.cols;
  uint16_t perColumn[kColumns] = {0};
  for (uint32_t k = 0; k < count; ++k) {
    if (labels[k] == label && k % cols < kColumns) perColumn[k % cols] += 1;
  }
  // In a blob of 6 nodes or fewer a single-node column may be a real part of it. The size is the
  // caller's and is not counted here.
  if (blob_size <= kSmallBlob) return;
  for (uint32_t k = 0; k < count && k < tr.nodes; ++k) {
    const uint32_t r = k / cols, c = k % cols;
    if (labels[k] != label || c >= kColumns || perColumn[c] != 1) continue;
    // Border nodes are skipped because the neighbour reads below would leave the image or wrap
    // into another row.
    if (r == 0 || c == 0 || r + 1u == rows || c + 1u == cols) continue;
    const uint8_t *up = labels + k - cols, *down = labels + k + cols;
    if (up[-1] == label || up[0] == label || up[1] == label || down[-1] == label ||
        down[0] == label || down[1] == label) {
      continue;
    }
    // Only the image changes, not the labels, so the result does not depend on the order of the
    // nodes.
    image[k] = 0;
  }
}

// Arguments are paired by axis, not by point: both x values come first, so (3, 0, 4, 0) gives 25.
extern "C" uint32_t distancesquare(int32_t x1, int32_t x2, int32_t y1, int32_t y2) {
  const int64_t dx = (int64_t)x1 - x2, dy = (int64_t)y1 - y2;
  return (uint32_t)(dx * dx + dy * dy);
}

extern "C" void sFingerInfoUdpate_clear(void) {
  vexa_legacy_fingers &f = tr.legacy_fingers;
  memset(&f, 0, sizeof f);
  for (uint32_t k = 0; k < VEXA_LEGACY_FINGERS; ++k) {
    // Id 0 can be a real finger, so empty entries need a value other than the zero left by the
    // memset.
    f.prev_ids[k] = 0xFFFFu;
    f.current[k].id = 0xFFFFu;
  }
  f.marker_word = 0xABABABABu;
  f.marker_half = 0xABABu;
  memset(tr.legacy_slots, 0, sizeof tr.legacy_slots);
}

// Matches fingers between calls by id, not by position in the list. One without an earlier entry
// keeps velocity 0 and is not counted as moving.
extern "C" void sFingerInfoUdpate(void) {
  constexpr int32_t kMovingSpeed = 20;  /* (velocity / 16) squared and summed */
  constexpr uint16_t kMovingSignal = 701;
  vexa_legacy_fingers &f = tr.legacy_fingers;
  const uint32_t count = f.count > VEXA_LEGACY_FINGERS ? VEXA_LEGACY_FINGERS : f.count;
  memset(f.vel_x, 0, sizeof f.vel_x);
  memset(f.vel_y, 0, sizeof f.vel_y);
  f.moving = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const vexa_legacy_finger &g = f.current[i];
    for (uint32_t k = 0; k < f.prev_count && k < VEXA_LEGACY_FINGERS; ++k) {
      if (f.prev_ids[k] != g.id) continue;
      f.vel_x[i] = (int16_t)((int16_t)g.x - f.prev_x[k]);
      f.vel_y[i] = (int16_t)((int16_t)g.y - f.prev_y[k]);
      const int32_t vx = f.vel_x[i] / 16, vy = f.vel_y[i] / 16;
      // The division truncates: a step of 80 along one axis gives 25 and counts as moving, 79
      // gives 16 and does not. A weak signal is never counted.
      if (vx * vx + vy * vy > kMovingSpeed && f.signal[i] >= kMovingSignal) f.moving += 1;
      break;
    }
  }
  // A separate loop, because saving inside the first one would overwrite earlier entries that
  // later fingers still have to be matched with.
  for (uint32_t i = 0; i < count; ++i) {
    f.prev_ids[i] = f.current[i].id;
    f.prev_x[i] = (int16_t)f.current[i].x;
    f.prev_y[i] = (int16_t)f.current[i].y;
    f.prev_signal[i] = f.signal[i];
  }
  f.prev_count = (uint8_t)count;
}
