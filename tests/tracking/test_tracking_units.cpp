// The small services of the tracking, each alone: touch ID maps and their copies, the
// distance approximation, velocity estimators, report rate, hover rejection, the back-end
// records with the history report, and the hypothesis store.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_EucBipart.h"
#include "vexa_historyReport.h"
#include "vexa_hover_rejection.h"
#include "vexa_multhype.h"
#include "vexa_touch_debounce.h"
#include "vexa_velocity_estimate.h"

namespace {

class Heap : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(heap_.live_blocks(), 0u); }
  ts_test::HeapTracking heap_;
};

// ---- touch ID maps ----

using Maps = Heap;

TEST_F(Maps, RefusalsChangeNothing) {
  ts_test::LogCapture log;
  vexa_touch_idmap maps[2];
  std::memset(maps, 0x5a, sizeof maps);
  vexa_touch_elem buffer[40];
  vexa_touch_elem *out = nullptr;
  EXPECT_EQ(vexa_touch_idmap_reset(maps, 0, buffer), -1);
  EXPECT_EQ(vexa_touch_idmap_reset(nullptr, 2, buffer), -1);
  EXPECT_EQ(vexa_touch_idmap_reset(maps, 2, nullptr), -1);
  EXPECT_EQ(vexa_touch_idmap_init(maps, 0, &out), -1);
  EXPECT_EQ(vexa_touch_idmap_init(maps, 2, nullptr), -1);
  EXPECT_EQ(log.size(), 5u);
  EXPECT_EQ(log.texts()[0].rfind("vexa_touch_idmap_reset(", 0), 0u);
  EXPECT_NE(log.texts()[0].find("): calling conditions not met"), std::string::npos);
  EXPECT_EQ(maps[0].mapIndex, 0x5a);
  EXPECT_EQ(out, nullptr);
}

TEST_F(Maps, ThirteenMapsShareOneBufferTwentyElementsEach) {
  vexa_touch_idmap maps[13];
  vexa_touch_elem *buffer = nullptr;
  maps[12].hypScore = 0.25f;
  maps[12].status = 3;
  ASSERT_EQ(vexa_touch_idmap_init(maps, 13, &buffer), 0);
  ASSERT_NE(buffer, nullptr);
  EXPECT_EQ(maps[12].elem[0], &buffer[240]);
  EXPECT_EQ(maps[12].elem[19], &buffer[259]);
  EXPECT_EQ(maps[12].mapIndex, 12);
  for (int j = 0; j < 20; ++j) {
    EXPECT_EQ(maps[5].idToElem[j], -1);
    EXPECT_EQ(maps[5].elem[j]->id, -1);
    EXPECT_EQ(maps[5].elem[j]->state, 0);
  }
  // The reset keeps what the selection and the pipeline wrote.
  EXPECT_FLOAT_EQ(maps[12].hypScore, 0.25f);
  EXPECT_EQ(maps[12].status, 3);
  MM_FREE(buffer);
}

TEST_F(Maps, CopiesTakeTheElementsInUseIntoTheirOwnStorage) {
  vexa_touch_idmap maps[2];
  vexa_touch_elem *buffer = nullptr;
  ASSERT_EQ(vexa_touch_idmap_init(maps, 2, &buffer), 0);
  vexa_touch_idmap &src = maps[0], &dst = maps[1];
  for (int j = 0; j < 20; ++j) {
    dst.elem[j]->state = VEXA_TOUCH_ACTIVE;  // whatever it held before
    dst.elem[j]->x = 999;
  }
  src.elem[5]->state = VEXA_TOUCH_ACTIVE;
  src.elem[5]->id = 3;
  src.elem[5]->x = 50;
  src.elem[7]->state = VEXA_TOUCH_LOST;
  src.elem[7]->id = 9;
  src.idToElem[3] = 5;
  src.idToElem[9] = 7;
  src.nIDs = 1;
  src.nActive = 1;
  src.nLost = 1;
  src.meanMatchDist = 4;
  src.frameCount = 77;
  src.status = 1;
  ASSERT_EQ(vexa_touch_idmap_copy(&dst, &src), 0);
  for (int j = 0; j < 20; ++j) {
    EXPECT_NE(dst.elem[j], src.elem[j]);
    EXPECT_EQ(dst.elem[j]->state, j == 5 ? VEXA_TOUCH_ACTIVE : j == 7 ? VEXA_TOUCH_LOST : 0u) << j;
  }
  EXPECT_EQ(dst.elem[5]->x, 50);
  EXPECT_EQ(dst.elem[7]->id, 9);
  EXPECT_EQ(dst.idToElem[9], 7);
  EXPECT_EQ(dst.nLost, 1u);
  EXPECT_EQ(dst.meanMatchDist, 4u);
  EXPECT_EQ(dst.frameCount, 77u);
  EXPECT_EQ(dst.status, 1);

  // fastcopy of an empty map: counters and ids cleared, status and distance kept.
  vexa_touch_idmap empty = src;
  empty.nIDs = empty.nActive = empty.nLost = 0;
  empty.frameCount = 78;
  dst.status = 2;
  ASSERT_EQ(vexa_touch_idmap_fastcopy(&dst, &empty), 0);
  EXPECT_EQ(dst.nIDs + dst.nActive + dst.nCoasting + dst.nLost + dst.nPending, 0u);
  for (int j = 0; j < 20; ++j) EXPECT_EQ(dst.idToElem[j], -1);
  EXPECT_EQ(dst.status, 2);
  EXPECT_EQ(dst.meanMatchDist, 4u);
  EXPECT_EQ(dst.frameCount, 78u);
  MM_FREE(buffer);
}

