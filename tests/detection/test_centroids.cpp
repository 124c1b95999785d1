/* Centroids: display mapping, edge and stylus corrections, position tables, rounding, the pass
 * over an ID map, and the water verdict. */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "detection_images.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_connectedComponentsCentroids.h"

namespace {

using detection_test::Image;

/* 50 um display pixels under 50 um sensor lines: 16 Q4 pixels per line, origin half a line
 * in; a 200 x 200 pixel display (3200 Q4), edge zones of 4000 um (640 Q4 wide). */
void geometry(vexa_config &cfg, int32_t cols, int32_t rows) {
  // Zeroing leaves flips, axis swap, position tables, margin clamp and de-shadowing off until a
  // test turns them on.
  memset(&cfg, 0, sizeof(cfg));
  vexa_cfg_geometry &g = cfg.geometry;
  g.rows = rows;
  g.cols = cols;
  g.displayX = g.displayY = 200;
  g.pixelPitchX = g.pixelPitchY = 50.0f;
  g.sensorPitchX = g.sensorPitchY = 50.0f;
  g.sensorOffsetX = g.sensorOffsetY = 25.0f;
  cfg.detection.fingerEdgeZone = 4000;
  cfg.detection.stylusEdgeZone = 4000;
  // Both sets run near, far for the columns, then near, far for the rows. The quadratic ones are
  // stored divided by 16, so 0.16 turns into 0.01; the linear ones are stored unchanged.
  const float quadratic[4] = {0.16f, 0.8f, 0.32f, 0.48f};
  const float linear[4] = {0.25f, 0.5f, 0.125f, 0.75f};
  memcpy(cfg.centroid.block.edgeQuadratic, quadratic, sizeof(quadratic));
  memcpy(cfg.centroid.block.edgeLinear, linear, sizeof(linear));
}

// An ID map with its own elements behind it. The map points into this object, so a copy would
// still refer to the original's elements. The count of 99 shows whether a pass start has cleared
// the map or a refused one has left it alone.
struct Map {
  vexa_touch_elem elems[VEXA_MAX_TOUCH_IDS] = {};
  vexa_touch_idmap map{};
  Map() {
    for (int32_t j = 0; j < VEXA_MAX_TOUCH_IDS; ++j) map.elem[j] = &elems[j];
    map.nIDs = 99;
  }
};

// Each test adjusts cfg, calls create, labels an image if it needs blobs, and then runs a centroid
// pass of process_init, process_single_blob and process_final.
class Centroids : public ::testing::Test {
 protected:
  void SetUp() override { geometry(cfg, 12, 9); }
  // Clears st without destroying it, so a repeated call is fine only while st holds no allocated
  // position tables. As in label, a failing ASSERT leaves just this helper and the test carries
  // on.
  void create(int32_t radius = VEXA_CENTROID_RADIUS) {
    memset(&st, 0, sizeof(st));
    // Half a pixel in Q4; it is set before create, which has to preserve it.
    st.paramRecord.rounding = 8;
    ASSERT_EQ(vexa_centroid_conncomp_create(&st, &cfg, radius, radius, 0, &st.paramRecord), 0);
    ASSERT_EQ(vexa_centroid_conncomp_reset(&st, &cfg.centroid.deshadowGain, &cfg.centroid.block,
                                           &cfg.detection),
              0);
  }
  void TearDown() override {
    vexa_centroid_conncomp_destroy(&st);
    if (mlev.magic == VEXA_MLEV_MAGIC) {
      EXPECT_EQ(vexa_mlev_destroy(&mlev), 0);
    }
    // Checked after the states have returned their blocks, so anything still live is a leak.
    EXPECT_EQ(heap.live_blocks(), 0u);
  }
  // Runs the whole labelling chain the centroid code reads from: levels and classes first, then
  // the per-level features, then the areas. The labelling state is created on the first call with
  // that image's size, so later images in the same test must have the same dimensions.
  void label(const Image &img) {
    if (mlev.magic != VEXA_MLEV_MAGIC) {
      ASSERT_EQ(vexa_mlev_init(img.cols, img.rows, 16, 24, &mlev), 0);
    }
    countMap.assign((size_t)(img.cols * img.rows), 0);
    memset(mlev.featuresDone, 0, sizeof(mlev.featuresDone));
    // The fourth argument is an eighth of the maximum, rounded: 2000 gives 2004 >> 3 = 250.
    ASSERT_EQ(vexa_mlev(img.data(), 320, img.max(), (img.max() + 4) >> 3, levels,
                        countMap.data(), &mlev),
              0);
    for (int32_t l = 0; l < 16; ++l) {
      ASSERT_EQ(vexa_mlev_remap_sophisticated(l, img.data(), 0, &mlev), 0);
    }
    ASSERT_EQ(vexa_mlev_calculate_mm2Area_on_max8_lev(&mlev, 0), 0);
  }

