/*
 * Keeps a working hypothesis store for the detection tests, with its call counter and noise level
 * in one static record that tests set and reset. The magic word gates the store: create sets it,
 * destroy clears it, and init, add, remove and reset return -1 without it. Hypotheses sit in a
 * packed list of at most ten, while the ID maps point into a single element buffer owned by the
 * store.
 */
#include <cstring>

#include "MMMalloc.h"
#include "doubles.h"

namespace detection_test {

Doubles &doubles() {
  static Doubles d;
  return d;
}

void reset_doubles() { doubles() = Doubles{}; }

void make_store(vexa_multhype_record *store) {
  std::memset(store, 0, sizeof(*store));
  store->magic = VEXA_MULTHYPE_MAGIC;
}

}  // namespace detection_test

namespace {

// Needs elemBuffer allocated for all maps. Map i owns the run of elements starting at i *
// VEXA_MAX_TOUCH_IDS, and -1 marks an unused id in both directions.
void reset_maps(vexa_multhype_record *s) {
  std::memset(s->elemBuffer, 0, VEXA_MULTHYPE_MAPS * VEXA_MAX_TOUCH_IDS * sizeof(vexa_touch_elem));
  for (int i = 0; i < VEXA_MULTHYPE_MAPS; ++i) {
    vexa_touch_idmap &m = s->maps[i];
    m.mapIndex = (uint8_t)i;
    for (int j = 0; j < VEXA_MAX_TOUCH_IDS; ++j) {
      m.elem[j] = &s->elemBuffer[i * VEXA_MAX_TOUCH_IDS + j];
      m.elem[j]->id = -1;
      m.idToElem[j] = -1;
    }
    m.nIDs = m.nActive = m.nCoasting = m.nLost = m.nPending = m.meanMatchDist = 0;
  }
}

}  // namespace

using detection_test::doubles;

extern "C" int32_t vexa_multhype_create(vexa_multhype_record *s, const vexa_cfg_hypotheses *g) {
  // The magic is read before the record is cleared, so the caller must hand in an initialised
  // record; creating twice is refused, which keeps the first buffer from being lost.
  if (s->magic == VEXA_MULTHYPE_MAGIC) return -1;
  std::memset(s, 0, sizeof(*s));
  s->levelBand = g->levelBand;
  s->lowThrLimit = g->lowThrLimit;
  s->elemBuffer = static_cast<vexa_touch_elem *>(
      MM_MALLOC(VEXA_MULTHYPE_MAPS * VEXA_MAX_TOUCH_IDS * sizeof(vexa_touch_elem)));
  if (s->elemBuffer == nullptr) return -1;
  reset_maps(s);
  // Hypothesis k starts on map k; the three maps after the first ten serve as previous, spare and
  // reported.
  for (int k = 0; k < VEXA_MAX_HYPOTHESES; ++k) s->hypMapIdx[k] = (uint8_t)k;
  s->prevMapIdx = 10;
  s->spareMapIdx = 11;
  s->reportedMapIdx = 12;
  // Set last, so a failed allocation leaves the store uncreated.
  s->magic = VEXA_MULTHYPE_MAGIC;
  return 0;
}

extern "C" int32_t vexa_multhype_destroy(vexa_multhype_record *s) {
  s->magic = 0;
  // A store from make_store has no buffer, hence the null check.
  if (s->elemBuffer != nullptr) MM_FREE(s->elemBuffer);
  s->elemBuffer = nullptr;
  return 0;
}

extern "C" int32_t vexa_mhype_reset(vexa_multhype_record *s, const vexa_cfg_hypotheses *g) {
  s->levelBand = g->levelBand;
  s->lowThrLimit = g->lowThrLimit;
  if (s->magic != VEXA_MULTHYPE_MAGIC) return -1;
  reset_maps(s);
  return 0;
}

extern "C" int32_t vexa_multhype_init(vexa_multhype_record *s) {
  if (s->magic != VEXA_MULTHYPE_MAGIC) return -1;
  s->nHyp = 0;
  return 0;
}

extern "C" int32_t vexa_multhype_add(vexa_multhype_record *s, int32_t level, int32_t nClasses,
                                     int32_t levelThr, int32_t splitCount, int32_t splitAux,
                                     int16_t origin, int32_t upperThr) {
  ++doubles().addCalls;
  if (s->magic != VEXA_MULTHYPE_MAGIC) return -1;
  // Merging comes before the capacity check, so a full store still collects the reason bits of a
  // level it holds.
  for (uint32_t i = 0; i < s->nHyp; ++i) {
    if (s->hyp[i].level == level) {
      s->hyp[i].origin = (int16_t)(s->hyp[i].origin | origin);
      return 0;
    }
  }
  // An eleventh level is dropped, yet the call reports success.
  if (s->nHyp > 9) return 0;
  vexa_hypothesis &h = s->hyp[s->nHyp++];
  h = vexa_hypothesis{};
  h.level = level;
  h.nClasses = nClasses;
  h.levelThr = levelThr;
  h.splitCount = splitCount;
  h.splitAux = splitAux;
  h.origin = origin;
  h.upperThr = upperThr;
  return 0;
}

extern "C" int32_t vexa_multhype_remove(vexa_multhype_record *s, uint32_t index) {
  if (s->magic != VEXA_MULTHYPE_MAGIC || index >= s->nHyp) return -1;
  // Closes the gap while keeping the order of the remaining hypotheses.
  for (uint32_t i = index; i + 1 < s->nHyp; ++i) s->hyp[i] = s->hyp[i + 1];
  --s->nHyp;
  return 0;
}

extern "C" int32_t vexa_multhype_noiseLev(void) { return doubles().noiseLevel; }
