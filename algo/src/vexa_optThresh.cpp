/* Threshold detection. Per frame: label at 16 levels from the base threshold to the maximum,
 * walk the levels from the top looking for runs of equal class counts (a run that ends where
 * classes merge or appear is a split hypothesis), then mark the blobs of every hypothesis
 * level that are strong enough to be touches. */
#include "vexa_optThresh.h"

#include <string.h>

#include "MMDebug.h"
#include "vexa_fixed_point.h"

extern "C" {
// Held in whole signal units and multiplied by 16 where it is used, so 50 adds 800 to the Q4
// thresholds.
int32_t vexa_optThresh_fastMovingAddition = 50;
uint8_t vexa_optThresh_use8Connectivity = 0;
}

namespace {

// Level 0 has the lowest threshold and kLevels - 1 the highest; the walk goes downwards.
constexpr int32_t kLevels = VEXA_MLEV_LEVELS;
/* Levels with more classes than this take no part in the search. */
constexpr int32_t kMaxRunClasses = 50;
// One less than kMaxRunClasses: a run of exactly 50 classes may continue but is neither recorded
// nor compared as the longest.
constexpr int32_t kMaxRecordedClasses = 49;
/* A merge below a short run keeps the run's reference. */
constexpr int32_t kMaxCarriedRun = 4;
constexpr int32_t kSmallBlobNodes = 18;
/* A fat blob: more nodes than this, wider and taller than 7 lines. */
constexpr int32_t kFatArea = 37;
constexpr int32_t kFatExtent = 7;

// In these two categories the process step skips both the fat finger test and the stylus search.
bool noisy(int32_t category) { return category == 3 || category == 4; }

// Classes count from 0 here, while the labels in the label maps count from 1, with class c
// carrying label c + 1.
int32_t feature(const vexa_mlev_state *m, int32_t level, int32_t c) {
  return vexa_mlev_feature_index(m, level, c);
}

/* Weakest peak of a level. A level without a class (the top levels of a weak frame, which lie
 * above its maximum) counts as having no peak at or below any reference, so empty levels form
 * one run instead of one run each. */
int32_t weakest_peak(const vexa_mlev_state *m, int32_t level) {
  int32_t weakest = INT32_MAX;
  for (int32_t c = 0; c < m->classCount[level]; ++c) {
    const int32_t p = m->peakValue[feature(m, level, c)];
    if (p < weakest) weakest = p;
  }
  return weakest;
}

int64_t total_area(const vexa_mlev_state *m, int32_t level) {
  int64_t sum = 0;
  for (int32_t c = 0; c < m->classCount[level]; ++c) sum += m->area[feature(m, level, c)];
  return sum;
}

int32_t largest_area(const vexa_mlev_state *m, int32_t level) {
  int32_t largest = 0;
  for (int32_t c = 0; c < m->classCount[level]; ++c) {
    const int32_t a = m->area[feature(m, level, c)];
    if (a > largest) largest = a;
  }
  return largest;
}

// The subtraction is done in 64 bits because two distant int32 values can differ by more than an
// int32 holds; the result saturates.
int32_t distance(int32_t a, int32_t b) {
  const int64_t d = (int64_t)a - b;
  const int64_t m = d < 0 ? -d : d;
  return m > INT32_MAX ? INT32_MAX : (int32_t)m;
}

/* The hypothesis search's walk state. */
struct Walk {
  vexa_optThresh_state *st;
  vexa_mlev_state *m;
  vexa_multhype_record *hyp;
  // Lowest level a hypothesis may name; at() raises lower levels to it, while the threshold stored
  // beside it stays that of the original level.
  int32_t lowSame;
  // T is the effective touch threshold of the frame and B the base threshold.
  int32_t T, B;
  int32_t n;          /* class count of the current run */
  int32_t ref;        /* reference threshold of the current run */
  int32_t P;          /* weakest peak of the current level */
  int32_t len;        /* run length, carried runs included */
  int32_t k;          /* levels in the run */
  int32_t longestBottom;
  bool requested;
  int32_t lastResult;

  int32_t at(int32_t level) const { return level > lowSame ? level : lowSame; }
  int32_t thr(int32_t level) const { return st->levels[level]; }
  int32_t count(int32_t level) const { return m->classCount[level]; }

