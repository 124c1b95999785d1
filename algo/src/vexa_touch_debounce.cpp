/* Touch state machine and debounce: one hypothesis's blobs become tracked touches with stable
 * ids. Blobs are matched to the previous touches, every touch runs through five states with
 * time thresholds (touch-down debounce, lift-off coasting, lost-touch retention), new touches
 * get free ids, and the map is left ordered for reporting. Times in 1/16 ms. */
#include <math.h>
#include <string.h>

#include "MMDebug.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_gmm.h"
#include "vexa_hover_rejection.h"
#include "vexa_runtime.h"
#include "vexa_touch_debounce.h"

namespace {

// Turns the blobs of one frame into tracked touches by carrying state from the previous map into
// the current one. vexa_debounce_process() sets the thresholds, has the blobs matched, settles
// each previous touch, gives ids to unmatched blobs and finally sorts the map with reported
// touches in front. vexa_debounce_process_velocity() then reads the finished map. Create and reset
// have to come before both. Throughout, elem[] and idToElem[] must agree and the state counters
// must match the states, which is why changes go through changeState(), assignIDs() and the swap
// helper.
constexpr int kIds = VEXA_MAX_TOUCH_IDS;
/* A lone finger lifts off after 8.375 ms on a quiet panel. */
constexpr int32_t kSingleLiftThr = 134;
/* A blob above the threshold levels needs this peak to start a touch. */
constexpr int32_t kExtraLevelMinPeak = 350;
constexpr int32_t kLastThresholdLevel = 15;
/* Stylus touches matched in one frame before a further one may be confirmed. */
constexpr uint32_t kMaxStylusMatches = 4;

/* Configured microseconds to 1/16 ms, rounded up by one and truncated. */
int32_t F(int32_t us) { return (int32_t)(((int64_t)us * 16) / 1000 + 1); }
// Lacks the extra unit of F(): 8000 us gives 128 here and 129 there. The product is formed in 64
// bits because us * 16 leaves the 32-bit range above 134217727.
int32_t T(int32_t us) { return (int32_t)(((int64_t)us * 16) / 1000); }

bool valid_id(int32_t id) { return id >= 0 && id < kIds; }
bool valid_index(int32_t i) { return i >= 0 && i < kIds; }
bool reported(uint8_t s) { return s == VEXA_TOUCH_ACTIVE || s == VEXA_TOUCH_COASTING; }
// These touches hold an id but are not reported.
bool waiting(uint8_t s) {
  return s == VEXA_TOUCH_LOST || s == VEXA_TOUCH_NEW_PENDING || s == VEXA_TOUCH_REFOUND_PENDING;
}

// A null result has two meanings, told apart by known: a free element has no counter, and an
// unknown state is an error. Both pending states share one counter.
uint32_t *counter_of(vexa_touch_idmap *m, uint8_t state, bool *known) {
  *known = true;
  switch (state) {
    case VEXA_TOUCH_FREE: return nullptr;
    case VEXA_TOUCH_ACTIVE: return &m->nActive;
    case VEXA_TOUCH_COASTING: return &m->nCoasting;
    case VEXA_TOUCH_LOST: return &m->nLost;
    case VEXA_TOUCH_NEW_PENDING:
    case VEXA_TOUCH_REFOUND_PENDING: return &m->nPending;
    default: *known = false; return nullptr;
  }
}

/* The plausibility of the hypothesis's split from the finger-count classifier's table. */
float hypothesis_score(const vexa_mlev_state *mlev, int32_t hypLevel, float *likelihoods) {
  // 1.0 is the neutral answer, as the callers hold a touch back only for a low score.
  if (mlev == nullptr || mlev->classCount == nullptr || likelihoods == nullptr) return 1.0f;
  const int32_t base = mlev->firstLevel;
  if (base < 0 || base >= mlev->levelCapacity) return 1.0f;
  const int32_t nb = mlev->classCount[base];
  if (nb <= 0) return 1.0f;
  const int32_t rows = nb < kIds ? nb : kIds;
  int32_t count[kIds] = {0};
  if (base > hypLevel) {
    // The hypothesis lies below the base level, so each base blob is taken as one finger.
    for (int32_t c = 0; c < kIds; ++c) count[c] = 1;
  } else if (mlev->links != nullptr && hypLevel < mlev->nLevels && hypLevel < mlev->levelCapacity) {
    const uint8_t *block = vexa_mlev_link_block(mlev, hypLevel, base);
    int32_t blobs = mlev->classCount[hypLevel];
    if (blobs > VEXA_MLEV_LINK_CLASSES) blobs = VEXA_MLEV_LINK_CLASSES;
    for (int32_t b = 0; b < blobs; ++b) {
      int32_t listed = block[b];
      if (listed > VEXA_MLEV_LINK_DEPTH) listed = VEXA_MLEV_LINK_DEPTH;
      // The block starts with one list length per blob, followed by a fixed-size list of linked
      // base classes for each.
      const uint8_t *list = block + VEXA_MLEV_LINK_CLASSES + b * VEXA_MLEV_LINK_DEPTH;
      for (int32_t k = 0; k < listed; ++k) {
        const int32_t c = list[k];
        // count[c] ends up as the number of the hypothesis's blobs that came out of base blob c.
        if (c < kIds && c < nb) ++count[c];
      }
    }
  }
  double product = 1.0;
  for (int32_t i = 0; i < rows; ++i) {
    float *row = &likelihoods[i * VEXA_GMM_CLASSES];
    const float s = row[0] + row[1] + row[2] + row[3];
    // This writes to the classifier's own table: an almost empty row is given 0.75 for one finger,
    // which the lookup below may then use.
    if (s < 0.1f) row[0] = 0.75f;
    float v = s >= 0.9f ? s : 0.75f;
    // Entry n - 1 is the likelihood of n fingers, with four or more sharing the last: a count of 2
    // reads row[1], and 5 reads row[3].
    if (count[i] > 0) v = row[(count[i] < 4 ? count[i] : 4) - 1];
    // The floor keeps one poor blob from wiping out the product and keeps the logarithm finite.
    if (v < 0.05f) v = 0.05f;
    product *= v;
  }
  // The geometric mean makes splits with different blob counts comparable: 0.9 and 0.4 give 0.36,
  // whose square root is 0.6.
  if (nb > 1) return (float)exp(log(product) / nb);
  return (float)product;
}

/* The state-4 element missing longest, past one frame; -1 when there is none. */
int32_t longest_lost(const vexa_touch_idmap *map, uint32_t msPF) {
  int32_t found = -1;
  uint32_t longest = msPF;
  for (int32_t i = 0; i < kIds; ++i) {
    const vexa_touch_elem *e = map->elem[i];
    if (e == nullptr || e->state != VEXA_TOUCH_LOST) continue;
    // The strict comparison keeps the lower position on a tie.
    if (e->missingTime > longest) {
      longest = e->missingTime;
      found = i;
    }
  }
  return found;
}

int32_t lowest_free_id(const vexa_touch_idmap *map) {
  for (int32_t id = 0; id < kIds; ++id) {
    if (map->idToElem[id] == -1) return id;
  }
  return -1;
}

/* Elements of the states that `wanted` accepts move to positions from..to-1, in order. */
int32_t gather(vexa_touch_idmap *map, int32_t from, int32_t to, bool (*wanted)(uint8_t)) {
  for (int32_t i = from; i < to && i < kIds; ++i) {
    if (map->elem[i] != nullptr && wanted(map->elem[i]->state)) continue;
    // The search starts behind i, so positions already settled are not disturbed. For active,
    // lost, coasting with two wanted places, positions 1 and 2 are swapped and the lost one ends
    // up last.
    int32_t j = i + 1;
    while (j < kIds && (map->elem[j] == nullptr || !wanted(map->elem[j]->state))) ++j;
    if (j >= kIds) break;
    const int32_t r = swapToucElemsInAnIDMAP(map, i, j);
    if (r != 0) return r;
  }
  return 0;
}

}  // namespace

