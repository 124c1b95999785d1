/* Finger-count classifier: boxes the blobs of the lowest labelling level, scores every blob
 * with several strong maxima against four Gaussian mixtures (or the network), tracks blobs
 * from frame to frame so that their scores are smoothed and, after 30 frames, frozen to the
 * votes, and turns the scores into hypotheses and class probabilities. */
#include "vexa_gmm.h"

#include <float.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_mlp.h"
#include "vexa_resample.h"

extern "C" {
// Estimates whether each blob holds one, two, three or four fingers. vexa_gmm_cfg_setup stores the
// model limits and table pointers and sets this flag, which gates vexa_gmm_process. Each processed
// frame first copies the blobs into boxes, then measures, matches, scores and decides them one by
// one, and finally ages the history. The object's buffers must be allocated and the set-up done
// before the first frame. History, likelihoods, status and table pointers are shared by the whole
// file, so two objects cannot be tracked independently.
uint8_t vexa_bGMM_RTEnable = 1;
}

namespace {

/* Most components per model, and where each model lives in the configuration. */
const uint32_t kComponentLimit[VEXA_GMM_CLASSES] = {VEXA_CFG_GMM_COMP_12, VEXA_CFG_GMM_COMP_12,
                                                    VEXA_CFG_GMM_COMP_34, VEXA_CFG_GMM_COMP_34};
// These point at the configuration's own tables, which must stay valid for as long as blobs are
// scored.
const int16_t *g_constants[VEXA_GMM_CLASSES];
const int16_t *g_means[VEXA_GMM_CLASSES];
const uint16_t *g_precisions[VEXA_GMM_CLASSES];

// Entries are found by matching, not by blob number, and carry over from frame to frame.
vexa_gmm_history_entry g_history[VEXA_GMM_MAX_BLOBS];
// Row i holds the four class values of blob i in the current frame.
float g_likelihoods[VEXA_GMM_MAX_BLOBS * VEXA_GMM_CLASSES];
uint8_t g_status;

/* (H + 2) x (W + 2) for H x W <= 150: largest for a 1 x 150 box. */
const uint32_t kBorderedBox = VEXA_GMM_MAX_BOX + 2 * (VEXA_GMM_MAX_BOX + 1) + 4;

// The lowest finite float, so a class that was not scored loses to any ordinary score and falls
// outside the window in likelihoods_from_scores.
const float kUnscorable = -FLT_MAX;
// Stored as the one-finger score of an unscored blob. If the blob can be scored later, smoothing
// starts from 0.8 x 100, which favours one finger for a while.
const float kNoScoringFirst = 100.0f;
const float kOneFingerLikelihood = 0.75f;

int32_t saturating_add(int32_t a, int32_t b) {
  int32_t s;
  // Addition overflows only when both operands have the same sign, so the sign of b alone selects
  // the limit.
  if (__builtin_add_overflow(a, b, &s)) return b > 0 ? INT32_MAX : INT32_MIN;
  return s;
}

/* Every field of 20 rows is one allocation; row 0 is its base. */
template <typename T>
bool take_rows(T *(&rows)[VEXA_GMM_MAX_BLOBS], size_t perRow) {
  T *block = static_cast<T *>(MM_MALLOC(VEXA_GMM_MAX_BLOBS * perRow * sizeof(T)));
  if (block == nullptr) return false;
  memset(block, 0, VEXA_GMM_MAX_BLOBS * perRow * sizeof(T));
  for (int i = 0; i < VEXA_GMM_MAX_BLOBS; ++i) rows[i] = block + i * perRow;
  return true;
}

template <typename T>
void release_rows(T *(&rows)[VEXA_GMM_MAX_BLOBS]) {
  // Only row 0 is a real allocation; the others point inside it. Clearing every pointer makes a
  // second release do nothing.
  if (rows[0] != nullptr) MM_FREE(rows[0]);
  for (int i = 0; i < VEXA_GMM_MAX_BLOBS; ++i) rows[i] = nullptr;
}

/* Why a model cannot run, or null. */
const char *model_fault(const vexa_gmm_internal_obj *obj, char *text, size_t size) {
  // The side n fixes the feature length n x n + 2, so sides 2 to 7 give 6 to 51 features.
  if (obj->gridSide < VEXA_RESAMPLE_MIN_LEN || obj->gridSide > VEXA_GMM_MAX_GRID) {
    snprintf(text, size, "grid side %u outside 2..7", (unsigned)obj->gridSide);
    return text;
  }
  for (int m = 0; m < VEXA_GMM_CLASSES; ++m) {
    if (obj->components[m] < 1 || obj->components[m] > kComponentLimit[m]) {
      snprintf(text, size, "%u components in the %d-finger model (1..%u)",
               (unsigned)obj->components[m], m + 1, (unsigned)kComponentLimit[m]);
      return text;
    }
  }
  return nullptr;
}

const char *network_fault(const vexa_cfg_mlp *mlp, char *text, size_t size) {
  TrainedMLP net;
  LoadTrainedMLP(&net, mlp);
  if (vexa_mlp_check(&net)) return nullptr;
  snprintf(text, size,
           "network of %d inputs, %d re-mapping entries, %d hidden units and %d outputs does "
           "not fit",
           net.numInputs, net.numRemap, net.numHidden, net.numOutputs);
  return text;
}

/* The network's four class probabilities for one blob; false when it gives none. */
bool network_scores(const vexa_gmm_internal_obj *obj, int i, const TrainedMLP *net,
                    double *out) {
  // A blob larger than the network window is cropped to its top left part; a smaller one is packed
  // tightly here and padded by preproc_ZeroPadNorm.
  const int32_t rows = obj->heights[i] < VEXA_MLP_WINDOW ? (int32_t)obj->heights[i]
                                                         : VEXA_MLP_WINDOW;
  const int32_t cols = obj->widths[i] < VEXA_MLP_WINDOW ? (int32_t)obj->widths[i]
                                                        : VEXA_MLP_WINDOW;
  int32_t window[VEXA_MLP_MAX_INPUTS];
  for (int32_t r = 0; r < rows; ++r) {
    memcpy(window + r * cols, obj->values[i] + r * (int32_t)obj->widths[i],
           (size_t)cols * sizeof(int32_t));
  }
  double x[VEXA_MLP_MAX_INPUTS] = {0};
  preproc_ZeroPadNorm(window, rows, cols, 0, VEXA_MLP_WINDOW, x);
  MLP_ForwardPass(x, net, out);
  // Written as a negated test so that a NaN also becomes 0. The sum test below rejects NaN in the
  // other outputs the same way.
  if (!(out[3] > 0.0)) out[3] = 0.0;
  double total = 0.0;
  for (int k = 0; k < VEXA_GMM_CLASSES; ++k) total += out[k];
  return total > 0.0;
}

/* Split hypotheses from the ordered scores, and the vote of a tracked blob. */
void decide(vexa_gmm_internal_obj *obj, int i, uint32_t threshold, uint32_t valley,
            vexa_gmm_history_entry *entry) {
  const float *s = obj->scores[i];
  int32_t order[VEXA_GMM_CLASSES];
  vexa_gmm_sort_and_keep_track_of_idx(s, VEXA_GMM_CLASSES, order);
  const int32_t best = order[0], second = order[1];
  obj->fingerCounts[i][0] = (uint32_t)best + 1;
  if (s[second] >= s[best] - 3.0f) {
    obj->hypCounts[i] = 2;
    obj->fingerCounts[i][1] = (uint32_t)second + 1;
  } else {
    obj->hypCounts[i] = 1;
  }
  for (uint32_t j = 0; j < obj->hypCounts[i]; ++j) {
    // One finger is cut at the level's own threshold. Several fingers are cut at the valley, the
    // highest sample found between two opposite neighbours at least as high.
    obj->splitThresholds[i][j] = obj->fingerCounts[i][j] == 1 ? threshold : valley;
  }
  // Voting stops once framesTracked has passed its cap, which bounds the vote counts.
  if (entry != nullptr && entry->framesTracked <= VEXA_GMM_MAX_TRACKED) entry->votes[best] += 1;
}

/* Probabilities of the classes within 10 of the best score; the others keep theirs. */
void likelihoods_from_scores(const float *s, float *row) {
  float m = s[0];
  for (int k = 1; k < VEXA_GMM_CLASSES; ++k) m = s[k] > m ? s[k] : m;
  double e[VEXA_GMM_CLASSES] = {0};
  bool near[VEXA_GMM_CLASSES];
  double sum = 0.0;
  for (int k = 0; k < VEXA_GMM_CLASSES; ++k) {
    near[k] = s[k] >= m - 10.0f;
    if (near[k]) {
      // Subtracting the best score keeps each exponential at 1 or below and makes the best one
      // exactly 1. Scores -4, -5, -20, -30 give 1 and about 0.368, so the row gets 0.73 and 0.27
      // and its last two values stay.
      e[k] = exp((double)s[k] - (double)m);
      sum += e[k];
    }
  }
  // A NaN sum also ends here and leaves the row as it was.
  if (!(sum > 0.0)) return;
  for (int k = 0; k < VEXA_GMM_CLASSES; ++k) {
    if (near[k]) row[k] = (float)(e[k] / sum);
  }
}

// What vexa_gmm_pick_hyp has worked out about one blob of this frame, handed to either the scoring
// or the unscored path.
struct Blob {
  int i;
  vexa_gmm_history_entry props;
  uint32_t valley;
  int32_t match; /* history entry, or -1 */
};

/* A blob that is not scored: one finger, split threshold 0. */
void leave_unscored(vexa_gmm_internal_obj *obj, const Blob &b, vexa_gmm_history_entry *area,
                    float *row) {
  vexa_gmm_history_entry *entry = nullptr;
  if (b.match >= 0) {
    entry = &area[b.match];
    vexa_gmm_updateHistoryProperties(entry, &b.props);
    entry->votes[0] += 1;
  } else {
    const int32_t e = vexa_gmm_insertHistoryNewEntry(area, &b.props);
    if (e >= 0) {
      entry = &area[e];
      entry->votes[0] = 1;
    }
  }
  if (entry != nullptr) {
    entry->stored[0] = kNoScoringFirst;
    entry->stored[1] = entry->stored[2] = entry->stored[3] = 0.0f;
    if (entry->framesTracked <= VEXA_GMM_MAX_TRACKED) entry->votes[0] += 1;
  }
  // vexa_gmm_pick_hyp has zeroed the row, so the other three classes stay at 0 and the row does
  // not add up to 1.
  row[0] = kOneFingerLikelihood;
  obj->splitThresholds[b.i][0] = 0;
}

/* Scores one blob (or takes its frozen votes) and decides; false when it cannot be scored. */
bool score_blob(vexa_gmm_internal_obj *obj, const Blob &b, vexa_gmm_history_entry *area,
                float *row, uint32_t threshold, bool oneFinger, bool keepScoring,
                const TrainedMLP *net) {
  const int i = b.i;
  bool frozen = false;
  if (b.match >= 0 && !keepScoring) {
    const uint32_t f = area[b.match].framesTracked;
    // The history entry is updated further down, so the count it is about to reach is computed
    // here. With a freeze count of 30, a stored 29 already freezes this frame.
    frozen = (f > VEXA_GMM_MAX_TRACKED ? f : f + 1) >= VEXA_GMM_FREEZE_FRAMES;
  }
  float s[VEXA_GMM_CLASSES];
  double out[VEXA_MLP_MAX_OUTPUTS];
  // Scoring comes before any history change. When it fails, leave_unscored updates the entry
  // itself, and an earlier update here would count the frame twice.
  if (!frozen) {
    if (net != nullptr) {
      if (!network_scores(obj, i, net, out)) return false;
      // Logarithms put the network's probabilities on a scale where the fixed margins of decide
      // and likelihoods_from_scores apply to differences. A probability of 0 becomes minus
      // infinity.
      for (int k = 0; k < VEXA_GMM_CLASSES; ++k) s[k] = (float)log(out[k]);
    } else if (vexa_gmm_classifyFingerNum(obj->values[i], obj->heights[i], obj->widths[i],
                                          oneFinger ? VEXA_GMM_SCORE_ONE_FINGER : 0u, s,
                                          obj->bestComponents[i], obj) != 0) {
      return false;
    }
  }

  vexa_gmm_history_entry *entry = nullptr;
  if (b.match >= 0) {
    entry = &area[b.match];
    vexa_gmm_updateHistoryProperties(entry, &b.props);
  } else {
    const int32_t e = vexa_gmm_insertHistoryNewEntry(area, &b.props);
    // With the history full there is no entry; the blob is still scored and decided, but without
    // votes or smoothing.
    if (e >= 0) entry = &area[e];
  }
  float *scores = obj->scores[i];
  if (frozen) {
    // The votes replace the stored scores on the one frame that reaches the freeze count. Later
    // frozen frames read the same stored copy, so votes added after that no longer change the
    // result.
    if (entry->framesTracked == VEXA_GMM_FREEZE_FRAMES) {
      for (int k = 0; k < VEXA_GMM_CLASSES; ++k) entry->stored[k] = (float)entry->votes[k];
    }
    memcpy(scores, entry->stored, sizeof(entry->stored));
    memset(obj->bestComponents[i], 0, VEXA_GMM_CLASSES);
  } else {
    memcpy(scores, s, sizeof(s));
    if (net != nullptr) {
      // Network results are not smoothed. The raw probabilities go in first, and
      // likelihoods_from_scores then overwrites the classes near the best.
      for (int k = 0; k < VEXA_GMM_CLASSES; ++k) row[k] = (float)out[k];
    } else if (b.match >= 0) {
      for (int k = 0; k < VEXA_GMM_CLASSES; ++k) {
        // Four fifths of the old score and one fifth of the new: stored -4 and new -9 give -5. A
        // sudden change therefore needs several frames to show.
        scores[k] = (float)(0.8 * entry->stored[k] + 0.2 * scores[k]);
      }
    }
    if (entry != nullptr) memcpy(entry->stored, scores, sizeof(entry->stored));
  }
  // Only scored blobs use up the maxBlobs allowance checked in vexa_gmm_pick_hyp.
  obj->scoredCount += 1;
  decide(obj, i, threshold, b.valley, entry);
  likelihoods_from_scores(scores, row);
  return true;
}

}  // namespace