  void add(int32_t level, int32_t classes, int32_t threshold, int32_t runLength, int32_t runLevels,
           int16_t reason, int32_t reference) {
    // The last return value is kept because the fallback after the walk depends on it, not only on
    // whether something was requested.
    lastResult =
        vexa_multhype_add(hyp, level, classes, threshold, runLength, runLevels, reason, reference);
    requested = true;
  }

  void compare_longest(int32_t bottom) {
    // The strict comparison lets the run found first, which is the higher one, win a tie.
    if (len > st->longestRun[0]) {
      st->longestRun[0] = len;
      st->longestRun[1] = n;
      st->longestRun[2] = k;
      longestBottom = bottom;
    }
  }

  /* The run ends at level l; m = l - 1 is the first level below it. */
  void end_run(int32_t l, int32_t below) {
    int32_t carry = 0;
    if (n <= kMaxRecordedClasses) {
      const int32_t c = count(below);
      if (c == n) {
        add(at(l), n, thr(l), len, k, VEXA_HYP_WEAKER_BELOW, P);
      } else if (c > n) {
        // More classes below mean new blobs appeared. That counts as a hypothesis only when they
        // appear under the touch threshold; otherwise the run is merely compared for length.
        if (thr(below) < T) add(at(l), n, thr(l), len, k, VEXA_HYP_NEW_BELOW, P);
      } else if (total_area(m, l) <= total_area(m, below)) {
        add(at(l), n, thr(l), len, k, VEXA_HYP_MERGE_BELOW, P);
        carry = len <= kMaxCarriedRun ? len : 0;
        /* A strong, small blob well above its split keeps no carried reference. */
        if (P > T && largest_area(m, below) <= kSmallBlobNodes &&
            3 * ((int64_t)P - thr(l)) > 5 * (2 * (int64_t)T - B)) {
          carry = 0;
        }
      }
      compare_longest(l);
    }
    n = count(below);
    k = 1;
    if (carry != 0) {
      // A merged run of 3 levels hands on 3, so the next run starts at length 4 and keeps the old
      // reference. k still restarts at 1, which is why length and level count can differ.
      len = carry + 1;
    } else {
      len = 1;
      ref = thr(below);
    }
  }
};

bool has_class_status(const vexa_mlev_state *m, int32_t level, int32_t c, uint32_t bit) {
  return (m->classStatus[feature(m, level, c)] & bit) != 0;
}

}  // namespace

extern "C" int32_t vexa_optThresh_ml_create(vexa_optThresh_state *state, uint8_t *levelCountMap,
                                            int32_t cols, int32_t rows, const vexa_config *config,
                                            const vexa_cfg_mlp *) {
  if (state == nullptr || config == nullptr) return -1;
  const vexa_cfg_geometry &g = config->geometry;
  if (g.rows <= 0 || g.cols <= 0) return -1;
  // The map stays the caller's: destroy clears the pointer without freeing it.
  state->levelCountMap = levelCountMap;
  state->cols = cols;
  state->rows = rows;
  // Node pitch in sixteenths, rounded by the 0.5 added below. With displayY 2400, pixelPitchY 60
  // and 36 rows this is 2304000 / 36 / 1000 = 64, which stands for 4.0.
  const float rowPitch = (float)g.displayY * g.pixelPitchY * 16.0f / (float)g.rows / 1000.0f;
  const float colPitch = (float)g.displayX * g.pixelPitchX * 16.0f / (float)g.cols / 1000.0f;
  state->rowPitchQ4 = vexa_trunc_i32((double)rowPitch + 0.5);
  state->colPitchQ4 = vexa_trunc_i32((double)colPitch + 0.5);
  return 0;
}

extern "C" int32_t vexa_optThresh_ml_destroy(vexa_optThresh_state *state) {
  if (state != nullptr) memset(state, 0, sizeof(*state));
  return 0;
}

