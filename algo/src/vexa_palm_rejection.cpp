/* Palm rejection and the two-pass blob labeller. Frame thread only. */
#include "vexa_palm_rejection.h"

#include <string.h>

#include "vexa_runtime.h"

extern "C" {
uint8_t possiblePalmMap[VEXA_PALM_MAP_SLOTS][VEXA_PALM_MAP_NODES];
uint8_t possiblePalmMapIdx;
}

namespace {

/* frame_id at which the current suspected or released phase began. */
uint16_t g_palmTimerFrame;

/* Provisional labels of one search and their classes. They are 16-bit, so a search never
 * runs out of them however ragged the blobs are. */
uint16_t g_provisional[VEXA_CFG_MAX_NODES];
uint16_t g_parent[VEXA_CFG_MAX_NODES + 1];
uint8_t g_compact[VEXA_CFG_MAX_NODES + 1];

/* The palm's label map of one call. */
uint8_t g_labels[VEXA_CFG_MAX_NODES];

/* Large-blob history: frames whose blobs sum to fewer nodes are not kept... */
constexpr uint32_t kPalmMapMinTotal = 60;
/* ...and of a kept frame only blobs of this size. */
constexpr uint16_t kPalmMapMinBlob = 26;

uint16_t root(uint16_t l) {
  while (g_parent[l] != l) {
    g_parent[l] = g_parent[g_parent[l]];
    l = g_parent[l];
  }
  return l;
}

/* Joins the classes of a and b; the class keeps its lowest label, as the compaction counts
 * classes in the order of their lowest label. */
uint16_t join(uint16_t a, uint16_t b) {
  a = root(a);
  b = root(b);
  if (a == b) return a;
  if (a < b) {
    g_parent[b] = a;
    return a;
  }
  g_parent[a] = b;
  return b;
}

bool foreground(int16_t v, int16_t high, int16_t low) { return v > high || v < low; }

/* Runs of empty nodes between two nodes of one label, along one line of n nodes step apart. */
void fill_line(uint8_t *line, uint32_t n, uint32_t step) {
  uint8_t last = 0;
  uint32_t lastAt = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint8_t l = line[i * step];
    if (l == 0) continue;
    if (l == last) {
      for (uint32_t j = lastAt + 1; j < i; ++j) line[j * step] = l;
    }
    last = l;
    lastAt = i;
  }
}

void zero_delta(int16_t *delta) { memset(delta, 0, (size_t)tr.nodes * sizeof(int16_t)); }

}  // namespace

extern "C" void joinTwoSets(uint8_t *labels, uint8_t a, uint8_t b, uint32_t count) {
  const uint8_t hi = a > b ? a : b, lo = a > b ? b : a;
  for (uint32_t i = 0; i < count; ++i) {
    if (labels[i] == hi) labels[i] = lo;
  }
}

extern "C" int32_t blob_search(const int16_t *image, uint8_t *labels, uint8_t *blob_ids,
                               uint16_t *blob_sizes, uint16_t rows, uint16_t cols, int16_t high,
                               int16_t low, uint8_t eight) {
  const uint32_t nodes = (uint32_t)rows * cols;
  memset(labels, 0, nodes);
  memset(blob_ids, 0, VEXA_PALM_BLOBS);
  memset(blob_sizes, 0, VEXA_PALM_BLOBS * sizeof(uint16_t));
  if (nodes == 0 || nodes > VEXA_CFG_MAX_NODES) return 0;

  /* One pass: a node takes the least class of its labelled neighbours above and to the left,
   * which it joins; the pass over the neighbours below and to the right that the classes also
   * share is the same join seen from the other node. */
  uint16_t next = 1;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      const uint32_t k = r * cols + c;
      g_provisional[k] = 0;
      if (!foreground(image[k], high, low)) continue;
      uint16_t seen[4];
      uint32_t n = 0;
      if (r > 0) seen[n++] = g_provisional[k - cols];
      if (c > 0) seen[n++] = g_provisional[k - 1];
      if (eight && r > 0) {
        if (c > 0) seen[n++] = g_provisional[k - cols - 1];
        if (c + 1u < cols) seen[n++] = g_provisional[k - cols + 1];
      }
      uint16_t label = 0;
      for (uint32_t i = 0; i < n; ++i) {
        if (seen[i] == 0) continue;
        label = label == 0 ? seen[i] : join(label, seen[i]);
      }
      if (label == 0) {
        label = next++;
        g_parent[label] = label;
      }
      g_provisional[k] = label;
    }
  }

  /* Classes numbered in the order of their lowest provisional label; only 40 survive. */
  memset(g_compact, 0, next);
  uint32_t classes = 0;
  for (uint16_t l = 1; l < next; ++l) {
    if (root(l) == l && classes < VEXA_PALM_BLOBS) g_compact[l] = (uint8_t)++classes;
  }
  for (uint32_t k = 0; k < nodes; ++k) {
    if (g_provisional[k] == 0) continue;
    const uint8_t blob = g_compact[root(g_provisional[k])];
    labels[k] = blob;
    if (blob != 0) blob_sizes[blob - 1u] += 1;
  }
  for (uint32_t b = 0; b < classes; ++b) blob_ids[b] = (uint8_t)(b + 1u);
  return (int32_t)classes;
}

