/* Water rejection of the legacy path: the water map, the rules that tell water blobs from
 * finger blobs, the window a finger keeps, and the legacy path's hand-off with and without
 * water. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "conditioning_fixture.h"

using namespace cond_test;

namespace {

int K(int r, int c) { return r * kCols + c; }

struct Rect {
  int r0, r1, c0, c1;
  int16_t value;
};

std::vector<int16_t> Delta(const std::vector<Rect> &rects) {
  std::vector<int16_t> d(kSamples, 0);
  for (const Rect &p : rects) {
    for (int r = p.r0; r <= p.r1; ++r) {
      for (int c = p.c0; c <= p.c1; ++c) d[(size_t)K(r, c)] = p.value;
    }
  }
  return d;
}

/* A finger peaking at 600 on (r, c): rings of 300 and 100 around it and an undershoot of -30
 * one node further out. */
void AddFinger(std::vector<int16_t> *d, int r, int c) {
  const int16_t ring[4] = {600, 300, 100, -30};
  for (int dr = -3; dr <= 3; ++dr) {
    for (int dc = -3; dc <= 3; ++dc) {
      const int rr = r + dr, cc = c + dc;
      if (rr < 0 || rr >= kRows || cc < 0 || cc >= kCols) continue;
      const int k = std::max(std::abs(dr), std::abs(dc));
      (*d)[(size_t)K(rr, cc)] = ring[k];
    }
  }
}

class WaterRejection : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    vexa_cfg_water &w = config_->water;
    w.deadBandUpper = 20; /* the legacy path zeroes -20 < v < 20 first */
    w.deadBandLower = -20;
    w.mapFloor = 20;
    w.mapDivisorLimit = -5;
    w.mapRemove = 1000;
    w.wetNodesMin = 9;
    w.blobMapMin = -5;
    w.blobPeakLimit = 200;
    Init();
  }
  /* The legacy path's hand-off of delta while water is (or is not) on the panel. */
  std::vector<int16_t> HandOff(std::vector<int16_t> delta, uint8_t water) {
    std::vector<int16_t> handed(kNodes, -1);
    vexa_sc_output out;
    std::memset(&out, 0, sizeof out);
    out.out_delta = handed.data();
    tr.water = water;
    EXPECT_EQ(Panel_data_process_G(ctx_, &out, delta.data(), nullptr, config_.get()), 0);
    return handed;
  }
};

struct MapCase {
  const char *name;
  std::vector<Rect> delta;
  int16_t divisorLimit, remove;
  int16_t water;     /* water value of node (10, 20) */
  int16_t leftAfter; /* its delta after the map */
};

class WaterMap : public WaterRejection, public ::testing::WithParamInterface<MapCase> {};

TEST_P(WaterMap, StrongNodesAgainstTheWeakestAroundThem) {
  const MapCase &c = GetParam();
  std::vector<int16_t> d = Delta(c.delta);
  config_->water.mapRemove = c.remove;
  generate_water_map(d.data(), c.divisorLimit, config_->water.mapFloor, config_.get());
  EXPECT_EQ(water_map[K(10, 20)], c.water);
  EXPECT_EQ(d[(size_t)K(10, 20)], c.leftAfter);
}

