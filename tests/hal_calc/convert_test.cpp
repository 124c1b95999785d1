// Mutual and noise-row conversion with the record in force: the drive checks, clamping and
// counting, truncation, and vtx_scale.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "calc_fixture.h"

namespace {

using calc_test::Frame;
using calc_test::kRawRow;
using calc_test::kRx;
using calc_test::kTx;
using calc_test::Records;

// Record in force with a drive of exactly d per row (vtx_alpha 0), y = 2/d (beta + x).
class Convert : public ::testing::Test {
 protected:
  // ImplausibleDriveIsRefusedAndChangesNothing also calls this directly between its cases, so
  // whatever a test alters in the drive, vtx_scale, raw or image has to be restored here.
  void SetUp() override {
    afe_hal_calc_param &p = r.current();
    p.alpha = 1.0f;
    p.vtx_alpha = 0.0f;
    // With vtx_alpha 0 the drive word drops out, d is 2 and 2/d is 1, so a node converts to its
    // own raw value as long as its beta is 0.
    for (int t = 0; t < kTx; ++t) p.vtx_beta[t] = 2.0f;
    // A successful conversion at a drive of 2 stores 0.5, so a remaining 0.25 shows that vtx_scale
    // was not written.
    p.vtx_scale = 0.25f;
    raw.assign(static_cast<size_t>(kTx * kRawRow), 0);
    // Columns stay below 100, so each value names its node, and the largest, 2039, is far from the
    // clamping limits. Word 40 keeps its 0.
    for (int t = 0; t < kTx; ++t)
      for (int c = 0; c < kRx; ++c) at(t, c) = static_cast<uint16_t>(100 * t + c);
    // 0x5A5A is 23130, above the 2039 that the default rows can give, so an untouched output is
    // recognisable.
    for (auto &v : fr.image) v = 0x5A5A;
  }
  uint16_t &at(int t, int c) { return raw[static_cast<size_t>(t * kRawRow + c)]; }
  uint32_t convert() { return afe_hal_calc_tx_data(raw.data(), &fr.f); }

