// The production test's register sets on the simulated panel: a healthy panel passes every
// test, and each panel defect fails its own test only. The captures and checks here follow
// the production test's rules, with the tightest limits its tables allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"
#include "sim_test_util.h"

namespace {

using simtest::read_bytes;
using simtest::write_bytes;

// Runs the production test's register sets against the simulated chip and reduces the outcome to a
// result word with one bit per test, 63 when all six pass. test_image() derives each set from
// base_image(); capture() writes it to the chip, advances the virtual clock and keeps the
// normalised frames that carry the set's index; run() compares those frames with limits and clears
// the bits of the tests that fail. The fixture holds the panel, the chip and the interrupt
// counter, and make() has to set them up before any capture.
enum Bit { kComm = 1, kShort = 2, kRaw = 4, kNoise = 8, kSpeed = 16, kDiff = 32 };

// Register contents as sent to the chip, in two blocks: bytes 0 to 207 go to address 0x000 and
// bytes 208 to 687 to 0x200. Words are stored low byte first, and whatever is not set goes out as
// zero.
struct Img {
  uint8_t b[688] = {};
  void w(int off, uint16_t v) {
    b[off] = static_cast<uint8_t>(v);
    b[off + 1] = static_cast<uint8_t>(v >> 8);
  }
};

const uint16_t kWindow1[30] = {0x00C2, 0x00F6, 0x0131, 0x0172, 0x01B9, 0x0204, 0x0251, 0x029F, 0x02EA, 0x0331,
                               0x0370, 0x03A6, 0x03D1, 0x03EE, 0x03FD, 0x03FD, 0x03EE, 0x03D1, 0x03A6, 0x0370,
                               0x0331, 0x02EA, 0x029F, 0x0251, 0x0204, 0x01B9, 0x0172, 0x0131, 0x00F6, 0x00C2};
const uint16_t kWindow2[48] = {0x004E, 0x0063, 0x007B, 0x0098, 0x00B9, 0x00DE, 0x0108, 0x0135, 0x0166, 0x019A,
                               0x01D1, 0x020A, 0x0244, 0x027F, 0x02B9, 0x02F1, 0x0326, 0x0358, 0x0385, 0x03AC,
                               0x03CC, 0x03E5, 0x03F5, 0x03FE, 0x03FE, 0x03F5, 0x03E5, 0x03CC, 0x03AC, 0x0385,
                               0x0358, 0x0326, 0x02F1, 0x02B9, 0x027F, 0x0244, 0x020A, 0x01D1, 0x019A, 0x0166,
                               0x0135, 0x0108, 0x00DE, 0x00B9, 0x0098, 0x007B, 0x0063, 0x004E};

// Common starting point of the register sets. The sparse words come first and the loops then fill
// the regular runs, so a loop that overlapped a listed word would overwrite it.
Img base_image() {
  Img m;
  const struct {
    int off;
    uint16_t v;
  } words[] = {{0, 0x0003},   {4, 0x0001},   {6, 0x0001},   {10, 0x0001},  {16, 0x0019},  {26, 0x0003},
               {28, 0x000B},  {34, 0xFFFF},  {36, 0x0600},  {38, 0x0023},  {124, 0x000F}, {126, 0x0781},
               {128, 0x0001}, {132, 0x0014}, {134, 0x0001}, {154, 0x2519}, {156, 0x3F28}, {158, 0x2107},
               {160, 0x1D24}, {162, 0x170F}, {164, 0x1A10}, {166, 0x0C11}, {168, 0x1917}, {170, 0x130F},
               {172, 0x0916}, {174, 0x0C0B}, {176, 0x150F}, {178, 0x0810}, {180, 0x0808}, {184, 0x0804},
               {188, 0x0211}, {190, 0x0500}, {192, 0x0013}, {196, 0x001E}, {198, 0x0005}, {200, 0x0019},
               {204, 0x0107}, {206, 0x0001}, {208, 0x0900}, {210, 0x0100}, {212, 0x0E0E}, {220, 0x001F},
               {222, 0x0001}, {526, 0x040C}, {546, 0x040C}, {654, 0x0005}, {656, 0x0044}, {658, 0x0014},
               {660, 0x04FF}, {662, 0xFFFF}, {664, 0xFFFF}, {666, 0x0001}, {668, 0x0015}, {684, 0x0038},
               {686, 0x0029}};
  for (const auto &x : words) m.w(x.off, x.v);
  for (int i = 0; i < 30; ++i) m.w(226 + 2 * i, kWindow1[i]);
  for (int off = 482; off <= 522; off += 2) m.w(off, 0x2323);
  // This run and the next one step around offset 546, and start after 526, so both keep their
  // 0x040C.
  for (int off = 528; off <= 544; off += 2) m.w(off, 0x0404);
  for (int off = 548; off <= 652; off += 2) m.w(off, 0x0404);
  return m;
}

void second_table(Img *m) {
  // Clears the whole area before the 48 new words go in at 226 to 321, so nothing of an earlier
  // table is left behind them.
  for (int off = 226; off <= 480; off += 2) m->w(off, 0);
  for (int i = 0; i < 48; ++i) m->w(226 + 2 * i, kWindow2[i]);
}

enum Set { kRaw0, kRaw1, kRaw3, kNoiseSet, kSpeedSet, kShort1 };

// Changes only what sets this test apart from the base image. The high byte of the word at 208 is
// the set's index, and each set has its own, which lets capture() tell its frames from older ones.
// The last argument counts for kShort1 alone and must be 0 to 5.
Img test_image(Set s, int rev, int shorts = 0) {
  Img m = base_image();
  m.w(660, rev == 1 ? 0x05FF : 0x04FF);
  switch (s) {
    case kRaw0: break;
    case kRaw1: m.w(208, 0x0A01); m.w(212, 0x0E17); m.w(224, 0x000F); second_table(&m); break;
    case kRaw3:
      m.w(208, 0x0C03); m.w(212, 0x0E17); m.w(224, 0x000F); second_table(&m);
      m.w(668, 0); m.w(674, 2);
      break;
    case kSpeedSet: m.w(208, 0x0F00); m.w(220, 0x0013); break;
    case kNoiseSet: m.w(208, 0x1000); break;
    case kShort1: {
      static const uint16_t en[2][6][3] = {
          {{0x0400, 0x009F, 0xFFEF}, {0x041F, 0xFF60, 0x00DE}, {0x04E0, 0x3F60, 0x7E21},
           {0x04E3, 0xC563, 0x8F28}, {0x04AC, 0xE355, 0x9427}, {0x0475, 0x932E, 0xB8A4}},
          {{0x0400, 0x019F, 0xFFEF}, {0x043F, 0xFE60, 0x00FE}, {0x05C0, 0xBE60, 0xFE09},
           {0x05C7, 0x4667, 0x1F0C}, {0x04D9, 0x707B, 0x2C8B}, {0x058A, 0x6CD1, 0x475B}}};
      // The six short sets get the indexes 0x14 to 0x19. The three words below replace the value
      // that was put at 660 for the revision.
      m.w(208, static_cast<uint16_t>((0x14 + shorts) << 8));
      m.w(660, en[rev][shorts][0]);
      m.w(662, en[rev][shorts][1]);
      m.w(664, en[rev][shorts][2]);
      break;
    }
  }
  return m;
}

class ProdTest : public ::testing::Test {
 protected:
  // Virtual time has to be on before make() attaches a chip to the clock.
  void SetUp() override { host_clock_set_virtual(1); }
  void TearDown() override {
    // The chip holds a plain pointer to the panel, so it goes first, and real time returns only
    // after both are gone.
    chip_.reset();
    panel_.reset();
    host_clock_set_virtual(0);
  }
  void make(int rev, const sim::Bu21150Faults &f) {
    sim::Scenario s;
    // With white noise off, a spread between frames can only come from an injected fault.
    s.panel.white_noise = 0;
    panel_ = std::make_unique<sim::Panel>(s);
    chip_ = std::make_unique<sim::Bu21150>(panel_.get(), rev);
    chip_->set_faults(f);
    irq_.attach(*chip_);
    chip_->attach_virtual_clock();
    rev_ = rev;
  }
  /* Writes the set and collects frames carrying its index, as the production test does. */
  std::vector<ref::Capture> capture(const Img &m, int frames) {
    write_bytes(*chip_, 0x000, std::vector<uint8_t>(m.b, m.b + 208));
    write_bytes(*chip_, 0x200, std::vector<uint8_t>(m.b + 208, m.b + 688));
    std::vector<ref::Capture> out;
    // Steps 1 ms at a time and gives up after 2000 steps, so a chip that stays silent fails the
    // count check below instead of hanging the test.
    for (int k = 0; k < 2000 && static_cast<int>(out.size()) < frames; ++k) {
      int before = irq_.n;
      host_clock_advance_ns(1000000);
      // Reads a frame only when the step raised an interrupt.
      if (irq_.n == before) continue;
      std::vector<uint8_t> f = read_bytes(*chip_, 0x400, 1984);
      // Byte 209 is the high byte of the word at 208. A frame still carrying the previous set's
      // index is dropped, as its values belong to other settings.
      if ((f[0] & 0x3F) != (m.b[209] & 0x3F)) continue;
      out.push_back(ref::normalise_capture(m.b, rev_, f.data()));
    }
    EXPECT_EQ(static_cast<int>(out.size()), frames);
    return out;
  }
  /* The result word: 63 less the failing tests' bits. */
  int run() {
    int result = 63;
    std::vector<uint8_t> pattern;
    // Writes 42 words counting up from 0 and reads them back. The first capture rewrites addresses
    // 0x000 to 0x0CF, so the pattern does not disturb the later tests.
    for (int i = 0; i < 42; ++i) {
      pattern.push_back(static_cast<uint8_t>(i));
      pattern.push_back(0);
    }
    write_bytes(*chip_, 0x028, pattern);
    if (read_bytes(*chip_, 0x028, 84) != pattern) result &= ~kComm;

    const ref::Capture raw0 = capture(test_image(kRaw0, rev_), 1)[0];
    const ref::Capture raw1 = capture(test_image(kRaw1, rev_), 1)[0];
    // No limit applies to this set; the capture still has to deliver its frame.
    capture(test_image(kRaw3, rev_), 1);
    const std::vector<ref::Capture> noise = capture(test_image(kNoiseSet, rev_), 10);
    const ref::Capture speed = capture(test_image(kSpeedSet, rev_), 1)[0];
    const int nrx = raw0.num_rx;
    // Tells whether the limits apply to a node. The last receive line is exempt on both revisions,
    // as are nodes at the edge around rows 9 to 11, and revision 1 also leaves out all of column
    // 0.
    auto limited = [&](int t, int c) {
      if (c == nrx - 1) return false;
      if (rev_ == 1) return c != 0 && !(t >= 9 && t <= 11 && (c == 1 || c == 2));
      return !(t >= 9 && t <= 11 && c <= 1);
    };
    const int lo = rev_ == 1 ? 1015 : 762, hi = rev_ == 1 ? 1415 : 1822;
    const int speed_lo = rev_ == 1 ? -217 : -274, speed_hi = rev_ == 1 ? 69 : 56;
    for (int t = 0; t < 21; ++t)
      for (int c = 0; c < nrx; ++c) {
        const size_t i = static_cast<size_t>(t * nrx + c);
        // These two nodes have no range, but on revision 1 they must stay low: a reading above 500
        // fails the raw test.
        if (rev_ == 1 && t == 10 && (c == 1 || c == 2) && raw0.values[i] > 500) result &= ~kRaw;
        if (!limited(t, c)) continue;
        if (raw0.values[i] < lo || raw0.values[i] > hi) result &= ~kRaw;
        int diff = raw0.values[i] - raw1.values[i];
        if (diff < -100 || diff > 100) result &= ~kDiff;
        int ds = raw0.values[i] - speed.values[i];
        if (ds < speed_lo || ds > speed_hi) result &= ~kSpeed;
        int mx = 0, mn = 65535;
        for (const ref::Capture &n : noise) {
          mx = std::max<int>(mx, n.values[i]);
          mn = std::min<int>(mn, n.values[i]);
        }
        // Judges the gap between the highest and lowest of the ten frames, not their level.
        if (mx - mn > 100) result &= ~kNoise;
      }
    for (int k = 0; k < 6; ++k) {
      const ref::Capture s = capture(test_image(kShort1, rev_, k), 1)[0];
      // The capture above runs on both revisions, so all six sets must deliver a frame even where
      // no limit is checked.
      if (rev_ != 1) continue;  // revision 0 sets no sensor-short limit
      for (int t = 1; t < 20; ++t)
        for (int c = 2; c < s.num_rx - 1; ++c)
          if (s.values[static_cast<size_t>(t * s.num_rx + c)] > 2000) result &= ~kShort;
    }
    return result;
  }
  std::unique_ptr<sim::Panel> panel_;
  std::unique_ptr<sim::Bu21150> chip_;
  simtest::IrqCounter irq_;
  int rev_ = 1;
};

TEST_F(ProdTest, AHealthyPanelNormalisesToAbout1200Everywhere) {
  for (int rev : {0, 1}) {
    make(rev, {});
    const ref::Capture raw0 = capture(test_image(kRaw0, rev), 1)[0];
    EXPECT_EQ(raw0.num_rx, rev == 1 ? 42 : 41);
    EXPECT_EQ(raw0.num_tx, 21);
    for (int t = 0; t < 21; ++t)
      for (int c = 0; c + 1 < raw0.num_rx; ++c) {
        // Row 10 has nodes at the edge that do not reach the common level: columns 0 to 2 on
        // revision 1, 0 and 1 on revision 0.
        if (t == 10 && c <= (rev == 1 ? 2 : 1)) continue;  // the unusable nodes
        EXPECT_NEAR(raw0.values[static_cast<size_t>(t * raw0.num_rx + c)], 1200, 60) << rev << " " << t << "," << c;
      }
    EXPECT_EQ(run(), 63) << "rev " << rev;
  }
}

TEST_F(ProdTest, EachDefectFailsItsOwnTest) {
  // A fault, the bit it must clear, and whether revision 0 notices it too. The node faults sit at
  // row 5, column 20, where the limits apply on both revisions.
  struct Defect {
    const char *name;
    void (*set)(sim::Bu21150Faults *);
    int fails;
    bool rev0_too;
  } defects[] = {
      {"comm", [](sim::Bu21150Faults *f) { f->comm_corrupt_words = {5}; }, kComm, true},
      {"open node", [](sim::Bu21150Faults *f) { f->open_nodes.push_back({5, 20, 0.1}); }, kRaw, true},
      {"slow node", [](sim::Bu21150Faults *f) { f->slow_nodes.push_back({5, 20, 31}); }, kSpeed, true},
      {"pulse node", [](sim::Bu21150Faults *f) { f->pulse_nodes.push_back({5, 20, 0.02, 15}); }, kDiff, true},
      /* the noise capture's set drives at 312.5 kHz; raw data 1 and sensor speed do not */
      {"noisy node", [](sim::Bu21150Faults *f) { f->noisy.push_back({5, 20, 106, 300, 325}); }, kNoise, true},
      {"rx short", [](sim::Bu21150Faults *f) { f->rx_shorts.push_back({12, 13, 2000}); }, kShort, false},
  };
  for (const Defect &d : defects) {
    for (int rev : {0, 1}) {
      sim::Bu21150Faults f;
      d.set(&f);
      // Builds a new panel and chip for every pair of defect and revision, so faults do not add
      // up.
      make(rev, f);
      // Exactly one bit may be missing. An open node clears kRaw and gives 63 - 4 = 59, while a
      // receive short on revision 0 still gives 63.
      const int expect = (rev == 1 || d.rev0_too) ? (63 & ~d.fails) : 63;
      EXPECT_EQ(run(), expect) << d.name << " rev " << rev;
    }
  }
}

}  // namespace
