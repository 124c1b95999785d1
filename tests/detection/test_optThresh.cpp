/* Threshold detection: frame thresholds, the hypothesis search, touch candidates, the
 * fat-finger test and the stylus search. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "store_setup.h"
#include "detection_images.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_gmm.h"
#include "vexa_optThresh.h"

namespace {

using detection_test::Image;

// The panel works out to square nodes of 4 mm: 1080 pixels x 77.78 um over 21 rows and 2040 pixels
// x 78.43 um over 40 columns. Changing either count alone alters the pitch and the area limits the
// tests expect.
constexpr int32_t kCols = 40, kRows = 21;

/* The finger-count classifier, switched on with one component per class. Gone, it leaves
 * the classifier switched off. */
class Classifier {
 public:
  // The model is value-initialised, so whatever is not set here stays zero. The && chain stops at
  // the first failing step, and ok() has to be checked before obj() is handed to a frame.
  Classifier() : model_(new vexa_cfg_gmm()) {
    model_->enable = 1;
    model_->gridSide = 2;
    for (uint8_t &k : model_->components) k = 1;
    model_->maxBlobs = 20;
    model_->maxOneFingerHeight = model_->maxOneFingerWidth = 255;
    ok_ = vexa_gmm_internal_obj_mem_alloc(&obj_) == 0 &&
          vexa_gmm_cfg_setup(model_.get(), &obj_, nullptr) == 0 && vexa_bGMM_RTEnable == 1;
  }
  // Freeing the work memory is not enough: the enable switch lives outside this object, so a
  // second setup with enable at 0 turns it off for the tests that follow.
  ~Classifier() {
    vexa_gmm_internal_obj_mem_free(&obj_);
    model_->enable = 0;
    vexa_gmm_cfg_setup(model_.get(), &obj_, nullptr);
  }
  bool ok() const { return ok_; }
  vexa_gmm_internal_obj *obj() { return &obj_; }
  /* Forgets every tracked blob; the status says no classification. */
  static void clear() { vexa_gmm_process(nullptr, nullptr, nullptr, nullptr, 0, VEXA_GMM_CLEAR, nullptr); }

 private:
  std::unique_ptr<vexa_cfg_gmm> model_;
  vexa_gmm_internal_obj obj_{};
  bool ok_ = false;
};

// Clears everything first, so the stylus search, the alternative thresholds and the fat-finger
// test are off unless a test turns them on. Peak-type thresholds are given in counts and become Q4
// when loaded (20 x 16 = 320), while signal thresholds are taken over unscaled.
void default_config(vexa_config &cfg) {
  memset(&cfg, 0, sizeof(cfg));
  cfg.geometry.rows = kRows;
  cfg.geometry.cols = kCols;
  cfg.geometry.displayY = 1080;
  cfg.geometry.displayX = 2040;
  cfg.geometry.pixelPitchY = 77.78f;
  cfg.geometry.pixelPitchX = 78.43f;
  cfg.detection.baseThreshold = 20;      // Q4 320
  cfg.detection.touchThreshold = 300;    // Q4 4800
  cfg.detection.stylusMinPeak = 40;      // Q4 640
  cfg.detection.altPeakThreshold = 100;
  cfg.detection.signalThreshold = 600;
  cfg.detection.altSignalThreshold = 50;
  cfg.detection.waterPeakThreshold = 400;
  cfg.detection.waterSignalThreshold = 1200;
}

