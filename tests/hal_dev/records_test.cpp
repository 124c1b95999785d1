// Identity, capability, the operating-point table and the creation and release of the
// device model's records.
#include <cstring>

#include "afe_hal_driver_bu21150.h"
#include "afe_hal_noise.h"
#include "dev_fixture.h"

namespace {

// The expected values are literals, so a change to g_info or g_hw_cap has to be repeated here. The
// size check at the end gives 456 / 6 = 76 bytes per afe_hal_op_pt.
TEST_F(DevModelTest, IdentityAndCapabilityAreTheFixedRecords) {
  EXPECT_STREQ(g_info->vendor, "VOV");
  EXPECT_STREQ(g_info->productName, "Zoriv Eder");
  EXPECT_STREQ(g_info->halVersion, "VE1101D_13307U_Z5");
  EXPECT_EQ(g_info->afeId, 0);
  EXPECT_EQ(g_info->firmwareVersion, 0);

  const afe_hal_hw_cap &c = *g_hw_cap;
  EXPECT_EQ(c.txLines, 21);
  EXPECT_EQ(c.rxLines, 40);
  EXPECT_EQ(c.numButtons, 0);
  EXPECT_EQ(c.pitchSizeUm, 3226);
  EXPECT_EQ(c.scanMode, 15);
  EXPECT_EQ(c.numOpPts, 6);
  EXPECT_EQ(c.numSigRanges, 2);
  EXPECT_EQ(c.supportFreqShift, 1);
  EXPECT_EQ(c.numNoiseUnit, 3);
  EXPECT_EQ(c.numNoiseUnitFreqShift, 30);
  EXPECT_EQ(c.numNoiseFrameFreqShift, 1);
  for (uint32_t m = 0; m < AFE_HAL_NUM_POWER_MODES; ++m) {
    SCOPED_TRACE(m);
    const afe_hal_power_mode_op_pts &e = c.powerModeOpPts[m];
    uint16_t classes = 0, perClass = 0;
    uint8_t supported = 0;
    // Modes other than these two keep the zeros set above. Gesture-active lists one class of four
    // points although its supported flag is 0, so the flag can't be derived from the class count.
    if (m == AFE_HAL_POWER_MODE_ACTIVE) {
      supported = 1;
      classes = 2;
      perClass = 4;
    } else if (m == AFE_HAL_POWER_MODE_GESTURE_ACTIVE) {
      classes = 1;
      perClass = 4;
    }
    EXPECT_EQ(e.supported, supported);
    EXPECT_EQ(e.noiseHandlingMode[0].numOfClasses, classes);
    EXPECT_EQ(e.noiseHandlingMode[0].numOfOpPtsPerClass, perClass);
    EXPECT_EQ(e.noiseHandlingMode[1].numOfClasses, 0);
    EXPECT_EQ(e.noiseHandlingMode[1].numOfOpPtsPerClass, 0);
  }
  // The interface copies the table out whole: 456 bytes for the six points.
  EXPECT_EQ(sizeof(afe_hal_op_pt) * c.numOpPts, 456u);
}

// Rows hold what differs between the points; values asserted as plain numbers are common to the
// six. Pulse counts fall with the burst frequency, so their ratio stays nearly constant: 24/362 is
// about 0.066 and 14/220 about 0.064.
TEST_F(DevModelTest, SixDefaultOperatingPoints) {
  struct Row {
    uint32_t scan, report;
    uint16_t mode;
    uint16_t pulses[4];
  };
  const Row rows[6] = {
      {8333, 8333, AFE_HAL_SCAN_MODE_MUTUAL, {24, 21, 16, 14}},
      {16666, 16666, AFE_HAL_SCAN_MODE_MUTUAL, {54, 47, 37, 32}},
      {8333, 1000000, AFE_HAL_SCAN_MODE_SELF, {24, 21, 16, 14}},
      {16666, 1000000, AFE_HAL_SCAN_MODE_SELF, {54, 47, 37, 32}},
      {8333, 0, AFE_HAL_SCAN_MODE_GESTURE_SELF, {24, 21, 16, 14}},
      {8333, 8333, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, {24, 21, 16, 14}},
  };
  const uint16_t freqs[4] = {362, 321, 250, 220};
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const afe_hal_op_pt &p = g_op_pts[i];
    EXPECT_EQ(p.scanInterval, rows[i].scan);
    EXPECT_EQ(p.reportInterval, rows[i].report);
    EXPECT_EQ(p.scanMode, rows[i].mode);
    EXPECT_EQ(p.txVolt, 5500u);
    EXPECT_EQ(p.intTime, 1244u);
    EXPECT_EQ(p.intGain, 1u);
    EXPECT_EQ(p.afeMode, 0);
    EXPECT_EQ(p.sigRangeIdx, 0);
    EXPECT_EQ(p.fingerThreshold, 150);
    EXPECT_EQ(p.numDisabledEdgeRx, 0);
    EXPECT_EQ(p.freqIdx, 0);
    EXPECT_EQ(p.numFreq, 4);
    // Slots 4 to 9 are unused and must be zero; the conditional also keeps freqs and pulses from
    // being indexed past four elements.
    for (int f = 0; f < 10; ++f) {
      EXPECT_EQ(p.freq[f].burstFrequency, f < 4 ? freqs[f] : 0);
      EXPECT_EQ(p.freq[f].pulseNum, f < 4 ? rows[i].pulses[f] : 0);
    }
  }
  // Entry 2 is entry 0 but for its report interval and scan mode.
  afe_hal_op_pt two = g_op_pts[2];
  two.reportInterval = g_op_pts[0].reportInterval;
  two.scanMode = g_op_pts[0].scanMode;
  EXPECT_EQ(std::memcmp(&two, &g_op_pts[0], sizeof two), 0);
}

