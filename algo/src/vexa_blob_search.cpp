/* Single-pass blob labelling of a 0/1 mask with an equivalence table: each node's label
 * resolves to its blob through the table; and the per-blob feature routines. */
#include "vexa_blob_search.h"

#include <string.h>

#include <initializer_list>

#include "vexa_runtime.h"

extern "C" {
// Frames for which the box held by Palm_Area_Rejection stays in force; 0 means that no box
// applies.
uint8_t Palm_Counter;
}

namespace {

constexpr uint32_t kBlobs = VEXA_BLOB_SEARCH_LABELS;

/* Calls f(blob index, node index) for every node carrying a label 1..40. */
template <typename F>
void each_labelled(const uint8_t *labels, F f) {
  // Labels are used as stored, without the equivalence table, so parts of one blob that still
  // carry different labels are measured as separate blobs.
  for (uint32_t k = 0; k < tr.nodes; ++k) {
    const uint8_t l = labels[k];
    if (l != 0 && l <= kBlobs) f(l - 1u, k);
  }
}

int32_t magnitude(int32_t v) { return v < 0 ? -v : v; }

/* The image value at node index i, 0 outside 0..nodes - 1 (no column wrap test). */
int32_t at_index(const int16_t *image, int32_t i) {
  return (i < 0 || i >= (int32_t)tr.nodes) ? 0 : image[i];
}

/* Node index of a blob's peak. */
int32_t peak_node(uint32_t b) {
  return tr.water_blob_peak_row[b] * (int32_t)tr.cols + tr.water_blob_peak_col[b];
}

/* Box held around a palm-sized legacy finger, in 1/128 node. */
constexpr uint16_t kPalmFingerSize = 35;
// Reaches 7 nodes, or 896 units, to each side of the centre.
constexpr int32_t kPalmBox = 7 * 128;
constexpr uint8_t kPalmFrames = 10;
// Centre of the held box, meaningful only while Palm_Counter is above 0.
int32_t g_palmBoxX, g_palmBoxY;

}  // namespace

extern "C" int16_t matchblobs(const uint8_t *neighbours, uint16_t count, uint16_t next,
                              uint8_t *table) {
  // The neighbours are labels, with 0 for background, and the table gives the class of label l at
  // l - 1. The result is the lowest class found, or 0 when the node touches no labelled node.
  uint8_t least = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (neighbours[i] == 0) continue;
    const uint8_t r = table[neighbours[i] - 1u];
    if (least == 0 || r < least) least = r;
  }
  if (least == 0) return 0;
  /* The node joins classes: every label of another neighbour's class moves to the least. */
  for (uint32_t i = 0; i < count; ++i) {
    if (neighbours[i] == 0) continue;
    const uint8_t r = table[neighbours[i] - 1u];
    if (r == least) continue;
    // Moving the whole class keeps the table flat, so one lookup gives a label's class. If
    // neighbours 3 and 5 have classes 3 and 2, each label of class 3 gets class 2. Labels from
    // next on are not yet in use.
    for (uint32_t l = 1; l < next; ++l) {
      if (table[l - 1u] == r) table[l - 1u] = least;
    }
  }
  return least;
}

extern "C" int16_t Blob_Search(const uint16_t *mask, uint8_t *labels, uint8_t *table,
                               uint8_t eight) {
  // Background nodes are skipped without being written, yet their labels are read as neighbours,
  // so labels must be all zero on entry.
  const uint32_t rows = tr.rows, cols = tr.cols;
  uint16_t next = 1;
  for (uint32_t r = 0; r < rows; ++r) {
    for (uint32_t c = 0; c < cols; ++c) {
      const uint32_t k = r * cols + c;
      if (mask[k] == 0) continue;
      uint8_t seen[4];
      uint16_t n = 0;
      // Only neighbours already passed in row order are read: left and above, plus both upper
      // diagonals when eight is set. The edge tests keep a row from joining the end of another.
      seen[n++] = c > 0 ? labels[k - 1u] : 0;
      seen[n++] = r > 0 ? labels[k - cols] : 0;
      if (eight) {
        seen[n++] = (r > 0 && c > 0) ? labels[k - cols - 1u] : 0;
        seen[n++] = (r > 0 && c + 1u < cols) ? labels[k - cols + 1u] : 0;
      }
      const int16_t joined = matchblobs(seen, n, next, table);
      if (joined != 0) {
        labels[k] = (uint8_t)joined;
        continue;
      }
      const uint16_t label = next++;
      table[label - 1u] = (uint8_t)label;
      labels[k] = (uint8_t)label;
      // The scan ends as soon as the last label is given out, so the nodes after this one stay
      // unlabelled.
      if (label == VEXA_BLOB_SEARCH_LABELS) return (int16_t)label;
    }
  }
  // Counts labels, not merged blobs: a U shape whose arms start as 1 and 2 returns 2, although the
  // table maps both to 1.
  return (int16_t)(next - 1u);
}