// Turns the configured thresholds into the per-state ones that process later scales for each
// frame. It reads the pitches, so it has to follow create.
extern "C" int32_t vexa_optThresh_ml_reset(vexa_optThresh_state *state,
                                           const vexa_cfg_detection *detection,
                                           const vexa_cfg_palm *palm) {
  if (state == nullptr || detection == nullptr || palm == nullptr) return -1;
  const vexa_cfg_detection &d = *detection;
  state->baseThreshold = vexa_q4(d.baseThreshold);
  state->stylusEnabled = d.stylusEnable;
  state->stylusMinPeak = vexa_q4(d.stylusMinPeak);
  state->stylusBaseThreshold = vexa_q4(d.baseThreshold);
  state->peakThreshold = vexa_q4(d.altThresholds ? d.altPeakThreshold : d.touchThreshold);
  state->signalThreshold = d.altThresholds ? d.altSignalThreshold : d.signalThreshold;
  state->waterSignalThreshold = d.waterSignalThreshold;
  state->waterPeakThreshold = vexa_q4(d.waterPeakThreshold);
  state->touchThreshold = state->peakThreshold;
  // A pen tip can peak below a finger, so the gate that decides whether a frame is examined drops
  // to the stylus minimum. peakThreshold is left alone and still decides which blobs become
  // touches.
  if (state->stylusEnabled && state->stylusMinPeak < state->peakThreshold) {
    state->touchThreshold = state->stylusMinPeak;
  }
  state->areaCheck = 0;
  if (palm->enable && palm->fatFingerArea != 0) {
    /* Only the sign matters; unknown pitches still switch the test on. */
    const int64_t cell = (int64_t)state->rowPitchQ4 * state->colPitchQ4;
    // Both pitches are Q4, so their product is Q8 and the factor 256 cancels it. Pitches of 64 and
    // 64 with an area of 100 give 25600 / 4096 = 6 nodes.
    const int64_t area = cell != 0 ? ((int64_t)palm->fatFingerArea * 256) / cell : 1;
    state->areaCheck = area > 1 ? (area > INT32_MAX ? INT32_MAX : (int32_t)area) : 1;
  }
  return 0;
}

extern "C" int32_t vexa_optThresh_ml(vexa_optThresh_state *state, const int32_t *image,
                                     int32_t max, vexa_mlev_state *mlev,
                                     const vexa_optThresh_frame_summary *, int32_t noise) {
  if (state == nullptr || mlev == nullptr || mlev->magic != VEXA_MLEV_MAGIC) return -1;
  // The counts are cleared before the early returns, so a frame that is not labelled leaves no
  // classes of the previous one behind.
  for (int32_t l = 0; l < mlev->nLevels + VEXA_MLEV_SPARE_LEVELS; ++l) mlev->classCount[l] = 0;
  if (max <= state->baseThreshold) return VEXA_OPTTHRESH_NOT_RUN;
  // A touch threshold of 0 switches this gate off and leaves only the base threshold to pass.
  if (state->touchThreshold != 0 && max <= state->touchThreshold) return VEXA_OPTTHRESH_NOT_RUN;
  if (vexa_optThresh_use8Connectivity == 1) {
    return vexa_mlev8(image, state->baseThreshold, max, noise, state->levels, state->levelCountMap,
                      mlev);
  }
  return vexa_mlev(image, state->baseThreshold, max, noise, state->levels, state->levelCountMap,
                   mlev);
}