// Moves the element from one state counter to the other. The new state is stored even when -1 is
// returned for an unknown state.
extern "C" int32_t changeState(vexa_touch_idmap *map, int32_t elemIndex, uint8_t target) {
  if (map == nullptr || !valid_index(elemIndex) || map->elem[elemIndex] == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): call error", __func__, __LINE__);
    return -1;
  }
  vexa_touch_elem *e = map->elem[elemIndex];
  int32_t result = 0;
  bool known = true;
  uint32_t *from = counter_of(map, e->state, &known);
  if (!known) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): Touch state error", __func__, __LINE__);
    result = -1;
  } else if (from != nullptr && *from > 0) {
    --*from;
  }
  uint32_t *to = counter_of(map, target, &known);
  if (!known) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): invalid target state", __func__, __LINE__);
    result = -1;
  } else if (to != nullptr) {
    ++*to;
  }
  e->state = target;
  return result;
}

// Links element and id in both directions. An id in use is refused, so a caller that takes one
// over must first set its idToElem entry to -1.
extern "C" int32_t assignIDs(vexa_touch_idmap *map, int32_t elemIndex, int32_t id) {
  if (map == nullptr || !valid_index(elemIndex) || !valid_id(id) || map->elem[elemIndex] == nullptr) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): call error", __func__, __LINE__);
    return -1;
  }
  if (map->idToElem[id] != -1) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): ID Re-assignment?", __func__, __LINE__);
    return -1;
  }
  map->elem[elemIndex]->id = id;
  map->idToElem[id] = elemIndex;
  return 0;
}

