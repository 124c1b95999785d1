/* Configuration entries: loading a sub-packet payload into a consumer's record through a
 * table of CfgEntryDesc rows.
 *
 * Entry: CfgEntryHeader {24-bit id, 8-bit kind, u32 size incl. the 8-byte header}, then the
 * payload. Map payloads are member entries, array payloads are element entries.
 *
 * What the loader guarantees: it writes only inside the bounds it is given, only whole
 * fields of recognised entries, at their natural alignment, and fails the load (status 1,
 * 0xFF from ParserGetConfigEntries) on any structural fault: an entry under 8 bytes, a
 * header cut off, an entry that claims more bytes than remain (nothing of it is written),
 * entries overrunning the payload, a field misaligned, of the wrong width or outside the
 * record, maps nested deeper than CFG_MAP_DEPTH_MAX.
 *
 * What it does not guarantee: a value outside its row's range is logged
 * ("\t\tOut of bounds\n") and STORED, so that existing images load as they always did.
 * Every consumer that uses a loaded value as an index, count, divisor or shift must check
 * it itself. Fields without an entry keep what the record held; a failed load leaves the
 * fields written before the failure.
 *
 * Arrays are bounded by their row's entry size maximum (and by the record bounds): a table
 * must give every array row an entry size maximum that admits no more elements than the
 * record's field holds (tests/support/cfg_table_check.h checks every table of the system).
 *
 * A walker of its own built on the entry-level operations should do as these walks do: fail
 * an entry whose size exceeds what is left of its payload before reading it, and bound its
 * own map nesting by CFG_MAP_DEPTH_MAX. ToolProcessEntryArray counts the nesting of its map
 * elements from 1, ToolProcessEntryMap from its own level 1. */
#ifndef CFG_PARSER_H
#define CFG_PARSER_H

#include <stdint.h>

#include "CoreParser.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Entry kinds. A kind byte above 11 is read as CFG_KIND_UNKNOWN. */
enum {
  CFG_KIND_NONE = 0,
  CFG_KIND_U32 = 1,
  CFG_KIND_I32 = 2,
  CFG_KIND_U16 = 3,
  CFG_KIND_I16 = 4,
  CFG_KIND_F32 = 5,
  CFG_KIND_BOOL = 6,
  CFG_KIND_STRING = 7,
  CFG_KIND_MAP = 8,
  CFG_KIND_ARRAY = 9,
  CFG_KIND_U8 = 10,
  CFG_KIND_I8 = 11,
  CFG_KIND_UNKNOWN = 12
};

#define CFG_ENTRY_HEADER_SIZE 8u
/* Map walks nested deeper than this fail the load. */
#define CFG_MAP_DEPTH_MAX 8u

/* Walk status. */
#define TOOL_WALK_OK 0u
#define TOOL_WALK_FAIL 1u
#define TOOL_WALK_END 2u /* success; the stream's end was reached */

typedef struct CfgEntryHeader {
  uint8_t id[3]; /* 24-bit id, little-endian */
  uint8_t kind;
  uint32_t size; /* including this header */
} CfgEntryHeader;

/* One row of a consumer's descriptor table; 52 bytes, as on the device. */
typedef struct CfgEntryDesc {
  uint32_t id;          /* 24-bit values */
  uint8_t group;        /* not read by this loader */
  uint8_t kind;         /* CFG_KIND_* */
  uint16_t reserved;    /* 0 */
  uint32_t sizeMin;     /* entry size minimum, header included */
  uint32_t sizeMax;     /* entry size maximum, header included */
  uint32_t elemKind;    /* array element kind (low byte compared) */
  uint32_t offset;      /* field offset from the enclosing level's base */
  uint32_t fieldSize;   /* field size; string: character field size; array: stride */
  uint32_t elemSizeMin; /* element entry size minimum, header included */
  uint32_t elemSizeMax; /* element entry size maximum, header included */
  int32_t intMin;       /* compared at the field's width and signedness */
  int32_t intMax;
  float floatMin;
  float floatMax;
} CfgEntryDesc;

/* The record a load writes into: every field write lies wholly inside [base, base+size]. */
typedef struct ToolCfgBounds {
  uint8_t *base;
  uint32_t size;
} ToolCfgBounds;

/* Loads a sub-packet payload into record. 0 loaded; 0xFF the walk failed; 0xFD null
 * payload or table, or payload size or rows 0. */
int8_t ParserGetConfigEntries(void *record, uint32_t recordSize, const uint8_t *payload,
                              uint32_t payloadSize, const CfgEntryDesc *table, uint32_t rows);

/* Entry-level walk operations. byteWise 0 skips unwanted bytes by seeking, non-zero by
 * single-byte reads. Results are walk statuses (TOOL_WALK_*). */
uint32_t ToolProcessSubPkt(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows,
                           uint32_t payloadSize, void *record, const ToolCfgBounds *bounds,
                           uint32_t byteWise);
/* A null mapBase skips the payload. */
uint32_t ToolProcessEntryMap(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows,
                             uint32_t payloadSize, void *mapBase, const ToolCfgBounds *bounds,
                             uint32_t byteWise);
/* Element i goes to arrayBase + i * row->fieldSize; elements of another kind or size are
 * skipped and take no position. A null base or row, or payload size 0, skips the payload. */
uint32_t ToolProcessEntryArray(ToolStream *stream, const CfgEntryDesc *table, uint32_t rows,
                               const CfgEntryDesc *row, uint32_t payloadSize, void *arrayBase,
                               const ToolCfgBounds *bounds, uint32_t byteWise);
/* One scalar or string into field. For a string the row's sizeMin/sizeMax are read as
 * payload length limits (callers pass the row with both less 8). */
uint32_t ToolProcessEntryPayload(ToolStream *stream, const CfgEntryDesc *row,
                                 uint32_t payloadSize, void *field, const ToolCfgBounds *bounds,
                                 uint32_t byteWise);
/* Reads one entry header. 0; 1 for a null argument or when any of the three header reads
 * does not return 0 (so a header ending exactly at the end of the stream fails). */
uint32_t ToolGetEntry(ToolStream *stream, uint32_t *id, uint8_t *kind, uint32_t *size);
uint32_t ToolCfgSkipBytes(ToolStream *stream, uint32_t count, uint32_t byteWise);
void ToolCfgInitBounds(ToolCfgBounds *bounds, void *base, uint32_t size);

#ifdef __cplusplus
}
#include <cstddef>
static_assert(sizeof(CfgEntryHeader) == 8, "CfgEntryHeader is 8 bytes");
static_assert(sizeof(CfgEntryDesc) == 52, "CfgEntryDesc is 52 bytes");
static_assert(offsetof(CfgEntryDesc, group) == 4 && offsetof(CfgEntryDesc, kind) == 5 &&
                  offsetof(CfgEntryDesc, sizeMin) == 8 && offsetof(CfgEntryDesc, elemKind) == 16 &&
                  offsetof(CfgEntryDesc, offset) == 20 && offsetof(CfgEntryDesc, fieldSize) == 24 &&
                  offsetof(CfgEntryDesc, elemSizeMin) == 28 && offsetof(CfgEntryDesc, intMin) == 36 &&
                  offsetof(CfgEntryDesc, floatMin) == 44 && offsetof(CfgEntryDesc, floatMax) == 48,
              "CfgEntryDesc layout");
#endif

#endif /* CFG_PARSER_H */
