// The production test's data: what each register set parses to on both panel revisions, the
// coefficients of the shipped images, the limit tables, the group builders and releasers, and
// panel order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "afe_hal_inspect_bu21150.h"
#include "afe_hal_inspect_bu21150_data.h"
#include "inspect_fixture.h"
#include "MMMalloc.h"

namespace inspect_test {
namespace {

using Builder = uint32_t (*)(void);

// Sizes are in bytes, samples in 16-bit values over all frames. Raw data 0 on revision 0: 41 RX x
// 21 TX = 861 samples, x 2 = 1722 bytes, plus the 16-byte header = 1738. Noise has the same frame
// but ten of them, hence 8610 samples.
struct PerRev {
  int num_rx, tx_size, noise_sens_size, self_size, frame_size, samples;
};
// One capture's expected layout, with its builders indexed by revision. num_rx counts the
// reference line where ref_rx is 1, which is why the self capture has one line less than raw data
// 0.
struct ParseRow {
  const char *name;
  int index, ref_rx, num_tx, num_noise_sens, num_self, frame_num;
  PerRev rev[2];
  Builder idata[2], ispec[2];
  afe_hal_idata *record;
  afe_hal_ispec *limits;
};

// Fills the last four members of ParseRow in order: both revisions' capture builders, both limit
// builders, then the two global records they fill. The argument is pasted into the names, so it
// must match them exactly.
#define BUILDERS(t)                                                       \
  {afe_hal_init_idata_##t##_rev_0, afe_hal_init_idata_##t##_rev_1},      \
      {afe_hal_init_ispec_##t##_rev_0, afe_hal_init_ispec_##t##_rev_1}, \
      &g_idata_##t, &g_ispec_##t

// The row order must follow afe_hal_inspect_test, because the uniform limit test turns a row's
// position into that enum. A row inserted elsewhere would be compared with another test's limits.
const ParseRow kParseRows[] = {
    {"raw_data0", 0x09, 1, 21, 0, 0, 1, {{41, 1722, 0, 0, 1738, 861}, {42, 1764, 0, 0, 1780, 882}}, BUILDERS(raw_data0)},
    {"raw_data1", 0x0A, 1, 21, 0, 0, 1, {{41, 1722, 0, 0, 1738, 861}, {42, 1764, 0, 0, 1780, 882}}, BUILDERS(raw_data1)},
    {"raw_data2", 0x0B, 1, 0, 2, 0, 1, {{41, 0, 164, 0, 180, 82}, {42, 0, 168, 0, 184, 84}}, BUILDERS(raw_data2)},
    {"raw_data3", 0x0C, 1, 0, 2, 0, 1, {{41, 0, 164, 0, 180, 82}, {42, 0, 168, 0, 184, 84}}, BUILDERS(raw_data3)},
    {"raw_data_self", 0x0D, 0, 0, 0, 1, 1, {{40, 0, 0, 80, 96, 40}, {41, 0, 0, 82, 98, 41}}, BUILDERS(raw_data_self)},
    {"sensor_speed", 0x0F, 1, 21, 0, 0, 1, {{41, 1722, 0, 0, 1738, 861}, {42, 1764, 0, 0, 1780, 882}},
     BUILDERS(sensor_speed)},
    {"noise", 0x10, 1, 21, 0, 0, 10, {{41, 1722, 0, 0, 1738, 8610}, {42, 1764, 0, 0, 1780, 8820}}, BUILDERS(noise)},
    {"guard_ring", 0x11, 1, 21, 0, 0, 1, {{41, 1722, 0, 0, 1738, 861}, {42, 1764, 0, 0, 1780, 882}},
     BUILDERS(guard_ring)},
    {"sensor_short_mutual1", 0x14, 1, 21, 0, 0, 1, {{22, 924, 0, 0, 940, 462}, {23, 966, 0, 0, 982, 483}},
     BUILDERS(sensor_short_mutual1)},
    {"sensor_short_mutual2", 0x15, 1, 21, 0, 0, 1, {{22, 924, 0, 0, 940, 462}, {23, 966, 0, 0, 982, 483}},
     BUILDERS(sensor_short_mutual2)},
    {"sensor_short_mutual3", 0x16, 1, 21, 0, 0, 1, {{20, 840, 0, 0, 856, 420}, {21, 882, 0, 0, 898, 441}},
     BUILDERS(sensor_short_mutual3)},
    {"sensor_short_mutual4", 0x17, 1, 21, 0, 0, 1, {{21, 882, 0, 0, 898, 441}, {22, 924, 0, 0, 940, 462}},
     BUILDERS(sensor_short_mutual4)},
    {"sensor_short_mutual5", 0x18, 1, 21, 0, 0, 1, {{21, 882, 0, 0, 898, 441}, {22, 924, 0, 0, 940, 462}},
     BUILDERS(sensor_short_mutual5)},
    {"sensor_short_mutual6", 0x19, 1, 21, 0, 0, 1, {{21, 882, 0, 0, 898, 441}, {22, 924, 0, 0, 940, 462}},
     BUILDERS(sensor_short_mutual6)},
};
#undef BUILDERS

using InspectData = InspectRecords;

// Builds each capture and its limits alone, outside the groups, and frees both before the next
// row, so the sets that no group in these tests uses are parsed as well.
TEST_P(InspectData, EveryRegisterSetParsesToItsLayout) {
  for (const ParseRow &r : kParseRows) {
    SCOPED_TRACE(r.name);
    const PerRev &e = r.rev[rev_];
    // the sample buffer is a record's last allocation, the min table a limit record's
    ASSERT_EQ(r.idata[rev_](), 0u);
    // Has to be read before the limit builder runs, as that replaces the last allocation size.
    const uint32_t dataBytes = mm_host_last_malloc_size();
    ASSERT_EQ(r.ispec[rev_](), 0u);
    const uint32_t limitBytes = mm_host_last_malloc_size();
    const afe_hal_reg_info &in = *r.record->info;
    EXPECT_EQ(in.tp_set_index, r.index);
    EXPECT_EQ(in.num_rx, e.num_rx);
    EXPECT_EQ(in.ref_rx, r.ref_rx);
    EXPECT_EQ(in.rx_enb[42], r.ref_rx);
    EXPECT_EQ(in.num_tx, r.num_tx);
    EXPECT_EQ(in.num_noise_sens, r.num_noise_sens);
    EXPECT_EQ(in.num_self, r.num_self);
    EXPECT_EQ(in.num_rows, r.num_tx + r.num_noise_sens + r.num_self);
    EXPECT_EQ(in.tx_size, e.tx_size);
    EXPECT_EQ(in.noise_sens_size, e.noise_sens_size);
    EXPECT_EQ(in.self_size, e.self_size);
    EXPECT_EQ(in.frame_size, e.frame_size);
    EXPECT_EQ(in.unit_frame_size, 16);
    EXPECT_EQ(in.drive_mode, 1);
    EXPECT_EQ(in.unit_check, 0);
    // drive mode 1: TX right after the header, noise-sense after it, self last
    EXPECT_EQ(in.tx_offset, 16);
    // An absent part has size 0, so its offset falls on the next part. Raw data 3 on revision 0
    // has noise-sense at 16 and self at 16 + 0 + 164 = 180, the end of the frame.
    EXPECT_EQ(in.noise_sens_offset, 16 + e.tx_size);
    EXPECT_EQ(in.self_offset, 16 + e.tx_size + e.noise_sens_size);
    EXPECT_EQ(in.tx_row_offset, 0);
    EXPECT_EQ(r.record->frame_num, r.frame_num);
    // every enabled line once, ascending, the reference last
    int enabled = 0;
    for (int i = 0; i < 43; ++i) enabled += in.rx_enb[i];
    EXPECT_EQ(enabled, e.num_rx);
    EXPECT_TRUE(std::is_sorted(in.rx_enb_list, in.rx_enb_list + in.num_rx));
    if (r.ref_rx) {
      EXPECT_EQ(in.rx_enb_list[in.num_rx - 1], 42);
    }
    // the sample buffer holds the frames, the limits one frame's nodes
    ASSERT_NE(r.record->data, nullptr);
    ASSERT_NE(r.limits->max, nullptr);
    EXPECT_EQ(dataBytes, e.samples * sizeof(uint16_t));
    // Limits exist once per node and serve all frames. Noise on revision 0: 17220 bytes of samples
    // (8610 x 2), but 8610 / 10 x 4 = 3444 bytes for a limit table.
    EXPECT_EQ(limitBytes, e.samples / r.frame_num * sizeof(int32_t));
    afe_hal_free_idata(r.record);
    afe_hal_free_ispec(r.limits);
  }
}

// Only the RX enable words differ between the revisions; the guard ring changes the general
// block; every other image shares the base image's general block.
TEST_P(InspectData, ImagesDifferFromTheBaseImageWhereTheyShould) {
  // An image is 208 bytes of general block followed by 480 bytes of the register set.
  uint8_t base[688], image[688];
  afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA0, 0, base);
  // Words are stored low byte first, so byte 661 is the high half of the word at 660.
  auto word = [](const uint8_t *m, int off) { return m[off] | (m[off + 1] << 8); };
  EXPECT_EQ(word(base, 208), 0x0900);
  EXPECT_EQ(word(base, 134), 0x0001);  // sensing starts with the general block
  EXPECT_EQ(word(base, 660), 0x04FF);
  afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA0, 1, image);
  // The word at 660 enables RX 32 and up, one bit a line: 0x04FF is RX 32 to 39 plus the reference
  // 42, and 0x05FF adds bit 8, RX 40. That single bit makes the 41 and 42 lines of the two
  // revisions.
  for (int off = 0; off < 688; off += 2) EXPECT_EQ(word(image, off), off == 660 ? 0x05FF : word(base, off)) << off;

  afe_hal_inspect_build_image(AFE_HAL_TEST_GUARD_RING, static_cast<uint32_t>(rev_), image);
  EXPECT_EQ(word(image, 28), 0x0003);
  for (int t = 0; t < AFE_HAL_TEST_COUNT; ++t) {
    if (t == AFE_HAL_TEST_GUARD_RING) continue;
    afe_hal_inspect_build_image(static_cast<afe_hal_inspect_test>(t), static_cast<uint32_t>(rev_), image);
    // base was built for revision 0, yet serves both: the revisions differ only at 660, beyond the
    // bytes compared here.
    EXPECT_EQ(0, memcmp(image, base, 208)) << t;
  }
  // raw data 1: 24 pulses, a burst gap and the second window
  afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA1, static_cast<uint32_t>(rev_), image);
  EXPECT_EQ(word(image, 212), 0x0E17);
  EXPECT_EQ(word(image, 224), 0x000F);
  EXPECT_EQ(word(image, 226), 0x004E);
  // Entries 0 and 47 of the run starting at 226 are set and entry 48, at byte 322, is 0, which
  // pins where the run ends.
  EXPECT_EQ(word(image, 226 + 2 * 47), 0x004E);
  EXPECT_EQ(word(image, 226 + 2 * 48), 0);
  afe_hal_inspect_build_image(AFE_HAL_TEST_SENSOR_SPEED, static_cast<uint32_t>(rev_), image);
  EXPECT_EQ(word(image, 220), 0x0013);
}

TEST_P(InspectData, CoefficientsOfTheShippedImages) {
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  const afe_hal_reg_info &raw0 = *g_idata_raw_data0.info;
  EXPECT_FLOAT_EQ(raw0.gain, 1.0188329f);
  EXPECT_FLOAT_EQ(raw0.ref_gain, 0.00050941645f);
  const int cols = raw0.num_rx - 1;
  // tx_term 2520 on rows 0 and 20, 840 inside; rx_term 5250; offset 33385.117
  EXPECT_NEAR(raw0.beta[1 * cols + 0], -27295.117f, 0.01f);
  EXPECT_NEAR(raw0.beta[0 * cols + 5], 2520.0f + 5250.0f - 33385.117f, 0.01f);
  EXPECT_NEAR(raw0.beta[20 * cols + cols - 1], 2520.0f + 5250.0f - 33385.117f, 0.01f);
  // The reference terms leave out rx_term and are divided by 2000: (840 - 33385.117) / 2000 =
  // -16.272558. ref_gain is the gain over the same 2000.
  EXPECT_NEAR(raw0.beta_ref[1], -16.272558f, 1e-4f);
  EXPECT_NEAR(raw0.beta_ref[0], (2520.0f - 33385.117f) / 2000.0f, 1e-4f);

  const afe_hal_reg_info &raw1 = *g_idata_raw_data1.info;
  EXPECT_FLOAT_EQ(raw1.gain, 0.74085158f);
  EXPECT_NEAR(raw1.beta[1 * cols + 3], 840.0f + 5250.0f - 24276.225f, 0.01f);

  // noise-sense rows: the offset alone
  const afe_hal_reg_info &raw3 = *g_idata_raw_data3.info;
  // With neither a TX nor an RX term, both rows hold the same value in each column, so the loop
  // needs no row or column.
  for (int i = 0; i < 2 * cols; ++i) ASSERT_NEAR(raw3.beta[i], -24276.225f, 0.01f) << i;
  EXPECT_NEAR(raw3.beta_ref[1], 24276.225f / -2000.0f, 1e-4f);

  // a self capture has no arrays
  ASSERT_EQ(rev_ == 1 ? afe_hal_init_idata_raw_data_self_rev_1() : afe_hal_init_idata_raw_data_self_rev_0(), 0u);
  EXPECT_EQ(g_idata_raw_data_self.info->beta, nullptr);
  EXPECT_EQ(g_idata_raw_data_self.info->beta_ref, nullptr);
}

// ---- limit tables ----

const int kNoMax = 65535, kNoMin = -65534;

// Initialisers are written {max, min}, the reverse of the [min, max] that a failure prints: {100,
// -100} shows as [-100, 100].
struct Limit {
  int max, min;
  bool operator==(const Limit &o) const { return max == o.max && min == o.min; }
};
// GoogleTest finds this through the namespace of Limit and uses it to print both sides of a failed
// comparison.
std::ostream &operator<<(std::ostream &os, const Limit &l) { return os << "[" << l.min << ", " << l.max << "]"; }

// The tables of uniform limits, written from their description: (test, revision, row, column,
// columns) -> limit.
Limit uniform(afe_hal_inspect_test test, int rev, int t, int c, int num_rx) {
  // The last column is the reference. Revision 1 has one more column in front, so its centre nodes
  // are columns 1 and 2 where revision 0 has 0 and 1.
  const bool last = c == num_rx - 1;
  const bool centre = t >= 9 && t <= 11 && (rev == 1 ? (c == 1 || c == 2) : (c == 0 || c == 1));
  // Raw data 0 and sensor speed have per-node tables and must not be passed in: they would fall to
  // the default and get the sensor-short limits.
  switch (test) {
    case AFE_HAL_TEST_RAW_DATA1:
      if (last || (rev == 1 && c == 0)) return {kNoMax, kNoMin};
      return {100, -100};
    case AFE_HAL_TEST_RAW_DATA3:
      return {kNoMax, kNoMin};
    case AFE_HAL_TEST_NOISE:
      if (last || (rev == 1 && c == 0) || centre) return {kNoMax, kNoMin};
      return {100, kNoMin};
    case AFE_HAL_TEST_RAW_DATA2:
    case AFE_HAL_TEST_RAW_DATA_SELF:
    case AFE_HAL_TEST_GUARD_RING:
      return {0, 0};
    default:  // the sensor shorts
      if (rev == 0) return {kNoMax, kNoMin};
      // Rows and columns count within the short capture, whose lines are a subset of the panel's.
      // Row 5, column 5 on revision 1 is inside and gets the maximum of 2000.
      if (t == 0 || t == 20 || c == 0 || c == 1 || last) return {kNoMax, kNoMin};
      return {2000, kNoMin};
  }
}

// The index runs along the rows: row x num_rx + column.
Limit node(const afe_hal_ispec &s, int i) { return {s.max[i], s.min[i]}; }

TEST_P(InspectData, UniformLimitTablesHoldTheirValues) {
  for (const ParseRow &r : kParseRows) {
    // The reference's distance from the start of the array is the row number; a copy in the loop
    // header would break this.
    const afe_hal_inspect_test test = static_cast<afe_hal_inspect_test>(&r - kParseRows);
    if (test == AFE_HAL_TEST_RAW_DATA0 || test == AFE_HAL_TEST_SENSOR_SPEED) continue;
    SCOPED_TRACE(r.name);
    ASSERT_EQ(r.idata[rev_](), 0u);
    ASSERT_EQ(r.ispec[rev_](), 0u);
    const int num_rx = r.record->info->num_rx;
    // One frame's nodes: noise on revision 0 gives 8610 / 10 = 861.
    const int nodes = r.rev[rev_].samples / r.frame_num;
    // Node 225 with 41 columns is row 225 / 41 = 5, column 225 % 41 = 20.
    for (int i = 0; i < nodes; ++i)
      ASSERT_EQ(node(*r.limits, i), uniform(test, rev_, i / num_rx, i % num_rx, num_rx)) << "node " << i;
    afe_hal_free_idata(r.record);
    afe_hal_free_ispec(r.limits);
  }
}

// Per-node tables: the given nodes exactly, the stated ranges exactly, wider edge rows.
TEST_P(InspectData, PerNodeLimitTablesMeetTheirRanges) {
  // Both per-node tables come with this group, so one build serves the whole test.
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  const int num_rx = g_idata_raw_data0.info->num_rx;
  // One column count is used to index both tables below.
  ASSERT_EQ(g_idata_sensor_speed.info->num_rx, num_rx);
  // Nodes left out of the range check: the reference column, revision 1's column 0 and the centre
  // nodes of rows 9 to 11.
  auto unlimited = [&](int t, int c, bool rev0CentreMarked) -> bool {
    (void)rev0CentreMarked;
    if (c == num_rx - 1 || (rev_ == 1 && c == 0)) return true;
    return t >= 9 && t <= 11 && (rev_ == 1 ? (c == 1 || c == 2) : c <= 1);
  };
  // The bounds are the smallest and largest upper limit, then the smallest and largest lower
  // limit, over the limited nodes only. Each must be met exactly, so changing an extreme entry of
  // a table needs a change here.
  struct Table {
    const char *name;
    const afe_hal_ispec *limits;
    int maxLo, maxHi, minLo, minHi;
  };
  const Table tables[] = {
      {"raw data 0", &g_ispec_raw_data0, rev_ ? 1415 : 1822, rev_ ? 2023 : 2664, rev_ ? 749 : 227, rev_ ? 1015 : 762},
      {"sensor speed", &g_ispec_sensor_speed, rev_ ? 69 : 56, rev_ ? 195 : 334, rev_ ? -373 : -655,
       rev_ ? -217 : -274},
  };
  for (const Table &tb : tables) {
    SCOPED_TRACE(tb.name);
    const bool speed = tb.limits == &g_ispec_sensor_speed;
    // The seeds lie far outside any limit, so the first limited node replaces all four.
    int maxLo = 1 << 30, maxHi = -(1 << 30), minLo = 1 << 30, minHi = -(1 << 30);
    for (int t = 0; t < 21; ++t)
      for (int c = 0; c < num_rx; ++c) {
        const Limit l = node(*tb.limits, t * num_rx + c);
        if (unlimited(t, c, speed)) {
          // Once the reference column and revision 1's column 0 are excluded, an unlimited node
          // can only be a centre node.
          const bool centre = c != num_rx - 1 && !(rev_ == 1 && c == 0);
          // Only the middle one of the three centre rows has this ceiling; rows 9 and 11 fall
          // through to the plain no-limit pair.
          if (!speed && rev_ == 1 && t == 10 && centre) {
            EXPECT_EQ(l, (Limit{500, kNoMin})) << t << "," << c;  // must stay low
          } else if (speed && rev_ == 0 && centre) {
            // This table marks its centre with a wider pair than kNoMax and kNoMin. Differences of
            // 16-bit samples stay within -65535 to 65535, so no value can fail it.
            EXPECT_EQ(l, (Limit{65536, -65536})) << t << "," << c;
          } else {
            EXPECT_EQ(l, (Limit{kNoMax, kNoMin})) << t << "," << c;
          }
          // Without this the no-limit values would enter the ranges, and maxHi would come out as
          // 65535 instead of 2664.
          continue;
        }
        maxLo = std::min(maxLo, l.max), maxHi = std::max(maxHi, l.max);
        minLo = std::min(minLo, l.min), minHi = std::max(minHi, l.min);
        if (t != 0 && t != 20) {
          // Row 0 of the same column stands for the edge. A column that gets here is limited in
          // row 0 too, so the comparison never meets a no-limit value. Both limits must be
          // strictly wider there; row 20 is covered by the ranges only.
          const Limit edge = node(*tb.limits, 0 * num_rx + c);
          EXPECT_GT(edge.max, l.max) << t << "," << c;
          EXPECT_LT(edge.min, l.min) << t << "," << c;
        }
      }
    EXPECT_EQ(maxLo, tb.maxLo);
    EXPECT_EQ(maxHi, tb.maxHi);
    EXPECT_EQ(minLo, tb.minLo);
    EXPECT_EQ(minHi, tb.minHi);
  }
  // the telling row of raw data 0: row 1, columns 0 to 9
  const std::vector<Limit> telling =
      rev_ == 0 ? std::vector<Limit>{{2123, 713}, {1976, 351}, {1972, 325}, {1938, 345}, {1969, 335},
                                     {1942, 349}, {1963, 319}, {1976, 325}, {1948, 344}, {1983, 317}}
                : std::vector<Limit>{{kNoMax, kNoMin}, {1872, 979}, {1509, 819}, {1480, 798}, {1472, 790},
                                     {1471, 786}, {1465, 779}, {1463, 781}, {1469, 780}, {1469, 775}};
  // num_rx + c is row 1, column c. Revision 1 starts with its unlimited column 0, so its first
  // real limit is in column 1.
  for (int c = 0; c < 10; ++c) EXPECT_EQ(node(g_ispec_raw_data0, num_rx + c), telling[static_cast<size_t>(c)]) << c;
}

// ---- groups ----

TEST_P(InspectData, GroupsChainTheirImagesAndLogTheRevision) {
  // The group builders log the revision themselves, so the counts below also show how many of them
  // ran.
  const std::string line = rev_ == 1 ? "[ZizozURO] AFE_HAL_PANEL_REV_1" : "[ZizozURO] AFE_HAL_PANEL_REV_0";
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  EXPECT_EQ(log_.count(line), 2u);  // captures, then limits
  EXPECT_EQ(g_idata_raw_data0.prev_reg, nullptr);
  // Each record points at the register image built just before it, and g_prev_reg carries the last
  // one on to the next build. The comparison is of addresses, so it must come before the release.
  EXPECT_EQ(g_idata_raw_data1.prev_reg, g_idata_raw_data0.reg);
  EXPECT_EQ(g_idata_raw_data3.prev_reg, g_idata_raw_data1.reg);
  EXPECT_EQ(g_idata_noise.prev_reg, g_idata_raw_data3.reg);
  EXPECT_EQ(g_idata_sensor_speed.prev_reg, g_idata_noise.reg);
  EXPECT_EQ(g_prev_reg, g_idata_sensor_speed.reg);
  afe_hal_free_inspection_data();
  EXPECT_EQ(g_idata_raw_data0.reg, nullptr);
  EXPECT_EQ(heap_.live_blocks(), 0u);

  // The first sensor-short image has no predecessor: the released group's last image is gone.
  log_.clear();
  // Relies on the release above having cleared g_prev_reg; a kept value would make the first
  // record point into freed memory.
  ASSERT_EQ(afe_hal_init_inspection_data_sensor_short(), 0u);
  // This build logs a single line, and only on revision 0, unlike the two lines of the main group.
  EXPECT_EQ(log_.count("[ZizozURO] AFE_HAL_PANEL_REV_0"), rev_ == 0 ? 1u : 0u);
  EXPECT_EQ(log_.count("[ZizozURO] AFE_HAL_PANEL_REV_1"), 0u);
  EXPECT_EQ(g_idata_sensor_short_mutual1.prev_reg, nullptr);
  EXPECT_EQ(g_idata_sensor_short_mutual6.prev_reg, g_idata_sensor_short_mutual5.reg);
  afe_hal_free_inspection_data_sensor_short();
}

TEST_P(InspectData, AnyOtherRevisionValueBuildsRevisionZero) {
  // Changed before the build because the builders read it then; 2 matches neither known revision.
  param_.panel_rev = 2;
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  EXPECT_EQ(log_.count("[ZizozURO] AFE_HAL_PANEL_REV_0"), 2u);
  EXPECT_EQ(g_idata_raw_data0.info->num_rx, 41);
  EXPECT_EQ(g_idata_raw_data0.info->frame_size, 1738);
  // 40 entries: the 41 lines of revision 0 without the reference.
  EXPECT_TRUE(std::equal(g_panel_rx_rev_0, g_panel_rx_rev_0 + 40, g_idata_raw_data0.info->panel_rx));
}

// Every allocation of a group's build can fail: the build reports 2 and leaves nothing.
TEST_P(InspectData, AFailedAllocationLeavesNothingBehind) {
  for (Builder build : {afe_hal_init_inspection_data, afe_hal_init_inspection_data_sensor_short}) {
    uint32_t n = 1;
    // Fails allocation 1, then 2, and so on. There is no upper bound: the loop ends when n passes
    // the build's last allocation and the build succeeds.
    for (;; ++n) {
      mm_host_fail_alloc_number(n);
      const uint32_t s = build();
      // Disarmed at once, so a number the build did not reach cannot fail an allocation made
      // later.
      mm_host_fail_alloc_number(0);
      if (s == 0) break;
      ASSERT_EQ(s, 2u) << "allocation " << n;
      ASSERT_EQ(heap_.live_blocks(), 0u) << "allocation " << n;
      // A failed build must not leave the chain pointing at an image it has freed, or the next
      // build would link to it.
      ASSERT_EQ(g_prev_reg, nullptr);
    }
    // n ends one above the number of allocations, so at least 20 failures were tried. A failure
    // hook that did nothing would stop at n = 1 and be caught here.
    EXPECT_GT(n, 20u);
    // Both releasers run although only one group was built, so each must accept a group that is
    // empty.
    afe_hal_free_inspection_data();
    afe_hal_free_inspection_data_sensor_short();
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
}

// ---- panel order ----

// A block whose every column holds its own RX line number shows where each line goes.
std::vector<uint16_t> lines_in_panel_order(const afe_hal_idata &d) {
  const afe_hal_reg_info &in = *d.info;
  std::vector<uint16_t> block(static_cast<size_t>(in.num_tx * in.num_rx));
  for (int t = 0; t < in.num_tx; ++t)
    for (int k = 0; k < in.num_rx; ++k) block[static_cast<size_t>(t * in.num_rx + k)] = in.rx_enb_list[k];
  // Reorders the block in place. Only TX rows are handed over; the other two blocks are null.
  conv_panel_rx_order(&in, block.data(), nullptr, nullptr);
  // All rows must be moved alike, so that row 0 can be returned for the whole block.
  for (int t = 1; t < in.num_tx; ++t)
    EXPECT_TRUE(std::equal(block.begin(), block.begin() + in.num_rx, block.begin() + t * in.num_rx)) << t;
  block.resize(in.num_rx);
  return block;
}

TEST_P(InspectData, CapturesArePutInPanelOrder) {
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  const std::vector<uint16_t> cols = lines_in_panel_order(g_idata_raw_data0);
  // cols[0] == 3 reads as: the first panel column shows RX 3.
  EXPECT_EQ(cols[0], 3);
  EXPECT_EQ(cols[1], 2);
  EXPECT_EQ(cols[10], 0);
  EXPECT_EQ(cols[36], 4);
  EXPECT_EQ(cols[39], 38);
  if (rev_ == 1) {
    EXPECT_EQ(cols[40], 40);
  }
  EXPECT_EQ(cols.back(), 42);  // the reference stays last
  afe_hal_free_inspection_data();

  ASSERT_EQ(afe_hal_init_inspection_data_sensor_short(), 0u);
  const afe_hal_reg_info &m1 = *g_idata_sensor_short_mutual1.info;
  // The 21 sensed lines of revision 0 in panel order; with the reference they make the capture's
  // 22 columns. Lines this capture does not sense, such as RX 4, are left out and the rest close
  // up.
  std::vector<int> expect = {3, 2, 1, 7, 6, 5, 10, 11, 9, 12, 0, 13, 14, 15, 16, 17, 8, 18, 20, 19, 23};
  if (rev_ == 1) expect.push_back(24);
  EXPECT_EQ(std::vector<int>(m1.panel_rx, m1.panel_rx + expect.size()), expect);
  // The map holds no reference, but a captured row does, in its last column; so it is added only
  // after the map was compared.
  expect.push_back(42);
  const std::vector<uint16_t> shortCols = lines_in_panel_order(g_idata_sensor_short_mutual1);
  EXPECT_EQ(std::vector<int>(shortCols.begin(), shortCols.end()), expect);
  EXPECT_EQ(get_panel_rx(&m1, 4), AFE_HAL_PANEL_RX_ABSENT);
}

// A line the panel map lacks keeps its column and is named in the log; the others move.
TEST_P(InspectData, ALineMissingFromThePanelMapIsSkipped) {
  uint8_t image[688];
  afe_hal_inspect_build_image(AFE_HAL_TEST_RAW_DATA0, static_cast<uint32_t>(rev_), image);
  // Bit 1 of the high byte is bit 9 of the word at 660: on revision 0 it goes from 0x04FF to
  // 0x06FF and num_rx from 41 to 42.
  image[661] |= 0x02;  // RX 41: in neither map
  afe_hal_idata d = {};
  // Parsed from a local image: the general block, the register set behind it at 208, and one
  // frame. The record belongs to no group, so the test frees it itself.
  ASSERT_EQ(afe_hal_init_idata_member(&d, image, image + 208, 1), 0u);
  const std::vector<uint16_t> cols = lines_in_panel_order(d);
  EXPECT_EQ(log_.count("[ZizozURO] RX 41 is not in the panel map"), 1u);
  EXPECT_EQ(cols[0], 3);
  // Enabled lines come in ascending, so RX 41 sits just before the reference 42: column 40 on
  // revision 0, 41 on revision 1.
  EXPECT_EQ(cols[static_cast<size_t>(d.info->num_rx - 2)], 41);  // where it came in
  EXPECT_EQ(cols.back(), 42);
  afe_hal_free_idata(&d);
}

// ---- normalisation ----

TEST_P(InspectData, NormalisationClampsAndTruncates) {
  // One TX row of one node and the reference; gain 1, so a value is its sample plus beta.
  float beta[1] = {0}, beta_ref[1] = {0};
  // Filled by hand, without a builder. It points at the two one-element arrays above, so each case
  // changes the coefficients by writing to those; nothing is allocated or freed.
  afe_hal_reg_info in = {};
  in.num_tx = 1;
  in.num_rx = 2;
  in.ref_rx = 1;
  in.gain = 1.0f;
  in.beta = beta;
  in.beta_ref = beta_ref;
  // The first three cases have ref_gain and beta_ref at 0 and expect no division: 0 + 1234.9 gives
  // 1234. With a ref_gain the value is divided by the reference term: 100 / (2 x 0.5 + 1) = 50.
  // Where that term is 0, 100 / 0 clamps to 65535, and 0 / 0, which is not a number, must give 0.
  struct Case {
    float beta, ref_gain, beta_ref;
    uint16_t sample, ref;
    uint16_t expect;
  } cases[] = {
      {-3.5f, 0, 0, 0, 7, 0},           // below 0
      {70000.0f, 0, 0, 0, 7, 65535},    // above the range
      {1234.9f, 0, 0, 0, 7, 1234},      // toward zero
      {0, 0.5f, 1.0f, 100, 2, 50},      // reference 2 x 0.5 + 1
      {0, 0.5f, 0.0f, 100, 0, 65535},   // a zero reference: infinity clamps
      {0, 0.5f, 0.0f, 0, 0, 0},         // 0 / 0
  };
  for (const Case &c : cases) {
    beta[0] = c.beta;
    beta_ref[0] = c.beta_ref;
    in.ref_gain = c.ref_gain;
    // A fresh row for each case, because normalize overwrites the sample in place.
    uint16_t row[2] = {c.sample, c.ref};
    normalize(&in, row);
    EXPECT_EQ(row[0], c.expect) << c.beta << " " << c.ref_gain;
    EXPECT_EQ(row[1], c.ref);  // the reference keeps its raw value
  }
}

// ---- diagnostics ----

TEST_P(InspectData, DumpsOfARecordAndAFrame) {
  ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
  afe_hal_inspect_print_reg_info(g_idata_raw_data0.info);
  const std::vector<std::string> lines = log_.texts();
  // Returns the first line with the given head. If none has it the result is empty, which then
  // differs from the expected head.
  auto starts = [&](const std::string &head) {
    for (const std::string &l : lines)
      if (l.compare(0, head.size(), head) == 0) return l;
    return std::string();
  };
  EXPECT_EQ(starts("rx_enb_list =").substr(0, 24), "rx_enb_list = 0 1 2 3 4 ");
  // The list ends with the highest sensed line and the reference: RX 40 exists on revision 1 only.
  EXPECT_EQ(starts("rx_enb_list =").substr(starts("rx_enb_list =").size() - 6), rev_ ? " 40 42" : " 39 42");
  EXPECT_EQ(starts("panel_rx =").substr(0, 19), "panel_rx = 3 2 1 7 ");
  // Row 1 starts with the -27295.117 of an inner node and ends with its reference term, -16.272558
  // printed to three places.
  const std::string row1 = starts("beta[ 1] =");
  EXPECT_EQ(row1.substr(0, 17), "beta[ 1] = -27295");
  EXPECT_EQ(row1.substr(row1.size() - 23), " beta_ref[ 1] = -16.273");

  // raw data 3: the header, then its two noise-sense rows, high byte first
  log_.clear();
  std::vector<uint8_t> frame(AFE_HAL_INSPECT_FRAME_BYTES, 0);
  frame[0] = 0x0C;
  // Noise-sense starts right behind the 16-byte header, as this capture has no TX rows. The low
  // byte comes first, so 0x34, 0x12 prints as 1234.
  frame[16] = 0x34;
  frame[17] = 0x12;
  afe_hal_inspect_print_active_read_data(frame.data(), g_idata_raw_data3.info);
  const std::vector<std::string> dump = log_.texts();
  // Two titles, one header line, two noise-sense rows and the closing line; the absent TX and self
  // parts print nothing.
  ASSERT_EQ(dump.size(), 6u);
  EXPECT_EQ(dump[0], "[header]");
  EXPECT_EQ(dump[1], " 000c 0000 0000 0000 0000 0000 0000 0000");
  EXPECT_EQ(dump[2], "[noise_sens]");
  EXPECT_EQ(dump[3].substr(0, 10), " 1234 0000");
  // A sample takes a space and four hex digits: 41 columns make 205 characters.
  EXPECT_EQ(dump[3].size(), 5u * g_idata_raw_data3.info->num_rx);
  EXPECT_EQ(dump[5], "----");
}

// The values select the builders and expected columns through rev_, so each test runs once per
// panel revision.
INSTANTIATE_TEST_SUITE_P(Revisions, InspectData, ::testing::Values(0, 1), RevName);

}  // namespace
}  // namespace inspect_test
