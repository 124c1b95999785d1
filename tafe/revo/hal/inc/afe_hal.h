/* AFE HAL interface: the one way of the AFE controller to the AFE hardware layer. Keeps the
 * AFE's state machine (CLOSED, OPENED, NORMAL, STANDBY), refuses what the state does not allow
 * and serialises the device-changing operations under one recursive lock. Every operation
 * returns an afe_hal_status (afe_hal_types.h). */
#ifndef AFE_HAL_H
#define AFE_HAL_H

#include <stdint.h>

#include "MMCriticalSection.h"
#include "afe_hal_types.h"

#ifdef __cplusplus
extern "C" {
#endif

struct afe_hal_frame;
struct afe_hal_info;
struct afe_hal_hw_cap;
struct afe_hal_op_pt;

/* Values of g_afe_state. */
typedef enum afe_hal_state {
  CLOSED = AFE_HAL_STATE_CLOSED,
  OPENED = AFE_HAL_STATE_OPENED,
  NORMAL = AFE_HAL_STATE_NORMAL,
  STANDBY = AFE_HAL_STATE_STANDBY
} afe_hal_state;

/* Byte size of a frame image buffer, as afe_hal_get_buffer_size answers. */
#define AFE_HAL_FRAME_BUFFER_SIZE 2536u

/* Module state. g_afe_state is read without the lock and written after the device call. */
extern uint8_t g_afe_state;
/* 1 while the production-test mode is on; changed under g_mutex. */
extern uint8_t g_test_mode;
/* The HAL lock, recursive; exists from afe_hal_open to afe_hal_close. The frame path takes it
 * after its blocking read for its decoding and register writes. */
extern MM_CriticalSection g_mutex;
/* Console buffer of the production test: set when the test mode is switched on. */
extern char *g_Calyx_console_out;
extern uint32_t g_Calyx_console_out_size;
extern uint32_t *g_Calyx_console_used;

uint32_t afe_hal_open(void);
uint32_t afe_hal_close(void);
uint32_t afe_hal_init(void);
uint32_t afe_hal_exit(void);
uint32_t afe_hal_reset(void);
uint32_t afe_hal_suspend(void);
uint32_t afe_hal_resume(void);
uint32_t afe_hal_set_param(uint32_t id, uint32_t value);
/* The status afe_hal_set_param would return for the value, without storing it: a caller
 * that sets several parameters checks them all first, so a refused set is never half done. */
uint32_t afe_hal_check_param(uint32_t id, uint32_t value);
uint32_t afe_hal_get_param(uint32_t id, uint32_t *value);
uint32_t afe_hal_update_params(void);
uint32_t afe_hal_start_freq_shift(uint16_t *request);
/* Blocks without the lock until the device model delivers a decoded frame. */
uint32_t afe_hal_get_frame(struct afe_hal_frame *frame);
uint32_t afe_hal_inspect(uint32_t *result);
/* a0, a2 and a3 are the console command's argument words; they are not read. */
uint32_t afe_hal_test(uint32_t a0, uint32_t enable, uint32_t a2, uint32_t a3, char *buffer, uint32_t size,
                      uint32_t *used);
uint32_t afe_hal_get_info(struct afe_hal_info *out);
uint32_t afe_hal_get_hw_cap(struct afe_hal_hw_cap *out);
/* Copies the whole table (numOpPts entries). */
uint32_t afe_hal_get_op_pts(struct afe_hal_op_pt *out);
uint32_t afe_hal_get_buffer_size(uint16_t *size);
uint32_t afe_hal_get_irq_state(uint32_t *level);
uint32_t afe_hal_set_irq_timeout(uint32_t milliseconds);
/* Offered for other controller families; no effect on this AFE. */
uint32_t afe_hal_MaxQ_fw_download(void);
uint32_t afe_hal_getdataforaue(void);
void afe_hal_set_ttw(void);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_H */
