/* AFE configuration records: platform, touch-controller and sensor loaders and their dispatch. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "afe_hal_config.h"
#include "orva_afe_interface.h"
#include "cfgimage_builder.h"
#include "log_capture.h"
#include "platform_config.h"

namespace {

using ts_test::LogCapture;

// These strings are compared as exact text against the log capture, so each has to match the
// logged line character for character. kMismatchFmt takes the expected version first and the
// received one second.
const char kMismatchFmt[] = "Touch Platform version mismatch! Expecting %u got %u";
const char kHalFailed[] = "afe_hal_set_config() failed!";
const char kUnknownType[] = "[ZizozURO] afe_hal_set_config() un-recognized type";
const char kAfeFailed[] = "OrvaAfe_SetConfig(): failed!";

// Turns the text form of a payload into bytes. A build error is reported through EXPECT, so the
// helper still returns what it has and the test runs on with that.
std::vector<uint8_t> Entries(const std::string &text) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(cfgimage::BuildEntries(text, "payload", &out, &error)) << error;
  return out;
}

/* One pin map with distinct values derived from n. */
std::string PinText(unsigned n) {
  // For n = 0 this gives map 0xA0000 with pin number 100, an active map 0x90000 holding 0x21001 =
  // 1, 0x21002 = 1, 0x21003 = 0 and 0x21004 = 2, and a suspend map 0x90001 holding 0x31001 = 10,
  // 0x31002 = 0, 0x31003 = 3 and 0x31004 = 16. The outer ids step by 1 per pin, the inner ones by
  // 0x1000, and the member ids start at n + 1.
  char buf[512];
  std::snprintf(buf, sizeof buf,
                "map 0x%X { u32 0x%X = %u\n"
                "  map 0x%X { u8 0x%X = %u u8 0x%X = 1 u8 0x%X = %u u8 0x%X = %u }\n"
                "  map 0x%X { u8 0x%X = %u u8 0x%X = 0 u8 0x%X = %u u8 0x%X = %u } }\n",
                0xA0000 + n, 0x10000 + n, 100 + n,                                       //
                0x90000 + (n << 12), 0x20001 + ((n + 1) << 12), n + 1, 0x20002 + ((n + 1) << 12),
                0x20003 + ((n + 1) << 12), n % 4, 0x20004 + ((n + 1) << 12), 2 + n,  //
                0x90001 + (n << 12), 0x30001 + ((n + 1) << 12), 10 + n, 0x30002 + ((n + 1) << 12),
                0x30003 + ((n + 1) << 12), 3 - n % 4, 0x30004 + ((n + 1) << 12), 16 - n);
  return buf;
}

// One element of array 0x71000. Elements are maps with id 0, so the record slot follows from the
// element's position, while 0x71001 only supplies the stored index value.
std::string NamedEntry(unsigned index, const std::string &name) {
  return "map 0 { u8 0x71001 = " + std::to_string(index) + " string 0x71002 = \"" + name + "\" }\n";
}

/* Every entry of the platform table, with values that tell the fields apart. */
std::string FullPlatformText(const std::string &names) {
  // Entry 0x0 has to be 2, or the load is refused as a version mismatch.
  std::string t = "u32 0x0 = 2 u32 0x1 = 7\n";
  for (unsigned n = 0; n < 6; ++n) t += PinText(n);
  t += "u32 0x40000 = 0xAABBCCDD u32 0x60000 = 0x11223344\n";
  // Seventeen words, ids 0x50000 to 0x50010. The first sixteen land in platformWords, and the last
  // one, 1016, goes to the separate platformWord16.
  for (unsigned k = 0; k <= 16; ++k) {
    char word[64];
    std::snprintf(word, sizeof word, "u32 0x%X = %u\n", 0x50000 + k, 1000 + k);
    t += word;
  }
  t += "array 0x71000 {\n" + names + "}\n";
  return t;
}

std::string SixNames() {
  std::string s;
  for (unsigned i = 0; i < 6; ++i) s += NamedEntry(i, "entry" + std::to_string(i));
  return s;
}

// Packs the four one-byte settings of a pin state, lowest byte first. Pin 0 in its active state is
// Cfg(1, 1, 0, 2) = 0x02000101. The casts come before the shifts so that a drive value of 128 or
// more does not shift into the sign bit of an int.
uint32_t Cfg(uint8_t function, uint8_t direction, uint8_t pull, uint8_t drive) {
  return (uint32_t)function | ((uint32_t)direction << 8) | ((uint32_t)pull << 16) | ((uint32_t)drive << 24);
}

