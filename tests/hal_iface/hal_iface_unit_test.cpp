// The HAL interface over a scripted device model: which device-model calls each operation
// makes in each state and under which lock, how device-model failures pass through, the
// frame fetch's marks and its suspension path, the test-mode switch, and the dumps.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_debug.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"
#include "fake_dev_model.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "pym.h"

namespace {

using fake::Call;

// Moves the HAL along CLOSED -> OPENED -> NORMAL -> STANDBY with a model that accepts all.
void Reach(uint8_t target) {
  // The comparisons below rely on the states being numbered in this order. Reach(NORMAL), for
  // example, opens and initialises but does not suspend.
  ASSERT_EQ(g_afe_state, CLOSED);
  if (target >= OPENED) {
    ASSERT_EQ(afe_hal_open(), 0u);
  }
  if (target >= NORMAL) {
    ASSERT_EQ(afe_hal_init(), 0u);
  }
  if (target >= STANDBY) {
    ASSERT_EQ(afe_hal_suspend(), 0u);
  }
  ASSERT_EQ(g_afe_state, target);
}

// Back to CLOSED whatever the state.
void Close() {
  // Scripted failures and the frame hook go first, since a status left by the test would make the
  // exit or close below fail too.
  fake::model().status.clear();
  fake::model().getFrame = nullptr;
  g_test_mode = 0;
  // A suspended HAL is first taken to OPENED by the exit, then closed by the next line, which is
  // why the two conditions are not alternatives.
  if (g_afe_state == STANDBY) afe_hal_exit();
  if (g_afe_state != CLOSED) afe_hal_close();
  ASSERT_EQ(g_afe_state, CLOSED);
}

// Fixture for the operations over the scripted model. Each test starts with an empty script, test
// mode off and the HAL in CLOSED, and moves to the state it needs with From() or Reach().
class HalIfaceUnit : public ::testing::Test {
 protected:
  void SetUp() override {
    fake::reset();
    g_test_mode = 0;
    // These globals can still hold pointers into a finished test's local buffers, so they are
    // cleared before the HAL runs again.
    g_Calyx_console_out = nullptr;
    g_Calyx_console_out_size = 0;
    g_Calyx_console_used = nullptr;
    std::memset(&frame_, 0, sizeof frame_);
  }
  // Runs even after a fatal assertion, so the next test's Reach() finds the HAL in CLOSED.
  void TearDown() override { Close(); }

  // Reaches the state, then clears the record of calls and the log.
  void From(uint8_t s) {
    // The calls made on the way are dropped, so expectations list only what the operation under
    // test does.
    Reach(s);
    fake::model().calls.clear();
    log_.clear();
  }

