/*
 * Tests the outer layers of a configuration image: a 4-byte file id, then packets with 12-byte
 * headers, which hold sub-packets with 8-byte headers. Image builds the bytes from text,
 * ParserCreateInstance puts a memory stream over them, and ParserGetSubPktTable returns a table
 * whose payload pointers lead into the image. The instance owns the table, so rows are read before
 * ParserDestroyInstance, and the image has to outlive their use. Further tests damage instances,
 * force allocation failures and call the stream functions directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "CoreParser.h"
#include "parser_test_util.h"

using parser_test::HeapCheck;
using parser_test::Image;
using parser_test::LogCapture;

namespace {

// Holds copies of the rows, since the table goes away with its instance. tableNull is kept
// separately because empty rows would not tell a null table from one with a count of 0.
struct TableResult {
  int8_t status;
  std::vector<CfgSubPktEntry> rows;
  bool tableNull;
};

TableResult Parse(const std::vector<uint8_t> &image) {
  ParserInstance *p = nullptr;
  // If the instance cannot be created, this status is returned, and no case in the image table
  // expects it.
  TableResult r{PARSER_STATUS_NO_MEMORY, {}, true};
  if (ParserCreateInstance(&p, image.data(), (uint32_t)image.size()) != PARSER_STATUS_SUCCESS) return r;
  // Both outputs start with values a failed call must replace, so a parser that left them
  // untouched would be noticed.
  CfgSubPktEntry *table = reinterpret_cast<CfgSubPktEntry *>(1);
  uint32_t count = 77;
  r.status = ParserGetSubPktTable(p, &table, &count);
  r.tableNull = table == nullptr;
  if (table) r.rows.assign(table, table + count);
  if (!table) {
    EXPECT_EQ(0u, count);
  }
  ParserDestroyInstance(p);
  return r;
}

// Ids run from first to first + n - 1. One sub-packet takes 17 bytes, an 8-byte header and a
// 9-byte u8 entry.
std::string SubPackets(int first, int n) {
  std::string s;
  for (int i = first; i < first + n; ++i) s += "subpacket " + std::to_string(i) + " { u8 1 = " + std::to_string(i % 256) + " }\n";
  return s;
}

// ids is compared only for PARSER_STATUS_SUCCESS; a full table is checked against the ids 0, 1, 2
// and so on. List a log text once per case, since the sum of the counts must equal the number of
// captured lines.
struct ImageCase {
  const char *name;
  std::string text;
  int8_t status;
  std::vector<uint32_t> ids;
  std::vector<std::pair<std::string, size_t>> logs; /* exact text, times */
};