class AfeConfig : public ::testing::Test {
 protected:
  // The three records are globals that outlive a test, so they are cleared here to keep one test's
  // load from satisfying the next test's checks.
  void SetUp() override {
    std::memset(&g_touch_platform, 0, sizeof g_touch_platform);
    std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
    std::memset(&g_sensor_config, 0, sizeof g_sensor_config);
  }
  uint8_t Load(uint32_t id, const std::vector<uint8_t> &p) {
    return afe_hal_set_config(id, p.data(), (uint32_t)p.size());
  }
  LogCapture log_;
};

TEST_F(AfeConfig, PlatformTableHasItsRowsInOrder) {
  // The expected order is written out as ids: two version rows, twelve rows for each of the six
  // pins, 0x40000, sixteen words and five closing rows, 2 + 72 + 1 + 16 + 5 = 96.
  std::vector<uint32_t> ids = {0x0, 0x1};
  for (uint32_t n = 0; n < 6; ++n) {
    ids.insert(ids.end(), {0xA0000 + n, 0x10000 + n, 0x90000 + (n << 12)});
    for (uint32_t k = 1; k <= 4; ++k) ids.push_back(0x20000 + ((n + 1) << 12) + k);
    ids.push_back(0x90001 + (n << 12));
    for (uint32_t k = 1; k <= 4; ++k) ids.push_back(0x30000 + ((n + 1) << 12) + k);
  }
  ids.push_back(0x40000);
  for (uint32_t k = 0; k < 16; ++k) ids.push_back(0x50000 + k);
  ids.insert(ids.end(), {0x50010, 0x60000, 0x71000, 0x71001, 0x71002});
  // Has to stop the test on failure, because the loop below indexes the table by the length of
  // this list.
  ASSERT_EQ(ids.size(), (size_t)PLATFORM_CFG_TABLE_ROWS);
  for (size_t i = 0; i < ids.size(); ++i) {
    const CfgEntryDesc &r = platform_cfg_table[i];
    EXPECT_EQ(r.id, ids[i]) << "row " << i;
    EXPECT_EQ(r.group, ids[i] <= 1 ? 0 : 9) << "row " << i;
    EXPECT_EQ(r.floatMin, 0.0f);
    EXPECT_EQ(r.floatMax, 0.0f);
  }
}

TEST_F(AfeConfig, FullPlatformPayloadLandsInTheDriverRecord) {
  const std::string longName(64, 'n');
  std::string names = SixNames();
  // Only the last name is made too long, so a copy that ran past its 64 bytes would show up in the
  // reserved fields checked at the end.
  names.replace(names.find("entry5"), 6, longName);
  ASSERT_EQ(Load(PLATFORM_CFG_SUBPKT_ID, Entries(FullPlatformText(names))), 0);
  const touch_platform &p = g_touch_platform;
  EXPECT_EQ(p.versionMajor, 2u);
  EXPECT_EQ(p.versionMinor, 7u);
  for (unsigned n = 0; n < 6; ++n) {
    // For n = 1 the text gives pin 101, active Cfg(2, 1, 1, 3) = 0x03010102 and suspend Cfg(11, 0,
    // 2, 15) = 0x0F02000B.
    const touch_platform_pin *pin = touch_platform_pin_at(&g_touch_platform, n);
    EXPECT_EQ(pin->pin, 100 + n) << n;
    EXPECT_EQ(pin->activeConfig, Cfg(n + 1, 1, n % 4, 2 + n)) << n;
    EXPECT_EQ(pin->suspendConfig, Cfg(10 + n, 0, 3 - n % 4, 16 - n)) << n;
  }
  EXPECT_EQ(p.irqTrigger, 0xAABBCCDDu);
  EXPECT_EQ(p.spiConfig, 0x11223344u);
  for (unsigned k = 0; k < 16; ++k) EXPECT_EQ(p.platformWords[k], 1000 + k) << k;
  EXPECT_EQ(p.platformWord16, 1016u);
  for (unsigned i = 0; i < 5; ++i) {
    EXPECT_EQ(p.namedEntries[i].index, i);
    EXPECT_STREQ(p.namedEntries[i].name, ("entry" + std::to_string(i)).c_str());
  }
  EXPECT_EQ(p.namedEntries[5].index, 5);
  EXPECT_EQ(std::string(p.namedEntries[5].name), std::string(63, 'n')) << "a 64-character name keeps 63";
  EXPECT_EQ(p.reserved[0], 0);
  EXPECT_EQ(p.reserved[1], 0);
  EXPECT_EQ(log_.size(), 0u) << "every value is inside its range";
}

