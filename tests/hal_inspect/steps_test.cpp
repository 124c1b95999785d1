// The production test's register and frame accesses over a scripted driver adapter (linked in
// place of the real one): failures of the driver, register-set writes, the frame read's
// statuses and lines, and unit frames.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afe_hal_dev_reset_bu21150.h"
#include "afe_hal_inspect_bu21150.h"
#include "fake_driver.h"
#include "inspect_fixture.h"

namespace inspect_test {
namespace {

using fake::drv;

class InspectSteps : public InspectRecords {
 protected:
  void SetUp() override {
    InspectRecords::SetUp();
    drv.reset();
  }
  void TearDown() override {
    afe_hal_free_idata(&custom_);
    drv.reset();
    InspectRecords::TearDown();
  }
  // A frame of the register set: its index, a unit count, zero samples.
  static fake::Driver::Frame FrameOf(int index, int units) {
    fake::Driver::Frame f;
    f.bytes.assign(AFE_HAL_INSPECT_FRAME_BYTES, 0);
    f.bytes[0] = static_cast<uint8_t>(index);
    f.bytes[8] = static_cast<uint8_t>(units);
    return f;
  }
  // Raw data 0 with the unit check on and unit_rows idle self rows.
  void BuildUnitChecked(uint16_t unitRows) {
    uint8_t image[688];
    afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA0, static_cast<uint32_t>(rev_), image);
    image[210] |= 1;
    image[672] = static_cast<uint8_t>(unitRows);
    ASSERT_EQ(afe_hal_init_idata_member(&custom_, image, image + 208, 1), 0u);
    ASSERT_EQ(custom_.info->unit_check, 1);
  }
  afe_hal_idata custom_ = {};
};

// A step the driver does not carry ends the run before any test is marked passed.
TEST_P(InspectSteps, DriverFailuresEndTheRunWithNothingPassed) {
  struct Row {
    const char *name;
    void (*make)();
    const char *log;
    size_t writes;
  } rows[] = {
      {"unblock release", [] { drv.fail_unblock_release = true; }, "[ZizozURO] unblock release error", 0},
      {"pattern write", [] { drv.fail_writes = 1; }, "afe_hal_inspect_comm: write error", 0},
      {"pattern read", [] { drv.fail_reads = 1; }, "afe_hal_inspect_comm: read error", 1},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    drv.reset();
    log_.clear();
    r.make();
    uint32_t result = 0;
    EXPECT_EQ(afe_hal_dev_inspect(&result), 3u);
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(log_.count(r.log), 1u);
    EXPECT_EQ(drv.writes.size(), r.writes);
    EXPECT_EQ(Console(), "");
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
}

TEST_P(InspectSteps, ARegisterSetIsWrittenGeneralBlockFirst) {
  uint8_t image[688];
  afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA1, static_cast<uint32_t>(rev_), image);
  drv.irq_enabled = true;
  EXPECT_EQ(afe_hal_inspect_write_reg(image), 0u);
  ASSERT_EQ(drv.writes.size(), 2u);
  EXPECT_EQ(drv.writes[0].address, 0x000u);
  EXPECT_EQ(drv.writes[0].bytes, std::vector<uint8_t>(image, image + 208));
  EXPECT_EQ(drv.writes[1].address, 0x200u);
  EXPECT_EQ(drv.writes[1].bytes, std::vector<uint8_t>(image + 208, image + 688));
  EXPECT_TRUE(drv.irq_enabled);
  // a failed general block: no dynamic block, the interrupt open again
  drv.writes.clear();
  drv.fail_writes = 1;
  EXPECT_EQ(afe_hal_inspect_write_reg(image), 3u);
  EXPECT_TRUE(drv.writes.empty());
  EXPECT_TRUE(drv.irq_enabled);
}

TEST_P(InspectSteps, FrameReadStatusesAndTheirLines) {
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  struct Row {
    const char *name;
    void (*make)();
    uint32_t status;
    std::string line;
  } rows[] = {
      {"watchdog expired", [] { drv.script.push_back({{}, 5}); }, 5,
       "Production Test Log: spi_read_raw_data: get frame error \n"},
      {"driver fault", [] { drv.script.push_back({{}, 8}); }, 8,
       "Production Test Log: spi_read_raw_data: get frame error \n"},
      {"watchdog not set", [] { drv.fail_timeouts = 1; }, 3,
       "Production Test Log: spi_read_raw_data: driver set timeout \n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    drv.reset();
    LendConsole(4096);
    r.make();
    EXPECT_EQ(afe_hal_inspect_read_tx_data(&g_idata_raw_data0), r.status);
    EXPECT_EQ(Console(), r.line);
  }
  // a frame of the set: the watchdog armed for a 16,666 us interval, frames read whole
  drv.reset();
  drv.script.push_back(FrameOf(0x09, 23));
  EXPECT_EQ(afe_hal_inspect_read_tx_data(&g_idata_raw_data0), 0u);
  EXPECT_EQ(drv.timeout_enable, 1u);
  EXPECT_EQ(drv.timeout_interval, 16666u);
  EXPECT_EQ(drv.timeout_mode, 0u);
  EXPECT_EQ(drv.frame_size, 1984u);
}

// Unit frames (with the unit check on and two idle rows) are read again without counting; a
// capture that sees nothing else gives up as its index search does. Other unit counts end the
// read.
TEST_P(InspectSteps, UnitFrames) {
  BuildUnitChecked(2);
  const int rows = custom_.info->num_rows;
  for (int i = 0; i < 3; ++i) drv.script.push_back(FrameOf(0x09, 1));
  drv.script.push_back(FrameOf(0x09, rows - 1));
  EXPECT_EQ(afe_hal_inspect_read_tx_data(&custom_), 0u);
  EXPECT_EQ(drv.reads, 4u);

  drv.reset();
  LendConsole(4096);
  for (int i = 0; i < 200; ++i) drv.script.push_back(FrameOf(0x09, 1));
  EXPECT_EQ(afe_hal_inspect_read_tx_data(&custom_), 5u);
  EXPECT_EQ(drv.reads, 111u);
  EXPECT_EQ(Console(), "Production Test Log: afe_hal_inspect_read_tx_data: Fatal error. timeout.\n");
  afe_hal_free_idata(&custom_);

  BuildUnitChecked(3);
  drv.reset();
  LendConsole(4096);
  drv.script.push_back(FrameOf(0x09, 1));
  EXPECT_EQ(afe_hal_inspect_read_tx_data(&custom_), 6u);
  EXPECT_EQ(Console(), "Production Test Log: spi_read_raw_data: Fatal error. invalid drive mode.\n");
  EXPECT_EQ(log_.count("spi_read_raw_data: Fatal error. invalid drive mode."), 1u);
}

// A register set whose reader finds no rows of its kind, or whose image has no block order,
// is refused before anything is written.
TEST_P(InspectSteps, SetsWithoutTheirReadersRowsAreRefused) {
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  EXPECT_EQ(afe_hal_inspect_get_data_noise(&g_idata_raw_data0), 1u);
  EXPECT_EQ(afe_hal_inspect_get_data_tx(&g_idata_raw_data3), 1u);
  EXPECT_EQ(afe_hal_inspect_get_data_self(&g_idata_noise), 1u);
  EXPECT_TRUE(drv.writes.empty());

  uint8_t image[688];
  afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA0, static_cast<uint32_t>(rev_), image);
  image[666] = 8;
  ASSERT_EQ(afe_hal_init_idata_member(&custom_, image, image + 208, 1), 0u);
  EXPECT_EQ(custom_.info->tx_offset, 0);
  EXPECT_EQ(custom_.info->beta, nullptr);
  drv.script.push_back(FrameOf(0x09, 23));
  EXPECT_EQ(afe_hal_inspect_read_tx_data(&custom_), 1u);
  EXPECT_EQ(drv.reads, 0u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, InspectSteps, ::testing::Values(0, 1), RevName);

}  // namespace
}  // namespace inspect_test
