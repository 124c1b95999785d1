/* Configuration image: packets, sub-packets and the memory stream they are read through.
 * Nothing is copied: the table points into the caller's image. */
#include "CoreParser.h"

#include <cstdint>
#include <cstring>

#include "MMDebug.h"
#include "MMMalloc.h"

namespace {

// Builds the value low byte first, so the bytes 00 A1 00 00 give 0xA100. The value is set even
// when the read falls short, with the bytes that did not arrive counted as zero.
uint32_t ReadU32(ToolStream *stream, uint32_t *value) {
  uint8_t b[4] = {0, 0, 0, 0};
  uint32_t status = ToolRead(stream, b, 4);
  *value = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
  return status;
}

// A table pointer that a caller got from ParserGetSubPktTable is no longer valid after this.
void FreeTable(ParserInstance *instance) {
  if (instance->table) {
    MM_FREE(instance->table);
    instance->table = nullptr;
  }
  instance->count = 0;
}

/* Seeks forward by a count that may not fit one signed seek. */
uint32_t SeekForward(ToolStream *stream, uint64_t count) {
  // The first seek is made even for a count of 0, so the status still tells whether the stream is
  // at its end.
  uint32_t status = ToolSeek(stream, (int32_t)(count > INT32_MAX ? INT32_MAX : count));
  for (count = count > INT32_MAX ? count - INT32_MAX : 0; count > 0 && status == TOOL_STREAM_OK;) {
    uint64_t step = count > INT32_MAX ? INT32_MAX : count;
    status = ToolSeek(stream, (int32_t)step);
    count -= step;
  }
  return status;
}

int8_t ParseFailure(uint32_t status) {
  MM_LOG(MM_LOG_ERROR, "unable to parse configuration (%d)!!", (int)status);
  return PARSER_STATUS_PARSE_ERROR;
}

}  // namespace

