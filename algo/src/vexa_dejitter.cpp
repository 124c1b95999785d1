/* Dejitter: a confirmed finger that rests within a small radius of where it settled is reported
 * at its previous output instead of following the noise; when it really moves away, the hold
 * is released over a few blended frames so that the position does not jump, and after 16
 * resting frames it settles again at a new anchor. Positions are whole display pixels. */
#include <string.h>

#include "MMMalloc.h"
#include "vexa_dejitter.h"
#include "vexa_historyReport.h"

extern "C" {
// Gates the blending only: at 0 a held touch is still held, but a released one goes straight to
// its measured position, and blendCount stops advancing.
uint8_t dejitterParam = 1;
}

namespace {

constexpr int32_t kIds = VEXA_MAX_TOUCH_IDS;
constexpr int32_t kWords = VEXA_BE_SHAPE_WORDS;
// Written when a hold ends. Anchors are read in kHolding alone, and enter_hold sets a real one
// first, so this value never takes part in a distance.
constexpr int32_t kNoAnchor = -9999;
constexpr uint32_t kReanchorFrames = 16;
/* The smallest settle radius, squared pixels. */
constexpr uint32_t kMinSettleSq = 6;

// An active touch goes from kTracking to kHolding directly, or through kNewSeen when a pending
// state was seen first.
enum Mode : uint8_t { kTracking = 0, kNewSeen = 1, kHolding = 2 };
// kPresent marks an id met in the current frame and is dropped at its end; kOutputStored lets the
// next frame use the stored output.
enum Flag : uint8_t { kOutputStored = 1, kPresent = 2 };

/* Configured micrometres in pixels of the mean display pitch. */
int32_t radius(float um, const vexa_config *config) {
  // Truncates to whole pixels: 500 um at pitches of 60 and 65 um gives 1000 / 125 = 8.
  return (int32_t)(2.0f * um / (config->geometry.pixelPitchY + config->geometry.pixelPitchX));
}

void configure(vexa_dejitter_state *s, const vexa_cfg_dejitter *group, const vexa_config *config) {
  s->enabled = group->enable;
  const uint32_t r1 = (uint32_t)radius((float)group->holdRadius, config);
  const uint32_t r2 = (uint32_t)radius((float)group->holdRadiusReleased, config);
  const uint32_t r3 = (uint32_t)radius((float)group->restDistance, config);
  // Radii are kept squared so that they compare directly with sq_dist, without a root.
  s->holdRadiusSq = r1 * r1;
  // A radius of 2 pixels holds up to 4 but settles up to 6; from 3 pixels on both limits are
  // equal.
  s->settleRadiusSq = r1 * r1 > kMinSettleSq ? r1 * r1 : kMinSettleSq;
  s->holdRadiusSq2 = r2 * r2;
  s->settleRadiusSq2 = r2 * r2 > kMinSettleSq ? r2 * r2 : kMinSettleSq;
  s->releaseDistSq = r3;
  s->reanchorFrames = kReanchorFrames;
  s->queueLen = VEXA_DEJITTER_QUEUE;
  // Makes the next processed frame count as the first, which clears the flags and seeds the stored
  // outputs anew.
  s->lastFrame = -1;
}

uint32_t sq_dist(const int32_t a[2], const int32_t b[2]) {
  const int64_t dx = (int64_t)a[0] - b[0], dy = (int64_t)a[1] - b[1];
  const int64_t d = dx * dx + dy * dy;
  // Saturates, so that a very large distance cannot wrap round and pass for a small one.
  return d > UINT32_MAX ? UINT32_MAX : (uint32_t)d;
}

void blend_quarter(int32_t p[2], const int32_t o[2]) {
  // Three parts old output, one part new position, rounded: 100 and 120 give 422 >> 2 = 105.
  for (int a = 0; a < 2; ++a) p[a] = (3 * o[a] + p[a] + 2) >> 2;
}

void blend_half(int32_t p[2], const int32_t o[2]) {
  for (int a = 0; a < 2; ++a) p[a] = (o[a] + p[a] + 1) >> 1;
}

// Leaves secondRadius alone; callers that want the first pair of radii back clear it themselves.
void leave_hold(vexa_dejitter_id *r) {
  initCircularQueue(&r->queue);
  r->mode = kTracking;
  r->queue.anchor[0] = r->queue.anchor[1] = kNoAnchor;
  r->released = 0;
}

// Anchors at the current position and starts with the first pair of radii. The queue is emptied
// here, so it holds nothing until the release.
void enter_hold(vexa_dejitter_id *r, const int32_t p[2]) {
  initCircularQueue(&r->queue);
  r->mode = kHolding;
  r->queue.anchor[0] = p[0];
  r->queue.anchor[1] = p[1];
  r->released = 0;
  r->secondRadius = 0;
}

/* Step b: a holding touch that leaves its anchor is released; a released one blends in while
 * it moves and settles at a new anchor after resting. */
void holding_step(vexa_dejitter_state *s, vexa_dejitter_id *r, int32_t p[2], const int32_t o[2]) {
  vexa_dejitter_queue &q = r->queue;
  if (!r->released) {
    const uint32_t settle = r->secondRadius ? s->settleRadiusSq2 : s->settleRadiusSq;
    // Measured from the fixed anchor, not from the previous sample, so a slow drift adds up and
    // still ends the hold.
    if (sq_dist(p, q.anchor) <= settle) return;
    r->released = 1;
    // The first release alone restarts the blend count and switches to the second pair of radii,
    // which then stays in force through later re-anchoring. With outputs from 100 and positions
    // 120, 130, 140, 150, 160 the reports are 105, 118, 129, 140 and then 160 unblended.
    if (!r->secondRadius) {
      r->blendCount = 0;
      r->secondRadius = 1;
      if (dejitterParam) blend_quarter(p, o);
    }
    CircularEnqueue(&q, p, s->queueLen);
    return;
  }
  uint32_t distSq = 0, spreadSq = 0;
  // Measured before the new sample is queued, so the mean covers earlier samples only. Head is the
  // oldest entry and tail the newest; with one entry the spread is 0, so the first sample after a
  // release counts as resting.
  if (q.fill > 0) {
    const int32_t mean[2] = {q.sumX / (int32_t)q.fill, q.sumY / (int32_t)q.fill};
    distSq = sq_dist(mean, p);
    spreadSq = sq_dist(q.positions[q.tail], q.positions[q.head]);
  }
  CircularEnqueue(&q, p, s->queueLen);
  // Moving needs both: away from the recent mean, and a queue that is itself spread out. A lone
  // outlier among resting samples therefore does not restart the rest count.
  if (distSq > s->releaseDistSq && spreadSq > s->releaseDistSq) {
    if (dejitterParam && r->blendCount <= 2) {
      if (r->blendCount == 0) {
        blend_quarter(p, o);
      } else {
        blend_half(p, o);
      }
      r->blendCount += 1;
    }
    // Resting samples must be consecutive.
    q.count = 0;
    return;
  }
  q.count += 1;
  // Clearing released here lets hold_test, which runs next for the same sample, hold the touch
  // again at once.
  if (q.count >= s->reanchorFrames) {
    q.count = 0;
    initCircularQueue(&q);
    r->released = 0;
    q.anchor[0] = p[0];
    q.anchor[1] = p[1];
  }
  // Resting samples use up the blends too, so blending ends after a few samples whether or not the
  // touch moves.
  if (dejitterParam && r->blendCount <= 2) {
    r->blendCount += 1;
    blend_half(p, o);
  }
}

/* Step d: an unreleased touch close to its last output is held there. */
bool hold_test(vexa_dejitter_state *s, vexa_dejitter_id *r, uint8_t st, int32_t id, int32_t p[2]) {
  // These states end any hold, and the next one starts with the first pair of radii.
  if (st == VEXA_TOUCH_LOST || st == VEXA_TOUCH_NEW_PENDING || st == VEXA_TOUCH_REFOUND_PENDING) {
    leave_hold(r);
    r->secondRadius = 0;
    return false;
  }
  if ((st != VEXA_TOUCH_ACTIVE && st != VEXA_TOUCH_COASTING) || r->released ||
      !(s->flags[id] & kOutputStored)) {
    return false;
  }
  const uint32_t hold = r->secondRadius ? s->holdRadiusSq2 : s->holdRadiusSq;
  // Output from the new-pending stage is not held on to; the first active position is blended
  // towards instead.
  if (sq_dist(p, s->out[id]) <= hold && s->prevState[id] != VEXA_TOUCH_NEW_PENDING) {
    p[0] = s->out[id][0];
    p[1] = s->out[id][1];
    return true;
  }
  // Reached between the hold and settle limits. With limits 4 and 6, a move from (100, 50) to
  // (102, 51) has squared distance 5 and is reported as (101, 51).
  if (dejitterParam) blend_half(p, s->out[id]);
  return false;
}

/* The edge snap gives a touch that left across an edge one last point on the edge and marks
 * it active, while its element still coasts or is lost. */
bool edge_snapped(vexa_touch_idmap *map, int32_t id, uint8_t st) {
  // Without a map no touch counts as snapped.
  if (map == nullptr || st != VEXA_TOUCH_ACTIVE) return false;
  const int32_t e = map->idToElem[id];
  const vexa_touch_elem *elem = e >= 0 && e < kIds ? map->elem[e] : nullptr;
  return elem != nullptr && (elem->state == VEXA_TOUCH_COASTING || elem->state == VEXA_TOUCH_LOST);
}

// Stores what was finally reported, not what was measured; the next sample is blended towards it
// or held at it.
void remember(vexa_dejitter_state *s, int32_t id, const int32_t p[2], const int32_t *words,
              uint8_t st) {
  s->flags[id] |= kOutputStored | kPresent;
  s->out[id][0] = p[0];
  s->out[id][1] = p[1];
  memcpy(s->shapeCopy[id], words, kWords * sizeof(int32_t));
  s->prevState[id] = st;
}

}  // namespace

