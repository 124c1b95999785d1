/*
 * Drives the HAL through its public calls on a simulated rig. SetUp builds the rig for the test's
 * panel revision and expects a closed HAL; Reach climbs from CLOSED one call at a time, Fetch runs
 * a blocking frame read while scans advance, and CloseAll walks back down. TearDown closes the HAL
 * before the rig goes, since closing still needs the chip.
 */
#include "sim_hal_fixture.h"

#include <cstring>

#include "afe_hal.h"
#include "afe_hal_config.h"
#include "afe_hal_dev_bu21150.h"
#include "host_clock.h"

namespace simhal {

Frame::Frame() : image(21 * 40), baseline(21 * 40), noise(3 * 40), over(40), under(40) {
  std::memset(&f, 0, sizeof f);
  f.pImage = image.data();
  f.pBaseline = baseline.data();
  f.pNoise = noise.data();
  f.pOverflowCount = over.data();
  f.pUnderflowCount = under.data();
}

void SimHalTest::SetUp() {
  rev_ = GetParam();
  sim::RigOptions options;
  options.panel_rev = rev_;
  options.panel = sim::PanelConfig::ideal();  // the HAL's tests need exact values
  rig_ = std::make_unique<sim::Rig>(options);
  chip_ = &rig_->chip();
  std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
  ASSERT_EQ(g_afe_state, CLOSED);
}

void SimHalTest::TearDown() {
  CloseAll();
  rig_.reset();
  chip_ = nullptr;
}

// The thresholds rely on the states ascending from CLOSED to STANDBY, so STANDBY makes all three
// calls. A failed ASSERT leaves only Reach; the calling test runs on.
void SimHalTest::Reach(uint8_t state) {
  ASSERT_EQ(g_afe_state, CLOSED);
  if (state >= OPENED) {
    ASSERT_EQ(afe_hal_open(), 0u);
  }
  if (state >= NORMAL) {
    ASSERT_EQ(afe_hal_init(), 0u);
  }
  if (state >= STANDBY) {
    ASSERT_EQ(afe_hal_suspend(), 0u);
  }
  ASSERT_EQ(g_afe_state, state);
}

void SimHalTest::CloseAll() {
  g_test_mode = 0;
  // close is refused in STANDBY, so exit brings the HAL to OPENED first.
  if (g_afe_state == STANDBY) {
    EXPECT_EQ(afe_hal_exit(), 0u);
  }
  if (g_afe_state != CLOSED) {
    EXPECT_EQ(afe_hal_close(), 0u);
  }
}

uint64_t SimHalTest::ScanNs() const { return rig_->scan_period_ns(); }

void SimHalTest::Scans(int n) {
  for (int i = 0; i < n; ++i) host_clock_advance_ns(ScanNs());
}

uint32_t SimHalTest::Fetch(afe_hal_frame *frame, int maxScans) {
  return ts_test::FetchWhileScanning([frame] { return afe_hal_get_frame(frame); }, [this] { return ScanNs(); },
                                     maxScans, [] { afe_hal_suspend(); });
}

void SimHalTest::Settle() { ts_test::SettleDriver(); }

}  // namespace simhal
