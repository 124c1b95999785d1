// The test commands through the real AFE controller on the scripted HAL. The frame thread's part
// runs on a thread of its own once the test mode goes on: it takes the frame-boundary and state
// locks as a frame does, ends the test as the frame loop would and raises its signal.
#include <thread>

#include "console_fixture.h"
#include "orva_afe_interface.h"

namespace console_test {
namespace {

const std::string kStart = "=====Production Test Start=====\n";
const std::string kEnd = "\n=====Production Test End=====\n";
const std::string kFailed = "Failed to execute test,Please try this test again\n";
const std::string kAllPassed =
    "\n***Test Result***\nComm Test: PASS\nSensor Short Test: PASS\nRaw Data Test: PASS\nNoise Test: PASS\n"
    "Sensor Speed Test: PASS\nDiff Raw Data Test: PASS\n";

const OrvaCommandEntry &Entry(const char *name) {
  for (const OrvaCommandEntry *e : cmd_list)
    if (std::string(e->name) == name) return *e;
  for (const OrvaCommandEntry *e : unused_cmd_list)
    if (std::string(e->name) == name) return *e;
  ADD_FAILURE() << name;
  return *cmd_list[0];
}

class TestCommands : public ConsoleTest {
 protected:
  void TearDown() override {
    if (frameThread_.joinable()) frameThread_.join();
    ConsoleTest::TearDown();
  }

  // slot 1: the test ran (sub-state back to ACTIVE_MUTUAL); slot 2: it was not executed.
  void FrameThreadEnds(int slot, uint32_t word = 63) {
    Hal().onCall = [this, slot, word](const std::string &op) {
      if (op != "test_on") return;
      seenSubState_ = p_->mSubState;
      frameThread_ = std::thread([this, slot, word] {
        MM_ScopedLock frame(p_->frameBoundaryLock);
        MM_ScopedLock state(p_->stateLock);
        if (slot == 1) {
          p_->pAfeParams->inspectResult = word;
          p_->mSubState = ACTIVE_MUTUAL;
        }
        MM_Signal_Set(p_->pAfeParams->inspectSignals[slot]);
      });
    };
  }

  bool LocksFree() {
    return FreeForOthers(p_->stateLock) && FreeForOthers(p_->afeBusyLock) && FreeForOthers(p_->frameBoundaryLock);
  }

