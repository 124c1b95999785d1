// Operating points: the searches of the HAL's table, the composite frequency index, handing a
// point to the HAL (the twelve parameters in order, refusals, the update's statuses), reading
// it back, and the single-parameter and frequency-shift wrappers.
#include "controller_fixture.h"

namespace {

using ctl_test::ControllerTest;
using ctl_test::From;
using ctl_test::Trace;

const uint16_t kMutual = AFE_HAL_SCAN_MODE_MUTUAL, kSelf = AFE_HAL_SCAN_MODE_SELF;

// One table drives all three searches: `fn` picks the call, and each row gives either the expected
// point or a miss.
TEST_F(ControllerTest, SearchesOfTheTable) {
  Reach(From::AfterOpen);
  enum Fn { ModeOnly, ByScan, ByReport };
  struct Case {
    const char *name;
    Fn fn;
    uint16_t mode;
    // `interval` is a scan interval for `ByScan` and a report interval for `ByReport`; `ModeOnly`
    // does not pass it on. `idx` picks the frequency within the point, so mutual at 8333 with
    // index 3 gives burst 220 and 14 pulses.
    uint32_t interval, idx;
    bool found;
    uint32_t scan;
    uint16_t burst, pulses;
  };
  const Case cases[] = {
      {"second mutual point, first frequency", ByScan, kMutual, 16666, 0, true, 16666, 362, 54},
      {"first mutual point, last frequency", ByScan, kMutual, 8333, 3, true, 8333, 220, 14},
      {"index maxFreqIdx is an empty slot", ByScan, kMutual, 16666, 4, false, 0, 0, 0},
      {"index beyond it", ByScan, kMutual, 16666, 5, false, 0, 0, 0},
      {"no such interval", ByScan, kMutual, 12000, 0, false, 0, 0, 0},
      {"mode only: the first entry", ModeOnly, kSelf, 0, 2, true, 8333, 250, 16},
      {"gesture mutual", ModeOnly, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, 0, 1, true, 8333, 321, 21},
      {"by report interval", ByReport, kSelf, 1000000, 1, true, 8333, 321, 21},
      {"by report interval, mutual", ByReport, kMutual, 16666, 0, true, 16666, 362, 54},
      {"no noise-sensing point", ModeOnly, AFE_HAL_SCAN_MODE_NOISE_SENSING, 0, 0, false, 0, 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    OrvaAfe_OpPt out;
    // A recognisable fill rather than zeros: a field the search wrongly clears or writes then
    // differs from `before`.
    std::memset(&out, 0x5A, sizeof out);
    const OrvaAfe_OpPt before = out;
    uint32_t r = c.fn == ModeOnly ? OrvaAfe_FindAFEHALOpt1(h_, c.mode, c.idx, &out)
                 : c.fn == ByScan ? OrvaAfe_FindAFEHALOpt2(h_, c.mode, c.interval, c.idx, &out)
                                  : OrvaAfe_FindAFEHALOpt3(h_, c.mode, c.interval, c.idx, &out);
    ASSERT_EQ(r, c.found ? 0u : 1u);
    if (!c.found) {
      // A miss must leave the caller's point untouched, with no partial result, so the whole
      // struct is compared.
      EXPECT_EQ(std::memcmp(&out, &before, sizeof out), 0);
      continue;
    }
    EXPECT_EQ(out.scanInterval, c.scan);
    EXPECT_EQ(out.scanMode, c.mode);
    EXPECT_EQ(out.freq[0].burstFrequency, c.burst);
    EXPECT_EQ(out.freq[0].pulseNum, c.pulses);
    // The chosen frequency is copied into slot 0 whatever its index, and `freqIdx` keeps its place
    // in the table. Index 2 therefore shows up as `freq[0]` = 250/16 with `freqIdx` 2 and
    // `numFreq` 1.
    EXPECT_EQ(out.freqIdx, c.idx);
    EXPECT_EQ(out.numFreq, 1);
    EXPECT_EQ(out.txVolt, 5500u);
    // Fields the search does not own are left as they were.
    EXPECT_EQ(out.afeMode, before.afeMode);
    // The size is the array less its first entry, so this covers slot 1 to the end: a search
    // writes slot 0 only.
    EXPECT_EQ(std::memcmp(&out.freq[1], &before.freq[1], sizeof out.freq - sizeof out.freq[0]), 0);
  }
  EXPECT_TRUE(log_.lines().empty()) << "the searches log nothing";
}

// A capability with more frequencies per point than a point holds still never reads past the
// point's ten frequencies.
TEST_F(ControllerTest, SearchStaysInsideTheFrequencyArray) {
  // Raised to 12 before `Reach`, so that the controller is opened with the larger count already in
  // place.
  fakehal::hal().cap.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode[0].numOfOpPtsPerClass = 12;
  Reach(From::AfterOpen);
  OrvaAfe_OpPt out{};
  // Index 9 is the last of the ten slots and is found; index 10 is below the capability's 12 but
  // must be refused, so the array size is the limit here, not the count.
  EXPECT_EQ(OrvaAfe_FindAFEHALOpt2(h_, kMutual, 8333, 9, &out), 0u);
  EXPECT_EQ(OrvaAfe_FindAFEHALOpt2(h_, kMutual, 8333, 10, &out), 1u);
}

// Composite index k: frequencies 0..3 at 8,333 us, then 0..3 at 16,666 us.
TEST_F(ControllerTest, CompositeFrequencyIndex) {
  Reach(From::AfterOpen);
  const uint16_t freqs[4] = {362, 321, 250, 220};
  // For example k = 6 gives 16666 us and frequency 6 % 4 = 2, burst 250.
  // `OrvaAfe_CompositeFreqIdx` must turn the found point back into the same k.
  for (uint32_t k = 0; k < 8; ++k) {
    SCOPED_TRACE(k);
    OrvaAfe_OpPt out{};
    ASSERT_EQ(OrvaAfe_FindMutualOpPt(h_, k, &out), 0u);
    EXPECT_EQ(out.scanInterval, k < 4 ? 8333u : 16666u);
    EXPECT_EQ(out.freqIdx, k % 4);
    EXPECT_EQ(out.freq[0].burstFrequency, freqs[k % 4]);
    EXPECT_EQ(OrvaAfe_CompositeFreqIdx(h_, &out), static_cast<int32_t>(k));
  }
  OrvaAfe_OpPt out{};
  // Two points of four frequencies make indices 0 to 7, so 8 is the first one past the end.
  EXPECT_EQ(OrvaAfe_FindMutualOpPt(h_, 8, &out), 1u);
  // The interval is a valid one, so the -1 below can only come from `freqIdx`.
  out.scanInterval = 8333;
  out.freqIdx = 0xFFFF;
  EXPECT_EQ(OrvaAfe_CompositeFreqIdx(h_, &out), -1) << "an own frequency stays -1";
}

// The twelve parameters in their order, with the point's values; FREQ_IDX -1 as -1.
TEST_F(ControllerTest, ApplyHandsTwelveParametersInOrder) {
  Reach(From::Mutual);
  OrvaAfe_OpPt pt{};
  // Each field gets its own number, rising in the order the parameters are sent, so a swapped pair
  // or a wrong source field shows in the comparison.
  pt.scanInterval = 11;
  pt.reportInterval = 12;
  pt.txVolt = 13;
  pt.intTime = 14;
  pt.intGain = 15;
  pt.scanMode = 16;
  pt.sigRangeIdx = 17;
  pt.fingerThreshold = 18;
  pt.numDisabledEdgeRx = 19;
  pt.freq[0] = {20, 21};
  // The field is 16 bits wide and the HAL parameter 32: the value has to be sign-extended to
  // 0xFFFFFFFF, as plain widening would send 65535.
  pt.freqIdx = 0xFFFF;
  // Neither `afeMode` nor the second frequency slot belongs to the twelve; these values would
  // stand out if they were sent.
  pt.afeMode = 99;
  pt.freq[1] = {98, 97};
  // Bit 0 of `apply` asks for the update: 1 and 3 write to the chip, 0 and 2 only set the
  // parameters. Bit 1 changes nothing here.
  for (uint32_t apply : {0u, 1u, 2u, 3u}) {
    SCOPED_TRACE(apply);
    Clear();
    ASSERT_EQ(OrvaAfe_SetAFEHALOpt(h_, &pt, apply), 0u);
    const std::vector<std::pair<uint32_t, uint32_t>> want = {
        {SCAN_INTERVAL, 11}, {REPORT_INTERVAL, 12}, {TX_VOLTAGE, 13}, {INT_TIME, 14},
        {INT_GAIN, 15}, {SCAN_MODE, 16}, {SIG_RANGE_IDX, 17}, {FINGER_THRESHOLD, 18},
        {NUM_DISABLED_EDGE_RX, 19}, {BURST_FREQ, 20}, {PULSE_NUM, 21}, {FREQ_IDX, 0xFFFFFFFFu}};
    EXPECT_EQ(fakehal::hal().sets, want);
    EXPECT_EQ(fakehal::trace(), (apply & 1) ? (Trace{"apply", "update"}) : Trace{"apply"});
  }
}

// A refused value is reported by name with the value; nothing of the point is set.
TEST_F(ControllerTest, ARefusedValueSetsNothing) {
  const struct {
    uint32_t id;
    const char *name;
  } ids[] = {{SCAN_INTERVAL, "SCAN_INTERVAL"},   {REPORT_INTERVAL, "REPORT_INTERVAL"},
             {TX_VOLTAGE, "TX_VOLTAGE"},         {INT_TIME, "INT_TIME"},
             {INT_GAIN, "INT_GAIN"},             {SCAN_MODE, "SCAN_MODE"},
             {SIG_RANGE_IDX, "SIG_RANGE_IDX"},   {FINGER_THRESHOLD, "FINGER_THRESHOLD"},
             {NUM_DISABLED_EDGE_RX, "NUM_DISABLED_EDGE_RX"}, {BURST_FREQ, "BURST_FREQ"},
             {PULSE_NUM, "PULSE_NUM"},           {FREQ_IDX, "FREQ_IDX"}};
  Reach(From::Mutual);
  const OrvaAfe_OpPt pt = A().savedMutualOpPt;
  // Expected values indexed by parameter id. SIG_RANGE_IDX, NUM_DISABLED_EDGE_RX and FREQ_IDX are
  // left at 0, which is what the start-up mutual point holds.
  uint32_t values[16] = {};
  values[SCAN_INTERVAL] = 16666;
  values[REPORT_INTERVAL] = 16666;
  values[TX_VOLTAGE] = 5500;
  values[INT_TIME] = 1244;
  values[INT_GAIN] = 1;
  values[SCAN_MODE] = kMutual;
  values[FINGER_THRESHOLD] = 150;
  values[BURST_FREQ] = 362;
  values[PULSE_NUM] = 54;
  for (const auto &id : ids) {
    SCOPED_TRACE(id.name);
    Clear();
    // Assigning replaces the previous set, so exactly one parameter is refused per round.
    fakehal::hal().refused = {id.id};
    EXPECT_EQ(OrvaAfe_SetAFEHALOpt(h_, &pt, 1), 2u);
    const std::string text = ts_test::format("afe_hal_set_param(%s) failed: %d", id.name, values[id.id]);
    EXPECT_EQ(log_.count(text), 1u) << text;
    EXPECT_EQ(log_.level_of(text), PYM_LEVEL_ERROR);
    // This holds even when FREQ_IDX, the last of the twelve, is refused: every value has to be
    // checked before the first one is set, or the eleven before it would already be in the HAL.
    EXPECT_TRUE(fakehal::hal().sets.empty());
    EXPECT_EQ(fakehal::trace(), Trace{"apply"}) << "checks only, no update";
  }
}

// Status 1 becomes result 2 and 3 stays 3, while the other failures tried (4, 5 and 8) become 1;
// the log text alone tells those apart.
TEST_F(ControllerTest, UpdateStatusesOfAnApply) {
  struct Case {
    uint32_t hal, result;
    const char *text;
  };
  const Case cases[] = {
      {0, 0, nullptr},
      {1, 2, "invalid arguments (1) with update_params"},
      {3, 3, "invalid state(3) with update_params"},
      {5, 1, "timeout(5) with update_params"},
      {4, 1, "other error(4) with update_params"},
      {8, 1, "other error(8) with update_params"},
  };
  Reach(From::Mutual);
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hal);
    Clear();
    if (c.hal) fakehal::fail("update", c.hal);
    EXPECT_EQ(OrvaAfe_SetAFEHALOpt(h_, &A().savedMutualOpPt, 1), c.result);
    if (c.text) {
      EXPECT_EQ(log_.count(c.text), 1u);
      EXPECT_EQ(log_.level_of(c.text), PYM_LEVEL_ERROR);
    } else {
      EXPECT_TRUE(log_.lines().empty());
    }
  }
  // While suspended the HAL refuses the update with 4.
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 2), 0u);
  Clear();
  // No failure is injected this time: the status comes from the HAL's own suspended state, and the
  // parameters still pass their checks before the update is refused.
  EXPECT_EQ(OrvaAfe_SetAFEHALOpt(h_, &A().savedMutualOpPt, 1), 1u);
  EXPECT_EQ(log_.count("other error(4) with update_params"), 1u);
}

