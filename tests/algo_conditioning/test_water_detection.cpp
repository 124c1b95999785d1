/* Water detection: water declared after its pattern stays in place and released after dry
 * frames, what keeps it from being declared, when it looks; the blob labelling of its
 * large-object test. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "conditioning_fixture.h"

using namespace cond_test;

namespace {

struct Patch {
  int r0, r1, c0, c1;
  int16_t value;
};

/* A 3 x 3 film of 60 with its top-left node at (r, c); its first water-like node is (r, c + 1),
 * the first with six film nodes around it. */
std::vector<int16_t> Film(int r, int c, const std::vector<Patch> &extra = {}) {
  std::vector<int16_t> d = Block(0, r, r + 2, c, c + 2, 60, kSamples);
  for (const Patch &p : extra) {
    for (int rr = p.r0; rr <= p.r1; ++rr) {
      for (int cc = p.c0; cc <= p.c1; ++cc) d[(size_t)(rr * kCols + cc)] = p.value;
    }
  }
  return d;
}

class Water : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    vexa_cfg_water &w = config_->water;
    w.enable = 1;
    w.extremeHigh = 1000;
    w.extremeLow = -1000;
    w.holdFrames = 0;
    w.fingerLimit = 5;
    w.centreUpper = 100; /* a water-like node: 20 < v < 100 */
    w.centreLower = 20;
    w.neighbourUpper = 100; /* with at least 5 nodes of its window in 10 < v < 100 */
    w.neighbourLower = 10;
    w.strongNeighbour = 300; /* and none above 300 */
    w.strongNeighbourLimit = 1;
    w.neighbourCount = 5;
    w.positionTolerance = 2;
    w.debounceFrames = 3;
    w.solidLevel = 300;
    w.blobLevel = 200;
    w.solidLimit = 5;
    w.blobAreaLimit = 30;
    w.dryNoiseLimit = 2;
    w.dryMaximum = 200;
    w.dryMinimum = -200;
  }
  uint8_t Step(const std::vector<int16_t> &delta) {
    std::memcpy(image, delta.data(), (size_t)kSamples * sizeof(int16_t));
    vexa_sc_output out;
    std::memset(&out, 0, sizeof out);
    vexa_water_detection_frame(image, &out, config_.get());
    EXPECT_EQ(out.water, tr.water);
    return out.water;
  }
};

TEST_F(Water, DeclaredOnTheThirdFrameInPlaceAndReleasedAfterThreeDryOnes) {
  Init();
  EXPECT_EQ(Step(Film(5, 5)), 0);
  EXPECT_EQ(Step(Film(5, 5)), 0);
  EXPECT_EQ(Step(Film(6, 6)), 1) << "within the position tolerance";
  EXPECT_EQ(Step(Film(5, 5)), 1);
  const std::vector<int16_t> dry(kSamples, 0);
  EXPECT_EQ(Step(dry), 1);
  EXPECT_EQ(Step(Film(5, 5)), 1) << "a wet frame restarts the dry count";
  EXPECT_EQ(Step(dry), 1);
  EXPECT_EQ(Step(dry), 1);
  EXPECT_EQ(Step(dry), 0);
}

/* Frames of a film and the water state after them. */
struct DeclareCase {
  const char *name;
  void (*setup)(vexa_config *);
  uint8_t noiseLevel;
  uint8_t legacyFingers; /* found in the previous frame */
  std::vector<std::vector<int16_t>> frames;
  uint8_t water;
};

class Declaring : public Water, public ::testing::WithParamInterface<DeclareCase> {};

TEST_P(Declaring, TheFilmMustStayInPlaceAndLookLikeWater) {
  const DeclareCase &c = GetParam();
  if (c.setup != nullptr) c.setup(config_.get());
  Init();
  tr.noise_level = c.noiseLevel;
  tr.legacy_finger_count = c.legacyFingers;
  uint8_t water = 0;
  for (const std::vector<int16_t> &f : c.frames) water = Step(f);
  EXPECT_EQ(water, c.water);
}

const std::vector<int16_t> kFilm = Film(5, 5);

std::vector<std::vector<int16_t>> Three(const std::vector<int16_t> &frame) {
  return std::vector<std::vector<int16_t>>(3, frame);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Declaring,
    ::testing::Values(
        DeclareCase{"inPlace", nullptr, 0, 0, Three(kFilm), 1},
        DeclareCase{"movingByTheTolerance", nullptr, 0, 0,
                    {Film(5, 5), Film(7, 7), Film(9, 9), Film(11, 11)},
                    0},
        DeclareCase{"toleranceZero", [](vexa_config *c) { c->water.positionTolerance = 0; }, 0, 0,
                    Three(kFilm), 0},
        /* A line of 35 nodes above the blob level (but below the solid one) is too large. */
        DeclareCase{"aLargeBlob", nullptr, 0, 0, Three(Film(5, 5, {{15, 15, 0, 34, 250}})),
                    0},
        DeclareCase{"aBlobAtItsLimit", nullptr, 0, 0,
                    Three(Film(5, 5, {{15, 15, 0, 29, 250}})), 1},
        /* Nine nodes inside a 5 x 5 block of 400 are solid, four inside a 4 x 4 one are few. */
        DeclareCase{"solidNodes", nullptr, 0, 0, Three(Film(5, 5, {{12, 16, 25, 29, 400}})),
                    0},
        DeclareCase{"fourSolidNodesAreFew", nullptr, 0, 0,
                    Three(Film(5, 5, {{12, 15, 25, 28, 400}})), 1},
        DeclareCase{"noisy", nullptr, 2, 0, Three(kFilm), 0},
        /* With three legacy fingers water wants a film of negative nodes. */
        DeclareCase{"fingersWithoutAFilm", nullptr, 0, 3, Three(kFilm), 0},
        DeclareCase{"fingersWithAFilm", nullptr, 0, 3,
                    Three(Film(5, 5, {{15, 16, 0, 7, -100}})), 1},
        DeclareCase{"fingersAtTheLimitDoNotLook", [](vexa_config *c) { c->water.fingerLimit = 3; },
                    0, 3, Three(Film(5, 5, {{15, 16, 0, 7, -100}})), 0}),
    [](const ::testing::TestParamInfo<DeclareCase> &i) { return std::string(i.param.name); });

