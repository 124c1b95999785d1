// Conversion of operating points into the register image, without a chip: every case here
// needs no chip-side write (the written point is not a gesture mode).
#include <cstring>
#include <vector>

#include "dev_fixture.h"

namespace {

// Adds up the 128 window registers straight from the image, 0x212 to 0x310 in steps of two bytes,
// as an independent check on the sum the conversion reports.
uint32_t WindowSum() {
  uint32_t s = 0;
  for (uint32_t i = 0; i < 128; ++i) s += Cur(0x212 + 2 * i);
  return s;
}

// Converts the default request on fresh records, so the expected values follow from mutual mode,
// 8,333 us and revision 1.
TEST_F(DevModelTest, MutualAt8333OnRevision1) {
  ASSERT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 0u);
  EXPECT_EQ(Cur(0x0CE), 1);
  EXPECT_EQ((Cur(0x200) >> 12) & 3, 1);
  EXPECT_EQ((Cur(0x200) >> 8) & 15, 0);  // the slot comes with the write
  EXPECT_EQ(Cur(0x200) & 3, 0);
  EXPECT_EQ(Cur(0x3CC), 21);
  EXPECT_EQ(Cur(0x3D2), 3);
  EXPECT_EQ(Cur(0x3D4), 0);
  EXPECT_EQ(Cur(0x3DC) & 31, 24);
  EXPECT_EQ(Cur(0x3DE) & 31, 9);
  // 16 header bytes plus 21 mutual and 3 noise rows of 42 two-byte values: 16 + 24 * 42 * 2 =
  // 2,032.
  EXPECT_EQ(g_request_calc_param->active_frame_size, 2032u);
  EXPECT_EQ(g_frame_size_active_revo, 2032u);
  EXPECT_EQ(Cur(0x20C), 26);
  EXPECT_EQ(Cur(0x210), 0);
  EXPECT_EQ(Cur(0x3BE), 5);
  // No threshold width yet: all 24 pulses, the window flag selects the computed window.
  EXPECT_EQ(Cur(0x204), (3860 & ~0x7F) | 23);
  EXPECT_EQ((Cur(0x3DE) >> 5) & 1, 1);
  EXPECT_EQ(g_param->windowFlag, 1);
  EXPECT_EQ(g_request_calc_param->window_sum, WindowSum());
  // The window takes two entries a pulse here, so 24 pulses fill entries 0 to 47 and entry 48 is
  // the first zero.
  EXPECT_NE(Cur(0x212 + 2 * 47), 0);
  EXPECT_EQ(Cur(0x212 + 2 * 48), 0);
  // What every scan-mode conversion clears.
  for (uint32_t a : {0x018u, 0x0CAu, 0x3CEu, 0x3D6u, 0x3D8u, 0x3DAu}) EXPECT_EQ(Cur(a), 0) << std::hex << a;
  EXPECT_EQ(Cur(0x022), 0xFFFF);
  EXPECT_EQ(Cur(0x202), 0x100);
  EXPECT_EQ(g_param->selfScanState, 0);
  EXPECT_NE(g_request_calc_param->alpha, 0.0f);
}

TEST_F(DevModelTest, ThresholdWidthLimitsThePulseCount) {
  // per = 8 + 2 (26 + 1 + 0) = 62 ticks, base = 25 + 7 + 0 = 32: 24 pulses need 1,520.
  const struct {
    // The count is (width - 32) / 62 rounded down, then held between 1 and the 24 asked for: 1,237
    // gives 19.4, so 19, and 60 gives 0, raised to 1. A width of 0 means no limit.
    uint16_t width;
    uint32_t pulses;
  } cases[] = {{0, 24}, {1237, 19}, {1519, 23}, {1565, 24}, {3000, 24}, {60, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.width);
    // The width survives the conversion because the interval stays at the fast rate; a change of
    // rate would replace it with that rate's default.
    g_request_calc_param->tshd_width = c.width;
    ASSERT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 0u);
    EXPECT_EQ((Cur(0x204) & 0x7F) + 1u, c.pulses);
  }
}