  ts_test::LogCapture log_;
  afe_hal_frame frame_;
};

// Pairs a name with a call whose arguments are fixed, so the tables below can pick operations by
// text.
struct Op {
  const char *name;
  std::function<uint32_t()> run;
};

// The operations are lambdas without captures, so their outputs need static storage. Several of
// them write g_op_u32, so it must be read before another one runs.
afe_hal_frame g_op_frame;
uint32_t g_op_u32;
uint16_t g_op_request[7] = {0, 1, 1, 0, 0, 0, 0};
// The HAL keeps the pointer to this buffer after the test operation returns, so the buffer has to
// outlive the call.
char g_op_console[32];
uint32_t g_op_used;
afe_hal_info g_op_info;
afe_hal_hw_cap g_op_cap;
afe_hal_op_pt g_op_pts_out[AFE_HAL_NUM_OP_PTS];

Op op(const char *name) {
  static const std::vector<Op> ops = {
      {"open", [] { return afe_hal_open(); }},
      {"close", [] { return afe_hal_close(); }},
      {"init", [] { return afe_hal_init(); }},
      {"exit", [] { return afe_hal_exit(); }},
      {"reset", [] { return afe_hal_reset(); }},
      {"suspend", [] { return afe_hal_suspend(); }},
      {"resume", [] { return afe_hal_resume(); }},
      {"set_param", [] { return afe_hal_set_param(SCAN_INTERVAL, 8333); }},
      {"check_param", [] { return afe_hal_check_param(SCAN_INTERVAL, 8333); }},
      {"get_param", [] { return afe_hal_get_param(SCAN_INTERVAL, &g_op_u32); }},
      {"update_params", [] { return afe_hal_update_params(); }},
      {"start_freq_shift", [] { return afe_hal_start_freq_shift(g_op_request); }},
      {"get_frame", [] { return afe_hal_get_frame(&g_op_frame); }},
      {"inspect", [] { return afe_hal_inspect(&g_op_u32); }},
      {"test", [] { return afe_hal_test(0, 1, 0, 0, g_op_console, sizeof g_op_console, &g_op_used); }},
      {"get_info", [] { return afe_hal_get_info(&g_op_info); }},
      {"get_hw_cap", [] { return afe_hal_get_hw_cap(&g_op_cap); }},
      {"get_op_pts", [] { return afe_hal_get_op_pts(g_op_pts_out); }},
      {"get_irq_state", [] { return afe_hal_get_irq_state(&g_op_u32); }},
      {"set_irq_timeout", [] { return afe_hal_set_irq_timeout(500); }},
  };
  for (const Op &o : ops)
    if (std::string(o.name) == name) return o;
  // A mistyped name fails the test but does not stop it; the first entry is returned so the caller
  // still has something to run.
  ADD_FAILURE() << "no operation " << name;
  return ops[0];
}

// Each allowed operation: the device-model calls it makes, whether each ran under the HAL
// lock, and the state it leaves.
TEST_F(HalIfaceUnit, DeviceModelCallsAndTheirLock) {
  // L marks a call made with the HAL lock held, U one made without it. The wait in get_frame is U
  // because a suspension from another thread needs the lock while the fetch is waiting.
  const bool L = true, U = false;
  struct Row {
    uint8_t from;
    const char *op;
    std::vector<Call> calls;
    uint8_t after;
  };
  // The state decides the steps: a reset from OPENED goes straight to the device model, one from
  // NORMAL clears the parameters first, and one from STANDBY also leaves the suspension before
  // resetting. The copy operations and the test-mode switch make no device-model call.
  const std::vector<Row> rows = {
      {CLOSED, "open", {{"init_param", U}, {"open", U}, {"postprocess_open", U}}, OPENED},
      {OPENED, "close", {{"close", U}, {"postprocess_close", U}}, CLOSED},
      {NORMAL, "close", {{"close", U}, {"postprocess_close", U}}, CLOSED},
      {OPENED, "init", {{"init_settings", L}}, NORMAL},
      {NORMAL, "exit", {{"exit", L}}, OPENED},
      {STANDBY, "exit", {{"exit_resume", L}, {"exit", L}}, OPENED},
      {OPENED, "reset", {{"reset", L}}, OPENED},
      {NORMAL, "reset", {{"clear_param", L}, {"reset", L}}, OPENED},
      {STANDBY, "reset", {{"clear_param", L}, {"exit_resume", L}, {"reset", L}}, OPENED},
      {NORMAL, "suspend", {{"suspend", L}}, STANDBY},
      {STANDBY, "resume", {{"resume", L}}, NORMAL},
      {OPENED, "set_param", {{"set_param", L}}, OPENED},
      {NORMAL, "set_param", {{"set_param", L}}, NORMAL},
      {STANDBY, "set_param", {{"set_param", L}}, STANDBY},
      {OPENED, "check_param", {{"check_param", L}}, OPENED},
      {NORMAL, "check_param", {{"check_param", L}}, NORMAL},
      {STANDBY, "check_param", {{"check_param", L}}, STANDBY},
      {OPENED, "get_param", {{"get_param", U}}, OPENED},
      {NORMAL, "get_param", {{"get_param", U}}, NORMAL},
      {STANDBY, "get_param", {{"get_param", U}}, STANDBY},
      {NORMAL, "update_params", {{"update_settings", L}}, NORMAL},
      {NORMAL, "start_freq_shift", {{"start_freq_shift", L}}, NORMAL},
      {NORMAL, "get_frame", {{"get_frame", U}, {"invert_frame", L}, {"set_gains", L}}, NORMAL},
      {OPENED, "inspect", {{"inspect", L}}, OPENED},
      {NORMAL, "test", {}, NORMAL},
      {OPENED, "get_info", {}, OPENED},
      {STANDBY, "get_op_pts", {}, STANDBY},
      {NORMAL, "get_irq_state", {{"get_irq_pin_state", L}}, NORMAL},
      {STANDBY, "get_irq_state", {{"get_irq_pin_state", L}}, STANDBY},
      {NORMAL, "set_irq_timeout", {{"set_irq_timeout", L}}, NORMAL},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.op) + " from state " + std::to_string(r.from));
    From(r.from);
    EXPECT_EQ(op(r.op).run(), 0u);
    // Comparing the whole list checks names, order, number of calls and lock state at once.
    EXPECT_EQ(fake::model().calls, r.calls);
    EXPECT_EQ(g_afe_state, r.after);
    if (std::string(r.op) == "get_param") {
      // The model starts with 0xFF here, which is none of the states used, so a state that was not
      // passed on would show.
      EXPECT_EQ(fake::model().getParamState, r.from);
      EXPECT_EQ(g_op_u32, 1234u);
    }
    // A successful operation must not log anything.
    EXPECT_EQ(log_.size(), 0u);
    // The next row's From() insists on starting from CLOSED.
    Close();
  }
}

