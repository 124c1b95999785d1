/* AFE HAL interface: state checks, the HAL lock and the hand-over to the device model. */
#include "afe_hal.h"

#include <string.h>

#include "MMOSAL.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_frame.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_dev_reset_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_postprocess.h"
#include "afe_hal_types.h"

namespace {

/* The frame thread reads the state while a client call changes it. */
uint8_t state() { return __atomic_load_n(&g_afe_state, __ATOMIC_SEQ_CST); }
// Between open and close the state changes only while g_mutex is held, so a call that reads it
// under the lock sees a finished transition.
void set_state(uint8_t s) { __atomic_store_n(&g_afe_state, s, __ATOMIC_SEQ_CST); }

bool in(uint8_t s, uint8_t a, uint8_t b) { return s == a || s == b; }
bool in(uint8_t s, uint8_t a, uint8_t b, uint8_t c) { return s == a || s == b || s == c; }

/* A locked device-model call whose success moves the state. The state is written before the
 * lock is left, so a frame fetch that takes the lock next sees it. */
uint32_t locked_transition(uint32_t (*call)(void), uint8_t next, const char *failText) {
  // Declared outside the block so that the lock is already released when the result is logged and
  // returned.
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = call();
    // A failed call leaves the state as it was, so the same transition can be asked for again.
    if (s == AFE_HAL_SUCCESS) set_state(next);
  }
  // failText is used as the format string and must hold exactly one %d for the status.
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, failText, static_cast<int>(s));
  return s;
}

/* The console buffer is the command's, lent for one run. */
void drop_console() {
  // The three values are cleared as a set, and both callers hold g_mutex, so a pointer is never
  // left beside a stale size or counter.
  g_Calyx_console_out = nullptr;
  g_Calyx_console_out_size = 0;
  g_Calyx_console_used = nullptr;
}

}  // namespace

extern "C" {

uint8_t g_afe_state = CLOSED;
uint8_t g_test_mode = 0;
// Exists from a successful afe_hal_open until afe_hal_close and is null otherwise. Each call that
// locks it therefore checks the state first.
MM_CriticalSection g_mutex = nullptr;
char *g_Calyx_console_out = nullptr;
uint32_t g_Calyx_console_out_size = 0;
uint32_t *g_Calyx_console_used = nullptr;

// Brings up parameters, driver, post-processing and mutex in that order and moves the state last,
// so a call that passes its state check finds the mutex in place. The first failing step ends the
// sequence with the state still CLOSED.
uint32_t afe_hal_open(void) {
  if (state() != CLOSED) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_open() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s = afe_hal_dev_init_param();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_init_param() failed, status:%d", static_cast<int>(s));
    return s;
  }
  s = afe_hal_dev_open();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_open() failed, status:%d", static_cast<int>(s));
    return s;
  }
  s = afe_hal_dev_postprocess_open();
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_postprocess_open() failed, status:%d", static_cast<int>(s));
    return s;
  }
  if (MM_CriticalSection_Create(&g_mutex) != 0) {
    g_mutex = nullptr;
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] Cannot create g_mutex");
    return AFE_HAL_ERR_RESOURCE;
  }
  set_state(OPENED);
  return AFE_HAL_SUCCESS;
}

// Takes OPENED or NORMAL only. From STANDBY the caller has to use afe_hal_resume, afe_hal_exit or
// afe_hal_reset first.
uint32_t afe_hal_close(void) {
  if (!in(state(), OPENED, NORMAL)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_close() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s = afe_hal_dev_close();
  if (s != AFE_HAL_SUCCESS) {
    /* The model's records are freed even when the driver's close fails: an open HAL without
     * them would hand out freed memory, so the close is completed and its failure reported. */
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_close() failed");
  } else {
    s = afe_hal_dev_postprocess_close();
    if (s != AFE_HAL_SUCCESS) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_postprocess_close() failed, status:%d", static_cast<int>(s));
      return s;
    }
  }
  if (MM_CriticalSection_Release(g_mutex) != 0) MM_LOG(MM_LOG_ERROR, "[ZizozURO] Cannot destroy g_mutex");
  g_mutex = nullptr;
  // s may still hold a driver close failure here, so an error from this call can come with the HAL
  // already CLOSED. A failed post-processing close has returned earlier, with the state and the
  // mutex kept.
  set_state(CLOSED);
  return s;
}

