/*
 * Checks that descriptor tables agree with the record fields they write to, above all that an
 * array entry of the largest admitted size holds no more elements than its field. The loader
 * decides by the sizes in a row, so field capacities are declared here separately and Check
 * compares the two. One test expects no faults in the system's tables; the other two give Check
 * small faulty tables and compare its messages.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_table_check.h"
#include "loader_fixture.h"
#include "afe_hal_config.h"
#include "aueCfg.h"
#include "orva_config.h"
#include "platform_config.h"
#include "vexa_schema_arrays.h"

namespace {

using cfg_table_check::ArrayField;
using cfg_table_check::Check;
using cfg_table_check::Table;

std::string Lines(const std::vector<std::string> &faults) {
  std::string s;
  for (const auto &f : faults) s += f + "\n";
  return s;
}

/* Every descriptor table of the system, with the element capacity of each array field.
 * A consumer that declares a table adds it here (and links its library in CMakeLists.txt). */
const ArrayField kLoaderFixtureArrays[] = {{0x109, 21}, {0x10A, 4}, {0x150, 2}};
/* The named entries and the controller entries vary in size: the load's bounds end with them. */
const ArrayField kPlatformArrays[] = {
    {0x71000, TOUCH_PLATFORM_NAMED_ENTRIES, PLATFORM_CFG_LOAD_BOUNDS}};
const ArrayField kTscArrays[] = {{0x100, TSC_CFG_ENTRIES, TSC_CFG_LOAD_BOUNDS}};
const ArrayField kSensorArrays[] = {{0x10007, SENSOR_CFG_TX_LINES}, {0x10008, SENSOR_CFG_RX_LINES}};
const ArrayField kAueArrays[] = {{0x110, 12}, {0x111, 12}, {0x10F, 12}, {0x113, 5}, {0x114, 5}, {0x112, 5},
                                 {0x116, 5},  {0x117, 5},  {0x115, 5},  {0x11F, 5}, {0x120, 5}, {0x11E, 5},
                                 {0x122, 5},  {0x123, 5},  {0x121, 5}};
// The counts for touch_platform, tsc_config and sensor_config are written by hand and must follow
// their arrays. An array row without a declared capacity is itself reported as a fault.
const Table kSystemTables[] = {
    {"loader fixture", loader_fixture::kTable, loader_fixture::kRows, kLoaderFixtureArrays,
     sizeof kLoaderFixtureArrays / sizeof kLoaderFixtureArrays[0]},
    vexa_schema_table(),
    {"framework settings", orva_framework_cfg_table, ORVA_FWK_CFG_TABLE_ROWS, nullptr, 0},
    {"metadata", orva_meta_cfg_table, ORVA_META_CFG_TABLE_ROWS, nullptr, 0},
    {"touch_platform", platform_cfg_table, PLATFORM_CFG_TABLE_ROWS, kPlatformArrays, 1},
    {"tsc_config", tsc_cfg_table, TSC_CFG_TABLE_ROWS, kTscArrays, 1},
    {"sensor_config", sensor_cfg_table, SENSOR_CFG_TABLE_ROWS, kSensorArrays, 2},
    {"aue_config", aue_cfg_table, AUE_CFG_TABLE_ROWS, kAueArrays, sizeof kAueArrays / sizeof kAueArrays[0]},
};

TEST(DescriptorTables, ArraysAdmitNoMoreElementsThanTheirFieldsHold) {
  for (const Table &t : kSystemTables) {
    SCOPED_TRACE(t.name);
    std::vector<std::string> faults = Check(t);
    EXPECT_TRUE(faults.empty()) << Lines(faults);
  }
}

TEST(DescriptorTables, CheckFindsTheFaultsItLooksFor) {
  using loader_fixture::Row;
  // Row 0x5 admits 40 - 8 = 32 characters for a field of 16 bytes, while row 0x6 admits 24 - 8 =
  // 16 and must give no fault. Row 0x4 is left out of fields on purpose.
  const CfgEntryDesc rows[] = {
      /* u8 elements of 9 bytes: 8 + 22 * 9 = 206 admits 22 */
      Row(0x1, CFG_KIND_ARRAY, 8, 206, 0, 1, 0, 255, 0, 0, CFG_KIND_U8, 9, 9),
      /* elements of no minimum size count as bare headers: (72 - 8) / 8 = 8 */
      Row(0x2, CFG_KIND_ARRAY, 8, 72, 0, 4, 0, 0, 0, 0, CFG_KIND_MAP, 0, 64),
      Row(0x3, CFG_KIND_ARRAY, 8, 20, 0, 2, 0, 0, 0, 0, CFG_KIND_U32, 12, 12),
      Row(0x4, CFG_KIND_ARRAY, 8, 20, 0, 2, 0, 0, 0, 0, CFG_KIND_U16, 10, 10),
      Row(0x5, CFG_KIND_STRING, 9, 40, 0, 16),
      Row(0x6, CFG_KIND_STRING, 9, 24, 0, 16),
  };
  const ArrayField fields[] = {{0x1, 21}, {0x2, 7}, {0x3, 1}};
  const Table t = {"bad", rows, sizeof rows / sizeof rows[0], fields, 3};
  const std::vector<std::string> expected = {
      "bad row 0x1: entry size maximum 206 admits 22 elements, the field holds 21",
      "bad row 0x2: entry size maximum 72 admits 8 elements, the field holds 7",
      "bad row 0x3: element of 4 bytes for a stride of 2",
      "bad row 0x4: array without a declared field capacity",
      "bad row 0x5: string of up to 32 characters for a field of 16 bytes",
  };
  // Comparing the whole list also fixes the order of the messages and rules out extra ones.
  EXPECT_EQ(expected, Check(t));
}

TEST(DescriptorTables, RecordBoundedArrayMustEndTheRecord) {
  using loader_fixture::Row;
  /* Map elements of no minimum size: their count is bounded only by the record's end. */
  const CfgEntryDesc rows[] = {
      Row(0x1, CFG_KIND_ARRAY, 8, 4000, 64, 16, 0, 0, 0, 0, CFG_KIND_MAP, 0, 64),
      Row(0x2, CFG_KIND_ARRAY, 8, 4000, 0, 16, 0, 0, 0, 0, CFG_KIND_MAP, 0, 64),
  };
  // Four elements at a stride of 16 take 64 bytes. From offset 64 they end at 128, the record's
  // size, so row 0x1 passes although its maximum size would admit (4000 - 8) / 8 = 499 bare
  // headers. From offset 0 they end at 64, short of the record's end.
  const ArrayField fields[] = {{0x1, 4, 128}, {0x2, 4, 128}};
  const Table t = {"maps", rows, 2, fields, 2};
  const std::vector<std::string> expected = {"maps row 0x2: record-bounded array does not end the record"};
  EXPECT_EQ(expected, Check(t));
}

}  // namespace
