/* Placeholders for neighbours that are not built yet: the log-packet writer and the command
 * console. They are weak, so the real unit (or a test double) that defines the same
 * function takes precedence. */
#include "MMOSAL.h"
#include "orva_handle.h"
#include "orva_internal.h"

#define ORVA_PLACEHOLDER extern "C" __attribute__((weak))

namespace {
uint8_t not_built(const char *fn, const char *what) {
  MM_LOG(MM_LOG_ERROR, "%s: %s is not built yet", fn, what);
  return ORVA_FAILURE;
}
}  // namespace

ORVA_PLACEHOLDER uint8_t OrvaLog_FormPacket(OrvaHandle *, struct afe_hal_frame *, uint8_t *, uint32_t,
                                            uint16_t *pLength) {
  if (pLength) *pLength = 0;
  return not_built("OrvaLog_FormPacket", "the log-packet writer");
}

ORVA_PLACEHOLDER uint8_t Orva_HandleCommand(OrvaHandle *, int32_t *, const char *, uint32_t, const int32_t *,
                                            uint32_t, char *, uint32_t, uint32_t *, uint8_t) {
  return not_built("Orva_HandleCommand", "the command console");
}
