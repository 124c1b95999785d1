#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cfg_table_check.h"
#include "loader_fixture.h"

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
const Table kSystemTables[] = {
    {"loader fixture", loader_fixture::kTable, loader_fixture::kRows, kLoaderFixtureArrays,
     sizeof kLoaderFixtureArrays / sizeof kLoaderFixtureArrays[0]},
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
  EXPECT_EQ(expected, Check(t));
}

}  // namespace