extern "C" void initCircularQueue(vexa_dejitter_queue *q) {
  q->sumX = q->sumY = 0;
  /* Resting frames count from the release or the last re-anchor. */
  q->count = 0;
  q->head = 0;
  // Marks an empty queue. Old positions stay in the array, but fill keeps them from being used.
  q->tail = 255;
  q->fill = 0;
}

// Keeps running sums, so the mean needs no pass over the entries.
extern "C" void CircularEnqueue(vexa_dejitter_queue *q, const int32_t position[2],
                                uint32_t capacity) {
  if (capacity == 0 || capacity > VEXA_DEJITTER_QUEUE) capacity = VEXA_DEJITTER_QUEUE;
  q->sumX += position[0];
  q->sumY += position[1];
  if (q->fill < capacity) {
    // The empty mark needs its own case: with capacity 5, (255 + 1) % 5 would start at slot 1
    // instead of 0.
    q->tail = q->tail == 255 ? 0 : (uint8_t)((q->tail + 1) % capacity);
    q->positions[q->tail][0] = position[0];
    q->positions[q->tail][1] = position[1];
    q->fill += 1;
    return;
  }
  // Full: the oldest entry leaves the sums before its slot is overwritten. With capacity 3, head 0
  // and tail 2, the new sample goes to slot 0, head becomes 1 and tail 0.
  q->sumX -= q->positions[q->head][0];
  q->sumY -= q->positions[q->head][1];
  q->positions[q->head][0] = position[0];
  q->positions[q->head][1] = position[1];
  q->head = (uint8_t)((q->head + 1) % capacity);
  q->tail = (uint8_t)((q->tail + 1) % capacity);
}

