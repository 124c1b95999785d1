// The log packet writer and the size the ring's buffers are made from, on records built by
// hand: every item at its offset, the sections' lengths, the size check before writing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "log_capture.h"
#include "orva_internal.h"
#include "orva_log_packet.h"
#include "packet_view.h"

namespace {

using log_test::AfeSection;
using log_test::I16;
using log_test::Ids;
using log_test::SectionItems;
using log_test::TouchSection;
using log_test::U16;
using log_test::U32;

// Fill value for the packet buffer. A byte that still holds it was not written, which is how the
// tests detect writes past the end or by a refused call.
constexpr uint8_t kUntouched = 0xEE;

/* One frame of the default panel: 21 x 40 with 3 noise lines, the default capability (ACTIVE
 * with 2 classes of 4 points). */
class LogPacket : public ::testing::Test {
 protected:
  void SetUp() override { Defaults(); }

  // Rebuilds the whole input, so tests that alter it per case can call this again between cases.
  // The order matters: Geometry stores into p_ and must follow the memset, which also leaves the
  // baseline, the visualisation size and its buffer unset.
  void Defaults() {
    std::memset(&out_, 0, sizeof out_);
    std::memset(modes_, 0, sizeof modes_);
    modes_[2].supported = 1;
    modes_[2].noiseHandlingMode[0] = {2, 4};
    modes_[4].noiseHandlingMode[0] = {1, 4}; // not supported: no item
    info_ = OrvaLogAfeInfo{120, 120, {0, 0, 0}, 2, 150, 0, 5, 2};
    std::memset(&p_, 0, sizeof p_);
    // 21 rows plus 3 noise lines give 24 frame lines, so an image has 24 x 40 = 960 samples.
    Geometry(21, 40, 24);
    p_.numNoiseUnitFreqShift = 30;
    p_.frameId = 77;
    // Wider than 32 bits on purpose: the packet carries the low word, 0x3456789A.
    p_.timestamp = 0x123456789Aull;
    p_.frameType = 2;
    p_.pAfeInfo = &info_;
    p_.pPowerModeOpPts = modes_;
    p_.pOutput = &out_;
    buf_.assign(16384, kUntouched);
  }

  // Sizes both images by frame lines, not rows, so the noise lines count. pImage is set last
  // because resizing may move the samples; pBaseline is left to the test that wants a baseline.
  void Geometry(uint16_t rows, uint16_t cols, uint16_t lines) {
    p_.rows = rows;
    p_.columns = cols;
    p_.frameLines = lines;
    p_.frameRxLines = cols;
    image_.resize(static_cast<size_t>(lines) * cols);
    baseline_.resize(image_.size());
    for (size_t i = 0; i < image_.size(); ++i) {
      // The two images start at -3000 and -2400, so a swap of frame and baseline cannot pass
      // unnoticed.
      image_[i] = static_cast<int16_t>(i * 7 - 3000);
      baseline_[i] = static_cast<int16_t>(-2400 + static_cast<int>(i % 50));
    }
    p_.pImage = image_.data();
  }

  // Every value is an offset from base, so an expected word names its source field. Coordinates
  // step by 10 per output frame: with base 100, x is 100, 110, 120 and 130. The remaining fields
  // are filled in the first frame alone.
  void Touch(int slot, int32_t base) {
    for (int f = 0; f < 4; ++f) {
      out_.frames[f].touches[slot].x = base + 10 * f;
      out_.frames[f].touches[slot].y = base + 10 * f + 1;
    }
    vexa_touch_record &t = out_.frames[0].touches[slot];
    t.id = base + 2;
    // The unfiltered position has no place in the touch item; -1 would stand out among the
    // positive expected words.
    t.unfilteredX = -1;
    t.unfilteredY = -1;
    t.bStylus = base + 3;
    t.major = base + 4;
    t.minor = base + 5;
    t.orientation = base + 6;
    t.hasOrientation = base + 7;
    t.area = base + 8;
  }

  // The preset length tells a call that reported no length from one that reported zero.
  uint8_t Write(uint32_t room = 16384) {
    length_ = 0xDEAD;
    return orva_writeLogPkt(buf_.data(), room, &p_, &length_);
  }