extern "C" int32_t vexa_gmm_internal_obj_mem_alloc(vexa_gmm_internal_obj *obj) {
  obj->scoredCount = 0;
  // Every pointer is nulled before the first allocation, so that after a partial failure the free
  // routine releases just what was obtained. Buffers the object already held would be lost, so
  // free them first.
  for (int i = 0; i < VEXA_GMM_MAX_BLOBS; ++i) {
    obj->fingerCounts[i] = nullptr;
    obj->maxima[i] = nullptr;
    obj->scores[i] = nullptr;
    obj->bestComponents[i] = nullptr;
    obj->labelMasks[i] = nullptr;
    obj->values[i] = nullptr;
    obj->splitThresholds[i] = nullptr;
  }
  if (take_rows(obj->fingerCounts, 2) && take_rows(obj->maxima, 2 * VEXA_GMM_MAX_MAXIMA) &&
      take_rows(obj->scores, VEXA_GMM_CLASSES) &&
      take_rows(obj->bestComponents, VEXA_GMM_CLASSES) &&
      take_rows(obj->labelMasks, VEXA_GMM_MAX_BOX) && take_rows(obj->values, VEXA_GMM_MAX_BOX) &&
      take_rows(obj->splitThresholds, 2)) {
    return 0;
  }
  vexa_gmm_internal_obj_mem_free(obj);
  return -1;
}

