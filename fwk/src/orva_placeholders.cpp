/* Placeholders for neighbours that are not built yet: the frame loop's branches (idle
 * sub-state, ESD recovery, inspection frames, noise mitigation) and the console's production
 * test. They are weak, so the real unit (or a test double) that defines the same function
 * takes precedence. */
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

/* Without the recovery the loop fetches again; the chip driver's watchdog paces the fetches. */
ORVA_PLACEHOLDER uint8_t OrvaThread_ExecuteESDRecovery(OrvaHandle *) {
  (void)not_built("OrvaThread_ExecuteESDRecovery", "the ESD recovery");
  return ORVA_PASS_END;
}

ORVA_PLACEHOLDER uint8_t OrvaThread_ExecuteInspectionFrame(OrvaHandle *) {
  (void)not_built("OrvaThread_ExecuteInspectionFrame", "the inspection run");
  return ORVA_PASS_END;
}

/* Nothing moves the AFE to the idle scan yet; frames that do not fit the sub-state are dropped. */
ORVA_PLACEHOLDER uint8_t OrvaThread_ExecuteIdleFrame(OrvaHandle *p) {
  MM_CriticalSection_Leave(p->stateLock);
  return ORVA_PASS_END;
}
ORVA_PLACEHOLDER uint8_t OrvaThread_ExecuteUnexpectedMutualFrame(OrvaHandle *p) {
  MM_CriticalSection_Leave(p->stateLock);
  return ORVA_PASS_END;
}
ORVA_PLACEHOLDER uint8_t OrvaThread_ExecuteUnexpectedSelfFrame(OrvaHandle *p) {
  MM_CriticalSection_Leave(p->stateLock);
  return ORVA_PASS_END;
}

/* The AFE stays in the active scan, as with the idle timer off. */
ORVA_PLACEHOLDER uint8_t OrvaThread_EnterActiveIdle(OrvaHandle *) { return 0; }

/* The operating point stays as it is. */
ORVA_PLACEHOLDER uint32_t OrvaThread_ExecuteNoiseMitigation(OrvaHandle *) { return 0; }

/* The console's test commands: the production test is not built yet, so the command fails. */
ORVA_PLACEHOLDER uint8_t OrvaAfe_Inspect_Revo(OrvaHandle *, const OrvaCommandEntry *, int32_t *, const int32_t *,
                                              int32_t, char *, uint32_t, uint32_t *, uint32_t) {
  return not_built("OrvaAfe_Inspect_Revo", "the production test");
}
ORVA_PLACEHOLDER uint8_t OrvaAfe_Test(OrvaHandle *, const OrvaCommandEntry *, int32_t *, const int32_t *, int32_t,
                                      char *, uint32_t, uint32_t *, uint32_t) {
  return not_built("OrvaAfe_Test", "the AFE test");
}
