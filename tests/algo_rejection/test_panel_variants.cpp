/* The vendor panels' baseline routines: the scores, the region decision, the notch repair, the
 * edge-noise suppression, the notch-aware extremes, the analysis after a capture, and the two
 * stuck-baseline checks, on their own and inside the library with a notch in row 0. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conditioning_fixture.h"
#include "vexa_panel_variants.h"

using namespace cond_test;

namespace {

int K(int r, int c) { return r * kCols + c; }

class Variants : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    Init();
    work_.assign(kSamples, 0);
    out_.assign(kSamples, 0);
  }
  std::vector<int16_t> Flat(int16_t v = 0) const { return std::vector<int16_t>(kSamples, v); }
  std::vector<int16_t> work_, out_;
};

using ScoreFn = uint16_t (*)(const int16_t *, int16_t *, int16_t *, uint16_t, uint16_t, int16_t,
                             int16_t, vexa_context *, uint16_t *);

uint16_t V2(const int16_t *image, int16_t *work, int16_t *out, uint16_t rows, uint16_t cols,
            int16_t pos, int16_t neg, vexa_context *, uint16_t *region) {
  return scoreBaseline_Sharp_Vendrel_v2(image, work, out, rows, cols, pos, neg, region);
}

/* One inner node raised by `raise` gives four second differences of +-raise; each is scored
 * after the division by 8 against the thresholds +-5. */
struct ScoreCase {
  const char *name;
  ScoreFn score;
  int16_t raise;
  uint16_t flat, raised;
};

class Scores : public Variants, public ::testing::WithParamInterface<ScoreCase> {};

TEST_P(Scores, AFlatImageScoresNothingAndABumpItsDifferences) {
  const ScoreCase &c = GetParam();
  std::vector<int16_t> img = Flat(700);
  EXPECT_EQ(c.score(img.data(), work_.data(), out_.data(), kRows, kCols, 5, -5, ctx_, nullptr),
            c.flat);
  img[(size_t)K(10, 10)] += c.raise;
  EXPECT_EQ(c.score(img.data(), work_.data(), out_.data(), kRows, kCols, 5, -5, ctx_, nullptr),
            c.raised);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Scores,
    ::testing::Values(
        ScoreCase{"default", scoreBaseline_default, 80, 0, 40},
        /* Sharp v1: a value one beyond a threshold adds 1, two beyond 2, further its own size. */
        ScoreCase{"sharpV1OneBeyond", scoreBaseline_Sharp_Vendrel_v1, 48, 0, 4},
        ScoreCase{"sharpV1TwoBeyond", scoreBaseline_Sharp_Vendrel_v1, 56, 0, 8},
        ScoreCase{"sharpV1ThreeBeyond", scoreBaseline_Sharp_Vendrel_v1, 64, 0, 32},
        ScoreCase{"sharpV1AtTheThreshold", scoreBaseline_Sharp_Vendrel_v1, 40, 0, 0},
        /* The simpler form counts a value at the negative threshold as well. */
        ScoreCase{"sharpV2", V2, 40, 0, 10},
        ScoreCase{"revo", scoreBaseline_ReVO_Vendrel, 80, 0, 40}),
    [](const ::testing::TestParamInfo<ScoreCase> &i) { return std::string(i.param.name); });

/* The Sharp v1 regions: bands of 8 rows and 4 columns, three to a band, row 25 in the band
 * above. On a panel taller than the layout's, regions beyond the 20 of the record still count in
 * the score and stay out of the record. */
TEST_F(Variants, SharpV1RegionsStayInsideTheRecord) {
  constexpr int R = 40, C = 40;
  std::vector<int16_t> img(R * C, 0), work(R * C), out(R * C);
  auto raise = [&](int r, int c) { img[(size_t)(r * C + c)] = 64; };
  raise(10, 2);  /* nodes (9, 1), (9, 2), (10, 1), (10, 2): region 3 */
  raise(26, 2);  /* rows 25 and 26: regions 6 (row 25) and 9 (row 26) */
  raise(35, 10); /* rows 34 and 35, band 4: region 14 */
  raise(36, 30); /* rows 35 and 36, band 4, columns 29 and 30: region 12 + 7 */
  raise(34, 37); /* rows 33 and 34, band 4, columns 36 and 37: regions 20 and 21 */
  std::vector<uint16_t> region(VEXA_SCORE_REGION_SIZE, 0);
  const uint16_t score =
      scoreBaseline_Sharp_Vendrel_v1(img.data(), work.data(), out.data(), R, C, 5, -5, ctx_, region.data());
  EXPECT_EQ(score, 5 * 4 * 8);
  EXPECT_EQ(region[3], 32);
  EXPECT_EQ(region[6], 16);
  EXPECT_EQ(region[9], 16);
  EXPECT_EQ(region[14], 32);
  EXPECT_EQ(region[19], 32);
  uint32_t inRecord = 0;
  for (uint16_t v : region) inRecord += v;
  EXPECT_EQ(inRecord, 128u);
}

