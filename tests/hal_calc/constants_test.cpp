// Conversion constants from the register image: terms, mutual and noise constants, self
// constants, and the refusal of zero divisors.
#include <gtest/gtest.h>

#include <cmath>

#include "calc_fixture.h"
#include "log_capture.h"

namespace {

using calc_test::Records;

// Six-bit fields two per register, with the unused top bits of each byte set.
void put_fields(Records &r, uint32_t first, int count, int (*value)(int)) {
  // Even indices go in the low byte and odd ones in the high byte. With value(j) = j, the pair 2
  // and 3 becomes 0xC3C2 at first + 2. An odd count leaves 0xC0 in the last high byte. Code that
  // forgets to mask to six bits reads values 192 too large.
  for (int j = 0; j < count; j += 2) {
    const int lo = value(j) | 0xC0, hi = (j + 1 < count ? value(j + 1) : 0) | 0xC0;
    r.set_reg(first + 2u * static_cast<uint32_t>(j / 2), static_cast<uint16_t>((hi << 8) | lo));
  }
}

TEST(CalcConstants, TermsComeFromThePackedFields) {
  Records r;
  put_fields(r, 0x312, 40, [](int j) { return j; });
  // Values run from 63 down to 42, so they fit six bits and differ from the receive fields, which
  // would expose a mix-up between the two tables.
  put_fields(r, 0x33E, 22, [](int t) { return 63 - t; });
  r.set_reg(0x33C, 0x1234);
  EXPECT_EQ(afe_hal_calc_init(), 0u);
  for (int j = 0; j < 40; ++j) EXPECT_EQ(r.request().rx_term[j], 150.0f * static_cast<float>(j)) << j;
  for (int t = 0; t < 21; ++t) EXPECT_EQ(r.request().tx_term[t], 210.0f * static_cast<float>(63 - t)) << t;
  // 0x1234 is 4660, giving 699,000; this register is not cut to six bits like the packed fields.
  EXPECT_EQ(r.request().vtx_term, 150.0f * 0x1234);
  // The record in force is not touched.
  EXPECT_EQ(r.current().rx_term[39], 0.0f);
}

class MutualConstants : public ::testing::Test {
 protected:
  // Leaves receive terms of 150 * j, transmit terms of 210 * (t + 1) and a vtx term of 1050 in the
  // request record, ready for the alpha and beta calls in each test.
  void SetUp() override {
    r.set_reg(0x3BE, 0xFFF1);  // k = 1: range 8,800
    r.set_reg(0x3DC, 0xFFE1);  // e_s = 1
    r.set_reg(0x3DE, 0xE2E3);  // e = 3, t5 = 1, e_self = 2
    put_fields(r, 0x312, 40, [](int j) { return j; });
    put_fields(r, 0x33E, 22, [](int t) { return t + 1; });
    r.set_reg(0x33C, 7);
    r.set_reg(0x3C0, 66 << 4);  // self divisor n = 66
    afe_hal_calc_init();
    r.request().window_sum = 1000;
  }
  Records r;
};

TEST_F(MutualConstants, GainAndOffsetFollowRangeWindowAndExponents) {
  ASSERT_EQ(afe_hal_calc_alpha_beta_tx(), 0u);
  const afe_hal_calc_param &p = r.request();
  // q is about 0.0129. The exponent e = 3 scales it by 8 to an alpha near 0.1032, and e_s = 1
  // scales it by 2 to a noise offset near -0.0258.
  const double q = 8800.0 * 1.5 / 1023.0 / 1000.0;  // two taps per pulse: divisor 1 x sum
  const double g = q * 8, s = q * 2;
  EXPECT_NEAR(p.alpha, g, g * 1e-6);
  EXPECT_EQ(p.vtx_alpha, p.alpha / 2000.0f);
  EXPECT_NEAR(p.noise_beta, -s, s * 1e-6);
  // These comparisons are exact, so the expected values add the two terms first and the noise
  // offset last, in float; another order could round differently. For t = 0 and j = 0 the result
  // is about 209.974.
  for (int t = 0; t < 21; ++t) {
    for (int j = 0; j < 40; ++j)
      EXPECT_EQ(p.beta[t][j], (210.0f * static_cast<float>(t + 1) + 150.0f * static_cast<float>(j)) + p.noise_beta);
    EXPECT_EQ(p.vtx_beta[t], ((210.0f * static_cast<float>(t + 1) + 1050.0f) + p.noise_beta) / 2000.0f);
  }
}

TEST_F(MutualConstants, OneTapPerPulseDoublesTheDivisor) {
  ASSERT_EQ(afe_hal_calc_alpha_beta_tx(), 0u);
  const float two_taps = r.request().alpha;
  // Differs from the SetUp value in bit 5 alone, so the halved alpha, about 0.0516, comes from t5.
  r.set_reg(0x3DE, 0xE2C3);  // t5 = 0
  ASSERT_EQ(afe_hal_calc_alpha_beta_tx(), 0u);
  EXPECT_NEAR(r.request().alpha, two_taps / 2, two_taps * 1e-6);
}

// The window sum stays 1000 in the record while the arguments differ widely, so equal alphas show
// that the argument has no effect.
TEST_F(MutualConstants, TheArgumentIsNotReadTheRecordsWindowSumIs) {
  ASSERT_EQ(afe_hal_calc_alpha_beta(1), 0u);
  const float with_record_sum = r.request().alpha;
  ASSERT_EQ(afe_hal_calc_alpha_beta(123456), 0u);
  EXPECT_EQ(r.request().alpha, with_record_sum);
}

TEST_F(MutualConstants, ZeroWindowSumRefusesTheMutualConstants) {
  ts_test::LogCapture log;
  r.request().window_sum = 0;
  // Distinct markers in three places, including the last beta element, show that a refused
  // calculation writes none of them.
  r.request().alpha = 7.0f;
  r.request().vtx_beta[3] = 2.5f;
  r.request().beta[20][39] = -1.0f;
  // A return of 1 does not mean that nothing changed: the self half has a valid divisor of 66 here
  // and is still updated.
  EXPECT_EQ(afe_hal_calc_alpha_beta(0), 1u);
  EXPECT_EQ(r.request().alpha, 7.0f);
  EXPECT_EQ(r.request().vtx_beta[3], 2.5f);
  EXPECT_EQ(r.request().beta[20][39], -1.0f);
  EXPECT_TRUE(std::isfinite(r.request().self_alpha));
  EXPECT_NE(r.request().self_alpha, 0.0f);  // the self constants still follow
  EXPECT_EQ(log.level_of("[ZizozURO] window sum 0: mutual constants not changed"), 3);
}

TEST(CalcConstants, SelfConstantsFollowRangeDivisorsAndSelectorGain) {
  Records r;
  r.set_reg(0x024, 0x0C02);  // selector 4: gain 4.0
  r.set_reg(0x204, 0x8917);  // m = 9
  r.set_reg(0x3C0, 0xC422);  // k_s = 2, n = 66
  r.set_reg(0x3C2, 5);
  r.set_reg(0x3DE, 0xE2E3);  // e_self = 2
  put_fields(r, 0x09A, 40, [](int i) { return i % 7; });
  ASSERT_EQ(afe_hal_calc_alpha_beta_self(), 0u);
  // The factor 3 goes with k_s = 2, the first 4 is 2 to the power e_self, 10 is m + 1, and the
  // last 4 is the selector gain. The result is about -0.01275.
  const double alpha = -1.5 * 4400 * 3 * 4 / 1023.0 / 66 / 10 / static_cast<double>(2.3f) / 4;
  EXPECT_NEAR(r.request().self_alpha, alpha, std::fabs(alpha) * 1e-6);
  // b0 is about 9909.68. A field of 0 adds 3 * 350, giving about 1191.27 after both divisions; a
  // field of 6 adds 3 * 650, giving about 1289.10.
  const float b0 = 13200.0f * 0.50048876f * 1.5f;
  for (int i = 0; i < 40; ++i)
    EXPECT_NEAR(r.request().self_beta[i], (b0 + 3 * (350 + 50 * (i % 7))) / 2.3 / 4, 1e-2) << i;
}

TEST(CalcConstants, SelectorGains) {
  const float gain[8] = {8.0f, 1.0f, 2.66f, 1.0f, 4.0f, 2.0f, 1.33f, 1.0f};
  for (uint32_t s = 0; s < 8; ++s) EXPECT_EQ(afe_hal_get_self_gain(s), gain[s]) << s;
  // A selector outside the table's 0 to 7 falls back to a gain of 1.0.
  EXPECT_EQ(afe_hal_get_self_gain(100), 1.0f);
}

TEST(CalcConstants, ZeroSelfDivisorRefusesTheSelfConstants) {
  Records r;
  ts_test::LogCapture log;
  // The divisor sits above the low four bits, as in 66 << 4, so setting just those four bits still
  // gives n = 0.
  r.set_reg(0x3C0, 0x000F);  // n = 0
  r.request().self_alpha = -3.0f;
  r.request().self_beta[0] = 9.0f;
  r.request().window_sum = 500;
  EXPECT_EQ(afe_hal_calc_alpha_beta(500), 1u);
  EXPECT_EQ(r.request().self_alpha, -3.0f);
  EXPECT_EQ(r.request().self_beta[0], 9.0f);
  // The mirror of the zero window sum case: the mutual constants are computed even though the call
  // returns 1.
  EXPECT_GT(r.request().alpha, 0.0f);
  EXPECT_EQ(log.level_of("[ZizozURO] self divisor 0: self constants not changed"), 3);
}

TEST(CalcConstants, MissingRecordsAreRefused) {
  Records r;
  // Only the global is cleared; the fixture still owns the record and restores the earlier pointer
  // when it ends.
  g_request_calc_param = nullptr;
  EXPECT_EQ(afe_hal_calc_init(), 1u);
  EXPECT_EQ(afe_hal_calc_alpha_beta(0), 1u);
}

}  // namespace
