/* Loader of the touch-processing configuration: vexa_init_config and its walker. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "MMMalloc.h"
#include "heap_tracking.h"
#include "payload_builder.h"
#include "pym.h"
#include "vexa.h"
#include "vexa_config_schema.h"

namespace {

// The leading tabs belong to the text: the capture is searched for exact matches.
const char kUnrecognized[] = "\t\tUnrecognized entry -- Value in config file, not found in code.";
const char kRejected[] = "\t\tValue in config file rejected -- incorrect size.";
const char kOutOfBounds[] = "\t\tOut of bounds";

// Sets every byte, padding included, which is what allows whole records to be compared with
// memcmp.
std::unique_ptr<vexa_config> filled(uint8_t pattern) {
  std::unique_ptr<vexa_config> c(new vexa_config);
  std::memset(c.get(), pattern, sizeof(vexa_config));
  return c;
}

/* The record a load of nothing but version words gives: zero plus the fallbacks. */
std::unique_ptr<vexa_config> baseline_record() {
  // With no 0xf03 entry the loader puts 40 here. The other fallbacks copy a partner entry, and
  // with that partner at zero they leave zero.
  std::unique_ptr<vexa_config> c = filled(0);
  c->shape.unusedF03 = 40;
  return c;
}

// Compares padding as well, so both sides have to start from filled() or from a loader that writes
// the whole record.
bool same(const vexa_config &a, const vexa_config &b) {
  return std::memcmp(&a, &b, sizeof(vexa_config)) == 0;
}

Payload versions() { return Payload().u32(0x0, 5).u32(0x1, 7); }

// Wraps the leaf in depth maps of id 0x10, and depth 0 returns the leaf itself. The loader accepts
// eight levels and fails at nine.
Payload nested(int depth, const Payload &leaf) {
  if (depth == 0) return leaf;
  return Payload().map(0x10, nested(depth - 1, leaf));
}

// One row of the load table. A bad value or an unknown entry keeps result 0 and costs only that
// entry, while broken framing gives -1 and leaves the caller's record alone, which is stated by a
// null expect.
struct LoadCase {
  const char *name;
  std::function<Payload()> payload;
  int32_t result;
  const char *log;  /* a line the load must log, or null */
  /* Expected record, starting from the all-zero load; null: the caller's record untouched. */
  std::function<void(vexa_config &)> expect;
};

class VexaInitConfig : public ::testing::Test {
 protected:
  // Capturing starts before each test, so the log counts cover only what that test's loads print.
  void SetUp() override { pym_host_capture_start(); }
  void TearDown() override {
    pym_host_capture_stop();
    EXPECT_EQ(heap_.live_blocks(), 0u) << "every load releases its work records";
  }
  // A fixture member, so it exists before the test body makes its first load and TearDown can
  // still ask it for blocks left over.
  ts_test::HeapTracking heap_;
};