extern "C" void vexa_gmm_internal_obj_mem_free(vexa_gmm_internal_obj *obj) {
  release_rows(obj->fingerCounts);
  release_rows(obj->maxima);
  release_rows(obj->scores);
  release_rows(obj->bestComponents);
  release_rows(obj->labelMasks);
  release_rows(obj->values);
  release_rows(obj->splitThresholds);
}

extern "C" int32_t vexa_gmm_cfg_setup(const vexa_cfg_gmm *group, vexa_gmm_internal_obj *obj,
                                      const vexa_cfg_mlp *mlp) {
  if (group == nullptr || obj == nullptr) return -1;
  const uint32_t n = group->gridSide;
  obj->gridSide = n;
  obj->maxOneFingerHeight = group->maxOneFingerHeight;
  obj->maxOneFingerWidth = group->maxOneFingerWidth;
  for (int m = 0; m < VEXA_GMM_CLASSES; ++m) obj->components[m] = group->components[m];
  obj->maxBlobs = group->maxBlobs;
  obj->historyDistance = group->historyDistance;
  obj->historyMaxChange = group->historyMaxChange;
  obj->historyCountChange = group->historyCountChange;
  obj->featureLength = n * n + 2;
  // One more than the number of whole groups of four, because vexa_gmm_calcLogProb counts from 1.
  // Side 5 gives 27 features: groups is 7, so 6 groups are read, and the remainder is 3.
  obj->groups = obj->featureLength / 4 + 1;
  obj->remainder = obj->featureLength % 4;
  const int16_t *constants[] = {group->const1, group->const2, group->const3, group->const4};
  const int16_t *means[] = {group->mean1, group->mean2, group->mean3, group->mean4};
  const uint16_t *precisions[] = {group->prec1, group->prec2, group->prec3, group->prec4};
  for (int m = 0; m < VEXA_GMM_CLASSES; ++m) {
    g_constants[m] = constants[m];
    g_means[m] = means[m];
    g_precisions[m] = precisions[m];
  }

  const bool mixtures = group->enable != 0;
  const bool network = mlp != nullptr && mlp->enable != 0;
  // Exactly one of the two classifiers must be enabled. Both or neither switches classification
  // off and still returns 0, so the flag is the only sign of it.
  if (mixtures == network) {
    vexa_bGMM_RTEnable = 0;
    return 0;
  }
  /* A model that the buffers cannot hold switches the classifier off rather than letting it
   * read past them. */
  char text[160];
  const char *fault = mixtures ? model_fault(obj, text, sizeof(text))
                               : network_fault(mlp, text, sizeof(text));
  if (fault != nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s: %s, finger-count classifier off", __func__, fault);
    vexa_bGMM_RTEnable = 0;
    return 0;
  }
  /* A valid set-up switches it on again, whatever an earlier set-up decided. */
  vexa_bGMM_RTEnable = 1;
  return 0;
}

