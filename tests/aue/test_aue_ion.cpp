// The table of model buffers: entries, look-ups, and the mapping service's failures.
#include <cstring>

#include "aue_fixture.h"
#include "calyx_shmem.h"
#include "log_capture.h"

namespace aue_test {
namespace {

// Drives the buffer table through push, set, look-up, allocate and pop, and reads the raw entries
// back to see what a call left behind. A handle has to be pushed before a buffer can be set or
// allocated for it, and popping it gives back both the buffer and the entry. Failures of the
// mapping service are injected one step at a time, with the count of live mappings showing whether
// a half-done allocation was undone.
AueIonBufferEntry Entry(uint32_t i) {
  AueIonBufferEntry e{};
  aue_host_ion_entry(i, &e);
  return e;
}

class AueIon : public AueTest {
 protected:
  void SetUp() override {
    AueTest::SetUp();
    // The context is static and carries its values from test to test, so it is cleared before the
    // fields are set.
    std::memset(&ctx_, 0, sizeof ctx_);
    ctx_.pOrva = fwk_;
    // This id ties head_ to the table: allocating through head_ fails until handle 0x31 has been
    // pushed.
    ctx_.ucHostId[0] = 0x31;
    head_ = AueUcHandle{0, &ctx_};
  }
  void TearDown() override {
    aue_host_ion_reset();
    AueTest::TearDown();
  }
  static AueContext ctx_;
  AueUcHandle head_{};
};
AueContext AueIon::ctx_;

TEST_F(AueIon, TwoEntriesAndARepeatedHandleTakesNoSecond) {
  EXPECT_EQ(AueIonBufferPush(0x31, 0), 0u);
  EXPECT_EQ(AueIonBufferPush(0x31, 0), 0u);
  EXPECT_EQ(AueIonBufferPush(0x32, 1), 0u);
  ts_test::LogCapture log;
  // Both entries are taken by 0x31 and 0x32, so a third handle gets error 4 and a warning, and the
  // two entries stay as they were.
  EXPECT_EQ(AueIonBufferPush(0x33, 0), 4u);
  EXPECT_EQ(log.level_of("[AueIonBufferPush]: Exceed maximum user case than supported!"), PYM_LEVEL_WARN);
  EXPECT_EQ(Entry(0).handle, 0x31u);
  EXPECT_EQ(Entry(1).handle, 0x32u);
  EXPECT_EQ(Entry(1).ucId, 1u);
}

TEST_F(AueIon, LookUpsByHandleAndByUserCase) {
  uint64_t apps = 9;
  uint32_t size = 9;
  /* A table that never held anything answers user case 0 with no buffer. */
  EXPECT_EQ(AueIonBufferGetVapps(0, &apps, &size), 0u);
  EXPECT_EQ(apps, 0u);
  EXPECT_EQ(size, 0u);
  ts_test::LogCapture log;
  EXPECT_EQ(AueIonBufferGetVapps(1, &apps, &size), 1u);
  EXPECT_EQ(log.count("User case 1 not initialized yet!"), 1u);
  uint64_t dsp = 0;
  EXPECT_EQ(AueIonBufferGetVdsp(0x31, &dsp, &size), 1u);
  // The message prints the handle in decimal: 0x31 is 49.
  EXPECT_EQ(log.count("User case 49 not initialized yet!"), 1u);

  /* A live entry of the user case is found even behind a free one. */
  ASSERT_EQ(AueIonBufferPush(0x40, 1), 0u);
  ASSERT_EQ(AueIonBufferPush(0x31, 0), 0u);
  // 0x40 took entry 0, so popping it leaves a cleared entry in front of 0x31. Its zeroed ucId also
  // reads as user case 0, and a look-up that stopped there would return no buffer.
  ASSERT_EQ(AueIonBufferPop(0x40), 0u);
  ASSERT_EQ(AueIonBufferSet(0x31, 0xA000, 0xD000, 4096), 0u);
  EXPECT_EQ(AueIonBufferGetVapps(0, &apps, &size), 0u);
  EXPECT_EQ(apps, 0xA000u);
  EXPECT_EQ(size, 4096u);
  EXPECT_EQ(AueIonBufferGetVapps(1, &apps, &size), 1u) << "a released entry keeps no user case";
  EXPECT_EQ(AueIonBufferSet(0x99, 1, 2, 3), 1u);
  EXPECT_EQ(log.count("[AueIonBufferSet]: User case 153 not initialized yet!"), 1u);
  ASSERT_EQ(AueIonBufferSet(0x31, 0, 0, 0), 0u);
}

TEST_F(AueIon, ReleaseWithoutABufferCallsNoServiceAndClearsTheEntryWhole) {
  ASSERT_EQ(AueIonBufferPush(0x31, 1), 0u);
  calyx_shmem_counts before{}, after{};
  calyx_shmem_get_counts(&before);
  EXPECT_EQ(AueIonBufferPop(0x31), 0u);
  calyx_shmem_get_counts(&after);
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  const AueIonBufferEntry e = Entry(0);
  // The OR is zero only if all five fields are zero.
  EXPECT_EQ(e.handle | e.ucId | e.size | e.dspAddr | e.appsAddr, 0u);
  EXPECT_EQ(AueIonBufferPop(0x31), 0u) << "an unknown handle";
}

TEST_F(AueIon, AFailedMappingStepLeavesNothingMapped) {
  ts_test::LogCapture log;
  uint64_t apps = 0;
  EXPECT_EQ(AueIonBufferAlloc(nullptr, 4096, &apps), 2u);
  EXPECT_EQ(AueIonBufferAlloc(&head_, 4096, &apps), 4u) << "no entry";
  EXPECT_EQ(log.count("[AueAllocIonMem]: AueIonBufferSet failed!"), 1u);
  ASSERT_EQ(AueIonBufferPush(0x31, 0), 0u);
  calyx_shmem_fail_next(CALYX_SHMEM_OP_MAP, 1);
  EXPECT_EQ(AueIonBufferAlloc(&head_, 4096, &apps), 4u);
  EXPECT_EQ(log.count("[AueAllocIonMem]: host_mem_request_map64 failed, size:4096"), 1u);
  // Here the mapping itself succeeds and the step after it fails, so the allocation has a mapping
  // to undo.
  calyx_shmem_fail_next(CALYX_SHMEM_OP_ADDREF, 1);
  EXPECT_EQ(AueIonBufferAlloc(&head_, 4096, &apps), 4u);
  EXPECT_EQ(log.count("[AueAllocIonMem]: dsp_addref_mmap failed!"), 1u);
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u) << "the refused mapping is returned";
  EXPECT_EQ(Entry(0).dspAddr, 0u);

  ASSERT_EQ(AueIonBufferAlloc(&head_, 4096, &apps), 0u);
  EXPECT_EQ(AueIonBufferAlloc(&head_, 8192, &apps), 4u) << "another size while one is mapped";
  calyx_shmem_fail_next(CALYX_SHMEM_OP_RELEASE, 1);
  EXPECT_EQ(AueIonBufferPop(0x31), 1u);
  EXPECT_EQ(log.count("[AueIonBufferPop]: dsp_release_mmap failed!"), 1u);
  EXPECT_EQ(Entry(0).handle, 0x31u) << "kept for another try";
  // The injected failure covered one release, so the same pop now succeeds, which it could not if
  // the first had dropped the entry.
  EXPECT_EQ(AueIonBufferPop(0x31), 0u);
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
}

}  // namespace
}  // namespace aue_test
