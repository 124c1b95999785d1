/* The finger-count classifier: the component score against an integer golden computation,
 * blob properties and maxima, class scores from hand-built models, the decision, which blobs
 * are scored, history and freezing, boxing the labelled blobs, and the set-up checks. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "detection_images.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_ccomponent_mlev.h"
#include "vexa_gmm.h"
#include "vexa_resample.h"

namespace {

using detection_test::Image;

/* ---- component score ---- */

/* The component score with 64-bit arithmetic: the 16-bit truncations, the saturation after
 * every addition and the logical shifts written out as modular arithmetic. */
float golden_log_prob(const std::vector<int16_t> &q, int16_t constant,
                      const std::vector<int16_t> &mean, const std::vector<uint16_t> &prec,
                      uint32_t groups, uint32_t remainder) {
  // Every quantity is held in 64 bits and cut back by hand, so nothing here relies on overflow.
  // The two accumulators stand for the two signed 32-bit sums of the scorer.
  const int64_t two16 = 65536, two32 = 4294967296LL;
  int64_t acc[2] = {0, 0};
  // The group count includes the last, possibly empty, partial group: 13 groups with remainder 3
  // are 4 x 12 + 3 = 51 elements, and 5 groups with remainder 0 are 16.
  const uint32_t n = 4 * (groups - 1) + remainder;
  for (uint32_t k = 0; k < n; ++k) {
    const int64_t d = std::llabs((int64_t)q[k] - mean[k]) % two16;
    // The quotient is cut to 16 bits and then read as signed. A distance of 2047 gives 32736 and
    // stays positive; 2100 gives 34453, which reads as -31083 and lowers the accumulator instead
    // of raising it.
    int64_t t = (d * d / 128) % two16;
    if (t >= two16 / 2) t -= two16;
    // The precision is read as signed as well: 40000 counts as -25536.
    const int64_t p = prec[k] >= 32768 ? (int64_t)prec[k] - two16 : prec[k];
    // Elements 0 and 1 of each group of four go to the first accumulator, 2 and 3 to the second. A
    // single trailing element therefore lands in the first, two trailing ones fill only the first,
    // and a third reaches the second.
    int64_t &a = acc[(k % 4) / 2];
    // The clamp has to follow each addition. Clamping only the final total would give another
    // result when negative terms come after a saturation, because they pull back from the limit
    // and not from the true sum.
    a = std::min<int64_t>(INT32_MAX, std::max<int64_t>(INT32_MIN, a + t * p));
  }
  int64_t sum = 0;
  // A negative accumulator is shifted as an unsigned number: -64 becomes (2^32 - 64) / 64 =
  // 67108863, a huge distance rather than a small negative one.
  for (int64_t a : acc) sum += ((a + two32) % two32) / 64;
  sum %= two32;
  // The second division by 64 is done in floating point, so the fraction survives. One element 128
  // away from its mean with precision p adds 128p, then 2p after the shift, then p / 32 to the
  // distance.
  return (float)(-(double)sum / 64.0 - constant);
}

// Each row builds its vectors from three functions of the element index, so a row can target one
// arithmetic edge: saturation, sign reading, wrapping or the partial last group. The library's
// score must equal the golden one exactly, without a tolerance, since both end in the same
// conversion to float. Two values worked out by hand then anchor both computations against a
// shared mistake.
TEST(GmmScore, ComponentScoreMatchesTheGoldenComputation) {
  struct Case {
    const char *what;
    uint32_t groups, remainder;
    int16_t constant;
    // Plain function pointers suffice because the lambdas in the table capture nothing; a
    // capturing lambda would not convert.
    int16_t (*q)(uint32_t);
    int16_t (*mean)(uint32_t);
    uint16_t (*prec)(uint32_t);
  } cases[] = {
      {"at the mean only the constant is left", 13, 3, 37, [](uint32_t k) { return (int16_t)(k * 5); },
       [](uint32_t k) { return (int16_t)(k * 5); }, [](uint32_t) { return (uint16_t)900; }},
      {"small distances", 13, 3, -12, [](uint32_t k) { return (int16_t)(k * 7 % 64); },
       [](uint32_t k) { return (int16_t)(k * 3 % 50 - 20); },
       [](uint32_t k) { return (uint16_t)(100 + 13 * k); }},
      {"accumulator A saturates", 4, 0, 0, [](uint32_t) { return (int16_t)2047; },
       [](uint32_t) { return (int16_t)0; }, [](uint32_t) { return (uint16_t)32767; }},
      {"both accumulators saturate", 13, 3, 5, [](uint32_t) { return (int16_t)-2047; },
       [](uint32_t) { return (int16_t)0; }, [](uint32_t) { return (uint16_t)32767; }},
      {"a negative precision makes the accumulator negative: a huge unsigned distance", 3, 2,
       0, [](uint32_t) { return (int16_t)100; }, [](uint32_t) { return (int16_t)0; },
       [](uint32_t) { return (uint16_t)40000; }},
      {"saturation at the negative end", 13, 3, 0, [](uint32_t) { return (int16_t)2047; },
       [](uint32_t) { return (int16_t)0; }, [](uint32_t) { return (uint16_t)32769; }},
      {"d x d / 128 above 32767 reads as negative", 2, 2, 1, [](uint32_t) { return (int16_t)2100; },
       [](uint32_t) { return (int16_t)0; }, [](uint32_t) { return (uint16_t)3; }},
      {"d x d / 128 above 65535 wraps", 2, 3, 1, [](uint32_t k) { return (int16_t)(3000 + k); },
       [](uint32_t) { return (int16_t)0; }, [](uint32_t) { return (uint16_t)7; }},
      {"the largest distance", 2, 1, 0, [](uint32_t) { return (int16_t)-32767; },
       [](uint32_t) { return (int16_t)32767; }, [](uint32_t) { return (uint16_t)1; }},
      {"saturated, then pulled back by negative terms", 4, 0, 0,
       [](uint32_t k) { return (int16_t)(k < 6 ? 2047 : 1000); }, [](uint32_t) { return (int16_t)0; },
       [](uint32_t k) { return (uint16_t)(k < 6 ? 32767 : 60000); }},
      {"only a partial group", 1, 3, 2, [](uint32_t k) { return (int16_t)(100 * k); },
       [](uint32_t) { return (int16_t)-50; }, [](uint32_t) { return (uint16_t)64; }},
      {"full groups only", 5, 0, 2, [](uint32_t k) { return (int16_t)(9 * k); },
       [](uint32_t) { return (int16_t)30; }, [](uint32_t k) { return (uint16_t)(k + 1); }},
      {"one trailing element goes to A", 3, 1, 0, [](uint32_t k) { return (int16_t)(k == 8 ? 900 : 0); },
       [](uint32_t) { return (int16_t)0; }, [](uint32_t) { return (uint16_t)500; }},
  };
  for (const Case &c : cases) {
    const uint32_t n = 4 * (c.groups - 1) + c.remainder;
    // 51 is the longest feature vector: height, width and a 7 x 7 grid. Shorter cases use only its
    // beginning.
    std::vector<int16_t> q(51), mean(51);
    std::vector<uint16_t> prec(51);
    for (uint32_t k = 0; k < 51; ++k) {
      q[k] = c.q(k);
      mean[k] = c.mean(k);
      prec[k] = c.prec(k);
    }
    /* Elements past the last are never read. */
    for (uint32_t k = n; k < 51; ++k) prec[k] = 20000, q[k] = 30000;
    const float got =
        vexa_gmm_calcLogProb(q.data(), c.constant, mean.data(), prec.data(), c.groups, c.remainder);
    EXPECT_EQ(got, golden_log_prob(q, c.constant, mean, prec, c.groups, c.remainder)) << c.what;
  }
  /* Two anchors by hand. At the mean: minus the constant. A saturated A alone:
   * ((2^31 - 1) >> 6) / 64 = 524287.98. */
  std::vector<int16_t> z(51, 0), big(51, 2047);
  std::vector<uint16_t> p(51, 32767);
  EXPECT_EQ(vexa_gmm_calcLogProb(z.data(), 37, z.data(), p.data(), 13, 3), -37.0f);
  // Zero precisions at elements 2 and 3 of each group keep the second accumulator at 0. The first
  // receives 32736 x 32767 = 1072660512 per term: two terms still fit in 31 bits, the third
  // saturates.
  const uint16_t onlyA[8] = {32767, 32767, 0, 0, 32767, 32767, 0, 0};
  EXPECT_EQ(vexa_gmm_calcLogProb(big.data(), 0, z.data(), onlyA, 3, 0),
            (float)(-(double)(2147483647u >> 6) / 64.0));
}