extern "C" void vexa_gmm_cfg_memfree(void) {}

extern "C" float *vexa_gmm_likelihoods(void) { return g_likelihoods; }

extern "C" uint8_t vexa_gmm_procStatus(void) { return g_status; }

// Returns 1 when the blobs were classified, 0 when there was nothing to do and -1 on missing input
// or blobs that do not fit. The status stays 0 in all cases but the first.
extern "C" int32_t vexa_gmm_process(vexa_mlev_state *mlev, vexa_gmm_internal_obj *obj,
                                    int32_t *image, int32_t *levels, uint32_t, uint32_t flags,
                                    const vexa_cfg_mlp *mlp) {
  g_status = 0;
  // Tested ahead of the enable flag, so the history can be cleared while the classifier is off.
  if (flags & VEXA_GMM_CLEAR) {
    memset(g_history, 0, sizeof(g_history));
    return 0;
  }
  if (vexa_bGMM_RTEnable == 0) return 0;
  if (mlev == nullptr || obj == nullptr || image == nullptr || levels == nullptr ||
      obj->values[0] == nullptr) {
    return -1;
  }
  const int32_t level = mlev->firstLevel;
  if (vexa_gmm_fill_up_internal_obj(mlev, image, obj, level) < 0) return -1;
  vexa_gmm_pick_hyp(mlev, obj, level, g_history, (uint32_t)levels[level], g_likelihoods, mlp);
  g_status = 1;
  return 1;
}

