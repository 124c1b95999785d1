/* The default configuration image: built from the committed description, and every value of
 * it taken as is by its consumer. */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "CoreParser.h"
#include "afe_hal_config.h"
#include "cfgimage_builder.h"
#include "default_config.h"
#include "log_capture.h"
#include "orva_config.h"
#include "platform_config.h"
#include "vexa.h"

namespace {

// An unreadable file gives an empty string rather than an error, so callers notice it by asserting
// on the content or its size.
std::string ReadFile(const char *path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

/* A description's tokens with comments dropped and numbers in one notation, so that the
 * committed text and a dump compare value by value. */
std::vector<std::string> Tokens(const std::string &text) {
  std::vector<std::string> out;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::string code;
    // Quotes are tracked so that a # inside a quoted name does not start a comment; the state
    // starts over on each line.
    bool inString = false;
    for (char c : line) {
      if (c == '"') inString = !inString;
      if (c == '#' && !inString) break;
      code += c;
    }
    std::istringstream words(code);
    std::string w;
    while (words >> w) {
      // A word counts as a number when strtod consumes it whole: 4000 does, while 21x40 stops at
      // the x and stays text.
      char *end = nullptr;
      // Hex goes through integers, so 0x103 becomes 259 and a wide value keeps all its digits.
      if (w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X')) {
        w = std::to_string(std::strtoull(w.c_str(), nullptr, 16));
      } else if (const double d = std::strtod(w.c_str(), &end); end != w.c_str() && *end == '\0') {
        char canon[32];
        std::snprintf(canon, sizeof canon, "%.9g", d); /* 4000 and 4e+03 alike */
        w = canon;
      }
      out.push_back(w);
    }
  }
  /* The usual file id may be written or left out. */
  if (out.size() >= 2 && out[0] == "fileid" && out[1] == std::to_string(CFG_FILE_ID))
    out.erase(out.begin(), out.begin() + 2);
  // Any other file id is still in the list and shows up as a difference.
  return out;
}

// Opens the embedded image for the life of one test. The constructor uses EXPECT because ASSERT
// returns from its function, which a constructor does not allow; with a count of 0, Find returns
// null and the tests fail on that. Keep the object alive while its table entries and payloads are
// in use.
struct SubPackets {
  ParserInstance *parser = nullptr;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  SubPackets() {
    EXPECT_EQ(ParserCreateInstance(&parser, default_config_image, default_config_size), 0);
    EXPECT_EQ(ParserGetSubPktTable(parser, &table, &count), 0);
  }
  ~SubPackets() { ParserDestroyInstance(parser); }
  const CfgSubPktEntry *Find(uint32_t id) const {
    for (uint32_t i = 0; i < count; ++i)
      if (table[i].id == id) return &table[i];
    return nullptr;
  }
};

TEST(DefaultConfig, EmbeddedImageIsTheCommittedDescription) {
  const std::string text = ReadFile(DEFAULT_CONFIG_TEXT);
  ASSERT_FALSE(text.empty());
  std::vector<uint8_t> built;
  std::string error;
  ASSERT_TRUE(cfgimage::Build(text, "default_config.txt", &built, &error)) << error;
  // The sizes must match before memcmp, which would otherwise read past the shorter buffer.
  ASSERT_EQ(built.size(), default_config_size);
  EXPECT_EQ(std::memcmp(built.data(), default_config_image, built.size()), 0);
  const std::string bin = ReadFile(DEFAULT_CONFIG_BIN);
  ASSERT_EQ(bin.size(), default_config_size);
  EXPECT_EQ(std::memcmp(bin.data(), default_config_image, bin.size()), 0);
}

TEST(DefaultConfig, DumpPrintsTheCommittedValues) {
  // The quotes keep paths with spaces whole for the shell. Stderr joins the pipe so that a failing
  // run shows its message, but a warning on a successful run would also end up among the compared
  // tokens.
  const std::string cmd = "'" CFGIMAGE_PROGRAM "' dump '" DEFAULT_CONFIG_BIN "' 2>&1";
  FILE *f = popen(cmd.c_str(), "r");
  ASSERT_NE(f, nullptr);
  std::string dump;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) dump.append(buf, n);
  // The pipe has been read to its end, so the program is not cut off while writing; pclose then
  // yields its wait status.
  const int status = pclose(f);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << dump;
  // Checked on the raw text, because Tokens turns 0x103 into 259 and would hide a change of
  // notation.
  EXPECT_NE(dump.find("i32 0x103 = 2040"), std::string::npos) << dump;
  EXPECT_EQ(Tokens(dump), Tokens(ReadFile(DEFAULT_CONFIG_TEXT)));
}

