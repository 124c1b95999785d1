// The console against the whole stack through the remote interface: the host client, the
// skeleton, ORVA_SendCommand, the framework with its frame loop and library, the AFE controller,
// the HAL and the chip driver on the simulated panel, in virtual time. The connection's grant
// decides the level, whatever the caller claims.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../console/console_texts.h"
#include "afe_hal.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "default_config.h"
#include "heap_tracking.h"
#include "host_clock.h"
#include "log_capture.h"
#include "sim_rig.h"
#include "watchdog.h"

namespace {

using console_test::HelpAt;
using console_test::InvalidArgs;

struct Reply {
  int ret = -1;
  int32_t result = 0;
  std::string text;
};

class ConsoleStack : public ::testing::Test {
 protected:
  void SetUp() override {
    calyx_shmem_reset();
    rig_ = std::make_unique<sim::Rig>(RigOptions());
    ASSERT_EQ(touch_client_open_service(&service_), 0);
    ASSERT_EQ(touch_client_open(&plain_), 0);
    ASSERT_EQ(touch_client_ORVA_OpenSys(service_, nullptr, &fwk_), 0);
    uint32_t bitmap = 0xFFFFFFFFu;
    ASSERT_EQ(touch_client_ORVA_SetParams(service_, fwk_, default_config_image, default_config_size, &bitmap), 0);
    ASSERT_EQ(bitmap, 0u);
  }

  void TearDown() override {
    if (started_) {
      EXPECT_EQ(touch_client_ORVA_Stop(service_, fwk_), 0);
    }
    if (initialised_) {
      EXPECT_EQ(touch_client_ORVA_DeInit(service_, fwk_), 0);
    }
    EXPECT_EQ(touch_client_ORVA_CloseSys(service_, fwk_), 0);
    touch_client_close(plain_);
    touch_client_close(service_);
    rig_.reset();
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  virtual sim::RigOptions RigOptions() { return {}; }

  void Start() {
    ASSERT_EQ(touch_client_ORVA_Init(service_, fwk_, nullptr), 0);
    initialised_ = true;
    ASSERT_EQ(touch_client_ORVA_Start(service_, fwk_), 0);
    started_ = true;
  }

  // One command on a connection, claiming level 255.
  Reply Send(uint64_t conn, const std::string &word, std::vector<int32_t> args = {}, uint32_t capacity = 16384) {
    std::vector<uint8_t> cmd(word.begin(), word.end());
    cmd.push_back(0);
    std::vector<uint8_t> out(capacity);
    Reply r;
    uint32_t used = 0;
    r.ret = touch_client_ORVA_SendCommand(conn, fwk_, &r.result, cmd.data(), static_cast<uint32_t>(cmd.size()),
                                          args.data(), static_cast<uint32_t>(args.size()), &used, out.data(),
                                          capacity, 255);
    if (r.ret == 0 && used > 0) r.text.assign(reinterpret_cast<const char *>(out.data()), used - 1);
    return r;
  }

  // A command that needs frames: sent on a thread of its own while the panel scans on, one scan
  // at a time once the stack is quiet.
  Reply SendWhileScanning(const std::string &word) {
    Reply r;
    std::atomic<bool> done{false};
    std::thread client([&] {
      r = Send(service_, word);
      done = true;
    });
    while (!done) {
      host_clock_advance_ns(rig_->scan_period_ns());
      sim::wait_stack_quiet({}, 2000);
    }
    client.join();
    return r;
  }

  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  ts_test::Watchdog watchdog_{120, "a console command on the stack"};
  std::unique_ptr<sim::Rig> rig_;
  uint64_t service_ = 0, plain_ = 0;
  uint32_t fwk_ = 0;
  bool initialised_ = false, started_ = false;
};

TEST_F(ConsoleStack, TheConnectionsGrantCapsTheLevel) {
  // The plain connection cannot use the service connection's framework: its own is needed.
  EXPECT_EQ(Send(plain_, "help").ret, 1);
  Reply r = Send(service_, "help");
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.text, HelpAt(255));
}

TEST_F(ConsoleStack, VersionOfEveryLayer) {
  const Reply r = Send(service_, "version");
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, 0);
  const char *const blocks[] = {"Touch Platform:\n\tVersion: ",        "Touch Framework:\n\tVersion: 5.0.12\n\n",
                                "Core Algorithms:\n\tVersion: 2.17.5\n\n", "Palpa Algorithms:\n\tVersion: 1.3.0\n\n",
                                "Advanced Use Case Engine:\n\tVersion: 1.30\n\n", "Analog Front End:\n\tVendor: "};
  size_t at = 0;
  for (const char *b : blocks) {
    const size_t found = r.text.find(b, at);
    ASSERT_NE(found, std::string::npos) << b << "\nin:\n" << r.text;
    at = found;
  }
  EXPECT_EQ(r.text.find("Information unavailable"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("\tAFE ID: 0x"), std::string::npos);
}

TEST_F(ConsoleStack, CommandsOnTheRunningStack) {
  Start();
  Reply r = Send(service_, "setAfeParams", {3, 40});
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text, "pulseNum = 40\nSUCCESS\n");
  // The pulse count in effect is the table's until the frequency index leaves the table.
  r = Send(service_, "setAfeParams", {15, -1, 3, 40});
  EXPECT_EQ(r.text, "freqIdx = -1\npulseNum = 40\nSUCCESS\n");
  r = Send(service_, "getAfeParams", {3, 15});
  EXPECT_EQ(r.text, "pulseNum = 40\nfreqIdx = -1\n") << "read back from what the chip was given";

