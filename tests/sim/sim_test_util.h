/* Small helpers of the simulator's tests: the host's side of the bus, fixed signals. */
#ifndef SIM_TEST_UTIL_H
#define SIM_TEST_UTIL_H

#include <atomic>
#include <cstdint>
#include <vector>

#include "ref_decoder.h"
#include "sim_bu21150.h"

namespace simtest {

/* Writes host-order little-endian words (pairs swapped on the wire, as the host does). */
inline int write_bytes(sim::Bu21150 &chip, uint32_t addr, const std::vector<uint8_t> &host) {
  std::vector<uint8_t> tx = {0x02, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
  for (size_t i = 0; i < host.size(); ++i) tx.push_back(host[(i ^ 1) < host.size() ? (i ^ 1) : i]);
  return chip.xfer(tx.data(), static_cast<uint32_t>(tx.size()), nullptr, 0);
}

inline int write_word(sim::Bu21150 &chip, uint32_t addr, uint16_t v) {
  return write_bytes(chip, addr, {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)});
}

/* Reads n bytes and swaps the pairs back into host order. */
inline std::vector<uint8_t> read_bytes(sim::Bu21150 &chip, uint32_t addr, uint32_t n, int *rc = nullptr) {
  uint8_t hdr[3] = {0x03, static_cast<uint8_t>(addr >> 8), static_cast<uint8_t>(addr)};
  std::vector<uint8_t> rx(n + 3, 0xEE);
  int r = chip.xfer(hdr, 3, rx.data(), n + 3);
  if (rc) *rc = r;
  std::vector<uint8_t> out(rx.begin() + 3, rx.end());
  for (size_t i = 0; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
  return out;
}

inline uint16_t read_word(sim::Bu21150 &chip, uint32_t addr) {
  std::vector<uint8_t> b = read_bytes(chip, addr, 2);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

/* Both blocks, general first, as the host's full table write. */
inline void load_table(sim::Bu21150 &chip, const ref::Regs &r) {
  write_bytes(chip, 0x000, r.general());
  write_bytes(chip, 0x200, r.dynamic());
}

inline sim::RegImage to_image(const ref::Regs &r) {
  sim::RegImage img;
  for (unsigned a = 0; a < 0x400; a += 2) img.set(a, r.get(a));
  return img;
}

/* Signals fixed by the test. */
class FixedSource : public sim::SignalSource {
 public:
  sim::ScanSignals sig;
  FixedSource() {
    sig.mutual.assign(21 * 40, -2400);
    sig.noise.assign(15 * 40, 0);
    sig.self.assign(4 * 40, 20000);
    sig.idle_mutual = -2400;
    sig.idle_self = 20000;
  }
  int tx() const override { return 21; }
  int rx() const override { return 40; }
  void sample(const sim::ScanRequest &, sim::ScanSignals *out) const override { *out = sig; }
};

struct IrqCounter {
  std::atomic<int> n{0};
  void attach(sim::Bu21150 &chip) {
    chip.set_irq_hook([this] { n.fetch_add(1); });
  }
};

}  // namespace simtest

#endif /* SIM_TEST_UTIL_H */
