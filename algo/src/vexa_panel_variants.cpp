/* Baseline routines of the two vendor panels (scores, region decision, negative control,
 * ABNORMAL veto, notch repair, edge-noise suppression, notch-aware extremes) and the analysis
 * around every baseline capture, which runs for every variant. Frame thread only. */
#include "vexa_panel_variants.h"

#include <string.h>

#include <initializer_list>

#include "vexa_baseline_update.h"
#include "vexa_context.h"
#include "vexa_image_utils.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

extern "C" {
// Set to zero at init, before each analysed reset and again once the new baseline has proved
// clean.
int16_t stuck_high_offset;
}

namespace {

/* Consecutive clean frames since the capture. */
int16_t g_cleanFrames;

constexpr uint32_t kRegions = VEXA_SCORE_REGION_SIZE;
constexpr int64_t kScoreMax = 32767;

/* Regions of the Sharp v1 score: bands of 8 rows, 3 regions of 4 columns each; row 25 still
 * counts in the band above. */
constexpr int32_t kV1BandRows = 8, kV1BandRegions = 3, kV1RegionCols = 4, kV1LastBandRow = 25;
/* And of the simpler score: bands of 5 rows, 4 regions of 3 columns. */
constexpr int32_t kV2BandRows = 5, kV2BandRegions = 4, kV2RegionCols = 3;
/* A column of row 1 that takes no part in either score besides the middle one. */
constexpr uint32_t kRow1SkippedCol = 6;

/* The region decision wants the baseline to score at least this much above the frame. */
constexpr int32_t kRegionScoreGap = 10;

/* Edge-noise suppression. */
constexpr int16_t kEdgeLow = 10, kEdgeHigh = 100, kEdgeAdjustHigh = 150, kEdgeStep = 30;
// A border column must hold more than this many noisy nodes, so 13 or more, before suppression
// starts.
constexpr uint32_t kEdgeNodes = 12;
constexpr int16_t kEdgeLastNeighbour = 151;

// Takes a signed index because stepping up from a notch node in the first row gives a negative
// one.
bool in_image(int32_t k) { return k >= 0 && k < (int32_t)tr.nodes; }

/* o adds 1 just beyond a threshold, 2 one further, its own magnitude beyond that. */
int32_t weigh(int32_t o, int32_t positive, int32_t negative) {
  // With a limit of 5, an input of 6 weighs 1, 7 weighs 2 and 8 weighs its full 8, so values
  // barely over the limit add little. The negative side mirrors this.
  if (o > positive) return o == positive + 1 ? 1 : (o == positive + 2 ? 2 : o);
  if (o < negative) return o == negative - 1 ? 1 : (o == negative - 2 ? 2 : -o);
  return 0;
}

// region may be null when the caller wants just the total. An amount dropped here still counts in
// the caller's score.
void add_region(uint16_t *region, int32_t index, int32_t amount) {
  /* The region layout is that of a smaller panel: larger ones leave the record's range. */
  if (region != nullptr && index >= 0 && index < (int32_t)kRegions) {
    region[index] = (uint16_t)(region[index] + amount);
  }
}

void copy_work(int16_t *work, const int16_t *image, uint32_t nodes) {
  if (work != image) memcpy(work, image, nodes * sizeof(int16_t));
}

bool in_band(int16_t v, int16_t low, int16_t high) { return v >= low && v <= high; }

// Matches magnitudes from 10 to 100 of either sign; stronger values are not taken for noise.
bool edge_noise(int16_t v) { return in_band(v, kEdgeLow, kEdgeHigh) || in_band(v, -kEdgeHigh, -kEdgeLow); }

}  // namespace

extern "C" void vexa_panel_variants_init(void) {
  g_cleanFrames = 0;
  stuck_high_offset = 0;
  vexa_stuck_revo_init();
  vexa_stuck_sharp_v1_init();
}

// Copies the configured notch nodes that lie inside the panel, in their configured order, and
// returns how many. The caller's array must hold VEXA_NOTCH_MAX_NODES entries. Callers treat the
// last entry as the last notch node.
extern "C" uint32_t vexa_notch_nodes(const vexa_config *config, uint16_t *nodes) {
  const vexa_cfg_geometry &g = config->geometry;
  const uint32_t count = g.notchCount < VEXA_NOTCH_MAX_NODES ? g.notchCount : VEXA_NOTCH_MAX_NODES;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i) {
    if (g.notchNodes[i] < tr.nodes) nodes[n++] = g.notchNodes[i];
  }
  return n;
}

