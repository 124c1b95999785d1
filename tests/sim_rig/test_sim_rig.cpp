// The rig: the chip behind the stand-in on the virtual clock, the platform record, a test's
// target on the bus, unplugging, and the panel profile in place of the scenario's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host_clock.h"
#include "platform_config.h"
#include "sim_replay.h"
#include "sim_rig.h"
#include "sim_scenario.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace {

// A register write and read through the platform driver client, as the chip driver makes them.
uint32_t WriteWord(uint32_t addr, uint16_t v) {
  uint8_t tx[5] = {0x02, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr), static_cast<uint8_t>(v >> 8),
                   static_cast<uint8_t>(v)};
  return touch_spi_xfer(tx, sizeof tx, nullptr, 0);
}

uint32_t ReadWord(uint32_t addr, uint16_t *v) {
  uint8_t tx[3] = {0x03, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
  uint8_t rx[5] = {};
  uint32_t st = touch_spi_xfer(tx, sizeof tx, rx, sizeof rx);
  *v = static_cast<uint16_t>((rx[3] << 8) | rx[4]);
  return st;
}

void OpenPlatform() {
  ASSERT_EQ(touch_platform_open(2, 2, &g_touch_platform, sizeof g_touch_platform), TOUCH_STATUS_OK);
  uint32_t spi = 0;
  ASSERT_EQ(touch_spi_open(&spi), TOUCH_STATUS_OK);
}

// Counts the transfers on their way to the chip.
struct Tap {
  sim::Bu21150 *chip = nullptr;
  int transfers = 0;
  static int xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
    Tap *t = static_cast<Tap *>(ctx);
    ++t->transfers;
    return t->chip->xfer(tx, txLen, rx, rxLen);
  }
};

TEST(SimRig, PlugsTheChipInBehindTheStandInOnTheVirtualClock) {
  host_clock_set_virtual(1);
  host_clock_advance_ns(5000000);
  sim::RigOptions options;
  options.panel_rev = 0;
  sim::Rig rig(options);
  EXPECT_EQ(host_clock_now_ns(), 0u) << "virtual time starts again";
  EXPECT_EQ(rig.start_ns(), 0u);
  EXPECT_EQ(rig.panel_rev(), 0);
  EXPECT_EQ(rig.chip().panel_rev(), 0);
  ASSERT_NE(rig.panel(), nullptr);
  EXPECT_EQ(rig.panel()->scenario().name, "hold");
  EXPECT_EQ(g_touch_platform.versionMajor, TOUCH_PLATFORM_VERSION_MAJOR);
  EXPECT_EQ(g_touch_platform.pins[0].pin, 33u);

  OpenPlatform();
  EXPECT_EQ(WriteWord(0x200, 2), TOUCH_STATUS_OK);  // the slowest scan rate
  EXPECT_EQ(rig.chip().reg(0x200), 2);
  EXPECT_EQ(rig.scan_period_ns(), 33333000u);
  // A started scan ends on the clock and raises the interrupt through the stand-in.
  ASSERT_EQ(touch_irq_open(0, 0), TOUCH_STATUS_OK);
  EXPECT_EQ(WriteWord(0x086, 1), TOUCH_STATUS_OK);
  host_clock_advance_ns(rig.scan_period_ns());
  EXPECT_EQ(touch_driver_host_pending_irqs(), 1u);

  // A tap on the bus sees the transfers; null routes them to the chip again.
  Tap tap;
  tap.chip = &rig.chip();
  const touch_spi_target t{&tap, &Tap::xfer};
  rig.route_spi(&t);
  uint16_t v = 0;
  EXPECT_EQ(ReadWord(0x200, &v), TOUCH_STATUS_OK);
  EXPECT_EQ(v, 2);
  EXPECT_EQ(tap.transfers, 1);
  rig.route_spi(nullptr);
  EXPECT_EQ(ReadWord(0x200, &v), TOUCH_STATUS_OK);
  EXPECT_EQ(tap.transfers, 1);

  // Unplugged: the bus has no device and the chip scans no more.
  touch_platform_close();
  rig.stop();
  const uint64_t scans = rig.chip().stats().scans;
  host_clock_advance_ns(10 * rig.scan_period_ns());
  EXPECT_EQ(rig.chip().stats().scans, scans);
  OpenPlatform();
  EXPECT_NE(ReadWord(0x200, &v), TOUCH_STATUS_OK);
  touch_platform_close();
  touch_driver_host_reset();
  host_clock_set_virtual(0);
}

TEST(SimRig, APanelProfileReplacesTheScenariosOwn) {
  sim::RigOptions options;
  options.scenario.name = "mine";
  options.scenario.panel.white_noise = 7;
  sim::PanelConfig quiet;
  quiet.white_noise = 0;
  quiet.drift = 0;
  options.panel = quiet;
  sim::Rig rig(options);
  ASSERT_NE(rig.panel(), nullptr);
  EXPECT_EQ(rig.panel()->scenario().name, "mine");
  EXPECT_EQ(rig.panel()->scenario().panel, quiet);
  rig.stop();
  host_clock_set_virtual(0);
}

// A recording plays from the rig's start in place of the scenario's contacts; one of other
// lines does not play at all.
TEST(SimRig, APanelPlaysARecordingFromTheStart) {
  sim::Scenario pinch;
  ASSERT_TRUE(sim::builtin_scenario("pinch", &pinch));
  auto rec = std::make_shared<sim::Replay>(sim::record_replay(sim::Panel(pinch), 0, 8333, 60));
  auto narrow = std::make_shared<sim::Replay>(*rec);
  narrow->cols = 39;
  for (const auto &replay : {rec, narrow}) {
    sim::RigOptions options;
    options.replay = replay;
    sim::Rig rig(options);
    ASSERT_NE(rig.panel(), nullptr);
    const bool plays = replay == rec;
    EXPECT_EQ(rig.replaying(), plays);
    // The "hold" finger is the scenario's; the pinch's two fingers are the recording's.
    EXPECT_EQ(rig.panel()->truth(rig.start_ns() + 30 * 8333000ull).size(), plays ? 2u : 1u);
    rig.stop();
  }
  host_clock_set_virtual(0);
}

}  // namespace
