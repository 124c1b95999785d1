/* Frame layout and the encoder: from the signals a scan should show to the raw words the
 * chip sends. The encoder carries its own forward model of the host's conversion (single
 * precision, as the host computes it) and picks each raw word so that the conversion lands
 * on the wanted value. */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sim_bu21150.h"

namespace sim {

namespace {

// Indexed by panel column, each entry is the chip line that column is wired to. The 40 entries are
// a permutation of 0..39, so the inverse built in Wiring is unambiguous; a duplicate would
// silently leave one line without a column.
const int kPerm0[40] = {3,  2,  1,  7,  6,  5,  10, 11, 9,  12, 0,  13, 14, 15,
                        16, 17, 8,  18, 20, 19, 23, 24, 22, 21, 26, 25, 29, 28,
                        27, 31, 30, 32, 33, 34, 35, 36, 4,  37, 39, 38};
const int kPerm1[40] = {2,  1,  6,  5,  4,  9,  10, 8,  11, 0,  12, 13, 14, 15,
                        16, 7,  17, 19, 18, 22, 23, 21, 20, 25, 24, 28, 27, 26,
                        30, 29, 31, 32, 33, 34, 35, 3,  36, 38, 37, 39};

// Inverse of the tables above, from line to column. Lines that no column uses keep -1, which
// callers must test before indexing. The shift for revision 1 has to match the one in
// bu21150_line_of_column.
struct Wiring {
  int col_of_line[43];
  Wiring(int rev) {
    for (int &c : col_of_line) c = -1;
    for (int c = 0; c < 40; ++c) {
      int line = rev == 1 ? (kPerm1[c] < 3 ? kPerm1[c] : kPerm1[c] + 1) : kPerm0[c];
      col_of_line[line] = c;
    }
  }
};
const Wiring kWiring[2] = {Wiring(0), Wiring(1)};

// Six-bit fields are packed two to a 16-bit word, even j in the low byte and odd j in the high
// byte. With first = 0x33E, j = 5 reads the word at 0x342 and takes its bits 8 to 13.
int field6(const RegImage &r, uint32_t first, int j) {
  uint16_t w = r.at(first + 2 * static_cast<uint32_t>(j / 2));
  return (j & 1 ? (w >> 8) : w) & 63;
}

float f32_bits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

/* Conversion constants of one latched table. */
struct Consts {
  bool ok = false;
  float G = 0, S = 0, valpha = 0;
  float tx[128] = {}, rx[42] = {}, vtx = 0;
};

// Derives the constants from the register image. The sum W over 128 words divides the gain, so an
// all-zero range returns early with ok false and G and S still 0. Callers must check ok before
// dividing by G or valpha.
Consts consts(const RegImage &r) {
  Consts c;
  uint32_t W = 0;
  for (uint32_t a = 0x212; a <= 0x310; a += 2) W += r.at(a);
  int k = r.at(0x3BE) & 15;
  int t5 = (r.at(0x3DE) >> 5) & 1;
  int e = r.at(0x3DE) & 31, es = r.at(0x3DC) & 31;
  for (int t = 0; t < 128; ++t) c.tx[t] = 210.0f * static_cast<float>(field6(r, 0x33E, t));
  for (int j = 0; j < 42; ++j) c.rx[j] = 150.0f * static_cast<float>(field6(r, 0x312, j));
  c.vtx = 150.0f * static_cast<float>(r.at(0x33C));
  if (W == 0) return c;
  float num = static_cast<float>(4400 * (k + 1)) * 0.0014662757f;
  float q = num / static_cast<float>((2 - t5) * static_cast<int>(W));
  // The exponents are 0 to 31, so the gain q is scaled up by a power of two, in double and then
  // rounded once to float.
  c.G = static_cast<float>(static_cast<double>(q) * std::ldexp(1.0, e));
  c.S = static_cast<float>(static_cast<double>(q) * std::ldexp(1.0, es));
  c.valpha = c.G / 2000.0f;
  c.ok = std::isfinite(c.G) && std::isfinite(c.S) && c.G > 0 && c.valpha > 0;
  return c;
}

// Clamps before the cast because converting an out-of-range float to int is undefined. The cast
// drops the fraction towards zero, which solve relies on when it picks its target.
int trunc_clamp(float v) {
  if (v < -32768.0f) return -32768;
  if (v > 32767.0f) return 32767;
  return static_cast<int>(v);
}

/* Raw word x for which trunc(scale * (beta + G * x)) is y, or the nearest reachable. */
uint16_t solve(float scale, float beta, float G, int y) {
  auto dec = [&](int x) { return trunc_clamp(scale * (beta + G * static_cast<float>(x))); };
  // Aims at the middle of the interval that truncates to y: 7 covers 7 up to 8, so the aim is 7.5;
  // -7 aims at -7.5; 0 covers everything between -1 and 1, so it aims at 0.
  double centre = y > 0 ? y + 0.5 : (y < 0 ? y - 0.5 : 0.0);
  double guess = (centre / scale - beta) / G;
  int x = guess < 0 ? 0 : (guess > 65535 ? 65535 : static_cast<int>(std::floor(guess + 0.5)));
  int got = dec(x);
  // Float rounding can put the estimate a few words off, so x walks one word at a time, at most 32
  // steps. If a step jumps over y, no word gives y exactly and the nearer of the two neighbours is
  // kept.
  for (int step = 0; step < 32 && got != y; ++step) {
    int nx = got < y ? x + 1 : x - 1;
    if (nx < 0 || nx > 65535) break;
    int ng = dec(nx);
    if ((got < y && ng > y) || (got > y && ng < y)) {
      if (std::abs(ng - y) < std::abs(got - y)) x = nx;
      break;
    }
    x = nx;
    got = ng;
  }
  return static_cast<uint16_t>(x);
}

int clamp_i16(long v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : static_cast<int>(v)); }

}  // namespace

