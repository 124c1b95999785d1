/* Stand-ins for the two user cases until they are built: each logs and fails, so neither
 * user case can be initialised and the engine answers their commands with failure. They are
 * weak: the user case's own adapter (or a test double) that defines the same function takes
 * precedence. The change that builds a user case deletes its part of this file. */
#include "MMDebug.h"
#include "aueUcAdapters.h"

#define AUE_UC_PLACEHOLDER extern "C" __attribute__((weak))

namespace {
uint32_t not_built(const char *fn, const char *what) {
  MM_LOG(MM_LOG_ERROR, "%s: the %s user case is not built yet", fn, what);
  return 1;
}
const char kStroke[] = "stroke";
const char kHandBio[] = "hand-biometric";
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

/* ---- hand-biometric user case ---- */
AUE_UC_PLACEHOLDER uint32_t hbInit(AueConfig *, void **) { return not_built("hbInit", kHandBio); }
AUE_UC_PLACEHOLDER uint32_t hbDeInit(void *) { return not_built("hbDeInit", kHandBio); }
AUE_UC_PLACEHOLDER uint32_t hbGetModelSize(void *, AueModelSize *) { return not_built("hbGetModelSize", kHandBio); }
AUE_UC_PLACEHOLDER uint32_t hbSetModelBuffer(void *, const AueModelBufferInfo *) {
  return not_built("hbSetModelBuffer", kHandBio);
}
AUE_UC_PLACEHOLDER uint32_t hbSetParam(void *, AueConfig *) { return not_built("hbSetParam", kHandBio); }
AUE_UC_PLACEHOLDER uint32_t hbTrngReset(void *) { return not_built("hbTrngReset", kHandBio); }
AUE_UC_PLACEHOLDER uint32_t hbTrngCancel(void *) { return not_built("hbTrngCancel", kHandBio); }
/* More frames are needed, on every frame. */
AUE_UC_PLACEHOLDER uint32_t hbProc(void *, const AueHbRunInput *, AueHandBioEvent **ppEvent) {
  if (ppEvent) *ppEvent = nullptr;
  return 3;
}
AUE_UC_PLACEHOLDER uint32_t hbTrng(void *, const AueHbRunInput *, AueHandBioEvent **ppEvent) {
  if (ppEvent) *ppEvent = nullptr;
  return 3;
}