TEST_F(DevModelTest, SelfAt16666) {
  g_request_op_pt->scanMode = AFE_HAL_SCAN_MODE_SELF;
  g_request_op_pt->scanInterval = 16666;
  g_request_op_pt->reportInterval = 1000000;
  ASSERT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 0u);
  // A self scan reads no mutual or noise rows; its four units take their place in the frame size,
  // 16 + 41 * 4 * 2 = 344 bytes.
  EXPECT_EQ(Cur(0x3CC), 0);
  EXPECT_EQ(Cur(0x3D2), 0);
  EXPECT_EQ(Cur(0x3D4), 4);
  EXPECT_EQ(Cur(0x200) & 3, 1);
  EXPECT_EQ((Cur(0x200) >> 12) & 3, 0);
  EXPECT_EQ(Cur(0x0CE), 1);
  EXPECT_EQ(g_param->selfScanState, 1);
  EXPECT_EQ(g_request_calc_param->active_frame_size, 16u + 41 * 4 * 2);
  // Entry 3 supplies 362 kHz and 54 pulses; the rate change set its threshold width.
  EXPECT_EQ(g_request_calc_param->tshd_width_raw, 13029);
  EXPECT_EQ(g_request_calc_param->tshd_width, 2690);
  EXPECT_EQ(Cur(0x210), 0);
}

TEST_F(DevModelTest, ScanModeCodes) {
  const struct {
    uint16_t mode;
    // Here res2 is expected at 0x0CE and index in bits 12 and 13 of 0x200. Gesture mutual and
    // noise sensing share all their codes.
    uint16_t res2, index, mutualRows, noiseRows, selfUnits;
    uint8_t selfScanState;
  } cases[] = {
      {AFE_HAL_SCAN_MODE_MUTUAL, 1, 1, 21, 3, 0, 0},
      {AFE_HAL_SCAN_MODE_SELF, 1, 0, 0, 0, 4, 1},
      {AFE_HAL_SCAN_MODE_GESTURE_SELF, 4, 2, 0, 0, 4, 1},
      {AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, 3, 3, 21, 3, 0, 0},
      {AFE_HAL_SCAN_MODE_NOISE_SENSING, 3, 3, 21, 3, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.mode);
    // No chip-side step: the gesture-mutual scan type is already set.
    g_write_op_pt->scanMode = c.mode == AFE_HAL_SCAN_MODE_GESTURE_MUTUAL ? c.mode : AFE_HAL_SCAN_MODE_MUTUAL;
    // Starts from values the conversion has to change, so that a reset it skipped would show up
    // below.
    g_param->autoWakeupState = 2;
    AFE_HAL_REG(g_current_reg, 0x200) = 0x0F02;  // slot 15, rate 2
    AFE_HAL_REG(g_current_reg, 0x202) = 0xFFFF;
    ASSERT_EQ(afe_hal_dev_convert_scan_mode(c.mode), 0u);
    EXPECT_EQ(Cur(0x0CE), c.res2);
    // The slot is cleared and the rate bits are kept: for mutual mode 0x0F02 becomes 0x1002. The
    // rate belongs to the interval conversion, the slot to the later write.
    EXPECT_EQ(Cur(0x200), (c.index << 12) | 2);
    EXPECT_EQ(Cur(0x202), 0x100);
    EXPECT_EQ(Cur(0x3CC), c.mutualRows);
    EXPECT_EQ(Cur(0x3D2), c.noiseRows);
    EXPECT_EQ(Cur(0x3D4), c.selfUnits);
    EXPECT_EQ(g_param->selfScanState, c.selfScanState);
    EXPECT_EQ(g_param->autoWakeupState, 0);
    EXPECT_EQ(g_request_calc_param->mutual_rows, c.mutualRows);
    EXPECT_EQ(g_request_calc_param->self_units, c.selfUnits);
  }
}