// The 688 bytes are two register ranges back to back, little-endian: 208 bytes for addresses from
// 0, then 480 bytes for 0x200 to 0x3DE.
RegImage RegImage::from_image(const uint8_t image[688]) {
  RegImage r;
  for (uint32_t i = 0; i < 208; i += 2) r.set(i, static_cast<uint16_t>(image[i] | (image[i + 1] << 8)));
  for (uint32_t i = 0; i < 480; i += 2)
    r.set(0x200 + i, static_cast<uint16_t>(image[208 + i] | (image[209 + i] << 8)));
  return r;
}

int bu21150_line_of_column(int rev, int column) {
  if (column < 0 || column >= 40) return -1;
  return rev == 1 ? (kPerm1[column] < 3 ? kPerm1[column] : kPerm1[column] + 1) : kPerm0[column];
}

int bu21150_column_of_line(int rev, int line) {
  if (line < 0 || line > 42) return -1;
  return kWiring[rev == 1 ? 1 : 0].col_of_line[line];
}

// One burst period is twice the tick count at 44.44 ns per tick. If the three registers sum to 96,
// that makes 100 ticks, 8888 ns and about 112.5 kHz.
double bu21150_burst_khz(const RegImage &r) {
  double ticks = r.at(0x210) + r.at(0x20C) + r.at(0x20E) + 4.0;
  return 1e6 / (2 * 44.44 * ticks);
}

uint64_t bu21150_scan_period_ns(const RegImage &r) {
  static const uint64_t kPeriod[4] = {8333000, 16666000, 33333000, 33333000};
  return kPeriod[r.at(0x200) & 3];
}