TEST_F(VexaInitConfig, LoadTable) {
  const LoadCase cases[] = {
      {"versions only", versions, 0, nullptr, [](vexa_config &) {}},
      {"rows sent as i16", [] { return versions().i16(0x100, 21); }, 0, kRejected,
       [](vexa_config &) {}},
      {"unknown id", [] { return Payload().u32(0xFFFFFF, 1).i32(0x101, 40); }, 0, kUnrecognized,
       [](vexa_config &c) { c.geometry.cols = 40; }},
      {"maximum touch 11 stored", [] { return Payload().i32(0x307, 11); }, 0, kOutOfBounds,
       [](vexa_config &c) { c.detection.maxTouch = 11; }},
      {"map 0x10 loads its members",
       [] { return Payload().map(0x10, Payload().i32(0x100, 21).boolean(0x10000, 1)); }, 0,
       nullptr,
       [](vexa_config &c) {
         // Map 0x10 adds only a level of nesting: its members land in the same fields as they
         // would at the top of the payload.
         c.geometry.rows = 21;
         c.envGov.searchEnable = 1;
       }},
      {"map 0x11 changes nothing",
       [] { return Payload().map(0x11, Payload().boolean(0x10000, 1).i32(0x100, 9)); }, 0,
       nullptr, [](vexa_config &) {}},
      {"repeated id fills the first row", [] { return Payload().u16(0x523, 400); }, 0, nullptr,
       [](vexa_config &c) { c.baseline.regionMarginPair = 400; }},
      {"repeated id sent as i16 is rejected", [] { return Payload().i16(0x524, 7); }, 0,
       kRejected, [](vexa_config &) {}},
      {"fallbacks from the partner entries",
       [] {
         // Only one entry of each pair is sent. 0x312 = 77 also fills the normal touch threshold,
         // 0x30d = -5 the alternate signal threshold, and 0x50c and 0x50d each fill a second
         // baseline field. 0xf03 = 12 replaces the default of 40.
         return Payload().i16(0x312, 77).i32(0x30d, -5).i16(0x50c, 30).i16(0x50d, -30).i32(
             0xf03, 12);
       },
       0, nullptr,
       [](vexa_config &c) {
         c.detection.touchThresholdSensitive = 77;
         c.detection.touchThresholdNormal = 77;
         c.detection.signalThreshold = -5;
         c.detection.signalThresholdAlt = -5;
         c.baseline.blockHighSensitive = 30;
         c.baseline.touchThresholdNormal = 30;
         c.baseline.blockLowSensitive = -30;
         c.baseline.blockHighNormal = -30;
         c.shape.unusedF03 = 12;
       }},
      {"set values suppress the fallbacks",
       [] { return Payload().i16(0x312, 77).i16(0x30c, 60).i32(0x313, 3).i32(0x30d, 4); }, 0,
       nullptr,
       [](vexa_config &c) {
         // Both members of each pair are present here, so each keeps its own value and nothing is
         // copied across.
         c.detection.touchThresholdSensitive = 77;
         c.detection.touchThresholdNormal = 60;
         c.detection.signalThresholdAlt = 3;
         c.detection.signalThreshold = 4;
       }},
      {"hover curve elements",
       [] {
         // Array elements are maps with id 0. Their order in the payload picks the slot, and the
         // member ids pick the field inside it.
         Payload points;
         points.map(0, Payload().u16(0x31a, 300).i16(0x31b, 800));
         points.map(0, Payload().u16(0x31a, 100).i16(0x31b, 1200));
         return Payload().array(0x319, points);
       },
       0, nullptr,
       [](vexa_config &c) {
         c.detection.touchDownCurve[0] = {300, 800};
         c.detection.touchDownCurve[1] = {100, 1200};
       }},
      {"governor extra elements", [] {
         Payload elements;
         elements.map(0, Payload().i32(0x1000e, 1).i32(0x1000f, 2).f32(0x1000c, 0.5f).f32(
                             0x1000d, 0.25f));
         return Payload().array(0x1000b, elements);
       },
       0, nullptr,
       [](vexa_config &c) { c.envGov.extra[0] = {1, 2, 0.5f, 0.25f}; }},
      {"calibration map of operating point 1",
       [] {
         Payload diffs, nodes, maps;
         for (int i = 0; i < 3; ++i) diffs.i16(0, (int16_t)(i - 1));
         for (int i = 0; i < 2; ++i) nodes.i16(0, (int16_t)(100 + i));
         // The empty first map is needed: it uses up element 0, so the values of the second map
         // land in opPointMaps[1] while opPointMaps[0] stays zero.
         maps.map(0, Payload());
         maps.map(0, Payload().array(0x51c, diffs).i16(0x531, 512).array(0x532, nodes));
         return Payload().array(0x51a, maps);
       },
       0, nullptr,
       [](vexa_config &c) {
         vexa_cfg_norm_map &m = c.baseline.opPointMaps[1];
         m.diffCorrections[0] = -1;
         m.diffCorrections[1] = 0;
         m.diffCorrections[2] = 1;
         m.reference = 512;
         m.nodeValues[0] = 100;
         m.nodeValues[1] = 101;
       }},
      {"nine calibration maps fail",
       [] {
         Payload maps;
         // Each map is well formed, but the ninth would lie past the end of the record. That fails
         // the load as a whole instead of dropping one entry.
         for (int i = 0; i < 9; ++i) maps.map(0, Payload().i16(0x531, 1));
         return Payload().array(0x51a, maps);
       },
       -1, nullptr, nullptr},
      {"position table of 52 lines",
       [] {
         Payload lines;
         // Each float element takes 8 + 4 bytes, so 52 lines make an entry of 8 + 52 * 12 = 632
         // bytes. One more line makes 644, which the next case shows to be refused.
         for (int i = 0; i < 52; ++i) lines.f32(0, (float)i);
         return Payload().array(0x111, lines);
       },
       0, nullptr,
       [](vexa_config &c) {
         for (int i = 0; i < 52; ++i) c.geometry.rowPositions[i] = (float)i;
       }},
      {"position table of 53 lines is rejected",
       [] {
         Payload lines;
         for (int i = 0; i < 53; ++i) lines.f32(0, (float)i);
         // The rows entry after the oversized table still has to load, which proves that the
         // walker skipped exactly the rejected entry's bytes.
         return Payload().array(0x111, lines).i32(0x100, 3);
       },
       0, kRejected, [](vexa_config &c) { c.geometry.rows = 3; }},
      {"output biases hold four values",
       [] {
         Payload biases;
         // Five floats make 8 + 5 * 12 = 68 bytes where four make 56. The array is refused whole,
         // so not even the first four values are stored.
         for (int i = 0; i < 5; ++i) biases.f32(0, 1.0f);
         return Payload().array(0x1121, biases);
       },
       0, kRejected, [](vexa_config &) {}},
      {"maps nested eight deep", [] { return nested(8, Payload().i32(0x101, 7)); }, 0, nullptr,
       [](vexa_config &c) { c.geometry.cols = 7; }},
      {"maps nested nine deep fail", [] { return nested(9, Payload().i32(0x101, 7)); }, -1,
       nullptr, nullptr},
      {"entries overrun the payload",
       [] { return Payload().i32(0x100, 5).header(0x101, CFG_KIND_I32, 12).append({1, 2}); },
       -1, nullptr, nullptr},
      {"unknown entry claiming more than remains",
       [] { return Payload().i32(0x100, 5).header(0x777, CFG_KIND_U32, 64); },
       -1, nullptr, nullptr},
      {"entry under eight bytes",
       [] { return Payload().i32(0x100, 5).header(0x101, 2, 4).append({0, 0, 0, 0}); }, -1,
       "Unexpected size: 4", nullptr},
      {"truncated header", [] {
         // The payload is 12 + 8 = 20 bytes and loses its last two, leaving a complete entry and
         // six bytes of a header. Wrapped in a map whose own size is right, the damage is met only
         // inside the nested walk and has to be passed up from there.
         Payload p = Payload().i32(0x100, 5);
         p.header(0x101, CFG_KIND_I32, 12);
         std::vector<uint8_t> cut(p.bytes().begin(), p.bytes().end() - 2);
         Payload q;
         q.raw(0x10, CFG_KIND_MAP, cut);
         return q;
       },
       -1, nullptr, nullptr},
  };
  for (const LoadCase &c : cases) {
    SCOPED_TRACE(c.name);
    pym_host_capture_clear();
    const Payload p = c.payload();
    // A non-zero pattern serves both outcomes: a successful load has to replace all of it, and a
    // failed one has to leave all of it.
    std::unique_ptr<vexa_config> record = filled(0xA5);
    const int32_t result = vexa_init_config(record.get(), p.data(), p.size());
    EXPECT_EQ(result, c.result);
    if (c.log != nullptr) {
      // At least once, since a load may log the line for more than one entry. A case with a null
      // log makes no claim about silence.
      EXPECT_GE(pym_host_capture_count_exact(c.log), 1u);
    }
    if (c.expect) {
      // The case states only its differences, which are applied on top of the fallback defaults.
      std::unique_ptr<vexa_config> want = baseline_record();
      c.expect(*want);
      EXPECT_TRUE(same(*record, *want));
    } else {
      EXPECT_TRUE(same(*record, *filled(0xA5))) << "the caller's record must stay untouched";
    }
  }
}