/* ---- fixture: a work object, a configured model and a hand-laid labelling ---- */

/* Two strong peaks of 100 in a 3 x 5 box; the dip between them is 50. */
const std::vector<int32_t> kTwoPeaks = {50, 80,  40, 80,  50,  //
                                        60, 100, 50, 100, 60,  //
                                        50, 80,  40, 80,  50};

// Lets the tests call the decision step without a real labelling. Put lays a box of values
// straight into the work object, Pick announces how many rows are filled and runs one frame, and
// Row, Fingers and Splits read what that frame wrote. The history in area_ lives on between calls
// to Pick, so repeated calls act as consecutive frames; a test that wants a new blob zeroes area_
// first.
class Gmm : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(heap_.ok());
    gmm_->enable = 1;
    gmm_->gridSide = 2;
    // One component per class, with means and precisions at zero until a test writes them. A
    // feature whose precision is 0 adds nothing to the distance, so by default only the constant
    // counts.
    for (uint8_t &k : gmm_->components) k = 1;
    gmm_->maxBlobs = 20;
    gmm_->maxOneFingerHeight = gmm_->maxOneFingerWidth = 255;
    gmm_->historyDistance = 10;
    gmm_->historyMaxChange = 5000;
    gmm_->historyCountChange = 5;
    // The work object must exist before the model is set up, because the set-up stores derived
    // values such as featureLength, groups and remainder in it.
    ASSERT_EQ(vexa_gmm_internal_obj_mem_alloc(&obj_), 0);
    SetUpModel();
    classCount_.assign(24, 0);
    // Pick uses level 0 of this stand-alone state and only its blob count; the boxes themselves
    // come from Put.
    fake_.classCount = classCount_.data();
    fake_.levelCapacity = 24;
    std::memset(area_, 0, sizeof(area_));
    // A value no test expects, so a likelihood row that the library failed to write shows up.
    std::fill(std::begin(lik_), std::end(lik_), -9.0f);
  }
  // The on/off switch, the status and the history used by vexa_gmm_process belong to the library
  // and outlive the fixture. Both classifiers are switched off and the clear flag is sent so that
  // the next test starts with nothing tracked. The heap count comes last, after everything
  // allocated has been released.
  void TearDown() override {
    vexa_gmm_internal_obj_mem_free(&obj_);
    gmm_->enable = 0;
    mlp_->enable = 0;
    vexa_gmm_cfg_setup(gmm_.get(), &obj_, mlp_.get());
    vexa_gmm_process(nullptr, nullptr, nullptr, nullptr, 0, VEXA_GMM_CLEAR, nullptr);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  // Needed again after a change of grid side, component counts or size limits. Constants, means
  // and precisions may be edited afterwards and take effect in the next frame, as the freezing
  // test relies on. A refused model also returns 0, so acceptance has to be read from
  // vexa_bGMM_RTEnable.
  void SetUpModel() { ASSERT_EQ(vexa_gmm_cfg_setup(gmm_.get(), &obj_, mlp_.get()), 0); }

  // Class m is zero-based and stands for m + 1 fingers. Component k has its constant at index k,
  // while its means and precisions start at index 51 x k whatever the grid side.
  int16_t *constants(int m) {
    int16_t *c[] = {gmm_->const1, gmm_->const2, gmm_->const3, gmm_->const4};
    return c[m];
  }
  int16_t *means(int m) {
    int16_t *c[] = {gmm_->mean1, gmm_->mean2, gmm_->mean3, gmm_->mean4};
    return c[m];
  }
  uint16_t *precisions(int m) {
    uint16_t *c[] = {gmm_->prec1, gmm_->prec2, gmm_->prec3, gmm_->prec4};
    return c[m];
  }
  /* Class m scores -(constant + p / 32) on a blob of the given height: only the first
   * feature (height x 64) counts, and it lies 128 from the mean. */
  void Score(int m, int16_t constant, uint16_t p = 0, uint32_t height = 3) {
    constants(m)[0] = constant;
    // With height 3 the feature is 192 and the mean 64. The term is 128 x 128 / 128 = 128, so p =
    // 3 gives 384, 6 after the shift and 6 / 64 = 3 / 32, with no rounding. The height given must
    // be that of the blob unless p is 0.
    means(m)[0] = (int16_t)(height * 64 - 128);
    precisions(m)[0] = p;
  }
  /* Every blob scores {-c1, -c2, -c3, -c4}. */
  void Scores(int16_t c1, int16_t c2, int16_t c3, int16_t c4) {
    const int16_t c[4] = {c1, c2, c3, c4};
    for (int m = 0; m < 4; ++m) Score(m, c[m]);
  }

  void Put(int i, const std::vector<int32_t> &values, uint32_t h, uint32_t w, uint32_t top = 5,
           uint32_t left = 10) {
    // Clearing the whole row first keeps the tail of an earlier, larger box from staying behind
    // the new values.
    std::fill(obj_.values[i], obj_.values[i] + VEXA_GMM_MAX_BOX, 0);
    std::copy(values.begin(), values.end(), obj_.values[i]);
    obj_.heights[i] = h;
    obj_.widths[i] = w;
    obj_.topRows[i] = top;
    obj_.leftCols[i] = left;
  }
  /* One frame over the first n rows of the work object, threshold 320. */
  void Pick(int n) {
    classCount_[0] = n;
    // Reset here so that the count a test reads afterwards belongs to this frame alone.
    obj_.scoredCount = 0;
    // The 320 comes back as the split threshold of a one-finger hypothesis; hypotheses of more
    // fingers carry the valley between the peaks.
    ASSERT_EQ(vexa_gmm_pick_hyp(&fake_, &obj_, 0, area_, 320, lik_, mlp_.get()), 0);
  }
  std::vector<float> Row(int i) const { return std::vector<float>(lik_ + 4 * i, lik_ + 4 * i + 4); }
  std::vector<uint32_t> Fingers(int i) const {
    return std::vector<uint32_t>(obj_.fingerCounts[i], obj_.fingerCounts[i] + obj_.hypCounts[i]);
  }
  // Parallel to Fingers: entry k is the threshold belonging to hypothesis k, so both vectors have
  // the same length.
  std::vector<uint32_t> Splits(int i) const {
    return std::vector<uint32_t>(obj_.splitThresholds[i],
                                 obj_.splitThresholds[i] + obj_.hypCounts[i]);
  }

  ts_test::HeapTracking heap_;
  std::unique_ptr<vexa_cfg_gmm> gmm_{new vexa_cfg_gmm()};
  std::unique_ptr<vexa_cfg_mlp> mlp_{new vexa_cfg_mlp()};
  vexa_gmm_internal_obj obj_{};
  std::vector<int32_t> classCount_;
  vexa_mlev_state fake_{};
  vexa_gmm_history_entry area_[VEXA_GMM_MAX_BLOBS];
  float lik_[VEXA_GMM_MAX_BLOBS * VEXA_GMM_CLASSES];
};

