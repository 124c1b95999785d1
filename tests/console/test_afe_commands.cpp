// The AFE commands through the real AFE controller on the scripted HAL, and the entries
// outside the table.
#include <functional>
#include <utility>

#include "console_fixture.h"

namespace console_test {
namespace {

using Args = std::vector<int32_t>;
using Sets = std::vector<std::pair<uint32_t, uint32_t>>;

// Looks for a whole-string match in the fake's call log. The log grows across console calls, so a
// test that expects a call to be absent has to clear or reset it first.
bool Called(const std::string &op) {
  for (const std::string &c : fakehal::hal().calls)
    if (c == op) return true;
  return false;
}

// The values that are not assigned here, such as 21 tx lines and 40 rx lines, are the fake's own
// defaults, so a change of those defaults also changes the expected text.
TEST_F(ConsoleTest, HardwareCapability) {
  afe_hal_hw_cap &c = Hal().cap;
  c.numButtons = 2;
  c.pitchSizeUm = 4000;
  c.numSigRanges = 2;
  c.supportFreqShift = 1;
  c.numNoiseFrameFreqShift = 8;
  // Only mode 1 is filled for ACTIVE_IDLE, and the reply shows only mode 1: modes left at zero are
  // skipped. The pair {1, 2} prints as one class with two operating points per class.
  c.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE_IDLE].supported = 1;
  c.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE_IDLE].noiseHandlingMode[1] = {1, 2};
  // This mode has non-zero numbers but its power mode lacks the supported flag. The reply must not
  // mention GESTURE_IDLE, which proves that the flag decides and not the numbers.
  c.powerModeOpPts[AFE_HAL_POWER_MODE_GESTURE_IDLE].noiseHandlingMode[0] = {3, 3};  // not supported
  Reply r = Run("getAfeHwCap");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text,
            "txLines = 21\nrxLines = 40\nnumButtons = 2\npitchSizeUm = 4000\n"
            "scanMode = SELF, MUTUAL, GESTURE_SELF, GESTURE_MUTUAL\n"
            "numOpPts = 6\nnumSigRanges = 2\nsupportFreqShift = true\nnumNoiseUnit = 3\n"
            "numNoiseUnitFreqShift = 30\nnumNoiseFrameFreqShift = 8\n"
            "powerModeOpPts =\n"
            "\tACTIVE_IDLE:\n\t\tnoiseHandlingMode[1]:\n\t\t\tnumOfClasses = 1\n\t\t\tnumOfOpPtsPerClass = 2\n"
            "\tACTIVE:\n\t\tnoiseHandlingMode[0]:\n\t\t\tnumOfClasses = 2\n\t\t\tnumOfOpPtsPerClass = 4\n");
  fakehal::fail("get_hw_cap", AFE_HAL_ERR_STATE);
  r = Run("getAfeHwCap");
  EXPECT_EQ(r.status, ORVA_CMD_QUERY_FAILED);
  EXPECT_EQ(r.outputUsed, 0u);
}

TEST_F(ConsoleTest, OperatingPoints) {
  // The count in the capability and the size of the operating point vector are kept equal, as the
  // command takes the count from one and the data from the other.
  Hal().cap.numOpPts = 1;
  Hal().opPts.resize(1);
  Hal().opPts[0].numFreq = 2;
  // Run at level 0, the lowest, since this command is open to all callers. Each frequency block
  // ends with an empty line and the operating point adds one more.
  Reply r = Run("getAfeOpPts", {}, 16384, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text,
            "Operating Point #0:\n\tscanInterval = 8333\n\treportInterval = 8333\n\ttxVolt = 5500\n"
            "\tintTime = 1244\n\tintGain = 1\n\tscanMode = MUTUAL\n\tafeMode = 0\n\tsigRangeIdx = 0\n"
            "\tfingerThreshold = 150\n\tnumFreq = 2\n\n"
            "\tFrequency Index #0:\n\t\tburstFrequency = 362\n\t\tpulseNum = 24\n\n"
            "\tFrequency Index #1:\n\t\tburstFrequency = 321\n\t\tpulseNum = 21\n\n"
            "\n");

  // With no operating points nothing is printed. That is still a success, and outputUsed is 0
  // because not even a terminator is counted for an empty reply.
  Hal().cap.numOpPts = 0;
  r = Run("getAfeOpPts");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outputUsed, 0u);
}

