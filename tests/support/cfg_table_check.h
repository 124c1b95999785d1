/* Checks of CfgEntryDesc tables that the loader relies on but cannot test itself.
 *
 * Arrays are bounded only by their row's entry size maximum (and the record bounds), so an
 * array row must not admit more elements than the record's field holds. Every descriptor
 * table of the system is listed, with the capacity of each of its array fields, in the
 * table test of tests/configParser; a consumer that adds a table adds it there. */
#ifndef CFG_TABLE_CHECK_H
#define CFG_TABLE_CHECK_H

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "CfgParser.h"

namespace cfg_table_check {

/* Number of elements the record's field for array row `id` holds. */
struct ArrayField {
  uint32_t id;
  uint32_t elements;
};

struct Table {
  const char *name;
  const CfgEntryDesc *rows;
  uint32_t count;
  const ArrayField *arrays; /* one per array row of the table */
  uint32_t arrayCount;
};

inline uint32_t ScalarWidth(uint32_t kind) {
  switch (kind) {
    case CFG_KIND_U32:
    case CFG_KIND_I32:
    case CFG_KIND_F32: return 4;
    case CFG_KIND_U16:
    case CFG_KIND_I16: return 2;
    case CFG_KIND_BOOL:
    case CFG_KIND_U8:
    case CFG_KIND_I8: return 1;
    default: return 0;
  }
}

/* Most elements an array entry of this row can place: every placed element takes at least
 * the element size minimum (and never less than a header). */
inline uint32_t MaxElements(const CfgEntryDesc &row) {
  if (row.sizeMax < CFG_ENTRY_HEADER_SIZE) return 0;
  const uint32_t element = row.elemSizeMin < CFG_ENTRY_HEADER_SIZE ? CFG_ENTRY_HEADER_SIZE : row.elemSizeMin;
  return (row.sizeMax - CFG_ENTRY_HEADER_SIZE) / element;
}

/* Returns one line per fault; empty when the table is sound. */
inline std::vector<std::string> Check(const Table &t) {
  std::vector<std::string> faults;
  auto fault = [&](const CfgEntryDesc &row, const std::string &what) {
    char id[16];
    std::snprintf(id, sizeof id, "0x%X", (unsigned)row.id);
    faults.push_back(std::string(t.name) + " row " + id + ": " + what);
  };
  for (uint32_t i = 0; i < t.count; ++i) {
    const CfgEntryDesc &row = t.rows[i];
    if (row.kind == CFG_KIND_STRING && row.sizeMax >= CFG_ENTRY_HEADER_SIZE &&
        row.fieldSize < row.sizeMax - CFG_ENTRY_HEADER_SIZE)
      fault(row, "string of up to " + std::to_string(row.sizeMax - CFG_ENTRY_HEADER_SIZE) +
                     " characters for a field of " + std::to_string(row.fieldSize) + " bytes");
    if (row.kind != CFG_KIND_ARRAY) continue;
    const ArrayField *field = nullptr;
    for (uint32_t a = 0; a < t.arrayCount; ++a)
      if (t.arrays[a].id == row.id) field = &t.arrays[a];
    if (!field) {
      fault(row, "array without a declared field capacity");
      continue;
    }
    const uint32_t most = MaxElements(row);
    if (most > field->elements)
      fault(row, "entry size maximum " + std::to_string(row.sizeMax) + " admits " + std::to_string(most) +
                     " elements, the field holds " + std::to_string(field->elements));
    const uint32_t elemKind = row.elemKind & 0xFF;
    const uint32_t width = elemKind == CFG_KIND_STRING
                               ? (row.elemSizeMax >= CFG_ENTRY_HEADER_SIZE ? row.elemSizeMax - CFG_ENTRY_HEADER_SIZE : 0)
                               : ScalarWidth(elemKind);
    if (width > row.fieldSize)
      fault(row, "element of " + std::to_string(width) + " bytes for a stride of " + std::to_string(row.fieldSize));
  }
  return faults;
}

}  // namespace cfg_table_check

#endif /* CFG_TABLE_CHECK_H */