// Walks the levels from the top, grouping neighbours with equal class counts into runs and letting
// end_run record hypotheses. It relies on the effective thresholds set by process and on levels
// and features filled for this frame. The return value is a threshold; the results are the record,
// longestRun and hypothesesBuilt.
extern "C" int32_t vexa_oppThresh_FixedNoiseLevel(vexa_optThresh_state *state,
                                                  vexa_mlev_state *mlev,
                                                  vexa_multhype_record *hypotheses) {
  Walk w{};
  w.st = state;
  w.m = mlev;
  w.hyp = hypotheses;
  w.T = state->effTouchThreshold;
  w.B = state->baseThreshold;
  w.longestBottom = -1;
  const int32_t N = vexa_multhype_noiseLev();
  const int32_t f = mlev->firstLevel;

  // With the classifier status set, hypotheses are kept from falling below the lowest level that
  // has as many classes as firstLevel. If levels 2 to 5 all hold 3 classes and firstLevel is 5,
  // the floor is 2.
  w.lowSame = 0;
  if (vexa_gmm_procStatus()) {
    w.lowSame = f;
    for (int32_t i = 0; i < f; ++i) {
      if (mlev->classCount[i] == mlev->classCount[f]) {
        w.lowSame = i;
        break;
      }
    }
  }
  // Snapshot of the class counts, read later by the double peak and fat finger stability steps.
  for (int32_t l = 0; l < kLevels; ++l) state->levelClassCount[l] = mlev->classCount[l];

  const int32_t top = kLevels - 1;
  // A top level with 60 classes starts as 50, which is over the recording limit, so that run is
  // never recorded.
  w.n = w.count(top) < kMaxRunClasses ? w.count(top) : kMaxRunClasses;
  w.ref = w.thr(top);
  w.P = w.thr(top);
  w.len = 1;
  w.k = 1;
  state->longestRun[0] = 0;
  state->longestRun[1] = 0;
  state->longestRun[2] = 0;
  int32_t trackedDist = 0, trackedCount = 0, trackedLevel = -1, trackedRun = 0;
  // A noise level above 0 also tracks the level whose threshold lies nearest to it, for use as a
  // last fallback.
  if (N > 0) {
    trackedDist = distance(w.thr(top), N);
    trackedCount = w.n;
    trackedLevel = top;
    trackedRun = 1;
  }

  for (int32_t l = top; l > 0; --l) {
    const int32_t below = l - 1;
    const int32_t minPeak = weakest_peak(mlev, below);
    const int32_t c = w.count(below);
    // An equal count is not enough, since one blob may vanish while another appears. With a
    // reference of 800 and peaks of 1000 and 760 below, the weaker blob did not exist at the
    // reference, so the run ends.
    const bool continues = c == w.n && c <= kMaxRunClasses && minPeak > w.ref;
    if (continues) ++w.k;
    if (N > 0) {
      const int32_t d = distance(w.thr(below), N);
      // On equal distance the higher level stays tracked.
      if (d < trackedDist) {
        trackedDist = d;
        trackedLevel = below;
        trackedCount = c;
        trackedRun = continues ? w.k : 1;
      }
    }
    if (continues) {
      ++w.len;
    } else {
      w.end_run(l, below);
    }
    // Updated last, because end_run needs the peak of the level the run ended on.
    w.P = minPeak;
  }

  /* The last run reaches level 0. */
  if (w.n <= kMaxRecordedClasses) {
    // A bottom run of a single level is too short to be a hypothesis, yet it still competes for
    // the longest run.
    if (w.k > 1) {
      w.add(w.lowSame, w.n, w.thr(0), w.len, w.k, VEXA_HYP_REACHES_BOTTOM, w.P);
    }
    w.compare_longest(0);
  }

  // Returning here leaves hypothesesBuilt at 0, which process takes as nothing to report.
  if (state->longestRun[0] == 0 && w.len != kLevels) return state->baseThreshold;
  state->hypothesesBuilt = kLevels;
  state->reportedLevel = 0;

  // The longest run is offered as well when the walk requested nothing or its last add returned 0.
  // The level nearest the noise follows only if that add also returned 0 or there was no longest
  // run.
  if (!w.requested || w.lastResult == 0) {
    bool longestAdded = true;
    if (w.longestBottom >= 0) {
      const int32_t bottom = w.longestBottom;
      // Top level of the run, whose threshold is passed as the reference: a run of 4 ending at
      // level 5 reaches up to level 8. The clamp keeps the index inside the level table.
      int32_t upper = bottom + state->longestRun[0] - 1;
      if (upper > top) upper = top;
      w.add(w.at(bottom), state->longestRun[1], w.thr(bottom), state->longestRun[0],
            state->longestRun[2], VEXA_HYP_LONGEST_RUN, w.thr(upper));
      longestAdded = w.lastResult == 0;
    }
    if (N > 0 && longestAdded && trackedLevel >= 0 && trackedCount > 0) {
      int32_t upper = trackedLevel + trackedRun - 1;
      if (upper > top) upper = top;
      w.add(w.at(trackedLevel), trackedCount, w.thr(trackedLevel), trackedRun, trackedRun,
            VEXA_HYP_NEAR_NOISE_LEVEL, w.thr(upper));
    }
  }
  return w.thr(0);
}

extern "C" int32_t vexa_optThresh_AreaFFRejection(const void *, const void *,
                                                  const vexa_mlev_state *mlev) {
  if (mlev == nullptr || mlev->magic != VEXA_MLEV_MAGIC) return 0;
  // Only the blobs at firstLevel are judged, and one that meets all four conditions is enough.
  const int32_t f = mlev->firstLevel;
  for (int32_t c = 0; c < mlev->classCount[f]; ++c) {
    const int32_t i = feature(mlev, f, c);
    // The limits are exclusive, so the smallest match has 38 nodes and spans 8 lines both ways.
    if (mlev->area[i] > kFatArea && mlev->width[i] > kFatExtent && mlev->height[i] > kFatExtent &&
        mlev->lowCentreCount[i] > 1) {
      return VEXA_OPTTHRESH_FAT_FINGER;
    }
  }
  return 0;
}