TEST_F(VexaInitConfig, OverrunIsLoggedWithLengthAndConsumed) {
  const Payload p = Payload().i32(0x100, 5).header(0x101, CFG_KIND_I32, 12).append({1, 2});
  vexa_config record;
  EXPECT_EQ(vexa_init_config(&record, p.data(), p.size()), -1);
  // The payload holds 12 + 8 + 2 = 22 bytes, but the second entry claims 12, so the walk would
  // consume 24. The line reads "Overrun payload: 22, 24".
  const std::string want = "Overrun payload: " + std::to_string(p.size()) + ", 24";
  EXPECT_EQ(pym_host_capture_count_exact(want.c_str()), 1u);
}

TEST_F(VexaInitConfig, RefusesMissingArgumentsAndMemory) {
  const Payload p = versions();
  vexa_config record;
  EXPECT_EQ(vexa_init_config(nullptr, p.data(), p.size()), -1);
  EXPECT_EQ(vexa_init_config(&record, nullptr, p.size()), -1);
  EXPECT_EQ(vexa_init_config(&record, p.data(), 0), -1);
  // Missing arguments are refused silently, unlike the failed allocations below, which log one
  // line each.
  EXPECT_EQ(pym_host_capture_count(), 0u);

  // Fails the first and then the second allocation of a load. In the second round one block has
  // already been obtained, and the live-block check in TearDown shows whether it was released.
  for (int k = 1; k <= 2; ++k) {
    SCOPED_TRACE(k);
    pym_host_capture_clear();
    std::unique_ptr<vexa_config> r = filled(0x3C);
    mm_host_fail_alloc_number(k);
    EXPECT_EQ(vexa_init_config(r.get(), p.data(), p.size()), -1);
    // Switched off before the checks, so that the injected failure cannot hit a later allocation.
    mm_host_fail_alloc_number(0);
    EXPECT_EQ(pym_host_capture_count_exact("insufficient memory!"), 1u);
    EXPECT_TRUE(same(*r, *filled(0x3C)));
  }
}

