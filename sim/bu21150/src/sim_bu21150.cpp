/*
 * Simulates the touch controller as a scan engine behind an SPI register file. Whoever brings the
 * time (clock listener, own thread, run_until or a transfer) calls advance_locked, which latches
 * the registers, finishes the scans that are due and returns how many interrupts they caused.
 * Finished scans sample the signal source and leave their frame in one buffer, which later reads
 * fetch. The functions ending in _locked need mu_ held; interrupts are raised only after it is
 * released, so that the hook can start a transfer.
 */
#include "sim_bu21150.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "host_clock.h"

namespace sim {

namespace {

bool in_general(uint32_t a) { return a < 0x0D0; }
bool in_dynamic(uint32_t a) { return a >= 0x200 && a < 0x3E0; }
bool in_otp(uint32_t a) { return a >= 0x088 && a < 0x098; }

/* Revision 1 panels carry a programmed OTP area; revision 0 leaves it blank. */
const uint8_t kOtpRev1[16] = {0x52, 0x31, 0x00, 0x01, 0x20, 0x15, 0x07, 0x0B,
                              0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x5A, 0xA5};

}  // namespace

// Any revision other than 1 is treated as 0, whose OTP bytes stay zero.
Bu21150::Bu21150(const SignalSource *source, int panel_rev)
    : source_(source), rev_(panel_rev == 1 ? 1 : 0), frame_(kBu21150MaxPayload + 1, 0) {
  if (rev_ == 1) std::memcpy(otp_, kOtpRev1, sizeof otp_);
}

Bu21150::~Bu21150() { stop(); }

touch_spi_target Bu21150::spi_target() {
  touch_spi_target t;
  t.ctx = this;
  t.xfer = &Bu21150::xfer_thunk;
  return t;
}

int Bu21150::xfer_thunk(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
  return static_cast<Bu21150 *>(ctx)->xfer(tx, txLen, rx, rxLen);
}

void Bu21150::set_irq_hook(std::function<void()> hook) {
  std::lock_guard<std::mutex> lk(hook_mu_);
  hook_ = std::move(hook);
}

// Copies the hook under its own lock and calls the copy with that lock released, so a hook may
// replace itself. The caller must not hold mu_, or a hook that reads the chip would deadlock.
void Bu21150::raise(int n) {
  if (n <= 0) return;
  std::function<void()> h;
  {
    std::lock_guard<std::mutex> lk(hook_mu_);
    h = hook_;
  }
  if (!h) return;
  for (int i = 0; i < n; ++i) h();
}

void Bu21150::on_clock(void *ctx, uint64_t now_ns) {
  auto *self = static_cast<Bu21150 *>(ctx);
  int n;
  {
    std::lock_guard<std::mutex> lk(self->mu_);
    n = self->advance_locked(now_ns);
  }
  self->raise(n);
}

void Bu21150::attach_virtual_clock() {
  if (listener_ == 0) listener_ = host_clock_add_listener(&Bu21150::on_clock, this);
}

void Bu21150::start_real_time() {
  if (thread_.joinable()) return;
  {
    std::lock_guard<std::mutex> lk(mu_);
    thread_stop_ = false;
  }
  thread_ = std::thread([this] { thread_main(); });
}

// Must not be called from the interrupt hook on the engine's own thread, which would then join
// itself. The flag is set under mu_ so that thread_main cannot miss it between its test and its
// wait.
void Bu21150::stop() {
  if (listener_ != 0) {
    host_clock_remove_listener(listener_);
    listener_ = 0;
  }
  if (thread_.joinable()) {
    {
      std::lock_guard<std::mutex> lk(mu_);
      thread_stop_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
}

void Bu21150::thread_main() {
  std::unique_lock<std::mutex> lk(mu_);
  while (!thread_stop_) {
    uint64_t now = host_clock_now_ns();
    int n = advance_locked(now);
    if (n > 0) {
      lk.unlock();
      raise(n);
      lk.lock();
      // The lock was open while the hook ran, and the hook may have written registers or used up
      // time, so the state is evaluated afresh before sleeping.
      continue;
    }
    // With no scan to wait for, the thread looks again after 50 ms; a write that switches sensing
    // wakes it earlier. An unlatched first scan needs a wait to one nanosecond past its start,
    // since advance_locked latches it only then.
    uint64_t next = now + 50000000;
    if (sensing_ && !halted_) next = latched_valid_ ? scan_end_ns_ : scan_start_ns_ + 1;
    if (next <= now) next = now + 1;
    cv_.wait_for(lk, std::chrono::nanoseconds(next - now));
  }
}

void Bu21150::run_until(uint64_t now_ns) {
  int n;
  {
    std::lock_guard<std::mutex> lk(mu_);
    n = advance_locked(now_ns);
  }
  raise(n);
}

void Bu21150::set_faults(const Bu21150Faults &f) {
  std::lock_guard<std::mutex> lk(mu_);
  faults_ = f;
}

Bu21150Faults Bu21150::faults() const {
  std::lock_guard<std::mutex> lk(mu_);
  return faults_;
}

void Bu21150::fail_spi(int n) {
  std::lock_guard<std::mutex> lk(mu_);
  spi_fail_ = n;
}

Bu21150::Stats Bu21150::stats() const {
  std::lock_guard<std::mutex> lk(mu_);
  Stats s = stats_;
  s.sensing = sensing_;
  s.halted = halted_;
  // Judged by the registers as written, not by the latched copy, so it can change before the scan
  // engine acts on it.
  s.armed = (regs_.at(0x0CA) & 1) && (((regs_.at(0x200) >> 12) & 3) == 0 || ((regs_.at(0x200) >> 12) & 3) == 2);
  s.woke = woke_;
  return s;
}

std::vector<uint8_t> Bu21150::last_frame() const {
  std::lock_guard<std::mutex> lk(mu_);
  return std::vector<uint8_t>(frame_.begin(), frame_.begin() + frame_len_);
}

uint64_t Bu21150::last_frame_time_ns() const {
  std::lock_guard<std::mutex> lk(mu_);
  return frame_time_ns_;
}

uint16_t Bu21150::reg(uint32_t addr) const {
  std::lock_guard<std::mutex> lk(mu_);
  return regs_.at(addr);
}

/* Scans whose start lies before now are latched; scans whose end is at or before now are
 * finished. The first scan after sensing starts is latched only once time has moved on, so
 * writes made at that same instant still belong to it. Every later scan latches the table as
 * the one before it ends: a write that follows the report of a scan (the host reads the frame
 * first) takes effect with the scan after the one under way. */
int Bu21150::advance_locked(uint64_t now) {
  int irqs = 0;
  while (sensing_ && !halted_) {
    // Example with sensing started at 0 and a period of 8,333 us: a call at time 0 does nothing; a
    // call at 8,333 us latches the first scan, finishes it and latches the second, which is still
    // running.
    if (!latched_valid_) {
      if (scan_start_ns_ >= now) break;
      latch_locked();
    }
    if (scan_end_ns_ > now) break;
    // A hang during the scan discards it: no frame and no interrupt, and the loop stays out until
    // sensing is written to 0 and then to 1.
    if (source_ && source_->esd_hang(scan_start_ns_, scan_end_ns_)) {
      halted_ = true; /* until sensing is restarted */
      latched_valid_ = false;
      break;
    }
    irqs += finish_scan_locked();
    // The next scan starts where the last one ended, not at now. A late call therefore catches up
    // on all scans due, without drift.
    scan_start_ns_ = scan_end_ns_;
    latch_locked();
  }
  return irqs;
}

void Bu21150::latch_locked() {
  latched_ = regs_;
  latched_valid_ = true;
  scan_end_ns_ = scan_start_ns_ + bu21150_scan_period_ns(latched_);
}

void Bu21150::report_locked(bool idle_self_frame, bool wake, bool mark) {
  FrameHeader hdr;
  hdr.frame_no = frame_no_;
  hdr.wake = wake;
  hdr.mark = mark;
  // Built from the latched table, so a register write made during the scan cannot change the
  // layout of its frame. The buffer holds one frame, and the new one replaces the last.
  frame_len_ = bu21150_build_frame(latched_, rev_, idle_self_frame, sig_, hdr, &faults_, stats_.scans,
                                   frame_.data());
  if (faults_.all_zero_frames) std::fill(frame_.begin(), frame_.begin() + frame_len_, 0);
  if (!faults_.repeat_frame_no) ++frame_no_;
  frame_time_ns_ = scan_end_ns_;
  ++stats_.frames;
}

// Finishes the scan that was latched last and returns the interrupts it causes, 0 or 1. The silent
// fault suppresses the interrupt and its count, but the frame is still built.
int Bu21150::finish_scan_locked() {
  ++stats_.scans;
  const int index = (latched_.at(0x200) >> 12) & 3;
  const bool armed = (latched_.at(0x0CA) & 1) && (index == 0 || index == 2);
  const FrameLayout active = bu21150_layout(latched_, false);
  ScanRequest req;
  req.t_ns = scan_end_ns_;
  req.burst_khz = bu21150_burst_khz(latched_);

  if (armed && !woke_) {
    /* An idle self scan: compare with the latched baselines, report now and then. */
    const FrameLayout idle = bu21150_layout(latched_, true);
    req.self_rows = idle.idle_rows;
    if (source_) source_->sample(req, &sig_);
    /* 0x3CE must be clear for the comparison: a chip armed with it set never wakes. */
    if (index == 0 && latched_.at(0x022) != 0xFFFF && latched_.at(0x3CE) == 0) {
      const int thr = latched_.at(0x022);
      int j = 0;
      bool wake = false;
      for (int line : idle.lines) {
        if (line == kBu21150RefLine) continue;
        // Baselines are packed by position among the enabled lines, not by line number: the third
        // enabled line uses 0x02C, whichever line it is.
        int base = latched_.at(0x028 + 2 * static_cast<uint32_t>(j));
        int col = bu21150_column_of_line(rev_, line);
        long sum = 0;
        // Rows present in the sample. If there are fewer than the idle scan asks for, the last one
        // is counted again; a line without a panel column counts as idle_self.
        int rows = static_cast<int>(sig_.self.size()) / std::max(1, sig_.cols);
        for (int r = 0; r < idle.idle_rows; ++r)
          sum += (col >= 0 && col < sig_.cols && rows > 0)
                     ? sig_.self[static_cast<size_t>(std::min(r, rows - 1) * sig_.cols + col)]
                     : sig_.idle_self;
        // With 4 rows, a baseline of 1000 and a threshold of 80, a sum of 3900 falls short by 100
        // and wakes the chip; 3950 does not. A zero baseline takes the line out of the comparison.
        if (base > 0 && static_cast<long>(idle.idle_rows) * base - sum > thr) wake = true;
        if (++j >= 41) break;
      }
      if (wake) {
        woke_ = true;
        report_locked(true, true, true);
        if (faults_.silent) return 0;
        ++stats_.irqs;
        return 1;
      }
    }
    // With 4 in the register, three idle scans end silently and the fourth reports; 0 works like
    // 1.
    int every = std::max(1, static_cast<int>(latched_.at(0x3DA)));
    if (++idle_count_ < every) return 0;
    idle_count_ = 0;
  }
  req.mutual_rows = active.mutual;
  req.noise_rows = active.noise;
  req.self_rows = active.self;
  // Samples anew with the rows of the active layout, replacing the idle sample that an armed chip
  // took above.
  if (source_) source_->sample(req, &sig_);
  report_locked(false, armed && woke_, false);
  if (faults_.silent) return 0;
  ++stats_.irqs;
  return 1;
}

uint8_t Bu21150::read_byte_locked(uint32_t addr, uint64_t now) const {
  if (addr >= kBu21150FrameArea) {
    // The frame is stored in host order, so bus address 0x400 returns byte 1 and 0x401 byte 0.
    // Addresses past the frame read as zero.
    uint32_t host = (addr - kBu21150FrameArea) ^ 1u; /* words travel high byte first */
    return host < frame_len_ ? frame_[host] : 0;
  }
  uint32_t wa = addr & ~1u;
  uint16_t w = regs_.at(wa);
  if (in_otp(wa)) {
    uint32_t i = wa - 0x088;
    w = now >= otp_ready_ns_ ? static_cast<uint16_t>((otp_[i] << 8) | otp_[i + 1]) : 0;
  } else if (wa >= 0x028 && wa <= 0x07A) {
    // The corruption applies to the read path only; the stored baselines, and with them the
    // wake-up comparison, stay intact.
    int word = static_cast<int>((wa - 0x028) / 2);
    if (std::find(faults_.comm_corrupt_words.begin(), faults_.comm_corrupt_words.end(), word) !=
        faults_.comm_corrupt_words.end())
      w ^= 0x0100;
  }
  return static_cast<uint8_t>((addr & 1) ? w : (w >> 8));
}

void Bu21150::write_locked(uint32_t addr, const uint8_t *p, uint32_t n, uint64_t now) {
  // Sensing is compared before and after the whole burst, so only a real change of 0x086 bit 0
  // starts or stops the engine. Writing 1 again while sensing does not restart the scan.
  const bool was_sensing = (regs_.at(0x086) & 1) != 0;
  bool table = false, otp_trigger = false;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t a = addr + i;
    // Bytes for read-only or unmapped addresses are dropped one by one; the rest of the burst
    // still lands.
    if (!(in_general(a) || in_dynamic(a)) || in_otp(a)) continue;
    uint32_t wa = a & ~1u;
    uint16_t w = regs_.at(wa);
    w = (a & 1) ? static_cast<uint16_t>((w & 0xFF00) | p[i]) : static_cast<uint16_t>((w & 0x00FF) | (p[i] << 8));
    if (wa == 0x200 && faults_.stuck_table) w = static_cast<uint16_t>((w & ~0x0F00) | (regs_.at(0x200) & 0x0F00));
    regs_.set(wa, w);
    if (wa >= 0x200 || wa == 0x0CA || wa == 0x086) table = true;
    if (wa == 0x098 && (a & 1) && (w & 1)) otp_trigger = true;
  }
  if (otp_trigger) otp_ready_ns_ = now + 100000;
  if (table) {
    woke_ = false;
    idle_count_ = 0;
  }
  const bool sensing = (regs_.at(0x086) & 1) != 0;
  if (sensing && !was_sensing) {
    sensing_ = true;
    halted_ = false;
    latched_valid_ = false;
    scan_start_ns_ = now;
  } else if (!sensing && was_sensing) {
    sensing_ = false;
    halted_ = false;
    latched_valid_ = false;
  }
}

int Bu21150::xfer(const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
  if (!tx || txLen < 3) return 1;
  const uint32_t addr = (static_cast<uint32_t>(tx[1]) << 8) | tx[2];
  int rc = 0, irqs;
  {
    std::lock_guard<std::mutex> lk(mu_);
    const uint64_t now = host_clock_now_ns();
    // Brings the engine up to the present first, so the transfer sees the frames finished by now
    // and a write cannot affect scans that are already over.
    irqs = advance_locked(now);
    // Tested before the injected failures, so a transfer lost to a dead bus does not use up one of
    // those set by fail_spi.
    if (source_ && source_->bus_dead(now)) {
      rc = 1;
    } else if (spi_fail_ > 0) {
      --spi_fail_;
      rc = 1;
    } else if (tx[0] == 0x03) {
      // The lower bound must come first, because rxLen - 3 is unsigned and would wrap for a
      // shorter buffer.
      if (!rx || rxLen < 3 || rxLen - 3 > kBu21150MaxPayload) {
        rc = 1;
      } else {
        const uint32_t len = rxLen - 3;
        rx[0] = rx[1] = rx[2] = 0;
        if (addr == kBu21150FrameArea && len == 2) {
          uint16_t status = static_cast<uint16_t>((sensing_ ? 1 : 0) | (halted_ ? 2 : 0));
          rx[3] = static_cast<uint8_t>(status >> 8);
          rx[4] = static_cast<uint8_t>(status);
        } else {
          for (uint32_t i = 0; i < len; ++i) rx[3 + i] = read_byte_locked(addr + i, now);
        }
      }
    } else if (tx[0] == 0x02) {
      if (txLen - 3 > kBu21150MaxPayload) {
        rc = 1;
      } else {
        bool was = sensing_;
        write_locked(addr, tx + 3, txLen - 3, now);
        // Wakes the real-time thread, which could otherwise sleep on for up to 50 ms after sensing
        // starts.
        if (sensing_ != was) cv_.notify_all();
        if (rx && rxLen) std::memset(rx, 0, rxLen);
      }
    } else {
      rc = 1;
    }
  }
  // Raised even if this transfer failed, since the scans that caused the interrupts are finished
  // and would not be reported again.
  raise(irqs);
  return rc;
}

}  // namespace sim