TEST_F(ConsoleTest, OperatingPointsTheConsoleCannotHold) {
  // Ten operating points fit the console's room, eleven do not; nine frequencies print, ten stop.
  Hal().cap.numOpPts = 10;
  // Points already present stay as they are; the added ones are copies of the first.
  Hal().opPts.resize(10, Hal().opPts[0]);
  // Nine frequencies is the largest count that prints, so the last heading expected is index 8.
  Hal().opPts[9].numFreq = 9;
  // The large capacity keeps the output buffer from being the reason for a failure in this test.
  Reply r = Run("getAfeOpPts", {}, 65536);
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.text.find("Operating Point #9:\n"), std::string::npos);
  EXPECT_NE(r.text.find("\tFrequency Index #8:\n"), std::string::npos);

  // Ten frequencies make point 3 invalid, while points 0 to 2 before it still print in full.
  Hal().opPts[3].numFreq = 10;
  log_.clear();
  r = Run("getAfeOpPts", {}, 65536);
  EXPECT_EQ(r.status, ORVA_CMD_FAILED);
  EXPECT_EQ(r.outputUsed, 0u);
  // The reply text stays empty on a failure, so the raw buffer is examined. It must end right
  // after the heading of point 3, preceded by the empty lines that close point 2.
  const std::string tail = "\n\nOperating Point #3:\n";
  ASSERT_GE(r.buffer.size(), tail.size());
  EXPECT_EQ(r.buffer.substr(r.buffer.size() - tail.size()), tail) << "stops after the heading";
  EXPECT_EQ(log_.level_of("print_operating_point: operating point invalid!"), 3);

  // The vector still holds ten points. That is enough, because the command has to refuse the count
  // of eleven before it asks for the points.
  Hal().cap.numOpPts = 11;
  // The earlier runs recorded get_op_pts, which would make the check for its absence fail.
  Hal().calls.clear();
  log_.clear();
  r = Run("getAfeOpPts", {}, 65536);
  EXPECT_EQ(r.status, ORVA_CMD_FAILED);
  EXPECT_EQ(log_.level_of("OrvaAfe_CommandGetOpPts: invalid hardware capability"), 3);
  EXPECT_FALSE(Called("get_op_pts")) << "refused before the copy";

  // Back to a count the console accepts, so that the command gets past the size check and reaches
  // the scripted failure of get_op_pts.
  Hal().cap.numOpPts = 6;
  fakehal::fail("get_op_pts", AFE_HAL_ERR_STATE);
  EXPECT_EQ(Run("getAfeOpPts").status, ORVA_CMD_QUERY_FAILED);
  fakehal::fail("get_hw_cap", AFE_HAL_ERR_STATE);
  EXPECT_EQ(Run("getAfeOpPts").status, ORVA_CMD_QUERY_FAILED);
}

// ---------------------------------------------------------------- setAfeOpPt

struct OpPtCase {
  // One setAfeOpPt call and everything it must leave behind: its reply, the HAL queries made and
  // the parameters set.
  const char *name;
  // Runs after the loop has restored a started framework in the mutual scan, so each case states
  // only its difference from that.
  std::function<void(OrvaHandle *)> arrange;
  Args args;
  // Status and result report different things. A refusal that is explained to the client has
  // status 0 and result -1; a HAL failure has a non-zero status, result 0 and no text.
  uint8_t status;
  int32_t result;
  std::string text;  // "" or the exact reply; "invalid" for the invalid-arguments report
  bool queried;      // the capability and scan mode were read
  // The sets the HAL accepted, in order. A refused set is not recorded, which is why the case with
  // the refused index lists the scan mode alone.
  Sets sets;
};

