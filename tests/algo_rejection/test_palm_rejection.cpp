/* Palm rejection: the blob labeller, hole filling, interior nodes, the large-blob history, the
 * palm state machine (suspected, confirmed, released) and what panel data processing makes of
 * it. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conditioning_fixture.h"

using namespace cond_test;

namespace {

struct Rect {
  int r0, r1, c0, c1;
  int16_t value;
};

std::vector<int16_t> Delta(const std::vector<Rect> &rects) {
  std::vector<int16_t> d(kSamples, 0);
  for (const Rect &p : rects) {
    for (int r = p.r0; r <= p.r1; ++r) {
      for (int c = p.c0; c <= p.c1; ++c) d[(size_t)(r * kCols + c)] = p.value;
    }
  }
  return d;
}

bool AllZero(const std::vector<int16_t> &d) {
  for (int k = 0; k < kNodes; ++k) {
    if (d[(size_t)k] != 0) return false;
  }
  return true;
}

/* A 7 x 7 palm of 500 in the middle of the panel (49 nodes, 25 interior), a finger of 3 x 3. */
const std::vector<Rect> kPalm = {{5, 11, 10, 16, 500}};
const std::vector<Rect> kFinger = {{5, 7, 30, 32, 500}};

class Palm : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    vexa_cfg_palm &p = config_->palm;
    p.enable = 1;
    p.blobThreshold = 100;
    p.strongLevel = 300;
    p.largeNodes = 40;
    p.largeInterior = 20;
    p.mediumNodesMin = 1000; /* the medium rule stays out unless a test wants it */
    p.mediumNodesMax = 1000;
    p.confirmFrames = 3;
    p.blankFrames = 2;
    Init();
  }
  /* palm_rejection on a copy of delta at frame id; the copy as it leaves. */
  int32_t Run(const std::vector<int16_t> &delta, uint16_t frameId, std::vector<int16_t> *left) {
    *left = delta;
    tr.frame_id = frameId;
    return palm_rejection(left->data(), config_->palm.blobThreshold, config_.get());
  }
  bool IsPalm(const std::vector<int16_t> &delta) {
    tr.palm_flag = VEXA_PALM_NONE;
    std::vector<int16_t> left;
    Run(delta, 1, &left);
    const bool palm = tr.palm_flag == VEXA_PALM_SUSPECTED;
    tr.palm_flag = VEXA_PALM_NONE;
    return palm;
  }
};

/* One frame of a sequence: what lies on the panel, and what palm rejection makes of it. */
struct Step {
  bool palm;        /* the palm (else a finger alone) */
  int32_t result;   /* bit 0: the frame goes on */
  uint8_t flag;     /* palm_flag after the frame */
  bool blank;       /* the delta left zeroed */
};

struct SequenceCase {
  const char *name;
  uint16_t firstFrame;
  std::vector<Step> steps;
};

class PalmSequence : public Palm, public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(PalmSequence, SuspectedThenConfirmedThenHeldBlank) {
  const SequenceCase &c = GetParam();
  uint16_t id = c.firstFrame;
  for (size_t i = 0; i < c.steps.size(); ++i, ++id) {
    const Step &s = c.steps[i];
    std::vector<int16_t> left;
    const std::vector<int16_t> delta = Delta(s.palm ? kPalm : kFinger);
    EXPECT_EQ(Run(delta, id, &left), s.result) << "frame " << i;
    EXPECT_EQ(tr.palm_flag, s.flag) << "frame " << i;
    EXPECT_EQ(AllZero(left), s.blank) << "frame " << i;
    if (!s.blank) {
      EXPECT_EQ(left, delta) << "frame " << i;
    }
  }
}

constexpr uint8_t kS = VEXA_PALM_SUSPECTED, kC = VEXA_PALM_CONFIRMED, kR = VEXA_PALM_RELEASED;

