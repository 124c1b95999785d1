// Frequency surveys on the simulated chip.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_types.h"
#include "hal_frame_fixture.h"
#include "sim_panel.h"

namespace {

// Largest |value| of image rows [from, to).
int MaxAbs(const FrameRecord &rec, int from, int to) {
  int m = 0;
  for (int r = from; r < to; ++r)
    for (int c = 0; c < 40; ++c) m = std::max(m, std::abs(static_cast<int>(rec.at(r, c))));
  return m;
}

// Burst-gap register of a dynamic-block write (host-order bytes from 0x200).
int GapOf(const fake::Write &w) { return w.bytes[0x10] | (w.bytes[0x11] << 8); }

class FreqShiftTest : public HalFrameTest, public ::testing::WithParamInterface<int> {
 protected:
  // A quiet panel with charger noise around 220 kHz.
  void Start() {
    sim::Scenario sc;
    sc.duration_ms = 60000;
    sim::FreqNoise n;
    n.amplitude = 400;
    n.bw_khz = 10;
    n.freqs_khz = {220};
    sc.noise.push_back(n);
    OpenInitOnChip(sc, GetParam());
    FrameRecord rec;
    ASSERT_EQ(Get(&rec), 0u);
    ASSERT_EQ(rec.f.fsFrameCount, -1);
  }
  // Dynamic-block writes since index from.
  std::vector<fake::Write> DynamicWrites(size_t from) const {
    std::vector<fake::Write> out;
    for (size_t i = from; i < fake::drv.writes.size(); ++i)
      if (fake::drv.writes[i].address == 0x200) out.push_back(fake::drv.writes[i]);
    return out;
  }
};

// Count 2, 3 frames per frequency, indices 1 and 3: three frames at each frequency, two raw
// frames each; the next frequency is written while the last frame of the one before is built.
TEST_P(FreqShiftTest, SurveyDeliversEachFrequencyAndMarksTheLastFrame) {
  Start();
  uint16_t req[7] = {0, 2, 3, 1, 3, 0, 0};
  const size_t w0 = fake::drv.writes.size();
  ASSERT_EQ(afe_hal_start_freq_shift(req), 0u);
  ASSERT_EQ(DynamicWrites(w0).size(), 1u);
  EXPECT_EQ(GapOf(DynamicWrites(w0)[0]), 4);  // 321 kHz
  EXPECT_EQ(fake::drv.frame_size, rev_ == 1 ? 2032u : 1984u);

  const int want_idx[6] = {1, 1, 1, 3, 3, 3}, want_count[6] = {0, 1, 2, 0, 1, 2};
  int quiet = 0, noisy = 0;
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    FrameRecord rec;
    ASSERT_EQ(Get(&rec), 0u);
    EXPECT_EQ(rec.f.freqIdx, want_idx[k]);
    EXPECT_EQ(rec.f.fsFrameCount, want_count[k]);
    EXPECT_EQ((rec.f.flags & AFE_HAL_FRAME_FLAG_FREQ_SHIFT_DONE) != 0, k == 5);
    EXPECT_EQ(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
    EXPECT_EQ(fake::drv.frame_size, rev_ == 1 ? 1276u : 1246u);
    // Index 3's settings went out while the third frame at index 1 was being built.
    EXPECT_EQ(DynamicWrites(w0).size(), k < 2 ? 1u : 2u);
    // 30 noise rows: quiet at 321 kHz, the charger shows at 220 kHz.
    if (k < 3) quiet = std::max(quiet, MaxAbs(rec, 0, 30));
    else noisy = std::max(noisy, MaxAbs(rec, 0, 30));
  }
  EXPECT_EQ(GapOf(DynamicWrites(w0)[1]), 20);  // 220 kHz
  EXPECT_LT(quiet, 60);
  EXPECT_GT(noisy, 150);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_DONE);
  // The wrong-slot raw frame right after the start was dropped with its message.
  EXPECT_GE(LoggedContaining("[ZizozURO] skip this frame: g_fs_data.index = "), 1u);

  // The next operating point ends the wait: its first frame is a mutual frame again.
  ASSERT_EQ(afe_hal_update_params(), 0u);
  FrameRecord rec;
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.fsFrameCount, -1);
  EXPECT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(fake::drv.frame_size, rev_ == 1 ? 2032u : 1984u);
  EXPECT_NEAR(rec.at(5, 5), -2400, 200);
}

