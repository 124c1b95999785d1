/* Entry loader over arbitrary payloads into a fenced record. The seeking and the byte-wise
 * walks must agree, and no byte outside the record may change. */
#include <cstdlib>
#include <cstring>

#include "CfgParser.h"
#include "CoreParser.h"
#include "loader_fixture.h"
#include "pym.h"

using loader_fixture::Fenced;

// Each input is loaded twice through the same fixture table, by ParserGetConfigEntries straight
// from memory and by ToolProcessSubPkt over a memory stream, into two blocks filled with 0xA5
// beforehand. The fences, the stream position, the two outcomes and the final bytes are then
// checked, and a mismatch aborts.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pym_host_set_print_mask(0);
  return 0;
}

static void CheckFences(const Fenced &f) {
  for (uint8_t b : f.head)
    if (b != 0xA5) abort();
  for (uint8_t b : f.tail)
    if (b != 0xA5) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  auto *seeking = new Fenced;
  auto *byteWise = new Fenced;
  std::memset(seeking, 0xA5, sizeof *seeking);
  std::memset(byteWise, 0xA5, sizeof *byteWise);

  const int8_t status = ParserGetConfigEntries(&seeking->body, sizeof seeking->body, data, (uint32_t)size,
                                               loader_fixture::kTable, loader_fixture::kRows);
  ToolMemStream ms = {(uint32_t)size, data, 0};
  ToolStream stream = {ToolDataReadMem, nullptr, ToolDataSeekMem, &ms};
  ToolCfgBounds bounds;
  ToolCfgInitBounds(&bounds, &byteWise->body, sizeof byteWise->body);
  const uint32_t walk = ToolProcessSubPkt(&stream, loader_fixture::kTable, loader_fixture::kRows, (uint32_t)size,
                                          &byteWise->body, &bounds, 1);

  CheckFences(*seeking);
  CheckFences(*byteWise);
  if (ms.position > size) abort();
  // The walk has two good endings where the parser has one success status, so both must map to it.
  const bool loaded = walk == TOOL_WALK_OK || walk == TOOL_WALK_END;
  if (loaded != (status == PARSER_STATUS_SUCCESS)) abort();
  // Both blocks began with identical bytes, so untouched fields compare equal, and a load that
  // fails partway must leave the same partial record on both paths.
  if (std::memcmp(seeking, byteWise, sizeof *seeking) != 0) abort();
  delete seeking;
  delete byteWise;
  return 0;
}
