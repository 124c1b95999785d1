/* The simulated BU21150 touch controller, as the chip driver and the HAL see it over SPI.
 *
 * Bus: one transaction per xfer. tx[0] 0x03 read / 0x02 write, tx[1..2] the byte address,
 * high byte first. A read clocks len + 3 bytes into rx, the data from rx[3]; a write carries
 * its payload from tx[3]. Registers are 16-bit words at even addresses and travel high byte
 * first. A transaction of more than 4,093 payload bytes is refused (non-zero result).
 *
 * Registers: general block 0x000-0x0CF and dynamic block 0x200-0x3DF are plain RAM, except
 * the read-only OTP area 0x088-0x097 (all zero on panel revision 0), readable 100 us after a
 * write of 1 to 0x098. 0x086 bit 0 starts (1) and stops (0) sensing. 0x400: a 2-byte read
 * gives a status word (bit 0 sensing, bit 1 halted), a longer read the latest frame,
 * zero-padded.
 *
 * Scanning: while sensing, one scan follows the other without a gap; each latches the
 * register table when it starts (a write made during a scan takes effect with the next
 * one; one made the instant a scan ends, as the host reads its report, already falls into the
 * next scan; only the first scan after sensing starts takes a write of its very start), lasts the period of its scan-rate code (0x200 bits 0-1: 8,333, 16,666 or 33,333 us)
 * and, when it reports, raises the interrupt at its end. In auto wake-up (latched 0x0CA = 1
 * and scan-mode index 0 or 2) each scan is an idle self scan of 0x3D0 rows; every 0x3DA-th
 * scan reports one frame of the active layout. With index 0 and 0x3CE clear, a column whose
 * idle counts fall below its baseline by more than the threshold in 0x022 (rows x baseline -
 * sum of rows) wakes the chip: one transition frame (wake bit and mark set), then a frame with the wake
 * bit every scan until the next table write or sensing stop.
 *
 * A discharge that leaves the controller deaf (the source's bus_dead) fails every transfer
 * for its time.
 *
 * Time: the scan engine runs on the host clock. attach_virtual_clock() steps it from clock
 * advances (advancing by one scan period gives exactly one scan); start_real_time() runs it
 * on a thread of its own; run_until() steps it by hand. */
#ifndef SIM_BU21150_H
#define SIM_BU21150_H

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "sim_panel.h"
#include "touch_driver_host.h"

namespace sim {

constexpr uint32_t kBu21150FrameArea = 0x400;
constexpr uint32_t kBu21150MaxPayload = 4093;
constexpr int kBu21150RefLine = 42;

/* Register words 0x000-0x3FF, host order. */
struct RegImage {
  uint16_t w[0x200] = {};
  uint16_t at(uint32_t addr) const { return w[(addr >> 1) & 0x1FF]; }
  void set(uint32_t addr, uint16_t v) { w[(addr >> 1) & 0x1FF] = v; }
  /* From the host's 688-byte register image (little-endian words: general block, then the
   * dynamic block from image byte 208). */
  static RegImage from_image(const uint8_t image[688]);
};

/* Chip RX line (0..41) that panel column c (0..39) is wired to on a panel revision. */
int bu21150_line_of_column(int rev, int column);
/* Panel column of a chip line, or -1 when the line is not connected. */
int bu21150_column_of_line(int rev, int line);

/* Production-test panel defects and other fault knobs. Nodes are (TX row, panel column). */
struct NodeGain {
  int tx = 0, col = 0;
  double gain = 0.1; /* the node's signal is scaled by this: an open node */
};
struct SlowNode {
  int tx = 0, col = 0;
  int full_ticks = 31; /* the signal settles fully only with this many integration ticks */
};
struct PulseNode {
  int tx = 0, col = 0;
  double per_pulse = 0.02; /* signal gain change per pulse away from ref_pulses */
  int ref_pulses = 15;
};
struct NoisyNode {
  int tx = 0, col = 0;
  double amplitude = 100; /* delivered units: +A and -A on alternate scans */
  double f_lo_khz = 0, f_hi_khz = 0; /* only at burst frequencies in this band (0 0: all) */
};
struct SaturatedNode {
  int tx = 0, col = 0;
  uint16_t raw = 65535;
};
struct RxShort {
  int line_a = 0, line_b = 1; /* chip RX lines */
  double rise = 2000; /* added to the enabled line while the other is disabled */
};

struct Bu21150Faults {
  bool silent = false;           /* scans go on, the interrupt is never raised */
  bool overflow_bit = false;     /* header byte 0 bit 6 */
  bool table_check_bit = false;  /* header bytes 2-3 bit 1 */
  uint8_t sel_rx[6] = {};        /* 6-bit SEL_RX fields of the header */
  uint8_t sel_rx_num = 0;        /* 3-bit SEL_RX_NUM */
  bool stuck_table = false;      /* writes to 0x200 bits 8-11 are ignored */
  bool all_zero_frames = false;  /* every frame reads back as zeros */
  bool repeat_frame_no = false;  /* the frame number stops counting */
  int low_drive_row = -1;        /* this mutual row reports a drive far below the limit */
  int threshold_width = -1;      /* header bytes 2-3 (default by scan rate) */
  std::vector<int> comm_corrupt_words; /* words 0..41 of 0x028 read back with bit 8 flipped */
  std::vector<SaturatedNode> saturated;
  std::vector<NoisyNode> noisy;
  std::vector<NodeGain> open_nodes;
  std::vector<SlowNode> slow_nodes;
  std::vector<PulseNode> pulse_nodes;
  std::vector<RxShort> rx_shorts;
};

/* What the scan engine writes into a frame header besides the latched table. */
struct FrameHeader {
  uint8_t frame_no = 0;
  bool wake = false, mark = false;
};

/* Frame layout of a latched register table. */
struct FrameLayout {
  int mutual = 0, noise = 0, self = 0; /* rows of each block (self: units) */
  int idle_rows = 0;                   /* 0x3D0, for the idle self frame */
  int width = 0;                       /* samples per mutual or noise row */
  int self_width = 0;
  std::vector<int> lines;              /* enabled RX lines, ascending (the reference last) */
  bool ref = false;
  int drive_mode = 1;
  int unit_cnt = 0;
  uint32_t bytes = 0;
};
FrameLayout bu21150_layout(const RegImage &regs, bool idle_self_frame);
double bu21150_burst_khz(const RegImage &regs);
uint64_t bu21150_scan_period_ns(const RegImage &regs);

/* Composes one frame in host byte order (the order after the host's pair swap) into out
 * (kBu21150MaxPayload bytes at most) and returns its length. The samples encode the
 * signals so that the host's decoding of this register table gives back sig's mutual image
 * and noise rows (within +-1, as far as the raw range reaches); self counts go raw. */
uint32_t bu21150_build_frame(const RegImage &regs, int rev, bool idle_self_frame,
                             const ScanSignals &sig, const FrameHeader &hdr,
                             const Bu21150Faults *faults, uint64_t scan_index, uint8_t *out);

class Bu21150 {
 public:
  /* The source (a Panel) must outlive the chip. panel_rev 0 or 1 sets the OTP and wiring. */
  Bu21150(const SignalSource *source, int panel_rev);
  ~Bu21150();
  Bu21150(const Bu21150 &) = delete;
  Bu21150 &operator=(const Bu21150 &) = delete;