/* Confirmation after entry 0xd2e = 3 frames, 2 blank frames after the palm has gone. */
INSTANTIATE_TEST_SUITE_P(
    Cases, PalmSequence,
    ::testing::Values(
        SequenceCase{"wholeLife",
                     100,
                     {{true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 1, kC, true},
                      {true, 1, kC, true},
                      {false, 1, kR, true},
                      {false, 1, kR, true},
                      {false, 1, 0, false},
                      {false, 1, 0, false}}},
        SequenceCase{"vanishesBeforeItIsConfirmed",
                     100,
                     {{true, 0, kS, false}, {true, 0, kS, false}, {false, 1, 0, false},
                      {true, 0, kS, false}}},
        SequenceCase{"returnsWhileHeldBlank",
                     100,
                     {{true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 1, kC, true},
                      {false, 1, kR, true},
                      {true, 1, kC, true},
                      {false, 1, kR, true},
                      {false, 1, kR, true},
                      {false, 1, 0, false}}},
        /* The frame id wraps from 65535 to 0 while the palm is suspected and while it is held
         * blank: the phases last as long as anywhere else. */
        SequenceCase{"acrossTheFrameIdWrap",
                     65534,
                     {{true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 1, kC, true},
                      {false, 1, kR, true},
                      {false, 1, kR, true},
                      {false, 1, 0, false}}},
        SequenceCase{"releasedAcrossTheWrap",
                     65529,
                     {{true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 0, kS, false},
                      {true, 1, kC, true},
                      {true, 1, kC, true},
                      {true, 1, kC, true},
                      {false, 1, kR, true},
                      {false, 1, kR, true},
                      {false, 1, 0, false}}}),
    [](const ::testing::TestParamInfo<SequenceCase> &i) { return std::string(i.param.name); });

TEST_F(Palm, AnyOtherStateIsTakenForNone) {
  std::vector<int16_t> left;
  tr.palm_flag = 7;
  EXPECT_EQ(Run(Delta(kFinger), 1, &left), 1);
  EXPECT_EQ(tr.palm_flag, VEXA_PALM_NONE);
  tr.palm_flag = 7;
  EXPECT_EQ(Run(Delta(kPalm), 2, &left), 0);
  EXPECT_EQ(tr.palm_flag, VEXA_PALM_SUSPECTED);
  vexa_palm_rejection_reset();
  EXPECT_EQ(tr.palm_flag, VEXA_PALM_NONE);
}

/* Interior counts, probed with the large-palm rule at the exact count and one above it. A node
 * of the first or last row or column is never interior: a blob across the whole width has no
 * interior nodes in columns 0 and 39 although the nodes beside them in the row are labelled. */
TEST_F(Palm, BorderNodesAreNeverInterior) {
  struct Case {
    const char *name;
    std::vector<Rect> blob;
    uint16_t nodes, interior;
  } cases[] = {{"middle", kPalm, 49, 25},
               {"fullWidth", {{5, 9, 0, 39, 500}}, 200, 3 * 38},
               {"topRows", {{0, 4, 0, 39, 500}}, 200, 3 * 38},
               {"corner", {{14, 20, 33, 39, 500}}, 49, 25},
               {"wholePanel", {{0, 20, 0, 39, 500}}, kNodes, 19 * 38}};
  vexa_cfg_palm &p = config_->palm;
  for (const Case &c : cases) {
    p.largeNodes = c.nodes;
    p.largeInterior = c.interior;
    EXPECT_TRUE(IsPalm(Delta(c.blob))) << c.name;
    p.largeInterior = (uint16_t)(c.interior + 1);
    EXPECT_FALSE(IsPalm(Delta(c.blob))) << c.name;
    p.largeInterior = c.interior;
    p.largeNodes = (uint16_t)(c.nodes + 1);
    EXPECT_FALSE(IsPalm(Delta(c.blob))) << c.name;
  }
}

