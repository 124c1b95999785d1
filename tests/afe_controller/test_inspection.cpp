// The console's production-test run: the banners, the summary of the result word after the
// test's own lines, the failure text, and what is left behind on every way out. The frame
// thread's part is played when the test mode goes on: it appends its line, leaves a result word
// and raises a signal, which the wait then takes.
#include "controller_fixture.h"

namespace {

using ctl_test::ControllerTest;
using ctl_test::From;

const char kStart[] = "=====Production Test Start=====\n";
const char kEnd[] = "\n=====Production Test End=====\n";
const char kFailed[] = "Failed to execute test,Please try this test again\n";
const char kTestLine[] = "Production Test Log: False Inspection: Sensor Speed\n";

class InspectionTest : public ControllerTest {
 protected:
  void SetUp() override {
    ControllerTest::SetUp();
    Reach(From::Mutual);
  }

  // What the frame thread does for the run: the test's line, then result word and signal.
  void FrameThreadRaises(int slot, uint32_t word = 0) {
    fakehal::hal().onCall = [this, slot, word](const std::string &op) {
      if (op != "test_on") return;
      runningSeen_ = A().inspectionRunning;
      if (slot < 0) return;
      used_ += static_cast<uint32_t>(std::snprintf(out_ + used_, sizeof out_ - used_, "%s", kTestLine));
      A().inspectResult = word;
      ASSERT_EQ(MM_Signal_Set(A().inspectSignals[slot]), 0);
    };
  }

  uint8_t Run(uint32_t size = sizeof out_) {
    int32_t result = 7;
    const int32_t args[] = {9};
    const uint8_t s = OrvaAfe_Inspection(h_, &result, 3, args, 1, out_, size, &used_);
    EXPECT_EQ(result, 7);
    return s;
  }

  std::string Text() const { return std::string(out_, used_); }

  char out_[4096] = {};
  uint32_t used_ = 0;
  uint8_t runningSeen_ = 0;
};

// Bit k of the word is the test of summary line k.
TEST_F(InspectionTest, TheSummaryFollowsTheTestsOwnLines) {
  FrameThreadRaises(1, 0x2Du);  // 0b101101
  EXPECT_EQ(Run(), 0u);
  EXPECT_EQ(Text(), std::string(kStart) + kTestLine +
                        "\n***Test Result***\n"
                        "Comm Test: PASS\nSensor Short Test: FAIL\nRaw Data Test: PASS\nNoise Test: PASS\n"
                        "Sensor Speed Test: FAIL\nDiff Raw Data Test: PASS\n" +
                        kEnd);
  EXPECT_EQ(runningSeen_, 1u);
  EXPECT_EQ(A().inspectionRunning, 0u);
  EXPECT_EQ(A().inspectResult, 0u);
  EXPECT_EQ(fakehal::hal().calls, (std::vector<std::string>{"test_on", "test_off"}));
  EXPECT_EQ(fakehal::hal().console.buffer, nullptr);
  EXPECT_EQ(log_.level_of("OrvaAfe_Inspection: Waiting for Inspection end signal"), PYM_LEVEL_INFO);
  EXPECT_EQ(log_.level_of("OrvaAfe_Inspection: Received Inspection end signal"), PYM_LEVEL_INFO);
}

// A test that did not run, for whatever reason, ends with the failure text and the end banner;
// the signal that came is taken, so a later run waits for its own.
TEST_F(InspectionTest, ATestThatDidNotRunEndsWithTheFailureText) {
  struct Case {
    const char *name;
    int slot;  // -1: test mode refused
    std::string failOp;
    std::string log;
    uint8_t runningAfter;
  };
  const Case cases[] = {
      {"not executed", 2, "", "", 0},
      {"unrecognised signal", 0, "", "OrvaAfe_Inspection: Unrecognized signal received", 0},
      {"test mode refused", -1, "test_on", "OrvaAfe_Inspection: afe_hal_test() failed!", 0},
      // The flag and the word stay as they were when the mode cannot be switched off.
      {"test mode stays on", 1, "test_off", "OrvaAfe_Inspection: afe_hal_test() failed!", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    used_ = 0;
    A().inspectionRunning = 0;
    log_.clear();
    FrameThreadRaises(c.slot, 5);
    if (!c.failOp.empty()) fakehal::fail(c.failOp, 4);
    EXPECT_EQ(Run(), 1u);
    const std::string ownLine = c.slot >= 0 ? kTestLine : "";
    EXPECT_EQ(Text(), std::string(kStart) + ownLine + kFailed + kEnd);
    EXPECT_EQ(A().inspectionRunning, c.runningAfter);
    if (!c.log.empty()) {
      EXPECT_EQ(log_.count(c.log), 1u);
      EXPECT_EQ(log_.level_of(c.log), PYM_LEVEL_ERROR);
    }
    // Nothing is left raised.
    MM_Signal_Set(A().inspectSignals[2]);
    uintptr_t v = 0;
    ASSERT_EQ(MM_SignalQ_Wait(A().inspectSignalQ, &v), 0);
    EXPECT_EQ(v, reinterpret_cast<uintptr_t>(&A().inspectSignals[2]));
    A().inspectResult = 0;
  }
}

TEST_F(InspectionTest, BufferEdges) {
  FrameThreadRaises(1, 63);
  // No buffer: nothing happens.
  EXPECT_EQ(OrvaAfe_Inspection(h_, nullptr, 3, nullptr, 0, nullptr, 100, &used_), 2u);
  // No room for the start banner: the test mode is never switched on.
  EXPECT_EQ(Run(sizeof kStart - 1), 4u);
  EXPECT_EQ(used_, 0u);
  EXPECT_TRUE(fakehal::hal().calls.empty());

  // A summary cut short: used counts the complete texts only.
  const uint32_t room = sizeof kStart - 1 + sizeof kTestLine - 1 + 20;
  EXPECT_EQ(Run(room), 4u);
  EXPECT_EQ(Text(), std::string(kStart) + kTestLine + "\n***Test Result***\n");
  EXPECT_EQ(A().inspectionRunning, 0u);
  EXPECT_EQ(fakehal::hal().console.buffer, nullptr);
}

}  // namespace
