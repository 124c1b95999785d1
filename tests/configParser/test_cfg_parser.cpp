/*
 * Feeds the config entry loader payloads that Entries builds from short text descriptions. The
 * first tests pass whole payloads to ParserGetConfigEntries and compare status, record and log
 * lines; the EntryLevel tests call the Tool functions beneath it on a memory stream. Both rely on
 * Prepare, which fills the record and the fences around it with known bytes before a load, so that
 * a write to the wrong place shows afterwards. Ids, limits and field sizes in the cases must agree
 * with loader_fixture's kTable and Body.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "CfgParser.h"
#include "loader_fixture.h"
#include "parser_test_util.h"

using loader_fixture::Body;
using loader_fixture::Fenced;
using loader_fixture::kRows;
using loader_fixture::kTable;
using parser_test::Entries;
using parser_test::LogCapture;

namespace {

const uint8_t kFence = 0xA5;
const uint8_t kFill = 0x5A;

// Must run before the load under test. memset also sets the padding bytes, which the later memcmp
// over the whole body depends on. kFill is not zero, so a field the loader clears can be told from
// one it left alone.
void Prepare(Fenced *f) {
  std::memset(f->head, kFence, sizeof f->head);
  std::memset(f->tail, kFence, sizeof f->tail);
  std::memset(&f->body, kFill, sizeof f->body);
}

bool FencesIntact(const Fenced &f) {
  for (uint8_t b : f.head)
    if (b != kFence) return false;
  for (uint8_t b : f.tail)
    if (b != kFence) return false;
  return true;
}

// Separators belong in s: Repeat("7, ", 20) + "9 ]" writes 21 elements without a trailing comma.
// An n of 0 gives an empty string.
std::string Repeat(const std::string &s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string Chars(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back((char)('a' + i % 26));
  return s;
}

std::string Nested(int depth, const std::string &inner) {
  std::string s = inner;
  for (int i = 0; i < depth; ++i) s = "map 0x140 { " + s + " }";
  return s;
}

using Logs = std::vector<std::pair<std::string, size_t>>;

// One row of the table-driven test below. An empty logs list demands that nothing is logged,
// because the test also compares the total number of captured lines.
struct EntryCase {
  const char *name;
  std::string text;
  int8_t status;
  Logs logs;                          /* exact texts (without the final "\n") and times */
  std::function<void(Body *)> expect; /* applies the expected changes to the prepared body */
};

