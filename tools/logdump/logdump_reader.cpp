/*
 * Turns the bytes of a log packet into a Packet, and a Packet into text or a PNG heat map.
 * decode() checks the header, then takes a touch section, an AFE section and an optional
 * visualisation packet in that order; a common walker splits the sections into items and hands
 * them to decoders that fill the same Packet. Lengths are checked against the enclosing block
 * before the bytes are read. Errors travel up as false plus a message, to which the outer levels
 * add the place, and a failed decode can leave the Packet partly filled. Text and pictures both
 * rely on image_shape(), which needs the column count found while decoding the touch section.
 */
#include "logdump_reader.h"

#include <png.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace logdump {

namespace {

// Copies instead of casting, because a word may lie at an unaligned address. The value is in the
// host's byte order: 00 A0 00 00 reads as 0xA000 on a little-endian machine.
uint32_t u32(const uint8_t *p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// The attribute lets the compiler check arguments against the format string.
std::string fmt(const char *f, ...) __attribute__((format(printf, 1, 2)));
std::string fmt(const char *f, ...) {
  // Longer text is cut to 511 characters, so each call should format one bounded piece; describe()
  // joins many of them.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

// Returns false so that callers can report and leave in one statement. A null error drops the
// message.
bool fail(std::string *error, const std::string &what) {
  if (error) *error = what;
  return false;
}

/* Samples of an image item's payload: the byte count word, then the samples. */
bool read_samples(const uint8_t *payload, uint32_t size, std::vector<int16_t> *out, std::string *error,
                  const char *what) {
  if (size < 4) return fail(error, fmt("%s item has no sample count", what));
  const uint32_t bytes = u32(payload);
  // The count includes its own four bytes: 204 means 200 bytes of samples, or 100 values. The
  // order of the tests matters, as bytes - 4 would wrap for a count below 4. A count smaller than
  // the payload is accepted and the remaining bytes are ignored.
  if (bytes < 4 || (bytes & 1u) != 0 || bytes - 4 > size - 4)
    return fail(error, fmt("%s item claims %u sample bytes in %u", what, bytes, size));
  out->resize((bytes - 4) / 2);
  // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
  if (!out->empty()) std::memcpy(out->data(), payload + 4, bytes - 4);
  return true;
}

// The item pointer and len include the item header, as do the structures copied here. An item
// longer than its structure is accepted and its extra bytes are ignored; a shorter one fails the
// packet.
bool decode_touch_item(Packet *p, uint32_t id, const uint8_t *item, uint32_t len, std::string *error) {
  switch (id) {
    case ORVA_LOG_TOUCH_ITEM_FRAME: {
      if (len < sizeof(OrvaLogFrameItem)) return fail(error, fmt("frame item of %u bytes", len));
      OrvaLogFrameItem f;
      std::memcpy(&f, item, sizeof f);
      p->hasFrame = true;
      p->frameId = f.frameId;
      p->timestampLow = f.timestampLow;
      p->columns = f.columns;
      p->rows = f.rows;
      return true;
    }
    case ORVA_LOG_TOUCH_ITEM_GEOMETRY: {
      if (len < sizeof(OrvaLogGeometryItem)) return fail(error, fmt("geometry item of %u bytes", len));
      OrvaLogGeometryItem g;
      std::memcpy(&g, item, sizeof g);
      p->hasGeometry = true;
      p->frameLines = g.frameLines;
      p->noiseLinesFreqShift = g.noiseLinesFreqShift;
      // The frame item's column count wins in either order: it overwrites one set here earlier,
      // and this test protects one already set.
      if (!p->hasFrame) p->columns = g.columns;
      return true;
    }
    case ORVA_LOG_TOUCH_ITEM_FRAME_SIZE: {
      if (len < sizeof(OrvaLogFrameSizeItem)) return fail(error, fmt("frame-size item of %u bytes", len));
      OrvaLogFrameSizeItem s;
      std::memcpy(&s, item, sizeof s);
      // Serves as a fallback for the line count. A geometry item seen earlier keeps its value, and
      // one that comes later overwrites this.
      if (!p->hasGeometry) {
        p->frameLines = s.frameLines;
        p->hasGeometry = true;
      }
      return true;
    }
    case ORVA_LOG_TOUCH_ITEM_COUNT: {
      if (len < sizeof(OrvaLogTouchCountItem)) return fail(error, fmt("touch-count item of %u bytes", len));
      OrvaLogTouchCountItem c;
      std::memcpy(&c, item, sizeof c);
      p->hasCount = true;
      p->touchCount = c.count;
      p->dropFlag = c.dropFlag;
      return true;
    }
    case ORVA_LOG_TOUCH_ITEM_TOUCH: {
      if (len < sizeof(OrvaLogTouchItem)) return fail(error, fmt("touch item of %u bytes", len));
      OrvaLogTouchItem t;
      std::memcpy(&t, item, sizeof t);
      p->touches.push_back(t);
      return true;
    }
    default:
      // An unknown id is noted for the printout and does not fail the packet, since its length is
      // enough to step over it.
      p->unknownItems.push_back(fmt("touch:%u", id));
      return true;
  }
}

// Reads a fixed head, then records that start with an id and a length. The result is appended once
// the whole item has been walked, so a bad record adds no partial entry.
bool decode_power_item(Packet *p, const uint8_t *item, uint32_t len, std::string *error) {
  const uint32_t head = sizeof(OrvaLogItemHeader) + sizeof(OrvaLogPowerModeHead);
  if (len < head) return fail(error, fmt("power-mode item of %u bytes", len));
  PowerMode m;
  m.mode = u32(item + sizeof(OrvaLogItemHeader) + 4);
  // Fewer than eight bytes at the end cannot hold a record's id and length, and are ignored.
  for (uint32_t at = head; at + 8 <= len;) {
    const uint32_t rid = u32(item + at), rlen = u32(item + at + 4);
    // The length covers the record's own two words. Refusing less than 8 also guarantees that the
    // loop moves forward, as a length of 0 would repeat forever.
    if (rlen < 8 || rlen > len - at) return fail(error, fmt("power-mode record of %u bytes", rlen));
    // A known record too short for its structure is skipped like an unknown one, without an error.
    if (rid == ORVA_LOG_POWER_CLASS_RECORD && rlen >= sizeof(OrvaLogPowerClassRecord)) {
      OrvaLogPowerClassRecord r;
      std::memcpy(&r, item + at, sizeof r);
      m.classes.push_back(PowerClass{r.classIndex, r.numOfClasses, r.numOfOpPtsPerClass});
    } else if (rid == ORVA_LOG_POWER_LAST_RECORD && rlen >= sizeof(OrvaLogPowerLastRecord)) {
      OrvaLogPowerLastRecord r;
      std::memcpy(&r, item + at, sizeof r);
      m.lastWord = r.lastWord;
    }
    at += rlen;
  }
  p->powerModes.push_back(m);
  return true;
}

bool decode_afe_item(Packet *p, uint32_t id, const uint8_t *item, uint32_t len, std::string *error) {
  const uint8_t *pl = item + sizeof(OrvaLogItemHeader);
  // Cannot wrap, because decode_section() has refused items shorter than their header.
  const uint32_t size = len - sizeof(OrvaLogItemHeader);
  switch (id) {
    case ORVA_LOG_AFE_ITEM_INFO:
      if (len < sizeof(OrvaLogAfeInfoItem)) return fail(error, fmt("AFE information item of %u bytes", len));
      std::memcpy(&p->afe, pl, sizeof p->afe);
      p->hasAfeInfo = true;
      return true;
    case ORVA_LOG_AFE_ITEM_POWER_MODE:
      return decode_power_item(p, item, len, error);
    case ORVA_LOG_AFE_ITEM_BASELINE:
      p->hasBaseline = true;
      p->baseline.itemId = id;
      return read_samples(pl, size, &p->baseline.samples, error, "baseline");
    case ORVA_LOG_AFE_ITEM_MUTUAL:
    case ORVA_LOG_AFE_ITEM_IDLE:
    case ORVA_LOG_AFE_ITEM_NOISE_SENSING:
    case ORVA_LOG_AFE_ITEM_TYPE_32:
    case ORVA_LOG_AFE_ITEM_UNKNOWN_FRAME:
      // These five ids share the single frame slot, so a second one, even with another id, is
      // refused rather than replacing the first. The stored id tells which kind it was.
      if (p->hasFrameImage) return fail(error, fmt("a second frame item (id %u)", id));
      p->hasFrameImage = true;
      p->frame.itemId = id;
      return read_samples(pl, size, &p->frame.samples, error, "frame");
    default:
      p->unknownItems.push_back(fmt("AFE:%u", id));
      return true;
  }
}

using ItemFn = bool (*)(Packet *, uint32_t, const uint8_t *, uint32_t, std::string *);

/* The section whose header lies at offset at of the packet; returns its length. */
bool decode_section(Packet *p, const uint8_t *pkt, uint32_t at, uint32_t id, ItemFn item, uint32_t *sectionLen,
                    std::string *error) {
  const char *name = id == ORVA_LOG_TOUCH_SECTION_ID ? "touch" : "AFE";
  // The subtraction relies on at being no greater than the packet length. decode() ensures it for
  // the first section by checking the header, and for the second because the first was found to
  // fit.
  if (p->length - at < sizeof(OrvaLogItemHeader)) return fail(error, fmt("no %s section at offset %u", name, at));
  const uint32_t sid = u32(pkt + at), len = u32(pkt + at + 4);
  if (sid != id) return fail(error, fmt("offset %u: section 0x%X where the %s section 0x%X belongs", at, sid, name, id));
  if (len < sizeof(OrvaLogItemHeader) || len > p->length - at)
    return fail(error, fmt("%s section of %u bytes at offset %u in a packet of %u", name, len, at, p->length));
  // Items must fill the section exactly. In a section of 40 bytes with an 8-byte header, items of
  // 20 and 12 bytes move i from 8 to 28 to 40.
  for (uint32_t i = sizeof(OrvaLogItemHeader); i < len;) {
    if (len - i < sizeof(OrvaLogItemHeader)) return fail(error, fmt("%s section: %u stray bytes", name, len - i));
    const uint32_t iid = u32(pkt + at + i), ilen = u32(pkt + at + i + 4);
    // The lower bound keeps the walk advancing, the upper one keeps an item from reaching into the
    // next section.
    if (ilen < sizeof(OrvaLogItemHeader) || ilen > len - i)
      return fail(error, fmt("%s section: item %u of %u bytes at offset %u", name, iid, ilen, at + i));
    // The item decoder writes to its own string, so that the section name and packet offset can be
    // put in front.
    std::string why;
    if (!item(p, iid, pkt + at + i, ilen, &why)) return fail(error, fmt("%s section, offset %u: %s", name, at + i, why.c_str()));
    i += ilen;
  }
  *sectionLen = len;
  return true;
}

bool decode_vis(Packet *p, const uint8_t *vis, uint32_t size, std::string *error) {
  if (size < 8) return fail(error, fmt("visualisation bytes: %u, too few for a packet", size));
  if (u32(vis) != ORVA_LOG_VIS_PKT_ID) return fail(error, fmt("visualisation packet id 0x%X", u32(vis)));
  p->visSize = u32(vis + 4);
  // The visualisation packet must take up the whole remainder of the log packet, no more and no
  // less.
  if (p->visSize != size) return fail(error, fmt("visualisation packet of %u bytes in %u", p->visSize, size));
  // Stops after two stages, at the terminator, or when fewer than eight bytes are left.
  for (uint32_t at = 8; at + 8 <= size && p->stages.size() < 2;) {
    const uint32_t stage = u32(vis + at), len = u32(vis + at + 4);
    if (stage == ORVA_LOG_VIS_TERMINATOR) break;
    // Twelve bytes are the stage, the length and the sample count, the least a stage can have.
    // This keeps len - 8 at 4 or more: a stage of 212 bytes passes 204 to read_samples(), room for
    // 100 samples.
    if (len < 12 || len > size - at) return fail(error, fmt("visualisation stage 0x%X of %u bytes", stage, len));
    VisStage s;
    s.stage = stage;
    std::string why;
    if (!read_samples(vis + at + 8, len - 8, &s.samples, &why, "stage")) return fail(error, "visualisation " + why);
    p->stages.push_back(std::move(s));
    at += len;
  }
  return true;
}

const char *frame_name(uint32_t itemId) {
  switch (itemId) {
    case ORVA_LOG_AFE_ITEM_MUTUAL:
      return "mutual frame";
    case ORVA_LOG_AFE_ITEM_IDLE:
      return "idle frame";
    case ORVA_LOG_AFE_ITEM_NOISE_SENSING:
      return "noise-sensing frame";
    case ORVA_LOG_AFE_ITEM_TYPE_32:
      return "frame of type 32";
    default:
      return "frame of an unknown type";
  }
}

const char *power_mode_name(uint32_t mode) {
  static const char *names[] = {"SLEEP", "ACTIVE_IDLE", "ACTIVE", "GESTURE_IDLE", "GESTURE_ACTIVE"};
  // The bound belongs to the five names above and must change with them, as mode comes straight
  // from the log.
  return mode < 5 ? names[mode] : "unknown";
}

const char *stage_name(uint32_t stage) {
  switch (stage) {
    case 0x1:
      return "baseline";
    case 0x2:
      return "delta";
    case 0x4:
      return "delta after the display filter";
    case 0x8:
      return "delta after the temporal filter";
    case 0x10:
      return "delta after palm handling";
    case 0x40:
      return "water map";
    case 0x80:
      return "delta after the blob search";
    case 0x100:
      return "baseline score";
    default:
      return "unknown stage";
  }
}

/* Lowest and highest sample of lines [from, to) and where the highest lies. */
struct Range {
  // These zeros are also the result for an empty range of lines.
  int lo = 0, hi = 0;
  uint32_t hiLine = 0, hiCol = 0;
};

Range range_of(const std::vector<int16_t> &s, uint32_t columns, uint32_t from, uint32_t to) {
  Range r;
  // The first sample sets both bounds. Starting from zero instead would report a highest value of
  // 0 for samples -5 and -2, where -2 is right. On equal highest samples the first in row order
  // keeps the position.
  bool first = true;
  for (uint32_t l = from; l < to; ++l)
    for (uint32_t c = 0; c < columns; ++c) {
      const int v = s[static_cast<size_t>(l) * columns + c];
      if (first || v < r.lo) r.lo = v;
      if (first || v > r.hi) {
        r.hi = v;
        r.hiLine = l;
        r.hiCol = c;
      }
      first = false;
    }
  return r;
}

/* The panel's rows of an image, the rest being noise lines. */
uint32_t panel_rows(const Packet &p, uint32_t lines) {
  return p.rows > 0 && p.rows < lines ? p.rows : lines;
}

std::string describe_image(const Packet &p, const Image &img, const char *name) {
  uint32_t lines = 0, columns = 0;
  image_shape(p, img, &lines, &columns);
  std::string s = fmt("  %s (item %u): %zu samples", name, img.itemId, img.samples.size());
  // Without a shape the samples cannot be indexed by line and column, so just their number is
  // printed.
  if (lines == 0) return s + ", not whole lines of the packet's columns\n";
  s += fmt(", %u lines x %u", lines, columns);
  const uint32_t rows = panel_rows(p, lines);
  const Range panel = range_of(img.samples, columns, 0, rows);
  s += fmt("; panel rows %d to %d, highest at row %u column %u", panel.lo, panel.hi, panel.hiLine, panel.hiCol);
  if (rows < lines) {
    const Range noise = range_of(img.samples, columns, rows, lines);
    s += fmt("; noise lines %d to %d", noise.lo, noise.hi);
  }
  return s + "\n";
}

/* Black through purple, red and orange to light yellow: brightness grows with the value. */
void colour(double t, uint8_t *rgb) {
  static const double stops[][3] = {{0, 0, 4}, {87, 16, 110}, {188, 55, 84}, {249, 142, 9}, {252, 255, 164}};
  // Clamps t, then spreads it over the four gaps between the five stops.
  t = std::min(1.0, std::max(0.0, t)) * 4.0;
  // The limit of 3 keeps t = 1 in the last gap, with f = 1, instead of reading past the final
  // stop. For t = 0.625 the scaled value is 2.5, so i = 2 and f = 0.5, giving 219, 99, 47 after
  // rounding.
  const int i = std::min(3, static_cast<int>(t));
  const double f = t - i;
  for (int k = 0; k < 3; ++k) rgb[k] = static_cast<uint8_t>(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f + 0.5);
}

void paint_band(std::vector<uint8_t> *px, int width, int top, const std::vector<int16_t> &s, uint32_t columns,
                uint32_t from, uint32_t to) {
  // Colours are relative to this band's own range: with samples from -20 to 180, a value of 80
  // becomes 0.5. The same colour in two bands or two pictures can therefore mean different values.
  const Range r = range_of(s, columns, from, to);
  // A band of equal samples has no span; dividing by 1 avoids a division by zero and paints it in
  // the darkest colour.
  const double span = r.hi > r.lo ? static_cast<double>(r.hi - r.lo) : 1.0;
  for (uint32_t l = from; l < to; ++l)
    for (uint32_t c = 0; c < columns; ++c) {
      uint8_t rgb[3];
      colour((s[static_cast<size_t>(l) * columns + c] - r.lo) / span, rgb);
      // Lines count from the start of the band, so the first one lands at top whatever its number
      // in the image.
      const int y0 = top + static_cast<int>(l - from) * kNodePixels, x0 = static_cast<int>(c) * kNodePixels;
      for (int y = y0; y < y0 + kNodePixels; ++y)
        for (int x = x0; x < x0 + kNodePixels; ++x) std::memcpy(&(*px)[(static_cast<size_t>(y) * width + x) * 3], rgb, 3);
    }
}

}  // namespace

bool decode(const uint8_t *data, size_t size, Packet *out, std::string *error) {
  *out = Packet();
  if (!data || size < sizeof(OrvaLogPktHeader)) return fail(error, fmt("%zu bytes, too few for a packet header", size));
  OrvaLogPktHeader h;
  std::memcpy(&h, data, sizeof h);
  if (h.id != ORVA_LOG_PKT_ID) return fail(error, fmt("packet id 0x%X, not 0x%X", h.id, ORVA_LOG_PKT_ID));
  // Once the length is known to fit the buffer, the later checks can be made against the packet
  // length alone. Bytes after the packet are left for the caller.
  if (h.length < sizeof h || h.length > size)
    return fail(error, fmt("packet %u claims %u bytes, %zu at hand", h.sequence, h.length, size));
  out->sequence = h.sequence;
  // Must be set before the sections are decoded, as decode_section() measures the space left by
  // it.
  out->length = h.length;
  uint32_t touchLen = 0, afeLen = 0;
  if (!decode_section(out, data, sizeof h, ORVA_LOG_TOUCH_SECTION_ID, decode_touch_item, &touchLen, error))
    return false;
  const uint32_t afeAt = sizeof h + touchLen;
  if (!decode_section(out, data, afeAt, ORVA_LOG_AFE_SECTION_ID, decode_afe_item, &afeLen, error)) return false;
  const uint32_t visAt = afeAt + afeLen;
  // Cannot wrap, since both sections were found to fit. Zero means the packet has no visualisation
  // part, which is valid.
  out->visBytes = out->length - visAt;
  if (out->visBytes != 0 && !decode_vis(out, data + visAt, out->visBytes, error)) return false;
  return true;
}

void image_shape(const Packet &p, const Image &img, uint32_t *lines, uint32_t *columns) {
  *lines = 0;
  *columns = p.columns;
  // Leaves lines at 0 to say that the samples cannot be laid out, which callers must test before
  // indexing. With 37 columns, 1480 samples give 40 lines, while 1481 give 0.
  if (p.columns == 0 || img.samples.empty() || img.samples.size() % p.columns != 0) return;
  *lines = static_cast<uint32_t>(img.samples.size() / p.columns);
}

std::string describe(const Packet &p) {
  std::string s = fmt("packet %u: %u bytes", p.sequence, p.length);
  if (p.hasFrame) s += fmt(", frame %u at %u us", p.frameId, p.timestampLow);
  s += "\n";
  // Either item is enough for this line, so a value that only the other one carries is printed as
  // the Packet holds it.
  if (p.hasFrame || p.hasGeometry)
    s += fmt("  panel %u x %u, frame %u lines, %u noise lines in a frequency shift\n", p.rows, p.columns,
             p.frameLines, p.noiseLinesFreqShift);
  if (p.hasCount)
    s += fmt("  output frame 0: %u touch%s%s\n", p.touchCount, p.touchCount == 1 ? "" : "es",
             p.dropFlag ? ", dropped" : "");
  for (size_t i = 0; i < p.touches.size(); ++i) {
    const OrvaLogTouchItem &t = p.touches[i];
    s += fmt("    touch %zu: id %d at (%d, %d), major %d, minor %d, orientation %d%s, %s, area %d; "
             "output frame count %d, later frames at (%d, %d) (%d, %d) (%d, %d)\n",
             i, t.id, t.xy[0][0], t.xy[0][1], t.major, t.minor, t.orientation, t.orientationValid ? "" : " (not valid)",
             t.stylus ? "stylus" : "finger", t.area, t.numFrames, t.xy[1][0], t.xy[1][1], t.xy[2][0], t.xy[2][1],
             t.xy[3][0], t.xy[3][1]);
  }
  if (p.hasAfeInfo)
    s += fmt("  AFE: report rate %u Hz, scan mode %u, burst frequency %u kHz, frequency index %u, mode %u\n",
             p.afe.reportRate, p.afe.scanMode, p.afe.burstFreq, p.afe.freqIdx, p.afe.modeByte);
  for (const PowerMode &m : p.powerModes) {
    s += fmt("  power mode %u %s:", m.mode, power_mode_name(m.mode));
    for (const PowerClass &c : m.classes)
      s += fmt(" noise mode %u: classes %u, operating points per class %u;", c.index, c.classes, c.opPtsPerClass);
    s += fmt(" last word %u\n", m.lastWord);
  }
  if (p.hasFrameImage) s += describe_image(p, p.frame, frame_name(p.frame.itemId));
  if (p.hasBaseline) s += describe_image(p, p.baseline, "baseline");
  // Items that were stepped over while decoding are listed, so that their presence is not lost
  // from the text.
  for (const std::string &u : p.unknownItems) s += "  unknown item " + u + "\n";
  if (p.visBytes != 0) {
    s += fmt("  visualisation packet: %u bytes", p.visSize);
    for (const VisStage &st : p.stages)
      s += fmt("; stage 0x%X %s, %zu samples", st.stage, stage_name(st.stage), st.samples.size());
    s += "\n";
  }
  return s;
}

bool render_heat_map(const Packet &p, const Image &img, HeatMap *out, std::string *error) {
  uint32_t lines = 0, columns = 0;
  image_shape(p, img, &lines, &columns);
  if (lines == 0) return fail(error, fmt("%zu samples are not whole lines of %u columns", img.samples.size(), columns));
  /* 64 pixels a node: a picture of more than a million nodes would take gigabytes. */
  if (img.samples.size() > (1u << 20)) return fail(error, fmt("%zu samples, too many to draw", img.samples.size()));
  const uint32_t rows = panel_rows(p, lines);
  out->width = static_cast<int>(columns) * kNodePixels;
  // The gap is added only when noise lines follow the panel. At 8 by 8 pixels a node, 37 columns
  // and 40 lines give 296 by 320 pixels, plus the gap if there is one.
  out->height = static_cast<int>(lines) * kNodePixels + (rows < lines ? kGapPixels : 0);
  // The grey value 48 stays visible in the gap, as the bands paint over the rest.
  out->rgb.assign(static_cast<size_t>(out->width) * out->height * 3, 48);
  // Panel and noise lines are painted as separate bands, so that a large value in one does not
  // flatten the colours of the other.
  paint_band(&out->rgb, out->width, 0, img.samples, columns, 0, rows);
  if (rows < lines)
    paint_band(&out->rgb, out->width, static_cast<int>(rows) * kNodePixels + kGapPixels, img.samples, columns, rows,
               lines);
  return true;
}

bool write_heat_map(const std::string &path, const Packet &p, const Image &img, std::string *error) {
  HeatMap map;
  if (!render_heat_map(p, img, &map, error)) return false;
  png_image image;
  // libpng's simplified interface expects a cleared structure with the version set before use.
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(map.width);
  image.height = static_cast<png_uint_32>(map.height);
  image.format = PNG_FORMAT_RGB;
  // The row stride of 0 tells libpng that rows are packed without padding, as render_heat_map()
  // lays them out. On failure libpng leaves its explanation in image.message.
  if (!png_image_write_to_file(&image, path.c_str(), 0, map.rgb.data(), 0, nullptr))
    return fail(error, fmt("%s: %s", path.c_str(), image.message));
  return true;
}

}  // namespace logdump
