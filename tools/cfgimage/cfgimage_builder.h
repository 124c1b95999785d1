/* Configuration images from text and back (format: FORMAT.md beside this file).
 * Shared by the cfgimage program and by tests that need image fixtures. */
#ifndef CFGIMAGE_BUILDER_H
#define CFGIMAGE_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cfgimage {

/* Builds a whole image (file id, packets, raw bytes) from a description. On failure returns
 * false and sets *error to "<fileName>:<line>: <what is wrong>"; *image is then unspecified. */
bool Build(const std::string &text, const std::string &fileName, std::vector<uint8_t> *image,
           std::string *error);

/* Builds a bare list of entries, as found in a sub-packet payload. Same errors as Build. */
bool BuildEntries(const std::string &text, const std::string &fileName, std::vector<uint8_t> *payload,
                  std::string *error);

/* Describes any byte string as text that Build turns back into the same bytes. Parts that
 * do not form packets, sub-packets or entries are written as raw bytes. */
std::string Dump(const uint8_t *image, size_t size);

/* Describes a bare list of entries; BuildEntries turns it back into the same bytes. */
std::string DumpEntries(const uint8_t *payload, size_t size);

}  // namespace cfgimage

#endif /* CFGIMAGE_BUILDER_H */