/* The notch and the nodes beside it score nothing on the ReVO panel; a notch node in row 0 has
 * no node above it, and one beyond the image is skipped. */
TEST_F(Variants, ReVoScoreMasksTheNotch) {
  std::vector<int16_t> img = Flat(700);
  img[(size_t)K(5, 20)] += 80;
  vexa_cfg_geometry &g = ctx_->configuration.geometry;
  const uint16_t bare =
      scoreBaseline_ReVO_Vendrel(img.data(), work_.data(), out_.data(), kRows, kCols, 5, -5, ctx_, nullptr);
  EXPECT_EQ(bare, 40);
  g.notchCount = 1;
  g.notchNodes[0] = (uint16_t)K(5, 20);
  EXPECT_EQ(scoreBaseline_ReVO_Vendrel(img.data(), work_.data(), out_.data(), kRows, kCols, 5, -5,
                                       ctx_, nullptr),
            20)
      << "the two values in the notch's column are masked, those of column 19 are not";
  g.notchCount = 7; /* at most two are read */
  g.notchNodes[0] = (uint16_t)K(0, 20);
  g.notchNodes[1] = 60000;
  img = Flat(700);
  img[(size_t)K(1, 21)] += 80;
  EXPECT_EQ(scoreBaseline_ReVO_Vendrel(img.data(), work_.data(), out_.data(), kRows, kCols, 5, -5,
                                       ctx_, nullptr),
            10)
      << "row 0 scores nothing; (1, 20) lies below the notch node, (1, 21) still counts";
}

/* The region decision of Sharp v1: one strong region, or two that count, unless any region's
 * frame score beats its baseline score by the veto margin. */
struct RegionCase {
  const char *name;
  int16_t interiorMin;
  uint16_t frameScore, baselineScore;
  std::vector<std::pair<int, int>> regions; /* region: baseline - frame */
  uint32_t reset;
};

class RegionDecision : public Variants, public ::testing::WithParamInterface<RegionCase> {};

TEST_P(RegionDecision, StrongOrTwoUnlessVetoed) {
  const RegionCase &c = GetParam();
  vexa_config &cfg = *config_;
  cfg.detection.regionMinLimit = -100;
  cfg.baseline.regionMarginStrong = 300;
  cfg.baseline.regionMarginPair = 100;
  cfg.baseline.regionMarginVeto = 50;
  tr.frame_score = c.frameScore;
  tr.baseline_score = c.baselineScore;
  std::vector<int16_t> d = Flat();
  d[(size_t)K(10, 10)] = c.interiorMin;
  d[(size_t)K(0, 0)] = -1000; /* border nodes never count */
  uint16_t frame[VEXA_SCORE_REGION_SIZE], base[VEXA_SCORE_REGION_SIZE];
  for (int j = 0; j < VEXA_SCORE_REGION_SIZE; ++j) frame[j] = base[j] = 500;
  for (const auto &r : c.regions) base[r.first] = (uint16_t)(500 + r.second);
  EXPECT_EQ(baseline_score_regions_reset_decision_Sharp_Vendrel_v1(d.data(), &cfg, frame, base, 0, 0,
                                                                   kRows, kCols),
            c.reset);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegionDecision,
    ::testing::Values(RegionCase{"strong", -200, 100, 110, {{3, 300}}, 1},
                      RegionCase{"onePair", -200, 100, 110, {{3, 299}}, 0},
                      RegionCase{"twoPairs", -200, 100, 110, {{3, 100}, {17, 150}}, 1},
                      RegionCase{"vetoAfterStrong", -200, 100, 110, {{3, 300}, {10, -51}}, 0},
                      RegionCase{"vetoAtItsMargin", -200, 100, 110, {{3, 300}, {10, -50}}, 1},
                      RegionCase{"interiorNotLowEnough", -100, 100, 110, {{3, 300}}, 0},
                      RegionCase{"scoresTooClose", -200, 100, 109, {{3, 300}}, 0}),
    [](const ::testing::TestParamInfo<RegionCase> &i) { return std::string(i.param.name); });

TEST_F(Variants, SharpV1RepairsTheTwoNodesUnderTheNotch) {
  std::vector<int16_t> d = Flat();
  d[(size_t)K(0, 19)] = 10, d[(size_t)K(0, 21)] = 15, d[(size_t)K(0, 20)] = 900;
  d[(size_t)K(1, 19)] = -10, d[(size_t)K(1, 21)] = -15, d[(size_t)K(1, 20)] = 900;
  d[(size_t)K(2, 20)] = 900;
  interpolate_notchArea_Sharp_Vendrel_v1(d.data());
  EXPECT_EQ(d[(size_t)K(0, 20)], 13) << "12.5 + 0.5";
  EXPECT_EQ(d[(size_t)K(1, 20)], -12) << "-12.5 + 0.5, toward zero";
  EXPECT_EQ(d[(size_t)K(2, 20)], 900);
}