// Positions are what idToElem stores, so both entries are rewritten after the exchange. Empty
// slots and elements without a valid id have no entry to correct.
extern "C" int32_t swapToucElemsInAnIDMAP(vexa_touch_idmap *map, int32_t idx1, int32_t idx2) {
  if (map == nullptr || !valid_index(idx1) || !valid_index(idx2)) {
    MM_LOG(MM_LOG_ERROR, "%s(%d): invalid idx1(%d) or idx2(%d)", __func__, __LINE__, (int)idx1,
           (int)idx2);
    return -1;
  }
  vexa_touch_elem *a = map->elem[idx1];
  map->elem[idx1] = map->elem[idx2];
  map->elem[idx2] = a;
  if (map->elem[idx1] != nullptr && valid_id(map->elem[idx1]->id)) {
    map->idToElem[map->elem[idx1]->id] = idx1;
  }
  if (map->elem[idx2] != nullptr && valid_id(map->elem[idx2]->id)) {
    map->idToElem[map->elem[idx2]->id] = idx2;
  }
  return 0;
}

extern "C" int32_t vexa_debounce_create(vexa_debounce_state *state) {
  // With the marker present, the frame time already stored is kept.
  if (state->rateMarker != VEXA_DEBOUNCE_RATE_MARKER) state->msPerFrame = 16;
  for (int i = 0; i < kIds; ++i) {
    const int32_t r = velocity_estimate_init(&state->vel[i], velocity_estimate_depth);
    if (r != 0) {
      // The loop starts at the estimator that failed, so velocity_estimate_destroy() must accept
      // one whose init did not succeed.
      for (int k = i; k >= 0; --k) velocity_estimate_destroy(&state->vel[k]);
      return r;
    }
  }
  state->strongestRule = 1;
  return 0;
}

extern "C" int32_t vexa_debounce_reset(vexa_debounce_state *state, const vexa_cfg_debounce *g,
                                       const vexa_config *config) {
  // Holds only until the next frame, when vexa_debounce_preproc() adds the lift-off threshold.
  state->lostTimeout = T(g->lostRetention);
  state->earlyQualityThr = g->earlyQualityThr;
  state->fastMoveDist = g->fastMoveDist;
  state->fastMovePeak = g->fastMovePeak;
  return vexa_EucBipart_reset(&state->assign, g->gateDistance, config, g->slackMultiplier,
                              g->historyDepth, g->fastCostLimit);
}

extern "C" void vexa_debounce_destroy(vexa_debounce_state *state) {
  for (int i = kIds - 1; i >= 0; --i) velocity_estimate_destroy(&state->vel[i]);
  // This clears the stored frame time and its marker too.
  memset(state, 0, sizeof *state);
}

extern "C" int32_t vexa_debounce_msec_per_frame_update(vexa_debounce_state *state, uint32_t value) {
  state->msPerFrame = value;
  return 0;
}

