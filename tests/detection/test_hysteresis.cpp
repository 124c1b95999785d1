/* Boolean hysteresis: switching counts, interrupted runs and the input-less advance. */
#include <gtest/gtest.h>

#include <vector>

#include "vexa_hysteresis.h"

namespace {

// Drives the boolean hysteresis record through input sequences and compares the state after every
// input. The record counts consecutive inputs that differ from its state and switches once that
// count exceeds the limit for the direction, so a limit of N needs N + 1 inputs. Create sets the
// limits only, so reset has to follow it to give the state and a zero counter.
struct Sequence {
  const char *what;
  int32_t offFrames, onFrames;
  uint8_t initial;
  std::vector<int32_t> inputs;
  std::vector<uint8_t> states;  // state after each input
};

std::vector<int32_t> repeat(int32_t v, size_t n) { return std::vector<int32_t>(n, v); }

TEST(Hysteresis, SequenceTable) {
  // The state holds for 50 zero inputs and drops at the 51st, the first to exceed the limit of 50.
  std::vector<uint8_t> offAfter51(51, 1);
  offAfter51.back() = 0;
  const Sequence runs[] = {
      {"fat finger on at the third frame", 50, 2, 0, {1, 1, 1}, {0, 0, 1}},
      {"fat finger off at the 51st frame", 50, 2, 1, repeat(0, 51), offAfter51},
      {"a matching input restarts the count", 50, 2, 0, {1, 1, 0, 1, 1}, {0, 0, 0, 0, 0}},
      {"charger: three frames either way", 2, 2, 0, {1, 1, 1, 0, 0, 0}, {0, 0, 1, 1, 1, 0}},
      {"any non-zero input is 1", 2, 2, 0, {7, -1, 2}, {0, 0, 1}},
      {"zero counts switch at once", 0, 0, 0, {1, 0, 1}, {1, 0, 1}},
  };
  for (const Sequence &r : runs) {
    vexa_hysteresis_record rec{};
    ASSERT_EQ(vexa_hysteresis_create(r.offFrames, r.onFrames, &rec), 0);
    ASSERT_EQ(vexa_hysteresis_reset(&rec, r.initial), 0);
    std::vector<uint8_t> got;
    for (int32_t in : r.inputs) {
      got.push_back(vexa_hysteresis(in, &rec));
      // The returned value and the stored state must agree at each step, not only at the end.
      EXPECT_EQ(rec.state, got.back()) << r.what;
    }
    EXPECT_EQ(got, r.states) << r.what;
    EXPECT_EQ(vexa_hysteresis_destroy(&rec), 0);
  }
}

TEST(Hysteresis, RunAdvancesOnlyAPendingSwitch) {
  vexa_hysteresis_record rec{};
  vexa_hysteresis_create(50, 2, &rec);
  vexa_hysteresis_reset(&rec, 1);
  // With no differing input pending, the advance leaves the counter at 0.
  vexa_hysteresis_run(&rec);
  EXPECT_EQ(rec.counter, 0);
  for (int i = 0; i < 49; ++i) EXPECT_EQ(vexa_hysteresis(0, &rec), 1);
  EXPECT_EQ(rec.counter, 49);
  // The advance stands in for one differing input and takes the counter from 49 to 50, but it does
  // not switch the state itself. The next real input does that and clears the counter.
  vexa_hysteresis_run(&rec);
  EXPECT_EQ(rec.counter, 50);
  EXPECT_EQ(rec.state, 1);
  EXPECT_EQ(vexa_hysteresis(0, &rec), 0);
  EXPECT_EQ(rec.counter, 0);

  /* Without the advance it takes two more frames. */
  vexa_hysteresis_reset(&rec, 1);
  for (int i = 0; i < 50; ++i) vexa_hysteresis(0, &rec);
  EXPECT_EQ(rec.state, 1);
  EXPECT_EQ(vexa_hysteresis(0, &rec), 0);

  /* Reset clears a pending count; create keeps counter and state. */
  vexa_hysteresis_reset(&rec, 0);
  vexa_hysteresis(1, &rec);
  vexa_hysteresis_create(3, 3, &rec);
  EXPECT_EQ(rec.counter, 1);
  vexa_hysteresis_reset(&rec, 0);
  EXPECT_EQ(rec.counter, 0);
  EXPECT_EQ(rec.state, 0);
}

}  // namespace