/* Node (10, 20) holds 200; the 7 x 7 window around it is what the cases vary. */
INSTANTIATE_TEST_SUITE_P(
    Cases, WaterMap,
    ::testing::Values(
        /* Every node of the window at 50, above the divisor limit of 20: divisor 1. */
        MapCase{"positiveWindowKeepsItsDelta", {{6, 14, 16, 24, 50}, {10, 10, 20, 20, 200}}, 20,
                1000, 200, 200},
        MapCase{"positiveWindowAboveTheRemoveLevel", {{6, 14, 16, 24, 50}, {10, 10, 20, 20, 200}},
                20, 150, 0, 0},
        /* A minimum of -20, at most the limit: the divisor, a negative water value. */
        MapCase{"negativeMinimumDivides",
                {{6, 14, 16, 24, 50}, {10, 10, 20, 20, 200}, {12, 12, 22, 22, -20}}, -5, 1000, -10,
                200},
        /* A node just outside the window does not count. */
        MapCase{"minimumOutsideTheWindow",
                {{6, 14, 16, 24, 50}, {10, 10, 20, 20, 200}, {14, 14, 20, 20, -20}}, 20, 1000, 200,
                200},
        /* A minimum of -3 lies above the limit of -5: divisor 1. */
        MapCase{"shallowMinimum", {{6, 14, 16, 24, 50}, {10, 10, 20, 20, 200}, {12, 12, 22, 22, -3}},
                -5, 1000, 200, 200},
        /* The divisor is negative, so a strong node above the remove level goes all the same. */
        MapCase{"strongNodeRemoved",
                {{6, 14, 16, 24, 50}, {10, 10, 20, 20, 1200}, {12, 12, 22, 22, -20}}, -5, 1000, 0, 0},
        /* At or below the floor the water value is 0 and the delta stays. */
        MapCase{"atTheFloor", {{10, 10, 20, 20, 20}}, -5, 1000, 0, 20}),
    [](const ::testing::TestParamInfo<MapCase> &i) { return std::string(i.param.name); });

/* The window lies clipped at the panel's corner: only its nodes inside count. */
TEST_F(WaterRejection, TheWindowIsClippedAtTheBorders) {
  std::vector<int16_t> d = Delta({{0, 3, 0, 3, 50}, {0, 0, 0, 0, 200}, {3, 3, 3, 3, -20}});
  generate_water_map(d.data(), -5, 20, config_.get());
  EXPECT_EQ(water_map[K(0, 0)], -10);
  EXPECT_EQ(water_map[K(0, 39)], 0);
}

/* One blob per case, labelled 1 over a 3 x 3 block at (10, 20) whose centre is the peak. */
struct BlobCase {
  const char *name;
  int16_t peak;
  int16_t mapValue;   /* water value of every node of the blob */
  int16_t mapCentre;  /* water value of the peak node */
  bool water;
};

class BlobRules : public WaterRejection, public ::testing::WithParamInterface<BlobCase> {};

TEST_P(BlobRules, WaterOrFinger) {
  const BlobCase &c = GetParam();
  std::vector<int16_t> d = Delta({{9, 11, 19, 21, 100}, {10, 10, 20, 20, c.peak}});
  std::vector<int16_t> map(kNodes, 0);
  std::vector<uint8_t> labels(kNodes, 0);
  for (int r = 9; r <= 11; ++r) {
    for (int cc = 19; cc <= 21; ++cc) {
      map[(size_t)K(r, cc)] = c.mapValue;
      labels[(size_t)K(r, cc)] = 1;
    }
  }
  map[(size_t)K(10, 20)] = c.mapCentre;
  blob_based_water_rejection(d.data(), map.data(), labels.data(), 1, config_.get());
  EXPECT_EQ(tr.water_blob_peak[0], c.peak);
  EXPECT_EQ(tr.water_blob_peak_row[0], 10);
  EXPECT_EQ(tr.water_blob_peak_col[0], 20);
  EXPECT_EQ(tr.water_blob_size[0], 9);
  EXPECT_EQ(labels[(size_t)K(10, 20)], c.water ? 0 : 1) << "the peak node";
  EXPECT_EQ(labels[(size_t)K(9, 19)], c.water ? 0 : 1);
}

/* Entry 0xe1e 9 wet nodes, 0xe1f -5, 0xe20 200. */
INSTANTIATE_TEST_SUITE_P(
    Cases, BlobRules,
    ::testing::Values(
        /* Wet around the peak and shallow in the water map: water. */
        BlobCase{"wetAndShallow", 600, 3, 3, true},
        BlobCase{"wetButDeep", 600, 3, -20, false},
        /* Dry around the peak: too few wet nodes. */
        BlobCase{"notWetEnough", 600, 0, 3, false},
        /* A weak peak is water whatever the map shows. */
        BlobCase{"weakPeakDeep", 199, 3, -20, true},
        BlobCase{"weakPeakDry", 199, 0, 0, true},
        BlobCase{"peakAtTheLimit", 200, 3, -20, false}),
    [](const ::testing::TestParamInfo<BlobCase> &i) { return std::string(i.param.name); });