TEST_F(Maps, TheDoubleBufferedMapTakesTurns) {
  vexa_touch_map ctl;
  ASSERT_EQ(vexa_touch_map_init(&ctl), 0);
  vexa_touch_idmap *a = vexa_touch_map_get(&ctl, 0);
  vexa_touch_idmap *b = vexa_touch_map_get(&ctl, -1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(b->elem[0], a->elem[0] + 20);
  vexa_touch_map_release(&ctl);
  EXPECT_EQ(vexa_touch_map_get(&ctl, 0), b);
  EXPECT_EQ(vexa_touch_map_get(&ctl, -1), a);
  EXPECT_EQ(vexa_touch_map_destroy(&ctl), 0);
  EXPECT_EQ(ctl.maps, nullptr);
  EXPECT_EQ(vexa_touch_map_destroy(&ctl), 0);

  // Either allocation failing leaves nothing behind.
  for (uint32_t n = 1; n <= 2; ++n) {
    mm_host_fail_alloc_number(n);
    EXPECT_EQ(vexa_touch_map_init(&ctl), -1) << n;
    mm_host_fail_alloc_number(0);
    EXPECT_EQ(ctl.maps, nullptr);
  }
}

// ---- distances ----

TEST(Distance, IntegerApproximationOfTheEuclideanDistance) {
  struct Case {
    uint32_t dx, dy, want;
  } const cases[] = {
      {3, 48, 48},      // 16 x 3 <= 48: (1323 + 48336 + 512) >> 10
      {30, 40, 51},     // (13230 + 38680 + 512) >> 10
      {40, 30, 51},     // symmetric
      {0, 0, 0},        // (512) >> 10
      {0, 1000, 983},   // along one axis the first form: (1007000 + 512) >> 10
      {100, 100, 138},  // (44100 + 96700 + 512) >> 10
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vexa_uiEucDist(c.dx, c.dy), c.want) << c.dx << ", " << c.dy;
    EXPECT_EQ(vexa_usEucDist((uint16_t)c.dx, (uint16_t)c.dy), c.want);
    EXPECT_EQ(vexa_ulEucDist(c.dx, c.dy), (int32_t)c.want);
  }
}

TEST(Distance, ReciprocalTablesDivideClosely) {
  // x / n taken as (x * mult) >> shift: within one of the true quotient up to 4,000.
  for (uint32_t n = 1; n <= 20; ++n) {
    for (uint32_t x = 0; x < 4000; x += 7) {
      const int64_t q = (int64_t)((x * long_div_mults[n]) >> long_div_rshifts[n]);
      EXPECT_LE(std::abs(q - (int64_t)(x / n)), (int64_t)(x / n / 25 + 1)) << x << " / " << n;
    }
  }
}

// ---- velocity estimators ----

using Velocity = Heap;

TEST_F(Velocity, DepthsOtherThanPowersOfTwoUpTo16AreRefused) {
  ts_test::LogCapture log;
  for (uint32_t depth : {0u, 1u, 3u, 5u, 32u}) {
    vexa_velocity_estimator v{};
    EXPECT_EQ(velocity_estimate_init(&v, depth), -1) << depth;
  }
  EXPECT_EQ(log.count("velocity depth must be 2, 4, 8, or 16 ... not 3"), 1u);
  for (uint32_t depth : {2u, 4u, 8u, 16u}) {
    vexa_velocity_estimator v{};
    EXPECT_EQ(velocity_estimate_init(&v, depth), 0) << depth;
    EXPECT_EQ(v.mask, depth - 1);
    EXPECT_EQ(v.restart, 1u);
    velocity_estimate_destroy(&v);
  }
  mm_host_fail_next_allocs(1);
  vexa_velocity_estimator v{};
  EXPECT_EQ(velocity_estimate_init(&v, 4), -1);
}