TEST_F(ConsoleTest, SetOperatingPoint) {
  // The 4 is the numeric value of STOPPED, the state that the stopped case puts on the handle.
  const std::string stateText = "Framework state 4 currently doesn't allow power mode change, please try again later";
  const std::string modeText =
      "AFE is currently in a scan mode (4) that doesn't allow changing operating points, please try again later";
  const auto none = [](OrvaHandle *) {};
  // The scan mode is set before the index, and the update follows both. If the index is refused,
  // the scan mode set has already happened and no update is made. Indexes 10 and -1 are turned
  // down before any query, while 8 is turned down only after the capability has been read.
  const OpPtCase cases[] = {
      {"last selectable index", none, {7}, 0, 0, "", true, {{SCAN_MODE, 2}, {OP_PT_IDX, 7}}},
      {"from the idle scan", [](OrvaHandle *) { fakehal::hal().params[SCAN_MODE] = 1; }, {0}, 0, 0, "", true,
       {{SCAN_MODE, 2}, {OP_PT_IDX, 0}}},
      {"index 10", none, {10}, 0, -1, "invalid", false, {}},
      {"negative index", none, {-1}, 0, -1, "invalid", false, {}},
      {"no index", none, {}, 0, -1, "invalid", false, {}},
      {"two indexes", none, {1, 2}, 0, -1, "invalid", false, {}},
      {"beyond the selectable points", none, {8}, 0, -1, "invalid", true, {}},
      {"stopped", [](OrvaHandle *p) { p->mState = STOPPED; }, {1}, 0, -1, stateText, true, {}},
      {"gesture scan", [](OrvaHandle *) { fakehal::hal().params[SCAN_MODE] = 4; }, {1}, 0, -1, modeText, true, {}},
      {"index refused", [](OrvaHandle *) { fakehal::hal().refused.insert(OP_PT_IDX); }, {3}, 1, 0, "", true,
       {{SCAN_MODE, 2}}},
      {"update fails", [](OrvaHandle *) { fakehal::fail("update", AFE_HAL_ERR_DRIVER); }, {3}, 1, 0, "", true,
       {{SCAN_MODE, 2}, {OP_PT_IDX, 3}}},
      {"capability fails", [](OrvaHandle *) { fakehal::fail("get_hw_cap", AFE_HAL_ERR_STATE); }, {3},
       ORVA_CMD_QUERY_FAILED, 0, "", true, {}},
      {"scan mode unreadable", [](OrvaHandle *) { fakehal::hal().unreadable.insert(SCAN_MODE); }, {3},
       ORVA_CMD_QUERY_FAILED, 0, "", true, {}},
  };
  for (const OpPtCase &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh fake, without the call log, refusals and failures of the one before.
    // The HAL state and scan mode therefore have to be set again.
    fakehal::reset();
    Hal().state = AFE_HAL_STATE_NORMAL;
    Hal().params[SCAN_MODE] = AFE_HAL_SCAN_MODE_MUTUAL;
    // The framework state lives on the handle, which the fake's reset does not touch; without this
    // line the stopped case would spoil those after it.
    p_->mState = STATE_STARTED;
    c.arrange(p_);
    const Reply r = Run("setAfeOpPt", c.args, 16384, 0);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.result, c.result);
    // The marker is expanded here so that the table need not repeat the whole help text.
    EXPECT_EQ(r.text, c.text == "invalid" ? InvalidArgs("setAfeOpPt") : c.text);
    EXPECT_EQ(Called("get_hw_cap"), c.queried);
    EXPECT_EQ(Hal().sets, c.sets);
    // An update is expected after a full success and in the one case where the update itself
    // fails. All other cases must end before it.
    EXPECT_EQ(Called("update"), (c.status == 0 && c.result == 0) || c.name == std::string("update fails"));
    // Checked after the refusals and failures too, so an early return that kept a lock would be
    // caught here.
    EXPECT_TRUE(FreeForOthers(p_->afeBusyLock));
    EXPECT_TRUE(FreeForOthers(p_->stateLock));
  }
  p_->mState = STATE_STARTED;
}

