/* Multi-level labelling: level layout, connectivity, class limit, features, links and
 * attributed areas, against independent computations on small fixtures. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>

#include "detection_images.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_ccomponent_mlev.h"

namespace {

using detection_test::Image;

// Exercises the multi-level labelling: each node is counted up to the highest level it reaches,
// and the nodes of each level are joined into classes. The steps build on each other in the order
// label, features, linkage, attributed areas, all on one shared state. Class indices are
// zero-based in the feature arrays and links, while node labels start at 1 because 0 is
// background. Expected values come from hand-made grids or from computations written out in the
// tests.
class Mlev : public ::testing::Test {
 protected:
  void init(int32_t cols, int32_t rows) {
    ASSERT_EQ(vexa_mlev_init(cols, rows, VEXA_MLEV_LEVELS, VEXA_MLEV_LEVELS + 8, &s), 0);
    // The fill value 0xEE is above the 16 levels, so a node the pass failed to write would stand
    // out.
    countMap.assign((size_t)(cols * rows), 0xEE);
  }
  // Features are computed once per level until their done flag is cleared. Without this reset, a
  // second labelling on the same state would keep the features of the previous image.
  int32_t label(const Image &img, int32_t min, int32_t noise, bool eight = false) {
    memset(s.featuresDone, 0, sizeof(s.featuresDone));
    return (eight ? vexa_mlev8 : vexa_mlev)(img.data(), min, img.max(), noise, levels,
                                            countMap.data(), &s);
  }
  // Does all levels, because the linkage needs the peak of every class at every level.
  void features(const Image &img) {
    for (int32_t l = 0; l < VEXA_MLEV_LEVELS; ++l) {
      ASSERT_EQ(vexa_mlev_remap_sophisticated(l, img.data(), 0, &s), 0);
    }
  }
  // Takes a zero-based class; the class with label n is found at c = n - 1.
  int32_t f(int32_t level, int32_t c) const { return vexa_mlev_feature_index(&s, level, c); }
  uint8_t lab(int32_t x, int32_t y, int32_t level) const {
    return vexa_mlev_label(&s, y * s.cols + x, level);
  }
  // Some tests destroy the state themselves, and destroy returns -1 on an uninitialised one, so
  // the magic is checked first.
  void TearDown() override {
    if (s.magic == VEXA_MLEV_MAGIC) {
      EXPECT_EQ(vexa_mlev_destroy(&s), 0);
    }
    EXPECT_EQ(heap.live_blocks(), 0u);
  }

  ts_test::HeapTracking heap;
  // Zeroed, because init refuses a state that already counts as initialised.
  vexa_mlev_state s{};
  int32_t levels[VEXA_MLEV_LEVELS] = {};
  std::vector<uint8_t> countMap;
};

TEST(MlevLevels, LayoutTable) {
  struct Case {
    const char *what;
    int32_t max, min, noise, n;
    std::vector<int32_t> want;
    int32_t first;
  } cases[] = {
      {"16 levels, step (range + 8) >> 4", 1000, 200, 300, 16,
       {200, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950}, 2},
      {"noise replaces the first level it reaches", 1000, 200, 310, 16,
       {200, 250, 300, 310, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950}, 3},
      {"range 7: step 0, noise above the maximum lands on level 1", 207, 200, 500, 16,
       {200, 500, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200, 200}, 1},
      {"noise below the minimum replaces level 0", 1000, 200, 100, 16,
       {100, 250, 300, 350, 400, 450, 500, 550, 600, 650, 700, 750, 800, 850, 900, 950}, 0},
      {"other counts round step x i", 100, 0, 30, 3, {0, 30, 67}, 1},
  };
  // In the first row the step is (800 + 8) >> 4 = 50, and noise 300 meets level 2 exactly. With
  // noise 310 the first level at or above it is level 3, so 350 gives way to 310 and the levels
  // stay in ascending order.
  for (const Case &c : cases) {
    int32_t levels[16] = {};
    uint8_t first = 0;
    ASSERT_EQ(vexa_mlev_compute_levels(c.max, c.min, c.noise, c.n, levels, &first), 0) << c.what;
    EXPECT_EQ(std::vector<int32_t>(levels, levels + c.n), c.want) << c.what;
    EXPECT_EQ(first, c.first) << c.what;
  }
  ts_test::LogCapture log;
  uint8_t first = 0;
  EXPECT_EQ(vexa_mlev_compute_levels(10, 0, 1, 16, nullptr, &first), -1);
  // A refused call still writes the first level, as 255, which cannot be mistaken for one of the
  // 16 levels.
  EXPECT_EQ(first, 255);
  EXPECT_EQ(log.count("mlev usage incorrect"), 1u);
}

TEST_F(Mlev, FlatImageReachesEveryLevelOrOnlyTheFirst) {
  init(4, 3);
  const Image img = Image::grid({"....", ".##.", "...."}, 12);  // 192 Q4, range 192 - 187 = 5
  /* Noise at the minimum: all levels equal, the blob reaches all 16. */
  ASSERT_EQ(vexa_mlev(img.data(), 187, img.max(), 187, levels, countMap.data(), &s), 0);
  // Node 5 is (1, 1) in a grid of four columns. The range of 5 gives a step of (5 + 8) >> 4 = 0,
  // so every level is 187 and the signal of 192 lies above all of them.
  EXPECT_EQ(countMap[5], 16);
  EXPECT_EQ(countMap[0], 0);
  EXPECT_EQ(s.classCount[15], 1);
  /* Noise above the maximum: only level 0 is reached. */
  ASSERT_EQ(vexa_mlev(img.data(), 187, img.max(), 300, levels, countMap.data(), &s), 0);
  EXPECT_EQ(s.firstLevel, 1);
  // Level 1 now holds the noise value 300, while the levels above it are back at 187. Counting
  // stops at the first level the node does not reach, so those lower thresholds do not add to the
  // count.
  EXPECT_EQ(countMap[5], 1);
  EXPECT_EQ(s.classCount[0], 1);
  EXPECT_EQ(s.classCount[1], 0);
  EXPECT_EQ(s.levelNodeCount[0], 2);
  EXPECT_EQ(s.levelNodeCount[1], 0);
}

