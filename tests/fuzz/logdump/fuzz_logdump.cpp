// The log-packet reader on any bytes: decoding, the text and the heat maps must stay inside
// what they were given.
#include <cstddef>
#include <cstdint>
#include <string>

#include "logdump_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  logdump::Packet p;
  std::string error;
  if (!logdump::decode(data, size, &p, &error)) return 0;
  (void)logdump::describe(p);
  logdump::HeatMap map;
  if (p.hasFrameImage) (void)logdump::render_heat_map(p, p.frame, &map, &error);
  if (p.hasBaseline) (void)logdump::render_heat_map(p, p.baseline, &map, &error);
  return 0;
}
