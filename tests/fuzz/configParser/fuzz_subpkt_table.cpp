/* Sub-packet table over arbitrary images; every sub-packet of a good table is then loaded
 * through the loader fixture's table. */
#include <cstdlib>
#include <cstring>

#include "CfgParser.h"
#include "CoreParser.h"
#include "loader_fixture.h"
#include "pym.h"

// An input is parsed as an image, its sub-packet table is checked against the input's bounds, and
// each payload is loaded into a fresh fenced block, so one entry's load cannot hide damage done by
// another.
extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pym_host_set_print_mask(0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > (1u << 20)) return 0;
  ParserInstance *p = nullptr;
  if (ParserCreateInstance(&p, data, (uint32_t)size) != PARSER_STATUS_SUCCESS) return 0;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  const int8_t status = ParserGetSubPktTable(p, &table, &count);
  if (status == PARSER_STATUS_SUCCESS || status == PARSER_STATUS_TABLE_FULL) {
    if (!table || count == 0 || count > CFG_SUBPKT_TABLE_MAX) abort();
    for (uint32_t i = 0; i < count; ++i) {
      const CfgSubPktEntry &e = table[i];
      // The pointer tests come first so that the subtraction yields the bytes left, with no sum
      // that could wrap. With 100 bytes and a payload at offset 90, a size of 10 passes and 11
      // aborts.
      if (e.payload < data || e.payload > data + size || e.size > (size_t)(data + size - e.payload)) abort();
      auto *f = new loader_fixture::Fenced;
      std::memset(f, 0xA5, sizeof *f);
      ParserGetConfigEntries(&f->body, sizeof f->body, e.payload, e.size, loader_fixture::kTable,
                             loader_fixture::kRows);
      for (uint8_t b : f->head)
        if (b != 0xA5) abort();
      for (uint8_t b : f->tail)
        if (b != 0xA5) abort();
      delete f;
    }
  } else if (table || count != 0) {
    // Any other status must leave both outputs as they were initialised.
    abort();
  }
  ParserDestroyInstance(p);
  return 0;
}
