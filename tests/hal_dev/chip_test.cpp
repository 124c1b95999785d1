// The device model on the simulated chip: first initialisation with the OTP check, the block
// writes of every scan-mode transition, the application of a requested point and the
// threshold-width pulse check, as the chip's transaction log shows them.
#include <cstring>
#include <string>
#include <vector>

#include "afe_hal_config.h"
#include "afe_hal_dev_reset_bu21150.h"
#include "afe_hal_driver_bu21150.h"
#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_chip_fixture.h"

namespace {

using Texts = std::vector<std::string>;

const uint16_t kS = AFE_HAL_SCAN_MODE_SELF;
const uint16_t kM = AFE_HAL_SCAN_MODE_MUTUAL;
const uint16_t kGS = AFE_HAL_SCAN_MODE_GESTURE_SELF;
const uint16_t kGM = AFE_HAL_SCAN_MODE_GESTURE_MUTUAL;
const uint16_t kN = AFE_HAL_SCAN_MODE_NOISE_SENSING;

// Writes after the driver's own start-up probe.
Texts WritesAfterProbe(ChipLog *txlog) {
  Texts all = txlog->write_texts(), out;
  bool probed = false;
  for (const std::string &t : all) {
    if (t.rfind("W 010", 0) == 0) {
      probed = true;
      continue;
    }
    if (probed) out.push_back(t);
  }
  return out;
}

using SimDev = SimDevTest;

TEST_P(SimDev, FirstInitialisationChecksTheOtpAndWritesTheWholeImage) {
  InitSettings();
  EXPECT_EQ(WritesAfterProbe(txlog.get()), (Texts{"W 098 = 1", "W 000 x208", "W 200 x480"}));
  // The OTP area is read 100 us after its trigger.
  uint64_t trigger = 0, read = 0;
  for (const Transaction &t : txlog->all()) {
    if (t.write && t.address == 0x098) trigger = t.at_ns;
    if (!t.write && t.address == 0x088 && t.length == 16) read = t.at_ns;
  }
  ASSERT_NE(trigger, 0u);
  EXPECT_GE(read, trigger + 100000);

  EXPECT_EQ(g_param->panel_rev, rev);
  EXPECT_EQ(g_info->afeId, rev);
  EXPECT_EQ(Reg(g_init_reg, 0x00C), rev);
  EXPECT_EQ(frameReadSize, rev ? 2032 : 1984);
  EXPECT_EQ(fsFrameReadSize, rev ? 1276 : 1246);
  EXPECT_EQ(selfRxCount, rev ? 41 : 40);
  EXPECT_EQ(mutualRxCount, rev ? 42 : 41);
  EXPECT_EQ(g_frame_size_active_revo, rev ? 2032u : 1984u);
  EXPECT_EQ(g_request_calc_param->active_frame_size, rev ? 2032u : 1984u);
  const uint8_t perm0[40] = {3,  2,  1,  7,  6,  5,  10, 11, 9,  12, 0,  13, 14, 15, 16, 17, 8,  18, 20, 19,
                             23, 24, 22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33, 34, 35, 36, 4,  37, 39, 38};
  const uint8_t perm1[40] = {2,  1,  6,  5,  4,  9,  10, 8,  11, 0,  12, 13, 14, 15, 16, 7,  17, 19, 18, 22,
                             23, 21, 20, 25, 24, 28, 27, 26, 30, 29, 31, 32, 33, 34, 35, 3,  36, 38, 37, 39};
  EXPECT_EQ(std::memcmp(rxPermutation, rev ? perm1 : perm0, 40), 0);

  // The per-revision registers, in the image and on the chip.
  const uint16_t general0[21] = {9497, 16168, 8455, 7460, 5903, 6672, 3089, 6423, 4879, 2326, 3083,
                                 5391, 2064,  2056, 0,    2052, 0,    529,  1280, 19,   0};
  const uint16_t general1[21] = {7455, 31,   8196, 9503, 7184, 6176, 1559, 4108, 2320, 4879, 3341,
                                 4623, 4117, 4,    0,    0,    0,    1,    3072, 14,   17};
  const uint16_t dynamic0[5] = {68, 20, 1279, 0xFFFF, 0xFFFF}, dynamic1[5] = {66, 5, 1535, 0xFFFF, 0xFFFF};
  for (uint32_t i = 0; i < 21; ++i) {
    EXPECT_EQ(Cur(0x09A + 2 * i), (rev ? general1 : general0)[i]) << i;
    EXPECT_EQ(chip->reg(0x09A + 2 * i), (rev ? general1 : general0)[i]) << i;
  }
  for (uint32_t i = 0; i < 5; ++i) {
    EXPECT_EQ(Cur(0x3C0 + 2 * i), (rev ? dynamic1 : dynamic0)[i]) << i;
    EXPECT_EQ(chip->reg(0x3C0 + 2 * i), (rev ? dynamic1 : dynamic0)[i]) << i;
  }

  // The chip holds the image (but for its read-only OTP), and the image is the default point
  // converted with its pulse count cut by the default threshold width, in slot 1. Only the
  // panel-revision flag differs from the simulator's own table: it lives in the defaults.
  const ref::Regs expect = ref::default_regs(rev);
  for (uint32_t a = 0; a < 0x3E0; a += 2) {
    if (a >= 0x0D0 && a < 0x200) continue;
    SCOPED_TRACE(testing::Message() << std::hex << a);
    if (a < 0x088 || a >= 0x098) {
      EXPECT_EQ(chip->reg(a), Cur(a));
    }
    if (a != 0x00C) {
      EXPECT_EQ(Cur(a), expect.get(a));
    }
  }
  EXPECT_EQ((Cur(0x204) & 0x7F) + 1, 19);

  // Written, pending, and the driver re-armed.
  EXPECT_EQ(std::memcmp(g_write_op_pt, g_request_op_pt, sizeof *g_write_op_pt), 0);
  EXPECT_EQ(g_param->lastWrittenIndex, 1);
  EXPECT_EQ(g_param->opPtPending, 1);
  EXPECT_EQ(g_param->driverReady, 0);
  EXPECT_EQ(g_param->pulseCheckSkip, 1);
  EXPECT_EQ(g_param->firstSelfBaseline, 1);
  EXPECT_EQ(g_request_calc_param->tshd_width, 1237);
  EXPECT_EQ(log.count(ts_test::format("[ZizozURO] g_param->panel_rev = %d", rev)), 1u);
  EXPECT_EQ(log.level_of(ts_test::format("[ZizozURO] g_param->panel_rev = %d", rev)), 4);
  EXPECT_EQ(log.count("Sens Start Wait Delay :0"), 1u);
  EXPECT_EQ(log.count("Finger Threshold Updated :0"), 0u);

  // The chip scans the written table: slot 1, mutual index, 23 units.
  std::vector<uint8_t> frame;
  ASSERT_TRUE(FrameWithSlot(1, 3, &frame));
  EXPECT_EQ((frame[0] >> 4) & 3, 1);
  EXPECT_EQ(frame[8] & 0x7F, 23);
}

TEST_P(SimDev, ConfigurationOverridesTheFingerThresholdAndWaitDelay) {
  g_tsc_config.tscEntries[0].fingerThreshold = 200;
  g_tsc_config.sensStartWaitDelay = 5000;
  InitSettings();
  for (int i = 0; i < 6; ++i) EXPECT_EQ(g_op_pts[i].fingerThreshold, i < 4 ? 200 : 150) << i;
  EXPECT_EQ(g_request_op_pt->fingerThreshold, 200);
  EXPECT_EQ(log.count("Finger Threshold Updated :200"), 1u);
  EXPECT_EQ(log.level_of("Finger Threshold Updated :200"), 2);
  EXPECT_EQ(log.count("Sens Start Wait Delay :4095"), 1u);
  EXPECT_EQ(Reg(g_init_reg, 0x00E), 4095);
  EXPECT_EQ(Cur(0x00E), 4095);
  EXPECT_EQ(chip->reg(0x00E), 4095);

  // Neither 32,767 nor 0 overrides; the second initialisation only re-arms the driver.
  for (int16_t th : {int16_t{32767}, int16_t{0}, int16_t{-5}}) {
    SCOPED_TRACE(th);
    g_tsc_config.tscEntries[0].fingerThreshold = th;
    g_param->driverReady = 1;
    log.clear();
    InitSettings();
    EXPECT_EQ(g_op_pts[0].fingerThreshold, 200);
    EXPECT_EQ(log.count(ts_test::format("Finger Threshold Updated :%d", th)), 0u);
    EXPECT_EQ(txlog->write_texts(), (Texts{"W 098 = 1", "W 000 x208", "W 200 x480"}));
    EXPECT_EQ(g_param->driverReady, 0);
  }
}

TEST_P(SimDev, FailedOtpCheckRestoresTheBookkeeping) {
  InitSettings();
  g_param->driverReady = 1;
  g_param->opPtPending = 0;
  g_param->pulseCheckSkip = 0;
  g_param->firstSelfBaseline = 0;
  const afe_hal_dev_param before = *g_param;
  txlog->fail_writes(1);  // the OTP trigger
  txlog->clear();
  EXPECT_EQ(afe_hal_dev_init_settings(), AFE_HAL_ERR_DRIVER);
  EXPECT_EQ(log.count("[ZizozURO] get_otp error"), 1u);
  EXPECT_EQ(std::memcmp(&before, g_param, sizeof before), 0);
  EXPECT_EQ(txlog->write_texts(), (Texts{"W 098 = 1"}));
}

// Chip writes of every (written, requested) scan-mode pair.
TEST_P(SimDev, BlockWriteOrderOfEveryScanModeTransition) {
  InitSettings();
  const Texts kUpdate = {"W 086 = 1", "W 200 x480"};
  const Texts kGeneralFirst = {"W 000 x208", "W 200 x480"};
  const Texts kDynamicFirst = {"W 200 x480", "W 000 x208"};
  const Texts kStop = {"W 086 = 0", "W 000 x208", "W 200 x480"};
  const Texts kNone = {};
  const struct {
    uint16_t written, requested;
    Texts writes;
  } cases[] = {
      {kGM, kGS, kDynamicFirst}, {kGM, kGM, kUpdate},       {kGM, kS, kStop},          {kGM, kM, kStop},
      {kGM, kN, kStop},          {kGS, kGM, kDynamicFirst}, {kGS, kGS, kStop},         {kGS, kS, kStop},
      {kGS, kM, kStop},          {kGS, kN, kStop},          {kS, kM, kUpdate},         {kM, kM, kUpdate},
      {kS, kS, kGeneralFirst},   {kS, kGS, kGeneralFirst},  {kM, kS, kGeneralFirst},   {kM, kGS, kGeneralFirst},
      {kS, kGM, kStop},          {kS, kN, kStop},           {kM, kGM, kStop},          {kM, kN, kStop},
      {kN, kM, kNone},           {kN, kS, kNone},           {0, kM, kNone},            {0, kGS, kNone},
      {kN, kN, kNone},           {3, kM, kNone},
  };
  g_current_op_pt->scanInterval = 16666;
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "written " << c.written << " requested " << c.requested);
    g_write_op_pt->scanMode = c.written;
    g_request_op_pt->scanMode = c.requested;
    g_param->opPtPending = 0;
    g_param->staleFrameCount = 7;
    const afe_hal_op_pt_req written = *g_write_op_pt;
    txlog->clear();
    const uint32_t st = afe_hal_dev_write_reg();
    std::vector<Transaction> w = txlog->writes();
    Texts texts;
    for (const Transaction &t : w) texts.push_back(t.text());
    EXPECT_EQ(texts, c.writes);
    if (c.writes.empty()) {
      EXPECT_EQ(st, AFE_HAL_ERR_RESOURCE);
      EXPECT_EQ(std::memcmp(&written, g_write_op_pt, sizeof written), 0);
      EXPECT_EQ(g_param->opPtPending, 0);
      continue;
    }
    EXPECT_EQ(st, 0u);
    EXPECT_EQ(g_write_op_pt->scanMode, c.requested);
    EXPECT_EQ(g_param->opPtPending, 1);
    EXPECT_EQ(g_param->staleFrameCount, 0);
    // The dynamic block carries the new slot; a stop waits one current scan interval.
    for (const Transaction &t : w) {
      if (t.address == 0x200) {
        EXPECT_EQ((t.words[0] >> 8) & 15, g_param->lastWrittenIndex);
      }
    }
    if (c.writes == kStop) {
      EXPECT_NEAR(static_cast<double>(w[1].at_ns - w[0].at_ns), 16666000.0, 1000.0);
    }
  }
}