// An unknown packet is logged and passed over, and trailing bytes too few for a 12-byte packet
// header, here 5 and 11, are ignored. Damage inside a known packet voids the whole table,
// including sub-packets already found.
TEST(SubPktTable, ImagesGiveTheirStatusTableAndLogLines) {
  // In "Overrun payload: 38, 30" the first number is the packet's size with its header, the second
  // the sum of its sub-packet sizes. That packet has 38 - 12 = 26 bytes for sub-packets, but they
  // claim 17 + 13 = 30, an excess of 4. In the same way "26, 17" means 14 bytes of room for a
  // sub-packet of 17.
  const std::vector<ImageCase> cases = {
      {"file id only", "", PARSER_STATUS_PARSE_ERROR, {}, {{"invalid configuration data!!", 1}}},
      {"wrong file id", "fileid 0x63546D48 packet 0xA000 { subpacket 1 { u8 1 = 1 } }", PARSER_STATUS_PARSE_ERROR,
       {}, {{"unable to parse configuration (1)!!", 1}}},
      {"shorter than a file id", "fileid none raw \"496d54\"", PARSER_STATUS_PARSE_ERROR, {},
       {{"unable to parse configuration (1)!!", 1}}},
      {"unknown packet between two good ones",
       "packet 0xA000 { subpacket 1 { u8 1 = 1 } subpacket 2 { } }\n"
       "packet 0x1234 raw \"0011223344\"\n"
       "packet 'CfgP' { subpacket 3 { u8 1 = 3 } }",
       PARSER_STATUS_SUCCESS, {1, 2, 3}, {{"Unrecognized pkt found", 1}}},
      {"packet size 11", "packet 0xA000 size 11 { subpacket 1 { u8 1 = 1 } }", PARSER_STATUS_PARSE_ERROR, {},
       {{"Unexpected size: 11", 1}, {"unable to parse configuration (1)!!", 1}}},
      {"packet ending past the image", "packet 0xA000 size 40 { subpacket 1 { u8 1 = 1 } }",
       PARSER_STATUS_PARSE_ERROR, {}, {{"Unexpected size: 40", 1}, {"unable to parse configuration (1)!!", 1}}},
      {"51 sub-packets then a packet of one",
       "packet 0xA000 {\n" + SubPackets(0, 51) + "}\npacket 0xA000 {\n" + SubPackets(51, 1) + "}",
       PARSER_STATUS_TABLE_FULL, {}, {{"Configuration table FULL!!", 2}}},
      {"5 trailing zero bytes", "packet 0xA000 { subpacket 7 { u8 1 = 1 } }\nraw \"0000000000\"",
       PARSER_STATUS_SUCCESS, {7}, {}},
      {"11 trailing bytes", "packet 0xA000 { subpacket 7 { u8 1 = 1 } }\nraw \"0000000000 0000000000 00\"",
       PARSER_STATUS_SUCCESS, {7}, {}},
      {"last sub-packet overruns the image by 4",
       "packet 0xA000 { subpacket 1 { u8 1 = 1 } subpacket 2 size 13 raw \"00\" }", PARSER_STATUS_PARSE_ERROR, {},
       {{"Overrun payload: 38, 30", 1}, {"unable to parse configuration (1)!!", 1}}},
      {"sub-packet ending more than 12 bytes past its packet",
       "packet 0xA000 { subpacket 1 size 30 raw \"00\" }\npacket 0x1234 raw \"0000000000000000 0000000000000000\"",
       PARSER_STATUS_PARSE_ERROR, {}, {{"unable to parse configuration (1)!!", 1}}},
      {"sub-packet smaller than its header", "packet 0xA000 { subpacket 1 size 7 raw \"\" }",
       PARSER_STATUS_PARSE_ERROR, {}, {{"unable to parse configuration (1)!!", 1}}},
      {"sub-packet overrunning a packet that ends inside the image",
       "packet 0xA000 size 26 { subpacket 1 { u8 1 = 1 } }\nraw \"0000000000\"", PARSER_STATUS_PARSE_ERROR, {},
       {{"Overrun payload: 26, 17", 1}, {"unable to parse configuration (1)!!", 1}}},
      {"sub-packets short of their packet's body, header cut by the image's end",
       "packet 0xA000 size 34 { subpacket 1 { u8 1 = 1 } }\nraw \"0000000000\"", PARSER_STATUS_PARSE_ERROR, {},
       {{"unable to parse configuration (1)!!", 1}}},
      {"only empty packets", "packet 0xA000 { }\npacket 'CfgP' { }", PARSER_STATUS_PARSE_ERROR, {},
       {{"invalid configuration data!!", 1}}},
      {"zero packet size", "packet 0xA000 size 0 { }", PARSER_STATUS_PARSE_ERROR, {},
       {{"Unexpected size: 0", 1}, {"unable to parse configuration (1)!!", 1}}},
  };
  for (const ImageCase &c : cases) {
    SCOPED_TRACE(c.name);
    HeapCheck heap;
    std::vector<uint8_t> image = Image(c.text);
    LogCapture log;
    TableResult r = Parse(image);
    EXPECT_EQ(c.status, r.status);
    if (c.status == PARSER_STATUS_SUCCESS || c.status == PARSER_STATUS_TABLE_FULL) {
      ASSERT_FALSE(r.tableNull);
      // A full table is still handed out with its first rows, and only later sub-packets are
      // missing. The case with 51 and 1 logs the line twice, once for each packet that had a
      // sub-packet left over.
      if (c.status == PARSER_STATUS_TABLE_FULL) {
        ASSERT_EQ(CFG_SUBPKT_TABLE_MAX, r.rows.size());
        for (uint32_t i = 0; i < CFG_SUBPKT_TABLE_MAX; ++i) EXPECT_EQ(i, r.rows[i].id);
      } else {
        std::vector<uint32_t> ids;
        for (const auto &e : r.rows) ids.push_back(e.id);
        EXPECT_EQ(c.ids, ids);
      }
      /* Every payload lies inside the image. */
      for (const auto &e : r.rows) {
        EXPECT_GE(e.payload, image.data());
        // The end may equal the address just past the image, which is where the last payload stops
        // when nothing follows it.
        EXPECT_LE(e.payload + e.size, image.data() + image.size());
      }
    } else {
      EXPECT_TRUE(r.tableNull);
    }
    size_t expected = 0;
    for (const auto &l : c.logs) {
      EXPECT_EQ(l.second, log.Count(l.first)) << l.first;
      expected += l.second;
    }
    EXPECT_EQ(expected, log.Texts().size());
    EXPECT_TRUE(log.AllAtLevel(PYM_LEVEL_ERROR));
    EXPECT_EQ(0u, heap.live_blocks());
  }
}

