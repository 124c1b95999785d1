/* Device-model side of the HAL's lifecycle calls: reset, suspend, resume, exit, parameter
 * clearing, the production-test entry, the interrupt pin and the watchdog. */
#include "afe_hal_dev_reset_bu21150.h"

#include <string.h>

#include "MMOSAL.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_driver_bu21150.h"
#include "afe_hal_inspect_bu21150.h"
#include "afe_hal_noise.h"
#include "afe_hal_types.h"
#include "orva_busywait.h"

namespace {

const uint16_t kSensStart = 1;
const uint16_t kSensStop = 0;
const uint32_t kChipStatusBytes = 2;
const uint32_t kInspectStopWaitUs = 16666;
/* Explicit watchdog period: the interval is given in microseconds. */
const uint32_t kTimeoutExplicit = 2;
const uint32_t kTimeoutStartup = 1;

uint16_t requested_scan_mode() { return g_request_op_pt ? g_request_op_pt->scanMode : 0; }

/* Register accesses outside the frame path: the interrupt is closed and the frame ring
 * emptied first, so no frame scanned across the access is handed on. After a write that stops
 * sensing the interrupt stays closed: the last scan's frame belongs to the table being left,
 * and the next initialisation or resume opens the line again. */
void bracket_begin() {
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
}

uint32_t write_sens_ctrl(uint16_t value) {
  uint8_t bytes[2];
  memcpy(bytes, &value, sizeof bytes);
  bracket_begin();
  uint32_t s = afe_hal_driver_write_reg_addr(AFE_HAL_REG_SENS_CTRL, bytes, sizeof bytes, requested_scan_mode());
  if (value == kSensStart) afe_hal_driver_enable_interrupt();
  return s;
}

/* The status word is read only to let the chip settle; its value is not used. It follows a
 * stop, so the interrupt is left closed. */
uint32_t read_chip_status() {
  uint8_t word[kChipStatusBytes] = {0, 0};
  bracket_begin();
  return afe_hal_driver_read_reg_addr(AFE_HAL_REG_CHIP_STATUS, word, kChipStatusBytes);
}

bool is_mutual_type(uint16_t mode) {
  return mode == AFE_HAL_SCAN_MODE_MUTUAL || mode == AFE_HAL_SCAN_MODE_GESTURE_MUTUAL;
}

}  // namespace

extern "C" {

void afe_hal_dev_clear_param(void) {
  if (g_param) {
    afe_hal_dev_default_param(g_param);
    g_param->driverReady = 1;
  }
  g_spi_error_state = 0;

  afe_hal_dev_default_op_pt_req();

  if (g_current_reg && g_init_reg) memcpy(g_current_reg, g_init_reg, AFE_HAL_REG_IMAGE_SIZE);

  if (g_request_calc_param) {
    memset(g_request_calc_param, 0, sizeof *g_request_calc_param);
    afe_hal_dev_update_calc_param();
    if (g_current_calc_param) memcpy(g_current_calc_param, g_request_calc_param, sizeof *g_current_calc_param);
  }

  afe_hal_calc_exit();
  afe_hal_calc_init();
  afe_hal_reset_index_param();
  afe_hal_reset_noise_baseline();

  if (g_self_baseline_buf) memset(g_self_baseline_buf, 0, AFE_HAL_SELF_RX_MAP_SIZE * sizeof(uint16_t));
}

uint32_t afe_hal_dev_exit_resume(void) {
  uint32_t s = afe_hal_driver_resume();
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_resume() failed");
  return s;
}

uint32_t afe_hal_dev_reset(void) {
  uint32_t s = afe_hal_dev_sens_stop(AFE_HAL_SENS_STOP_WAIT_US);
  if (s != AFE_HAL_SUCCESS) {
    g_spi_error_state = 0;
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_sens_stop() failed");
    return s;
  }
  s = afe_hal_driver_unblock();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_unblock() failed");
    return s;
  }
  s = afe_hal_driver_unblock_release();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_unblock_release() failed");
    return s;
  }
  return read_chip_status();
}

uint32_t afe_hal_dev_suspend(void) {
  g_fs_data.fsState = AFE_HAL_FS_STATE_IDLE;
  write_sens_ctrl(kSensStop);
  /* Let the scan in progress end before the driver is suspended. */
  Orva_BusyWait(g_current_op_pt ? g_current_op_pt->scanInterval : 0);
  uint32_t s = afe_hal_driver_suspend();
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_suspend() failed");
  return s;
}

