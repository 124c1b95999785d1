// Round trip through the simulated controller: a frame the chip's encoder builds from a
// known image, converted with the HAL's constants, gives that image back.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "calc_fixture.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"

namespace {

using calc_test::Frame;
using calc_test::kRawRow;
using calc_test::kRx;
using calc_test::kTx;
using calc_test::Records;

// Indexed by revision and panel column, giving the position in a chip-order row of 40. Each row
// holds every position once, so no sample is lost or read twice. For revision 1 the positions
// count after sample 3 has been dropped.
const int kPerm[2][40] = {
    {3, 2, 1, 7, 6, 5, 10, 11, 9, 12, 0, 13, 14, 15, 16, 17, 8, 18, 20, 19,
     23, 24, 22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33, 34, 35, 36, 4, 37, 39, 38},
    {2, 1, 6, 5, 4, 9, 10, 8, 11, 0, 12, 13, 14, 15, 16, 7, 17, 19, 18, 22,
     23, 21, 20, 25, 24, 28, 27, 26, 30, 29, 31, 32, 33, 34, 35, 3, 36, 38, 37, 39}};

struct Case {
  const char *name;
  int rev;
  bool slow;
};

// SetUp feeds one set of registers both to the HAL's records and to the simulated chip. Encoder
// and converter work out their constants separately, so an exact round trip means that the two
// agree.
class SimRoundTrip : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const Case c = GetParam();
    const ref::Regs regs = c.slow ? ref::slow_regs(c.rev) : ref::default_regs(c.rev);
    // The register image as the device model holds it, and the chip's latched copy of it.
    uint8_t bytes[AFE_HAL_REG_IMAGE_SIZE];
    uint32_t window_sum = 0;
    // Addresses count bytes and registers are 16 bits wide, hence the step of 2. The range 0x0D0
    // to 0x1FE is skipped, and afe_hal_reg_word turns an address into its word index in the packed
    // image.
    for (uint32_t a = 0; a < 0x3E0; a += 2) {
      if (a >= 0x0D0 && a < 0x200) continue;
      const uint16_t v = regs.get(a);
      r.set_reg(a, v);
      std::memcpy(&bytes[afe_hal_reg_word(a) * 2], &v, 2);
      // 0x212 to 0x310 in steps of 2 are the 128 window taps. Their sum is needed for alpha and
      // beta below.
      if (a >= 0x212 && a <= 0x310) window_sum += v;
    }
    chip_regs = sim::RegImage::from_image(bytes);
    ASSERT_EQ(afe_hal_calc_init(), 0u);
    r.request().window_sum = window_sum;
    ASSERT_EQ(afe_hal_calc_alpha_beta(window_sum), 0u);
    // The constants are calculated into the requested record, while conversion reads the one in
    // force. Without this copy the conversions would run on values that do not belong to these
    // registers.
    r.current() = r.request();
  }

  // Frame of the chip for sig, its mutual and noise rows compacted to 41 words.
  uint32_t scan(const sim::ScanSignals &sig, const sim::Bu21150Faults *faults, std::vector<uint16_t> *mutual,
                std::vector<uint16_t> *noise) {
    const int rev = GetParam().rev;
    uint8_t buf[sim::kBu21150MaxPayload];
    const uint32_t len = sim::bu21150_build_frame(chip_regs, rev, false, sig, sim::FrameHeader{}, faults, 0, buf);
    // Revision 1 sends 42 samples a row. Dropping sample 3 leaves the 41 words that the HAL
    // expects, 40 lines and the drive sample.
    const int wide = rev == 1 ? 42 : 41;
    auto rows = [&](int first, int count, std::vector<uint16_t> *out) {
      out->clear();
      for (int t = first; t < first + count; ++t)
        for (int s = 0; s < wide; ++s) {
          if (rev == 1 && s == 3) continue;
          // Rows follow a header of 16 bytes, and samples are little-endian. In revision 0, row 1
          // starts at byte 16 + 2 x 41 = 98.
          const uint8_t *p = buf + 16 + 2 * (t * wide + s);
          out->push_back(static_cast<uint16_t>(p[0] | (p[1] << 8)));
        }
    };
    rows(0, kTx, mutual);
    // The three noise rows come straight after the 21 mutual rows and have the same width.
    rows(kTx, 3, noise);
    return len;
  }

  // Delivered value of a chip-order sample: the complement, in panel order.
  int16_t delivered(const int16_t *row, int col) const { return static_cast<int16_t>(~row[kPerm[GetParam().rev][col]]); }

  Records r;
  sim::RegImage chip_regs;
};