extern "C" void reset_dejitter_state(vexa_dejitter_id *r, uint32_t stamp) {
  leave_hold(r);
  r->secondRadius = 0;
  r->stamp = stamp;
}

extern "C" void vexa_dejitter_setFilterParams(uint8_t value) { dejitterParam = value; }

extern "C" int32_t vexa_dejitter_create(vexa_dejitter_state *state, const vexa_cfg_dejitter *group,
                                        const vexa_config *config) {
  // Clears elemBuffer before anything can fail, since the failure path below hands it to destroy.
  memset(state, 0, sizeof *state);
  if (vexa_touch_idmap_init(&state->map, 1, &state->elemBuffer) != 0) {
    vexa_dejitter_destroy(state);
    return -1;
  }
  configure(state, group, config);
  return 0;
}

// Reuses the element buffer from create, so create must have succeeded first.
extern "C" int32_t vexa_dejitter_reset(vexa_dejitter_state *state, const vexa_cfg_dejitter *group,
                                       const vexa_config *config) {
  configure(state, group, config);
  return vexa_touch_idmap_reset(&state->map, 1, state->elemBuffer);
}

extern "C" int32_t vexa_dejitter_destroy(vexa_dejitter_state *state) {
  if (state->elemBuffer != nullptr) MM_FREE(state->elemBuffer);
  // A second destroy then finds null and frees nothing.
  state->elemBuffer = nullptr;
  return 0;
}