// Adds up the width values of a single line; row selects the line.
extern "C" int32_t sum_col(const int16_t *image, uint16_t width, uint16_t row) {
  int32_t sum = 0;
  const int16_t *line = image + (uint32_t)row * width;
  for (uint32_t c = 0; c < width; ++c) sum += line[c];
  return sum;
}

extern "C" void store_delta_frame(const int16_t *delta) {
  memcpy(delta_bkup, delta, (size_t)tr.nodes * sizeof(int16_t));
}

// Records the state of the panel that led to a reset and arms post_baseline_reset_analysis. It
// reads the copy made by store_delta_frame, so that must have run for the current frame.
extern "C" void pre_baseline_reset_analysis(int32_t reason, const vexa_config *config) {
  if (reason == VEXA_RESET_NONE) return;
  const vexa_cfg_variant &v = config->variant;
  memcpy(baseline_diff, delta_bkup, (size_t)tr.nodes * sizeof(int16_t));
  tr.reset_analysed = 1;
  int16_t max = 0, min = 0;
  uint16_t maxIndex = 0, minIndex = 0;
  Find_Max_Min(baseline_diff, tr.nodes, &max, &min, &maxIndex, &minIndex);
  tr.reset_delta_max = max;
  tr.reset_delta_min = min;
  tr.reset_delta_max_index = maxIndex;
  tr.reset_delta_min_index = minIndex;
  // Splits the flat index into row and column: with 18 columns, index 40 is row 2, column 4.
  tr.reset_delta_max_row = (uint16_t)(maxIndex / tr.cols);
  tr.reset_delta_max_col = (uint16_t)(maxIndex % tr.cols);
  tr.reset_delta_min_row = (uint16_t)(minIndex / tr.cols);
  tr.reset_delta_min_col = (uint16_t)(minIndex % tr.cols);
  // The stuck states and the offset described the old baseline.
  memset(tr.reset_stuck_state, 0, sizeof tr.reset_stuck_state);
  stuck_high_offset = 0;
  tr.reset_high_flag = (uint8_t)(max >= v.a014);
  tr.reset_low_flag = (uint8_t)(min <= v.a015);
  tr.post_reset_done = 0;
}

// After an analysed reset, watches the frames until the new baseline has proved clean, then clears
// the reset flags and stops itself through post_reset_done. It overwrites scratch and scratch2.
extern "C" void post_baseline_reset_analysis(int16_t *img, vexa_context *context) {
  if (tr.post_reset_done) return;
  const vexa_cfg_variant &v = context->configuration.variant;
  const vexa_cfg_baseline &b = context->configuration.baseline;
  const int16_t max = Find_Max(img, tr.nodes);

  /* Scored as it stands: neither gains nor differential corrections. */
  vexa_normalization_state &n = context->normalization;
  // Both switches are saved and put back after scoring, because the same normalization state
  // serves the regular scoring.
  const uint8_t diff = n.diff_enabled, normalize = n.score_normalize;
  n.diff_enabled = 0;
  n.score_normalize = 0;
  // Makes the score routine leave tr.region_scores alone, which would otherwise be overwritten by
  // this side calculation.
  tr.post_reset_scoring = 1;
  const uint16_t score = scoreBaseline_Sharp_Vendrel_v1(img, scratch, scratch2, tr.rows, tr.cols,
                                                        b.scorePositive, b.scoreNegative, context,
                                                        nullptr);
  tr.post_reset_scoring = 0;
  n.diff_enabled = diff;
  n.score_normalize = normalize;

  const bool clean = max <= v.a000 && (int32_t)score < v.a013;
  if (tr.frames_since_reset == 0) {
    g_cleanFrames = 0;
    return;
  }
  // One unclean frame restarts the count; the cap keeps it from overflowing.
  g_cleanFrames = clean ? (int16_t)(g_cleanFrames < INT16_MAX ? g_cleanFrames + 1 : INT16_MAX) : 0;
  // Equality means that no frame since the capture was unclean. With a00a at 4, five clean frames
  // in a row from the start suffice. After one bad frame the count lags behind, and the longer run
  // required by a009 has to be reached instead.
  const bool allClean = g_cleanFrames == (int32_t)tr.frames_since_reset &&
                        (int32_t)tr.frames_since_reset > v.a00a;
  if (allClean || (uint16_t)g_cleanFrames > v.a009) {
    g_cleanFrames = 0;
    stuck_high_offset = 0;
    tr.reset_low_flag = 0;
    tr.reset_high_flag = 0;
    tr.post_reset_done = 1;
  }
}

