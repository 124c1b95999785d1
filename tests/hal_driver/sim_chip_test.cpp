// The driver on the simulated controller and panel, in virtual time.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "afe_hal_driver_bu21150.h"
#include "bu21150_driver.h"
#include "host_clock.h"
#include "pym.h"
#include "ref_decoder.h"
#include "selka.h"
#include "sim_rig.h"
#include "touch_driver_host.h"

namespace {

// One advance by this much yields exactly one interrupt, so the tests step the clock and fetch in
// turn.
const uint64_t kScanNs = 8333000;  // the default table's scan period (rate code 0)
const uint64_t kMs = 1000000;

// Runs each test against a simulated chip that scans as the virtual clock advances and raises its
// own interrupts. SetUp opens the HAL, WriteTableAndStart sets the chip scanning, and each
// ReadFrame then takes the frame of the last clock step or the status that replaces it.
class SimChipTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    rev_ = GetParam();
    sim::RigOptions options;
    options.panel_rev = rev_;
    options.panel = sim::PanelConfig::ideal();  // the HAL's tests need exact values
    rig_ = std::make_unique<sim::Rig>(options);
    // Both pointers belong to the rig and dangle once TearDown resets it.
    chip_ = &rig_->chip();
    panel_ = rig_->panel();
    frame_size_ = rev_ == 1 ? 2032 : 1984;
    // The open call takes no size, so the global must hold this revision's size before it.
    g_frame_size_active_revo = frame_size_;
    pym_host_capture_start();
    ASSERT_EQ(afe_hal_driver_open(), 0u);
    ASSERT_EQ(afe_hal_driver_init(), 0u);
  }

  void TearDown() override {
    // The HAL closes while the rig still exists, since its threads may be using the simulated chip
    // until then.
    afe_hal_driver_close();
    rig_.reset();
    pym_host_capture_stop();
  }

  // The register sequence of a scan change: line closed, ring cleared, table, line open, watchdog.
  void WriteTableAndStart(uint32_t timeoutMode = 1) {
    // Kept in the fixture because the decoder later needs the same table the chip was given.
    regs_ = ref::default_regs(rev_);
    ASSERT_EQ(afe_hal_driver_disable_interrupt(), 0u);
    ASSERT_EQ(afe_hal_driver_reset_buffer_index(), 0u);
    std::vector<uint8_t> general = regs_.general(), dynamic = regs_.dynamic();
    ASSERT_EQ(afe_hal_driver_write_reg_general(general.data(), 208, 2), 0u);
    ASSERT_EQ(afe_hal_driver_write_reg_dynamic(dynamic.data(), 480, 2), 0u);
    ASSERT_EQ(afe_hal_driver_update_frame_size(static_cast<uint16_t>(frame_size_)), 0u);
    ASSERT_EQ(afe_hal_driver_enable_interrupt(), 0u);
    // 8333 microseconds is the scan period above. Mode 1 allows 2000 ms for the first interrupt
    // and 333 ms after it, so a slow start is no timeout.
    ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, timeoutMode), 0u);
  }

  uint32_t ReadFrame(std::vector<uint8_t> *buf, uint64_t *ts) {
    // Cleared on each call, so data from an earlier frame can't pass for a new one; 2048 bytes
    // hold either revision's frame.
    buf->assign(2048, 0);
    return afe_hal_driver_read_frame(buf->data(), 2048, ts);
  }

  int rev_ = 1;
  uint32_t frame_size_ = 2032;
  ref::Regs regs_;
  std::unique_ptr<sim::Rig> rig_;
  sim::Bu21150 *chip_ = nullptr;     // the rig's
  const sim::Panel *panel_ = nullptr;
};