// A device-model status other than 0 comes back unchanged after its text, and the state
// stays, so the caller may retry.
TEST_F(HalIfaceUnit, DeviceModelFailurePassesThroughAndTheStateStays) {
  // One failure case: the operation is run in the given state while the call named in failing
  // reports an error; text is the line expected in the log, and calls is what may have run by
  // then.
  struct Row {
    uint8_t from;
    const char *op;
    const char *failing;
    const char *text;
    std::vector<std::string> calls;
  };
  // Each list ends with the failing call, because the steps behind it must not run. A reset from
  // STANDBY whose exit_resume fails never reaches reset, and a failed fetch neither inverts the
  // frame nor sets gains.
  const std::vector<Row> rows = {
      {CLOSED, "open", "init_param", "[ZizozURO] afe_hal_dev_init_param() failed, status:6", {"init_param"}},
      {CLOSED, "open", "open", "[ZizozURO] afe_hal_dev_open() failed, status:6", {"init_param", "open"}},
      {CLOSED, "open", "postprocess_open", "[ZizozURO] afe_hal_dev_postprocess_open() failed, status:6",
       {"init_param", "open", "postprocess_open"}},
      {OPENED, "close", "postprocess_close", "[ZizozURO] afe_hal_dev_postprocess_close() failed, status:6",
       {"close", "postprocess_close"}},
      {OPENED, "init", "init_settings", "[ZizozURO] afe_hal_dev_init_settings() failed, status:6", {"init_settings"}},
      {NORMAL, "exit", "exit", "[ZizozURO] afe_hal_dev_exit() failed, status:6", {"exit"}},
      {STANDBY, "exit", "exit_resume", "[ZizozURO] afe_hal_dev_exit() failed, status:6", {"exit_resume"}},
      {STANDBY, "exit", "exit", "[ZizozURO] afe_hal_dev_exit() failed, status:6", {"exit_resume", "exit"}},
      {OPENED, "reset", "reset", "[ZizozURO] afe_hal_reset() driver init error, status:6", {"reset"}},
      {NORMAL, "reset", "reset", "[ZizozURO] afe_hal_reset() driver init error, status:6", {"clear_param", "reset"}},
      {STANDBY, "reset", "exit_resume", "[ZizozURO] afe_hal_reset() driver init error, status:6",
       {"clear_param", "exit_resume"}},
      {NORMAL, "suspend", "suspend", "[ZizozURO] afe_hal_dev_suspend() failed, status:6", {"suspend"}},
      {STANDBY, "resume", "resume", "[ZizozURO] afe_hal_dev_resume() failed, status:6", {"resume"}},
      {STANDBY, "set_param", "set_param", "[ZizozURO] afe_hal_dev_set_param() failed, status:6", {"set_param"}},
      {OPENED, "get_param", "get_param", "[ZizozURO] afe_hal_dev_get_param() failed, status:6", {"get_param"}},
      {NORMAL, "update_params", "update_settings", "[ZizozURO] afe_hal_dev_update_params() failed, status:6",
       {"update_settings"}},
      {NORMAL, "start_freq_shift", "start_freq_shift", "[ZizozURO] afe_hal_dev_start_freq_shift error, status:6",
       {"start_freq_shift"}},
      {NORMAL, "get_frame", "get_frame", "[ZizozURO] afe_hal_dev_get_frame() failed, status:6", {"get_frame"}},
      {OPENED, "inspect", "inspect", "[ZizozURO] afe_hal_dev_inspect() failed, status:6", {"inspect"}},
      {NORMAL, "get_irq_state", "get_irq_pin_state", "[ZizozURO] afe_hal_dev_get_irq_pin_state() failed",
       {"get_irq_pin_state"}},
      {NORMAL, "set_irq_timeout", "set_irq_timeout", "[ZizozURO] afe_hal_set_irq_timeout() failed",
       {"set_irq_timeout"}},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(std::string(r.op) + " failing in " + r.failing);
    From(r.from);
    // 6 differs from the statuses 3, 4 and 8 that tests here expect from the HAL itself, so
    // getting it back shows that the model's status was passed through.
    fake::model().status[r.failing] = 6;
    EXPECT_EQ(op(r.op).run(), 6u);
    EXPECT_EQ(fake::names(), r.calls);
    // A failed step leaves the operation's starting state in place, which is what lets the retry
    // below be accepted.
    EXPECT_EQ(g_afe_state, r.from);
    EXPECT_EQ(log_.count(r.text), 1u);
    EXPECT_EQ(log_.level_of(r.text), PYM_LEVEL_ERROR);
    // The same operation succeeds once the device model does.
    fake::model().status.clear();
    // The retry runs the operation from its first step again: a close whose postprocess_close
    // failed calls close once more.
    EXPECT_EQ(op(r.op).run(), 0u);
    Close();
  }
}