  r = Send(service_, "setAfeOpPt", {5});
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, 0);
  r = Send(service_, "getAfeParams", {12, 2});
  EXPECT_EQ(r.text, "NA = 5\nburstFreq = 321\n");

  r = Send(service_, "enableGripRejection", {2});
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.text, InvalidArgs("enableGripRejection"));

  r = Send(service_, "algoCommand", {9});
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.text, "");

  r = Send(service_, "resetBaseline");
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, 0);

  r = Send(service_, "getAfeIrqState");
  ASSERT_EQ(r.ret, 0);
  EXPECT_TRUE(r.text == "IRQ pin state: HIGH\n" || r.text == "IRQ pin state: LOW\n") << r.text;

  // Failures of the console reach the client as a failed call, with the log line.
  log_.clear();
  EXPECT_EQ(Send(service_, "help", {}, 0).ret, 1);
  EXPECT_EQ(log_.count("Orva_HandleCommand failed"), 1u);
}

TEST_F(ConsoleStack, LevelZeroSeesOnlyItsCommands) {
  // A plain client of its own framework: the service connection's is closed first.
  EXPECT_EQ(touch_client_ORVA_CloseSys(service_, fwk_), 0);
  ASSERT_EQ(touch_client_ORVA_OpenSys(plain_, nullptr, &fwk_), 0);
  const uint64_t owner = plain_;
  Reply r = Send(owner, "help");
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.text, HelpAt(0)) << "claiming 255 on a level-0 connection";
  log_.clear();
  r = Send(owner, "getAfeHwCap");
  EXPECT_EQ(r.ret, 1);
  EXPECT_EQ(log_.count("Orva_HandleCommand: Command not found"), 1u);
  EXPECT_EQ(Send(owner, "genericCommandTest", {5, -7}).ret, 1);
  r = Send(owner, "getAfeOpPts");
  EXPECT_EQ(r.ret, 0);
  EXPECT_EQ(r.text.rfind("Operating Point #0:\n", 0), 0u);
  // The fixture closes the framework on the service connection.
  EXPECT_EQ(touch_client_ORVA_CloseSys(owner, fwk_), 0);
  ASSERT_EQ(touch_client_ORVA_OpenSys(service_, nullptr, &fwk_), 0);
}

// The production test on the running stack: the frame thread runs it between two frames and the
// stack scans on afterwards. The panel is untouched.
class ProductionTestStack : public ConsoleStack {
 protected:
  sim::RigOptions RigOptions() override {
    sim::RigOptions o;
    o.scenario.contacts.clear();
    return o;
  }
};

TEST_F(ProductionTestStack, ReportsOfAHealthyPanelAFaultyNodeAndASilentChip) {
  const std::string start = "=====Production Test Start=====\n", end = "\n=====Production Test End=====\n";
  auto summary = [](const char *failing) {
    std::string s = "\n***Test Result***\n";
    for (const char *t : {"Comm", "Sensor Short", "Raw Data", "Noise", "Sensor Speed", "Diff Raw Data"})
      s += std::string(t) + " Test: " + (std::string(t) == failing ? "FAIL" : "PASS") + "\n";
    return s;
  };
  Start();
  const std::string pointBefore = Send(service_, "getAfeParams", {3, 12}).text;
  ASSERT_NE(pointBefore.find("pulseNum = "), std::string::npos) << pointBefore;
  Reply r = SendWhileScanning("productionTest");
  ASSERT_EQ(r.ret, 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text, start + summary("") + end);
  // The AFE scans again at the operating point it had.
  const uint64_t frames = rig_->chip().stats().frames;
  for (int i = 0; i < 5; ++i) {
    host_clock_advance_ns(rig_->scan_period_ns());
    sim::wait_stack_quiet({}, 2000);
  }
  EXPECT_GT(rig_->chip().stats().frames, frames);
  EXPECT_EQ(Send(service_, "getAfeParams", {3, 12}).text, pointBefore);

  // An open node fails the raw data test after its node line and test line.
  sim::Bu21150Faults f;
  f.open_nodes.push_back({5, 20, 0.1});
  rig_->chip().set_faults(f);
  r = SendWhileScanning("productionTest");
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.text.rfind(start + "Production Test Log: check_range:false:data[", 0), 0u) << r.text;
  EXPECT_NE(r.text.find("Production Test Log: False Inspection: Raw Data 0\n" + summary("Raw Data") + end),
            std::string::npos)
      << r.text;

  // A chip that stops answering while the command waits: the test does not run.
  f = {};
  f.silent = true;
  rig_->chip().set_faults(f);
  r = SendWhileScanning("productionTest");
  EXPECT_EQ(r.result, -1);
  EXPECT_EQ(r.text, start + "Failed to execute test,Please try this test again\n" + end + "\n" +
                        "productionTest\n\tExecutes production tests\n\n");
  rig_->chip().set_faults({});
}

}  // namespace
