// The whole AFE HAL on the simulated controller and panel, in virtual time: a frame fetch
// runs on a thread of its own while the test steps the chip's scans.
#pragma once

#include <gtest/gtest.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "afe_hal_frame.h"
#include "log_capture.h"
#include "sim_fetch.h"
#include "sim_rig.h"
#include "touch_driver_host.h"

namespace simhal {

const uint64_t kMs = 1000000;

// Frame record with buffers of the controller's sizes.
struct Frame {
  Frame();
  afe_hal_frame f;
  std::vector<int16_t> image, baseline, noise;
  std::vector<uint16_t> over, under;
};

using ts_test::ThreadNamed;
using ts_test::ThreadSleeping;

class SimHalTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override;
  void TearDown() override;

  // open; open + init; open + init + suspend.
  void Reach(uint8_t state);
  // Back to CLOSED from any state.
  void CloseAll();

  // afe_hal_get_frame on a fetch thread while the chip scans on; at most maxScans scans.
  uint32_t Fetch(afe_hal_frame *frame, int maxScans = 400);
  // Waits until the driver's frame reader has nothing in hand.
  void Settle();
  // One scan period of the written operating point.
  uint64_t ScanNs() const;
  void Scans(int n);

  int rev_ = 1;
  ts_test::LogCapture log_;
  std::unique_ptr<sim::Rig> rig_;
  sim::Bu21150 *chip_ = nullptr;  // the rig's
};

}  // namespace simhal
