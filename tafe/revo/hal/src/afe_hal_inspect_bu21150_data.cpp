/* Production-test data: the register sets (one base image and a few changed words per test),
 * the parse of an image into its frame layout and normalisation coefficients, the panel RX
 * maps, the limit tables of both panel revisions, and the builders and releasers of the
 * capture and limit records. */
#include "afe_hal_inspect_bu21150_data.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "MMOSAL.h"
#include "afe_hal_debug.h"
#include "afe_hal_types.h"

namespace {

// The two blocks lie back to back: general takes bytes 0 to 207, dynamic bytes 208 to 687, and 208
// + 480 = 688. Offsets in the tables below count from the start of the whole image, so a dynamic
// word's own block offset is 208 less.
const uint32_t kImageSize = 688;
const uint32_t kGeneralSize = 208;
const uint32_t kDynamicSize = 480;

/* Unlimited node of a limit table. */
const int32_t kNoMax = 65535;
// Both bounds lie outside what a capture can reach, since captured values are stored as uint16_t.
// A node that keeps this pair therefore passes with every reading.
const int32_t kNoMin = -65534;

// Offsets are in bytes and even; put_word stores the value low byte first.
struct Word {
  uint16_t offset; /* image byte offset */
  uint16_t value;
};

/* ---- the base image (raw data 0, revision 0): every non-zero word ---- */
const Word kBaseWords[] = {
    /* general block */
    {0, 0x0003}, {4, 0x0001}, {6, 0x0001}, {10, 0x0001}, {16, 0x0019}, {26, 0x0003}, {28, 0x000B},
    {34, 0xFFFF}, {36, 0x0600}, {38, 0x0023}, {124, 0x000F}, {126, 0x0781}, {128, 0x0001}, {132, 0x0014},
    {134, 0x0001}, {154, 0x2519}, {156, 0x3F28}, {158, 0x2107}, {160, 0x1D24}, {162, 0x170F}, {164, 0x1A10},
    {166, 0x0C11}, {168, 0x1917}, {170, 0x130F}, {172, 0x0916}, {174, 0x0C0B}, {176, 0x150F}, {178, 0x0810},
    {180, 0x0808}, {184, 0x0804}, {188, 0x0211}, {190, 0x0500}, {192, 0x0013}, {196, 0x001E}, {198, 0x0005},
    {200, 0x0019}, {204, 0x0107}, {206, 0x0001},
    /* dynamic block (the window, the RX and row terms follow below) */
    {208, 0x0900}, {210, 0x0100}, {212, 0x0E0E}, {220, 0x001F}, {222, 0x0001}, {526, 0x040C}, {546, 0x040C},
    {654, 0x0005}, {656, 0x0044}, {658, 0x0014}, {660, 0x04FF}, {662, 0xFFFF}, {664, 0xFFFF}, {666, 0x0001},
    {668, 0x0015}, {684, 0x0038}, {686, 0x0029}};

// A stretch of equal words, filled in steps of two bytes, so first and last must both be even.
struct WordRun {
  uint16_t first, last; /* image byte offsets, both included */
  uint16_t value;
};
// Seen as bytes, 482 to 523 hold one RX term per line and 526 onward one term per row. The gaps at
// 526 and 546 are left for kBaseWords, which gives rows 0 and 20 the low byte 0x0C instead of
// 0x04. Word 524, the reference term, is in neither table and stays 0.
const WordRun kBaseRuns[] = {{482, 522, 0x2323}, {528, 544, 0x0404}, {548, 652, 0x0404}};

/* Demodulator windows (words from image byte 226; the rest of 226 to 480 is 0). */
const uint32_t kWindowFirst = 226;
// The last word starts at byte 480, so the range holds (480 - 226) / 2 + 1 = 128 words. The gain
// calculation sums all of them, so a stray word anywhere in the range changes every coefficient.
const uint32_t kWindowLast = 480;
// 30 words, bytes 226 to 285. Their sum is 19434, which is the divisor of the gain for every test
// that keeps this window.
const uint16_t kBaseWindow[] = {0x00C2, 0x00F6, 0x0131, 0x0172, 0x01B9, 0x0204, 0x0251, 0x029F, 0x02EA, 0x0331,
                                0x0370, 0x03A6, 0x03D1, 0x03EE, 0x03FD, 0x03FD, 0x03EE, 0x03D1, 0x03A6, 0x0370,
                                0x0331, 0x02EA, 0x029F, 0x0251, 0x0204, 0x01B9, 0x0172, 0x0131, 0x00F6, 0x00C2};
// 48 words, bytes 226 to 321, used by the tests with secondWindow set.
const uint16_t kSecondWindow[] = {0x004E, 0x0063, 0x007B, 0x0098, 0x00B9, 0x00DE, 0x0108, 0x0135, 0x0166, 0x019A,
                                  0x01D1, 0x020A, 0x0244, 0x027F, 0x02B9, 0x02F1, 0x0326, 0x0358, 0x0385, 0x03AC,
                                  0x03CC, 0x03E5, 0x03F5, 0x03FE, 0x03FE, 0x03F5, 0x03E5, 0x03CC, 0x03AC, 0x0385,
                                  0x0358, 0x0326, 0x02F1, 0x02B9, 0x027F, 0x0244, 0x020A, 0x01D1, 0x019A, 0x0166,
                                  0x0135, 0x0108, 0x00DE, 0x00B9, 0x0098, 0x007B, 0x0063, 0x004E};

/* ---- what each test changes ---- */
const uint16_t kRxEnable[] = {660, 662, 664}; /* lines 32-42, 16-31, 0-15 */
// The base value 0x000B becomes 0x0003 for the guard ring test, which clears bit 3.
const uint16_t kGuardRingWord = 28;           /* general block */

// The high byte of word 208 differs in every test and is read back as tp_set_index: 0x0A01 gives
// 10, while the base image's 0x0900 gives 9.
const Word kRawData1[] = {{208, 0x0A01}, {212, 0x0E17}, {224, 0x000F}};
// Word 668 at 0 removes the 21 TX rows of the base image and word 674 adds two noise-sense rows,
// so the capture has 2 rows instead of 21.
const Word kRawData2[] = {{208, 0x0B02}, {668, 0x0000}, {674, 0x0002}};
const Word kRawData3[] = {{208, 0x0C03}, {212, 0x0E17}, {224, 0x000F}, {668, 0x0000}, {674, 0x0002}};
// No TX rows and a single self row, from word 676.
const Word kRawDataSelf[] = {{208, 0x0D00}, {668, 0x0000}, {676, 0x0001}};
const Word kSensorSpeed[] = {{208, 0x0F00}, {220, 0x0013}}; /* integration time 19 ticks */
const Word kNoise[] = {{208, 0x1000}};
const Word kGuardRing[] = {{208, 0x1100}};
const Word kShort1[] = {{208, 0x1400}};
const Word kShort2[] = {{208, 0x1500}};
const Word kShort3[] = {{208, 0x1600}};
const Word kShort4[] = {{208, 0x1700}};
const Word kShort5[] = {{208, 0x1800}};
const Word kShort6[] = {{208, 0x1900}};

/* How a test's limits are made. */
enum LimitKind {
  kLimitsZero,          /* every node must read 0 */
  kLimitsNone,          /* every node unlimited */
  kLimitsRawData0,      /* per node */
  kLimitsDifference,    /* raw data 1: +-100 */
  kLimitsNoise,         /* peak-to-peak up to 100 */
  kLimitsSensorSpeed,   /* per node */
  kLimitsSensorShort    /* revision 1: up to 2000; revision 0 unlimited */
};

// One row per test ties its global records to the differences from the base image and to the kind
// of its limits. The builders reach everything about a test through this row.
struct TestSet {
  afe_hal_idata *idata;
  afe_hal_ispec *ispec;
  const Word *changes;
  uint32_t changeCount;
  // Replaces the base demodulator window by kSecondWindow.
  bool secondWindow;
  bool guardRing;
  uint16_t rxEnable[2][3]; /* per revision: words 660, 662, 664 */
  // Frames the data buffer must hold; only the noise test takes more than one, since it judges
  // peak-to-peak values.
  uint16_t frameNum;
  LimitKind limits;
};

// Expands to two initialisers, changes and changeCount, so the count follows the table when words
// are added.
#define CHANGES(a) a, sizeof(a) / sizeof(a[0])
#define FULL_PANEL {{0x04FF, 0xFFFF, 0xFFFF}, {0x05FF, 0xFFFF, 0xFFFF}}

const TestSet kTests[AFE_HAL_TEST_COUNT] = {
    {&g_idata_raw_data0, &g_ispec_raw_data0, nullptr, 0, false, false, FULL_PANEL, 1, kLimitsRawData0},
    {&g_idata_raw_data1, &g_ispec_raw_data1, CHANGES(kRawData1), true, false, FULL_PANEL, 1, kLimitsDifference},
    {&g_idata_raw_data2, &g_ispec_raw_data2, CHANGES(kRawData2), false, false, FULL_PANEL, 1, kLimitsZero},
    {&g_idata_raw_data3, &g_ispec_raw_data3, CHANGES(kRawData3), true, false, FULL_PANEL, 1, kLimitsNone},
    {&g_idata_raw_data_self, &g_ispec_raw_data_self, CHANGES(kRawDataSelf), false, false,
     {{0x00FF, 0xFFFF, 0xFFFF}, {0x01FF, 0xFFFF, 0xFFFF}}, 1, kLimitsZero},
    {&g_idata_sensor_speed, &g_ispec_sensor_speed, CHANGES(kSensorSpeed), false, false, FULL_PANEL, 1,
     kLimitsSensorSpeed},
    {&g_idata_noise, &g_ispec_noise, CHANGES(kNoise), false, false, FULL_PANEL, 10, kLimitsNoise},
    {&g_idata_guard_ring, &g_ispec_guard_ring, CHANGES(kGuardRing), false, true, FULL_PANEL, 1, kLimitsZero},
    {&g_idata_sensor_short_mutual1, &g_ispec_sensor_short_mutual1, CHANGES(kShort1), false, false,
     {{0x0400, 0x009F, 0xFFEF}, {0x0400, 0x019F, 0xFFEF}}, 1, kLimitsSensorShort},
    {&g_idata_sensor_short_mutual2, &g_ispec_sensor_short_mutual2, CHANGES(kShort2), false, false,
     {{0x041F, 0xFF60, 0x00DE}, {0x043F, 0xFE60, 0x00FE}}, 1, kLimitsSensorShort},
    {&g_idata_sensor_short_mutual3, &g_ispec_sensor_short_mutual3, CHANGES(kShort3), false, false,
     {{0x04E0, 0x3F60, 0x7E21}, {0x05C0, 0xBE60, 0xFE09}}, 1, kLimitsSensorShort},
    {&g_idata_sensor_short_mutual4, &g_ispec_sensor_short_mutual4, CHANGES(kShort4), false, false,
     {{0x04E3, 0xC563, 0x8F28}, {0x05C7, 0x4667, 0x1F0C}}, 1, kLimitsSensorShort},
    {&g_idata_sensor_short_mutual5, &g_ispec_sensor_short_mutual5, CHANGES(kShort5), false, false,
     {{0x04AC, 0xE355, 0x9427}, {0x04D9, 0x707B, 0x2C8B}}, 1, kLimitsSensorShort},
    {&g_idata_sensor_short_mutual6, &g_ispec_sensor_short_mutual6, CHANGES(kShort6), false, false,
     {{0x0475, 0x932E, 0xB8A4}, {0x058A, 0x6CD1, 0x475B}}, 1, kLimitsSensorShort},
};
#undef FULL_PANEL
#undef CHANGES

// The order matters: each image built is linked to the one built before it through prev_reg. Raw
// data 2, the self test and the guard ring test are in neither group, so the group builders and
// releasers do not touch them.
const afe_hal_inspect_test kFirstGroup[] = {AFE_HAL_TEST_RAW_DATA0, AFE_HAL_TEST_RAW_DATA1, AFE_HAL_TEST_RAW_DATA3,
                                            AFE_HAL_TEST_NOISE, AFE_HAL_TEST_SENSOR_SPEED};
const afe_hal_inspect_test kShortGroup[] = {AFE_HAL_TEST_SENSOR_SHORT_MUTUAL1, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL2,
                                            AFE_HAL_TEST_SENSOR_SHORT_MUTUAL3, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL4,
                                            AFE_HAL_TEST_SENSOR_SHORT_MUTUAL5, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL6};

/* ---- limit tables ----
 * Raw data 0 and sensor speed have per-node limits of which only ranges, unlimited nodes and
 * a telling row of raw data 0 are known. They are derived by one rule: rows 0 and 20 (the
 * panel's edges) take the wide end of the range; the inner rows repeat the telling row where
 * it is known (columns 0 to 9 of row 1) and take the tight end of the range elsewhere. So every
 * stated range is met exactly, and a node never gets a wider allowance than its kind shows. */
struct Range {
  // Wide limits allow the larger spread, a higher maximum and a lower minimum.
  int32_t wideMax, wideMin;   /* rows 0 and 20 */
  int32_t tightMax, tightMin; /* inner rows where nothing else is known */
};
// Index 0 is panel revision 0, index 1 is revision 1.
const Range kRawData0Range[2] = {{2664, 227, 1822, 762}, {2023, 749, 1415, 1015}};
const Range kSensorSpeedRange[2] = {{334, -655, 56, -274}, {195, -373, 69, -217}};
const uint32_t kTellingColumns = 10;
// Indexed by revision and then by column, so both rows start at column 0. Column 0 of revision 1
// has no limit, hence its unlimited entry.
const int32_t kTellingMax[2][kTellingColumns] = {{2123, 1976, 1972, 1938, 1969, 1942, 1963, 1976, 1948, 1983},
                                                 {kNoMax, 1872, 1509, 1480, 1472, 1471, 1465, 1463, 1469, 1469}};
const int32_t kTellingMin[2][kTellingColumns] = {{713, 351, 325, 345, 335, 349, 319, 325, 344, 317},
                                                 {kNoMin, 979, 819, 798, 790, 786, 779, 781, 780, 775}};
// The base image has 21 TX rows, numbered 0 to 20. Changing word 668 moves the last edge row, and
// this constant has to follow.
const uint32_t kFirstRow = 0, kLastRow = 20;

bool edge_row(uint32_t t) { return t == kFirstRow || t == kLastRow; }
bool centre_rows(uint32_t t) { return t >= 9 && t <= 11; }

/* The columns every table of the first four kinds leaves without a limit. */
bool open_column(uint32_t rev, uint32_t c, uint32_t num_rx) {
  // The last column belongs to the last enabled line, which the coefficient code treats as the
  // reference. Revision 1 also leaves column 0 open.
  return c + 1 == num_rx || (rev == AFE_HAL_PANEL_REV_1 && c == 0);
}
/* The two columns beside the centre rows' unusable nodes: 0 and 1, or 1 and 2 on revision 1. */
bool centre_columns(uint32_t rev, uint32_t c) { return rev == AFE_HAL_PANEL_REV_1 ? (c == 1 || c == 2) : c <= 1; }

// Starts from an unlimited node and lets each kind tighten it, so a plain return means no limit.
// Example for raw data 0 on revision 0: row 5, column 3 gets 345 to 1938 from the telling row,
// column 20 gets 762 to 1822, and row 0, column 3 gets 227 to 2664. The order of the checks
// matters, because open columns and centre nodes must win over the row rules.
void node_limits(LimitKind kind, uint32_t rev, uint32_t t, uint32_t c, uint32_t num_rx, int32_t *max, int32_t *min) {
  *max = kNoMax;
  *min = kNoMin;
  const bool rev1 = rev == AFE_HAL_PANEL_REV_1;
  switch (kind) {
    case kLimitsZero:
      *max = *min = 0;
      return;
    case kLimitsNone:
      return;
    case kLimitsDifference:
      if (!open_column(rev, c, num_rx)) *max = 100, *min = -100;
      return;
    case kLimitsNoise:
      // Only the maximum is set; a peak-to-peak value has no useful lower bound.
      if (!open_column(rev, c, num_rx) && !(centre_rows(t) && centre_columns(rev, c))) *max = 100;
      return;
    case kLimitsSensorShort:
      // Limits apply to revision 1 in rows 1 to 19, from column 2 up to the last but one. Columns
      // here count the lines enabled by this test, not the lines of the full panel.
      if (rev1 && !edge_row(t) && c > 1 && c + 1 != num_rx) *max = 2000;
      return;
    case kLimitsRawData0: {
      if (open_column(rev, c, num_rx)) return;
      // Must come before the telling row, whose columns 0 to 9 would otherwise put ordinary limits
      // on these nodes in rows 9 to 11.
      if (centre_rows(t) && centre_columns(rev, c)) {
        /* revision 1 row 10: the nodes must stay low */
        if (rev1 && t == 10) *max = 500;
        return;
      }
      const Range &r = kRawData0Range[rev1 ? 1 : 0];
      if (edge_row(t)) {
        *max = r.wideMax, *min = r.wideMin;
      } else if (c < kTellingColumns) {
        *max = kTellingMax[rev1 ? 1 : 0][c], *min = kTellingMin[rev1 ? 1 : 0][c];
      } else {
        *max = r.tightMax, *min = r.tightMin;
      }
      return;
    }
    case kLimitsSensorSpeed: {
      if (open_column(rev, c, num_rx)) return;
      // The same centre nodes as for raw data 0, but with no special case for row 10; on revision
      // 1 they stay unlimited.
      if (centre_rows(t) && centre_columns(rev, c)) {
        /* revision 0 marks these nodes with a bound of its own */
        if (!rev1) *max = 65536, *min = -65536;
        return;
      }
      const Range &r = kSensorSpeedRange[rev1 ? 1 : 0];
      if (edge_row(t))
        *max = r.wideMax, *min = r.wideMin;
      else
        *max = r.tightMax, *min = r.tightMin;
      return;
    }
  }
}

// Anything but an explicit revision 1 counts as revision 0, also when g_param is not set yet.
uint32_t revision() {
  return g_param && g_param->panel_rev == AFE_HAL_PANEL_REV_1 ? AFE_HAL_PANEL_REV_1 : AFE_HAL_PANEL_REV_0;
}

void log_revision(uint32_t rev) {
  if (rev == AFE_HAL_PANEL_REV_1)
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] AFE_HAL_PANEL_REV_1");
  else
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] AFE_HAL_PANEL_REV_0");
}

