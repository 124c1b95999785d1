/* The display filter's bands and passes, and the legacy path's part: the finger threshold, the
 * coordinate scales, the delta hand-off and the node counts. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "conditioning_fixture.h"

using namespace cond_test;

namespace {

/* A 3 x 6 image (or 2 x 44 for the row limit) through the display filter. */
struct FilterCase {
  // Becomes the suffix of the test's name, so it must be unique and hold only letters, digits and
  // underscores.
  const char *name;
  // Mode 0 takes out the row medians and then the column medians, 1 the rows only, 2 the columns
  // only, and 3 leaves the image as it is. A split between 0 and the row count gives the rows
  // above and below it their own column medians; 0, or the row count itself, keeps each column
  // whole: 6, 2, 2 then has the median 2 and becomes 4, 0, 0.
  uint8_t mode, split;
  int16_t band;             /* every band limit of group 0x1000 */
  // Nonzero halves the bands: 10 becomes 5, so a 7 no longer counts towards the median.
  uint16_t thresholdInit;
  uint16_t rows, cols;
  // Stored row by row. A list whose length is not rows * cols stands for a flat image of its first
  // value: {5} at 2 x 44 is 88 nodes of 5.
  std::vector<int16_t> in, out;
};

class DisplayFilter : public ::testing::TestWithParam<FilterCase> {};

// Only in-band nodes choose the median, yet it is subtracted from the whole line: with a band of
// 10, the row -3, -3, -4, 20, -4, -3 has the median -3 from five nodes, and the 20 becomes 23.
TEST_P(DisplayFilter, RemovesTheMedianOfTheUntouchedNodes) {
  const FilterCase &c = GetParam();
  std::unique_ptr<vexa_config> config = lib_test::make_config();
  vexa_cfg_legacy &l = config->legacy;
  l.medianMode = c.mode;
  l.columnSplit = c.split;
  // The low limits are magnitudes too: 10 in all four fields takes in -9 to 9.
  l.rowBandLow = l.rowBandHigh = l.colBandLow = l.colBandHigh = c.band;
  std::vector<int16_t> img = c.in;
  if (img.size() != (size_t)c.rows * c.cols) img.assign((size_t)c.rows * c.cols, c.in[0]);
  // tr outlives the test, so the flag is put back for the tests that follow; a failing EXPECT_EQ
  // does not return, so the restore is still reached.
  const uint16_t saved = tr.threshold_init;
  tr.threshold_init = c.thresholdInit;
  EXPECT_EQ(display_filter(img.data(), c.rows, c.cols, config.get()), 0);
  tr.threshold_init = saved;
  std::vector<int16_t> expected = c.out;
  if (expected.size() != img.size()) expected.assign(img.size(), c.out[0]);
  EXPECT_EQ(img, expected);
}