// Two outcomes are kept apart here. An intact entry that matches no row, or whose size its row
// does not admit, is logged and passed over, and the load succeeds. A damaged payload, or a row
// whose field does not fit the record, ends in PARSER_STATUS_PARSE_ERROR, and fields loaded before
// that point keep their new values.
TEST(ConfigEntries, LoadsIntoAFencedRecord) {
  // Entry sizes include an 8-byte header, so a u32 entry takes 12 bytes and a u8 entry 9. In the
  // truncated string case the payload holds 9 + (8 + 4) = 21 bytes, but the string claims 30,
  // which would need 9 + 30 = 39; hence "Overrun payload: 21, 39".
  const std::vector<EntryCase> cases = {
      {"every scalar kind",
       "u32 0x100 = 4000000000  i32 0x101 = -1000  u16 0x102 = 4095  i16 0x103 = -100\n"
       "f32 0x104 = -0.5  bool 0x105 = true  u8 0x106 = 200  i8 0x107 = -10",
       PARSER_STATUS_SUCCESS, {},
       [](Body *b) {
         b->u32v = 4000000000u;
         b->i32v = -1000;
         b->u16v = 4095;
         b->i16v = -100;
         b->f32v = -0.5f;
         b->boolv = 1;
         b->u8v = 200;
         b->i8v = -10;
       }},
      {"unknown id", "u32 0x123 = 5", PARSER_STATUS_SUCCESS, {{"\t\tUnrecognized entry", 1}}, [](Body *) {}},
      {"kind byte 200 is unrecognised, the load goes on", "entry 0x100 kind 200 raw \"05000000\"  u8 0x106 = 9",
       PARSER_STATUS_SUCCESS, {{"\t\tUnrecognized entry", 1}}, [](Body *b) { b->u8v = 9; }},
      {"first row of the id has another kind", "u32 0x110 = 3", PARSER_STATUS_SUCCESS,
       {{"\t\tUnrecognized entry", 1}}, [](Body *) {}},
      {"u32 entry of size 11 for a row of 12", "entry 0x100 kind 1 raw \"050000\"  u8 0x106 = 3",
       PARSER_STATUS_SUCCESS, {{"\t\tUnrecognized entry", 1}}, [](Body *b) { b->u8v = 3; }},
      {"misaligned field", "u8 0x106 = 1  u32 0x130 = 7", PARSER_STATUS_PARSE_ERROR,
       {{"BUG: un-aligned assignment request!", 1}}, [](Body *b) { b->u8v = 1; }},
      {"field outside the record", "u32 0x131 = 7", PARSER_STATUS_PARSE_ERROR,
       {{"BUG: Out of bounds! Skipping parameter!", 1}}, [](Body *) {}},
      {"string field reaching outside the record", "string 0x132 = \"abc\"", PARSER_STATUS_PARSE_ERROR,
       {{"BUG: Out of bounds! Skipping parameter!", 1}}, [](Body *) {}},
      {"u16 5000 over a limit of 4095 is stored", "u16 0x102 = 5000", PARSER_STATUS_SUCCESS,
       {{"\t\tOut of bounds", 1}}, [](Body *b) { b->u16v = 5000; }},
      {"values out of range at every width are stored",
       "i32 0x101 = 1001  i16 0x103 = -101  f32 0x104 = 1.5  bool 0x105 = 2  i8 0x107 = -11",
       PARSER_STATUS_SUCCESS, {{"\t\tOut of bounds", 5}},
       [](Body *b) {
         // A value outside its row's limits is reported and still written, so five bad values give
         // five log lines and five changed fields. The bool keeps its 2 and is not turned into 1.
         b->i32v = 1001;
         b->i16v = -101;
         b->f32v = 1.5f;
         b->boolv = 2;
         b->i8v = -11;
       }},
      {"limits 0 and -1 admit every u32, 0 and 255 every u8", "u32 0x100 = 0xFFFFFFFF  u8 0x106 = 255  u8 0x106 = 0",
       PARSER_STATUS_SUCCESS, {}, [](Body *b) {
         // The limit -1 works as the unsigned number 0xFFFFFFFF, so the largest u32 passes. Of two
         // entries with the same id the later one wins, which leaves 0 in the u8 field and not
         // 255.
         b->u32v = 0xFFFFFFFFu;
         b->u8v = 0;
       }},
      {"NaN is out of range and stored", "f32 0x104 = bits 0x7FC00000", PARSER_STATUS_SUCCESS,
       {{"\t\tOut of bounds", 1}}, [](Body *b) {
         // Copying the bit pattern makes the memcmp look for exactly 0x7FC00000. A NaN is neither
         // below a minimum nor above a maximum, yet the range check has to report it.
         uint32_t nan = 0x7FC00000u;
         std::memcpy(&b->f32v, &nan, 4);
       }},
      {"short string: cleared field, terminated", "string 0x108 = \"abc\"", PARSER_STATUS_SUCCESS, {},
       [](Body *b) {
         std::memset(b->name, 0, sizeof b->name);
         std::memcpy(b->name, "abc", 3);
       }},
      {"string as long as the field keeps all but its last character",
       "string 0x108 = \"" + Chars(96) + "\"", PARSER_STATUS_SUCCESS, {},
       [](Body *b) {
         // The row admits 96 characters, but the 96-byte field needs its last byte for the
         // terminator, so the 96th character is dropped. With 97 characters the entry no longer
         // fits its row and is skipped, as the next case shows.
         std::memcpy(b->name, Chars(95).c_str(), 95);
         b->name[95] = 0;
       }},
      {"string longer than the field is skipped", "string 0x108 = \"" + Chars(97) + "\"", PARSER_STATUS_SUCCESS,
       {{"\t\tUnrecognized entry", 1}}, [](Body *) {}},
      {"empty string below the minimum is skipped", "string 0x108 = \"\"  u8 0x106 = 4", PARSER_STATUS_SUCCESS,
       {{"\t\tUnrecognized entry", 1}}, [](Body *b) { b->u8v = 4; }},
      {"array at the field's capacity", "array 0x109 u8 [" + Repeat("7, ", 20) + "9 ]", PARSER_STATUS_SUCCESS, {},
       [](Body *b) {
         // Twenty sevens and the 9 fill indexes 0 to 20. With one element more the entry grows to
         // 8 + 22 * 9 = 206 bytes and is refused by its size, before an element is written.
         std::memset(b->bytes, 7, 20);
         b->bytes[20] = 9;
       }},
      {"array one over the field's capacity is skipped whole", "array 0x109 u8 [" + Repeat("7, ", 21) + "9 ]",
       PARSER_STATUS_SUCCESS, {{"\t\tUnrecognized entry", 1}}, [](Body *) {}},
      {"elements of another kind take no position; element values are range checked",
       "array 0x109 { u8 0 = 1  u16 0 = 2  u8 0 = 201  entry 0 kind 10 raw \"0304\"  u8 0x777 = 3 }",
       PARSER_STATUS_SUCCESS, {{"\t\tOut of bounds", 1}},
       [](Body *b) {
         // The write position moves on only for elements of the array's own kind: the u8 values 1,
         // 201 and 3 land at 0, 1 and 2, while the u16 and the kind 10 entry are passed over
         // without a log line. An element's id plays no part, as 0x777 shows. The one log line is
         // for 201, which is over the limit.
         b->bytes[0] = 1;
         b->bytes[1] = 201;
         b->bytes[2] = 3;
       }},
      {"array of maps at capacity",
       "array 0x10A {" + Repeat(" map 0 { u16 0x10B = 1  u16 0x10C = 2 }", 4) + " }", PARSER_STATUS_SUCCESS, {},
       [](Body *b) {
         for (auto &p : b->pairs) p = {1, 2};
       }},
      {"array of maps over capacity is skipped whole",
       "array 0x10A {" + Repeat(" map 0 { u16 0x10B = 1  u16 0x10C = 2 }", 5) + " }", PARSER_STATUS_SUCCESS,
       {{"\t\tUnrecognized entry", 1}}, [](Body *) {}},
      {"u16 elements at their stride, range checked", "array 0x150 u16 [ 11, 1001 ]", PARSER_STATUS_SUCCESS,
       {{"\t\tOut of bounds", 1}}, [](Body *b) {
         b->words[0] = 11;
         b->words[1] = 1001;
       }},
      {"map members at the map's base", "map 0x120 { u32 0x121 = 77  bool 0x122 = true }  u8 0x106 = 5",
       PARSER_STATUS_SUCCESS, {}, [](Body *b) {
         // Member offsets count from the map's base, and after the map the walk goes on in the
         // record itself, as the u8 entry shows. In the next case an unknown member is logged
         // without the two leading tabs used at the top level.
         b->inner.x = 77;
         b->inner.flag = 1;
         b->u8v = 5;
       }},
      {"map member the table lacks", "map 0x120 { u32 0x999 = 1  u32 0x121 = 2 }", PARSER_STATUS_SUCCESS,
       {{"Unrecognized entry", 1}}, [](Body *b) { b->inner.x = 2; }},
      {"maps nested 8 deep", Nested(8, "u8 0x141 = 8"), PARSER_STATUS_SUCCESS, {},
       [](Body *b) { b->depthMark = 8; }},
      {"maps nested 9 deep fail the load", Nested(9, "u8 0x141 = 9"), PARSER_STATUS_PARSE_ERROR,
       {{"Map nesting too deep: 9", 1}}, [](Body *) {}},
      {"truncated string entry writes nothing", "u8 0x106 = 1  entry 0x108 kind 7 size 30 raw \"41424344\"",
       PARSER_STATUS_PARSE_ERROR, {{"Overrun payload: 21, 39", 1}}, [](Body *b) { b->u8v = 1; }},
      {"truncated u32 entry writes nothing", "entry 0x100 kind 1 size 12 raw \"0102\"", PARSER_STATUS_PARSE_ERROR,
       {{"Overrun payload: 10, 12", 1}}, [](Body *) {}},
      {"truncated map member writes nothing", "map 0x120 { entry 0x121 kind 1 size 12 raw \"0102\" }",
       PARSER_STATUS_PARSE_ERROR, {{"Overrun payload: 10, 12", 1}}, [](Body *) {}},
      {"last entry only a header at the payload's end", "u8 0x106 = 6  map 0x120 { }", PARSER_STATUS_PARSE_ERROR, {},
       [](Body *b) { b->u8v = 6; }},
      {"entry smaller than its header", "u8 0x106 = 6  entry 0x5 kind 1 size 4 raw \"\"  u8 0x106 = 7", PARSER_STATUS_PARSE_ERROR,
       {{"Unexpected size: 4", 1}}, [](Body *b) { b->u8v = 6; }},
      {"header cut off", "u8 0x106 = 6  raw \"050000\"", PARSER_STATUS_PARSE_ERROR, {}, [](Body *b) { b->u8v = 6; }},
  };
  for (const EntryCase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> payload = Entries(c.text);
    ASSERT_FALSE(payload.empty());
    Fenced f;
    Prepare(&f);
    Body expected;
    // memcpy carries the padding bytes over, which the memcmp below compares too. The case then
    // changes only the fields it names, so a stray write inside the record is caught as well.
    std::memcpy(&expected, &f.body, sizeof expected);
    c.expect(&expected);
    LogCapture log;
    int8_t status = ParserGetConfigEntries(&f.body, sizeof f.body, payload.data(), (uint32_t)payload.size(), kTable, kRows);
    EXPECT_EQ(c.status, status);
    EXPECT_TRUE(FencesIntact(f));
    EXPECT_EQ(0, std::memcmp(&expected, &f.body, sizeof expected)) << "record differs from the expected one";
    size_t total = 0;
    for (const auto &l : c.logs) {
      EXPECT_EQ(l.second, log.Count(l.first)) << "log \"" << l.first << "\"";
      total += l.second;
    }
    // Catches lines the case does not list. For the sum to hold, a case must list a text once,
    // with its number of times.
    EXPECT_EQ(total, log.Texts().size());
    EXPECT_TRUE(log.AllAtLevel(PYM_LEVEL_ERROR));
  }
}