// For mutual and self scans the split lies midway between 8333 and 16666, at 12499.5: 12499 gives
// the first entry of the pair, 12500 the second. Gesture-self gives 4 even at 40000. Noise sensing
// and mode 0 share index 5 with gesture-mutual, so 5 alone doesn't identify the mode.
TEST(OpPtIndex, TableIndexOfScanModeAndInterval) {
  struct Case {
    uint16_t mode;
    uint32_t interval;
    uint16_t idx;
  };
  const Case cases[] = {
      {AFE_HAL_SCAN_MODE_MUTUAL, 8333, 0},         {AFE_HAL_SCAN_MODE_MUTUAL, 12499, 0},
      {AFE_HAL_SCAN_MODE_MUTUAL, 12500, 1},        {AFE_HAL_SCAN_MODE_MUTUAL, 16666, 1},
      {AFE_HAL_SCAN_MODE_SELF, 12499, 2},          {AFE_HAL_SCAN_MODE_SELF, 12500, 3},
      {AFE_HAL_SCAN_MODE_GESTURE_SELF, 8333, 4},   {AFE_HAL_SCAN_MODE_GESTURE_SELF, 40000, 4},
      {AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, 8333, 5}, {AFE_HAL_SCAN_MODE_NOISE_SENSING, 8333, 5},
      {0, 0, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.interval);
    EXPECT_EQ(afe_hal_get_op_pt_idx(c.mode, c.interval), c.idx);
  }
}