// Holds one detector with its label maps, hypothesis store and configuration. A test edits cfg,
// calls reload() to make the edit take effect, then passes images to run() and reads st, mlev,
// store and the output fields. State carries over from one run() to the next within a test.
class Detection : public ::testing::Test {
 protected:
  void SetUp() override {
    default_config(cfg);
    ASSERT_EQ(vexa_mlev_init(kCols, kRows, 16, 24, &mlev), 0);
    // Sized before reload(), which hands its data pointer to the detector; resizing it later would
    // leave that pointer dangling.
    countMap.assign(kCols * kRows, 0);
    detection_test::make_store(&store);
    memset(&st, 0, sizeof(st));
    reload();
  }
  // Create and reset go together because the thresholds derived from cfg are loaded here, not per
  // frame. A failing ASSERT leaves only this function, and the calling test goes on.
  void reload() {
    ASSERT_EQ(vexa_optThresh_ml_create(&st, countMap.data(), kCols, kRows, &cfg, nullptr), 0);
    ASSERT_EQ(vexa_optThresh_ml_reset(&st, &cfg.detection, &cfg.palm), 0);
  }
  void TearDown() override {
    // The magic is only there when the init in SetUp succeeded, so a failed set-up does not add a
    // second error from destroying an empty state.
    if (mlev.magic == VEXA_MLEV_MAGIC) {
      EXPECT_EQ(vexa_mlev_destroy(&mlev), 0);
    }
    // Objects local to a test body, such as a Classifier, are already destroyed at this point, so
    // their memory counts as released too.
    EXPECT_EQ(heap.live_blocks(), 0u);
  }
  // Runs one frame and returns the detector's status. The same category and maximum go into both
  // the summary and the direct arguments, which keeps the two consistent.
  int32_t run(Image &img, int32_t category = 0, uint8_t fast = 0, int32_t water = 0,
              float scale = 1.0f) {
    const int32_t max = img.max();
    vexa_optThresh_frame_summary summary{category, img.data(), max};
    // Values no frame should produce, so an output that was left unwritten shows up as -7 or 7
    // instead of passing for a zero.
    reported = stylus = level = -7;
    fat = 7;
    return vexa_optThresh_ml_process(&st, &store, img.data(), max, scale, &mlev, classifier,
                                     &reported, &stylus, &level, &fat, &summary, category,
                                     (max + 4) >> 3, fast, water, nullptr, nullptr);
  }
  bool candidate(int32_t lvl, int32_t c, uint32_t bit = VEXA_MLEV_STATUS_TOUCH) const {
    return (mlev.classStatus[vexa_mlev_feature_index(&mlev, lvl, c)] & bit) != 0;
  }
  /* Leaves the classifier's status as a frame with (a one-finger frame run through the
   * classifier) or without a classification. */
  void classifier_ran(bool ran) {
    // The classification status is global and outlives a single frame, so it is dropped first to
    // make both outcomes independent of earlier tests.
    Classifier::clear();
    if (ran) {
      // Lives only in this block; the status has to survive its destruction, which the final
      // assertion confirms. The classifier pointer is reset before the block ends so that no later
      // run() uses a dead object.
      Classifier gmm;
      ASSERT_TRUE(gmm.ok());
      Image img(kCols, kRows);
      img.add_finger(20, 10, 1500, 1.0);
      classifier = gmm.obj();
      run(img);
      classifier = nullptr;
    }
    ASSERT_EQ(vexa_gmm_procStatus(), ran ? 1 : 0);
  }

  // Declared first among the members, so it is constructed before the others and destroyed after
  // them.
  ts_test::HeapTracking heap;
  vexa_config cfg;
  vexa_mlev_state mlev{};
  vexa_optThresh_state st;
  vexa_multhype_record store;
  vexa_gmm_internal_obj *classifier = nullptr;
  std::vector<uint8_t> countMap;
  int32_t reported = 0, stylus = 0, level = 0;
  uint8_t fat = 0;
};

// Each case starts from the default configuration, edits it and reloads, then compares the derived
// thresholds.
TEST_F(Detection, ThresholdsLoadedAtReset) {
  EXPECT_EQ(st.rowPitchQ4, 64);  // 84 mm / 21 rows = 4 mm
  EXPECT_EQ(st.colPitchQ4, 64);
  struct Case {
    const char *what;
    void (*edit)(vexa_config &);
    // The area limit is in nodes: 1000 mm2 / 16 mm2 = 62.5 is cut to 62, while 1 mm2 would come to
    // 0 and is raised to 1, because 0 means the test is off.
    int32_t touch, peak, signal, areaCheck;
  } cases[] = {
      {"default", [](vexa_config &) {}, 4800, 4800, 600, 0},
      {"alternative thresholds", [](vexa_config &c) { c.detection.altThresholds = 1; }, 1600,
       1600, 50, 0},
      {"stylus lowers the touch threshold",
       [](vexa_config &c) { c.detection.stylusEnable = 1; }, 640, 4800, 600, 0},
      {"stylus minimum above the peak threshold",
       [](vexa_config &c) {
         // Shows that the stylus minimum can lower the touch threshold but not raise it: the peak
         // threshold is 30 x 16 = 480, the stylus minimum is 640, and 480 stays.
         c.detection.stylusEnable = 1;
         c.detection.altThresholds = 1;
         c.detection.altPeakThreshold = 30;
       },
       480, 480, 50, 0},
      {"fat-finger test: 1000 mm2 over 4 x 4 mm nodes",
       [](vexa_config &c) {
         c.palm.enable = 1;
         c.palm.fatFingerArea = 1000;
       },
       4800, 4800, 600, 62},
      {"fat-finger test: any non-zero area switches it on",
       [](vexa_config &c) {
         c.palm.enable = 1;
         c.palm.fatFingerArea = 1;
       },
       4800, 4800, 600, 1},
      {"fat-finger area without the switch", [](vexa_config &c) { c.palm.fatFingerArea = 500; },
       4800, 4800, 600, 0},
  };
  for (const Case &c : cases) {
    default_config(cfg);
    c.edit(cfg);
    reload();
    EXPECT_EQ(st.touchThreshold, c.touch) << c.what;
    EXPECT_EQ(st.peakThreshold, c.peak) << c.what;
    EXPECT_EQ(st.signalThreshold, c.signal) << c.what;
    EXPECT_EQ(st.areaCheck, c.areaCheck) << c.what;
    // These values must come out the same in every case, since no switch in the table affects
    // them.
    EXPECT_EQ(st.baseThreshold, 320) << c.what;
    EXPECT_EQ(st.stylusBaseThreshold, 320) << c.what;
    EXPECT_EQ(st.stylusMinPeak, 640) << c.what;
    EXPECT_EQ(st.waterPeakThreshold, 6400) << c.what;
    EXPECT_EQ(st.waterSignalThreshold, 1200) << c.what;
  }
}