TEST(ConfigEntries, ArgumentChecks) {
  std::vector<uint8_t> payload = Entries("u8 0x106 = 1");
  Fenced f;
  Prepare(&f);
  const uint32_t n = (uint32_t)payload.size();
  EXPECT_EQ(PARSER_STATUS_NULL_ARGUMENT, ParserGetConfigEntries(&f.body, sizeof f.body, nullptr, n, kTable, kRows));
  EXPECT_EQ(PARSER_STATUS_NULL_ARGUMENT, ParserGetConfigEntries(&f.body, sizeof f.body, payload.data(), 0, kTable, kRows));
  EXPECT_EQ(PARSER_STATUS_NULL_ARGUMENT, ParserGetConfigEntries(&f.body, sizeof f.body, payload.data(), n, nullptr, kRows));
  EXPECT_EQ(PARSER_STATUS_NULL_ARGUMENT, ParserGetConfigEntries(&f.body, sizeof f.body, payload.data(), n, kTable, 0));
  EXPECT_EQ(PARSER_STATUS_PARSE_ERROR, ParserGetConfigEntries(nullptr, sizeof f.body, payload.data(), n, kTable, kRows));
  /* a record too small for the field */
  EXPECT_EQ(PARSER_STATUS_PARSE_ERROR, ParserGetConfigEntries(&f.body, offsetof(Body, u8v), payload.data(), n, kTable, kRows));
  // The record size is an exclusive bound: the field starts right at the size used above, and one
  // byte more admits it.
  EXPECT_EQ(PARSER_STATUS_SUCCESS, ParserGetConfigEntries(&f.body, offsetof(Body, u8v) + 1, payload.data(), n, kTable, kRows));
  EXPECT_EQ(1, f.body.u8v);
  EXPECT_TRUE(FencesIntact(f));
}

