/* Shape analysis: per touch id the blob's weighted second moments are smoothed over frames;
 * the covariance's eigen-decomposition gives the ellipse's axes and orientation, the weight
 * sum the area. */
#include <math.h>
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_historyReport.h"
#include "vexa_shapeAnalysis.h"

namespace {

constexpr int32_t kIds = VEXA_MAX_TOUCH_IDS;
constexpr int32_t kWords = VEXA_BE_SHAPE_WORDS;
/* What a touch without a usable blob reports. */
constexpr int32_t kDefaultShape[kWords] = {255, 0, 0, 0, 0};
// Two times the root of two. With t + d being twice the larger variance, the product is four
// standard deviations, the full axis length of an evenly filled ellipse.
constexpr float kTwoRootTwo = 2.828427f;
/* The float pi, widened. */
constexpr double kPi = 3.1415927410125732;

// Writes the shape to the output record and to the id's memory together, so that a later coasting
// frame can repeat what was last reported.
void set_shape(vexa_shapeAnalysis_state *s, int32_t id, int32_t *words, const int32_t *shape) {
  memcpy(words, shape, kWords * sizeof(int32_t));
  memcpy(s->lastShape[id], shape, kWords * sizeof(int32_t));
}

// Also drops the remembered shapes, so a touch that coasts right after an init or reset reports
// the default.
void copy_group(vexa_shapeAnalysis_state *s, const vexa_cfg_shape *group) {
  s->enabled = group->enable;
  s->areaScale = group->areaScale;
  s->history = group->history;
  for (int32_t id = 0; id < kIds; ++id) memcpy(s->lastShape[id], kDefaultShape, sizeof kDefaultShape);
}

// Gives null for an id without an element, or with an index outside the element table.
vexa_touch_elem *element_of(vexa_touch_idmap *map, int32_t id) {
  const int32_t e = map->idToElem[id];
  return e >= 0 && e < kIds ? map->elem[e] : nullptr;
}

/* The blob's six moments {w, wy, wx, wxy, wyy, wxx}; false when the element names no class. */
bool blob_moments(const vexa_mlev_state *m, const vexa_touch_elem &e, int64_t out[6]) {
  if (m == nullptr || m->sumSignal == nullptr || m->momentX == nullptr || e.level < 0 ||
      e.level >= m->levelCapacity || e.classIdx < 0 || e.classIdx >= m->maxClasses) {
    return false;
  }
  // One flat index serves all six moment arrays, so level and class must both pass the range
  // checks first.
  const int32_t f = vexa_mlev_feature_index(m, e.level, e.classIdx);
  out[0] = m->sumSignal[f];
  out[1] = m->momentY[f];
  out[2] = m->momentX[f];
  out[3] = m->momentXY[f];
  out[4] = m->momentYY[f];
  out[5] = m->momentXX[f];
  return true;
}

/* The ellipse of the smoothed sums of one id; false for a weight sum that is not positive. */
bool ellipse(const vexa_shapeAnalysis_state *s, int32_t id, uint8_t swapAxes, int32_t shape[kWords]) {
  if (s->sumW[id] <= 0) return false;
  const float w = (float)s->sumW[id];
  const float mx = (float)s->sumX[id] / w;
  const float my = (float)s->sumY[id] / w;
  // Covariance is the mean of the products less the product of the means, which makes the shape
  // independent of where the blob lies.
  const float cxy = (float)s->sumXY[id] / w - mx * my;
  const float cyy = (float)s->sumYY[id] / w - my * my;
  const float cxx = (float)s->sumXX[id] / w - mx * mx;
  // The gap between the two eigenvalues, which are therefore (t + d) / 2 and (t - d) / 2; a round
  // blob gives 0 and two equal axes.
  const double d = sqrt((double)(4.0f * cxy * cxy + (cyy - cxx) * (cyy - cxx)));
  const float t = cxx + cyy;
  /* Rounding can leave a one-node blob a hair below zero variance. */
  const double big = t + d > 0.0 ? t + d : 0.0;
  const double small = t - d > 0.0 ? t - d : 0.0;
  const double major = kTwoRootTwo * sqrt(big);
  const double minor = kTwoRootTwo * sqrt(small);
  /* The angle in single precision, so that the float pi below turns a right angle into
   * exactly 90 degrees. */
  const int32_t angle = (int32_t)(atan2f(2.0f * cxy, cyy - cxx) * 0.5 * 180.0 / kPi);
  int32_t orientation = -angle;
  if (swapAxes) orientation = -angle > 90 ? -90 - angle : 90 - angle;
  // The scale counts in 1/256: a weight sum of 1000 with scale 128 gives 128000, and the shift by
  // 8 leaves 500.
  const uint32_t area32 = (uint32_t)((uint64_t)s->sumW[id] * (uint64_t)(int64_t)s->areaScale);
  shape[VEXA_BE_SHAPE_AREA] = (int32_t)area32 >> 8;
  shape[VEXA_BE_SHAPE_ORIENTATION] = orientation;
  shape[VEXA_BE_SHAPE_HAS_ORIENTATION] = 1;
  // The length is cut to a whole number before the factor of ten, so axes move in steps of 10.
  // Variances 5 and 1.5 give lengths 8.94 and 4.89, reported as 80 and 40.
  shape[VEXA_BE_SHAPE_MAJOR] = (int32_t)((uint32_t)major * 10u);
  shape[VEXA_BE_SHAPE_MINOR] = (int32_t)((uint32_t)minor * 10u);
  return true;
}

}  // namespace

