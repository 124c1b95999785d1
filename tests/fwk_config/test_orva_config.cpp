/* The framework's own sub-packets, loaded directly: framework settings and metadata. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config_images.h"
#include "log_capture.h"
#include "orva_config.h"
#include "orva_internal.h"

using cfg_images::Entries;

namespace {

// cfg_ starts zeroed for each test but lives on between Load calls inside one test, so a second
// load shows what the first one left behind.
class FrameworkSettings : public ::testing::Test {
 protected:
  // The packed entries live just for the duration of the call. The status comes back unasserted,
  // so a test can expect 0 for a load that is taken or 1 for one that is refused.
  uint8_t Load(const std::string &text) {
    const std::vector<uint8_t> p = Entries(text);
    return Orva_SetConfig(p.data(), static_cast<uint32_t>(p.size()), &cfg_);
  }
  OrvaFrameworkConfig cfg_{};
  ts_test::LogCapture log_;
};

TEST_F(FrameworkSettings, EveryEntryLandsInItsWord) {
  std::string text = "u32 0x0 = 1 u32 0x1 = 1 i32 0x100 = -1 i32 0x101 = 7 ";
  const uint32_t ids[] = {0x200, 0x201, 0x202, 0x203, 0x204, 0x205, 0x206, 0x207, 0x208, 0x209, 0x20A, 0x20B};
  // The ids are written in decimal, 0x200 as 512. Values 11 to 22 differ from one another, so an
  // entry stored in its neighbour's word shows up.
  for (uint32_t k = 0; k < 12; ++k) text += "u32 " + std::to_string(ids[k]) + " = " + std::to_string(11 + k) + " ";
  text += "u32 0x210 = 0 u32 0x211 = 1 u32 0x212 = 0 u32 0x213 = 1";
  ASSERT_EQ(Load(text), 0);
  uint32_t words[20];
  // Reading the record as 20 plain words pins the field order and width: moving or resizing a
  // field among the first 80 bytes fails here even if the names still compile.
  std::memcpy(words, &cfg_, sizeof words);
  EXPECT_EQ(words[0], 1u);
  EXPECT_EQ(words[1], 1u);
  EXPECT_EQ((int32_t)words[2], -1) << "negative: never idle";
  EXPECT_EQ(words[3], 7u);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(words[4 + k], 11 + k) << "word " << 4 + k;
  EXPECT_EQ(std::vector<uint32_t>(words + 16, words + 20), std::vector<uint32_t>({0, 1, 0, 1}));
  // The whole list is compared, so a clean load logs these four lines in this order and nothing
  // else.
  EXPECT_EQ(log_.texts(), (std::vector<std::string>{"Active Mode  = 0", "Idle Mode    = 1", "Suspend Mode = 0",
                                                    "TTW Mode     = 1"}));
}

TEST_F(FrameworkSettings, LaterLoadsKeepFieldsWithoutEntriesAndRefusalsKeepEverything) {
  ASSERT_EQ(Load("u32 0x0 = 1 u32 0x1 = 1 i32 0x100 = 3000 u32 0x203 = 40"), 0);
  ASSERT_EQ(Load("u32 0x0 = 1 u32 0x1 = 1 i32 0x100 = 9000"), 0);
  EXPECT_EQ(cfg_.idleTimeoutMs, 9000) << "out of range: logged and kept";
  EXPECT_EQ(log_.count("\t\tOut of bounds"), 1u);
  EXPECT_EQ(cfg_.activeMips, 40u) << "no entry: the previous value stays";

  const OrvaFrameworkConfig before = cfg_;
  // The three cases fail at different points: a wrong major version, version entries that are
  // absent, and an entry of impossible size behind a correct version. The last still logs the mode
  // lines, with 0 because no load set that mode.
  struct {
    const char *text;
    const char *line;
  } refused[] = {
      {"u32 0x0 = 2 u32 0x1 = 1 i32 0x100 = 10", "Config version mismatch! Expected 1.1, got 2.1"},
      {"i32 0x100 = 10 u32 0x210 = 1", "Config version mismatch! Expected 1.1, got 0.0"},
      {"u32 0x0 = 1 u32 0x1 = 1 i32 0x100 = 10 u32 0x200 size 30 = 1", "Active Mode  = 0"},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.text);
    cfg_ = before;
    // Without this the 1.1 of the earlier loads would stay in place, as fields without entries do,
    // and the second case would pass the version check.
    cfg_.versionMajor = cfg_.versionMinor = 0; /* a missing version entry reads 0.0 */
    const OrvaFrameworkConfig start = cfg_;
    log_.clear();
    EXPECT_EQ(Load(r.text), 1);
    // The snapshot was taken after the version was zeroed, so this also shows that the 2.1 of the
    // first case was not stored.
    EXPECT_EQ(std::memcmp(&cfg_, &start, sizeof cfg_), 0);
    EXPECT_EQ(log_.count(r.line), 1u);
  }
}