extern "C" void Calc_Blob_Moments(const int16_t *image, const uint8_t *labels, int64_t *rowMoments,
                                  int64_t *colMoments) {
  memset(rowMoments, 0, kBlobs * sizeof(int64_t));
  memset(colMoments, 0, kBlobs * sizeof(int64_t));
  const uint32_t cols = tr.cols;
  each_labelled(labels, [&](uint32_t b, uint32_t k) {
    // The sums are weighted by the signed image value and not divided by the energy. With 10
    // columns, a value of 50 at node 23 adds 100 to the row moment and 150 to the column moment.
    rowMoments[b] += (int64_t)image[k] * (int64_t)(k / cols);
    colMoments[b] += (int64_t)image[k] * (int64_t)(k % cols);
  });
}

extern "C" void Calc_Blob_Squared_Energy(const int16_t *image, const uint8_t *labels,
                                         uint32_t *energy) {
  memset(energy, 0, kBlobs * sizeof(uint32_t));
  each_labelled(labels, [&](uint32_t b, uint32_t k) {
    // Dividing by 10 first keeps the square within 32 bits. Both divisions truncate per node, so a
    // magnitude under 3170 adds nothing, while 32000 adds 102.
    const int32_t v = image[k] / 10;
    energy[b] += (uint32_t)(v * v / 100000);
  });
}

extern "C" void Calc_Blob_Energy_and_Squared_Energy_and_Squared_Energy_to_Energy_Ratio(
    const int16_t *image, const uint8_t *labels, int64_t *energy, int64_t *squared,
    int64_t *ratio) {
  memset(energy, 0, kBlobs * sizeof(int64_t));
  memset(squared, 0, kBlobs * sizeof(int64_t));
  each_labelled(labels, [&](uint32_t b, uint32_t k) {
    energy[b] += image[k];
    squared[b] += (int64_t)image[k] * image[k] / 100;
  });
  for (uint32_t b = 0; b < kBlobs; ++b) {
    // Covers empty blobs and those whose negative nodes cancel the rest; it avoids a division by
    // zero and gives them a very high ratio. Otherwise two nodes of 200 give energy 400, squared
    // 800 and ratio 2.
    if (energy[b] < 1) {
      energy[b] = 0;
      ratio[b] = 1000000;
    } else {
      ratio[b] = squared[b] / energy[b];
    }
  }
}

extern "C" void Calc_Blob_Peakiness_Coeff(const int32_t *a, const int32_t *b,
                                          const uint16_t *sizes, int32_t *out) {
  for (uint32_t k = 0; k < kBlobs; ++k) {
    const int64_t spread = (int64_t)b[k] - a[k];
    // A spread of 1 or less, or a single node, gets the fixed 20, which also keeps the divisor
    // positive. For a = 30 and b = 90 the result is 300 / 60 = 5.
    out[k] = (spread <= 1 || sizes[k] == 1) ? 20 : (int32_t)(10 * (int64_t)a[k] / spread);
  }
}

extern "C" void Calc_Blob_9Pix_Peakiness_Coeff(const int16_t *image, const void *, int32_t *out) {
  const int32_t cols = tr.cols;
  const int32_t around[8] = {-cols - 1, -cols, -cols + 1, -1, 1, cols - 1, cols, cols + 1};
  for (uint32_t b = 0; b + 1u < kBlobs; ++b) {
    // Peaks come from Calc_Blob_Peak, and reject_deadzone may have zeroed them; such a blob gets
    // 1000, as does a coefficient of 0 below.
    if (tr.water_blob_peak[b] == 0) {
      out[b] = 1000;
      continue;
    }
    const int32_t p = peak_node(b);
    int32_t sum = 0;
    for (int32_t d : around) sum += at_index(image, p + d);
    // A sum within -7 to 7 would truncate to a mean of 0 and break the division. A peak of 800
    // whose neighbours sum to 1600 has mean 200 and coefficient 400.
    const int32_t mean = (sum >= -7 && sum <= 7) ? 1 : sum / 8;
    const int32_t coeff = magnitude(100 * at_index(image, p) / mean);
    out[b] = coeff == 0 ? 1000 : coeff;
  }
}