// After creation the request matches operating point 0. The write and current records carry 0xFFFF
// in two fields where the table holds 150 and 0, so neither equals the request at the start.
TEST_F(DevModelTest, CreationValuesOfTheWorkingRecords) {
  const afe_hal_op_pt_req &r = *g_request_op_pt;
  EXPECT_EQ(r.scanInterval, 8333u);
  EXPECT_EQ(r.reportInterval, 8333u);
  EXPECT_EQ(r.txVolt, 5500u);
  EXPECT_EQ(r.intTime, 1244u);
  EXPECT_EQ(r.intGain, 1u);
  EXPECT_EQ(r.fingerThreshold, 150);
  EXPECT_EQ(r.sigRangeIdx, 0);
  EXPECT_EQ(r.numDisabledEdgeRx, 0);
  EXPECT_EQ(r.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(r.freqIdx, 0);
  EXPECT_EQ(r.burstFreq, 362);
  EXPECT_EQ(r.pulseNum, 24);
  for (const afe_hal_op_pt_req *p : {g_write_op_pt, g_current_op_pt}) {
    afe_hal_op_pt_req expect;
    // Cleared first because memcmp also compares padding bytes, which would otherwise be
    // indeterminate.
    std::memset(&expect, 0, sizeof expect);
    expect.fingerThreshold = 0xFFFF;
    expect.sigRangeIdx = 0xFFFF;
    EXPECT_EQ(std::memcmp(p, &expect, sizeof expect), 0);
  }

  const afe_hal_dev_param &g = *g_param;
  EXPECT_EQ(g.lastWrittenIndex, 0);
  EXPECT_EQ(g.lastReadIndex, 0xFFFF);
  EXPECT_EQ(g.lastFrameNo, 255);
  // Brace initialisation refuses narrowing, so a field made wider than a byte stops the build here
  // instead of being cut to its low byte.
  const uint8_t zeros[] = {g.opPtPending,       g.staleFrameCount,    g.tableRecoveryCount, g.selfScanState,
                           g.selfWriteCount,    g.noiseBaselineValid, g.switchFlagSuppressed,
                           g.autoWakeupState,   g.firstSelfBaseline,  g.pulseCheckSkip,     g.windowFlag,
                           g.driverReady,       g.panel_rev};
  for (uint8_t z : zeros) EXPECT_EQ(z, 0);
  EXPECT_EQ(g_spi_error_state, 0);

  for (int i = 0; i < 41; ++i) EXPECT_EQ(g_self_baseline_buf[i], 0);
  EXPECT_NE(g_noise_baseline, nullptr);
  EXPECT_EQ(std::memcmp(g_current_reg, g_init_reg, AFE_HAL_REG_IMAGE_SIZE), 0);

  // Revision-1 frame format until the first OTP check.
  EXPECT_EQ(selfRxCount, 41);
  EXPECT_EQ(mutualRxCount, 42);
  EXPECT_EQ(frameReadSize, 2032);
  EXPECT_EQ(fsFrameReadSize, 1276);
  for (int i = 0; i < 41; ++i) EXPECT_EQ(selfRxMap[i], i);
  EXPECT_EQ(rxPermutation[0], 2);
  EXPECT_EQ(rxPermutation[35], 3);

  // The frame layout of the default mutual scan, in both calculation records.
  for (const afe_hal_calc_param *c : {g_request_calc_param, g_current_calc_param}) {
    EXPECT_EQ(c->mutual_rows, 21);
    // A mutual row is 42 words or 84 bytes, so 21 rows take 1764 bytes. With the 16 bytes in
    // front, the noise block starts at 1780, and three rows of 84 bytes more end at 2032, the
    // active_frame_size checked below.
    EXPECT_EQ(c->mutual_block_bytes, 42 * 21 * 2);
    EXPECT_EQ(c->mutual_block_offset, 16);
    EXPECT_EQ(c->noise_rows, 3);
    EXPECT_EQ(c->noise_block_offset, 16 + 42 * 21 * 2);
    EXPECT_EQ(c->self_units, 0);
    EXPECT_EQ(c->idle_self_rows, 1);
    EXPECT_EQ(c->idle_self_block_bytes, 41 * 2);
    EXPECT_EQ(c->idle_frame_size, 16u + 41 * 2);
    EXPECT_EQ(c->active_frame_size, 2032u);
    EXPECT_EQ(c->window_sum, 0u);
  }
  EXPECT_EQ(g_frame_size_active_revo, 2032u);
}

TEST_F(DevModelTest, DefaultImageHoldsTheListedRegisters) {
  struct Value {
    uint32_t address;
    uint16_t value;
  };
  // Registers outside this list are not compared here.
  const Value listed[] = {
      {0x000, 3},     {0x00C, 0},     {0x010, 25},    {0x022, 150},    {0x024, 1536},  {0x086, 1},
      {0x09A, 7455},  {0x0B4, 4},     {0x0BC, 1},     {0x0C2, 17},     {0x0C4, 30},    {0x0CE, 1},
      {0x200, 7168},  {0x202, 256},   {0x204, 3860},  {0x20C, 26},     {0x20E, 1},     {0x212, 102},
      {0x23A, 1022},  {0x23C, 1022},  {0x264, 102},   {0x266, 0},      {0x312, 8995},  {0x33A, 8995},
      {0x33C, 0},     {0x33E, 1036},  {0x340, 1028},  {0x352, 1036},   {0x3BC, 1028},  {0x3BE, 5},
      {0x3C0, 66},    {0x3C4, 1535},  {0x3C8, 0xFFFF}, {0x3CA, 1},     {0x3CC, 21},    {0x3D0, 1},
      {0x3D2, 3},     {0x3D4, 0},     {0x3D6, 24},    {0x3D8, 0xFFFF}, {0x3DC, 56},    {0x3DE, 41},
  };
  for (const Value &v : listed) {
    SCOPED_TRACE(testing::Message() << std::hex << v.address);
    EXPECT_EQ(Reg(g_init_reg, v.address), v.value);
  }
}

// Every allocation of the creation may fail: the status is 2, what was made stays, and the
// release frees exactly that, still closing the driver adapter. A retry after a failure
// reuses what the failed attempt made.
TEST_F(DevModelTest, PartlyCreatedModelIsReleased) {
  // The fixture already made a model. It has to go first, or the live-block counts below would not
  // start from zero.
  afe_hal_dev_close();
  ASSERT_EQ(heap->live_blocks(), 0u);
  int failures = 0;
  // Round k fails the kth allocation. The loop ends when creation needs fewer than k allocations;
  // 40 merely bounds it.
  for (int k = 1; k < 40; ++k) {
    SCOPED_TRACE(k);
    log.clear();
    mm_host_fail_alloc_number(k);
    uint32_t st = afe_hal_dev_init_param();
    mm_host_fail_alloc_number(0);
    if (st == 0) break;
    ++failures;
    EXPECT_EQ(st, 2u);
    uint32_t live = heap->live_blocks();
    // The allocations before the failing one stay live: at k = 5 four blocks remain.
    EXPECT_EQ(live, static_cast<uint32_t>(k - 1));
    // Even rounds release a completed retry, odd rounds the bare remains; both must pass the same
    // checks.
    if (k % 2 == 0) {
      // Retried: nothing more than one model's records exists afterwards.
      ASSERT_EQ(afe_hal_dev_init_param(), 0u);
    }
    // Nothing in this loop opens the driver, so closing its adapter fails and that becomes the
    // status. The records must be freed regardless.
    EXPECT_EQ(afe_hal_dev_close(), AFE_HAL_ERR_DRIVER);
    EXPECT_EQ(log.count("[ZizozURO] afe_hal_driver_close() failed"), 1u);
    EXPECT_EQ(heap->live_blocks(), 0u);
    EXPECT_EQ(g_info, nullptr);
    EXPECT_EQ(g_param, nullptr);
    EXPECT_EQ(g_self_baseline_buf, nullptr);
    EXPECT_EQ(g_noise_baseline, nullptr);
  }
  // Creation makes 14 allocations, so round 15 is the first to succeed; another allocation would
  // change this number. That round breaks out before the close, which is why its records still
  // exist.
  EXPECT_EQ(failures, 14);
  ASSERT_NE(g_self_baseline_buf, nullptr);
}

}  // namespace