  ts_test::HeapTracking heap;
  vexa_config cfg;
  vexa_centroid_state st;
  vexa_mlev_state mlev{};
  int32_t levels[16] = {};
  std::vector<uint8_t> countMap;
};

// The shift is the smallest that brings the maximum down to 128 or less. 257 >> 1 is 128, so one
// shift is enough, but 258 >> 1 is 129 and needs a second. Zero and negative maxima give no shift.
TEST_F(Centroids, ShiftsBringTheMaximumTo128) {
  create();
  const struct {
    int32_t max, shifts;
  } cases[] = {{128, 0}, {129, 1}, {257, 1}, {258, 2}, {20000, 8}, {0, 0}, {-500, 0},
               {INT32_MAX, 24}};
  for (const auto &c : cases) {
    vexa_centroid_conncomp_compute_nshifts(&st, c.max);
    EXPECT_EQ(st.nShifts, c.shifts) << c.max;
  }
}

TEST_F(Centroids, ParametersFromCreateAndReset) {
  cfg.geometry.pixelPitchY = 40.0f;
  cfg.geometry.sensorOffsetY = -100.0f;
  cfg.centroid.deshadowGain = 1.5f;
  cfg.centroid.block.marginClamp = 1;
  // Margins are given in micrometres and kept as whole units, cut rather than rounded: 149 / 50 is
  // 2.98 and gives 2.
  cfg.centroid.block.marginYLow = 130.0f;
  cfg.centroid.block.marginYHigh = 80.0f;
  cfg.centroid.block.marginXLow = 149.0f;
  cfg.centroid.block.marginXHigh = 50.0f;
  create();
  const vexa_centroid_params &p = st.paramRecord;
  EXPECT_EQ(st.params, &st.paramRecord);
  EXPECT_EQ(p.colScale, 16u);
  EXPECT_EQ(p.rowScale, 20u);  // 50 x 16 / 40
  EXPECT_EQ(p.rounding, 8);
  EXPECT_EQ(p.colLimitQ4, 3200);
  EXPECT_FLOAT_EQ(p.colOffset, 0.5f);
  // The offset is counted in sensor lines, not display pixels: -100 / 50 = -2.
  EXPECT_FLOAT_EQ(p.rowOffset, -2.0f);
  // The zone comes out as 4000 x 8 / 50 = 640, and the far edge is its mirror in the display, 3200
  // - 640 = 2560. On the rows the 40 um pitch gives 800 and 2400.
  EXPECT_EQ(p.colEdge, 640);
  EXPECT_EQ(p.colEdgeFar, 2560);
  EXPECT_EQ(p.rowEdge, 800);  // the finger zone along the rows uses the row pitch
  EXPECT_EQ(p.rowEdgeFar, 2400);
  /* The stylus zone takes the row pitch on both axes. */
  EXPECT_EQ(p.colStylusEdge, 800);
  EXPECT_EQ(p.colStylusEdgeFar, 2400);
  EXPECT_EQ(p.rowStylusEdge, 800);
  EXPECT_FLOAT_EQ(p.colNearA, 0.01f);
  EXPECT_FLOAT_EQ(p.rowFarA, 0.03f);
  EXPECT_FLOAT_EQ(p.rowNearB, 0.125f);
  // The stylus coefficients do not come from the edge sets configured above.
  EXPECT_FLOAT_EQ(p.colStylusNear, 0.46f / 16);
  EXPECT_FLOAT_EQ(p.rowStylusFar, 2.9f / 16);
  EXPECT_FLOAT_EQ(st.deshadowGain, 1.5f);
  EXPECT_EQ(p.marginClamp, 1);
  EXPECT_EQ(p.marginYLow, 3);   // 130 / 40
  EXPECT_EQ(p.marginYHigh, 2);
  EXPECT_EQ(p.marginXLow, 2);   // 149 / 50
  EXPECT_EQ(p.marginXHigh, 1);
  // Without configured position tables nothing is allocated, which is also why create may run
  // again below.
  EXPECT_EQ(p.rowPositions, nullptr);

  /* With swapped axes the column fields take the second coefficient set. */
  cfg.geometry.swapAxes = 1;
  create();
  // 0.32 / 16, the value the row field has without the swap.
  EXPECT_FLOAT_EQ(st.paramRecord.colNearA, 0.02f);
  EXPECT_FLOAT_EQ(st.paramRecord.colFarB, 0.75f);
  EXPECT_FLOAT_EQ(st.paramRecord.rowNearA, 0.01f);
  EXPECT_FLOAT_EQ(st.paramRecord.rowFarB, 0.5f);
}

// Without tables the position is the weighted sum over the weight, plus the offset, times 16: 9950
// / 100 = 99.5, plus 0.5 is 100, giving 1600.
TEST_F(Centroids, DisplayPositionTable) {
  // Inside an edge zone the position is pushed further outwards by a quadratic and a linear term
  // of its depth, cut to a whole number. A finger at 608 is 32 deep: 0.01 x 1024 + 0.25 x 32 =
  // 18.24, so it lands on 608 - 18 = 590. At exactly 640 the depth is 0 and nothing moves. A
  // stylus at 608 has just the quadratic term: 0.46 / 16 x 1024 = 29.44, giving 579.
  struct Case {
    const char *what;
    // Inversion mirrors about the last pixel, not the display width: 3200 - 16 - 1600 = 1584. The
    // swap comes after the edge correction, so a column position of 608 is corrected with the row
    // set to 584 and then returned as the second output.
    uint8_t invertColumns, invertRows, swap, tables, kind;
    // colPosW and rowPosW are the weighted table sums in half pixels. Rounded and multiplied by 8
    // they give Q4: 20050 / 100 = 200.5 becomes 201, and 201 x 8 = 1608.
    int64_t colPosW, rowPosW, xW, yW, weight, sumX, sumY;
    int32_t count;
    int32_t c, r;
  } cases[] = {
      {"uniform pitch, mid display", 0, 0, 0, 0, 4, 0, 0, 9950, 4950, 100, 0, 0, 9, 1600, 800},
      {"finger exactly at the near edge stays", 0, 0, 0, 0, 4, 0, 0, 3950, 4950, 100, 0, 0, 9,
       640, 800},
      {"finger 32 inside the near edge", 0, 0, 0, 0, 4, 0, 0, 3750, 4950, 100, 0, 0, 9, 590, 800},
      {"finger 16 past the far edge", 0, 0, 0, 0, 4, 0, 0, 16050, 4950, 100, 0, 0, 9, 2596, 800},
      {"row near edge uses the row set", 0, 0, 0, 0, 4, 0, 0, 9950, 3750, 100, 0, 0, 9, 1600,
       584},
      {"inverted columns", 1, 0, 0, 0, 4, 0, 0, 9950, 4950, 100, 0, 0, 9, 1584, 800},
      {"inverted rows", 0, 1, 0, 0, 4, 0, 0, 9950, 4950, 100, 0, 0, 9, 1600, 2384},
      {"swap exchanges the outputs last", 0, 0, 1, 0, 4, 0, 0, 9950, 4950, 100, 0, 0, 9, 800,
       1600},
      {"swap: the column edge takes the row set", 0, 0, 1, 0, 4, 0, 0, 3750, 4950, 100, 0, 0, 9,
       800, 584},
      {"stylus near the column edge", 0, 0, 0, 0, 2, 0, 0, 3750, 4950, 100, 0, 0, 3, 579, 800},
      {"stylus past the far column edge", 0, 0, 0, 0, 2, 0, 0, 16050, 4950, 100, 0, 0, 3, 2583,
       800},
      {"stylus near the row edge", 0, 0, 0, 0, 2, 0, 0, 9950, 3750, 100, 0, 0, 3, 1600, 423},
      {"stylus of 4 nodes keeps its shadow", 0, 0, 0, 0, 2, 0, 0, 9950, 9950, 100, 400, 396, 4,
       1600, 1600},
      {"stylus of 5 nodes is de-shadowed", 0, 0, 0, 0, 2, 0, 0, 9950, 9950, 100, 500, 495, 5,
       1584, 1616},
      {"position tables round half up", 0, 0, 0, 1, 4, 20050, 10049, 0, 0, 100, 0, 0, 9, 1608,
       800},
  };
  for (const Case &c : cases) {
    cfg.geometry.flipX = c.invertColumns;
    cfg.geometry.flipY = c.invertRows;
    cfg.geometry.swapAxes = c.swap;
    // De-shadowing moves a stylus away from the plain mean of its nodes by the gain times the
    // distance. With 5 nodes the column mean is 500 / 5 = 100 and the weighted centre 99.5, so the
    // shift is -0.5 x 2 x 16 = -16 and 1600 becomes 1584.
    cfg.centroid.deshadowGain = 2.0f;
    create();
    // Set by hand after create: the sums are passed in ready-made, so the mapping needs the flag
    // but no table memory.
    st.paramRecord.positionTables = c.tables;
    ts_test::LogCapture log;
    int32_t out[2] = {-1, -1};
    ASSERT_EQ(vexa_centroid_pixmap(&st, c.colPosW, c.rowPosW, c.xW, c.yW, c.weight, c.sumX,
                                   c.sumY, c.count, out, c.kind),
              0)
        << c.what;
    EXPECT_EQ(out[0], c.c) << c.what;
    EXPECT_EQ(out[1], c.r) << c.what;
    // The gain is set in all cases, yet the message belongs to the 5-node stylus alone; 4 nodes
    // are too few, and the 9-node fingers are left out.
    EXPECT_EQ(log.count("DESHADOW Metric: 8"), c.count == 5 ? 1u : 0u) << c.what;
  }
}

TEST_F(Centroids, PlainMappingAndNegativeTablePositionsWithoutEdgeTerms) {
  // These positions lie inside the 640 wide edge zone, so the coefficients must be zero for the
  // plain mapping to show.
  memset(cfg.centroid.block.edgeQuadratic, 0, sizeof(cfg.centroid.block.edgeQuadratic));
  memset(cfg.centroid.block.edgeLinear, 0, sizeof(cfg.centroid.block.edgeLinear));
  create();
  int32_t out[2];
  /* 16 Q4 pixels per column, half a column of offset, a blob centred on column 3. */
  ASSERT_EQ(vexa_centroid_pixmap(&st, 0, 0, 300, 200, 100, 0, 0, 9, out, 4), 0);
  EXPECT_EQ(out[0], 56);
  EXPECT_EQ(out[1], 40);
  /* Table sums left of the origin divide as signed values, rounded half away from zero. */
  st.paramRecord.positionTables = 1;
  // -200.5 rounds to -201 and -1.49 to -1; an unsigned division would turn such sums into huge
  // positions.
  ASSERT_EQ(vexa_centroid_pixmap(&st, -20050, -149, 0, 0, 100, 0, 0, 9, out, 4), 0);
  EXPECT_EQ(out[0], -201 * 8);
  EXPECT_EQ(out[1], -1 * 8);
  ASSERT_EQ(vexa_centroid_pixmap(&st, -20049, 150, 0, 0, 100, 0, 0, 9, out, 4), 0);
  EXPECT_EQ(out[0], -200 * 8);
  EXPECT_EQ(out[1], 2 * 8);
}

TEST_F(Centroids, PositionTablesFromConfiguredLinePositions) {
  cfg.geometry.positionTables = 1;
  // Table entries count half display pixels, 25 um here: 100 um gives 4, while 37.5 um is 1.5 and
  // rounds away from zero to 2, as -37.5 um does to -2.
  const float rows[] = {25, -25, 0, 100, -75, 37.5f, -37.5f, 1000, 2000};
  for (int32_t i = 0; i < 9; ++i) cfg.geometry.rowPositions[i] = rows[i];
  for (int32_t i = 0; i < 12; ++i) cfg.geometry.colPositions[i] = 100.0f * i;
  create();
  const int32_t want[] = {1, -1, 0, 4, -3, 2, -2, 40, 80};
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(st.paramRecord.rowPositions[i], want[i]) << rows[i];
  EXPECT_EQ(st.paramRecord.colPositions[11], 44);
  // The column table follows directly behind the 9 row entries, so the offset depends on the
  // number of rows.
  EXPECT_EQ(st.paramRecord.colPositions, st.paramRecord.rowPositions + 9);
  // TearDown destroys this state again, so destroy has to cope with tables already released.
  vexa_centroid_conncomp_destroy(&st);
  EXPECT_EQ(st.paramRecord.rowPositions, nullptr);
  EXPECT_EQ(heap.live_blocks(), 0u);

  ts_test::LogCapture log;
  memset(&st, 0, sizeof(st));
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(vexa_centroid_conncomp_create(&st, &cfg, 10, 10, 0, &st.paramRecord), -1);
  EXPECT_EQ(log.count("vexa_centroid_conncomp_create: Memory allocation for sensor position "
                      "tables failed"),
            1u);
  // The injected allocation failure is used up by now, so this refusal comes from the line count
  // alone.
  cfg.geometry.rows = 53;
  EXPECT_EQ(vexa_centroid_conncomp_create(&st, &cfg, 10, 10, 0, &st.paramRecord), -1);
  EXPECT_EQ(log.count("vexa_centroid_conncomp_create: Unexpected number of Tx/Rx lines"), 1u);
}

TEST_F(Centroids, TableSumsOfAStrongBlobDoNotWrap) {
  memset(cfg.centroid.block.edgeQuadratic, 0, sizeof(cfg.centroid.block.edgeQuadratic));
  memset(cfg.centroid.block.edgeLinear, 0, sizeof(cfg.centroid.block.edgeLinear));
  /* 1 um display pixels, every column 1 m in: 2,000,000 half pixels a column. */
  cfg.geometry.pixelPitchX = 1.0f;
  cfg.geometry.positionTables = 1;
  // Nine nodes of weight 2000 >> 4 = 125 add up to 1125, and 1125 x 2,000,000 = 2.25e9 exceeds the
  // 32-bit signed limit of about 2.147e9, so the position sum needs 64 bits.
  for (int32_t i = 0; i < 12; ++i) cfg.geometry.colPositions[i] = 1000000.0f;
  create();
  Image img(12, 9);
  for (int32_t y = 3; y <= 5; ++y) {
    for (int32_t x = 4; x <= 6; ++x) img.at(x, y) = 2000;
  }
  label(img);
  vexa_centroid_conncomp_compute_nshifts(&st, img.max());  // weights of 125: 2.25e9 in all
  Map m;
  ASSERT_EQ(vexa_centroid_conncomp_process_init(&st, &m.map), 0);
  ASSERT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, 0, img.data(), levels, 4), 0);
  // 2,000,000 half pixels are 16,000,000 in Q4 and 1,000,000 whole pixels; the result is not
  // clamped to the 200 pixel display.
  EXPECT_EQ(m.elems[0].fineX, 2000000 * 8);
  EXPECT_EQ(m.elems[0].x, 1000000);
  EXPECT_EQ(vexa_centroid_conncomp_process_final(&st, nullptr), 0);
}