TEST_F(Mlev, DiagonalPairJoinsOnlyAtTheFirstLevelUnlessEightConnected) {
  init(5, 5);
  const Image img = Image::grid({".....", ".#...", "..#..", ".....", "....."});
  /* min 100, max 16000: step 994; noise 1000 makes level 1 the first level. */
  ASSERT_EQ(label(img, 100, 1000), 0);
  ASSERT_EQ(s.firstLevel, 1);
  for (int32_t l = 0; l < 16; ++l) {
    // Diagonal neighbours join at the first level even in the 4-connected pass. Level 0 does not
    // have this exception, so it shows two classes below the single class of level 1.
    EXPECT_EQ(s.classCount[l], l == 1 ? 1 : 2) << "4-connected, level " << l;
  }
  EXPECT_EQ(lab(1, 1, 1), lab(2, 2, 1));
  EXPECT_NE(lab(1, 1, 5), lab(2, 2, 5));

  ASSERT_EQ(label(img, 100, 1000, true), 0);
  for (int32_t l = 0; l < 16; ++l) EXPECT_EQ(s.classCount[l], 1) << "8-connected, level " << l;
}

// The two arms look unconnected in raster order until row 2 joins them. Their classes must then be
// merged and renumbered without a gap, leaving label 1 on the whole shape.
TEST_F(Mlev, UShapeIsOneClassNumberedOne) {
  init(5, 4);
  const Image img = Image::grid({".#.#.", ".#.#.", ".###.", "....."});
  for (bool eight : {false, true}) {
    ASSERT_EQ(label(img, 100, 1000, eight), 0);
    for (int32_t l = 0; l < 16; ++l) {
      ASSERT_EQ(s.classCount[l], 1) << "level " << l << (eight ? " 8" : " 4");
      for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
          EXPECT_EQ(lab(x, y, l), img.at(x, y) > 0 ? 1 : 0) << x << "," << y;
        }
      }
    }
  }
}

TEST_F(Mlev, ClassesAreNumberedInRasterOrderOfTheirFirstNode) {
  init(6, 4);
  /* The right blob's first node comes first; the left blob reaches further up only later. */
  const Image img = Image::grid({"....#.", "....#.", "#...#.", "#....."});
  ASSERT_EQ(label(img, 100, 1000), 0);
  EXPECT_EQ(s.classCount[3], 2);
  // The right blob begins in row 0 and the left one in row 2, so numbering by column would give
  // the opposite labels.
  EXPECT_EQ(lab(4, 0, 3), 1);
  EXPECT_EQ(lab(0, 2, 3), 2);
}

