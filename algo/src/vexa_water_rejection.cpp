/* Water rejection of the legacy finger path. Frame thread only. */
#include "vexa_water_rejection.h"

#include <string.h>

#include "vexa_blob_search.h"
#include "vexa_runtime.h"

extern "C" {
// Filled by generate_water_map. The functions below take the map as a parameter instead of reading
// this array directly.
int16_t water_map[VEXA_CFG_MAX_NODES];

// Row and column offsets pair up by index and run row by row, which puts the offset (0, 0) at
// index 24. Reordering either table would break the pairing and kCentre7.
const int8_t water_window7_rows[VEXA_WINDOW7] = {
    -3, -3, -3, -3, -3, -3, -3, -2, -2, -2, -2, -2, -2, -2, -1, -1, -1, -1, -1, -1, -1, 0, 0, 0, 0,
    0,  0,  0,  1,  1,  1,  1,  1,  1,  1,  2,  2,  2,  2,  2,  2,  2,  3,  3,  3,  3,  3, 3, 3};
const int8_t water_window7_cols[VEXA_WINDOW7] = {
    -3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0,
    1,  2,  3,  -3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0, 1, 2, 3, -3, -2, -1, 0, 1, 2, 3};
const int8_t water_window3_rows[VEXA_WINDOW3] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
const int8_t water_window3_cols[VEXA_WINDOW3] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};
}

namespace {

/* Nodes marked around the blob peaks, and the label map before the windows are cut. */
uint8_t g_marks[VEXA_CFG_MAX_NODES];
// Needed because the labels are rebuilt in place while the old ones are still being read.
uint8_t g_labelsCopy[VEXA_CFG_MAX_NODES];

constexpr uint8_t kCentre3 = 4;  /* the node itself in the 3 x 3 window */
constexpr uint8_t kCentre7 = 24; /* and in the 7 x 7 one */

/* Calls f(k) for every node of the window of n offsets around (r, c) inside the panel. */
template <typename F>
void each_in_window(int32_t r, int32_t c, const int8_t *dr, const int8_t *dc, uint32_t n,
                    uint32_t skip, F f) {
  const int32_t rows = tr.rows, cols = tr.cols;
  for (uint32_t i = 0; i < n; ++i) {
    // A skip equal to n never matches, so the centre is visited too.
    if (i == skip) continue;
    const int32_t rr = r + dr[i], cc = c + dc[i];
    // Both coordinates are checked before they are combined, as column -1 would otherwise land on
    // the last node of the row above.
    if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
    f((uint32_t)(rr * cols + cc));
  }
}

}  // namespace

// Each map value is the node's delta divided by its weakest neighbour. With a limit of at least 10
// and mapRemove of at least 30, a delta of 30 over a weakest neighbour of 10 gives 3, and over -20
// gives -1. Values above both the divisor and mapRemove are zeroed in delta and map alike.
extern "C" void generate_water_map(int16_t *delta, int16_t divisor_limit, int16_t floor,
                                   const vexa_config *config) {
  const int16_t remove = config->water.mapRemove;
  const int32_t rows = tr.rows, cols = tr.cols;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const uint32_t k = (uint32_t)(r * cols + c);
      const int16_t v = delta[k];
      if (v <= floor) {
        water_map[k] = 0;
        continue;
      }
      /* The weakest node around it; nodes zeroed earlier in this pass count as they are now. */
      bool any = false;
      int16_t m = 0;
      each_in_window(r, c, water_window7_rows, water_window7_cols, VEXA_WINDOW7, kCentre7,
                     [&](uint32_t n) {
                       // The first neighbour sets m whatever its value. Comparing against the
                       // initial 0 would hide a minimum that is positive.
                       if (!any || delta[n] < m) m = delta[n];
                       any = true;
                     });
      // A divisor of 1 avoids dividing by zero and keeps the delta itself as the map value.
      // Negative minima pass through and give the quotient its sign.
      const int32_t d = (m == 0 || m > divisor_limit) ? 1 : m;
      if (v > d && v > remove) {
        delta[k] = 0;
        water_map[k] = 0;
      } else {
        water_map[k] = (int16_t)(v / d);
      }
    }
  }
}

// Must run before each round of blob measurement: the minimum is only lowered and the wet count
// only incremented, so old values would carry over.
extern "C" void clear_water_blob_properties(void) {
  memset(tr.water_blob_peak, 0, sizeof tr.water_blob_peak);
  memset(tr.water_blob_peak_col, 0, sizeof tr.water_blob_peak_col);
  memset(tr.water_blob_peak_row, 0, sizeof tr.water_blob_peak_row);
  memset(tr.water_blob_min, 0, sizeof tr.water_blob_min);
  memset(tr.water_blob_size, 0, sizeof tr.water_blob_size);
  memset(tr.water_blob_wet, 0, sizeof tr.water_blob_wet);
}