// The frame threshold is the larger of the scaled value and the unscaled value plus the
// fast-motion addition: at scale 2 that is max(6400, 4000) = 6400. Water overrides this for touch,
// peak and signal but leaves the stylus minimum alone. The images stay blank because the
// thresholds are set even when nothing is touched.
TEST_F(Detection, FrameThresholdsFollowScaleFastMotionAndWater) {
  cfg.detection.touchThreshold = 200;  // Q4 3200
  reload();
  struct Case {
    float scale;
    uint8_t fast;
    int32_t water;
    int32_t touch, peak, signal, stylus;
  } cases[] = {
      {1.0f, 0, 0, 3200, 3200, 600, 640},
      {1.0f, 1, 0, 4000, 4000, 600, 640},   // 3200 + 50 counts x 16
      {2.0f, 1, 0, 6400, 6400, 600, 1280},  // the scaled value is already larger
      {2.4f, 0, 0, 7680, 7680, 600, 1536},
      {1.0f, 1, 1, 6400, 6400, 1200, 640},  // water replaces both
  };
  for (const Case &c : cases) {
    Image img(kCols, kRows);
    EXPECT_EQ(run(img, 0, c.fast, c.water, c.scale), 0);
    EXPECT_EQ(st.effTouchThreshold, c.touch) << c.scale << " " << (int)c.fast;
    EXPECT_EQ(st.effPeakThreshold, c.peak);
    EXPECT_EQ(st.effSignalThreshold, c.signal);
    EXPECT_EQ(st.effStylusMinPeak, c.stylus);
  }
  // The addition is a process-wide setting in counts: 3200 + 100 x 16 = 4800. It is put back to 50
  // at the end, otherwise later fast-motion frames would use the changed value.
  vexa_optThres_setFastMovingAddition(100);
  EXPECT_EQ(vexa_optThres_getFastMovingAddition(), 100);
  Image img(kCols, kRows);
  run(img, 0, 1);
  EXPECT_EQ(st.effPeakThreshold, 4800);
  vexa_optThres_setFastMovingAddition(50);
}

TEST_F(Detection, OneFingerGivesOneHypothesisAndOneCandidate) {
  Classifier gmm;
  ASSERT_TRUE(gmm.ok());
  classifier = gmm.obj();
  Classifier::clear();
  Image img(kCols, kRows);
  img.add_finger(20, 10, 1500, 1.0);
  ASSERT_EQ(run(img), 0);
  for (int32_t l = 0; l < 16; ++l) ASSERT_EQ(mlev.classCount[l], 1) << l;
  // The blob count is 1 on all 16 levels, so the levels form one unbroken run and give one
  // hypothesis, placed at the lowest level of the run with the run's length as splitCount.
  ASSERT_EQ(store.nHyp, 1u);
  const vexa_hypothesis &h = store.hyp[0];
  EXPECT_EQ(h.level, 0);
  EXPECT_EQ(h.nClasses, 1);
  EXPECT_EQ(h.levelThr, 320);
  EXPECT_EQ(h.splitCount, 16);
  EXPECT_EQ(h.splitAux, 16);
  EXPECT_EQ(h.origin, VEXA_HYP_REACHES_BOTTOM | VEXA_HYP_LONGEST_RUN);
  // The upper threshold is the weakest peak among the blobs of the level; with one blob that is
  // the frame maximum.
  EXPECT_EQ(h.upperThr, img.max());
  EXPECT_EQ(h.nSelected, 1);
  EXPECT_TRUE(candidate(0, 0));
  EXPECT_EQ(reported, 1);
  EXPECT_EQ(stylus, 0);
  EXPECT_EQ(level, 0);
  EXPECT_EQ(fat, 0);
  // Stays at 16 although one hypothesis was stored, so it must not be read as the number of
  // entries in the store.
  EXPECT_EQ(st.hypothesesBuilt, 16);
  /* The classifier looked at the first level: one blob of one strong maximum. */
  EXPECT_EQ(vexa_gmm_procStatus(), 1);
  const float *row = vexa_gmm_likelihoods();
  EXPECT_EQ(std::vector<float>(row, row + 4), (std::vector<float>{0.75f, 0, 0, 0}));
}

