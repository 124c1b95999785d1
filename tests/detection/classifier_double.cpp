/*
 * Counts each vexa_gmm_process call and reports success without touching the arguments; the status
 * query answers from the shared doubles record.
 */
#include "doubles.h"
#include "vexa_gmm.h"

using detection_test::doubles;

extern "C" int32_t vexa_gmm_process(vexa_mlev_state *, vexa_gmm_internal_obj *, int32_t *,
                                    int32_t *, uint32_t, uint32_t, const vexa_cfg_mlp *) {
  ++doubles().gmmCalls;
  return 0;
}

extern "C" uint8_t vexa_gmm_procStatus(void) { return doubles().gmmStatus; }
