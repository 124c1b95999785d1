/*
 * Plays the AFE HAL for controller tests without hardware, answering from one shared Hal object.
 * The C entry points pass through call(), which records the name, applies a scripted failure and
 * checks the state; step() adds the move to the next state on success. The exceptions are
 * afe_hal_set_ttw, which only records its name, and a null frequency shift request, which is
 * turned away beforehand. Tests call reset() first, script behaviour with fail() and the fields of
 * hal(), run the controller, then read trace() or the recorded sets.
 */
#include "fake_hal.h"

#include <cstring>

namespace fakehal {

namespace {

Hal g_hal;

const uint8_t kClosed = AFE_HAL_STATE_CLOSED, kOpened = AFE_HAL_STATE_OPENED, kNormal = AFE_HAL_STATE_NORMAL,
              kStandby = AFE_HAL_STATE_STANDBY;

// Records the call; its scripted failure, or 4 when the state does not allow it, or 0.
uint32_t call(const char *name, std::initializer_list<uint8_t> allowed) {
  // Recorded before any check, so refused and failed calls show up in the trace too.
  g_hal.calls.push_back(name);
  // The hook runs before the failure lookup and the state check, so it can still change the
  // outcome of this very call.
  if (g_hal.onCall) g_hal.onCall(name);
  auto t = g_hal.failTimes.find(name);
  // A positive count is used up one call at a time, a negative one never runs out, and zero means
  // no failure. After fail("init", 1, 2) two calls return 1 and the third goes on to the state
  // check.
  if (t != g_hal.failTimes.end() && t->second != 0) {
    if (t->second > 0) --t->second;
    // Returned without looking at the state. A scripted status of 0 therefore counts as success
    // even in a state that is not allowed.
    return g_hal.failStatus[name];
  }
  for (uint8_t s : allowed)
    if (s == g_hal.state) return 0;
  return AFE_HAL_ERR_STATE;
}

// A state change: the call, and on success the state it leads to.
uint32_t step(const char *name, std::initializer_list<uint8_t> allowed, uint8_t next) {
  const uint32_t s = call(name, allowed);
  // A failed step leaves the state alone: a scripted "init" failure keeps the HAL opened, which
  // the fixture's FailedRestart starting point relies on.
  if (s == 0) g_hal.state = next;
  return s;
}

void default_tables() {
  afe_hal_hw_cap &c = g_hal.cap;
  std::memset(&c, 0, sizeof c);
  c.txLines = 21;
  c.rxLines = 40;
  c.scanMode = AFE_HAL_SCAN_MODE_SELF | AFE_HAL_SCAN_MODE_MUTUAL | AFE_HAL_SCAN_MODE_GESTURE_SELF |
               AFE_HAL_SCAN_MODE_GESTURE_MUTUAL;
  c.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].supported = 1;
  c.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode[0] = {2, 4};
  // Must equal the size of opPts, because afe_hal_get_op_pts copies the whole vector whatever
  // buffer size the caller derived from this count.
  c.numOpPts = 6;
  c.numNoiseUnit = 3;
  c.numNoiseUnitFreqShift = 30;
  struct Row {
    uint32_t scan, report;
    uint16_t mode;
    uint32_t intTime;
    uint16_t threshold, edge;
  };
  // The self point differs from the mutual ones in every field the idle point keeps.
  const Row rows[6] = {
      {8333, 8333, AFE_HAL_SCAN_MODE_MUTUAL, 1244, 150, 0},
      {16666, 16666, AFE_HAL_SCAN_MODE_MUTUAL, 1244, 150, 0},
      {8333, 1000000, AFE_HAL_SCAN_MODE_SELF, 1300, 170, 2},
      {16666, 1000000, AFE_HAL_SCAN_MODE_SELF, 1300, 170, 2},
      {8333, 0, AFE_HAL_SCAN_MODE_GESTURE_SELF, 1244, 150, 0},
      {8333, 8333, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, 1244, 150, 0},
  };
  const uint16_t freqs[4] = {362, 321, 250, 220};
  // Pulse counts matched by index to freqs. They fall with the frequency, so their ratio stays
  // nearly constant: 24 / 362 and 14 / 220 are both about 0.065.
  const uint16_t fast[4] = {24, 21, 16, 14}, slow[4] = {54, 47, 37, 32};
  g_hal.opPts.assign(6, afe_hal_op_pt{});
  for (int i = 0; i < 6; ++i) {
    afe_hal_op_pt &p = g_hal.opPts[static_cast<size_t>(i)];
    p.scanInterval = rows[i].scan;
    p.reportInterval = rows[i].report;
    p.txVolt = 5500;
    p.intTime = rows[i].intTime;
    p.intGain = 1;
    p.scanMode = rows[i].mode;
    p.fingerThreshold = rows[i].threshold;
    p.numDisabledEdgeRx = rows[i].edge;
    // Only the first self point gets 1; the second one, at index 3, keeps 0 like the others.
    p.sigRangeIdx = i == 2 ? 1 : 0;
    p.numFreq = 4;
    for (int f = 0; f < 4; ++f) {
      p.freq[f].burstFrequency = freqs[f];
      // The scan interval picks the list: at frequency 362, point 0 (8333) gets 24 pulses and
      // point 1 (16666) gets 54.
      p.freq[f].pulseNum = rows[i].scan == 16666 ? slow[f] : fast[f];
    }
  }
}

}  // namespace