TEST_F(VexaInitConfig, ReloadKeepsNothingOfThePreviousRecord) {
  vexa_config record;
  // Entry 0x51b sets scoreThreshold to 9 and is absent from the second payload, so the final check
  // sees a zero only if the whole record was rebuilt.
  const Payload first = Payload().i32(0x100, 21).i32(0x101, 40).u16(0x51b, 9);
  ASSERT_EQ(vexa_init_config(&record, first.data(), first.size()), 0);
  EXPECT_EQ(record.geometry.rows, 21);
  const Payload second = Payload().i32(0x101, 30);
  ASSERT_EQ(vexa_init_config(&record, second.data(), second.size()), 0);
  EXPECT_EQ(record.geometry.rows, 0);
  EXPECT_EQ(record.geometry.cols, 30);
  EXPECT_EQ(record.baseline.scoreThreshold, 0);
}

/* The walker itself: argument checks, targets and the status record. */
TEST(ToolProcessCfgAlgoSubpkt, ChecksArgumentsAndFillsTheStatusRecord) {
  std::unique_ptr<vexa_config> primary = filled(0), scratch = filled(0);
  // One entry for each destination: a version word for the status record, a plain field for the
  // primary record and a map 0x11 whose member goes to the scratch record.
  const Payload p = Payload().u32(0x1, 7).i32(0x100, 2).map(0x11, Payload().u32(0x10004, 9));
  ToolMemStream memory = {p.size(), p.data(), 0};
  ToolStream stream = {ToolDataReadMem, nullptr, ToolDataSeekMem, &memory};
  vexa_cfg_load_status status;
  std::memset(&status, 0, sizeof(status));
  vexa_cfg_targets targets = {primary.get(), scratch.get()};
  vexa_cfg_targets half = {primary.get(), nullptr};
  const uint32_t rows = vexa_get_config_entry_table_size();

  // Each call breaks a single argument: no stream, mode 2, no table, no rows, no scratch target.
  // The position still being 0 afterwards shows that they are checked before anything is read.
  EXPECT_EQ(ToolProcessCfgAlgoSubpkt(nullptr, 1, config_entry_table, rows, &status, &targets, p.size()), 1u);
  EXPECT_EQ(ToolProcessCfgAlgoSubpkt(&stream, 2, config_entry_table, rows, &status, &targets, p.size()), 1u);
  EXPECT_EQ(ToolProcessCfgAlgoSubpkt(&stream, 1, nullptr, rows, &status, &targets, p.size()), 1u);
  EXPECT_EQ(ToolProcessCfgAlgoSubpkt(&stream, 1, config_entry_table, 0, &status, &targets, p.size()), 1u);
  EXPECT_EQ(ToolProcessCfgAlgoSubpkt(&stream, 1, config_entry_table, rows, &status, &half, p.size()), 1u);
  EXPECT_EQ(memory.position, 0u);

  const uint32_t r = ToolProcessCfgAlgoSubpkt(&stream, 1, config_entry_table, rows, &status,
                                              &targets, p.size());
  // Either code is a normal end of the walk, so callers must accept both.
  EXPECT_TRUE(r == TOOL_WALK_OK || r == TOOL_WALK_END) << r;
  EXPECT_EQ(status.version1, 7u);
  EXPECT_EQ(status.recordWritten, 1);
  EXPECT_EQ(status.scratchUsed, 1);
  EXPECT_EQ(primary->geometry.rows, 2);
  // The member of map 0x11 must not reach the primary record, which is why the full loader reports
  // such a payload as changing nothing.
  EXPECT_EQ(primary->envGov.searchIntervalMs, 0u);
  /* The scratch copy took the primary record, then the map's member. */
  EXPECT_EQ(scratch->geometry.rows, 2);
  EXPECT_EQ(scratch->envGov.searchIntervalMs, 9u);

  /* Without a status record the version words are skipped, the rest still loads. */
  memory.position = 0;
  // Cleared so that the 2 expected below can come only from the second walk.
  primary->geometry.rows = 0;
  const uint32_t again = ToolProcessCfgAlgoSubpkt(&stream, 1, config_entry_table, rows, nullptr,
                                                  &targets, p.size());
  EXPECT_TRUE(again == TOOL_WALK_OK || again == TOOL_WALK_END) << again;
  EXPECT_EQ(primary->geometry.rows, 2);
}