// Frames arrive one per scan period, stamped with the platform's microsecond clock, numbered
// one after the other, and decode (with the host's rules) to the panel's finger.
TEST_P(SimChipTest, FramesFlowAtTheScanIntervalAndShowTheFinger) {
  WriteTableAndStart();
  uint64_t last_ts = 0;
  int last_no = -1;
  for (int n = 0; n < 30; ++n) {
    SCOPED_TRACE(n);
    uint64_t irqs = chip_->stats().irqs;
    host_clock_advance_ns(kScanNs);
    ASSERT_EQ(chip_->stats().irqs, irqs + 1);
    std::vector<uint8_t> buf;
    uint64_t ts = 0;
    ASSERT_EQ(ReadFrame(&buf, &ts), 0u);
    // The clock has not moved since the interrupt, so the stamp must equal the present time
    // exactly.
    EXPECT_EQ(ts, selka_sysclock_get_hw_ticks() * 5 / 96);
    if (n > 0) {
      // Both stamps are cut to whole microseconds, so their difference can be off by one.
      EXPECT_NEAR(static_cast<double>(ts - last_ts), 8333.0, 1.0);
      // The number is one byte, and the cast makes 0 follow 255.
      EXPECT_EQ(buf[4], static_cast<uint8_t>(last_no + 1));
    }
    last_ts = ts;
    last_no = buf[4];
    ref::Header h = ref::header(buf.data());
    EXPECT_EQ(h.slot, 1);
    EXPECT_EQ(h.index, 1);
    EXPECT_EQ(h.unit_cnt, 23);
    // Compares just the frame's bytes; the rest of the 2048-byte buffer is padding.
    ASSERT_EQ(std::memcmp(buf.data(), chip_->last_frame().data(), frame_size_), 0);
  }
  // At 250 ms the hold scenario's finger is down: the decoded image peaks at its node.
  std::vector<uint8_t> base;
  uint64_t ts = 0;
  // Each step fetches and overwrites the buffer, which ends up with the first frame at or after
  // 260 ms, when the finger is already down.
  while (host_clock_now_ns() < 260 * kMs) {
    host_clock_advance_ns(kScanNs);
    ASSERT_EQ(ReadFrame(&base, &ts), 0u);
  }
  // Asked for the same instant as the last frame, so the true position and the decoded image
  // belong together.
  auto truth = panel_->truth(host_clock_now_ns());
  ASSERT_EQ(truth.size(), 1u);
  ref::Decoded d = ref::decode(regs_, rev_, base.data(), 21, 3);
  ASSERT_EQ(d.status, 0);
  const sim::PanelConfig &p = panel_->scenario().panel;
  int best = 0;
  // Below any value the image can show, so the first node always replaces it.
  double best_v = -1e9;
  for (int t = 0; t < 21; ++t)
    for (int c = 0; c < 40; ++c) {
      // Subtracting the panel's baseline leaves what the finger adds. Nodes lie row by row, 40 to
      // a row: t = 2, c = 5 is index 85, and 85 / 40 and 85 % 40 give 2 and 5 back.
      double v = d.image[static_cast<size_t>(t * 40 + c)] - panel_->baseline_at(t, c, host_clock_now_ns());
      if (v > best_v) {
        best_v = v;
        best = t * 40 + c;
      }
    }
  // Scales the pixel position to a node and cuts the fraction: with rx at 40, a finger at half the
  // width gives column 20.
  int want_c = static_cast<int>(truth[0].x_px / p.display_w * p.rx);
  int want_t = static_cast<int>(truth[0].y_px / p.display_h * p.tx);
  EXPECT_LE(std::abs(best % 40 - want_c), 1);
  EXPECT_LE(std::abs(best / 40 - want_t), 1);
  // A flat image also has a maximum somewhere; this bound makes sure the peak is a real touch.
  EXPECT_GT(best_v, 100.0);
}

TEST_P(SimChipTest, SilentChipEndsInTheWatchdogTimeout) {
  WriteTableAndStart();
  host_clock_advance_ns(kScanNs);
  std::vector<uint8_t> buf;
  uint64_t ts = 0;
  ASSERT_EQ(ReadFrame(&buf, &ts), 0u);  // the first interrupt makes the period steady
  sim::Bu21150Faults f;
  f.silent = true;
  chip_->set_faults(f);
  // 40 x 8.333 ms is 333.32 ms, just past the steady period. Had the 2000 ms start-up period still
  // applied, no timeout would come.
  for (int i = 0; i < 40; ++i) host_clock_advance_ns(kScanNs);  // 333 ms
  EXPECT_EQ(ReadFrame(&buf, &ts), 5u);
  EXPECT_EQ(pym_host_capture_count_exact("[ZizozURO, AFE_SPI_Thread] bu21150_get_frame_data() timeout"), 1u);
}

TEST_P(SimChipTest, BusFailureOnAFrameIsAFault) {
  WriteTableAndStart();
  // Set after the table writes, so that the failing transfer is the frame read and not a register
  // write.
  chip_->fail_spi(1);
  host_clock_advance_ns(kScanNs);
  std::vector<uint8_t> buf;
  uint64_t ts = 0;
  EXPECT_EQ(ReadFrame(&buf, &ts), 8u);
  host_clock_advance_ns(kScanNs);
  EXPECT_EQ(ReadFrame(&buf, &ts), 0u);
}

TEST_P(SimChipTest, SuspendAndResumeOnTheChip) {
  WriteTableAndStart();
  host_clock_advance_ns(kScanNs);
  std::vector<uint8_t> buf;
  uint64_t ts = 0;
  ASSERT_EQ(ReadFrame(&buf, &ts), 0u);
  ASSERT_EQ(afe_hal_driver_suspend(), 0u);
  host_clock_advance_ns(10 * kScanNs);  // the chip scans on, nobody listens
  // Ten periods have passed, yet the answer is suspended rather than an old or new frame.
  EXPECT_EQ(ReadFrame(&buf, &ts), 3u);
  ASSERT_EQ(afe_hal_driver_resume(), 0u);
  // After a resume the frame size, the line and the watchdog are set again, in that order; the
  // register table is not rewritten.
  ASSERT_EQ(afe_hal_driver_update_frame_size(static_cast<uint16_t>(frame_size_)), 0u);
  ASSERT_EQ(afe_hal_driver_enable_interrupt(), 0u);
  ASSERT_EQ(afe_hal_driver_set_timeout(1, 8333, 1), 0u);
  host_clock_advance_ns(kScanNs);
  ASSERT_EQ(ReadFrame(&buf, &ts), 0u);
  EXPECT_EQ(std::memcmp(buf.data(), chip_->last_frame().data(), frame_size_), 0);
}

// Revision 0 has frames of 1984 bytes, revision 1 of 2032, so both sizes go through each test.
INSTANTIATE_TEST_SUITE_P(PanelRevisions, SimChipTest, ::testing::Values(0, 1));

}  // namespace
