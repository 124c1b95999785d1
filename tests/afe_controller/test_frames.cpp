// Frames: the HAL-to-framework status mapping, the frame fetch, idle frames to the detector,
// the forced baseline read, the getters and interrupt-line accessors, and the operations for
// other controller families.
#include "controller_fixture.h"

namespace {

using ctl_test::ControllerTest;
using ctl_test::From;
using ctl_test::Trace;

// HAL statuses 1, 2, 3, 5 and 6 have translations of their own, logged at INFO; the other failures
// tried here fall through to framework status 1 and an ERROR line carrying the raw number.
// 0xFFFFFFFF appears there as -1, so the message prints the status as a signed value.
TEST(ControllerStatus, HalStatusToFrameworkStatus) {
  ts_test::LogCapture log;
  struct Case {
    uint32_t hal;
    uint8_t fwk;
    const char *text;
    int level;
  };
  const Case cases[] = {
      {0, 0, nullptr, 0},
      {1, 2, "AFE HAL returned invalid parameter failure!", PYM_LEVEL_INFO},
      {2, 4, "AFE HAL returned memory failure!", PYM_LEVEL_INFO},
      {3, 5, "AFE HAL terminated due to SUSPEND!", PYM_LEVEL_INFO},
      {4, 1, "AFE HAL returned error:4!", PYM_LEVEL_ERROR},
      {5, 8, "AFE HAL returned FATAL error!", PYM_LEVEL_INFO},
      {6, 8, "AFE HAL returned FATAL error!", PYM_LEVEL_INFO},
      {7, 1, "AFE HAL returned error:7!", PYM_LEVEL_ERROR},
      {8, 1, "AFE HAL returned error:8!", PYM_LEVEL_ERROR},
      {9, 1, "AFE HAL returned error:9!", PYM_LEVEL_ERROR},
      {0xFFFFFFFFu, 1, "AFE HAL returned error:-1!", PYM_LEVEL_ERROR},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.hal);
    log.clear();
    EXPECT_EQ(OrvaAfe_ConvertHalStatus(c.hal), c.fwk);
    // A null text marks the one silent case, status 0. The continue also keeps the null pointer
    // away from the log lookups below.
    if (!c.text) {
      EXPECT_EQ(log.size(), 0u);
      continue;
    }
    // The size check comes on top of the text count, so a second line with a different wording
    // would fail the case too.
    EXPECT_EQ(log.size(), 1u);
    EXPECT_EQ(log.count(c.text), 1u);
    EXPECT_EQ(log.level_of(c.text), c.level);
  }
}

TEST_F(ControllerTest, GetFrameFetchesIntoTheFrameworkRecord) {
  Reach(From::Mutual);
  // Keeps the pointer the HAL was given, to show that the frame lands in the framework's own
  // record and not in a temporary that is copied afterwards.
  afe_hal_frame *seen = nullptr;
  fakehal::hal().frame = [&](afe_hal_frame *f) {
    seen = f;
    f->frameNo = 7;
    return 0u;
  };
  EXPECT_EQ(OrvaAfe_GetFrame(h_), 0);
  EXPECT_EQ(seen, h_->pCurFrame);
  EXPECT_EQ(h_->pCurFrame->frameNo, 7);
  // A failing fetch goes through the status conversion: HAL status 5 comes back as 8.
  fakehal::hal().frame = [](afe_hal_frame *) { return 5u; };
  EXPECT_EQ(OrvaAfe_GetFrame(h_), 8);
  // Suspended, the HAL refuses with 4: the frame thread retries.
  ASSERT_EQ(OrvaAfe_TransitToAFE(h_, 2), 0u);
  // The hook still answers 5, but the fake checks its state first. The 4 from that check converts
  // to 1, where the hook's 5 would have given 8.
  EXPECT_EQ(OrvaAfe_GetFrame(h_), 1);
}

