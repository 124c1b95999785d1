#include "detection_doubles.h"

#include <cstring>

#include "vexa_gmm.h"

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

using detection_test::doubles;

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
  for (uint32_t i = 0; i < s->nHyp; ++i) {
    if (s->hyp[i].level == level) {
      s->hyp[i].origin = (int16_t)(s->hyp[i].origin | origin);
      return 0;
    }
  }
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
  for (uint32_t i = index; i + 1 < s->nHyp; ++i) s->hyp[i] = s->hyp[i + 1];
  --s->nHyp;
  return 0;
}

extern "C" int32_t vexa_multhype_noiseLev(void) { return doubles().noiseLevel; }

extern "C" int32_t vexa_gmm_process(vexa_mlev_state *, vexa_gmm_internal_obj *, int32_t *,
                                    int32_t *, uint32_t, uint32_t, const vexa_cfg_mlp *) {
  ++doubles().gmmCalls;
  return 0;
}

extern "C" uint8_t vexa_gmm_procStatus(void) { return doubles().gmmStatus; }