// The row of a blob that was looked at but not scored. A blob beyond the configured maximum gets
// four zeros instead, which tells the two situations apart.
const std::vector<float> kUnscored = {0.75f, 0, 0, 0};

TEST_F(Gmm, PropertiesMaximaAndValley) {
  // Room for five (row, column) pairs, as many as the function reports even when there are more
  // peaks.
  uint8_t maxima[10] = {0};
  vexa_gmm_history_entry props;
  uint32_t valley = 7;
  EXPECT_EQ(vexa_gmm_calcBasicProperties(kTwoPeaks.data(), 3, 5, maxima, 5, 10, &props, &valley),
            2u);
  EXPECT_EQ(props.props.pixelCount, 15u);
  EXPECT_EQ(props.props.maximum, 100);
  EXPECT_EQ(props.props.maximaCount, 2u);
  EXPECT_EQ(props.props.height, 3u);
  EXPECT_EQ(props.props.width, 5u);
  // The box origin (5, 10) is added to the centroid, while the maxima stay relative to the box.
  // The blob is symmetric, so its centroid falls on a whole node.
  EXPECT_FLOAT_EQ(props.props.centroidRow, 6.0f);   // the middle row, 5 + 1
  EXPECT_FLOAT_EQ(props.props.centroidCol, 12.0f);  // the middle column, 10 + 2
  // The preset 7 is replaced by the value at row 1, column 2, midway between the peaks in columns
  // 1 and 3.
  EXPECT_EQ(valley, 50u);
  /* Equally isolated, equal values: scan order. */
  EXPECT_EQ(std::vector<uint8_t>(maxima, maxima + 4), (std::vector<uint8_t>{1, 1, 1, 3}));

  /* Three peaks: the most isolated (2, 6) first, then the larger of the close pair. Weak
   * local maxima (10 against a peak of 95) do not count. */
  const std::vector<int32_t> three = {90, 10, 95, 10, 10, 10, 10,  //
                                      10, 10, 10, 10, 10, 10, 10,  //
                                      10, 10, 10, 10, 10, 10, 80};
  EXPECT_EQ(vexa_gmm_calcBasicProperties(three.data(), 3, 7, maxima, 0, 0, &props, &valley), 3u);
  // The peak of 80 at (2, 6) comes first although it is the lowest, because 90 and 95 stand only
  // two columns apart. Of that pair 95 at (0, 2) precedes 90 at (0, 0).
  EXPECT_EQ(std::vector<uint8_t>(maxima, maxima + 6), (std::vector<uint8_t>{2, 6, 0, 2, 0, 0}));

  /* At most five maxima are looked for. */
  const std::vector<int32_t> seven = {90, 0, 91, 0, 92, 0, 93, 0, 94, 0, 95, 0, 96};
  EXPECT_EQ(vexa_gmm_calcBasicProperties(seven.data(), 1, 13, maxima, 0, 0, &props, &valley), 5u);
}

