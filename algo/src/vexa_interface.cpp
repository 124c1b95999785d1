/* Library interface: the entry points that need no instance. */
#include "MMDebug.h"
#include "vexa.h"

extern "C" int32_t vexa_get_version(uint32_t *major, uint32_t *minor, uint32_t *patch) {
  if (major != nullptr) *major = VEXA_VERSION_MAJOR;
  if (minor != nullptr) *minor = VEXA_VERSION_MINOR;
  if (patch != nullptr) *patch = VEXA_VERSION_PATCH;
  return 0;
}

/* Until the context and its modules exist there is no library to create or reconfigure.
 * Weak, so the context's own unit (or a test double) takes their place. */
extern "C" __attribute__((weak)) int32_t vexa_init(vexa_config *, vexa_context **handle) {
  if (handle != nullptr) *handle = nullptr;
  MM_LOG(MM_LOG_ERROR, "%s: the library context is not built yet", "vexa_init");
  return -1;
}

extern "C" __attribute__((weak)) int32_t vexa_set_config(vexa_context *, vexa_config *) {
  MM_LOG(MM_LOG_ERROR, "%s: the library context is not built yet", "vexa_set_config");
  return -1;
}