// The chip driver's close failing still frees the model's records, so the HAL finishes the
// close: it reports the failure, leaves CLOSED and can be opened again.
TEST_F(HalIfaceUnit, CloseWhoseDriverCloseFailsStillCloses) {
  From(NORMAL);
  fake::model().status["close"] = 3;
  EXPECT_EQ(afe_hal_close(), 3u);
  EXPECT_EQ(log_.count("[ZizozURO] afe_hal_dev_close() failed"), 1u);
  // Unlike a failing postprocess_close, which leaves the state as it was, a failing driver close
  // still ends in CLOSED.
  EXPECT_EQ(g_afe_state, CLOSED);
  // The lock goes away with the close, even though the close reports an error.
  EXPECT_EQ(g_mutex, nullptr);
  fake::model().status.clear();
  EXPECT_EQ(afe_hal_open(), 0u);
  // Opening again has to create a new lock, since the old one is gone.
  EXPECT_NE(g_mutex, nullptr);
}

// Open creates its lock after the device-model calls, so a failed allocation must leave the state
// CLOSED and no lock behind although the model itself opened.
TEST_F(HalIfaceUnit, OpenWithoutALockFailsWithResourceStatus) {
  ts_test::HeapTracking heap;
  // Only one allocation fails, so the second open further down can succeed without any cleanup by
  // the test.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(afe_hal_open(), 8u);
  EXPECT_EQ(log_.count("[ZizozURO] Cannot create g_mutex"), 1u);
  EXPECT_EQ(g_afe_state, CLOSED);
  EXPECT_EQ(g_mutex, nullptr);
  // All three device-model calls are already recorded when the lock turns out to be missing, which
  // matches their unlocked entries in the call table.
  EXPECT_EQ(fake::names(), (std::vector<std::string>{"init_param", "open", "postprocess_open"}));
  EXPECT_EQ(afe_hal_open(), 0u);
}

