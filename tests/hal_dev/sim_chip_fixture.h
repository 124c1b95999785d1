// The device model with its driver open on the simulated controller, in virtual time. Every
// SPI transaction is logged on its way to the chip.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "dev_fixture.h"
#include "log_capture.h"
#include "sim_rig.h"
#include "touch_driver_host.h"

struct Transaction {
  bool write;
  uint32_t address;
  uint32_t length;           // payload bytes
  uint64_t at_ns;            // virtual time of the transfer
  std::vector<uint16_t> words;  // written payload in host order
  // "W 086 = 1" for a single register, "W 200 x480" for a block, "R 088 x16" for a read.
  std::string text() const;
};

class ChipLog {
 public:
  explicit ChipLog(sim::Bu21150 *chip) : chip_(chip) {}
  touch_spi_target target() { return {this, &ChipLog::xfer}; }
  std::vector<Transaction> all();
  // Writes only (the frame reader's reads run beside the test).
  std::vector<Transaction> writes();
  std::vector<std::string> write_texts();
  void clear();
  // The next n writes fail without reaching the chip (reads of the frame reader go on).
  void fail_writes(int n);

 private:
  static int xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen);
  sim::Bu21150 *chip_;
  std::mutex m_;
  std::vector<Transaction> log_;
  int fail_writes_ = 0;
};

class SimDevTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  void TearDown() override;
  // The first initialisation; the transaction log is cleared before it.
  void InitSettings();
  // Moves virtual time on by whole scans of the given period.
  void Scans(int n, uint64_t period_ns = 8333000);
  // Moves on a scan period and reads a frame, until one carries slot (at most max frames).
  bool FrameWithSlot(int slot, int max, std::vector<uint8_t> *frame, uint64_t period_ns = 8333000);

  int rev = 1;
  std::unique_ptr<sim::Rig> rig;
  sim::Bu21150 *chip = nullptr;  // the rig's
  std::unique_ptr<ChipLog> txlog;
  ts_test::LogCapture log;
};