/* Edge-noise suppression acts once more than 12 nodes of either border column carry noise
 * (10..100 or -100..-10). */
struct EdgeCase {
  const char *name;
  int first, last; /* noisy nodes of 50 from row 0 down, in column 0 and column 39 */
  uint32_t acted;
};

class EdgeNoise : public Variants, public ::testing::WithParamInterface<EdgeCase> {};

TEST_P(EdgeNoise, TwelveNodesAreLeftThirteenAreSuppressed) {
  const EdgeCase &c = GetParam();
  std::vector<int16_t> d = Flat();
  for (int r = 0; r < c.first; ++r) d[(size_t)K(r, 0)] = 50;
  for (int r = 0; r < c.last; ++r) d[(size_t)K(r, kCols - 1)] = r % 2 ? 50 : -50;
  d[(size_t)K(20, 0)] = 5; /* outside the band, left alone */
  const std::vector<int16_t> before = d;
  EXPECT_EQ(suppress_edge_noise_Sharp_Vendrel_v1(d.data(), kRows, kCols), c.acted);
  if (!c.acted) {
    EXPECT_EQ(d, before);
    return;
  }
  for (int r = 0; r < c.first; ++r) EXPECT_EQ(d[(size_t)K(r, 0)], 20) << r;
  for (int r = 0; r < c.last; ++r) EXPECT_EQ(d[(size_t)K(r, kCols - 1)], r % 2 ? 20 : -50) << r;
  EXPECT_EQ(d[(size_t)K(20, 0)], 5);
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgeNoise,
                         ::testing::Values(EdgeCase{"twelveEach", 12, 12, 0},
                                           EdgeCase{"thirteenFirst", 13, 0, 1},
                                           EdgeCase{"thirteenLast", 12, 13, 1}),
                         [](const ::testing::TestParamInfo<EdgeCase> &i) {
                           return std::string(i.param.name);
                         });

/* A suppressed node gets 30 back for each strong vertical neighbour; the row above counts as
 * it was adjusted, the row below as it was. */
TEST_F(Variants, EdgeNoiseGivesBackForStrongNeighbours) {
  std::vector<int16_t> d = Flat();
  for (int r = 6; r <= 18; ++r) d[(size_t)K(r, 0)] = 40; /* 13 noisy nodes */
  d[(size_t)K(0, 0)] = 200, d[(size_t)K(1, 0)] = 101, d[(size_t)K(2, 0)] = 50,
  d[(size_t)K(3, 0)] = 101;
  d[(size_t)K(9, 39)] = 151, d[(size_t)K(10, 39)] = 50, d[(size_t)K(11, 39)] = 150;
  ASSERT_EQ(suppress_edge_noise_Sharp_Vendrel_v1(d.data(), kRows, kCols), 1u);
  EXPECT_EQ(d[(size_t)K(0, 0)], 200) << "beyond 150: untouched";
  EXPECT_EQ(d[(size_t)K(1, 0)], 101) << "101 - 30 + 30 for the 200 above";
  EXPECT_EQ(d[(size_t)K(2, 0)], 80) << "a node of 50 between two of 101";
  EXPECT_EQ(d[(size_t)K(3, 0)], 71) << "the 80 above is no longer strong";
  EXPECT_EQ(d[(size_t)K(10, 39)], 50) << "the last column wants 151 or more";
  EXPECT_EQ(d[(size_t)K(9, 39)], 151);
}

/* The ReVO extremes with a notch: over the notch column alone (mode 1), or over the image but
 * for the node below the last notch node (mode 0). */
TEST_F(Variants, ReVoExtremesAroundTheNotch) {
  vexa_config &cfg = *config_;
  std::vector<int16_t> d = Flat();
  d[(size_t)K(4, 20)] = 300;   /* above the notch node */
  d[(size_t)K(6, 20)] = -400;  /* below it: left out of the ordinary search */
  d[(size_t)K(12, 3)] = -100;
  d[(size_t)K(15, 7)] = 200;
  int16_t max = 1, min = 1;
  uint16_t maxAt = 1, minAt = 1;
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 1, &cfg), 0u);
  EXPECT_EQ(max, 1) << "no notch: mode 1 writes nothing";
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 0, &cfg), 0u);
  EXPECT_EQ(max, 300);
  EXPECT_EQ(min, -400);

  cfg.geometry.notchPresent = 1;
  cfg.geometry.notchCount = 1;
  cfg.geometry.notchNodes[0] = (uint16_t)K(5, 20);
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 1, &cfg), 1u);
  EXPECT_EQ(max, 300);
  EXPECT_EQ(maxAt, K(4, 20));
  EXPECT_EQ(min, -400);
  EXPECT_EQ(minAt, K(6, 20));
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 0, &cfg), 1u);
  EXPECT_EQ(max, 300);
  EXPECT_EQ(min, -100);
  EXPECT_EQ(minAt, K(12, 3));

  /* A notch node in row 0 has no node above it; one beyond the image is no notch node. */
  cfg.geometry.notchCount = 2;
  cfg.geometry.notchNodes[0] = (uint16_t)K(0, 7);
  cfg.geometry.notchNodes[1] = 5000;
  d[(size_t)K(0, 7)] = 50;
  d[(size_t)K(1, 7)] = -20;
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 1, &cfg), 1u);
  EXPECT_EQ(max, 50);
  EXPECT_EQ(min, -20);
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 0, &cfg), 1u);
  EXPECT_EQ(min, -400) << "the node below (0, 7) is (1, 7), not (6, 20)";
  cfg.geometry.notchCount = 1;
  cfg.geometry.notchNodes[0] = 5000;
  max = 1;
  EXPECT_EQ(Find_Max_Min_Notch_ReVO_Vendrel(d.data(), kNodes, &max, &min, &maxAt, &minAt, 1, &cfg), 0u)
      << "no notch node inside the image: no notch";
  EXPECT_EQ(max, 1);
}

