/* Back-end filter records, rebuilt every frame from the reported map, and the history report:
 * the samples a touch collected while it was pending are prepended when it is confirmed, so
 * that its first reported frame carries its touch-down history. */
#include <string.h>

#include "vexa_historyReport.h"

extern "C" {
// The posRec, shapeRec and stampRec pointers lead into this record's own A and B buffers, so a
// plain struct copy would still point at the original.
vexa_filtered_touches_record vexa_filtered_touches;
}

namespace {

constexpr int kIds = VEXA_MAX_TOUCH_IDS;
constexpr int kRing = 4;
constexpr int kWords = VEXA_BE_SHAPE_WORDS;

// Each id has a ring of kRing samples. slot is the next place to write; count is the number
// collected and may exceed kRing, so readers must limit it.
struct HistoryReport {
  uint8_t enabled;
  int32_t depth;
  uint32_t count[kIds];
  uint8_t slot[kIds];
  uint8_t ready;
  int32_t pos[kIds][kRing][2];
  int32_t shape[kIds][kRing][kWords];
  uint32_t stamp[kIds][kRing];
};

HistoryReport g_hr;

bool accepted_depth(int32_t depth) { return depth == 0 || depth == 1 || depth == 2 || depth == 4; }

// A depth of -1 keeps the current depth and only drops the collected samples. A depth that is not
// accepted returns -1 before anything changes. Ring contents stay in place, since a count of 0
// keeps them from being read.
int32_t set_depth(int32_t depth) {
  if (depth != -1) {
    if (!accepted_depth(depth)) return -1;
    g_hr.depth = depth;
  }
  memset(g_hr.count, 0, sizeof g_hr.count);
  memset(g_hr.slot, 0, sizeof g_hr.slot);
  g_hr.ready = 1;
  return 0;
}

// Looks at posRec alone, so the position, shape and stamp pointers must switch buffers together.
bool in_buffer_a(const vexa_filtered_touches_record *f, int id) {
  return f->posRec[id] == &f->posA[id][0][0];
}

// Adds the frame's samples to the id's ring, overwriting the oldest once it is full, then hides
// the touch. The hidden flag also makes vexa_iir_filter3_process restart its filter for this id.
void keep_pending(vexa_filtered_touches_record *f, int id) {
  for (int32_t s = 0; s < f->nSamples[id]; ++s) {
    const uint8_t k = g_hr.slot[id];
    memcpy(g_hr.pos[id][k], &f->posRec[id][2 * s], sizeof g_hr.pos[id][k]);
    memcpy(g_hr.shape[id][k], &f->shapeRec[id][kWords * s], sizeof g_hr.shape[id][k]);
    g_hr.stamp[id][k] = f->stampRec[id][s];
    g_hr.slot[id] = (uint8_t)((k + 1) % kRing);
    g_hr.count[id] += 1;
  }
  f->suppress[id] = VEXA_BE_SUPPRESS_HIDDEN;
}

/* The newest pending samples, oldest first, then the frame's own, in the other buffer set. */
void prepend(vexa_filtered_touches_record *f, int id) {
  const int32_t own = f->nSamples[id];
  // With 6 samples collected and a depth of 4, the newest 4 are taken.
  uint32_t n = g_hr.count[id] < (uint32_t)g_hr.depth ? g_hr.count[id] : (uint32_t)g_hr.depth;
  if (n > kRing) n = kRing;
  // The frame's own samples take precedence: history is cut to the room left in the buffer.
  if (own + (int32_t)n > VEXA_BE_MAX_SAMPLES) n = (uint32_t)(VEXA_BE_MAX_SAMPLES - own);
  // Writing to the buffer set not in use keeps the frame's own samples intact until they are
  // copied behind the history.
  const bool a = in_buffer_a(f, id);
  int32_t *pos = a ? &f->posB[id][0][0] : &f->posA[id][0][0];
  int32_t *shape = a ? &f->shapeB[id][0][0] : &f->shapeA[id][0][0];
  uint32_t *stamp = a ? &f->stampB[id][0] : &f->stampA[id][0];
  for (uint32_t s = 0; s < n; ++s) {
    // slot is one past the newest sample, so the n newest start n places before it; adding kRing
    // keeps the difference from going below zero. With slot 1 and n 2 the indices are 3, then 0.
    const uint32_t k = (g_hr.slot[id] + kRing - n + s) % kRing;
    memcpy(&pos[2 * s], g_hr.pos[id][k], sizeof g_hr.pos[id][k]);
    memcpy(&shape[kWords * s], g_hr.shape[id][k], sizeof g_hr.shape[id][k]);
    stamp[s] = g_hr.stamp[id][k];
  }
  memcpy(&pos[2 * n], f->posRec[id], (size_t)own * 2 * sizeof(int32_t));
  memcpy(&shape[kWords * n], f->shapeRec[id], (size_t)own * kWords * sizeof(int32_t));
  memcpy(&stamp[n], f->stampRec[id], (size_t)own * sizeof(uint32_t));
  f->posRec[id] = pos;
  f->shapeRec[id] = shape;
  f->stampRec[id] = stamp;
  f->nSamples[id] = own + (int32_t)n;
  // Clearing the count ensures that the history is prepended only once.
  g_hr.count[id] = 0;
}

}  // namespace

