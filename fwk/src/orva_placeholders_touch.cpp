/* Placeholders for the touch platform driver client while it is not part of the build: the
 * micro-image votes fail as a failed driver invocation would. */
#include "MMOSAL.h"
#include "orva_internal.h"

#define ORVA_PLACEHOLDER extern "C" __attribute__((weak))

ORVA_PLACEHOLDER uint32_t touch_ardo_open_uimage(void) {
  MM_LOG(MM_LOG_ERROR, "touch_ardo_open_uimage: the touch platform driver client is not built yet");
  return 4;
}
ORVA_PLACEHOLDER uint32_t touch_vote_uimage_enter(void) {
  MM_LOG(MM_LOG_ERROR, "touch_vote_uimage_enter: the touch platform driver client is not built yet");
  return 4;
}
ORVA_PLACEHOLDER uint32_t touch_vote_uimage_exit(void) {
  MM_LOG(MM_LOG_ERROR, "touch_vote_uimage_exit: the touch platform driver client is not built yet");
  return 4;
}
