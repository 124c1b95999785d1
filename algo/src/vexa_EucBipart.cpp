/* Frame-to-frame assignment: a ring of the last reported frames, motion-gated candidate pairs
 * of blobs and stored touches, and a greedy assignment by cost against every stored frame; the
 * frame that explains the blobs best gives the ids. Matching against older frames lets a touch
 * survive a frame whose result was not trusted. One history per process. */
#include <string.h>

#include "vexa_EucBipart.h"
#include "vexa_multhype.h"

extern "C" {
// Entry n, used with the shift of the same index below, stands for 1/n: entry 3 gives 85 / 256 =
// 0.332. Both tables stop at 20, and mean_of divides plainly above that.
const uint8_t long_div_mults[21] = {0, 1, 1, 85, 1, 51, 21, 9, 1, 7, 51,
                                    23, 21, 39, 9, 17, 1, 15, 7, 53, 51};
const uint8_t long_div_rshifts[21] = {0, 0, 1, 8, 2, 8, 7, 6, 3, 6, 9,
                                      8, 8, 9, 7, 8, 4, 8, 7, 10, 10};
// When this is nonzero and water is reported, assign_against takes its motion slack from the
// current delta alone and ignores the velocity peak.
uint8_t turnOffVelocityHistOnWater = 0;
}