TEST_F(FrameworkSettings, NullArgumentsFail) {
  // These entries form a valid load, so a null pointer or a zero size is the sole reason for each
  // refusal.
  const std::vector<uint8_t> p = Entries("u32 0x0 = 1 u32 0x1 = 1");
  EXPECT_EQ(Orva_SetConfig(p.data(), static_cast<uint32_t>(p.size()), nullptr), 1);
  EXPECT_EQ(Orva_SetConfig(nullptr, 12, &cfg_), 1);
  EXPECT_EQ(Orva_SetConfig(p.data(), 0, &cfg_), 1);
  EXPECT_EQ(OrvaAlgo_SetConfig(nullptr, p.data(), static_cast<uint32_t>(p.size())), 1);
}

class Metadata : public ::testing::Test {
 protected:
  uint8_t Load(const std::string &text) {
    const std::vector<uint8_t> p = Entries(text);
    return Meta_SetConfig(p.data(), static_cast<uint32_t>(p.size()), &meta_);
  }
  OrvaMetaConfig meta_{};
  ts_test::LogCapture log_;
};

TEST_F(Metadata, VersionAndNameAreLogged) {
  // 600 does not fit in 8 bits and 4000000000 lies above the signed 32-bit maximum of 2147483647,
  // so a narrowed field or a signed format would change the logged text.
  ASSERT_EQ(Load("u32 0x0 = 600 u32 0x6 = 3 u32 0x7 = 4 u32 0x8 = 4000000000 string 0x9 = \"panel\""), 0);
  EXPECT_EQ(meta_.versionMajor, 600u) << "loaded, not checked";
  EXPECT_EQ(log_.count("Config Version: 3.4.4000000000"), 1u);
  EXPECT_EQ(log_.count("Project Name: panel"), 1u);
  EXPECT_EQ(log_.level_of("Config Version: 3.4.4000000000"), 2);
  EXPECT_EQ(log_.level_of("Project Name: panel"), 2);
}

TEST_F(Metadata, ProjectNameLimits) {
  // The field keeps its last byte for the terminator, which is why one of the 96 characters is
  // dropped.
  ASSERT_EQ(Load("u32 0x6 = 1 string 0x9 = \"" + std::string(96, 'p') + "\""), 0);
  EXPECT_EQ(std::string(meta_.projectName), std::string(95, 'p')) << "96 characters keep 95";

  /* An entry of 8 bytes holds no character: unrecognised and skipped. */
  log_.clear();
  ASSERT_EQ(Load("entry 0x9 kind 7 raw \"\" u32 0x6 = 2 u32 0x7 = 0 u32 0x8 = 1"), 0);
  EXPECT_EQ(meta_.projectName[0], '\0') << "the record is cleared before a load";
  EXPECT_EQ(log_.count("\t\tUnrecognized entry"), 1u);
  EXPECT_EQ(log_.count("Config Version: 2.0.1"), 1u);
  // With an empty name the line is left out altogether, not logged with nothing after the colon.
  EXPECT_EQ(pym_host_capture_count_containing("Project Name"), 0u);
}

TEST_F(Metadata, FailedLoadKeepsTheRecord) {
  ASSERT_EQ(Load("u32 0x6 = 1 string 0x9 = \"kept\""), 0);
  const OrvaMetaConfig before = meta_;
  log_.clear();
  // The first entry is well formed and the second is not, so a parser writing straight into the
  // record would leave 9 behind. The clearing before a successful load must likewise not reach the
  // record here.
  EXPECT_EQ(Load("u32 0x6 = 9 u32 0x7 size 5 = 1"), (uint8_t)PARSER_STATUS_PARSE_ERROR);
  EXPECT_EQ(std::memcmp(&meta_, &before, sizeof meta_), 0);
  EXPECT_EQ(log_.count("Meta_SetConfig: Failed to parse metadata configuration!"), 1u);
  EXPECT_EQ(log_.level_of("Meta_SetConfig: Failed to parse metadata configuration!"), 3);
}

}  // namespace