TEST(ToolProcessCfgAlgoSubpkt, ScratchModeWritesOnlyTheScratchRecord) {
  std::unique_ptr<vexa_config> primary = filled(0), scratch = filled(0);
  const Payload p = Payload().i32(0x100, 2).u32(0x10004, 9);
  ToolMemStream memory = {p.size(), p.data(), 0};
  ToolStream stream = {ToolDataReadMem, nullptr, ToolDataSeekMem, &memory};
  vexa_cfg_load_status status;
  std::memset(&status, 0, sizeof(status));
  vexa_cfg_targets targets = {primary.get(), scratch.get()};
  // Mode 3 sends plain entries to the scratch record too, without a map 0x11 around them.
  // recordWritten stays 0, as the primary record was not written.
  const uint32_t r = ToolProcessCfgAlgoSubpkt(&stream, 3, config_entry_table,
                                              vexa_get_config_entry_table_size(), &status,
                                              &targets, p.size());
  EXPECT_TRUE(r == TOOL_WALK_OK || r == TOOL_WALK_END) << r;
  EXPECT_TRUE(same(*primary, *filled(0)));
  EXPECT_EQ(scratch->geometry.rows, 2);
  EXPECT_EQ(scratch->envGov.searchIntervalMs, 9u);
  EXPECT_EQ(status.recordWritten, 0);
}

TEST(VexaInterface, Version) {
  uint32_t major = 0, minor = 0, patch = 0;
  EXPECT_EQ(vexa_get_version(&major, &minor, &patch), 0);
  EXPECT_EQ(major, 2u);
  EXPECT_EQ(minor, 17u);
  EXPECT_EQ(patch, 5u);
  // Null outputs are accepted and the call still returns 0.
  EXPECT_EQ(vexa_get_version(nullptr, nullptr, nullptr), 0);
}

}  // namespace
