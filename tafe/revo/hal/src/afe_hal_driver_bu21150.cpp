/* Driver adapter: maps the chip driver's negative results to AFE HAL statuses. */
#include "afe_hal_driver_bu21150.h"

#include "MMOSAL.h"
#include "afe_hal_types.h"
#include "bu21150_driver.h"
#include "orva_busywait.h"

namespace {

// Byte addresses of the two register blocks; the general and dynamic wrappers below differ only in
// which of them they pass.
const uint32_t kGeneralBlock = 0x000;
const uint32_t kDynamicBlock = 0x200;

// Here any non-zero driver result counts as an error, while check() lets positive results through.
// The request's last member, the scan mode, is 0 for reads.
uint32_t read_reg(uint32_t address, uint8_t *buffer, uint32_t length) {
  bu21150_spi_req req = {address, buffer, length, 0};
  if (bu21150_spi_read(&req) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] bu21150_spi_read() failed");
    return AFE_HAL_ERR_DRIVER;
  }
  return AFE_HAL_SUCCESS;
}

// scanMode travels with the request to the driver; length is in bytes, not in registers.
uint32_t write_reg(uint32_t address, const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  /* The write copies the payload into the staging buffer; the caller's bytes stay untouched. */
  bu21150_spi_req req = {address, const_cast<uint8_t *>(buffer), length, scanMode};
  if (bu21150_spi_write(&req) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] bu21150_spi_write() failed");
    return AFE_HAL_ERR_DRIVER;
  }
  return AFE_HAL_SUCCESS;
}

// Only a negative result is a failure, so a positive one also becomes AFE_HAL_SUCCESS. The text is
// printed through "%s", so a percent sign in it would not be read as a format.
uint32_t check(int32_t r, const char *text) {
  if (r < 0) {
    MM_LOG(MM_LOG_ERROR, "%s", text);
    return AFE_HAL_ERR_DRIVER;
  }
  return AFE_HAL_SUCCESS;
}

}  // namespace

extern "C" {

// Handed to the driver by afe_hal_driver_open, so it has to be set before that call; until then
// the size passed is 0.
uint32_t g_frame_size_active_revo = 0;

uint32_t afe_hal_driver_open(void) {
  return check(bu21150_open(g_frame_size_active_revo), "[ZizozURO] bu21150_open() failed");
}

uint32_t afe_hal_driver_init(void) { return check(bu21150_init(), "[ZizozURO] bu21150_init() failed"); }

// Fault and timeout are tested before the general negative case so that they keep statuses of
// their own. The timestamp is optional and is written only on success.
uint32_t afe_hal_driver_read_frame(uint8_t *destination, uint16_t size, uint64_t *timestamp) {
  bu21150_frame_req req = {destination, size, 0, 0, 0};
  int32_t r = bu21150_get_frame(&req);
  if (r == BU21150_RESULT_FAULT) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO, AFE_SPI_Thread] bu21150_get_frame_data() fault");
    return AFE_HAL_ERR_RESOURCE;
  }
  if (r == BU21150_RESULT_TIMEOUT) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO, AFE_SPI_Thread] bu21150_get_frame_data() timeout");
    return AFE_HAL_ERR_TIMEOUT;
  }
  if (r < 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO, AFE_SPI_Thread] bu21150_get_frame() failed (possibly due to SUSPEND)");
    return AFE_HAL_ERR_DRIVER;
  }
  if (timestamp) *timestamp = req.timestamp;
  return AFE_HAL_SUCCESS;
}

// Callers give the interval in microseconds: afe_hal_dev_set_irq_timeout turns 20 ms into 20000.
uint32_t afe_hal_driver_set_timeout(uint32_t enable, uint32_t interval, uint32_t mode) {
  bu21150_timeout_req req = {enable, interval, mode};
  return check(bu21150_set_timeout(&req), "[ZizozURO] bu21150_set_timeout() failed");
}

uint32_t afe_hal_driver_set_scan_mode(uint16_t mode) {
  return check(bu21150_set_scan_mode(mode), "[ZizozURO] afe_hal_driver_set_scan_mode() failed");
}

