/* Memory blocks, ring descriptors and the image operations. */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "MMMalloc.h"
#include "vexa_image_utils.h"
#include "vexa_memory_utils.h"

namespace {

// Each size is rounded up to a multiple of 8 and written back to its request, so 10, 8 and 1
// become 16, 8 and 8, and a single allocation of 32 bytes holds them all. The destinations follow
// each other in request order at offsets 0, 16 and 24. Since the first one is the start of the
// block, freeing it releases all three; b and c must not be freed on their own.
TEST(AllocConsecutiveMemoryBlock, RoundsSizesAndCarvesOneBlock) {
  void *a = nullptr, *b = nullptr, *c = nullptr;
  vexa_mem_block_request req[] = {{&a, 10}, {&b, 8}, {&c, 1}};
  uint8_t *block = static_cast<uint8_t *>(AllocConsecutiveMemoryBlock(req, 3));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(mm_host_last_malloc_size(), 32u);
  EXPECT_EQ(req[0].size, 16u);
  EXPECT_EQ(req[1].size, 8u);
  EXPECT_EQ(req[2].size, 8u);
  EXPECT_EQ(a, block);
  EXPECT_EQ(b, block + 16);
  EXPECT_EQ(c, block + 24);
  MM_FREE(a);
}

// The destinations start at a non-null marker, so a null afterwards proves that the failed call
// wrote them.
TEST(AllocConsecutiveMemoryBlock, FailureClearsEveryDestination) {
  int marker = 0;
  void *a = &marker, *b = &marker;
  vexa_mem_block_request req[] = {{&a, 4}, {&b, 4}};
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(AllocConsecutiveMemoryBlock(req, 2), nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);

  /* Sizes whose sum leaves 32 bits are refused without an allocation. */
  a = b = &marker;
  // Both sizes are multiples of 8 already, so only their sum overflows: 0xFFFFFFF0 + 0x20 =
  // 0x100000010, which cut to 32 bits would ask for just 16 bytes.
  vexa_mem_block_request huge[] = {{&a, 0xFFFFFFF0u}, {&b, 0x20u}};
  EXPECT_EQ(AllocConsecutiveMemoryBlock(huge, 2), nullptr);
  EXPECT_EQ(a, nullptr);
  EXPECT_EQ(b, nullptr);
  // Here the rounding itself overflows: 0xFFFFFFFD rounded up to a multiple of 8 is 0x100000000,
  // which would become 0.
  vexa_mem_block_request wraps[] = {{&a, 0xFFFFFFFDu}};
  EXPECT_EQ(AllocConsecutiveMemoryBlock(wraps, 1), nullptr);
  EXPECT_EQ(AllocConsecutiveMemoryBlock(req, 0), nullptr);
}

TEST(CircularBufferDescriptor, AppendWrapsAndTracksTheOldest) {
  CircularBufferDescriptor d;
  CircularBufferDescriptorInit(&d, 3);
  EXPECT_EQ(d.oldest, -1);
  const int32_t want[] = {0, 1, 2, 0};
  // The fourth append on a ring of 3 reuses slot 0, so the oldest entry moves on to slot 1 and the
  // count stays at 3.
  for (int32_t w : want) EXPECT_EQ(CircularBufferDescriptorUpdate_AppendOne(&d), w);
  EXPECT_EQ(d.oldest, 1);
  EXPECT_EQ(d.next, 1);
  EXPECT_EQ(d.count, 3);
  // n counts back from 1, the latest: slot 0, then 2, then 1. An n of 0 or beyond the count gives
  // the oldest slot, here 1.
  const struct { int32_t n, index; } nth[] = {{1, 0}, {2, 2}, {3, 1}, {5, 1}, {0, 1}};
  for (const auto &q : nth) {
    EXPECT_EQ(CircularBuffer_GetNthLatestElementIndex(&d, q.n), q.index) << q.n;
  }
}

TEST(CircularBufferDescriptor, RemoveLatest) {
  CircularBufferDescriptor d;
  CircularBufferDescriptorInit(&d, 3);
  CircularBufferDescriptorUpdate_AppendOne(&d);
  CircularBufferDescriptorUpdate_AppendOne(&d);
  // Removing everything brings back the state after init, with oldest at -1 instead of a stale
  // slot.
  CircularBufferDescriptorUpdate_RemoveNLatest(&d, 2);
  EXPECT_EQ(d.oldest, -1);
  EXPECT_EQ(d.next, 0);
  EXPECT_EQ(d.count, 0);

  CircularBufferDescriptorInit(&d, 4);
  for (int i = 0; i < 3; ++i) CircularBufferDescriptorUpdate_AppendOne(&d);
  CircularBufferDescriptorUpdate_RemoveNLatest(&d, 1);
  EXPECT_EQ(d.next, 2);
  EXPECT_EQ(d.count, 2);
  EXPECT_EQ(d.oldest, 0);

  /* Removing across the wrap point steps back over the end. */
  CircularBufferDescriptorInit(&d, 3);
  // Four appends leave next at 1 and the slots 1, 2, 0 from oldest to latest. Dropping two takes
  // away 0 and 2, so next becomes 1 - 2 + 3 = 2 and only slot 1 remains.
  for (int i = 0; i < 4; ++i) CircularBufferDescriptorUpdate_AppendOne(&d);
  CircularBufferDescriptorUpdate_RemoveNLatest(&d, 2);
  EXPECT_EQ(d.next, 2);
  EXPECT_EQ(d.count, 1);
}

// One sample through image_shift. The count is the low 7 bits of shift taken as signed, and a
// negative count reverses the direction given by left. The rounding depends on the route: a plain
// right shift goes toward zero (-3 by 1 gives -1), while a left shift by a negative count is
// arithmetic and rounds down (-3 gives -2). Counts wider than the sample leave 0, or -1 for a
// negative sample on the arithmetic route.
struct ShiftCase {
  int16_t in;
  uint8_t left;
  int32_t shift;
  uint8_t negate;
  int16_t out;
};

TEST(ImageShift, DirectionsSignsAndCounts) {
  const ShiftCase cases[] = {
      {-3, 0, 1, 0, -1},        {-3, 1, 1, 0, -6},     {3, 0, 1, 1, -1},
      {-3, 1, -1, 0, -2},       {-3, 0, -1, 0, -6},    {100, 1, 0, 0, 100},
      {-5, 1, 0x7F, 0, -3},     /* 0x7F is -1: arithmetic right by 1 */
      {-5, 0, 0x7F, 0, -10},    {7, 1, 0x80 | 2, 0, 28}, /* only the low 7 bits count */
      {-1, 1, -40, 0, -1},      {1, 1, 40, 0, 0},      {-9, 0, 40, 0, 0},
      {0x4000, 1, 1, 0, (int16_t)0x8000},
  };
  for (const ShiftCase &c : cases) {
    int16_t out = 0;
    image_shift(&out, &c.in, 1, c.left, c.shift, c.negate);
    EXPECT_EQ(out, c.out) << c.in << " left " << (int)c.left << " by " << c.shift;
  }
  /* In place over a run; the count is 16-bit. */
  std::vector<int16_t> run(5, 100);
  image_shift(run.data(), run.data(), 5, 1, 1, 0);
  EXPECT_EQ(run, std::vector<int16_t>(5, 200));
  image_shift(run.data(), run.data(), 0, 1, 1, 0);
  EXPECT_EQ(run[0], 200);
}

TEST(ImageArithmetic, MultiplyManipulateThresholdAndShiftAdd) {
  const int16_t src[] = {3, -7, 100};
  int16_t dst[3];
  const struct { int16_t factor; int16_t out[3]; } mult[] = {
      {-4, {-12, 28, -400}}, {3, {9, -21, 300}}, {0, {0, 0, 0}}, {1, {3, -7, 100}},
      {-1, {-3, 7, -100}},
  };
  for (const auto &m : mult) {
    image_multiply(dst, src, 3, m.factor);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(dst[k], m.out[k]) << "factor " << m.factor;
  }

  int16_t acc[] = {10, 10, 10};
  image_manipulate(acc, src, 3, 1, 0, 1); /* += src / 2 toward zero */
  EXPECT_EQ(acc[0], 11);
  EXPECT_EQ(acc[1], 7);
  EXPECT_EQ(acc[2], 60);
  // Works on the results of the call above: 11 - 6 = 5, 7 + 14 = 21 and 60 - 200 = -140.
  image_manipulate(acc, src, 3, 0, 1, 1); /* -= src * 2 */
  EXPECT_EQ(acc[0], 5);
  EXPECT_EQ(acc[1], 21);
  EXPECT_EQ(acc[2], -140);

  // Samples outside -7..50 become 0; the lower limit itself is kept.
  image_thd(dst, src, 3, -7, 50);
  EXPECT_EQ(dst[0], 3);
  EXPECT_EQ(dst[1], -7);
  EXPECT_EQ(dst[2], 0);

  int16_t base[] = {8, -9, 40};
  int16_t sum[] = {1, 1, 1};
  // Changes both arrays: a base sample below 20 is cut to a quarter, and that new value is added
  // to sum, so 1 + 2 = 3 and 1 - 2 = -1.
  image_subtract_shift_add(sum, base, 3, 1, 20);
  EXPECT_EQ(base[0], 2);   /* 8 >> 2 */
  EXPECT_EQ(base[1], -2);  /* toward zero */
  EXPECT_EQ(base[2], 40);  /* not below the threshold */
  EXPECT_EQ(sum[0], 3);
  EXPECT_EQ(sum[1], -1);
  EXPECT_EQ(sum[2], 1);

  const int16_t a[] = {30000, -5}, b[] = {10000, 5};
  int16_t r[2];
  image_add(r, a, b, 2);
  // The sum wraps instead of saturating: 40000 is stored as -25536.
  EXPECT_EQ(r[0], (int16_t)40000);
  EXPECT_EQ(r[1], 0);
  image_subtract(r, a, b, 2);
  EXPECT_EQ(r[0], 20000);
  EXPECT_EQ(r[1], -10);
  Sub_c(r, a, 5, 2);
  EXPECT_EQ(r[1], -10);
}

TEST(ImageStatistics, SumsAveragesAndVariances) {
  const int16_t img[] = {1, 2, 3, 4, -10};
  EXPECT_EQ(image_avg(img, 5), 0);
  EXPECT_EQ(image_avg(img, 4), 2);
  EXPECT_EQ(image_avg(img, 0), 0);
  EXPECT_EQ(Sum(img, 5), (uint32_t)0);
  EXPECT_EQ(Sum(img, 4), 10u);
  // The sum is unsigned, so a negative total comes back modulo 2^32.
  EXPECT_EQ(Sum(img + 4, 1), (uint32_t)-10);
  /* deviations from 2: 1, 0, 1, 4 -> 1 + 0 + 1 + 4 = 6 */
  EXPECT_EQ(image_std(img, 2, 4, 0), 6 / 4);
  // The last argument picks the divisor n - 1 instead of n. With one sample that divisor is 0, and
  // the result is 0 without a division.
  EXPECT_EQ(image_std(img, 2, 4, 1), 6 / 3);
  EXPECT_EQ(image_std(img, 2, 1, 1), 0) << "no divisor";
  EXPECT_EQ(image_std(img, 2, 0, 0), 0);
  const int16_t flat[] = {5, 7, 9};
  EXPECT_EQ(STDCalculation(flat, 3), 4u); /* (4 + 0 + 4) / 2 */
  EXPECT_EQ(STDCalculation(flat, 1), 0u);
  EXPECT_EQ(STDCalculation(flat, 0), 0u);
  const int16_t t[] = {50, -50, 10, 100, -100};
  // Adds the magnitudes of samples at or beyond either limit; both 50 and -50 count, 10 does not.
  EXPECT_EQ(Sum_image_thd(t, 50, -50, 5), (uint16_t)(50 + 100 + 50 + 100));
}

TEST(ImageExtremes, MaxMinAndIndices) {
  const int16_t img[] = {2, 5, 5, -1, -1};
  int16_t mx = 0, mn = 0;
  uint16_t ix = 9, in = 9;
  // On ties the first position wins: 5 stands at 1 and 2, -1 at 3 and 4.
  EXPECT_EQ(Find_Max_Min(img, 5, &mx, &mn, &ix, &in), 5);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(mn, -1);
  EXPECT_EQ(ix, 1);
  EXPECT_EQ(in, 3);
  EXPECT_EQ(Find_Max_Min(img + 3, 0, nullptr, &mn, nullptr, &in), -1);
  EXPECT_EQ(in, 0);
  Find_MAX_MIN(img, 5, &mx, &mn);
  EXPECT_EQ(mx, 5);
  EXPECT_EQ(mn, -1);
  // With a count of 0 the first sample still supplies both results, so the buffer must hold at
  // least one.
  Find_MAX_MIN(img, 0, &mx, &mn);
  EXPECT_EQ(mx, 2);
  EXPECT_EQ(mn, 2);
  EXPECT_EQ(Find_Max(img, 5), 5);
  EXPECT_EQ(Find_Max(img + 3, 1), -1);
  EXPECT_EQ(Find_Min(img, 5), -1);
  EXPECT_EQ(Find_Min(img, 0), 2);
  const uint32_t big[] = {7, 0xF0000000u, 3};
  // The comparison is unsigned; as a signed value 0xF0000000 would be negative and lose to 7.
  EXPECT_EQ(Find_Max_Long(big, 3), 0xF0000000u);
  EXPECT_EQ(Find_Max_Long(big, 0), 0u);
}

TEST(ImageMedians, LowerMedianOfRunsRowsAndColumns) {
  const struct { std::vector<int16_t> run; int16_t median; } cases[] = {
      {{5, 1, 4, 2}, 2}, {{3, 1, 2}, 2}, {{7}, 7}, {{9, 9}, 9}, {{-1, 8}, -1},
      {{10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 5}, {{4, 4, 1, 4, 4, 1, 1}, 4},
  };
  // The median is the sorted element at (n - 1) / 2, never a mean of two: 5, 1, 4, 2 sorts to 1,
  // 2, 4, 5 and gives 2.
  for (const auto &c : cases) {
    std::vector<int16_t> copy = c.run;
    EXPECT_EQ(median_quickselect(c.run.data(), (uint16_t)c.run.size()), c.median);
    EXPECT_EQ(median_quickselect_v2(c.run.data(), (uint16_t)c.run.size()), c.median);
    EXPECT_EQ(copy, c.run) << "the source stays as it was";
  }
  std::vector<int16_t> arr = {9, 3, 7, 1, 5};
  // k counts from 0 in ascending order, so 0 asks for the smallest and 4 for the largest of five.
  EXPECT_EQ(quickselect(arr.data(), 5, 0), 1);
  EXPECT_EQ(quickselect(arr.data(), 5, 4), 9);
  EXPECT_EQ(quickselect(arr.data(), 5, 9), 9) << "k beyond the run";
  EXPECT_EQ(quickselect(arr.data(), 0, 0), 0);

  /* A run longer than the fixed work copy: v2 takes its first samples only. */
  std::vector<int16_t> longRun(VEXA_MEDIAN_V2_MAX + 10, 1);
  for (size_t i = VEXA_MEDIAN_V2_MAX; i < longRun.size(); ++i) longRun[i] = 1000;
  EXPECT_EQ(median_quickselect_v2(longRun.data(), (uint16_t)longRun.size()), 1);
  std::vector<int16_t> wide(6000);
  // The values run from 6000 down to 1; sorted, index 5999 / 2 = 2999 holds 3000.
  for (size_t i = 0; i < wide.size(); ++i) wide[i] = (int16_t)(wide.size() - i);
  EXPECT_EQ(median_quickselect(wide.data(), (uint16_t)wide.size()), 3000);

  /* 2 x 3 image */
  const int16_t img[] = {3, 1, 2, 10, -4, 6};
  int16_t rows[2], cols[3];
  median_row(img, rows, 2, 3);
  EXPECT_EQ(rows[0], 2);
  EXPECT_EQ(rows[1], 6);
  // Each column has two samples, so its lower median is the smaller one.
  median_col(img, cols, 2, 3);
  EXPECT_EQ(cols[0], 3);
  EXPECT_EQ(cols[1], -4);
  EXPECT_EQ(cols[2], 2);
}

TEST(ImageLayout, TransposeMatrixAndThresholds) {
  const int16_t img[] = {1, 2, 3, 4, 5, 6}; /* 2 rows x 3 cols */
  int16_t t[6];
  transpose(t, img, 2, 3);
  const int16_t want[] = {1, 4, 2, 5, 3, 6};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(t[k], want[k]);

  /* m is n x cols (2 x 2), v has n = 2 entries; rows rotate through v. */
  const int16_t m[] = {1, 2, 3, 4};
  const int16_t v[] = {10, 20};
  int32_t out[4];
  // Output row r starts reading v at entry r and wraps around, and the last argument shifts each
  // sum right: out[2] is (20 + 30) >> 1 = 25.
  Matrix_Multiplication(out, m, v, 2, 2, 1);
  EXPECT_EQ(out[0], (1 * 10 + 3 * 20) >> 1);
  EXPECT_EQ(out[1], (2 * 10 + 4 * 20) >> 1);
  EXPECT_EQ(out[2], (1 * 20 + 3 * 10) >> 1);
  EXPECT_EQ(out[3], (2 * 20 + 4 * 10) >> 1);

  const int16_t s[] = {5, 99, 50, 99, -5, 99};
  int16_t d[] = {7, 7, 7, 7, 7, 7};
  // Reads the three samples 5, 50 and -5 at stride 2. The low variant zeroes those below 10 and
  // the high variant those above, yet both return how many lie above, here 1.
  EXPECT_EQ(dsp_threshold_low(d, s, 10, 3, 2), 1);
  EXPECT_EQ(d[0], 0);
  EXPECT_EQ(d[2], 50);
  EXPECT_EQ(d[4], 0);
  EXPECT_EQ(d[1], 7) << "samples between the strided ones are left alone";
  EXPECT_EQ(dsp_threshold_high(d, s, 10, 3, 2), 1);
  EXPECT_EQ(d[0], 5);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[4], -5);
  EXPECT_EQ(dsp_threshold_low(d, s, 60, 3, 2), 0);

  // Flag 1 counts samples strictly below 50 (5 and -5), flag 0 those strictly above (the three
  // 99s); 50 itself is in neither.
  EXPECT_EQ(ComparePixelsWithThd(s, 6, 50, 1), 2);
  EXPECT_EQ(ComparePixelsWithThd(s, 6, 50, 0), 3);
}

}  // namespace