TEST_F(Centroids, BlobBecomesAnElementOfTheAttachedMap) {
  /* 40 lines of origin offset put the blob clear of the edge zones. */
  cfg.geometry.sensorOffsetX = cfg.geometry.sensorOffsetY = 2000.0f;
  create(2);
  Image img(12, 9);
  img.add_finger(4.3, 4.6, 1200, 1.4);
  img.at(9, 1) = 10000;  // another class, never weighed
  label(img);
  vexa_centroid_conncomp_compute_nshifts(&st, img.max());
  Map m;
  ASSERT_EQ(vexa_centroid_conncomp_process_init(&st, &m.map), 0);
  EXPECT_EQ(m.map.nIDs, 0u);
  // Label values start at 1 while class indices start at 0.
  const int32_t finger = vexa_mlev_label(&mlev, 4 * 12 + 4, 0) - 1;
  ASSERT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, finger, img.data(), levels,
                                                       VEXA_TOUCH_KIND_FINGER),
            0);
  ASSERT_EQ(m.map.nIDs, 1u);

  /* Reference: the window of radius 2 around the peak, this class's positive nodes. */
  const int32_t f = vexa_mlev_feature_index(&mlev, 0, finger);
  // The weights use the same shift as the code under test, because the bits dropped there
  // influence the centre. The peak is far enough inside the image for the window to need no bounds
  // check.
  int64_t w = 0, xw = 0, yw = 0;
  for (int32_t y = mlev.peakY[f] - 2; y <= mlev.peakY[f] + 2; ++y) {
    for (int32_t x = mlev.peakX[f] - 2; x <= mlev.peakX[f] + 2; ++x) {
      if (vexa_mlev_label(&mlev, y * 12 + x, 0) != finger + 1 || img.at(x, y) <= 0) continue;
      const int32_t v = img.at(x, y) >> st.nShifts;
      w += v;
      xw += (int64_t)x * v;
      yw += (int64_t)y * v;
    }
  }
  // The cast cuts the fraction, as the mapping does for positive positions.
  const int32_t c = (int32_t)(((float)xw / (float)w + 40.0f) * 16.0f);
  const int32_t r = (int32_t)(((float)yw / (float)w + 40.0f) * 16.0f);
  // Confirms that the reference needs no edge term: up to 640 the finger correction could apply.
  ASSERT_GT(c, 640);
  ASSERT_GT(r, 640);
  const vexa_touch_elem &e = m.elems[0];
  EXPECT_EQ(e.fineX, c);
  EXPECT_EQ(e.fineY, r);
  EXPECT_EQ(e.x, (e.fineX + 8) >> 4);
  EXPECT_EQ(e.y, (e.fineY + 8) >> 4);
  EXPECT_EQ(e.kind, VEXA_TOUCH_KIND_FINGER);
  // The element's names differ from their sources: area holds the coarse signal sum, size the
  // attributed area and quality the attributed signal.
  EXPECT_EQ(e.area, mlev.sumSignalCoarse[f]);
  EXPECT_EQ(e.signalSum, mlev.sumSignal[f]);
  EXPECT_EQ(e.peak3, mlev.peak3Sum[f]);
  // The peak is reported in counts, so the four Q4 bits are dropped.
  EXPECT_EQ(e.peak, mlev.peakValue[f] >> 4);
  EXPECT_EQ(e.size, mlev.attributedArea[f]);
  EXPECT_EQ(e.quality, mlev.attributedSignal[f]);
  EXPECT_EQ(e.level, 0);
  EXPECT_EQ(e.classIdx, finger);
  EXPECT_EQ(e.levelValue, levels[0]);
  // The centroid pass leaves this field and levelRef at zero.
  EXPECT_EQ(e.major, 0);
  EXPECT_EQ(e.levelRef, 0);

  int32_t count = -1;
  EXPECT_EQ(vexa_centroid_conncomp_process_final(&st, &count), 0);
  EXPECT_EQ(count, 1);
  // Finishing detaches the map, which allows the next pass to start.
  EXPECT_EQ(st.attachedMap, nullptr);
}