TEST_F(DevModelTest, ScanIntervalCodes) {
  const struct {
    uint16_t mode;
    uint32_t interval;
    // The limits are inclusive: 12,500 still has rate 0 and 25,000 still has rate 1. Gesture self
    // keeps rate 0 at all three intervals and gets its step as 30, 60 or 120 in 0x0C4, which
    // mutual mode leaves at the seeded 0x1234.
    uint16_t code0, code1, rate, gestureSelfScan;
  } cases[] = {
      {AFE_HAL_SCAN_MODE_MUTUAL, 12500, 24, 9, 0, 0x1234},  {AFE_HAL_SCAN_MODE_MUTUAL, 12501, 25, 10, 1, 0x1234},
      {AFE_HAL_SCAN_MODE_MUTUAL, 25000, 25, 10, 1, 0x1234}, {AFE_HAL_SCAN_MODE_MUTUAL, 25001, 25, 10, 2, 0x1234},
      {AFE_HAL_SCAN_MODE_GESTURE_SELF, 12500, 24, 9, 0, 30}, {AFE_HAL_SCAN_MODE_GESTURE_SELF, 12501, 25, 10, 0, 60},
      {AFE_HAL_SCAN_MODE_GESTURE_SELF, 25001, 25, 10, 0, 120},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.interval);
    // Bit 5 shares both registers with the interval codes, and in 0x3DE it is the window flag.
    // Opposite seeds in the two registers reveal a conversion that overwrites it: with bit5 at 1
    // and 12,500 us, 0xFF3F must become 0xFF38 and 0x1F1F-style low bits must not leak into the
    // result.
    for (uint16_t bit5 : {0, 1}) {
      AFE_HAL_REG(g_current_reg, 0x3DC) = static_cast<uint16_t>(0xFF00 | (bit5 << 5) | 31);
      AFE_HAL_REG(g_current_reg, 0x3DE) = static_cast<uint16_t>(0x1F00 | ((1 - bit5) << 5));
      AFE_HAL_REG(g_current_reg, 0x200) = 0x3A03;
      AFE_HAL_REG(g_current_reg, 0x0C4) = 0x1234;
      afe_hal_dev_convert_scan_interval_us(c.interval, c.mode);
      EXPECT_EQ(Cur(0x3DC), 0xFF00 | (bit5 << 5) | c.code0);
      EXPECT_EQ(Cur(0x3DE), 0x1F00 | ((1 - bit5) << 5) | c.code1);
      EXPECT_EQ(Cur(0x200), 0x3A00 | c.rate);
      EXPECT_EQ(Cur(0x0C4), c.gestureSelfScan);
    }
  }
}

// The defaults are loaded when the rate code in the image changes, not on each call, so a measured
// width outlasts an interval change within one rate.
TEST_F(DevModelTest, RateChangeSetsTheThresholdWidthDefaults) {
  const struct {
    uint32_t interval;
    uint16_t raw, width;
  } steps[] = {{16666, 13029, 2690}, {20000, 1, 2}, {30000, 26058, 5380}, {8333, 6486, 1237}, {10000, 1, 2}};
  // The order of the steps matters, as each starts from the rate the one before left: 16,666 moves
  // to rate 1, 20,000 stays there, 30,000 moves to rate 2, 8,333 returns to rate 0 and 10,000
  // stays.
  for (const auto &s : steps) {
    SCOPED_TRACE(s.interval);
    // Markers that match no default; finding 1 and 2 again proves that the call left both fields
    // alone.
    g_request_calc_param->tshd_width_raw = 1;
    g_request_calc_param->tshd_width = 2;
    afe_hal_dev_convert_scan_interval_us(s.interval, AFE_HAL_SCAN_MODE_MUTUAL);
    EXPECT_EQ(g_request_calc_param->tshd_width_raw, s.raw);
    EXPECT_EQ(g_request_calc_param->tshd_width, s.width);
  }
}