/* Rows of 3 x 6 images; a touch of 500 is outside every band. */
INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayFilter,
    ::testing::Values(
        FilterCase{"rowOfFivesTouchIncluded", 1, 0, 10, 0, 3, 6,
                   {5, 5, 5, 5, 500, 5, /**/ 0, 0, 0, 0, 0, 0, /**/ -3, -3, -4, 20, -4, -3},
                   {0, 0, 0, 0, 495, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, -1, 23, -1, 0}},
        FilterCase{"bandLimitsAreExclusive", 1, 0, 10, 0, 3, 6,
                   {10, 10, 10, -10, -10, 9, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0},
                   {1, 1, 1, -19, -19, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
        FilterCase{"halfTheBandWithThresholdInit", 1, 0, 10, 1, 3, 6,
                   {7, 7, 7, 7, 7, 1, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0},
                   {6, 6, 6, 6, 6, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
        FilterCase{"columnsOnly", 2, 0, 10, 0, 3, 6,
                   {4, 0, 0, 0, 0, 0, /**/ 4, 0, 0, 0, 0, 0, /**/ 500, 2, 2, 2, 2, 2},
                   {0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 496, 2, 2, 2, 2, 2}},
        /* Row offsets 3, 0, -2 and a column offset of 1 on the last two columns. */
        FilterCase{"rowsThenColumns", 0, 0, 10, 0, 3, 6,
                   {3, 3, 3, 3, 4, 4, /**/ 0, 0, 0, 0, 1, 1, /**/ -2, -2, -2, -2, -1, -1},
                   {0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
        FilterCase{"rowsOnly", 1, 0, 10, 0, 3, 6,
                   {3, 3, 3, 3, 4, 4, /**/ 0, 0, 0, 0, 1, 1, /**/ -2, -2, -2, -2, -1, -1},
                   {0, 0, 0, 0, 1, 1, /**/ 0, 0, 0, 0, 1, 1, /**/ 0, 0, 0, 0, 1, 1}},
        FilterCase{"modeThreeLeavesTheImage", 3, 0, 10, 0, 3, 6,
                   {3, 3, 3, 3, 4, 4, /**/ 0, 0, 0, 0, 1, 1, /**/ -2, -2, -2, -2, -1, -1},
                   {3, 3, 3, 3, 4, 4, /**/ 0, 0, 0, 0, 1, 1, /**/ -2, -2, -2, -2, -1, -1}},
        /* A split of 1: row 0 and rows 1..2 of each column get their own medians. */
        FilterCase{"splitColumns", 2, 1, 10, 0, 3, 6,
                   {6, 6, 6, 6, 6, 6, /**/ 2, 2, 2, 2, 2, 2, /**/ 2, 2, 2, 2, 2, 2},
                   {0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
        FilterCase{"splitAtTheRowsIsWhole", 2, 3, 10, 0, 3, 6,
                   {6, 6, 6, 6, 6, 6, /**/ 2, 2, 2, 2, 2, 2, /**/ 2, 2, 2, 2, 2, 2},
                   {4, 4, 4, 4, 4, 4, /**/ 0, 0, 0, 0, 0, 0, /**/ 0, 0, 0, 0, 0, 0}},
        /* 44 in-band nodes in a row are more than a row median takes. */
        FilterCase{"moreThanFortyInARow", 1, 0, 10, 0, 2, 44, {5}, {5}},
        FilterCase{"fortyInARow", 1, 0, 10, 0, 1, 40, {5}, {0}}),
    [](const ::testing::TestParamInfo<FilterCase> &i) { return std::string(i.param.name); });

TEST(DisplayFilterLimits, AFullRangeNodeIsHeldNotWrapped) {
  std::unique_ptr<vexa_config> config = lib_test::make_config();
  config->legacy.medianMode = 1;
  std::vector<int16_t> img = {-32768, 5, 5, 5};
  // The limits are passed signed here, unlike the config's magnitudes. The median is 5, and -32768
  // - 5 would wrap to 32763 in 16 bits, turning the lowest node into a high peak.
  median_filter(img.data(), 1, 4, -10, 10, -10, 10, config.get());
  EXPECT_EQ(img, (std::vector<int16_t>{-32768, 0, 0, 0}));
}

TEST_F(Conditioning, TheLegacyThresholdFollowsTheModeAndTheScalesTheAxes) {
  config_->report.legacyLimitA = 300; /* 0x204 */
  config_->report.legacyLimitB = 500; /* 0x203 */
  config_->report.thresholdMode = 1;
  // The limits and the mode must be in the config before this call, which derives the threshold
  // checked next.
  Init();
  EXPECT_EQ(tr.legacy_finger_threshold, 500) << "set at load from entry 0x202";
  EXPECT_EQ(tr.threshold_init, 1);
  // 0 and 1 select limit A or B; the larger values here become the threshold themselves, with the
  // flag set at 400 and 500 but not at 600. The order matters: 600 follows a set flag and 400 a
  // cleared one, so both changes are seen.
  struct Case {
    uint16_t t;
    int16_t threshold;
    uint16_t init;
  } cases[] = {{0, 300, 0}, {1, 500, 1}, {600, 600, 0}, {400, 400, 1}, {500, 500, 1}};
  for (const Case &c : cases) {
    set_threshold(c.t);
    EXPECT_EQ(tr.legacy_finger_threshold, c.threshold) << c.t;
    EXPECT_EQ(tr.threshold_init, c.init) << c.t;
  }
  /* 39 and 20 nodes of 128 over 2024 and 1079 output pixels (Q12). */
  EXPECT_EQ(tr.legacy_extent_x, 39 * 128);
  EXPECT_EQ(tr.legacy_extent_y, 20 * 128);
  // The added 4096 is one more output pixel: 2025 * 4096 / 4992 truncates to 1661, and 1080 * 4096
  // / 2560 is exactly 1728 for the other axis.
  EXPECT_EQ(tr.legacy_scale_x, (2024 * 4096 + 4096) / (39 * 128));
  EXPECT_EQ(tr.legacy_scale_y, (1079 * 4096 + 4096) / (20 * 128));
}

/* A single receive line has no extent to scale over: no division by zero. */
TEST_F(Conditioning, ASingleLineHasNoLegacyScale) {
  // Replaces the fixture's config before Init. The extent spans the gaps between lines, so 21
  // lines give 20 * 128 and a single one gives 0.
  config_ = lib_test::make_config(21, 1, 3);
  Init();
  EXPECT_EQ(tr.legacy_extent_x, 0);
  EXPECT_EQ(tr.legacy_scale_x, 0);
  EXPECT_EQ(tr.legacy_extent_y, 20 * 128);
}

TEST_F(Conditioning, TheLegacyPathHandsTheDeltaOnAndWaterWithoutABlobClearsIt) {
  Init();
  std::vector<int16_t> delta(kSamples, 0);
  delta[7] = 300;
  delta[8] = 15;
  // Filled with -1 so that a 0 read back proves the node was written.
  std::vector<int16_t> handed(kNodes, -1);
  vexa_sc_output out;
  std::memset(&out, 0, sizeof out);
  out.out_delta = handed.data();
  EXPECT_EQ(Panel_data_process_G(ctx_, &out, delta.data(), nullptr, config_.get()), 0);
  EXPECT_EQ(handed[7], 300);
  EXPECT_EQ(handed[8], 15);
  EXPECT_EQ(handed[0], 0);
  tr.water = 1;
  // The same delta goes through again: the dead band zeroes the 15 in place, while the 300 lies
  // outside it and is missing from the hand-off only because no blob was kept.
  config_->water.deadBandUpper = 20;
  config_->water.deadBandLower = -20;
  EXPECT_EQ(Panel_data_process_G(ctx_, &out, delta.data(), nullptr, config_.get()), 0);
  EXPECT_EQ(delta[8], 0) << "inside the dead band";
  EXPECT_EQ(handed[7], 0) << "the water rejection kept no blob";
}

TEST(PixelCounts, StrictlyAboveAndBelow) {
  const int16_t img[] = {-5, -4, 0, 4, 5, 6};
  EXPECT_EQ(PixelCountAboveThd(img, 6, 4), 2);
  EXPECT_EQ(PixelCountBelowThd(img, 6, -4), 1);
  // With a length of 0 no node is read, though each of the six would exceed -100.
  EXPECT_EQ(PixelCountAboveThd(img, 0, -100), 0);
}

}  // namespace