// Joins two bytes, low byte first, whatever the byte order or alignment rules of the processor:
// 0x19 followed by 0x25 gives 0x2519.
uint16_t word_at(const uint8_t *reg, uint32_t offset) {
  return static_cast<uint16_t>(reg[offset] | (reg[offset + 1] << 8));
}
// The inverse of word_at; both must keep the same byte order.
void put_word(uint8_t *reg, uint32_t offset, uint16_t value) {
  reg[offset] = static_cast<uint8_t>(value);
  reg[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void release(void *block) {
  if (block) MM_FREE(block);
}

// Builds the image on the stack and hands its two blocks to the record builder, which copies them.
// The old record is released first, because afe_hal_init_idata_member zeroes the record and would
// lose its buffers.
uint32_t build_idata(afe_hal_inspect_test test, uint32_t rev) {
  uint8_t image[kImageSize];
  afe_hal_inspect_build_image(test, rev, image);
  afe_hal_free_idata(kTests[test].idata);
  return afe_hal_init_idata_member(kTests[test].idata, image, image + kGeneralSize, kTests[test].frameNum);
}

/* Temporary tables of one limit record: the builders are not re-entrant. */
int32_t g_max_table[AFE_HAL_INSPECT_LIMIT_NODES];
// Both tables are filled completely for each record and then copied into it, so nothing has to
// survive between two calls.
int32_t g_min_table[AFE_HAL_INSPECT_LIMIT_NODES];

// Needs the idata record of the same test to be built first: num_rx comes from its parsed image
// and turns a flat node index into row and column. Without it num_rx is 0 and the result is an
// empty limit record, reported as success.
uint32_t build_ispec(afe_hal_inspect_test test, uint32_t rev) {
  const afe_hal_idata *idata = kTests[test].idata;
  const uint32_t num_rx = idata->info ? idata->info->num_rx : 0;
  afe_hal_inspect_build_limits(test, rev, num_rx, g_max_table, g_min_table);
  afe_hal_free_ispec(kTests[test].ispec);
  return afe_hal_init_ispec_member(idata, kTests[test].ispec, g_max_table, g_min_table);
}

// Stops at the first failure and returns its status. Records built before it stay allocated, so
// the caller must release the group.
template <size_t N>
uint32_t build_group(const afe_hal_inspect_test (&tests)[N], uint32_t (*build)(afe_hal_inspect_test, uint32_t),
                     uint32_t rev) {
  for (afe_hal_inspect_test t : tests) {
    uint32_t s = build(t, rev);
    if (s != AFE_HAL_SUCCESS) return s;
  }
  return AFE_HAL_SUCCESS;
}

// Also works after a partly built group, since a record that was not built is all zero and has
// nothing to release.
template <size_t N>
void free_group_idata(const afe_hal_inspect_test (&tests)[N]) {
  for (afe_hal_inspect_test t : tests) afe_hal_free_idata(kTests[t].idata);
}
template <size_t N>
void free_group_ispec(const afe_hal_inspect_test (&tests)[N]) {
  for (afe_hal_inspect_test t : tests) afe_hal_free_ispec(kTests[t].ispec);
}

/* Block order by word 666: the blocks in frame order. */
enum Block { kTx, kNoiseSense, kSelf };
// Values 6 and 7 repeat the order of value 0, so each index of three bits has an entry. The base
// image has 1: TX, noise-sense, self.
const Block kBlockOrder[8][3] = {
    {kTx, kSelf, kNoiseSense}, {kTx, kNoiseSense, kSelf}, {kSelf, kNoiseSense, kTx}, {kSelf, kTx, kNoiseSense},
    {kNoiseSense, kTx, kSelf}, {kNoiseSense, kSelf, kTx}, {kTx, kSelf, kNoiseSense}, {kTx, kSelf, kNoiseSense}};

// The length is not stored; the list ends at the first unset entry or at the end of the array.
uint32_t panel_count(const afe_hal_reg_info *info) {
  uint32_t n = 0;
  while (n < AFE_HAL_INSPECT_RX_LINES && info->panel_rx[n] != AFE_HAL_PANEL_RX_UNSET) ++n;
  return n;
}

}  // namespace

extern "C" {

// Static storage starts as zero, which is the state the releasers accept, so a record may be
// released before it was ever built.
afe_hal_idata g_idata_raw_data0, g_idata_raw_data1, g_idata_raw_data2, g_idata_raw_data3, g_idata_raw_data_self,
    g_idata_sensor_speed, g_idata_noise, g_idata_guard_ring;
afe_hal_idata g_idata_sensor_short_mutual1, g_idata_sensor_short_mutual2, g_idata_sensor_short_mutual3,
    g_idata_sensor_short_mutual4, g_idata_sensor_short_mutual5, g_idata_sensor_short_mutual6;
afe_hal_ispec g_ispec_raw_data0, g_ispec_raw_data1, g_ispec_raw_data2, g_ispec_raw_data3, g_ispec_raw_data_self,
    g_ispec_sensor_speed, g_ispec_noise, g_ispec_guard_ring;
afe_hal_ispec g_ispec_sensor_short_mutual1, g_ispec_sensor_short_mutual2, g_ispec_sensor_short_mutual3,
    g_ispec_sensor_short_mutual4, g_ispec_sensor_short_mutual5, g_ispec_sensor_short_mutual6;

const uint8_t g_panel_rx_rev_0[AFE_HAL_PANEL_RX_REV_0_COUNT] = {3,  2,  1,  7,  6,  5,  10, 11, 9,  12,
                                                                0,  13, 14, 15, 16, 17, 8,  18, 20, 19,
                                                                23, 24, 22, 21, 26, 25, 29, 28, 27, 31,
                                                                30, 32, 33, 34, 35, 36, 4,  37, 39, 38};
const uint8_t g_panel_rx_rev_1[AFE_HAL_PANEL_RX_REV_1_COUNT] = {3,  2,  1,  7,  6,  5,  10, 11, 9,  12, 0,
                                                                13, 14, 15, 16, 17, 8,  18, 20, 19, 23, 24,
                                                                22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33,
                                                                34, 35, 36, 4,  37, 39, 38, 40};
// Points into the idata record built last and owns nothing. It is cleared when that record is
// released and at the start of each group.
uint8_t *g_prev_reg = nullptr;

/* ---------------------------------------------------------------- images and limits */

void afe_hal_inspect_build_image(afe_hal_inspect_test test, uint32_t panel_rev, uint8_t *image) {
  // image must have room for all 688 bytes. Later writes win over earlier ones, so the order is
  // base, window, the test's own words, RX enables. Clearing first matters because the tables list
  // only non-zero base words.
  memset(image, 0, kImageSize);
  for (const Word &w : kBaseWords) put_word(image, w.offset, w.value);
  for (const WordRun &r : kBaseRuns)
    for (uint32_t o = r.first; o <= r.last; o += 2) put_word(image, o, r.value);
  // Writes bytes 226 to 285; the rest of the window range stays 0 from the memset.
  for (uint32_t i = 0; i < sizeof kBaseWindow / sizeof kBaseWindow[0]; ++i)
    put_word(image, kWindowFirst + 2 * i, kBaseWindow[i]);
  // An unknown test gets the plain base image with the RX lines of revision 0.
  if (test >= AFE_HAL_TEST_COUNT) return;

  const TestSet &set = kTests[test];
  if (set.secondWindow) {
    // Clears the whole range before writing, so no word of the base window can remain whatever the
    // length of the new table.
    for (uint32_t o = kWindowFirst; o <= kWindowLast; o += 2) put_word(image, o, 0);
    for (uint32_t i = 0; i < sizeof kSecondWindow / sizeof kSecondWindow[0]; ++i)
      put_word(image, kWindowFirst + 2 * i, kSecondWindow[i]);
  }
  if (set.guardRing) put_word(image, kGuardRingWord, 0x0003);
  for (uint32_t i = 0; i < set.changeCount; ++i) put_word(image, set.changes[i].offset, set.changes[i].value);
  const uint32_t rev = panel_rev == AFE_HAL_PANEL_REV_1 ? 1 : 0;
  // Written for every test, since the base image holds the full panel of revision 0 and revision 1
  // always differs from it.
  for (uint32_t i = 0; i < 3; ++i) put_word(image, kRxEnable[i], set.rxEnable[rev][i]);
}

// Fills all AFE_HAL_INSPECT_LIMIT_NODES entries of both tables, also those past the rows of the
// test. The caller's arrays must be that large. An unknown test gets limits of 0.
void afe_hal_inspect_build_limits(afe_hal_inspect_test test, uint32_t panel_rev, uint32_t num_rx, int32_t *max,
                                  int32_t *min) {
  const uint32_t rev = panel_rev == AFE_HAL_PANEL_REV_1 ? AFE_HAL_PANEL_REV_1 : AFE_HAL_PANEL_REV_0;
  const LimitKind kind = test < AFE_HAL_TEST_COUNT ? kTests[test].limits : kLimitsZero;
  for (uint32_t i = 0; i < AFE_HAL_INSPECT_LIMIT_NODES; ++i) {
    // Nodes are stored row by row. With 41 lines, index 45 is row 1, column 4, which for raw data
    // 0 on revision 0 gives 335 to 1969. With num_rx 0 every node counts as row 0, which avoids a
    // division by zero.
    const uint32_t t = num_rx ? i / num_rx : 0, c = num_rx ? i % num_rx : i;
    node_limits(kind, rev, t, c, num_rx, &max[i], &min[i]);
  }
}

/* ---------------------------------------------------------------- parsing */

uint32_t afe_hal_parse_reg(const uint8_t *reg, afe_hal_reg_info *info) {
  // Overwrites info without releasing anything, so info must not own beta buffers from an earlier
  // parse.
  memset(info, 0, sizeof *info);
  memset(info->panel_rx, AFE_HAL_PANEL_RX_UNSET, sizeof info->panel_rx);
  // Byte 209 is the high byte of word 208.
  info->tp_set_index = reg[209] & 0x3F;
  info->unit_check = word_at(reg, 210) & 1;
  const uint16_t driveWord = word_at(reg, 666);
  // Keeps three bits only, so drive_mode is a valid index into kBlockOrder even when the whole
  // word is refused below.
  info->drive_mode = driveWord & 7;

  for (uint32_t i = 0; i < AFE_HAL_INSPECT_RX_LINES; ++i) {
    const uint16_t w = word_at(reg, i <= 15 ? 664 : (i <= 31 ? 662 : 660));
    info->rx_enb[i] = (w >> (i % 16)) & 1;
    // num_rx serves as the write position and ends as the count. The list is ascending, so its
    // last entry is the highest enabled line.
    if (info->rx_enb[i]) info->rx_enb_list[info->num_rx++] = static_cast<uint8_t>(i);
  }
  info->ref_rx = info->rx_enb[AFE_HAL_INSPECT_REF_RX];
  // Self rows leave out the reference line when it is enabled, so they are one column narrower
  // than TX and noise-sense rows.
  const uint32_t selfColumns = info->num_rx - info->ref_rx;

  info->num_tx = word_at(reg, 668) & 0x7F;
  info->num_noise_sens = word_at(reg, 674) & 15;
  info->num_self = word_at(reg, 676) & 15;
  info->unit_rows = word_at(reg, 672) & 15;

  // Two bytes per value. The base image on revision 0 gives 2 * 21 * 41 = 1722 bytes, on revision
  // 1 2 * 21 * 42 = 1764.
  info->tx_size = static_cast<uint16_t>(2u * info->num_tx * info->num_rx);
  info->noise_sens_size = static_cast<uint16_t>(2u * info->num_noise_sens * info->num_rx);
  info->self_size = static_cast<uint16_t>(2u * info->num_self * selfColumns);
  info->unit_self_size = static_cast<uint16_t>(2u * info->unit_rows * selfColumns);
  info->num_rows = static_cast<uint8_t>(info->num_tx + info->num_noise_sens + info->num_self);
  info->frame_size =
      static_cast<uint16_t>(AFE_HAL_INSPECT_FRAME_HEADER + info->tx_size + info->noise_sens_size + info->self_size);
  info->unit_frame_size = static_cast<uint16_t>(AFE_HAL_INSPECT_FRAME_HEADER + info->unit_self_size);

  /* The block order comes from the whole word: a value beyond 7 leaves the capture unusable. */
  if (driveWord > 7) return AFE_HAL_ERR_INVALID_PARAM;
  // After the early return above, sizes and line lists are filled in, but all block offsets are 0,
  // the beta pointers are null and panel_rx is unset. Otherwise the loop walks the blocks in frame
  // order, at counting bytes and rowsBefore counting rows. With order 1 and 21 TX rows of 41
  // lines, TX starts right after the header and the noise-sense block 1722 bytes later.
  uint32_t at = AFE_HAL_INSPECT_FRAME_HEADER, rowsBefore = 0;
  for (Block b : kBlockOrder[driveWord]) {
    switch (b) {
      case kTx:
        info->tx_offset = static_cast<uint16_t>(at);
        // Row terms in the image are stored in frame order, so the coefficient code needs the
        // number of rows ahead of the TX block to find the right ones.
        info->tx_row_offset = static_cast<uint16_t>(rowsBefore);
        at += info->tx_size;
        rowsBefore += info->num_tx;
        break;
      case kNoiseSense:
        info->noise_sens_offset = static_cast<uint16_t>(at);
        at += info->noise_sens_size;
        rowsBefore += info->num_noise_sens;
        break;
      case kSelf:
        info->self_offset = static_cast<uint16_t>(at);
        at += info->self_size;
        rowsBefore += info->num_self;
        break;
    }
  }
  info->unit_self_offset = AFE_HAL_INSPECT_FRAME_HEADER;

  // The status is kept until the end, so the panel map is filled even when the coefficients could
  // not be allocated.
  const uint32_t s = afe_hal_get_alpha_beta(reg, info);
  afe_hal_get_panel_rx(info);
  return s;
}

// Derives gain and offsets from the window sum and a few scaling words, then allocates beta as
// rows by num_rx - 1 and beta_ref with one entry per row. The caller owns both; afe_hal_free_idata
// releases them. Line list, row counts and tx_row_offset must already be parsed.
uint32_t afe_hal_get_alpha_beta(const uint8_t *reg, afe_hal_reg_info *info) {
  const uint32_t num_rx = info->num_rx;
  // One term per enabled line, from the low six bits of byte 482 + line. The base image has 0x23 =
  // 35 for each, so a term is 35 * 50 * 3 = 5250.
  float rx_term[AFE_HAL_INSPECT_RX_LINES] = {};
  /* The last enabled line is the reference and has no term. */
  for (uint32_t k = 0; k + 1 < num_rx; ++k)
    rx_term[k] = static_cast<float>(reg[482 + info->rx_enb_list[k]] & 63) * 50.0f * 3.0f;
  const float ref_term = static_cast<float>(150.0 * word_at(reg, 524));

  // The range end is included: all 128 window words are added.
  uint32_t S = 0;
  for (uint32_t o = kWindowFirst; o <= kWindowLast; o += 2) S += word_at(reg, o);
  const uint16_t w686 = word_at(reg, 686);
  const float numerator = static_cast<float>(4400 * ((word_at(reg, 654) & 15) + 1)) * 0.00146484375f;
  // Bit 5 of word 686 halves the divisor when set. In the base image word 654 gives 4400 * 6 *
  // 0.00146484375 = 38.67, the sum is 19434 and bit 5 is set, so g0 is about 0.00199.
  const float g0 = numerator / static_cast<float>(S * (2u - ((w686 >> 5) & 1u)));
  // The low five bits are a power of two: 0x0029 gives 9, so the gain is 0.00199 * 512, about
  // 1.019.
  info->gain = static_cast<float>(static_cast<double>(g0) * pow(2.0, w686 & 31));
  info->ref_gain = info->gain / 2000.0f;
  // The same scaling with the exponent of word 684: 0x0038 gives 24, so the offset is about 33385.
  const float offset = static_cast<float>(static_cast<double>(g0) * pow(2.0, word_at(reg, 684) & 31));

  const uint32_t cols = num_rx >= 2 ? num_rx - 1 : 0;
  // TX rows take precedence over noise-sense rows. An image with self rows only, or with fewer
  // than two lines, has no coefficients: it returns success with both pointers null, and readers
  // must check for that.
  const uint32_t rows = cols == 0 ? 0 : (info->num_tx > 0 ? info->num_tx : info->num_noise_sens);
  if (rows == 0) return AFE_HAL_SUCCESS;
  info->beta = static_cast<float *>(MM_MALLOC(sizeof(float) * rows * cols));
  info->beta_ref = static_cast<float *>(MM_MALLOC(sizeof(float) * rows));
  if (!info->beta || !info->beta_ref) {
    // One of the two may have been allocated. Both pointers go back to null so that a later
    // release of the record does not free them again.
    release(info->beta);
    release(info->beta_ref);
    info->beta = info->beta_ref = nullptr;
    return AFE_HAL_ERR_NO_MEMORY;
  }
  if (info->num_tx > 0) {
    for (uint32_t t = 0; t < rows; ++t) {
      // Low six bits of one byte per row. Row 0 of the base image has 12, so 12 * 210 = 2520; row
      // 1 has 4, so 840.
      const float tx_term = static_cast<float>(reg[526 + info->tx_row_offset + t] & 63) * 70.0f * 3.0f;
      // cols is the row stride, and readers of beta must use the same num_rx - 1. In the base
      // image row 0 gives 2520 + 5250 - 33385, about -25615, and row 1 about -27295.
      for (uint32_t k = 0; k < cols; ++k) info->beta[t * cols + k] = (tx_term + rx_term[k]) - offset;
      info->beta_ref[t] = ((ref_term + tx_term) - offset) / 2000.0f;
    }
  } else {
    /* noise-sense rows: the offset alone */
    for (uint32_t i = 0; i < rows * cols; ++i) info->beta[i] = -offset;
    // The same scale of 2000 as for TX rows, with the line and row terms taken as 0.
    for (uint32_t j = 0; j < rows; ++j) info->beta_ref[j] = offset / -2000.0f;
  }
  return AFE_HAL_SUCCESS;
}

// Keeps the lines enabled in the image, in panel order. The revision comes from g_param and not
// from the image. The entries after the last one must already be unset, because panel_count stops
// there; afe_hal_parse_reg sees to that.
void afe_hal_get_panel_rx(afe_hal_reg_info *info) {
  const bool rev1 = revision() == AFE_HAL_PANEL_REV_1;
  const uint8_t *map = rev1 ? g_panel_rx_rev_1 : g_panel_rx_rev_0;
  const uint32_t count = rev1 ? AFE_HAL_PANEL_RX_REV_1_COUNT : AFE_HAL_PANEL_RX_REV_0_COUNT;
  uint32_t n = 0;
  for (uint32_t i = 0; i < count; ++i)
    if (info->rx_enb[map[i]]) info->panel_rx[n++] = map[i];
}

/* ---------------------------------------------------------------- records */

uint32_t afe_hal_init_idata_member(afe_hal_idata *idata, const uint8_t *general, const uint8_t *dynamic,
                                   uint16_t frame_num) {
  // Drops whatever the record held, so the caller must release an old record first, as build_idata
  // does.
  memset(idata, 0, sizeof *idata);
  idata->reg = static_cast<uint8_t *>(MM_MALLOC(kImageSize));
  idata->info = static_cast<afe_hal_reg_info *>(MM_MALLOC(sizeof(afe_hal_reg_info)));
  if (!idata->reg || !idata->info) {
    afe_hal_free_idata(idata);
    return AFE_HAL_ERR_NO_MEMORY;
  }
  // The record keeps its own copy with both blocks joined, so the caller's buffers may go away
  // afterwards.
  memcpy(idata->reg, general, kGeneralSize);
  memcpy(idata->reg + kGeneralSize, dynamic, kDynamicSize);
  /* An image without a block order still makes a record; its readers refuse it. */
  if (afe_hal_parse_reg(idata->reg, idata->info) == AFE_HAL_ERR_NO_MEMORY) {
    afe_hal_free_idata(idata);
    return AFE_HAL_ERR_NO_MEMORY;
  }
  idata->frame_num = frame_num;

  const afe_hal_reg_info &in = *idata->info;
  uint32_t rows = 0;
  // The buffer holds one kind of row only, the first present of TX, noise-sense and self. Its size
  // does not include the frame header.
  if (in.num_rx && frame_num) rows = in.num_tx ? in.num_tx : (in.num_noise_sens ? in.num_noise_sens : in.num_self);
  if (rows) {
    // The noise test on revision 0 needs 10 frames * 21 rows * 41 lines * 2 bytes = 17220 bytes.
    // An image without rows or lines keeps data null and still succeeds.
    idata->data = static_cast<uint16_t *>(MM_MALLOC(sizeof(uint16_t) * frame_num * rows * in.num_rx));
    if (!idata->data) {
      afe_hal_free_idata(idata);
      return AFE_HAL_ERR_NO_MEMORY;
    }
    memset(idata->data, 0, sizeof(uint16_t) * frame_num * rows * in.num_rx);
  }
  // The link is borrowed: it points to the image of the record built before and is not released
  // with this one. It is made last, so a failed build never becomes the previous image of another
  // record.
  idata->prev_reg = g_prev_reg;
  g_prev_reg = idata->reg;
  return AFE_HAL_SUCCESS;
}

// Copies the first nodes of both tables, in the same row precedence as the data buffer of idata. A
// record without a parsed image or without nodes ends up empty and counts as success. The old
// contents are overwritten, so they must be released before.
uint32_t afe_hal_init_ispec_member(const afe_hal_idata *idata, afe_hal_ispec *ispec, const int32_t *max,
                                   const int32_t *min) {
  memset(ispec, 0, sizeof *ispec);
  const afe_hal_reg_info *in = idata->info;
  if (!in) return AFE_HAL_SUCCESS;
  uint32_t nodes = 0;
  if (in->num_tx && in->num_rx)
    nodes = in->num_tx * in->num_rx;
  else if (in->num_noise_sens && in->num_rx)
    nodes = in->num_noise_sens * in->num_rx;
  else
    nodes = in->num_self * in->num_rx;
  if (nodes == 0) return AFE_HAL_SUCCESS;
  // The source tables hold no more than this, so a larger image must not read past their end.
  if (nodes > AFE_HAL_INSPECT_LIMIT_NODES) nodes = AFE_HAL_INSPECT_LIMIT_NODES;
  // Own copies are needed because build_ispec reuses its temporary tables for the next test.
  ispec->max = static_cast<int32_t *>(MM_MALLOC(sizeof(int32_t) * nodes));
  ispec->min = static_cast<int32_t *>(MM_MALLOC(sizeof(int32_t) * nodes));
  if (!ispec->max || !ispec->min) {
    afe_hal_free_ispec(ispec);
    return AFE_HAL_ERR_NO_MEMORY;
  }
  memcpy(ispec->max, max, sizeof(int32_t) * nodes);
  memcpy(ispec->min, min, sizeof(int32_t) * nodes);
  return AFE_HAL_SUCCESS;
}

// Accepts empty records and leaves the record zeroed, so releasing twice does no harm.
void afe_hal_free_idata(afe_hal_idata *idata) {
  // Has to happen while reg is still known; otherwise the next record built would link to freed
  // memory.
  if (g_prev_reg && g_prev_reg == idata->reg) g_prev_reg = nullptr;
  release(idata->reg);
  // The coefficients are reachable only through info, so they go first.
  if (idata->info) {
    release(idata->info->beta);
    release(idata->info->beta_ref);
  }
  release(idata->info);
  release(idata->data);
  memset(idata, 0, sizeof *idata);
}

// Either pointer may be null, which lets a half-allocated limit record be released here too.
void afe_hal_free_ispec(afe_hal_ispec *ispec) {
  release(ispec->max);
  release(ispec->min);
  memset(ispec, 0, sizeof *ispec);
}

/* ---------------------------------------------------------------- groups */

uint32_t afe_hal_init_idata(void) {
  const uint32_t rev = revision();
  log_revision(rev);
  /* Each group starts without a previous image: the last one may belong to a released group. */
  g_prev_reg = nullptr;
  // Returns the first failure without releasing the records already built;
  // afe_hal_init_inspection_data does that.
  return build_group(kFirstGroup, build_idata, rev);
}

// Call after afe_hal_init_idata, since each limit table is laid out by the line count of its
// parsed image.
uint32_t afe_hal_init_ispec(void) {
  const uint32_t rev = revision();
  log_revision(rev);
  return build_group(kFirstGroup, build_ispec, rev);
}

// Clears the previous image first, so the first short test has no link to a record of the other
// group.
uint32_t afe_hal_init_idata_sensor_short(void) {
  g_prev_reg = nullptr;
  return build_group(kShortGroup, build_idata, revision());
}

// Needs the capture records of the short tests, as afe_hal_init_ispec does for its own group.
uint32_t afe_hal_init_ispec_sensor_short(void) {
  const uint32_t rev = revision();
  if (rev == AFE_HAL_PANEL_REV_0) log_revision(rev);
  return build_group(kShortGroup, build_ispec, rev);
}

void afe_hal_free_idata_all(void) { free_group_idata(kFirstGroup); }
void afe_hal_free_ispec_all(void) { free_group_ispec(kFirstGroup); }
void afe_hal_free_idata_sensor_short(void) { free_group_idata(kShortGroup); }
void afe_hal_free_ispec_sensor_short(void) { free_group_ispec(kShortGroup); }

// All or nothing: when either step fails, captures and limits of the whole group are released and
// the first failing status is returned. Captures come first because the limits read them.
uint32_t afe_hal_init_inspection_data(void) {
  uint32_t s = afe_hal_init_idata();
  if (s == AFE_HAL_SUCCESS) s = afe_hal_init_ispec();
  if (s != AFE_HAL_SUCCESS) afe_hal_free_inspection_data();
  return s;
}

// Safe to call when nothing or only a part was built, and always reports success.
uint32_t afe_hal_free_inspection_data(void) {
  afe_hal_free_idata_all();
  afe_hal_free_ispec_all();
  return AFE_HAL_SUCCESS;
}

// The same all-or-nothing sequence for the six short tests; the records of the first group are not
// touched.
uint32_t afe_hal_init_inspection_data_sensor_short(void) {
  uint32_t s = afe_hal_init_idata_sensor_short();
  if (s == AFE_HAL_SUCCESS) s = afe_hal_init_ispec_sensor_short();
  if (s != AFE_HAL_SUCCESS) afe_hal_free_inspection_data_sensor_short();
  return s;
}

uint32_t afe_hal_free_inspection_data_sensor_short(void) {
  afe_hal_free_idata_sensor_short();
  afe_hal_free_ispec_sensor_short();
  return AFE_HAL_SUCCESS;
}

/* ---------------------------------------------------------------- builders per test and revision */

#define AFE_HAL_INSPECT_BUILDERS(name, test)                                                       \
  uint32_t afe_hal_init_idata_##name##_rev_0(void) { return build_idata(test, AFE_HAL_PANEL_REV_0); } \
  uint32_t afe_hal_init_idata_##name##_rev_1(void) { return build_idata(test, AFE_HAL_PANEL_REV_1); } \
  uint32_t afe_hal_init_ispec_##name##_rev_0(void) { return build_ispec(test, AFE_HAL_PANEL_REV_0); } \
  uint32_t afe_hal_init_ispec_##name##_rev_1(void) { return build_ispec(test, AFE_HAL_PANEL_REV_1); }
// Each line makes four functions for one test. They fix the panel revision in their name instead
// of reading g_param, and the ispec function still needs the idata function to have run before it.
AFE_HAL_INSPECT_BUILDERS(raw_data0, AFE_HAL_TEST_RAW_DATA0)
AFE_HAL_INSPECT_BUILDERS(raw_data1, AFE_HAL_TEST_RAW_DATA1)
AFE_HAL_INSPECT_BUILDERS(raw_data2, AFE_HAL_TEST_RAW_DATA2)
AFE_HAL_INSPECT_BUILDERS(raw_data3, AFE_HAL_TEST_RAW_DATA3)
AFE_HAL_INSPECT_BUILDERS(raw_data_self, AFE_HAL_TEST_RAW_DATA_SELF)
AFE_HAL_INSPECT_BUILDERS(noise, AFE_HAL_TEST_NOISE)
AFE_HAL_INSPECT_BUILDERS(sensor_speed, AFE_HAL_TEST_SENSOR_SPEED)
AFE_HAL_INSPECT_BUILDERS(guard_ring, AFE_HAL_TEST_GUARD_RING)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual1, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL1)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual2, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL2)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual3, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL3)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual4, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL4)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual5, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL5)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual6, AFE_HAL_TEST_SENSOR_SHORT_MUTUAL6)
#undef AFE_HAL_INSPECT_BUILDERS

