// Post-processing of a delivered frame: complement and the four replaced nodes.
#include <gtest/gtest.h>

#include <vector>

#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_postprocess.h"
#include "hal_frame_fixture.h"

namespace {

// Runs the post-processing steps directly on a record, without opening the HAL. They take the
// panel geometry and survey state from globals, so each test points g_hw_cap at its own cap_ and
// starts from a zeroed g_fs_data. Both are put back afterwards, since g_hw_cap would otherwise
// point into a destroyed fixture.
class PostprocessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_cap_ = g_hw_cap;
    cap_ = afe_hal_hw_cap{};
    cap_.txLines = 21;
    cap_.rxLines = 40;
    cap_.numNoiseUnit = 3;
    cap_.numNoiseUnitFreqShift = 30;
    g_hw_cap = &cap_;
    saved_fs_ = g_fs_data;
    g_fs_data = afe_hal_fs_data{};
  }
  void TearDown() override {
    g_hw_cap = saved_cap_;
    g_fs_data = saved_fs_;
  }
  afe_hal_hw_cap cap_{};
  afe_hal_hw_cap *saved_cap_ = nullptr;
  afe_hal_fs_data saved_fs_{};
};

// The bitwise complement equals -v - 1 and maps the 16-bit range onto itself, whereas plain
// negation of -32768 would not fit.
TEST_F(PostprocessTest, ComplementMapsEachSampleToMinusVMinusOne) {
  const struct {
    int16_t in, out;
  } cases[] = {{0, -1}, {32767, -32768}, {-32768, 32767}, {100, -101}, {-1, 0}};
  for (const auto &c : cases) {
    FrameRecord rec;
    rec.image.assign(rec.image.size(), c.in);
    rec.noise.assign(rec.noise.size(), c.in);
    afe_hal_dev_invert_frame(&rec.f);
    EXPECT_EQ(rec.at(0, 0), c.out);
    EXPECT_EQ(rec.at(20, 39), c.out);
    EXPECT_EQ(rec.at(21, 0), c.in);  // past the TX rows: untouched outside a survey
    EXPECT_EQ(rec.noise[0], c.out);
    EXPECT_EQ(rec.noise[119], c.out);
  }
}

// Survey frames carry their noise rows in the image (rows 21-29); pNoise is then left alone.
TEST_F(PostprocessTest, SurveyFramesComplementTheirNoiseRowsInTheImage) {
  // DONE appears twice because the state alone does not decide: without the frame's flag it is
  // handled as an ordinary frame, so row 21 stays 5 and pNoise turns to -6. Row 30 checks that the
  // survey range ends at row 29.
  const struct {
    uint8_t state;
    uint32_t flags;
    bool survey;
  } cases[] = {
      {AFE_HAL_FS_STATE_IDLE, 0, false},
      {AFE_HAL_FS_STATE_ACTIVE, 0, true},
      {AFE_HAL_FS_STATE_DONE, AFE_HAL_FRAME_FLAG_FREQ_SHIFT_DONE, true},
      {AFE_HAL_FS_STATE_DONE, 0, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.state * 10 + (c.flags ? 1 : 0));
    g_fs_data.fsState = c.state;
    FrameRecord rec;
    rec.image.assign(rec.image.size(), 5);
    rec.noise.assign(rec.noise.size(), 5);
    rec.f.flags = c.flags;
    afe_hal_dev_invert_frame(&rec.f);
    EXPECT_EQ(rec.at(20, 3), -6);
    EXPECT_EQ(rec.at(21, 0), c.survey ? -6 : 5);
    EXPECT_EQ(rec.at(29, 39), c.survey ? -6 : 5);
    EXPECT_EQ(rec.at(30, 0), 5);
    EXPECT_EQ(rec.noise[0], c.survey ? 5 : -6);
  }
}

TEST_F(PostprocessTest, WithoutNoiseRowsOnlyTheImageIsComplemented) {
  FrameRecord rec;
  rec.image.assign(rec.image.size(), 7);
  rec.f.pNoise = nullptr;
  afe_hal_dev_invert_frame(&rec.f);
  EXPECT_EQ(rec.at(3, 3), -8);
  // A unit count of zero also has to skip the noise rows, even though this record has a valid
  // buffer.
  cap_.numNoiseUnit = 0;
  FrameRecord rec2;
  rec2.noise.assign(rec2.noise.size(), 7);
  afe_hal_dev_invert_frame(&rec2.f);
  EXPECT_EQ(rec2.noise[0], 7);
}

TEST_F(PostprocessTest, RowTenColumnsZeroAndOneBecomeTheRoundedMeanOfTheirNeighbours) {
  const struct {
    int16_t above, below, out;
  } cases[] = {{100, 103, 102}, {-100, -102, -100}, {100, 100, 100}, {0, 1, 1}, {-1, -2, -1}, {-32768, 32767, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.above);
    FrameRecord rec;
    for (int col = 0; col < 2; ++col) {
      rec.image[static_cast<size_t>(9 * 40 + col)] = c.above;
      rec.image[static_cast<size_t>(11 * 40 + col)] = c.below;
    }
    afe_hal_dev_set_gains(&rec.f);
    EXPECT_EQ(rec.at(10, 0), c.out);
    EXPECT_EQ(rec.at(10, 1), c.out);
  }
}

TEST_F(PostprocessTest, CornerNodesCopyTheirRightNeighbour) {
  FrameRecord rec;
  // Each sample holds its own index, so neighbours differ and a copy shows: node (0, 0) goes from
  // 0 to 1 and node (20, 0) from 800 to 801.
  for (size_t i = 0; i < 21 * 40; ++i) rec.image[i] = static_cast<int16_t>(i);
  afe_hal_dev_set_gains(&rec.f);
  EXPECT_EQ(rec.at(0, 0), rec.at(0, 1));
  EXPECT_EQ(rec.at(20, 0), rec.at(20, 1));
  EXPECT_EQ(rec.at(10, 2), 10 * 40 + 2);  // nothing else moves
  EXPECT_EQ(rec.at(1, 0), 40);
}

}  // namespace