extern "C" void vexa_debounce_preproc(vexa_debounce_state *state, const vexa_cfg_debounce *g,
                                      int32_t noiseCategory, int32_t water) {
  // Water takes precedence over the noise category: touch-down gets the very noisy delay while
  // lift-off stays at the normal one.
  if (water) {
    state->tdThr = F(g->touchDownVeryNoisy);
    state->liftThrMulti = state->liftThrSingle = F(g->liftOffNormal);
  } else if (noiseCategory == 2) {
    state->tdThr = F(g->touchDownNoisy);
    state->liftThrMulti = state->liftThrSingle = F(g->liftOffNoisy);
  } else if (noiseCategory == 3 || noiseCategory == 4) {
    state->tdThr = F(g->touchDownVeryNoisy);
    state->liftThrMulti = state->liftThrSingle = F(g->liftOffVeryNoisy);
  } else {
    state->tdThr = F(g->touchDownNormal);
    state->liftThrMulti = F(g->liftOffNormal);
    state->liftThrSingle = kSingleLiftThr;
  }
  // Missing time runs from the last match, so the retention is added to the lift-off time: 160 and
  // 800 make 960.
  state->lostTimeout = state->liftThrMulti + T(g->lostRetention);
}

// Changes both maps, since carried touches move out of prevMap. A null hover or mlev is not
// rejected here, unlike the other pointers. On an error the loops stop, yet the map is still
// sorted and the first error is returned.
extern "C" int32_t vexa_debounce_process(vexa_debounce_state *state, const vexa_config *config,
                                         int32_t noiseCategory, int32_t water,
                                         vexa_touch_idmap *map, vexa_touch_idmap *prevMap,
                                         int32_t maxTouch, vexa_mlev_state *mlev,
                                         int32_t hypLevel, vexa_hover_state *hover) {
  if (state == nullptr || config == nullptr || map == nullptr || prevMap == nullptr) return -1;
  vexa_debounce_preproc(state, &config->debounce, noiseCategory, water);
  const uint32_t msPF = state->msPerFrame;
  if (map->nIDs > (uint32_t)kIds) map->nIDs = kIds;
  // n marks the next position for a carried touch. It starts behind this frame's blobs and also
  // counts lost touches, which nIDs leaves out.
  int32_t n = (int32_t)map->nIDs;

  int32_t dist[kIds] = {0};
  int32_t flag = 0;
  // The loops below rely on this call to have put the ids of matched blobs into map->idToElem.
  int32_t err = EucBipart_Hung4(&state->assign, prevMap, map, dist, &flag, state->vel, msPF,
                                state->liftThrMulti, water);
  if (err != 0) return err;

  const bool classified = vexa_gmm_procStatus() != 0;
  map->hypScore = classified ? hypothesis_score(mlev, hypLevel, vexa_gmm_likelihoods()) : 1.0f;
  const float score = map->hypScore;

  int32_t maxPeak = INT32_MIN;
  for (int32_t i = 0; i < n; ++i) {
    if (map->elem[i] != nullptr && map->elem[i]->peak > maxPeak) maxPeak = map->elem[i]->peak;
  }

  for (int32_t i = 0; i < kIds; ++i) {
    if (map->elem[i] == nullptr) continue;
    // States and counters are cleared together, so that changeState() counts this frame from zero.
    // All slots are covered because gather() later looks at all of them.
    map->elem[i]->state = 0;
    map->elem[i]->newThisFrame = 0;
  }
  map->nActive = map->nCoasting = map->nLost = map->nPending = 0;
  map->meanMatchDist = 0;
  map->nMatched = 0;

  // One extra finger in either frame is enough for the multi-touch threshold.
  const int32_t liftThr = (n > 1 || prevMap->nIDs > 1) ? state->liftThrMulti : state->liftThrSingle;
  const bool quiet = !water && noiseCategory < 2;
  const bool strongest = state->strongestRule != 0;
  uint32_t styluses = 0;

  for (int32_t j = 0; j < kIds && err == 0; ++j) {
    vexa_touch_elem *p = prevMap->elem[j];
    if (p == nullptr || p->state == 0) continue;
    const int32_t id = p->id;
    /* A touch without a usable id cannot be followed. */
    if (!valid_id(id)) continue;
    const uint8_t was = p->state;
    const int32_t k = map->idToElem[id];
    if (valid_index(k) && map->elem[k] != nullptr) {
      vexa_touch_elem *e = map->elem[k];
      // Only touches not yet reported can be turned away here; a reported one is not tested again.
      if (waiting(was) && vexa_hover_rejection_touch_down_reject(hover, e->peak, e->size)) {
        e->state = 0;
        e->id = -1;
        // The id is free again for a new touch later in this frame.
        map->idToElem[id] = -1;
      } else {
        e->age = p->age + msPF;
        e->restart = 0;
        bool promote;
        if (reported(was)) {
          promote = true;
        } else if ((int64_t)e->age >= state->tdThr) {
          // With tdThr 129 and 64 per frame, a touch starts at age 64, reaches 128 and passes with
          // 192 on its third frame.
          promote = true;
        } else if (!quiet) {
          // Under noise or water only the elapsed time can confirm a touch; the early route below
          // is closed.
          promote = false;
        } else if (classified && score <= 0.7f) {
          promote = false;
        } else if (strongest && maxPeak > e->peak) {
          // With this rule on, only a blob with the highest peak can be confirmed early.
          promote = false;
        } else {
          promote = e->quality > state->earlyQualityThr;
        }
        // Touches earlier in prevMap take the free places first. The stylus count covers matches
        // before this one, so the fifth sees 4 and may pass, while the sixth sees 5 and may not.
        const bool room = (int64_t)maxTouch > (int64_t)(map->nActive + map->nCoasting) &&
                          !(e->kind == VEXA_TOUCH_KIND_STYLUS && styluses > kMaxStylusMatches);
        if (promote && room) {
          changeState(map, k, VEXA_TOUCH_ACTIVE);
          e->missingTime = 0;
        } else if (reported(was)) {
          /* No room to report it: lost, so that its id still names a tracked element. */
          changeState(map, k, VEXA_TOUCH_LOST);
          e->missingTime = p->missingTime;
        } else if (was == VEXA_TOUCH_NEW_PENDING) {
          changeState(map, k, VEXA_TOUCH_NEW_PENDING);
          e->missingTime = 0;
        } else {
          changeState(map, k, VEXA_TOUCH_REFOUND_PENDING);
          // The missing time is kept, so a touch that vanishes again before confirmation goes on
          // towards its timeout instead of starting over.
          e->missingTime = p->missingTime;
        }
      }
      map->nMatched += 1;
      // Holds the sum until the loop is done; negative distances count as 0.
      map->meanMatchDist += (uint32_t)(dist[k] > 0 ? dist[k] : 0);
      e->matchDist = dist[k];
      if (e->kind == VEXA_TOUCH_KIND_STYLUS) ++styluses;
      continue;
    }
    p->missingTime += msPF;
    if ((was == VEXA_TOUCH_ACTIVE || was == VEXA_TOUCH_COASTING || was == VEXA_TOUCH_LOST) &&
        (int64_t)p->missingTime >= state->lostTimeout) {
      // The touch is given up: it stays behind in prevMap and its id is not carried over.
      continue;
    }
    // Carried touches do not use the last position: with 10 places, 8 can still be filled and 9
    // cannot.
    if (n > kIds - 2) continue;
    /* The element itself moves over, keeping its position, features and times. */
    prevMap->elem[j] = map->elem[n];
    // The two maps trade elements, so neither ends up with a slot lost to the other.
    map->elem[n] = p;
    prevMap->idToElem[id] = -1;
    // The state is cleared first, because changeState() would otherwise lower this map's counter
    // for a state held in the other map.
    p->state = 0;
    p->newThisFrame = 0;
    err = assignIDs(map, n, id);
    if (err != 0) break;
    p->age = 0;
    p->matchDist = -1;
    p->restart = 1;
    // With a threshold of 134 and 64 per frame, a lone finger coasts at 64 and 128 and is lost at
    // 192.
    if (reported(was) && (int64_t)p->missingTime < liftThr) {
      changeState(map, n, VEXA_TOUCH_COASTING);
      map->nIDs += 1;
    } else {
      changeState(map, n, VEXA_TOUCH_LOST);
    }
    n += 1;
  }

  // Also avoids a division by zero when nothing matched.
  if (map->nMatched > 1) map->meanMatchDist /= map->nMatched;

  for (uint32_t i = 0; err == 0 && i < map->nIDs && i < (uint32_t)kIds; ++i) {
    vexa_touch_elem *e = map->elem[i];
    if (e == nullptr || e->id != -1) continue;
    if (!(e->peak > kExtraLevelMinPeak || e->level <= kLastThresholdLevel)) continue;
    if (vexa_hover_rejection_touch_down_reject(hover, e->peak, e->size)) continue;
    int32_t id = lowest_free_id(map);
    if (id < 0) {
      if (map->nLost == 0) continue;
      // With all ids taken, the longest-lost touch gives up its own. Touches lost only this frame
      // are passed over, and without a candidate the blob goes without an id.
      const int32_t lost = longest_lost(map, msPF);
      if (lost < 0) continue;
      id = map->elem[lost]->id;
      changeState(map, lost, VEXA_TOUCH_FREE);
      if (valid_id(id)) map->idToElem[id] = -1;
      map->elem[lost]->id = -1;
      if (!valid_id(id)) continue;
    }
    err = assignIDs(map, (int32_t)i, id);
    if (err != 0) break;
    e->age = msPF;
    e->restart = 1;
    e->missingTime = 0;
    // Past the first frames after a reset, or in the higher modes, a new touch always waits at
    // least one frame. Only the other branch can make it active at once.
    if (tr.frames_since_reset > 2 || config->debounce.touchDownMode >= 2) {
      changeState(map, (int32_t)i, VEXA_TOUCH_NEW_PENDING);
      e->newThisFrame = 1;
    } else {
      // The score limit is 0.5 here, lower than the 0.7 applied to touches that were already
      // matched.
      const bool pass = (int64_t)e->age > state->tdThr ||
                        (quiet && !(classified && score <= 0.5f) &&
                         !(strongest && maxPeak > e->peak) && e->quality > state->earlyQualityThr);
      const bool room = (int64_t)maxTouch > (int64_t)(map->nActive + map->nCoasting);
      changeState(map, (int32_t)i, pass && room ? VEXA_TOUCH_ACTIVE : VEXA_TOUCH_NEW_PENDING);
    }
    e->matchDist = -1;
  }

  // Both counts are final at this point; gather() moves elements without changing their states.
  const int32_t shown = (int32_t)(map->nActive + map->nCoasting);
  int32_t r = gather(map, 0, shown, reported);
  if (r == 0) r = gather(map, shown, shown + (int32_t)(map->nLost + map->nPending), waiting);
  // From here nIDs counts only reported touches. The waiting ones lie behind them, which is why
  // the next frame searches all slots of prevMap.
  map->nIDs = (uint32_t)shown;
  return err != 0 ? err : r;
}