// Test mode is followed through one full round: on, two marked frames, off, one plain frame.
TEST_F(HalIfaceUnit, FramesCarryTheTestModeMark) {
  From(NORMAL);
  char console[64];
  uint32_t used = 5;
  ASSERT_EQ(afe_hal_test(0, 1, 0, 0, console, sizeof console, &used), 0u);
  EXPECT_EQ(g_test_mode, 1);
  // The HAL stores the caller's own pointers, so console and used must stay alive until the mode
  // is switched off.
  EXPECT_EQ(g_Calyx_console_out, console);
  EXPECT_EQ(g_Calyx_console_out_size, sizeof console);
  EXPECT_EQ(g_Calyx_console_used, &used);
  const std::string text = "[ZizozURO] afe_hal_dev_get_frame() detected test data";
  // The message comes with each marked frame and not just the first, so the count follows i.
  for (int i = 1; i <= 2; ++i) {
    ASSERT_EQ(afe_hal_get_frame(&frame_), 0u);
    EXPECT_EQ(frame_.testMode, AFE_HAL_FRAME_TEST_MODE_ON);
    EXPECT_EQ(log_.count(text), static_cast<size_t>(i));
  }
  EXPECT_EQ(log_.level_of(text), PYM_LEVEL_ERROR);

  // Switching it off takes the console buffer back: the HAL keeps no pointer into it.
  ASSERT_EQ(afe_hal_test(0, 0, 0, 0, nullptr, 0, nullptr), 0u);
  EXPECT_EQ(g_test_mode, 0);
  EXPECT_EQ(g_Calyx_console_out, nullptr);
  EXPECT_EQ(g_Calyx_console_out_size, 0u);
  EXPECT_EQ(g_Calyx_console_used, nullptr);
  ASSERT_EQ(afe_hal_get_frame(&frame_), 0u);
  EXPECT_EQ(frame_.testMode, AFE_HAL_FRAME_TEST_MODE_OFF);
  // Still 2 after the third fetch: a plain frame adds no message.
  EXPECT_EQ(log_.count(text), 2u);
}