TEST_F(Centroids, FinePositionsRoundToTheNearestPixel) {
  memset(cfg.centroid.block.edgeQuadratic, 0, sizeof(cfg.centroid.block.edgeQuadratic));
  memset(cfg.centroid.block.edgeLinear, 0, sizeof(cfg.centroid.block.edgeLinear));
  Image img(12, 9);
  // On row 0 the weighted row is 0, so fineY shows the configured offset alone.
  img.at(5, 0) = 2000;
  label(img);
  // Halves round away from zero: -8 gives -1, where a plain (-8 + 8) >> 4 would give 0. The offset
  // of -24 um is -7.68 in Q4, which is first cut to -7 and so ends on pixel 0.
  const struct {
    float rowOffsetUm;
    int32_t fine, pixel;
  } cases[] = {{-25.0f, -8, -1}, {-21.875f, -7, 0}, {25.0f, 8, 1}, {-24.0f, -7, 0},
               {-28.125f, -9, -1}, {21.875f, 7, 0}};
  for (const auto &c : cases) {
    cfg.geometry.sensorOffsetY = c.rowOffsetUm;
    create();
    Map m;
    ASSERT_EQ(vexa_centroid_conncomp_process_init(&st, &m.map), 0);
    ASSERT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, 0, img.data(), levels, 4),
              0);
    ASSERT_EQ(vexa_centroid_conncomp_process_final(&st, nullptr), 0);
    EXPECT_EQ(m.elems[0].fineY, c.fine) << c.rowOffsetUm;
    EXPECT_EQ(m.elems[0].y, c.pixel) << c.rowOffsetUm;
  }
}