/* ---------------------------------------------------------------- diagnostics */

void afe_hal_inspect_print_active_read_data(const uint8_t *frame, const afe_hal_reg_info *info) {
  // frame must hold a whole capture in the layout that info describes, since the offsets and sizes
  // are used as they stand.
  MM_LOG(MM_LOG_ERROR, "[header]");
  afe_hal_print_words(frame, 0, AFE_HAL_INSPECT_FRAME_HEADER, AFE_HAL_INSPECT_FRAME_HEADER / 2);
  const uint32_t selfColumns = info->num_rx - info->ref_rx;
  /* An image without a block order has no block offsets. */
  if (info->tx_offset || info->noise_sens_offset || info->self_offset)
    for (Block b : kBlockOrder[info->drive_mode]) {
      // Blocks appear in frame order, and a block with size 0 is left out together with its title.
      if (b == kTx && info->tx_size) {
        MM_LOG(MM_LOG_ERROR, "[tx]");
        afe_hal_print_words(frame, info->tx_offset, info->tx_size, info->num_rx);
      } else if (b == kNoiseSense && info->noise_sens_size) {
        MM_LOG(MM_LOG_ERROR, "[noise_sens]");
        afe_hal_print_words(frame, info->noise_sens_offset, info->noise_sens_size, info->num_rx);
      } else if (b == kSelf && info->self_size) {
        MM_LOG(MM_LOG_ERROR, "[self]");
        // Self rows have no reference column, so the row width differs from the other two blocks.
        afe_hal_print_words(frame, info->self_offset, info->self_size, selfColumns);
      }
    }
  MM_LOG(MM_LOG_ERROR, "----");
}

