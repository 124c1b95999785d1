/* Placeholders for neighbours that are not built yet: the algorithm adapter, the frame-loop
 * pass, the log-packet writer and the command console. Each logs and fails its call. They are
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

ORVA_PLACEHOLDER uint8_t OrvaAlgo_Init(OrvaHandle *) { return not_built("OrvaAlgo_Init", "the algorithm adapter"); }
ORVA_PLACEHOLDER uint8_t OrvaAlgo_DeInit(OrvaHandle *) {
  return not_built("OrvaAlgo_DeInit", "the algorithm adapter");
}
ORVA_PLACEHOLDER uint8_t OrvaAlgo_Reset(OrvaHandle *) { return not_built("OrvaAlgo_Reset", "the algorithm adapter"); }
ORVA_PLACEHOLDER uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *) {
  (void)not_built("OrvaAlgo_GetVisualizationPktSize", "the algorithm adapter");
  return 0;
}
ORVA_PLACEHOLDER uint8_t OrvaAlgo_SetLogMask(OrvaHandle *, uint32_t) {
  return not_built("OrvaAlgo_SetLogMask", "the algorithm adapter");
}

/* Without the frame-loop pass the loop stops at its first job. */
ORVA_PLACEHOLDER uint8_t OrvaThread_ExecuteGetFrame(OrvaHandle *) {
  return not_built("OrvaThread_ExecuteGetFrame", "the frame loop");
}

ORVA_PLACEHOLDER uint8_t OrvaLog_FormPacket(OrvaHandle *, struct afe_hal_frame *, uint8_t *, uint32_t,
                                            uint16_t *pLength) {
  if (pLength) *pLength = 0;
  return not_built("OrvaLog_FormPacket", "the log-packet writer");
}

/* The console's test commands: the production test is not built yet, so the command fails. */
ORVA_PLACEHOLDER uint8_t OrvaAfe_Inspect_Revo(OrvaHandle *, const OrvaCommandEntry *, int32_t *, const int32_t *,
                                              int32_t, char *, uint32_t, uint32_t *, uint32_t) {
  return not_built("OrvaAfe_Inspect_Revo", "the production test");
}
ORVA_PLACEHOLDER uint8_t OrvaAfe_Test(OrvaHandle *, const OrvaCommandEntry *, int32_t *, const int32_t *, int32_t,
                                      char *, uint32_t, uint32_t *, uint32_t) {
  return not_built("OrvaAfe_Test", "the AFE test");
}
