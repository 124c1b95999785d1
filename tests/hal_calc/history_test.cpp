// The calculation-parameter history: slot order, wrap-around, slots never set, null
// arguments, reset and creation failure.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "afe_hal_calc_bu21150.h"
#include "afe_hal_types.h"
#include "heap_tracking.h"
#include "log_capture.h"

namespace {

// Each test gets a history of its own, created before and released after it, so slot numbers start
// afresh.
class History : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(afe_hal_init_index_param(), 0u); }
  void TearDown() override { EXPECT_EQ(afe_hal_exit_index_param(), 0u); }

  // A pair tagged with n.
  uint16_t put(uint32_t n) {
    // The tag goes into two distant fields of the record and into the request. take() compares all
    // three, which catches a partly copied record or a request paired with the wrong record.
    param->window_sum = n;
    param->beta[20][39] = static_cast<float>(n);
    req = afe_hal_op_pt_req{};
    req.scanInterval = n;
    req.freqIdx = -1;
    // Slots run from 0 to 15, so 0xFFFF shows a call that succeeded without reporting its slot.
    uint16_t slot = 0xFFFF;
    EXPECT_EQ(afe_hal_set_index_param(&slot, param.get(), &req), 0u);
    return slot;
  }
  // Slot taken and the tag it holds, or the status.
  uint32_t take(uint16_t *slot, uint32_t *tag) {
    afe_hal_op_pt_req got{};
    // On failure the tag is left alone, so callers must look at the status before using it.
    const uint32_t s = afe_hal_get_index_param(slot, out.get(), &got);
    if (s == 0) {
      EXPECT_EQ(got.scanInterval, out->window_sum);
      EXPECT_EQ(out->beta[20][39], static_cast<float>(out->window_sum));
      *tag = out->window_sum;
    }
    return s;
  }

  std::unique_ptr<afe_hal_calc_param> param{new afe_hal_calc_param()}, out{new afe_hal_calc_param()};
  afe_hal_op_pt_req req{};
};

// Storing and taking keep separate positions. Both start at 0 and advance before use, which is why
// the first slot is 1 and not 0.
TEST_F(History, FirstPairStoredAndTakenIsSlotOneAndOrderIsKept) {
  EXPECT_EQ(put(100), 1);
  EXPECT_EQ(put(101), 2);
  uint16_t slot = 0;
  uint32_t tag = 0;
  ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(tag, 100u);
  ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(tag, 101u);
}

TEST_F(History, SeventeenPairsOverwriteTheFirstAndWrapFromFifteenToZero) {
  uint16_t slots[17];
  // Pair n lands in slot (n + 1) mod 16: n = 14 in 15, n = 15 in 0, and n = 16 in 1 again, over
  // the first pair.
  for (uint32_t n = 0; n < 17; ++n) slots[n] = put(1000 + n);
  EXPECT_EQ(slots[14], 15);
  EXPECT_EQ(slots[15], 0);
  EXPECT_EQ(slots[16], 1);
  uint16_t slot = 0;
  uint32_t tag = 0;
  // Overwriting does not move the read position. The first take still looks at slot 1 and finds
  // the newest pair there, ahead of the older ones.
  ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(tag, 1016u);  // the first pair stored is gone
  // Fifteen more takes walk slots 2 to 15 and then 0, where the sixteenth pair, tag 1015, lies.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 0);
  EXPECT_EQ(tag, 1015u);
}

TEST_F(History, ASlotNeverSetCannotBeTakenAndTheReadPositionStays) {
  ts_test::LogCapture log;
  put(7);
  uint16_t slot = 0xAA;
  uint32_t tag = 0;
  ASSERT_EQ(take(&slot, &tag), 0u);
  // Marks the output record, so that a refused take that still copied something would be noticed.
  out->window_sum = 0xDEAD;
  EXPECT_EQ(take(&slot, &tag), 1u);  // slot 2 was never set
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(out->window_sum, 0xDEADu);
  EXPECT_EQ(log.level_of("[ZizozURO] afe_hal_calc_get_index_param() slot 2 holds no parameters"), 3);
  // The new pair goes to slot 2, the one just refused. The take after it succeeds because the
  // failed attempt did not advance the read position; had it moved on, it would look at slot 3.
  put(8);
  ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(tag, 8u);
}