/* The entry-level operations are also called by other walkers over their own streams. */
class EntryLevel : public ::testing::Test {
 protected:
  // ms_ points into data_ and stream_ points at ms_, so the bytes are copied first and the stream
  // is built on the copy. Changing data_ later would leave ms_ with a stale pointer. Calling Open
  // again restarts at position 0 with a newly filled record.
  void Open(const std::vector<uint8_t> &bytes) {
    data_ = bytes;
    ms_ = {(uint32_t)data_.size(), data_.data(), 0};
    stream_ = {ToolDataReadMem, nullptr, ToolDataSeekMem, &ms_};
    Prepare(&f_);
    ToolCfgInitBounds(&bounds_, &f_.body, sizeof f_.body);
  }
  std::vector<uint8_t> data_;
  ToolMemStream ms_{};
  ToolStream stream_{};
  ToolCfgBounds bounds_{};
  Fenced f_;
};

// The id is wider than 16 bits and must come back whole, while kind byte 200 is turned into
// CFG_KIND_UNKNOWN. The size of 9 is the 8-byte header plus one raw byte.
TEST_F(EntryLevel, GetEntryReadsAHeaderAndFailsAtTheEnd) {
  Open(Entries("entry 0x123456 kind 200 raw \"01\"  u8 0x106 = 1"));
  uint32_t id = 0, size = 0;
  uint8_t kind = 0;
  EXPECT_EQ(0u, ToolGetEntry(&stream_, &id, &kind, &size));
  EXPECT_EQ(0x123456u, id);
  EXPECT_EQ(CFG_KIND_UNKNOWN, kind);
  EXPECT_EQ(9u, size);
  EXPECT_EQ(TOOL_STREAM_OK, ToolCfgSkipBytes(&stream_, 1, 1));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolGetEntry(nullptr, &id, &kind, &size));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolGetEntry(&stream_, &id, nullptr, &size));
  /* an 8-byte header ending exactly at the end of the stream */
  Open(Entries("map 0x120 { }"));
  // The memory stream reports its end as soon as the last byte is read, even if the read was
  // complete, so a header with nothing behind it fails. This is also why a payload ending in an
  // empty map gives PARSER_STATUS_PARSE_ERROR.
  EXPECT_EQ(TOOL_WALK_FAIL, ToolGetEntry(&stream_, &id, &kind, &size));
}