TEST_F(Mlev, ClassLimitFailsThePassCleanly) {
  struct Case {
    int32_t cols, rows;
    std::vector<std::string> grid;  // empty: a checkerboard of the whole panel
    bool fails;
    int32_t eightConnected;         // classes of an 8-connected pass
  } cases[] = {
      {40, 21, {}, true, 1},                    // 420 isolated nodes, 256 classes at most
      {3, 3, {"#.#", "...", "#.#"}, false, 4},  // 4 classes: maxClasses 5 holds labels 1..4
      {3, 3, {"#.#", ".#.", "#.#"}, true, 1},   // 5 classes need a sixth table entry
  };
  // The last grid fails although its five nodes touch diagonally: that joins them at the first
  // level only, and the other levels of the 4-connected pass still need labels 1 to 5.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.cols << "x" << c.rows);
    init(c.cols, c.rows);
    Image img(c.cols, c.rows);
    for (int32_t y = 0; y < c.rows; ++y) {
      for (int32_t x = 0; x < c.cols; ++x) {
        const bool strong = c.grid.empty() ? (x + y) % 2 == 0 : c.grid[(size_t)y][(size_t)x] == '#';
        img.at(x, y) = strong ? 16000 : 0;
      }
    }
    ts_test::LogCapture log;
    const int32_t result = label(img, 100, 1000);
    if (c.fails) {
      EXPECT_LT(result, 0);
      const std::string want = ts_test::format("vexa_mlev_merge_Class: very bad, nclass = %d",
                                               s.maxClasses);
      EXPECT_EQ(log.count(want), 1u) << want;
      // A failed pass leaves no classes at any level, so a caller that reads the counts afterwards
      // finds nothing to process.
      for (int32_t l = 0; l < 16; ++l) EXPECT_EQ(s.classCount[l], 0);
    } else {
      EXPECT_EQ(result, 0);
      // Only the row with four separate nodes gets here, which is why the count can be fixed.
      EXPECT_EQ(s.classCount[0], 4);
    }
    /* The tables start afresh: an 8-connected pass of the same image succeeds. */
    EXPECT_EQ(label(img, 100, 1000, true), 0);
    EXPECT_EQ(s.classCount[5], c.eightConnected);
    // Needed inside the loop, since init refuses a state that is still initialised.
    ASSERT_EQ(vexa_mlev_destroy(&s), 0);
  }
}

/* Independent reference: flood fill per level (8-connected at the first level of the
 * 4-connected pass), classes numbered by their first node, features from the definitions. */
struct RefClass {
  std::vector<std::pair<int32_t, int32_t>> nodes;  // raster order
};

// Takes the levels reached from the count map of the pass under test, so it checks how nodes are
// joined and numbered but not how the count map was made.
std::vector<RefClass> reference_classes(const Image &img, const uint8_t *countMap, int32_t level,
                                        bool diagonal) {
  std::vector<int32_t> seen((size_t)(img.cols * img.rows), 0);
  std::vector<RefClass> out;
  for (int32_t y = 0; y < img.rows; ++y) {
    for (int32_t x = 0; x < img.cols; ++x) {
      const int32_t i = y * img.cols + x;
      // A node belongs to a level when its count is above the level's index: count 3 means levels
      // 0, 1 and 2.
      if (countMap[i] <= level || seen[(size_t)i]) continue;
      RefClass c;
      std::vector<std::pair<int32_t, int32_t>> stack{{x, y}};
      // Marked when pushed rather than when popped, so that a node reached from two neighbours is
      // not listed twice.
      seen[(size_t)i] = 1;
      while (!stack.empty()) {
        auto [cx, cy] = stack.back();
        stack.pop_back();
        c.nodes.push_back({cx, cy});
        for (int32_t dy = -1; dy <= 1; ++dy) {
          for (int32_t dx = -1; dx <= 1; ++dx) {
            // The first part is true for the centre and the four diagonals. The second lets the
            // diagonals through when they count as neighbours, while the centre is skipped in both
            // modes.
            if ((dx == 0) == (dy == 0) && !(diagonal && dx != 0 && dy != 0)) continue;
            const int32_t nx = cx + dx, ny = cy + dy;
            if (nx < 0 || ny < 0 || nx >= img.cols || ny >= img.rows) continue;
            const int32_t n = ny * img.cols + nx;
            if (countMap[n] <= level || seen[(size_t)n]) continue;
            seen[(size_t)n] = 1;
            stack.push_back({nx, ny});
          }
        }
      }
      // The stack yields nodes in depth-first order. Raster order is restored because the peak
      // search below settles ties by the first node it meets.
      std::sort(c.nodes.begin(), c.nodes.end(),
                [](auto a, auto b) { return a.second != b.second ? a.second < b.second : a.first < b.first; });
      out.push_back(c);
    }
  }
  return out;
}