// Scores an image by second differences and keeps two records: tr.region_scores for the panel's
// four borders, and region for the inner bands. The borders get differences of their own, since
// they lack a neighbour on one side. work may be the image itself.
extern "C" uint16_t scoreBaseline_Sharp_Vendrel_v1(const int16_t *image, int16_t *work, int16_t *out,
                                                   uint16_t rows, uint16_t cols, int16_t positive,
                                                   int16_t negative, vexa_context *context,
                                                   uint16_t *region) {
  const uint32_t R = rows, C = cols, nodes = R * C;
  memset(out, 0, nodes * sizeof(int16_t));
  copy_work(work, image, nodes);
  if (nodes == 0) return 0;
  if (context != nullptr && context->normalization.score_normalize) {
    vexa_normalization_normalize_delta(&context->normalization, work, 0);
  }
  const bool regions = !tr.post_reset_scoring;
  if (regions) memset(tr.region_scores, 0, sizeof tr.region_scores);

  /* Vertical differences; the last row mirrors the one above it. */
  for (uint32_t r = 0; r < R; ++r) {
    for (uint32_t c = 1; c + 1u < C; ++c) {
      // Border columns are left out and keep their plain values for the left-against-right
      // comparison below. Rows go downwards, so the row below is still unmodified when it is
      // subtracted.
      int16_t &w = work[r * C + c];
      if (r + 1u < R) {
        w = (int16_t)(w - work[(r + 1u) * C + c]);
      } else if (r > 0) {
        // The row above already holds its difference to this row; the negated value is this row
        // minus the one above.
        w = (int16_t)-work[(r - 1u) * C + c];
      }
    }
  }
  /* Horizontal differences; the border columns against each other. */
  for (uint32_t r = 0; r < R; ++r) {
    const int16_t *w = work + r * C;
    int16_t *o = out + r * C;
    for (uint32_t c = 0; c < C; ++c) {
      int16_t d;
      if (c == 0) {
        d = (int16_t)(w[0] - w[C - 1u]);
      } else if (c + 1u == C) {
        d = (int16_t)(w[C - 1u] - w[0]);
      } else if (c + 2u == C) {
        // Looks left, because the column to the right is a border column and holds plain values
        // instead of differences.
        d = (int16_t)(w[c] - w[c - 1u]);
      } else {
        d = (int16_t)(w[c] - w[c + 1u]);
      }
      o[c] = d;
      if (!regions) continue;
      // Border scores use a quarter of the difference, while the main score below uses an eighth
      // after correction.
      const int16_t s = (int16_t)(d >> 2);
      const int32_t amount = s > positive ? s : (s < negative ? -s : 0);
      if (amount == 0) continue;
      // Slots 0 to 3 stand for the left column, right column, top row and bottom row; a corner
      // node adds to two of them. The top row leaves out its two middle columns, 8 and 9 on an
      // 18-column panel.
      if (c == 0) tr.region_scores[0] = (uint16_t)(tr.region_scores[0] + amount);
      if (c + 1u == C) tr.region_scores[1] = (uint16_t)(tr.region_scores[1] + amount);
      if (r == 0 && c + 1u != C / 2u && c != C / 2u) {
        tr.region_scores[2] = (uint16_t)(tr.region_scores[2] + amount);
      }
      if (r + 1u == R) tr.region_scores[3] = (uint16_t)(tr.region_scores[3] + amount);
    }
  }
  // Applied after the border sums, so those rest on uncorrected differences.
  if (context != nullptr) vexa_normalization_normalize_differential(&context->normalization, out);

  int64_t score = 0;
  // The first row and column and the last two of each are left out, which keeps the specially
  // formed border differences out of the total.
  for (uint32_t r = 1; r + 2u < R; ++r) {
    for (uint32_t c = 1; c + 2u < C; ++c) {
      const uint32_t k = r * C + c;
      const int16_t o = (int16_t)(out[k] / 8);
      out[k] = o;
      if (r == 1 && (c == C / 2u || c == kRow1SkippedCol)) continue;
      const int32_t amount = weigh(o, positive, negative);
      if (amount == 0) continue;
      // Row 10, column 6 gives band 9 / 8 = 1 and region 1 * 3 + 5 / 4 = 4.
      int32_t band = ((int32_t)r - 1) / kV1BandRows;
      // Row 25 would open a fourth band with 24 / 8 = 3; it is counted in band 2.
      if ((int32_t)r == kV1LastBandRow) band -= 1;
      add_region(region, band * kV1BandRegions + ((int32_t)c - 1) / kV1RegionCols, amount);
      score += amount;
    }
  }
  return (uint16_t)(score > kScoreMax ? kScoreMax : score);
}