TEST_F(AfeConfig, RefusedPlatformLoadsKeepThePreviousRecord) {
  // A good record is loaded first. Against a zeroed one, a refusal that wrongly cleared the record
  // would go unnoticed.
  ASSERT_EQ(Load(PLATFORM_CFG_SUBPKT_ID, Entries(FullPlatformText(SixNames()))), 0);
  const touch_platform before = g_touch_platform;
  struct Case {
    const char *name;
    std::string text;
    uint32_t gotVersion; /* mismatch text expected with this version, or ~0 for none */
  } cases[] = {
      {"version 1", "u32 0x0 = 1 u32 0x40000 = 5", 1},
      {"no version entry", "u32 0x40000 = 5 u32 0x1 = 0", 0},
      /* A seventh element starts where the named entries end, the load's bounds. */
      {"seventh named entry",
       "u32 0x0 = 2 array 0x71000 {" + SixNames() + "map 0 { u8 0x71001 = 1 u8 0x21002 = 1 u8 0x31002 = 0 } }", ~0u},
      {"overrun", "u32 0x0 = 2 u32 0x40000 size 20 = 5", ~0u},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing per case makes the counts of 1 below belong to this case alone.
    log_.clear();
    EXPECT_EQ(Load(PLATFORM_CFG_SUBPKT_ID, Entries(c.text)), 1);
    EXPECT_EQ(std::memcmp(&g_touch_platform, &before, sizeof before), 0) << "the running record is unchanged";
    EXPECT_EQ(log_.count(kHalFailed), 1u);
    // ~0 marks the cases that fail for a structural reason, where only the general failure line is
    // checked.
    if (c.gotVersion != ~0u) {
      EXPECT_EQ(log_.count(ts_test::format(kMismatchFmt, 2u, c.gotVersion)), 1u);
      EXPECT_EQ(log_.level_of(ts_test::format(kMismatchFmt, 2u, c.gotVersion)), 3);
    }
  }
}

TEST_F(AfeConfig, PlatformStatusIsTheLoadersOrMinusThree) {
  const std::vector<uint8_t> v1 = Entries("u32 0x0 = 1");
  // Calls the platform loader directly, because afe_hal_set_config reduces its failures to 1 and
  // the distinct codes would be lost.
  EXPECT_EQ(platform_set_config(v1.data(), (uint32_t)v1.size()), -3);
  const std::vector<uint8_t> v2 = Entries("u32 0x0 = 2 u32 0xFFFF = 3");
  EXPECT_EQ(platform_set_config(v2.data(), (uint32_t)v2.size()), 0) << "unknown entries are skipped";
  // Size 7 is less than the eight bytes of an entry header, so this is a parse error, not an
  // unknown entry to skip.
  const std::vector<uint8_t> bad = Entries("u32 0x0 = 2 u32 0x1 size 7 = 0");
  EXPECT_EQ(platform_set_config(bad.data(), (uint32_t)bad.size()), (int8_t)PARSER_STATUS_PARSE_ERROR);
}

TEST_F(AfeConfig, TouchControllerRecord) {
  ASSERT_EQ(Load(AFE_CFG_SUBPKT_TSC,
                 Entries("u32 0x0 = 1 u32 0x1 = 2 u16 0x10000 = 10 u16 0x10004 = 14 u16 0x10003 = 13 u16 0x10007 = 17\n"
                         "u16 0x30102 = 5000\n"
                         "array 0x100 {\n"
                         "  map 0 { u16 0x30108 = 362 i16 0x30706 = -6 i16 0x40700 = 180 i16 0x40703 = -3 }\n"
                         "  map 0 { u16 0x40107 = 24 } }")),
            0);
  const tsc_config &t = g_tsc_config;
  EXPECT_EQ(t.versionMinor, 2u);
  // Ids 0x10000 and 0x10004 fill the two halves of word 0, and 0x10003 and 0x10007 those of word
  // 3: the high half's id is the low half's plus 4.
  EXPECT_EQ(t.words[0].low, 10);
  EXPECT_EQ(t.words[0].high, 14);
  EXPECT_EQ(t.words[3].low, 13);
  EXPECT_EQ(t.words[3].high, 17);
  EXPECT_EQ(t.sensStartWaitDelay, 5000) << "out of range: logged and kept";
  EXPECT_EQ(log_.count("\t\tOut of bounds"), 1u);
  EXPECT_EQ(t.tscEntries[0].word30108, 362);
  // The index is the distance from the id in the array's name: 0x30706 - 0x30701 = 5, and likewise
  // 0x40703 - 0x40701 = 2 below.
  EXPECT_EQ(t.tscEntries[0].values30701[5], -6);
  EXPECT_EQ(t.tscEntries[0].values40701[2], -3);
  int16_t atFifty;
  // Reads by raw byte offset to pin the record layout itself, which a check through the field name
  // would not do. memcpy avoids an unaligned or wrongly typed access.
  std::memcpy(&atFifty, reinterpret_cast<const uint8_t *>(&t) + 50, 2);
  EXPECT_EQ(atFifty, 180) << "the first element's finger threshold sits at record offset 50";
  EXPECT_EQ(t.tscEntries[1].word40107, 24);

  const tsc_config before = g_tsc_config;
  // The leading 0x30102 = 1 differs from the stored 5000, so a load that wrote straight into the
  // live record before failing would be caught.
  std::string nine = "u16 0x30102 = 1 array 0x100 {";
  for (int i = 0; i < 9; ++i) nine += " map 0 { u16 0x30108 = 300 }";
  nine += " }";
  EXPECT_EQ(Load(AFE_CFG_SUBPKT_TSC, Entries(nine)), 1) << "a ninth element lies beyond the array";
  EXPECT_EQ(std::memcmp(&g_tsc_config, &before, sizeof before), 0) << "a failed load keeps the record";
}