TEST_F(Detection, TwoMergingFingersGiveASplitHypothesis) {
  Image img(kCols, kRows);
  img.add_finger(18, 10, 1500, 1.2);
  img.add_finger(22, 10, 1500, 1.2);
  ASSERT_EQ(run(img), 0);
  // The search goes from the top level down, so the two-finger hypothesis is stored before the one
  // that reaches level 0.
  ASSERT_EQ(store.nHyp, 2u);
  const vexa_hypothesis &split = store.hyp[0];
  const vexa_hypothesis &bottom = store.hyp[1];
  /* The two-blob run ends where the fingers merge. */
  EXPECT_EQ(split.nClasses, 2);
  // The merge level depends on the finger shapes, so it is read from the result and checked
  // against its neighbour: two blobs on it, one just below.
  EXPECT_EQ(mlev.classCount[split.level], 2);
  EXPECT_EQ(mlev.classCount[split.level - 1], 1);
  EXPECT_EQ(split.splitCount, 16 - split.level);
  EXPECT_NE(split.origin & VEXA_HYP_MERGE_BELOW, 0);
  EXPECT_EQ(split.nSelected, 2);
  EXPECT_TRUE(candidate(split.level, 0));
  EXPECT_TRUE(candidate(split.level, 1));
  EXPECT_EQ(bottom.level, 0);
  EXPECT_EQ(bottom.nClasses, 1);
  EXPECT_NE(bottom.origin & VEXA_HYP_REACHES_BOTTOM, 0);
  EXPECT_EQ(bottom.nSelected, 1);
  /* The count of the reported level (0) goes out. */
  EXPECT_EQ(reported, 1);
}

// Peaks run from 28200 to 30000 in steps of 75. Dropping the five weakest puts the cut at 28200 +
// 75 x 5 = 28575, and the loop compares peaks because class numbers follow position, not strength.
TEST_F(Detection, TwentyFiveCandidatesKeepTheTwentyStrongest) {
  Image img(kCols, kRows);
  /* Isolated single nodes (never diagonal neighbours), all above the top level. */
  for (int32_t i = 0; i < 25; ++i) img.at(2 + 3 * (i % 10), 2 + 4 * (i / 10)) = 28200 + 75 * i;
  ASSERT_EQ(run(img), 0);
  ASSERT_EQ(store.nHyp, 1u);
  EXPECT_EQ(store.hyp[0].nClasses, 25);
  EXPECT_EQ(store.hyp[0].nSelected, 20);
  EXPECT_EQ(reported, 20);
  const int32_t lvl = store.hyp[0].level;
  for (int32_t c = 0; c < 25; ++c) {
    const int32_t peak = mlev.peakValue[vexa_mlev_feature_index(&mlev, lvl, c)];
    EXPECT_EQ(candidate(lvl, c), peak >= 28200 + 75 * 5) << "peak " << peak;
  }
}

// The comparison is strict: a maximum of 4800 gives no hypothesis and 4801 gives one. A quiet
// frame is a success with empty results, so the return value is 0 and nothing is logged.
TEST_F(Detection, FrameMaximumAgainstTheTouchThreshold) {
  const struct {
    int32_t max;
    uint32_t hypotheses;
  } cases[] = {{4799, 0}, {4800, 0}, {4801, 1}, {300, 0}};
  for (const auto &c : cases) {
    Image img(kCols, kRows);
    for (int32_t y = 9; y <= 11; ++y) {
      // The neighbours are capped at 4790, so the centre node alone decides whether the frame
      // passes the threshold.
      for (int32_t x = 19; x <= 21; ++x) img.at(x, y) = std::min(4790, c.max);
    }
    img.at(20, 10) = c.max;
    ts_test::LogCapture log;
    EXPECT_EQ(run(img), 0) << c.max;
    EXPECT_EQ(store.nHyp, c.hypotheses) << c.max;
    EXPECT_EQ(reported, (int32_t)c.hypotheses) << c.max;
    EXPECT_EQ(stylus, 0);
    EXPECT_EQ(log.size(), 0u) << c.max;
    // Below the threshold the label state must read as empty, so that blobs from the previous case
    // are not taken for current ones. The exact boundary of 4800 is left out of this check.
    if (c.max < 4800) {
      EXPECT_EQ(mlev.firstLevel, 0);
      EXPECT_EQ(mlev.classCount[0], 0);
    }
  }
}