// A simpler score without normalization or border sums. The image must not share memory with work
// or out, because both are cleared before it is read.
extern "C" uint16_t scoreBaseline_Sharp_Vendrel_v2(const int16_t *image, int16_t *work, int16_t *out,
                                                   uint16_t rows, uint16_t cols, int16_t positive,
                                                   int16_t negative, uint16_t *region) {
  const uint32_t R = rows, C = cols, nodes = R * C;
  memset(out, 0, nodes * sizeof(int16_t));
  memset(work, 0, nodes * sizeof(int16_t));
  if (R < 2) return 0;
  for (uint32_t k = 0; k < (R - 1u) * C; ++k) work[k] = (int16_t)(image[k] - image[k + C]);
  for (uint32_t r = 0; r < R; ++r) {
    for (uint32_t c = 0; c + 1u < C; ++c) {
      out[r * C + c] = (int16_t)(work[r * C + c] - work[r * C + c + 1u]);
    }
  }
  int64_t score = 0;
  for (uint32_t r = 1; r + 2u < R; ++r) {
    for (uint32_t c = 1; c + 2u < C; ++c) {
      const uint32_t k = r * C + c;
      const int16_t o = (int16_t)(out[k] / 8);
      out[k] = o;
      if (r == 1 && (c == C / 2u || c == kRow1SkippedCol)) continue;
      // Values count with their full magnitude as soon as they pass a limit, with the negative
      // limit itself included.
      const int32_t amount = o > positive ? o : (o <= negative ? -o : 0);
      if (amount == 0) continue;
      // Row 7, column 5 gives 6 / 5 * 4 + 4 / 3 = 5.
      add_region(region,
                 ((int32_t)r - 1) / kV2BandRows * kV2BandRegions + ((int32_t)c - 1) / kV2RegionCols,
                 amount);
      score += amount;
    }
  }
  return (uint16_t)(score > kScoreMax ? kScoreMax : score);
}

// Forms the same differences as scoreBaseline_default, then blanks positions around the panel
// border and the notch before adding up. Blanked entries are zero in out and so add nothing.
extern "C" uint16_t scoreBaseline_ReVO_Vendrel(const int16_t *image, int16_t *work, int16_t *out,
                                               uint16_t rows, uint16_t cols, int16_t positive,
                                               int16_t negative, vexa_context *context,
                                               uint16_t *) {
  const uint32_t R = rows, C = cols, nodes = R * C;
  memset(out, 0, nodes * sizeof(int16_t));
  copy_work(work, image, nodes);
  if (R < 2) return 0;
  if (context != nullptr && context->normalization.score_normalize) {
    vexa_normalization_normalize_delta(&context->normalization, work, 0);
  }
  const uint32_t inner = (R - 1u) * C;
  for (uint32_t k = 0; k < inner; ++k) work[k] = (int16_t)(work[k] - work[k + C]);
  for (uint32_t r = 0; r + 1u < R; ++r) {
    for (uint32_t c = 0; c + 1u < C; ++c) {
      out[r * C + c] = (int16_t)(work[r * C + c] - work[r * C + c + 1u]);
    }
  }
  if (context != nullptr) vexa_normalization_normalize_differential(&context->normalization, out);
  if (C > 1) {
    // Clears the first and the last row of differences; this comes after the correction so that it
    // cannot fill them again.
    memset(out, 0, (C - 1u) * sizeof(int16_t));
    memset(out + (R - 2u) * C, 0, (C - 1u) * sizeof(int16_t));
  }
  /* The notch and the nodes next to it carry the cut-out's edge, not the baseline's. */
  if (context != nullptr) {
    uint16_t notch[VEXA_NOTCH_MAX_NODES];
    const uint32_t n = vexa_notch_nodes(&context->configuration, notch);
    const int32_t c = (int32_t)C;
    // With 18 columns, notch node 26 clears 8, 26, 44 and 62. If it is the last one, 9 and 27 to
    // its right are cleared too.
    for (uint32_t i = 0; i < n; ++i) {
      // Notch nodes near the top or bottom lead to indices outside the image, which in_image
      // filters out.
      for (int32_t k : {notch[i] - c, (int32_t)notch[i], notch[i] + c, notch[i] + 2 * c}) {
        if (in_image(k)) out[k] = 0;
      }
    }
    if (n > 0) {
      for (int32_t k : {notch[n - 1] + 1 - c, notch[n - 1] + 1}) {
        if (in_image(k)) out[k] = 0;
      }
    }
  }
  out[C] = 0;
  if (R >= 3) out[(R - 3u) * C] = 0;

  int64_t score = 0;
  for (uint32_t k = 0; k < inner; ++k) {
    const int16_t o = (int16_t)(out[k] / 8);
    out[k] = o;
    if (o > positive) {
      score += o;
    } else if (o <= negative) {
      score -= o;
    }
  }
  return (uint16_t)(score > kScoreMax ? kScoreMax : score);
}