TEST(SubPktTable, PayloadsPointIntoTheImageInOrder) {
  std::vector<uint8_t> image =
      Image("packet 0xA000 { subpacket 'meta' { u8 1 = 0x42 } subpacket 0x20 { } subpacket 0x30 raw \"a1a2\" }");
  ParserInstance *p = nullptr;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, image.data(), (uint32_t)image.size()));
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserGetSubPktTable(p, &table, &count));
  ASSERT_EQ(3u, count);
  EXPECT_EQ(p->table, table);
  EXPECT_EQ(3u, p->count);
  // The characters of 'meta' are stored in order, and 6D 65 74 61 read as a little-endian number
  // is 0x6174656D.
  EXPECT_EQ(0x6174656Du, table[0].id);
  EXPECT_EQ(image.data() + 4 + 12 + 8, table[0].payload);
  EXPECT_EQ(9u, table[0].size);
  // The payload is a u8 entry, so its value comes after the 8 bytes of entry header.
  EXPECT_EQ(0x42, table[0].payload[8]);
  /* a sub-packet of size 8: payload size 0, pointing at the next sub-packet's header */
  EXPECT_EQ(0u, table[1].size);
  EXPECT_EQ(table[0].payload + 9 + 8, table[1].payload);
  EXPECT_EQ(table[1].payload + 8, table[2].payload);
  // Index -8 steps back to the sub-packet's own header, which starts with the low byte of its id.
  EXPECT_EQ(0x30u, table[2].payload[-8]);
  EXPECT_EQ(2u, table[2].size);
  EXPECT_EQ(0xA2, table[2].payload[1]);
  ParserDestroyInstance(p);
}

TEST(SubPktTable, FullTableSkipsTheRestOfEachOverflowingPacket) {
  /* The 51st sub-packet's header reaches into the next packet: the skip still lands on it. */
  std::string text = "packet 0xA000 {\n" + SubPackets(0, 50) + "raw \"01000000\" }\npacket 0x10 raw \"\"\n";
  std::vector<uint8_t> image = Image(text);
  LogCapture log;
  TableResult r = Parse(image);
  EXPECT_EQ(PARSER_STATUS_TABLE_FULL, r.status);
  EXPECT_EQ(50u, r.rows.size());
  EXPECT_EQ(1u, log.Count("Configuration table FULL!!"));
  // Packet 0x10 can be logged as unknown only if the skip ended exactly on its header.
  EXPECT_EQ(1u, log.Count("Unrecognized pkt found"));
}