/* A long finger blob keeps only the nodes within three rows and columns of its peak. */
TEST_F(WaterRejection, AFingerKeepsTheWindowAroundItsPeak) {
  std::vector<int16_t> d = Delta({{15, 15, 2, 30, 300}, {14, 16, 10, 10, 300}, {15, 15, 10, 10, 600}});
  std::vector<int16_t> map(kNodes, 0);
  std::vector<uint8_t> labels(kNodes, 0);
  for (int k = 0; k < kNodes; ++k) {
    if (d[(size_t)k] > 0) {
      labels[(size_t)k] = 1;
      map[(size_t)k] = -20;
    }
  }
  blob_based_water_rejection(d.data(), map.data(), labels.data(), 1, config_.get());
  for (int c = 2; c <= 30; ++c) {
    EXPECT_EQ(labels[(size_t)K(15, c)], c >= 7 && c <= 13 ? 1 : 0) << c;
  }
  EXPECT_EQ(labels[(size_t)K(14, 10)], 1);
  EXPECT_EQ(labels[(size_t)K(14, 11)], 0) << "inside the window, but never labelled";
}

/* Through the legacy path: with water a weak drop is erased and a finger keeps its own nodes;
 * without water the delta passes unchanged. */
TEST_F(WaterRejection, TheLegacyPathKeepsTheFingerAndDropsTheWater) {
  std::vector<int16_t> d = Delta({{3, 5, 29, 31, 80}});
  AddFinger(&d, 10, 10);
  const std::vector<int16_t> dry = HandOff(d, 0);
  EXPECT_EQ(dry, std::vector<int16_t>(d.begin(), d.begin() + kNodes));

  const std::vector<int16_t> wet = HandOff(d, 1);
  EXPECT_EQ(wet[(size_t)K(4, 30)], 0) << "the drop";
  for (int r = 8; r <= 12; ++r) {
    for (int c = 8; c <= 12; ++c) EXPECT_EQ(wet[(size_t)K(r, c)], d[(size_t)K(r, c)]) << r << "," << c;
  }
  EXPECT_EQ(wet[(size_t)K(7, 10)], 0) << "the finger's undershoot lies below the map's floor";
  int kept = 0;
  for (int k = 0; k < kNodes; ++k) kept += wet[(size_t)k] != 0;
  EXPECT_EQ(kept, 25);
}

TEST_F(WaterRejection, Utilities) {
  std::vector<int16_t> img = Delta({{0, 0, 0, 3, 5}, {0, 0, 4, 4, 50}, {0, 0, 5, 5, -50}});
  std::vector<uint8_t> labels(kNodes, 0);
  labels[1] = labels[2] = 2;
  water_suppression(img.data(), labels.data(), 2);
  EXPECT_EQ(img[0], 5);
  EXPECT_EQ(img[1], 0);
  EXPECT_EQ(img[2], 0);
  image_threshold(img.data(), 50, -50);
  EXPECT_EQ(img[0], 0) << "strictly between the limits";
  EXPECT_EQ(img[4], 50);
  EXPECT_EQ(img[5], -50);

  std::vector<int16_t> map(kNodes, 0);
  map[(size_t)K(5, 5)] = -1; /* alone: cleared */
  map[(size_t)K(5, 6)] = -1; /* beside another -1: cleared as well */
  map[(size_t)K(10, 10)] = -1;
  map[(size_t)K(11, 11)] = 4; /* a real value beside it: kept */
  map[(size_t)K(0, 0)] = -1;  /* in the corner, clipped */
  water_spray_rejection(map.data(), kNodes);
  EXPECT_EQ(map[(size_t)K(5, 5)], 0);
  EXPECT_EQ(map[(size_t)K(5, 6)], 0);
  EXPECT_EQ(map[(size_t)K(10, 10)], -1);
  EXPECT_EQ(map[(size_t)K(0, 0)], 0);
}

}  // namespace