extern "C" void calc_water_blob_properties(const int16_t *delta, const uint8_t *labels,
                                           const int16_t *map) {
  Calc_Blob_Peak(delta, labels);
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    const uint8_t l = labels[k];
    // Label l belongs to entry l - 1. Label 0 is background, and labels beyond the table are
    // ignored.
    if (l != 0 && l <= VEXA_LEGACY_BLOBS && map[k] < tr.water_blob_min[l - 1u]) {
      tr.water_blob_min[l - 1u] = map[k];
    }
  }
}

// Measures each blob, discards those judged to be water, and leaves labels as a 0/1 map of finger
// nodes. Blob identities are lost on return, so labels of separate fingers can no longer be told
// apart.
extern "C" void blob_based_water_rejection(int16_t *delta, int16_t *map, uint8_t *labels,
                                           int32_t count, const vexa_config *config) {
  const vexa_cfg_water &w = config->water;
  const uint32_t nodes = tr.nodes;
  if (count <= 0) {
    memset(labels, 0, nodes);
    return;
  }
  const uint32_t blobs = count > VEXA_LEGACY_BLOBS ? VEXA_LEGACY_BLOBS : (uint32_t)count;
  clear_water_blob_properties();
  memset(g_marks, 0, nodes);
  memset(g_labelsCopy, 0, nodes);
  calc_water_blob_properties(delta, labels, map);

  for (uint32_t b = 0; b < blobs; ++b) {
    each_in_window(tr.water_blob_peak_row[b], tr.water_blob_peak_col[b], water_window3_rows,
                   water_window3_cols, VEXA_WINDOW3, VEXA_WINDOW3, [](uint32_t n) { g_marks[n] = 1; });
  }
  for (uint32_t k = 0; k < nodes; ++k) {
    const uint8_t l = labels[k];
    // Marks are shared by all blobs but counted by label, so a marked node next to one blob's peak
    // counts for the blob it belongs to.
    if (g_marks[k] && map[k] != 0 && l != 0 && l <= VEXA_LEGACY_BLOBS) tr.water_blob_wet[l - 1u] += 1;
  }

  bool finger[VEXA_LEGACY_BLOBS] = {false};
  for (uint32_t b = 0; b < blobs; ++b) {
    // Water is either a blob with enough non-zero map nodes near the peaks and no map value down
    // at blobMapMin, or one whose peak is simply too weak.
    const bool water = (tr.water_blob_wet[b] >= w.wetNodesMin && tr.water_blob_min[b] > w.blobMapMin) ||
                       tr.water_blob_peak[b] < w.blobPeakLimit;
    finger[b] = !water;
    if (!water) continue;
    for (uint32_t k = 0; k < nodes; ++k) {
      if (labels[k] == b + 1u) labels[k] = 0;
    }
  }

  /* A finger keeps only what lies near its peak. */
  memcpy(g_labelsCopy, labels, nodes);
  // Must follow the copy, which by now holds no water blobs and is the source for the windows
  // below.
  memset(labels, 0, nodes);
  const uint32_t cols = tr.cols;
  for (uint32_t b = 0; b < blobs; ++b) {
    if (!finger[b]) continue;
    const int32_t r = tr.water_blob_peak_row[b], c = tr.water_blob_peak_col[b];
    // The peak is set directly, so a finger keeps at least this node whatever the copy holds
    // there.
    labels[(uint32_t)r * cols + (uint32_t)c] = 1;
    each_in_window(r, c, water_window7_rows, water_window7_cols, VEXA_WINDOW7, VEXA_WINDOW7,
                   [labels](uint32_t n) {
                     // Any surviving label counts, so nodes of a neighbouring blob within three
                     // rows and columns of the peak are kept as well.
                     if (g_labelsCopy[n] != 0) labels[n] = 1;
                   });
  }
}

extern "C" void water_suppression(int16_t *image, const uint8_t *labels, uint8_t label) {
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    if (labels[k] == label) image[k] = 0;
  }
}

// Both bounds are exclusive: with low -10 and high 20, values from -9 to 19 become 0 while -10 and
// 20 stay.
extern "C" void image_threshold(int16_t *image, int16_t high, int16_t low) {
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    if (image[k] > low && image[k] < high) image[k] = 0;
  }
}

// Clears a -1 unless a neighbour holds some value other than 0 or -1. A patch made only of -1
// therefore disappears entirely. Clearing in place does not affect later nodes, because 0 and -1
// count the same in the test.
extern "C" void water_spray_rejection(int16_t *map, uint16_t count) {
  const uint32_t cols = tr.cols;
  if (cols == 0) return;
  for (uint32_t k = 0; k < count; ++k) {
    if (map[k] != -1) continue;
    bool lone = true;
    each_in_window((int32_t)(k / cols), (int32_t)(k % cols), water_window3_rows, water_window3_cols,
                   VEXA_WINDOW3, kCentre3, [&](uint32_t n) {
                     if (n < count && map[n] != 0 && map[n] != -1) lone = false;
                   });
    if (lone) map[k] = 0;
  }
}