extern "C" int32_t vexa_optThresh_ReduceNIDs(const void *, int32_t count, int32_t limit,
                                             int32_t level, vexa_mlev_state *mlev) {
  if (mlev == nullptr || level < 0 || level >= mlev->nLevels) {
    MM_LOG(MM_LOG_ERROR, "%s: invalid level %d", __func__, level);
    return -1;
  }
  // One mark is removed per pass, so 12 marks with a limit of 10 take two passes. The count must
  // match the marks actually set on the level, or the search runs out of marked classes and fails.
  while (count > limit) {
    int32_t weakest = -1;
    for (int32_t c = 0; c < mlev->classCount[level]; ++c) {
      if (!has_class_status(mlev, level, c, VEXA_MLEV_STATUS_TOUCH)) continue;
      // Of equally weak classes the one with the lowest index loses its mark first.
      if (weakest < 0 ||
          mlev->peakValue[feature(mlev, level, c)] < mlev->peakValue[feature(mlev, level, weakest)]) {
        weakest = c;
      }
    }
    if (weakest < 0) {
      MM_LOG(MM_LOG_ERROR, "%s: cannot remove", __func__);
      return -1;
    }
    // Only the touch bit goes; the class, its label and its features stay for later steps.
    mlev->classStatus[feature(mlev, level, weakest)] &= ~VEXA_MLEV_STATUS_TOUCH;
    --count;
  }
  return 0;
}

extern "C" int32_t vexa_optThresh_find1mmStylus(vexa_optThresh_state *state,
                                                vexa_mlev_state *mlev) {
  if (state->hypothesesBuilt == 0) return 0;
  state->stylusCount = 0;
  const int32_t *thr = state->levels;
  if (thr[kLevels - 1] < state->stylusBaseThreshold) return 0;
  // The search starts one level below the first that reaches the stylus base. With a base of 400
  // and levels 360, 380, 420 it starts at level 1.
  int32_t lo = 0;
  for (int32_t i = 1; i < kLevels; ++i) {
    if (thr[i] >= state->stylusBaseThreshold) {
      lo = i - 1;
      break;
    }
  }
  // The upper end is the highest level not above the finger peak threshold, as a candidate's peak
  // may not exceed that threshold.
  int32_t hi = -1;
  for (int32_t i = kLevels - 1; i >= 0; --i) {
    if (thr[i] <= state->effPeakThreshold) {
      hi = i;
      break;
    }
  }
  if (hi < lo) return 0;
  for (int32_t l = hi; l >= lo; --l) {
    for (int32_t c = 0; c < mlev->classCount[l]; ++c) {
      const int32_t i = feature(mlev, l, c);
      const int32_t peak = mlev->peakValue[i];
      if (peak < state->effStylusMinPeak || peak > state->effPeakThreshold || mlev->area[i] < 1) {
        continue;
      }
      const vexa_stylus_candidate found = {c, peak, l, mlev->sumSignalCoarse[i], mlev->peakX[i],
                                           mlev->peakY[i]};
      // One tip shows up on several levels with the same peak value and node. The walk goes down,
      // so replacing the entry leaves the candidate on the lowest level where it was seen, without
      // using another slot.
      int32_t same = -1;
      for (int32_t s = 0; s < state->stylusCount; ++s) {
        const vexa_stylus_candidate &r = state->stylusCandidates[s];
        if (r.peakValue == peak && r.peakCol == found.peakCol && r.peakRow == found.peakRow) {
          same = s;
          break;
        }
      }
      if (same >= 0) {
        state->stylusCandidates[same] = found;
      } else if (state->stylusCount < VEXA_OPTTHRESH_MAX_STYLUS) {
        state->stylusCandidates[state->stylusCount++] = found;
      }
    }
  }
  // Marking waits until the search is over, so only the final level of a candidate carries the
  // stylus bit.
  for (int32_t s = 0; s < state->stylusCount; ++s) {
    const vexa_stylus_candidate &r = state->stylusCandidates[s];
    mlev->classStatus[feature(mlev, r.level, r.classIdx)] |= VEXA_MLEV_STATUS_STYLUS;
  }
  return 0;
}

