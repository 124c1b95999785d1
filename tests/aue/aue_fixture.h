// The engine against a framework record of its own: the callback locks, a 21 x 40 delta
// frame and the touch-to-wake buffers, so frames reach the engine through the framework's
// callback path (OrvaThread_ExecuteCallback) with whatever a test puts in them. A watchdog
// fails a test that hangs; TearDown checks that nothing is left behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "aueInf.h"
#include "aue_uc_fakes.h"
#include "calyx_client.h"
#include "orva_handle.h"

namespace aue_test {

constexpr int kRows = 21;
constexpr int kCols = 40;
constexpr int32_t kHeapId = 7;

// Aborts the test binary when a test has not finished within its real-time budget: a hang
// is reported as a failure instead of stalling the run. It waits, it does not sleep.
class Watchdog {
 public:
  explicit Watchdog(int seconds);
  ~Watchdog();
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

// A touch point for the frame record.
struct Touch {
  int32_t x;
  int32_t y;
};

class AueTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // ---- the framework side ----
  // The event in progress: frame 0 with these touches, with touchWithoutPoints a second
  // frame that saw touch but no points (a hand), and the flags the frame thread writes.
  void SetFrame(uint16_t flags, std::initializer_list<Touch> touches = {}, bool touchWithoutPoints = false);
  // One call of the framework's callback path; returns its result.
  uint32_t Deliver();
  bool CallbackRegistered();

  // ---- the client side, through the remote interface ----
  uint32_t OpenEngine();         // AUE_OpenSys + AUE_Init 21 x 40; the engine id
  uint32_t InitUc(uint32_t aue, uint32_t uc);  // AUE_UcInit with a version-only image; the id
  void CloseEngine(uint32_t aue);
  // Blocks until the engine has a caller of user case uc waiting for events.
  void WaitForWaiter(uint32_t aue, uint32_t uc, uint32_t n = 1);
  AueContext *Engine(uint32_t aue);

  uint64_t conn_ = 0;
  uint32_t fwkId_ = 0;
  OrvaHandle *fwk_ = nullptr;
  int16_t delta_[kRows * kCols] = {};
  uint16_t ttwPoints_[300] = {};
  int baseThreads_ = 0;
  int baseQueues_ = 0;
  uint32_t baseHandles_ = 0;
  Watchdog *watchdog_ = nullptr;
};

// An image of one packet holding one AUE sub-packet of these entries (cfgimage text).
std::vector<uint8_t> AueImage(const std::string &entries);
// The same with several sub-packets, each {id, entries}.
std::vector<uint8_t> Image(const std::vector<std::pair<uint32_t, std::string>> &subs);

}  // namespace aue_test