extern "C" void fill_donut_hole(uint8_t *labels, uint8_t) {
  const uint32_t rows = tr.rows, cols = tr.cols;
  for (uint32_t r = 0; r < rows; ++r) fill_line(labels + r * cols, cols, 1);
  for (uint32_t c = 0; c < cols; ++c) fill_line(labels + c, rows, cols);
}

extern "C" void fillUpPossiblePalmMap(uint8_t (*map)[VEXA_PALM_MAP_NODES], uint8_t *index,
                                      const uint16_t *blob_sizes, const uint8_t *labels,
                                      int32_t count, uint16_t rows, uint16_t cols) {
  const uint32_t nodes = (uint32_t)rows * cols;
  if (tr.frames_since_reset == 1) {
    memset(map, 0, VEXA_PALM_MAP_SLOTS * sizeof map[0]);
    *index = 0;
  }
  uint8_t *current = map[*index % VEXA_PALM_MAP_ALL_THREE];
  uint8_t *all = map[VEXA_PALM_MAP_ALL_THREE];
  memset(current, 0, sizeof map[0]);
  memset(all, 0, sizeof map[0]);
  if (count > 0) {
    uint32_t total = 0;
    for (int32_t b = 0; b < count; ++b) total += blob_sizes[b];
    if (total < kPalmMapMinTotal) return;
    for (uint32_t k = 0; k < nodes; ++k) {
      const uint8_t l = labels[k];
      if (l != 0 && blob_sizes[l - 1u] >= kPalmMapMinBlob) current[k] = 1;
      all[k] = (uint8_t)(map[0][k] && map[1][k] && map[2][k]);
    }
  }
  *index = (uint8_t)((*index + 1u) % VEXA_PALM_MAP_ALL_THREE);
}

extern "C" void vexa_palm_rejection_reset(void) { tr.palm_flag = VEXA_PALM_NONE; }

extern "C" int32_t palm_rejection(int16_t *delta, int16_t blob_threshold,
                                  const vexa_config *config) {
  const vexa_cfg_palm &p = config->palm;
  const uint32_t rows = tr.rows, cols = tr.cols;
  uint8_t ids[VEXA_PALM_BLOBS];
  uint16_t found[VEXA_PALM_BLOBS];
  const int32_t count = blob_search(delta, g_labels, ids, found, (uint16_t)rows, (uint16_t)cols,
                                    blob_threshold, INT16_MIN, 1);
  if (p.fillHoles) fill_donut_hole(g_labels, 1);

  /* Measured after the holes are filled. */
  uint16_t size[VEXA_PALM_BLOBS] = {0}, interior[VEXA_PALM_BLOBS] = {0},
           weak[VEXA_PALM_BLOBS] = {0};
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      const uint32_t k = r * cols + c;
      const uint8_t l = g_labels[k];
      if (l == 0) continue;
      size[l - 1u] += 1;
      /* Border nodes lack neighbours on one side: never interior. */
      if (r == 0 || c == 0 || r + 1u == rows || c + 1u == cols) continue;
      const uint8_t *up = g_labels + k - cols, *down = g_labels + k + cols;
      const bool inside = up[-1] == l && up[0] == l && up[1] == l && g_labels[k - 1] == l &&
                          g_labels[k + 1] == l && down[-1] == l && down[0] == l && down[1] == l;
      if (!inside) continue;
      interior[l - 1u] += 1;
      if (delta[k] < p.strongLevel) weak[l - 1u] += 1;
    }
  }
  bool palm = false;
  for (int32_t b = 0; b < count; ++b) {
    const bool large = size[b] >= p.largeNodes && interior[b] >= p.largeInterior;
    const bool medium = size[b] >= p.mediumNodesMin && size[b] <= p.mediumNodesMax &&
                        interior[b] >= p.mediumInterior && weak[b] >= p.mediumWeakInterior;
    palm = palm || large || medium;
  }
  fillUpPossiblePalmMap(possiblePalmMap, &possiblePalmMapIdx, size, g_labels, count,
                        (uint16_t)rows, (uint16_t)cols);

  /* Elapsed frames in 16 bits, so that a phase survives the wrap of the frame id. */
  const uint16_t elapsed = (uint16_t)(tr.frame_id - g_palmTimerFrame);
  switch (tr.palm_flag) {
    case VEXA_PALM_SUSPECTED:
      if (!palm) {
        tr.palm_flag = VEXA_PALM_NONE;
        return 1;
      }
      if (elapsed < p.confirmFrames) return 0;
      tr.palm_flag = VEXA_PALM_CONFIRMED;
      zero_delta(delta);
      return 1;
    case VEXA_PALM_CONFIRMED:
      if (!palm) {
        tr.palm_flag = VEXA_PALM_RELEASED;
        g_palmTimerFrame = tr.frame_id;
      }
      zero_delta(delta);
      return 1;
    case VEXA_PALM_RELEASED:
      if (palm) {
        tr.palm_flag = VEXA_PALM_CONFIRMED;
        zero_delta(delta);
      } else if (elapsed < p.blankFrames) {
        zero_delta(delta);
      } else {
        tr.palm_flag = VEXA_PALM_NONE;
      }
      return 1;
    default:
      if (!palm) {
        tr.palm_flag = VEXA_PALM_NONE;
        return 1;
      }
      tr.palm_flag = VEXA_PALM_SUSPECTED;
      g_palmTimerFrame = tr.frame_id;
      return 0;
  }
}
