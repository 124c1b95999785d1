// A synchronous stand-in for the driver adapter, linked instead of the real one: the device
// model's frame reads and register accesses run on the test's thread. It either plays a
// script of raw frames or drives the simulated chip in virtual time, one scan per read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace sim {
class Bu21150;
}

namespace fake {

struct Write {
  uint32_t address;
  std::vector<uint8_t> bytes;  // host order
  uint16_t scanMode;
};

struct Driver {
  // Scripted frames (host order, as the adapter hands them on). A status other than 0 is
  // returned by the read instead of a frame. With an empty script a read returns 3.
  struct Frame {
    std::vector<uint8_t> bytes;
    uint32_t status = 0;
  };
  std::deque<Frame> script;
  // With an empty script and this set, every read delivers it with the next frame number.
  std::vector<uint8_t> repeat;

  // With a chip, reads step it in virtual time until its next interrupt and fetch the frame
  // over its bus a little after the scan's end, as a real read would; register writes go to
  // it as well. A chip without an interrupt for 2 s gives 5.
  sim::Bu21150 *chip = nullptr;
  uint64_t read_latency_ns = 50000;

  std::vector<Write> writes;
  uint8_t regs[0x400] = {};  // register file of the scripted mode (host order words)
  uint8_t otp[16] = {1};     // revision 1
  int fail_writes = 0;       // the next n register writes fail with 3
  int fail_timeouts = 0;     // the next n watchdog settings fail with 3
  int fail_reads = 0;        // the next n register reads fail with 3
  bool fail_unblock_release = false;  // the release of a forced unblock fails with 3

  bool irq_enabled = false;
  uint32_t frame_size = 0;
  uint32_t reads = 0;
  uint32_t timeout_enable = 0, timeout_interval = 0, timeout_mode = 0;
  uint16_t scan_mode = 0;
  uint64_t last_timestamp_us = 0;

  void reset();
  // Register writes since index `from` that touch address.
  size_t writes_to(uint32_t address, size_t from = 0) const;
};

extern Driver drv;

}  // namespace fake