// A run that failed or was cut short can leave the HAL outside NORMAL: the mode still goes off.
TEST_F(HalIfaceUnit, TestModeSwitchesOffInEveryOpenState) {
  char console[8];
  uint32_t used = 0;
  // Pairs each state with the step that gets there from NORMAL. The first entry does nothing and
  // so covers switching off in NORMAL itself.
  const std::vector<std::pair<uint8_t, std::function<uint32_t()>>> leave = {
      {NORMAL, [] { return 0u; }}, {OPENED, afe_hal_exit}, {STANDBY, afe_hal_suspend}};
  for (const auto &l : leave) {
    SCOPED_TRACE(static_cast<int>(l.first));
    From(NORMAL);
    // The mode has to go on before the state changes, because switching on is accepted only in
    // NORMAL.
    ASSERT_EQ(afe_hal_test(0, 1, 0, 0, console, sizeof console, &used), 0u);
    ASSERT_EQ(l.second(), 0u);
    ASSERT_EQ(g_afe_state, l.first);
    EXPECT_EQ(afe_hal_test(0, 0, 0, 0, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(g_test_mode, 0);
    EXPECT_EQ(g_Calyx_console_out, nullptr);
    EXPECT_EQ(g_Calyx_console_used, nullptr);
    Close();
  }
  // The loop's last Close() leaves the HAL in CLOSED, the one state where switching off is refused
  // as well.
  EXPECT_EQ(afe_hal_test(0, 0, 0, 0, nullptr, 0, nullptr), 4u);
}

// Switching on is refused with status 4 outside NORMAL, and a refused call must not leave the HAL
// pointing into the caller's buffer.
TEST_F(HalIfaceUnit, TestModeSwitchOutsideNormalChangesNothing) {
  char console[8];
  uint32_t used = 0;
  for (uint8_t s : {OPENED, STANDBY}) {
    SCOPED_TRACE(static_cast<int>(s));
    // Also empties the log, so the count of 1 below holds for each state separately.
    From(s);
    EXPECT_EQ(afe_hal_test(0, 1, 0, 0, console, sizeof console, &used), 4u);
    EXPECT_EQ(log_.count("[ZizozURO] afe_hal_test() failed"), 1u);
    EXPECT_EQ(g_test_mode, 0);
    EXPECT_EQ(g_Calyx_console_out, nullptr);
    EXPECT_EQ(g_Calyx_console_out_size, 0u);
    EXPECT_EQ(g_Calyx_console_used, nullptr);
    Close();
  }
}

// A suspension that lands while the frame is awaited: the record is filled and
// post-processed, and the fetch ends as a suspended read.
TEST_F(HalIfaceUnit, SuspensionDuringTheWaitEndsTheFetchAsSuspended) {
  From(NORMAL);
  // The hook suspends from inside the device model's get_frame, after the fetch was admitted in
  // NORMAL and before the interface looks at the state again.
  fake::model().getFrame = [](afe_hal_frame *f) {
    f->frameNo = 9;
    EXPECT_EQ(afe_hal_suspend(), 0u);
    return 0u;
  };
  // 3 tells the caller that the read was cut off by a suspension; 4, seen further down, means that
  // the fetch was never started.
  EXPECT_EQ(afe_hal_get_frame(&frame_), 3u);
  EXPECT_EQ(frame_.frameNo, 9);
  EXPECT_EQ(frame_.testMode, AFE_HAL_FRAME_TEST_MODE_OFF);
  EXPECT_EQ(g_afe_state, STANDBY);
  EXPECT_EQ(log_.count("[ZizozURO] AFE is in STANDBY state"), 1u);
  // invert_frame and set_gains come after suspend, so the frame that did arrive is still
  // post-processed in full.
  EXPECT_EQ(fake::names(), (std::vector<std::string>{"get_frame", "suspend", "invert_frame", "set_gains"}));
  // The next fetch is refused by the state.
  EXPECT_EQ(afe_hal_get_frame(&frame_), 4u);
  // The 3 in this text is the number of the STANDBY state, not the fetch status from above.
  EXPECT_EQ(log_.count("[ZizozURO] AFE is in state 3 (not NORMAL state)"), 1u);
}

// Checks that the copies carry the right values and stop at the right length.
TEST_F(HalIfaceUnit, RecordCopies) {
  From(OPENED);
  // Runs one past the last entry handed out, so the spare source entry gets a value of its own,
  // 1000 + AFE_HAL_NUM_OP_PTS, that must not turn up in the output.
  for (uint32_t i = 0; i <= AFE_HAL_NUM_OP_PTS; ++i) {
    std::memset(&g_op_pts[i], 0, sizeof g_op_pts[i]);
    g_op_pts[i].scanInterval = 1000 + i;
  }
  afe_hal_op_pt out[AFE_HAL_NUM_OP_PTS + 1];
  // Fills the spare output entry with a known pattern; its four-byte scanInterval reads 0xEEEEEEEE
  // unless the copy runs too far.
  std::memset(out, 0xEE, sizeof out);
  ASSERT_EQ(afe_hal_get_op_pts(out), 0u);
  for (uint32_t i = 0; i < AFE_HAL_NUM_OP_PTS; ++i) EXPECT_EQ(out[i].scanInterval, 1000 + i);
  EXPECT_EQ(out[AFE_HAL_NUM_OP_PTS].scanInterval, 0xEEEEEEEEu);  // only numOpPts entries

  afe_hal_info info;
  ASSERT_EQ(afe_hal_get_info(&info), 0u);
  EXPECT_STREQ(info.halVersion, "VE1101D_13307U_Z5");
  afe_hal_hw_cap cap;
  ASSERT_EQ(afe_hal_get_hw_cap(&cap), 0u);
  EXPECT_EQ(cap.rxLines, 40);
  EXPECT_EQ(cap.numNoiseUnitFreqShift, 30);
}

// ---- dumps ----

class HalDumps : public ::testing::Test {
 protected:
  void SetUp() override {
    // With the layout zeroed, a block appears in a dump only once a test has described it. The HAL
    // is not opened for these tests.
    std::memset(g_current_calc_param, 0, sizeof *g_current_calc_param);
    std::memset(g_current_reg, 0, AFE_HAL_REG_IMAGE_SIZE);
    // Byte i holds i modulo 256, so a word shows where it was read from: the one at offset 16
    // holds bytes 10 and 11 in hex and prints as 1110. The pattern repeats after 256 bytes.
    for (size_t i = 0; i < sizeof frame_; ++i) frame_[i] = static_cast<uint8_t>(i);
  }
  std::vector<std::string> Lines() const { return log_.texts(); }
  // n words of the frame from byte offset `from`, as a dump line shows them.
  std::string Words(uint32_t from, uint32_t n) const {
    // The byte at the higher offset is printed first, as the frame's words are little-endian.
    std::string s;
    for (uint32_t w = 0; w < n; ++w)
      s += ts_test::format(" %02x%02x", frame_[from + 2 * w + 1], frame_[from + 2 * w]);
    return s;
  }

  ts_test::LogCapture log_;
  uint8_t frame_[2048];
};

TEST_F(HalDumps, BufferRowsOneLinePerRow) {
  // The values test the column width of five: 32767 just fills it, 42 is padded, and -32768 needs
  // six characters and widens its cell instead of being cut.
  int16_t b16[6] = {1, -2, 32767, -32768, 0, 42};
  afe_hal_print_buf(b16, 2, 3);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"---------------", "[    1][   -2][32767]", "[-32768][    0][   42]"}));
  for (const auto &l : log_.lines()) EXPECT_EQ(l.level, PYM_LEVEL_ERROR);
  log_.clear();
  // 65535 would print as -1 if the unsigned dump read its values as signed.
  uint16_t bu[2] = {65535, 7};
  afe_hal_print_buf_uint16(bu, 1, 2);
  // Both values lie outside the 16-bit range, so a dump that narrowed them would show other
  // numbers.
  int32_t bi[2] = {-100000, 123456};
  afe_hal_print_buf_int(bi, 1, 2);
  EXPECT_EQ(Lines(), (std::vector<std::string>{"---------------", "[65535][    7]", "---------------",
                                               "[-100000][123456]"}));
}