// Tick registers: round(x) of single precision, clamped to the register.
TEST_F(DevModelTest, IntegrationTimeAndBurstGapTicks) {
  // The rows fit about 44.4 ns a tick counted from 89 ns: (1,244 - 89) / 44.4 gives 26. Times
  // below 89 ns would come out negative and are held at 0.
  const struct {
    uint32_t intTime;
    uint16_t ticks;
  } times[] = {{89, 0}, {1244, 26}, {1466, 31}, {5732, 127}, {44, 0}, {0, 0}};
  for (const auto &t : times) {
    afe_hal_dev_convert_int_time_ns(t.intTime);
    EXPECT_EQ(Cur(0x20C), t.ticks) << t.intTime;
  }
  // The gap stretches a pulse to the asked frequency: at 321 kHz it is 8 + 2 (26 + 1 + 4) = 70
  // ticks, against 62 at 362 kHz. This step does not apply the frequency check's limit of 127, as
  // the 151 shows, and 0 kHz ends at the register's maximum.
  const struct {
    uint32_t intTime;
    uint16_t khz, gap;
  } gaps[] = {{1244, 362, 0}, {1244, 321, 4}, {1244, 250, 14}, {1244, 220, 20}, {89, 72, 151},
              {5732, 362, 0},  // a negative gap is clamped, not wrapped
              {1244, 0, 0xFFFF}};
  for (const auto &g : gaps) {
    afe_hal_dev_convert_burst_freq(g.intTime, g.khz);
    EXPECT_EQ(Cur(0x210), g.gap) << g.intTime << " " << g.khz;
  }
}

TEST_F(DevModelTest, BurstFrequencyCheck) {
  // 1,244 ns with tick offset 1: the gap lies in 0..127 ticks from 72 to 363 kHz.
  const struct {
    uint32_t intTime;
    uint16_t khz;
    uint32_t status;
  } cases[] = {{1244, 363, 0}, {1244, 364, 1}, {1244, 72, 0}, {1244, 71, 1}, {1244, 362, 0}, {1244, 0, 1}};
  for (const auto &c : cases) {
    log.clear();
    EXPECT_EQ(afe_hal_dev_check_burst_freq(c.intTime, c.khz), c.status) << c.khz;
    // A refusal returns 1 and logs one message, so the status doubles as the expected message
    // count.
    EXPECT_EQ(log.count("[ZizozURO] burst_freq setting error"), c.status);
  }
}

TEST_F(DevModelTest, ValidationOnlyForTheRequestsOwnFrequency) {
  // The request's own frequency is checked...
  g_request_op_pt->freqIdx = -1;
  // Index -1 selects the request's own frequency and pulse count; 400 kHz lies above the 363 kHz
  // limit for this integration time.
  g_request_op_pt->burstFreq = 400;
  // The check has to come before the first register write, so that a refused point leaves the
  // whole image as it was.
  const std::vector<uint16_t> before(g_current_reg, g_current_reg + AFE_HAL_REG_IMAGE_WORDS);
  EXPECT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 1u);
  EXPECT_EQ(log.count("[ZizozURO] burst_freq setting error"), 1u);
  EXPECT_EQ(log.level_of("[ZizozURO] burst_freq setting error"), 3);
  EXPECT_EQ(std::vector<uint16_t>(g_current_reg, g_current_reg + AFE_HAL_REG_IMAGE_WORDS), before);
  // ...and converted with its own pulse count.
  g_request_op_pt->burstFreq = 321;
  // No threshold width is set yet, so the 30 pulses are not cut and the register holds 30 - 1.
  g_request_op_pt->pulseNum = 30;
  ASSERT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 0u);
  EXPECT_EQ(Cur(0x210), 4);
  EXPECT_EQ(Cur(0x204) & 0x7F, 29);
  // A table frequency is not checked: the entry's 362 kHz is used.
  g_request_op_pt->freqIdx = 0;
  g_request_op_pt->burstFreq = 400;
  // Drops the message of the refused conversion above, which would otherwise be counted again
  // below.
  log.clear();
  EXPECT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 0u);
  EXPECT_EQ(log.count("[ZizozURO] burst_freq setting error"), 0u);
  EXPECT_EQ(Cur(0x210), 0);
  EXPECT_EQ(Cur(0x204) & 0x7F, 23);
}

