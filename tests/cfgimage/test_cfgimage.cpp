/*
 * Tests the conversion between a text description and the bytes of a configuration image, in both
 * directions. The central check turns bytes into text and back and expects identical bytes, for
 * good, damaged and random images alike. Other tests pin the byte layout, load a built image
 * through the parser and compare error messages word for word. The last ones run the command-line
 * program through a shell, with its files in a temporary directory.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "CfgParser.h"
#include "CoreParser.h"
#include "cfgimage_builder.h"

namespace {

// A file that cannot be opened gives an empty string and no failure, so callers that need the
// content check for that. Binary mode keeps the bytes unchanged for comparison.
std::string ReadText(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Without TS_TEST_DATA the path is relative, so the tests then depend on the working directory.
std::string DataPath(const std::string &name) {
  const char *root = std::getenv("TS_TEST_DATA");
  return std::string(root ? root : "tests/data") + "/cfgimage/" + name;
}

// Uses EXPECT because the fatal ASSERT macros need a function returning void; after a failure the
// caller still gets whatever was built.
std::vector<uint8_t> MustBuild(const std::string &text) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(cfgimage::Build(text, "test.txt", &out, &error)) << error;
  return out;
}

/* build -> dump -> build gives the same bytes, and the dump is stable. */
void ExpectRoundTrip(const std::vector<uint8_t> &image) {
  const std::string text = cfgimage::Dump(image.data(), image.size());
  std::vector<uint8_t> again;
  std::string error;
  // A fatal failure leaves only this helper, so a caller that loops has to test HasFatalFailure
  // itself.
  ASSERT_TRUE(cfgimage::Build(text, "dump.txt", &again, &error)) << error << "\n" << text;
  ASSERT_EQ(image, again) << text;
  EXPECT_EQ(text, cfgimage::Dump(again.data(), again.size()));
}

TEST(CfgImage, EveryKindRoundTrips) {
  const std::string text = ReadText(DataPath("every_kind.txt"));
  ASSERT_FALSE(text.empty());
  std::vector<uint8_t> image = MustBuild(text);
  ExpectRoundTrip(image);
  // These are the forms where plain text could lose bits: a NaN is written as its bit pattern,
  // minus zero keeps its sign, and a bool holding 2 stays a number. Entries without a typed form
  // fall back to a kind number and hex bytes.
  const std::string dump = cfgimage::Dump(image.data(), image.size());
  /* the dump names what was described */
  for (const char *part : {"packet 'CfgP' {", "subpacket 'meta' {", "subpacket 'SREs' {", "u32 0x1 = 4000000000",
                           "i8 0x7 = -128", "f32 0xA = bits 0x7FC00001", "f32 0xB = -0", "bool 0xE = 2",
                           "array 0x22 string [ \"a\", \"bc\" ]", "entry 0x28 kind 200 raw \"0102\"",
                           "entry 0x29 kind 1 raw \"010203\"", "packet 0xA000 reserved 0x7 {",
                           "subpacket 0xC100 raw \"00010203 04\"", "packet 0x1234 raw \"deadbeef\""})
    EXPECT_NE(std::string::npos, dump.find(part)) << part << "\n" << dump;
}

TEST(CfgImage, BytesFollowTheImageLayout) {
  std::vector<uint8_t> image = MustBuild(
      "packet 0xA000 reserved 5 {\n"
      "  subpacket 0x3D314216 {\n"
      "    u16 0x123456 = 0x1234\n"
      "    map 0x10 { i8 0x11 = -2 }\n"
      "    array 0x20 i16 [ -1 ]\n"
      "  }\n"
      "}\n");
  // Each size includes its own header. The u16 entry is 8 + 2 = 10, the map 8 + 9 = 17 and the
  // array 8 + 10 = 18, so the sub-packet is 8 + 45 = 53 and the packet 12 + 53 = 65. The file id
  // is not counted, numbers are little-endian, and nothing is padded: the array starts right after
  // the single i8 byte.
  const std::vector<uint8_t> expected = {
      0x49, 0x6D, 0x54, 0x63,                          /* file id */
      0x00, 0xA0, 0, 0, 5, 0, 0, 0, 65, 0, 0, 0,       /* packet: id, reserved, size */
      0x16, 0x42, 0x31, 0x3D, 53, 0, 0, 0,             /* sub-packet: id, size */
      0x56, 0x34, 0x12, 3, 10, 0, 0, 0, 0x34, 0x12,    /* u16 entry */
      0x10, 0, 0, 8, 17, 0, 0, 0,                      /* map */
      0x11, 0, 0, 11, 9, 0, 0, 0, 0xFE,                /*   i8 member */
      0x20, 0, 0, 9, 18, 0, 0, 0,                      /* array */
      0, 0, 0, 4, 10, 0, 0, 0, 0xFF, 0xFF,             /*   i16 element, id 0 */
  };
  EXPECT_EQ(expected, image);
}

