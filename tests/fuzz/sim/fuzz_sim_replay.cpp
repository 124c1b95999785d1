// Delta recordings from outside: parsing never reads out of bounds, and an accepted
// recording serialises and parses back to the same frames.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sim_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  sim::Replay r, back;
  std::string err;
  if (!r.parse(bytes, &err)) return 0;
  if (!back.parse(r.serialize(), &err) || back.frames.size() != r.frames.size()) std::abort();
  for (size_t i = 0; i < r.frames.size(); ++i)
    if (back.frames[i].delta != r.frames[i].delta || back.frames[i].truth.size() != r.frames[i].truth.size())
      std::abort();
  return 0;
}