TEST(SubPktTable, ArgumentAndInstanceChecks) {
  std::vector<uint8_t> image = Image("packet 0xA000 { subpacket 1 { } }");
  ParserInstance *p = nullptr;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, image.data(), (uint32_t)image.size()));
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(PARSER_STATUS_INVALID_INSTANCE, ParserGetSubPktTable(nullptr, &table, &count));
  EXPECT_EQ(PARSER_STATUS_NULL_ARGUMENT, ParserGetSubPktTable(p, nullptr, &count));
  EXPECT_EQ(PARSER_STATUS_NULL_ARGUMENT, ParserGetSubPktTable(p, &table, nullptr));
  /* a second call replaces the first table */
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserGetSubPktTable(p, &table, &count));
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserGetSubPktTable(p, &table, &count));
  EXPECT_EQ(1u, count);
  // The damage to magic, and to seek below, is undone each time, so that the next step and the
  // final destroy find an intact instance.
  p->magic = 0;
  EXPECT_EQ(PARSER_STATUS_INVALID_INSTANCE, ParserGetSubPktTable(p, &table, &count));
  p->magic = PARSER_MAGIC;
  ToolStreamSeekFn seek = p->stream.seek;
  // A missing stream function makes the instance invalid. The earlier table is dropped and both
  // outputs are cleared, so the caller is not left with a pointer to it.
  p->stream.seek = nullptr;
  EXPECT_EQ(PARSER_STATUS_INVALID_INSTANCE, ParserGetSubPktTable(p, &table, &count));
  EXPECT_EQ(nullptr, table);
  EXPECT_EQ(0u, count);
  EXPECT_EQ(nullptr, p->table);
  p->stream.seek = seek;
  ParserDestroyInstance(p);
}

TEST(SubPktTable, OutOfMemoryForTheTable) {
  HeapCheck heap;
  std::vector<uint8_t> image = Image("packet 0xA000 { subpacket 1 { } }");
  ParserInstance *p = nullptr;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, image.data(), (uint32_t)image.size()));
  LogCapture log;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 5;
  // Set after the instance exists, so that the allocation which fails is the table's.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(PARSER_STATUS_NO_MEMORY, ParserGetSubPktTable(p, &table, &count));
  EXPECT_EQ(1u, log.Count("insufficient memory!"));
  EXPECT_EQ(nullptr, table);
  EXPECT_EQ(0u, count);
  ParserDestroyInstance(p);
  EXPECT_EQ(0u, heap.live_blocks());
}

// ParserCreateInstance looks at the handle it is given: a null one asks for a new instance, an
// existing one is pointed at the new image. A handle must therefore be set to nullptr before its
// first use.
TEST(ParserInstanceLifecycle, CreateRepointAndDestroy) {
  HeapCheck heap;
  std::vector<uint8_t> a = Image("packet 0xA000 { subpacket 1 { } subpacket 2 { } }");
  std::vector<uint8_t> b = Image("packet 0xA000 { subpacket 9 { } }");
  EXPECT_EQ(PARSER_STATUS_INVALID_INSTANCE, ParserCreateInstance(nullptr, a.data(), (uint32_t)a.size()));
  ParserInstance *p = nullptr;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, a.data(), (uint32_t)a.size()));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(PARSER_MAGIC, p->magic);
  EXPECT_EQ(nullptr, p->table);
  EXPECT_EQ(&ToolDataReadMem, p->stream.read);
  EXPECT_EQ(&ToolDataSeekMem, p->stream.seek);
  EXPECT_EQ(nullptr, p->stream.write);
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserGetSubPktTable(p, &table, &count));
  EXPECT_EQ(2u, count);
  ParserInstance *same = p;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, b.data(), (uint32_t)b.size()));
  // The instance stays at its address, but its table described the old image and is dropped, so a
  // table pointer from before this call must not be used any more.
  EXPECT_EQ(same, p);
  EXPECT_EQ(nullptr, p->table);
  EXPECT_EQ(0u, p->count);
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserGetSubPktTable(p, &table, &count));
  ASSERT_EQ(1u, count);
  EXPECT_EQ(9u, table[0].id);
  ParserDestroyInstance(p);
  EXPECT_EQ(0u, heap.live_blocks());
}