extern "C" void Calc_Blob_L_coeffs(const int16_t *image, const void *, int32_t *out) {
  enum { kUp, kLeft, kDown, kRight, kNone };
  const int32_t rows = tr.rows, cols = tr.cols;
  const int32_t step[4] = {-cols, -1, cols, 1};
  for (uint32_t b = 0; b < kBlobs; ++b) {
    // Scores how far the peak and two neighbours at right angles form an L. A missing peak is
    // turned away first because percent divides by it.
    const int32_t peak = tr.water_blob_peak[b];
    const int32_t p = peak_node(b);
    if (peak == 0) {
      out[b] = -400;
      continue;
    }
    const int32_t centre = at_index(image, p);
    if (centre >= -4 && centre <= 4) {
      out[b] = -1000;
      continue;
    }
    const int32_t r = tr.water_blob_peak_row[b], c = tr.water_blob_peak_col[b];
    const bool inside[4] = {r > 0, c > 0, r + 1 < rows, c + 1 < cols};
    auto strongest = [&](int dirA, int dirB, int32_t *value) {
      int dir = kNone;
      *value = 0;
      for (int d : {dirA, dirB}) {
        if (d == kNone || !inside[d]) continue;
        const int32_t v = image[p + step[d]];
        if (v > *value) {
          *value = v;
          dir = d;
        }
      }
      return dir;
    };
    int32_t first = 0, second = 0;
    int d1 = kNone;
    for (int d = kUp; d <= kRight; ++d) {
      // Only positive values can win, and a tie keeps the earlier direction in the order up, left,
      // down, right.
      if (inside[d] && image[p + step[d]] > first) {
        first = image[p + step[d]];
        d1 = d;
      }
    }
    int d2 = kNone;
    // The second arm is sought only across the first, so a straight line through the peak does not
    // count as two arms.
    if (d1 == kUp || d1 == kDown) d2 = strongest(kLeft, kRight, &second);
    if (d1 == kLeft || d1 == kRight) d2 = strongest(kUp, kDown, &second);
    // The weaker arm must reach an eighth of the peak: for a peak of 200, 24 fails and 25 passes.
    if (first == 0 || second == 0 || peak / 8 > second) {
      out[b] = -400;
      continue;
    }
    auto percent = [peak](int32_t v) { return 100 * v / peak; };
    // The arms add to the score and the other six neighbours subtract. With a peak of 200, arms of
    // 160 and 100 and zeros elsewhere, it is 100 + 80 + 50 = 230.
    int32_t acc = 100;
    for (int32_t d : {-cols - 1, -cols + 1, cols - 1, cols + 1}) acc -= percent(at_index(image, p + d));
    for (int d = kUp; d <= kRight; ++d) {
      if (d == d1) {
        acc += 100 - percent(peak - first);
      } else if (d == d2) {
        acc += 100 - percent(peak - second);
      } else {
        acc -= percent(at_index(image, p + step[d]));
      }
    }
    const bool up = d1 == kUp || d2 == kUp, left = d1 == kLeft || d2 == kLeft;
    // The corner between the two arms is subtracted a second time, so a filled square scores lower
    // than an open L: a corner of 40 turns that 230 into 190.
    acc -= percent(at_index(image, p + (up ? -cols : cols) + (left ? -1 : 1)));
    out[b] = acc;
  }
}

extern "C" void calc_mutual_to_fringe_ratio(const int16_t *image, const uint8_t *labels,
                                            int16_t *minimum, int32_t *negativeSum) {
  // No ratio is formed here. A blob without nodes keeps INT16_MAX and a sum of 0; values 30, -5
  // and -8 give -8 and -13.
  for (uint32_t b = 0; b < kBlobs; ++b) minimum[b] = INT16_MAX;
  memset(negativeSum, 0, kBlobs * sizeof(int32_t));
  each_labelled(labels, [&](uint32_t b, uint32_t k) {
    if (image[k] < minimum[b]) minimum[b] = image[k];
    if (image[k] < 0) negativeSum[b] += image[k];
  });
}

