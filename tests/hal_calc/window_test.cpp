// Demodulator windows: the table against the window rule, computed windows outside it, flat
// windows by scan interval, and the tap limit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "afe_hal_calc_bu21150.h"
#include "log_capture.h"

namespace {

// The window rule, written out here on its own.
std::vector<uint16_t> rule(int pulses) {
  // Up to 64 pulses there are two taps a pulse, above that one: 64 gives 128 taps, 65 gives 65.
  const int taps = pulses > 64 ? pulses : 2 * pulses;
  const double pi = std::acos(-1.0);
  std::vector<uint16_t> w(static_cast<size_t>(taps));
  for (int n = 0; n < taps; ++n) {
    // The offsets cut off the ends of the curve. With 22 taps x runs from 13/47 to 34/47, so the
    // first value is already 317. The two ends add up to 1, which makes the window symmetric. The
    // quotient is rounded to single precision before it is widened, and this can decide a value
    // close to an integer.
    const double x = static_cast<double>(static_cast<float>(n + 13) / static_cast<float>(taps + 25));
    const double v = 0.3635819 - 0.4891775 * std::cos(2 * pi * x) + 0.1365995 * std::cos(4 * pi * x) -
                     0.0106411 * std::cos(6 * pi * x);
    // Narrowed to float and then truncated, not rounded. The coefficients add up to 1 at x = 0.5,
    // so the scale's top is 1023; an even tap count straddles that point, and 11 pulses reach
    // 1020.
    w[static_cast<size_t>(n)] = static_cast<uint16_t>(std::trunc(static_cast<float>(v * 1023)));
  }
  return w;
}

// An output buffer with eight extra words behind the window. The filler 0xBEEF is far above the
// largest coefficient, 1023, so unwritten words cannot pass for window values.
struct Window {
  uint16_t w[AFE_HAL_CALC_WINDOW_TAPS + 8];
  Window() {
    for (auto &v : w) v = 0xBEEF;
  }
  std::vector<uint16_t> taps(size_t n) const { return std::vector<uint16_t>(w, w + n); }
  bool zero_from(size_t n) const {
    for (size_t i = n; i < AFE_HAL_CALC_WINDOW_TAPS; ++i)
      if (w[i] != 0) return false;
    return true;
  }
  // Words past the 128 of the window are never written.
  bool guard_intact() const {
    for (size_t i = AFE_HAL_CALC_WINDOW_TAPS; i < sizeof w / sizeof w[0]; ++i)
      if (w[i] != 0xBEEF) return false;
    return true;
  }
};

TEST(CalcWindow, ElevenPulsesGiveTheListedValues) {
  const std::vector<uint16_t> listed = {317, 396, 481, 571, 662, 750, 832, 903, 960, 999, 1020,
                                        1020, 999, 960, 903, 832, 750, 662, 571, 481, 396, 317};
  ts_test::LogCapture log;
  Window table, computed;
  afe_hal_calc_fir_coef(11, table.w, AFE_HAL_CALC_WINDOW_BLACKMAN_NUTTALL, 8333);
  // Calling the computation directly by-passes the table, so the table entry and the formula are
  // compared with the same list.
  afe_hal_calc_blackman_nuttal_window(11, computed.w);
  EXPECT_EQ(table.taps(22), listed);
  EXPECT_TRUE(table.zero_from(22));
  EXPECT_EQ(computed.taps(22), listed);
  EXPECT_EQ(log.level_of("[ZizozURO] Pulse number 11 found"), 2);
}

TEST(CalcWindow, TableEqualsTheRuleValueForValue) {
  // The table stores windows of different lengths back to back, so an entry's start is the sum of
  // the lengths before it: 11 pulses at 0, 12 at 22, 13 at 22 + 24 = 46.
  uint32_t offset = 0;
  for (int p = AFE_HAL_CALC_PRECALC_MIN_PULSES; p <= AFE_HAL_CALC_PRECALC_MAX_PULSES; ++p) {
    SCOPED_TRACE(p);
    const uint32_t j = static_cast<uint32_t>(p - AFE_HAL_CALC_PRECALC_MIN_PULSES);
    ASSERT_EQ(afe_hal_calc_get_index_precalc(j), offset);
    const std::vector<uint16_t> want = rule(p);
    const std::vector<uint16_t> stored(g_fir_coef_precalc + offset, g_fir_coef_precalc + offset + want.size());
    EXPECT_EQ(stored, want);
    Window computed;
    afe_hal_calc_blackman_nuttal_window(static_cast<uint32_t>(p), computed.w);
    EXPECT_EQ(computed.taps(want.size()), want);
    // Symmetry is checked on the rule itself; the stored and computed windows were just found
    // equal to it.
    for (size_t n = 0; n < want.size(); ++n) EXPECT_EQ(want[n], want[want.size() - 1 - n]);
    offset += static_cast<uint32_t>(want.size());
  }
  // The last window must end exactly at the table's size, with no values missing or left over.
  EXPECT_EQ(offset, static_cast<uint32_t>(AFE_HAL_CALC_PRECALC_VALUES));
}

// Pulse counts served from the table or computed, and the tap counts.
TEST(CalcWindow, PulseCountsOutsideTheTableAreComputed) {
  struct Case {
    uint32_t pulses, taps;
    const char *log;
  };
  // The counts lie on both sides of each boundary: 10/11 and 54/55 for the table, 64/65 for the
  // change from two taps a pulse to one, and 128 as the largest that fits.
  const Case cases[] = {
      {10, 20, "[ZizozURO] Pulse number 10 not found"}, {11, 22, "[ZizozURO] Pulse number 11 found"},
      {54, 108, "[ZizozURO] Pulse number 54 found"},    {55, 110, "[ZizozURO] Pulse number 55 not found"},
      {64, 128, "[ZizozURO] Pulse number 64 not found"}, {65, 65, "[ZizozURO] Pulse number 65 not found"},
      {128, 128, "[ZizozURO] Pulse number 128 not found"}, {1, 2, "[ZizozURO] Pulse number 1 not found"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.pulses);
    ts_test::LogCapture log;
    Window w;
    afe_hal_calc_fir_coef(c.pulses, w.w, AFE_HAL_CALC_WINDOW_BLACKMAN_NUTTALL, 16666);
    EXPECT_EQ(afe_hal_calc_get_tap_num(c.pulses), c.taps);
    EXPECT_EQ(w.taps(c.taps), rule(static_cast<int>(c.pulses)));
    // Words behind the taps are cleared, so a shorter window cannot keep taps from a longer one
    // before it.
    EXPECT_TRUE(w.zero_from(c.taps));
    EXPECT_TRUE(w.guard_intact());
    EXPECT_EQ(log.level_of(c.log), 2);
    EXPECT_EQ(log.size(), 1u);
  }
}

TEST(CalcWindow, MoreTapsThanTheWindowHoldsAreRefused) {
  ts_test::LogCapture log;
  // The limit applies to flat and computed windows alike.
  for (uint32_t mode : {0u, 1u}) {
    Window w;
    afe_hal_calc_fir_coef(129, w.w, mode, 8333);
    // A refused count still clears all 128 words; the caller gets an empty window and not its old
    // contents.
    EXPECT_TRUE(w.zero_from(0));
    EXPECT_TRUE(w.guard_intact());
  }
  EXPECT_EQ(log.level_of("[ZizozURO] Pulse number 129 refused: 129 taps"), 3);
  Window direct;
  // Called directly, the two window functions refuse 200 taps without touching the buffer. The
  // clearing is done by afe_hal_calc_fir_coef.
  afe_hal_calc_blackman_nuttal_window(200, direct.w);
  afe_hal_calc_average_window(200, direct.w, 8333);
  EXPECT_EQ(direct.w[0], 0xBEEF);
  EXPECT_TRUE(direct.guard_intact());
}

TEST(CalcWindow, FlatWindowsSwitchAtTwelveThousandFiveHundredMicroseconds) {
  struct Case {
    uint32_t pulses, interval, taps;
    uint16_t value;
  };
  // The limit is inclusive: 12500 still gives 740 and 12501 gives 557. An interval of 0 counts as
  // short.
  const Case cases[] = {{21, 12500, 42, 740}, {21, 12501, 42, 557}, {24, 8333, 48, 740},
                        {54, 16666, 108, 557}, {65, 33333, 65, 557}, {64, 0, 128, 740}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.interval);
    ts_test::LogCapture log;
    Window w;
    afe_hal_calc_fir_coef(c.pulses, w.w, AFE_HAL_CALC_WINDOW_FLAT, c.interval);
    EXPECT_EQ(w.taps(c.taps), std::vector<uint16_t>(c.taps, c.value));
    EXPECT_TRUE(w.zero_from(c.taps));
    EXPECT_TRUE(w.guard_intact());
    // Flat windows do not consult the table, so no found or not found message appears.
    EXPECT_EQ(log.size(), 0u);
  }
  // Any mode other than 1 is flat.
  Window other;
  afe_hal_calc_fir_coef(11, other.w, 7, 8333);
  EXPECT_EQ(other.taps(22), std::vector<uint16_t>(22, 740));
}

TEST(CalcWindow, AverageWindowLeavesTheRestAlone) {
  Window w;
  // The function writes its 22 taps and no more. Callers that need the remaining words cleared
  // must do so themselves or go through afe_hal_calc_fir_coef.
  afe_hal_calc_average_window(11, w.w, 20000);
  EXPECT_EQ(w.taps(22), std::vector<uint16_t>(22, 557));
  EXPECT_EQ(w.w[22], 0xBEEF);
}

}  // namespace
