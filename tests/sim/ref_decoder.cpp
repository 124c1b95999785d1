/*
 * Builds register sets for the touch controller and turns its raw frames into signed images by
 * plain arithmetic. A register set from default_regs() or slow_regs() goes through calc(), which
 * derives gains and offsets; decode() applies them to the samples, divides each mutual row by its
 * own reference sample, puts the columns in panel order and finishes with the noise rows and the
 * edge fixes. decode_survey() handles frames of noise rows alone, and normalise_capture() works
 * from a byte image of the registers instead. The functions share only constant tables. The mix of
 * float and double and the order of operations affect the last digit, so rearranging a formula can
 * change results.
 */
#include "ref_decoder.h"

#include <cmath>
#include <cstring>

namespace ref {

namespace {

// Indexed by revision, then by panel position; the entry is the sample that belongs there, so on
// revision 0 position 0 takes sample 3. Each row must stay a permutation of 0 to 39, or a column
// is lost.
const int kRxPerm[2][40] = {
    {3, 2, 1, 7, 6, 5, 10, 11, 9, 12, 0, 13, 14, 15, 16, 17, 8, 18, 20, 19,
     23, 24, 22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33, 34, 35, 36, 4, 37, 39, 38},
    {2, 1, 6, 5, 4, 9, 10, 8, 11, 0, 12, 13, 14, 15, 16, 7, 17, 19, 18, 22,
     23, 21, 20, 25, 24, 28, 27, 26, 30, 29, 31, 32, 33, 34, 35, 3, 36, 38, 37, 39}};

const int kPanelRx0[40] = {3, 2, 1, 7, 6, 5, 10, 11, 9, 12, 0, 13, 14, 15, 16, 17, 8, 18, 20, 19,
                           23, 24, 22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33, 34, 35, 36, 4, 37, 39, 38};

const uint16_t kRev1Settings[] = {7455, 31, 8196, 9503, 7184, 6176, 1559, 4108, 2320, 4879, 3341,
                                  4623, 4117, 4,    0,    0,    0,    1,    3072, 14,   17};
const uint16_t kRev0Settings[] = {9497, 16168, 8455, 7460, 5903, 6672, 3089, 6423, 4879, 2326, 3083,
                                  5391, 2064,  2056, 0,    2052, 0,    529,  1280, 19,   0};

uint16_t le16(const uint8_t *p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

/* Two 6-bit fields per register, even fields in the low byte. */
int packed_field(const Regs &r, unsigned first, int j) {
  // Field 5 from 0x312, for example, is the low six bits of the high byte of register 0x316.
  uint16_t v = r.get(first + 2 * static_cast<unsigned>(j / 2));
  if (j % 2 == 1) v = static_cast<uint16_t>(v >> 8);
  return v & 0x3F;
}

struct Calc {
  float alpha, vtx_alpha, noise_beta;
  float beta[21][40];
  float vtx_beta[21];
};

// The gain is divided by the sum of all 128 window taps, so at least one must be nonzero. Bit 5 of
// 0x3DE says the taps already cover the doubled pulse count; when it is clear the sum counts
// twice. set_window() keeps the bit in step with the taps.
Calc calc(const Regs &r) {
  Calc c;
  unsigned sum = 0;
  for (int i = 0; i < 128; ++i) sum += r.get(0x212 + 2 * static_cast<unsigned>(i));
  const int k = r.get(0x3BE) & 0xF;
  const int e = r.get(0x3DE) & 0x1F, t5 = (r.get(0x3DE) & 0x20) ? 1 : 0;
  const int es = r.get(0x3DC) & 0x1F;
  const float q = (4400.0f * static_cast<float>(k + 1) * 0.0014662757f) / static_cast<float>((2 - t5) * static_cast<int>(sum));
  const float G = static_cast<float>(static_cast<double>(q) * std::pow(2.0, e));
  const float S = static_cast<float>(static_cast<double>(q) * std::pow(2.0, es));
  float rxt[40], txt[21];
  for (int j = 0; j < 40; ++j) rxt[j] = 150.0f * static_cast<float>(packed_field(r, 0x312, j));
  for (int t = 0; t < 21; ++t) txt[t] = 210.0f * static_cast<float>(packed_field(r, 0x33E, t));
  const float vtx = 150.0f * static_cast<float>(r.get(0x33C));
  c.alpha = G;
  c.vtx_alpha = G / 2000.0f;
  for (int t = 0; t < 21; ++t) {
    for (int j = 0; j < 40; ++j) c.beta[t][j] = (txt[t] + rxt[j]) - S;
    c.vtx_beta[t] = (txt[t] + vtx - S) / 2000.0f;
  }
  c.noise_beta = -S;
  return c;
}

// Limits come first because converting a float outside the int16_t range is undefined. The cast
// truncates toward zero: -1.9 gives -1.
int16_t clamp_trunc(float y) {
  if (y < -32768.0f) return -32768;
  if (y > 32767.0f) return 32767;
  return static_cast<int16_t>(y);
}

/* Rows of a block as 41 samples each (revision 1 rows lose their sample 3). */
std::vector<uint16_t> rows41(const uint8_t *block, int rows, int rev) {
  // Dropping sample 3 of the 42 gives both revisions the same 41-sample row, so callers can index
  // t * 41 + r: 0 to 39 are the columns and 40 is the reference, which on revision 1 was raw
  // sample 41.
  const int wide = rev == 1 ? 42 : 41;
  std::vector<uint16_t> out;
  for (int t = 0; t < rows; ++t)
    for (int s = 0; s < wide; ++s) {
      if (rev == 1 && s == 3) continue;
      out.push_back(le16(block + 2 * (t * wide + s)));
    }
  return out;
}

void sort_rx(int rev, int16_t *row) {
  int16_t in[40];
  // The copy is needed: reordering in place would overwrite samples still to be read.
  std::memcpy(in, row, sizeof in);
  for (int i = 0; i < 40; ++i) row[i] = in[kRxPerm[rev][i]];
}

void post_process(Decoded *d) {
  // The complement is -v - 1, so 100 becomes -101 and -32768 becomes 32767, where a plain negation
  // would not fit.
  for (auto &v : d->image) v = static_cast<int16_t>(~v);
  for (auto &v : d->noise) v = static_cast<int16_t>(~v);
  auto at = [d](int t, int c) -> int16_t & { return d->image[static_cast<size_t>(t * 40 + c)]; };
  // Row 10 of the first two columns is replaced by the midpoint of rows 9 and 11, rounded by
  // adding 0.5 before the cast: 100 and 103 give 101.5, then 102. This needs the full 21-row
  // image.
  for (int c : {1, 0}) {
    int a = at(9, c), b = at(11, c);
    float half = static_cast<float>(static_cast<double>(b - a) * 0.5);
    float m = static_cast<float>(a) + half;
    at(10, c) = static_cast<int16_t>(static_cast<double>(m) + 0.5);
  }
  at(0, 0) = at(0, 1);
  at(20, 0) = at(20, 1);
}

// Noise rows are not divided by their own sample 40; one scale from the caller serves the whole
// block. The complement is left to the caller as well.
void decode_noise(const Calc &c, int rev, const uint8_t *block, int rows, float scale, Decoded *d) {
  std::vector<uint16_t> raw = rows41(block, rows, rev);
  d->noise.assign(static_cast<size_t>(rows * 40), 0);
  for (int j = 0; j < rows; ++j) {
    int16_t *out = &d->noise[static_cast<size_t>(j * 40)];
    for (int r = 0; r < 40; ++r)
      out[r] = clamp_trunc(2.0f * scale * (c.noise_beta + c.alpha * static_cast<float>(raw[static_cast<size_t>(j * 41 + r)])));
    sort_rx(rev, out);
  }
}

}  // namespace

std::vector<uint8_t> Regs::general() const {
  std::vector<uint8_t> b;
  for (unsigned a = 0; a < 0xD0; a += 2) {
    b.push_back(static_cast<uint8_t>(get(a)));
    b.push_back(static_cast<uint8_t>(get(a) >> 8));
  }
  return b;
}

std::vector<uint8_t> Regs::dynamic() const {
  std::vector<uint8_t> b;
  for (unsigned a = 0x200; a < 0x3E0; a += 2) {
    b.push_back(static_cast<uint8_t>(get(a)));
    b.push_back(static_cast<uint8_t>(get(a) >> 8));
  }
  return b;
}

std::vector<uint16_t> window(int pulses) {
  const int n_taps = pulses > 64 ? pulses : 2 * pulses;
  std::vector<uint16_t> w;
  const double pi = std::acos(-1.0);
  for (int n = 0; n < n_taps; ++n) {
    // Offsets 13 and 25 make taps n and n_taps - 1 - n mirror images, their x adding up to 1, and
    // cut off the near-zero ends of the cosine window. The peak stays within 1023.
    float x = static_cast<float>(n + 13) / static_cast<float>(n_taps + 25);
    double v = 0.3635819 - 0.4891775 * std::cos(2 * pi * x) + 0.1365995 * std::cos(4 * pi * x) -
               0.0106411 * std::cos(6 * pi * x);
    w.push_back(static_cast<uint16_t>(static_cast<float>(v * 1023)));
  }
  return w;
}

void set_window(Regs *r, int pulses) {
  std::vector<uint16_t> w = window(pulses);
  // Unused taps must be zeroed, since calc() sums all 128 and leftovers of a longer window would
  // lower the gain.
  for (unsigned i = 0; i < 128; ++i) r->put(0x212 + 2 * i, i < w.size() ? w[i] : 0);
  uint16_t p = r->get(0x204);
  // The register holds the count less one in its low seven bits, so 19 pulses are stored as 18.
  r->put(0x204, static_cast<uint16_t>((p & 0x7F00) | ((pulses - 1) & 0x7F)));
  uint16_t e = r->get(0x3DE);
  r->put(0x3DE, static_cast<uint16_t>(pulses <= 64 ? (e | 0x20) : (e & ~0x20)));
}

Regs default_regs(int rev, bool stored) {
  Regs r;
  const struct {
    unsigned a;
    uint16_t v;
  } gen[] = {{0x000, 3},   {0x004, 1},    {0x006, 1},    {0x00A, 1},   {0x010, 25},  {0x01A, 3},
             {0x01C, 11},  {0x022, 150},  {0x024, 1536}, {0x026, 35},  {0x07C, 15},  {0x07E, 1921},
             {0x080, 1},   {0x084, 20},   {0x086, 1},    {0x0C4, 30},  {0x0C6, 5},   {0x0C8, 25},
             {0x0CC, 263}, {0x0CE, 1},    {0x200, 7168}, {0x202, 256}, {0x204, 3860}, {0x20C, 26},
             {0x20E, 1},   {0x3BE, 5},    {0x3CA, 1},    {0x3CC, 21},  {0x3D0, 1},   {0x3D2, 3},
             {0x3D6, 24},  {0x3D8, 0xFFFF}, {0x3DC, 56}, {0x3DE, 41}};
  for (const auto &g : gen) r.put(g.a, g.v);
  const uint16_t rise[21] = {102, 130, 163, 201, 243, 291, 343, 399, 458, 520, 584,
                             648, 710, 771, 828, 879, 925, 962, 992, 1012, 1022};
  // The 21 values are written from both ends inward, filling taps 0 to 41 with a symmetric window.
  for (unsigned i = 0; i < 21; ++i) {
    r.put(0x212 + 2 * i, rise[i]);
    r.put(0x212 + 2 * (41 - i), rise[i]);
  }
  for (unsigned a = 0x312; a <= 0x33A; a += 2) r.put(a, 8995);
  for (unsigned a = 0x33E; a <= 0x3BC; a += 2) r.put(a, 1028);
  // 1036 is 0x040C: row 0 reads 12 from the low byte and row 1 reads 4 from the high one. Register
  // 0x352 does the same for row 20, so the two edge rows differ from the rest.
  r.put(0x33E, 1036);
  r.put(0x352, 1036);
  const uint16_t *s = rev == 1 ? kRev1Settings : kRev0Settings;
  for (unsigned i = 0; i < 21; ++i) r.put(0x09A + 2 * i, s[i]);
  r.put(0x00C, rev == 1 ? 1 : 0);
  r.put(0x3C0, rev == 1 ? 66 : 68);
  r.put(0x3C2, rev == 1 ? 5 : 20);
  r.put(0x3C4, rev == 1 ? 1535 : 1279);
  r.put(0x3C6, 0xFFFF);
  r.put(0x3C8, 0xFFFF);
  if (stored) return r;
  /* The default operating point as the host converts it: MUTUAL at 8,333 us, 362 kHz
   * (gap 0), its pulse count cut to 19 by the default threshold width. */
  for (unsigned a : {0x018u, 0x0CAu, 0x3CEu, 0x3D6u, 0x3D8u, 0x3DAu}) r.put(a, 0);
  r.put(0x022, 0xFFFF);
  r.put(0x202, r.get(0x202) & 0x100);
  r.put(0x0CE, 1);
  r.put(0x200, static_cast<uint16_t>((1 << 12) | (1 << 8)));
  r.put(0x3CC, 21);
  r.put(0x3D2, 3);
  r.put(0x3D4, 0);
  r.put(0x3DC, static_cast<uint16_t>((r.get(0x3DC) & 0x20) | 24));
  r.put(0x3DE, static_cast<uint16_t>((r.get(0x3DE) & ~0x1F) | 9));
  r.put(0x210, 0);
  // This replaces the 42 taps written above with 38 and clears the four left over.
  set_window(&r, 19);
  return r;
}

// Starts from the converted defaults. Both exponents go up by one, doubling the factors in calc(),
// while the 84 taps of 42 pulses divide them by a larger sum.
Regs slow_regs(int rev) {
  Regs r = default_regs(rev);
  r.put(0x200, static_cast<uint16_t>((r.get(0x200) & ~3) | 1));
  r.put(0x3DC, static_cast<uint16_t>((r.get(0x3DC) & 0x20) | 25));
  r.put(0x3DE, static_cast<uint16_t>((r.get(0x3DE) & ~0x1F) | 10));
  r.put(0x210, 4);
  set_window(&r, 42);
  return r;
}

Header header(const uint8_t *f) {
  Header h;
  h.slot = f[0] & 0xF;
  h.index = (f[0] >> 4) & 3;
  h.overflow = (f[0] >> 6) & 1;
  h.mark = (f[0] >> 7) & 1;
  h.int_run_enb = f[1] & 1;
  h.width_raw = le16(f + 2);
  h.table_check = (h.width_raw >> 1) & 1;
  h.frame_no = f[4];
  h.wake = f[6] & 1;
  h.unit_cnt = f[8] & 0x7F;
  h.sel_rx[0] = f[10] & 0x3F;
  // Six-bit fields run on across byte borders, low bits first. With bytes 10 and 11 at 0xC0 and
  // 0x05 this field is 3 | (5 << 2) = 23.
  h.sel_rx[1] = ((f[10] >> 6) & 3) | ((f[11] & 0xF) << 2);
  h.sel_rx[2] = ((f[11] >> 4) & 0xF) | ((f[12] & 3) << 4);
  h.sel_rx[3] = (f[12] >> 2) & 0x3F;
  h.sel_rx[4] = f[13] & 0x3F;
  h.sel_rx[5] = ((f[13] >> 6) & 3) | ((f[14] & 0xF) << 2);
  h.sel_rx_num = (f[14] >> 4) & 7;
  return h;
}

Decoded decode(const Regs &regs, int rev, const uint8_t *frame, int mutual_rows, int noise_rows) {
  Decoded d;
  const Calc c = calc(regs);
  const int wide = rev == 1 ? 42 : 41;
  std::vector<uint16_t> raw = rows41(frame + 16, mutual_rows, rev);
  d.over.assign(40, 0);
  d.under.assign(40, 0);
  float recip[21], sum = 0;
  for (int t = 0; t < 21 && t < mutual_rows; ++t) {
    d.d[t] = c.vtx_beta[t] + c.vtx_alpha * static_cast<float>(raw[static_cast<size_t>(t * 41 + 40)]);
    recip[t] = 1.0f / d.d[t];
    sum += d.d[t];
  }
  d.vtx_scale = 1.0f / (sum / 21.0f);
  for (int t = 0; t < 21 && t < mutual_rows; ++t)
    if (1.0f / recip[t] < 2.0f) d.status = 8;
  if (mutual_rows >= 21 && (1.0f / recip[20]) - (1.0f / recip[19]) > 0.2f) d.status = 8;
  // A failed reference check returns with status 8 and with image and noise empty; the row
  // references and the scale are already filled in.
  if (d.status != 0) return d;
  d.image.assign(21 * 40, 0);
  int16_t chip[40];
  for (int t = 0; t < 21 && t < mutual_rows; ++t) {
    for (int r = 0; r < 40; ++r) {
      float y = 2.0f * recip[t] * (c.beta[t][r] + c.alpha * static_cast<float>(raw[static_cast<size_t>(t * 41 + r)]));
      if (y < -32768.0f) {
        chip[r] = -32768;
        d.under[static_cast<size_t>(r)]++;
      } else if (y > 32767.0f) {
        chip[r] = 32767;
        d.over[static_cast<size_t>(r)]++;
      } else {
        chip[r] = static_cast<int16_t>(y);
      }
    }
    /* the saturation counters stay per chip RX, as the host keeps them */
    sort_rx(rev, chip);
    std::memcpy(&d.image[static_cast<size_t>(t * 40)], chip, sizeof chip);
  }
  // Noise rows follow the mutual rows, so with 21 of those they start at byte 1738 on revision 0
  // and 1780 on revision 1. They use the inverse of the mean row reference, which is why the
  // references are computed first.
  decode_noise(c, rev, frame + 16 + 2 * wide * mutual_rows, noise_rows, d.vtx_scale, &d);
  post_process(&d);
  return d;
}

Decoded decode_survey(const Regs &regs, int rev, const uint8_t *frame) {
  Decoded d;
  const Calc c = calc(regs);
  float scale;
  const uint32_t bits = 0x3E3A2E8C;
  std::memcpy(&scale, &bits, 4);
  decode_noise(c, rev, frame + 16, 15, scale, &d);
  // Complemented here because post_process() would also index the image, which is empty in a
  // survey.
  for (auto &v : d.noise) v = static_cast<int16_t>(~v);
  return d;
}

// The image is laid out as the bytes of Regs::general() followed by those of Regs::dynamic(): 208
// bytes, then register a at 208 + (a - 0x200). Offset 686 is thus 0x3DE, and 226 is the first
// window tap at 0x212.
Capture normalise_capture(const uint8_t *img, int rev, const uint8_t *frame) {
  auto word = [img](int off) { return static_cast<uint16_t>(img[off] | (img[off + 1] << 8)); };
  Capture cap;
  cap.tp_set_index = img[209] & 0x3F;
  bool enb[43];
  std::vector<int> list;
  for (int i = 0; i <= 42; ++i) {
    uint16_t w = word(i <= 15 ? 664 : (i <= 31 ? 662 : 660));
    enb[i] = (w >> (i % 16)) & 1;
    if (enb[i]) list.push_back(i);
  }
  const int num_rx = static_cast<int>(list.size());
  const bool ref_rx = enb[42];
  const int num_tx = word(668) & 0x7F;
  cap.num_tx = num_tx;
  cap.num_rx = num_rx;
  unsigned S = 0;
  for (int off = 226; off <= 480; off += 2) S += word(off);
  const float g0 = (static_cast<float>(4400 * ((word(654) & 15) + 1)) * 0.00146484375f) /
                   static_cast<float>(S * static_cast<unsigned>(2 - ((word(686) >> 5) & 1)));
  const float gain = static_cast<float>(static_cast<double>(g0) * std::pow(2.0, word(686) & 31));
  const float ref_gain = gain / 2000.0f;
  const float offset = static_cast<float>(static_cast<double>(g0) * std::pow(2.0, word(684) & 31));
  const float ref_term = static_cast<float>(150.0 * word(524));
  std::vector<float> rx_term(static_cast<size_t>(num_rx), 0.0f);
  for (int k = 0; k + 1 < num_rx; ++k)
    rx_term[static_cast<size_t>(k)] = static_cast<float>(img[482 + list[static_cast<size_t>(k)]] & 63) * 50.0f * 3.0f;
  /* drive mode 1: TX block right after the header, no rows before it */
  std::vector<uint16_t> s(static_cast<size_t>(num_tx * num_rx));
  for (size_t i = 0; i < s.size(); ++i) s[i] = le16(frame + 16 + 2 * i);
  std::vector<uint16_t> norm(s.size());
  for (int t = 0; t < num_tx; ++t) {
    const float tx_term = static_cast<float>(img[526 + t] & 63) * 70.0f * 3.0f;
    const float beta_ref = ((ref_term + tx_term) - offset) / 2000.0f;
    float refv = 1.0f;
    if (ref_rx && ref_gain != 0.0f)
      refv = static_cast<float>(s[static_cast<size_t>(t * num_rx + num_rx - 1)]) * ref_gain + beta_ref;
    for (int c = 0; c < num_rx; ++c) {
      size_t i = static_cast<size_t>(t * num_rx + c);
      if (c == num_rx - 1) {
        norm[i] = s[i];
        continue;
      }
      float beta = (tx_term + rx_term[static_cast<size_t>(c)]) - offset;
      float v = (gain * static_cast<float>(s[i]) + beta) / refv;
      // Values are unsigned here, so negatives become 0 rather than wrapping round.
      norm[i] = v < 0 ? 0 : (v > 65535.0f ? 65535 : static_cast<uint16_t>(v));
    }
  }
  /* panel order */
  std::vector<int> panel;
  for (int i = 0; i < 40; ++i)
    if (enb[kPanelRx0[i]]) panel.push_back(kPanelRx0[i]);
  if (rev == 1 && enb[40]) panel.push_back(40);
  cap.values = norm;
  int k = 0;
  for (int line = 0; line <= 41; ++line) {
    if (!enb[line]) continue;
    int j = -1;
    for (size_t p = 0; p < panel.size(); ++p)
      if (panel[p] == line) {
        j = static_cast<int>(p);
        break;
      }
    if (j >= 0)
      for (int t = 0; t < num_tx; ++t)
        cap.values[static_cast<size_t>(t * num_rx + j)] = norm[static_cast<size_t>(t * num_rx + k)];
    ++k;
  }
  return cap;
}

}  // namespace ref
