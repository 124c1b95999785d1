/*
 * Gives each test a virtual clock, a zeroed configuration and fresh records, with heap tracking
 * started first so that teardown can detect leaked blocks.
 */
#include "dev_fixture.h"

#include <cstring>

#include "afe_hal_config.h"
#include "host_clock.h"

void DevModelTest::SetUp() {
  host_clock_set_virtual(1);
  std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
  heap = std::make_unique<ts_test::HeapTracking>();
  ASSERT_TRUE(heap->ok());
  ASSERT_EQ(afe_hal_dev_init_param(), 0u);
}

void DevModelTest::TearDown() {
  afe_hal_dev_close();
  EXPECT_EQ(heap->live_blocks(), 0u);
  heap.reset();
}