TEST_F(DevModelTest, ReportIntervalCheckedInSelfModes) {
  // The interval check belongs to the same validation as the burst frequency, which a table index
  // would skip.
  g_request_op_pt->freqIdx = -1;
  g_request_op_pt->scanInterval = 16666;
  const struct {
    uint16_t mode;
    uint32_t report, status;
  } cases[] = {{AFE_HAL_SCAN_MODE_SELF, 8333, 1},         {AFE_HAL_SCAN_MODE_GESTURE_SELF, 16665, 1},
               {AFE_HAL_SCAN_MODE_SELF, 0, 0},            {AFE_HAL_SCAN_MODE_SELF, 16666, 0},
               {AFE_HAL_SCAN_MODE_MUTUAL, 8333, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.report);
    log.clear();
    g_request_op_pt->scanMode = c.mode;
    g_request_op_pt->reportInterval = c.report;
    // In the self modes a report interval other than 0 must not be shorter than the scan interval:
    // 16,665 against 16,666 fails, equality passes. Mutual mode accepts the shorter one.
    EXPECT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), c.status);
    EXPECT_EQ(log.count("[ZizozURO] scan_interval_us setting error"), c.status);
  }
  // Called directly, the check takes the scan interval first and has no mode to consider.
  EXPECT_EQ(afe_hal_dev_check_report_interval_us(8333, 8332), 1u);
  EXPECT_EQ(afe_hal_dev_check_report_interval_us(8333, 0), 0u);
}

// Converting an unset point returns 0 like a success, so the status alone does not tell a caller
// that the image was updated.
TEST_F(DevModelTest, PointNeverSetIsNotConverted) {
  const std::vector<uint16_t> before(g_current_reg, g_current_reg + AFE_HAL_REG_IMAGE_WORDS);
  const afe_hal_dev_param param = *g_param;
  EXPECT_EQ(afe_hal_dev_convert_op_pt(g_current_op_pt), 0u);
  EXPECT_EQ(afe_hal_dev_convert_op_pt(g_write_op_pt), 0u);
  EXPECT_EQ(std::vector<uint16_t>(g_current_reg, g_current_reg + AFE_HAL_REG_IMAGE_WORDS), before);
  EXPECT_EQ(std::memcmp(&param, g_param, sizeof param), 0);
}

TEST_F(DevModelTest, PulseCountRegisters) {
  // The register holds the count less one in seven bits, which limits it to 1 to 128: 0 is raised
  // to 1 and 129 lowered to 128. Up to 64 pulses, two entries each fit the 128-entry window; from
  // 65 on the flag is cleared.
  const struct {
    uint32_t asked, pulses;
    uint16_t twoTaps;
  } cases[] = {{0, 1, 1}, {1, 1, 1}, {64, 64, 1}, {65, 65, 0}, {128, 128, 0}, {129, 128, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.asked);
    uint32_t sum = afe_hal_dev_update_pulse_num(c.asked);
    EXPECT_EQ(Cur(0x204), (3860 & 0x7F00) | (c.pulses - 1));
    EXPECT_EQ((Cur(0x3DE) >> 5) & 1, c.twoTaps);
    // The returned sum, the registers and the stored sum must agree, since later code may use any
    // of the three.
    EXPECT_EQ(sum, WindowSum());
    EXPECT_EQ(g_request_calc_param->window_sum, sum);
    EXPECT_GT(sum, 0u);
  }
}

