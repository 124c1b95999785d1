// Reads little-endian values off a fuzz input; bytes past its end read as zero.
#pragma once

#include <cstddef>
#include <cstdint>

struct Reader {
  const uint8_t *p;
  size_t n;
  uint64_t take(int bytes) {
    uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
      uint8_t b = 0;
      if (n) {
        b = *p++;
        --n;
      }
      v |= static_cast<uint64_t>(b) << (8 * i);
    }
    return v;
  }
};