extern "C" int32_t vexa_dejitter_process(vexa_dejitter_state *state, vexa_touch_idmap *map,
                                         uint32_t frameCounter,
                                         vexa_filtered_touches_record *filtered) {
  if (state == nullptr || filtered == nullptr || !state->enabled) return 0;
  const bool first = state->lastFrame == -1;
  if (first) memset(state->flags, 0, sizeof state->flags);
  state->lastFrame = (int32_t)frameCounter;
  for (uint32_t i = 0; i < filtered->nPresent && i < (uint32_t)kIds; ++i) {
    const int32_t id = filtered->presentIds[i];
    if (id < 0 || id >= kIds) continue;
    // Left unfiltered but counted as present, so the closing loop does not reset its hold.
    if (filtered->suppress[id] & VEXA_BE_SUPPRESS_NEW) {
      state->flags[id] |= kPresent;
      continue;
    }
    const uint8_t st = filtered->state[id];
    // Entries skipped here are not marked present, and the closing loop drops their stored output
    // and hold.
    if (filtered->suppress[id] != 0 || st == VEXA_TOUCH_FREE || filtered->posRec[id] == nullptr ||
        filtered->shapeRec[id] == nullptr || filtered->stampRec[id] == nullptr) {
      continue;
    }
    vexa_dejitter_id *r = &state->perId[id];
    /* Reported on the edge as it stands: a blend would pull it back inside. */
    const bool snapped = edge_snapped(map, id, st);
    const int32_t n = filtered->nSamples[id] < VEXA_BE_MAX_SAMPLES ? filtered->nSamples[id]
                                                                   : VEXA_BE_MAX_SAMPLES;
    bool anyDone = false;
    uint32_t lastStamp = 0;
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t stamp = filtered->stampRec[id][k];
      // Only samples with rising stamps are filtered; a repeated or older one stays in the record
      // as it is. anyDone lets a first stamp of 0 through.
      if (anyDone && stamp <= lastStamp) continue;
      int32_t *pos = &filtered->posRec[id][2 * k];
      int32_t *words = &filtered->shapeRec[id][kWords * k];
      int32_t p[2] = {pos[0], pos[1]};
      // With no earlier output, the first sample serves as its own, so blending changes nothing.
      if (first && !anyDone) remember(state, id, p, words, st);
      anyDone = true;
      lastStamp = stamp;
      if (snapped) {
        remember(state, id, p, words, st);
        continue;
      }
      const int32_t o[2] = {state->out[id][0], state->out[id][1]};
      // Runs before the mode changes below, so a sample that starts a hold is not also tested
      // against its own new anchor.
      if (r->mode == kHolding) holding_step(state, r, p, o);
      r->stamp = stamp;
      bool testHold = true;
      if (r->mode == kTracking) {
        if (st == VEXA_TOUCH_ACTIVE) {
          enter_hold(r, p);
        } else if (st == VEXA_TOUCH_NEW_PENDING || st == VEXA_TOUCH_REFOUND_PENDING) {
          r->mode = kNewSeen;
        }
        // The sample that starts a hold from tracking is reported unchanged.
        testHold = false;
      } else if (r->mode == kNewSeen) {
        if (st == VEXA_TOUCH_ACTIVE) {
          enter_hold(r, p);
        } else {
          leave_hold(r);
        }
      }
      if (testHold && hold_test(state, r, st, id, p)) {
        // The shape is frozen with the position, so a held touch repeats its whole previous
        // report.
        memcpy(words, state->shapeCopy[id], kWords * sizeof(int32_t));
      }
      pos[0] = p[0];
      pos[1] = p[1];
      remember(state, id, p, words, st);
    }
  }
  // Turns this frame's presence into stored output for the next one; absent ids lose both, so a
  // returning id starts afresh.
  for (int32_t id = 0; id < kIds; ++id) {
    if (state->flags[id] & kPresent) {
      state->flags[id] = kOutputStored;
      continue;
    }
    state->flags[id] = 0;
    vexa_dejitter_id *r = &state->perId[id];
    if (r->mode == kNewSeen || r->mode == kHolding) reset_dejitter_state(r, frameCounter);
  }
  return 0;
}
