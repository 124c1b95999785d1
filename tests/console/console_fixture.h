// The console on a framework record opened through the real AFE controller on the scripted HAL
// (tests/afe_controller/fake_hal.h), with the locks Init would create and, for the algorithm
// commands, a real library instance. A started framework in the active mutual scan unless a
// test changes it; the log is captured and the heap checked at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../algo_lib/lib_config.h"
#include "console_texts.h"
#include "fake_hal.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "orva_api.h"
#include "orva_commands.h"
#include "orva_handle.h"
#include "vexa.h"

namespace console_test {

struct Reply {
  uint8_t status = 0xEE;
  int32_t result = 0;
  uint32_t outputUsed = 0;
  std::string text;   // the reply as the client reads it: outputUsed - 1 bytes
  std::string buffer; // everything written into the buffer, up to its first NUL
};

// Values the dispatcher must overwrite before a handler runs, or leave alone when it finds no
// command.
constexpr int32_t kUntouchedResult = 0x5A5A;
constexpr uint32_t kUntouchedUsed = 0xA5A5;

class ConsoleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fakehal::reset();
    ASSERT_EQ(Orva_Open(nullptr, &p_), 0);
    ASSERT_EQ(MM_CriticalSection_Create(&p_->afeBusyLock), 0);
    ASSERT_EQ(MM_CriticalSection_Create(&p_->frameBoundaryLock), 0);
    Hal().state = AFE_HAL_STATE_NORMAL;
    Hal().params[SCAN_MODE] = AFE_HAL_SCAN_MODE_MUTUAL;
    p_->mState = STATE_STARTED;
    p_->mSubState = ACTIVE_MUTUAL;
    Hal().calls.clear();
    Hal().sets.clear();
    log_.clear();
  }

  void TearDown() override {
    Hal().onCall = nullptr;
    if (p_->pAlgoContext != nullptr) vexa_destroy(static_cast<vexa_context *>(p_->pAlgoContext), 0);
    p_->pAlgoContext = nullptr;
    mm::release_lock(&p_->afeBusyLock);
    mm::release_lock(&p_->frameBoundaryLock);
    Hal().state = AFE_HAL_STATE_OPENED;
    p_->mState = STATE_OPENED;
    EXPECT_EQ(Orva_Close(p_), 0);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  static fakehal::Hal &Hal() { return fakehal::hal(); }

  // The library instance the algorithm commands talk to.
  vexa_context *StartLibrary() {
    config_ = lib_test::make_config();
    vexa_context *c = nullptr;
    EXPECT_EQ(vexa_init(config_.get(), &c), 0);
    p_->pAlgoContext = c;
    return c;
  }

  // One console call with a buffer of exactly `capacity` bytes (none at all with nullOutput).
  Reply Run(const std::string &word, std::vector<int32_t> args = {}, uint32_t capacity = 16384, uint8_t level = 255,
            bool nullOutput = false) {
    std::unique_ptr<char[]> out(new char[capacity]());
    Reply r;
    r.result = kUntouchedResult;
    r.outputUsed = kUntouchedUsed;
    std::vector<char> cmd(word.begin(), word.end());
    cmd.push_back('\0');
    r.status = Orva_HandleCommand(p_, &r.result, cmd.data(), static_cast<uint32_t>(cmd.size()), args.data(),
                                  static_cast<uint32_t>(args.size()), nullOutput ? nullptr : out.get(), capacity,
                                  &r.outputUsed, level);
    if (!nullOutput && capacity > 0) r.buffer.assign(out.get(), strnlen(out.get(), capacity));
    if (r.status == 0 && r.outputUsed != 0 && r.outputUsed <= capacity) {
      EXPECT_EQ(out[r.outputUsed - 1], '\0') << "the reply ends with its NUL";
      r.text.assign(out.get(), r.outputUsed - 1);
    }
    return r;
  }

  // An entry's handler called directly (the entries outside the table are never dispatched).
  struct EntryReply {
    uint8_t status;
    int32_t result = 0;
    std::string text;
  };
  EntryReply CallEntry(const OrvaCommandEntry &e, std::vector<int32_t> args, uint32_t capacity) {
    std::vector<char> buf(capacity);
    EntryReply o;
    uint32_t used = 0;
    o.status = e.handler(p_, &e, &o.result, args.data(), static_cast<int32_t>(args.size()), buf.data(), capacity,
                         &used, 255);
    o.text.assign(buf.data(), used);
    return o;
  }

  // The lock is free for any thread: taken and left from a thread of its own.
  static bool FreeForOthers(MM_CriticalSection cs);

  // From now on every parameter set and update of the HAL checks that the locks are held by the
  // command; returns the count of the calls checked.
  std::shared_ptr<int> ExpectHeldAtSetsAndUpdates(std::vector<MM_CriticalSection> locks) {
    auto checked = std::make_shared<int>(0);
    Hal().onCall = [locks, checked](const std::string &op) {
      if (op != "set_param" && op != "update") return;
      for (MM_CriticalSection cs : locks) EXPECT_FALSE(FreeForOthers(cs)) << op;
      ++*checked;
    };
    return checked;
  }

  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  OrvaHandle *p_ = nullptr;
  std::unique_ptr<vexa_config> config_;
};

inline bool ConsoleTest::FreeForOthers(MM_CriticalSection cs) {
  int taken = 0;
  std::thread t([&] {
    taken = MM_CriticalSection_TryEnter(cs);
    if (taken == 1) MM_CriticalSection_Leave(cs);
  });
  t.join();
  return taken == 1;
}

}  // namespace console_test