  std::thread frameThread_;
  uint8_t seenSubState_ = 0;
};

TEST_F(TestCommands, AProductionTestStartedFromEitherActiveSubStateEndsInMutual) {
  for (uint8_t from : {ACTIVE_IDLE, ACTIVE_MUTUAL}) {
    SCOPED_TRACE(static_cast<int>(from));
    if (frameThread_.joinable()) frameThread_.join();
    p_->mSubState = from;
    FrameThreadEnds(1, 0x3Eu);
    const Reply r = Run("productionTest");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.result, -1);
    EXPECT_EQ(r.text, kStart + "\n***Test Result***\nComm Test: FAIL\nSensor Short Test: PASS\nRaw Data Test: PASS\n"
                                "Noise Test: PASS\nSensor Speed Test: PASS\nDiff Raw Data Test: PASS\n" +
                          kEnd);
    EXPECT_EQ(seenSubState_, SUB_STATE_AFE_TEST);
    EXPECT_EQ(p_->mSubState, ACTIVE_MUTUAL);
    EXPECT_EQ(p_->pAfeParams->inspectionRunning, 0u);
  }
  EXPECT_TRUE(LocksFree());
}

// A framework that cannot lend its AFE refuses without touching the sub-state or the HAL.
TEST_F(TestCommands, Refusals) {
  struct Case {
    uint8_t state, subState;
    std::string text, log;
  };
  const Case cases[] = {
      {STOPPED, ACTIVE_MUTUAL, "Framework state 4 currently doesn't allow AFE test, please try again later.",
       "OrvaAfe_Inspect_Revo: Cannot run AFE test while framework is in state 4"},
      {STATE_STARTED, SUB_STATE_FREQ_SEARCH,
       "Framework substate 5 currently doesn't allow AFE test, please try again later.",
       "OrvaAfe_Inspect_Revo: Cannot run AFE test while framework is in substate 5"},
      {STATE_STARTED, SUB_STATE_AFE_TEST,
       "Framework substate 6 currently doesn't allow AFE test, please try again later.",
       "OrvaAfe_Inspect_Revo: Cannot run AFE test while framework is in substate 6"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    p_->mState = c.state;
    p_->mSubState = c.subState;
    Hal().calls.clear();
    const Reply r = Run("productionTest");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(log_.level_of(c.log), PYM_LEVEL_ERROR);
    EXPECT_EQ(p_->mSubState, c.subState);
    EXPECT_TRUE(Hal().calls.empty());
  }
  p_->mState = STATE_STARTED;
}

// A test that did not run gives the inspection's text, an empty line and the help text, and the
// sub-state the framework had; a reply that does not fit ends with 4 and the same clean-up.
TEST_F(TestCommands, ATestThatDidNotRunRestoresTheSubState) {
  const std::string help = Entry("productionTest").help;
  p_->mSubState = ACTIVE_IDLE;
  FrameThreadEnds(2);
  Reply r = Run("productionTest");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.text, kStart + kFailed + kEnd + "\n" + help + "\n");
  EXPECT_EQ(log_.level_of("OrvaAfe_Inspect_Revo: Arguments invalid"), PYM_LEVEL_ERROR);
  EXPECT_EQ(p_->mSubState, ACTIVE_IDLE);
  frameThread_.join();

  // The HAL refuses the test mode: no signal is awaited.
  Hal().onCall = nullptr;
  fakehal::fail("test_on", 4);
  r = Run("productionTest");
  EXPECT_EQ(r.text, kStart + kFailed + kEnd + "\n" + help + "\n");
  EXPECT_EQ(p_->mSubState, ACTIVE_IDLE);

  FrameThreadEnds(1);
  r = Run("productionTest", {}, static_cast<uint32_t>(kStart.size() + 10));
  EXPECT_EQ(r.status, ORVA_CMD_OUTPUT_FULL);
  EXPECT_EQ(p_->mSubState, ACTIVE_IDLE);
  EXPECT_TRUE(LocksFree());
}

// The entries outside the table: their test id, the refusal with its hint, and a test that the
// frame thread can run because the frame-boundary lock is not held while it waits.
TEST_F(TestCommands, AfeTestsOutsideTheTable) {
  const auto call = [this](const OrvaCommandEntry &e, std::vector<int32_t> args, uint32_t capacity = 4096) {
    return CallEntry(e, args, capacity);
  };
  FrameThreadEnds(1);
  EntryReply o = call(Entry("noiseScan"), {250, 4000, 10, 4});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.text, kStart + kAllPassed + kEnd);
  EXPECT_EQ(p_->mSubState, ACTIVE_MUTUAL);
  frameThread_.join();

  const std::string help = Entry("runAFETest").help;
  o = call(Entry("runAFETest"), {});
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.text, "\n" + help + "\n");
  EXPECT_EQ(log_.level_of("OrvaAfe_Test: Arguments invalid"), PYM_LEVEL_ERROR);

  o = call(Entry("runAFETest"), {1}, 1);
  EXPECT_EQ(o.status, ORVA_CMD_OUTPUT_FULL);

  p_->mState = STOPPED;
  o = call(Entry("sensorTuning"), {100, 1});
  EXPECT_EQ(o.result, -1);
  EXPECT_EQ(o.text,
            "Framework state 4 currently doesn't allow AFE test, please try again later. \"vexa_tool lcd on\" might "
            "help");
  p_->mState = STATE_STARTED;
  EXPECT_EQ(p_->mSubState, ACTIVE_MUTUAL);
  EXPECT_TRUE(LocksFree());
}

}  // namespace
}  // namespace console_test