// A row longer than the line keeps its whole values that fit with the terminating zero.
TEST_F(HalDumps, LongRowIsCutAtTheLastWholeValue) {
  // 300 values of 7 characters need 2100, far more than one line holds.
  std::vector<int16_t> row(300, 5);
  afe_hal_print_buf(row.data(), 1, 300);
  ASSERT_EQ(Lines().size(), 2u);
  std::string want;
  // 1023 characters are left beside the terminating zero, and 1023 / 7 gives 146 whole cells, or
  // 1022 characters. The 147th would be cut in the middle, so it is left out.
  for (int i = 0; i < 1023 / 7; ++i) want += "[    5]";
  EXPECT_EQ(Lines()[1], want);
}

TEST_F(HalDumps, IdleFrameDump) {
  afe_hal_calc_param *l = g_current_calc_param;
  l->idle_self_rows = 2;
  l->idle_self_block_offset = 16;
  // 2 rows of 41 two-byte words make 164 bytes, so the block runs from offset 16 up to 180.
  l->idle_self_block_bytes = 2 * 41 * 2;
  for (uint8_t units : {0, 3}) {
    SCOPED_TRACE(static_cast<int>(units));
    log_.clear();
    // Must be set before the expected lines are built, because byte 8 lies within the 8 header
    // words that Words(0, 8) reads back.
    frame_[8] = static_cast<uint8_t>(0x80 | units);  // bit 7 is not part of the unit count
    afe_hal_print_read_data(frame_);
    // The block's 82 words are printed 40 to a line without regard to rows: 40 from offset 16, 40
    // from 96 and the last 2 from 176.
    std::vector<std::string> want = {"----", "[header]", Words(0, 8), "[idle_self]", Words(16, 40),
                                     Words(96, 40), Words(176, 2)};
    EXPECT_EQ(Lines(), want);
  }
}

TEST_F(HalDumps, ActiveFrameDumpShowsEachBlockPresent) {
  afe_hal_calc_param *l = g_current_calc_param;
  l->mutual_rows = 2;
  l->mutual_block_offset = 16;
  // The blocks lie back to back: 168 bytes from 16 end at 184, where the noise block begins, and
  // its 84 bytes end at 268, the offset used for the self block below.
  l->mutual_block_bytes = 2 * 42 * 2;
  l->noise_rows = 1;
  l->noise_block_offset = 184;
  l->noise_block_bytes = 42 * 2;
  // With 23 here the frame is dumped in the active layout, where 0 and 3 gave the idle one.
  frame_[8] = 23;
  afe_hal_print_read_data(frame_);
  // Active blocks print one full row of 42 words per line, unlike the idle block's lines of 40. No
  // self block is listed while self_units is 0.
  std::vector<std::string> want = {"----",        "[header]",    Words(0, 8),  "[tx]", Words(16, 42),
                                   Words(100, 42), "[noise_sens]", Words(184, 42)};
  EXPECT_EQ(Lines(), want);

  log_.clear();
  l->self_units = 1;
  l->self_block_offset = 268;
  l->self_block_bytes = 41 * 2;
  // Calling the active dump directly must give the same lines as before with the self block added,
  // so the expected list is extended and not rebuilt.
  afe_hal_print_active_read_data(frame_);
  want.push_back("[self]");
  want.push_back(Words(268, 41));
  EXPECT_EQ(Lines(), want);
}