TEST_P(SimDev, SelfWritesAreCounted) {
  InitSettings();
  g_current_op_pt->scanMode = kS;
  for (uint8_t n = 1; n <= 3; ++n) {
    ASSERT_EQ(afe_hal_dev_write_reg(), 0u);
    EXPECT_EQ(g_param->selfWriteCount, n);
  }
  g_current_op_pt->scanMode = kM;
  ASSERT_EQ(afe_hal_dev_write_reg(), 0u);
  EXPECT_EQ(g_param->selfWriteCount, 0);
}

// The chip-side steps of a scan-mode conversion and their waits.
TEST_P(SimDev, GestureModeTransitionsWriteTheScanType) {
  InitSettings();
  const struct {
    uint16_t written, requested;
    Texts writes;
    uint64_t wait_us;
  } cases[] = {
      {kGS, kGS, {"W 0CA = 0", "W 0CE = 3", "W 0CE = 0"}, 35400},
      {kM, kGM, {"W 0CE = 1"}, 3000},
      {kGS, kGM, {"W 0CE = 1"}, 3000},
      {kGM, kGS, {"W 0CE = 0"}, 17700},
      {kGM, kGM, {}, 0},
      {kM, kGS, {}, 0},
      {kS, kM, {}, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << "written " << c.written << " requested " << c.requested);
    g_write_op_pt->scanMode = c.written;
    txlog->clear();
    const uint64_t t0 = host_clock_now_ns();
    EXPECT_EQ(afe_hal_dev_convert_scan_mode(c.requested), 0u);
    EXPECT_NEAR(static_cast<double>(host_clock_now_ns() - t0), c.wait_us * 1000.0, 2000.0);
    EXPECT_EQ(txlog->write_texts(), c.writes);
  }
  // A failed write ends the conversion before the image changes.
  g_write_op_pt->scanMode = kGS;
  AFE_HAL_REG(g_current_reg, 0x3D4) = 9;
  txlog->fail_writes(1);
  EXPECT_EQ(afe_hal_dev_convert_scan_mode(kGS), AFE_HAL_ERR_DRIVER);
  EXPECT_EQ(log.count("[ZizozURO] AUTO_WAKEUP_MODE = 0 write error"), 1u);
  EXPECT_EQ(Cur(0x3D4), 9);
}