// Runs one frame: derive the effective thresholds, label the levels, build hypotheses, mark their
// touches and drop hypotheses without any. Later steps read what earlier ones stored in state and
// mlev, so the order matters. Errors leave through done, which settles the counts handed back.
extern "C" int32_t vexa_optThresh_ml_process(
    vexa_optThresh_state *state, vexa_multhype_record *hypotheses, int32_t *image, int32_t max,
    float scale, vexa_mlev_state *mlev, vexa_gmm_internal_obj *classifier, int32_t *reportedCount,
    int32_t *stylusCount, int32_t *reportedLevel, uint8_t *fatFinger,
    const vexa_optThresh_frame_summary *summary, int32_t category, int32_t noise,
    uint8_t fastMotion, int32_t water, const void *, const vexa_cfg_mlp *mlp) {
  if (state == nullptr || mlev == nullptr || mlev->magic != VEXA_MLEV_MAGIC) return -1;
  // Forgets which levels had their features computed, so that those of the previous frame are not
  // taken for this one's.
  memset(mlev->featuresDone, 0, sizeof(mlev->featuresDone));

  state->effTouchThreshold = vexa_trunc_i32((double)((float)state->touchThreshold * scale));
  state->effPeakThreshold = vexa_trunc_i32((double)((float)state->peakThreshold * scale));
  // Motion can only raise the thresholds. A touch threshold of 1600 becomes 2400 with the default
  // addition; a scale of 1.2 gives 1920 and is overruled, while a scale of 2 gives 3200 and stays.
  if (fastMotion) {
    const int64_t addition = (int64_t)vexa_optThresh_fastMovingAddition * 16;
    const int64_t touch = state->touchThreshold + addition;
    const int64_t peak = state->peakThreshold + addition;
    if (touch > state->effTouchThreshold) state->effTouchThreshold = vexa_trunc_i32((double)touch);
    if (peak > state->effPeakThreshold) state->effPeakThreshold = vexa_trunc_i32((double)peak);
  }
  // Comes after the scaling and the motion step because the water thresholds replace both results.
  if (water) {
    state->effTouchThreshold = state->waterPeakThreshold;
    state->effPeakThreshold = state->waterPeakThreshold;
    state->effSignalThreshold = state->waterSignalThreshold;
  } else {
    state->effSignalThreshold = state->signalThreshold;
  }
  state->effStylusMinPeak = vexa_trunc_i32((double)((float)state->stylusMinPeak * scale));

  // The fat finger output is mandatory, unlike the three count and level outputs, which may be
  // null.
  if (fatFinger == nullptr) return -1;
  *fatFinger = 0;
  if (stylusCount != nullptr) *stylusCount = 0;
  if (reportedCount != nullptr) *reportedCount = 0;
  state->stylusCount = 0;
  state->hypothesesBuilt = 0;
  vexa_mlev_resetStatus(mlev);

  int32_t ret = vexa_multhype_init(hypotheses);
  int32_t reported = 0;
  if (ret != 0) goto done;

  // Cheap exit for a weak frame. ret is still 0 here, so the caller sees success with nothing
  // found.
  if (state->touchThreshold != 0 && state->touchThreshold > max) {
    mlev->firstLevel = 0;
    mlev->classCount[0] = 0;
    goto done;
  }

  ret = vexa_optThresh_ml(state, image, max, mlev, summary, noise);
  if (!water) {
    vexa_gmm_process(mlev, classifier, image, state->levels, (uint32_t)max, 0, mlp);
    // Outside water the features are prepared on all levels, since the walk compares peaks and
    // areas across them. In water only firstLevel is needed.
    for (int32_t l = 0; l < kLevels && ret == 0; ++l) {
      ret = vexa_mlev_remap_sophisticated(l, image, 0, mlev);
    }
  }
  if (ret == 0) ret = vexa_mlev_remap_sophisticated(mlev->firstLevel, image, 0, mlev);
  if (ret == 0 && !water) ret = vexa_mlev_build_linkage(mlev);
  if (ret != 0) {
    if (ret != VEXA_OPTTHRESH_NOT_RUN) {
      MM_LOG(MM_LOG_ERROR, "%s: opThres_ml error (ret=%d)", __func__, ret);
    }
    goto done;
  }

  if (water) {
    const int32_t f = mlev->firstLevel;
    // Water skips the hypothesis search and offers firstLevel as the single hypothesis.
    vexa_multhype_add(hypotheses, f, mlev->classCount[f], state->levels[f], 2, 2,
                      VEXA_HYP_MERGE_BELOW, state->levels[f]);
  } else {
    vexa_oppThresh_FixedNoiseLevel(state, mlev, hypotheses);
  }

  if (state->areaCheck > 0 && !noisy(category) &&
      vexa_optThresh_AreaFFRejection(nullptr, nullptr, mlev) == VEXA_OPTTHRESH_FAT_FINGER) {
    *fatFinger = 1;
  }

  if (!water && state->stylusEnabled && !noisy(category)) {
    vexa_optThresh_find1mmStylus(state, mlev);
  } else {
    state->stylusCount = 0;
  }

  for (uint32_t h = 0; h < hypotheses->nHyp && h < VEXA_MAX_HYPOTHESES; ++h) {
    vexa_mlev_calculate_mm2Area_on_max8_lev(mlev, hypotheses->hyp[h].level);
  }

  for (uint32_t h = 0; h < hypotheses->nHyp && h < VEXA_MAX_HYPOTHESES; ++h) {
    vexa_hypothesis &hyp = hypotheses->hyp[h];
    const int32_t level = hyp.level;
    hyp.nSelected = 0;
    if (level < 0 || level >= mlev->nLevels) continue;
    int32_t selected = 0;
    for (int32_t c = 0; c < mlev->classCount[level]; ++c) {
      const int32_t i = feature(mlev, level, c);
      // A touch has to exceed both limits, peak and summed signal; equality is not enough.
      if (mlev->peakValue[i] > state->effPeakThreshold &&
          mlev->sumSignal[i] > state->effSignalThreshold) {
        mlev->classStatus[i] |= VEXA_MLEV_STATUS_TOUCH;
        ++selected;
      }
    }
    if (selected > VEXA_OPTTHRESH_MAX_CANDIDATES) {
      if (vexa_optThresh_ReduceNIDs(nullptr, selected, VEXA_OPTTHRESH_MAX_CANDIDATES, level,
                                    mlev) != 0) {
        ret = -1;
        goto done;
      }
      selected = VEXA_OPTTHRESH_MAX_CANDIDATES;
    }
    hyp.nSelected = selected;
    // The count handed back belongs to the reported level alone, not to the sum over the
    // hypotheses.
    if (level == state->reportedLevel) reported = selected;
  }

  // h advances only past an entry that is kept; after a removal the same slot is tested again.
  for (uint32_t h = 0; h < hypotheses->nHyp && h < VEXA_MAX_HYPOTHESES;) {
    if (hypotheses->hyp[h].nSelected != 0) {
      ++h;
      continue;
    }
    ret = vexa_multhype_remove(hypotheses, h);
    if (ret != 0) goto done;
  }

done:
  if (ret < 0 && ret != VEXA_OPTTHRESH_NOT_RUN && ret != -100) {
    MM_LOG(MM_LOG_ERROR, "%s: vexa_optThresh_ml returned error", __func__);
  }
  if (ret < 0) {
    state->hypothesesBuilt = 0;
    state->stylusCount = 0;
  }
  // A frame too weak to label is a normal outcome, so it is returned as success after its counts
  // were cleared.
  if (ret == VEXA_OPTTHRESH_NOT_RUN) ret = 0;
  if (state->hypothesesBuilt == 0) {
    reported = 0;
    state->stylusCount = 0;
  }
  if (reportedCount != nullptr) *reportedCount = reported;
  if (stylusCount != nullptr) *stylusCount = state->stylusCount;
  if (reportedLevel != nullptr) *reportedLevel = state->reportedLevel;
  return ret;
}