TEST_F(Mlev, FeaturesOfTwoBlobsMatchABruteForceComputation) {
  init(12, 9);
  Image img(12, 9);
  img.add_finger(3.2, 3.6, 900, 1.1);
  img.add_finger(8.4, 4.5, 600, 1.6);
  // Adds a negative sample away from both fingers.
  img.at(11, 8) = -400;  // negative nodes never take part
  const int32_t noise = (img.max() + 4) >> 3;
  ASSERT_EQ(label(img, 320, noise), 0);
  features(img);

  for (int32_t l = 0; l < 16; ++l) {
    SCOPED_TRACE(testing::Message() << "level " << l);
    // Only the first level is compared with diagonal joins, as in the 4-connected pass.
    const auto ref = reference_classes(img, countMap.data(), l, l == s.firstLevel);
    ASSERT_EQ(s.classCount[l], (int32_t)ref.size());
    for (size_t c = 0; c < ref.size(); ++c) {
      const int32_t i = f(l, (int32_t)c);
      int64_t sx = 0, sy = 0, sum = 0, mx = 0, mxx = 0, my = 0, mxy = 0, myy = 0;
      int32_t peak = -32767, px = 0, py = 0, minX = 99, minY = 99, maxX = 0, maxY = 0;
      for (auto [x, y] : ref[c].nodes) {
        EXPECT_EQ(lab(x, y, l), c + 1);
        // Sums and moments use whole counts, with the four fraction bits dropped per node before
        // adding. Shifting the total instead would give a different result.
        const int32_t v = img.at(x, y), w = v >> 4;
        sx += x;
        sy += y;
        sum += w;
        // Moments use coordinates starting at 1, so column 0 contributes too; the plain sums for
        // the centre start at 0.
        mx += (int64_t)w * (x + 1);
        mxx += (int64_t)w * (x + 1) * (x + 1);
        my += (int64_t)w * (y + 1);
        mxy += (int64_t)w * (x + 1) * (y + 1);
        myy += (int64_t)w * (y + 1) * (y + 1);
        // The strict comparison keeps the first of several equal peaks in raster order.
        if (v > peak) peak = v, px = x, py = y;
        minX = std::min(minX, x), minY = std::min(minY, y);
        maxX = std::max(maxX, x), maxY = std::max(maxY, y);
      }
      std::vector<int32_t> band;
      for (auto [x, y] : ref[c].nodes) {
        // Takes the class's nodes in the rows and columns next to the peak over their whole
        // length, not just its eight neighbours. With the peak at (3, 4), node (4, 0) is included
        // and (3, 6) is not.
        if (std::abs(x - px) == 1 || std::abs(y - py) == 1) band.push_back(img.at(x, y));
      }
      std::sort(band.rbegin(), band.rend());
      int32_t peak3 = peak;
      // Adds the two strongest of these nodes to the peak, or fewer when the class is small. The
      // sum stays in Q4 until the shift in the comparison.
      for (size_t k = 0; k < band.size() && k < 2; ++k) peak3 += band[k];
      const int32_t area = (int32_t)ref[c].nodes.size();
      int32_t low = 0;
      if (l == s.firstLevel) {
        // The centre is the plain mean of the node positions, not weighted by signal, and the
        // division rounds down.
        const int32_t cx = (int32_t)(sx / area), cy = (int32_t)(sy / area);
        for (int32_t y = cy - 1; y <= cy + 1; ++y) {
          for (int32_t x = cx - 1; x <= cx + 1; ++x) {
            if (x < 0 || y < 0 || x >= img.cols || y >= img.rows) continue;
            const uint8_t at = lab(x, y, l);
            // Counts nodes below 160, which is 10 counts, in the 3 x 3 square around the centre.
            // Background and the class itself take part, but nodes of another class do not. At
            // levels other than the first the value stays 0.
            if ((at == 0 || at == c + 1) && img.at(x, y) < 160) ++low;
          }
        }
      }
      EXPECT_EQ(s.area[i], area);
      EXPECT_EQ(s.peakValue[i], peak);
      EXPECT_EQ(s.peakX[i], px);
      EXPECT_EQ(s.peakY[i], py);
      EXPECT_EQ(s.minX[i], minX);
      EXPECT_EQ(s.maxX[i], maxX);
      EXPECT_EQ(s.minY[i], minY);
      EXPECT_EQ(s.maxY[i], maxY);
      EXPECT_EQ(s.width[i], maxX - minX + 1);
      EXPECT_EQ(s.height[i], maxY - minY + 1);
      EXPECT_EQ(s.sumSignal[i], sum);
      EXPECT_EQ(s.sumSignalCoarse[i], sum >> 4);
      EXPECT_EQ(s.momentX[i], mx);
      EXPECT_EQ(s.momentXX[i], mxx);
      EXPECT_EQ(s.momentY[i], my);
      EXPECT_EQ(s.momentXY[i], mxy);
      EXPECT_EQ(s.momentYY[i], myy);
      EXPECT_EQ(s.peak3Sum[i], peak3 >> 4);
      EXPECT_EQ(s.lowCentreCount[i], low);
    }
  }
  /* The two fingers are apart at the upper levels and one blob at level 0. */
  EXPECT_EQ(s.classCount[0], 1);
  EXPECT_EQ(s.classCount[8], 2);
}