TEST_P(SimDev, UpdateAppliesTheRequestedPoint) {
  InitSettings();
  ASSERT_EQ(afe_hal_dev_set_param(OP_PT_IDX, 5), 0u);
  txlog->clear();
  ASSERT_EQ(afe_hal_dev_update_settings(), 0u);
  std::vector<Transaction> w = txlog->writes();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0].text(), "W 086 = 1");
  EXPECT_EQ(w[1].text(), "W 200 x480");
  EXPECT_EQ(w[1].words[0], (1u << 12) | (2u << 8) | 1u);  // mutual, slot 2, rate 1
  EXPECT_EQ(g_param->lastWrittenIndex, 2);
  uint32_t v = 0;
  const struct {
    uint32_t id, value;
  } reads[] = {{SCAN_INTERVAL, 16666}, {BURST_FREQ, 321}, {PULSE_NUM, 47}, {OP_PT_IDX, 5}};
  for (const auto &r : reads) {
    ASSERT_EQ(afe_hal_dev_get_param(r.id, &v, AFE_HAL_STATE_NORMAL), 0u);
    EXPECT_EQ(v, r.value) << r.id;
  }
  // The slow rate brings its own threshold width: 47 pulses at 321 kHz need 3,322 ticks.
  EXPECT_EQ(g_request_calc_param->tshd_width, 2690);
  EXPECT_EQ(Cur(0x210), 4);
  EXPECT_EQ((Cur(0x204) & 0x7F) + 1, 37);
  std::vector<uint8_t> frame;
  EXPECT_TRUE(FrameWithSlot(2, 4, &frame, 16666000));
}