// The last argument picks the method: 0 seeks, 1 reads the bytes. A count past the end stops at
// the end and gives TOOL_STREAM_END, which a skip of 0 also returns there.
TEST_F(EntryLevel, SkipBytesSeeksOrReads) {
  Open(std::vector<uint8_t>(10, 0));
  EXPECT_EQ(TOOL_STREAM_OK, ToolCfgSkipBytes(&stream_, 4, 0));
  EXPECT_EQ(TOOL_STREAM_OK, ToolCfgSkipBytes(&stream_, 3, 1));
  EXPECT_EQ(7u, ms_.position);
  EXPECT_EQ(TOOL_STREAM_OK, ToolCfgSkipBytes(&stream_, 0, 0));
  EXPECT_EQ(TOOL_STREAM_END, ToolCfgSkipBytes(&stream_, 50, 1));
  EXPECT_EQ(10u, ms_.position);
  EXPECT_EQ(TOOL_STREAM_END, ToolCfgSkipBytes(&stream_, 0, 0));
  /* a count past the signed seek range still moves forward */
  ms_.position = 2;
  // As a signed 32-bit offset 0xFFFFFFF0 is -16, which would move the stream back from 2 to 0 and
  // not on to 10.
  EXPECT_EQ(TOOL_STREAM_END, ToolCfgSkipBytes(&stream_, 0xFFFFFFF0u, 0));
  EXPECT_EQ(10u, ms_.position);
  ToolCfgInitBounds(nullptr, &f_, 4);
}

