/* Builds touch-processing payloads entry by entry for the loader tests. */
#ifndef ALGO_PAYLOAD_BUILDER_H
#define ALGO_PAYLOAD_BUILDER_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "CfgParser.h"

class Payload {
 public:
  Payload &raw(uint32_t id, uint8_t kind, const std::vector<uint8_t> &body) {
    header(id, kind, (uint32_t)(8 + body.size()));
    bytes_.insert(bytes_.end(), body.begin(), body.end());
    return *this;
  }
  Payload &u32(uint32_t id, uint32_t v) { return raw(id, CFG_KIND_U32, le(v, 4)); }
  Payload &i32(uint32_t id, int32_t v) { return raw(id, CFG_KIND_I32, le((uint32_t)v, 4)); }
  Payload &u16(uint32_t id, uint16_t v) { return raw(id, CFG_KIND_U16, le(v, 2)); }
  Payload &i16(uint32_t id, int16_t v) { return raw(id, CFG_KIND_I16, le((uint16_t)v, 2)); }
  Payload &u8(uint32_t id, uint8_t v) { return raw(id, CFG_KIND_U8, {v}); }
  Payload &boolean(uint32_t id, uint8_t v) { return raw(id, CFG_KIND_BOOL, {v}); }
  Payload &f32(uint32_t id, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    return raw(id, CFG_KIND_F32, le(bits, 4));
  }
  /* A map or an array: the nested payload becomes the entry's body. */
  Payload &map(uint32_t id, const Payload &inner) { return raw(id, CFG_KIND_MAP, inner.bytes_); }
  Payload &array(uint32_t id, const Payload &elements) {
    return raw(id, CFG_KIND_ARRAY, elements.bytes_);
  }
  /* Bytes as they are (a cut entry, a payload shorter than its header claims). */
  Payload &append(const std::vector<uint8_t> &raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }
  /* A header only, with any size claim. */
  Payload &header(uint32_t id, uint8_t kind, uint32_t size) {
    bytes_.push_back((uint8_t)id);
    bytes_.push_back((uint8_t)(id >> 8));
    bytes_.push_back((uint8_t)(id >> 16));
    bytes_.push_back(kind);
    std::vector<uint8_t> s = le(size, 4);
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
  }
  const std::vector<uint8_t> &bytes() const { return bytes_; }
  const uint8_t *data() const { return bytes_.data(); }
  uint32_t size() const { return (uint32_t)bytes_.size(); }

  static std::vector<uint8_t> le(uint32_t v, int n) {
    std::vector<uint8_t> out;
    for (int i = 0; i < n; ++i) out.push_back((uint8_t)(v >> (8 * i)));
    return out;
  }

 private:
  std::vector<uint8_t> bytes_;
};

#endif