TEST_P(SimDev, FailedUpdateLeavesTheBookkeeping) {
  InitSettings();
  g_param->opPtPending = 0;
  g_param->switchFlagSuppressed = 1;
  const afe_hal_dev_param before = *g_param;
  const afe_hal_op_pt_req written = *g_write_op_pt;

  // Refused conversion: nothing is written.
  ASSERT_EQ(afe_hal_dev_set_param(FREQ_IDX, 0xFFFFFFFFu), 0u);
  ASSERT_EQ(afe_hal_dev_set_param(BURST_FREQ, 500), 0u);
  txlog->clear();
  EXPECT_EQ(afe_hal_dev_update_settings(), 1u);
  EXPECT_EQ(log.count("[ZizozURO] afe_hal_dev_convert_op_pt() failed"), 1u);
  EXPECT_TRUE(txlog->write_texts().empty());
  EXPECT_EQ(std::memcmp(&before, g_param, sizeof before), 0);

  // Failed write.
  ASSERT_EQ(afe_hal_dev_set_param(BURST_FREQ, 321), 0u);
  txlog->fail_writes(1);
  EXPECT_EQ(afe_hal_dev_update_settings(), AFE_HAL_ERR_DRIVER);
  EXPECT_EQ(log.count("[ZizozURO] afe_hal_dev_write_reg() failed"), 1u);
  EXPECT_EQ(std::memcmp(&before, g_param, sizeof before), 0);
  EXPECT_EQ(std::memcmp(&written, g_write_op_pt, sizeof written), 0);

  // The next update goes through.
  EXPECT_EQ(afe_hal_dev_update_settings(), 0u);
  EXPECT_EQ(g_write_op_pt->burstFreq, 321);
  EXPECT_EQ(g_param->switchFlagSuppressed, 0);
}