/* The medium rule wants weak interior nodes; a ring's hole counts once it is filled. */
TEST_F(Palm, AFilledRingIsAMediumPalm) {
  vexa_cfg_palm &p = config_->palm;
  p.largeNodes = 1000;
  p.mediumNodesMin = 30;
  p.mediumNodesMax = 49;
  p.mediumInterior = 25;
  p.mediumWeakInterior = 9;
  /* A 7 x 7 ring two nodes thick around a 3 x 3 hole. */
  const std::vector<Rect> ring = {{5, 11, 10, 16, 500}, {7, 9, 12, 14, 0}};
  p.fillHoles = 0;
  EXPECT_FALSE(IsPalm(Delta(ring))) << "40 nodes, none of them interior and weak";
  p.fillHoles = 1;
  EXPECT_TRUE(IsPalm(Delta(ring))) << "49 nodes, 25 interior, the 9 of the hole weak";
  p.mediumWeakInterior = 10;
  EXPECT_FALSE(IsPalm(Delta(ring)));
  p.mediumWeakInterior = 9;
  p.mediumNodesMax = 48;
  EXPECT_FALSE(IsPalm(Delta(ring))) << "the filled ring is no longer medium";
}

TEST_F(Palm, HolesFillAlongRowsThenColumnsBetweenNodesOfOneLabel) {
  std::vector<uint8_t> labels(kNodes, 0);
  auto at = [&](int r, int c) -> uint8_t & { return labels[(size_t)(r * kCols + c)]; };
  /* Row 0: 1 . . 1 -> filled; 1 . 2 . 1 -> not (another label between). */
  at(0, 0) = 1, at(0, 3) = 1;
  at(0, 10) = 1, at(0, 12) = 2, at(0, 14) = 1;
  /* A C-shape whose gap is closed only along the columns. */
  for (int r = 3; r <= 6; ++r) at(r, 20) = 3;
  at(3, 21) = 3, at(6, 21) = 3;
  fill_donut_hole(labels.data(), 0);
  EXPECT_EQ(at(0, 1), 1);
  EXPECT_EQ(at(0, 2), 1);
  EXPECT_EQ(at(0, 11), 0);
  EXPECT_EQ(at(0, 13), 0);
  EXPECT_EQ(at(4, 21), 3);
  EXPECT_EQ(at(5, 21), 3);
  EXPECT_EQ(at(4, 22), 0);
  EXPECT_EQ(at(1, 0), 0) << "nothing below the row";
}

class Blobs : public Palm {
 protected:
  int32_t Search(const std::vector<int16_t> &d, uint8_t eight, int16_t high = 100,
                 int16_t low = INT16_MIN) {
    labels_.assign(kNodes, 0xEE);
    std::memset(ids_, 0xEE, sizeof ids_);
    std::memset(sizes_, 0xEE, sizeof sizes_);
    return blob_search(d.data(), labels_.data(), ids_, sizes_, kRows, kCols, high, low, eight);
  }
  uint8_t L(int r, int c) const { return labels_[(size_t)(r * kCols + c)]; }
  std::vector<uint8_t> labels_;
  uint8_t ids_[VEXA_PALM_BLOBS];
  uint16_t sizes_[VEXA_PALM_BLOBS];
};

/* 41 single nodes: the first 40 in raster order are blobs 1..40, the 41st is cleared. */
TEST_F(Blobs, FortyOneBlobsKeepTheFirstForty) {
  std::vector<Rect> dots;
  for (int c = 0; c < kCols; c += 2) dots.push_back({0, 0, c, c, 500});
  for (int c = 0; c < kCols; c += 2) dots.push_back({2, 2, c, c, 500});
  dots.push_back({4, 4, 0, 0, 500});
  EXPECT_EQ(Search(Delta(dots), 1), 40);
  for (int c = 0; c < kCols; c += 2) {
    EXPECT_EQ(L(0, c), 1 + c / 2);
    EXPECT_EQ(L(2, c), 21 + c / 2);
  }
  EXPECT_EQ(L(4, 0), 0) << "the 41st blob";
  EXPECT_EQ(L(0, 1), 0);
  for (int b = 0; b < VEXA_PALM_BLOBS; ++b) {
    EXPECT_EQ(ids_[b], b + 1);
    EXPECT_EQ(sizes_[b], 1);
  }
}