// Copies each blob into its own box in two passes over the level's node list: the first finds the
// bounds, the second places the samples. It fails unless there are 1 to VEXA_GMM_MAX_BLOBS
// classes, each with at least one node and a box that fits.
extern "C" int32_t vexa_gmm_fill_up_internal_obj(const vexa_mlev_state *mlev,
                                                 const int32_t *image,
                                                 vexa_gmm_internal_obj *obj, int32_t level) {
  if (level < 0 || level >= mlev->levelCapacity) return -1;
  const int32_t n = mlev->classCount[level];
  if (n < 1 || n > VEXA_GMM_MAX_BLOBS) return -1;
  const int32_t nodes = mlev->cols * mlev->rows;
  const int32_t *list = mlev->levelNodes + (size_t)level * nodes;
  // Each node has an x byte and a y byte, hence the factor 2 in the offset.
  const uint8_t *xy = mlev->levelNodeXY + (size_t)level * nodes * 2;
  const int32_t listed = mlev->levelNodeCount[level];

  int32_t top[VEXA_GMM_MAX_BLOBS], left[VEXA_GMM_MAX_BLOBS];
  int32_t bottom[VEXA_GMM_MAX_BLOBS], right[VEXA_GMM_MAX_BLOBS];
  for (int32_t k = 0; k < n; ++k) {
    // Bounds start outside the grid so that the first node sets all four; a bottom still at -1
    // marks a class without nodes.
    top[k] = mlev->rows;
    left[k] = mlev->cols;
    bottom[k] = right[k] = -1;
  }
  for (int32_t p = 0; p < listed; ++p) {
    const int32_t label = vexa_mlev_label(mlev, list[p], level);
    if (label < 1 || label > n) continue;
    const int32_t k = label - 1, x = xy[2 * p], y = xy[2 * p + 1];
    if (y < top[k]) top[k] = y;
    if (y > bottom[k]) bottom[k] = y;
    if (x < left[k]) left[k] = x;
    if (x > right[k]) right[k] = x;
  }
  for (int32_t k = 0; k < n; ++k) {
    if (bottom[k] < 0) return -1;
    const int32_t h = bottom[k] - top[k] + 1, w = right[k] - left[k] + 1;
    if (h * w > VEXA_GMM_MAX_BOX) return -1;
    obj->heights[k] = (uint32_t)h;
    obj->widths[k] = (uint32_t)w;
    obj->topRows[k] = (uint32_t)top[k];
    obj->leftCols[k] = (uint32_t)left[k];
    // Box cells belonging to no node of this blob have to read 0, since
    // vexa_gmm_calcBasicProperties skips zeros as not part of the blob.
    memset(obj->labelMasks[k], 0, VEXA_GMM_MAX_BOX);
    memset(obj->values[k], 0, VEXA_GMM_MAX_BOX * sizeof(int32_t));
  }
  for (int32_t p = 0; p < listed; ++p) {
    const int32_t label = vexa_mlev_label(mlev, list[p], level);
    if (label < 1 || label > n) continue;
    const int32_t k = label - 1, x = xy[2 * p], y = xy[2 * p + 1];
    // Row-major position inside the box: with top 3, left 5 and width 4, the node at y 4, x 7
    // lands at 1 x 4 + 2 = 6.
    const int32_t at = (y - top[k]) * (int32_t)obj->widths[k] + (x - left[k]);
    obj->labelMasks[k][at] = (uint8_t)label;
    obj->values[k][at] = image[list[p]];
  }
  obj->scoredCount = 0;
  return 1;
}

// Gives every blob a one-finger default, then replaces it where the scores say otherwise. The
// boxes must already have been filled for the same level.
extern "C" int32_t vexa_gmm_pick_hyp(const vexa_mlev_state *mlev, vexa_gmm_internal_obj *obj,
                                     int32_t level, vexa_gmm_history_entry *area,
                                     uint32_t threshold, float *likelihoods,
                                     const vexa_cfg_mlp *mlp) {
  int32_t n = mlev->classCount[level];
  if (n > VEXA_GMM_MAX_BLOBS) n = VEXA_GMM_MAX_BLOBS;
  if (n > 0) memset(likelihoods, 0, (size_t)n * VEXA_GMM_CLASSES * sizeof(float));
  const bool keepScoring = mlp != nullptr && mlp->keepTracked != 0;
  TrainedMLP net;
  const TrainedMLP *network = nullptr;
  if (mlp != nullptr && mlp->enable != 0) {
    // Loaded once per call and shared by all blobs.
    LoadTrainedMLP(&net, mlp);
    network = &net;
  }
  for (int32_t i = 0; i < n; ++i) {
    obj->hypCounts[i] = 1;
    obj->fingerCounts[i][0] = 1;
    // Once the allowance is used up, the remaining blobs keep the default and are not looked up.
    // Their history entries are not refreshed and expire at the end of the frame.
    if (obj->scoredCount >= obj->maxBlobs) {
      for (int32_t j = i + 1; j < n; ++j) {
        obj->hypCounts[j] = 1;
        obj->fingerCounts[j][0] = 1;
      }
      break;
    }
    Blob b;
    b.i = i;
    const uint32_t h = obj->heights[i], w = obj->widths[i];
    obj->maximaCounts[i] = vexa_gmm_calcBasicProperties(
        obj->values[i], h, w, obj->maxima[i], obj->topRows[i], obj->leftCols[i], &b.props,
        &b.valley);
    b.match = vexa_gmm_lookIntoHistory(area, &b.props, obj, 0);
    float *row = likelihoods + i * VEXA_GMM_CLASSES;
    // Needs two strong maxima and a box of more than 9 cells with both sides above 1: 3 x 3 is
    // left out, 2 x 5 is scored.
    const bool scorable = obj->maximaCounts[i] >= 2 && h > 1 && w > 1 && h * w > 9;
    const bool oneFinger = h <= obj->maxOneFingerHeight && w <= obj->maxOneFingerWidth;
    /* A blob that cannot be scored is left unscored: it never decides on the scores its
     * row still holds from another blob. */
    if (!scorable ||
        !score_blob(obj, b, area, row, threshold, oneFinger, keepScoring, network)) {
      leave_unscored(obj, b, area, row);
    }
  }
  vexa_gmm_updateHistory(area);
  return 0;
}

