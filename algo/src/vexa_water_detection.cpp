/* Water detection: when to look, the water-like neighbourhood, the large-object test and the
 * debounce that declares and releases water. */
#include "vexa_water_detection.h"

#include <string.h>

#include "vexa_image_utils.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

namespace {

struct Look {
  uint8_t suspect;       /* the last frame had an extreme */
  uint32_t hold;         /* frames left before looking again after the extremes ended */
  uint8_t resetRequest;  /* the next debounce starts from zero */
};
Look g_look;

struct Debounce {
  uint8_t count;         /* candidate frames at one place, or dry frames while water is on */
  uint8_t row, col;      /* the first candidate of the run */
  uint8_t water;
};
Debounce g_debounce;

/* Masks and labels of the large-object test. */
uint16_t g_mask[VEXA_CFG_MAX_NODES];
uint8_t g_labels[VEXA_CFG_MAX_NODES];

/* Nodes whose delta leaves this band count for the mean of a water film. */
constexpr int32_t kFilmLevel = 50;
/* A film: mean delta at most this, over more than kFilmNodes nodes. */
constexpr int32_t kFilmMean = -21;
constexpr uint32_t kFilmNodes = 11;
/* With this many legacy fingers or fewer no film is needed. */
constexpr uint8_t kFewFingers = 2;

/* The 3 x 3 window in the order the pattern is read, centre included. */
constexpr int8_t kWindowRow[9] = {-1, -1, -1, 0, 0, 0, 1, 1, 1};
constexpr int8_t kWindowCol[9] = {-1, 0, 1, -1, 0, 1, -1, 0, 1};

int32_t distance(uint8_t a, uint8_t b) { return a > b ? a - b : b - a; }

/* Nodes above level whose clipped 3 x 3 window has all but two of its nodes above level. */
uint32_t solid_nodes(const int16_t *delta, int16_t level) {
  const int32_t rows = tr.rows, cols = tr.cols;
  uint32_t solid = 0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      if (delta[r * cols + c] <= level) continue;
      uint32_t window = 0, above = 0;
      for (int32_t dr = -1; dr <= 1; ++dr) {
        for (int32_t dc = -1; dc <= 1; ++dc) {
          const int32_t rr = r + dr, cc = c + dc;
          if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
          ++window;
          above += delta[rr * cols + cc] > level;
        }
      }
      solid += above + 2u >= window;
    }
  }
  return solid;
}

/* Node count of the largest blob of the nodes above level. */
uint32_t largest_blob(const int16_t *delta, int16_t level) {
  const uint32_t nodes = tr.nodes;
  for (uint32_t k = 0; k < nodes; ++k) g_mask[k] = delta[k] > level;
  memset(g_labels, 0, nodes);
  uint8_t table[VEXA_BLOB_SEARCH_LABELS] = {0};
  const int16_t labels = Blob_Search(g_mask, g_labels, table, 1);
  uint32_t area[VEXA_BLOB_SEARCH_LABELS] = {0};
  for (uint32_t k = 0; k < nodes; ++k) {
    if (g_labels[k] != 0) area[table[g_labels[k] - 1u] - 1u] += 1;
  }
  uint32_t largest = 0;
  for (int16_t l = 0; l < labels; ++l) {
    if (area[l] > largest) largest = area[l];
  }
  return largest;
}

}  // namespace

extern "C" uint8_t water_detection(const int16_t *delta, uint16_t count, int16_t lower,
                                   int16_t upper, uint8_t *row, uint8_t *column,
                                   const vexa_config *config) {
  const vexa_cfg_water &w = config->water;
  const int32_t rows = tr.rows, cols = tr.cols;
  for (uint32_t k = 0; k < count; ++k) {
    const int16_t v = delta[k];
    if (v <= lower || v >= upper) continue;
    const int32_t r = (int32_t)(k / (uint32_t)cols), c = (int32_t)(k % (uint32_t)cols);
    uint32_t inBand = 0, strong = 0;
    for (int i = 0; i < 9; ++i) {
      const int32_t rr = r + kWindowRow[i], cc = c + kWindowCol[i];
      if (rr < 0 || rr >= rows || cc < 0 || cc >= cols) continue;
      const int16_t n = delta[rr * cols + cc];
      inBand += n > w.neighbourLower && n < w.neighbourUpper;
      strong += n > w.strongNeighbour;
    }
    if (inBand >= w.neighbourCount && strong < w.strongNeighbourLimit) {
      *row = (uint8_t)r;
      *column = (uint8_t)c;
      return 1;
    }
  }
  return 0;
}