// One instance is damaged step by step, and the log counts add up over the whole test, so the
// order of the steps matters.
TEST(ParserInstanceLifecycle, DamagedHandles) {
  HeapCheck heap;
  std::vector<uint8_t> a = Image("packet 0xA000 { subpacket 1 { } }");
  LogCapture log;
  ParserInstance *p = nullptr;
  ASSERT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, a.data(), (uint32_t)a.size()));

  p->magic = 0x1234;
  EXPECT_EQ(PARSER_STATUS_INVALID_INSTANCE, ParserCreateInstance(&p, a.data(), (uint32_t)a.size()));
  EXPECT_EQ(1u, log.Count("invalid magic number"));
  p->magic = PARSER_MAGIC;

  /* Replaced stream functions: the stream is forced back and gets a fresh context. */
  void *oldContext = p->stream.context;
  p->stream.write = ToolDataWrite;
  EXPECT_EQ(PARSER_STATUS_SUCCESS, ParserCreateInstance(&p, a.data(), (uint32_t)a.size()));
  EXPECT_EQ(1u, log.Count("BUG: invalid handle! Forcing handle state!"));
  EXPECT_EQ(1u, log.Count("BUG: handle incomplete!"));
  EXPECT_EQ(nullptr, p->stream.write);
  EXPECT_NE(nullptr, p->stream.context);
  MM_FREE(oldContext);

  /* No context: allocating one fails. */
  MM_FREE(p->stream.context);
  p->stream.context = nullptr;
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(PARSER_STATUS_NO_MEMORY, ParserCreateInstance(&p, a.data(), (uint32_t)a.size()));
  EXPECT_EQ(2u, log.Count("BUG: handle incomplete!"));

  // The instance now has no context. The destroy logs this but still frees the instance, as the
  // block count shows.
  ParserDestroyInstance(p);
  EXPECT_EQ(1u, log.Count("incomplete handler!!"));
  ParserDestroyInstance(nullptr);
  EXPECT_EQ(1u, log.Count("invalid instance!"));
  EXPECT_EQ(0u, heap.live_blocks());
}

// Fails the first allocation in one round and the second in the other. In the second round the
// block already obtained must be given back, and in both the handle must stay null.
TEST(ParserInstanceLifecycle, OutOfMemoryLeavesNothingAllocated) {
  HeapCheck heap;
  for (int failing = 1; failing <= 2; ++failing) {
    SCOPED_TRACE(failing);
    ParserInstance *p = nullptr;
    mm_host_fail_alloc_number(failing);
    EXPECT_EQ(PARSER_STATUS_NO_MEMORY, ParserCreateInstance(&p, nullptr, 0));
    mm_host_fail_alloc_number(0);
    EXPECT_EQ(nullptr, p);
    EXPECT_EQ(0u, heap.live_blocks());
  }
}

// TOOL_STREAM_END says that the position has reached the end, not that bytes are missing: reading
// exactly what is left is complete and still returns it.
TEST(MemStream, ReadsAndSeeksReportTheEnd) {
  const uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  ToolMemStream ms = {8, data, 0};
  uint8_t out[8] = {};
  EXPECT_EQ(TOOL_STREAM_OK, ToolDataReadMem(out, 3, &ms));
  EXPECT_EQ(3u, ms.position);
  EXPECT_EQ(TOOL_STREAM_OK, ToolDataSeekMem(1, &ms));
  /* exactly the 4 bytes left: delivered, and the end is reported */
  EXPECT_EQ(TOOL_STREAM_END, ToolDataReadMem(out, 4, &ms));
  EXPECT_EQ(0, std::memcmp(out, data + 4, 4));
  EXPECT_EQ(8u, ms.position);
  ms.position = 6;
  std::memset(out, 0, sizeof out);
  // Two bytes are left for a request of five, so 7 and 8 are delivered and out[2] keeps the 0 set
  // above.
  EXPECT_EQ(TOOL_STREAM_END, ToolDataReadMem(out, 5, &ms));
  EXPECT_EQ(7, out[0]);
  EXPECT_EQ(8, out[1]);
  EXPECT_EQ(0, out[2]);
  EXPECT_EQ(TOOL_STREAM_END, ToolDataReadMem(out, 0, &ms));
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolDataReadMem(nullptr, 1, &ms));
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolDataReadMem(out, 1, nullptr));

  ms.position = 2;
  // Seeks are relative and clamped at both ends. Going past the end gives TOOL_STREAM_END at 8,
  // but going before the start gives TOOL_STREAM_OK at 0.
  EXPECT_EQ(TOOL_STREAM_END, ToolDataSeekMem(100, &ms));
  EXPECT_EQ(8u, ms.position);
  EXPECT_EQ(TOOL_STREAM_OK, ToolDataSeekMem(-3, &ms));
  EXPECT_EQ(5u, ms.position);
  EXPECT_EQ(TOOL_STREAM_OK, ToolDataSeekMem(-100, &ms));
  EXPECT_EQ(0u, ms.position);
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolDataSeekMem(0, nullptr));
}

