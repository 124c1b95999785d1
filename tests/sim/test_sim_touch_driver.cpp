// The simulated controller behind the "TOUCH_DRIVER" stand-in, reached through the touch
// platform driver client as the chip driver reaches it.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_rig.h"
#include "sim_test_util.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace {

// Drives the simulated chip through the platform client's calls. The fixture builds the rig, opens
// the platform and then SPI; the tests write the registers, open the interrupt line and advance
// virtual time by whole scan periods of 8.333 ms, one interrupt for each. Data is in host byte
// order in the tests and is swapped within each 16-bit word on the bus.
constexpr uint64_t kP8 = 8333000;

class ThroughDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    sim::RigOptions options;
    options.source = &src_;
    rig_ = std::make_unique<sim::Rig>(options);
    touch_platform rec;
    std::memset(&rec, 0, sizeof rec);
    rec.versionMajor = TOUCH_PLATFORM_VERSION_MAJOR;
    ASSERT_EQ(touch_platform_open(2, 2, &rec, sizeof rec), TOUCH_STATUS_OK);
    uint32_t spi = 0;
    ASSERT_EQ(touch_spi_open(&spi), TOUCH_STATUS_OK);
  }
  void TearDown() override {
    // The client closes while the rig still exists, and real time returns once the rig is gone.
    touch_platform_close();
    rig_.reset();
    host_clock_set_virtual(0);
  }
  void write(uint32_t addr, const std::vector<uint8_t> &host) {
    std::vector<uint8_t> tx = {0x02, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
    // Index i ^ 1 swaps each byte pair: bytes 0, 1, 2, 3 go out as 1, 0, 3, 2. The length must
    // therefore be even.
    for (size_t i = 0; i < host.size(); ++i) tx.push_back(host[i ^ 1]);
    ASSERT_EQ(touch_spi_xfer(tx.data(), static_cast<uint32_t>(tx.size()), nullptr, 0), TOUCH_STATUS_OK);
  }
  std::vector<uint8_t> read_frame(uint32_t n) {
    uint8_t hdr[3] = {0x03, 0x04, 0x00};
    std::vector<uint8_t> rx(n + 3);
    EXPECT_EQ(touch_spi_xfer(hdr, 3, rx.data(), n + 3), TOUCH_STATUS_OK);
    // The reply covers the three command bytes too, so the frame starts at offset 3.
    std::vector<uint8_t> f(rx.begin() + 3, rx.end());
    for (size_t i = 0; i + 1 < f.size(); i += 2) std::swap(f[i], f[i + 1]);
    return f;
  }
  // Declared before the rig that holds its address, so it is destroyed after it.
  simtest::FixedSource src_;
  std::unique_ptr<sim::Rig> rig_;
};

TEST_F(ThroughDriver, EachScanInterruptsAndItsFrameDecodes) {
  const ref::Regs regs = ref::default_regs(1);
  write(0x000, regs.general());
  write(0x200, regs.dynamic());
  host_clock_advance_ns(2 * kP8);  // line still closed: nothing delivered
  EXPECT_EQ(touch_driver_host_pending_irqs(), 0u);
  ASSERT_EQ(touch_irq_open(0, 0), TOUCH_STATUS_OK);
  host_clock_advance_ns(3 * kP8);
  EXPECT_EQ(touch_driver_host_pending_irqs(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(touch_irq_wait(), TOUCH_IRQ_WAIT_INTERRUPT);
  std::vector<uint8_t> f = read_frame(2032);
  ref::Header h = ref::header(f.data());
  EXPECT_EQ(h.slot, 1);
  EXPECT_EQ(h.unit_cnt, 23);
  ref::Decoded d = ref::decode(regs, 1, f.data(), 21, 3);
  ASSERT_EQ(d.status, 0);
  EXPECT_NEAR(d.image[5 * 40 + 5], -2400, 1);
}

TEST_F(ThroughDriver, ABlockedInterruptWaitWakesAtScanEnd) {
  const ref::Regs regs = ref::default_regs(1);
  write(0x000, regs.general());
  write(0x200, regs.dynamic());
  ASSERT_EQ(touch_irq_open(0, 0), TOUCH_STATUS_OK);
  int got = -9;
  std::thread waiter([&] { got = touch_irq_wait(); });
  // Time moves once the waiter is blocked; otherwise the interrupt could already be pending and no
  // wakeup would be tested.
  ASSERT_EQ(touch_driver_host_wait_irq_waiters(1, 5000), 0);
  host_clock_advance_ns(kP8);
  waiter.join();
  EXPECT_EQ(got, TOUCH_IRQ_WAIT_INTERRUPT);
}

}  // namespace
