/*
 * Reads and writes recordings of delta images as a little-endian byte stream, and makes one from a
 * simulated panel. load brings in a file and parse checks and decodes its bytes; serialize builds
 * the same layout again and save writes it out. record_replay samples a Panel at even time steps
 * and fills a Replay in memory. Each frame is a block of 16-bit deltas, followed by a list of true
 * contacts when flag bit 0 is set.
 */
#include "sim_replay.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace sim {

namespace {

// Header bytes: magic at 0, version at 4, rows at 6, columns at 8, flags at 10, frame interval in
// microseconds at 12.
constexpr size_t kHeader = 16;
constexpr size_t kMaxFileBytes = 256u << 20;
// serialize cuts a longer contact list to this length, because parse refuses a higher count.
constexpr uint16_t kMaxTruth = 20;

uint16_t rd16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift, so a top byte of 0x80 or more does not run into the sign
// bit of an int.
uint32_t rd32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
void wr16(std::vector<uint8_t> *o, uint16_t v) {
  o->push_back(static_cast<uint8_t>(v));
  o->push_back(static_cast<uint8_t>(v >> 8));
}
void wr32(std::vector<uint8_t> *o, uint32_t v) {
  for (int i = 0; i < 4; ++i) o->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

}  // namespace

// The members are set only after the last frame has passed, so a refused recording leaves the
// Replay as it was. A bare header is accepted and gives zero frames.
bool Replay::parse(const std::vector<uint8_t> &b, std::string *err) {
  auto fail = [err](const char *why) {
    if (err) *err = why;
    return false;
  };
  if (b.size() < kHeader || std::memcmp(b.data(), "TSRP", 4) != 0) return fail("not a delta recording");
  if (b.size() > kMaxFileBytes) return fail("recording too large");
  if (rd16(&b[4]) != 1) return fail("unsupported version");
  int r = rd16(&b[6]), c = rd16(&b[8]);
  uint16_t flags = rd16(&b[10]);
  uint32_t interval = rd32(&b[12]);
  if (r < 1 || r > 64 || c < 1 || c > 64) return fail("rows and columns must be 1..64");
  if (flags & ~1u) return fail("unknown flags");
  if (interval == 0) return fail("frame interval must be at least 1 us");
  const size_t image = static_cast<size_t>(r) * static_cast<size_t>(c) * 2;
  std::vector<ReplayFrame> out;
  size_t pos = kHeader;
  while (pos < b.size()) {
    // pos never passes b.size(), so the unsigned difference cannot wrap. With 2 rows and 3 columns
    // an image takes 12 bytes.
    if (b.size() - pos < image) return fail("last frame cut short");
    ReplayFrame f;
    f.delta.resize(static_cast<size_t>(r * c));
    for (size_t i = 0; i < f.delta.size(); ++i) f.delta[i] = static_cast<int16_t>(rd16(&b[pos + 2 * i]));
    pos += image;
    if (flags & 1u) {
      if (b.size() - pos < 2) return fail("last frame cut short");
      uint16_t n = rd16(&b[pos]);
      pos += 2;
      if (n > kMaxTruth) return fail("too many contacts in a frame");
      if (b.size() - pos < static_cast<size_t>(n) * 12) return fail("last frame cut short");
      // A contact takes 12 bytes: id in two, kind in one, one byte that is not read, then x and y
      // as 32-bit floats.
      for (uint16_t k = 0; k < n; ++k, pos += 12) {
        TrueContact t;
        t.id = static_cast<int16_t>(rd16(&b[pos]));
        uint8_t kind = b[pos + 2];
        if (kind > static_cast<uint8_t>(ContactKind::Hand)) return fail("unknown contact kind");
        t.kind = static_cast<ContactKind>(kind);
        float x, y;
        uint32_t xi = rd32(&b[pos + 4]), yi = rd32(&b[pos + 8]);
        std::memcpy(&x, &xi, 4);
        std::memcpy(&y, &yi, 4);
        if (!std::isfinite(x) || !std::isfinite(y)) return fail("contact position not finite");
        t.x_px = x;
        t.y_px = y;
        f.truth.push_back(t);
      }
    }
    out.push_back(std::move(f));
  }
  rows = r;
  cols = c;
  interval_us = interval;
  has_truth = (flags & 1u) != 0;
  frames = std::move(out);
  return true;
}

bool Replay::load(const std::string &path, std::string *err) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    if (err) *err = "cannot open " + path;
    return false;
  }
  f.seekg(0, std::ios::end);
  std::streamoff size = f.tellg();
  if (size < 0 || static_cast<uint64_t>(size) > kMaxFileBytes) {
    if (err) *err = "recording too large";
    return false;
  }
  f.seekg(0, std::ios::beg);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return parse(bytes, err);
}