TEST_F(Centroids, PassLifecycleAndRefusals) {
  create();
  Image img(12, 9);
  img.at(3, 3) = 1000;
  // The 21 additions fall on 12 separate nodes, since positions repeat after 12 steps. With the
  // weak node at (3, 3) that makes the 13 classes expected below.
  for (int32_t i = 0; i < 21; ++i) img.at(1 + (i % 6) * 2, 5 + (i / 6) % 2 * 2) += 3000 + i;
  label(img);
  ts_test::LogCapture log;
  Map m, other;
  EXPECT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, 0, img.data(), levels, 4),
            -1);
  EXPECT_EQ(log.count("vexa_centroid_conncomp_process_single_blob: called without initialization"),
            1u);
  EXPECT_EQ(vexa_centroid_conncomp_process_final(&st, nullptr), -1);
  EXPECT_EQ(log.count("vexa_centroid_conncomp_process_final: final called when IDmap is not "
                      "initialized"),
            1u);
  ASSERT_EQ(vexa_centroid_conncomp_process_init(&st, &m.map), 0);
  // A second start while a map is attached is refused before the other map is touched, so its
  // count stays 99.
  EXPECT_EQ(vexa_centroid_conncomp_process_init(&st, &other.map), -1);
  EXPECT_EQ(other.map.nIDs, 99u);

  /* A strong frame maximum shifts a weak blob's weights to nothing. */
  vexa_centroid_conncomp_compute_nshifts(&st, 1000000);
  const int32_t weak = vexa_mlev_label(&mlev, 3 * 12 + 3, 0) - 1;
  EXPECT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, weak, img.data(), levels, 4),
            -1);
  EXPECT_EQ(log.count(ts_test::format("vexa_centroid_conncomp_process_single_blobTouch Warning: "
                                      "totweight for id=%d is 0",
                                      weak)),
            1u);
  EXPECT_EQ(m.map.nIDs, 0u);

  /* The map holds 20 elements; a 21st blob is refused. */
  vexa_centroid_conncomp_compute_nshifts(&st, img.max());
  ASSERT_EQ(mlev.classCount[0], 13);
  // Classes may be processed more than once, so 13 from the first round and 7 from the second fill
  // the map to exactly 20.
  for (int32_t pass = 0; pass < 2; ++pass) {
    for (int32_t c = 0; c < 13 && m.map.nIDs < 20; ++c) {
      ASSERT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, c, img.data(), levels, 4),
                0);
    }
  }
  EXPECT_EQ(m.map.nIDs, 20u);
  EXPECT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, 0, img.data(), levels, 4), -1);
  EXPECT_EQ(vexa_centroid_conncomp_process_single_blob(&st, &mlev, 0, 13, img.data(), levels, 4),
            -1);
  int32_t count = 0;
  EXPECT_EQ(vexa_centroid_conncomp_process_final(&st, &count), 0);
  EXPECT_EQ(count, 20);
  EXPECT_EQ(vexa_centroid_conncomp_process_init(&st, &other.map), 0);
  // A pass without blobs is valid and reports 0.
  EXPECT_EQ(vexa_centroid_conncomp_process_final(&st, &count), 0);
  EXPECT_EQ(count, 0);
}