extern "C" int32_t vexa_shapeAnalysis_init(vexa_shapeAnalysis_state *state,
                                           const vexa_cfg_shape *group) {
  memset(state, 0, sizeof *state);
  copy_group(state, group);
  return 0;
}

extern "C" int32_t vexa_shapeAnalysis_reset(vexa_shapeAnalysis_state *state,
                                            const vexa_cfg_shape *group) {
  // Clearing the flags is enough: the old sums stay in memory, but the next usable blob of each id
  // overwrites them instead of blending in.
  memset(state->momInit, 0, sizeof state->momInit);
  copy_group(state, group);
  return 0;
}

extern "C" int32_t vexa_shapeAnalysis_destroy(vexa_shapeAnalysis_state *state) {
  if (state == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): Asserted %s", "vexa_shapeAnalysis_destroy", __LINE__,
           "Attempted to free a NULL pointer!");
    return -1;
  }
  MM_FREE(state);
  return 0;
}

// Takes each present id to its element, then to its blob's moments, blends those into the id's
// sums and writes the resulting ellipse into the id's shape record, one group of words per sample.
extern "C" int32_t vexa_shapeAnalysis_process(vexa_shapeAnalysis_state *state,
                                              vexa_touch_idmap *map,
                                              vexa_filtered_touches_record *filtered,
                                              vexa_mlev_state *mlev, int32_t noiseCategory,
                                              uint8_t swapAxes) {
  if (state == nullptr || map == nullptr || filtered == nullptr) return 0;
  const bool noisy = noiseCategory >= 2 && noiseCategory <= 4;
  for (uint32_t p = 0; p < filtered->nPresent && p < (uint32_t)kIds; ++p) {
    const int32_t id = filtered->presentIds[p];
    if (id < 0 || id >= kIds || filtered->suppress[id] != 0 || filtered->nSamples[id] <= 0 ||
        filtered->shapeRec[id] == nullptr) {
      continue;
    }
    const vexa_touch_elem *e = element_of(map, id);
    if (e == nullptr) continue;
    const uint8_t st = filtered->state[id];
    const int32_t n = filtered->nSamples[id] < VEXA_BE_MAX_SAMPLES ? filtered->nSamples[id]
                                                                   : VEXA_BE_MAX_SAMPLES;
    for (int32_t k = 0; k < n; ++k) {
      int32_t *words = &filtered->shapeRec[id][kWords * k];
      // These cases report the default but leave the sums alone, so smoothing later resumes from
      // the values before the interruption.
      if (!state->enabled || e->kind == VEXA_TOUCH_KIND_STYLUS || noisy) {
        set_shape(state, id, words, kDefaultShape);
        continue;
      }
      if (st != VEXA_TOUCH_ACTIVE && st != VEXA_TOUCH_COASTING) {
        set_shape(state, id, words, kDefaultShape);
        // The touch is neither active nor coasting, so its history ends here and the next contact
        // under this id starts afresh.
        state->momInit[id] = 0;
        continue;
      }
      /* A coasting touch was not found this frame: its blob indices belong to another. */
      if (st == VEXA_TOUCH_COASTING) {
        memcpy(words, state->lastShape[id], kWords * sizeof(int32_t));
        continue;
      }
      int64_t m[6];
      if (!blob_moments(mlev, *e, m)) {
        set_shape(state, id, words, kDefaultShape);
        continue;
      }
      // The order must match the one blob_moments fills, since the loops below pair the two by
      // index.
      int64_t *sums[6] = {&state->sumW[id],  &state->sumY[id],  &state->sumX[id],
                          &state->sumXY[id], &state->sumYY[id], &state->sumXX[id]};
      if (!state->momInit[id]) {
        // The first blob seeds the sums directly; blending from zero would make a new touch start
        // too small and grow over several frames.
        for (int i = 0; i < 6; ++i) *sums[i] = m[i];
        state->momInit[id] = 1;
      } else {
        const int64_t h = state->history;
        // History is the old value's weight in eighths. With 6, an old sum of 800 and a new one of
        // 400 give (4800 + 800) / 8 = 700. The step runs once per sample, so a second sample in
        // the same frame moves it on to 625.
        for (int i = 0; i < 6; ++i) *sums[i] = (*sums[i] * h + m[i] * (8 - h)) >> 3;
      }
      int32_t shape[kWords];
      // When ellipse returns false the local array is unset, so the default is taken instead.
      set_shape(state, id, words, ellipse(state, id, swapAxes, shape) ? shape : kDefaultShape);
    }
  }
  return 0;
}