// Forces a blocked frame wait to end. afe_hal_dev_reset follows it with the release below, while
// afe_hal_dev_exit does not.
uint32_t afe_hal_driver_unblock(void) {
  return check(bu21150_force_unblock(), "[ZizozURO] bu21150_force_unblock() failed");
}

uint32_t afe_hal_driver_unblock_release(void) {
  return check(bu21150_force_unblock_release(), "[ZizozURO] bu21150_force_unblock_release() failed");
}

uint32_t afe_hal_driver_suspend(void) { return check(bu21150_suspend(), "[ZizozURO] bu21150_suspend() failed"); }

uint32_t afe_hal_driver_resume(void) { return check(bu21150_resume(), "[ZizozURO] bu21150_resume() failed"); }

// Release comes before close; if it fails, the close is not attempted.
uint32_t afe_hal_driver_close(void) {
  if (bu21150_release() < 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] bu21150_release() failed");
    return AFE_HAL_ERR_DRIVER;
  }
  return check(bu21150_close(), "[ZizozURO] bu21150_close() failed");
}

// The status is fixed, since no result is taken from the driver call; the same holds for disabling
// the interrupt and resetting the ring.
uint32_t afe_hal_driver_enable_interrupt(void) {
  bu21150_irq_enable();
  return AFE_HAL_SUCCESS;
}

uint32_t afe_hal_driver_disable_interrupt(void) {
  bu21150_irq_disable();
  return AFE_HAL_SUCCESS;
}

/* A size the ring cannot hold is refused rather than read past a slot. */
uint32_t afe_hal_driver_update_frame_size(uint16_t size) {
  return check(bu21150_update_frame_size(size), "[ZizozURO] bu21150_update_frame_size() failed");
}

// Callers close the interrupt first, because a frame arriving during the reset could land in the
// ring again before the register access.
uint32_t afe_hal_driver_reset_buffer_index(void) {
  bu21150_reset_buffer_index();
  return AFE_HAL_SUCCESS;
}

uint32_t afe_hal_driver_get_irq_pin_state(uint32_t *level) {
  if (bu21150_irq_state(level) != 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] bu21150_irq_state() failed");
    return AFE_HAL_ERR_DRIVER;
  }
  return AFE_HAL_SUCCESS;
}

// Waits after the call so that the level can take effect: 1000 us when value is 1, 10 us for other
// values. A failed call returns without waiting.
uint32_t afe_hal_driver_reset(uint32_t value) {
  if (bu21150_reset(value) < 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] bu21150_reset() failed");
    return AFE_HAL_ERR_DRIVER;
  }
  Orva_BusyWait(value == 1 ? 1000u : 10u);
  return AFE_HAL_SUCCESS;
}

// Length is in bytes from address 0x000. The dynamic block starts 0x200 bytes further on, so a
// general access has to stay below that length.
uint32_t afe_hal_driver_read_reg_general(uint8_t *buffer, uint32_t length) {
  return read_reg(kGeneralBlock, buffer, length);
}

uint32_t afe_hal_driver_read_reg_dynamic(uint8_t *buffer, uint32_t length) {
  return read_reg(kDynamicBlock, buffer, length);
}

// For accesses that start inside a block, such as the baseline registers or a single control word.
uint32_t afe_hal_driver_read_reg_addr(uint32_t address, uint8_t *buffer, uint32_t length) {
  return read_reg(address, buffer, length);
}

uint32_t afe_hal_driver_write_reg_general(const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  return write_reg(kGeneralBlock, buffer, length, scanMode);
}

uint32_t afe_hal_driver_write_reg_dynamic(const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  return write_reg(kDynamicBlock, buffer, length, scanMode);
}

uint32_t afe_hal_driver_write_reg_addr(uint32_t address, const uint8_t *buffer, uint32_t length,
                                       uint16_t scanMode) {
  return write_reg(address, buffer, length, scanMode);
}

}  // extern "C"