TEST_F(Detection, WaterGivesOneHypothesisAtTheFirstLevel) {
  Classifier gmm;
  ASSERT_TRUE(gmm.ok());
  classifier = gmm.obj();
  Classifier::clear();
  float *likelihoods = vexa_gmm_likelihoods();
  // Fills the table with a marker value, so that any write by the classifier during the water
  // frame can be detected afterwards.
  std::fill(likelihoods, likelihoods + 8, -5.0f);
  Image img(kCols, kRows);
  img.add_finger(20, 10, 1500, 1.0);
  img.add_finger(12, 5, 1500, 1.0);
  ASSERT_EQ(run(img, 0, 0, 1), 0);
  ASSERT_EQ(store.nHyp, 1u);
  const int32_t f = mlev.firstLevel;
  EXPECT_EQ(store.hyp[0].level, f);
  EXPECT_EQ(store.hyp[0].nClasses, 2);
  EXPECT_EQ(store.hyp[0].origin, VEXA_HYP_MERGE_BELOW);
  EXPECT_EQ(store.hyp[0].splitCount, 2);
  EXPECT_EQ(store.hyp[0].splitAux, 2);
  EXPECT_EQ(store.hyp[0].levelThr, st.levels[f]);
  EXPECT_EQ(store.hyp[0].upperThr, st.levels[f]);
  EXPECT_EQ(store.hyp[0].nSelected, 2);
  /* The classifier was not called: no status, its table untouched. */
  EXPECT_EQ(vexa_gmm_procStatus(), 0);
  EXPECT_EQ(std::count(likelihoods, likelihoods + 8, -5.0f), 8);
  // The level search is skipped on water. The two blobs are still marked as selected in the single
  // hypothesis, yet the reported count stays 0.
  EXPECT_EQ(st.hypothesesBuilt, 0);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(stylus, 0);
  /* The same frame without water is classified. */
  ASSERT_EQ(run(img), 0);
  EXPECT_EQ(vexa_gmm_procStatus(), 1);
}

// Both shapes exceed the area limit of 400 / 16 = 25 nodes: the ring has 64 and the solid square
// 100. Size alone is therefore not enough, and the 6 x 6 hole makes the difference.
TEST_F(Detection, FatFingerNeedsALargeBlobWithAWeakCentre) {
  const std::vector<std::string> ring = {
      "##########", "##########", "##......##", "##......##", "##......##",
      "##......##", "##......##", "##......##", "##########", "##########"};
  const std::vector<std::string> solid(10, "##########");
  struct Case {
    const char *what;
    const std::vector<std::string> *shape;
    int32_t category;
    bool areaTest;
    uint8_t fat;
  } cases[] = {
      {"ring, quiet panel", &ring, 0, true, 1},   {"ring, noise category 2", &ring, 2, true, 1},
      {"ring, noise category 3", &ring, 3, true, 0}, {"ring, noise category 4", &ring, 4, true, 0},
      {"ring, test off", &ring, 0, false, 0},     {"solid blob", &solid, 0, true, 0},
  };
  for (const Case &c : cases) {
    default_config(cfg);
    cfg.palm.enable = c.areaTest;
    cfg.palm.fatFingerArea = 400;
    reload();
    const Image shape = Image::grid(*c.shape, 1500);
    Image img(kCols, kRows);
    for (int32_t y = 0; y < shape.rows; ++y) {
      for (int32_t x = 0; x < shape.cols; ++x) img.at(10 + x, 5 + y) = shape.at(x, y);
    }
    EXPECT_EQ(run(img, c.category), 0) << c.what;
    EXPECT_EQ(fat, c.fat) << c.what;
  }
}