TEST_F(History, ResetForgetsEverySlotAndRestartsAtOne) {
  for (uint32_t n = 0; n < 5; ++n) put(n + 1);
  uint16_t slot = 0;
  uint32_t tag = 0;
  ASSERT_EQ(take(&slot, &tag), 0u);
  afe_hal_reset_index_param();
  // Slot 2 held tag 2 before the reset, and slot 1 tag 1, so a refusal from either position means
  // that the marks of filled slots were cleared and not just the positions.
  EXPECT_EQ(take(&slot, &tag), 1u);
  EXPECT_EQ(put(50), 1);
  ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(tag, 50u);
}

TEST_F(History, NullArgumentsAreRefusedWithTheirMessages) {
  ts_test::LogCapture log;
  EXPECT_EQ(afe_hal_set_index_param(nullptr, param.get(), &req), 1u);
  EXPECT_EQ(log.level_of("[ZizozURO] afe_hal_set_index_param() NULL index"), 3);
  uint16_t slot = 9;
  EXPECT_EQ(afe_hal_set_index_param(&slot, nullptr, &req), 1u);
  EXPECT_EQ(afe_hal_set_index_param(&slot, param.get(), nullptr), 1u);
  // A refused store leaves the caller's slot variable as it was.
  EXPECT_EQ(slot, 9);
  // Had a refused call advanced the write position, this pair would miss slot 1 and the take at
  // the end would fail.
  put(3);  // the refused calls used no slot
  afe_hal_op_pt_req got{};
  const char *msg = "[ZizozURO] afe_hal_calc_get_index_param() received NULL pointer(s)";
  EXPECT_EQ(afe_hal_get_index_param(nullptr, out.get(), &got), 1u);
  EXPECT_EQ(afe_hal_get_index_param(&slot, nullptr, &got), 1u);
  EXPECT_EQ(afe_hal_get_index_param(&slot, out.get(), nullptr), 1u);
  // Taking has one message for all three pointers, whereas storing names the null index in a
  // message of its own.
  EXPECT_EQ(log.count(msg), 3u);
  uint32_t tag = 0;
  ASSERT_EQ(take(&slot, &tag), 0u);
  EXPECT_EQ(slot, 1);
  EXPECT_EQ(tag, 3u);
}

// This runs outside the History fixture, whose SetUp would already have created a history.
TEST(HistoryLifecycle, CreationFailureAndUseWithoutAHistory) {
  ts_test::HeapTracking heap;
  ts_test::LogCapture log;
  // Only the next allocation fails, so the creations further down succeed again.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(afe_hal_init_index_param(), 2u);
  EXPECT_EQ(log.level_of("[ZizozURO] afe_hal_init_index_param() cannot allocate memory for g_calc_param_index"), 3);
  afe_hal_calc_param p{};
  afe_hal_op_pt_req r{};
  uint16_t slot = 0;
  // Without a history, storing and taking return 1, while reset and exit do nothing harmful and
  // exit still reports 0. Creation failure has its own status, 2.
  EXPECT_EQ(afe_hal_set_index_param(&slot, &p, &r), 1u);
  EXPECT_EQ(afe_hal_get_index_param(&slot, &p, &r), 1u);
  afe_hal_reset_index_param();
  EXPECT_EQ(afe_hal_exit_index_param(), 0u);
  // Created twice, released once: nothing left.
  ASSERT_EQ(afe_hal_init_index_param(), 0u);
  // A second creation must not lose the first block: a single exit has to bring the live block
  // count back to 0.
  ASSERT_EQ(afe_hal_init_index_param(), 0u);
  EXPECT_EQ(afe_hal_exit_index_param(), 0u);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
