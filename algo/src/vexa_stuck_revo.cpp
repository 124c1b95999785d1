/* Stuck-baseline check of the ReVO panel: a deep minimum that stays on one border or notch
 * node, or a lone peak next to the notch or in the first column, left by a baseline captured
 * while something touched the panel. Once it persists and the scores agree the baseline is at
 * fault it asks for a capture; otherwise a persisting notch peak has its column repaired.
 * Frame thread only. */
#include "MMDebug.h"
#include "vexa_baseline_update.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"

namespace {

/* The deepest minimum of the previous frame (-1: none) and the frames that showed a
 * signature. */
int16_t g_minIndex = -1;
int16_t g_count;

/* A capture also wants the frame to score below the lowest baseline score seen plus this. */
constexpr uint32_t kScoreMargin = 50;

bool in_image(int32_t k) { return k >= 0 && k < (int32_t)tr.nodes; }

}  // namespace

extern "C" void vexa_stuck_revo_init(void) {
  g_minIndex = -1;
  g_count = 0;
}

extern "C" uint16_t checkStuck_Baseline_ReVO_Vendrel(int16_t *delta, const vexa_config *config) {
  const vexa_cfg_baseline &b = config->baseline;
  const int32_t rows = tr.rows, cols = tr.cols;
  const int32_t peakLimit = config->detection.touchThreshold;

  int16_t M = 0, m = 0;
  uint16_t Mat = 0, mat = 0;
  Find_Max_Min_Notch_ReVO_Vendrel(delta, tr.nodes, &M, &m, &Mat, &mat, 0, config);
  uint16_t notch[VEXA_NOTCH_MAX_NODES];
  const uint32_t notches = config->geometry.notchPresent != 0 ? vexa_notch_nodes(config, notch) : 0u;
  int16_t notchMax = 0, notchMin = 0;
  uint16_t notchMaxAt = 0, notchMinAt = 0;
  if (notches > 0) {
    Find_Max_Min_Notch_ReVO_Vendrel(delta, tr.nodes, &notchMax, &notchMin, &notchMaxAt, &notchMinAt,
                                    1, config);
    /* The notch's extremes win ties. */
    if (notchMax >= M) {
      M = notchMax;
      Mat = notchMaxAt;
    }
    if (notchMin <= m) {
      m = notchMin;
      mat = notchMinAt;
    }
  }

  bool candidate = false;
  const bool deep = (M < tr.block_high && m < tr.block_low) || (M < peakLimit && m < -peakLimit);
  if (deep && (tr.blocking_bits & (VEXA_BLOCK_NEGATIVE | VEXA_BLOCK_NOTCH_HIGH)) == 0) {
    const int32_t r = mat / cols, c = mat % cols;
    const bool border = r == 0 || r == rows - 1 || c == 0 || c == cols - 1 ||
                        (notches > 0 && mat == notchMinAt);
    candidate = border && (g_minIndex == (int16_t)mat || g_minIndex == -1);
  }
  g_minIndex = (int16_t)mat;

  bool notchPeak = false;
  if (notches > 0 && notchMax > peakLimit &&
      sum_col(delta, (uint16_t)cols, 0) + sum_col(delta, (uint16_t)cols, (uint16_t)(rows - 1)) <
          b.edgeSumLimit) {
    notchPeak = true;
  } else if (M > peakLimit && Mat % cols == 0) {
    notchPeak = sum_col(delta, (uint16_t)cols, (uint16_t)(Mat / cols)) - M < b.peakRowLimit;
  }

  if (!candidate && !notchPeak) {
    g_count = 0;
    return 0;
  }
  if (g_count < INT16_MAX) g_count += 1;
  if (g_count < (int32_t)b.stuckFrames) return 0;
  MM_LOG(MM_LOG_WARN, "notchPeak: %d\n", notchPeak ? 1 : 0);
  const int32_t gap = (int32_t)tr.baseline_score - (int32_t)tr.frame_score;
  if (gap >= b.scoreDiffLow && gap <= b.scoreDiffHigh &&
      (uint32_t)tr.frame_score < (uint32_t)tr.score_threshold + kScoreMargin) {
    g_count = 0;
    g_minIndex = -1;
    return 1;
  }
  if (notchPeak) {
    /* Each notch node and the nodes above and below it from the nodes two rows away. */
    for (uint32_t i = 0; i < notches; ++i) {
      const int32_t p = notch[i], above = p - 2 * cols, below = p + 2 * cols;
      if (!in_image(above) || !in_image(below)) continue;
      for (int32_t j = -1; j <= 1; ++j) {
        delta[p + j * cols] = (int16_t)((delta[above] * (2 - j) + delta[below] * (2 + j)) / 4);
      }
    }
  }
  return 0;
}