TEST_F(Velocity, DisplacementsPeaksAndCoasting) {
  vexa_velocity_estimator v{};
  ASSERT_EQ(velocity_estimate_init(&v, 4), 0);
  auto sample = [&](int32_t x, int32_t y, uint8_t state = VEXA_TOUCH_ACTIVE) {
    const int32_t p[2] = {x, y};
    const int32_t *d = velocity_estimate(p, &v, 0, nullptr, 0, state, 0);
    velocity_est_commit(&v);
    return std::vector<int32_t>{d[0], d[1]};
  };
  // The first sample after a reset is a zero displacement and leaves the peak alone.
  EXPECT_EQ(sample(1000, 2000), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(v.peak[0], 0);
  EXPECT_EQ(sample(1040, 1990), (std::vector<int32_t>{40, -10}));
  EXPECT_EQ(sample(1100, 1990), (std::vector<int32_t>{60, 0}));
  EXPECT_EQ(v.peak[0], 60);
  EXPECT_EQ(v.peak[1], 10);
  // A coasting or lost touch repeats its last motion.
  EXPECT_EQ(sample(1100, 1990, VEXA_TOUCH_COASTING), (std::vector<int32_t>{60, 0}));
  EXPECT_EQ(sample(1100, 1990, VEXA_TOUCH_LOST), (std::vector<int32_t>{60, 0}));
  EXPECT_EQ(velocity_ptr_t_minus_N(&v, 0)[0], 60);
  // The peak leaves the ring with the displacement that made it: (40, -10) is overwritten
  // by the fifth sample, the remaining peaks are 60 and 0.
  EXPECT_EQ(sample(1101, 1990), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(v.peak[0], 60);
  EXPECT_EQ(v.peak[1], 0);
  // Resetting twice is the same as once: the next sample starts over.
  velocity_estimate_reset(&v);
  velocity_estimate_reset(&v);
  EXPECT_EQ(v.peak[0], 0);
  EXPECT_EQ(sample(500, 500), (std::vector<int32_t>{0, 0}));
  EXPECT_EQ(sample(510, 500), (std::vector<int32_t>{10, 0}));
  velocity_estimate_destroy(&v);
}

TEST_F(Velocity, FastMotionNeedsAJumpAStrongBlobAndAKnownPosition) {
  vexa_velocity_estimator v{};
  ASSERT_EQ(velocity_estimate_init(&v, 4), 0);
  const int32_t start[2] = {16 * 400, 16 * 300};
  uint8_t flag = 0;
  velocity_estimate(start, &v, 5000, &flag, 100, VEXA_TOUCH_ACTIVE, 1000);
  velocity_est_commit(&v);
  // lastPix is unknown (0) after a restart: no flag on the second sample either.
  const int32_t far[2] = {16 * 600, 16 * 300};
  velocity_estimate(far, &v, 5000, &flag, 100, VEXA_TOUCH_ACTIVE, 1000);
  velocity_est_commit(&v);
  EXPECT_EQ(flag, 0);
  struct Case {
    int32_t dxPx, peak3;
    uint8_t want;
  } const cases[] = {
      {160, 5000, 0},   // (160 >> 4)^2 = 100: not above 100
      {176, 5000, 1},   // 11^2 = 121
      {176, 1000, 0},   // peak3 not above the limit
  };
  int32_t x = far[0];
  for (const Case &c : cases) {
    flag = 0;
    x += 16 * c.dxPx;
    const int32_t p[2] = {x, far[1]};
    velocity_estimate(p, &v, c.peak3, &flag, 100, VEXA_TOUCH_ACTIVE, 1000);
    velocity_est_commit(&v);
    EXPECT_EQ(flag, c.want) << c.dxPx << " px, peak3 " << c.peak3;
  }
  velocity_estimate_destroy(&v);
}

// ---- report rate ----

TEST(ReportRate, FrameTimePerRate) {
  const int32_t rates[] = {0, 30, 50, 60, 90, 120, 240, -5};
  const uint32_t want[] = {133, 533, 320, 267, 177, 133, 66, 133};
  for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
    vexa_report_rate_state rr{};
    std::unique_ptr<vexa_debounce_state> db(new vexa_debounce_state());
    ASSERT_EQ(report_rate_process(&rr, db.get(), 100, rates[i]), 0);
    EXPECT_EQ(rr.msPerFrame, want[i]) << rates[i] << " Hz";
    EXPECT_EQ(db->msPerFrame, want[i]) << rates[i] << " Hz";
    EXPECT_EQ(db->rateMarker, VEXA_DEBOUNCE_RATE_MARKER);
  }
}

TEST(ReportRate, AFrameStandsForTheFramesSinceTheLastOne) {
  vexa_report_rate_state rr{};
  std::unique_ptr<vexa_debounce_state> db(new vexa_debounce_state());
  struct Step {
    uint32_t frameId;
    uint32_t want;
  } const steps[] = {
      {3, 133},      // first after a reset: one frame, whatever the id
      {4, 133},      // the next frame
      {6, 266},      // one skipped
      {11, 665},     // five frames
      {17, 133},     // a pause, not missed frames
      {17, 133},     // the same id again never gives 0
  };
  for (const Step &s : steps) {
    report_rate_process(&rr, db.get(), s.frameId, 120);
    EXPECT_EQ(db->msPerFrame, s.want) << "frame " << s.frameId;
  }
  // An unchanged rate leaves the marker alone.
  db->rateMarker = 0;
  report_rate_process(&rr, db.get(), 18, 120);
  EXPECT_EQ(db->rateMarker, 0);
  report_rate_reset(&rr);
  report_rate_process(&rr, db.get(), 0, 120);
  EXPECT_EQ(db->msPerFrame, 133u);
}

// ---- hover rejection ----

TEST(Hover, TouchDownCurve) {
  vexa_cfg_detection g{};
  g.hoverEnable = 1;
  g.touchDownCurve[0] = {300, 800};
  g.touchDownCurve[1] = {100, 1200};
  g.liftUpCurve[0] = {200, 100};
  vexa_hover_state h;
  vexa_hover_rejection_create(&h);
  ASSERT_EQ(vexa_hover_rejection_reset(&h, &g), 0);
  EXPECT_EQ(h.nTouchDown, 2);
  EXPECT_EQ(h.nLiftUp, 1);
  struct Case {
    int32_t size, peak, reject;
  } const cases[] = {
      {350, 801, 0}, {350, 800, 1}, {300, 801, 0}, {150, 1201, 0},
      {150, 1200, 1}, {150, 1000, 1}, {80, 30000, 1}, {0, 30000, 1},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, c.peak, c.size), c.reject)
        << "size " << c.size << " peak " << c.peak;
  }
  EXPECT_EQ(vexa_hover_rejection_lift_up_reject(&h, 101, 250), 0);
  EXPECT_EQ(vexa_hover_rejection_lift_up_reject(&h, 101, 150), 1);

  // A third point with a size not below the second ends the curve at two points.
  g.touchDownCurve[2] = {100, 5000};
  vexa_hover_rejection_reset(&h, &g);
  EXPECT_EQ(h.nTouchDown, 2);
  g.touchDownCurve[2] = {50, 5000};
  vexa_hover_rejection_reset(&h, &g);
  EXPECT_EQ(h.nTouchDown, 3);
  EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, 5001, 60), 0);
  EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, 5000, 60), 1);
}

