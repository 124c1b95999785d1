/* Stand-ins for the stroke user case until it is built: each logs and fails, so it cannot be
 * initialised and the engine answers its commands with failure. They are weak: the user
 * case's own adapter (or a test double) that defines the same function takes precedence.
 * The change that builds the user case deletes this file. */
#include "MMDebug.h"
#include "aueUcAdapters.h"

#define AUE_UC_PLACEHOLDER extern "C" __attribute__((weak))

namespace {
uint32_t not_built(const char *fn, const char *what) {
  MM_LOG(MM_LOG_ERROR, "%s: the %s user case is not built yet", fn, what);
  return 1;
}
const char kStroke[] = "stroke";
}  // namespace

/* ---- stroke user case ---- */
AUE_UC_PLACEHOLDER uint32_t strokeInit(AueConfig *, void **) { return not_built("strokeInit", kStroke); }
AUE_UC_PLACEHOLDER uint32_t strokeDeInit(void *) { return not_built("strokeDeInit", kStroke); }
AUE_UC_PLACEHOLDER uint32_t strokeGetModelSize(void *, AueModelSize *) {
  return not_built("strokeGetModelSize", kStroke);
}
AUE_UC_PLACEHOLDER uint32_t strokeSetModelBuffer(void *, const AueModelBufferInfo *) {
  return not_built("strokeSetModelBuffer", kStroke);
}
AUE_UC_PLACEHOLDER uint32_t strokeDetect(void *, const AueStrokeData *, uint32_t *) {
  return not_built("strokeDetect", kStroke);
}
AUE_UC_PLACEHOLDER uint32_t strokeSymAdd(void *, const AueStrokeTrainingData *, uint32_t *) {
  return not_built("strokeSymAdd", kStroke);
}
AUE_UC_PLACEHOLDER uint32_t strokeSymDel(void *, uint32_t) { return not_built("strokeSymDel", kStroke); }
AUE_UC_PLACEHOLDER uint32_t strokeSymEnb(void *, uint32_t) { return not_built("strokeSymEnb", kStroke); }
AUE_UC_PLACEHOLDER uint32_t strokeSymDsb(void *, uint32_t) { return not_built("strokeSymDsb", kStroke); }
AUE_UC_PLACEHOLDER uint32_t strokeSetParam(void *, AueConfig *) { return not_built("strokeSetParam", kStroke); }
AUE_UC_PLACEHOLDER uint32_t strokeGetParam(void *, AueConfig *) { return not_built("strokeGetParam", kStroke); }
/* Nothing to report on any frame. */
AUE_UC_PLACEHOLDER uint32_t strokeProc(void *, const AueStrokeRunInput *, AueStrokeEvent **ppEvent) {
  if (ppEvent) *ppEvent = nullptr;
  return 1;
}