extern "C" int32_t vexa_optThresh_doublePeaks(vexa_optThresh_state *state, const int32_t *image,
                                              int32_t levelLimit, vexa_mlev_state *mlev) {
  if (state->effTouchThreshold > state->levels[kLevels - 1]) return 0;
  int32_t levelsWithClass = 0;
  for (int32_t l = kLevels - 1; l >= 0; --l) {
    if (state->levelClassCount[l] > 0) ++levelsWithClass;
    // Only levels near the top are treated: with a limit of 3, the two highest levels that have
    // classes. A level with one class has no pair to merge.
    if (state->levelClassCount[l] < 2 || levelsWithClass >= levelLimit) continue;
    vexa_mlev_remap_sophisticated(l, image, 0, mlev);
    const int32_t count = mlev->classCount[l];
    int32_t merged = 0;
    bool failed = false;
    for (int32_t i = 0; i < count && !failed; ++i) {
      const int32_t fi = feature(mlev, l, i);
      for (int32_t j = i + 1; j < count; ++j) {
        const int32_t fj = feature(mlev, l, j);
        // Row and column distance added together, so peaks up to two steps apart, or diagonal
        // neighbours, count as one split peak.
        const int32_t d = distance(mlev->peakX[fi], mlev->peakX[fj]) +
                          distance(mlev->peakY[fi], mlev->peakY[fj]);
        if (d > 2) continue;
        // The merge takes labels, which start at 1, hence the + 1 on both class indices.
        if (vexa_mlev_mergeClass_manual_step1(l, i + 1, j + 1, mlev) != 0) {
          failed = true;
          break;
        }
        ++merged;
      }
    }
    if (failed || merged == 0) continue;
    vexa_mlev_mergeClass_manual_step2(l, mlev);
    vexa_mlev_remap(l, mlev);
    // Keeps the snapshot in step with the merged level, as the fat finger stability step compares
    // these counts.
    state->levelClassCount[l] = mlev->classCount[l];
    // Without this reset the features from before the merge would still be marked as done.
    mlev->featuresDone[l] = 0;
    vexa_mlev_remap_sophisticated(l, image, 0, mlev);
  }
  return 0;
}