// Each class gets the features of its own prototype as its mean, so a prototype lies at distance 0
// from its class and far from the others. The same models then face a disturbed blob, a rival that
// differs only in the grid, a class of three components and a call without the one-finger flag.
// Later steps overwrite means set earlier, so their order matters.
TEST_F(Gmm, OneComponentModelsPickTheClassOfTheNearestPrototype) {
  /* Prototypes of 1 to 4 fingers side by side, 4 nodes wide each. */
  gmm_->gridSide = 3;
  SetUpModel();
  // 2 + 3 x 3 = 11 features, split as two full groups of four and a partial one of three.
  ASSERT_EQ(obj_.featureLength, 11u);
  ASSERT_EQ(obj_.groups, 3u);
  ASSERT_EQ(obj_.remainder, 3u);
  struct Blob {
    std::vector<int32_t> values;
    uint32_t w;
  };
  std::vector<Blob> proto;
  for (int fingers = 1; fingers <= 4; ++fingers) {
    Image img(4 * fingers, 4);
    for (int f = 0; f < fingers; ++f) img.add_finger(4 * f + 1.5, 1.5, 100, 0.9);
    proto.push_back({img.q4, (uint32_t)(4 * fingers)});
  }
  /* A mean is its prototype's feature, computed here: height and width x 64, then the 3 x 3
   * resampled box at unit norm x 64, truncated. */
  auto feature = [](const Blob &b, int16_t *mean) {
    // The asserting macro in here leaves only the lambda, not the test, when it fails.
    float grid[9];
    ASSERT_EQ(vexa_resample_2d(b.values.data(), 4, (int32_t)b.w, grid, 3, 3), 0);
    double energy = 0;
    for (float v : grid) energy += (double)v * v;
    energy = std::sqrt(energy);
    mean[0] = 4 * 64;
    mean[1] = (int16_t)(b.w * 64);
    // Truncation towards zero, not rounding, is what makes the means equal to the scorer's own
    // vector below. At unit norm no grid value exceeds 1, so none passes 64.
    for (int k = 0; k < 9; ++k) mean[2 + k] = (int16_t)std::trunc(grid[k] / energy * 64.0);
  };
  for (int m = 0; m < 4; ++m) {
    feature(proto[(size_t)m], means(m));
    // Elements past the 11th keep precision 0 and lie beyond the feature length anyway.
    std::fill(precisions(m), precisions(m) + 11, (uint16_t)1000);
    constants(m)[0] = 0;
    /* The scorer's own feature vector, as a trainer reads it: the same, 0 past its length. */
    int16_t q[VEXA_GMM_FEATURES];
    // The 7s prove that the function itself writes the zeros after the last feature.
    std::fill(std::begin(q), std::end(q), (int16_t)7);
    ASSERT_EQ(vexa_gmm_features(proto[(size_t)m].values.data(), 4, proto[(size_t)m].w, 3, q), 0);
    EXPECT_EQ(std::vector<int16_t>(q, q + 11), std::vector<int16_t>(means(m), means(m) + 11));
    EXPECT_EQ(std::count(q + 11, std::end(q), 0), VEXA_GMM_FEATURES - 11);
  }
  for (int m = 0; m < 4; ++m) {
    float scores[4] = {1, 1, 1, 1};
    uint8_t comps[4] = {9, 9, 9, 9};
    ASSERT_EQ(vexa_gmm_classifyFingerNum(proto[(size_t)m].values.data(), 4, proto[(size_t)m].w,
                                         VEXA_GMM_SCORE_ONE_FINGER, scores, comps, &obj_),
              0);
    int32_t order[4];
    // The sort gives class indices from the best score down, so order[1] is the runner-up, which
    // must stay clearly behind.
    vexa_gmm_sort_and_keep_track_of_idx(scores, 4, order);
    EXPECT_EQ(order[0], m) << m + 1 << " fingers";
    /* Exactly at its own mean: every feature within the rounding of the truncation. */
    EXPECT_EQ(scores[m], 0.0f) << m + 1 << " fingers";
    // The distance is compared after d x d / 128 has been truncated, so differences up to 11 in a
    // feature cost nothing (121 / 128 is 0). This bound shows that the wrong classes differ by
    // much more.
    EXPECT_LT(scores[order[1]], -1.0f) << m + 1 << " fingers";
    EXPECT_EQ(std::vector<uint8_t>(comps, comps + 4), (std::vector<uint8_t>{0, 0, 0, 0}));
  }
  /* A disturbed two-finger blob is still two fingers. */
  std::vector<int32_t> noisy = proto[1].values;
  // Adds -40, -20, 0, 20, 40 in turn, a repeating pattern with no relation to the eight columns of
  // the box.
  for (size_t k = 0; k < noisy.size(); ++k) noisy[k] += (int32_t)(k % 5) * 20 - 40;
  float scores[4];
  uint8_t comps[4];
  ASSERT_EQ(vexa_gmm_classifyFingerNum(noisy.data(), 4, 8, VEXA_GMM_SCORE_ONE_FINGER, scores,
                                       comps, &obj_),
            0);
  EXPECT_EQ(std::max_element(scores, scores + 4) - scores, 1);

  /* A feature that differs in its grid alone: the same box with one wide bump. */
  Image wide(8, 4);
  wide.add_finger(3.5, 1.5, 100, 2.0);
  Blob one{wide.q4, 8};
  // Replaces the one-finger mean by that of a box with the same height and width, so only the nine
  // grid features can separate the two classes.
  feature(one, means(0));
  ASSERT_EQ(vexa_gmm_classifyFingerNum(proto[1].values.data(), 4, 8, VEXA_GMM_SCORE_ONE_FINGER,
                                       scores, comps, &obj_),
            0);
  EXPECT_EQ(scores[1], 0.0f);
  EXPECT_LT(scores[0], -1.0f);

  /* With three components the best one is reported: the 2-finger mean moves to component
   * 2, components 0 and 1 take the 3- and 4-finger means. */
  gmm_->components[1] = 3;
  // The component count is part of the set-up; without this call the two extra components would
  // not be known to be valid.
  SetUpModel();
  // The two-finger mean must move to slot 2 before slot 0 is overwritten by the next copy.
  std::copy(means(1), means(1) + 51, means(1) + 2 * 51);
  std::copy(means(2), means(2) + 51, means(1));
  std::copy(means(3), means(3) + 51, means(1) + 51);
  std::fill(precisions(1), precisions(1) + 3 * 51, (uint16_t)1000);
  constants(1)[0] = constants(1)[1] = constants(1)[2] = 0;
  ASSERT_EQ(vexa_gmm_classifyFingerNum(proto[1].values.data(), 4, 8, VEXA_GMM_SCORE_ONE_FINGER,
                                       scores, comps, &obj_),
            0);
  // The reported component is an index within the class, counted from 0.
  EXPECT_EQ(comps[1], 2);
  EXPECT_EQ(scores[1], 0.0f);

  /* Without flag bit 0 the 1-finger class is not scored. */
  ASSERT_EQ(vexa_gmm_classifyFingerNum(proto[0].values.data(), 4, 4, 0, scores, comps, &obj_), 0);
  // The lowest finite float means "not scored": it can never be the best, and its share of the
  // probabilities is 0.
  EXPECT_EQ(scores[0], -FLT_MAX);
}

// Refusal must leave the scores and component numbers as they were. A caller therefore has to look
// at the return value, since the arrays may still hold those of an earlier blob.
TEST_F(Gmm, ABlobThatCannotBeResampledOrHasNoEnergyIsRefused) {
  const std::vector<int32_t> wide(2 * 25, 100), zeros(15, 0);
  struct Case {
    const char *what;
    const std::vector<int32_t> *values;
    uint32_t h, w;
  } cases[] = {{"25 wide", &wide, 2, 25}, {"25 tall", &wide, 25, 2}, {"no energy", &zeros, 3, 5}};
  for (const Case &c : cases) {
    float scores[4] = {1, 2, 3, 4};
    uint8_t comps[4] = {5, 6, 7, 8};
    EXPECT_EQ(vexa_gmm_classifyFingerNum(c.values->data(), c.h, c.w, 1, scores, comps, &obj_), -1)
        << c.what;
    EXPECT_EQ(std::vector<float>(scores, scores + 4), (std::vector<float>{1, 2, 3, 4})) << c.what;
    EXPECT_EQ(comps[0], 5) << c.what;
    int16_t q[VEXA_GMM_FEATURES];
    EXPECT_EQ(vexa_gmm_features(c.values->data(), c.h, c.w, 2, q), -1) << c.what;
  }
}