TEST_F(ControllerTest, ReadBackOfTheCurrentPoint) {
  Reach(From::Mutual);
  auto &p = fakehal::hal().params;
  // The intervals, frequency, integration time and threshold differ from the start-up point, so a
  // field that was not read back keeps a visibly stale value.
  p = {{SCAN_INTERVAL, 8333}, {REPORT_INTERVAL, 9000}, {BURST_FREQ, 321}, {PULSE_NUM, 21},
       {TX_VOLTAGE, 5500}, {INT_TIME, 1400}, {INT_GAIN, 1}, {SCAN_MODE, kMutual},
       {SIG_RANGE_IDX, 1}, {FINGER_THRESHOLD, 160}, {NUM_DISABLED_EDGE_RX, 3}, {FREQ_IDX, 0xFFFFFFFFu}};
  Clear();
  ASSERT_EQ(OrvaAfe_UpdateAFEHALCurrOpt(h_), 0u);
  // One read per parameter and no other HAL call.
  EXPECT_EQ(fakehal::hal().calls, std::vector<std::string>(12, "get_param"));
  const OrvaAfe_OpPt &c = A().currentOpPt;
  EXPECT_EQ(c.scanInterval, 8333u);
  EXPECT_EQ(c.reportInterval, 9000u);
  EXPECT_EQ(c.freq[0].burstFrequency, 321);
  EXPECT_EQ(c.freq[0].pulseNum, 21);
  EXPECT_EQ(c.intTime, 1400u);
  EXPECT_EQ(c.sigRangeIdx, 1);
  EXPECT_EQ(c.fingerThreshold, 160);
  EXPECT_EQ(c.numDisabledEdgeRx, 3);
  EXPECT_EQ(static_cast<int16_t>(c.freqIdx), -1);
  // The HAL has no parameter for the count; the read-back sets it to 1 because it fills a single
  // frequency slot.
  EXPECT_EQ(c.numFreq, 1);

  // A failed read leaves the point as it was.
  const OrvaAfe_OpPt before = A().currentOpPt;
  // Without a changed value, a read-back that wrongly went through would store the same numbers
  // and the comparison below could not notice.
  p[INT_TIME] = 2000;
  fakehal::fail("get_param", 1);
  EXPECT_EQ(OrvaAfe_UpdateAFEHALCurrOpt(h_), 1u);
  EXPECT_EQ(log_.count("fail to get current setting from AFE HAL"), 1u);
  EXPECT_EQ(std::memcmp(&A().currentOpPt, &before, sizeof before), 0);
}

