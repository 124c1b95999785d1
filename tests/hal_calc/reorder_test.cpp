// Image reordering in place: remap (flip rows, columns or both) and rotate (transpose either
// way or reverse).
#include <gtest/gtest.h>

#include <vector>

#include "afe_hal_calc_bu21150.h"

namespace {

constexpr int kTx = 21, kRx = 40;

// Columns stay below 100, so a value tells where it came from: 1203 is row 12, column 3. The
// largest, 2039, fits an int16_t.
int16_t tag(int t, int r) { return static_cast<int16_t>(t * 100 + r); }

std::vector<int16_t> image() {
  std::vector<int16_t> v(kTx * kRx);
  for (int t = 0; t < kTx; ++t)
    for (int r = 0; r < kRx; ++r) v[static_cast<size_t>(t * kRx + r)] = tag(t, r);
  return v;
}

TEST(CalcReorder, RemapModes) {
  for (uint32_t mode = 0; mode <= 4; ++mode) {
    SCOPED_TRACE(mode);
    // Remapping works in place, so each mode needs a fresh image.
    std::vector<int16_t> v = image();
    afe_hal_remap_frame(mode, v.data());
    for (int t = 0; t < kTx; ++t)
      for (int r = 0; r < kRx; ++r) {
        // st and sr give the source of the value now at (t, r). In mode 3 position (0, 0) must
        // hold tag(20, 39) = 2039; modes 0 and 4 leave the image as it is.
        const int st = (mode == 1 || mode == 3) ? kTx - 1 - t : t;
        const int sr = (mode == 2 || mode == 3) ? kRx - 1 - r : r;
        ASSERT_EQ(v[static_cast<size_t>(t * kRx + r)], tag(st, sr)) << t << "," << r;
      }
  }
}

TEST(CalcReorder, RotateModes) {
  const std::vector<int16_t> in = image();
  std::vector<int16_t> v = in;
  // The 840 values stay in the same buffer but the row stride changes from 40 to 21, so readers
  // must index accordingly: in[0][0] moves to 39 x 21 = 819.
  afe_hal_rotate_frame(1, v.data());  // 40 rows of 21: out[39 - r][t] = in[t][r]
  for (int t = 0; t < kTx; ++t)
    for (int r = 0; r < kRx; ++r) ASSERT_EQ(v[static_cast<size_t>((kRx - 1 - r) * kTx + t)], tag(t, r));
  v = in;
  afe_hal_rotate_frame(2, v.data());
  // Reversing the whole buffer turns the image by half a turn and keeps the stride of 40.
  for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], in[v.size() - 1 - i]);
  v = in;
  // The transpose in the other direction: in[0][0] lands at index 20, the end of the first 21-wide
  // row.
  afe_hal_rotate_frame(3, v.data());  // out[r][20 - t] = in[t][r]
  for (int t = 0; t < kTx; ++t)
    for (int r = 0; r < kRx; ++r) ASSERT_EQ(v[static_cast<size_t>(r * kTx + (kTx - 1 - t))], tag(t, r));
  for (uint32_t mode : {0u, 4u, 99u}) {
    v = in;
    afe_hal_rotate_frame(mode, v.data());
    EXPECT_EQ(v, in);
  }
}

}  // namespace