TEST_F(Mlev, FeaturesAreComputedOncePerLevelAndFrame) {
  init(4, 4);
  Image img = Image::grid({"....", ".##.", ".#..", "...."});
  ASSERT_EQ(label(img, 100, 1000), 0);
  ASSERT_EQ(vexa_mlev_remap_sophisticated(3, img.data(), 0, &s), 0);
  const int32_t before = s.sumSignal[f(3, 0)];
  // Changes the image without labelling again. The call that follows succeeds but returns the
  // stored sum, because the level is marked as done.
  img.at(1, 1) *= 2;
  EXPECT_EQ(vexa_mlev_remap_sophisticated(3, img.data(), 0, &s), 0);
  EXPECT_EQ(s.sumSignal[f(3, 0)], before);
  s.featuresDone[3] = 0;
  EXPECT_EQ(vexa_mlev_remap_sophisticated(3, img.data(), 0, &s), 0);
  // The node holds 16000 in Q4, or 1000 counts, so doubling it adds 1000 to the sum once the flag
  // is cleared.
  EXPECT_EQ(s.sumSignal[f(3, 0)], before + 1000);
}

TEST_F(Mlev, MomentsOfAStrongBlobDoNotWrap) {
  init(64, 64);
  Image img(64, 64);
  // Every node has the largest 16-bit count, in Q4.
  for (int32_t& v : img.q4) v = 32767 * 16;
  ASSERT_EQ(label(img, 320, 1000), 0);
  ASSERT_EQ(vexa_mlev_remap_sophisticated(0, img.data(), 0, &s), 0);
  int64_t want = 0;
  // The squares of 1 to 64 add up to 89440, so the moment is 64 x 32767 x 89440, about 1.9e11.
  // That is far beyond 32 bits, while the signal sum of about 1.3e8 still fits.
  for (int32_t x = 1; x <= 64; ++x) want += 64LL * 32767 * x * x;
  EXPECT_EQ(s.momentXX[f(0, 0)], want);
  EXPECT_GT(s.momentXX[f(0, 0)], INT32_MAX);
  EXPECT_EQ(s.sumSignal[f(0, 0)], 4096 * 32767);
}

TEST_F(Mlev, LinksNestEveryClassInTheClassBelow) {
  init(12, 9);
  Image img(12, 9);
  img.add_finger(3.0, 4.0, 900, 1.0);
  img.add_finger(6.5, 4.0, 700, 1.0);
  ASSERT_EQ(label(img, 320, (img.max() + 4) >> 3), 0);
  features(img);
  ASSERT_EQ(vexa_mlev_build_linkage(&s), 0);
  const int32_t cols = s.cols;
  for (int32_t l = 0; l < 16; ++l) {
    // A link block starts with one count per class, followed by ten slots per class for the linked
    // class indices. The block of a level with itself links each class to itself only.
    const uint8_t *self = vexa_mlev_link_block(&s, l, l);
    for (int32_t c = 0; c < s.classCount[l]; ++c) {
      EXPECT_EQ(self[c], 1);
      EXPECT_EQ(self[VEXA_MLEV_LINK_CLASSES + c * 10], c);
      // The peak node stands for the class: the class of a lower level that holds this node is the
      // one it is linked to.
      const int32_t peak = s.peakY[f(l, c)] * cols + s.peakX[f(l, c)];
      for (int32_t m = 0; m < l; ++m) {
        const uint8_t *down = vexa_mlev_link_block(&s, l, m);
        ASSERT_EQ(down[c], 1) << l << "->" << m;
        // Links hold zero-based indices while labels start at 1, hence the subtraction.
        EXPECT_EQ(down[VEXA_MLEV_LINK_CLASSES + c * 10], vexa_mlev_label(&s, peak, m) - 1);
      }
    }
    /* Block (m, l) lists, per class of m, the classes of l whose peaks it holds. */
    for (int32_t m = 0; m < l; ++m) {
      const uint8_t *up = vexa_mlev_link_block(&s, m, l);
      for (int32_t d = 0; d < s.classCount[m]; ++d) {
        std::vector<int32_t> want, got;
        // Classes are collected in ascending order, so the comparison also fixes the order of the
        // slots.
        for (int32_t c = 0; c < s.classCount[l]; ++c) {
          const int32_t peak = s.peakY[f(l, c)] * cols + s.peakX[f(l, c)];
          if (vexa_mlev_label(&s, peak, m) == d + 1) want.push_back(c);
        }
        for (int32_t k = 0; k < up[d]; ++k) got.push_back(up[VEXA_MLEV_LINK_CLASSES + d * 10 + k]);
        EXPECT_EQ(got, want) << m << "<-" << l << " class " << d;
      }
    }
  }
}