/* After a capture the analysis runs until the new baseline has shown clean frames: more than
 * entry 0xa009 in a row, or all of them since the capture once there are more than entry
 * 0xa00a. One unclean frame restarts the count. */
struct PostCase {
  const char *name;
  int unclean; /* frame after the capture with a node above entry 0xa000 (0: none) */
  int endsAt;  /* frame after the capture on which the analysis ends */
};

class PostCapture : public Conditioning, public ::testing::WithParamInterface<PostCase> {};

TEST_P(PostCapture, EndsAfterEnoughCleanFrames) {
  const PostCase &c = GetParam();
  vexa_cfg_variant &v = config_->variant;
  v.a000 = 100;
  v.a013 = 1000;
  v.a009 = 5;
  v.a00a = 3;
  v.a014 = 200; /* the flags the capture raised are dropped when the analysis ends */
  v.a015 = -200;
  Init();
  Capture(1000);
  tr.reset_high_flag = tr.reset_low_flag = 1;
  stuck_high_offset = 7;
  int endedAt = 0;
  for (int f = 1; f <= 12 && endedAt == 0; ++f) {
    std::vector<int16_t> frame(kSamples, 1000);
    if (f == c.unclean) frame[(size_t)K(10, 10)] = 1101;
    Feed(frame);
    if (tr.post_reset_done) endedAt = f;
  }
  EXPECT_EQ(endedAt, c.endsAt);
  EXPECT_EQ(tr.reset_high_flag, 0);
  EXPECT_EQ(tr.reset_low_flag, 0);
  EXPECT_EQ(stuck_high_offset, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PostCapture,
    ::testing::Values(PostCase{"allClean", 0, 4},          /* 4 of 4 clean, more than 3 */
                      PostCase{"uncleanFirst", 1, 7},      /* 6 clean in a row after it */
                      PostCase{"uncleanThird", 3, 9},
                      PostCase{"uncleanFourth", 4, 10}),
    [](const ::testing::TestParamInfo<PostCase> &i) { return std::string(i.param.name); });

/* A score above entry 0xa013 is no clean frame either. */
TEST_F(Conditioning, AnEdgyDeltaIsNoCleanFrame) {
  vexa_cfg_variant &v = config_->variant;
  v.a000 = 500;
  v.a013 = 10;
  v.a009 = 2;
  v.a00a = 1000;
  config_->baseline.scorePositive = 5;
  config_->baseline.scoreNegative = -5;
  Init();
  Capture(1000);
  std::vector<int16_t> frame(kSamples, 1000);
  frame[(size_t)K(10, 10)] = 1400; /* a clean maximum, but a score of 4 x 50 */
  for (int f = 0; f < 5; ++f) Feed(frame);
  EXPECT_EQ(tr.post_reset_done, 0);
  for (int f = 0; f < 3; ++f) Feed(std::vector<int16_t>(kSamples, 1000));
  EXPECT_EQ(tr.post_reset_done, 1);
}

TEST_F(Conditioning, TheAnalysisBeforeACaptureKeepsTheLastDelta) {
  vexa_cfg_variant &v = config_->variant;
  v.a014 = 300;
  v.a015 = -300;
  Init();
  std::vector<int16_t> d(kSamples, 0);
  d[(size_t)K(3, 4)] = 300;
  d[(size_t)K(7, 9)] = -299;
  store_delta_frame(d.data());
  tr.post_reset_done = 1;
  tr.reset_stuck_state[0] = 5;
  pre_baseline_reset_analysis(VEXA_RESET_NONE, config_.get());
  EXPECT_EQ(tr.post_reset_done, 1) << "reason 22 does nothing";
  pre_baseline_reset_analysis(VEXA_RESET_STUCK, config_.get());
  EXPECT_EQ(tr.reset_analysed, 1);
  EXPECT_EQ(tr.reset_delta_max, 300);
  EXPECT_EQ(tr.reset_delta_max_index, K(3, 4));
  EXPECT_EQ(tr.reset_delta_max_row, 3);
  EXPECT_EQ(tr.reset_delta_max_col, 4);
  EXPECT_EQ(tr.reset_delta_min, -299);
  EXPECT_EQ(tr.reset_delta_min_row, 7);
  EXPECT_EQ(tr.reset_delta_min_col, 9);
  EXPECT_EQ(tr.reset_high_flag, 1);
  EXPECT_EQ(tr.reset_low_flag, 0);
  EXPECT_EQ(tr.reset_stuck_state[0], 0u);
  EXPECT_EQ(tr.post_reset_done, 0);
  EXPECT_EQ(std::memcmp(baseline_diff, d.data(), kNodes * sizeof(int16_t)), 0);
}

/* The analysis before the first capture of a new instance reads the kept delta before any
 * frame has set it: nothing of an earlier instance's frames is left there. */
TEST_F(Conditioning, ANewInstanceKeepsNoEarlierDelta) {
  vexa_cfg_variant &v = config_->variant;
  v.a014 = 300;
  v.a015 = -300;
  Init();
  std::vector<int16_t> d(kSamples, 0);
  d[(size_t)K(3, 4)] = 900;
  d[(size_t)K(7, 9)] = -900;
  store_delta_frame(d.data());
  ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
  ctx_ = nullptr;
  Init();
  tr.post_reset_done = 1;
  pre_baseline_reset_analysis(VEXA_RESET_STUCK, config_.get());
  EXPECT_EQ(tr.reset_delta_max, 0);
  EXPECT_EQ(tr.reset_delta_min, 0);
  EXPECT_EQ(tr.reset_high_flag, 0);
  EXPECT_EQ(tr.reset_low_flag, 0);
}

/* ---- the ReVO stuck-baseline check ---- */

class ReVoStuck : public Variants {
 protected:
  void SetUp() override {
    Variants::SetUp();
    vexa_config &c = *config_;
    c.detection.touchThreshold = 300; /* entry 0x301 */
    c.baseline.stuckFrames = 3;
    c.baseline.scoreDiffLow = 100;
    c.baseline.scoreDiffHigh = 1000;
    c.baseline.edgeSumLimit = 1000;
    c.baseline.peakRowLimit = 200;
    tr.block_high = 100;
    tr.block_low = -100;
    tr.score_threshold = 1000;
    ScoresAgree(true);
  }
  void ScoresAgree(bool agree) {
    tr.frame_score = 100;
    tr.baseline_score = agree ? 300 : 150 + 1000;
  }
  uint16_t Check(std::vector<int16_t> *d) { return checkStuck_Baseline_ReVO_Vendrel(d->data(), config_.get()); }
  std::vector<int16_t> MinAt(int r, int c) {
    std::vector<int16_t> d = Flat();
    d[(size_t)K(r, c)] = -400;
    return d;
  }
};

/* A deep minimum on one border node for entry 0x51e frames in a row. */
TEST_F(ReVoStuck, ADeepBorderMinimumThatStaysAsksForACapture) {
  struct Frame {
    int r, c;
    uint16_t result;
  };
  const std::vector<std::vector<Frame>> runs = {
      {{0, 5, 0}, {0, 5, 0}, {0, 5, 1}, {0, 5, 0}},
      /* It moves to another border node: no signature on that frame. */
      {{0, 5, 0}, {0, 6, 0}, {0, 6, 0}, {0, 6, 0}, {0, 6, 1}},
      /* Inside the panel it is no imprint of the border. */
      {{5, 5, 0}, {5, 5, 0}, {5, 5, 0}, {5, 5, 0}},
      {{20, 10, 0}, {20, 10, 0}, {20, 10, 1}},
      {{7, 39, 0}, {7, 39, 0}, {7, 39, 1}}};
  for (size_t i = 0; i < runs.size(); ++i) {
    vexa_stuck_revo_init();
    for (size_t f = 0; f < runs[i].size(); ++f) {
      std::vector<int16_t> d = MinAt(runs[i][f].r, runs[i][f].c);
      EXPECT_EQ(Check(&d), runs[i][f].result) << "run " << i << " frame " << f;
    }
  }
}

TEST_F(ReVoStuck, TheBlockingBitsAndTheLevelsKeepItQuiet) {
  std::vector<int16_t> d = MinAt(0, 5);
  d[(size_t)K(10, 10)] = 120; /* above block_high, below entry 0x301: the second pair holds */
  for (int f = 0; f < 2; ++f) EXPECT_EQ(Check(&d), 0);
  EXPECT_EQ(Check(&d), 1);
  d[(size_t)K(10, 10)] = 301;
  for (int f = 0; f < 4; ++f) EXPECT_EQ(Check(&d), 0) << "a real touch";
  d[(size_t)K(10, 10)] = 0;
  tr.blocking_bits = VEXA_BLOCK_NOTCH_HIGH;
  for (int f = 0; f < 4; ++f) EXPECT_EQ(Check(&d), 0);
}

/* A lone peak in the first column with little else in its row; with the score window not met
 * the count keeps rising and nothing is captured. */
TEST_F(ReVoStuck, AFirstColumnPeakWaitsForTheScores) {
  std::vector<int16_t> d = Flat();
  d[(size_t)K(8, 0)] = 400;
  d[(size_t)K(8, 5)] = 199;
  ScoresAgree(false);
  for (int f = 0; f < 5; ++f) EXPECT_EQ(Check(&d), 0);
  ScoresAgree(true);
  EXPECT_EQ(Check(&d), 1) << "the count went on rising";
  d[(size_t)K(8, 5)] = 200;
  for (int f = 0; f < 4; ++f) EXPECT_EQ(Check(&d), 0) << "too much else in the row";
}

/* A notch peak that persists while the scores disagree has its notch column repaired from the
 * nodes two rows away, every frame; a notch node in row 0 has none above and stays. */
TEST_F(ReVoStuck, APersistingNotchPeakIsRepaired) {
  vexa_cfg_geometry &g = config_->geometry;
  g.notchPresent = 1;
  g.notchCount = 2;
  g.notchNodes[0] = (uint16_t)K(5, 20);
  g.notchNodes[1] = (uint16_t)K(0, 22);
  ScoresAgree(false);
  auto frame = [&]() {
    std::vector<int16_t> d = Flat();
    d[(size_t)K(3, 20)] = 10, d[(size_t)K(7, 20)] = 30;
    d[(size_t)K(4, 20)] = d[(size_t)K(6, 20)] = 450;
    d[(size_t)K(5, 20)] = 500;
    d[(size_t)K(0, 22)] = 320, d[(size_t)K(1, 22)] = 310;
    return d;
  };
  for (int f = 0; f < 2; ++f) {
    std::vector<int16_t> d = frame();
    EXPECT_EQ(Check(&d), 0);
    EXPECT_EQ(d, frame()) << "not yet persisting";
  }
  for (int f = 0; f < 3; ++f) {
    std::vector<int16_t> d = frame();
    EXPECT_EQ(Check(&d), 0);
    EXPECT_EQ(d[(size_t)K(4, 20)], 15);
    EXPECT_EQ(d[(size_t)K(5, 20)], 20);
    EXPECT_EQ(d[(size_t)K(6, 20)], 25);
    EXPECT_EQ(d[(size_t)K(0, 22)], 320);
    EXPECT_EQ(d[(size_t)K(1, 22)], 310);
  }
  ScoresAgree(true);
  std::vector<int16_t> d = frame();
  EXPECT_EQ(Check(&d), 1);
  EXPECT_EQ(d, frame()) << "a capture repairs nothing";
}

/* ---- the Sharp v1 stuck-baseline check ---- */

class SharpStuck : public Variants {
 protected:
  void SetUp() override {
    Variants::SetUp();
    vexa_cfg_variant &v = config_->variant;
    std::memset(&v, 0, sizeof v);
    /* Levels of +-100, every rule far out of reach unless a test brings it in. */
    v.a000 = 100;
    v.a001 = 100;
    v.a004 = v.a005 = 1;
    v.a006 = 50;
    v.a007 = v.a008 = 32767;
    v.a00c = 10;
    v.a00d = -10;
    v.a010 = v.a011 = v.a012 = 32767;
    v.a016 = 32767;
    v.a019 = 2;
    v.a01a = 32767;
    v.a01b = 100;
    v.a01c = v.a01e = 0;
    v.a01d = 100;
    v.a01f = v.a020 = v.a021 = v.a022 = v.a023 = v.a024 = v.a026 = v.a027 = 32767;
    v.a028 = v.a02a = 32767;
    v.a02c = v.a02d = v.a02e = v.a02f = v.a030 = v.a031 = v.a032 = v.a033 = v.a034 = 32767;
    v.a035 = v.a036 = 1;
    config_->baseline.stuckFrames = 1;
    tr.post_reset_done = 1;
    vexa_stuck_sharp_v1_init();
  }
  uint16_t Check(std::vector<int16_t> d) {
    return checkStuck_Baseline_Sharp_Vendrel_v1(d.data(), config_.get());
  }
  /* A maximum of 500 at (5, 0) and a minimum of -500 at (10, 0): both beyond the levels, both
   * in the first column, the column imbalance jumping by 125 four times. */
  std::vector<int16_t> OneEdge(int16_t max = 500) {
    std::vector<int16_t> d = Flat();
    d[(size_t)K(5, 0)] = max;
    d[(size_t)K(10, 0)] = -500;
    return d;
  }
  vexa_cfg_variant &v() { return config_->variant; }
};

/* Both extremes stuck on one edge, the imbalance jumping, right after a capture: a signal. The
 * first call has nothing to compare with. */
TEST_F(SharpStuck, BothExtremesStuckOnOneJumpyEdge) {
  tr.post_reset_done = 0;
  v().a020 = 500;
  EXPECT_EQ(Check(OneEdge()), 0) << "the first call";
  EXPECT_EQ(Check(OneEdge()), 1);
  EXPECT_EQ(tr.reset_stuck_state[0], 0u) << "a reset forgets the steadiness";
  EXPECT_EQ(Check(OneEdge()), 0) << "and the previous maximum";
  v().a020 = 501;
  EXPECT_EQ(Check(OneEdge()), 0) << "not jumpy enough";
  v().a020 = 500;
  tr.post_reset_done = 1;
  EXPECT_EQ(Check(OneEdge()), 0) << "the analysis after the capture has ended";
}

/* A lower jump level above zero: the small positive steps lie below it, but only negative
 * steps beyond it count, by their size; the accumulator never runs backwards. */
TEST_F(SharpStuck, TheJumpAccumulatorAddsOnlyNegativeStepsBelowTheLowerLevel) {
  tr.post_reset_done = 0;
  v().a00c = 200;
  v().a00d = 130;
  v().a020 = 251;
  EXPECT_EQ(Check(OneEdge()), 0);
  EXPECT_EQ(Check(OneEdge()), 0) << "two negative steps of 125: 250";
  v().a020 = 250;
  EXPECT_EQ(Check(OneEdge()), 1);
}

/* A maximum that moves from column 0 to the last column, one row down, stays in place. */
TEST_F(SharpStuck, ColumnsWrapAroundForSteadiness) {
  std::vector<int16_t> a = Flat(), b = Flat(), c = Flat();
  a[(size_t)K(5, 0)] = 300;
  b[(size_t)K(6, 39)] = 300;
  c[(size_t)K(6, 37)] = 300;
  Check(a);
  EXPECT_EQ(tr.reset_stuck_state[0], 0u);
  Check(b);
  EXPECT_EQ(tr.reset_stuck_state[0], 1u);
  Check(b);
  EXPECT_EQ(tr.reset_stuck_state[0], 2u);
  Check(c);
  EXPECT_EQ(tr.reset_stuck_state[0], 2u) << "two columns away: not steady, but still high";
  tr.reset_stuck_state[0] = 71999;
  Check(c);
  Check(c);
  EXPECT_EQ(tr.reset_stuck_state[0], 72000u);
}

/* Confirmation with entry 0x51e = 3: a run survives two column-steady frames without a signal;
 * the third, or any frame whose maximum is not steady and high, ends it. */
TEST_F(SharpStuck, AConfirmationRunSurvivesTwoQuietFrames) {
  enum Kind { kSignal, kQuiet, kNeither };
  config_->baseline.stuckFrames = 3;
  v().a006 = 1000;
  const std::vector<std::pair<std::vector<Kind>, uint16_t>> runs = {
      {{kSignal, kSignal, kQuiet, kQuiet, kSignal}, 1},
      {{kSignal, kSignal, kQuiet, kQuiet, kQuiet, kSignal}, 0},
      {{kSignal, kSignal, kNeither, kSignal}, 0},
      {{kSignal, kSignal, kSignal}, 1}};
  for (const auto &run : runs) {
    vexa_stuck_sharp_v1_init();
    tr.post_reset_done = 0;
    EXPECT_EQ(Check(OneEdge()), 0) << "the first call";
    uint16_t last = 0;
    for (size_t f = 0; f < run.first.size(); ++f) {
      const Kind k = run.first[f];
      v().a020 = k == kSignal ? 500 : 32767;
      last = Check(OneEdge(k == kNeither ? 50 : 500));
      if (f + 1 < run.first.size()) {
        EXPECT_EQ(last, 0) << f;
      }
    }
    EXPECT_EQ(last, run.second);
  }
}

/* A mirror of the minimum the capture saw, where it was: a signal only with a stuck extreme, no
 * water and quiet scores. */
TEST_F(SharpStuck, AMirrorAloneGivesNoSignal) {
  std::vector<int16_t> d = Flat();
  d[(size_t)K(9, 9)] = 480;
  tr.reset_low_flag = 1;
  tr.reset_delta_min_index = (uint16_t)K(9, 9);
  tr.reset_delta_min = -500;
  EXPECT_EQ(Check(d), 0) << "nothing stuck on the first call";
  EXPECT_EQ(Check(d), 1);
  EXPECT_EQ(Check(d), 0) << "forgotten after the reset";
  tr.water_debounce = 1;
  EXPECT_EQ(Check(d), 0);
  tr.water_debounce = 0;
  tr.frame_score = 200;
  v().a007 = 100;
  EXPECT_EQ(Check(d), 0) << "the frame scores well above the baseline";
  tr.frame_score = 0;
  EXPECT_EQ(Check(d), 1);
}

TEST_F(SharpStuck, ASavedMinimumBeyondTheImageIsNotLookedAt) {
  std::vector<int16_t> d = Flat();
  v().a01d = 0;
  tr.reset_low_flag = 1;
  tr.reset_delta_min_index = kNodes;
  Check(d);
  EXPECT_EQ(tr.reset_low_flag, 1) << "skipped, so never idle";
  tr.reset_delta_min_index = kNodes - 1;
  Check(d);
  EXPECT_EQ(tr.reset_low_flag, 0) << "idle once, more than 0 frames";
}

/* The re-arming periods divide: a period of 0 never re-arms. */
TEST_F(SharpStuck, AReArmingPeriodOfZeroNeverComes) {
  v().a028 = 2;
  v().a02a = 2;
  std::vector<int16_t> d = Flat();
  for (int16_t period : {0, -3, 4}) {
    v().a029 = v().a02b = period;
    tr.reset_stuck_state[0] = tr.reset_stuck_state[1] = 8;
    tr.reset_low_flag = tr.reset_high_flag = 0;
    Check(d);
    EXPECT_EQ(tr.reset_low_flag, period == 4 ? 1 : 0) << period;
    EXPECT_EQ(tr.reset_high_flag, period == 4 ? 1 : 0) << period;
  }
}

TEST_F(SharpStuck, NoConfirmationsNeededMeansEveryCall) {
  config_->baseline.stuckFrames = 0;
  for (int f = 0; f < 3; ++f) EXPECT_EQ(Check(Flat()), 1);
}

/* ---- inside the library: both variants, a notch in row 0 ---- */

struct LibraryCase {
  const char *name;
  uint16_t variant;
  int captureAt;
};

class StuckInTheLibrary : public Conditioning, public ::testing::WithParamInterface<LibraryCase> {};

/* A baseline captured while a finger touched node (0, 5) leaves a deep minimum there once the
 * finger lifts; on either panel the stuck-baseline check takes a new baseline. The notch nodes
 * lie in row 0, one of them on that node, and more are claimed than the record holds. */
TEST_P(StuckInTheLibrary, ADeepImprintInRowZeroIsCaptured) {
  const LibraryCase &c = GetParam();
  vexa_config &cfg = *config_;
  cfg.geometry.panelVariant = c.variant;
  cfg.geometry.notchPresent = 1;
  cfg.geometry.notchCount = 3;
  cfg.geometry.notchNodes[0] = 5;
  cfg.geometry.notchNodes[1] = 20;
  cfg.detection.touchThreshold = 300;
  cfg.baseline.stuckFrames = 2;
  cfg.baseline.scoreDiffLow = INT16_MIN;
  cfg.baseline.scoreDiffHigh = INT16_MAX;
  cfg.baseline.scoreThreshold = 32767;
  vexa_cfg_variant &v = cfg.variant;
  v.a000 = v.a001 = 100;
  v.a006 = 50;
  v.a019 = 1;
  v.a007 = v.a008 = v.a023 = v.a024 = v.a026 = v.a01f = 32767;
  v.a00c = v.a020 = v.a02c = v.a031 = v.a032 = v.a033 = v.a034 = v.a016 = v.a01a = 32767;
  v.a004 = v.a005 = 1;
  v.a010 = v.a011 = v.a012 = v.a021 = v.a022 = v.a027 = 32767;
  v.a01b = v.a01d = 100;
  v.a014 = 32767;
  v.a015 = INT16_MIN;
  v.a02f = 200;
  v.a02e = 32767;
  v.a028 = v.a02a = 32767;
  v.a030 = 32767;
  Init();
  std::vector<int16_t> touched(kSamples, 1000);
  touched[5] = 1400;
  Feed(touched);
  ASSERT_EQ(dropped(), 1) << "the capture";
  int at = 0;
  for (int f = 1; f <= 6 && at == 0; ++f) {
    Feed(std::vector<int16_t>(kSamples, 1000));
    if (dropped()) at = f;
  }
  EXPECT_EQ(at, c.captureAt);
  EXPECT_EQ(tr.reset_reasons & VEXA_RESET_REASON_EDGE, VEXA_RESET_REASON_EDGE);
  Feed(std::vector<int16_t>(kSamples, 1000));
  EXPECT_EQ(sc_working_buffer[5], 0) << "the new baseline is clean";
}

INSTANTIATE_TEST_SUITE_P(Cases, StuckInTheLibrary,
                         ::testing::Values(LibraryCase{"revo", 2, 2}, LibraryCase{"sharpV1", 1, 3}),
                         [](const ::testing::TestParamInfo<LibraryCase> &i) {
                           return std::string(i.param.name);
                         });

}  // namespace
