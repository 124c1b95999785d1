/* Configuration entries: walks a payload of typed entries and writes each recognised one
 * into the field its descriptor row names. Range violations are logged and kept; every
 * structural fault fails the load. */
#include "CfgParser.h"

#include <cstring>

#include "MMDebug.h"

namespace {

uint32_t KindWidth(uint32_t kind) {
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

// The size limits in a descriptor row include the entry header, while the payload routines compare
// payload lengths, so callers reduce the limits here first. A limit no larger than the header
// becomes 0 instead of wrapping.
uint32_t LessHeader(uint32_t size) { return size > CFG_ENTRY_HEADER_SIZE ? size - CFG_ENTRY_HEADER_SIZE : 0; }

/* Bytes left in a memory stream; false for any other stream. */
bool StreamLeft(const ToolStream *stream, uint32_t *left) {
  if (stream->read != ToolDataReadMem || !stream->context) return false;
  const ToolMemStream *ms = (const ToolMemStream *)stream->context;
  *left = ms->position < ms->size ? ms->size - ms->position : 0;
  return true;
}

// The whole field must lie inside the bounded record. With a size of 16, a 4-byte field at offset
// 12 ends at 16 and passes, while one at offset 13 fails. Bounds that are null or have a null base
// reject every field.
bool InBounds(const ToolCfgBounds *bounds, uintptr_t field, uint32_t width) {
  if (!bounds || !bounds->base) return false;
  const uintptr_t base = (uintptr_t)bounds->base;
  return field >= base && (uint64_t)(field - base) + width <= bounds->size;
}

void *FieldAt(void *base, uint32_t offset) { return (void *)((uintptr_t)base + offset); }

// The first row with the id wins, so a later duplicate is never used. Nested maps search the same
// table, so an id means the same row at every depth.
const CfgEntryDesc *FindRow(const CfgEntryDesc *table, uint32_t rows, uint32_t id) {
  for (uint32_t i = 0; i < rows; ++i)
    if (table[i].id == id) return &table[i];
  return nullptr;
}

// The row's limits are cast to the type of the value before comparing, so an intMax of -1 stands
// for 65535 in a CFG_KIND_U16 row. CFG_KIND_BOOL ignores the row's limits and accepts 0 and 1.
bool InRange(const CfgEntryDesc *row, const uint8_t *v) {
  switch (row->kind) {
    case CFG_KIND_U32: {
      uint32_t x;
      std::memcpy(&x, v, 4);
      return x >= (uint32_t)row->intMin && x <= (uint32_t)row->intMax;
    }
    case CFG_KIND_I32: {
      int32_t x;
      std::memcpy(&x, v, 4);
      return x >= row->intMin && x <= row->intMax;
    }
    case CFG_KIND_U16: {
      uint16_t x;
      std::memcpy(&x, v, 2);
      return x >= (uint16_t)row->intMin && x <= (uint16_t)row->intMax;
    }
    case CFG_KIND_I16: {
      int16_t x;
      std::memcpy(&x, v, 2);
      return x >= (int16_t)row->intMin && x <= (int16_t)row->intMax;
    }
    case CFG_KIND_F32: {
      float x;
      std::memcpy(&x, v, 4);
      return x >= row->floatMin && x <= row->floatMax; /* NaN is out of range */
    }
    case CFG_KIND_BOOL: return v[0] <= 1;
    case CFG_KIND_U8: return v[0] >= (uint8_t)row->intMin && v[0] <= (uint8_t)row->intMax;
    case CFG_KIND_I8: return (int8_t)v[0] >= (int8_t)row->intMin && (int8_t)v[0] <= (int8_t)row->intMax;
    default: return false;
  }
}

// Fills a character field of row->sizeMax bytes; the limits must already exclude the entry header.
// A zero sizeMax is refused because sizeMax - 1 would wrap below. The checks come before the
// memset, which clears the full capacity, so a refused string leaves the old contents in place.
uint32_t LoadString(ToolStream *stream, const CfgEntryDesc *row, uint32_t length, void *field,
                    const ToolCfgBounds *bounds) {
  /* A character field needs room for its terminator. */
  if (length < row->sizeMin || length > row->sizeMax || row->sizeMax == 0) {
    MM_LOG(MM_LOG_ERROR, "\t\tSize incorrect\n");
    return TOOL_WALK_FAIL;
  }
  if (!field) return TOOL_WALK_FAIL;
  if (!InBounds(bounds, (uintptr_t)field, row->sizeMax)) {
    MM_LOG(MM_LOG_ERROR, "BUG: Out of bounds! Skipping parameter!");
    return TOOL_WALK_FAIL;
  }
  uint32_t left = 0;
  if (StreamLeft(stream, &left) && length > left) {
    MM_LOG(MM_LOG_ERROR, "\t\tTruncated entry\n");
    return TOOL_WALK_FAIL;
  }
  uint8_t *chars = (uint8_t *)field;
  std::memset(chars, 0, row->sizeMax);
  uint32_t status = ToolRead(stream, chars, length);
  // A string of 5 bytes in an 8-byte field gets its terminator at index 5. One of 8 bytes fills
  // the field, and its last byte is replaced at index 7.
  chars[length < row->sizeMax - 1 ? length : row->sizeMax - 1] = 0;
  return status;
}

uint32_t WalkEntries(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows, uint32_t payloadSize,
                     void *base, const ToolCfgBounds *bounds, uint32_t byteWise, uint32_t depth, bool isMap);

/* Reads the next entry header of a payload and counts it; fails on a header that cannot be
 * read, a size below a header, or an entry claiming more than the payload holds (checked
 * before the entry is read, so a truncated entry writes nothing). */
bool NextEntry(ToolStream *stream, uint32_t payloadSize, uint64_t *consumed, uint32_t *id, uint8_t *kind,
               uint32_t *size) {
  if (ToolGetEntry(stream, id, kind, size) != 0) return false;
  if (*size < CFG_ENTRY_HEADER_SIZE) {
    MM_LOG(MM_LOG_ERROR, "Unexpected size: %d\n", (int)*size);
    return false;
  }
  *consumed += *size;
  // The total is kept in 64 bits, so a huge size cannot wrap it back under payloadSize. With 12 of
  // 20 bytes consumed, an entry of 10 makes 22 and fails.
  if (*consumed > payloadSize) {
    MM_LOG(MM_LOG_ERROR, "Overrun payload: %d, %d", (int)payloadSize, (int)*consumed);
    return false;
  }
  return true;
}

/* The end of an entry or array walk: the status of the entry that stopped it, a payload
 * overrun, or the stream's answer to an empty skip. */
uint32_t EndWalk(ToolStream *stream, uint32_t status, uint64_t consumed, uint32_t payloadSize, uint32_t byteWise) {
  if (status != TOOL_WALK_OK) return status;
  if (consumed > payloadSize) {
    MM_LOG(MM_LOG_ERROR, "Overrun payload: %d, %d", (int)payloadSize, (int)consumed);
    return TOOL_WALK_FAIL;
  }
  // When seeking, the empty skip returns TOOL_STREAM_END if the walk stopped at the end of the
  // stream. Stream codes are handed back as walk codes here, so the two sets must stay compatible.
  return ToolCfgSkipBytes(stream, 0, byteWise);
}

// Writes matching elements into slots row->fieldSize bytes apart, starting at base. The id of an
// element is read but not used: its order in the payload decides its slot. A null base or row
// discards the payload.
uint32_t WalkArray(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows, const CfgEntryDesc *row,
                   uint32_t payloadSize, void *base, const ToolCfgBounds *bounds, uint32_t byteWise,
                   uint32_t depth) {
  if (!stream) return TOOL_WALK_FAIL;
  if (!base || !row || payloadSize == 0) return ToolCfgSkipBytes(stream, payloadSize, byteWise);
  uintptr_t position = (uintptr_t)base;
  uint64_t consumed = 0;
  uint32_t status = TOOL_WALK_OK;
  do {
    uint32_t id = 0, size = 0;
    uint8_t kind = 0;
    if (!NextEntry(stream, payloadSize, &consumed, &id, &kind, &size)) return TOOL_WALK_FAIL;
    if (kind != (uint8_t)row->elemKind || size < row->elemSizeMin || size > row->elemSizeMax) {
      // A skipped element does not advance position: if the second of three has the wrong kind,
      // the third lands in slot 1. The continue goes to the loop condition, so a failed skip still
      // ends the walk.
      status = ToolCfgSkipBytes(stream, size - CFG_ENTRY_HEADER_SIZE, byteWise);
      continue;
    }
    if (kind == CFG_KIND_MAP || kind == CFG_KIND_ARRAY) {
      status = WalkEntries(stream, table, rows, size - CFG_ENTRY_HEADER_SIZE, (void *)position, bounds,
                           byteWise, depth + 1, true);
    } else {
      // ToolProcessEntryPayload looks at kind, sizeMin and sizeMax, so a copy of the row carries
      // the element's values in those fields and the shared table stays unchanged.
      CfgEntryDesc element = *row;
      element.kind = kind;
      element.sizeMin = LessHeader(row->elemSizeMin);
      element.sizeMax = LessHeader(row->elemSizeMax);
      status = ToolProcessEntryPayload(stream, &element, size - CFG_ENTRY_HEADER_SIZE, (void *)position,
                                       bounds, byteWise);
    }
    position += row->fieldSize;
  } while (consumed < payloadSize && status == TOOL_WALK_OK);
  return EndWalk(stream, status, consumed, payloadSize, byteWise);
}

uint32_t WalkEntries(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows, uint32_t payloadSize,
                     void *base, const ToolCfgBounds *bounds, uint32_t byteWise, uint32_t depth, bool isMap) {
  if (!stream || !table || rows == 0) return TOOL_WALK_FAIL;
  // The input decides how deeply maps nest, so the recursion has to be cut off before it can
  // exhaust the stack.
  if (depth > CFG_MAP_DEPTH_MAX) {
    MM_LOG(MM_LOG_ERROR, "Map nesting too deep: %d\n", (int)depth);
    return TOOL_WALK_FAIL;
  }
  if (!base) return ToolCfgSkipBytes(stream, payloadSize, byteWise);
  if (payloadSize == 0) return ToolCfgSkipBytes(stream, 0, byteWise);
  uint64_t consumed = 0;
  uint32_t status = TOOL_WALK_OK;
  do {
    uint32_t id = 0, size = 0;
    uint8_t kind = 0;
    if (!NextEntry(stream, payloadSize, &consumed, &id, &kind, &size)) return TOOL_WALK_FAIL;
    const CfgEntryDesc *row = FindRow(table, rows, id);
    // An unknown id, or a kind or size the row does not allow, is not a failure: the entry is
    // stepped over by its own size. Here the limits are compared with the header included.
    if (!row || row->kind != kind || size < row->sizeMin || size > row->sizeMax) {
      MM_LOG(MM_LOG_ERROR, isMap ? "Unrecognized entry\n" : "\t\tUnrecognized entry\n");
      status = ToolCfgSkipBytes(stream, size - CFG_ENTRY_HEADER_SIZE, byteWise);
      continue;
    }
    // Offsets count from the base of the current level: a row with offset 4, inside a map whose
    // field is at 32, writes at 36 of the record. The bounds still cover the whole record.
    void *field = FieldAt(base, row->offset);
    const uint32_t length = size - CFG_ENTRY_HEADER_SIZE;
    if (kind == CFG_KIND_ARRAY) {
      status = WalkArray(stream, table, rows, row, length, field, bounds, byteWise, depth);
    } else if (kind == CFG_KIND_MAP) {
      status = WalkEntries(stream, table, rows, length, field, bounds, byteWise, depth + 1, true);
    } else {
      CfgEntryDesc scalar = *row;
      scalar.sizeMin = LessHeader(row->sizeMin);
      scalar.sizeMax = LessHeader(row->sizeMax);
      status = ToolProcessEntryPayload(stream, &scalar, length, field, bounds, byteWise);
    }
  } while (consumed < payloadSize && status == TOOL_WALK_OK);
  return EndWalk(stream, status, consumed, payloadSize, byteWise);
}

}  // namespace

extern "C" {

void ToolCfgInitBounds(ToolCfgBounds *bounds, void *base, uint32_t size) {
  if (!bounds) return;
  bounds->base = (uint8_t *)base;
  bounds->size = size;
}

uint32_t ToolCfgSkipBytes(ToolStream *stream, uint32_t count, uint32_t byteWise) {
  if (byteWise) {
    uint32_t status = TOOL_STREAM_OK;
    uint8_t byte;
    for (uint32_t i = 0; i < count && status == TOOL_STREAM_OK; ++i) status = ToolRead(stream, &byte, 1);
    return status;
  }
  /* A count beyond the signed seek range must not turn into a seek backwards. */
  while (count > (uint32_t)INT32_MAX) {
    // A count of 3000000000 becomes one seek of 2147483647 and one of 852516353.
    uint32_t status = ToolSeek(stream, INT32_MAX);
    if (status != TOOL_STREAM_OK) return status;
    count -= (uint32_t)INT32_MAX;
  }
  return ToolSeek(stream, (int32_t)count);
}

// An entry header is a 3-byte id, a 1-byte kind and a 4-byte size, low byte first: id bytes 01 02
// 00 give 0x000201. The outputs are written after all three reads return TOOL_STREAM_OK, so they
// keep their old values on failure.
uint32_t ToolGetEntry(ToolStream *stream, uint32_t *id, uint8_t *kind, uint32_t *size) {
  if (!stream || !id || !kind || !size) return TOOL_WALK_FAIL;
  uint8_t idBytes[3] = {0, 0, 0};
  uint8_t kindByte = 0;
  uint8_t sizeBytes[4] = {0, 0, 0, 0};
  if (ToolRead(stream, idBytes, 3) != TOOL_STREAM_OK) return TOOL_WALK_FAIL;
  if (ToolRead(stream, &kindByte, 1) != TOOL_STREAM_OK) return TOOL_WALK_FAIL;
  if (ToolRead(stream, sizeBytes, 4) != TOOL_STREAM_OK) return TOOL_WALK_FAIL;
  *id = (uint32_t)idBytes[0] | ((uint32_t)idBytes[1] << 8) | ((uint32_t)idBytes[2] << 16);
  *kind = kindByte > CFG_KIND_I8 ? (uint8_t)CFG_KIND_UNKNOWN : kindByte;
  *size = (uint32_t)sizeBytes[0] | ((uint32_t)sizeBytes[1] << 8) | ((uint32_t)sizeBytes[2] << 16) |
          ((uint32_t)sizeBytes[3] << 24);
  return TOOL_WALK_OK;
}

// Stores one string or fixed-width value. payloadSize and the row's size limits exclude the entry
// header here, which is why the walkers pass an adjusted copy of the row.
uint32_t ToolProcessEntryPayload(ToolStream *stream, const CfgEntryDesc *row, uint32_t payloadSize, void *field,
                                 const ToolCfgBounds *bounds, uint32_t byteWise) {
  (void)byteWise;
  if (!stream || !row) return TOOL_WALK_FAIL;
  const uint32_t kind = row->kind;
  if (kind == CFG_KIND_NONE || kind > CFG_KIND_I8) {
    MM_LOG(MM_LOG_ERROR, "\t\tUnknown entry\n");
    return TOOL_WALK_FAIL;
  }
  if (kind == CFG_KIND_MAP || kind == CFG_KIND_ARRAY) {
    MM_LOG(MM_LOG_ERROR, "BUG: invalid type!");
    return TOOL_WALK_FAIL;
  }
  if (kind == CFG_KIND_STRING) return LoadString(stream, row, payloadSize, field, bounds);
  const uint32_t width = KindWidth(kind);
  // The width is the divisor, so a kind added to the range accepted above also needs a nonzero
  // width in KindWidth.
  if ((uintptr_t)field % width != 0 && width > 1) {
    MM_LOG(MM_LOG_ERROR, "BUG: un-aligned assignment request!");
    return TOOL_WALK_FAIL;
  }
  if (payloadSize != width) {
    MM_LOG(MM_LOG_ERROR, "\t\tSize incorrect\n");
    return TOOL_WALK_FAIL;
  }
  if (!field) return TOOL_WALK_FAIL;
  if (!InBounds(bounds, (uintptr_t)field, width)) {
    MM_LOG(MM_LOG_ERROR, "BUG: Out of bounds! Skipping parameter!");
    return TOOL_WALK_FAIL;
  }
  uint32_t left = 0;
  if (StreamLeft(stream, &left) && width > left) {
    MM_LOG(MM_LOG_ERROR, "\t\tTruncated entry\n");
    return TOOL_WALK_FAIL;
  }
  // Reading into a local buffer leaves the field untouched on a stream error. TOOL_STREAM_END is
  // accepted, because a memory stream returns it when the value is the last thing it holds.
  uint8_t value[4] = {0, 0, 0, 0};
  const uint32_t status = ToolRead(stream, value, width);
  if (status == TOOL_STREAM_ERROR) return status;
  std::memcpy(field, value, width);
  if (!InRange(row, value)) MM_LOG(MM_LOG_ERROR, "\t\tOut of bounds\n");
  return status;
}

uint32_t ToolProcessEntryArray(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows, const CfgEntryDesc *row,
                               uint32_t payloadSize, void *arrayBase, const ToolCfgBounds *bounds,
                               uint32_t byteWise) {
  return WalkArray(stream, table, rows, row, payloadSize, arrayBase, bounds, byteWise, 0);
}

uint32_t ToolProcessEntryMap(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows, uint32_t payloadSize,
                             void *mapBase, const ToolCfgBounds *bounds, uint32_t byteWise) {
  return WalkEntries(stream, table, rows, payloadSize, mapBase, bounds, byteWise, 1, true);
}

// WalkEntries skips the payload when its base is null, but here a null record is an error. The
// record itself is depth 0, and the false flag changes just the indentation of a log message.
uint32_t ToolProcessSubPkt(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows, uint32_t payloadSize,
                           void *record, const ToolCfgBounds *bounds, uint32_t byteWise) {
  if (!stream || !table || !record || rows == 0) return TOOL_WALK_FAIL;
  return WalkEntries(stream, table, rows, payloadSize, record, bounds, byteWise, 0, false);
}

// Loads a payload held in memory into the record, with recordSize limiting where fields may be
// written. Entries are stored as they are met, so a failure part way leaves the earlier ones in
// the record.
int8_t ParserGetConfigEntries(void *record, uint32_t recordSize, const uint8_t *payload, uint32_t payloadSize,
                              const CfgEntryDesc *table, uint32_t rows) {
  if (!payload || !table || payloadSize == 0 || rows == 0) return PARSER_STATUS_NULL_ARGUMENT;
  ToolMemStream ms = {payloadSize, payload, 0};
  ToolStream stream = {ToolDataReadMem, nullptr, ToolDataSeekMem, &ms};
  ToolCfgBounds bounds;
  ToolCfgInitBounds(&bounds, record, recordSize);
  const uint32_t status = ToolProcessSubPkt(&stream, table, rows, payloadSize, record, &bounds, 0);
  // TOOL_WALK_END is the usual result of a full load: the stream holds exactly the payload, so the
  // last entry brings it to its end.
  return (status == TOOL_WALK_OK || status == TOOL_WALK_END) ? PARSER_STATUS_SUCCESS : PARSER_STATUS_PARSE_ERROR;
}

}  // extern "C"