TEST_F(EntryLevel, PayloadLoadRefusesATruncatedStream) {
  /* The stream holds 2 of the 4 value bytes a u32 row needs. */
  Open({0x01, 0x02});
  CfgEntryDesc row = kTable[0];
  row.sizeMin = row.sizeMax = 4;
  LogCapture log;
  // No part of a short value may reach the field; a partial write would replace the first two fill
  // bytes with 01 02.
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, &bounds_, 0));
  EXPECT_EQ(1u, log.Count("\t\tTruncated entry"));
  uint32_t fill;
  std::memset(&fill, kFill, 4);
  EXPECT_EQ(fill, f_.body.u32v);
}

// The refused calls share one stream and must not read from it, which the position check confirms.
// The valid call near the end needs those same 4 bytes.
TEST_F(EntryLevel, PayloadLoadChecksKindWidthAndField) {
  Open({1, 0, 0, 0});
  LogCapture log;
  CfgEntryDesc row = kTable[0];
  row.kind = CFG_KIND_NONE;
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, &bounds_, 0));
  row.kind = 13;
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, &bounds_, 0));
  EXPECT_EQ(2u, log.Count("\t\tUnknown entry"));
  // Maps and arrays have walkers of their own, so reaching this function with one is logged as a
  // caller's mistake, not as an unknown entry.
  row.kind = CFG_KIND_MAP;
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, &bounds_, 0));
  row.kind = CFG_KIND_ARRAY;
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, &bounds_, 0));
  EXPECT_EQ(2u, log.Count("BUG: invalid type!"));
  row.kind = CFG_KIND_U32;
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 2, &f_.body.u32v, &bounds_, 0));
  EXPECT_EQ(1u, log.Count("\t\tSize incorrect"));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, nullptr, &bounds_, 0));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, nullptr, 0));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, nullptr, 4, &f_.body.u32v, &bounds_, 0));
  EXPECT_EQ(0u, ms_.position);
  /* a string field of 0 bytes has no room for its terminator */
  CfgEntryDesc str = kTable[8];
  str.sizeMin = 0;
  str.sizeMax = 0;
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessEntryPayload(&stream_, &str, 0, f_.body.name, &bounds_, 0));
  EXPECT_EQ(2u, log.Count("\t\tSize incorrect"));
  // row is back at CFG_KIND_U32, so this call loads the value. It returns TOOL_STREAM_END because
  // the value's 4 bytes are also the last of the stream.
  EXPECT_EQ(TOOL_STREAM_END, ToolProcessEntryPayload(&stream_, &row, 4, &f_.body.u32v, &bounds_, 0));
  EXPECT_EQ(1u, f_.body.u32v);
  EXPECT_TRUE(FencesIntact(f_));
}

