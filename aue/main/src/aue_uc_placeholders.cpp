/* Stand-ins for the hand-biometric user case until it is built: each logs and fails, so the
 * user case cannot be initialised and the engine answers its commands with failure. They are
 * weak: the user case's own adapter (or a test double) that defines the same function takes
 * precedence. The change that builds the user case deletes this file. */
#include "MMDebug.h"
#include "aueUcAdapters.h"

#define AUE_UC_PLACEHOLDER extern "C" __attribute__((weak))

namespace {
uint32_t not_built(const char *fn, const char *what) {
  MM_LOG(MM_LOG_ERROR, "%s: the %s user case is not built yet", fn, what);
  return 1;
}
const char kHandBio[] = "hand-biometric";
}  // namespace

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