Hal &hal() { return g_hal; }

void reset() {
  // Drops the calls, scripts, hooks and parameters of the previous test. The tables must be filled
  // afterwards, or this assignment would wipe them.
  g_hal = Hal();
  default_tables();
}

// The op is the short name handed to call(), such as "init" or "test_on", not the C function name.
// A second script for the same op replaces the first.
void fail(const std::string &op, uint32_t status, int times) {
  g_hal.failStatus[op] = status;
  g_hal.failTimes[op] = times;
}

std::vector<std::string> trace() {
  std::vector<std::string> out;
  for (const std::string &c : g_hal.calls) {
    std::string t = c == "get_param" ? "read" : (c == "check_param" || c == "set_param") ? "apply" : c;
    // Only runs of reads or applies are merged, so tests need not count parameters: get_param,
    // get_param, check_param, set_param, update becomes read, apply, update. Two "init" calls in a
    // row stay two entries.
    if ((t == "read" || t == "apply") && !out.empty() && out.back() == t) continue;
    out.push_back(t);
  }
  return out;
}

}  // namespace fakehal

using fakehal::call;
using fakehal::g_hal;

extern "C" {

uint32_t afe_hal_open(void) { return fakehal::step("open", {fakehal::kClosed}, fakehal::kOpened); }
// Standby is not accepted, so a suspended HAL has to resume, exit or reset before it can close.
uint32_t afe_hal_close(void) { return fakehal::step("close", {fakehal::kOpened, fakehal::kNormal}, fakehal::kClosed); }
uint32_t afe_hal_init(void) { return fakehal::step("init", {fakehal::kOpened}, fakehal::kNormal); }
uint32_t afe_hal_exit(void) { return fakehal::step("exit", {fakehal::kNormal, fakehal::kStandby}, fakehal::kOpened); }
uint32_t afe_hal_reset(void) {
  // Lands in opened even from normal, so init is needed again before frames can be read.
  return fakehal::step("reset", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby}, fakehal::kOpened);
}
uint32_t afe_hal_suspend(void) { return fakehal::step("suspend", {fakehal::kNormal}, fakehal::kStandby); }
uint32_t afe_hal_resume(void) { return fakehal::step("resume", {fakehal::kStandby}, fakehal::kNormal); }
uint32_t afe_hal_check_param(uint32_t id, uint32_t) {
  uint32_t s = call("check_param", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  // The value is ignored; refusal depends on the id alone, and a failure from call() takes
  // precedence.
  return s != 0 ? s : g_hal.refused.count(id) ? 1u : 0u;
}
uint32_t afe_hal_set_param(uint32_t id, uint32_t value) {
  uint32_t s = call("set_param", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  if (s == 0 && g_hal.refused.count(id)) s = 1;
  if (s == 0) {
    // Only accepted values get here. The list keeps order and repeats, while params holds the
    // latest value for each id.
    g_hal.sets.emplace_back(id, value);
    g_hal.params[id] = value;
  }
  return s;
}
uint32_t afe_hal_get_param(uint32_t id, uint32_t *value) {
  uint32_t s = call("get_param", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  if (s == 0 && g_hal.unreadable.count(id)) s = 1;
  // An id that was never given a value reads as 0. On failure the caller's variable is untouched.
  if (s == 0) *value = g_hal.params[id];
  return s;
}
uint32_t afe_hal_update_params(void) { return call("update", {fakehal::kNormal}); }
uint32_t afe_hal_start_freq_shift(uint16_t *request) {
  // A null request returns 1 without being recorded or using up a scripted failure.
  return request ? call("start_freq_shift", {fakehal::kNormal}) : 1u;
}
uint32_t afe_hal_get_frame(struct afe_hal_frame *frame) {
  uint32_t s = call("get_frame", {fakehal::kNormal});
  // The frame hook fills the frame and its result becomes the status; with no hook the call
  // succeeds and leaves the frame as it was.
  if (s == 0 && g_hal.frame) s = g_hal.frame(frame);
  return s;
}
uint32_t afe_hal_inspect(uint32_t *result) {
  uint32_t s = call("inspect", {fakehal::kOpened});
  if (s == 0) *result = g_hal.inspectResult;
  return s;
}
uint32_t afe_hal_test(uint32_t, uint32_t enable, uint32_t, uint32_t, char *buffer, uint32_t size, uint32_t *used) {
  if (enable) {
    const uint32_t s = call("test_on", {fakehal::kNormal});
    // Keeps the caller's pointers, not a copy, so the buffer has to stay valid until a successful
    // test_off clears them.
    if (s == 0) g_hal.console = {buffer, size, used};
    return s;
  }
  const uint32_t s = call("test_off", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  if (s == 0) g_hal.console = {};
  return s;
}
uint32_t afe_hal_get_info(struct afe_hal_info *out) {
  uint32_t s = call("get_info", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  // A null pointer is accepted here, unlike in the two queries below, which return 1 for it.
  if (s == 0 && out) *out = g_hal.info;
  return s;
}
uint32_t afe_hal_get_hw_cap(struct afe_hal_hw_cap *out) {
  uint32_t s = call("get_hw_cap", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  // Checked after call(), so the attempt is recorded and a state error wins over the null error.
  if (s == 0 && !out) s = 1;
  if (s == 0) *out = g_hal.cap;
  return s;
}
uint32_t afe_hal_get_op_pts(struct afe_hal_op_pt *out) {
  uint32_t s = call("get_op_pts", {fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  if (s == 0 && !out) s = 1;
  if (s == 0) std::memcpy(out, g_hal.opPts.data(), g_hal.opPts.size() * sizeof(afe_hal_op_pt));
  return s;
}
uint32_t afe_hal_get_buffer_size(uint16_t *size) {
  // Allowed in all four states, so the size can be asked for before the HAL is opened.
  uint32_t s = call("get_buffer_size", {fakehal::kClosed, fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
  if (s == 0) *size = AFE_HAL_FRAME_BUFFER_SIZE;
  return s;
}
uint32_t afe_hal_get_irq_state(uint32_t *level) {
  uint32_t s = call("get_irq_state", {fakehal::kNormal, fakehal::kStandby});
  if (s == 0) *level = g_hal.irqLevel;
  return s;
}
uint32_t afe_hal_set_irq_timeout(uint32_t) { return call("set_irq_timeout", {fakehal::kNormal}); }
uint32_t afe_hal_MaxQ_fw_download(void) {
  return call("MaxQ_fw_download", {fakehal::kClosed, fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
}
uint32_t afe_hal_getdataforaue(void) {
  return call("getdataforaue", {fakehal::kClosed, fakehal::kOpened, fakehal::kNormal, fakehal::kStandby});
}
// Bypasses call(), so the onCall hook does not run and a failure cannot be scripted.
void afe_hal_set_ttw(void) { g_hal.calls.push_back("set_ttw"); }

}  // extern "C"