// Points every id back to buffer set A, undoing any switch made by prepend, and gives each live
// touch one sample. It must run before the history and filter steps of a frame. A null map leaves
// all ids empty.
extern "C" int32_t vexa_BEFilters_init(vexa_touch_idmap *map) {
  vexa_filtered_touches_record *f = &vexa_filtered_touches;
  f->nPresent = 0;
  for (int id = 0; id < kIds; ++id) {
    f->posRec[id] = &f->posA[id][0][0];
    f->shapeRec[id] = &f->shapeA[id][0][0];
    f->stampRec[id] = &f->stampA[id][0];
    f->suppress[id] = 0;
    f->state[id] = 0;
    f->nSamples[id] = 0;
    // A null map yields -1, which fails the range test below before the map is dereferenced.
    const int32_t k = map != nullptr ? map->idToElem[id] : -1;
    const vexa_touch_elem *e = (k >= 0 && k < kIds) ? map->elem[k] : nullptr;
    if (e == nullptr || e->state == 0) continue;
    f->posA[id][0][0] = e->x;
    f->posA[id][0][1] = e->y;
    int32_t *s = f->shapeA[id][0];
    s[VEXA_BE_SHAPE_AREA] = e->area;
    s[VEXA_BE_SHAPE_ORIENTATION] = e->orientation;
    s[VEXA_BE_SHAPE_HAS_ORIENTATION] = e->hasOrientation;
    s[VEXA_BE_SHAPE_MAJOR] = e->major;
    s[VEXA_BE_SHAPE_MINOR] = e->minor;
    f->stampA[id][0] = map->frameCount;
    f->state[id] = e->state;
    f->nSamples[id] = 1;
    // A new touch is passed over by the history report and left unfiltered by
    // vexa_iir_filter3_process.
    f->suppress[id] = e->newThisFrame ? VEXA_BE_SUPPRESS_NEW : 0;
    f->presentIds[f->nPresent++] = id;
  }
  return 0;
}

// When disabled, this returns before the depth is checked or the counts are cleared.
extern "C" int32_t vexa_histReport_reset(const vexa_cfg_history *group) {
  g_hr.enabled = group->enable ? 1 : 0;
  if (!g_hr.enabled) return 0;
  return set_depth(group->depth);
}

extern "C" int32_t vexa_historyReport_init(int32_t depth) { return set_depth(depth); }
extern "C" int32_t vexa_historyReport_reset(int32_t depth) { return set_depth(depth); }
extern "C" int32_t vexa_historyReport_getStorageSize(void) { return g_hr.depth; }

// Collects samples of pending touches and prepends them on the first frame the touch is active or
// coasting. Filtering has to come afterwards, so that it sees the added samples and the hidden
// flags.
extern "C" int32_t vexa_historyReport_process(vexa_filtered_touches_record *f) {
  if (!g_hr.enabled || f == nullptr) return 0;
  if (!g_hr.ready) set_depth(g_hr.depth);
  if (g_hr.depth == 0) return 0;
  bool present[kIds] = {false};
  for (int p = 0; p < f->nPresent && p < kIds; ++p) {
    const int32_t id = f->presentIds[p];
    if (id < 0 || id >= kIds) continue;
    present[id] = true;
    // The id is already marked present, so a suppressed or empty touch keeps what it has
    // collected.
    if (f->suppress[id] != 0 || f->nSamples[id] <= 0) continue;
    const uint8_t state = f->state[id];
    if (state == VEXA_TOUCH_NEW_PENDING || state == VEXA_TOUCH_REFOUND_PENDING) {
      keep_pending(f, id);
    } else if ((state == VEXA_TOUCH_ACTIVE || state == VEXA_TOUCH_COASTING) && g_hr.count[id] > 0) {
      prepend(f, id);
    } else {
      g_hr.count[id] = 0;
    }
  }
  // An id that is gone loses its samples, so a later touch given the same id does not inherit
  // them.
  for (int id = 0; id < kIds; ++id) {
    if (!present[id]) g_hr.count[id] = 0;
  }
  return 0;
}