  const uint8_t *pkt() const { return buf_.data(); }

  ts_test::LogCapture log_;
  vexa_frame_output out_;
  afe_hal_power_mode_op_pts modes_[5];
  OrvaLogAfeInfo info_;
  std::vector<int16_t> image_, baseline_;
  OrvaLogPktParams p_;
  std::vector<uint8_t> buf_;
  uint32_t length_ = 0;
};

// Each image item takes 12 bytes plus 2 per sample, rounded up to 4: 960 samples give 1,932 and 9
// samples give 30, padded to 32. The fixed 1,176 agree with the lengths checked below: packet
// header 12, touch section with ten touches 808, AFE header 8, information 48 and five power modes
// of 60.
TEST(LogPacketSize, LargestPacketForThePanel) {
  struct Case {
    OrvaLogPktSizeParams in;
    uint8_t status;
    uint32_t size;
  } cases[] = {
      {{21, 40, 3, 3632}, 0, 8672},     // 3,632 + 2 x 1,932 + 1,176
      {{21, 40, 3, 0}, 0, 5040},        // no visualisation
      {{2, 3, 1, 64}, 0, 1304},         // 9 samples: items of 32 bytes
      {{100, 200, 0, 0}, 0, 81200},     // 20,000 samples: beyond 16 bits
      {{-1, 40, 3, 0}, 1, 0},           // negative lines
      {{21, 40, 3, -1}, 1, 0},          // the library's failed size query
      {{32767, 32767, 32767, 0}, 1, 0}, // beyond 32 bits
  };
  for (const Case &c : cases) {
    uint32_t size = 0;
    EXPECT_EQ(orva_getLogPktSize(&c.in, &size), c.status) << c.in.txLines << " x " << c.in.rxLines;
    // After a failure the output is not compared, so its content then is no part of the contract.
    if (c.status == 0) {
      EXPECT_EQ(size, c.size) << c.in.txLines << " x " << c.in.rxLines;
    }
  }
  uint32_t size = 0;
  EXPECT_EQ(orva_getLogPktSize(nullptr, &size), 1);
}

// The fixed 88 bytes are the section header of 8 and items of 24, 24, 16 and 16. Each touch adds
// 72. The count is clamped to 0 to 10, so 12 logs ten touches and -1 logs none.
TEST_F(LogPacket, TouchSectionLengthFollowsTheTouchCount) {
  struct Case {
    int32_t numTouch;
    uint32_t logged; // touch items and the count item's value
  } cases[] = {{0, 0}, {1, 1}, {2, 2}, {10, 10}, {12, 10}, {-1, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.numTouch);
    out_.frames[0].numTouch = c.numTouch;
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(U32(pkt(), 12), 0xA100u);
    const uint32_t len = U32(pkt(), 16);
    EXPECT_EQ(len, 88 + 72 * c.logged);
    std::vector<uint32_t> ids = {0, 5, 6, 2};
    ids.insert(ids.end(), c.logged, 3u);
    auto items = SectionItems(pkt(), TouchSection());
    EXPECT_EQ(Ids(items), ids);
    // The value follows the item's 8-byte header. It must be the clamped count, or a reader would
    // look for items that are not there.
    EXPECT_EQ(U32(pkt(), items[3].at + 8), c.logged) << "the count item names the items that follow";
    EXPECT_EQ(U32(pkt(), 12 + len), 0xA200u) << "the AFE section follows directly";
  }
  out_.frames[0].numTouch = 0;
  ASSERT_EQ(Write(), 0);
  EXPECT_EQ(U32(pkt(), 16), 88u) << "the done-when figure with no touch";
  out_.frames[0].numTouch = 2;
  ASSERT_EQ(Write(), 0);
  EXPECT_EQ(U32(pkt(), 16), 232u) << "and with two";
}

TEST_F(LogPacket, TouchItemsCarryEachSlotOfTheFirstFourOutputFrames) {
  // Three frames are declared, yet the coordinates of the fourth (base + 30) are expected too: the
  // item has a fixed layout of four positions.
  out_.numFrames = 3;
  out_.frames[0].numTouch = 2;
  out_.frames[0].isDropFrame = 1;
  Touch(0, 100);
  Touch(1, 200);
  ASSERT_EQ(Write(), 0);
  const uint32_t fixed[] = {
      0,  24, 77, 0x3456789A, 40, 21, // frame id, low timestamp word, columns, rows
      5,  24, 40, 24,         40, 30, // columns, frame lines, columns, shift noise lines
      6,  16, 40, 24,                 // columns, frame lines
      2,  16, 2,                      // touch count
  };
  // The words begin at byte 20, after the packet header of 12 and the section header of 8.
  // Nineteen of them end at byte 95, which puts the drop flag at 96.
  for (size_t w = 0; w < sizeof fixed / sizeof fixed[0]; ++w) EXPECT_EQ(U32(pkt(), 20 + 4 * w), fixed[w]) << "word " << w;
  EXPECT_EQ(pkt()[96], 1) << "drop flag";
  EXPECT_EQ(pkt()[97] | pkt()[98] | pkt()[99], 0);
  for (int slot = 0; slot < 2; ++slot) {
    // Touch items start at 12 + 88 = 100, so the second slot lies at 172.
    const size_t at = 100 + 72 * slot;
    const int32_t b = 100 * (slot + 1);
    // The order is that of the packet, not of the record: the stylus flag (b + 3) comes after the
    // orientation fields, next to last.
    const int32_t words[] = {3,      72,     3,      b,      b + 1,  b + 10, b + 11, b + 20, b + 21,
                             b + 30, b + 31, b + 2,  b + 4,  b + 5,  b + 6,  b + 7,  b + 3,  b + 8};
    for (size_t w = 0; w < sizeof words / sizeof words[0]; ++w)
      EXPECT_EQ(static_cast<int32_t>(U32(pkt(), at + 4 * w)), words[w]) << "slot " << slot << " word " << w;
  }
}

// A power mode item is 16 bytes, plus 16 for each noise handling mode that has classes, plus a
// closing 12. That makes 28, 44 or 60 bytes. Unsupported modes get no item, even when their
// classes are filled in.
TEST_F(LogPacket, AfeSectionCarriesTheInformationAndThePowerModes) {
  struct Case {
    const char *name;
    void (*setup)(afe_hal_power_mode_op_pts *);
    std::vector<uint32_t> modes;   // power mode of each item 7
    std::vector<uint32_t> lengths; // its length
  } cases[] = {
      {"default capability", [](afe_hal_power_mode_op_pts *) {}, {2}, {44}},
      {"both noise modes, gesture active supported",
       [](afe_hal_power_mode_op_pts *m) {
         m[2].noiseHandlingMode[1] = {1, 3};
         // Defaults already gave this mode its classes, so setting the flag is enough to make its
         // 44-byte item appear.
         m[4].supported = 1;
       },
       {2, 4},
       {60, 44}},
      {"supported without classes",
       [](afe_hal_power_mode_op_pts *m) { m[0].supported = 1; },
       {0, 2},
       {28, 44}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Defaults();
    c.setup(modes_);
    ASSERT_EQ(Write(), 0);
    const size_t afe = AfeSection(pkt());
    auto items = SectionItems(pkt(), afe);
    // The two extra items are the information in front and the frame image at the end.
    ASSERT_EQ(items.size(), 2 + c.modes.size());
    EXPECT_EQ(items[0].id, 1u);
    EXPECT_EQ(items[0].length, 48u);
    EXPECT_EQ(std::memcmp(pkt() + items[0].at + 8, &info_, 40), 0);
    uint32_t sum = 8 + 48;
    for (size_t k = 0; k < c.modes.size(); ++k) {
      const size_t at = items[1 + k].at;
      EXPECT_EQ(items[1 + k].id, 7u);
      EXPECT_EQ(items[1 + k].length, c.lengths[k]);
      EXPECT_EQ(U32(pkt(), at + 8), c.lengths[k] - 8) << "payload length, counted from its own word";
      EXPECT_EQ(U32(pkt(), at + 12), c.modes[k]);
      const afe_hal_power_mode_op_pts &m = modes_[c.modes[k]];
      size_t r = at + 16;
      for (uint32_t j = 0; j < 2; ++j) {
        // A noise handling mode without classes leaves no gap: the next record follows directly,
        // so r must not advance.
        if (m.noiseHandlingMode[j].numOfClasses == 0) continue;
        EXPECT_EQ(U32(pkt(), r), 1u);
        EXPECT_EQ(U32(pkt(), r + 4), 16u);
        EXPECT_EQ(U32(pkt(), r + 8), j) << "class index";
        EXPECT_EQ(U16(pkt(), r + 12), m.noiseHandlingMode[j].numOfClasses);
        EXPECT_EQ(U16(pkt(), r + 14), m.noiseHandlingMode[j].numOfOpPtsPerClass);
        r += 16;
      }
      EXPECT_EQ(U32(pkt(), r), 2u);
      EXPECT_EQ(U32(pkt(), r + 4), 12u);
      EXPECT_EQ(U32(pkt(), r + 8), 0u) << "last word and its padding";
      // The walk has to end exactly where the item's stated length does, or a reader stepping by
      // length would lose its place.
      EXPECT_EQ(r + 12, at + c.lengths[k]);
      sum += c.lengths[k];
    }
    EXPECT_EQ(U32(pkt(), afe + 4), sum + items.back().length);
  }
}

TEST_F(LogPacket, FrameItemIdFollowsTheFrameType) {
  struct Case {
    uint16_t type;
    uint32_t id;
  } cases[] = {{2, 2}, {4, 6}, {16, 3}, {32, 5}, {7, 0}};
  // Type 7 is not recognised. Its image is still written, under id 0 and with a logged message, so
  // the packet stays readable.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.type);
    log_.clear();
    p_.frameType = c.type;
    ASSERT_EQ(Write(), 0);
    auto items = SectionItems(pkt(), AfeSection(pkt()));
    const log_test::Item &f = items.back();
    EXPECT_EQ(f.id, c.id);
    EXPECT_EQ(f.length, 12u + 2 * 960);
    // The payload length includes its own 4-byte word but not the 8-byte item header: 4 + 1,920
    // here, against 1,932 for the item.
    EXPECT_EQ(U32(pkt(), f.at + 8), 4u + 2 * 960);
    EXPECT_EQ(std::memcmp(pkt() + f.at + 12, image_.data(), 2 * 960), 0);
    EXPECT_EQ(log_.count("orva_formAfePkt() : Unknown AFE frame type!"), c.id == 0 ? 1u : 0u);
  }
}

TEST_F(LogPacket, BaselineItemFollowsTheFrameItemWhenNamed) {
  Geometry(2, 3, 3); // 9 samples: both image items are padded to 32 bytes
  ASSERT_EQ(Write(), 0);
  auto items = SectionItems(pkt(), AfeSection(pkt()));
  EXPECT_EQ(Ids(items), (std::vector<uint32_t>{1, 7, 2}));
  EXPECT_EQ(log_.count("orva_formAfePkt() : Log baseline frame from AFE!"), 0u);

  // Refilling with a nonzero value makes the padding check below meaningful, since zeros there can
  // then come from this write alone.
  buf_.assign(buf_.size(), kUntouched);
  p_.pBaseline = baseline_.data();
  ASSERT_EQ(Write(), 0);
  items = SectionItems(pkt(), AfeSection(pkt()));
  ASSERT_EQ(Ids(items), (std::vector<uint32_t>{1, 7, 2, 4}));
  for (size_t k = 2; k < 4; ++k) {
    const size_t at = items[k].at;
    const std::vector<int16_t> &src = k == 2 ? image_ : baseline_;
    EXPECT_EQ(items[k].length, 32u);
    // 22 is 4 + 9 x 2, the real data without padding, while the item length of 32 includes it. A
    // reader needs both to find the samples and the next item.
    EXPECT_EQ(U32(pkt(), at + 8), 22u);
    for (size_t i = 0; i < 9; ++i) EXPECT_EQ(I16(pkt(), at + 12 + 2 * i), src[i]) << k << " sample " << i;
    EXPECT_EQ(U16(pkt(), at + 30), 0u) << "padding is cleared";
  }
  EXPECT_EQ(log_.count("orva_formAfePkt() : Log baseline frame from AFE!"), 1u);
}

TEST_F(LogPacket, VisualisationBytesCloseThePacket) {
  std::vector<uint8_t> vis(64);
  // Values 1 to 64 hold no zero and no repeat, so a shifted or cleared copy would not match.
  for (size_t i = 0; i < vis.size(); ++i) vis[i] = static_cast<uint8_t>(i + 1);
  p_.visSize = static_cast<uint32_t>(vis.size());
  p_.pAlgoLogBuf = vis.data();
  ASSERT_EQ(Write(), 0);
  const size_t afe = AfeSection(pkt());
  // The visualisation bytes have no item header and lie outside the AFE section's length, so they
  // are found through that section's end.
  const size_t end = afe + U32(pkt(), afe + 4);
  EXPECT_EQ(std::memcmp(pkt() + end, vis.data(), vis.size()), 0);
  EXPECT_EQ(length_, end + vis.size());
  EXPECT_EQ(U32(pkt(), 8), length_);
  EXPECT_EQ(pkt()[length_], kUntouched) << "nothing past the packet";
}

TEST_F(LogPacket, APacketThatDoesNotFitWritesNothing) {
  out_.frames[0].numTouch = 2;
  ASSERT_EQ(Write(), 0);
  const uint32_t size = length_;
  const uint32_t seq = U32(pkt(), 4);
  EXPECT_EQ(size, 12u + 232 + 8 + 48 + 44 + 1932);

  buf_.assign(buf_.size(), kUntouched);
  // One byte short is the tightest refusal. The size is checked before the first byte goes out, so
  // even the packet header must be absent.
  EXPECT_EQ(Write(size - 1), 1);
  EXPECT_EQ(length_, 0xDEADu) << "no length for a packet not written";
  for (size_t i = 0; i < size; ++i) ASSERT_EQ(buf_[i], kUntouched) << "byte " << i;
  EXPECT_EQ(log_.count("orva_writeLogPkt() : Packet of 2276 bytes does not fit its buffer of 2275 bytes!"), 1u);

  ASSERT_EQ(Write(size), 0) << "an exact fit is written";
  // A number is taken after the size check has passed. Otherwise a refused packet would look like
  // a lost one to a reader watching for gaps.
  EXPECT_EQ(U32(pkt(), 4), seq + 1) << "the refused packet took no sequence number";
}

TEST_F(LogPacket, SequenceNumbersAreConsecutive) {
  ASSERT_EQ(Write(), 0);
  // The starting number is read, not assumed: the counter is not part of the fixture, so earlier
  // tests in the same process may have moved it on.
  const uint32_t first = U32(pkt(), 4);
  for (uint32_t k = 1; k < 4; ++k) {
    p_.frameId = 77 + k;
    ASSERT_EQ(Write(), 0);
    EXPECT_EQ(U32(pkt(), 0), 0xA000u);
    EXPECT_EQ(U32(pkt(), 4), first + k);
  }
}

// Unusable input gives status 2, apart from the 1 of a packet that does not fit. The third case
// works because Defaults leaves the visualisation buffer null.
TEST_F(LogPacket, RecordsThatNameTooLittleAreRefused) {
  struct Case {
    const char *name;
    void (*breakIt)(OrvaLogPktParams *);
  } cases[] = {
      {"no output", [](OrvaLogPktParams *p) { p->pOutput = nullptr; }},
      {"no image", [](OrvaLogPktParams *p) { p->pImage = nullptr; }},
      {"visualisation bytes without a buffer", [](OrvaLogPktParams *p) { p->visSize = 16; }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Restores the pointer the previous case removed and refills the buffer, so the check of its
    // first byte holds for this case.
    Defaults();
    log_.clear();
    c.breakIt(&p_);
    EXPECT_EQ(Write(), 2);
    EXPECT_EQ(buf_[0], kUntouched);
    EXPECT_EQ(log_.count("orva_writeLogPkt() : Invalid input parameters!"), 1u);
  }
  uint32_t len = 0;
  EXPECT_EQ(orva_writeLogPkt(nullptr, 100, &p_, &len), 2);
  EXPECT_EQ(orva_writeLogPkt(buf_.data(), 100, nullptr, &len), 2);
}

}  // namespace
