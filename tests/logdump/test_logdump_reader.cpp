// The reader against packets of the real writer: every record read back, damaged packets
// refused with what is wrong, and the program's handling of files of packets.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "logdump_reader.h"
#include "logdump_support.h"
#include "orva_internal.h"

namespace {

using logdump_test::ReadPng;
using logdump_test::Rgb;
using logdump_test::RunLogdump;
using logdump_test::ScratchDir;
using logdump_test::Sequence;
using logdump_test::WriteFile;

// Builds small packets with known contents and checks what comes back, both through the decoding
// functions and through the program. The fixture's parameter record points into its own members,
// and Packet() turns its present state into bytes, so a test changes the record between calls to
// get a different packet. Damage is done afterwards on copies of those bytes, by overwriting
// single words in place with Put32 or by cutting the end off. Put32 does no bounds check, so the
// four bytes at the offset must already exist.
void Put32(std::vector<uint8_t> *b, size_t at, uint32_t v) { std::memcpy(b->data() + at, &v, sizeof v); }

/* A packet of a 3 x 4 panel with 1 noise line: two touches, the baseline, a visualisation
 * packet with one stage and its terminator. */
class Reader : public ::testing::Test {
 protected:
  void SetUp() override {
    // The values rise by 100 from -500, so the twelve panel nodes run from -500 to 600 and the
    // noise line from 700 to 1000. The index is unsigned: the sum wraps below zero and the cast to
    // 16 bits brings the negative value back.
    for (size_t i = 0; i < image_.size(); ++i) {
      image_[i] = static_cast<int16_t>(100 * i - 500);
      baseline_[i] = static_cast<int16_t>(-2400 + i);
    }
    out_.numFrames = 2;
    out_.frames[0].numTouch = 2;
    for (int j = 0; j < 2; ++j) {
      vexa_touch_record &t = out_.frames[0].touches[j];
      // Fields that depend on j tell the two touches apart: touch 1 has id 2, position (101, 201),
      // the stylus flag set and area 31.
      t = vexa_touch_record{j + 1, 100 + j, 200 + j, 0, 0, j, 11, 9, 45, 1, 30 + j};
      // Later output frames supply only positions for the same touch index. Frames 2 and 3 stay
      // zero and show up as (0, 0) in the text.
      out_.frames[1].touches[j].x = 110 + j;
      out_.frames[1].touches[j].y = 210 + j;
    }
    // Only entry 2 of the five is marked supported, so one power mode is expected back, with its
    // two noise handling modes as pairs of classes and operating points per class.
    modes_[2].supported = 1;
    modes_[2].noiseHandlingMode[0] = {2, 4};
    modes_[2].noiseHandlingMode[1] = {1, 3};
    // 0xA300, size 48; stage 0x2 of 12 samples: length (15 + 24) & ~3 = 36; terminator
    vis_.assign(8 + 36 + 8, 0);
    Put32(&vis_, 0, 0xA300);
    // The size word counts the header, the stage and the terminator: 8 + 36 + 8 = 52.
    Put32(&vis_, 4, 52);
    Put32(&vis_, 8, 0x2);
    Put32(&vis_, 12, 36);
    Put32(&vis_, 16, 28);
    for (int i = 0; i < 12; ++i) {
      int16_t v = static_cast<int16_t>(i - 6);
      // The samples start at offset 20 and take 24 bytes, which ends them at 44, where the
      // terminator follows.
      std::memcpy(vis_.data() + 20 + 2 * i, &v, 2);
    }
    Put32(&vis_, 44, 0xFFFFFFFF);
    Put32(&vis_, 48, 8);
    vis_.resize(52);

    p_.rows = 3;
    p_.columns = 4;
    // Three panel rows and the noise line. The 30 noise lines below are a separate number that is
    // merely carried through, not a size of this buffer.
    p_.frameLines = 4;
    p_.frameRxLines = 4;
    p_.numNoiseUnitFreqShift = 30;
    p_.frameId = 5;
    // Wider than 32 bits on purpose: the packet keeps the low word, so 0x123 is expected back.
    p_.timestamp = 0x1000000123ull;
    p_.pImage = image_.data();
    p_.pBaseline = baseline_.data();
    p_.frameType = 2;
    p_.visSize = static_cast<uint32_t>(vis_.size());
    p_.pAlgoLogBuf = vis_.data();
    p_.pAfeInfo = &info_;
    p_.pPowerModeOpPts = modes_;
    p_.pOutput = &out_;
  }