TEST_F(ControllerTest, SingleParameterAndFrequencyShiftWrappers) {
  Reach(From::Mutual);
  uint16_t request[7] = {0, 1, 1, 0, 0, 0, 0};
  uint32_t value = 0;
  struct Case {
    // `op` serves twice: as the only HAL call the wrapper may make, and as the call that is then
    // made to fail.
    const char *op;
    std::function<uint32_t()> run;
    const char *text;
  };
  const std::vector<Case> cases = {
      {"get_param", [&] { return OrvaAfe_GetParam(h_, SCAN_INTERVAL, &value); }, "afe_hal_get_param() failed!"},
      {"set_param", [&] { return OrvaAfe_SetParam(h_, INT_TIME, 1500); }, "afe_hal_set_param() failed!"},
      {"update", [&] { return OrvaAfe_UpdateParams(h_); }, "afe_hal_update_params() failed!"},
      {"start_freq_shift", [&] { return OrvaAfe_StartFreqShift(h_, request); }, "afe_hal_start_freq_shift() failed!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.op);
    Clear();
    EXPECT_EQ(c.run(), 0u);
    EXPECT_EQ(fakehal::hal().calls, std::vector<std::string>{c.op});
    fakehal::fail(c.op, 4);
    // The HAL's status 4 is not passed on; the caller sees 1.
    EXPECT_EQ(c.run(), 1u);
    // The count spans both runs, so it also shows that the successful one did not log the failure.
    EXPECT_EQ(log_.count(c.text), 1u);
    EXPECT_EQ(log_.level_of(c.text), PYM_LEVEL_ERROR);
  }
  // The value set by the successful `set_param` run is still there after the later cases, so
  // neither the failed set nor the update and frequency-shift calls disturbed it.
  EXPECT_EQ(fakehal::hal().params[INT_TIME], 1500u);
}

}  // namespace