TEST(CfgImage, BuiltImagesLoadThroughTheParser) {
  struct Rec {
    uint32_t a;
    float b;
    char s[8];
    uint8_t arr[3];
    uint8_t flag;
  } rec = {};
  // The entry sizes in these rows include the 8-byte header: a u32 or f32 takes 12, a string of up
  // to 8 bytes at most 16, and three u8 elements 8 + 3 x 9 = 35.
  const CfgEntryDesc table[] = {
      {0x1, 1, CFG_KIND_U32, 0, 12, 12, 0, offsetof(Rec, a), 4, 0, 0, 0, -1, 0, 0},
      {0x2, 1, CFG_KIND_F32, 0, 12, 12, 0, offsetof(Rec, b), 4, 0, 0, 0, 0, -10, 10},
      {0x3, 1, CFG_KIND_STRING, 0, 9, 16, 0, offsetof(Rec, s), 8, 0, 0, 0, 0, 0, 0},
      {0x4, 1, CFG_KIND_ARRAY, 0, 8, 35, CFG_KIND_U8, offsetof(Rec, arr), 1, 9, 9, 0, 255, 0, 0},
      {0x5, 1, CFG_KIND_MAP, 0, 8, 64, 0, 0, 0, 0, 0, 0, 0, 0, 0},
      {0x6, 1, CFG_KIND_BOOL, 0, 9, 9, 0, offsetof(Rec, flag), 1, 0, 0, 0, 1, 0, 0},
  };
  std::vector<uint8_t> image = MustBuild(
      "packet 'CfgP' { subpacket 0xC100 {\n"
      "  u32 1 = 77  f32 2 = 2.5  string 3 = \"touch\"  array 4 u8 [ 7, 8, 9 ]  map 5 { bool 6 = true }\n"
      "} }\n");
  ParserInstance *p = nullptr;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, image.data(), (uint32_t)image.size()));
  CfgSubPktEntry *rows = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserGetSubPktTable(p, &rows, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(0xC100u, rows[0].id);
  // The bool sits inside map 5 in the image but has an ordinary row in the flat table, and its
  // value still reaches rec.flag.
  EXPECT_EQ(PARSER_STATUS_SUCCESS, ParserGetConfigEntries(&rec, sizeof rec, rows[0].payload, rows[0].size, table, 6));
  // The rows were obtained from this instance, so it is destroyed only after their last use; rec
  // holds its own copies of the values.
  ParserDestroyInstance(p);
  EXPECT_EQ(77u, rec.a);
  EXPECT_EQ(2.5f, rec.b);
  EXPECT_STREQ("touch", rec.s);
  EXPECT_EQ(9, rec.arr[2]);
  EXPECT_EQ(1, rec.flag);
}

TEST(CfgImage, AnyBytesDumpAndBuildBack) {
  // A fixed seed repeats the same sequence on each run, so a failing round can be reproduced from
  // its number.
  std::mt19937 rng(20240611u);
  const std::vector<uint8_t> good = MustBuild(ReadText(DataPath("every_kind.txt")));
  for (int round = 0; round < 400; ++round) {
    SCOPED_TRACE(round);
    std::vector<uint8_t> image;
    switch (round % 4) {
      case 0: { /* random bytes */
        // Gives 0 to 63 bytes, so the empty image is covered as well.
        image.resize(rng() % 64);
        for (auto &b : image) b = (uint8_t)rng();
        break;
      }
      case 1: /* a truncated good image */
        // The remainder is always below the full size, so at least one byte is cut off.
        image.assign(good.begin(), good.begin() + rng() % good.size());
        break;
      default: { /* a good image with a few bytes changed */
        image = good;
        // The bound is drawn again on each pass, so between one and four bytes are changed. Rounds
        // with remainder 2 or 3 come here, which is half of them.
        for (int k = 0; k < 1 + (int)(rng() % 4); ++k) image[rng() % image.size()] = (uint8_t)rng();
        break;
      }
    }
    ExpectRoundTrip(image);
    // Stops at the first bad round, whose number the scoped trace has already put in the message.
    if (HasFatalFailure()) return;
  }
}

