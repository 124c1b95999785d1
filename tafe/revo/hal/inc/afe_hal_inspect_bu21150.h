/* Production test of the panel: the steps the device model's inspection runs in order. Each
 * returns an afe_hal_status; the result word keeps one pass bit per test. */
#ifndef AFE_HAL_INSPECT_BU21150_H
#define AFE_HAL_INSPECT_BU21150_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pass bits of the inspection result word. */
#define AFE_HAL_INSPECT_COMM 0x01u
#define AFE_HAL_INSPECT_SENSOR_SHORT 0x02u
#define AFE_HAL_INSPECT_RAW_DATA 0x04u
#define AFE_HAL_INSPECT_NOISE 0x08u
#define AFE_HAL_INSPECT_SENSOR_SPEED 0x10u
#define AFE_HAL_INSPECT_DIFF_RAW_DATA 0x20u
#define AFE_HAL_INSPECT_ALL_PASSED 0x3Fu

uint32_t afe_hal_init_inspection_data(void);
uint32_t afe_hal_free_inspection_data(void);
uint32_t afe_hal_init_inspection_data_sensor_short(void);
uint32_t afe_hal_free_inspection_data_sensor_short(void);
uint32_t afe_hal_inspect_comm(uint32_t *result);
uint32_t afe_hal_inspect_get_data(void);
uint32_t afe_hal_inspect_all(uint32_t *result);
uint32_t afe_hal_inspect_get_data_sensor_short(void);
uint32_t afe_hal_inspect_sensor_short(uint32_t *result);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_INSPECT_BU21150_H */
