// The HAL's frame fetch on the simulated panel behind the real chip driver and its threads, in
// virtual time: the test advances the clock scan by scan and fetches what the chip sent.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"
#include "host_clock.h"
#include "pym.h"
#include "sim_rig.h"

namespace {

const double kRowPx = 1080.0 / 21, kColPx = 2025.0 / 40;
const uint64_t kMs = 1000000;

struct FrameRecord {
  std::vector<int16_t> image = std::vector<int16_t>(2536 / 2, 0), baseline = image;
  std::vector<int16_t> noise = std::vector<int16_t>(3 * 40, 0);
  std::vector<uint16_t> over = std::vector<uint16_t>(40, 0), under = over;
  afe_hal_frame f{};
  FrameRecord() {
    f.pImage = image.data();
    f.pBaseline = baseline.data();
    f.pNoise = noise.data();
    f.pOverflowCount = over.data();
    f.pUnderflowCount = under.data();
  }
  int at(int r, int c) const { return image[static_cast<size_t>(r * 40 + c)]; }
};

class HalFrameSimTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { pym_host_capture_start(); }

  void Start(const sim::Scenario &sc) {
    rev_ = GetParam();
    sim::RigOptions options;
    options.scenario = sc;
    options.panel_rev = rev_;
    options.panel = sim::PanelConfig::ideal();  // the HAL's tests need exact values
    rig_ = std::make_unique<sim::Rig>(options);
    chip_ = &rig_->chip();
    ASSERT_EQ(afe_hal_open(), 0u);
    ASSERT_EQ(afe_hal_init(), 0u);
  }

  void TearDown() override {
    if (g_afe_state == AFE_HAL_STATE_NORMAL || g_afe_state == AFE_HAL_STATE_STANDBY) afe_hal_exit();
    if (g_afe_state != AFE_HAL_STATE_CLOSED) afe_hal_close();
    rig_.reset();
    pym_host_capture_stop();
  }

  uint64_t Period() const { return rig_->scan_period_ns(); }
  // Advances n scan periods of the chip's table; true when it raised an interrupt.
  bool Advance(int n = 1) {
    const uint64_t irqs = chip_->stats().irqs;
    for (int i = 0; i < n; ++i) host_clock_advance_ns(Period());
    return chip_->stats().irqs != irqs;
  }
  // One scan, then its frame.
  uint32_t Next(FrameRecord *rec) {
    EXPECT_TRUE(Advance());
    return afe_hal_get_frame(&rec->f);
  }

  int rev_ = 1;
  std::unique_ptr<sim::Rig> rig_;
  sim::Bu21150 *chip_ = nullptr;  // the rig's
};

