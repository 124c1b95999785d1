// Parameter ids: what a set accepts and stores in the request, and what a get reads back.
#include <cstring>

#include "dev_fixture.h"

namespace {

const uint32_t kOpened = AFE_HAL_STATE_OPENED;
const uint32_t kNormal = AFE_HAL_STATE_NORMAL;

class ParamTest : public DevModelTest {
 protected:
  void SetUp() override {
    DevModelTest::SetUp();
    // As after the first write of the default point.
    *g_write_op_pt = *g_request_op_pt;
  }
  // The request as a successful write would make it the written point.
  void Write() { *g_write_op_pt = *g_request_op_pt; }
  uint32_t Get(uint32_t id, uint32_t state = kNormal) {
    uint32_t v = 0xDEADBEEF;
    EXPECT_EQ(afe_hal_dev_get_param(id, &v, static_cast<uint8_t>(state)), 0u) << id;
    return v;
  }
};

// Every id at and around the limits of what it accepts; an accepted value reads back from the
// written point once the request is written, a refused one leaves the request as it was.
TEST_F(ParamTest, EveryIdAtItsBoundaries) {
  struct Case {
    uint32_t id, value;
    bool accepted;
    uint32_t readBack;
  };
  const Case cases[] = {
      {SCAN_INTERVAL, 0, true, 0},
      {SCAN_INTERVAL, 65535, true, 65535},
      {SCAN_INTERVAL, 65536, false, 0},
      {REPORT_INTERVAL, 0, true, 0},
      {REPORT_INTERVAL, 0xFFFFFFFFu, true, 0xFFFFFFFFu},
      {BURST_FREQ, 0x1012C, true, 300},  // low 16 bits stored
      {PULSE_NUM, 0, false, 0},
      {PULSE_NUM, 1, true, 1},
      {PULSE_NUM, 128, true, 128},
      {PULSE_NUM, 129, false, 0},
      {TX_VOLTAGE, 5499, false, 0},
      {TX_VOLTAGE, 5500, true, 5500},
      {TX_VOLTAGE, 5501, false, 0},
      {INT_TIME, 88, false, 0},
      {INT_TIME, 89, true, 89},
      {INT_TIME, 5732, true, 5732},
      {INT_TIME, 5733, false, 0},
      {INT_GAIN, 0, false, 0},
      {INT_GAIN, 1, true, 1},
      {INT_GAIN, 2, false, 0},
      {SCAN_MODE, 0, false, 0},
      {SCAN_MODE, 1, true, 1},
      {SCAN_MODE, 2, true, 2},
      {SCAN_MODE, 3, false, 0},
      {SCAN_MODE, 4, false, 0},
      {SCAN_MODE, 8, false, 0},
      {SIG_RANGE_IDX, 0, true, 0},
      {SIG_RANGE_IDX, 1, true, 1},
      {SIG_RANGE_IDX, 2, false, 0},
      {FINGER_THRESHOLD, 0, true, 0},
      {FINGER_THRESHOLD, 65535, true, 65535},
      {FINGER_THRESHOLD, 65536, false, 0},
      {OP_PT_IDX, 0, true, 0},
      {OP_PT_IDX, 7, true, 7},
      {OP_PT_IDX, 8, false, 0},
      {NUM_DISABLED_EDGE_RX, 0, true, 0},
      {NUM_DISABLED_EDGE_RX, 20, true, 20},
      {NUM_DISABLED_EDGE_RX, 21, false, 0},
      {FREQ_IDX, 0xFFFFFFFFu, true, 0xFFFFFFFFu},  // -1, sign-extended on the way back
      {FREQ_IDX, 0, true, 0},
      {FREQ_IDX, 3, true, 3},
      {FREQ_IDX, 4, false, 0},
      {FREQ_IDX, 0xFFFFFFFEu, false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << "id " << c.id << " value " << c.value);
    afe_hal_dev_default_op_pt_req();  // fresh request and written point
    *g_write_op_pt = *g_request_op_pt;
    afe_hal_op_pt_req before = *g_request_op_pt;
    log.clear();
    // The check answers as the set will, and stores nothing.
    EXPECT_EQ(afe_hal_dev_check_param(c.id, c.value), c.accepted ? 0u : 1u);
    EXPECT_EQ(std::memcmp(&before, g_request_op_pt, sizeof before), 0);
    EXPECT_EQ(afe_hal_dev_set_param(c.id, c.value), c.accepted ? 0u : 1u);
    EXPECT_EQ(log.size(), 0u);  // a refused value is not logged
    if (!c.accepted) {
      EXPECT_EQ(std::memcmp(&before, g_request_op_pt, sizeof before), 0);
      continue;
    }
    Write();
    // The pulse count and burst frequency in effect need the request's own frequency.
    if (c.id == BURST_FREQ || c.id == PULSE_NUM) {
      ASSERT_EQ(afe_hal_dev_set_param(FREQ_IDX, 0xFFFFFFFFu), 0u);
      Write();
    }
    EXPECT_EQ(Get(c.id), c.readBack);
  }
}

TEST_F(ParamTest, SetStoresIntoTheRequestOnly) {
  const afe_hal_op_pt_req written = *g_write_op_pt;
  ASSERT_EQ(afe_hal_dev_set_param(SCAN_INTERVAL, 16666), 0u);
  ASSERT_EQ(afe_hal_dev_set_param(INT_TIME, 2000), 0u);
  ASSERT_EQ(afe_hal_dev_set_param(BURST_FREQ, 300), 0u);
  EXPECT_EQ(g_request_op_pt->scanInterval, 16666u);
  EXPECT_EQ(g_request_op_pt->intTime, 2000u);
  EXPECT_EQ(g_request_op_pt->burstFreq, 300);
  EXPECT_EQ(std::memcmp(&written, g_write_op_pt, sizeof written), 0);
  // Reads come from the written point until the request is written.
  EXPECT_EQ(Get(SCAN_INTERVAL), 8333u);
  EXPECT_EQ(Get(INT_TIME), 1244u);
}

TEST_F(ParamTest, UnsupportedIdsFailWithTheirMessages) {
  for (uint32_t id : {10u, 11u, 13u, 16u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(id);
    log.clear();
    afe_hal_op_pt_req before = *g_request_op_pt;
    EXPECT_EQ(afe_hal_dev_check_param(id, 0), 1u);  // refused without a word: the set reports
    EXPECT_EQ(afe_hal_dev_set_param(id, 0), 1u);
    EXPECT_EQ(log.count("[ZizozURO] afe_hal_dev_set_param() failed"), 1u);
    EXPECT_EQ(log.level_of("[ZizozURO] afe_hal_dev_set_param() failed"), 3);
    EXPECT_EQ(std::memcmp(&before, g_request_op_pt, sizeof before), 0);
    for (uint32_t state : {kOpened, kNormal}) {
      log.clear();
      uint32_t v = 77;
      EXPECT_EQ(afe_hal_dev_get_param(id, &v, static_cast<uint8_t>(state)), 1u);
      EXPECT_EQ(v, 77u);
      EXPECT_EQ(log.count("[ZizozURO] afe_hal_dev_get_param() failed , unsupported paramater"), 1u);
      EXPECT_EQ(log.level_of("[ZizozURO] afe_hal_dev_get_param() failed , unsupported paramater"), 3);
    }
  }
}

TEST_F(ParamTest, ReadBacksBeforeInitialisationAreFixed) {
  // Whatever the request and the written point hold.
  ASSERT_EQ(afe_hal_dev_set_param(INT_TIME, 3000), 0u);
  Write();
  const struct {
    uint32_t id, value;
  } defaults[] = {
      {SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 16666}, {BURST_FREQ, 362},     {PULSE_NUM, 54},
      {TX_VOLTAGE, 5500},     {INT_TIME, 1466},         {INT_GAIN, 1},         {SCAN_MODE, 2},
      {SIG_RANGE_IDX, 0},     {FINGER_THRESHOLD, 150},  {OP_PT_IDX, 4},        {NUM_DISABLED_EDGE_RX, 0},
      {FREQ_IDX, 0},
  };
  for (const auto &d : defaults) EXPECT_EQ(Get(d.id, kOpened), d.value) << d.id;
  // The same before any write in the other states reads the unwritten point.
  afe_hal_dev_default_op_pt_req();
  EXPECT_EQ(Get(FINGER_THRESHOLD), 0xFFFFu);
  EXPECT_EQ(Get(SIG_RANGE_IDX), 0xFFFFu);
}

// OP_PT_IDX numbers the four frequencies of the two mutual rates.
TEST_F(ParamTest, OperatingPointIndexSetsTheMutualPoint) {
  const struct {
    uint32_t scan;
    uint16_t burst, pulses;
  } expect[8] = {{8333, 362, 24},  {8333, 321, 21},  {8333, 250, 16},  {8333, 220, 14},
                 {16666, 362, 54}, {16666, 321, 47}, {16666, 250, 37}, {16666, 220, 32}};
  for (uint32_t written : {uint32_t{AFE_HAL_SCAN_MODE_MUTUAL}, uint32_t{AFE_HAL_SCAN_MODE_SELF}}) {
    for (uint32_t v = 0; v < 8; ++v) {
      SCOPED_TRACE(testing::Message() << "written " << written << " index " << v);
      afe_hal_dev_default_op_pt_req();
      g_write_op_pt->scanMode = static_cast<uint16_t>(written);
      g_request_op_pt->scanMode = static_cast<uint16_t>(written);
      ASSERT_EQ(afe_hal_dev_set_param(INT_TIME, 2000), 0u);
      ASSERT_EQ(afe_hal_dev_set_param(FINGER_THRESHOLD, 99), 0u);
      ASSERT_EQ(afe_hal_dev_set_param(NUM_DISABLED_EDGE_RX, 2), 0u);
      ASSERT_EQ(afe_hal_dev_set_param(SIG_RANGE_IDX, 1), 0u);
      ASSERT_EQ(afe_hal_dev_set_param(OP_PT_IDX, v), 0u);
      const afe_hal_op_pt_req &r = *g_request_op_pt;
      EXPECT_EQ(r.scanInterval, expect[v].scan);
      EXPECT_EQ(r.reportInterval, expect[v].scan);
      EXPECT_EQ(r.burstFreq, expect[v].burst);
      EXPECT_EQ(r.pulseNum, expect[v].pulses);
      EXPECT_EQ(r.freqIdx, static_cast<int16_t>(v % 4));
      EXPECT_EQ(r.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
      EXPECT_EQ(r.intTime, 2000u);
      EXPECT_EQ(r.txVolt, 5500u);
      EXPECT_EQ(r.intGain, 1u);
      EXPECT_EQ(r.fingerThreshold, 99);
      EXPECT_EQ(r.numDisabledEdgeRx, 2);
      EXPECT_EQ(r.sigRangeIdx, 1);
      Write();
      EXPECT_EQ(Get(OP_PT_IDX), v);
      EXPECT_EQ(Get(BURST_FREQ), expect[v].burst);
      EXPECT_EQ(Get(PULSE_NUM), expect[v].pulses);
    }
  }
  // Only a written SELF or MUTUAL point takes it.
  for (uint16_t written : {uint16_t{AFE_HAL_SCAN_MODE_GESTURE_SELF}, uint16_t{AFE_HAL_SCAN_MODE_GESTURE_MUTUAL},
                           uint16_t{0}}) {
    afe_hal_dev_default_op_pt_req();
    g_write_op_pt->scanMode = written;
    afe_hal_op_pt_req before = *g_request_op_pt;
    EXPECT_EQ(afe_hal_dev_set_param(OP_PT_IDX, 5), 1u) << written;
    EXPECT_EQ(std::memcmp(&before, g_request_op_pt, sizeof before), 0);
  }
}

TEST_F(ParamTest, OperatingPointIndexFiveIsTheSlowRatesSecondFrequency) {
  ASSERT_EQ(afe_hal_dev_set_param(OP_PT_IDX, 5), 0u);
  EXPECT_EQ(g_request_op_pt->scanInterval, 16666u);
  EXPECT_EQ(g_request_op_pt->burstFreq, 321);
  EXPECT_EQ(g_request_op_pt->pulseNum, 47);
  EXPECT_EQ(g_request_op_pt->freqIdx, 1);
}

// The burst frequency and pulse count in effect, and the index read back, by written point.
TEST_F(ParamTest, ReadBacksOfTheWrittenPoint) {
  const struct {
    uint16_t mode;
    uint32_t scan;
    int16_t freqIdx;
    uint16_t ownBurst, ownPulses;
    uint32_t burst, pulses, opPtIdx;
  } cases[] = {
      {AFE_HAL_SCAN_MODE_MUTUAL, 16666, 2, 1, 1, 250, 37, 6},
      {AFE_HAL_SCAN_MODE_MUTUAL, 8333, 2, 1, 1, 250, 16, 2},
      {AFE_HAL_SCAN_MODE_SELF, 16666, 3, 1, 1, 220, 32, 7},
      {AFE_HAL_SCAN_MODE_SELF, 8333, 1, 1, 1, 321, 21, 1},
      {AFE_HAL_SCAN_MODE_GESTURE_SELF, 16666, 0, 1, 1, 362, 24, 0},  // entry 4; no +4
      {AFE_HAL_SCAN_MODE_MUTUAL, 20000, 1, 1, 1, 321, 47, 1},        // +4 only at 16,666
      {AFE_HAL_SCAN_MODE_MUTUAL, 8333, -1, 300, 77, 300, 77, 0xFFFFFFFFu},
      {AFE_HAL_SCAN_MODE_MUTUAL, 16666, -1, 300, 77, 300, 77, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::Message() << c.mode << " " << c.scan << " " << c.freqIdx);
    g_write_op_pt->scanMode = c.mode;
    g_write_op_pt->scanInterval = c.scan;
    g_write_op_pt->freqIdx = c.freqIdx;
    g_write_op_pt->burstFreq = c.ownBurst;
    g_write_op_pt->pulseNum = c.ownPulses;
    EXPECT_EQ(Get(BURST_FREQ), c.burst);
    EXPECT_EQ(Get(PULSE_NUM), c.pulses);
    EXPECT_EQ(Get(OP_PT_IDX), c.opPtIdx);
  }
}

TEST_F(ParamTest, ReadingIntoNullFails) {
  EXPECT_EQ(afe_hal_dev_get_param(SCAN_INTERVAL, nullptr, kNormal), 1u);
  EXPECT_EQ(afe_hal_dev_get_param(SCAN_INTERVAL, nullptr, kOpened), 1u);
}

}  // namespace
