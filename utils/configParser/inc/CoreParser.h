/* Configuration image: file id, packets of tagged sub-packets, and the byte stream the
 * parser reads them through. All multi-byte fields are little-endian and unaligned.
 *
 * Image layout:
 *   u32 file id CFG_FILE_ID, then packets back to back (fewer than 12 trailing bytes are
 *   ignored). Packet: CfgPktHeader {id, reserved, size incl. header}, then sub-packets.
 *   Sub-packet: CfgSubPktHeader {id, size incl. header}, then its payload of entries.
 *
 * The sub-packet table points into the caller's image: the image must stay unchanged and
 * alive while the table is used. */
#ifndef CORE_PARSER_H
#define CORE_PARSER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CFG_FILE_ID 0x63546D49u        /* "ImTc" */
#define CFG_PKT_ID_SUBPKTS 0x0000A000u /* packet of sub-packets */
#define CFG_PKT_ID_CFGP 0x50676643u    /* "CfgP", packet of sub-packets */
#define PARSER_MAGIC 0x43666750u       /* "PgfC" */
#define CFG_SUBPKT_TABLE_MAX 50u
#define CFG_PKT_HEADER_SIZE 12u
#define CFG_SUBPKT_HEADER_SIZE 8u

/* Parser status: an 8-bit code returned as a signed 8-bit value. Compare with these
 * constants (or cast to uint8_t): 0xFF reads back as -1. */
#define PARSER_STATUS_SUCCESS ((int8_t)0x00)
#define PARSER_STATUS_TABLE_FULL ((int8_t)0x01)
#define PARSER_STATUS_PARSE_ERROR ((int8_t)0xFF)
#define PARSER_STATUS_INVALID_INSTANCE ((int8_t)0xFE)
#define PARSER_STATUS_NULL_ARGUMENT ((int8_t)0xFD)
#define PARSER_STATUS_NO_MEMORY ((int8_t)0xFC)

/* Stream status. */
#define TOOL_STREAM_OK 0u
#define TOOL_STREAM_ERROR 1u
#define TOOL_STREAM_END 2u

typedef struct CfgPktHeader {
  uint32_t id;
  uint32_t reserved; /* read, not interpreted */
  uint32_t size;     /* including this header */
} CfgPktHeader;

typedef struct CfgSubPktHeader {
  uint32_t id;
  uint32_t size; /* including this header */
} CfgSubPktHeader;

/* One row of the sub-packet table. */
typedef struct CfgSubPktEntry {
  uint32_t id;
  const uint8_t *payload; /* first payload byte, inside the caller's image */
  uint32_t size;          /* payload size: sub-packet size less 8 */
} CfgSubPktEntry;

typedef uint32_t (*ToolStreamReadFn)(void *dst, uint32_t count, void *context);
typedef uint32_t (*ToolStreamWriteFn)(const void *src, uint32_t count, void *context);
typedef uint32_t (*ToolStreamSeekFn)(int32_t offset, void *context);

typedef struct ToolStream {
  ToolStreamReadFn read;
  ToolStreamWriteFn write;
  ToolStreamSeekFn seek;
  void *context;
} ToolStream;

/* Context of a memory stream. */
typedef struct ToolMemStream {
  uint32_t size;
  const uint8_t *base;
  uint32_t position;
} ToolMemStream;

typedef struct ParserInstance {
  uint32_t magic; /* PARSER_MAGIC */
  ToolStream stream;
  uint32_t count;
  CfgSubPktEntry *table; /* heap array of count rows, owned; null before a table is built */
} ParserInstance;

/* ToolGetSubpkt type indices. */
enum {
  CFG_SUBPKT_TYPE_A100 = 0,
  CFG_SUBPKT_TYPE_A200 = 1,
  CFG_SUBPKT_TYPE_A300 = 2,
  CFG_SUBPKT_TYPE_PCTO = 3, /* 0x6F544350 */
  CFG_SUBPKT_TYPE_CFGS = 4, /* 0x53676643 */
  CFG_SUBPKT_TYPE_C100 = 5,
  CFG_SUBPKT_TYPE_C200 = 6,
  CFG_SUBPKT_TYPE_C300 = 7,
  CFG_SUBPKT_TYPE_SRES = 8, /* 0x73455253 */
  CFG_SUBPKT_TYPE_CKSM = 9, /* 0x6D536B43 */
  CFG_SUBPKT_TYPE_OTHER = 10
};

/* *handle null: creates an instance over the image. *handle set: re-points that instance
 * to the image and drops its table. 0, 0xFE or 0xFC. */
int8_t ParserCreateInstance(ParserInstance **handle, const uint8_t *image, uint32_t size);
/* Builds the table of the image's sub-packets. On 0 or 1 (first 50 kept) *table and *count
 * are set; otherwise null and 0. The table belongs to the instance. */
int8_t ParserGetSubPktTable(ParserInstance *instance, CfgSubPktEntry **table, uint32_t *count);
void ParserDestroyInstance(ParserInstance *instance);

/* Memory stream. The context is a ToolMemStream. Reads copy min(count, left) bytes and
 * report 2 whenever the read reaches the end, even when all count bytes were delivered. */
uint32_t ToolDataReadMem(void *dst, uint32_t count, void *context);
uint32_t ToolDataSeekMem(int32_t offset, void *context);

/* Only memory streams are offered: these return 1. */
uint32_t ToolDataRead(void *dst, uint32_t count, void *context);
uint32_t ToolDataWrite(const void *src, uint32_t count, void *context);
uint32_t ToolDataSeek(int32_t offset, void *context);

/* Dispatch to the stream's functions; 1 for a null stream or function. */
uint32_t ToolRead(ToolStream *stream, void *dst, uint32_t count);
uint32_t ToolWrite(ToolStream *stream, const void *src, uint32_t count);
uint32_t ToolSeek(ToolStream *stream, int32_t offset);

uint32_t ToolPeekID(ToolStream *stream, uint32_t *id);
uint32_t ToolGetPktHeader(ToolStream *stream, CfgPktHeader *header);
uint32_t ToolGetID(ToolStream *stream, uint32_t *id, uint32_t *size);
uint32_t ToolGetSubpkt(ToolStream *stream, uint8_t *type, uint32_t *size);

/* Checksum hooks: the image carries no checksum that is computed or verified. */
uint32_t ToolCfgSubpktFindCksm(ToolStream *stream, uint32_t size);
uint32_t ToolCfgSubpktInitCksm(ToolStream *stream);
void ToolCfgCksmUpdate(const void *data, uint32_t count);
void ToolCfgCksmFinal(uint32_t *checksum);

#ifdef __cplusplus
}
static_assert(sizeof(CfgPktHeader) == 12, "CfgPktHeader is 12 bytes");
static_assert(sizeof(CfgSubPktHeader) == 8, "CfgSubPktHeader is 8 bytes");
#endif

#endif /* CORE_PARSER_H */