namespace {

constexpr int kSlots = VEXA_MAX_TOUCH_IDS;
constexpr int kFrames = 4;
// Stands for "no pairing". A frame without pairs keeps this mean, and the strict comparison in
// EucBipart_Hung4 then never selects it.
constexpr int64_t kNoCost = 0x3fffffff;

// One stored frame as parallel arrays indexed by slot, where slot i mirrors element i of the touch
// map it was stored from. State 0 marks a free slot, and idToSlot leads back from an id to its
// slot or holds -1.
struct HistoryFrame {
  int32_t idToSlot[kSlots];
  int32_t x[kSlots];
  int32_t y[kSlots];
  int32_t fine[kSlots][2];
  int32_t id[kSlots];
  int32_t peak3[kSlots];
  int32_t level[kSlots];
  int32_t levelValue[kSlots];
  uint32_t missingTime[kSlots];
  uint32_t age[kSlots];
  uint8_t state[kSlots];
  uint8_t kind[kSlots];
  int32_t lastDelta[kSlots][2];
};

// The counts are bytes, so count8 saturates them at 255. nStored is one past the highest occupied
// slot, not the number of touches: with slots 0 and 3 in use it is 4. flagged repeats the status
// of the stored map and keeps the frame out of matching.
struct FrameHeader {
  uint8_t nIDs, nActive, nCoasting, nLost, nPending, nStored, flagged;
};

HistoryFrame g_history[kFrames];
FrameHeader g_header[kFrames];
// Position of the newest frame. The order per frame is EucBipart_Hung4 to match,
// EucBipart_Hung4_updatePrev to advance this index, then EucBipart_Hung4_setPrevFrame to write
// into the slot it now names.
uint32_t g_ring;

bool valid_id(int32_t id) { return id >= 0 && id < kSlots; }

/* The ring holds min(4, max(1, depth)) frames; a depth of 3 is a true ring of three. */
uint32_t ring_length(const vexa_assign_ctrl *a) {
  return a->depth < 1 ? 1u : (a->depth > kFrames ? (uint32_t)kFrames : (uint32_t)a->depth);
}

uint32_t newest_slot(const vexa_assign_ctrl *a) { return g_ring % ring_length(a); }

/* The slot k frames before the newest. */
uint32_t slot_before(const vexa_assign_ctrl *a, uint32_t k) {
  const uint32_t n = ring_length(a);
  // Adding n first keeps the unsigned subtraction from wrapping: with 4 frames, newest slot 1 and
  // k = 2 this is (1 + 4 - 2) % 4 = 3.
  return (newest_slot(a) + n - (k % n)) % n;
}

uint8_t count8(uint32_t v) { return v > 255u ? 255u : (uint8_t)v; }
void decrement(uint8_t *v) {
  if (*v > 0) --*v;
}

// Negating INT32_MIN would overflow, so it is mapped to INT32_MAX.
int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

const int32_t kZeroPair[2] = {0, 0};

// Yields a readable pair in every case: an absent estimator, an invalid id or an empty slot
// pointer gives zero motion. Otherwise the pointer leads into the estimator's own data, so
// store_element copies the values.
const int32_t *current_delta(const vexa_velocity_estimator *vel, int32_t id) {
  if (vel == nullptr || !valid_id(id) || vel[id].curSlot == nullptr) return kZeroPair;
  return vel[id].curSlot;
}

/* Stored slot i of frame h forgets its touch. */
void forget(HistoryFrame &f, int i) {
  const int32_t id = f.id[i];
  // The id may already belong to another slot, so the reverse entry is cleared only while it still
  // points here.
  if (valid_id(id) && f.idToSlot[id] == i) f.idToSlot[id] = -1;
  f.state[i] = 0;
  f.id[i] = -1;
}

// Leaves idToSlot to the caller, as copy_slot does. The delta is kept beside the position because
// assign_against adds the two to predict where the touch goes next.
void store_element(HistoryFrame &f, int i, const vexa_touch_elem &e, const int32_t *delta) {
  f.x[i] = e.x;
  f.y[i] = e.y;
  f.fine[i][0] = e.fineX;
  f.fine[i][1] = e.fineY;
  f.id[i] = e.id;
  f.peak3[i] = e.peak3;
  f.level[i] = e.level;
  f.levelValue[i] = e.levelValue;
  f.missingTime[i] = e.missingTime;
  f.age[i] = e.age;
  f.state[i] = e.state;
  f.kind[i] = e.kind;
  f.lastDelta[i][0] = delta[0];
  f.lastDelta[i][1] = delta[1];
}

void copy_slot(HistoryFrame &to, int t, const HistoryFrame &from, int s) {
  to.x[t] = from.x[s];
  to.y[t] = from.y[s];
  to.fine[t][0] = from.fine[s][0];
  to.fine[t][1] = from.fine[s][1];
  to.id[t] = from.id[s];
  to.peak3[t] = from.peak3[s];
  to.level[t] = from.level[s];
  to.levelValue[t] = from.levelValue[s];
  to.missingTime[t] = from.missingTime[s];
  to.age[t] = from.age[s];
  to.state[t] = from.state[s];
  to.kind[t] = from.kind[s];
  /* The whole touch, so that its prediction is never an earlier touch's motion. */
  to.lastDelta[t][0] = from.lastDelta[s][0];
  to.lastDelta[t][1] = from.lastDelta[s][1];
}

bool pending(uint8_t state) {
  return state == VEXA_TOUCH_NEW_PENDING || state == VEXA_TOUCH_REFOUND_PENDING;
}

/* What one stored frame makes of the blobs. */
struct Assignment {
  int32_t blobToId[kSlots];
  int32_t idToBlob[kSlots];
  int32_t blobDist[kSlots];
  uint8_t kind[kSlots];
  uint32_t count;
  int64_t mean;
};

// cost ranks the pairs, while dist remains the plain distance, which is what gets reported and
// averaged even when cost is a sum of squares.
struct Candidate {
  int32_t blob;
  int64_t cost;
  int32_t dist;
};

// Multiplies and shifts instead of dividing for up to 20 pairs. The result can fall just below the
// true mean: sum 30 over 3 pairs is 30 * 85 = 2550, and 2550 >> 8 gives 9.
int64_t mean_of(uint64_t sum, uint32_t count) {
  if (count == 0) return kNoCost;
  if (count <= 20) return (int64_t)((sum * long_div_mults[count]) >> long_div_rshifts[count]);
  return (int64_t)(sum / count);
}

bool level_exempt(int32_t level) { return level == 14 || level == 15; }

// Works in two passes: each stored touch first collects the blobs within reach of its predicted
// position, then the cheapest pairs are fixed one by one. Only out is written, so the same blobs
// can be tried against each stored frame before one result is adopted.
void assign_against(const vexa_assign_ctrl *a, const HistoryFrame &f, const FrameHeader &h,
                    const vexa_touch_idmap *map, uint32_t n, const vexa_velocity_estimator *vel,
                    int32_t water, Assignment *out) {
  for (int i = 0; i < kSlots; ++i) {
    out->blobToId[i] = -1;
    out->idToBlob[i] = -1;
    out->blobDist[i] = 0;
    out->kind[i] = map->elem[i] != nullptr ? map->elem[i]->kind : 0;
  }
  out->count = 0;
  out->mean = kNoCost;
  // The result is already filled with "nothing matched", so an early return still leaves it valid
  // to read.
  if (h.flagged || h.nStored == 0) return;

  // With more than two active touches the slack is left unscaled, which narrows the reach of each
  // touch.
  const int32_t mult = h.nActive > 2 ? 1 : a->slackMult;
  int64_t gate = a->gate;
  if (vexa_multhype_frameCount() <= 3) gate *= 2;
  // The widenings multiply: a gate of 100 during the first frames with water becomes 100 * 2 * 16
  // = 3200. The 64-bit type leaves room for that.
  if (water || a->fastMotion) gate *= 16;
  const int64_t limit = (int64_t)((double)gate * (double)a->rateRatio);

  /* Kept off the frame thread's small stack. */
  static Candidate cand[kSlots][kSlots];
  // Zero counts keep entries that an earlier call left in the static table from being read. That
  // table is shared between calls, so two calls must not overlap.
  int ncand[kSlots] = {0};
  int best[kSlots];
  const int stored = h.nStored < kSlots ? h.nStored : kSlots;
  for (int j = 0; j < kSlots; ++j) best[j] = -1;
  for (int j = 0; j < stored; ++j) {
    const int32_t id = f.id[j];
    if (f.state[j] == 0 || !valid_id(id)) continue;
    const int32_t *cur = current_delta(vel, id);
    const int32_t *ref =
        (turnOffVelocityHistOnWater == 0 || !water || vel == nullptr) ? (vel ? vel[id].peak : kZeroPair)
                                                                      : cur;
    int64_t predicted[2];
    int64_t slack[2];
    for (int ax = 0; ax < 2; ++ax) {
      // Assumes that the touch repeats its last stored motion: fine position 1600 with a delta of
      // 40 predicts 1640.
      predicted[ax] = (int64_t)f.fine[j][ax] + f.lastDelta[j][ax];
      // The larger of the two motions sets the slack, so a touch that has just slowed down keeps
      // the reach of its faster motion when the peak is in use.
      const int32_t m = magnitude(cur[ax]) > magnitude(ref[ax]) ? magnitude(cur[ax]) : magnitude(ref[ax]);
      slack[ax] = (int64_t)m * mult;
    }
    // Fine coordinates carry 16 steps per whole unit. A prediction beyond the low edge is measured
    // from 0, while the gate below still uses the unclamped value.
    const int64_t px = predicted[0] >> 4 > 0 ? predicted[0] >> 4 : 0;
    const int64_t py = predicted[1] >> 4 > 0 ? predicted[1] >> 4 : 0;
    int64_t bestCost = kNoCost;
    for (uint32_t i = 0; i < n; ++i) {
      const vexa_touch_elem *b = map->elem[i];
      if (b == nullptr) continue;
      const int64_t bf[2] = {b->fineX, b->fineY};
      bool gated = false;
      for (int ax = 0; ax < 2 && !gated; ++ax) {
        const int64_t diff = bf[ax] - predicted[ax];
        // Each axis must pass by itself. With a difference of 120, a slack of 40 and a limit of
        // 100, the residual is 80 and the axis passes.
        const int64_t residual = (diff < 0 ? -diff : diff) - slack[ax];
        gated = residual > limit;
      }
      if (gated) continue;
      const int64_t dx = (bf[0] >> 4) - px, dy = (bf[1] >> 4) - py;
      const uint32_t ux = (uint32_t)(dx < 0 ? -dx : dx), uy = (uint32_t)(dy < 0 ? -dy : dy);
      const int32_t d = (int32_t)vexa_uiEucDist(ux, uy);
      int64_t cost = d;
      // In fast motion the peak must match as well as the place: a distance of 6 and a peak
      // difference of 20 cost 6 * 6 + 5 * 5 = 61. If either side has an exempt level, the pair
      // keeps its plain distance and skips the cost limit.
      if (a->fastMotion && !level_exempt(b->level) && !level_exempt(f.level[j])) {
        const int64_t dp = ((int64_t)b->peak3 - f.peak3[j]);
        const int64_t q = (dp < 0 ? -dp : dp) / 4;
        cost = (int64_t)d * d + q * q;
        if (cost > a->fastCostLimit) continue;
      }
      cand[j][ncand[j]++] = Candidate{(int32_t)i, cost, d};
      // On equal costs the blob with the lower index stays the best.
      if (cost < bestCost) {
        bestCost = cost;
        best[j] = ncand[j] - 1;
      }
    }
  }

  bool assigned[kSlots] = {false};
  bool taken[kSlots] = {false};
  uint64_t sum = 0;
  // Each round fixes the cheapest remaining pair and never revisits it. If touch A reaches blob 0
  // at cost 1 and touch B reaches it at cost 2, A takes it and B must use its next candidate.
  for (int round = 0; round < stored; ++round) {
    int pick = -1;
    for (int j = 0; j < stored; ++j) {
      // The taken test also retires a touch whose only candidate went to another, since the
      // fallback below skips touches with a single candidate.
      if (assigned[j] || best[j] < 0 || taken[cand[j][best[j]].blob]) continue;
      if (pick < 0 || cand[j][best[j]].cost < cand[pick][best[pick]].cost) pick = j;
    }
    if (pick < 0) break;
    const Candidate &c = cand[pick][best[pick]];
    const int32_t id = f.id[pick];
    assigned[pick] = true;
    taken[c.blob] = true;
    // Should two stored slots carry the same id, the cheaper pair gets it. The later one still
    // uses up its blob, which then keeps id -1 and is not counted.
    if (out->idToBlob[id] < 0) {
      out->blobToId[c.blob] = id;
      out->idToBlob[id] = c.blob;
      out->blobDist[c.blob] = c.dist;
      // A touch known as something other than a stylus keeps its kind when the matched blob is
      // classed as stylus in this frame.
      if (f.kind[pick] != VEXA_TOUCH_KIND_STYLUS && out->kind[c.blob] == VEXA_TOUCH_KIND_STYLUS) {
        out->kind[c.blob] = f.kind[pick];
      }
      sum += (uint64_t)c.dist;
      out->count += 1;
    }
    /* Whoever wanted this blob falls back to its next cheapest free one. */
    for (int j = 0; j < stored; ++j) {
      // Only touches that wanted this very blob need a new search. If no free candidate is left,
      // best becomes -1 and the touch drops out of later rounds.
      if (assigned[j] || best[j] < 0 || cand[j][best[j]].blob != c.blob || ncand[j] <= 1) continue;
      int next = -1;
      for (int k = 0; k < ncand[j]; ++k) {
        if (taken[cand[j][k].blob]) continue;
        if (next < 0 || cand[j][k].cost < cand[j][next].cost) next = k;
      }
      best[j] = next;
    }
  }
  out->mean = mean_of(sum, out->count);
}

void all_new(vexa_touch_idmap *map) {
  for (int i = 0; i < kSlots; ++i) {
    map->idToElem[i] = -1;
    if (map->elem[i] != nullptr) map->elem[i]->id = -1;
  }
}

void set_counter(vexa_touch_idmap *m, uint8_t state, int delta) {
  switch (state) {
    case VEXA_TOUCH_ACTIVE: m->nActive += (uint32_t)delta; break;
    case VEXA_TOUCH_COASTING: m->nCoasting += (uint32_t)delta; break;
    case VEXA_TOUCH_LOST: m->nLost += (uint32_t)delta; break;
    case VEXA_TOUCH_NEW_PENDING:
    case VEXA_TOUCH_REFOUND_PENDING: m->nPending += (uint32_t)delta; break;
    default: break;
  }
}

/* Debouncing goes on from the older trusted frame f: prevMap becomes that frame's touches, and
 * the touches of the last reported frame that it lacks come back as coasting. */
void rebuild_previous(HistoryFrame &f, const vexa_touch_idmap *map, vexa_touch_idmap *prevMap,
                      uint32_t msPF, int32_t liftThrMulti) {
  // The elements of prevMap are overwritten in place below, so the last reported touches are
  // copied out first.
  vexa_touch_elem last[kSlots];
  bool had[kSlots];
  for (int i = 0; i < kSlots; ++i) {
    had[i] = prevMap->elem[i] != nullptr && prevMap->elem[i]->state != 0;
    if (had[i]) last[i] = *prevMap->elem[i];
  }
  bool keep[kSlots] = {false};
  for (int i = 0; i < kSlots; ++i) {
    const int32_t id = f.id[i];
    if (f.state[i] == 0 || !valid_id(id)) continue;
    // The slot that idToSlot names is the valid one. Dropping the id of the other slot keeps one
    // id from being restored twice.
    if (f.idToSlot[id] != i) {
      f.id[i] = -1;
      continue;
    }
    bool heldAlive = false;
    const int32_t e = prevMap->idToElem[id];
    if (e >= 0 && e < kSlots && prevMap->elem[e] != nullptr) {
      const uint8_t s = prevMap->elem[e]->state;
      heldAlive = s != 0 && s != VEXA_TOUCH_LOST;
    }
    // A touch returns if a blob has just received its id or if the last report still held it and
    // had not lost it. This reads prevMap's id table, so it must run before that table is cleared
    // below.
    keep[i] = map->idToElem[id] >= 0 || heldAlive;
  }
  prevMap->nActive = prevMap->nCoasting = prevMap->nLost = prevMap->nPending = 0;
  for (int i = 0; i < kSlots; ++i) prevMap->idToElem[i] = -1;
  for (int i = 0; i < kSlots; ++i) {
    vexa_touch_elem *e = prevMap->elem[i];
    if (e == nullptr) continue;
    if (!keep[i]) {
      e->state = 0;
      e->id = -1;
      continue;
    }
    e->x = f.x[i];
    e->y = f.y[i];
    e->fineX = f.fine[i][0];
    e->fineY = f.fine[i][1];
    e->id = f.id[i];
    e->peak3 = f.peak3[i];
    e->level = f.level[i];
    e->levelValue = f.levelValue[i];
    e->missingTime = f.missingTime[i];
    e->age = f.age[i];
    e->state = f.state[i];
    e->kind = f.kind[i];
    // An age or missing time of exactly one frame period means that the touch entered that phase
    // in this very frame.
    e->restart = (e->age == msPF || e->missingTime == msPF) ? 1 : 0;
    prevMap->idToElem[e->id] = i;
    set_counter(prevMap, e->state, 1);
  }
  prevMap->nIDs = prevMap->nActive + prevMap->nCoasting;
  /* The last reported frame's touches are the previous map as the pipeline copied it: a
   * flagged frame's touches never reach the history. */
  for (int j = 0; j < kSlots; ++j) {
    if (!had[j] || last[j].state == VEXA_TOUCH_LOST || !valid_id(last[j].id)) continue;
    const int32_t id = last[j].id;
    // A touch already restored from the older frame keeps that frame's data.
    if (prevMap->idToElem[id] >= 0) continue;
    int slot = -1;
    for (int i = 0; i < kSlots && slot < 0; ++i) {
      if (prevMap->elem[i] != nullptr && prevMap->elem[i]->id == -1) slot = i;
    }
    if (slot < 0) break;
    vexa_touch_elem *e = prevMap->elem[slot];
    e->x = last[j].x;
    e->y = last[j].y;
    e->fineX = last[j].fineX;
    e->fineY = last[j].fineY;
    e->peak3 = last[j].peak3;
    e->level = last[j].level;
    e->levelValue = last[j].levelValue;
    e->age = last[j].age;
    e->kind = last[j].kind;
    e->id = id;
    e->state = VEXA_TOUCH_COASTING;
    /* Lost at its next miss. */
    e->missingTime = (uint32_t)liftThrMulti;
    prevMap->idToElem[id] = slot;
  }
}

}  // namespace