// Works out which lines and units a frame holds and its size. Lines are collected in ascending
// order, so an enabled reference line can only be the last one. With 21 mutual, 2 noise and 1 self
// units on 40 lines plus the reference, the size before the cap is 16 + 2 * (23 * 41 + 40) = 1982
// bytes.
FrameLayout bu21150_layout(const RegImage &r, bool idle_self_frame) {
  FrameLayout l;
  for (int line = 0; line <= kBu21150RefLine; ++line) {
    uint16_t w = r.at(line < 16 ? 0x3C8 : (line < 32 ? 0x3C6 : 0x3C4));
    if (w & (1u << (line % 16))) l.lines.push_back(line);
  }
  l.ref = !l.lines.empty() && l.lines.back() == kBu21150RefLine;
  l.width = static_cast<int>(l.lines.size());
  // Self rows carry no sample for the reference line, so they are one word shorter when it is
  // enabled.
  l.self_width = l.width - (l.ref ? 1 : 0);
  l.drive_mode = r.at(0x3CA) & 7;
  l.idle_rows = std::max(1, r.at(0x3D0) & 15);
  if (idle_self_frame) {
    l.unit_cnt = l.idle_rows - 1;
    l.bytes = 16 + 2u * static_cast<uint32_t>(l.idle_rows * l.self_width);
  } else {
    l.mutual = r.at(0x3CC) & 0x7F;
    l.noise = r.at(0x3D2) & 15;
    l.self = r.at(0x3D4) & 15;
    if (l.mutual == 0 && l.noise > 0) l.self = 0; /* a noise survey scans no self units */
    int units = l.mutual + l.noise + l.self;
    l.unit_cnt = units > 0 ? units - 1 : 0;
    l.bytes = 16 + 2u * static_cast<uint32_t>((l.mutual + l.noise) * l.width + l.self * l.self_width);
  }
  l.unit_cnt &= 0x7F;
  if (l.bytes > kBu21150MaxPayload) l.bytes = kBu21150MaxPayload;
  return l;
}