TEST(Hover, WhatSwitchesItOff) {
  vexa_cfg_detection g{};
  vexa_hover_state h;
  vexa_hover_rejection_create(&h);
  // Enabled with no points: every blob is accepted (no phantom points).
  g.hoverEnable = 1;
  vexa_hover_rejection_reset(&h, &g);
  EXPECT_EQ(h.nTouchDown, 0);
  EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, 1, 0), 0);
  // One point is exactly one point: a smaller blob is rejected.
  g.touchDownCurve[0] = {100, 500};
  vexa_hover_rejection_reset(&h, &g);
  EXPECT_EQ(h.nTouchDown, 1);
  EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, 30000, 99), 1);
  // 0x308 wins over 0x318; without 0x318 nothing is rejected either.
  g.altThresholds = 1;
  vexa_hover_rejection_reset(&h, &g);
  EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, 1, 1), 0);
  g.altThresholds = 0;
  g.hoverEnable = 0;
  vexa_hover_rejection_reset(&h, &g);
  EXPECT_EQ(vexa_hover_rejection_touch_down_reject(&h, 1, 1), 0);
  EXPECT_EQ(vexa_hover_rejection_destroy(), 0);
}

// ---- back-end records and the history report ----

class HistoryReport : public Heap {
 protected:
  void SetUp() override {
    ASSERT_EQ(vexa_touch_idmap_init(&map_, 1, &buffer_), 0);
    group_.enable = 1;
  }
  void TearDown() override {
    MM_FREE(buffer_);
    Heap::TearDown();
  }
  // Frame of touch id 0 at x in state s; returns the samples reported for it.
  std::vector<int32_t> frame(int32_t x, uint8_t s, uint8_t newThisFrame = 0) {
    vexa_touch_elem *e = map_.elem[0];
    e->id = 0;
    e->x = x;
    e->y = 2 * x;
    e->area = x + 1;
    e->state = s;
    e->newThisFrame = newThisFrame;
    map_.idToElem[0] = s != 0 ? 0 : -1;
    map_.frameCount = (uint32_t)x;
    EXPECT_EQ(vexa_BEFilters_init(&map_), 0);
    EXPECT_EQ(vexa_historyReport_process(&vexa_filtered_touches), 0);
    std::vector<int32_t> xs;
    const vexa_filtered_touches_record &f = vexa_filtered_touches;
    // The output writes reported states only, and no suppressed id.
    if (f.suppress[0] != 0 || (s != VEXA_TOUCH_ACTIVE && s != VEXA_TOUCH_COASTING)) return xs;
    for (int32_t k = 0; k < f.nSamples[0]; ++k) {
      xs.push_back(f.posRec[0][2 * k]);
      EXPECT_EQ(f.posRec[0][2 * k + 1], 2 * f.posRec[0][2 * k]);
      EXPECT_EQ(f.shapeRec[0][VEXA_BE_SHAPE_WORDS * k + VEXA_BE_SHAPE_AREA], f.posRec[0][2 * k] + 1);
      EXPECT_EQ(f.stampRec[0][k], (uint32_t)f.posRec[0][2 * k]);
    }
    return xs;
  }
  vexa_touch_idmap map_;
  vexa_touch_elem *buffer_ = nullptr;
  vexa_cfg_history group_{};
};

