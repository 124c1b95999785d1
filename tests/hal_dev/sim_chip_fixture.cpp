/*
 * Puts a logging layer between the HAL and the simulated controller and moves both along in
 * virtual time. ChipLog::xfer decodes a transaction, stores it under a mutex and passes the bytes
 * on to the chip, unless the write is set to fail. SimDevTest::SetUp routes SPI through the log
 * before it creates and opens the device model, so the open's transfers are logged too. TearDown
 * closes the model while the rig still exists.
 */
#include "sim_chip_fixture.h"

#include <cstdio>
#include <cstring>

#include "afe_hal_config.h"
#include "afe_hal_driver_bu21150.h"
#include "host_clock.h"

std::string Transaction::text() const {
  char buf[64];
  if (write && length == 2 && words.size() == 1)
    std::snprintf(buf, sizeof buf, "W %03X = %u", address, words[0]);
  else
    std::snprintf(buf, sizeof buf, "%c %03X x%u", write ? 'W' : 'R', address, length);
  return buf;
}

// Byte 0 is the command (0x02 writes) and bytes 1 and 2 the address, so 02 00 86 00 01 logs as "W
// 086 = 1". A write chosen to fail is logged before it returns 1. The lock is dropped before the
// chip is called.
int ChipLog::xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
  ChipLog *self = static_cast<ChipLog *>(ctx);
  Transaction t{};
  if (tx && txLen >= 3) {
    t.write = tx[0] == 0x02;
    t.address = (static_cast<uint32_t>(tx[1]) << 8) | tx[2];
    t.length = t.write ? txLen - 3 : (rxLen >= 3 ? rxLen - 3 : 0);
    t.at_ns = host_clock_now_ns();
    // On the wire each word travels high byte first.
    for (uint32_t i = 3; t.write && i + 1 < txLen; i += 2)
      t.words.push_back(static_cast<uint16_t>((tx[i] << 8) | tx[i + 1]));
    std::lock_guard<std::mutex> lk(self->m_);
    self->log_.push_back(t);
    if (t.write && self->fail_writes_ > 0) {
      --self->fail_writes_;
      return 1;
    }
  }
  return self->chip_->xfer(tx, txLen, rx, rxLen);
}

std::vector<Transaction> ChipLog::all() {
  std::lock_guard<std::mutex> lk(m_);
  return log_;
}

std::vector<Transaction> ChipLog::writes() {
  std::vector<Transaction> out;
  for (const Transaction &t : all())
    if (t.write) out.push_back(t);
  return out;
}

std::vector<std::string> ChipLog::write_texts() {
  std::vector<std::string> out;
  for (const Transaction &t : writes()) out.push_back(t.text());
  return out;
}

void ChipLog::fail_writes(int n) {
  std::lock_guard<std::mutex> lk(m_);
  fail_writes_ = n;
}

void ChipLog::clear() {
  std::lock_guard<std::mutex> lk(m_);
  log_.clear();
}

void SimDevTest::SetUp() {
  rev = GetParam();
  sim::RigOptions options;
  options.panel_rev = rev;
  options.panel = sim::PanelConfig::ideal();  // the HAL's tests need exact values
  rig = std::make_unique<sim::Rig>(options);
  chip = &rig->chip();
  txlog = std::make_unique<ChipLog>(chip);
  const touch_spi_target logged = txlog->target();
  rig->route_spi(&logged);
  std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
  ASSERT_EQ(afe_hal_dev_init_param(), 0u);
  ASSERT_EQ(afe_hal_dev_open(), 0u);
}

void SimDevTest::TearDown() {
  afe_hal_dev_close();
  rig.reset();
  chip = nullptr;
}

void SimDevTest::InitSettings() {
  txlog->clear();
  ASSERT_EQ(afe_hal_dev_init_settings(), 0u);
}

void SimDevTest::Scans(int n, uint64_t period_ns) {
  for (int i = 0; i < n; ++i) host_clock_advance_ns(period_ns);
}

// The slot is the low four bits of a frame's first byte. A failed read ends the search at once, so
// false doesn't only mean that max frames went by.
bool SimDevTest::FrameWithSlot(int slot, int max, std::vector<uint8_t> *frame, uint64_t period_ns) {
  for (int i = 0; i < max; ++i) {
    Scans(1, period_ns);
    frame->assign(2048, 0);
    uint64_t ts = 0;
    if (afe_hal_driver_read_frame(frame->data(), 2048, &ts) != 0) return false;
    if (((*frame)[0] & 0x0F) == slot) return true;
  }
  return false;
}