  Records r;
  Frame fr;
  std::vector<uint16_t> raw;
};

TEST_F(Convert, DriveOfExactlyTwoInEveryRowIsConverted) {
  ASSERT_EQ(convert(), 0u);
  for (int t = 0; t < kTx; ++t)
    for (int c = 0; c < kRx; ++c) ASSERT_EQ(fr.image[t * kRx + c], 100 * t + c);
  // vtx_scale becomes the reciprocal of the mean drive: 1/2 here.
  EXPECT_EQ(r.current().vtx_scale, 0.5f);
  EXPECT_EQ(fr.f.flags, 0u);
}

TEST_F(Convert, ImplausibleDriveIsRefusedAndChangesNothing) {
  struct Case {
    const char *name;
    int row;
    float drive;
    float row19;
  };
  // 1.999 sits just under the minimum of 2. The 2.21 and 3.21 cases have the same step of 0.21
  // from row 19 at different levels, so the last-row limit is an absolute difference and not a
  // ratio.
  const Case cases[] = {
      {"row 0 at 1.999", 0, 1.999f, 2.0f},  {"row 10 at 1.999", 10, 1.999f, 2.0f},
      {"row 20 at 1.999", 20, 1.999f, 2.0f}, {"last row 0.21 above", 20, 2.21f, 2.0f},
      {"last row 0.21 above row 19 at 3", 20, 3.21f, 3.0f}, {"NaN drive", 7, std::nanf(""), 2.0f},
      {"infinite last row", 20, std::numeric_limits<float>::infinity(), 2.0f},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Row 19 is the reference for the last row's step. It is set first, and no case names row 19
    // as its bad row, so the next assignment cannot overwrite it.
    r.current().vtx_beta[19] = c.row19;
    r.current().vtx_beta[c.row] = c.drive;
    // The node lies in a row that comes before most of the bad ones. If rows were converted as
    // they were checked, over[4] would already be 1 when row 7, 10 or 20 failed; it must stay 0,
    // so all drives are checked before the first node is converted.
    at(3, 4) = 65535;  // would overflow
    EXPECT_EQ(convert(), 8u);
    EXPECT_EQ(r.current().vtx_scale, 0.25f);
    EXPECT_EQ(fr.image[0], 0x5A5A);
    EXPECT_EQ(fr.image[kTx * kRx - 1], 0x5A5A);
    EXPECT_EQ(fr.over[4], 0);
    EXPECT_EQ(fr.f.flags, 0u);
  }
}

TEST_F(Convert, StepsBelowTheLimitAndElsewherePass) {
  r.current().vtx_beta[20] = 2.19f;  // 0.19 above row 19
  // The step limit concerns row 20 against row 19 alone. Row 5 then has the factor 2/4, and its
  // raw 509 gives 254.5, which truncates to 254, as the integer division below does.
  r.current().vtx_beta[5] = 4.0f;    // a large step between other rows
  r.current().vtx_beta[19] = 2.0f;
  ASSERT_EQ(convert(), 0u);
  float sum = 0;
  // The comparison is for exact float equality, so the drives are added in row order and the mean
  // is taken before the reciprocal. The sum is about 44.19, giving a scale near 0.475.
  for (int t = 0; t < kTx; ++t) sum += r.current().vtx_beta[t];
  EXPECT_EQ(r.current().vtx_scale, 1.0f / (sum / 21.0f));
  // row 5 scaled by 2/4
  EXPECT_EQ(fr.image[5 * kRx + 9], (500 + 9) / 2);
}

TEST_F(Convert, SaturationIsClampedAndCountedPerRx) {
  // y = x + beta with beta per node.
  afe_hal_calc_param &p = r.current();
  struct Node {
    int t, c;
    uint16_t x;
    float beta;
    int16_t want;
    bool over, under;
  };
  // 32767.5 would truncate to a legal 32767 yet counts as an overflow, and -32768.5 likewise as an
  // underflow, so the limits are compared on the float value before truncation. Values exactly on
  // a limit do not count.
  const Node nodes[] = {
      {0, 0, 32767, 0.0f, 32767, false, false},      // exactly 32767.0
      {1, 0, 32767, 0.5f, 32767, true, false},       // 32767.5
      {2, 0, 65535, 0.0f, 32767, true, false},
      {3, 5, 0, -32768.0f, -32768, false, false},    // exactly -32768.0
      {4, 5, 0, -32768.5f, -32768, false, true},
      {5, 5, 0, -65536.0f, -32768, false, true},
      {6, 5, 10, -40000.0f, -32768, false, true},
      {7, 9, 3, -1.75f, 1, false, false},            // 1.25 truncates to 1
      {8, 9, 1, -2.75f, -1, false, false},           // -1.75 truncates toward zero
  };
  for (const Node &n : nodes) {
    at(n.t, n.c) = n.x;
    p.beta[n.t][n.c] = n.beta;
  }
  ASSERT_EQ(convert(), 0u);
  for (const Node &n : nodes) EXPECT_EQ(fr.image[n.t * kRx + n.c], n.want) << n.t << "," << n.c;
  // RX 0 goes over in rows 1 and 2 and RX 5 goes under in rows 4, 5 and 6. The counters are per
  // column, so rows add up within one entry.
  EXPECT_EQ(fr.over[0], 2);
  EXPECT_EQ(fr.under[0], 0);
  EXPECT_EQ(fr.under[5], 3);
  EXPECT_EQ(fr.over[5], 0);
  EXPECT_EQ(fr.over[9] + fr.under[9], 0);
  EXPECT_EQ(fr.f.flags, AFE_HAL_FRAME_FLAG_OVERFLOW | AFE_HAL_FRAME_FLAG_UNDERFLOW);
}

TEST_F(Convert, CountersAddToWhatTheFrameHoldsAndFlagsKeepOtherBits) {
  // Even row 0 gives 40000 + 12, above 32767, so each of the 21 rows adds one to the counter.
  for (int t = 0; t < kTx; ++t) r.current().beta[t][12] = 40000.0f;  // RX 12 high in every row
  // The caller has to clear the counters for a new frame, because conversion adds to them: 1 + 21
  // = 22.
  fr.over[12] = 1;
  // This bit belongs to another part of the frame handling; conversion must OR its own bits in and
  // not assign the field.
  fr.f.flags = AFE_HAL_FRAME_FLAG_OP_PT_SWITCH;
  ASSERT_EQ(convert(), 0u);
  EXPECT_EQ(fr.over[12], 22);
  EXPECT_EQ(fr.f.flags, AFE_HAL_FRAME_FLAG_OP_PT_SWITCH | AFE_HAL_FRAME_FLAG_OVERFLOW);
  int others = 0;
  for (int c = 0; c < kRx; ++c)
    if (c != 12) others += fr.over[c] + fr.under[c];
  EXPECT_EQ(others, 0);
}

TEST_F(Convert, DriveScalesEachRowAndTheDriveSampleIsWordForty) {
  afe_hal_calc_param &p = r.current();
  p.vtx_alpha = 0.001f;
  for (int t = 0; t < kTx; ++t) {
    // d = 1 + 0.001 x 3000 = 4. The loop writes word 40, just past the 40 samples, so the node
    // values from SetUp stay as they were.
    p.vtx_beta[t] = 1.0f;
    at(t, 40) = static_cast<uint16_t>(3000);  // d = 4
  }
  // Row 20 may differ from row 19 by this much; a step of 0.21 would have the whole frame refused.
  at(20, 40) = 3100;  // d = 4.1: step 0.1
  ASSERT_EQ(convert(), 0u);
  EXPECT_EQ(fr.image[0 * kRx + 39], 19);              // 2/4 x 39 = 19.5
  // 2/4.1 x 2010 is about 980.5 and truncates to 980. The expected value multiplies by a
  // reciprocal, in single precision, before the truncating cast.
  EXPECT_EQ(fr.image[20 * kRx + 10], static_cast<int16_t>(2.0f * (1.0f / (1.0f + 0.001f * 3100.0f)) * 2010.0f));
}

TEST_F(Convert, MissingRecordOrBuffersAreRefused) {
  EXPECT_EQ(afe_hal_calc_tx_data(nullptr, &fr.f), 1u);
  EXPECT_EQ(afe_hal_calc_tx_data(raw.data(), nullptr), 1u);
  // A frame without an image is refused just like a null frame, with status 1 as opposed to the 8
  // of an implausible drive.
  fr.f.pImage = nullptr;
  EXPECT_EQ(convert(), 1u);
  // The image is put back first, so the next refusal can come only from the missing record.
  fr.f.pImage = fr.image;
  g_current_calc_param = nullptr;
  EXPECT_EQ(convert(), 1u);
}

TEST_F(Convert, NoiseRowsUseVtxScaleAndClampWithoutCounting) {
  afe_hal_calc_param &p = r.current();
  // Noise rows take their factor from vtx_scale, not from a drive of their own: 2 x 0.5 x alpha 1
  // = 1. In normal use the mutual rows must therefore be converted first, since that is what
  // updates vtx_scale.
  p.vtx_scale = 0.5f;
  p.noise_beta = -100.0f;
  // Samples left at 100 become 100 - 100 = 0.
  std::vector<uint16_t> rows(3 * kRawRow, 100);
  rows[0] = 0;                       // -100
  rows[1] = 40000;                   // 39,900 clamps
  rows[kRawRow + 2] = 133;           // 33
  rows[2 * kRawRow + 39] = 65535;
  rows[40] = 9999;                   // the drive word is not a sample
  // One row more than is converted, so that a write past the requested three rows shows up.
  int16_t out[4 * kRx];
  for (auto &v : out) v = 0x1111;
  p.noise_beta = -100.0f;
  afe_hal_calc_noise_sens_data(rows.data(), out, 3);
  EXPECT_EQ(out[0], -100);
  EXPECT_EQ(out[1], 32767);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(out[kRx + 2], 33);
  EXPECT_EQ(out[kRx + 0], 0);  // second row starts at word 41
  EXPECT_EQ(out[2 * kRx + 39], 32767);
  EXPECT_EQ(out[3 * kRx], 0x1111);
  // The factor is now -2: raw 40000 gives -79,800 and clamps low, while raw 0 gives -2 x -100 =
  // 200.
  p.vtx_scale = -1.0f;  // negative scale, low side
  afe_hal_calc_noise_sens_data(rows.data(), out, 1);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[0], 200);
  for (auto &v : out) v = 0x1111;
  afe_hal_calc_noise_sens_data(rows.data(), out, 0);
  EXPECT_EQ(out[0], 0x1111);
}

