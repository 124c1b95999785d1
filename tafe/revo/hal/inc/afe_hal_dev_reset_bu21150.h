/* Device-model operations behind the HAL's lifecycle calls: parameter clearing, reset,
 * suspend, resume, exit, the production-test entry, the interrupt pin and the watchdog.
 * Each runs under the HAL lock and returns an afe_hal_status. */
#ifndef AFE_HAL_DEV_RESET_BU21150_H
#define AFE_HAL_DEV_RESET_BU21150_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Wait after sensing stops before the chip is touched again. */
#define AFE_HAL_SENS_STOP_WAIT_US 33333u

/* The device model back to its creation values, except identity, capability, operating-point
 * table and panel revision; the next initialisation only re-arms the driver. */
void afe_hal_dev_clear_param(void);
/* Resumes the driver that a suspension left, before an exit or reset from STANDBY. */
uint32_t afe_hal_dev_exit_resume(void);
uint32_t afe_hal_dev_reset(void);
uint32_t afe_hal_dev_suspend(void);
uint32_t afe_hal_dev_resume(void);
uint32_t afe_hal_dev_exit(void);
/* The production test; result receives the pass bits (63 all passed). */
uint32_t afe_hal_dev_inspect(uint32_t *result);
uint32_t afe_hal_dev_get_irq_pin_state(uint32_t *level);
uint32_t afe_hal_dev_set_irq_timeout(uint32_t milliseconds);
uint32_t afe_hal_dev_sens_start(uint16_t mode);
uint32_t afe_hal_dev_sens_stop(uint32_t waitUs);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DEV_RESET_BU21150_H */
