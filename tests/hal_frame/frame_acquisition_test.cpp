// The frame fetch on scripted raw frames: drops, the pending switch, stale frames and table
// recovery.
#include <gtest/gtest.h>

#include <vector>

#include "afe_hal.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_types.h"
#include "hal_frame_fixture.h"

namespace {

class AcquisitionTest : public HalFrameTest {};

TEST_F(AcquisitionTest, AllZeroFramesAndRepeatedFrameNumbersAreDropped) {
  OpenInit();
  FrameRecord rec;
  Push(std::vector<uint8_t>(2032, 0));
  Push(MutualFrame(5, 1));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 5);
  EXPECT_EQ(fake::drv.reads, 2u);
  EXPECT_EQ(Logged("[ZizozURO] All 0 frame detected: skip this frame"), 1u);

  // Only the first frameReadSize bytes count: a frame that is zero there is dropped.
  std::vector<uint8_t> tail(2032, 0);
  Push(tail);
  Push(MutualFrame(5, 1));  // same number as the last accepted one
  Push(MutualFrame(6, 1));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 6);
  EXPECT_EQ(fake::drv.reads, 5u);
  EXPECT_EQ(Logged("[ZizozURO] detect same frame_no"), 1u);
}

// The first frame of a new table is marked, and decoded with that table's parameters.
TEST_F(AcquisitionTest, FirstFrameOfANewOperatingPointIsFlagged) {
  OpenInit();
  FrameRecord rec;
  Push(MutualFrame(1, 1));
  Push(MutualFrame(2, 1));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, AFE_HAL_FRAME_FLAG_OP_PT_SWITCH);
  EXPECT_EQ(g_param->opPtPending, 0);
  EXPECT_EQ(g_param->lastReadIndex, 1);
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(rec.f.fsFrameCount, -1);
  EXPECT_EQ(rec.f.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);

  // A new point (16,666 us): frames of the old slot still come, then the new one.
  Apply({{SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 16666}});
  ASSERT_EQ(g_param->lastWrittenIndex, 2);
  Push(MutualFrame(3, 1));
  Push(MutualFrame(4, 2));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 3);
  EXPECT_EQ(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(g_current_op_pt->scanInterval, 8333u);
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 4);
  EXPECT_NE(rec.f.flags & AFE_HAL_FRAME_FLAG_OP_PT_SWITCH, 0u);
  EXPECT_EQ(g_current_op_pt->scanInterval, 16666u);
}

// A slot that no table was written to since the reset has nothing to decode it with.
TEST_F(AcquisitionTest, FramesOfASlotNeverWrittenAreDropped) {
  OpenInit();
  FrameRecord rec;
  Push(MutualFrame(1, 7));
  Push(MutualFrame(2, 0));
  Push(MutualFrame(3, 1));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 3);
  EXPECT_EQ(g_param->lastReadIndex, 1);
  EXPECT_EQ(g_param->staleFrameCount, 3);  // the dropped ones were counted as stale

  // After a reset the slots written before it are gone too.
  Apply({{SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 16666}});
  Apply({{SCAN_INTERVAL, 8333}, {REPORT_INTERVAL, 8333}});
  ASSERT_EQ(g_param->lastWrittenIndex, 3);
  ASSERT_EQ(afe_hal_reset(), 0u);
  ASSERT_EQ(afe_hal_init(), 0u);
  ASSERT_EQ(g_param->lastWrittenIndex, 1);
  Push(MutualFrame(4, 3));
  Push(MutualFrame(5, 2));
  Push(MutualFrame(6, 1));
  ASSERT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 6);
  EXPECT_EQ(LoggedContaining("was not written"), 4u);
}

struct StaleCase {
  int frames;
  bool fail_writes;
  int delivered;      // frames delivered before the fetch ended
  uint32_t status;    // that ended it: 3 the script ran out, 5 the stale-frame timeout
  size_t recoveries;  // "cannot get latest frame..." lines
};

