/*
 * Answers the driver calls from one global `drv`, which tests fill with frames and failures
 * beforehand and inspect afterwards. Register calls funnel into one read and one write helper;
 * with a chip attached these become bus transfers, otherwise they use a byte array. Frame reads
 * pick their source in a fixed order: chip, script, repeated frame, then failure. State stays in
 * `drv` until reset() clears it.
 */
#include "fake_driver.h"

#include <cstring>

#include "afe_hal_driver_bu21150.h"
#include "host_clock.h"
#include "sim_bu21150.h"

namespace fake {

Driver drv;

// The chip is let go, not deleted: whoever attached it still owns it and has to attach it again
// after a reset.
void Driver::reset() {
  script.clear();
  repeat.clear();
  chip = nullptr;
  read_latency_ns = 50000;
  writes.clear();
  std::memset(regs, 0, sizeof regs);
  std::memset(otp, 0, sizeof otp);
  otp[0] = 1;
  fail_writes = 0;
  fail_timeouts = 0;
  fail_reads = 0;
  fail_unblock_release = false;
  irq_enabled = false;
  frame_size = 0;
  reads = 0;
  timeout_enable = timeout_interval = timeout_mode = 0;
  scan_mode = 0;
  last_timestamp_us = 0;
}

size_t Driver::writes_to(uint32_t address, size_t from) const {
  size_t n = 0;
  for (size_t i = from; i < writes.size(); ++i) {
    const Write &w = writes[i];
    // A write counts when its byte range covers address: 4 bytes at 0x200 match 0x200 to 0x203 but
    // not 0x204. An empty write matches nothing.
    if (address >= w.address && address < w.address + w.bytes.size()) ++n;
  }
  return n;
}

namespace {

int chip_write(uint32_t address, const uint8_t *buffer, uint32_t length) {
  // Callers hold words low byte first and the bus takes the high byte first, so each pair is
  // swapped: 34 12 for 0x200 goes out as 02 02 00 12 34. An odd last byte is not copied and goes
  // out as 0.
  std::vector<uint8_t> tx(3 + length);
  tx[0] = 0x02;
  tx[1] = static_cast<uint8_t>(address >> 8);
  tx[2] = static_cast<uint8_t>(address);
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    tx[3 + i] = buffer[i + 1];
    tx[4 + i] = buffer[i];
  }
  return drv.chip->xfer(tx.data(), static_cast<uint32_t>(tx.size()), nullptr, 0);
}

int chip_read(uint32_t address, uint8_t *buffer, uint32_t length) {
  uint8_t tx[3] = {0x03, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address)};
  // Three reply bytes precede the data, as many as were sent, hence the offset of 3 below. The
  // last byte of an odd length is left untouched.
  std::vector<uint8_t> rx(3 + length);
  int r = drv.chip->xfer(tx, 3, rx.data(), static_cast<uint32_t>(rx.size()));
  for (uint32_t i = 0; i + 1 < length; i += 2) {
    buffer[i] = rx[3 + i + 1];
    buffer[i + 1] = rx[3 + i];
  }
  return r;
}

uint32_t write(uint32_t address, const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  // An injected failure returns before the write is logged, so `writes` omits it; a write that the
  // chip itself refuses is still logged.
  if (drv.fail_writes > 0) {
    --drv.fail_writes;
    return 3;
  }
  drv.writes.push_back({address, std::vector<uint8_t>(buffer, buffer + length), scanMode});
  if (drv.chip) return chip_write(address, buffer, length) == 0 ? 0 : 3;
  for (uint32_t i = 0; i < length && address + i < sizeof drv.regs; ++i) drv.regs[address + i] = buffer[i];
  return 0;
}

uint32_t read(uint32_t address, uint8_t *buffer, uint32_t length) {
  if (drv.fail_reads > 0) {
    --drv.fail_reads;
    return 3;
  }
  if (drv.chip) return chip_read(address, buffer, length) == 0 ? 0 : 3;
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t a = address + i;
    // The OTP window overlays the register file: a write to 0x088 lands in regs, yet reading it
    // back gives otp[0].
    if (a >= 0x088 && a < 0x098)
      buffer[i] = drv.otp[a - 0x088];
    else
      buffer[i] = a < sizeof drv.regs ? drv.regs[a] : 0;
  }
  return 0;
}