TEST_F(HalDumps, RegisterDumpGeneralThenDynamic) {
  // The four registers written are the first and last of each dumped range, so a range that starts
  // or ends in the wrong place shows up.
  AFE_HAL_REG(g_current_reg, 0x000) = 0x1234;
  AFE_HAL_REG(g_current_reg, 0x0CE) = 0x0001;
  AFE_HAL_REG(g_current_reg, 0x200) = 0xABCD;
  AFE_HAL_REG(g_current_reg, 0x3DE) = 0x0029;
  afe_hal_print_reg_settings();
  std::vector<std::string> lines = Lines();
  // Addresses go up in steps of 2: 0x000 to 0x0CE gives 104 lines and 0x200 to 0x3DE gives 240.
  // The registers between the two ranges are not printed.
  ASSERT_EQ(lines.size(), 104u + 240u);
  EXPECT_EQ(lines[0], "0000, 12, 34");
  EXPECT_EQ(lines[1], "0002, 00, 00");
  EXPECT_EQ(lines[103], "00CE, 00, 01");
  EXPECT_EQ(lines[104], "0200, AB, CD");
  // The second range starts at index 104, so its last line is 104 + 239 = 343.
  EXPECT_EQ(lines[343], "03DE, 00, 29");

  uint8_t copy[AFE_HAL_REG_IMAGE_SIZE];
  EXPECT_EQ(afe_hal_get_reg_settings(copy), 0u);
  // The copy covers the whole image, including the registers the dump leaves out.
  EXPECT_EQ(std::memcmp(copy, g_current_reg, sizeof copy), 0);
}

TEST_F(HalDumps, FingerReportMarksColumnsAboveTheThreshold) {
  afe_hal_calc_param *l = g_current_calc_param;
  l->idle_self_rows = 2;
  l->idle_self_block_offset = 16;
  // Sets the threshold that the report prints as finger_th.
  AFE_HAL_REG(g_current_reg, 0x022) = 100;
  // One base value per column. The report shows it as 1000, twice the 500 stored, to match data
  // added up over the two rows.
  for (uint32_t i = 0; i < 41; ++i) AFE_HAL_REG(g_current_reg, 0x028 + 2 * i) = 500;
  for (uint32_t r = 0; r < 2; ++r)
    for (uint32_t i = 0; i < 41; ++i) {
      // Column 0 adds up to 400 + 400 = 800, which is 200 below the base and is marked. Column 5
      // gives 900 and a difference equal to the threshold, which must not count.
      uint16_t v = (i == 0) ? 400 : (i == 5 ? 450 : 500);  // column 5: diff 100, not above
      std::memcpy(&frame_[16 + 2 * (r * 41 + i)], &v, 2);
    }
  afe_hal_print_finger_on_data(frame_);
  std::vector<std::string> lines = Lines();
  // A banner, 41 columns, the count of detected columns and a closing banner make 44 lines, so
  // column i is found at index i + 1.
  ASSERT_EQ(lines.size(), 44u);
  EXPECT_EQ(lines[0], "******************************* ");
  EXPECT_EQ(lines[1], "[ZizozURO] RX[ 0]: base = 1000, data = 800, diff = 200 finger_th = 100 ***");
  EXPECT_EQ(lines[6], "[ZizozURO] RX[ 5]: base = 1000, data = 900, diff = 100 finger_th = 100");
  EXPECT_EQ(lines[41], "[ZizozURO] RX[40]: base = 1000, data = 1000, diff = 0 finger_th = 100");
  EXPECT_EQ(lines[42], "[ZizozURO] 1 RX detected");
  EXPECT_EQ(lines[43], "******************************* ");
  // This report is logged as a warning, whereas the buffer dumps above use the error level.
  for (const auto &ln : log_.lines()) EXPECT_EQ(ln.level, PYM_LEVEL_WARN);
}

}  // namespace