// A second hypothesis is reported when its score lies at most 3 below the best. In the first row
// the scores are -3.90625 and -1, a gap of 2.90625, so both stay; in the second row the gap is
// 3.09375 and the one-finger hypothesis goes. A one-finger hypothesis carries the threshold 320
// given to the frame, the others the dip of 50.
TEST_F(Gmm, DecisionTable) {
  struct ClassScore {
    int16_t constant;
    uint16_t p;  // score -(constant + p / 32)
  };
  struct Case {
    const char *what;
    ClassScore s[4];
    bool tall;  // taller than a finger: the 1-finger class is not scored
    std::vector<uint32_t> fingers, splits;
  } cases[] = {
      {"2 fingers, then 1 within 3", {{3, 29}, {1, 0}, {20, 0}, {30, 0}}, false, {2, 1}, {50, 320}},
      {"2 fingers alone, 1 beyond 3", {{4, 3}, {1, 0}, {20, 0}, {30, 0}}, false, {2}, {50}},
      {"exactly 3 apart: two hypotheses", {{4, 0}, {1, 0}, {20, 0}, {30, 0}}, false, {2, 1}, {50, 320}},
      {"a tie keeps the lower class first", {{2, 0}, {2, 0}, {9, 0}, {9, 0}}, false, {1, 2}, {320, 50}},
      {"1 finger alone", {{1, 0}, {8, 0}, {9, 0}, {9, 0}}, false, {1}, {320}},
      {"3 then 4", {{30, 0}, {20, 0}, {2, 0}, {4, 16}}, false, {3, 4}, {50, 50}},
      {"4 then 3", {{30, 0}, {20, 0}, {4, 0}, {2, 0}}, false, {4, 3}, {50, 50}},
      {"a tall blob cannot be 1 finger", {{0, 0}, {1, 0}, {5, 0}, {9, 0}}, true, {2}, {50}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // The box is 3 rows high, so a limit of 2 excludes the one-finger class although its constant
    // of 0 would otherwise win.
    gmm_->maxOneFingerHeight = c.tall ? 2 : 255;
    SetUpModel();
    for (int m = 0; m < 4; ++m) Score(m, c.s[m].constant, c.s[m].p);
    // All rows use the same box at the same place; without zeroing, a row would match the previous
    // row's entry and blend its scores.
    std::memset(area_, 0, sizeof(area_));
    Put(0, kTwoPeaks, 3, 5);
    Pick(1);
    double want[4];
    for (int m = 0; m < 4; ++m) want[m] = -(c.s[m].constant + c.s[m].p / 32.0);
    if (c.tall) want[0] = -FLT_MAX;
    for (int m = 0; m < 4; ++m) EXPECT_EQ(obj_.scores[0][m], (float)want[m]) << m;
    EXPECT_EQ(Fingers(0), c.fingers);
    EXPECT_EQ(Splits(0), c.splits);
    /* Probabilities over the classes within 10 of the best; the others 0. */
    const double best = *std::max_element(want, want + 4);
    double e[4], sum = 0;
    // For the first row this is exp(-2.90625) = 0.0547 against 1, hence about 0.052 for one finger
    // and 0.948 for two. The classes at -20 and -30 lie more than 10 below and count as exactly 0.
    for (int m = 0; m < 4; ++m) sum += e[m] = want[m] >= best - 10 ? std::exp(want[m] - best) : 0;
    for (int m = 0; m < 4; ++m) EXPECT_NEAR(Row(0)[(size_t)m], e[m] / sum, 1e-6) << m;
    /* A new history entry holds the scores and one vote. */
    EXPECT_EQ(area_[0].status, VEXA_GMM_HISTORY_CARRIED);
    EXPECT_EQ(area_[0].framesTracked, 1u);
    EXPECT_EQ(std::vector<float>(area_[0].stored, area_[0].stored + 4),
              std::vector<float>(obj_.scores[0], obj_.scores[0] + 4));
    // Votes are indexed by finger count minus one, and only the first hypothesis gets one.
    EXPECT_EQ(area_[0].votes[c.fingers[0] - 1], 1u);
  }
}

// The rows step across one limit at a time: 10 positions are enough where 9 are not, a single row
// is refused even with 10, and a second peak of 28 against 100 does not count as strong. A blob
// that fails is reported as one finger with split threshold 0.
TEST_F(Gmm, WhichBlobsAreScored) {
  Scores(20, 0, 20, 20);  // a scored blob is two fingers
  struct Case {
    const char *what;
    std::vector<int32_t> values;
    uint32_t h, w;
    bool scored;
  } cases[] = {
      {"two strong peaks, 3 x 5", kTwoPeaks, 3, 5, true},
      {"two strong peaks, 2 x 5", {100, 20, 20, 20, 100, 20, 20, 20, 20, 20}, 2, 5, true},
      {"two strong peaks, 3 x 3: only 9 positions", {100, 20, 100, 20, 20, 20, 20, 20, 20}, 3, 3,
       false},
      {"one row", {100, 20, 20, 20, 100, 20, 20, 20, 20, 20}, 1, 10, false},
      {"one strong peak", {50, 80, 40, 30, 20, 60, 100, 50, 30, 20, 50, 80, 40, 30, 20}, 3, 5, false},
      {"the second peak below 0.3 of the first", {50, 80, 20, 25, 20, 60, 100, 20, 28, 20, 50, 80, 20, 20, 20},
       3, 5, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Without this, rows of 15 nodes at the same place would be taken for the same blob, since an
    // equal pixel count is enough for a match.
    std::memset(area_, 0, sizeof(area_));
    Put(0, c.values, c.h, c.w);
    Pick(1);
    EXPECT_EQ(Fingers(0), c.scored ? std::vector<uint32_t>{2} : std::vector<uint32_t>{1});
    EXPECT_EQ(Row(0), c.scored ? (std::vector<float>{0, 1, 0, 0}) : kUnscored);
    EXPECT_EQ(obj_.scoredCount, c.scored ? 1u : 0u);
    if (!c.scored) {
      EXPECT_EQ(Splits(0), std::vector<uint32_t>{0});
      /* Tracked all the same, with a vote for one finger. */
      EXPECT_EQ(area_[0].stored[0], 100.0f);
      // The count is already 2 after this single frame, whereas a scored blob starts with one
      // vote.
      EXPECT_EQ(area_[0].votes[0], 2u);
    }
  }
}

TEST_F(Gmm, AtMostTheConfiguredNumberOfBlobsAreScored) {
  gmm_->maxBlobs = 1;
  SetUpModel();
  Scores(20, 0, 20, 20);
  Put(0, kTwoPeaks, 3, 5, 2, 2);
  Put(1, kTwoPeaks, 3, 5, 12, 30);
  Pick(2);
  EXPECT_EQ(Fingers(0), std::vector<uint32_t>{2});
  // The second blob would score as two fingers like the first; only the limit of one keeps it at
  // the default of one finger.
  EXPECT_EQ(Fingers(1), std::vector<uint32_t>{1});
  EXPECT_EQ(Row(1), (std::vector<float>{0, 0, 0, 0}));  // not looked at
  int tracked = 0;
  for (const auto &e : area_) tracked += e.status != VEXA_GMM_HISTORY_FREE;
  EXPECT_EQ(tracked, 1);
}

TEST_F(Gmm, AnUnscorableBlobIsNeverGivenStaleScores) {
  Scores(20, 0, 20, 20);
  Put(0, kTwoPeaks, 3, 5);
  Pick(1);
  ASSERT_EQ(Fingers(0), std::vector<uint32_t>{2});
  /* Next frame the blob in that row is 30 wide: it cannot be resampled. */
  std::vector<int32_t> wide(2 * 30, 20);
  // Two equal peaks 23 columns apart in a large enough box, so the blob qualifies for scoring and
  // fails only at the resampling.
  wide[3] = wide[26] = 100;
  Put(0, wide, 2, 30);
  Pick(1);
  EXPECT_EQ(Fingers(0), std::vector<uint32_t>{1});
  EXPECT_EQ(Splits(0), std::vector<uint32_t>{0});
  EXPECT_EQ(Row(0), kUnscored);
}

// Frames are counted per tracked blob. After 29 scored frames the votes take the place of the
// scores, so a later change of model no longer shows, unless keepTracked is set. That switch sits
// in the network's configuration but acts here while the mixtures are running.
TEST_F(Gmm, ScoringFreezesAfterThirtyFrames) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept scoring" : "frozen");
    mlp_->keepTracked = keep;
    std::memset(area_, 0, sizeof(area_));
    Scores(10, 0, 10, 10);
    Put(0, kTwoPeaks, 3, 5);
    for (int frame = 1; frame <= 28; ++frame) {
      Pick(1);
      ASSERT_EQ(Fingers(0), std::vector<uint32_t>{2}) << frame;
    }
    /* Frame 29 is still scored: the new model shows, blended 0.8 / 0.2 with the past. */
    Score(2, -50);
    Pick(1);
    // The past score is -10 and the new one 50: 0.8 x -10 + 0.2 x 50 = 2. Two fingers stay at 0,
    // within 3 of it, so both hypotheses are reported.
    EXPECT_FLOAT_EQ(obj_.scores[0][2], 2.0f);
    EXPECT_EQ(Fingers(0), (std::vector<uint32_t>{3, 2}));
    for (int frame = 30; frame <= 35; ++frame) {
      Pick(1);
      if (keep) {
        // One more frame gives 0.8 x 2 + 0.2 x 50 = 11.6, more than 3 above the two-finger score
        // of 0, so the second hypothesis disappears.
        EXPECT_EQ(Fingers(0), std::vector<uint32_t>{3}) << frame;
      } else {
        /* From frame 30 on the blob keeps the votes of its first 29 frames. */
        EXPECT_EQ(std::vector<float>(obj_.scores[0], obj_.scores[0] + 4),
                  (std::vector<float>{0, 28, 1, 0}))
            << frame;
        EXPECT_EQ(Fingers(0), std::vector<uint32_t>{2}) << frame;
        EXPECT_EQ(Row(0), (std::vector<float>{0, 1, 0, 0})) << frame;
      }
    }
    EXPECT_EQ(area_[0].framesTracked, 35u);
    if (!keep) {
      // The 28 votes of the first frames plus one for each of the six frozen frames 30 to 35. The
      // scores shown above stay at 28 meanwhile.
      EXPECT_EQ(area_[0].votes[1], 34u);
    }
  }
}