TEST_F(Detection, FaintStylusPeakIsKeptOnceAtItsLowestLevel) {
  cfg.detection.stylusEnable = 1;
  reload();
  Image img(kCols, kRows);
  img.add_finger(10, 10, 1500, 1.0);
  // Enabling the stylus lowers the touch threshold to 640, so this peak gets past the frame check,
  // but it stays below the peak threshold of 4800 and cannot become a touch candidate.
  img.at(30, 5) = 2400;  // 150 counts: between the stylus minimum and the peak threshold
  ASSERT_EQ(run(img), 0);
  ASSERT_EQ(stylus, 1);
  ASSERT_EQ(st.stylusCount, 1);
  const vexa_stylus_candidate &s = st.stylusCandidates[0];
  EXPECT_EQ(s.level, 0);
  EXPECT_EQ(s.peakValue, 2400);
  EXPECT_EQ(s.peakCol, 30);
  EXPECT_EQ(s.peakRow, 5);
  EXPECT_EQ(s.classIdx, 0);  // its row comes before the finger's
  // The node holds 2400 / 16 = 150 counts, and the coarse sum drops four more bits: 150 >> 4 = 9.
  EXPECT_EQ(s.sumSignalCoarse, 150 >> 4);
  EXPECT_TRUE(candidate(0, 0, VEXA_MLEV_STATUS_STYLUS));
  EXPECT_FALSE(candidate(0, 1, VEXA_MLEV_STATUS_STYLUS));
  /* The finger is a touch candidate, the stylus peak is not. */
  EXPECT_TRUE(candidate(0, 1));
  EXPECT_FALSE(candidate(0, 0));

  /* Six faint peaks: the first four found are kept. */
  for (int32_t i = 0; i < 5; ++i) img.at(22 + 3 * i, 16) = 2000 + 10 * i;
  ASSERT_EQ(run(img), 0);
  EXPECT_EQ(stylus, 4);
  /* No stylus search in noise categories 3 and 4 or on water. */
  EXPECT_EQ(run(img, 3), 0);
  EXPECT_EQ(stylus, 0);
  EXPECT_EQ(run(img, 0, 0, 1), 0);
  EXPECT_EQ(stylus, 0);
}

TEST_F(Detection, FailuresClearTheCounts) {
  ts_test::LogCapture log;
  Image img(kCols, kRows);
  img.add_finger(20, 10, 1500, 1.0);
  int32_t out = -7;
  // The fat-finger output and the summary are null, which is refused before anything is written:
  // out keeps -7, whereas the failures further down set the counts to 0.
  EXPECT_EQ(vexa_optThresh_ml_process(&st, &store, img.data(), img.max(), 1.0f, &mlev, nullptr,
                                      &out, &out, &out, nullptr, nullptr, 0, 0, 0, 0, nullptr,
                                      nullptr),
            -1);
  EXPECT_EQ(out, -7);

  /* A store that was never created. */
  store.magic = 0;
  EXPECT_EQ(run(img), -1);
  EXPECT_EQ(reported, 0);
  // A count of exactly one also shows that the refused call above did not log this message.
  EXPECT_EQ(log.count("vexa_optThresh_ml_process: vexa_optThresh_ml returned error"), 1u);
  detection_test::make_store(&store);

  /* A checkerboard over the class limit fails the labelling. */
  log.clear();
  Image board(kCols, kRows);
  for (int32_t y = 0; y < kRows; ++y) {
    // Set nodes touch only at corners, and without 8-connectivity each is a blob of its own: 420
    // of the 840 nodes. At 16000 they are well above the touch threshold, so the labelling is
    // reached.
    for (int32_t x = 0; x < kCols; ++x) board.at(x, y) = (x + y) % 2 == 0 ? 16000 : 0;
  }
  EXPECT_EQ(run(board), -1);
  EXPECT_EQ(store.nHyp, 0u);
  EXPECT_EQ(reported, 0);
  EXPECT_EQ(stylus, 0);
  EXPECT_EQ(st.hypothesesBuilt, 0);
  EXPECT_EQ(log.count("vexa_optThresh_ml_process: opThres_ml error (ret=-1)"), 1u);
  EXPECT_EQ(log.count("vexa_optThresh_ml_process: vexa_optThresh_ml returned error"), 1u);
  /* The next frame is detected as usual. */
  EXPECT_EQ(run(img), 0);
  EXPECT_EQ(store.nHyp, 1u);
}

TEST_F(Detection, EightConnectivityJoinsDiagonalBlobsAtEveryLevel) {
  Image img(kCols, kRows);
  img.at(10, 10) = img.at(11, 11) = 24000;
  ASSERT_EQ(run(img), 0);
  EXPECT_EQ(mlev.classCount[8], 2);
  vexa_optThresh_ml_use8DirCC();
  ASSERT_EQ(run(img), 0);
  // The connectivity choice is global and not part of st, so it has to be cleared here or the
  // following tests would label diagonal neighbours as one blob.
  vexa_optThresh_use8Connectivity = 0;
  EXPECT_EQ(mlev.classCount[8], 1);
}