TEST_F(ConsoleTest, SetOperatingPointHoldsTheAfeBusyAndStateLocks) {
  const auto checked = ExpectHeldAtSetsAndUpdates({p_->afeBusyLock, p_->stateLock});
  EXPECT_EQ(Run("setAfeOpPt", {2}).status, 0);
  // Two sets, scan mode and index, and one update. The count also proves that the lock checks ran
  // at all; a hook that was not reached would pass silently.
  EXPECT_EQ(*checked, 3);
}

// ---------------------------------------------------------------- setAfePowerMode

TEST_F(ConsoleTest, PowerMode) {
  // Idle: only from the active mutual sub-state, through the frame thread.
  EXPECT_EQ(Run("setAfePowerMode", {1}, 16384, 0).status, 0);
  // The idle command only leaves this request on the handle; it sets no AFE parameter itself, as
  // the empty set list further down confirms.
  EXPECT_EQ(p_->forcedIdle, 1);
  // Cleared so that the next call, made from the idle sub-state, can be seen to leave it at 0.
  p_->forcedIdle = 0;
  p_->mSubState = ACTIVE_IDLE;
  Reply r = Run("setAfePowerMode", {1});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(p_->forcedIdle, 0) << "already idle: nothing changes";
  EXPECT_TRUE(Hal().sets.empty());

  // Active: the AFE goes back to the mutual scan; the sub-state follows the frames.
  const auto checked = ExpectHeldAtSetsAndUpdates({p_->afeBusyLock, p_->stateLock});
  r = Run("setAfePowerMode", {2});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(Hal().sets, (Sets{{SCAN_MODE, 2}}));
  EXPECT_TRUE(Called("update"));
  // One set of the scan mode and one update, both made with the two locks held.
  EXPECT_EQ(*checked, 2);
  // The command does not change the sub-state itself, so it still reads idle right after a
  // successful call.
  EXPECT_EQ(p_->mSubState, ACTIVE_IDLE);
  Hal().onCall = nullptr;

  // Calls that must fail or be refused, each with its exact reply and the message it has to log.
  const struct {
    const char *name;
    Args args;
    std::function<void()> arrange;
    uint8_t status;
    int32_t result;
    std::string text;
    const char *log;
  } refusals[] = {
      {"no mode", {}, [] {}, 0, -1, InvalidArgs("setAfePowerMode"), "OrvaAfe_PowerModeCommand: Arguments invalid"},
      {"mode 3", {3}, [] {}, 0, -1, InvalidArgs("setAfePowerMode"), "OrvaAfe_PowerModeCommand: Arguments invalid"},
      {"stopped", {1}, [this] { p_->mState = STOPPED; }, 0, -1,
       "Framework state 4 currently doesn't allow power mode change, please try again later",
       "OrvaAfe_PowerModeCommand: Cannot change sub-state while framework is in state 4"},
      {"scan mode refused", {2}, [] { fakehal::hal().refused.insert(SCAN_MODE); }, 1, 0, "",
       "OrvaAfe_PowerModeCommand: Failed to set AFE parameter"},
      {"update fails", {2}, [] { fakehal::fail("update", AFE_HAL_ERR_DRIVER); }, 1, 0, "",
       "OrvaAfe_PowerModeCommand: Failed to update AFE parameter"},
  };
  for (const auto &c : refusals) {
    SCOPED_TRACE(c.name);
    p_->mState = STATE_STARTED;
    // From this sub-state mode 1 would normally be accepted, so the stopped case is refused
    // because of the framework state alone.
    p_->mSubState = ACTIVE_MUTUAL;
    p_->forcedIdle = 0;
    // Only the refusals are cleared between cases. The recorded calls and sets keep growing, so
    // this loop checks neither.
    Hal().refused.clear();
    c.arrange();
    log_.clear();
    r = Run("setAfePowerMode", c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(log_.level_of(c.log), 3);
    // Had the stopped case slipped through, its idle request would have left 1 here.
    EXPECT_EQ(p_->forcedIdle, 0);
    EXPECT_TRUE(FreeForOthers(p_->afeBusyLock));
    EXPECT_TRUE(FreeForOthers(p_->stateLock));
  }
  p_->mState = STATE_STARTED;
}

// ---------------------------------------------------------------- parameters

TEST_F(ConsoleTest, GetParameters) {
  // Each value gives away its id, so a name printed with the wrong parameter is visible at once:
  // burstFreq has id 2 and must show 102.
  for (uint32_t id = 0; id < 16; ++id) Hal().params[id] = 100 + id;
  // All bits set must print as -1, which shows that values are printed as signed numbers.
  Hal().params[FREQ_IDX] = 0xFFFFFFFFu;
  // An id without a name. When asked for, it prints as its number in brackets.
  Hal().params[20] = 7;
  for (uint32_t id : {10u, 11u, 13u, 99u}) Hal().unreadable.insert(id);

  // The reply follows the order of the request, and the refused id 99 in the middle does not stop
  // the one after it.
  Reply r = Run("getAfeParams", {0, 99, 20});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text, "scanInterval = 100\n[20] = 7\n") << "an id the controller refuses prints nothing";

  // Without arguments ids 0 to 15 are dumped, so the readable id 20 is missing. Ids 10, 11 and 13
  // are skipped as unreadable, while 12 can be read and appears under the name NA.
  r = Run("getAfeParams");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text,
            "scanInterval = 100\nreportInterval = 101\nburstFreq = 102\npulseNum = 103\ntxVolt = 104\n"
            "intTime = 105\nintGain = 106\nscanMode = 107\nsigRangeIdx = 108\nfingerThreshold = 109\n"
            "NA = 112\nnumDisabledEdgeRx = 114\nfreqIdx = -1\n");
}