// Agrees to a reset when the inner panel holds a clearly negative node, the baseline scores worse
// than the frame as a whole, and the regions confirm it.
extern "C" uint32_t baseline_score_regions_reset_decision_Sharp_Vendrel_v1(
    int16_t *delta, const vexa_config *config, const uint16_t *frameRegion,
    const uint16_t *baselineRegion, uint8_t, int16_t, uint16_t rows, uint16_t cols) {
  const vexa_cfg_baseline &b = config->baseline;
  // Smaller panels have no inner nodes to take the minimum from.
  if (rows < 3 || cols < 3) return 0;
  int16_t m = delta[cols + 1u];
  for (uint32_t r = 1; r + 1u < rows; ++r) {
    for (uint32_t c = 1; c + 1u < cols; ++c) {
      if (delta[r * cols + c] < m) m = delta[r * cols + c];
    }
  }
  if (m >= config->detection.regionMinLimit ||
      (int32_t)tr.baseline_score < (int32_t)tr.frame_score + kRegionScoreGap) {
    return 0;
  }
  bool strong = false;
  uint32_t counted = 0;
  for (uint32_t j = 0; j < kRegions; ++j) {
    const int32_t f = frameRegion[j], s = baselineRegion[j];
    // One region beyond the strong margin is enough, while the pair margin needs two. With margins
    // of 40 strong, 20 pair and 10 veto, gaps of 45 or of 25 and 22 give 1, but 45 together with
    // -11 gives 0.
    if (s >= f + b.regionMarginStrong) {
      strong = true;
    } else if (s >= f + b.regionMarginPair) {
      ++counted;
    } else if (f > s + b.regionMarginVeto) {
      // The veto ends the search even if a strong region was already found.
      return 0;
    }
  }
  return (strong || counted >= 2) ? 1u : 0u;
}

extern "C" uint32_t baseline_negative_control_Sharp_Vendrel_v1(void) {
  // Returns the bit itself, so callers must test for non-zero and not for 1. Region resets by
  // counter thus need the negative block to be present.
  return tr.blocking_bits & VEXA_BLOCK_NEGATIVE;
}

// Bit 0 set switches off the ABNORMAL reset for this panel; region and ESD_TABLE resets are
// unaffected by it.
extern "C" uint32_t disable_abnormal_baseline_reset_Sharp_Vendrel_v1(void) { return 1; }

// Replaces the middle column of the first two rows with the mean of its left and right neighbours.
extern "C" void interpolate_notchArea_Sharp_Vendrel_v1(int16_t *delta) {
  const uint32_t rows = tr.rows, cols = tr.cols, c = cols / 2u;
  if (cols < 3) return;
  for (uint32_t r = 0; r < 2u && r < rows; ++r) {
    int16_t *line = delta + r * cols;
    const double half = (double)(line[c + 1u] - line[c - 1u]) / 2.0;
    const float sum = (float)line[c - 1u] + (float)half;
    // Adds a half and cuts towards zero: neighbours 10 and 13 give 12, while -10 and -13 give -11.
    line[c] = (int16_t)(sum + 0.5f);
  }
}