TEST_P(HalFrameSimTest, FingerDecodesToABlobAtItsNode) {
  const int row = 8, col = 25;
  sim::Scenario sc;
  sc.duration_ms = 2000;
  sc.add_contact(sim::ContactKind::Finger, 8.0, 1.0).at(200, (col + 0.5) * kColPx, (row + 0.5) * kRowPx).lift(2000);
  Start(sc);
  FrameRecord before, rec;
  ASSERT_EQ(Next(&before), 0u);
  EXPECT_NE(before.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(before.f.testMode, 1);
  uint8_t last_no = before.f.frameNo;
  while (host_clock_now_ns() < 320 * kMs) {
    ASSERT_EQ(Next(&rec), 0u);
    EXPECT_EQ(rec.f.frameNo, static_cast<uint8_t>(last_no + 1));
    last_no = rec.f.frameNo;
  }
  int best = -100000, br = -1, bc = -1;
  for (int r = 0; r < 21; ++r)
    for (int c = 0; c < 40; ++c) {
      int d = rec.at(r, c) - before.at(r, c);
      if (d > best) {
        best = d;
        br = r;
        bc = c;
      }
    }
  EXPECT_EQ(br, row);
  EXPECT_EQ(bc, col);
  EXPECT_GT(best, 200);
  EXPECT_NEAR(static_cast<double>(rec.f.timestamp), host_clock_now_ns() / 1000.0, 20000.0);
}

// Idle on the chip: the self frame sets the baselines and arms auto wake-up; reports come
// once a second and track drift; a finger wakes the chip to mutual scanning.
TEST_P(HalFrameSimTest, IdleArmsAndAFingerWakesIt) {
  sim::Scenario sc;
  sc.duration_ms = 30000;
  sc.temps.push_back(sim::TempStep{1000, 5, 0});
  sc.add_contact(sim::ContactKind::Finger, 9.0, 1.0).at(8000, 20.5 * kColPx, 10.5 * kRowPx).lift(12000);
  Start(sc);
  FrameRecord rec;
  ASSERT_EQ(Next(&rec), 0u);
  ASSERT_EQ(afe_hal_set_param(SCAN_MODE, AFE_HAL_SCAN_MODE_SELF), 0u);
  ASSERT_EQ(afe_hal_set_param(SCAN_INTERVAL, 16666), 0u);
  ASSERT_EQ(afe_hal_set_param(REPORT_INTERVAL, 1000000), 0u);
  ASSERT_EQ(afe_hal_update_params(), 0u);
  for (int i = 0; i < 3 && g_param->selfScanState != 2; ++i) ASSERT_EQ(Next(&rec), 0u);
  ASSERT_EQ(g_param->selfScanState, 2);
  EXPECT_EQ(chip_->reg(0x3D0), 4);
  EXPECT_EQ(chip_->reg(0x3DA), 60);
  EXPECT_EQ(chip_->reg(0x0CA), 1);
  for (uint32_t i = 0; i < selfRxCount; ++i) EXPECT_EQ(chip_->reg(0x028 + 2 * i), g_self_baseline_buf[i]) << i;

  // The scan under way when the chip was armed is still a plain idle scan: its report is
  // refused. Then reports: 60 scans each.
  ASSERT_TRUE(Advance());
  EXPECT_EQ(afe_hal_get_frame(&rec.f), static_cast<uint32_t>(AFE_HAL_ERR_FRAME_INDEX));
  std::vector<uint16_t> first(g_self_baseline_buf, g_self_baseline_buf + selfRxCount);
  for (int k = 0; k < 5; ++k) {
    ASSERT_FALSE(Advance(59));
    ASSERT_EQ(Next(&rec), 0u);
  }
  int moved = 0;
  for (uint32_t i = 0; i < selfRxCount; ++i) {
    int d = g_self_baseline_buf[i] - first[i];
    EXPECT_EQ(d % 10, 0) << i;
    EXPECT_LE(std::abs(d), 50) << i;
    moved += d != 0;
    EXPECT_EQ(chip_->reg(0x028 + 2 * i), g_self_baseline_buf[i]) << i;
  }
  EXPECT_GT(moved, 0);

  // The finger: the chip sends a transition frame, which the fetch drops, and one scan later
  // its first mutual frame. Reports on the way are fetched as they come.
  for (;;) {
    ASSERT_LT(host_clock_now_ns(), 9000 * kMs);
    if (!Advance()) continue;
    if (chip_->stats().woke) break;
    ASSERT_EQ(afe_hal_get_frame(&rec.f), 0u);
  }
  uint32_t st = 99;
  std::thread fetch([&] { st = afe_hal_get_frame(&rec.f); });
  ASSERT_TRUE(Advance());
  fetch.join();
  ASSERT_EQ(st, 0u);
  EXPECT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL, 0u);
  EXPECT_EQ(rec.f.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(g_param->autoWakeupState, 2);
  // Mutual frames with the wake bit follow every scan.
  ASSERT_EQ(Next(&rec), 0u);
  EXPECT_EQ(rec.f.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(rec.f.flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL, 0u);
}

INSTANTIATE_TEST_SUITE_P(PanelRevisions, HalFrameSimTest, ::testing::Values(0, 1));

}  // namespace