TEST_F(Gmm, HistoryMatchTable) {
  vexa_gmm_history_entry blob{};
  // In order: centroid row and column, number of maxima, height, width, pixel count and maximum.
  blob.props = {10.0f, 20.0f, 2, 3, 5, 15, 100};
  // The limits are written into the work object directly because the look-up takes them from there
  // and not from the configuration.
  obj_.historyDistance = 10;
  obj_.historyMaxChange = 50;
  obj_.historyCountChange = 5;
  struct Entry {
    uint32_t status;
    float row, col;
    uint32_t maxima, pixels;
    int32_t maximum;
  };
  struct Case {
    const char *what;
    std::vector<Entry> entries;
    uint32_t distanceLimit;
    // The index of the matched entry, or -1. Limits are exclusive: a maximum that changed by 49
    // and a pixel count that changed by 4 still match, 50 and 5 do not. Only the nearest entry is
    // compared, so a better one further away is not tried when the nearest fails.
    int32_t want;
  } cases[] = {
      {"the same blob", {{1, 10, 20, 2, 15, 100}}, 10, 0},
      {"an entry refreshed this frame is taken", {{2, 10, 20, 2, 15, 100}}, 10, -1},
      {"a free entry", {{0, 10, 20, 2, 15, 100}}, 10, -1},
      {"the nearer of two", {{1, 12, 22, 2, 15, 100}, {1, 11, 21, 2, 15, 100}}, 10, 1},
      {"the first of two as near", {{1, 11, 21, 2, 15, 100}, {1, 9, 19, 2, 15, 100}}, 10, 0},
      {"no nearer than height + width", {{1, 14, 24, 2, 15, 100}}, 10, -1},
      {"within height + width but beyond the limit", {{1, 12, 21, 2, 15, 100}}, 3, -1},
      {"equal pixel counts match whatever else changed", {{1, 10, 20, 4, 15, 900}}, 10, 0},
      {"small changes match", {{1, 10, 20, 2, 19, 149}}, 10, 0},
      {"a change of 50 in the maximum", {{1, 10, 20, 2, 19, 150}}, 10, -1},
      {"a change of 5 in the pixel count", {{1, 10, 20, 2, 20, 100}}, 10, -1},
      {"another number of maxima", {{1, 10, 20, 3, 16, 100}}, 10, -1},
      {"only the nearest is tried", {{1, 10, 20, 3, 16, 100}, {1, 11, 20, 2, 15, 100}}, 10, -1},
  };
  for (const Case &c : cases) {
    std::memset(area_, 0, sizeof(area_));
    for (size_t j = 0; j < c.entries.size(); ++j) {
      const Entry &e = c.entries[j];
      area_[j].status = e.status;
      area_[j].props = {e.row, e.col, e.maxima, 3, 5, e.pixels, e.maximum};
    }
    obj_.historyDistance = c.distanceLimit;
    EXPECT_EQ(vexa_gmm_lookIntoHistory(area_, &blob, &obj_, 0), c.want) << c.what;
  }
}

// Slots are reused, not shifted. The moved blob takes slot 1 because the old entry still holds
// slot 0 until the frame ends; when it moves back, slot 0 is free and is taken again with a count
// of 1.
TEST_F(Gmm, AnEntryWithoutAMatchIsFreedAfterOneFrame) {
  Scores(20, 0, 20, 20);
  Put(0, kTwoPeaks, 3, 5, 5, 10);
  Pick(1);
  ASSERT_EQ(area_[0].status, VEXA_GMM_HISTORY_CARRIED);
  Pick(1);
  EXPECT_EQ(area_[0].framesTracked, 2u);
  /* The blob moves far away: a new entry; the old one goes at the end of the frame. */
  Put(0, kTwoPeaks, 3, 5, 5, 30);
  Pick(1);
  EXPECT_EQ(area_[0].status, VEXA_GMM_HISTORY_FREE);
  EXPECT_EQ(area_[1].status, VEXA_GMM_HISTORY_CARRIED);
  EXPECT_EQ(area_[1].framesTracked, 1u);
  /* Back at the first place it starts afresh. */
  Put(0, kTwoPeaks, 3, 5, 5, 10);
  Pick(1);
  EXPECT_EQ(area_[0].status, VEXA_GMM_HISTORY_CARRIED);
  EXPECT_EQ(area_[0].framesTracked, 1u);
  EXPECT_EQ(area_[1].status, VEXA_GMM_HISTORY_FREE);
}

TEST_F(Gmm, TheNetworkScoresTheBlobsTopLeftWindow) {
  gmm_->enable = 0;
  mlp_->enable = 1;
  // 400 inputs are a 20 x 20 window, row by row, so the single hidden unit sees only the node at
  // row 1, column 2, divided by the norm of the window.
  mlp_->numInputs = 400;
  mlp_->numHidden = 1;
  mlp_->numOutputs = 4;
  mlp_->hiddenWeights[1 * 20 + 2] = 1.0f;  // window row 1, column 2
  mlp_->outputWeights[0] = -3.0f;
  mlp_->outputWeights[1] = 3.0f;
  SetUpModel();
  ASSERT_EQ(vexa_bGMM_RTEnable, 1);
  /* 3 x 22: the window keeps 20 columns; the strong last column stays out of the norm. */
  std::vector<int32_t> v(3 * 22, 30);
  v[22 + 5] = v[22 + 15] = 100;
  v[22 + 2] = 70;
  // Were this column counted, the norm and with it all four outputs would change. The peaks of 100
  // remain strong beside 250, so the blob is still scored.
  for (int r = 0; r < 3; ++r) v[(size_t)(r * 22 + 21)] = 250;
  Put(0, v, 3, 22);
  Pick(1);
  double norm = 0;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 20; ++c) norm += (double)v[(size_t)(r * 22 + c)] * v[(size_t)(r * 22 + c)];
  }
  const double hidden = std::tanh(70.0 / std::sqrt(norm));
  // The hidden value drives the first two outputs in opposite directions and leaves the last two
  // at 0, which is exp(0) = 1 each before normalising.
  const double e[4] = {std::exp(-3 * hidden), std::exp(3 * hidden), 1.0, 1.0};
  const double total = e[0] + e[1] + e[2] + e[3];
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(Row(0)[(size_t)k], e[k] / total, 1e-6) << k;
    // For the network the class scores are the logarithms of its probabilities, so the rule of at
    // most 3 apart applies to them unchanged.
    EXPECT_NEAR(obj_.scores[0][k], std::log(e[k] / total), 1e-5) << k;
  }
  /* 2 fingers first, then 3 (the first of two equal scores). */
  EXPECT_EQ(Fingers(0), (std::vector<uint32_t>{2, 3}));

  /* A network that no longer fits (a new configuration) leaves the blob unscored. */
  mlp_->numOutputs = 0;
  std::memset(area_, 0, sizeof(area_));
  Pick(1);
  EXPECT_EQ(Row(0), kUnscored);
  EXPECT_EQ(Fingers(0), std::vector<uint32_t>{1});
}