TEST_F(ControllerTest, IdleFramesGoToTheDetector) {
  Reach(From::Idle);
  EXPECT_EQ(OrvaAfe_ProcessIdleFrame(h_), 0u);
  EXPECT_EQ(OrvaAfe_ProcessIdleFrame(h_), 0u);
  // One count for each of the two calls. The detector works on the frame already held, so no HAL
  // call is recorded.
  EXPECT_EQ(Detector()->framesWithoutFingers, 2u);
  EXPECT_TRUE(fakehal::trace().empty());

  // The handle is cleared by hand because destroying the detector takes the context but not this
  // copy of the pointer. A null handle is then reported twice, once by the detector and once by
  // its caller.
  ASSERT_EQ(palpa_destroy(A().palpaHandle), 0);
  A().palpaHandle = nullptr;
  EXPECT_EQ(OrvaAfe_ProcessIdleFrame(h_), 1u);
  EXPECT_EQ(log_.count("[Palpa] No handle found!"), 1u);
  EXPECT_EQ(log_.count("OrvaThread_PreProcessIdleFrame(): palpa_process_frame() exited with error."), 1u);
}

// The forced read hands over the detector's baseline; one that fails is reported, so that no
// seed is passed on, and marks the mode invalid.
TEST_F(ControllerTest, ForcedBaselineRead) {
  Reach(From::Idle);
  // The detector covers 24 rows of 40 columns: the 21 rows of the panel plus the 3 extra rows set
  // at initialisation, which makes 960 values.
  const size_t n = 24 * 40;
  std::vector<int16_t> base(n);
  // Each cell gets a value of its own, from -1000 down to -1959, so a shifted, transposed or
  // shortened copy cannot compare equal.
  for (size_t i = 0; i < n; ++i) base[i] = static_cast<int16_t>(-1000 - static_cast<int>(i));
  ASSERT_EQ(palpa_set_baseline(A().palpaHandle, base.data()), 0);
  EXPECT_EQ(OrvaAfe_ForceGetBaseline(h_), 0u);
  EXPECT_EQ(std::vector<int16_t>(h_->pCurFrame->pBaseline, h_->pCurFrame->pBaseline + n), base);
  // A successful read leaves the idle mode, 4, in place; compare the 0 after the failing read
  // below.
  EXPECT_EQ(A().curMode, 4u);

  ASSERT_EQ(palpa_destroy(A().palpaHandle), 0);
  A().palpaHandle = nullptr;
  EXPECT_EQ(OrvaAfe_ForceGetBaseline(h_), 1u);
  EXPECT_EQ(log_.count("palpa_get_baseline() failed"), 1u);
  EXPECT_EQ(A().curMode, 0u);
}

