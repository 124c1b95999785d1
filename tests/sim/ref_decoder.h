/* Reference decoding of the controller's frames, written from the host's frame decoding
 * rules on its own (it shares nothing with the simulator), so that the simulator's encoder
 * can be checked against it. Also the production test's normalisation, and register images
 * and bus helpers for the tests. */
#ifndef SIM_REF_DECODER_H
#define SIM_REF_DECODER_H

#include <cstdint>
#include <vector>

namespace ref {

/* Register words by chip address, 0x000-0x3FF, host order. */
struct Regs {
  uint16_t word[512] = {};
  uint16_t get(unsigned addr) const { return word[addr / 2]; }
  void put(unsigned addr, uint16_t v) { word[addr / 2] = v; }
  std::vector<uint8_t> general() const; /* 208 bytes, little-endian words */
  std::vector<uint8_t> dynamic() const; /* 480 bytes */
};

/* The host's default register image for a panel revision, converted for the default
 * operating point (8,333 us MUTUAL, 362 kHz, 24 pulses) unless `stored` asks for the image
 * as first created (21-pulse window). Slot 1, scan-mode index 1. */
Regs default_regs(int rev, bool stored = false);
/* The same at 16,666 us (54 pulses, rate code 1, 321 kHz-ish gap). */
Regs slow_regs(int rev);
/* Demodulator window of the host's rule for p pulses (Blackman-Nuttall). */
std::vector<uint16_t> window(int pulses);
void set_window(Regs *r, int pulses);

struct Header {
  int slot, index, overflow, mark, int_run_enb, table_check, width_raw, frame_no, wake, unit_cnt;
  int sel_rx[6], sel_rx_num;
};
Header header(const uint8_t *frame);

struct Decoded {
  int status = 0;              /* 0, or 8 when the drive check refuses the frame */
  std::vector<int16_t> image;  /* 21 x 40 after complement and node replacement */
  std::vector<int16_t> noise;  /* rows x 40, complemented */
  std::vector<uint16_t> over, under; /* per panel RX */
  float d[21] = {};
  float vtx_scale = 0;
};
/* Decodes the mutual and noise blocks of a runtime frame with the host's rules. */
Decoded decode(const Regs &regs, int rev, const uint8_t *frame, int mutual_rows, int noise_rows);
/* A frequency-survey frame: 15 noise rows decoded with the survey scale 2/11. */
Decoded decode_survey(const Regs &regs, int rev, const uint8_t *frame);

/* Production test: normalised TX block of one capture, columns in panel order, as
 * num_tx x num_rx values (the reference column last). */
struct Capture {
  int num_tx = 0, num_rx = 0, tp_set_index = 0;
  std::vector<uint16_t> values;
};
Capture normalise_capture(const uint8_t *image688, int rev, const uint8_t *frame);

}  // namespace ref

#endif /* SIM_REF_DECODER_H */