TEST_F(Gmm, TheNetworksFourthOutputCountsOnlyWhenPositive) {
  gmm_->enable = 0;
  mlp_->enable = 1;
  // Without inputs or hidden units the outputs are just the biases 0, 2 and 0. The probabilities
  // become 1 / 9.389 and 7.389 / 9.389, and the one-finger score lies 2 below the best, near
  // enough for a second hypothesis.
  mlp_->numOutputs = 3;  // the fourth output is 0: its score is -infinity
  mlp_->outputBias[1] = 2.0f;
  SetUpModel();
  Put(0, kTwoPeaks, 3, 5);
  Pick(1);
  const double e1 = std::exp(2.0), total = 2 + e1;
  EXPECT_NEAR(Row(0)[0], 1 / total, 1e-6);
  EXPECT_NEAR(Row(0)[1], e1 / total, 1e-6);
  EXPECT_EQ(Row(0)[3], 0.0f);
  EXPECT_EQ(obj_.scores[0][3], -INFINITY);
  EXPECT_EQ(Fingers(0), (std::vector<uint32_t>{2, 1}));
}

TEST(GmmStandalone, InputLevelTable) {
  const int32_t levels[5] = {0, 100, 200, 300, 400};
  struct Case {
    int32_t n, v;
    uint32_t flags;
    int32_t want;
  } cases[] = {
      {5, 1600, 0, 2},      // v / 8 = 200
      {5, 7, 0, 0},         // nothing at or below 0 beyond level 0
      {5, 1600, 1, 2},      // byte 0 does not count
      {5, 1000, 0x100, 1},  // below 1,936: 120
      {5, 6400, 0x100, 4},  // v / 16 = 400
      {3, 6400, 0, 2},      // no further than n - 1
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vexa_gmm_pick_gmm_input_level(c.n, levels, c.v, c.flags), c.want)
        << c.n << " " << c.v << " " << c.flags;
  }
  const float s[5] = {1.0f, 3.0f, 3.0f, -2.0f, 3.5f};
  int32_t order[5];
  vexa_gmm_sort_and_keep_track_of_idx(s, 5, order);
  // Descending, and the two equal 3.0 values keep their original order 1, 2; the lower class
  // winning a tie depends on this.
  EXPECT_EQ(std::vector<int32_t>(order, order + 5), (std::vector<int32_t>{4, 1, 2, 0, 3}));
}

/* ---- the classifier over a real labelling ---- */

class GmmOnLabels : public Gmm {
 protected:
  // The base set-up comes first because it prepares the work object and the model. These tests
  // replace the faked labelling by a real one and use the history inside the library instead of
  // area_.
  void SetUp() override {
    Gmm::SetUp();
    ASSERT_EQ(vexa_mlev_init(kCols, kRows, 16, 24, &mlev_), 0);
    countMap_.assign(kCols * kRows, 0);
  }
  void TearDown() override {
    // Must precede the base tear-down, which expects no live heap block.
    EXPECT_EQ(vexa_mlev_destroy(&mlev_), 0);
    Gmm::TearDown();
  }
  /* Labels the image as detection does (first level at one eighth of the maximum), then
   * runs the classifier. */
  int32_t Process(Image &img) {
    const int32_t max = img.max();
    EXPECT_EQ(vexa_mlev(img.data(), 320, max, (max + 4) >> 3, levels_, countMap_.data(), &mlev_), 0);
    // Returns 1 when the classifier ran, 0 when it is switched off and -1 when the frame could not
    // be boxed. Tracking continues from one call to the next.
    return vexa_gmm_process(&mlev_, &obj_, img.data(), levels_, (uint32_t)max, 0, mlp_.get());
  }
  static Image TwoFingers() {
    Image img(kCols, kRows);
    img.add_finger(18, 10, 1500, 1.2);
    img.add_finger(22, 10, 1500, 1.2);
    return img;
  }

  static constexpr int32_t kCols = 40, kRows = 21;
  vexa_mlev_state mlev_{};
  int32_t levels_[16];
  std::vector<uint8_t> countMap_;
};

TEST_F(GmmOnLabels, TwoCloseFingersAreOneBlobOfTwoFingers) {
  Scores(20, 0, 20, 20);
  Image img = TwoFingers();
  ASSERT_EQ(Process(img), 1);
  EXPECT_EQ(vexa_gmm_procStatus(), 1);
  const int32_t f = mlev_.firstLevel;
  ASSERT_EQ(mlev_.classCount[f], 1);
  /* The box is the extent of the blob's nodes at the first level. */
  int32_t top = kRows, bottom = -1, left = kCols, right = -1;
  for (int32_t y = 0; y < kRows; ++y) {
    for (int32_t x = 0; x < kCols; ++x) {
      // Valid as the extent of the blob only because the assertion above established that there is
      // exactly one at this level.
      if (img.at(x, y) < levels_[f]) continue;
      top = std::min(top, y), bottom = std::max(bottom, y);
      left = std::min(left, x), right = std::max(right, x);
    }
  }
  EXPECT_EQ(obj_.topRows[0], (uint32_t)top);
  EXPECT_EQ(obj_.leftCols[0], (uint32_t)left);
  ASSERT_EQ(obj_.heights[0], (uint32_t)(bottom - top + 1));
  ASSERT_EQ(obj_.widths[0], (uint32_t)(right - left + 1));
  for (int32_t y = top; y <= bottom; ++y) {
    for (int32_t x = left; x <= right; ++x) {
      const int32_t at = (y - top) * (int32_t)obj_.widths[0] + (x - left);
      const bool in = img.at(x, y) >= levels_[f];
      // Nodes inside the box but below the level are stored as 0 with mask 0, so a neighbour's
      // signal does not enter the features.
      EXPECT_EQ(obj_.values[0][at], in ? img.at(x, y) : 0) << x << "," << y;
      EXPECT_EQ(obj_.labelMasks[0][at], in ? 1 : 0) << x << "," << y;
    }
  }
  EXPECT_EQ(obj_.maximaCounts[0], 2u);
  EXPECT_EQ(Fingers(0), std::vector<uint32_t>{2});
  /* The split threshold is the dip between the peaks. */
  EXPECT_EQ(Splits(0), std::vector<uint32_t>{(uint32_t)img.at(20, 10)});
  const float *row = vexa_gmm_likelihoods();
  EXPECT_EQ(std::vector<float>(row, row + 4), (std::vector<float>{0, 1, 0, 0}));
}