// Measures one box: size, pixel count, maximum and centroid, plus its strong peaks and the valley
// between them. Centroids are in panel coordinates so they compare across frames, while maxima are
// relative to the box.
extern "C" uint32_t vexa_gmm_calcBasicProperties(const int32_t *values, uint32_t height,
                                                 uint32_t width, uint8_t *maxima,
                                                 uint32_t topRow, uint32_t leftCol,
                                                 vexa_gmm_history_entry *props,
                                                 uint32_t *valley) {
  memset(props, 0, sizeof(*props));
  *valley = 0;
  if (height == 0 || width == 0 || height * width > VEXA_GMM_MAX_BOX) return 0;
  const uint32_t H = height, W = width, G = W + 2;
  /* The box with a zero border; a small offset by position makes equal values distinct. */
  float grid[kBorderedBox];
  memset(grid, 0, (size_t)(H + 2) * G * sizeof(float));
  vexa_gmm_blob_properties &p = props->props;
  float sum = 0.0f, rowSum = 0.0f, colSum = 0.0f;
  for (uint32_t r = 1; r <= H; ++r) {
    for (uint32_t c = 1; c <= W; ++c) {
      const int32_t v = values[(r - 1) * W + (c - 1)];
      if (v == 0) continue;
      // Offsets of adjacent cells differ by at most 0.11, less than one count, so they settle ties
      // without putting a smaller sample above a larger neighbour. At row 1, column 2 the value 40
      // becomes 40.12.
      grid[r * G + c] = (float)((double)v + (10.0 * r + c) / 100.0);
      p.pixelCount += 1;
      if (v > p.maximum) p.maximum = v;
      sum += (float)v;
      rowSum += (float)v * (float)(topRow + r - 1);
      colSum += (float)v * (float)(leftCol + c - 1);
    }
  }
  p.height = H;
  p.width = W;
  p.centroidRow = rowSum;
  p.centroidCol = colSum;
  // Leaves before the division when there is almost no signal; no maxima are reported then.
  if (sum <= 1.0f) return 0;
  p.centroidRow = rowSum / sum;
  p.centroidCol = colSum / sum;
  // Peaks must exceed 30% of the blob's maximum: with a maximum of 200, a peak of 60 or less is
  // not counted.
  const float strong = (float)(0.3 * p.maximum);

  uint32_t found = 0;
  // The scan ends when the maxima list is full, so the valley covers only the cells visited until
  // then.
  for (uint32_t r = 1; r <= H && found < VEXA_GMM_MAX_MAXIMA; ++r) {
    for (uint32_t c = 1; c <= W && found < VEXA_GMM_MAX_MAXIMA; ++c) {
      const float *at = grid + r * G + c;
      const float v = *at;
      const float up = at[-(int32_t)G], down = at[G], l = at[-1], rt = at[1];
      const float ul = at[-(int32_t)G - 1], ur = at[-(int32_t)G + 1];
      const float dl = at[G - 1], dr = at[G + 1];
      const bool peak = up <= v && down <= v && l <= v && rt <= v && ul <= v && ur <= v &&
                        dl <= v && dr <= v;
      if (peak && v > strong) {
        maxima[2 * found] = (uint8_t)(r - 1);
        maxima[2 * found + 1] = (uint8_t)(c - 1);
        // A cell lying between two opposite neighbours at least as high is a dip or ridge point.
        // In a row 90, 40, 80 the 40 qualifies, and the highest such sample becomes the valley.
        ++found;
      } else if ((up >= v && down >= v) || (l >= v && rt >= v) || (ul >= v && dr >= v) ||
                 (ur >= v && dl >= v)) {
        /* The sample itself, not its tie-breaking offset. */
        const int32_t sample = values[(r - 1) * W + (c - 1)];
        if (sample > 0 && (uint32_t)sample > *valley) *valley = (uint32_t)sample;
      }
    }
  }
  p.maximaCount = found;
  vexa_gmm_sortMaxPoints(values, H, W, maxima, found);
  return found;
}

extern "C" void vexa_gmm_sortMaxPoints(const int32_t *values, uint32_t height, uint32_t width,
                                       uint8_t *maxima, uint32_t count) {
  if (count > VEXA_GMM_MAX_MAXIMA) count = VEXA_GMM_MAX_MAXIMA;
  int32_t isolation[VEXA_GMM_MAX_MAXIMA], value[VEXA_GMM_MAX_MAXIMA];
  for (uint32_t a = 0; a < count; ++a) {
    // A starting value above any distance possible in the box; a lone maximum keeps it.
    isolation[a] = 257 * (int32_t)((height + width + 1) % 256);
    for (uint32_t b = 0; b < count; ++b) {
      if (b == a) continue;
      // Isolation is the distance in rows plus columns to the nearest other maximum. Peaks at
      // (0,0), (0,3) and (5,0) get 3, 3 and 5, so the third one comes first.
      const int32_t d = abs((int32_t)maxima[2 * a] - (int32_t)maxima[2 * b]) +
                        abs((int32_t)maxima[2 * a + 1] - (int32_t)maxima[2 * b + 1]);
      if (d < isolation[a]) isolation[a] = d;
    }
    value[a] = values[maxima[2 * a] * width + maxima[2 * a + 1]];
  }
  /* Most isolated first, the larger value on a tie; otherwise the scan order stays. */
  for (uint32_t a = 1; a < count; ++a) {
    for (uint32_t b = a; b > 0; --b) {
      const bool ahead = isolation[b] > isolation[b - 1] ||
                         (isolation[b] == isolation[b - 1] && value[b] > value[b - 1]);
      if (!ahead) break;
      // Isolation, value and coordinates are swapped together, because the comparisons index all
      // of them by the same position.
      int32_t t = isolation[b];
      isolation[b] = isolation[b - 1];
      isolation[b - 1] = t;
      t = value[b];
      value[b] = value[b - 1];
      value[b - 1] = t;
      for (int e = 0; e < 2; ++e) {
        const uint8_t m = maxima[2 * b + e];
        maxima[2 * b + e] = maxima[2 * (b - 1) + e];
        maxima[2 * (b - 1) + e] = m;
      }
    }
  }
}