TEST_F(Centroids, WaterVerdict) {
  Image img(12, 9);
  for (int32_t y = 3; y <= 5; ++y) {
    for (int32_t x = 4; x <= 6; ++x) img.at(x, y) = 8000;  // a 3 x 3 blob, coarse signal 4500 >> 4 = 281
  }
  // Four of these lie in the blob's box widened by 2 lines (columns 2 to 8, rows 1 to 7); (0, 0)
  // lies outside and must not count.
  const int32_t lows[][2] = {{2, 2}, {8, 2}, {2, 6}, {8, 6}, {0, 0}};
  for (const auto &p : lows) img.at(p[0], p[1]) = -16 * 30;
  label(img);
  const vexa_image_size size{12, 9};
  struct Case {
    const char *what;
    // In order: enable, low nodes allowed, margin, size limit, signal limit. Above 40 blobs the
    // signal limit is halved: 561 becomes 280, which the blob's 281 exceeds, while with 40 blobs
    // the full 561 holds.
    vexa_water_blob_params params;
    int32_t count;
    uint8_t skip, verdict;
  } cases[] = {
      {"off", {0, 0, 2, 1, 1000}, 0, 0, 1},
      {"skipped", {1, 0, 2, 1, 1000}, 0, 1, 1},
      {"weak blob amid four low nodes", {1, 3, 2, 1, 1000}, 0, 0, 0},
      {"as many low nodes as allowed", {1, 4, 2, 1, 1000}, 0, 0, 1},
      {"the margin reaches only the blob", {1, 0, 0, 1, 1000}, 0, 0, 1},
      {"strong and large enough", {1, 0, 2, 2, 280}, 0, 0, 1},
      {"too small to count as strong", {1, 0, 2, 3, 280}, 0, 0, 0},
      {"many blobs halve the signal limit", {1, 0, 2, 2, 561}, 41, 0, 1},
      {"few blobs keep it", {1, 0, 2, 2, 561}, 40, 0, 0},
  };
  for (const Case &c : cases) {
    // 9 is neither answer, so the call must write a verdict even when the check is off or skipped.
    uint8_t verdict = 9;
    EXPECT_EQ(vexa_water_process_single_blob(&c.params, 25, &size, &mlev, 0, 0, img.data(),
                                             c.count, c.skip, &verdict),
              0)
        << c.what;
    EXPECT_EQ(verdict, c.verdict) << c.what;
  }
}

}  // namespace