extern "C" void Calc_Blob_Peak(const int16_t *image, const uint8_t *labels) {
  const uint32_t cols = tr.cols;
  each_labelled(labels, [&](uint32_t b, uint32_t k) {
    // Peaks and sizes build on what tr already holds, so they must be reset before each new frame.
    // From a peak of 0, a blob with no positive node keeps 0, which the other routines read as no
    // peak.
    if (image[k] > tr.water_blob_peak[b]) {
      tr.water_blob_peak[b] = image[k];
      tr.water_blob_peak_col[b] = (int32_t)(k % cols);
      tr.water_blob_peak_row[b] = (int32_t)(k / cols);
    }
    tr.water_blob_size[b] += 1;
  });
}

extern "C" void reject_deadzone(const uint8_t *labels, int32_t count) {
  int16_t rowMin[kBlobs], rowMax[kBlobs], colMin[kBlobs], colMax[kBlobs];
  for (uint32_t b = 0; b < kBlobs; ++b) {
    rowMin[b] = colMin[b] = INT16_MAX;
    rowMax[b] = colMax[b] = INT16_MIN;
  }
  const uint32_t cols = tr.cols;
  each_labelled(labels, [&](uint32_t b, uint32_t k) {
    const int16_t r = (int16_t)(k / cols), c = (int16_t)(k % cols);
    if (r < rowMin[b]) rowMin[b] = r;
    if (r > rowMax[b]) rowMax[b] = r;
    if (c < colMin[b]) colMin[b] = c;
    if (c > colMax[b]) colMax[b] = c;
  });
  const int32_t lastRow = (int32_t)tr.rows - 1, lastCol = (int32_t)tr.cols - 1;
  for (int32_t b = 0; b < count && b < (int32_t)kBlobs; ++b) {
    const int32_t r = tr.water_blob_peak_row[b], c = tr.water_blob_peak_col[b];
    // A blob one node thick lying along an edge loses its peak but keeps its slot and size. A
    // single node counts as a row, so only its row is tested. Labels without nodes match neither
    // case, as their minimum stays above their maximum.
    if (rowMin[b] == rowMax[b]) {
      if (r == 0 || r == lastRow) tr.water_blob_peak[b] = 0;
    } else if (colMin[b] == colMax[b] && (c == 0 || c == lastCol)) {
      tr.water_blob_peak[b] = 0;
    }
  }
}

extern "C" uint8_t Palm_Area_Rejection(uint8_t count) {
  vexa_legacy_fingers &f = tr.legacy_fingers;
  if (count > VEXA_LEGACY_FINGERS) count = VEXA_LEGACY_FINGERS;
  int32_t largest = -1;
  for (uint32_t k = 0; k < count; ++k) {
    if (largest < 0 || f.current[k].size > f.current[largest].size) largest = (int32_t)k;
  }
  // Each frame with a large enough finger moves the box there and refills the counter, so the box
  // outlasts the palm by nine calls.
  if (largest >= 0 && f.current[largest].size > kPalmFingerSize) {
    g_palmBoxX = f.current[largest].x;
    g_palmBoxY = f.current[largest].y;
    Palm_Counter = kPalmFrames;
  } else if (Palm_Counter > 0) {
    Palm_Counter -= 1;
  }
  if (Palm_Counter == 0) return count;
  uint8_t kept = 0;
  for (uint32_t k = 0; k < count; ++k) {
    const vexa_legacy_finger &g = f.current[k];
    // The border belongs to the box, and the palm finger itself is dropped as well while it is
    // present.
    if (magnitude(g.x - g_palmBoxX) <= kPalmBox && magnitude(g.y - g_palmBoxY) <= kPalmBox) continue;
    // Packing in place works because kept never exceeds k; the signal moves along so that both
    // arrays keep matching indices.
    f.current[kept] = g;
    f.signal[kept] = f.signal[k];
    ++kept;
  }
  f.count = kept;
  return kept;
}

extern "C" uint8_t hover_detect(const vexa_cfg_hover_point *curve, uint16_t x, int16_t y) {
  for (uint32_t i = 0; i < VEXA_CFG_HOVER_POINTS; ++i) {
    if (curve[i].size == 0 || curve[i].minPeak == 0) return 0;
    // The first point with a size above x decides, so sizes must ascend; a zero field ends the
    // curve. With points (10, 50) and (20, 80), x = 10 needs y of at least 80, and x = 20 gives 0.
    if (curve[i].size > x) return (uint8_t)(y >= curve[i].minPeak);
  }
  return 0;
}
