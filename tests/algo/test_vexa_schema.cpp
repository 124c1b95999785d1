/* The schema and the record agree: every row names a field inside its record, no two rows
 * share bytes, and a payload built from the table itself lands field by field. */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "cfg_table_check.h"
#include "vexa_schema_arrays.h"
#include "payload_builder.h"
#include "pym.h"
#include "vexa.h"
#include "vexa_config_schema.h"

namespace {

// Ties an array of maps to the rows that describe its elements. The schema table is flat and does
// not show this link, so a new map array has to be added to the list by hand, or the row test
// fails with "map array without its member list".
struct MapArray {
  uint32_t id;
  std::vector<uint32_t> members;
};

/* Every array of map elements and the ids of its members. */
const MapArray kMapArrays[] = {
    {0x319, {0x31a, 0x31b}},
    {0x31c, {0x31d, 0x31e}},
    {0x51a, {0x51c, 0x531, 0x532}},
    {0x601, {0x602, 0x603, 0x604, 0x605, 0x606, 0x607}},
    {0xb08, {0xb09, 0xb0a}},
    {0x1000b, {0x1000c, 0x1000d, 0x1000e, 0x1000f}},
};
/* The one map array bounded by the end of the record rather than by its entry size. */
const uint32_t kRecordBoundedArray = 0x51a;

// Bytes a scalar takes in the record and in an entry's body. The default covers the 32-bit
// integers and the float.
uint32_t width(uint32_t kind) {
  switch (kind) {
    case CFG_KIND_U16:
    case CFG_KIND_I16: return 2;
    case CFG_KIND_BOOL:
    case CFG_KIND_U8:
    case CFG_KIND_I8: return 1;
    default: return 4;
  }
}

// The size a row's offset is checked against. Rows of the governor group count from the start of
// vexa_envgov_config, not of the whole record.
uint32_t target_size(uint8_t target) {
  switch (target) {
    case VEXA_CFG_TARGET_STATUS: return sizeof(vexa_cfg_load_status);
    case VEXA_CFG_TARGET_RECORD: return sizeof(vexa_config);
    default: return sizeof(vexa_envgov_config);
  }
}

// Returns the first row with this id, or null. For the ids that occur twice this is the row that
// matters, because the loader matches a repeated id against its first row.
const CfgEntryDesc *row_of(uint32_t id) {
  const uint32_t n = vexa_get_config_entry_table_size();
  for (uint32_t i = 0; i < n; ++i) {
    if (config_entry_table[i].id == id) return &config_entry_table[i];
  }
  return nullptr;
}

/* id of the map array a member row belongs to, or 0. */
uint32_t parent_of(uint32_t id) {
  // Members of unlisted arrays would come back as 0 and be taken for top-level fields.
  for (const MapArray &m : kMapArrays) {
    for (uint32_t member : m.members) {
      if (member == id) return m.id;
    }
  }
  return 0;
}

bool first_row(uint32_t index) { return row_of(config_entry_table[index].id) == &config_entry_table[index]; }

TEST(VexaSchema, EveryRowLiesInsideItsRecord) {
  const uint32_t rows = vexa_get_config_entry_table_size();
  ASSERT_GT(rows, 300u);
  std::map<uint32_t, int> seen;
  /* byte ranges of the top-level fields per target */
  std::map<uint8_t, std::vector<std::pair<uint32_t, uint32_t>>> ranges;

  for (uint32_t i = 0; i < rows; ++i) {
    const CfgEntryDesc &r = config_entry_table[i];
    SCOPED_TRACE(::testing::Message() << "id 0x" << std::hex << r.id);
    ++seen[r.id];
    // An entry header carries the id in three bytes, so a larger id could never be matched.
    EXPECT_LE(r.id, 0xFFFFFFu);
    EXPECT_EQ(r.reserved, 0);
    ASSERT_GE(r.kind, CFG_KIND_U32);
    ASSERT_LE(r.kind, CFG_KIND_I8);
    ASSERT_LE(r.group, VEXA_CFG_TARGET_SCRATCH_ENVGOV);
    EXPECT_LE(r.sizeMin, r.sizeMax);

    const uint32_t parent = parent_of(r.id);
    // A member's offset counts from the start of its element, so it is bounded by the parent's
    // element size. Other rows are bounded by their target record.
    const uint32_t limit = parent ? row_of(parent)->fieldSize : target_size(r.group);
    if (parent) {
      EXPECT_EQ(r.group, row_of(parent)->group);
    }

    if (r.kind == CFG_KIND_MAP) {
      // Map rows own no bytes. They only choose where their members go, so they leave the loop
      // before the extent checks.
      EXPECT_TRUE((r.id == 0x10 && r.group == VEXA_CFG_TARGET_RECORD) ||
                  (r.id == 0x11 && r.group == VEXA_CFG_TARGET_SCRATCH_ENVGOV));
      continue;
    }
    uint32_t extent = 0;
    if (r.kind == CFG_KIND_ARRAY) {
      // Stops the test on failure, as the division below needs a non-zero element size.
      ASSERT_GE(r.elemSizeMin, CFG_ENTRY_HEADER_SIZE);
      EXPECT_LE(r.elemSizeMin, r.elemSizeMax);
      // The most elements an accepted entry can carry. With a sizeMax of 632 and float elements of
      // 12 bytes this is (632 - 8) / 12 = 52.
      const uint32_t capacity = (r.sizeMax - CFG_ENTRY_HEADER_SIZE) / r.elemSizeMin;
      if (r.elemKind == CFG_KIND_MAP) {
        bool listed = false;
        for (const MapArray &m : kMapArrays) listed = listed || m.id == r.id;
        EXPECT_TRUE(listed) << "map array without its member list";
        if (r.id == kRecordBoundedArray) {
          // Elements of this array may be as small as an empty map, so a capacity taken from the
          // entry size would exceed the field. The check uses the number of maps instead and
          // requires the field to reach exactly to the record's end.
          EXPECT_EQ(r.offset + VEXA_CFG_NUM_OP_POINT_MAPS * r.fieldSize, limit)
              << "its field must end the record";
          extent = VEXA_CFG_NUM_OP_POINT_MAPS * r.fieldSize;
        } else {
          extent = capacity * r.fieldSize;
        }
      } else {
        EXPECT_EQ(r.fieldSize, width(r.elemKind));
        // An element is an entry of its own, so each value costs a header of eight bytes on top of
        // its width.
        EXPECT_EQ(r.elemSizeMin, CFG_ENTRY_HEADER_SIZE + width(r.elemKind));
        EXPECT_EQ(r.elemSizeMax, r.elemSizeMin);
        EXPECT_EQ(r.offset % width(r.elemKind), 0u);
        extent = capacity * r.fieldSize;
      }
    } else {
      EXPECT_EQ(r.fieldSize, width(r.kind));
      EXPECT_EQ(r.sizeMin, CFG_ENTRY_HEADER_SIZE + width(r.kind));
      EXPECT_EQ(r.sizeMax, r.sizeMin);
      EXPECT_EQ(r.offset % width(r.kind), 0u);
      if (r.kind == CFG_KIND_BOOL) {
        EXPECT_TRUE(r.intMin == 0 && r.intMax == 1);
      }
      extent = width(r.kind);
    }
    // Added in 64 bits so that a huge offset cannot wrap around and pass.
    EXPECT_LE((uint64_t)r.offset + extent, (uint64_t)limit);
    // Members are left out, since their offsets are relative to an element and would seem to
    // collide with fields at the start of the record.
    if (!parent) ranges[r.group].push_back({r.offset, r.offset + extent});
  }

  for (const auto &ids : seen) {
    // These three ids have two rows each, and every other id has one. The checks below fix the
    // unsigned row as the first, so a u16 entry is stored and an i16 entry is rejected by size or
    // kind.
    const bool repeated = ids.first == 0x522 || ids.first == 0x523 || ids.first == 0x524;
    EXPECT_EQ(ids.second, repeated ? 2 : 1) << std::hex << ids.first;
  }
  EXPECT_EQ(row_of(0x522)->kind, CFG_KIND_U16);
  EXPECT_EQ(row_of(0x523)->kind, CFG_KIND_U16);
  EXPECT_EQ(row_of(0x524)->kind, CFG_KIND_U16);

  /* The governor's sub-record is a field of the record too. */
  ranges[VEXA_CFG_TARGET_RECORD].push_back(
      {offsetof(vexa_config, envGov), offsetof(vexa_config, envGov) + sizeof(vexa_envgov_config)});
  for (auto &target : ranges) {
    // Once sorted by start, comparing neighbours is enough to prove that no two ranges overlap.
    // Ranges that just touch, such as 0 to 4 and 4 to 6, are allowed.
    std::sort(target.second.begin(), target.second.end());
    for (size_t k = 1; k < target.second.size(); ++k) {
      EXPECT_LE(target.second[k - 1].second, target.second[k].first)
          << "fields overlap in target " << (int)target.first << " at offset "
          << target.second[k].first;
    }
  }
}



/* The calibration maps' elements vary in size, so their field ends the record instead and a
 * ninth map fails the load (see the loader table). */
TEST(VexaSchema, ArraysAdmitNoMoreElementsThanTheirFieldsHold) {
  EXPECT_TRUE(cfg_table_check::Check(vexa_schema_table()).empty())
      << ::testing::PrintToString(cfg_table_check::Check(vexa_schema_table()));
  const CfgEntryDesc *maps = row_of(0x51a);
  EXPECT_EQ(maps->offset + VEXA_CFG_NUM_OP_POINT_MAPS * maps->fieldSize, sizeof(vexa_config));
}

/* A value inside the row's range, different from row to row and never 0. */
int64_t int_value(const CfgEntryDesc &r, uint32_t salt) {
  // 1 is the one value a boolean can take that differs from the cleared record.
  if (r.kind == CFG_KIND_BOOL || r.elemKind == CFG_KIND_BOOL) return 1;
  int64_t lo = r.intMin, hi = r.intMax;
  const uint32_t kind = r.kind == CFG_KIND_ARRAY ? r.elemKind : r.kind;
  // On a u32 row a negative upper limit is read as the full unsigned range.
  if (kind == CFG_KIND_U32 && r.intMax < 0) hi = 0xFFFFFFFFll;
  const int64_t span = hi - lo + 1;
  // The salt is scattered over the range: with limits 0 to 100 and salt 1 it gives (7919 + 13) %
  // 101 = 54. A result of 0 is replaced by a limit, since in a zeroed record a field that was
  // never written would look correct.
  int64_t v = lo + (int64_t)((salt * 7919ull + 13ull) % (uint64_t)span);
  if (v == 0) v = hi != 0 ? hi : lo;
  return v;
}

float float_value(const CfgEntryDesc &r, uint32_t salt) {
  float lo = r.floatMin, hi = r.floatMax;
  // Very wide limits are cut to a million either way, which keeps hi - lo finite.
  if (lo < -1e6f) lo = -1e6f;
  if (hi > 1e6f) hi = 1e6f;
  // The fraction runs from 1/99 to 97/99, so the value stays off both limits. Salt 1 gives 38/99,
  // about 0.38 in a range of 0 to 1.
  const float v = lo + (hi - lo) * (float)((salt * 37u) % 97u + 1u) / 99.0f;
  return v != 0.0f ? v : hi;
}

void put_scalar(Payload &p, uint32_t id, uint32_t kind, int64_t iv, float fv) {
  switch (kind) {
    case CFG_KIND_U32: p.u32(id, (uint32_t)iv); break;
    case CFG_KIND_I32: p.i32(id, (int32_t)iv); break;
    case CFG_KIND_U16: p.u16(id, (uint16_t)iv); break;
    case CFG_KIND_I16: p.i16(id, (int16_t)iv); break;
    case CFG_KIND_BOOL: p.boolean(id, (uint8_t)iv); break;
    case CFG_KIND_U8: p.u8(id, (uint8_t)iv); break;
    // Payload has no method for this kind, so the entry is written through raw with a body of one
    // byte.
    case CFG_KIND_I8: p.raw(id, CFG_KIND_I8, {(uint8_t)iv}); break;
    case CFG_KIND_F32: p.f32(id, fv); break;
  }
}

// Copies the field out with memcpy, as the address is only a byte pointer, and narrows the
// expected value the way put_scalar did. Floats are compared exactly because the loader should
// store the sent bits unchanged.
bool holds(const uint8_t *at, uint32_t kind, int64_t iv, float fv) {
  switch (kind) {
    case CFG_KIND_U32: { uint32_t v; std::memcpy(&v, at, 4); return v == (uint32_t)iv; }
    case CFG_KIND_I32: { int32_t v; std::memcpy(&v, at, 4); return v == (int32_t)iv; }
    case CFG_KIND_U16: { uint16_t v; std::memcpy(&v, at, 2); return v == (uint16_t)iv; }
    case CFG_KIND_I16: { int16_t v; std::memcpy(&v, at, 2); return v == (int16_t)iv; }
    case CFG_KIND_F32: { float v; std::memcpy(&v, at, 4); return v == fv; }
    default: return *at == (uint8_t)iv;
  }
}

// One value the payload carries and the place it must reach. The kind decides whether iv or fv is
// compared, and the other one is ignored.
struct Expectation {
  uint32_t id;
  uint8_t target;
  uint32_t offset;  /* inside the target record */
  uint32_t kind;
  int64_t iv;
  float fv;
};

/* One entry per schema row: scalars once, arrays with a few elements, map arrays with two
 * complete elements. Members and the nested maps have no entry of their own. */
Payload payload_from_table(std::vector<Expectation> &expect) {
  Payload p;
  const uint32_t rows = vexa_get_config_entry_table_size();
  uint32_t salt = 1;
  for (uint32_t i = 0; i < rows; ++i) {
    const CfgEntryDesc &r = config_entry_table[i];
    // Skips the second row of a repeated id, members that are sent inside their array, and the two
    // maps, which have no field to check.
    if (!first_row(i) || parent_of(r.id) || r.kind == CFG_KIND_MAP) continue;
    if (r.kind != CFG_KIND_ARRAY) {
      const int64_t iv = int_value(r, salt);
      const float fv = float_value(r, salt);
      // Moves on with every value sent, so that neighbouring fields tend to differ and a value
      // stored in the wrong place is noticed.
      ++salt;
      put_scalar(p, r.id, r.kind, iv, fv);
      expect.push_back({r.id, r.group, r.offset, r.kind, iv, fv});
    } else if (r.elemKind != CFG_KIND_MAP) {
      const uint32_t capacity = (r.sizeMax - CFG_ENTRY_HEADER_SIZE) / r.elemSizeMin;
      // Three elements show the spacing between slots, and shorter arrays are filled completely.
      const uint32_t n = capacity < 3 ? capacity : 3;
      Payload elements;
      for (uint32_t k = 0; k < n; ++k, ++salt) {
        const int64_t iv = int_value(r, salt);
        const float fv = float_value(r, salt);
        // Elements carry id 0, and their position alone decides the slot, hence the k * fieldSize
        // in the expected offset.
        put_scalar(elements, 0, r.elemKind, iv, fv);
        expect.push_back({r.id, r.group, r.offset + k * r.fieldSize, r.elemKind, iv, fv});
      }
      p.array(r.id, elements);
    } else {
      Payload elements;
      // The second element proves that the walker advances by the parent's fieldSize.
      for (uint32_t k = 0; k < 2; ++k) {
        Payload members;
        for (const MapArray &m : kMapArrays) {
          if (m.id != r.id) continue;
          for (uint32_t memberId : m.members) {
            const CfgEntryDesc &mr = *row_of(memberId);
            // Three parts add up: where the array starts, which element this is, and where the
            // member sits in it. An array inside the element adds its own e * fieldSize below.
            const uint32_t base = r.offset + k * r.fieldSize + mr.offset;
            if (mr.kind == CFG_KIND_ARRAY) {
              Payload inner;
              for (uint32_t e = 0; e < 2; ++e, ++salt) {
                const int64_t iv = int_value(mr, salt);
                put_scalar(inner, 0, mr.elemKind, iv, 0.0f);
                expect.push_back({memberId, r.group, base + e * mr.fieldSize, mr.elemKind, iv, 0.0f});
              }
              members.array(memberId, inner);
            } else {
              const int64_t iv = int_value(mr, salt);
              const float fv = float_value(mr, salt);
              ++salt;
              put_scalar(members, memberId, mr.kind, iv, fv);
              expect.push_back({memberId, r.group, base, mr.kind, iv, fv});
            }
          }
        }
        elements.map(0, members);
      }
      p.array(r.id, elements);
    }
  }
  return p;
}

TEST(VexaSchema, OneEntryPerRowLandsInItsField) {
  std::vector<Expectation> expect;
  const Payload p = payload_from_table(expect);
  // Guards against a payload that came out nearly empty, with which the loop at the end would pass
  // without testing much.
  ASSERT_GT(expect.size(), 300u);

  std::unique_ptr<vexa_config> primary(new vexa_config), scratch(new vexa_config);
  std::memset(primary.get(), 0, sizeof(vexa_config));
  std::memset(scratch.get(), 0, sizeof(vexa_config));
  vexa_cfg_load_status status;
  std::memset(&status, 0, sizeof(status));
  vexa_cfg_targets targets = {primary.get(), scratch.get()};
  ToolMemStream memory = {p.size(), p.data(), 0};
  ToolStream stream = {ToolDataReadMem, nullptr, ToolDataSeekMem, &memory};

  pym_host_capture_start();
  const uint32_t r = ToolProcessCfgAlgoSubpkt(&stream, VEXA_CFG_MODE_PRIMARY, config_entry_table,
                                              vexa_get_config_entry_table_size(), &status,
                                              &targets, p.size());
  EXPECT_TRUE(r == TOOL_WALK_OK || r == TOOL_WALK_END) << r;
  // A single log line means that some row refused or questioned a value chosen from its own
  // limits.
  EXPECT_EQ(pym_host_capture_count(), 0u) << "every entry lies inside its row's range";
  pym_host_capture_stop();

  for (const Expectation &e : expect) {
    // Picks the base that the row's offset counts from. In primary mode, governor entries outside
    // map 0x11 go to the envGov part of the primary record, not to the scratch copy.
    const uint8_t *base = e.target == VEXA_CFG_TARGET_STATUS
                              ? reinterpret_cast<const uint8_t *>(&status)
                          : e.target == VEXA_CFG_TARGET_RECORD
                              ? reinterpret_cast<const uint8_t *>(primary.get())
                              : reinterpret_cast<const uint8_t *>(&primary->envGov);
    EXPECT_TRUE(holds(base + e.offset, e.kind, e.iv, e.fv))
        << "id 0x" << std::hex << e.id << " at offset " << std::dec << e.offset;
  }

  /* The loader gives the same record: every fallback's own entry is set. */
  std::unique_ptr<vexa_config> loaded(new vexa_config);
  ASSERT_EQ(vexa_init_config(loaded.get(), p.data(), p.size()), 0);
  // Compares whole records, so it also catches a loader that writes anything beyond what the bare
  // walk stored.
  EXPECT_EQ(std::memcmp(loaded.get(), primary.get(), sizeof(vexa_config)), 0);
}

}  // namespace
