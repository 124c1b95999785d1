/* Configuration images for the dispatch tests: the default image taken apart into its
 * sub-packets, changed, and put together again. */
#ifndef FWK_CONFIG_IMAGES_H
#define FWK_CONFIG_IMAGES_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "CoreParser.h"
#include "cfgimage_builder.h"
#include "default_config.h"

namespace cfg_images {

// One sub-packet as id and bare entry bytes. The payload leaves out the header, which Image writes
// again, so tests can change a payload's length without adjusting a size field. A list of these
// keeps the order of the image, and an id may occur more than once.
struct Sub {
  uint32_t id;
  std::vector<uint8_t> payload;
};
using Subs = std::vector<Sub>;

// Appends the low byte first, whatever the host's byte order: 0x12345678 becomes 78 56 34 12.
inline void Put32(std::vector<uint8_t> *out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

/* File id, then one packet of the sub-packets in this order. */
inline std::vector<uint8_t> Image(const Subs &subs) {
  // The body is built first because the packet header, which precedes it, carries its size.
  std::vector<uint8_t> body;
  for (const Sub &s : subs) {
    Put32(&body, s.id);
    Put32(&body, static_cast<uint32_t>(s.payload.size() + CFG_SUBPKT_HEADER_SIZE));
    body.insert(body.end(), s.payload.begin(), s.payload.end());
  }
  std::vector<uint8_t> image;
  Put32(&image, CFG_FILE_ID);
  Put32(&image, CFG_PKT_ID_CFGP);
  Put32(&image, 0);
  Put32(&image, static_cast<uint32_t>(body.size() + CFG_PKT_HEADER_SIZE));
  image.insert(image.end(), body.begin(), body.end());
  return image;
}

// The payloads are copied out of the parser's table, so the list stays valid after the parser is
// destroyed.
inline Subs DefaultSubs() {
  Subs subs;
  ParserInstance *parser = nullptr;
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  EXPECT_EQ(ParserCreateInstance(&parser, default_config_image, default_config_size), 0);
  EXPECT_EQ(ParserGetSubPktTable(parser, &table, &count), 0);
  for (uint32_t i = 0; i < count; ++i)
    subs.push_back({table[i].id, std::vector<uint8_t>(table[i].payload, table[i].payload + table[i].size)});
  ParserDestroyInstance(parser);
  return subs;
}

inline std::vector<uint8_t> Entries(const std::string &text) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(cfgimage::BuildEntries(text, "entries", &out, &error)) << error;
  return out;
}

inline Subs Without(Subs subs, uint32_t id) {
  // Erasing moves the next element into slot i, so the index steps back to visit it. At i = 0 the
  // unsigned index wraps and ++i brings it back to 0.
  for (size_t i = 0; i < subs.size(); ++i)
    if (subs[i].id == id) subs.erase(subs.begin() + static_cast<long>(i--));
  return subs;
}

// Changes every sub-packet with this id in place, keeping its position. An id that is not in the
// list leaves the list as it was; nothing is added.
inline Subs Replaced(Subs subs, uint32_t id, const std::vector<uint8_t> &payload) {
  for (Sub &s : subs)
    if (s.id == id) s.payload = payload;
  return subs;
}

/* The sub-packet's entries followed by more: a later entry overrides an earlier one. */
inline Subs Appended(Subs subs, uint32_t id, const std::string &more) {
  const std::vector<uint8_t> extra = Entries(more);
  for (Sub &s : subs)
    if (s.id == id) s.payload.insert(s.payload.end(), extra.begin(), extra.end());
  return subs;
}

}  // namespace cfg_images

#endif
