/* The controller's configuration entry: hands an AFE sub-packet to the HAL's configuration
 * unit. A unit of its own, so that the framework's tests can replace the controller's
 * lifecycle with doubles and still load real configuration images. */
#include "MMDebug.h"
#include "afe_hal_config.h"
#include "orva_afe_interface.h"

extern "C" uint8_t OrvaAfe_SetConfig(uint32_t id, const uint8_t *payload, uint32_t size) {
  if (id == 0 || payload == nullptr || size == 0) return 1;
  if (afe_hal_set_config(id, payload, size) != 0) {
    MM_LOG(MM_LOG_ERROR, "OrvaAfe_SetConfig(): failed!");
    return 1;
  }
  return 0;
}