// Without a new operating point the survey does not hold the frame thread for ever.
TEST_P(FreqShiftTest, NoOperatingPointAfterTheSurveyEndsIt) {
  Start();
  uint16_t req[7] = {0, 1, 1, 2, 0, 0, 0};
  ASSERT_EQ(afe_hal_start_freq_shift(req), 0u);
  FrameRecord rec;
  ASSERT_EQ(Get(&rec), 0u);
  ASSERT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_FREQ_SHIFT_DONE, 0u);
  fake::drv.reads = 0;
  EXPECT_EQ(Get(&rec), 5u);
  EXPECT_EQ(fake::drv.reads, AFE_HAL_FS_DONE_FRAME_LIMIT + 1);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(Logged("[ZizozURO] freq shift: no operating point after the survey"), 1u);
}

TEST_P(FreqShiftTest, InvalidRequestsWriteNothing) {
  Start();
  const uint16_t bad[][7] = {{0, 5, 1, 0, 1, 2, 3}, {0, 0, 1, 0, 0, 0, 0}, {0, 2, 0, 0, 1, 0, 0},
                             {0, 2, 1, 0, 4, 0, 0}, {0, 4, 1, 0, 1, 2, 4}};
  const size_t w0 = fake::drv.writes.size();
  for (const auto &r : bad) {
    uint16_t req[7];
    std::copy(r, r + 7, req);
    EXPECT_EQ(afe_hal_start_freq_shift(req), 1u);
    EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  }
  EXPECT_EQ(fake::drv.writes.size(), w0);
  // Indices past the count are not looked at.
  uint16_t ok[7] = {0, 1, 1, 3, 9, 9, 9};
  EXPECT_EQ(afe_hal_start_freq_shift(ok), 0u);
}

// A failed write ends the survey: the first one at the start, a later one in the fetch with
// the status that restarts the AFE.
TEST_P(FreqShiftTest, FailedSettingsWritesAbandonTheSurvey) {
  Start();
  uint16_t req[7] = {0, 2, 1, 0, 2, 0, 0};
  fake::drv.fail_writes = 1;
  EXPECT_EQ(afe_hal_start_freq_shift(req), 3u);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(Logged("[ZizozURO] freq shift: 1st setting write error"), 1u);
  FrameRecord rec;
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.fsFrameCount, -1);

  ASSERT_EQ(afe_hal_start_freq_shift(req), 0u);
  fake::drv.fail_writes = 1;  // the early switch to index 2, in the first raw frame at index 0
  EXPECT_EQ(Get(&rec), 5u);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(Logged("[ZizozURO] freq shift: next freq setting write error"), 1u);
}

// A survey whose table never shows is ended by the table recovery.
TEST_P(FreqShiftTest, StaleRecoveryEndsTheSurvey) {
  Start();
  sim::Bu21150Faults f;
  f.stuck_table = true;
  chip_->set_faults(f);
  uint16_t req[7] = {0, 1, 2, 0, 0, 0, 0};
  ASSERT_EQ(afe_hal_start_freq_shift(req), 0u);
  FrameRecord rec;
  fake::drv.reads = 0;
  EXPECT_EQ(Get(&rec), 7u);
  EXPECT_EQ(fake::drv.reads, 61u);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(Logged("[ZizozURO] cannot get latest frame..."), 1u);
}

INSTANTIATE_TEST_SUITE_P(PanelRevisions, FreqShiftTest, ::testing::Values(0, 1));

}  // namespace

namespace {

class FreqShiftScriptTest : public HalFrameTest {
 protected:
  // A raw survey frame: 15 noise rows of mid-scale samples.
  std::vector<uint8_t> SurveyFrame(uint8_t no, int slot) const {
    std::vector<uint8_t> b(1276, 0);
    b[0] = static_cast<uint8_t>(slot | 0x10);
    b[4] = no;
    b[8] = 14;
    for (size_t i = 16; i + 1 < b.size(); i += 2) b[i + 1] = 0x80;
    return b;
  }
};

// A survey whose frames stop coming (say one was lost at a switch) is abandoned.
TEST_F(FreqShiftScriptTest, SurveyWithoutItsFramesIsAbandoned) {
  OpenInit();
  FrameRecord rec;
  Push(MutualFrame(1, 1));
  ASSERT_EQ(Get(&rec), 0u);
  uint16_t req[7] = {0, 1, 2, 1, 0, 0, 0};
  ASSERT_EQ(afe_hal_start_freq_shift(req), 0u);
  ASSERT_EQ(g_fs_data.index, 2);
  Push(SurveyFrame(2, 2));  // the first half; the table is in effect
  for (int i = 0; i < 70; ++i) Push(SurveyFrame(static_cast<uint8_t>(3 + i), 1));
  fake::drv.reads = 0;
  EXPECT_EQ(DevGet(&rec), 7u);
  EXPECT_EQ(fake::drv.reads, 2u + AFE_HAL_FS_DONE_FRAME_LIMIT);
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(Logged("[ZizozURO] freq shift: abandoned, no frame of its table"), 1u);
}

}  // namespace
