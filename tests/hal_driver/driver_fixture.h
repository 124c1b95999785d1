// Shared set-up of the chip-driver suites: virtual time, the "TOUCH_DRIVER" stand-in with a
// scripted SPI target, a platform record, captured logs.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bu21150_driver.h"

struct Transfer {
  std::vector<uint8_t> tx;
  uint32_t rxLen;
  bool rxNull;
  uint64_t at_ns;
};

// A chip that answers from a script: frame reads at 0x400 return numbered frames, the 2-byte
// read there returns a status word, other reads return fixed bytes. Every transaction is logged.
class ScriptedChip {
 public:
  void install();
  void uninstall();

  std::vector<Transfer> transfers();
  void clear();
  size_t frame_reads();

  // The next n transactions fail with the given result.
  void fail_next(int n, int result = 1);
  // The nth frame read from now (1-based) blocks inside the transfer until released.
  void gate_frame_read(size_t nth);
  bool wait_gate_entered();
  void release_gate();

  uint16_t status_word = 0x1234;

  // Host word i of the frame with number seq, as the driver hands it on.
  static uint16_t frame_word(uint32_t seq, uint32_t i) { return static_cast<uint16_t>(seq * 131u + i); }

 private:
  static int xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen);
  int on_xfer(const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen);

  std::mutex m_;
  std::condition_variable cv_;
  std::vector<Transfer> log_;
  uint32_t frames_ = 0;
  int fail_ = 0;
  int fail_result_ = 1;
  size_t gate_at_ = 0;  // frame number that blocks, 0 none
  bool gate_entered_ = false;
  bool gate_open_ = true;
};

// Polls pred (yielding) until it holds; false after real_ms of real time. Never sleeps.
bool WaitFor(const std::function<bool()> &pred, int real_ms = 20000);
size_t CountTrace(const char *text);
size_t CountLog(const char *text);

class DriverTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // bu21150_open + bu21150_init with the given frame size; clears the transfer log.
  void OpenInit(uint32_t frameSize = 2032);
  // Raises one interrupt and waits until the reader has read (or skipped) the frame.
  void RaiseAndWaitRead();
  // Fetches into a buffer of the given capacity; the words of the fetched frame in words.
  int32_t Fetch(bu21150_frame_req *req, std::vector<uint8_t> *buf, uint32_t capacity = 2048);
  // Frame number of a fetched buffer (word 0 over the scripted chip's numbering).
  static uint32_t SeqOf(const std::vector<uint8_t> &buf);

  ScriptedChip chip;
  size_t base_threads = 0;
};