// Approximates the Euclidean distance without a square root, weighting the smaller and larger
// sides in 1/1024 steps and rounding with 512. Sides 3 and 4 give (1323 + 3868 + 512) >> 10 = 5.
// When the larger side is at least 16 times the smaller, it gets the higher weight 1007. Sides up
// to 3,000,000 fit the 32-bit sum.
extern "C" uint32_t vexa_uiEucDist(uint32_t dx, uint32_t dy) {
  const uint32_t a = dx < dy ? dx : dy, b = dx < dy ? dy : dx;
  return 16u * a <= b ? (441u * a + 1007u * b + 512u) >> 10 : (441u * a + 967u * b + 512u) >> 10;
}

extern "C" uint16_t vexa_usEucDist(uint16_t dx, uint16_t dy) {
  return (uint16_t)vexa_uiEucDist(dx, dy);
}

extern "C" int32_t vexa_ulEucDist(uint32_t dx, uint32_t dy) {
  const uint32_t a = dx < dy ? dx : dy, b = dx < dy ? dy : dx;
  const int32_t sum = (int32_t)(16u * a <= b ? 441u * a + 1007u * b + 512u : 441u * a + 967u * b + 512u);
  return sum >> 10;
}

extern "C" int32_t vexa_EucBipart_reset(vexa_assign_ctrl *a, int32_t gateDist,
                                        const vexa_config *config, int32_t slackMult, int32_t depth,
                                        int32_t fastCostLimit) {
  a->depth = depth;
  a->ringMask = (int32_t)ring_length(a) - 1;
  const double pitch = config != nullptr ? (double)config->geometry.pixelPitchX : 0.0;
  // Converts the distance to fine units, rounded to nearest: gateDist 10 at pitch 3 gives 160 / 3
  // + 0.5 = 53.8, stored as 53. Without a config or a positive pitch the gate is 0, so only the
  // motion slack lets a pair through.
  const double gate = pitch > 0.0 ? (double)gateDist * 16.0 / pitch + 0.5 : 0.0;
  // The range is checked before the cast because converting a double that does not fit an int32_t
  // is undefined.
  a->gate = gate >= (double)INT32_MAX ? INT32_MAX : (gate > 0.0 ? (int32_t)gate : 0);
  a->slackMult = slackMult;
  a->fastCostLimit = fastCostLimit;
  a->fastMotion = 0;
  a->fastMotionPrev = 0;
  // Clearing the headers is enough: with nStored at 0 the old slot contents are not matched, and
  // the ring may go on from any position.
  memset(g_header, 0, sizeof g_header);
  return 0;
}