TEST_F(AfeConfig, SensorRecord) {
  std::string tx21 = "array 0x10007 u8 [", tx22;
  for (int i = 0; i < 21; ++i) tx21 += " " + std::to_string(i + 1);
  // tx22 is taken before tx21 gets its closing bracket. Each u8 element needs 8 + 1 bytes, so 21
  // of them make 8 + 21 * 9 = 197, exactly the row's limit.
  tx22 = tx21 + " 22 ]";
  tx21 += " ]";
  ASSERT_EQ(Load(AFE_CFG_SUBPKT_SENSOR, Entries("u16 0x10004 = 21 u16 0x10005 = 40 " + tx21 +
                                                " array 0x10008 u8 [ 7 8 9 ] u16 0x10006 = 66")),
            0);
  EXPECT_EQ(g_sensor_config.txLines, 21);
  EXPECT_EQ(g_sensor_config.rxLines, 40);
  EXPECT_EQ(g_sensor_config.word10006, 66);
  EXPECT_EQ(g_sensor_config.txValues[0], 1);
  EXPECT_EQ(g_sensor_config.txValues[20], 21);
  EXPECT_EQ(g_sensor_config.rxValues[2], 9);

  /* 22 values make a 206-byte entry, over the row's 197: skipped, the rest loads. */
  log_.clear();
  ASSERT_EQ(Load(AFE_CFG_SUBPKT_SENSOR, Entries(tx22 + " u16 0x10004 = 5")), 0);
  EXPECT_EQ(log_.count("\t\tUnrecognized entry"), 1u);
  EXPECT_EQ(g_sensor_config.txLines, 5);
  // The previous load left 1 to 21 here, so zeros prove both that the oversized array was dropped
  // whole and that the old values are gone.
  for (uint8_t v : g_sensor_config.txValues) EXPECT_EQ(v, 0);
  EXPECT_EQ(g_sensor_config.rxLines, 0) << "every load starts from a cleared record";
}

TEST_F(AfeConfig, DispatchById) {
  const std::vector<uint8_t> any = Entries("u32 0x0 = 2");
  // Fills the record first, so that the comparison after the ignored id is made against non-zero
  // content.
  ASSERT_EQ(Load(PLATFORM_CFG_SUBPKT_ID, any), 0);
  const touch_platform before = g_touch_platform;
  log_.clear();
  EXPECT_EQ(OrvaAfe_SetConfig(AFE_CFG_SUBPKT_IGNORED, any.data(), (uint32_t)any.size()), 0);
  EXPECT_EQ(log_.size(), 0u);
  EXPECT_EQ(std::memcmp(&g_touch_platform, &before, sizeof before), 0);

  EXPECT_EQ(OrvaAfe_SetConfig(0xC100, any.data(), (uint32_t)any.size()), 1);
  // The order shows the failure passing outward: the dispatcher names the unknown type, then
  // reports its own failure, and the interface function logs last.
  EXPECT_EQ(log_.texts(), (std::vector<std::string>{kUnknownType, kHalFailed, kAfeFailed}));
  for (const auto &l : log_.lines()) EXPECT_EQ(l.level, 3) << l.text;

  log_.clear();
  EXPECT_EQ(OrvaAfe_SetConfig(0, any.data(), (uint32_t)any.size()), 1);
  // Even the ignored id fails with a null pointer or zero length, so the arguments are checked
  // before the id is looked at.
  EXPECT_EQ(OrvaAfe_SetConfig(AFE_CFG_SUBPKT_IGNORED, nullptr, 4), 1);
  EXPECT_EQ(OrvaAfe_SetConfig(AFE_CFG_SUBPKT_IGNORED, any.data(), 0), 1);
  EXPECT_EQ(log_.size(), 0u) << "missing arguments fail without a log";
}

}  // namespace
