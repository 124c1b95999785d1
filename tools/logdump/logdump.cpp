// logdump: prints the framework's log packets as text and draws their frame items as PNG heat
// maps, so that a person can look at what the panel saw.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "logdump_reader.h"

namespace {

const char kUsage[] =
    "usage: logdump [-o DIR] [--stride BYTES] FILE...\n"
    "Decodes the log packets in each FILE and prints them. A file holds packets back to back,\n"
    "as a client copies them out of the log ring; with --stride, one packet at the start of\n"
    "every BYTES, as in a copy of the whole ring. With -o, writes a heat map of every frame\n"
    "and baseline item into DIR: packet_<sequence>_frame.png, packet_<sequence>_baseline.png.\n"
    "Exit status: 0 all decoded, 1 a damaged packet, 2 bad arguments or an unreadable file.\n";

struct Options {
  std::string outDir;
  // Zero stands for packets back to back, where each packet's own length leads to the next.
  size_t stride = 0;
  std::vector<std::string> files;
};

bool parse(int argc, char **argv, Options *o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      o->outDir = argv[++i];
    } else if (a == "--stride" && i + 1 < argc) {
      char *end = nullptr;
      errno = 0;
      const unsigned long long v = std::strtoull(argv[++i], &end, 0);
      // An empty argument parses as 0 and a negative one wraps to a huge value, so the range check
      // refuses both; *end catches trailing text such as "4096x". Base 0 above also admits 0x1000.
      if (errno != 0 || *end != '\0' || v < 12 || v > (1ull << 31)) return false;
      o->stride = static_cast<size_t>(v);
    } else if (!a.empty() && a[0] == '-') {
      // An -o or --stride without its argument ends up here too, as the branches above ask for a
      // following word.
      return false;
    } else {
      o->files.push_back(a);
    }
  }
  return !o->files.empty();
}

/* Prints one packet and draws its images; false when an image cannot be written. */
bool show(const logdump::Packet &p, const Options &o) {
  std::string text = logdump::describe(p);
  bool ok = true;
  if (!o.outDir.empty()) {
    struct {
      bool present;
      const logdump::Image *img;
      const char *kind;
    } images[] = {{p.hasFrameImage, &p.frame, "frame"}, {p.hasBaseline, &p.baseline, "baseline"}};
    for (const auto &im : images) {
      if (!im.present) continue;
      char name[64];
      // The leading slash joins the name to outDir, so sequence 42 gives
      // DIR/packet_000042_frame.png.
      std::snprintf(name, sizeof name, "/packet_%06u_%s.png", p.sequence, im.kind);
      const std::string path = o.outDir + name;
      std::string error;
      if (logdump::write_heat_map(path, p, *im.img, &error)) {
        text += "  heat map: " + path + "\n";
      } else {
        text += "  no heat map of the " + std::string(im.kind) + ": " + error + "\n";
        ok = false;
      }
    }
  }
  std::fputs(text.c_str(), stdout);
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  Options o;
  if (!parse(argc, argv, &o)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  int status = 0;
  for (const std::string &file : o.files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "logdump: cannot read %s\n", file.c_str());
      status = 2;
      // An unreadable file does not stop the others from being decoded.
      continue;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s: %zu bytes\n", file.c_str(), bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
      // With a stride the decoder sees one slot at most, and the last slot may be cut short by the
      // end of the file.
      const size_t avail = o.stride ? std::min(o.stride, bytes.size() - at) : bytes.size() - at;
      logdump::Packet p;
      std::string error;
      // A slot must open with the bytes 00 A0 00 00. Others are reported as holding no packet and
      // leave the exit status alone. The length test comes first to keep the four reads inside the
      // buffer.
      if (o.stride && (avail < 4 || bytes[at] != 0x00 || bytes[at + 1] != 0xA0 || bytes[at + 2] != 0 || bytes[at + 3] != 0)) {
        std::printf("offset %zu: no packet\n", at);
        at += avail;
        continue;
      }
      if (!logdump::decode(bytes.data() + at, avail, &p, &error)) {
        std::printf("offset %zu: damaged packet: %s\n", at, error.c_str());
        // Taking the maximum keeps an earlier 2 from being lowered to 1.
        status = std::max(status, 1);
        // Without a stride, the next packet can be found only through this one's length, so the
        // rest of the file is given up.
        if (!o.stride) break;
        at += avail;
        continue;
      }
      if (!show(p, o)) status = 2;
      // A 300-byte packet in a 4096-byte slot moves the offset by 4096, or by 300 when packets are
      // back to back.
      at += o.stride ? avail : p.length;
    }
  }
  return status;
}