// The measurement half of the threshold-width pulse check (no register write needed).
TEST_F(DevModelTest, ThresholdWidthMeasurement) {
  // The raw value loses its low two bits before the limits apply. 39,028 and 39,031 both become
  // 9,757, which is too high for the fast rate and too low for the slow one; 39,027 and 39,032
  // fall just inside. Beyond 25,000 us the measurement is refused.
  const struct {
    uint32_t scan;
    uint16_t raw;
    uint32_t status;
    uint16_t width;
  } cases[] = {
      {8333, 39028, 8, 0},      {8333, 39027, 0, 1853},  {12500, 25944, 0, 1232},
      {16666, 39031, 8, 0},     {16666, 39032, 0, 2010}, {16666, 52116, 0, 2683},
      {25001, 52116, 8, 0},     {25000, 52116, 0, 2683},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.scan << " " << c.raw);
    g_request_calc_param->tshd_width_raw = 0;
    g_request_calc_param->tshd_width = 0;
    uint8_t header[16] = {};
    // The measurement sits in header bytes 2 and 3, low byte first.
    header[2] = static_cast<uint8_t>(c.raw & 0xFF);
    header[3] = static_cast<uint8_t>(c.raw >> 8);
    EXPECT_EQ(afe_hal_dev_update_tshd_wid(header, c.scan), c.status);
    // The current record keeps the raw value even when it is refused; the request record takes it
    // only on success, so a bad frame cannot disturb the width used for the pulse count.
    EXPECT_EQ(g_current_calc_param->tshd_width_raw, c.raw >> 2);
    EXPECT_EQ(g_request_calc_param->tshd_width_raw, c.status ? 0 : c.raw >> 2);
    EXPECT_EQ(g_request_calc_param->tshd_width, c.width);
  }
}

TEST_F(DevModelTest, SelfFingerThresholdAndReportsPerScan) {
  g_request_calc_param->self_alpha = -0.5f;
  // The threshold grows as alpha nears 0 from below: halving -0.5 doubles 49 to 98, and -1e-9
  // saturates at 0xFFFF. Zero or positive alpha gives 0, and the row count makes no difference.
  const struct {
    uint16_t rows;
    float alpha;
    uint16_t threshold;
  } cases[] = {{1, -0.5f, 49}, {4, -0.5f, 49}, {1, -0.25f, 98}, {1, 0.5f, 0}, {1, 0.0f, 0}, {1, -1e-9f, 0xFFFF}};
  for (const auto &c : cases) {
    AFE_HAL_REG(g_current_reg, 0x3D0) = c.rows;
    g_request_calc_param->self_alpha = c.alpha;
    afe_hal_dev_convert_finger_th(150);
    EXPECT_EQ(Cur(0x022), c.threshold) << c.rows << " " << c.alpha;
  }

  // The register takes the report interval divided by the scan interval: 1,000,000 / 8,333 gives
  // 120. Equal intervals give 1 in self mode but 2 in gesture self, and a scan interval of 0 gives
  // 0.
  const struct {
    uint8_t selfScanState;
    uint16_t mode;
    uint32_t scan, report;
    uint16_t reports;
  } ratios[] = {{1, AFE_HAL_SCAN_MODE_SELF, 8333, 1000000, 120},
                {1, AFE_HAL_SCAN_MODE_GESTURE_SELF, 8333, 8333, 2},
                {1, AFE_HAL_SCAN_MODE_SELF, 8333, 8333, 1},
                {2, AFE_HAL_SCAN_MODE_SELF, 0, 8333, 0},
                {0, AFE_HAL_SCAN_MODE_SELF, 8333, 1000000, 7}};
  for (const auto &r : ratios) {
    // A seed that shows whether the register was written: with selfScanState 0 the call must leave
    // the 7 in place.
    AFE_HAL_REG(g_current_reg, 0x3DA) = 7;
    g_param->selfScanState = r.selfScanState;
    afe_hal_dev_convert_report_interval_us(r.mode, r.scan, r.report);
    EXPECT_EQ(Cur(0x3DA), r.reports) << r.mode << " " << r.scan << " " << r.report;
  }
}

// Index 0 is the answer for 362 kHz and also for frequencies without a match, so it does not prove
// that the frequency is in the table.
TEST_F(DevModelTest, FrequencyIndexOfABurstFrequency) {
  const struct {
    uint16_t khz, idx;
  } cases[] = {{100, 0}, {362, 0}, {363, 0}, {0, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(afe_hal_get_freq_idx(AFE_HAL_SCAN_MODE_MUTUAL, 8333, c.khz), c.idx) << c.khz;
}

}  // namespace