// The list leaves out ids 10 to 13 altogether, even though the dump without arguments prints id
// 12.
TEST_F(ConsoleTest, ParameterList) {
  const Reply r = Run("getAfeParamsList");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text,
            "[ID]\t[Name]\n0\tscanInterval\n1\treportInterval\n2\tburstFreq\n3\tpulseNum\n4\ttxVolt\n"
            "5\tintTime\n6\tintGain\n7\tscanMode\n8\tsigRangeIdx\n9\tfingerThreshold\n14\tnumDisabledEdgeRx\n"
            "15\tfreqIdx\n");
}

TEST_F(ConsoleTest, SetParameters) {
  // This text has no newline of its own; the invalid-arguments report follows it directly.
  const std::string odd = "Odd number of arguments! Arguments should be in id-value pair";
  // Pairs are handled one by one, and a bad pair does not stop the rest. With {3, 40, 10, 1, 15,
  // -1} the first and last pairs are set, the middle one is reported as bad, and the reply still
  // ends in SUCCESS.
  const struct {
    Args args;
    std::function<void()> arrange;
    int32_t result;
    std::string text;
    // Holds accepted values as unsigned words, so an argument of -1 appears as 0xFFFFFFFF.
    Sets sets;
    // The update runs even when every pair was bad. It is left out only when the argument count
    // itself is refused.
    bool updated;
  } cases[] = {
      {{3, 40}, [] {}, 0, "pulseNum = 40\nSUCCESS\n", {{3, 40}}, true},
      {{10, 1}, [] {}, 0, "[10, 1] was bad\nSUCCESS\n", {}, true},
      {{12, 3}, [] {}, 0, "[12, 3] was bad\nSUCCESS\n", {}, true},
      // Ids outside the table never reach the controller.
      {{16, 5}, [] {}, 0, "[16, 5] was bad\nSUCCESS\n", {}, true},
      {{-1, 5}, [] {}, 0, "[4294967295, 5] was bad\nSUCCESS\n", {}, true},
      {{3, 40, 10, 1, 15, -1}, [] {}, 0, "pulseNum = 40\n[10, 1] was bad\nfreqIdx = -1\nSUCCESS\n",
       {{3, 40}, {15, 0xFFFFFFFFu}}, true},
      {{3, 0}, [] { fakehal::hal().refused.insert(PULSE_NUM); }, 0, "[3, 0] was bad\nSUCCESS\n", {}, true},
      {{3, 40}, [] { fakehal::fail("update", AFE_HAL_ERR_DRIVER); }, -1, "pulseNum = 40\nParameter update FAILED!!!\n",
       {{3, 40}}, true},
      {{3, 40, 5}, [] {}, -1, odd + InvalidArgs("setAfeParams"), {}, false},
      {{}, [] {}, -1, InvalidArgs("setAfeParams"), {}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // Removes the refusals and failures of the previous case; the HAL has to be put back into its
    // normal state afterwards.
    fakehal::reset();
    Hal().state = AFE_HAL_STATE_NORMAL;
    c.arrange();
    const Reply r = Run("setAfeParams", c.args);
    // The status is 0 in every case, even when the update fails. The client learns of that failure
    // from the result -1 and the text.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.result, c.result);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(Hal().sets, c.sets);
    EXPECT_EQ(Called("update"), c.updated);
    EXPECT_TRUE(FreeForOthers(p_->afeBusyLock));
  }
}

TEST_F(ConsoleTest, SetParametersHoldTheAfeBusyLockAcrossTheSetsAndTheUpdate) {
  // Unlike for setAfeOpPt, only the AFE busy lock is demanded here.
  const auto checked = ExpectHeldAtSetsAndUpdates({p_->afeBusyLock});
  EXPECT_EQ(Run("setAfeParams", {3, 40, 5, 1300}).text, "pulseNum = 40\nintTime = 1300\nSUCCESS\n");
  // Two sets and one update.
  EXPECT_EQ(*checked, 3);
}

// ---------------------------------------------------------------- the interrupt line

TEST_F(ConsoleTest, InterruptLine) {
  // Only the low byte of the level counts: 0x100 has a low byte of 0 and reads as LOW, 0x1FF has
  // 0xFF and reads as HIGH.
  const struct {
    uint32_t level;
    const char *text;
  } levels[] = {{1, "IRQ pin state: HIGH\n"}, {0, "IRQ pin state: LOW\n"}, {0x100, "IRQ pin state: LOW\n"},
                {0x1FF, "IRQ pin state: HIGH\n"}};
  for (const auto &l : levels) {
    Hal().irqLevel = l.level;
    const Reply r = Run("getAfeIrqState");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.text, l.text);
  }
  Hal().state = AFE_HAL_STATE_OPENED;  // the HAL cannot tell before the chip runs
  Reply r = Run("getAfeIrqState");
  EXPECT_EQ(r.status, ORVA_CMD_FAILED);
  EXPECT_EQ(r.outputUsed, 0u);
  EXPECT_EQ(r.buffer, "");

  // The HAL is still in the opened state here, so a valid timeout passes the argument check and
  // fails further down.
  r = Run("setAfeIrqTimeout", {100});
  EXPECT_EQ(r.status, ORVA_CMD_FAILED) << "the controller's failure";
  Hal().state = AFE_HAL_STATE_NORMAL;
  // Drops whatever the failed attempt recorded, so that the call found below belongs to the
  // successful one.
  Hal().calls.clear();
  r = Run("setAfeIrqTimeout", {100});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.outputUsed, 0u);
  EXPECT_TRUE(Called("set_irq_timeout"));
  // Zero, negative, missing and surplus arguments are all refused before the HAL is reached.
  for (const Args &a : {Args{0}, Args{-5}, Args{}, Args{1, 2}}) {
    Hal().calls.clear();
    r = Run("setAfeIrqTimeout", a);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.text, InvalidArgs("setAfeIrqTimeout"));
    EXPECT_FALSE(Called("set_irq_timeout"));
  }
}

