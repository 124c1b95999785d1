/* Recorded delta images, so that recordings from real panels can be run through the stack.
 *
 * File format (all little-endian):
 *   offset 0   4 bytes  magic "TSRP"
 *   offset 4   u16      version, 1
 *   offset 6   u16      rows (TX lines), 1..64
 *   offset 8   u16      columns (RX lines, panel order), 1..64
 *   offset 10  u16      flags: bit 0 set = every frame carries its true contacts
 *   offset 12  u32      frame interval in microseconds, at least 1
 *   offset 16  frames, one after the other to the end of the file; each is
 *              rows x columns i16 delta samples, row-major (row 0 first, column 0 first),
 *              then, when flags bit 0 is set: u16 n (at most 20) and n records of 12 bytes:
 *              i16 id, u8 kind (0 finger, 1 stylus, 2 palm, 3 water), u8 0, f32 x, f32 y
 *              (display pixels, as in the scenario).
 * A file whose last frame is cut short, or with other flag bits, is refused. */
#ifndef SIM_REPLAY_H
#define SIM_REPLAY_H

#include <cstdint>
#include <string>
#include <vector>

#include "sim_panel.h"

namespace sim {

struct ReplayFrame {
  std::vector<int16_t> delta; /* rows x cols */
  std::vector<TrueContact> truth;
};

class Replay {
 public:
  int rows = 0, cols = 0;
  uint32_t interval_us = 8333;
  bool has_truth = false;
  std::vector<ReplayFrame> frames;

  /* false with a reason in *err when the bytes are not a valid recording */
  bool parse(const std::vector<uint8_t> &bytes, std::string *err);
  bool load(const std::string &path, std::string *err);
  std::vector<uint8_t> serialize() const;
  bool save(const std::string &path, std::string *err) const;
};

/* Records a panel's delta (its image minus its contact-free level, without noise) and its
 * true contacts every interval, for count frames from start_ns. */
Replay record_replay(const Panel &panel, uint64_t start_ns, uint32_t interval_us, int count);

}  // namespace sim

#endif /* SIM_REPLAY_H */