/* Blobs are numbered by their first node in raster order, whatever shape joins them later. */
TEST_F(Blobs, NumberedByTheirFirstNodeAndJoinedWhole) {
  /* A U whose arms open blobs 1 and 3, and a dot at (1, 5) opening blob 2 between them. */
  const std::vector<Rect> shape = {{0, 4, 0, 0, 500}, {0, 4, 8, 8, 500}, {4, 4, 0, 8, 500},
                                   {1, 1, 5, 5, 500}, {10, 10, 10, 10, -500}};
  EXPECT_EQ(Search(Delta(shape), 1), 2) << "the U and the dot; negatives count only below low";
  EXPECT_EQ(L(0, 8), 1);
  EXPECT_EQ(L(1, 5), 2);
  EXPECT_EQ(sizes_[0], 5 + 5 + 7);
  EXPECT_EQ(sizes_[1], 1);
  EXPECT_EQ(ids_[2], 0);
  EXPECT_EQ(Search(Delta(shape), 1, 100, -100), 3) << "and below low they do";
  EXPECT_EQ(L(10, 10), 3);
}

TEST_F(Blobs, DiagonalsJoinOnlyWithEightConnectivity) {
  const std::vector<Rect> diagonal = {{3, 3, 3, 3, 500}, {4, 4, 4, 4, 500}, {5, 5, 3, 3, 500}};
  EXPECT_EQ(Search(Delta(diagonal), 1), 1);
  EXPECT_EQ(Search(Delta(diagonal), 0), 3);
}

/* A checkerboard opens a provisional label at every one of its 420 nodes with four
 * connectivity, more than 8 bits hold: none of them may land in an earlier blob. */
TEST_F(Blobs, ManyProvisionalLabelsStayApart) {
  std::vector<int16_t> board(kSamples, 0);
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) board[(size_t)(r * kCols + c)] = (r + c) % 2 ? 0 : 500;
  }
  EXPECT_EQ(Search(board, 0), 40);
  for (int b = 0; b < VEXA_PALM_BLOBS; ++b) EXPECT_EQ(sizes_[b], 1) << b;
  EXPECT_EQ(Search(board, 1), 1) << "one blob through the diagonals";
  EXPECT_EQ(sizes_[0], kNodes / 2);
}

TEST(JoinTwoSets, TheLargerLabelBecomesTheSmaller) {
  uint8_t labels[] = {1, 3, 2, 3, 0, 3};
  joinTwoSets(labels, 3, 2, 5);
  EXPECT_EQ(std::vector<uint8_t>(labels, labels + 6), (std::vector<uint8_t>{1, 2, 2, 2, 0, 3}));
}

/* The large-blob history: three slots in turn, slot 3 what all three hold; frames with fewer
 * than 60 blob nodes leave it alone; the first frame after a capture starts it again. */