extern "C" void EucBipart_Hung4_setPrevFrame(vexa_assign_ctrl *a, const vexa_touch_idmap *map,
                                             uint32_t msPF, int32_t, int32_t lostTimeout,
                                             vexa_velocity_estimator *vel) {
  const uint32_t n = ring_length(a);
  const uint32_t cur = newest_slot(a);
  for (uint32_t h = 0; h < n; ++h) {
    FrameHeader &hd = g_header[h];
    // The newest slot is skipped because it is about to be overwritten with this frame's map.
    if (h == cur || hd.flagged || hd.nStored == 0) continue;
    HistoryFrame &f = g_history[h];
    int last = -1;
    for (int i = 0; i < kSlots; ++i) {
      const uint8_t s = f.state[i];
      if (s == VEXA_TOUCH_COASTING || s == VEXA_TOUCH_LOST) {
        // Stored copies age along with real time, so an old frame does not offer a touch that has
        // been gone too long. Only a lost touch expires here; a coasting one just accumulates
        // missing time.
        f.missingTime[i] += msPF;
        if (s == VEXA_TOUCH_LOST && (int64_t)f.missingTime[i] >= lostTimeout) {
          forget(f, i);
          decrement(&hd.nLost);
        }
      } else if (s == VEXA_TOUCH_ACTIVE || pending(s)) {
        f.age[i] += msPF;
      }
      if (f.state[i] != 0) last = i;
    }
    /* Every occupied slot stays examined, also one behind a forgotten touch. */
    hd.nStored = (uint8_t)(last + 1);
  }

  // Without a map the call only ages the older frames.
  if (map == nullptr) return;
  FrameHeader &hd = g_header[cur];
  HistoryFrame &f = g_history[cur];
  hd.nIDs = count8(map->nIDs);
  hd.nActive = count8(map->nActive);
  hd.nCoasting = count8(map->nCoasting);
  hd.nLost = a->fastMotion ? 0 : count8(map->nLost);
  hd.nPending = count8(map->nPending);
  hd.flagged = map->status;
  // An untrusted frame takes its place in the ring but stores no touches. Its flag keeps the
  // slot's former contents out of matching.
  if (hd.flagged) return;
  for (int i = 0; i < kSlots; ++i) {
    const int32_t e = map->idToElem[i];
    f.idToSlot[i] = (e >= 0 && e < kSlots) ? e : -1;
    f.id[i] = -1;
  }
  int last = -1;
  for (int i = 0; i < kSlots; ++i) {
    const vexa_touch_elem *e = map->elem[i];
    f.state[i] = 0;
    if (e == nullptr || e->state == 0) continue;
    // Lost touches are not stored during fast motion, in line with the zero nLost above, and the
    // reverse entry is withdrawn so that the id does not point to a free slot.
    if (!valid_id(e->id) || (e->state == VEXA_TOUCH_LOST && a->fastMotion)) {
      if (valid_id(e->id) && f.idToSlot[e->id] == i) f.idToSlot[e->id] = -1;
      continue;
    }
    store_element(f, i, *e, current_delta(vel, e->id));
    last = i;
  }
  hd.nStored = (uint8_t)(last + 1);

  /* A pending touch is offered to the older frames too, so that it keeps its id there. */
  for (int i = 0; i < hd.nStored; ++i) {
    if (!pending(f.state[i]) || !valid_id(f.id[i])) continue;
    const int32_t id = f.id[i];
    for (uint32_t h = 0; h < n; ++h) {
      FrameHeader &oh = g_header[h];
      HistoryFrame &o = g_history[h];
      // A frame that already knows the id keeps its own record, and an empty frame is not brought
      // to life by a pending touch alone.
      if (h == cur || oh.nStored == 0 || o.idToSlot[id] != -1) continue;
      int free = -1;
      for (int s = 0; s < kSlots && free < 0; ++s) {
        if (o.state[s] == 0) free = s;
      }
      if (free < 0) continue;
      copy_slot(o, free, f, i);
      o.idToSlot[id] = free;
      oh.nPending = count8((uint32_t)oh.nPending + 1u);
      // The copy may land behind the last examined slot, so the bound grows to include it.
      if (oh.nStored < free + 1) oh.nStored = (uint8_t)(free + 1);
    }
  }
}