// Builds each line in one fixed buffer and logs it whole.
void afe_hal_inspect_print_reg_info(const afe_hal_reg_info *info) {
  char text[AFE_HAL_DUMP_LINE_SIZE];
  /* A value that no longer fits ends its line. */
  auto add = [&text](const char *fmt, auto... values) {
    // Appends at the current end of the text. Each format must begin with %s, because the empty
    // string is passed ahead of the values.
    size_t used = strlen(text);
    int n = snprintf(text + used, sizeof text - used, fmt, "", values...);
    // snprintf returns the length it wanted to write, so a result as large as the free space means
    // the value was cut. The text is then put back to where it ended before.
    if (n < 0 || static_cast<size_t>(n) >= sizeof text - used) text[used] = '\0';
  };
  const struct {
    const char *label;
    const uint8_t *lines;
    uint32_t count;
  } lists[] = {{"rx_enb =", info->rx_enb, AFE_HAL_INSPECT_RX_LINES},
               {"rx_enb_list =", info->rx_enb_list, info->num_rx},
               {"panel_rx =", info->panel_rx, panel_count(info)}};
  for (const auto &l : lists) {
    snprintf(text, sizeof text, "%s", l.label);
    for (uint32_t i = 0; i < l.count; ++i) add("%s %d", static_cast<int>(l.lines[i]));
    MM_LOG(MM_LOG_ERROR, "%s", text);
  }
  // Both are null for images with self rows only, with fewer than two lines, or with a refused
  // block order.
  if (!info->beta || !info->beta_ref) return;
  // The stride used when beta was filled; non-null coefficients imply at least two lines, so this
  // does not wrap.
  const uint32_t cols = info->num_rx - 1;
  // Only TX rows are listed; an image with noise-sense rows alone prints no coefficients.
  for (uint32_t t = 0; t < info->num_tx; ++t) {
    snprintf(text, sizeof text, "beta[%2d] =", static_cast<int>(t));
    for (uint32_t k = 0; k < cols; ++k) add("%s %.0f", static_cast<double>(info->beta[t * cols + k]));
    add("%s beta_ref[%2d] = %.3f", static_cast<int>(t), static_cast<double>(info->beta_ref[t]));
    MM_LOG(MM_LOG_ERROR, "%s", text);
  }
}

}  // extern "C"