TEST_F(HistoryReport, AConfirmedTouchCarriesItsPendingSamples) {
  // Frame 1 at x = 10 is new, frames 2..pending at 11.. are pending, then it is confirmed.
  struct Case {
    int32_t depth;
    int pending;
    std::vector<int32_t> first;  // samples of the first reported frame
  } const cases[] = {
      {2, 3, {11, 12, 13}},          // the last two pending positions and the current one
      {4, 6, {12, 13, 14, 15, 16}},  // the ring holds the newest 4
      {1, 2, {11, 12}},
      {0, 3, {13}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.depth);
    group_.depth = c.depth;
    ASSERT_EQ(vexa_histReport_reset(&group_), 0);
    EXPECT_TRUE(frame(10, VEXA_TOUCH_NEW_PENDING, 1).empty());
    for (int k = 1; k < c.pending; ++k) {
      frame(10 + k, VEXA_TOUCH_NEW_PENDING);
      EXPECT_EQ(vexa_filtered_touches.suppress[0], c.depth > 0 ? VEXA_BE_SUPPRESS_HIDDEN : 0);
    }
    EXPECT_EQ(frame(10 + c.pending, VEXA_TOUCH_ACTIVE), c.first);
    // Later frames have their own sample only.
    EXPECT_EQ(frame(50, VEXA_TOUCH_ACTIVE), (std::vector<int32_t>{50}));
  }
}

TEST_F(HistoryReport, APendingTouchThatVanishesLeavesNoHistory) {
  group_.depth = 4;
  ASSERT_EQ(vexa_histReport_reset(&group_), 0);
  frame(10, VEXA_TOUCH_NEW_PENDING, 1);
  frame(11, VEXA_TOUCH_NEW_PENDING);
  frame(12, VEXA_TOUCH_LOST);
  EXPECT_EQ(frame(30, VEXA_TOUCH_ACTIVE), (std::vector<int32_t>{30}));
  frame(31, VEXA_TOUCH_NEW_PENDING);
  frame(0, 0);  // the id is gone
  EXPECT_EQ(frame(40, VEXA_TOUCH_ACTIVE), (std::vector<int32_t>{40}));
}

TEST_F(HistoryReport, DepthRules) {
  group_.depth = 2;
  ASSERT_EQ(vexa_histReport_reset(&group_), 0);
  EXPECT_EQ(vexa_historyReport_getStorageSize(), 2);
  group_.depth = 3;
  EXPECT_EQ(vexa_histReport_reset(&group_), -1);
  EXPECT_EQ(vexa_historyReport_getStorageSize(), 2);
  group_.depth = -1;
  EXPECT_EQ(vexa_histReport_reset(&group_), 0);
  EXPECT_EQ(vexa_historyReport_getStorageSize(), 2);
  EXPECT_EQ(vexa_historyReport_init(4), 0);
  EXPECT_EQ(vexa_historyReport_reset(5), -1);
  EXPECT_EQ(vexa_historyReport_getStorageSize(), 4);
  // Disabled: the record stays as the back-end filters built it.
  group_.enable = 0;
  ASSERT_EQ(vexa_histReport_reset(&group_), 0);
  frame(10, VEXA_TOUCH_NEW_PENDING);
  EXPECT_EQ(vexa_filtered_touches.suppress[0], 0);
}