// Writes the chosen ids and kinds into map and always returns 0. distOut, if given, needs room for
// VEXA_MAX_TOUCH_IDS entries and is left untouched when every blob is declared new.
extern "C" int32_t EucBipart_Hung4(vexa_assign_ctrl *a, vexa_touch_idmap *prevMap,
                                   vexa_touch_idmap *map, int32_t *distOut, int32_t *flagOut,
                                   vexa_velocity_estimator *vel, uint32_t msPF,
                                   int32_t liftThrMulti, int32_t water) {
  if (flagOut != nullptr) *flagOut = 0;
  if (a == nullptr || map == nullptr) return 0;
  // Blobs are expected in elements 0 to nIDs - 1; assign_against looks at no others.
  const uint32_t n = map->nIDs < (uint32_t)kSlots ? map->nIDs : (uint32_t)kSlots;
  const uint32_t frames = ring_length(a);
  const uint32_t newest = newest_slot(a);

  static Assignment result[kFrames];
  for (uint32_t k = 0; k < frames; ++k) {
    const uint32_t f = slot_before(a, k);
    assign_against(a, g_history[f], g_header[f], map, n, vel, water, &result[f]);
  }

  int chosen = -1;
  int64_t chosenMean = kNoCost;
  uint32_t chosenCount = 0;
  for (uint32_t k = 0; k < frames; ++k) {
    const uint32_t f = slot_before(a, k);
    if (g_header[f].flagged) continue;
    const Assignment &r = result[f];
    // Frames are tried newest first, so an older one must have a strictly smaller mean and at
    // least as many pairs. Against 3 pairs at mean 10, an older frame with 2 pairs at mean 4
    // loses, while one with 3 pairs at mean 9 wins.
    if (r.mean < chosenMean && r.count >= 1 && r.count >= chosenCount) {
      chosen = (int)f;
      chosenMean = r.mean;
      chosenCount = r.count;
    }
  }
  if (chosen < 0) {
    // If the newest frame is trusted and nothing matched, the blobs really are new.
    if (!g_header[newest].flagged) {
      all_new(map);
      return 0;
    }
    // With the newest frame flagged, the most recent trusted one is taken even without pairs. The
    // blobs still get id -1, but prevMap is rebuilt from that frame so its touches can go on.
    for (uint32_t k = 1; k < frames && chosen < 0; ++k) {
      const uint32_t f = slot_before(a, k);
      if (!g_header[f].flagged) chosen = (int)f;
    }
    if (chosen < 0) {
      all_new(map);
      return 0;
    }
  }

  const Assignment &r = result[chosen];
  for (int i = 0; i < kSlots; ++i) {
    if (distOut != nullptr) distOut[i] = r.blobDist[i];
    map->idToElem[i] = r.idToBlob[i];
    if (map->elem[i] != nullptr) {
      map->elem[i]->id = r.blobToId[i];
      map->elem[i]->kind = r.kind[i];
    }
  }
  if ((uint32_t)chosen != newest && prevMap != nullptr) {
    rebuild_previous(g_history[chosen], map, prevMap, msPF, liftThrMulti);
  }
  return 0;
}

extern "C" int32_t EucBipart_Hung4_updatePrev(vexa_touch_idmap *, vexa_assign_ctrl *a) {
  const uint32_t n = ring_length(a);
  for (uint32_t h = 0; h < n; ++h) {
    FrameHeader &hd = g_header[h];
    HistoryFrame &f = g_history[h];
    for (int i = 0; i < hd.nStored && i < kSlots; ++i) {
      // Pending touches stay in the history for one round of matching only. They are removed from
      // every frame here, and the next setPrevFrame adds those that are still pending.
      if (!pending(f.state[i])) continue;
      forget(f, i);
      decrement(&hd.nPending);
    }
  }
  // The slot that becomes newest still holds the oldest frame until setPrevFrame overwrites it.
  g_ring = (newest_slot(a) + 1u) % n;
  return 0;
}