// The arguments are the count, the limit and the level. Level 16 is refused because levels run
// from 0 to 15, and 25 against 20 fails because there is no list to remove from. With 20 against
// 20 nothing has to go, so even the null list is accepted.
TEST_F(Detection, CandidateLimitRefusals) {
  ts_test::LogCapture log;
  EXPECT_EQ(vexa_optThresh_ReduceNIDs(nullptr, 25, 20, 16, &mlev), -1);
  EXPECT_EQ(log.count("vexa_optThresh_ReduceNIDs: invalid level 16"), 1u);
  EXPECT_EQ(vexa_optThresh_ReduceNIDs(nullptr, 25, 20, 3, &mlev), -1);
  EXPECT_EQ(log.count("vexa_optThresh_ReduceNIDs: cannot remove"), 1u);
  EXPECT_EQ(vexa_optThresh_ReduceNIDs(nullptr, 20, 20, 3, &mlev), 0);
}

/* The search alone, over class counts, peaks and areas laid out by hand: thr(l) = 320 + 1000 l,
 * touch threshold 4800. */
struct SearchCase {
  const char *what;
  std::vector<int32_t> counts;  // per level, from level 0
  std::vector<int32_t> peaks;   // weakest peak per level (every class gets it)
  std::vector<int32_t> areas;   // area per class
  // Q4 threshold of the selected noise level; 0 adds no hypothesis. With 6000, level 6 (6320) is
  // nearer than level 5 (5320), so it is the one added.
  int32_t noiseLevel = 0;
  uint8_t gmmStatus = 0;
  int32_t firstLevel = 2;
  struct Hyp {
    int32_t level, nClasses, splitCount, splitAux, origin, upperThr;
  };
  // In stored order: hypotheses found on the way down come first, then those added for the longest
  // run or the noise level. The added ones carry the top threshold, 320 + 15 x 1000 = 15320, as
  // upperThr instead of a peak.
  std::vector<Hyp> want;
  int32_t result = 320;
};

// Gives the levels under "at" one value and the rest another: split(8, 1, 2) is one blob on levels
// 0 to 7 and two on levels 8 to 15.
std::vector<int32_t> split(int32_t at, int32_t below, int32_t above) {
  std::vector<int32_t> v(16);
  for (int32_t l = 0; l < 16; ++l) v[(size_t)l] = l < at ? below : above;
  return v;
}

TEST_F(Detection, HypothesisSearchTable) {
  const std::vector<int32_t> strong(16, 20000), small(16, 5);
  // The origin is a bit set: 0x40 marks the run that reaches level 0, 0x01 the longest run, 0x08 a
  // merge below, 0x04 the noise level. On equal lengths the upper run counts as longest, as with 8
  // and 8 levels. In the hand-on case the bottom run covers 13 levels (splitAux) and receives the
  // 3 above it, so splitCount is 16.
  const SearchCase cases[] = {
      {"one blob through every level", std::vector<int32_t>(16, 1), strong, small, 0, 0, 2,
       {{0, 1, 16, 16, 0x41, 20000}}},
      {"two blobs merge below level 8", split(8, 1, 2), strong, split(8, 20, 4), 0, 0, 2,
       {{8, 2, 8, 8, 0x09, 20000}, {0, 1, 8, 8, 0x40, 20000}}},
      {"a short two-blob run hands its length on", split(13, 1, 2), strong, split(13, 20, 4), 0,
       0, 2, {{13, 2, 3, 3, 0x08, 20000}, {0, 1, 16, 13, 0x41, 20000}}},
      {"a new blob below the touch threshold", split(4, 2, 1), split(4, 4000, 20000), small, 0,
       0, 2, {{4, 1, 12, 12, 0x11, 20000}, {0, 2, 4, 4, 0x40, 4000}}},
      {"a new blob above the touch threshold is no split", split(8, 2, 1), split(8, 7800, 20000),
       small, 0, 0, 2, {{0, 2, 8, 8, 0x40, 7800}, {8, 1, 8, 8, 0x01, 15320}}},
      {"the same count with a weaker blob below", std::vector<int32_t>(16, 1),
       split(10, 9500, 20000), small, 0, 0, 2,
       {{10, 1, 6, 6, 0x18, 20000}, {0, 1, 10, 10, 0x41, 9500}}},
      {"a merge into a smaller area is not recorded", split(8, 1, 2), strong, split(8, 20, 30), 0,
       0, 2, {{0, 1, 8, 8, 0x40, 20000}, {8, 2, 8, 8, 0x01, 15320}}},
      {"levels over 49 blobs take no part", split(12, 1, 55), strong, small, 0, 0, 2,
       {{0, 1, 12, 12, 0x41, 20000}}},
      {"no level under 50 blobs", std::vector<int32_t>(16, 60), strong, small, 0, 0, 2, {}, 320},
      {"the level nearest the last selected threshold", std::vector<int32_t>(16, 1), strong,
       small, 6000, 0, 2, {{0, 1, 16, 16, 0x41, 20000}, {6, 1, 10, 10, 0x04, 15320}}},
      {"the classifier lifts every hypothesis to the first level's count", split(3, 2, 1),
       split(3, 3000, 20000), small, 0, 1, 5, {{3, 1, 13, 13, 0x51, 20000}}},
  };
  for (const SearchCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Has to come first: it may run a whole frame, which overwrites the store, the thresholds and
    // the class counts that are laid out below.
    classifier_ran(c.gmmStatus != 0);
    detection_test::make_store(&store);
    detection_test::select_noise_level(c.noiseLevel);
    st.effTouchThreshold = 4800;
    st.baseThreshold = 320;
    st.hypothesesBuilt = 0;
    // Matters in the classifier case: level 5 has one blob, so the two-blob hypothesis at level 0
    // moves up to level 3, the lowest with one. A hypothesis is already there, so the two become
    // one entry with joined flags, 0x11 | 0x40 = 0x51.
    mlev.firstLevel = (uint8_t)c.firstLevel;
    for (int32_t l = 0; l < 16; ++l) {
      st.levels[l] = 320 + 1000 * l;
      mlev.classCount[l] = c.counts[(size_t)l];
      for (int32_t k = 0; k < c.counts[(size_t)l]; ++k) {
        const int32_t i = vexa_mlev_feature_index(&mlev, l, k);
        mlev.peakValue[i] = c.peaks[(size_t)l];
        mlev.area[i] = c.areas[(size_t)l];
      }
    }
    EXPECT_EQ(vexa_oppThresh_FixedNoiseLevel(&st, &mlev, &store), c.result);
    EXPECT_EQ(st.hypothesesBuilt, c.want.empty() ? 0 : 16);
    ASSERT_EQ(store.nHyp, c.want.size());
    for (size_t i = 0; i < c.want.size(); ++i) {
      const vexa_hypothesis &h = store.hyp[i];
      const SearchCase::Hyp &w = c.want[i];
      EXPECT_EQ(h.level, w.level) << i;
      EXPECT_EQ(h.nClasses, w.nClasses) << i;
      EXPECT_EQ(h.splitCount, w.splitCount) << i;
      EXPECT_EQ(h.splitAux, w.splitAux) << i;
      EXPECT_EQ(h.origin, w.origin) << i;
      EXPECT_EQ(h.upperThr, w.upperThr) << i;
    }
  }
  // Both the classification status and the selected noise level are global, so they are reset for
  // the tests that follow.
  Classifier::clear();
  detection_test::select_noise_level(0);
}