std::vector<uint8_t> Replay::serialize() const {
  std::vector<uint8_t> o;
  o.reserve(kHeader);
  for (char ch : {'T', 'S', 'R', 'P'}) o.push_back(static_cast<uint8_t>(ch));
  wr16(&o, 1);
  wr16(&o, static_cast<uint16_t>(rows));
  wr16(&o, static_cast<uint16_t>(cols));
  wr16(&o, has_truth ? 1 : 0);
  wr32(&o, interval_us);
  const size_t n = static_cast<size_t>(rows * cols);
  for (const ReplayFrame &f : frames) {
    // A delta list shorter than rows x cols is filled up with zeros, since parse steps through the
    // file by the full image size.
    for (size_t i = 0; i < n; ++i) wr16(&o, static_cast<uint16_t>(i < f.delta.size() ? f.delta[i] : 0));
    if (has_truth) {
      uint16_t count = static_cast<uint16_t>(f.truth.size() > kMaxTruth ? kMaxTruth : f.truth.size());
      wr16(&o, count);
      for (uint16_t k = 0; k < count; ++k) {
        const TrueContact &t = f.truth[k];
        wr16(&o, static_cast<uint16_t>(static_cast<int16_t>(t.id)));
        o.push_back(static_cast<uint8_t>(t.kind));
        o.push_back(0);
        float x = static_cast<float>(t.x_px), y = static_cast<float>(t.y_px);
        uint32_t xi, yi;
        std::memcpy(&xi, &x, 4);
        std::memcpy(&yi, &y, 4);
        wr32(&o, xi);
        wr32(&o, yi);
      }
    }
  }
  return o;
}

bool Replay::save(const std::string &path, std::string *err) const {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  std::vector<uint8_t> bytes = serialize();
  f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) {
    if (err) *err = "cannot write " + path;
    return false;
  }
  return true;
}

Replay record_replay(const Panel &panel, uint64_t start_ns, uint32_t interval_us, int count) {
  Replay r;
  r.rows = panel.tx();
  r.cols = panel.rx();
  r.interval_us = interval_us;
  r.has_truth = true;
  std::vector<double> image;
  for (int k = 0; k < count; ++k) {
    // k is widened first, so the product is formed in 64 bits: frame 3 at 8333 us lies 24,999,000
    // ns after the start.
    uint64_t t = start_ns + static_cast<uint64_t>(k) * interval_us * 1000;
    ReplayFrame f;
    f.delta.resize(static_cast<size_t>(r.rows * r.cols));
    panel.contact_image(t, &image);
    for (size_t i = 0; i < f.delta.size(); ++i) {
      // Rounds to the nearest whole number with halves going up: 2.5 gives 3, -2.5 gives -2. The
      // clamp comes before the cast because converting an out-of-range double to int16_t is
      // undefined.
      double v = std::floor(image[i] + 0.5);
      f.delta[i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
    f.truth = panel.truth(t);
    r.frames.push_back(std::move(f));
  }
  return r;
}

}  // namespace sim