// After a table write that never shows, the 61st counted frame rewrites the table (and every
// 61st after it, while the rewrites succeed). With the rewrites failing, the fourth frame that
// finds the count above 59 ends the fetch with 5. Frames of the old table are still delivered.
TEST_F(AcquisitionTest, StuckTableIsRecoveredAndTimesOut) {
  const StaleCase cases[] = {
      {60, false, 60, 3, 0}, {61, false, 61, 3, 1}, {121, false, 121, 3, 1}, {122, false, 122, 3, 2},
      {243, true, 243, 3, 3}, {300, true, 243, 5, 4},
  };
  for (const StaleCase &c : cases) {
    SCOPED_TRACE(c.frames);
    OpenInit();
    FrameRecord rec;
    Push(MutualFrame(1, 1));
    ASSERT_EQ(Get(&rec), 0u);
    Apply({{SCAN_INTERVAL, 16666}, {REPORT_INTERVAL, 16666}});
    const size_t writes = fake::drv.writes.size();
    for (int i = 0; i < c.frames; ++i) Push(MutualFrame(static_cast<uint8_t>(2 + i), 1));
    if (c.fail_writes) fake::drv.fail_writes = 100000;
    int delivered = 0;
    uint32_t st;
    while ((st = DevGet(&rec)) == 0) ++delivered;
    EXPECT_EQ(delivered, c.delivered);
    EXPECT_EQ(st, c.status);
    EXPECT_EQ(Logged("[ZizozURO] cannot get latest frame..."), c.recoveries);
    if (!c.fail_writes) {
      // each recovery rewrote the table and opened a new pending period
      EXPECT_GE(fake::drv.writes_to(0x200, writes), c.recoveries);
      EXPECT_EQ(g_param->opPtPending, 1);
      EXPECT_EQ(g_param->tableRecoveryCount, 0);
    } else {
      EXPECT_EQ(fake::drv.writes.size(), writes);
      EXPECT_EQ(g_param->tableRecoveryCount, 3);
    }
    fake::drv.script.clear();
    fake::drv.fail_writes = 0;
    TearDown();
    SetUp();
  }
}

// A chip that sends only unusable frames does not hold the frame thread for ever.
TEST_F(AcquisitionTest, EndlessUnusableFramesEndInATimeout) {
  OpenInit();
  FrameRecord rec;
  for (int i = 0; i < 200; ++i) Push(std::vector<uint8_t>(2032, 0));
  EXPECT_EQ(Get(&rec), 5u);
  EXPECT_EQ(fake::drv.reads, 120u);
}

TEST_F(AcquisitionTest, DriverStatusesPassThrough) {
  OpenInit();
  FrameRecord rec;
  for (uint32_t st : {3u, 5u, 8u}) {
    fake::drv.script.push_back({{}, st});
    EXPECT_EQ(DevGet(&rec), st);
  }
  EXPECT_EQ(Logged("[ZizozURO] get frame error"), 3u);
}

// Counters and flags start clean every fetch; a saturated node is counted per RX.
TEST_F(AcquisitionTest, SaturationCountersAndNoiseLevel) {
  OpenInit();
  FrameRecord rec;
  rec.over.assign(40, 9);
  rec.under.assign(40, 9);
  Push(MutualFrame(1, 1));
  ASSERT_EQ(Get(&rec), 0u);
  for (int r = 0; r < 40; ++r) {
    EXPECT_EQ(rec.over[static_cast<size_t>(r)], 0);
    EXPECT_EQ(rec.under[static_cast<size_t>(r)], 0);
  }
  EXPECT_LE(rec.f.noiseLevel, 2u);
  // Post-processing complements: the flat -2400 image comes back as delivered.
  EXPECT_NEAR(rec.at(5, 5), -2400, 1);
  EXPECT_EQ(rec.f.testMode, 1);
}

}  // namespace
