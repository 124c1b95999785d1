// The encoder against the reference decoder: what the chip sends decodes back to the image
// it was asked to show.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ref_decoder.h"
#include "sim_bu21150.h"
#include "sim_panel.h"
#include "sim_test_util.h"

namespace {

using simtest::to_image;

// Encodes known signals into a frame with bu21150_build_frame, decodes the bytes with the
// reference decoder under the same registers, and expects the signals back to within one count.
// Random images, a smooth blob, survey noise and a finger on a simulated panel go through this
// path on both revisions. The decoder puts its own values in four nodes, (0,0), (10,0), (10,1) and
// (20,0), so the round trip leaves them out of the comparison.
bool replaced(int t, int c) { return (t == 10 && c <= 1) || (t == 0 && c == 0) || (t == 20 && c == 0); }

struct Case {
  const char *name;
  int rev;
  bool slow;
};

class RoundTrip : public ::testing::TestWithParam<Case> {};

// Needs a table with 21 mutual and 3 noise rows. A failed ASSERT leaves this function alone, so
// the caller goes on with its next image; `what` tells the images apart.
void expect_round_trip(const ref::Regs &regs, int rev, const sim::ScanSignals &sig, const char *what) {
  uint8_t buf[4096];
  sim::FrameHeader hdr;
  uint32_t len = sim::bu21150_build_frame(to_image(regs), rev, false, sig, hdr, nullptr, 0, buf);
  ASSERT_EQ(len, rev == 1 ? 2032u : 1984u) << what;
  ref::Decoded d = ref::decode(regs, rev, buf, 21, 3);
  ASSERT_EQ(d.status, 0) << what;
  for (int t = 0; t < 21; ++t) EXPECT_GE(d.d[t], 2.0f) << what << " row " << t;
  // The limit is one-sided: 2.50 followed by 2.65 passes and 2.50 followed by 2.75 fails, while a
  // drop of whatever size passes.
  EXPECT_LE(d.d[20] - d.d[19], 0.2f) << what;
  int worst = 0;
  for (int t = 0; t < 21; ++t)
    for (int c = 0; c < 40; ++c) {
      if (replaced(t, c)) continue;
      int diff = std::abs(d.image[t * 40 + c] - sig.mutual[t * 40 + c]);
      worst = std::max(worst, diff);
    }
  EXPECT_LE(worst, 1) << what;
  int worst_noise = 0;
  // Noise has no replaced nodes, so all 120 values count.
  for (int i = 0; i < 3 * 40; ++i) worst_noise = std::max(worst_noise, std::abs(d.noise[i] - sig.noise[i]));
  EXPECT_LE(worst_noise, 1) << what;
}

TEST_P(RoundTrip, RandomImagesAndABlobComeBack) {
  const Case c = GetParam();
  const ref::Regs regs = c.slow ? ref::slow_regs(c.rev) : ref::default_regs(c.rev);
  // A fixed seed for each case, 1234, 1241, 1334 or 1341, makes a failure repeatable while the
  // four cases still get different images.
  std::mt19937 rng(1234u + static_cast<unsigned>(c.rev) * 7u + (c.slow ? 100u : 0u));
  std::uniform_int_distribution<int> image(-5500, 1500), noise(-400, 400);
  sim::ScanSignals sig;
  for (int iter = 0; iter < 12; ++iter) {
    sig.mutual.resize(21 * 40);
    sig.noise.resize(3 * 40);
    for (auto &v : sig.mutual) v = static_cast<int16_t>(image(rng));
    for (auto &v : sig.noise) v = static_cast<int16_t>(noise(rng));
    expect_round_trip(regs, c.rev, sig, "random");
  }
  /* +500 blob on a flat background */
  for (int t = 0; t < 21; ++t)
    for (int col = 0; col < 40; ++col) {
      double r2 = (t - 7) * (t - 7) + (col - 23) * (col - 23);
      // The peak at row 7, column 23 is -2400 + 500 = -1900. A direct neighbour has r2 = 1 and
      // gets 500 * 0.607 = 303, so -2097.
      sig.mutual[t * 40 + col] = static_cast<int16_t>(-2400 + std::lround(500 * std::exp(-r2 / 2.0)));
    }
  // Clears the noise left by the last random image.
  std::fill(sig.noise.begin(), sig.noise.end(), 0);
  expect_round_trip(regs, c.rev, sig, "blob");
}

INSTANTIATE_TEST_SUITE_P(Sim, RoundTrip,
                         ::testing::Values(Case{"rev0", 0, false}, Case{"rev1", 1, false},
                                           Case{"rev0_16ms", 0, true}, Case{"rev1_16ms", 1, true}),
                         [](const ::testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

TEST(SimEncoder, RevisionOneCarriesADummySampleAtIndexThree) {
  ref::Regs regs = ref::default_regs(1);
  sim::ScanSignals sig;
  sig.mutual.assign(21 * 40, -2400);
  sig.noise.assign(3 * 40, 0);
  uint8_t a[4096], b[4096];
  sim::FrameHeader hdr;
  sim::bu21150_build_frame(to_image(regs), 1, false, sig, hdr, nullptr, 0, a);
  /* change every panel column: wire sample 3 of each row must not move */
  for (auto &v : sig.mutual) v = -1000;
  sim::bu21150_build_frame(to_image(regs), 1, false, sig, hdr, nullptr, 0, b);
  for (int t = 0; t < 21; ++t) {
    // The dummy sample is word 3 of a 42-word row: byte 22 in row 0, byte 106 in row 1. Word 5 is
    // the control: it has to change, or two equal frames would pass.
    const int off = 16 + 2 * (t * 42 + 3);
    EXPECT_EQ(a[off], b[off]);
    EXPECT_EQ(a[off + 1], b[off + 1]);
    const int other = 16 + 2 * (t * 42 + 5);
    EXPECT_FALSE(a[other] == b[other] && a[other + 1] == b[other + 1]);
  }
}

TEST(SimEncoder, SurveyFramesCarryFifteenNoiseRowsAtTheSurveyScale) {
  for (int rev : {0, 1}) {
    ref::Regs regs = ref::default_regs(rev);
    regs.put(0x3CC, 0);
    regs.put(0x3D2, 15);
    regs.put(0x3D4, 3);
    sim::ScanSignals sig;
    // sig.mutual stays empty because the table asks for no mutual rows. The 3 self rows add no
    // units, so unit_cnt is 15 - 1 = 14.
    sig.noise.resize(15 * 40);
    std::mt19937 rng(9u + static_cast<unsigned>(rev));
    std::uniform_int_distribution<int> noise(-800, 800);
    for (auto &v : sig.noise) v = static_cast<int16_t>(noise(rng));
    uint8_t buf[4096];
    sim::FrameHeader hdr;
    uint32_t len = sim::bu21150_build_frame(to_image(regs), rev, false, sig, hdr, nullptr, 0, buf);
    EXPECT_EQ(len, rev == 1 ? 1276u : 1246u);
    EXPECT_EQ(ref::header(buf).unit_cnt, 14);
    ref::Decoded d = ref::decode_survey(regs, rev, buf);
    int worst = 0;
    for (int i = 0; i < 15 * 40; ++i) worst = std::max(worst, std::abs(d.noise[i] - sig.noise[i]));
    EXPECT_LE(worst, 1) << "rev " << rev;
  }
}

TEST(SimEncoder, AFingerOnThePanelDecodesToABlobAtItsPlace) {
  for (int rev : {0, 1}) {
    sim::Scenario s;
    s.panel.white_noise = 0;
    /* node (row 8, column 25): centre at x = 25.5 / 40 of the width, y = 8.5 / 21 */
    const double x = 25.5 / 40 * s.panel.display_w, y = 8.5 / 21 * s.panel.display_h;
    s.add_contact(sim::ContactKind::Finger, 8, 1).at(0, x, y).lift(1000);
    sim::Panel panel(s);
    sim::ScanRequest req;
    // 5 ms lies within the contact, which lasts from 0 to 1000 ms.
    req.t_ns = 5000000;
    req.burst_khz = 362;
    req.mutual_rows = 21;
    req.noise_rows = 3;
    sim::ScanSignals sig;
    panel.sample(req, &sig);
    ref::Regs regs = ref::default_regs(rev);
    uint8_t buf[4096];
    sim::FrameHeader hdr;
    sim::bu21150_build_frame(to_image(regs), rev, false, sig, hdr, nullptr, 0, buf);
    ref::Decoded d = ref::decode(regs, rev, buf, 21, 3);
    ASSERT_EQ(d.status, 0);
    int best = 0;
    double best_delta = -1e9;
    for (int t = 0; t < 21; ++t)
      for (int c = 0; c < 40; ++c) {
        // The finger is judged by its rise over the panel's own baseline at the same time, so that
        // differences between nodes at rest cannot be taken for the peak. The expected node is 8 *
        // 40 + 25 = 345.
        double delta = d.image[t * 40 + c] - panel.baseline_at(t, c, req.t_ns);
        if (delta > best_delta) {
          best_delta = delta;
          best = t * 40 + c;
        }
      }
    EXPECT_EQ(best / 40, 8) << "rev " << rev;
    EXPECT_EQ(best % 40, 25) << "rev " << rev;
    EXPECT_GT(best_delta, 500);
    EXPECT_LT(best_delta, 1200);
  }
}

}  // namespace