extern "C" {

// Copies what is left, up to count. TOOL_STREAM_OK means that bytes remain afterwards: with 12
// left, asking for 8 returns it, while asking for 12 delivers all 12 and returns TOOL_STREAM_END,
// as does asking for 20. The end status alone therefore does not show a short read.
uint32_t ToolDataReadMem(void *dst, uint32_t count, void *context) {
  ToolMemStream *ms = (ToolMemStream *)context;
  if (!dst || !ms) return TOOL_STREAM_ERROR;
  uint32_t left = ms->position < ms->size ? ms->size - ms->position : 0;
  uint32_t n = count < left ? count : left;
  if (n > 0) {
    if (!ms->base) return TOOL_STREAM_ERROR;
    std::memcpy(dst, ms->base + ms->position, n);
    ms->position += n;
  }
  return left > count ? TOOL_STREAM_OK : TOOL_STREAM_END;
}

// The target is computed in 64 bits and clamped to the image: from position 2, an offset of -4
// lands on 0. Landing on the size returns TOOL_STREAM_END.
uint32_t ToolDataSeekMem(int32_t offset, void *context) {
  ToolMemStream *ms = (ToolMemStream *)context;
  if (!ms) return TOOL_STREAM_ERROR;
  int64_t pos = (int64_t)ms->position + offset;
  if (pos < 0) pos = 0;
  if (pos > (int64_t)ms->size) pos = ms->size;
  ms->position = (uint32_t)pos;
  return ms->position < ms->size ? TOOL_STREAM_OK : TOOL_STREAM_END;
}

uint32_t ToolDataRead(void *, uint32_t, void *) { return TOOL_STREAM_ERROR; }
uint32_t ToolDataWrite(const void *, uint32_t, void *) { return TOOL_STREAM_ERROR; }
uint32_t ToolDataSeek(int32_t, void *) { return TOOL_STREAM_ERROR; }

uint32_t ToolRead(ToolStream *stream, void *dst, uint32_t count) {
  if (!stream || !stream->read) return TOOL_STREAM_ERROR;
  return stream->read(dst, count, stream->context);
}

uint32_t ToolWrite(ToolStream *stream, const void *src, uint32_t count) {
  if (!stream || !stream->write) return TOOL_STREAM_ERROR;
  return stream->write(src, count, stream->context);
}

uint32_t ToolSeek(ToolStream *stream, int32_t offset) {
  if (!stream || !stream->seek) return TOOL_STREAM_ERROR;
  return stream->seek(offset, stream->context);
}

uint32_t ToolPeekID(ToolStream *stream, uint32_t *id) {
  if (!id) return TOOL_STREAM_ERROR;
  uint32_t status = ReadU32(stream, id);
  ToolSeek(stream, -4);
  return status;
}

// If the stream ends early, the fields not reached keep the caller's values. ParserGetSubPktTable
// passes a zeroed header for this reason: a size that was not reached stays 0 and is rejected.
uint32_t ToolGetPktHeader(ToolStream *stream, CfgPktHeader *header) {
  if (!header) return TOOL_STREAM_ERROR;
  uint32_t status = ReadU32(stream, &header->id);
  if (status == TOOL_STREAM_OK) status = ReadU32(stream, &header->reserved);
  if (status == TOOL_STREAM_OK) status = ReadU32(stream, &header->size);
  return status;
}

// The size is cleared first, so a stream that ends at the id leaves 0, which ParserGetSubPktTable
// rejects as smaller than a header.
uint32_t ToolGetID(ToolStream *stream, uint32_t *id, uint32_t *size) {
  if (!id || !size) return TOOL_STREAM_ERROR;
  *size = 0;
  uint32_t status = ReadU32(stream, id);
  if (status == TOOL_STREAM_OK) status = ReadU32(stream, size);
  return status;
}

// An id not listed becomes CFG_SUBPKT_TYPE_OTHER. The type is set whatever the read returned, so
// the caller has to check the status as well.
uint32_t ToolGetSubpkt(ToolStream *stream, uint8_t *type, uint32_t *size) {
  if (!type) return TOOL_STREAM_ERROR;
  uint32_t id = 0;
  uint32_t status = ToolGetID(stream, &id, size);
  switch (id) {
    case 0xA100: *type = CFG_SUBPKT_TYPE_A100; break;
    case 0xA200: *type = CFG_SUBPKT_TYPE_A200; break;
    case 0xA300: *type = CFG_SUBPKT_TYPE_A300; break;
    case 0x6F544350: *type = CFG_SUBPKT_TYPE_PCTO; break;
    case 0x53676643: *type = CFG_SUBPKT_TYPE_CFGS; break;
    case 0xC100: *type = CFG_SUBPKT_TYPE_C100; break;
    case 0xC200: *type = CFG_SUBPKT_TYPE_C200; break;
    case 0xC300: *type = CFG_SUBPKT_TYPE_C300; break;
    case 0x73455253: *type = CFG_SUBPKT_TYPE_SRES; break;
    case 0x6D536B43: *type = CFG_SUBPKT_TYPE_CKSM; break;
    default: *type = CFG_SUBPKT_TYPE_OTHER; break;
  }
  return status;
}

uint32_t ToolCfgSubpktFindCksm(ToolStream *, uint32_t) { return 0; }
uint32_t ToolCfgSubpktInitCksm(ToolStream *) { return 0; }
void ToolCfgCksmUpdate(const void *, uint32_t) {}
void ToolCfgCksmFinal(uint32_t *) {}

// A null *handle gets a new instance with its own memory stream; an existing one is pointed at the
// new image and loses its table. The caller must therefore set *handle to null before the first
// call. The image pointer is kept, so the image has to outlive its use through the instance.
int8_t ParserCreateInstance(ParserInstance **handle, const uint8_t *image, uint32_t size) {
  if (!handle) return PARSER_STATUS_INVALID_INSTANCE;
  ParserInstance *instance = *handle;
  if (!instance) {
    instance = (ParserInstance *)MM_MALLOC(sizeof(ParserInstance));
    ToolMemStream *ms = (ToolMemStream *)MM_MALLOC(sizeof(ToolMemStream));
    if (!instance || !ms) {
      if (instance) MM_FREE(instance);
      if (ms) MM_FREE(ms);
      return PARSER_STATUS_NO_MEMORY;
    }
    // Clearing also leaves stream.write null, which the check on a reused instance expects.
    std::memset(instance, 0, sizeof *instance);
    ms->size = size;
    ms->base = image;
    ms->position = 0;
    instance->stream.read = ToolDataReadMem;
    instance->stream.seek = ToolDataSeekMem;
    instance->stream.context = ms;
    instance->magic = PARSER_MAGIC;
    instance->count = 0;
    instance->table = nullptr;
    *handle = instance;
    return PARSER_STATUS_SUCCESS;
  }
  if (instance->magic != PARSER_MAGIC) {
    MM_LOG(MM_LOG_ERROR, "invalid magic number");
    return PARSER_STATUS_INVALID_INSTANCE;
  }
  if (instance->stream.read != ToolDataReadMem || instance->stream.seek != ToolDataSeekMem ||
      instance->stream.write != nullptr) {
    /* The context may not be ours once the functions were replaced: it is dropped, not freed. */
    MM_LOG(MM_LOG_ERROR, "BUG: invalid handle! Forcing handle state!");
    std::memset(&instance->stream, 0, sizeof instance->stream);
    instance->stream.read = ToolDataReadMem;
    instance->stream.seek = ToolDataSeekMem;
  }
  if (!instance->stream.context) {
    MM_LOG(MM_LOG_ERROR, "BUG: handle incomplete!");
    ToolMemStream *ms = (ToolMemStream *)MM_MALLOC(sizeof(ToolMemStream));
    if (!ms) return PARSER_STATUS_NO_MEMORY;
    instance->stream.context = ms;
  }
  ToolMemStream *ms = (ToolMemStream *)instance->stream.context;
  ms->size = size;
  ms->base = image;
  ms->position = 0;
  FreeTable(instance);
  return PARSER_STATUS_SUCCESS;
}

// Lists the sub-packets of the two accepted packet ids. The instance owns the returned table, so
// the caller must not free it: the next call here, reuse through ParserCreateInstance and
// ParserDestroyInstance each do. A call with null outputs drops the old table too.
int8_t ParserGetSubPktTable(ParserInstance *instance, CfgSubPktEntry **table, uint32_t *count) {
  if (!instance || instance->magic != PARSER_MAGIC) return PARSER_STATUS_INVALID_INSTANCE;
  FreeTable(instance);
  if (!table || !count) return PARSER_STATUS_NULL_ARGUMENT;
  *table = nullptr;
  *count = 0;
  ToolStream *stream = &instance->stream;
  if (!stream->read || !stream->seek) return PARSER_STATUS_INVALID_INSTANCE;

  /* Table rows point into the image, so only a memory stream can be parsed. */
  if (stream->read != ToolDataReadMem || !stream->context) return ParseFailure(TOOL_STREAM_ERROR);
  ToolMemStream *ms = (ToolMemStream *)stream->context;
  /* Each call reads the image from its start, so a table can be built again. */
  ms->position = 0;
  uint32_t fileId = 0;
  uint32_t status = ToolPeekID(stream, &fileId);
  if (status == TOOL_STREAM_ERROR) return ParseFailure(status);
  if (fileId != CFG_FILE_ID) return ParseFailure(1);
  status = ToolSeek(stream, 4);
  const uint64_t imageSize = ms->size;

  CfgSubPktEntry entries[CFG_SUBPKT_TABLE_MAX];
  uint32_t found = 0;
  bool full = false;
  uint64_t consumed = 4;
  // The count starts at 4 for the file id already passed. A tail shorter than a packet header ends
  // the loop without an error.
  while (status == TOOL_STREAM_OK && consumed + CFG_PKT_HEADER_SIZE <= imageSize) {
    CfgPktHeader pkt = {0, 0, 0};
    status = ToolGetPktHeader(stream, &pkt);
    if (status == TOOL_STREAM_ERROR) return ParseFailure(status);
    // A packet's size includes its header. In a 100-byte image with 4 bytes consumed, a size of 96
    // fits and 97 fails.
    if (pkt.size < CFG_PKT_HEADER_SIZE || consumed + pkt.size > imageSize) {
      MM_LOG(MM_LOG_ERROR, "Unexpected size: %d\n", (int)pkt.size);
      return ParseFailure(1);
    }
    consumed += pkt.size;
    const uint32_t body = pkt.size - CFG_PKT_HEADER_SIZE;
    if (pkt.id != CFG_PKT_ID_SUBPKTS && pkt.id != CFG_PKT_ID_CFGP) {
      MM_LOG(MM_LOG_ERROR, "Unrecognized pkt found\n");
      status = SeekForward(stream, body);
      continue;
    }
    uint64_t used = 0;
    while (status == TOOL_STREAM_OK && used < body) {
      uint32_t id = 0;
      uint32_t size = 0;
      status = ToolGetID(stream, &id, &size);
      if (status == TOOL_STREAM_ERROR) return ParseFailure(status);
      if (size < CFG_SUBPKT_HEADER_SIZE || used + size > (uint64_t)body + CFG_PKT_HEADER_SIZE)
        return ParseFailure(1);
      // A full table ends this packet but not the scan of later ones. The rows found so far are
      // still returned, with PARSER_STATUS_TABLE_FULL.
      if (found == CFG_SUBPKT_TABLE_MAX) {
        MM_LOG(MM_LOG_ERROR, "Configuration table FULL!!");
        full = true;
        /* Past this packet; back up when the header reached into the next one. */
        const int64_t rest = (int64_t)body - (int64_t)used - CFG_SUBPKT_HEADER_SIZE;
        if (status == TOOL_STREAM_OK)
          status = rest >= 0 ? SeekForward(stream, (uint64_t)rest) : ToolSeek(stream, (int32_t)rest);
        break;
      }
      entries[found].id = id;
      // ToolGetID has just moved the position past the header, so it marks the payload. It has to
      // be taken before the seek below.
      entries[found].payload = ms->base + ms->position;
      entries[found].size = size - CFG_SUBPKT_HEADER_SIZE;
      ++found;
      used += size;
      if (status == TOOL_STREAM_OK) status = SeekForward(stream, size - CFG_SUBPKT_HEADER_SIZE);
    }
    // The check in the loop lets a last sub-packet end slightly past the body; that fails the
    // whole parse here.
    if (used > body) {
      MM_LOG(MM_LOG_ERROR, "Overrun payload: %d, %d\n", (int)pkt.size, (int)used);
      return ParseFailure(1);
    }
  }
  // TOOL_STREAM_END is the normal way out once the last packet reaches the end of the image.
  if (status != TOOL_STREAM_OK && status != TOOL_STREAM_END) return ParseFailure(status);
  if (found == 0) {
    MM_LOG(MM_LOG_ERROR, "invalid configuration data!!");
    return PARSER_STATUS_PARSE_ERROR;
  }
  // The rows were gathered on the stack, so the failure exits above have nothing to free, and the
  // heap copy is sized to the rows found.
  CfgSubPktEntry *copy = (CfgSubPktEntry *)MM_MALLOC(found * sizeof(CfgSubPktEntry));
  if (!copy) {
    MM_LOG(MM_LOG_ERROR, "insufficient memory!");
    return PARSER_STATUS_NO_MEMORY;
  }
  std::memcpy(copy, entries, found * sizeof(CfgSubPktEntry));
  instance->table = copy;
  instance->count = found;
  *table = copy;
  *count = found;
  return full ? PARSER_STATUS_TABLE_FULL : PARSER_STATUS_SUCCESS;
}

// The table and the memory stream are reached through the instance, so they are freed before it.
// The caller's image is left alone.
void ParserDestroyInstance(ParserInstance *instance) {
  if (!instance) {
    MM_LOG(MM_LOG_ERROR, "invalid instance!");
    return;
  }
  FreeTable(instance);
  if (instance->stream.context)
    MM_FREE(instance->stream.context);
  else
    MM_LOG(MM_LOG_ERROR, "incomplete handler!!");
  MM_FREE(instance);
}

}  // extern "C"
