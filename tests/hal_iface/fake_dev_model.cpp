/*
 * Gives every device-model function the HAL interface calls a body that goes through record(),
 * which notes the call and its lock state in g_model and returns the status a test has scripted
 * under that name. Tests reach g_model through model() to set statuses or a frame hook before
 * running an operation, and read the call list afterwards. The records, layout and register image
 * the interface and its dumps read are also defined here, as static storage behind the HAL's
 * global pointers.
 */
#include "fake_dev_model.h"

#include <cstring>
#include <thread>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_dev_reset_bu21150.h"
#include "afe_hal_postprocess.h"
#include "afe_hal_types.h"

namespace fake {

namespace {
Model g_model;

// The HAL lock is held by the calling thread when another thread cannot take it.
bool lock_held() {
  // Without a lock object there is nothing to hold, so calls made before open creates it count as
  // unlocked.
  if (!g_mutex) return false;
  int r = 0;
  // The try comes from a second thread: a lock that its owner may enter again would look free from
  // the calling thread.
  std::thread t([&] {
    r = MM_CriticalSection_TryEnter(g_mutex);
    // A try that succeeds must be undone on the same thread, or the probe itself would keep the
    // HAL out.
    if (r == 1) MM_CriticalSection_Leave(g_mutex);
  });
  t.join();
  return r == -1;
}

uint32_t record(const char *name) {
  // Recorded before the status is looked up, so a call scripted to fail still appears in the list.
  g_model.calls.push_back({name, lock_held()});
  auto it = g_model.status.find(name);
  return it == g_model.status.end() ? 0u : it->second;
}
}  // namespace

Model &model() { return g_model; }

// Restores the call list, statuses, hook and get_param defaults only; the records and register
// image below keep what a test wrote.
void reset() { g_model = Model(); }

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const Call &c : g_model.calls) out.push_back(c.name);
  return out;
}

}  // namespace fake

using fake::record;

extern "C" {

// Records the interface copies out, and what the dumps read.
static afe_hal_info s_info = {"VOV", "Zoriv Eder", "VE1101D_13307U_Z5", 1, 0};
static afe_hal_hw_cap s_cap = {21, 40, 0, 3226, 15, {}, 6, 2, 1, 3, 30, 1};
// One entry more than the interface hands out, so a copy that runs too far brings along a value a
// test can notice.
static afe_hal_op_pt s_op_pts[AFE_HAL_NUM_OP_PTS + 1];
afe_hal_info *g_info = &s_info;
afe_hal_hw_cap *g_hw_cap = &s_cap;
afe_hal_op_pt *g_op_pts = s_op_pts;
static afe_hal_calc_param s_calc;
static uint16_t s_reg[AFE_HAL_REG_IMAGE_WORDS];
afe_hal_calc_param *g_current_calc_param = &s_calc;
uint16_t *g_current_reg = s_reg;
// The dump tests expect 42 words in a mutual or noise row and 41 in a self row, in step with these
// counts.
uint16_t mutualRxCount = 42;
uint16_t selfRxCount = 41;

afe_hal_status afe_hal_dev_init_param(void) { return record("init_param"); }
afe_hal_status afe_hal_dev_open(void) { return record("open"); }
uint32_t afe_hal_dev_postprocess_open(void) { return record("postprocess_open"); }
afe_hal_status afe_hal_dev_close(void) { return record("close"); }
uint32_t afe_hal_dev_postprocess_close(void) { return record("postprocess_close"); }
afe_hal_status afe_hal_dev_init_settings(void) { return record("init_settings"); }
afe_hal_status afe_hal_dev_update_settings(void) { return record("update_settings"); }
afe_hal_status afe_hal_dev_set_param(uint32_t, uint32_t) { return record("set_param"); }
afe_hal_status afe_hal_dev_check_param(uint32_t, uint32_t) { return record("check_param"); }
afe_hal_status afe_hal_dev_get_param(uint32_t, uint32_t *value, uint8_t state) {
  fake::model().getParamState = state;
  *value = fake::model().getParamValue;
  return record("get_param");
}
uint32_t afe_hal_dev_start_freq_shift(const uint16_t *) { return record("start_freq_shift"); }
uint32_t afe_hal_dev_get_frame(afe_hal_frame *frame) {
  uint32_t s = record("get_frame");
  // A hook's return value replaces the scripted status, and the hook may call back into the HAL,
  // for instance to suspend it.
  if (fake::model().getFrame) return fake::model().getFrame(frame);
  if (s == 0) frame->frameNo = 7;
  return s;
}
void afe_hal_dev_invert_frame(afe_hal_frame *) { record("invert_frame"); }
void afe_hal_dev_set_gains(afe_hal_frame *) { record("set_gains"); }

void afe_hal_dev_clear_param(void) { record("clear_param"); }
uint32_t afe_hal_dev_exit_resume(void) { return record("exit_resume"); }
uint32_t afe_hal_dev_reset(void) { return record("reset"); }
uint32_t afe_hal_dev_suspend(void) { return record("suspend"); }
uint32_t afe_hal_dev_resume(void) { return record("resume"); }
uint32_t afe_hal_dev_exit(void) { return record("exit"); }
uint32_t afe_hal_dev_inspect(uint32_t *result) {
  *result = 0x2D;
  return record("inspect");
}
uint32_t afe_hal_dev_get_irq_pin_state(uint32_t *level) {
  *level = 1;
  return record("get_irq_pin_state");
}
uint32_t afe_hal_dev_set_irq_timeout(uint32_t) { return record("set_irq_timeout"); }

}  // extern "C"