extern "C" uint8_t large_object_check(const int16_t *delta, uint16_t, uint8_t found,
                                      uint16_t solid_limit, uint16_t area_limit,
                                      const vexa_config *config) {
  if (found == 0) return 0;
  const vexa_cfg_water &w = config->water;
  const uint32_t solid = solid_nodes(delta, w.solidLevel);
  const uint32_t largest = largest_blob(delta, w.blobLevel);
  return (solid < solid_limit && largest <= area_limit) ? found : 0;
}

extern "C" uint8_t debounce_water(const int16_t *delta, uint16_t count, int16_t maximum,
                                  int16_t minimum, const vexa_config *config, uint8_t reset) {
  const vexa_cfg_water &w = config->water;
  Debounce &d = g_debounce;
  if (reset) memset(&d, 0, sizeof d);
  uint8_t row = 0, col = 0;

  if (d.water) {
    const uint8_t wet = water_detection(delta, count, w.centreLower, w.centreUpper, &row, &col, config);
    tr.water_debounce = wet;
    if (wet) {
      d.count = 0;
    } else if (d.count < w.debounceFrames) {
      d.count += 1;
    }
    if (d.count >= w.debounceFrames && (int32_t)tr.noise_level < w.dryNoiseLimit &&
        (int32_t)maximum < (int32_t)w.dryMaximum && minimum > w.dryMinimum) {
      d.count = 0;
      d.water = 0;
    }
    return d.water;
  }

  const uint8_t found = water_detection(delta, count, w.centreLower, w.centreUpper, &row, &col, config);
  const uint8_t clear = large_object_check(delta, count, found, w.solidLimit, w.blobAreaLimit, config);
  tr.water_debounce = clear;
  if (clear == 0) {
    d.count = 0;
  } else {
    if (d.count == 0) {
      d.row = row;
      d.col = col;
    }
    /* Water stays where it is; a candidate elsewhere starts the run again. */
    if (distance(row, d.row) < w.positionTolerance && distance(col, d.col) < w.positionTolerance) {
      if (d.count < w.debounceFrames) d.count += 1;
    } else {
      d.count = 0;
    }
  }

  int32_t sum = 0;
  uint32_t strong = 0;
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    const int32_t v = delta[k];
    if (v > kFilmLevel || v < -kFilmLevel) {
      sum += v;
      ++strong;
    }
  }
  const int32_t mean = strong > 0 ? sum / (int32_t)strong : 0;
  if (d.count >= w.debounceFrames && tr.noise_level <= 1 &&
      ((mean <= kFilmMean && strong > kFilmNodes) || tr.legacy_finger_count <= kFewFingers)) {
    d.water = 1;
    d.count = 0;
  }
  return d.water;
}

extern "C" void vexa_water_detection_frame(const int16_t *delta, vexa_sc_output *output,
                                           const vexa_config *config) {
  const vexa_cfg_water &w = config->water;
  int16_t max = 0, min = 0;
  Find_MAX_MIN(delta, tr.nodes, &max, &min);
  bool look;
  if (max > w.extremeHigh || min < w.extremeLow) {
    g_look.hold = 0;
    g_look.suspect = 1;
    look = true;
  } else if (g_look.suspect) {
    /* The extremes are gone: wait the hold frames before looking again. */
    g_look.suspect = 0;
    g_look.hold = w.holdFrames;
    if (g_look.hold != 0) g_look.hold -= 1;
    look = g_look.hold == 0;
  } else {
    if (g_look.hold != 0) g_look.hold -= 1;
    look = g_look.hold == 0;
  }
  if (look && tr.legacy_finger_count < w.fingerLimit) {
    tr.water = debounce_water(delta, tr.nodes, max, min, config, g_look.resetRequest);
    g_look.resetRequest = 0;
  }
  output->water = tr.water;
}

extern "C" void vexa_reset_water_detection_module(void) {
  g_look.suspect = 0;
  g_look.hold = 0;
  g_look.resetRequest = 1;
  tr.water = 0;
}
