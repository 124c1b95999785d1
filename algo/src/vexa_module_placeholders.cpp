/* Stand-ins for the modules of the library that are not built yet, grouped per module. Each
 * has its module's own signature and a neutral effect: creation succeeds without state, a
 * detection or tracking stage finds nothing, a filter leaves its input alone. They are weak;
 * the change that builds a module deletes its group here. */
#include <string.h>

#include "MMMalloc.h"
#include "vexa_conditioning_modules.h"
#include "vexa_context.h"
#include "vexa_historyReport.h"
#include "vexa_runtime.h"

#define VEXA_STANDIN extern "C" __attribute__((weak))


/* ---- environment governor and frequency search: never searches ---- */
VEXA_STANDIN int32_t env_gov_create(env_gov_state **state, const vexa_config *) {
  *state = static_cast<env_gov_state *>(MM_MALLOC(sizeof(env_gov_state)));
  if (*state == nullptr) return -1;
  memset(*state, 0, sizeof(env_gov_state));
  return 0;
}
VEXA_STANDIN int32_t env_gov_reset(env_gov_state *, const vexa_config *) { return 0; }
VEXA_STANDIN int32_t env_gov_destroy(env_gov_state **state) {
  if (*state != nullptr) MM_FREE(*state);
  *state = nullptr;
  return 0;
}
VEXA_STANDIN int32_t env_gov_process(env_gov_state *, env_gov_frame_info *info,
                                     vexa_afe_request *request) {
  request->hold = 0;
  request->afe_setting_requested = 0;
  request->frame_tag = info->frameByte;
  return 0;
}
VEXA_STANDIN int32_t env_gov_force_freq_search(env_gov_state *, const char **message) {
  *message =
      "Freq search can not be triggered because freq serch is currently disabled. Enable it "
      "before trying it again.";
  return -1;
}
VEXA_STANDIN int32_t env_gov_enable(env_gov_state *, uint8_t, const char **) { return 0; }
/* The category stays where it is. */
VEXA_STANDIN uint8_t EstNoiseCategoryFromCnsl(env_gov_state *state, const vexa_config *, uint16_t,
                                              int32_t, uint32_t, uint16_t) {
  return state != nullptr ? state->category : 0;
}
