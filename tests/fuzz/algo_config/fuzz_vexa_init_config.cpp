/* The touch-processing loader over arbitrary payloads: it must never read or write outside
 * what it is given, and a failed load leaves the caller's record as it was. */
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "pym.h"
#include "vexa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static vexa_config record;
  static vexa_config before;
  static bool quiet = false;
  if (!quiet) {
    pym_host_set_print_mask(0);
    quiet = true;
  }
  if (size > 0xFFFFFFu) return 0;
  memcpy(&before, &record, sizeof(record));
  if (vexa_init_config(&record, data, (uint32_t)size) != 0 &&
      memcmp(&before, &record, sizeof(record)) != 0) {
    abort();
  }
  return 0;
}
