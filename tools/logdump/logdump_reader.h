/* The reader of the framework's log packets: decodes one packet (as a client copies it out of
 * the shared log ring) into plain records, describes it as text and draws its frame items as
 * heat maps. Nothing in a packet is trusted: every length is checked against the bytes at
 * hand before it is followed. */
#ifndef LOGDUMP_READER_H
#define LOGDUMP_READER_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "orva_log_packet.h"

namespace logdump {

struct PowerClass {
  uint32_t index = 0;
  uint16_t classes = 0, opPtsPerClass = 0;
};

struct PowerMode {
  uint32_t mode = 0;
  std::vector<PowerClass> classes;
  uint16_t lastWord = 0;
};

/* A frame or baseline item. */
struct Image {
  uint32_t itemId = 0;
  std::vector<int16_t> samples;
};

/* One stage record of the library's visualisation packet. */
struct VisStage {
  uint32_t stage = 0;
  std::vector<int16_t> samples;
};

struct Packet {
  uint32_t sequence = 0;
  uint32_t length = 0;
  /* touch section */
  bool hasFrame = false;
  uint32_t frameId = 0, timestampLow = 0, columns = 0, rows = 0;
  bool hasGeometry = false;
  uint32_t frameLines = 0, noiseLinesFreqShift = 0;
  bool hasCount = false;
  uint32_t touchCount = 0;
  uint8_t dropFlag = 0;
  std::vector<OrvaLogTouchItem> touches;
  /* AFE section */
  bool hasAfeInfo = false;
  OrvaLogAfeInfo afe = {};
  std::vector<PowerMode> powerModes;
  bool hasFrameImage = false;
  Image frame;
  bool hasBaseline = false;
  Image baseline;
  /* items of ids this reader does not know, as "section:id" */
  std::vector<std::string> unknownItems;
  /* the library's visualisation packet */
  uint32_t visBytes = 0;
  uint32_t visSize = 0;
  std::vector<VisStage> stages;
};

/* Decodes the packet at the start of data (size bytes at hand). On success the packet's
 * length is at most size; on failure error says what is wrong and where. */
bool decode(const uint8_t *data, size_t size, Packet *out, std::string *error);

/* Readable text of a decoded packet, one line per record, ending in a newline. */
std::string describe(const Packet &p);

/* Lines and columns of an image of the packet: 0 lines when its samples do not fill whole
 * lines of the packet's columns. */
void image_shape(const Packet &p, const Image &img, uint32_t *lines, uint32_t *columns);

/* Pixels per node of a heat map, and the height of the band between panel and noise lines. */
constexpr int kNodePixels = 8;
constexpr int kGapPixels = 4;

/* An image of the packet as an RGB heat map, 3 bytes a pixel, rows top down: the panel's rows
 * first, then its noise lines below a dark band, each scaled from its own lowest (black) to
 * its highest value (light yellow). */
struct HeatMap {
  int width = 0, height = 0;
  std::vector<uint8_t> rgb;
};
bool render_heat_map(const Packet &p, const Image &img, HeatMap *out, std::string *error);

/* The heat map written as a PNG file. */
bool write_heat_map(const std::string &path, const Packet &p, const Image &img, std::string *error);

}  // namespace logdump

#endif