/* After the extremes end, detection waits the hold frames before it looks again. */
TEST_F(Water, LooksAgainOnlyAfterTheHoldFrames) {
  config_->water.holdFrames = 3;
  Init();
  std::vector<int16_t> spike(kSamples, 0);
  spike[100] = 1200;
  std::vector<uint8_t> states;
  Step(spike);
  for (int f = 0; f < 5; ++f) states.push_back(Step(kFilm));
  /* Two frames of hold, then three frames of the film. */
  EXPECT_EQ(states, (std::vector<uint8_t>{0, 0, 0, 0, 1}));
}

/* A module reset (every reset of the library) clears the state and the debounce. */
TEST_F(Water, AResetClearsTheWaterAndItsDebounce) {
  Init();
  for (int f = 0; f < 3; ++f) Step(kFilm);
  ASSERT_EQ(tr.water, 1);
  ASSERT_EQ(vexa_reset(ctx_), 0);
  EXPECT_EQ(tr.water, 0);
  EXPECT_EQ(Step(kFilm), 0);
  EXPECT_EQ(Step(kFilm), 0);
  EXPECT_EQ(Step(kFilm), 1);
}

TEST_F(Water, OnlyAnEnabledDetectionReportsWater) {
  config_->water.enable = 0;
  Init();
  Capture(1000);
  std::vector<int16_t> wet(kSamples, 1000);
  for (int k = 0; k < kNodes; ++k) wet[(size_t)k] = (int16_t)(1000 + kFilm[(size_t)k]);
  for (int f = 0; f < 5; ++f) Feed(wet);
  EXPECT_EQ(tr.water, 0);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
}

/* Blob_Search over a mask of tr.rows x tr.cols. */
class BlobSearch : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    Init();
    mask_.assign(kNodes, 0);
    labels_.assign(kNodes, 0);
    std::memset(table_, 0, sizeof table_);
  }
  void Set(int r, int c) { mask_[(size_t)(r * kCols + c)] = 1; }
  uint8_t Blob(int r, int c) const {
    const uint8_t l = labels_[(size_t)(r * kCols + c)];
    return l ? table_[l - 1] : 0;
  }
  std::vector<uint16_t> mask_;
  std::vector<uint8_t> labels_;
  uint8_t table_[VEXA_BLOB_SEARCH_LABELS];
};

TEST_F(BlobSearch, AJoinMovesEveryLabelOfTheClass) {
  /* Three arms (columns 2, 6, 9); row 3 joins arms 2 and 3, row 5 joins arms 1 and 2. */
  for (int r = 0; r <= 5; ++r) {
    Set(r, 2);
    Set(r, 6);
  }
  for (int r = 0; r <= 3; ++r) Set(r, 9);
  for (int c = 6; c <= 9; ++c) Set(3, c);
  for (int c = 2; c <= 6; ++c) Set(5, c);
  EXPECT_EQ(Blob_Search(mask_.data(), labels_.data(), table_, 1), 3);
  EXPECT_EQ(table_[0], 1);
  EXPECT_EQ(table_[1], 1);
  EXPECT_EQ(table_[2], 1) << "joined into class 2 first, then moved with it";
  EXPECT_EQ(Blob(0, 9), 1);
}

TEST_F(BlobSearch, DiagonalNeighboursJoinOnlyWithEightConnectivity) {
  Set(0, 0);
  Set(1, 1);
  Set(2, 0);
  EXPECT_EQ(Blob_Search(mask_.data(), labels_.data(), table_, 1), 1);
  labels_.assign(kNodes, 0);
  std::memset(table_, 0, sizeof table_);
  EXPECT_EQ(Blob_Search(mask_.data(), labels_.data(), table_, 0), 3);
}

TEST_F(BlobSearch, TheFortiethLabelEndsTheSearch) {
  for (int i = 0; i < 41; ++i) Set(2 * (i / 20), 2 * (i % 20));
  EXPECT_EQ(Blob_Search(mask_.data(), labels_.data(), table_, 1), VEXA_BLOB_SEARCH_LABELS);
  EXPECT_EQ(Blob(2, 38), 40);
  EXPECT_EQ(labels_[(size_t)(4 * kCols)], 0) << "the 41st blob is never labelled";
}

}  // namespace