// Moves OPENED to NORMAL, the state afe_hal_get_frame needs. A HAL already in NORMAL is refused
// and has to go through afe_hal_exit or afe_hal_reset before it can be initialised again.
uint32_t afe_hal_init(void) {
  if (state() != OPENED) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_init");
    return AFE_HAL_ERR_STATE;
  }
  return locked_transition(afe_hal_dev_init_settings, NORMAL,
                           "[ZizozURO] afe_hal_dev_init_settings() failed, status:%d");
}

// Goes back to OPENED but keeps g_mutex, so afe_hal_init can follow without a new afe_hal_open.
uint32_t afe_hal_exit(void) {
  uint8_t from = state();
  if (!in(from, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_exit() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s = AFE_HAL_SUCCESS;
  {
    MM_ScopedLock lock(g_mutex);
    /* A suspended driver delivers nothing after the next initialisation, which only re-arms it. */
    if (from == STANDBY) s = afe_hal_dev_exit_resume();
    // s chains the steps: a failed resume skips the exit and leaves the state at STANDBY.
    if (s == AFE_HAL_SUCCESS) s = afe_hal_dev_exit();
    if (s == AFE_HAL_SUCCESS) set_state(OPENED);
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_exit() failed, status:%d", static_cast<int>(s));
  return s;
}

// Ends in OPENED whichever of the three states it started from, so afe_hal_init has to follow
// before frames can be fetched again.
uint32_t afe_hal_reset(void) {
  uint8_t from = state();
  if (!in(from, OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_reset() state error");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s = AFE_HAL_SUCCESS;
  {
    MM_ScopedLock lock(g_mutex);
    if (in(from, NORMAL, STANDBY)) afe_hal_dev_clear_param();
    if (from == STANDBY) s = afe_hal_dev_exit_resume();
    if (s == AFE_HAL_SUCCESS) s = afe_hal_dev_reset();
    if (s == AFE_HAL_SUCCESS) set_state(OPENED);
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_reset() driver init error, status:%d", static_cast<int>(s));
  return s;
}

// Takes g_mutex, which afe_hal_get_frame does not hold while it waits, so a suspension can run in
// the middle of a pending fetch.
uint32_t afe_hal_suspend(void) {
  if (state() != NORMAL) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_suspend() failed");
    return AFE_HAL_ERR_STATE;
  }
  return locked_transition(afe_hal_dev_suspend, STANDBY, "[ZizozURO] afe_hal_dev_suspend() failed, status:%d");
}

uint32_t afe_hal_resume(void) {
  // Read once, so that the value in the log is the one the test refused.
  uint8_t from = state();
  if (from != STANDBY) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_resume() failed: State = %d", static_cast<int>(from));
    return AFE_HAL_ERR_STATE;
  }
  return locked_transition(afe_hal_dev_resume, NORMAL, "[ZizozURO] afe_hal_dev_resume() failed, status:%d");
}

uint32_t afe_hal_set_param(uint32_t id, uint32_t value) {
  if (!in(state(), OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_set_param() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = afe_hal_dev_set_param(id, value);
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_set_param() failed, status:%d", static_cast<int>(s));
  return s;
}

uint32_t afe_hal_check_param(uint32_t id, uint32_t value) {
  if (!in(state(), OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_check_param() failed");
    return AFE_HAL_ERR_STATE;
  }
  MM_ScopedLock lock(g_mutex);
  return afe_hal_dev_check_param(id, value);
}

uint32_t afe_hal_get_param(uint32_t id, uint32_t *value) {
  // The pointer is tested before the state, so a null value gives AFE_HAL_ERR_INVALID_PARAM even
  // on a closed HAL. afe_hal_get_frame tests in the opposite order and answers AFE_HAL_ERR_STATE
  // there.
  if (!value) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_param() received NULL pointer");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  uint8_t now = state();
  if (!in(now, OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_param() failed");
    return AFE_HAL_ERR_STATE;
  }
  // Hands on the state value that passed the check instead of reading it a second time, when it
  // might have changed.
  uint32_t s = afe_hal_dev_get_param(id, value, now);
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_get_param() failed, status:%d", static_cast<int>(s));
  return s;
}

uint32_t afe_hal_update_params(void) {
  if (state() != NORMAL) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_update_params() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = afe_hal_dev_update_settings();
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_update_params() failed, status:%d", static_cast<int>(s));
  return s;
}

uint32_t afe_hal_start_freq_shift(uint16_t *request) {
  if (!request) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] parameter error");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  if (state() != NORMAL) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] state error");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = afe_hal_dev_start_freq_shift(request);
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_start_freq_shift error, status:%d", static_cast<int>(s));
  return s;
}

// Needs NORMAL on entry and looks at the state again at the end, because a suspension may come in
// between. In that case the frame has been filled and adjusted, yet the call returns
// AFE_HAL_ERR_DRIVER, so the caller must go by the status and not by the contents.
uint32_t afe_hal_get_frame(struct afe_hal_frame *frame) {
  uint8_t now = state();
  if (now != NORMAL) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] AFE is in state %d (not NORMAL state)", static_cast<int>(now));
    return AFE_HAL_ERR_STATE;
  }
  if (!frame) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_frame() received NULL pointer");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  /* The wait runs without the lock; the device model takes it once the frame is read. */
  uint32_t s = afe_hal_dev_get_frame(frame);
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_get_frame() failed, status:%d", static_cast<int>(s));
    return s;
  }
  // Set under the lock but acted on after it, so that the log call does not hold up other callers.
  bool suspended;
  {
    MM_ScopedLock lock(g_mutex);
    // The lock keeps afe_hal_test from switching the mode between this test and the mark in the
    // frame.
    if (g_test_mode == 1) {
      frame->testMode = AFE_HAL_FRAME_TEST_MODE_ON;
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_get_frame() detected test data");
    } else {
      frame->testMode = AFE_HAL_FRAME_TEST_MODE_OFF;
    }
    afe_hal_dev_invert_frame(frame);
    afe_hal_dev_set_gains(frame);
    /* A suspension that ran while the frame was awaited ends the fetch as a suspended read, so
     * the caller stops fetching instead of retrying at once. */
    suspended = state() == STANDBY;
  }
  if (suspended) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] AFE is in STANDBY state");
    return AFE_HAL_ERR_DRIVER;
  }
  return AFE_HAL_SUCCESS;
}

// Runs in OPENED, while afe_hal_test switches the mode on in NORMAL only. A test run therefore
// goes afe_hal_test, then afe_hal_exit or afe_hal_reset, then this call, and afe_hal_init before
// frames are fetched again.
uint32_t afe_hal_inspect(uint32_t *result) {
  if (state() != OPENED) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_inspect() failed");
    return AFE_HAL_ERR_STATE;
  }
  if (!result) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_inspect() received NULL");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = afe_hal_dev_inspect(result);
    /* One run per switch-on: frames after it are no test data (no second run starts before
     * the command switches the mode off), and the HAL keeps no pointer into the command's
     * buffer, whether the run ended well or not. */
    g_test_mode = 0;
    drop_console();
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_inspect() failed, status:%d", static_cast<int>(s));
  return s;
}