extern "C" int32_t vexa_optThresh_fatFingerStability(vexa_optThresh_state *state, int32_t *image,
                                                     vexa_mlev_state *mlev) {
  const int32_t top = kLevels - 1;
  const int32_t reportedLevel = state->reportedLevel;
  if (state->effPeakThreshold > state->levels[top] || reportedLevel >= top || reportedLevel < 0) {
    return 0;
  }
  int32_t chosen = -1;
  for (int32_t l = reportedLevel + 1; l <= top; ++l) {
    // Picks the level above the reported one with the most classes; on a tie the lowest such level
    // stays.
    if (chosen < 0 || state->levelClassCount[l] > state->levelClassCount[chosen]) chosen = l;
  }
  // No more classes higher up means the reported blobs do not split, so the image is left alone.
  if (chosen < 0 || state->levelClassCount[chosen] <= state->levelClassCount[reportedLevel]) {
    return 0;
  }
  /* One mark per class of the chosen level (the labelling's class limit bounds them). */
  uint8_t marked[VEXA_MLEV_MAX_CLASSES];
  memset(marked, 0, sizeof(marked));
  const int32_t cols = mlev->cols;
  const int32_t chosenCount = mlev->classCount[chosen];
  for (int32_t i = 0; i < mlev->classCount[reportedLevel]; ++i) {
    const int32_t fi = feature(mlev, reportedLevel, i);
    // A blob of at most 3 by 3 nodes is too small to be a fat finger with several peaks.
    if (mlev->width[fi] <= 3 && mlev->height[fi] <= 3) continue;
    const int32_t peakI = mlev->peakY[fi] * cols + mlev->peakX[fi];
    for (int32_t j = 0; j < chosenCount && !marked[j]; ++j) {
      const int32_t fj = feature(mlev, chosen, j);
      const int32_t peakJ = mlev->peakY[fj] * cols + mlev->peakX[fj];
      if (peakJ == peakI) {
        marked[j] = 1;
      } else if (vexa_mlev_label(mlev, peakJ, reportedLevel) == i + 1) {
        // Lifts a secondary peak of the same blob to the height of the main one. With peaks of
        // 2000 and 1700, 300 is added to the nodes of the secondary class, found by label inside
        // its bounding box.
        const int32_t raise = mlev->peakValue[fi] - mlev->peakValue[fj];
        for (int32_t y = mlev->minY[fj]; y <= mlev->maxY[fj]; ++y) {
          for (int32_t x = mlev->minX[fj]; x <= mlev->maxX[fj]; ++x) {
            const int32_t node = y * cols + x;
            if (vexa_mlev_label(mlev, node, chosen) == j + 1) image[node] += raise;
          }
        }
        marked[j] = 1;
      }
    }
  }
  return 0;
}

// The choice is global and lasts: it applies to all states, and no function here switches it back.
extern "C" void vexa_optThresh_ml_use8DirCC(void) { vexa_optThresh_use8Connectivity = 1; }

extern "C" int32_t vexa_optThreshInitShapeAnalysis(void) { return 0; }

extern "C" int32_t vexa_optThres_getFastMovingAddition(void) {
  return vexa_optThresh_fastMovingAddition;
}

// Takes whole signal units and has an effect only on frames processed with fast motion set.
extern "C" void vexa_optThres_setFastMovingAddition(int32_t value) {
  vexa_optThresh_fastMovingAddition = value;
}