// Without a base, or without the array's row, a walk steps over its n payload bytes and returns
// the status of that skip, so the caller can go on behind the entry. The tests rewind by hand
// where the stream has moved.
TEST_F(EntryLevel, ArrayAndMapWalksWithoutABaseSkipThePayload) {
  std::vector<uint8_t> elements = Entries("u8 0 = 1  u8 0 = 2");
  Open(elements);
  const CfgEntryDesc *array = &kTable[9];
  const uint32_t n = (uint32_t)elements.size();
  EXPECT_EQ(TOOL_STREAM_END, ToolProcessEntryArray(&stream_, kTable, kRows, array, n, nullptr, &bounds_, 0));
  EXPECT_EQ(n, ms_.position);
  ms_.position = 0;
  EXPECT_EQ(TOOL_STREAM_END, ToolProcessEntryArray(&stream_, kTable, kRows, nullptr, n, f_.body.bytes, &bounds_, 0));
  ms_.position = 0;
  EXPECT_EQ(TOOL_STREAM_END, ToolProcessEntryMap(&stream_, kTable, kRows, n, nullptr, &bounds_, 0));
  ms_.position = 0;
  EXPECT_EQ(TOOL_STREAM_OK, ToolProcessEntryArray(&stream_, kTable, kRows, array, 0, f_.body.bytes, &bounds_, 0));
  EXPECT_EQ(TOOL_STREAM_END, ToolProcessEntryArray(&stream_, kTable, kRows, array, n, f_.body.bytes, &bounds_, 1));
  EXPECT_EQ(1, f_.body.bytes[0]);
  EXPECT_EQ(2, f_.body.bytes[1]);
  EXPECT_EQ(kFill, f_.body.bytes[2]);
  EXPECT_TRUE(FencesIntact(f_));
}

// Mixes loaded entries with skipped ones: an unknown id, an unknown map member and 100 characters
// for a 96-byte field. If one mode skipped a different number of bytes, the entries behind would
// be misread, so the final 42 is the telling value.
TEST_F(EntryLevel, ByteWiseWalkLoadsLikeTheSeekingWalk) {
  const std::string text =
      "u32 0x999 = 1  map 0x120 { u32 0x121 = 9  u16 0x888 = 1 }  string 0x108 = \"" + Chars(100) +
      "\"  array 0x109 u8 [1, 2, 3]  u8 0x106 = 42";
  Fenced results[2];
  for (uint32_t byteWise = 0; byteWise < 2; ++byteWise) {
    Open(Entries(text));
    EXPECT_EQ(TOOL_STREAM_END, ToolProcessSubPkt(&stream_, kTable, kRows, (uint32_t)data_.size(), &f_.body, &bounds_, byteWise));
    results[byteWise] = f_;
  }
  EXPECT_EQ(0, std::memcmp(&results[0], &results[1], sizeof(Fenced)));
  EXPECT_EQ(42, results[1].body.u8v);
  EXPECT_EQ(9u, results[1].body.inner.x);
  EXPECT_EQ(3, results[1].body.bytes[2]);
}

TEST_F(EntryLevel, SubPktWalkArgumentChecks) {
  Open(Entries("u8 0x106 = 1"));
  const uint32_t n = (uint32_t)data_.size();
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessSubPkt(nullptr, kTable, kRows, n, &f_.body, &bounds_, 0));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessSubPkt(&stream_, nullptr, kRows, n, &f_.body, &bounds_, 0));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessSubPkt(&stream_, kTable, 0, n, &f_.body, &bounds_, 0));
  EXPECT_EQ(TOOL_WALK_FAIL, ToolProcessSubPkt(&stream_, kTable, kRows, n, nullptr, &bounds_, 0));
  EXPECT_EQ(0u, ms_.position);
  /* payload size 0: the status of a zero-length skip */
  EXPECT_EQ(TOOL_STREAM_OK, ToolProcessSubPkt(&stream_, kTable, kRows, 0, &f_.body, &bounds_, 0));
  EXPECT_EQ(kFill, f_.body.u8v);
}

}  // namespace