TEST_F(HistoryReport, BackEndRecordsFollowTheReportedMap) {
  vexa_touch_elem *e = map_.elem[3];
  e->id = 7;
  e->state = VEXA_TOUCH_COASTING;
  e->x = 100;
  e->y = 200;
  e->area = 5;
  e->orientation = 6;
  e->hasOrientation = 1;
  e->major = 8;
  e->minor = 9;
  e->newThisFrame = 1;
  map_.idToElem[7] = 3;
  map_.frameCount = 44;
  ASSERT_EQ(vexa_BEFilters_init(&map_), 0);
  const vexa_filtered_touches_record &f = vexa_filtered_touches;
  EXPECT_EQ(f.nPresent, 1);
  EXPECT_EQ(f.presentIds[0], 7);
  EXPECT_EQ(f.nSamples[7], 1);
  EXPECT_EQ(f.nSamples[0], 0);
  EXPECT_EQ(f.state[7], VEXA_TOUCH_COASTING);
  EXPECT_EQ(f.suppress[7], VEXA_BE_SUPPRESS_NEW);
  EXPECT_EQ(f.posRec[7][0], 100);
  EXPECT_EQ(f.posRec[7][1], 200);
  const std::vector<int32_t> shape(f.shapeRec[7], f.shapeRec[7] + 5);
  EXPECT_EQ(shape, (std::vector<int32_t>{5, 6, 1, 8, 9}));
  EXPECT_EQ(f.stampRec[7][0], 44u);
}

// ---- the hypothesis store ----

using Store = Heap;

TEST_F(Store, ProposalsMergeByLevelAndStopAtTen) {
  std::unique_ptr<vexa_multhype_record> r(new vexa_multhype_record());
  const vexa_cfg_hypotheses g{300, 400};
  EXPECT_EQ(vexa_multhype_add(r.get(), 1, 1, 1, 1, 1, 1, 1), -1);  // not created
  ASSERT_EQ(vexa_multhype_create(r.get(), &g), 0);
  EXPECT_EQ(r->levelBand, 300);
  EXPECT_EQ(r->lowThrLimit, 400);
  EXPECT_EQ(r->reportedMapIdx, 12);
  EXPECT_EQ(r->prevMapIdx, 10);
  EXPECT_EQ(r->spareMapIdx, 11);
  ASSERT_EQ(vexa_multhype_init(r.get()), 0);
  ASSERT_EQ(vexa_multhype_add(r.get(), 4, 2, 900, 3, 3, VEXA_HYP_LONGEST_RUN, 2000), 0);
  ASSERT_EQ(vexa_multhype_add(r.get(), 4, 9, 9, 9, 9, VEXA_HYP_MERGE_BELOW, 9), 0);
  ASSERT_EQ(r->nHyp, 1u);
  EXPECT_EQ(r->hyp[0].origin, VEXA_HYP_LONGEST_RUN | VEXA_HYP_MERGE_BELOW);
  EXPECT_EQ(r->hyp[0].nClasses, 2);
  for (int32_t l = 5; l < 14; ++l) ASSERT_EQ(vexa_multhype_add(r.get(), l, 1, l, 1, 1, 1, l), 0);
  ASSERT_EQ(r->nHyp, 10u);
  // An eleventh proposal is ignored and reported as success.
  EXPECT_EQ(vexa_multhype_add(r.get(), 15, 1, 15, 1, 1, 1, 15), 0);
  EXPECT_EQ(r->nHyp, 10u);
  // Removing entry 3 of 5 moves the later ones down.
  r->nHyp = 5;
  ASSERT_EQ(vexa_multhype_remove(r.get(), 3), 0);
  ASSERT_EQ(r->nHyp, 4u);
  const int32_t levels[] = {4, 5, 6, 8};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(r->hyp[k].level, levels[k]);
  EXPECT_EQ(vexa_multhype_remove(r.get(), 4), -1);
  EXPECT_EQ(vexa_multhype_remove(r.get(), 0), 0);
  EXPECT_EQ(r->hyp[0].level, 5);
  EXPECT_EQ(vexa_multhype_destroy(r.get()), 0);
  EXPECT_EQ(vexa_multhype_init(r.get()), -1);
  EXPECT_EQ(vexa_mhype_reset(r.get(), &g), -1);
}