TEST_P(SimRoundTrip, RandomImagesAndABlobComeBackExactly) {
  // The seed is fixed for each parameter set (77, 78, 87 or 88), so a failing image can be
  // reproduced.
  std::mt19937 rng(77u + static_cast<unsigned>(GetParam().rev) + (GetParam().slow ? 10u : 0u));
  std::uniform_int_distribution<int> image(-5500, 1500), noise(-400, 400);
  sim::ScanSignals sig;
  sig.mutual.resize(kTx * kRx);
  sig.noise.resize(3 * kRx);
  for (int iter = 0; iter < 9; ++iter) {
    SCOPED_TRACE(iter);
    // Eight random images are followed by one smooth blob on a flat level, without noise.
    if (iter < 8) {
      for (auto &v : sig.mutual) v = static_cast<int16_t>(image(rng));
      for (auto &v : sig.noise) v = static_cast<int16_t>(noise(rng));
    } else {
      for (int t = 0; t < kTx; ++t)
        for (int c = 0; c < kRx; ++c) {
          // The blob is centred on row 7, column 23, where it reaches -2400 + 500 = -1900; a
          // direct neighbour gets 500 x exp(-0.5), about 303, above the flat level.
          const double d2 = (t - 7) * (t - 7) + (c - 23) * (c - 23);
          sig.mutual[static_cast<size_t>(t * kRx + c)] = static_cast<int16_t>(-2400 + std::lround(500 * std::exp(-d2 / 2)));
        }
      std::fill(sig.noise.begin(), sig.noise.end(), 0);
    }
    std::vector<uint16_t> mutual, noise_raw;
    // 16 + 24 rows x 42 samples x 2 bytes = 2032; with 41 samples it is 1984.
    ASSERT_EQ(scan(sig, nullptr, &mutual, &noise_raw), GetParam().rev == 1 ? 2032u : 1984u);
    Frame fr;
    ASSERT_EQ(afe_hal_calc_tx_data(mutual.data(), &fr.f), 0u);
    // This has to follow the mutual conversion, which sets the vtx_scale that the noise rows are
    // scaled with.
    afe_hal_calc_noise_sens_data(noise_raw.data(), fr.noise, 3);
    int wrong = 0;
    for (int t = 0; t < kTx; ++t)
      for (int c = 0; c < kRx; ++c)
        if (delivered(&fr.image[t * kRx], c) != sig.mutual[static_cast<size_t>(t * kRx + c)]) ++wrong;
    EXPECT_EQ(wrong, 0);
    wrong = 0;
    for (int j = 0; j < 3; ++j)
      for (int c = 0; c < kRx; ++c)
        if (delivered(&fr.noise[j * kRx], c) != sig.noise[static_cast<size_t>(j * kRx + c)]) ++wrong;
    EXPECT_EQ(wrong, 0);
    EXPECT_EQ(fr.f.flags, 0u);
  }
}

TEST_P(SimRoundTrip, ALowDriveRowIsRefused) {
  sim::ScanSignals sig;
  sig.mutual.assign(kTx * kRx, -2400);
  sig.noise.assign(3 * kRx, 0);
  sim::Bu21150Faults faults;
  // The last row has the strictest check, minimum drive and step from row 19, and is the last to
  // be examined.
  faults.low_drive_row = 20;
  std::vector<uint16_t> mutual, noise_raw;
  scan(sig, &faults, &mutual, &noise_raw);
  // Taken before the conversion, because the refused frame must leave the scale of the previous
  // one in force.
  const float scale = r.current().vtx_scale;
  Frame fr;
  EXPECT_EQ(afe_hal_calc_tx_data(mutual.data(), &fr.f), 8u);
  EXPECT_EQ(r.current().vtx_scale, scale);
}

INSTANTIATE_TEST_SUITE_P(Hal, SimRoundTrip,
                         ::testing::Values(Case{"rev0", 0, false}, Case{"rev1", 1, false},
                                           Case{"rev0_16ms", 0, true}, Case{"rev1_16ms", 1, true}),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

}  // namespace