// Lowers weak positive values in the first and last column when at least one of them looks noisy
// along its length. Returns 1 if it adjusted the image.
extern "C" uint32_t suppress_edge_noise_Sharp_Vendrel_v1(int16_t *delta, uint16_t rows,
                                                         uint16_t cols) {
  if (rows == 0 || cols == 0) return 0;
  const uint32_t last = cols - 1u;
  uint32_t first = 0, lastCount = 0;
  for (uint32_t r = 0; r < rows; ++r) {
    first += edge_noise(delta[r * cols]);
    lastCount += edge_noise(delta[r * cols + last]);
  }
  // One noisy column is enough to have both adjusted.
  if (first <= kEdgeNodes && lastCount <= kEdgeNodes) return 0;
  /* The row above has been adjusted already when a node is; the row below has not. */
  auto adjust = [&](uint32_t col, int16_t neighbourLevel, bool strictly) {
    for (uint32_t r = 0; r < rows; ++r) {
      int16_t &v = delta[r * cols + col];
      if (!in_band(v, kEdgeLow, kEdgeAdjustHigh)) continue;
      // Each strong vertical neighbour gives the step back. A value of 40 drops to 10 without one,
      // stays 40 with one and rises to 70 with two, so nodes beside a real touch are not weakened.
      int32_t out = v - kEdgeStep;
      for (int32_t rr : {(int32_t)r - 1, (int32_t)r + 1}) {
        if (rr < 0 || rr >= (int32_t)rows) continue;
        const int16_t n = delta[(uint32_t)rr * cols + col];
        if (strictly ? n > neighbourLevel : n >= neighbourLevel) out += kEdgeStep;
      }
      v = (int16_t)out;
    }
  };
  adjust(0, kEdgeHigh, true);
  // On a single-column panel both ends are the same column, which must not be adjusted twice.
  if (last != 0) adjust(last, kEdgeLastNeighbour, false);
  return 1;
}

// Finds the extremes either around the notch (bit 0 of flag set) or over the image without the
// node under the notch. Returns 1 when it used the notch itself, and 0 when it followed the
// default behaviour, which may leave the outputs unwritten.
extern "C" uint32_t Find_Max_Min_Notch_ReVO_Vendrel(const int16_t *image, uint16_t count,
                                                    int16_t *max, int16_t *min, uint16_t *maxIndex,
                                                    uint16_t *minIndex, uint32_t flag,
                                                    const vexa_config *config) {
  uint16_t notch[VEXA_NOTCH_MAX_NODES];
  const uint32_t n =
      config->geometry.notchPresent != 0 ? vexa_notch_nodes(config, notch) : 0u;
  if (n == 0) {
    if (flag & 1u) return 0;
    Find_Max_Min(image, count, max, min, maxIndex, minIndex);
    return 0;
  }
  int16_t hi, lo;
  uint16_t hiAt, loAt;
  const int32_t cols = tr.cols;
  if (flag & 1u) {
    // The list holds nodes inside the panel only, so its first entry is a valid start value.
    hi = lo = image[notch[0]];
    hiAt = loAt = notch[0];
    for (uint32_t i = 0; i < n; ++i) {
      for (int32_t k : {notch[i] - cols, (int32_t)notch[i], notch[i] + cols}) {
        if (!in_image(k)) continue;
        if (image[k] > hi) {
          hi = image[k];
          hiAt = (uint16_t)k;
        }
        if (image[k] < lo) {
          lo = image[k];
          loAt = (uint16_t)k;
        }
      }
    }
  } else {
    /* The node below the last notch node reads the cut-out's edge. */
    const int32_t skip = notch[n - 1] + cols;
    // count must be at least 1. Node 0 cannot be the skipped one, because the skipped index is at
    // least one full row further on.
    hi = lo = image[0];
    hiAt = loAt = 0;
    for (int32_t k = 0; k < (int32_t)count; ++k) {
      if (k == skip) continue;
      // Strict comparisons keep the first index when several nodes share the extreme value.
      if (image[k] > hi) {
        hi = image[k];
        hiAt = (uint16_t)k;
      }
      if (image[k] < lo) {
        lo = image[k];
        loAt = (uint16_t)k;
      }
    }
  }
  // Callers may pass null here for outputs they do not need.
  if (max != nullptr) *max = hi;
  if (min != nullptr) *min = lo;
  if (maxIndex != nullptr) *maxIndex = hiAt;
  if (minIndex != nullptr) *minIndex = loAt;
  return 1;
}