TEST_F(Convert, NoiseRowsNeverConvertANaN) {
  // A NaN fails both limit comparisons, so clamping alone would let it reach the integer cast,
  // which is undefined in C++. The result has to be 0 instead.
  r.current().vtx_scale = std::nanf("");
  std::vector<uint16_t> rows(kRawRow, 5);
  int16_t out[kRx];
  afe_hal_calc_noise_sens_data(rows.data(), out, 1);
  for (int c = 0; c < kRx; ++c) EXPECT_EQ(out[c], 0);
}

TEST_F(Convert, SeparateDriveArrayGivesReciprocalsAndTheScale) {
  // With all drive samples 0, d is just vtx_beta: 2.00 for row 0 up to 2.20 for row 20, with a
  // step of 0.01 into the last row.
  uint16_t vtx[21] = {};
  float recip[21];
  afe_hal_calc_param &p = r.current();
  for (int t = 0; t < kTx; ++t) p.vtx_beta[t] = 2.0f + 0.01f * static_cast<float>(t);
  ASSERT_EQ(afe_hal_calc_vtx(vtx, recip), 0u);
  EXPECT_EQ(recip[20], 1.0f / (2.0f + 0.01f * 20.0f));
  EXPECT_NE(p.vtx_scale, 0.25f);
  // Putting the old value back makes it visible that the refused call below leaves vtx_scale
  // alone.
  p.vtx_scale = 0.25f;
  p.vtx_beta[4] = 1.5f;
  EXPECT_EQ(afe_hal_calc_vtx(vtx, recip), 8u);
  EXPECT_EQ(p.vtx_scale, 0.25f);
}

}  // namespace