TEST(MemStream, StreamDispatchAndHeaderReads) {
  const std::vector<uint8_t> bytes = {0x49, 0x6D, 0x54, 0x63, 0x00, 0xA0, 0, 0, 7, 0, 0, 0, 20, 0, 0, 0};
  ToolMemStream ms = {(uint32_t)bytes.size(), bytes.data(), 0};
  ToolStream s = {ToolDataReadMem, nullptr, ToolDataSeekMem, &ms};
  uint32_t id = 0;
  EXPECT_EQ(TOOL_STREAM_OK, ToolPeekID(&s, &id));
  EXPECT_EQ(CFG_FILE_ID, id);
  // A peek puts the position back, so the 4-byte file id still has to be stepped over before the
  // packet header is read.
  EXPECT_EQ(0u, ms.position);
  EXPECT_EQ(TOOL_STREAM_OK, ToolSeek(&s, 4));
  CfgPktHeader h = {};
  // The 12 bytes are complete, but they are also the last in the stream, hence TOOL_STREAM_END
  // with a filled header.
  EXPECT_EQ(TOOL_STREAM_END, ToolGetPktHeader(&s, &h));
  EXPECT_EQ(0xA000u, h.id);
  EXPECT_EQ(7u, h.reserved);
  EXPECT_EQ(20u, h.size);
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolWrite(&s, bytes.data(), 1));
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolRead(nullptr, &id, 4));
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolSeek(nullptr, 0));
  // Even with valid arguments these three return TOOL_STREAM_ERROR, unlike ToolDataReadMem and
  // ToolDataSeekMem.
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolDataRead(&id, 4, &ms));
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolDataSeek(0, &ms));
  EXPECT_EQ(TOOL_STREAM_ERROR, ToolDataWrite(&id, 4, &ms));
}

// ToolGetSubpkt turns a sub-packet's id into a small index. Ids 0xD100 and 0 share index 10, so
// that index alone does not identify the id.
TEST(MemStream, SubPacketTypeIndices) {
  const std::pair<uint32_t, uint8_t> cases[] = {
      {0xA100, 0}, {0xA200, 1}, {0xA300, 2}, {0x6F544350, 3}, {0x53676643, 4}, {0xC100, 5},
      {0xC200, 6}, {0xC300, 7}, {0x73455253, 8}, {0x6D536B43, 9}, {0xD100, 10}, {0, 10},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.first);
    uint8_t bytes[16] = {};
    // Stores the id with its low byte first: 0xA100 becomes 00 A1 00 00.
    for (int i = 0; i < 4; ++i) bytes[i] = (uint8_t)(c.first >> (8 * i));
    bytes[4] = 12;
    // The buffer is longer than the 8-byte header, so reading the header does not reach the end
    // and the result is TOOL_STREAM_OK.
    ToolMemStream ms = {sizeof bytes, bytes, 0};
    ToolStream s = {ToolDataReadMem, nullptr, ToolDataSeekMem, &ms};
    uint8_t type = 99;
    uint32_t size = 0;
    EXPECT_EQ(TOOL_STREAM_OK, ToolGetSubpkt(&s, &type, &size));
    EXPECT_EQ(c.second, type);
    EXPECT_EQ(12u, size);
  }
}

}  // namespace
