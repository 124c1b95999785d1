/* Placeholders for neighbours that are not built yet: the console's production test. They are
 * weak, so the real unit (or a test double) that defines the same function takes precedence. */
#include "MMOSAL.h"
#include "orva_commands.h"
#include "orva_handle.h"
#include "orva_internal.h"

#define ORVA_PLACEHOLDER extern "C" __attribute__((weak))

namespace {
uint8_t not_built(const char *fn, const char *what) {
  MM_LOG(MM_LOG_ERROR, "%s: %s is not built yet", fn, what);
  return ORVA_FAILURE;
}
}  // namespace

/* The console's test commands: the production test is not built yet, so the command fails. */
ORVA_PLACEHOLDER uint8_t OrvaAfe_Inspect_Revo(OrvaHandle *, const OrvaCommandEntry *, int32_t *, const int32_t *,
                                              int32_t, char *, uint32_t, uint32_t *, uint32_t) {
  return not_built("OrvaAfe_Inspect_Revo", "the production test");
}
ORVA_PLACEHOLDER uint8_t OrvaAfe_Test(OrvaHandle *, const OrvaCommandEntry *, int32_t *, const int32_t *, int32_t,
                                      char *, uint32_t, uint32_t *, uint32_t) {
  return not_built("OrvaAfe_Test", "the AFE test");
}