// ---------------------------------------------------------------- entries outside the table

const OrvaCommandEntry &Unused(const char *name) {
  // Searches by name, so the tests do not depend on the order of the list. ADD_FAILURE does not
  // end the test, and the function must still return a reference, hence the first entry as a
  // fallback.
  for (const OrvaCommandEntry *e : unused_cmd_list)
    if (std::string(e->name) == name) return *e;
  ADD_FAILURE() << name;
  return *unused_cmd_list[0];
}

TEST_F(ConsoleTest, EntriesOutsideTheTableAreNeverDispatched) {
  // Run uses level 255 by default, so a missing access right cannot be the reason for the status.
  for (const OrvaCommandEntry *e : unused_cmd_list) EXPECT_EQ(Run(e->name, {1, 1}).status, ORVA_CMD_NOT_FOUND);
}

TEST_F(ConsoleTest, EntriesOutsideTheTable) {
  using Out = EntryReply;
  const auto call = [this](const OrvaCommandEntry &e, Args args, uint32_t capacity) {
    return CallEntry(e, args, capacity);
  };
  // The help text is taken from the entry itself, because kCommandTexts covers only the table and
  // InvalidArgs would find no text for these names.
  const std::string invalidRead = std::string("Invalid arguments\n\n") + Unused("afeRead").help + "\n";
  const std::string invalidWrite = std::string("Invalid arguments\n\n") + Unused("afeWrite").help + "\n";

  // Only the low byte of the mask is kept: 0x1E0 becomes 0xE0, both in the reply and on the
  // handle.
  Out o = call(Unused("setTTWMode"), {0x1E0}, 256);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "touch-to-wake mask = 0xE0");
  EXPECT_EQ(p_->ttwMask, 0xE0);

  // Two words print as two lines of 16 characters, yet a capacity of 36864 is refused and 36865
  // accepted. The room is thus checked for the largest read up front, whatever number of words is
  // asked for.
  EXPECT_EQ(call(Unused("afeRead"), {0x10, 2}, 36864).status, ORVA_CMD_FAILED) << "room for a full read";
  // The address is cut to 16 bits, so 0xFFFF0010 reads from 0x0010 and the second word comes from
  // 0x0011.
  o = call(Unused("afeRead"), {static_cast<int32_t>(0xFFFF0010u), 2}, 36865);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "0x0010 = 0x0000\n0x0011 = 0x0000\n");
  // One word above the limit puts the extra line in front of the invalid-arguments report; a count
  // of 0 gives the report alone.
  o = call(Unused("afeRead"), {0, 2049}, 36865);
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.text, "Maximum 2048 words supported\n" + invalidRead);
  o = call(Unused("afeRead"), {0, 0}, 36865);
  EXPECT_EQ(o.text, invalidRead);

  // The first argument is the address and the others are the words to write, so an address alone
  // is refused.
  o = call(Unused("afeWrite"), {0x10, 1, 2}, 256);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, "");
  EXPECT_EQ(call(Unused("afeWrite"), {5}, 256).text, invalidWrite);
  // The parentheses make 2050 elements of value 1: one address and 2049 words, one more than
  // allowed. Braces would make a list of two arguments.
  o = call(Unused("afeWrite"), Args(2050, 1), 256);
  EXPECT_EQ(o.text, "Maximum 2048 words supported\n" + invalidWrite);
}

}  // namespace
}  // namespace console_test