uint32_t afe_hal_test(uint32_t a0, uint32_t enable, uint32_t a2, uint32_t a3, char *buffer, uint32_t size,
                      uint32_t *used) {
  (void)a0;
  (void)a2;
  (void)a3;
  /* Switching off is allowed in every open state: a run that failed or was cut short may leave
   * the HAL outside NORMAL, and the mode must not outlive the command. */
  const uint8_t now = state();
  // The conditional picks one of two state tests: in OPENED, enable 1 is refused and enable 0 is
  // accepted.
  if (enable != 0 ? now != NORMAL : !in(now, OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_test() failed");
    return AFE_HAL_ERR_STATE;
  }
  {
    MM_ScopedLock lock(g_mutex);
    if (enable != 0) {
      // Only the pointers are kept, so buffer and used must stay valid until afe_hal_inspect has
      // run or the mode is switched off.
      g_Calyx_console_out = buffer;
      g_Calyx_console_out_size = size;
      g_Calyx_console_used = used;
      g_test_mode = 1;
    } else {
      g_test_mode = 0;
      drop_console();
    }
  }
  return AFE_HAL_SUCCESS;
}

uint32_t afe_hal_get_info(struct afe_hal_info *out) {
  if (!in(state(), OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_info() failed");
    return AFE_HAL_ERR_STATE;
  }
  if (!out) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_info() received NULL pointer");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  // The caller receives its own copy, which does not depend on the HAL staying open.
  memcpy(out, g_info, sizeof *out);
  return AFE_HAL_SUCCESS;
}

uint32_t afe_hal_get_hw_cap(struct afe_hal_hw_cap *out) {
  if (!in(state(), OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_hw_cap() failed");
    return AFE_HAL_ERR_STATE;
  }
  if (!out) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_hw_cap() received NULL pointer");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  memcpy(out, g_hw_cap, sizeof *out);
  return AFE_HAL_SUCCESS;
}

uint32_t afe_hal_get_op_pts(struct afe_hal_op_pt *out) {
  if (!in(state(), OPENED, NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_op_pts() failed");
    return AFE_HAL_ERR_STATE;
  }
  if (!out) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_op_pts() received NULL pointer");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  // Writes numOpPts elements, not one, so out must point to an array of at least that length. The
  // caller can learn the count from afe_hal_get_hw_cap: with numOpPts 3, three structures are
  // written.
  memcpy(out, g_op_pts, sizeof(*out) * g_hw_cap->numOpPts);
  return AFE_HAL_SUCCESS;
}

// Has no state check because the size is a constant, so a caller can allocate its buffer before
// afe_hal_open.
uint32_t afe_hal_get_buffer_size(uint16_t *size) {
  if (!size) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_buffer_size() received NULL pointer");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  *size = AFE_HAL_FRAME_BUFFER_SIZE;
  return AFE_HAL_SUCCESS;
}

uint32_t afe_hal_get_irq_state(uint32_t *level) {
  if (!in(state(), NORMAL, STANDBY)) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_get_irq_state() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = afe_hal_dev_get_irq_pin_state(level);
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_dev_get_irq_pin_state() failed");
  return s;
}

uint32_t afe_hal_set_irq_timeout(uint32_t milliseconds) {
  if (state() != NORMAL) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_set_irq_timeout() failed");
    return AFE_HAL_ERR_STATE;
  }
  uint32_t s;
  {
    MM_ScopedLock lock(g_mutex);
    s = afe_hal_dev_set_irq_timeout(milliseconds);
  }
  if (s != AFE_HAL_SUCCESS) MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_set_irq_timeout() failed");
  return s;
}

// Does nothing and reports success in every state, so the result does not tell whether the HAL is
// open.
uint32_t afe_hal_MaxQ_fw_download(void) { return AFE_HAL_SUCCESS; }

uint32_t afe_hal_getdataforaue(void) { return AFE_HAL_SUCCESS; }

void afe_hal_set_ttw(void) {}

}  // extern "C"