// A valid frame runs first so that the status is 1 and the likelihoods are in use. The failing
// frame must then turn the status to 0 while leaving all 80 likelihoods, 20 rows of four, as they
// were.
TEST_F(GmmOnLabels, BlobsThatCannotBeBoxedLeaveTheOutputsAlone) {
  Scores(20, 0, 20, 20);
  struct Case {
    const char *what;
    void (*draw)(Image &);
  } cases[] = {
      {"21 blobs",
       [](Image &img) {
         // Ten isolated nodes in row 2, ten in row 6 and the last at column 2 of row 10, one blob
         // more than there are likelihood rows.
         for (int i = 0; i < 21; ++i) img.at(2 + 3 * (i % 10), 2 + 4 * (i / 10)) = 20000;
       }},
      {"a box of 10 x 20 nodes",
       [](Image &img) {
         // An L of 29 nodes: few nodes, but their bounding box covers 200, and it is the box that
         // has to fit.
         for (int x = 5; x < 25; ++x) img.at(x, 3) = 20000;
         for (int y = 3; y < 13; ++y) img.at(5, y) = 20000;
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Image good = TwoFingers();
    ASSERT_EQ(Process(good), 1);
    float *row = vexa_gmm_likelihoods();
    std::fill(row, row + 80, -3.0f);
    Image img(kCols, kRows);
    c.draw(img);
    EXPECT_EQ(Process(img), -1);
    EXPECT_EQ(vexa_gmm_procStatus(), 0);
    EXPECT_EQ(std::count(row, row + 80, -3.0f), 80);
  }
  /* No blob at all. */
  std::vector<int32_t> none(24, 0);
  vexa_mlev_state empty{};
  empty.classCount = none.data();
  empty.levelCapacity = 24;
  EXPECT_EQ(vexa_gmm_process(&empty, &obj_, levels_, levels_, 0, 0, mlp_.get()), -1);
  /* Neither a labelling nor a work object. */
  EXPECT_EQ(vexa_gmm_process(nullptr, nullptr, levels_, levels_, 0, 0, mlp_.get()), -1);
}

// Thirty identical frames bring the blob past the point where scoring stops. After the clear call
// it counts as new, so the three-finger model takes effect at once. The call needs neither a
// labelling nor a work object.
TEST_F(GmmOnLabels, TheClearFlagForgetsTrackedBlobs) {
  Scores(20, 0, 20, 20);
  Image img = TwoFingers();
  for (int frame = 1; frame <= 30; ++frame) ASSERT_EQ(Process(img), 1);
  /* Frozen: a model for three fingers changes nothing. */
  Scores(20, 20, 0, 20);
  ASSERT_EQ(Process(img), 1);
  EXPECT_EQ(Fingers(0), std::vector<uint32_t>{2});
  EXPECT_EQ(vexa_gmm_process(nullptr, nullptr, nullptr, nullptr, 0, VEXA_GMM_CLEAR, mlp_.get()), 0);
  EXPECT_EQ(vexa_gmm_procStatus(), 0);
  ASSERT_EQ(Process(img), 1);
  EXPECT_EQ(Fingers(0), std::vector<uint32_t>{3});
}

TEST_F(GmmOnLabels, SetUpChoosesOneClassifierAndRefusesModelsThatDoNotFit) {
  Scores(20, 0, 20, 20);
  struct Case {
    const char *what;
    void (*edit)(vexa_cfg_gmm &, vexa_cfg_mlp &);
    bool runs;
    // The one message expected, or null for none: enabling both classifiers or neither switches
    // off silently, while a model that does not fit is logged.
    const char *log;
  } cases[] = {
      {"mixtures", [](vexa_cfg_gmm &, vexa_cfg_mlp &) {}, true, nullptr},
      {"network", [](vexa_cfg_gmm &g, vexa_cfg_mlp &m) { g.enable = 0, m.enable = 1, m.numOutputs = 4; },
       true, nullptr},
      {"both", [](vexa_cfg_gmm &, vexa_cfg_mlp &m) { m.enable = 1, m.numOutputs = 4; }, false, nullptr},
      {"neither", [](vexa_cfg_gmm &g, vexa_cfg_mlp &) { g.enable = 0; }, false, nullptr},
      {"grid side 1", [](vexa_cfg_gmm &g, vexa_cfg_mlp &) { g.gridSide = 1; }, false,
       "vexa_gmm_cfg_setup: grid side 1 outside 2..7, finger-count classifier off"},
      {"grid side 8", [](vexa_cfg_gmm &g, vexa_cfg_mlp &) { g.gridSide = 8; }, false,
       "vexa_gmm_cfg_setup: grid side 8 outside 2..7, finger-count classifier off"},
      {"no 1-finger component", [](vexa_cfg_gmm &g, vexa_cfg_mlp &) { g.components[0] = 0; }, false,
       "vexa_gmm_cfg_setup: 0 components in the 1-finger model (1..50), finger-count classifier off"},
      {"51 2-finger components", [](vexa_cfg_gmm &g, vexa_cfg_mlp &) { g.components[1] = 51; }, false,
       "vexa_gmm_cfg_setup: 51 components in the 2-finger model (1..50), finger-count classifier off"},
      {"31 4-finger components", [](vexa_cfg_gmm &g, vexa_cfg_mlp &) { g.components[3] = 31; }, false,
       "vexa_gmm_cfg_setup: 31 components in the 4-finger model (1..30), finger-count classifier off"},
      {"a network without outputs",
       [](vexa_cfg_gmm &g, vexa_cfg_mlp &m) { g.enable = 0, m.enable = 1, m.numInputs = 9; }, false,
       "vexa_gmm_cfg_setup: network of 9 inputs, 0 re-mapping entries, 0 hidden units and 0 "
       "outputs does not fit, finger-count classifier off"},
      {"a re-mapping index 0",
       [](vexa_cfg_gmm &g, vexa_cfg_mlp &m) { g.enable = 0, m.enable = 1, m.numOutputs = 4, m.numRemap = 1; },
       false,
       "vexa_gmm_cfg_setup: network of 0 inputs, 1 re-mapping entries, 0 hidden units and 4 "
       "outputs does not fit, finger-count classifier off"},
  };
  Image img = TwoFingers();
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    /* Each starts from a working set-up: a refused one switches the classifier off, and the
     * next valid one switches it on again. */
    gmm_->enable = 1, gmm_->gridSide = 2;
    for (uint8_t &k : gmm_->components) k = 1;
    mlp_->enable = 0, mlp_->numOutputs = 0, mlp_->numRemap = 0, mlp_->numInputs = 0;
    SetUpModel();
    ASSERT_EQ(Process(img), 1);
    c.edit(*gmm_, *mlp_);
    // Created after the working set-up so that only messages of the edited one are counted.
    ts_test::LogCapture log;
    SetUpModel();
    EXPECT_EQ(vexa_bGMM_RTEnable, c.runs ? 1 : 0);
    EXPECT_EQ(log.size(), c.log ? 1u : 0u);
    if (c.log) {
      EXPECT_EQ(log.count(c.log), 1u);
    }
    // A switched-off classifier returns 0, unlike the -1 of a frame it could not handle.
    EXPECT_EQ(Process(img), c.runs ? 1 : 0);
    EXPECT_EQ(vexa_gmm_procStatus(), c.runs ? 1 : 0);
  }
}

}  // namespace
