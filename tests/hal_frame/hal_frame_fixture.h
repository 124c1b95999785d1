// Set-up shared by the frame-acquisition suites: the HAL on the synchronous driver stand-in,
// either with a script of raw frames or with the simulated panel and chip in virtual time.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "afe_hal_frame.h"
#include "fake_driver.h"
#include "sim_rig.h"

// A frame record with buffers as the AFE controller allocates them.
struct FrameRecord {
  std::vector<int16_t> image = std::vector<int16_t>(2536 / 2, 0);
  std::vector<int16_t> baseline = std::vector<int16_t>(2536 / 2, 0);
  std::vector<int16_t> noise = std::vector<int16_t>(3 * 40, 0);
  std::vector<uint16_t> over = std::vector<uint16_t>(40, 0), under = std::vector<uint16_t>(40, 0);
  afe_hal_frame f{};
  FrameRecord();
  int16_t at(int row, int col) const { return image[static_cast<size_t>(row * 40 + col)]; }
};

class HalFrameTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // HAL open and init on the script (no chip): the first written slot is 1.
  void OpenInit();
  // The simulated panel with this scenario behind the stand-in, then HAL open and init.
  void OpenInitOnChip(const sim::Scenario &scenario, int rev);
  // afe_hal_get_frame into rec.
  uint32_t Get(FrameRecord *rec);
  // The device model's own fetch (no post-processing).
  uint32_t DevGet(FrameRecord *rec);

  // A mutual frame that decodes, with the current register image, to image (21 x 40 panel
  // order, delivered units; default a flat -2400) and noise rows of 0; slot and frame number
  // set in its header.
  std::vector<uint8_t> MutualFrame(uint8_t frame_no, int slot, const std::vector<int16_t> *image = nullptr) const;
  // An idle self frame of the current image's self layout with all samples = value.
  std::vector<uint8_t> SelfFrame(uint8_t frame_no, int slot, uint16_t value, int units = 4) const;
  void Push(const std::vector<uint8_t> &frame) { fake::drv.script.push_back({frame, 0}); }

  // Writes a parameter set and applies it.
  void Apply(const std::vector<std::pair<uint32_t, uint32_t>> &params);
  size_t Logged(const std::string &text) const;
  size_t LoggedContaining(const std::string &text) const;

  int rev_ = 1;
  std::unique_ptr<sim::Rig> rig_;
  sim::Bu21150 *chip_ = nullptr;  // the rig's
};
// The captured log, one line per entry, for failure messages.
std::string CapturedLog();