TEST_F(Palm, TheLargeBlobHistoryKeepsWhatStaysInPlace) {
  std::vector<int16_t> left;
  auto map = [](int slot, int r, int c) { return possiblePalmMap[slot][r * kCols + c]; };
  tr.frames_since_reset = 1;
  /* A 7 x 7 palm and a 5 x 5 blob (25 nodes: too small to be kept). */
  const std::vector<int16_t> palm = Delta({{5, 11, 10, 16, 500}, {0, 4, 30, 34, 500}});
  Run(palm, 1, &left);
  EXPECT_EQ(possiblePalmMapIdx, 1);
  EXPECT_EQ(map(0, 5, 10), 1);
  EXPECT_EQ(map(0, 0, 30), 0);
  tr.frames_since_reset = 2;
  Run(palm, 2, &left);
  EXPECT_EQ(map(3, 5, 10), 0) << "two slots so far";
  Run(Delta({{5, 11, 11, 17, 500}, {0, 4, 30, 34, 500}}), 3, &left);
  EXPECT_EQ(possiblePalmMapIdx, 0);
  EXPECT_EQ(map(3, 5, 11), 1);
  EXPECT_EQ(map(3, 5, 10), 0) << "not in the third slot";
  EXPECT_EQ(map(3, 5, 17), 0) << "not in the first two";
  Run(Delta({{5, 11, 10, 11, 500}}), 4, &left);
  EXPECT_EQ(possiblePalmMapIdx, 0) << "14 nodes: too few to count";
  EXPECT_EQ(map(3, 5, 11), 0) << "slot 3 is cleared all the same";
  EXPECT_EQ(map(0, 5, 10), 0) << "and so is the current slot";
  Run(Delta({}), 5, &left);
  EXPECT_EQ(possiblePalmMapIdx, 1) << "an empty frame advances";
  tr.frames_since_reset = 1;
  Run(Delta({}), 6, &left);
  EXPECT_EQ(possiblePalmMapIdx, 1) << "restarted at 0, then advanced";
  EXPECT_EQ(map(1, 5, 10), 0);
}

/* Through panel data processing: suspected frames end as consumed (one dropped frame that has
 * touch), a confirmed palm hands on a blank delta, and it stays blank after the palm has gone
 * while something still touches the panel. */
TEST_F(Conditioning, APalmIsHeldBackThenBlanked) {
  vexa_cfg_palm &p = config_->palm;
  p.enable = 1;
  p.blobThreshold = 100;
  p.largeNodes = 40;
  p.largeInterior = 20;
  p.mediumNodesMin = p.mediumNodesMax = 1000;
  p.confirmFrames = 2;
  p.blankFrames = 2;
  config_->detection.touchThresholdNormal = 200;
  Init();
  Capture(1000);
  std::vector<int16_t> palm(kSamples, 1000), finger(kSamples, 1000);
  for (int r = 5; r <= 11; ++r) {
    for (int c = 10; c <= 16; ++c) palm[(size_t)(r * kCols + c)] = 1500;
  }
  for (int r = 5; r <= 7; ++r) {
    for (int c = 30; c <= 32; ++c) palm[(size_t)(r * kCols + c)] = finger[(size_t)(r * kCols + c)] = 1500;
  }
  struct Expect {
    const std::vector<int16_t> *frame;
    uint8_t consumed;
    bool blank;
  } steps[] = {{&palm, 1, false},   {&palm, 1, false},  {&palm, 0, true},  {&palm, 0, true},
               {&finger, 0, true},  {&finger, 0, true}, {&finger, 0, false}};
  for (size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    Feed(*steps[i].frame);
    const vexa_output_frame &f = out().frames[0];
    if (steps[i].consumed) {
      EXPECT_EQ(out().numFrames, 1) << i;
      EXPECT_EQ(f.isDropFrame, 1) << i;
      EXPECT_EQ(f.hasTouch, 1) << "the palm flag makes a consumed frame one with touch " << i;
      continue;
    }
    bool blank = true;
    for (int k = 0; k < kNodes; ++k) blank = blank && sc_working_buffer[k] == 0;
    EXPECT_EQ(blank, steps[i].blank) << i;
    if (!steps[i].blank) {
      EXPECT_EQ(sc_working_buffer[5 * kCols + 30], 500) << i;
    }
  }
  /* The panel empties: the touchless frame forgets the palm at once. */
  Feed(std::vector<int16_t>(kSamples, 1000));
  EXPECT_EQ(tr.palm_flag, VEXA_PALM_NONE);
}

}  // namespace