TEST_F(ControllerTest, GettersAndTheInterruptLine) {
  Reach(From::Mutual);
  // The outputs live outside the table and are captured by reference, so what the calls stored can
  // still be checked after the loop.
  afe_hal_info info;
  afe_hal_hw_cap cap;
  afe_hal_op_pt pts[AFE_HAL_NUM_OP_PTS];
  uint32_t level = 0;
  struct Case {
    const char *name, *op, *text;
    std::function<uint32_t(OrvaHandle *)> run;
    bool handleChecked;
  };
  const std::vector<Case> cases = {
      {"OrvaAfe_GetInfo", "get_info", "afe_hal_get_info() failed!",
       [&](OrvaHandle *p) { return OrvaAfe_GetInfo(p, &info); }, false},
      {"OrvaAfe_GetHWCap", "get_hw_cap", "afe_hal_get_hw_cap() failed!",
       [&](OrvaHandle *p) { return OrvaAfe_GetHWCap(p, &cap); }, false},
      {"OrvaAfe_GetOpPts", "get_op_pts", "afe_hal_get_op_pts() failed!",
       [&](OrvaHandle *p) { return OrvaAfe_GetOpPts(p, pts); }, false},
      {"OrvaAfe_GetIrqState", "get_irq_state", "afe_hal_get_irq_state() failed!",
       [&](OrvaHandle *p) { return OrvaAfe_GetIrqState(p, &level); }, true},
      {"OrvaAfe_SetIrqTimeout", "set_irq_timeout", "afe_hal_set_irq_timeout() failed!",
       [&](OrvaHandle *p) { return OrvaAfe_SetIrqTimeout(p, 250); }, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with empty records, since the checks below expect exactly one HAL call and
    // one entry and exit line.
    Clear();
    EXPECT_EQ(c.run(h_), 0u);
    EXPECT_EQ(fakehal::hal().calls, std::vector<std::string>{c.op});
    EXPECT_EQ(log_.count(std::string(c.name) + ": E"), 1u);
    EXPECT_EQ(log_.count(std::string(c.name) + ": X"), 1u);
    // The failure is armed for one call, so nothing is left pending for the null-handle check or
    // the next case.
    fakehal::fail(c.op, 4);
    EXPECT_EQ(c.run(h_), 1u);
    EXPECT_EQ(log_.count(c.text), 1u);
    EXPECT_EQ(log_.level_of(c.text), PYM_LEVEL_ERROR);
    // The log was not cleared after the successful run, so a count still at 1 means the failing
    // run added no exit line.
    EXPECT_EQ(log_.count(std::string(c.name) + ": X"), 1u) << "no exit line after a failure";
    if (c.handleChecked) {
      Clear();
      // The null handle has to be turned away before the HAL is reached, which the empty call list
      // confirms.
      EXPECT_EQ(c.run(nullptr), 1u);
      EXPECT_EQ(log_.count(std::string(c.name) + ": ORVA Handle is NULL"), 1u);
      EXPECT_TRUE(fakehal::hal().calls.empty());
    }
  }
  // These are the fake's default answers: six operating points, the interrupt line at 1, and a
  // gesture mutual point in the last slot, index 5.
  EXPECT_EQ(cap.numOpPts, 6);
  EXPECT_EQ(level, 1u);
  EXPECT_EQ(pts[5].scanMode, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL);
}

TEST_F(ControllerTest, InspectReportsTheConvertedStatus) {
  Reach(From::AfterStop);
  // De-initialising after the stop takes the HAL back to its opened state, from which the
  // inspection is run here.
  ASSERT_EQ(OrvaAfe_DeInit(h_), 0u);
  uint32_t result = 0;
  EXPECT_EQ(OrvaAfe_Inspect(h_, &result), 0u);
  EXPECT_EQ(result, 63u);
  EXPECT_EQ(log_.count("OrvaAfe_Inspect: E"), 1u);
  EXPECT_EQ(log_.count("OrvaAfe_Inspect: X"), 1u);
  // HAL status 3 comes back as 5, so the caller can tell a suspend from an ordinary failure.
  fakehal::fail("inspect", 3);
  EXPECT_EQ(OrvaAfe_Inspect(h_, &result), 5u);
}

TEST_F(ControllerTest, OperationsForOtherControllerFamilies) {
  Reach(From::Mutual);
  uint16_t words[4] = {1, 2, 3, 4};
  // An image without data is still handed to the HAL, and so is the null image pointer below: both
  // downloads show up in the call list.
  const OrvaFwImage image = {nullptr, 0};
  EXPECT_EQ(orvaAfe_MaxQFwDownload(h_, &image), 0u);
  EXPECT_EQ(log_.count("orvaAfe_MaxQFwDownload called"), 1u);
  // HAL status 1 would convert to 2, so the result of 1 shows that this wrapper does not use the
  // status conversion.
  fakehal::fail("MaxQ_fw_download", 1);
  EXPECT_EQ(orvaAfe_MaxQFwDownload(h_, nullptr), 1u);
  EXPECT_EQ(orvaAfe_SetTTW(h_, 0x7), 0u);
  EXPECT_EQ(orvaAfe_SetTTWRate(h_, 1), 0u);
  EXPECT_EQ(OrvaAFE_GetDataForAUE(h_), 0u);
  EXPECT_EQ(OrvaAFE_Register_Cb(h_), 0u);
  EXPECT_EQ(OrvaAfe_ChipRead(h_, 0x200, 4, words), 0u);
  EXPECT_EQ(OrvaAfe_ChipWrite(h_, 0x200, 4, words), 0u);
  // The first and last words still add up to 1 + 4 = 5 after the chip read.
  EXPECT_EQ(words[0] + words[3], 5) << "nothing read into the buffer";
  // Four of the eight calls are absent from the list: the TTW rate, the callback registration and
  // the chip read and write answer 0 without reaching the HAL.
  EXPECT_EQ(fakehal::hal().calls, (std::vector<std::string>{"MaxQ_fw_download", "MaxQ_fw_download", "set_ttw",
                                                             "getdataforaue"}));
  EXPECT_EQ(fakehal::hal().state, AFE_HAL_STATE_NORMAL);
}

}  // namespace