// Builds the fixed-point feature vector: height, width, then the blob resampled to a gridSide
// square and scaled to unit length. The scaling takes out signal strength, leaving shape and size.
extern "C" int32_t vexa_gmm_features(const int32_t *values, uint32_t height, uint32_t width,
                                     uint32_t gridSide, int16_t *q) {
  const uint32_t n = gridSide, D = n * n + 2;
  if (n > VEXA_GMM_MAX_GRID) return -1;
  float feature[VEXA_GMM_FEATURES] = {0};
  if (vexa_resample_2d(values, (int32_t)height, (int32_t)width, feature + 2, (int32_t)n,
                       (int32_t)n) != 0) {
    return -1;
  }
  double energy = 0.0;
  for (uint32_t k = 2; k < 2 + n * n; ++k) energy += (double)feature[k] * feature[k];
  energy = sqrt(energy);
  // A grid with almost no energy cannot be scaled, so the blob counts as unscorable.
  if (energy < 1e-6) return -1;
  for (uint32_t k = 2; k < 2 + n * n; ++k) feature[k] = (float)(feature[k] / energy);
  feature[0] = (float)height;
  feature[1] = (float)width;
  for (uint32_t k = 0; k < VEXA_GMM_FEATURES; ++k) {
    // Values carry 6 fractional bits and are cut towards zero: 0.5 becomes 32 and a height of 5
    // becomes 320. Entries past the feature length are zero.
    q[k] = k < D ? (int16_t)truncf(feature[k] * 64.0f) : 0;
  }
  return 0;
}

// Scores the blob against each class and keeps the best component of each mixture, not the sum
// over components. A failure here sends the blob to leave_unscored.
extern "C" int32_t vexa_gmm_classifyFingerNum(const int32_t *values, uint32_t height,
                                              uint32_t width, uint32_t flags, float *scores,
                                              uint8_t *components,
                                              const vexa_gmm_internal_obj *obj) {
  if (obj->featureLength > VEXA_GMM_FEATURES || g_means[0] == nullptr) return -1;
  int16_t q[VEXA_GMM_FEATURES];
  if (vexa_gmm_features(values, height, width, obj->gridSide, q) != 0) return -1;

  for (int m = 0; m < VEXA_GMM_CLASSES; ++m) {
    // When the box is too large for one finger the first class is skipped, and components[0] is
    // left as it was.
    if (m == 0 && !(flags & VEXA_GMM_SCORE_ONE_FINGER)) {
      scores[0] = kUnscorable;
      continue;
    }
    const uint32_t count =
        obj->components[m] < kComponentLimit[m] ? obj->components[m] : kComponentLimit[m];
    float best = kUnscorable;
    uint8_t bestComponent = 0;
    for (uint32_t c = 0; c < count; ++c) {
      // Rows of the mean and precision tables are VEXA_GMM_FEATURES apart, even when the grid in
      // use needs fewer features.
      const float s = vexa_gmm_calcLogProb(q, g_constants[m][c], g_means[m] + c * VEXA_GMM_FEATURES,
                                           g_precisions[m] + c * VEXA_GMM_FEATURES, obj->groups,
                                           obj->remainder);
      if (c == 0 || s > best) {
        best = s;
        bestComponent = (uint8_t)c;
      }
    }
    scores[m] = best;
    components[m] = bestComponent;
  }
  return 0;
}

extern "C" float vexa_gmm_calcLogProb(const int16_t *feature, int16_t constant,
                                      const int16_t *mean, const uint16_t *precision,
                                      uint32_t groups, uint32_t remainder) {
  auto term = [&](uint32_t k) {
    const uint16_t d = (uint16_t)abs((int32_t)feature[k] - (int32_t)mean[k]);
    // The squared difference loses 7 bits before weighting. A difference of 32 gives 1024 >> 7 =
    // 8, while 11 or less contributes nothing.
    const int16_t t = (int16_t)(uint16_t)(((uint32_t)d * d) >> 7);
    return (int32_t)t * (int16_t)precision[k];
  };
  /* Elements 0-1 of every group of four go to A, elements 2-3 to B. */
  int32_t a = 0, b = 0;
  uint32_t k = 0;
  // Starts at 1 because groups is one more than the number of whole groups; the loop after it
  // takes the leftover elements.
  for (uint32_t g = 1; g < groups; ++g, k += 4) {
    a = saturating_add(a, term(k));
    a = saturating_add(a, term(k + 1));
    b = saturating_add(b, term(k + 2));
    b = saturating_add(b, term(k + 3));
  }
  for (uint32_t j = 0; j < remainder; ++j) {
    if (j < 2) {
      a = saturating_add(a, term(k + j));
    } else {
      b = saturating_add(b, term(k + j));
    }
  }
  /* The accumulators are read as unsigned: a negative one counts as a huge distance. */
  const uint32_t sum = ((uint32_t)a >> 6) + ((uint32_t)b >> 6);
  // The distance is negated, so a score nearer to zero or above it is a better fit. With a = 6400,
  // b = 640 and a constant of 3, the result is -110 / 64 - 3, about -4.72.
  return (float)(-(double)sum / 64.0 - (double)constant);
}