uint32_t read_chip_frame(uint8_t *destination, uint16_t size, uint64_t *timestamp) {
  // Sampled before the wait, so an interrupt raised earlier does not end it. Needs a chip.
  const uint64_t irqs = drv.chip->stats().irqs;
  const uint64_t start = host_clock_now_ns();
  while (drv.chip->stats().irqs == irqs) {
    if (host_clock_now_ns() - start > 2000000000ull) return 5;
    host_clock_advance_ns(250000);
  }
  host_clock_advance_to_ns(drv.chip->last_frame_time_ns() + drv.read_latency_ns);
  std::memset(destination, 0, size);
  if (chip_read(0x400, destination, size) != 0) return 8;
  if (timestamp) *timestamp = host_clock_now_ns() / 1000;
  return 0;
}

}  // namespace

}  // namespace fake

using fake::drv;

extern "C" {

uint32_t g_frame_size_active_revo = 0;

uint32_t afe_hal_driver_open(void) { return 0; }
uint32_t afe_hal_driver_init(void) { return 0; }

uint32_t afe_hal_driver_read_frame(uint8_t *destination, uint16_t size, uint64_t *timestamp) {
  ++drv.reads;
  if (drv.chip) {
    uint32_t st = fake::read_chip_frame(destination, size, timestamp);
    if (timestamp) drv.last_timestamp_us = *timestamp;
    return st;
  }
  if (drv.script.empty() && !drv.repeat.empty()) {
    // Byte 4 is bumped in the stored frame itself, wrapping from 255 to 0, so consecutive reads
    // carry different numbers. `repeat` needs at least 5 bytes.
    ++drv.repeat[4];
    std::memcpy(destination, drv.repeat.data(), drv.repeat.size() < size ? drv.repeat.size() : size);
    if (timestamp) *timestamp = ++drv.last_timestamp_us;
    return 0;
  }
  if (drv.script.empty()) return 3;
  // Copied because pop_front destroys the element. An entry with a status is used up too, and
  // leaves destination and timestamp alone.
  fake::Driver::Frame f = drv.script.front();
  drv.script.pop_front();
  if (f.status) return f.status;
  std::memset(destination, 0, size);
  std::memcpy(destination, f.bytes.data(), f.bytes.size() < size ? f.bytes.size() : size);
  if (timestamp) *timestamp = ++drv.last_timestamp_us;
  return 0;
}

uint32_t afe_hal_driver_set_timeout(uint32_t enable, uint32_t interval, uint32_t mode) {
  if (drv.fail_timeouts > 0) {
    --drv.fail_timeouts;
    return 3;
  }
  drv.timeout_enable = enable;
  drv.timeout_interval = interval;
  drv.timeout_mode = mode;
  return 0;
}

uint32_t afe_hal_driver_set_scan_mode(uint16_t mode) {
  drv.scan_mode = mode;
  return 0;
}

uint32_t afe_hal_driver_unblock(void) { return 0; }
uint32_t afe_hal_driver_unblock_release(void) { return drv.fail_unblock_release ? 3 : 0; }
uint32_t afe_hal_driver_suspend(void) { return 0; }
uint32_t afe_hal_driver_resume(void) { return 0; }
uint32_t afe_hal_driver_close(void) { return 0; }

uint32_t afe_hal_driver_enable_interrupt(void) {
  drv.irq_enabled = true;
  return 0;
}

uint32_t afe_hal_driver_disable_interrupt(void) {
  drv.irq_enabled = false;
  return 0;
}

uint32_t afe_hal_driver_update_frame_size(uint16_t size) {
  drv.frame_size = size;
  return 0;
}

uint32_t afe_hal_driver_reset_buffer_index(void) { return 0; }

uint32_t afe_hal_driver_get_irq_pin_state(uint32_t *level) {
  if (level) *level = 0;
  return 0;
}

uint32_t afe_hal_driver_reset(uint32_t) { return 0; }

uint32_t afe_hal_driver_read_reg_general(uint8_t *buffer, uint32_t length) { return fake::read(0x000, buffer, length); }
uint32_t afe_hal_driver_read_reg_dynamic(uint8_t *buffer, uint32_t length) { return fake::read(0x200, buffer, length); }
uint32_t afe_hal_driver_read_reg_addr(uint32_t address, uint8_t *buffer, uint32_t length) {
  return fake::read(address, buffer, length);
}
// The block calls add their base, so `writes` holds absolute addresses whichever call was used.
uint32_t afe_hal_driver_write_reg_general(const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  return fake::write(0x000, buffer, length, scanMode);
}
uint32_t afe_hal_driver_write_reg_dynamic(const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  return fake::write(0x200, buffer, length, scanMode);
}
uint32_t afe_hal_driver_write_reg_addr(uint32_t address, const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  return fake::write(address, buffer, length, scanMode);
}

}  // extern "C"