TEST_F(Store, ASecondCreationOfALiveRecordIsRefusedAndKeepsIt) {
  std::unique_ptr<vexa_multhype_record> r(new vexa_multhype_record());
  const vexa_cfg_hypotheses g{1, 2}, other{7, 8};
  ASSERT_EQ(vexa_multhype_create(r.get(), &g), 0);
  vexa_touch_elem *buffer = r->elemBuffer;
  r->maps[3].elem[2]->x = 1234;
  EXPECT_EQ(vexa_multhype_create(r.get(), &other), -1);
  EXPECT_EQ(r->magic, VEXA_MULTHYPE_MAGIC);
  EXPECT_EQ(r->elemBuffer, buffer);
  EXPECT_EQ(r->maps[3].elem[2]->x, 1234);
  EXPECT_EQ(r->levelBand, 1);
  EXPECT_EQ(vexa_multhype_init(r.get()), 0);
  vexa_multhype_destroy(r.get());
  // A failed allocation leaves the record uncreated.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(vexa_multhype_create(r.get(), &g), -1);
  EXPECT_NE(r->magic, VEXA_MULTHYPE_MAGIC);
  EXPECT_EQ(r->elemBuffer, nullptr);
}

TEST(StoreSelectionRatio, StartsOneToOneAndTakesWhatIsPut) {
  int32_t num = 0, den = 0;
  vexa_multhype_getnumden(&num, &den);
  EXPECT_EQ(num, 1);
  EXPECT_EQ(den, 1);
  vexa_multhype_putnumden(3, 2);
  vexa_multhype_getnumden(&num, nullptr);
  vexa_multhype_getnumden(nullptr, &den);
  EXPECT_EQ(num, 3);
  EXPECT_EQ(den, 2);
  vexa_multhype_putnumden(1, 1);
  EXPECT_EQ(checkOverlappingBlobs(), 0);
}

}  // namespace

// ---- frame-to-frame assignment against the history ----

namespace assignment {

struct Touch {
  int32_t id;
  double x, y;  // display pixels
  uint8_t state = VEXA_TOUCH_ACTIVE;
};

class Assignment : public Heap {
 protected:
  void SetUp() override {
    std::memset(config_.get(), 0, sizeof(vexa_config));
    config_->geometry.pixelPitchX = 78.43f;
    ASSERT_EQ(vexa_touch_idmap_init(maps_, 3, &buffer_), 0);
    std::memset(vel_, 0, sizeof vel_);
    for (auto &v : vel_) ASSERT_EQ(velocity_estimate_init(&v, 4), 0);
    depth(4);
  }
  void TearDown() override {
    for (auto &v : vel_) velocity_estimate_destroy(&v);
    MM_FREE(buffer_);
    Heap::TearDown();
  }
  void depth(int32_t d) {
    // Gate 20 mm; no slack multiplier needed without motion.
    vexa_EucBipart_reset(&assign_, 20000, config_.get(), 2, d, 40000);
    assign_.rateRatio = 1.0f;
  }
  static void place(vexa_touch_elem *e, double x, double y) {
    e->fineX = (int32_t)(x * 16);
    e->fineY = (int32_t)(y * 16);
    e->x = (int32_t)x;
    e->y = (int32_t)y;
    e->peak3 = 3000;
    e->level = 2;
    e->kind = VEXA_TOUCH_KIND_FINGER;
  }
  // A reported map of these touches, stored as the last frame (flagged: not to be trusted).
  void report(const std::vector<Touch> &touches, uint8_t flagged = 0) {
    vexa_touch_idmap &m = maps_[0];
    vexa_touch_idmap_reset(&maps_[0], 1, buffer_);
    for (size_t i = 0; i < touches.size(); ++i) {
      vexa_touch_elem *e = m.elem[i];
      place(e, touches[i].x, touches[i].y);
      e->id = touches[i].id;
      e->state = touches[i].state;
      m.idToElem[e->id] = (int32_t)i;
      if (e->state == VEXA_TOUCH_ACTIVE) ++m.nActive;
      if (e->state == VEXA_TOUCH_COASTING) ++m.nCoasting;
    }
    m.nIDs = m.nActive + m.nCoasting;
    m.status = flagged;
    EucBipart_Hung4_setPrevFrame(&assign_, &m, 133, 0, 100000, vel_);
    // The pipeline's scratch copy of the reported map.
    vexa_touch_idmap_copy(&maps_[1], &m);
  }
  void next_frame() { EucBipart_Hung4_updatePrev(&maps_[0], &assign_); }
  // Assigns blobs at these places; the ids they get.
  std::vector<int32_t> assign(const std::vector<std::pair<double, double>> &blobs) {
    vexa_touch_idmap &m = maps_[2];
    for (int j = 0; j < 20; ++j) m.elem[j]->id = -1;
    m.nIDs = (uint32_t)blobs.size();
    for (size_t i = 0; i < blobs.size(); ++i) place(m.elem[i], blobs[i].first, blobs[i].second);
    for (int32_t &d : dist_) d = -7;
    EXPECT_EQ(EucBipart_Hung4(&assign_, &maps_[1], &m, dist_, &flag_, vel_, 133, 257, 0), 0);
    std::vector<int32_t> ids;
    for (size_t i = 0; i < blobs.size(); ++i) {
      ids.push_back(m.elem[i]->id);
      if (m.elem[i]->id >= 0) {
        EXPECT_EQ(m.idToElem[m.elem[i]->id], (int32_t)i);
      }
    }
    return ids;
  }
  const vexa_touch_elem *previous(int32_t id) {
    const int32_t k = maps_[1].idToElem[id];
    return k >= 0 ? maps_[1].elem[k] : nullptr;
  }