uint32_t afe_hal_dev_resume(void) {
  afe_hal_dev_param saved = *g_param;
  g_fs_data.fsState = AFE_HAL_FS_STATE_IDLE;

  afe_hal_dev_init_tshd_wid(g_write_op_pt->scanInterval);
  g_param->switchFlagSuppressed = 0;
  g_param->firstSelfBaseline = 1;
  g_param->pulseCheckSkip = 1;

  uint32_t s = afe_hal_dev_convert_op_pt(g_request_op_pt);
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_convert_op_pt() failed");
    *g_param = saved;
    return s;
  }
  /* The suspended driver has its interrupt closed; it stays so if the write fails. */
  bracket_begin();
  s = afe_hal_dev_init_reg();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_init_reg() failed");
    *g_param = saved;
    return s;
  }
  s = afe_hal_driver_resume();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_resume() failed");
    return s;
  }
  afe_hal_driver_update_frame_size(frameReadSize);
  afe_hal_driver_enable_interrupt();
  s = afe_hal_driver_set_timeout(1, g_request_op_pt->scanInterval, kTimeoutStartup);
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_set_timeout() error");
    return s;
  }
  uint16_t mode = g_request_op_pt->scanMode;
  return is_mutual_type(mode) ? afe_hal_driver_set_scan_mode(mode) : AFE_HAL_SUCCESS;
}

uint32_t afe_hal_dev_exit(void) {
  uint32_t s = afe_hal_driver_unblock();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_driver_unblock() failed");
    return s;
  }
  s = afe_hal_dev_sens_stop(AFE_HAL_SENS_STOP_WAIT_US);
  g_param->driverReady = 1;
  return s;
}

/* The result word marks only the tests that ran and passed: a step that ends the run clears
 * the bits of every test it did not complete. */
uint32_t afe_hal_dev_inspect(uint32_t *result) {
  *result = AFE_HAL_INSPECT_ALL_PASSED;
  uint32_t s = afe_hal_driver_unblock_release();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] unblock release error");
    *result = 0;
    return s;
  }

  s = afe_hal_init_inspection_data();
  if (s == AFE_HAL_SUCCESS) s = afe_hal_inspect_comm(result);
  if (s != AFE_HAL_SUCCESS) {
    afe_hal_free_inspection_data();
    *result = 0;
    return s;
  }
  s = afe_hal_inspect_get_data();
  if (s != AFE_HAL_SUCCESS) {
    afe_hal_free_inspection_data();
    *result &= AFE_HAL_INSPECT_COMM;
    return s;
  }
  s = afe_hal_inspect_all(result);
  afe_hal_free_inspection_data();
  if (s != AFE_HAL_SUCCESS) {
    *result &= ~AFE_HAL_INSPECT_SENSOR_SHORT;
    return s;
  }

  s = afe_hal_init_inspection_data_sensor_short();
  if (s == AFE_HAL_SUCCESS) s = afe_hal_inspect_get_data_sensor_short();
  if (s == AFE_HAL_SUCCESS) s = afe_hal_inspect_sensor_short(result);
  afe_hal_free_inspection_data_sensor_short();
  if (s != AFE_HAL_SUCCESS) {
    *result &= ~AFE_HAL_INSPECT_SENSOR_SHORT;
    return s;
  }

  if (write_sens_ctrl(kSensStop) != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] sens_start write error");
  Orva_BusyWait(kInspectStopWaitUs);
  return read_chip_status();
}

uint32_t afe_hal_dev_get_irq_pin_state(uint32_t *level) { return afe_hal_driver_get_irq_pin_state(level); }

uint32_t afe_hal_dev_set_irq_timeout(uint32_t milliseconds) {
  return afe_hal_driver_set_timeout(1, milliseconds * 1000u, kTimeoutExplicit);
}

uint32_t afe_hal_dev_sens_start(uint16_t mode) {
  (void)mode;
  return write_sens_ctrl(kSensStart);
}

uint32_t afe_hal_dev_sens_stop(uint32_t waitUs) {
  uint32_t s = write_sens_ctrl(kSensStop);
  Orva_BusyWait(waitUs);
  return s;
}

}  // extern "C"