TEST_F(Mlev, AttributedAreaSharesAFirstLevelClassByArea) {
  init(12, 9);
  Image img(12, 9);
  img.add_finger(3.0, 4.0, 900, 1.0);
  img.add_finger(6.5, 4.0, 700, 1.3);
  ASSERT_EQ(label(img, 320, (img.max() + 4) >> 3), 0);
  const int32_t first = s.firstLevel;
  ASSERT_GT(first, 0);
  ASSERT_EQ(vexa_mlev_remap_sophisticated(first, img.data(), 0, &s), 0);
  ts_test::LogCapture log;
  // Only the first level has its features at this point, so asking for a level two above it must
  // fail and log.
  EXPECT_EQ(vexa_mlev_calculate_mm2Area_on_max8_lev(&s, first + 2), -1);
  EXPECT_EQ(log.count("cannot calculate mm2Area because sophisticated parameters not initialized"), 1u);
  features(img);
  ASSERT_EQ(vexa_mlev_build_linkage(&s), 0);
  ASSERT_EQ(s.classCount[first], 1);
  int32_t split = -1;
  // Finds the lowest level above the first at which the two fingers are separate classes; the
  // sharing needs two classes inside one first-level class.
  for (int32_t l = first + 1; l < 16 && split < 0; ++l) {
    if (s.classCount[l] == 2) split = l;
  }
  ASSERT_GT(split, 0);

  ASSERT_EQ(vexa_mlev_calculate_mm2Area_on_max8_lev(&s, first), 0);
  // At the first level itself there is nothing to share out, so a class keeps its own area and
  // signal.
  EXPECT_EQ(s.attributedArea[f(first, 0)], s.area[f(first, 0)]);
  EXPECT_EQ(s.attributedSignal[f(first, 0)], s.sumSignal[f(first, 0)]);

  ASSERT_EQ(vexa_mlev_calculate_mm2Area_on_max8_lev(&s, split), 0);
  const float a0 = (float)s.area[f(split, 0)], a1 = (float)s.area[f(split, 1)];
  // Each part is scaled by the first-level area over the sum of the parts. If the first level had
  // 30 nodes and the parts 10 and 5, the factor would be 2 and the shares 20 and 10.
  const float fa = (float)s.area[f(first, 0)] / (a0 + a1);
  const float s0 = (float)s.sumSignal[f(split, 0)], s1 = (float)s.sumSignal[f(split, 1)];
  const float fs = (float)s.sumSignal[f(first, 0)] / (s0 + s1);
  // The product is formed in float and the half added in double before truncation. The expected
  // value follows this order so that rounding agrees exactly.
  EXPECT_EQ(s.attributedArea[f(split, 0)], (int32_t)((double)(fa * a0) + 0.5));
  EXPECT_EQ(s.attributedArea[f(split, 1)], (int32_t)((double)(fa * a1) + 0.5));
  EXPECT_EQ(s.attributedSignal[f(split, 0)], (int32_t)((double)(fs * s0) + 0.5));
  EXPECT_EQ(s.attributedSignal[f(split, 1)], (int32_t)((double)(fs * s1) + 0.5));
  EXPECT_GT(s.attributedArea[f(split, 0)], s.area[f(split, 0)]);

  /* Below the first level the containing class takes the first-level class's area. */
  ASSERT_EQ(vexa_mlev_calculate_mm2Area_on_max8_lev(&s, 0), 0);
  EXPECT_EQ(s.attributedArea[f(0, 0)], s.area[f(first, 0)]);
  // The signal is not taken over from the first level: the class at level 0 keeps its own sum.
  EXPECT_EQ(s.attributedSignal[f(0, 0)], s.sumSignal[f(0, 0)]);
}