TEST(CfgImage, EntryListsRoundTrip) {
  std::vector<uint8_t> payload;
  std::string error;
  // The trailing raw bytes are too short to be an entry, and have to survive the round trip all
  // the same.
  ASSERT_TRUE(cfgimage::BuildEntries("u8 1 = 2 map 3 { string 4 = \"x\" } raw \"0102\"", "e.txt", &payload, &error))
      << error;
  const std::string text = cfgimage::DumpEntries(payload.data(), payload.size());
  std::vector<uint8_t> again;
  ASSERT_TRUE(cfgimage::BuildEntries(text, "d.txt", &again, &error)) << error;
  EXPECT_EQ(payload, again);
  // The payload still holds the earlier entries. The dump below shows only the two new ones, so
  // building replaces the output and does not append to it.
  ASSERT_TRUE(cfgimage::BuildEntries("u8 1 = 2  string 4 = \"x\"", "e.txt", &payload, &error)) << error;
  EXPECT_EQ("u8 0x1 = 2\nstring 0x4 = \"x\"\n", cfgimage::DumpEntries(payload.data(), payload.size()));
}

TEST(CfgImage, ErrorsNameFileLineAndFault) {
  const struct {
    const char *text;
    const char *error;
  } cases[] = {
      {"packet 0xA000 {\n  subpacket 1 {\n    u16 2 = 70000\n  }\n}", "board.txt:3: value 70000 is out of range for u16 (0 to 65535)"},
      {"packet 0xA000 {\n  subpacket 1 {\n    u8 2 = 1\n", "board.txt:4: unexpected end of file, expected '}'"},
      {"packet 0xA000 { subpacket 1 {\n u24 2 = 1 } }", "board.txt:2: unknown entry kind 'u24'"},
      {"packet 0xA000 { subpacket 1 {\n\n i8 2 = -129 } }", "board.txt:3: value -129 is out of range for i8 (-128 to 127)"},
      {"packet 0xA000 { subpacket 1 { u32 2 = -1 } }", "board.txt:1: value -1 is out of range for u32 (0 to 4294967295)"},
      {"packet 0xA000 { subpacket 1 { i16 2 = 0x10000 } }", "board.txt:1: value 0x10000 does not fit i16"},
      {"packet 0xA000 { subpacket 1 { u32 0x1000000 = 1 } }", "board.txt:1: entry id 0x1000000 is out of range (at most 16777215)"},
      {"packet 0xA000 { subpacket 1 { u32 2 5 } }", "board.txt:1: expected '=' after the u32 id, found number 5"},
      {"packet 0xA000 { subpacket 1 { f32 2 = 1.5x } }", "board.txt:1: bad f32 value '1.5x' (use 'bits 0x...' for a bit pattern)"},
      {"packet 0xA000 { subpacket 1 { f32 2 = 1e39 } }", "board.txt:1: f32 value 1e39 is out of range"},
      {"packet 0xA000 { subpacket 1 { bool 2 = yes } }", "board.txt:1: expected a bool value, found 'yes'"},
      {"packet 0xA000 { subpacket 1 {\n string 2 = \"abc\n\" } }", "board.txt:2: unterminated string"},
      {"packet 0xA000 { subpacket 1 { string 2 = \"\\q\" } }", "board.txt:1: unknown escape '\\q'"},
      {"packet 0xA000 { subpacket 1 raw \"abc\" }", "board.txt:1: odd number of hex digits"},
      {"packet 0xA000 { subpacket 1 raw \"zz\" }", "board.txt:1: 'z' is not a hex digit"},
      {"packet 'ab' { }", "board.txt:1: a quoted id has exactly 4 characters"},
      {"packet 0xA000 { u8 1 = 1 }", "board.txt:1: expected 'subpacket', 'raw' or '}' in packet, found 'u8'"},
      {"subpacket 1 { }", "board.txt:1: expected 'packet' or 'raw', found 'subpacket'"},
      {"packet 0xA000 { }\nfileid 5", "board.txt:2: 'fileid' must come first"},
      {"packet 0xA000 { subpacket 1 { array 2 map [ ] } }", "board.txt:1: expected '{' or an element kind after the array id, found 'map'"},
      {"packet 0xA000 { subpacket 1 { entry 2 raw \"00\" } }", "board.txt:1: expected 'kind' after the id of 'entry', found 'raw'"},
      {"packet 0xA000 { subpacket 1 { entry 2 kind 256 raw \"\" } }", "board.txt:1: kind 256 is out of range (at most 255)"},
      {"packet 0xA000 size -1 { }", "board.txt:1: size must not be signed: -1"},
      {"packet 0xA000 { subpacket 1 { u8 2 = 1 ; } }", "board.txt:1: unexpected character ';'"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<uint8_t> image;
    std::string error;
    EXPECT_FALSE(cfgimage::Build(c.text, "board.txt", &image, &error));
    EXPECT_EQ(c.error, error);
  }
  std::string deep;
  // The 70 maps are never closed either, but the depth limit of 64 is hit first, so that is the
  // error expected.
  for (int i = 0; i < 70; ++i) deep += "map 1 { ";
  std::vector<uint8_t> image;
  std::string error;
  EXPECT_FALSE(cfgimage::BuildEntries(deep, "deep.txt", &image, &error));
  EXPECT_EQ("deep.txt:1: nesting deeper than 64 levels", error);
}

/* ------------------------------------------------------------------ the program */

struct RunResult {
  int code;
  std::string err;
};

// Runs the program through the shell and waits for it. Arguments are wrapped in single quotes, so
// they must not contain one themselves. Standard output and standard error are merged, which is
// why err also holds normal output. The code is -1 if the program could not be started or did not
// exit normally.
RunResult RunProgram(const std::vector<std::string> &args) {
  std::string cmd = "'" CFGIMAGE_PROGRAM "'";
  for (const auto &a : args) cmd += " '" + a + "'";
  cmd += " 2>&1";
  RunResult r{-1, ""};
  FILE *f = popen(cmd.c_str(), "r");
  if (!f) return r;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) r.err.append(buf, n);
  // The pipe has been read to its end by now; pclose returns a wait status, from which the exit
  // code must be extracted.
  int status = pclose(f);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

class CfgImageProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so this has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/cfgimage_test_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(tmpl));
    dir_ = tmpl;
  }
  void TearDown() override {
    // rmdir removes only an empty directory, so a file that a new test writes there must be added
    // to this list. Names that were not created are simply skipped.
    for (const char *f : {"a.bin", "b.txt", "c.bin", "bad.txt"}) std::remove((dir_ + "/" + f).c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_;
};

TEST_F(CfgImageProgram, BuildDumpBuildGivesIdenticalBytes) {
  const std::string a = dir_ + "/a.bin", b = dir_ + "/b.txt", c = dir_ + "/c.bin";
  RunResult r = RunProgram({"build", DataPath("every_kind.txt"), a});
  ASSERT_EQ(0, r.code) << r.err;
  r = RunProgram({"dump", a, b});
  ASSERT_EQ(0, r.code) << r.err;
  r = RunProgram({"build", b, c});
  ASSERT_EQ(0, r.code) << r.err;
  const std::string first = ReadText(a), second = ReadText(c);
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(first, second);
  // Without an output path the dump goes to standard output and must equal the text written to the
  // file.
  r = RunProgram({"dump", a});
  EXPECT_EQ(0, r.code);
  EXPECT_EQ(ReadText(b), r.err);
}

TEST_F(CfgImageProgram, ErrorsAndUsage) {
  const std::string bad = dir_ + "/bad.txt";
  {
    // The inner block closes the stream, so the text is on disk before the program reads it.
    std::ofstream out(bad);
    out << "# comment\npacket 0xA000 {\n  subpacket 1 { u16 2 = 70000 }\n}\n";
  }
  RunResult r = RunProgram({"build", bad, dir_ + "/a.bin"});
  EXPECT_EQ(1, r.code);
  EXPECT_EQ(bad + ":3: value 70000 is out of range for u16 (0 to 65535)\n", r.err);
  r = RunProgram({"build", dir_ + "/missing.txt", dir_ + "/a.bin"});
  EXPECT_EQ(1, r.code);
  EXPECT_EQ("cfgimage: cannot read " + dir_ + "/missing.txt\n", r.err);
  r = RunProgram({"frobnicate", bad});
  // An unknown command exits with 2 and the usage text, whereas a known command that fails exits
  // with 1.
  EXPECT_EQ(2, r.code);
  EXPECT_NE(std::string::npos, r.err.find("usage: cfgimage build"));
}

}  // namespace