extern "C" int32_t vexa_debounce_process_velocity(vexa_debounce_state *state, vexa_touch_idmap *map) {
  if (state == nullptr || map == nullptr) return -1;
  uint8_t fast = 0;
  const uint32_t msPF = state->msPerFrame;
  // Estimators belong to ids, not positions, so the reordering of the map does not disturb a
  // touch's history.
  for (int32_t id = 0; id < kIds; ++id) {
    vexa_velocity_estimator *v = &state->vel[id];
    const int32_t k = map->idToElem[id];
    vexa_touch_elem *e = valid_index(k) ? map->elem[k] : nullptr;
    if (e == nullptr || e->state == 0) {
      // An unused id is reset, so its next owner does not inherit a foreign motion.
      velocity_estimate_reset(v);
      continue;
    }
    // Covers new touches and refound ones alike: losing a touch sets its age to 0, so the first
    // match afterwards brings it to exactly one frame.
    if ((e->state == VEXA_TOUCH_NEW_PENDING || e->state == VEXA_TOUCH_REFOUND_PENDING) &&
        e->age <= msPF) {
      e->restart = 1;
      velocity_estimate_reset(v);
    }
    const int32_t position[2] = {e->fineX, e->fineY};
    velocity_estimate(position, v, e->peak3, &fast, state->fastMoveDist, e->state,
                      state->fastMovePeak);
    velocity_est_commit(v);
  }
  // The old flag has to be saved before it is overwritten; the matcher's state thus holds the last
  // two frames.
  state->assign.fastMotionPrev = state->assign.fastMotion;
  state->assign.fastMotion = fast;
  return 0;
}