// After the first initialisation at 8,333 us: 19 pulses fit the default width of 1,237 ticks
// (62 ticks a pulse, 32 of base: limited length 1,210, full length of 24 pulses 1,520).
TEST_P(SimDev, ThresholdWidthPulseCheck) {
  InitSettings();
  const struct {
    uint16_t raw;
    uint32_t status;
    bool rewrite;
    uint32_t pulses;
  } steps[] = {
      {25944, 0, false, 19},  // width 1,232: 22 above the limited length
      {27372, 0, true, 20},   // width 1,300: room for one more pulse
      {27372, 0, false, 20},
      {25600, 0, true, 18},   // width 1,216: below the limited length of 20 pulses
      {23996, 0, false, 18},  // width 1,139: outside the measured range
      {32488, 0, false, 18},  // width 1,543: all 24 pulses would fit
      {39028, 8, false, 18},  // beyond the fast rate's measurement
  };
  for (const auto &s : steps) {
    SCOPED_TRACE(s.raw);
    uint8_t header[16] = {};
    header[2] = static_cast<uint8_t>(s.raw & 0xFF);
    header[3] = static_cast<uint8_t>(s.raw >> 8);
    g_param->switchFlagSuppressed = 0;
    txlog->clear();
    EXPECT_EQ(afe_hal_dev_check_pulse_num(header), s.status);
    EXPECT_EQ(txlog->write_texts(), s.rewrite ? (Texts{"W 086 = 1", "W 200 x480"}) : Texts{});
    EXPECT_EQ(g_param->switchFlagSuppressed, s.rewrite ? 1 : 0);
    EXPECT_EQ((Cur(0x204) & 0x7F) + 1, s.pulses);
    EXPECT_EQ(g_request_calc_param->window_sum != 0, true);
  }
}

INSTANTIATE_TEST_SUITE_P(Revisions, SimDev, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return "rev" + std::to_string(i.param); });

}  // namespace
