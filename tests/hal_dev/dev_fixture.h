// The device model on its own: records created, no driver opened, logs captured.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_driver_bu21150.h"
#include "heap_tracking.h"
#include "log_capture.h"

// Register of an image by chip address.
inline uint16_t Reg(const uint16_t *image, uint32_t address) { return image[afe_hal_reg_word(address)]; }
inline uint16_t Cur(uint32_t address) { return Reg(g_current_reg, address); }

class DevModelTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::unique_ptr<ts_test::HeapTracking> heap;
  ts_test::LogCapture log;
};
