// Reads a written log packet back word by word, independently of the writer's records, so
// the tests state offsets as numbers.
#ifndef TESTS_FWK_LOG_PACKET_VIEW_H
#define TESTS_FWK_LOG_PACKET_VIEW_H

#include <cstdint>
#include <cstring>
#include <vector>

namespace log_test {

inline uint32_t U32(const uint8_t *p, size_t at) {
  uint32_t v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
inline uint16_t U16(const uint8_t *p, size_t at) {
  uint16_t v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}
inline int16_t I16(const uint8_t *p, size_t at) {
  int16_t v;
  std::memcpy(&v, p + at, sizeof v);
  return v;
}

struct Item {
  uint32_t id;
  uint32_t length;
  size_t at; // offset of the item's header in the packet
};

// The items of the section whose header lies at offset at.
inline std::vector<Item> SectionItems(const uint8_t *pkt, size_t at) {
  std::vector<Item> items;
  const size_t end = at + U32(pkt, at + 4);
  for (size_t i = at + 8; i + 8 <= end;) {
    Item it{U32(pkt, i), U32(pkt, i + 4), i};
    if (it.length < 8) break;
    items.push_back(it);
    i += it.length;
  }
  return items;
}

inline std::vector<uint32_t> Ids(const std::vector<Item> &items) {
  std::vector<uint32_t> ids;
  for (const Item &i : items) ids.push_back(i.id);
  return ids;
}

// Offsets of the packet's two sections.
inline size_t TouchSection() { return 12; }
inline size_t AfeSection(const uint8_t *pkt) { return 12 + U32(pkt, 16); }

}  // namespace log_test

#endif
