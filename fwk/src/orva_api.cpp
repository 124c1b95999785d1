#include "orva_api.h"

extern "C" uint8_t Orva_GetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch) {
  if (major) *major = 5;
  if (minor) *minor = 0;
  if (patch) *patch = 12;
  return ORVA_SUCCESS;
}