  // Serialises p_ as it stands now. The sequence number comes from the writer, so tests read it
  // out of the bytes instead of assuming a value.
  std::vector<uint8_t> Packet() {
    std::vector<uint8_t> b(4096);
    uint32_t len = 0;
    EXPECT_EQ(orva_writeLogPkt(b.data(), static_cast<uint32_t>(b.size()), &p_, &len), 0);
    b.resize(len);
    return b;
  }

  std::vector<int16_t> image_ = std::vector<int16_t>(16), baseline_ = std::vector<int16_t>(16);
  vexa_frame_output out_{};
  afe_hal_power_mode_op_pts modes_[5] = {};
  OrvaLogAfeInfo info_{90, 90, {0, 0, 0}, 2, 175, 0, 6, 2};
  std::vector<uint8_t> vis_;
  OrvaLogPktParams p_{};
};

TEST_F(Reader, EveryRecordOfTheWriterReadsBack) {
  const std::vector<uint8_t> b = Packet();
  logdump::Packet p;
  std::string error;
  ASSERT_TRUE(logdump::decode(b.data(), b.size(), &p, &error)) << error;
  EXPECT_EQ(p.sequence, Sequence(b));
  EXPECT_EQ(p.length, b.size());
  EXPECT_EQ(p.frameId, 5u);
  EXPECT_EQ(p.timestampLow, 0x123u);
  EXPECT_EQ(p.rows, 3u);
  EXPECT_EQ(p.columns, 4u);
  EXPECT_EQ(p.frameLines, 4u);
  EXPECT_EQ(p.noiseLinesFreqShift, 30u);
  EXPECT_EQ(p.touchCount, 2u);
  ASSERT_EQ(p.touches.size(), 2u);
  EXPECT_EQ(p.touches[1].id, 2);
  EXPECT_EQ(p.touches[1].xy[0][0], 101);
  EXPECT_EQ(p.touches[1].xy[1][1], 211);
  EXPECT_EQ(p.touches[1].stylus, 1);
  EXPECT_EQ(p.touches[1].area, 31);
  EXPECT_EQ(p.touches[1].numFrames, 2);
  // Compares the whole structure byte by byte, reserved words included.
  EXPECT_EQ(std::memcmp(&p.afe, &info_, sizeof info_), 0);
  ASSERT_EQ(p.powerModes.size(), 1u);
  ASSERT_EQ(p.powerModes[0].classes.size(), 2u);
  EXPECT_EQ(p.powerModes[0].classes[1].index, 1u);
  EXPECT_EQ(p.powerModes[0].classes[1].opPtsPerClass, 3u);
  EXPECT_EQ(p.frame.itemId, 2u);
  EXPECT_EQ(p.frame.samples, image_);
  ASSERT_TRUE(p.hasBaseline);
  EXPECT_EQ(p.baseline.samples, baseline_);
  EXPECT_EQ(p.visSize, 52u);
  ASSERT_EQ(p.stages.size(), 1u);
  EXPECT_EQ(p.stages[0].stage, 2u);
  EXPECT_EQ(p.stages[0].samples.front(), -6);

  // Lines are searched for one by one, so their order and any additional text are left unchecked.
  const std::string text = logdump::describe(p);
  for (const char *line : {
           "  panel 3 x 4, frame 4 lines, 30 noise lines in a frequency shift\n",
           "  output frame 0: 2 touches\n",
           "    touch 1: id 2 at (101, 201), major 11, minor 9, orientation 45, stylus, area 31; output frame count 2, "
           "later frames at (111, 211) (0, 0) (0, 0)\n",
           "  AFE: report rate 90 Hz, scan mode 2, burst frequency 175 kHz, frequency index 6, mode 2\n",
           "  power mode 2 ACTIVE: noise mode 0: classes 2, operating points per class 4; noise mode 1: classes 1, "
           "operating points per class 3; last word 0\n",
           "  mutual frame (item 2): 16 samples, 4 lines x 4; panel rows -500 to 600, highest at row 2 column 3; "
           "noise lines 700 to 1000\n",
           "  baseline (item 4): 16 samples, 4 lines x 4; panel rows -2400 to -2389, highest at row 2 column 3; "
           "noise lines -2388 to -2385\n",
           "  visualisation packet: 52 bytes; stage 0x2 delta, 12 samples\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
}

TEST_F(Reader, DamagedPacketsAreRefusedWithWhatIsWrong) {
  const std::vector<uint8_t> good = Packet();
  // The packet header takes 12 bytes and the touch section 88 plus 72 for each of the two touches,
  // which puts this at 244. Another touch in the fixture would move it.
  const size_t afe = 12 + 88 + 2 * 72;     // the AFE section's header
  // Gives 360. The frame item is 12 bytes and 16 samples of 2 bytes, 44 in all, so frameItem + 44
  // is the id of the baseline item; writing 6 there makes it a second frame item.
  const size_t frameItem = afe + 8 + 48 + 60; // after the information and power-mode items
  struct Case {
    const char *name;
    // A std::function, because some of the lambdas capture an offset.
    std::function<void(std::vector<uint8_t> *)> damage;
    const char *error;
  } cases[] = {
      {"packet id", [](std::vector<uint8_t> *b) { Put32(b, 0, 0xA001); }, "packet id 0xA001, not 0xA000"},
      {"cut short", [](std::vector<uint8_t> *b) { b->resize(b->size() - 1); }, "at hand"},
      {"header only", [](std::vector<uint8_t> *b) { b->resize(8); }, "too few for a packet header"},
      {"touch section id", [](std::vector<uint8_t> *b) { Put32(b, 12, 0xA200); },
       "offset 12: section 0xA200 where the touch section 0xA100 belongs"},
      {"touch section past the packet", [](std::vector<uint8_t> *b) { Put32(b, 16, 0x10000); }, "touch section of"},
      {"item shorter than its header", [](std::vector<uint8_t> *b) { Put32(b, 24, 4); }, "item 0 of 4 bytes"},
      {"item past its section", [](std::vector<uint8_t> *b) { Put32(b, 24, 400); }, "item 0 of 400 bytes"},
      {"AFE section id", [afe](std::vector<uint8_t> *b) { Put32(b, afe, 0xA100); }, "where the AFE section 0xA200"},
      {"frame samples past the item", [frameItem](std::vector<uint8_t> *b) { Put32(b, frameItem + 8, 4000); },
       "frame item claims 4000 sample bytes"},
      {"a second frame item", [frameItem](std::vector<uint8_t> *b) { Put32(b, frameItem + 44, 6); },
       "a second frame item (id 6)"},
      {"visualisation id", [](std::vector<uint8_t> *b) { Put32(b, b->size() - 52, 0xA301); },
       "visualisation packet id 0xA301"},
      {"visualisation size", [](std::vector<uint8_t> *b) { Put32(b, b->size() - 48, 60); },
       "visualisation packet of 60 bytes in 52"},
  };
  for (const Case &c : cases) {
    // A fresh copy for each case, so that one damage at a time explains the error. The message is
    // matched by a part of its text.
    std::vector<uint8_t> b = good;
    c.damage(&b);
    logdump::Packet p;
    std::string error;
    EXPECT_FALSE(logdump::decode(b.data(), b.size(), &p, &error)) << c.name;
    EXPECT_NE(error.find(c.error), std::string::npos) << c.name << ": " << error;
  }
}

TEST_F(Reader, TheProgramReadsFilesOfPacketsAndRingCopies) {
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::vector<uint8_t> a = Packet();
  // Without a baseline the second packet is shorter than the first and has one heat map fewer,
  // which the last table below relies on.
  p_.pBaseline = nullptr;
  const std::vector<uint8_t> b = Packet();
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());
  WriteFile(dir.file("two.bin"), both);
  // Three buffers of 4096 bytes. Packet() gives the writer no more room than that, so a packet
  // fits its buffer, and the zeros after it are skipped by the stride.
  std::vector<uint8_t> ring(3 * 4096, 0); // buffer 1 holds no packet
  std::copy(a.begin(), a.end(), ring.begin());
  std::copy(b.begin(), b.end(), ring.begin() + 2 * 4096);
  WriteFile(dir.file("ring.bin"), ring);
  std::vector<uint8_t> damaged = both;
  // Overwrites the id of the second packet, which begins where the first ends. The first must
  // still be reported before the program gives up with status 1.
  Put32(&damaged, a.size(), 0x1234);
  WriteFile(dir.file("damaged.bin"), damaged);

  auto count = [](const std::string &s, const std::string &what) {
    size_t n = 0;
    for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
    return n;
  };
  // Status 0 means that all was read, 1 that a damaged packet was met, and 2 that the program
  // could not start reading: a missing file, an unusable stride or no file at all.
  struct Case {
    std::string args;
    int status;
    size_t packets;
    std::string line;
  } cases[] = {
      {"'" + dir.file("two.bin") + "'", 0, 2, "two.bin: " + std::to_string(both.size()) + " bytes\n"},
      {"--stride 4096 '" + dir.file("ring.bin") + "'", 0, 2, "offset 4096: no packet\n"},
      {"'" + dir.file("damaged.bin") + "'", 1, 1,
       "offset " + std::to_string(a.size()) + ": damaged packet: packet id 0x1234, not 0xA000\n"},
      {"'" + dir.file("missing.bin") + "'", 2, 0, ""},
      {"--stride 3 '" + dir.file("ring.bin") + "'", 2, 0, ""},
      {"", 2, 0, ""},
  };
  for (const Case &c : cases) {
    const auto r = RunLogdump(c.args);
    EXPECT_EQ(r.status, c.status) << c.args << "\n" << r.out;
    // The leading newline limits the count to lines that begin with the word, so "damaged packet:
    // packet id" does not add to it.
    EXPECT_EQ(count(r.out, "\npacket "), c.packets) << c.args << "\n" << r.out;
    // An empty line means that no particular output is expected.
    if (!c.line.empty()) {
      EXPECT_NE(r.out.find(c.line), std::string::npos) << c.args << "\n" << r.out;
    }
  }

  // Heat maps: one per frame item and one per baseline item.
  const auto r = RunLogdump("-o '" + dir.path() + "' '" + dir.file("two.bin") + "'");
  ASSERT_EQ(r.status, 0) << r.out;
  char name[64];
  struct Map {
    uint32_t seq;
    const char *kind;
    bool present;
  } maps[] = {{Sequence(a), "frame", true}, {Sequence(a), "baseline", true}, {Sequence(b), "frame", true},
              {Sequence(b), "baseline", false}};
  // The maps are told apart by sequence number, so the two packets must not share one; otherwise
  // the first packet's baseline map would be taken for the second's.
  for (const Map &m : maps) {
    const uint32_t seq = m.seq;
    const char *kind = m.kind;
    const bool present = m.present;
    std::snprintf(name, sizeof name, "packet_%06u_%s.png", seq, kind);
    Rgb img;
    EXPECT_EQ(ReadPng(dir.file(name), &img), present) << name;
    if (present) {
      EXPECT_EQ(img.width, 4 * 8) << name;
      EXPECT_EQ(img.height, 4 * 8 + 4) << name;
      // Each band runs from black at its lowest to light yellow at its highest value.
      EXPECT_LT(img.lum(4, 4), 5.0) << name;
      EXPECT_GT(img.lum(3 * 8 + 4, 2 * 8 + 4), 240.0) << name;
      // The noise band starts below the 24 pixels of panel rows and the 4 pixel gap. It has a
      // scale of its own: in the frame map its lowest value, 700, is black although it exceeds the
      // panel's highest, 600, which is light yellow.
      EXPECT_LT(img.lum(4, 3 * 8 + 4 + 4), 5.0) << name;
      EXPECT_GT(img.lum(3 * 8 + 4, 3 * 8 + 4 + 4), 240.0) << name;
    }
  }
}

}  // namespace
