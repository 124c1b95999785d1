/* cfgimage: builds a configuration image from a text description, and prints an image back
 * as that text. `build` then `dump` then `build` gives identical bytes.
 *
 *   cfgimage build <description.txt> <image.bin>
 *   cfgimage dump  <image.bin> [<description.txt>]     (stdout without the second name)
 *
 * Description format (also in FORMAT.md):
 *
 *   # comment, to the end of the line
 *   fileid 0x63546D49          optional, first; the default is the usual file id "ImTc";
 *                              "fileid none" writes no file id
 *   packet 0xA000 [reserved N] [size N] {
 *     subpacket 'meta' [size N] {        id as a number or as 4 characters in image order
 *       u32    0x001 = 4000000000        unsigned kinds: decimal 0..max, or hex
 *       i32    0x002 = -5                signed kinds: decimal in range, or hex bit pattern
 *       u16    0x003 = 0x0FFF
 *       i16    0x004 = -300
 *       u8     0x005 = 255
 *       i8     0x006 = -1
 *       f32    0x007 = 1.25              or: f32 0x007 = bits 0x7FC00000
 *       bool   0x008 = true              true, false, or a byte value 0..255
 *       string 0x009 = "text\n"          escapes \n \t \r \0 \\ \" \' \xHH; adjacent
 *                                        strings are joined
 *       map    0x010 {                   member entries
 *         u8 0x011 = 1
 *       }
 *       array  0x012 {                   element entries, each with its own id and kind
 *         map 0 { u8 0x011 = 2 }
 *       }
 *       array  0x013 u16 [ 1, 2, 3 ]     short form: elements of one kind, id 0
 *       entry  0x014 kind 200 raw "01 02"   any kind byte with a raw payload
 *       raw "00112233"                   raw bytes in place
 *     }
 *     subpacket 0xC100 raw "..."         raw payload
 *   }
 *   packet 0x1234 raw "deadbeef"         raw packet body
 *   raw "0000000000"                     raw bytes after the packets
 *
 * Ids and numbers are decimal or 0x hex. Entry ids have 24 bits. "size N" writes N as the
 * declared size instead of the real one (for images that must be malformed). Sizes are
 * otherwise computed. Errors name the file, the line and what is wrong. */
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "cfgimage_builder.h"

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: cfgimage build <description.txt> <image.bin>\n"
               "       cfgimage dump <image.bin> [<description.txt>]\n");
  return 2;
}

bool ReadFile(const std::string &path, std::string *data) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  *data = ss.str();
  return !in.bad();
}

bool WriteFile(const std::string &path, const void *data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write((const char *)data, (std::streamsize)size);
  return (bool)out;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 3) return Usage();
  const std::string command = argv[1];
  if (command == "build" && argc == 4) {
    std::string text;
    if (!ReadFile(argv[2], &text)) {
      std::fprintf(stderr, "cfgimage: cannot read %s\n", argv[2]);
      return 1;
    }
    std::vector<uint8_t> image;
    std::string error;
    if (!cfgimage::Build(text, argv[2], &image, &error)) {
      std::fprintf(stderr, "%s\n", error.c_str());
      return 1;
    }
    if (!WriteFile(argv[3], image.data(), image.size())) {
      std::fprintf(stderr, "cfgimage: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  if (command == "dump" && (argc == 3 || argc == 4)) {
    std::string data;
    if (!ReadFile(argv[2], &data)) {
      std::fprintf(stderr, "cfgimage: cannot read %s\n", argv[2]);
      return 1;
    }
    const std::string text = cfgimage::Dump((const uint8_t *)data.data(), data.size());
    if (argc == 3) {
      std::fwrite(text.data(), 1, text.size(), stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
    if (!WriteFile(argv[3], text.data(), text.size())) {
      std::fprintf(stderr, "cfgimage: cannot write %s\n", argv[3]);
      return 1;
    }
    return 0;
  }
  return Usage();
}