// Decides whether a blob continues a history entry. The centroids must be closer than
// historyDistance; then an equal pixel count is enough, otherwise maximum and pixel count must
// change little and the number of maxima must match.
extern "C" int32_t vexa_gmm_historyTracked(const vexa_gmm_history_entry *entry,
                                           const vexa_gmm_history_entry *props,
                                           const vexa_gmm_internal_obj *obj) {
  const vexa_gmm_blob_properties &e = entry->props, &p = props->props;
  const float d = fabsf(e.centroidRow - p.centroidRow) + fabsf(e.centroidCol - p.centroidCol);
  if (!(d < (float)obj->historyDistance)) return 0;
  if (e.pixelCount == p.pixelCount) return 1;
  const int64_t maxChange = llabs((int64_t)e.maximum - p.maximum);
  const int64_t countChange = llabs((int64_t)e.pixelCount - p.pixelCount);
  return maxChange < obj->historyMaxChange && countChange < obj->historyCountChange &&
         e.maximaCount == p.maximaCount;
}

extern "C" int32_t vexa_gmm_lookIntoHistory(const vexa_gmm_history_entry *area,
                                            const vexa_gmm_history_entry *props,
                                            const vexa_gmm_internal_obj *obj, uint32_t) {
  const vexa_gmm_blob_properties &p = props->props;
  // The search radius is the blob's own height plus width: a 4 x 3 blob only considers entries
  // less than 7 away.
  float nearest = (float)(p.height + p.width);
  int32_t candidate = -1;
  for (int32_t j = 0; j < VEXA_GMM_MAX_BLOBS; ++j) {
    // An entry already matched or inserted in this frame is marked refreshed, so two blobs cannot
    // claim the same one.
    if (area[j].status != VEXA_GMM_HISTORY_CARRIED) continue;
    const float d = fabsf(area[j].props.centroidRow - p.centroidRow) +
                    fabsf(area[j].props.centroidCol - p.centroidCol);
    if (d < nearest) {
      nearest = d;
      candidate = j;
    }
  }
  // Only the nearest entry is tested; if it fails, a farther one is not tried and the blob counts
  // as new.
  if (candidate < 0 || !vexa_gmm_historyTracked(&area[candidate], props, obj)) return -1;
  return candidate;
}

// Sorts indices and leaves the values in place: 2, 5, 5, 1 gives the order 1, 2, 0, 3. On equal
// scores decide therefore prefers fewer fingers.
extern "C" void vexa_gmm_sort_and_keep_track_of_idx(const float *values, int32_t count,
                                                    int32_t *order) {
  for (int32_t k = 0; k < count; ++k) order[k] = k;
  /* A later entry moves ahead only when strictly higher. */
  for (int32_t a = 1; a < count; ++a) {
    for (int32_t b = a; b > 0 && values[order[b]] > values[order[b - 1]]; --b) {
      const int32_t t = order[b];
      order[b] = order[b - 1];
      order[b - 1] = t;
    }
  }
}

extern "C" void vexa_gmm_updateHistoryProperties(vexa_gmm_history_entry *entry,
                                                 const vexa_gmm_history_entry *props) {
  entry->status = VEXA_GMM_HISTORY_REFRESHED;
  entry->props = props->props;
  // The counter stops one above VEXA_GMM_MAX_TRACKED, and that last value is what ends the voting
  // in decide.
  if (entry->framesTracked <= VEXA_GMM_MAX_TRACKED) entry->framesTracked += 1;
}

extern "C" int32_t vexa_gmm_insertHistoryNewEntry(vexa_gmm_history_entry *area,
                                                  const vexa_gmm_history_entry *props) {
  for (int32_t j = 0; j < VEXA_GMM_MAX_BLOBS; ++j) {
    if (area[j].status != VEXA_GMM_HISTORY_FREE) continue;
    // Clears the votes and scores left by the blob that used this slot before.
    memset(&area[j], 0, sizeof(area[j]));
    area[j].status = VEXA_GMM_HISTORY_REFRESHED;
    area[j].props = props->props;
    area[j].framesTracked = 1;
    return j;
  }
  return -1;
}

extern "C" void vexa_gmm_updateHistory(vexa_gmm_history_entry *area) {
  for (int32_t j = 0; j < VEXA_GMM_MAX_BLOBS; ++j) {
    // Entries no blob matched in this frame are freed first. Swapping the two loops would turn
    // refreshed entries into carried ones and then free them all, so run this once, after the last
    // blob.
    if (area[j].status == VEXA_GMM_HISTORY_CARRIED) area[j].status = VEXA_GMM_HISTORY_FREE;
  }
  for (int32_t j = 0; j < VEXA_GMM_MAX_BLOBS; ++j) {
    if (area[j].status == VEXA_GMM_HISTORY_REFRESHED) area[j].status = VEXA_GMM_HISTORY_CARRIED;
  }
}

extern "C" int32_t vexa_gmm_pick_gmm_input_level(int32_t n, const int32_t *levels, int32_t v,
                                                 uint32_t flags) {
  const bool coarse = ((flags >> 8) & 0xffu) != 0;
  // The normal limit is an eighth of v: 800 gives 100. The coarse one is a sixteenth but at least
  // 120: 1600 gives 120 and 3200 gives 200.
  const int32_t limit = coarse ? (v < 1936 ? 120 : v / 16) : v / 8;
  int32_t i = 0;
  while (i + 1 < n && levels[i + 1] <= limit) ++i;
  // Levels are expected in ascending order, as the walk stops at the first one above the limit.
  // Level 0 is returned even if it exceeds the limit itself.
  return i;
}