// Writes header and samples into out, which must have room for the layout's byte count, and
// returns that count. Idle frames take a short path with self rows only; other frames place the
// mutual, noise and self blocks by drive mode. Mutual rows must be encoded before noise rows,
// whose scale comes from the sum of the mutual drives.
uint32_t bu21150_build_frame(const RegImage &r, int rev, bool idle_self_frame, const ScanSignals &sig,
                             const FrameHeader &hdr, const Bu21150Faults *faults, uint64_t scan_index,
                             uint8_t *out) {
  const FrameLayout l = bu21150_layout(r, idle_self_frame);
  std::memset(out, 0, l.bytes);
  const int slot = (r.at(0x200) >> 8) & 15, index = (r.at(0x200) >> 12) & 3;

  /* Header */
  out[0] = static_cast<uint8_t>(slot | (index << 4) | (faults && faults->overflow_bit ? 0x40 : 0) |
                                (hdr.mark ? 0x80 : 0));
  out[1] = index == 2 ? 1 : 0;
  // The three widths are multiples of 4, which leaves the low two bits free for flags; the
  // override below is masked with 0xFFFC for the same reason.
  uint32_t tw = (r.at(0x200) & 3) == 0 ? 25944 : ((r.at(0x200) & 3) == 1 ? 52116 : 65532);
  if (faults && faults->threshold_width >= 0) tw = static_cast<uint32_t>(faults->threshold_width) & 0xFFFC;
  if (faults && faults->table_check_bit) tw |= 2;
  out[2] = static_cast<uint8_t>(tw);
  out[3] = static_cast<uint8_t>(tw >> 8);
  out[4] = hdr.frame_no;
  out[6] = hdr.wake ? 1 : 0;
  out[8] = static_cast<uint8_t>(l.unit_cnt);
  if (faults) {
    // Six 6-bit values are packed low bits first across byte boundaries. For s[1] = 0x2D, the low
    // bits 01 go to the top of byte 10 and the remaining 1011 to the low half of byte 11. Byte 14
    // ends with the 3-bit count.
    const uint8_t *s = faults->sel_rx;
    out[10] = static_cast<uint8_t>((s[0] & 63) | ((s[1] & 3) << 6));
    out[11] = static_cast<uint8_t>(((s[1] >> 2) & 15) | ((s[2] & 15) << 4));
    out[12] = static_cast<uint8_t>(((s[2] >> 4) & 3) | ((s[3] & 63) << 2));
    out[13] = static_cast<uint8_t>((s[4] & 63) | ((s[5] & 3) << 6));
    out[14] = static_cast<uint8_t>(((s[5] >> 2) & 15) | ((faults->sel_rx_num & 7) << 4));
  }

  // Stores little-endian and drops a word that would pass the end, which happens when the layout's
  // size was capped.
  auto put = [&](uint32_t off, uint16_t v) {
    if (off + 2 <= l.bytes) {
      out[off] = static_cast<uint8_t>(v);
      out[off + 1] = static_cast<uint8_t>(v >> 8);
    }
  };
  const int cols = std::max(1, sig.cols);
  auto column = [&](int line) {
    int col = bu21150_column_of_line(rev, line);
    return col < cols ? col : -1;
  };
  // Rows beyond those sampled repeat the last sampled row; a line without a column, or a scan
  // without self rows, gets the idle level.
  auto self_of = [&](int row, int line) -> uint16_t {
    int c = column(line);
    int rows = static_cast<int>(sig.self.size()) / cols;
    if (c < 0 || rows == 0) return sig.idle_self;
    return sig.self[static_cast<size_t>(std::min(row, rows - 1) * cols + c)];
  };

  if (idle_self_frame) {
    uint32_t off = 16;
    for (int u = 0; u < l.idle_rows; ++u)
      for (int line : l.lines)
        if (line != kBu21150RefLine) {
          put(off, self_of(u, line));
          off += 2;
        }
    return l.bytes;
  }

  const Consts c = consts(r);
  const double burst = bu21150_burst_khz(r);
  const int pulses = (r.at(0x204) & 0x7F) + 1;
  const int ticks = r.at(0x20C);

  /* Block offsets by drive mode (T mutual, N noise, S self). */
  const uint32_t tb = 2u * static_cast<uint32_t>(l.mutual * l.width);
  const uint32_t nb = 2u * static_cast<uint32_t>(l.noise * l.width);
  const uint32_t sb = 2u * static_cast<uint32_t>(l.self * l.self_width);
  uint32_t to = 16, no = 16, so = 16;
  int tx_row_offset = 0;
  // Each case chains the block starts in scan order, for example noise, mutual, self in mode 4.
  // tx_row_offset counts the units scanned before the mutual block, because the transmit table is
  // indexed by unit: in mode 4 with 2 noise units, mutual row 0 uses tx[2].
  switch (l.drive_mode) {
    case 1: no = to + tb; so = no + nb; break;
    case 2: no = so + sb; to = no + nb; tx_row_offset = l.self + l.noise; break;
    case 3: to = so + sb; no = to + tb; tx_row_offset = l.self; break;
    case 4: to = no + nb; so = to + tb; tx_row_offset = l.noise; break;
    case 5: so = no + nb; to = so + sb; tx_row_offset = l.noise + l.self; break;
    default: so = to + tb; no = so + sb; break;
  }

  /* Position of each line in the host's compacted row (revision 1 drops sample 3). */
  auto rx_index = [&](int pos) { return rev == 1 && pos > 3 ? pos - 1 : pos; };

  /* Per-line rise of shorted lines whose partner is disabled. */
  auto enabled = [&](int line) { return std::find(l.lines.begin(), l.lines.end(), line) != l.lines.end(); };
  // A short adds its rise only when exactly one of its two lines is enabled, and several shorts on
  // one line add up.
  double line_rise[43] = {};
  if (faults)
    for (const RxShort &s : faults->rx_shorts) {
      bool a = enabled(s.line_a), b = enabled(s.line_b);
      if (a != b && s.line_a >= 0 && s.line_a <= 42 && s.line_b >= 0 && s.line_b <= 42)
        line_rise[a ? s.line_a : s.line_b] += s.rise;
    }

  const int mrows = static_cast<int>(sig.mutual.size()) / cols;
  float dsum = 0;
  for (int t = 0; t < l.mutual; ++t) {
    const int tf = std::min(127, t + tx_row_offset);
    float vbeta = ((c.tx[tf] + c.vtx) - c.S) / 2000.0f;
    uint16_t drive = 0;
    if (c.ok && !(faults && faults->low_drive_row == t)) {
      // Picks the drive word that brings d closest to 2.5, limited to 16 bits. The row's scale is
      // then 2 / 2.5 = 0.8.
      double v = std::floor((2.5 - vbeta) / c.valpha + 0.5);
      drive = static_cast<uint16_t>(v < 0 ? 0 : (v > 65535 ? 65535 : v));
    }
    // Uses the rounded drive word rather than the ideal 2.5, so the samples are solved against the
    // same d that the transmitted word yields. A low-drive row keeps drive 0, and its scale
    // follows from that.
    float d = vbeta + c.valpha * static_cast<float>(drive);
    dsum += d;
    float scale = 2.0f * (1.0f / d);
    uint32_t off = to + 2u * static_cast<uint32_t>(t * l.width);
    for (int pos = 0; pos < l.width; ++pos, off += 2) {
      int line = l.lines[static_cast<size_t>(pos)];
      if (line == kBu21150RefLine) {
        put(off, drive);
        continue;
      }
      int col = column(line);
      int z = (col >= 0 && t < mrows) ? sig.mutual[static_cast<size_t>(t * cols + col)] : sig.idle_mutual;
      // The wire value is the complement of the image value: -2400 becomes 2399. The extra -1 also
      // keeps -32768 in range, as 32767. Faults below act on this inverted value.
      double y = -static_cast<double>(z) - 1;
      if (faults && col >= 0) {
        // A band of 0 to 0 applies at every burst frequency. The sign flips with each scan, so the
        // node alternates around its level. Gains applied afterwards scale this noise too.
        for (const NoisyNode &n : faults->noisy)
          if (n.tx == t && n.col == col &&
              ((n.f_lo_khz == 0 && n.f_hi_khz == 0) || (burst >= n.f_lo_khz && burst <= n.f_hi_khz)))
            y -= (scan_index & 1) ? n.amplitude : -n.amplitude;
        for (const NodeGain &g : faults->open_nodes)
          if (g.tx == t && g.col == col) y *= g.gain;
        // The signal grows linearly with the tick count and is full from full_ticks on: 40 ticks
        // of 80 give half.
        for (const SlowNode &s : faults->slow_nodes)
          if (s.tx == t && s.col == col && s.full_ticks > 0) y *= std::min(1.0, double(ticks) / s.full_ticks);
        for (const PulseNode &p : faults->pulse_nodes)
          if (p.tx == t && p.col == col) y *= 1 + p.per_pulse * (pulses - p.ref_pulses);
      }
      // Added after the node gains so they do not scale it, and also applied to lines without a
      // column.
      y += line_rise[line];
      int yi = clamp_i16(std::lround(y));
      // Sent as is when the table gives no usable constants, since solve would divide by zero.
      uint16_t x = 0x8000;
      if (c.ok) x = solve(scale, (c.tx[tf] + c.rx[std::min(41, rx_index(pos))]) - c.S, c.G, yi);
      // Replaces the raw word itself after solving, so the value reaches the frame whatever the
      // gain.
      if (faults && col >= 0)
        for (const SaturatedNode &s : faults->saturated)
          if (s.tx == t && s.col == col) x = s.raw;
      put(off, x);
    }
  }

  /* Noise rows decode with the drive scale of this frame's mutual rows; a frame without
   * any (a noise survey) decodes with the survey's fixed 2/11. */
  const float vscale = l.mutual > 0 ? 1.0f / (dsum / 21.0f) : f32_bits(0x3E3A2E8C);
  const int nrows = static_cast<int>(sig.noise.size()) / cols;
  for (int j = 0; j < l.noise; ++j) {
    uint32_t off = no + 2u * static_cast<uint32_t>(j * l.width);
    for (int pos = 0; pos < l.width; ++pos, off += 2) {
      int line = l.lines[static_cast<size_t>(pos)];
      int col = column(line);
      int z = (col >= 0 && nrows > 0) ? sig.noise[static_cast<size_t>(std::min(j, nrows - 1) * cols + col)] : 0;
      uint16_t x = 0x8000;
      // Noise samples have no transmit or receive offset, only -S. With 21 mutual rows at d = 2.5,
      // dsum is 52.5, vscale is 0.4 and the scale is 0.8, as for the mutual rows.
      if (c.ok && std::isfinite(vscale) && vscale > 0) x = solve(2.0f * vscale, -c.S, c.G, clamp_i16(-long(z) - 1));
      put(off, x);
    }
  }

  // Self counts go out raw, without solve. Skipping the reference line does not advance the
  // offset, so rows stay packed at self_width words.
  for (int u = 0; u < l.self; ++u) {
    uint32_t off = so + 2u * static_cast<uint32_t>(u * l.self_width);
    for (int line : l.lines)
      if (line != kBu21150RefLine) {
        put(off, self_of(u, line));
        off += 2;
      }
  }
  return l.bytes;
}

}  // namespace sim