TEST_F(Detection, DoublePeaksMergeAndFatFingerPeaksLevelOut) {
  /* Two peaks two lines apart with a shallow dip between them. */
  Image img(kCols, kRows);
  img.add_finger(20, 10, 1500, 1.5);
  img.at(21, 10) = 15000;
  img.at(22, 10) = 22000;
  ASSERT_EQ(run(img), 0);
  int32_t twoPeaks = -1;
  // Searches from the top for the highest level on which the dip separates the peaks; a fixed
  // level would tie the test to the exact level spacing.
  for (int32_t l = 15; l >= 0 && twoPeaks < 0; --l) {
    if (mlev.classCount[l] == 2) twoPeaks = l;
  }
  ASSERT_GE(twoPeaks, 0);
  const int32_t before = st.levelClassCount[twoPeaks];
  EXPECT_EQ(before, 2);
  ASSERT_EQ(vexa_optThresh_doublePeaks(&st, img.data(), 16, &mlev), 0);
  EXPECT_EQ(mlev.classCount[twoPeaks], 1);
  // The merge has to update the label state and the detector's own copy of the count together, or
  // later steps would disagree on the number of blobs.
  EXPECT_EQ(st.levelClassCount[twoPeaks], 1);

  /* Two bumps that merge low: the weaker bump is raised to the stronger one's peak. */
  Image fat(kCols, kRows);
  fat.add_finger(10, 10, 1500, 1.2);
  fat.add_finger(14, 10, 1000, 1.2);
  ASSERT_EQ(run(fat), 0);
  ASSERT_EQ(st.reportedLevel, 0);
  ASSERT_EQ(mlev.classCount[0], 1);
  // Read before the call, because the levelling changes the image itself and the original weak
  // peak is gone afterwards.
  const int32_t strong = fat.at(10, 10), weak = fat.at(14, 10);
  ASSERT_GT(strong, weak);
  ASSERT_EQ(vexa_optThresh_fatFingerStability(&st, fat.data(), &mlev), 0);
  EXPECT_EQ(fat.at(10, 10), strong);
  EXPECT_EQ(fat.at(14, 10), strong);
}

}  // namespace