  std::unique_ptr<vexa_config> config_{new vexa_config};
  vexa_touch_idmap maps_[3];  // reported, its scratch copy, the blobs
  vexa_touch_elem *buffer_ = nullptr;
  vexa_velocity_estimator vel_[20];
  vexa_assign_ctrl assign_{};
  int32_t dist_[20];
  int32_t flag_ = -1;
};

TEST_F(Assignment, WithoutStoredTouchesEveryBlobIsNew) {
  EXPECT_EQ(assign({{400, 300}, {900, 500}}), (std::vector<int32_t>{-1, -1}));
  EXPECT_EQ(dist_[0], -7);  // untouched
  EXPECT_EQ(flag_, 0);
}

TEST_F(Assignment, TheCheaperTouchTakesTheBlobTheOtherFallsBack) {
  // A at 400 and B at 440 both want the blob at 412; B also reaches 470.
  report({{0, 400, 300}, {1, 440, 300}});
  EXPECT_EQ(assign({{470, 300}, {412, 300}}), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(dist_[1], 12);
  EXPECT_EQ(dist_[0], 30);
  // With B's only candidate taken, B stays unmatched: 1100 is beyond its gate.
  EXPECT_EQ(assign({{1100, 300}, {412, 300}}), (std::vector<int32_t>{-1, 0}));
}

TEST_F(Assignment, AFlaggedFrameIsSkippedForTheTrustedOneBeforeIt) {
  report({{0, 400, 300}, {1, 1200, 600}});
  next_frame();
  // The untrusted frame saw the touches elsewhere and one that was never there before.
  report({{1, 400, 300}, {0, 1200, 600}, {2, 1800, 900}}, 1);
  EXPECT_EQ(assign({{401, 300}, {1201, 600}}), (std::vector<int32_t>{0, 1}));
  // Debouncing continues from the trusted frame; the touch of the flagged frame only comes
  // back as coasting, to be lost at its next miss.
  ASSERT_NE(previous(0), nullptr);
  EXPECT_EQ(previous(0)->fineX, 400 * 16);
  EXPECT_EQ(maps_[1].nActive, 2u);
  const vexa_touch_elem *extra = previous(2);
  ASSERT_NE(extra, nullptr);
  EXPECT_EQ(extra->state, VEXA_TOUCH_COASTING);
  EXPECT_EQ(extra->missingTime, 257u);
  EXPECT_EQ(extra->fineX, 1800 * 16);
}

TEST_F(Assignment, AHistoryOfThreeIsARingOfThree) {
  depth(3);
  report({{0, 400, 300}});
  next_frame();
  report({}, 1);
  next_frame();
  report({}, 1);
  // The trusted frame two frames back is still held.
  EXPECT_EQ(assign({{402, 300}}), (std::vector<int32_t>{0}));
  next_frame();
  report({}, 1);
  // Three flagged frames later it has left the ring.
  EXPECT_EQ(assign({{402, 300}}), (std::vector<int32_t>{-1}));
}

TEST_F(Assignment, PendingTouchesLeaveTheHistoryAfterTheirFrame) {
  report({{5, 400, 300, VEXA_TOUCH_NEW_PENDING}});
  EXPECT_EQ(assign({{404, 300}}), (std::vector<int32_t>{5}));
  next_frame();
  report({});
  EXPECT_EQ(assign({{404, 300}}), (std::vector<int32_t>{-1}));
}

}  // namespace assignment