TEST(DefaultConfig, EveryRequiredSubPacketAndTheControllerRecordArePresent) {
  SubPackets s;
  for (uint32_t id : {ORVA_SUBPKT_META, ORVA_SUBPKT_FRAMEWORK, ORVA_SUBPKT_PLATFORM, ORVA_SUBPKT_TSC, ORVA_SUBPKT_ALGO})
    EXPECT_NE(s.Find(id), nullptr) << std::hex << id;
}

/* Each consumer loads its sub-packet without a single complaint: no value out of range, no
 * entry unknown to its table or of the wrong kind or size. */
TEST(DefaultConfig, ConsumersTakeEveryValue) {
  SubPackets s;
  // Capturing starts before the first consumer runs, so the checks at the end cover the messages
  // of all five.
  ts_test::LogCapture log;

  const CfgSubPktEntry *meta = s.Find(ORVA_SUBPKT_META);
  ASSERT_NE(meta, nullptr);
  OrvaMetaConfig m;
  std::memset(&m, 0, sizeof m);
  ASSERT_EQ(Meta_SetConfig(meta->payload, meta->size, &m), 0);
  EXPECT_STREQ(m.projectName, "simulated panel 21x40");
  EXPECT_EQ(log.count("Config Version: 1.0.0"), 1u);

  const CfgSubPktEntry *fwk = s.Find(ORVA_SUBPKT_FRAMEWORK);
  ASSERT_NE(fwk, nullptr);
  OrvaFrameworkConfig c;
  std::memset(&c, 0, sizeof c);
  ASSERT_EQ(Orva_SetConfig(fwk->payload, fwk->size, &c), 0);
  EXPECT_EQ(c.idleTimeoutMs, 3000);
  EXPECT_EQ(c.activeMips, 40u);
  EXPECT_EQ(c.uImageActive, 0u);
  EXPECT_EQ(c.uImageIdle, 1u);

  const CfgSubPktEntry *plat = s.Find(ORVA_SUBPKT_PLATFORM);
  ASSERT_NE(plat, nullptr);
  // This consumer and the tsc one fill globals, whereas the others fill the structure they are
  // handed.
  ASSERT_EQ(platform_set_config(plat->payload, plat->size), 0);
  EXPECT_EQ(g_touch_platform.versionMajor, 2u);
  EXPECT_EQ(g_touch_platform.pins[0].pin, 61u);
  EXPECT_STREQ(g_touch_platform.namedEntries[1].name, "touch_irq");

  const CfgSubPktEntry *tsc = s.Find(ORVA_SUBPKT_TSC);
  ASSERT_NE(tsc, nullptr);
  ASSERT_EQ(tsc_set_config(tsc->payload, tsc->size), 0);
  EXPECT_EQ(g_tsc_config.sensStartWaitDelay, 200);
  EXPECT_EQ(g_tsc_config.tscEntries[0].fingerThreshold, 0);

  const CfgSubPktEntry *algo = s.Find(ORVA_SUBPKT_ALGO);
  ASSERT_NE(algo, nullptr);
  std::unique_ptr<vexa_config> v(new vexa_config);
  ASSERT_EQ(vexa_init_config(v.get(), algo->payload, algo->size), 0);
  EXPECT_EQ(v->geometry.rows, 21);
  EXPECT_EQ(v->geometry.cols, 40);
  EXPECT_EQ(v->geometry.extraLines, 3);
  EXPECT_EQ(v->geometry.displayY, 1080);
  EXPECT_EQ(v->geometry.displayX, 2040);
  EXPECT_EQ(v->report.maxReportRate, 120);
  EXPECT_EQ(v->detection.maxTouch, 10);
  /* One column and one row in Q4 display pixels, as the centroids compute them. */
  EXPECT_EQ((uint32_t)(v->geometry.sensorPitchX * 16 / v->geometry.pixelPitchX), 816u) << "51 pixels a column";
  // The cast drops the fraction: 51.4 x 16 is 822.4, which becomes 822.
  EXPECT_EQ((uint32_t)(v->geometry.sensorPitchY * 16 / v->geometry.pixelPitchY), 822u) << "51.4 pixels a row";

  for (const std::string &t : log.texts()) {
    EXPECT_EQ(t.find("Out of bounds"), std::string::npos) << t;
    EXPECT_EQ(t.find("Unrecognized"), std::string::npos) << t;
    EXPECT_EQ(t.find("rejected"), std::string::npos) << t;
  }
  // The level check also catches a complaint whose wording none of the three searches above knows.
  for (const auto &l : log.lines()) EXPECT_EQ(l.level, 2) << l.text;
}

}  // namespace