  /* One SPI transaction; 0, or non-zero for a refused or failed transfer. */
  int xfer(const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen);
  /* The chip as the touch platform driver's SPI target. */
  touch_spi_target spi_target();

  /* Called once per interrupt, outside the chip's lock (e.g. touch_driver_host_raise_irq). */
  void set_irq_hook(std::function<void()> hook);

  void attach_virtual_clock();
  void start_real_time();
  /* Detaches from the clock and ends the real-time thread. */
  void stop();
  void run_until(uint64_t now_ns);

  void set_faults(const Bu21150Faults &f);
  Bu21150Faults faults() const;
  /* The next n transfers fail. */
  void fail_spi(int n);

  struct Stats {
    uint64_t scans = 0, frames = 0, irqs = 0;
    bool sensing = false, halted = false, armed = false, woke = false;
  };
  Stats stats() const;
  /* The latest frame in host order, its length, and the time it was sampled at. */
  std::vector<uint8_t> last_frame() const;
  uint64_t last_frame_time_ns() const;
  uint16_t reg(uint32_t addr) const;
  int panel_rev() const { return rev_; }

 private:
  static void on_clock(void *ctx, uint64_t now_ns);
  static int xfer_thunk(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen);
  /* With mu_ held; returns the interrupts to raise. */
  int advance_locked(uint64_t now);
  /* The scan starting at scan_start_ns_ takes the register table as it is now. */
  void latch_locked();
  int finish_scan_locked();
  void report_locked(bool idle_self_frame, bool wake, bool mark);
  void write_locked(uint32_t addr, const uint8_t *p, uint32_t n, uint64_t now);
  uint8_t read_byte_locked(uint32_t addr, uint64_t now) const;
  void raise(int n);
  void thread_main();

  const SignalSource *source_;
  int rev_;
  uint8_t otp_[16] = {};

  mutable std::mutex mu_;
  RegImage regs_;
  RegImage latched_;
  Bu21150Faults faults_;
  int spi_fail_ = 0;
  uint64_t otp_ready_ns_ = ~uint64_t(0);

  bool sensing_ = false, halted_ = false, latched_valid_ = false;
  bool woke_ = false;
  int idle_count_ = 0;
  uint64_t scan_start_ns_ = 0, scan_end_ns_ = 0;
  uint8_t frame_no_ = 0;
  std::vector<uint8_t> frame_;
  uint32_t frame_len_ = 0;
  uint64_t frame_time_ns_ = 0;
  ScanSignals sig_;
  Stats stats_;

  std::function<void()> hook_;
  std::mutex hook_mu_;
  int listener_ = 0;
  std::thread thread_;
  std::condition_variable cv_;
  bool thread_stop_ = false;
};

}  // namespace sim

#endif /* SIM_BU21150_H */