TEST_F(Mlev, ManualMergeRemoveAndRemap) {
  init(7, 3);
  const Image img = Image::grid({"#.#.#.#", ".......", "......."});
  ASSERT_EQ(label(img, 100, 1000), 0);
  ASSERT_EQ(s.classCount[4], 4);
  ts_test::LogCapture log;
  struct Bad {
    int32_t level, a, b, result;
    const char *text;
  } bad[] = {
      {24, 1, 2, -2, "vexa_mlev_mergeClass_manual_step1: l=24 but L=16"},
      {4, 0, 2, -3, "vexa_mlev_mergeClass_manual_step1: invalid class: 0 (nclass=4)"},
      {4, 1, 5, -3, "vexa_mlev_mergeClass_manual_step1: invalid class: 5 (nclass=4)"},
  };
  // These calls take labels, so 0 is background and not a valid class. Level 24 equals the
  // capacity given to init but is beyond the 16 levels in use.
  for (const Bad &b : bad) {
    EXPECT_EQ(vexa_mlev_mergeClass_manual_step1(b.level, b.a, b.b, &s), b.result);
    EXPECT_EQ(log.count(b.text), 1u) << b.text;
  }
  // Merging a class with itself is accepted and changes nothing.
  EXPECT_EQ(vexa_mlev_mergeClass_manual_step1(4, 3, 3, &s), 0);
  EXPECT_EQ(vexa_mlev_mergeClass_manual_step1(4, 1, 3, &s), 0);
  EXPECT_EQ(mlev_removeClass_manual_step1(4, 2, &s), 0);
  EXPECT_EQ(vexa_mlev_mergeClass_manual_step2(4, &s), 0);
  // Of the four classes, 1 and 3 became one and 2 was dropped, which leaves two. Step 1 and the
  // removal only record changes in the class table; step 2 renumbers it without gaps.
  EXPECT_EQ(s.classCount[4], 2);
  // Writes the new numbers into the node labels. Former class 4 reads as 2 from here on.
  ASSERT_EQ(vexa_mlev_remap(4, &s), 0);
  EXPECT_EQ(lab(0, 0, 4), 1);
  EXPECT_EQ(lab(2, 0, 4), 0);  // removed
  EXPECT_EQ(lab(4, 0, 4), 1);  // merged into the first
  EXPECT_EQ(lab(6, 0, 4), 2);
  // Once the nodes carry the new labels the table maps each class to itself again.
  for (int32_t c = 1; c <= 2; ++c) EXPECT_EQ(s.classTables[4][c], c);
  EXPECT_EQ(vexa_mlev_remap(16, &s), -2);
  EXPECT_EQ(log.count("vexa_mlev_remap: invalid level (16).  FYI L=16"), 1u);
}

TEST_F(Mlev, ResetStatusCopyAndShortestDistance) {
  init(7, 4);
  const Image img = Image::grid({"##.....", "##.....", "....#..", "....##."});
  ASSERT_EQ(label(img, 100, 1000), 0);
  features(img);
  // Set by hand to show that the copy carries the status and that resetStatus clears it.
  s.classStatus[f(2, 1)] = VEXA_MLEV_STATUS_TOUCH | VEXA_MLEV_STATUS_STYLUS;
  int32_t dx = -1, dy = -1;
  // The result is the city-block distance between the closest nodes, 3 + 1 = 4. The classes are
  // zero-based here.
  EXPECT_EQ(vexa_mlev_remap_shortestDistance(&dx, &dy, 2, 0, 1, &s), 4);  // (1,1) to (4,2)
  EXPECT_EQ(dx, 3);
  EXPECT_EQ(dy, 1);
  // The level has two classes, so index 2 does not exist.
  EXPECT_EQ(vexa_mlev_remap_shortestDistance(&dx, &dy, 2, 0, 2, &s), -1);

  vexa_mlev_state other{};
  ASSERT_EQ(vexa_mlev_init(7, 4, 16, 24, &other), 0);
  ASSERT_EQ(vexa_mlev_copy(&other, &s), 0);
  EXPECT_EQ(other.classCount[2], 2);
  // The index computed from the source also fits the copy, as both have the same dimensions and
  // capacity.
  EXPECT_EQ(other.area[f(2, 1)], 3);
  EXPECT_EQ(vexa_mlev_label(&other, 3 * 7 + 5, 2), 2);
  EXPECT_EQ(other.classStatus[f(2, 1)], VEXA_MLEV_STATUS_TOUCH | VEXA_MLEV_STATUS_STYLUS);
  ASSERT_EQ(vexa_mlev_resetStatus(&s), 0);
  EXPECT_EQ(s.classStatus[f(2, 1)], 0u);
  EXPECT_EQ(vexa_mlev_destroy(&other), 0);

  ts_test::LogCapture log;
  // One column fewer than the source, which is enough for the copy to be refused.
  vexa_mlev_state small{};
  ASSERT_EQ(vexa_mlev_init(6, 4, 16, 24, &small), 0);
  EXPECT_EQ(vexa_mlev_copy(&small, &s), -1);
  EXPECT_EQ(log.count("vexa_mlev_copy: copying 2 different sizes"), 1u);
  EXPECT_EQ(vexa_mlev_destroy(&small), 0);
  // A destroyed target is refused as well.
  EXPECT_EQ(vexa_mlev_copy(&small, &s), -1);
}

