/* Small units beside the pipeline: the default panel hooks and their installation, upsampling
 * slots and the per-id reset, the parabola fit, the library's random generator. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "lib_fixture.h"
#include "vexa_frame_data_filtering.h"
#include "vexa_panel_hooks.h"
#include "vexa_panel_variants.h"
#include "vexa_random.h"

using namespace lib_test;

namespace {

// Checks small units by calling them directly on hand-sized buffers, apart from one test that goes
// through a full library instance. The panel hooks are function pointers shared by the process:
// vexa_panel_hooks_install picks the set, later calls go through the pointers, and a test that
// installs another variant puts variant 0 back. Upsampling slots follow the order create, reset,
// per-id reset, destroy. The rest compares the baseline scores, the parabola fit and the random
// generator with values worked out by hand.
TEST(DefaultScore, MeasuresCompactBumps) {
  constexpr uint16_t rows = 5, cols = 6;
  std::vector<int16_t> img(rows * cols, 40), work(rows * cols), diff(rows * cols, 7);
  EXPECT_EQ(scoreBaseline_default(img.data(), work.data(), diff.data(), rows, cols, 5, -5, nullptr,
                                  nullptr),
            0)
      << "a flat image";
  // A bump of 80 shows as 80 / 8 = 10 in the four cells around it, with plus and minus
  // alternating, and the four magnitudes add up to 40. All four lie beyond the limits 5 and -5.
  img[2 * cols + 2] += 80;
  EXPECT_EQ(scoreBaseline_default(img.data(), work.data(), diff.data(), rows, cols, 5, -5, nullptr,
                                  nullptr),
            40);
  EXPECT_EQ(diff[1 * cols + 1], 10);
  EXPECT_EQ(diff[1 * cols + 2], -10);
  EXPECT_EQ(diff[2 * cols + 1], -10);
  EXPECT_EQ(diff[2 * cols + 2], 10);
  EXPECT_EQ(diff[rows * cols - 1], 0) << "the last row stays 0";
  EXPECT_EQ(scoreBaseline_default(img.data(), work.data(), diff.data(), 1, cols, 5, -5, nullptr,
                                  nullptr),
            0)
      << "one row has no vertical differences";
  // The same bump on the doubled scale: 160 / 8 = 20 in four cells, so the score is 80 instead of
  // 40.
  std::vector<int32_t> doubled(rows * cols, 80);
  doubled[2 * cols + 2] = 80 + 160;
  EXPECT_EQ(scoreBaseline_doubled(doubled.data(), work.data(), diff.data(), rows, cols, 5, -5,
                                  nullptr, nullptr),
            80);
}

TEST(DefaultHooks, NeverResetAndNeverVeto) {
  // Sets the pointers first, so the result does not depend on which variant an earlier test
  // installed.
  ASSERT_EQ(vexa_panel_hooks_install(0), 0);
  std::vector<int16_t> delta(12, 300);
  EXPECT_EQ(checkStuck_Baseline(delta.data(), nullptr), 0);
  EXPECT_EQ(baseline_score_regions_reset_decision(delta.data(), nullptr, curr_score_region,
                                                  baseline_score_region, 1, 1, 3, 4),
            0u);
  EXPECT_EQ(baseline_negative_control(), 1u);
  EXPECT_EQ(disable_abnormal_baseline_reset(), 0u);
  EXPECT_EQ(suppress_edge_noise(delta.data(), 3, 4), 0u);
  delta[7] = 900;
  delta[2] = -5;
  int16_t max = 0, min = 0;
  uint16_t maxIndex = 0, minIndex = 0;
  EXPECT_EQ(Find_Max_Min_Notch(delta.data(), 12, &max, &min, &maxIndex, &minIndex, 0, nullptr), 0u);
  EXPECT_EQ(max, 900);
  EXPECT_EQ(min, -5);
  EXPECT_EQ(maxIndex, 7);
  // A marker that the search would replace with 900. With bit 0 of the flag set, null index
  // pointers are accepted as well.
  max = 1;
  EXPECT_EQ(Find_Max_Min_Notch(delta.data(), 12, &max, &min, nullptr, nullptr, 1, nullptr), 0u);
  EXPECT_EQ(max, 1) << "bit 0 of the flag writes nothing";
}

TEST(DefaultHooks, EachVariantInstallsItsSet) {
  ASSERT_EQ(vexa_panel_hooks_install(1), 0);
  EXPECT_EQ(scoreBaseline, &scoreBaseline_Sharp_Vendrel_v1);
  EXPECT_EQ(checkStuck_Baseline, &checkStuck_Baseline_Sharp_Vendrel_v1);
  EXPECT_EQ(disable_abnormal_baseline_reset(), 1u) << "no ABNORMAL reset on that panel";
  EXPECT_EQ(Find_Max_Min_Notch, &Find_Max_Min_Notch_default);
  // Installing replaces the whole set: the ABNORMAL reset, switched off by variant 1, is back
  // below. Hooks that a variant does not bring stay at their defaults.
  ASSERT_EQ(vexa_panel_hooks_install(2), 0);
  EXPECT_EQ(scoreBaseline, &scoreBaseline_ReVO_Vendrel);
  EXPECT_EQ(Find_Max_Min_Notch, &Find_Max_Min_Notch_ReVO_Vendrel);
  EXPECT_EQ(interpolate_notchArea, &interpolate_notchArea_default);
  EXPECT_EQ(disable_abnormal_baseline_reset(), 0u);
  EXPECT_EQ(vexa_panel_hooks_install(3), -1);
  EXPECT_EQ(scoreBaseline, &scoreBaseline_ReVO_Vendrel) << "a refused variant installs nothing";
  // Leaves the default hooks for the tests that follow.
  ASSERT_EQ(vexa_panel_hooks_install(0), 0);
}

TEST(Regression, FitsTheParabolaThroughFourSymmetricSamples) {
  const int32_t positions[4] = {-3, -1, 1, 3};
  const int32_t bowl[4] = {9, 1, 1, 9};
  const int32_t ramp[4] = {1, 2, 3, 4};
  // Coefficients come highest power first. The bowl is x squared, so 1, 0, 0; the ramp is 0.5 x +
  // 2.5, which gives 1 at -3 and 4 at 3.
  float out[3] = {7, 7, 7};
  regression(bowl, positions, 4, out);
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 0.0f);
  EXPECT_FLOAT_EQ(out[2], 0.0f);
  regression(ramp, positions, 4, out);
  EXPECT_FLOAT_EQ(out[0], 0.0f);
  EXPECT_FLOAT_EQ(out[1], 0.5f);
  EXPECT_FLOAT_EQ(out[2], 2.5f);
  out[0] = 7;
  regression(ramp, positions, 0, out);
  EXPECT_EQ(out[0], 7) << "no samples: nothing written";
}

TEST(Upsampling, SlotsAndTheirResets) {
  std::unique_ptr<vexa_upsampling_state> s(new vexa_upsampling_state);
  // The fill pattern reveals which words create writes: it sets word 1 and clears word 13, but
  // leaves word 0 as it was.
  std::memset(s.get(), 0x55, sizeof *s);
  vexa_upsampling_create(s.get());
  EXPECT_EQ(s->slot[0].word[1], 4);
  EXPECT_EQ(s->slot[19].word[13], 0);
  EXPECT_EQ(s->slot[7].word[0], 0x55555555) << "the counter is left to the reset";
  // The reset clears the counter in word 0 and copies the factor into word 14 of the slots.
  const int32_t factor = 2;
  vexa_upsampling_reset(s.get(), &factor);
  EXPECT_EQ(s->factor, 2);
  EXPECT_EQ(s->slot[7].word[0], 0);
  EXPECT_EQ(s->slot[7].word[14], 2);
  for (auto &slot : s->slot) slot.word[0] = 5;
  // Ids run from 0 to 19: 19 clears its own slot and not its neighbour, and 20 is refused.
  vexa_upsampling_reset_id(s.get(), 19);
  EXPECT_EQ(s->slot[19].word[0], 0);
  EXPECT_EQ(s->slot[18].word[0], 5);
  EXPECT_EQ(vexa_upsampling_reset_id(s.get(), 20), -1);
  EXPECT_EQ(vexa_upsampling_process(nullptr, 3, nullptr), VEXA_UPSAMPLING_NO_SLOT);
  EXPECT_EQ(vexa_upsampling_process(nullptr, 3, &s->slot[3]), 0);
  vexa_upsampling_destroy(s.get());
  EXPECT_EQ(s->factor, 0);
  EXPECT_EQ(s->slot[0].word[1], 0);
}

TEST_F(Library, PerIdResetTouchesOnlyThatIdsSlot) {
  Init();
  for (auto &slot : ctx_->upsampling.slot) slot.word[0] = 9;
  // Out of range by one. The slot function returns -1 for it, but vexa_reset_core still returns 0,
  // so a caller cannot tell from the result that no slot was reset.
  uint32_t id = 20;
  EXPECT_EQ(vexa_reset_core(ctx_, VEXA_RESET_TOUCH_ID, &id), 0);
  for (auto &slot : ctx_->upsampling.slot) EXPECT_EQ(slot.word[0], 9);
  id = 19;
  EXPECT_EQ(vexa_reset_core(ctx_, VEXA_RESET_TOUCH_ID, &id), 0);
  EXPECT_EQ(ctx_->upsampling.slot[19].word[0], 0);
  EXPECT_EQ(ctx_->upsampling.slot[18].word[0], 9);
  EXPECT_EQ(vexa_reset_core(ctx_, 2, nullptr), 0) << "an unknown reason does nothing";
  EXPECT_EQ(ctx_->upsampling.slot[18].word[0], 9);
  // Unlike the reset by id, this reason clears the other slots too and needs no argument.
  EXPECT_EQ(vexa_reset_core(ctx_, VEXA_RESET_RESET, nullptr), 0);
  EXPECT_EQ(ctx_->upsampling.slot[18].word[0], 0);
  EXPECT_EQ(isChargerNoiseSignificant(1), 0u);
  EXPECT_EQ(isChargerNoiseSignificant(2), 1u);
}

TEST(Random, OwnStateRepeatableAndApartFromRand) {
  vexa_srand(1234);
  std::vector<int32_t> a;
  for (int i = 0; i < 8; ++i) a.push_back(vexa_rand());
  std::srand(99);
  // Seeding the library between std::srand and std::rand would change the value drawn next if both
  // shared one state. The same seed must also replay the eight numbers stored above.
  vexa_srand(1234);
  const int before = std::rand();
  for (int i = 0; i < 8; ++i) {
    const int32_t v = vexa_rand();
    EXPECT_EQ(v, a[i]);
    EXPECT_GE(v, 0);
    EXPECT_LE(v, VEXA_RAND_MAX);
  }
  std::srand(99);
  EXPECT_EQ(std::rand(), before) << "the process-wide sequence is not consumed";
  vexa_srand(1235);
  EXPECT_NE(vexa_rand(), a[0]);
}

}  // namespace
