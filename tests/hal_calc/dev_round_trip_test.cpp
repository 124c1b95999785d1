// Round trip with the device model's own conversion: the register image and constants of an
// operating point as the device model converts it, a frame the simulated controller encodes
// from that image, and the HAL's conversion of the frame.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "sim_bu21150.h"

namespace {

constexpr int kTx = 21, kRx = 40;

struct Point {
  const char *name;
  uint32_t interval;
  int16_t freq_idx;
};

class DevRoundTrip : public ::testing::TestWithParam<Point> {
 protected:
  void SetUp() override { ASSERT_EQ(afe_hal_dev_init_param(), 0u); }
  void TearDown() override { afe_hal_dev_close(); }
};

TEST_P(DevRoundTrip, ConvertedPointDecodesTheEncodedImage) {
  const Point pt = GetParam();
  g_request_op_pt->scanInterval = pt.interval;
  g_request_op_pt->reportInterval = pt.interval;
  g_request_op_pt->freqIdx = pt.freq_idx;
  ASSERT_EQ(afe_hal_dev_convert_op_pt(g_request_op_pt), 0u);
  // The pulse count may be cut by the threshold width; the window follows whatever it is.
  const uint32_t pulses = (AFE_HAL_REG(g_current_reg, AFE_HAL_REG_PULSE) & 0x7Fu) + 1u;
  uint32_t sum = 0, taps = 0;
  for (uint32_t i = 0; i < AFE_HAL_WINDOW_TAPS; ++i) {
    const uint16_t w = AFE_HAL_REG(g_current_reg, AFE_HAL_REG_WINDOW + 2 * i);
    sum += w;
    taps += w != 0;
  }
  ASSERT_EQ(taps, afe_hal_calc_get_tap_num(pulses));
  ASSERT_EQ(g_request_calc_param->window_sum, sum);
  *g_current_calc_param = *g_request_calc_param;

  uint8_t bytes[AFE_HAL_REG_IMAGE_SIZE];
  std::memcpy(bytes, g_current_reg, sizeof bytes);
  const sim::RegImage chip = sim::RegImage::from_image(bytes);

  std::mt19937 rng(pt.interval);
  std::uniform_int_distribution<int> image(-6000, 1000), noise(-300, 300);
  sim::ScanSignals sig;
  sig.mutual.resize(kTx * kRx);
  sig.noise.resize(3 * kRx);
  for (int iter = 0; iter < 4; ++iter) {
    for (auto &v : sig.mutual) v = static_cast<int16_t>(image(rng));
    for (auto &v : sig.noise) v = static_cast<int16_t>(noise(rng));
    uint8_t buf[sim::kBu21150MaxPayload];
    ASSERT_EQ(sim::bu21150_build_frame(chip, 1, false, sig, sim::FrameHeader{}, nullptr, 0, buf), frameReadSize);
    // Revision-1 rows are 42 wide; sample 3 is not a line.
    std::vector<uint16_t> rows;
    for (int t = 0; t < kTx + 3; ++t)
      for (int s = 0; s < mutualRxCount; ++s)
        if (s != 3) {
          const uint8_t *p = buf + 16 + 2 * (t * mutualRxCount + s);
          rows.push_back(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        }
    int16_t img[kTx * kRx], nz[3 * kRx];
    uint16_t over[kRx] = {}, under[kRx] = {};
    afe_hal_frame f{};
    f.pImage = img;
    f.pOverflowCount = over;
    f.pUnderflowCount = under;
    ASSERT_EQ(afe_hal_calc_tx_data(rows.data(), &f), 0u);
    afe_hal_calc_noise_sens_data(rows.data() + kTx * 41, nz, 3);
    // Where one raw count moves a node by a unit or more, the encoder reaches only the
    // nearest value; elsewhere the image comes back exactly.
    const afe_hal_calc_param &p = *g_current_calc_param;
    int wrong = 0, exact = 0;
    for (int t = 0; t < kTx; ++t) {
      const float d = p.vtx_beta[t] + p.vtx_alpha * static_cast<float>(rows[static_cast<size_t>(t * 41 + 40)]);
      const int tol = 2.0f * p.alpha / d < 1.0f ? 0 : 1;
      for (int c = 0; c < kRx; ++c) {
        const int got = static_cast<int16_t>(~img[t * kRx + rxPermutation[c]]);
        const int want = sig.mutual[static_cast<size_t>(t * kRx + c)];
        wrong += std::abs(got - want) > tol;
        exact += got == want;
      }
    }
    const int noise_tol = 2.0f * g_current_calc_param->vtx_scale * p.alpha < 1.0f ? 0 : 1;
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < kRx; ++c)
        wrong += std::abs(static_cast<int16_t>(~nz[j * kRx + rxPermutation[c]]) -
                          sig.noise[static_cast<size_t>(j * kRx + c)]) > noise_tol;
    EXPECT_GT(exact, kTx * kRx * 9 / 10) << pt.name;
    EXPECT_EQ(wrong, 0) << pt.name << " frame " << iter;
  }
}

INSTANTIATE_TEST_SUITE_P(Hal, DevRoundTrip,
                         ::testing::Values(Point{"fast_362kHz", 8333, 0}, Point{"fast_220kHz", 8333, 3},
                                           Point{"slow_321kHz", 16666, 1}, Point{"slow_250kHz", 16666, 2}),
                         [](const ::testing::TestParamInfo<Point> &i) { return std::string(i.param.name); });

}  // namespace