TEST_F(Mlev, InitAndDestroyRefuseMisuseAndLeaveNothingBehind) {
  ts_test::LogCapture log;
  const struct {
    int32_t cols, rows, n, cap;
  } invalid[] = {{0, 4, 16, 24}, {4, -1, 16, 24}, {4, 4, 16, 0}, {256, 4, 16, 24},
                 {4, 4, 16, 20}, {4, 4, 30, 38}};
  // Capacity 20 is refused for 16 levels, where the other tests use eight more than the level
  // count. The last row keeps those eight, so it is the 30 levels that are refused.
  for (const auto &d : invalid) {
    EXPECT_EQ(vexa_mlev_init(d.cols, d.rows, d.n, d.cap, &s), -1);
    EXPECT_EQ(s.magic, 0);
  }
  EXPECT_EQ(log.count("vexa_mlev_init: invalid dimensions"), 6u);
  EXPECT_EQ(vexa_mlev_init(4, 4, 16, 24, nullptr), -1);
  EXPECT_EQ(vexa_mlev_destroy(&s), -1);
  EXPECT_EQ(log.count("vexa_mlev_destroy: not initialized"), 1u);
  // The state is checked before the image and the count map, so the message is about
  // initialisation although both are null.
  EXPECT_EQ(vexa_mlev(nullptr, 0, 0, 0, levels, nullptr, &s), -1);
  EXPECT_EQ(log.count("vexa_mlev: uninitialized"), 1u);

  init(4, 4);
  uint8_t **records = s.nodeRecords;
  EXPECT_EQ(vexa_mlev_init(4, 4, 16, 24, &s), -1);
  EXPECT_EQ(log.count("vexa_mlev_init: already initialized"), 1u);
  // The refused second init must leave the existing buffers in place; replacing the pointer would
  // leak them.
  EXPECT_EQ(s.nodeRecords, records);
  // The class limit follows the panel size: 16 nodes give 8 entries, one of them for the
  // background.
  EXPECT_EQ(s.maxClasses, 8);
  const Image img(4, 4);
  EXPECT_EQ(vexa_mlev(img.data(), 0, 10, 1, levels, nullptr, &s), -2);
  EXPECT_EQ(log.count("vexa_mlev: invalid input matrix"), 1u);
  // The loop below needs an uninitialised state to start from.
  EXPECT_EQ(vexa_mlev_destroy(&s), 0);

  /* Every allocation of init can fail; each failure unwinds completely. */
  for (int k = 1;; ++k) {
    // Makes allocation number k of this init fail. The loop ends when k is beyond the last
    // allocation, so init succeeds and the count above 20 shows that at least 20 failure points
    // were tried.
    mm_host_fail_alloc_number(k);
    const int32_t result = vexa_mlev_init(4, 4, 16, 24, &s);
    // Switched off again before the checks, so that the armed failure does not reach a later
    // allocation.
    mm_host_fail_alloc_number(0);
    if (result == 0) {
      EXPECT_GT(k, 20);
      // The state that succeeded stays initialised and is destroyed in TearDown.
      break;
    }
    EXPECT_EQ(s.magic, 0);
    EXPECT_EQ(heap.live_blocks(), 0u) << "failed allocation " << k;
  }
}

}  // namespace
