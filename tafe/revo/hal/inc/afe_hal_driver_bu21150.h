/* Driver adapter: the AFE HAL's one way to the BU21150 chip driver. Each function returns an
 * afe_hal_status (0 success, 3 driver failure or suspended, 5 watchdog timeout, 8 fault) and
 * logs its failures. */
#ifndef AFE_HAL_DRIVER_BU21150_H
#define AFE_HAL_DRIVER_BU21150_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Active frame size of the device model, read when the driver opens. */
extern uint32_t g_frame_size_active_revo;

uint32_t afe_hal_driver_open(void);
uint32_t afe_hal_driver_init(void);
/* Blocks for the next frame; copies at most size bytes into destination. */
uint32_t afe_hal_driver_read_frame(uint8_t *destination, uint16_t size, uint64_t *timestamp);
uint32_t afe_hal_driver_set_timeout(uint32_t enable, uint32_t interval, uint32_t mode);
uint32_t afe_hal_driver_set_scan_mode(uint16_t mode);
uint32_t afe_hal_driver_unblock(void);
uint32_t afe_hal_driver_unblock_release(void);
uint32_t afe_hal_driver_suspend(void);
uint32_t afe_hal_driver_resume(void);
uint32_t afe_hal_driver_close(void);
uint32_t afe_hal_driver_enable_interrupt(void);
uint32_t afe_hal_driver_disable_interrupt(void);
uint32_t afe_hal_driver_update_frame_size(uint16_t size);
uint32_t afe_hal_driver_reset_buffer_index(void);
uint32_t afe_hal_driver_get_irq_pin_state(uint32_t *level);
uint32_t afe_hal_driver_reset(uint32_t value);

uint32_t afe_hal_driver_read_reg_general(uint8_t *buffer, uint32_t length);
uint32_t afe_hal_driver_read_reg_dynamic(uint8_t *buffer, uint32_t length);
uint32_t afe_hal_driver_read_reg_addr(uint32_t address, uint8_t *buffer, uint32_t length);
uint32_t afe_hal_driver_write_reg_general(const uint8_t *buffer, uint32_t length, uint16_t scanMode);
uint32_t afe_hal_driver_write_reg_dynamic(const uint8_t *buffer, uint32_t length, uint16_t scanMode);
uint32_t afe_hal_driver_write_reg_addr(uint32_t address, const uint8_t *buffer, uint32_t length,
                                       uint16_t scanMode);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DRIVER_BU21150_H */
