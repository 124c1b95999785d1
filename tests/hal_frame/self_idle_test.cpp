// Idle self scanning on the simulated chip and on scripted frames: the baselines from the
// first self frame, arming, tracking, and the wake-up on a finger.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_self.h"
#include "afe_hal_types.h"
#include "hal_frame_fixture.h"
#include "host_clock.h"
#include "sim_panel.h"

namespace {

const double kRowPx = 1080.0 / 21, kColPx = 2025.0 / 40;

// Self finger threshold of the rule: F / -6.075 (single) / G x R, a quarter of it for R 4.
uint16_t Threshold(uint16_t f, float g, uint16_t rows) {
  float v = static_cast<float>(f / -6.075) / g * static_cast<float>(rows);
  if (rows == 4) v *= 0.25f;
  return v <= 0 ? 0 : static_cast<uint16_t>(v);
}

class IdleTest : public HalFrameTest, public ::testing::WithParamInterface<int> {
 protected:
  // Fetches until the chip is armed (the first idle self frame); false after 10 fetches.
  bool FetchUntilArmed(FrameRecord *rec) {
    for (int i = 0; i < 10; ++i) {
      if (Get(rec) != 0) return false;
      if (g_param->selfScanState == 2) return true;
    }
    return false;
  }
  // On the chip with a finger that comes 3 s into the scenario; the first frame fetched.
  void OpenWithLateFinger(FrameRecord *rec) {
    sim::Scenario sc;
    sc.duration_ms = 60000;
    sc.add_contact(sim::ContactKind::Finger, 9.0, 1.0).at(3000, 10.5 * kColPx, 5.5 * kRowPx).lift(3500);
    OpenInitOnChip(sc, GetParam());
    ASSERT_EQ(Get(rec), 0u);
  }
  // Fetches until a frame flags the wake to mutual; the self frame of a scan running at a table
  // write may come first and is refused with 7. False after 20 fetches.
  bool FetchUntilWoke(FrameRecord *rec) {
    for (int k = 0; k < 20; ++k) {
      const uint32_t st = Get(rec);
      if (st != 0 && st != 7) {
        ADD_FAILURE() << "status " << st;
        return false;
      }
      if (st == 0 && (rec->f.flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL) != 0) return true;
    }
    return false;
  }
  void EnterIdle(uint32_t scan, uint32_t report = 1000000) {
    Apply({{SCAN_MODE, AFE_HAL_SCAN_MODE_SELF}, {SCAN_INTERVAL, scan}, {REPORT_INTERVAL, report}});
  }
  void ExpectBaselinesOnChip() {
    for (uint32_t i = 0; i < selfRxCount; ++i)
      EXPECT_EQ(chip_->reg(0x028 + 2 * i), g_self_baseline_buf[i]) << i;
  }
};

TEST_P(IdleTest, ArmsFromTheFirstSelfFrameTracksAndWakesOnAFinger) {
  sim::Scenario sc;
  sc.duration_ms = 60000;
  sc.temps.push_back(sim::TempStep{4000, 5, 0});  // colder: self counts rise
  sc.add_contact(sim::ContactKind::Finger, 9.0, 1.0).at(20000, 20.5 * kColPx, 12.5 * kRowPx).lift(30000);
  OpenInitOnChip(sc, GetParam());
  FrameRecord rec;
  ASSERT_EQ(Get(&rec), 0u);
  EnterIdle(16666);
  ASSERT_TRUE(FetchUntilArmed(&rec));
  EXPECT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(rec.f.scanMode, AFE_HAL_SCAN_MODE_SELF);

  // The first idle baseline after initialisation: four idle rows.
  EXPECT_EQ(chip_->reg(0x3D0), 4);
  EXPECT_EQ(chip_->reg(0x024), 1538);
  EXPECT_EQ(chip_->reg(0x3DA), 60);
  EXPECT_EQ(chip_->reg(0x0CA), 1);
  EXPECT_EQ(chip_->reg(0x01E), 1);
  EXPECT_EQ(chip_->reg(0x3CC), 21);
  EXPECT_EQ(chip_->reg(0x3D2), 2);
  EXPECT_EQ(chip_->reg(0x3D4), 1);
  EXPECT_EQ(chip_->reg(0x3CE), 0);
  EXPECT_EQ(chip_->reg(0x0CE), 1) << "the scan type stays SELF's";
  const uint16_t thr = chip_->reg(0x022);
  EXPECT_NEAR(thr, Threshold(150, g_request_calc_param->self_alpha, 4), 1);
  EXPECT_GT(thr, 0);
  ExpectBaselinesOnChip();
  for (uint32_t i = 0; i < selfRxCount; ++i) {
    if (rev_ == 1 && i == 3) EXPECT_EQ(g_self_baseline_buf[i], 0);
    else EXPECT_NEAR(g_self_baseline_buf[i], 20000, 800) << i;
  }
  EXPECT_EQ(fake::drv.timeout_interval, 1000000u);
  EXPECT_EQ(g_param->autoWakeupState, 1);
  // The scan that started before the armed table was written still sends self data: it is
  // refused with 7 (the caller retries).
  EXPECT_EQ(Get(&rec), 7u);
  EXPECT_EQ(Logged("[ZizozURO] invalid data detected, unit_cnt=3, SELF=0, FS=14"), 1u);

  // Each report (one per second) moves every drifted baseline by exactly 10.
  std::vector<uint16_t> before(g_self_baseline_buf, g_self_baseline_buf + selfRxCount);
  int moved = 0;
  for (int k = 0; k < 12; ++k) {
    ASSERT_EQ(Get(&rec), 0u) << CapturedLog();
    ASSERT_EQ(g_param->selfScanState, 2);
    for (uint32_t i = 0; i < selfRxCount; ++i) {
      int d = g_self_baseline_buf[i] - before[i];
      EXPECT_TRUE(d == 0 || d == 10 || d == -10) << i << " " << d;
      if (d != 0) ++moved;
    }
    before.assign(g_self_baseline_buf, g_self_baseline_buf + selfRxCount);
  }
  EXPECT_GT(moved, 0);
  ExpectBaselinesOnChip();
  EXPECT_EQ(chip_->reg(0x022), thr);

  // The finger wakes the chip; its first mutual frame is flagged and mutual.
  bool woke = false;
  for (int k = 0; k < 20 && !woke; ++k) {
    ASSERT_EQ(Get(&rec), 0u);
    woke = (rec.f.flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL) != 0;
  }
  ASSERT_TRUE(woke);
  EXPECT_EQ(rec.f.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(g_current_op_pt->scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(g_request_op_pt->reportInterval, 16666u);
  EXPECT_EQ(g_param->autoWakeupState, 2);
  EXPECT_EQ(g_param->selfScanState, 0);
  EXPECT_GE(host_clock_now_ns(), 20000000000ull);
  EXPECT_LT(host_clock_now_ns(), 21100000000ull);
}

// Later idle entries scan one idle row; 0x3DA is the report to scan ratio of the request.
TEST_P(IdleTest, LaterEntriesUseOneIdleRow) {
  FrameRecord rec;
  OpenWithLateFinger(&rec);
  EnterIdle(8333);
  ASSERT_TRUE(FetchUntilArmed(&rec));
  EXPECT_EQ(chip_->reg(0x3DA), 120);
  EXPECT_EQ(chip_->reg(0x3D0), 4);
  ASSERT_TRUE(FetchUntilWoke(&rec));
  // The framework applies the mutual point after the wake; later it goes idle again. (The
  // scan running at the write still ends as an armed idle scan and may send a self frame,
  // which is refused with 7.)
  ASSERT_EQ(afe_hal_update_params(), 0u);
  int mutual = 0;
  for (int k = 0; k < 6 && mutual < 3; ++k) {
    uint32_t st = Get(&rec);
    ASSERT_TRUE(st == 0 || st == 7) << st;
    if (st == 0) ++mutual;
  }
  ASSERT_EQ(mutual, 3);
  EnterIdle(8333);
  ASSERT_TRUE(FetchUntilArmed(&rec));
  EXPECT_EQ(chip_->reg(0x3D0), 1);
  EXPECT_EQ(chip_->reg(0x024), 1536);
  EXPECT_NEAR(chip_->reg(0x022), Threshold(150, g_request_calc_param->self_alpha, 1), 1);
  ExpectBaselinesOnChip();
}

TEST_P(IdleTest, DisabledEdgeColumnsGetNoBaseline) {
  sim::Scenario sc;
  sc.duration_ms = 60000;
  OpenInitOnChip(sc, GetParam());
  FrameRecord rec;
  ASSERT_EQ(Get(&rec), 0u);
  Apply({{NUM_DISABLED_EDGE_RX, 2}});
  EnterIdle(16666);
  ASSERT_TRUE(FetchUntilArmed(&rec));
  for (uint32_t i = 0; i < selfRxCount; ++i) {
    const bool off = i < 2 || i >= selfRxCount - 2u || (rev_ == 1 && i == 3);
    if (off) EXPECT_EQ(g_self_baseline_buf[i], 0) << i;
    else EXPECT_GT(g_self_baseline_buf[i], 15000) << i;
  }
  ExpectBaselinesOnChip();
}

// A register the armed comparison needs clear, left set in the image before the idle entry
// (a register set of the production test, say): arming clears it, and a finger still wakes
// the chip.
TEST_P(IdleTest, ArmingClearsWhatWouldKeepTheChipAsleep) {
  FrameRecord rec;
  OpenWithLateFinger(&rec);
  EnterIdle(8333);
  AFE_HAL_REG(g_current_reg, 0x3CEu) = 5;
  ASSERT_TRUE(FetchUntilArmed(&rec));
  EXPECT_EQ(chip_->reg(0x3CE), 0);
  EXPECT_TRUE(FetchUntilWoke(&rec));
}

INSTANTIATE_TEST_SUITE_P(PanelRevisions, IdleTest, ::testing::Values(0, 1));

}  // namespace

namespace {

class IdleScriptTest : public HalFrameTest {
 protected:
  // Idle requested and the self table taken: returns its slot.
  int ToSelf() {
    FrameRecord rec;
    Push(MutualFrame(1, 1));
    EXPECT_EQ(Get(&rec), 0u);
    Apply({{SCAN_MODE, AFE_HAL_SCAN_MODE_SELF}, {SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 1000000}});
    return g_param->lastWrittenIndex;
  }
  // An armed report: 21 mutual, 2 noise rows and one self unit of value self in every column.
  std::vector<uint8_t> ArmedFrame(uint8_t no, uint16_t self, bool wake = false) const {
    sim::RegImage regs = sim::RegImage::from_image(reinterpret_cast<const uint8_t *>(g_current_reg));
    sim::ScanSignals sig;
    sig.cols = 40;
    sig.mutual.assign(21 * 40, -2400);
    sig.noise.assign(2 * 40, 0);
    sig.self.assign(40, self);
    sig.idle_self = self;
    sim::FrameHeader hdr;
    hdr.frame_no = no;
    hdr.wake = wake;
    std::vector<uint8_t> out(4096, 0);
    out.resize(sim::bu21150_build_frame(regs, rev_, false, sig, hdr, nullptr, 0, out.data()));
    return out;
  }
};

// A failed arming write is reported as a fault, and the next self frame arms the chip.
TEST_F(IdleScriptTest, FailedArmingIsRetriedOnTheNextSelfFrame) {
  OpenInit();
  const int slot = ToSelf();
  FrameRecord rec;
  Push(SelfFrame(2, slot, 20000));
  fake::drv.fail_writes = 1;
  EXPECT_EQ(Get(&rec), 5u);
  EXPECT_EQ(g_param->selfScanState, 1);
  EXPECT_EQ(Logged("[ZizozURO] register write error"), 1u);
  Push(SelfFrame(3, slot, 20100));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(g_param->selfScanState, 2);
  EXPECT_EQ(g_self_baseline_buf[5], 20100);
  EXPECT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  // Still the first baseline after initialisation.
  EXPECT_EQ(AFE_HAL_REG(g_current_reg, 0x3D0u), 4);
}

// Arming clears 0x3CE and leaves 0x0CE with the scan type of the idle point, in the image and
// in the table written to the chip.
TEST_F(IdleScriptTest, ArmingClears3CEAndKeepsTheScanType) {
  const struct {
    uint16_t mode;
    uint16_t scanType;
  } cases[] = {{AFE_HAL_SCAN_MODE_SELF, 1}, {AFE_HAL_SCAN_MODE_GESTURE_SELF, 4}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    OpenInit();
    FrameRecord rec;
    Push(MutualFrame(1, 1));
    ASSERT_EQ(Get(&rec), 0u);
    g_request_op_pt->scanMode = c.mode;
    g_request_op_pt->scanInterval = 16666;
    g_request_op_pt->reportInterval = 1000000;
    ASSERT_EQ(afe_hal_update_params(), 0u);
    const int slot = g_param->lastWrittenIndex;
    AFE_HAL_REG(g_current_reg, 0x3CEu) = 5;  // left set before the idle entry
    std::vector<uint8_t> self = SelfFrame(2, slot, 20000);
    if (c.mode == AFE_HAL_SCAN_MODE_GESTURE_SELF) {
      self[0] = static_cast<uint8_t>(slot | 0x20);  // scan-mode index 2
      self[1] = 1;                                  // int_run_enb
    }
    Push(self);
    ASSERT_EQ(Get(&rec), 0u) << CapturedLog();
    ASSERT_EQ(g_param->selfScanState, AFE_HAL_SELF_SCAN_ARMED);
    EXPECT_EQ(AFE_HAL_REG(g_current_reg, 0x3CEu), 0);
    EXPECT_EQ(AFE_HAL_REG(g_current_reg, 0x0CEu), c.scanType);
    EXPECT_EQ(fake::drv.regs[0x3CE] | (fake::drv.regs[0x3CF] << 8), 0);
    EXPECT_EQ(fake::drv.regs[0x0CE] | (fake::drv.regs[0x0CF] << 8), c.scanType);
    afe_hal_exit();
    afe_hal_close();
    fake::drv.reset();
  }
}

// Tracking moves a baseline by 10 only when its column's average leaves +-h, h = (threshold /
// idle rows) / 2; the threshold is off while the baselines are rewritten.
TEST_F(IdleScriptTest, TrackingStepsByTenOutsideHalfTheThreshold) {
  OpenInit();
  const int slot = ToSelf();
  FrameRecord rec;
  Push(SelfFrame(2, slot, 20000));
  ASSERT_EQ(Get(&rec), 0u);
  ASSERT_EQ(g_param->selfScanState, 2);
  const uint16_t thr = AFE_HAL_REG(g_current_reg, 0x022u);
  const int h = (thr / 4) / 2;
  ASSERT_GT(h, 0);
  const struct {
    int offset;
    int step;
  } cases[] = {{h + 1, 10}, {h, 0}, {-h, 0}, {-h - 1, -10}, {3 * h, 10}};
  uint8_t no = 3;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.offset);
    const uint16_t base = g_self_baseline_buf[5];
    const size_t w0 = fake::drv.writes.size();
    Push(ArmedFrame(no++, static_cast<uint16_t>(base + c.offset)));
    ASSERT_EQ(Get(&rec), 0u) << CapturedLog();
    EXPECT_EQ(g_self_baseline_buf[5] - base, c.step);
    EXPECT_EQ(AFE_HAL_REG(g_current_reg, 0x028u + 10u), g_self_baseline_buf[5]);
    if (c.step == 0) {
      EXPECT_EQ(fake::drv.writes.size(), w0);
    } else {
      ASSERT_EQ(fake::drv.writes.size(), w0 + 3);
      const fake::Write &off = fake::drv.writes[w0], &base_w = fake::drv.writes[w0 + 1], &on = fake::drv.writes[w0 + 2];
      EXPECT_EQ(off.address, 0x022u);
      EXPECT_EQ(off.bytes, (std::vector<uint8_t>{0xFF, 0xFF}));
      EXPECT_EQ(base_w.address, 0x028u);
      EXPECT_EQ(base_w.bytes.size(), 84u);
      EXPECT_EQ(base_w.bytes[10] | (base_w.bytes[11] << 8), g_self_baseline_buf[5]);
      EXPECT_EQ(on.address, 0x022u);
      EXPECT_EQ(on.bytes[0] | (on.bytes[1] << 8), thr);
    }
  }
}

// A wake from the gesture idle point switches the chip's scan type and adopts operating
// point 5's intervals.
TEST_F(IdleScriptTest, GestureWakeAdoptsTheGestureMutualPoint) {
  OpenInit();
  FrameRecord rec;
  Push(MutualFrame(1, 1));
  ASSERT_EQ(Get(&rec), 0u);
  // The gesture idle point is set by the controller's transitions, not by a parameter.
  g_request_op_pt->scanMode = AFE_HAL_SCAN_MODE_GESTURE_SELF;
  g_request_op_pt->reportInterval = 0;
  ASSERT_EQ(afe_hal_update_params(), 0u);
  const int slot = g_param->lastWrittenIndex;
  std::vector<uint8_t> self = SelfFrame(2, slot, 20000);
  self[0] = static_cast<uint8_t>(slot | 0x20);  // scan-mode index 2
  self[1] = 1;                                  // int_run_enb
  Push(self);
  ASSERT_EQ(Get(&rec), 0u);
  ASSERT_EQ(g_param->selfScanState, 2);
  std::vector<uint8_t> wake = ArmedFrame(3, 20000, true);
  wake[1] = 1;
  Push(wake);
  const size_t w0 = fake::drv.writes.size();
  ASSERT_EQ(Get(&rec), 0u) << CapturedLog();
  EXPECT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_WAKE_GESTURE, 0u);
  EXPECT_EQ(rec.f.flags & AFE_HAL_FRAME_FLAG_WAKE_MUTUAL, 0u);
  EXPECT_EQ(rec.f.scanMode, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL);
  ASSERT_GT(fake::drv.writes.size(), w0);
  EXPECT_EQ(fake::drv.writes[w0].address, 0x0CEu);
  EXPECT_EQ(fake::drv.writes[w0].bytes, (std::vector<uint8_t>{3, 0}));
  EXPECT_EQ(g_current_op_pt->scanInterval, 8333u);
  EXPECT_EQ(g_current_op_pt->reportInterval, 8333u);
  EXPECT_EQ(g_param->autoWakeupState, 2);
}

}  // namespace
