/* Production test: stand-in until the test's register sets, captures and checks exist. The
 * communication step reports a driver failure, so an inspection ends as not executed and no
 * result bit claims a test that did not run. */
#include "afe_hal_inspect_bu21150.h"

#include "afe_hal_types.h"

extern "C" {

uint32_t afe_hal_init_inspection_data(void) { return AFE_HAL_SUCCESS; }
uint32_t afe_hal_free_inspection_data(void) { return AFE_HAL_SUCCESS; }
uint32_t afe_hal_init_inspection_data_sensor_short(void) { return AFE_HAL_SUCCESS; }
uint32_t afe_hal_free_inspection_data_sensor_short(void) { return AFE_HAL_SUCCESS; }
uint32_t afe_hal_inspect_comm(uint32_t *result) {
  if (result) *result &= ~AFE_HAL_INSPECT_ALL_PASSED;
  return AFE_HAL_ERR_DRIVER;
}
uint32_t afe_hal_inspect_get_data(void) { return AFE_HAL_ERR_DRIVER; }
uint32_t afe_hal_inspect_all(uint32_t *result) {
  if (result) *result &= ~AFE_HAL_INSPECT_ALL_PASSED;
  return AFE_HAL_ERR_DRIVER;
}
uint32_t afe_hal_inspect_get_data_sensor_short(void) { return AFE_HAL_ERR_DRIVER; }
uint32_t afe_hal_inspect_sensor_short(uint32_t *result) {
  if (result) *result &= ~AFE_HAL_INSPECT_ALL_PASSED;
  return AFE_HAL_ERR_DRIVER;
}

}  // extern "C"
