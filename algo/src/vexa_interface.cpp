/* Library interface: the entry points that need no instance. */
#include "vexa.h"

extern "C" int32_t vexa_get_version(uint32_t *major, uint32_t *minor, uint32_t *patch) {
  if (major != nullptr) *major = VEXA_VERSION_MAJOR;
  if (minor != nullptr) *minor = VEXA_VERSION_MINOR;
  if (patch != nullptr) *patch = VEXA_VERSION_PATCH;
  return 0;
}
