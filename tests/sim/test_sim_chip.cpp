// The simulated controller over its bus and on the virtual clock.
#include <gtest/gtest.h>

#include <memory>

#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"
#include "sim_scenario.h"
#include "sim_test_util.h"

namespace {

using simtest::load_table;
using simtest::read_bytes;
using simtest::read_word;
using simtest::write_bytes;
using simtest::write_word;

// Drives the simulated controller through bus transfers and register writes while a virtual clock
// takes the place of real time, and checks the frames and interrupts that follow. A typical test
// makes a chip, loads a table, which starts the scanning, and then moves the clock, since no frame
// arrives until it moves. A hook counts the interrupts, and the frame read at 0x400 is taken apart
// by the reference decoder. The order of table writes and clock steps decides which frame shows a
// new table.
constexpr uint64_t kP8 = 8333000, kP16 = 16666000;

// Holds one chip at a time. The chip keeps the address of source_ and a hook into irq_, so both
// are declared before chip_ and outlive it; TearDown drops the chip while the clock is still
// virtual.
class Chip : public ::testing::Test {
 protected:
  void SetUp() override { host_clock_set_virtual(1); }
  void TearDown() override {
    chip_.reset();
    host_clock_set_virtual(0);
  }
  sim::Bu21150 &make(int rev) {
    // The new chip is built before the old one is destroyed. irq_.n carries over, so a test that
    // makes several chips has to clear it before counting.
    chip_ = std::make_unique<sim::Bu21150>(&source_, rev);
    irq_.attach(*chip_);
    chip_->attach_virtual_clock();
    return *chip_;
  }
  std::vector<uint8_t> frame(uint32_t n = 2032) { return read_bytes(*chip_, 0x400, n); }
  simtest::FixedSource source_;
  simtest::IrqCounter irq_;
  std::unique_ptr<sim::Bu21150> chip_;
};

TEST_F(Chip, WireFormatIsHighByteFirst) {
  sim::Bu21150 &chip = make(1);
  // Opcode 0x02, then the address with its high byte first. The payload runs on through
  // consecutive words: 0x12 0x34 goes to 0x022, 0xAB 0xCD to 0x024.
  uint8_t tx[] = {0x02, 0x00, 0x22, 0x12, 0x34, 0xAB, 0xCD};
  ASSERT_EQ(chip.xfer(tx, sizeof tx, nullptr, 0), 0);
  EXPECT_EQ(chip.reg(0x022), 0x1234);
  EXPECT_EQ(chip.reg(0x024), 0xABCD);
  uint8_t hdr[] = {0x03, 0x00, 0x22};
  uint8_t rx[7] = {};
  ASSERT_EQ(chip.xfer(hdr, 3, rx, 7), 0);
  EXPECT_EQ(rx[3], 0x12);
  EXPECT_EQ(rx[4], 0x34);
  EXPECT_EQ(rx[5], 0xAB);
  EXPECT_EQ(rx[6], 0xCD);
}

TEST_F(Chip, RefusesMalformedAndOversizedTransfers) {
  sim::Bu21150 &chip = make(1);
  uint8_t hdr[] = {0x03, 0x04, 0x00};
  std::vector<uint8_t> rx(4096 + 1);
  // The limit is 4096 bytes with the 3-byte header included: 4093 data bytes pass, while 4094 make
  // 4097 and are refused, for reads and writes alike.
  EXPECT_EQ(chip.xfer(hdr, 3, rx.data(), 4093 + 3), 0);
  EXPECT_NE(chip.xfer(hdr, 3, rx.data(), 4094 + 3), 0);
  std::vector<uint8_t> big(3 + 4094, 0);
  big[0] = 0x02;
  EXPECT_NE(chip.xfer(big.data(), static_cast<uint32_t>(big.size()), nullptr, 0), 0);
  uint8_t bad[] = {0x05, 0x00, 0x00};
  EXPECT_NE(chip.xfer(bad, 3, rx.data(), 5), 0);
  EXPECT_NE(chip.xfer(hdr, 2, rx.data(), 5), 0);
  EXPECT_NE(chip.xfer(hdr, 3, nullptr, 5), 0);
  chip.fail_spi(2);
  EXPECT_NE(write_word(chip, 0x022, 1), 0);
  EXPECT_NE(write_word(chip, 0x022, 1), 0);
  EXPECT_EQ(write_word(chip, 0x022, 7), 0);
  EXPECT_EQ(read_word(chip, 0x022), 7);
}

TEST_F(Chip, OtpIsReadOnlyAndGivesTheRevision) {
  for (int rev : {0, 1}) {
    sim::Bu21150 &chip = make(rev);
    ref::Regs r = ref::default_regs(rev, true);
    // These eight words go out as part of the general block. The 150 read back below shows that
    // the rest of the block was accepted, so the write was not refused as a whole.
    for (unsigned a = 0x088; a < 0x098; a += 2) r.put(a, 0xA5A5);  // must not stick
    write_bytes(chip, 0x000, r.general());
    EXPECT_EQ(read_word(chip, 0x022), 150);
    /* before the trigger's 100 us the area reads blank */
    write_word(chip, 0x098, 1);
    // Virtual time has not moved since the trigger, so this read falls inside the 100 us and
    // expects zeros, not the pattern written above.
    std::vector<uint8_t> early = read_bytes(chip, 0x088, 16);
    host_clock_advance_ns(100000);
    std::vector<uint8_t> otp = read_bytes(chip, 0x088, 16);
    bool any = false;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(early[i], 0);
      any = any || otp[i] != 0;
    }
    EXPECT_EQ(any, rev == 1) << "rev " << rev;
    for (int i = 0; i < 16; i += 2) EXPECT_NE(otp[i] | (otp[i + 1] << 8), 0xA5A5);
  }
}

TEST_F(Chip, StatusWordAndZeroPaddedFrameArea) {
  sim::Bu21150 &chip = make(1);
  EXPECT_EQ(read_word(chip, 0x400), 0);
  load_table(chip, ref::default_regs(1));
  // Bit 0 at 0x400 follows sensing: it is set as soon as the table is loaded, before the first
  // frame exists.
  EXPECT_EQ(read_word(chip, 0x400) & 1, 1);
  host_clock_advance_ns(kP8);
  // Reads past the 2032-byte frame on purpose. unit_cnt is the number of units less one: 21 mutual
  // and 3 noise rows give 23.
  std::vector<uint8_t> f = frame(3000);
  for (size_t i = 2032; i < f.size(); ++i) ASSERT_EQ(f[i], 0) << i;
  EXPECT_EQ(ref::header(f.data()).unit_cnt, 23);
}

TEST_F(Chip, FramesArriveAtTheScanIntervalWithTheirHeader) {
  for (int rev : {0, 1}) {
    sim::Bu21150 &chip = make(rev);
    irq_.n = 0;
    load_table(chip, ref::default_regs(rev));
    // Stops 1 ns short of the first frame. The first pass of the loop adds that 1 ns and later
    // passes a full period, so the checks fall exactly on a frame.
    host_clock_advance_ns(kP8 - 1);
    EXPECT_EQ(irq_.n, 0);
    int last_no = -1;
    for (int k = 1; k <= 5; ++k) {
      host_clock_advance_ns(k == 1 ? 1 : kP8);
      EXPECT_EQ(irq_.n, k);
      std::vector<uint8_t> f = frame(rev == 1 ? 2032 : 1984);
      ref::Header h = ref::header(f.data());
      EXPECT_EQ(h.slot, 1);
      EXPECT_EQ(h.index, 1);
      EXPECT_EQ(h.unit_cnt, 23);
      EXPECT_EQ(h.overflow | h.table_check | h.int_run_enb | h.wake | h.mark, 0);
      EXPECT_EQ(h.width_raw, 25944);
      if (last_no >= 0) {
        // The number is one byte wide, so 255 is followed by 0.
        EXPECT_EQ(h.frame_no, (last_no + 1) & 0xFF);
      }
      last_no = h.frame_no;
      EXPECT_EQ(ref::decode(ref::default_regs(rev), rev, f.data(), 21, 3).status, 0);
    }
    /* a 16,666 us table: one frame per 16,666 us */
    ref::Regs slow = ref::slow_regs(rev);
    slow.put(0x200, static_cast<uint16_t>((slow.get(0x200) & ~0x0F00) | (2 << 8)));
    // The write has to fall inside a running scan, so that the next scan takes the new table. The
    // two parts add up to exactly one period, which the 1 ns checks below depend on.
    host_clock_advance_ns(kP8 / 2);
    write_bytes(chip, 0x200, slow.dynamic());
    host_clock_advance_ns(kP8 - kP8 / 2);  // the scan in progress ends with the old table
    int before = irq_.n;
    host_clock_advance_ns(kP16 - 1);
    EXPECT_EQ(irq_.n, before);
    host_clock_advance_ns(1);
    EXPECT_EQ(irq_.n, before + 1);
    EXPECT_EQ(ref::header(frame().data()).slot, 2);
    EXPECT_EQ(ref::header(frame().data()).width_raw, 52116);
    host_clock_advance_ns(3 * kP16);
    EXPECT_EQ(irq_.n, before + 4);
  }
}

TEST_F(Chip, ATableWrittenDuringAScanShowsOneFrameLater) {
  sim::Bu21150 &chip = make(1);
  load_table(chip, ref::default_regs(1));
  host_clock_advance_ns(kP8 + kP8 / 2);  // one frame, then half way into the next scan
  ref::Regs next = ref::default_regs(1);
  next.put(0x200, static_cast<uint16_t>((1 << 12) | (5 << 8)));
  // Written at 1.5 periods: the frame at 2 periods still carries slot 1, and the one at 3 carries
  // slot 5.
  write_bytes(chip, 0x200, next.dynamic());
  host_clock_advance_ns(kP8 / 2);
  EXPECT_EQ(ref::header(frame().data()).slot, 1);
  host_clock_advance_ns(kP8);
  EXPECT_EQ(ref::header(frame().data()).slot, 5);
}

/* The host reads a report before it writes: the next scan has begun by then, so a table
 * written the instant a frame is reported shows in the frame after the next. Only the first
 * scan after sensing starts takes what is written at its very start. */
TEST_F(Chip, ATableWrittenAsAFrameIsReportedShowsTwoFramesLater) {
  sim::Bu21150 &chip = make(1);
  load_table(chip, ref::default_regs(1));
  host_clock_advance_ns(kP8);
  ASSERT_EQ(irq_.n, 1);
  ref::Regs next = ref::default_regs(1);
  next.put(0x200, static_cast<uint16_t>((1 << 12) | (5 << 8)));
  // Written at exactly 1 period, when the scan that ends at 2 has already taken its table, so slot
  // 5 appears at 3.
  write_bytes(chip, 0x200, next.dynamic());
  host_clock_advance_ns(kP8);
  EXPECT_EQ(ref::header(frame().data()).slot, 1);
  host_clock_advance_ns(kP8);
  EXPECT_EQ(ref::header(frame().data()).slot, 5);
}

TEST_F(Chip, SensingStopsAndRestarts) {
  sim::Bu21150 &chip = make(1);
  load_table(chip, ref::default_regs(1));
  host_clock_advance_ns(2 * kP8);
  EXPECT_EQ(irq_.n, 2);
  // Stopping a third of the way into a scan drops that scan: its frame is not delivered later.
  host_clock_advance_ns(kP8 / 3);
  write_word(chip, 0x086, 0);
  host_clock_advance_ns(10 * kP8);
  EXPECT_EQ(irq_.n, 2);
  EXPECT_EQ(read_word(chip, 0x400) & 1, 0);
  write_word(chip, 0x086, 1);
  host_clock_advance_ns(kP8);
  EXPECT_EQ(irq_.n, 3);
}

TEST_F(Chip, SelfAndSurveyLayouts) {
  // A size is 16 header bytes plus units * words * 2. Mutual and noise units have 41 words on
  // revision 0 and 42 on revision 1, self units 40 and 41. The survey case sets 3 self rows as
  // well, yet they add nothing: 16 + 15 * 41 * 2 = 1246.
  struct L {
    uint16_t mutual, noise, self;
    int unit;
    uint32_t bytes0, bytes1;
  } cases[] = {
      {0, 0, 4, 3, 16 + 4 * 40 * 2, 16 + 4 * 41 * 2},  // self frame entering idle
      {0, 15, 3, 14, 1246, 1276},                      // frequency survey
      {21, 3, 0, 23, 1984, 2032},                      // mutual
      {21, 2, 1, 23, 16 + 23 * 41 * 2 + 40 * 2, 16 + 23 * 42 * 2 + 41 * 2},  // armed-idle report
  };
  for (const L &c : cases) {
    for (int rev : {0, 1}) {
      ref::Regs r = ref::default_regs(rev);
      r.put(0x3CC, c.mutual);
      r.put(0x3D2, c.noise);
      r.put(0x3D4, c.self);
      sim::FrameLayout l = sim::bu21150_layout(simtest::to_image(r), false);
      EXPECT_EQ(l.unit_cnt, c.unit) << c.mutual << "/" << c.noise << "/" << c.self;
      EXPECT_EQ(l.bytes, rev == 1 ? c.bytes1 : c.bytes0) << c.mutual << "/" << c.noise << "/" << c.self;
    }
  }
}

/* Each fault knob, and how a frame shows it. */
TEST_F(Chip, FaultKnobsShowInTheFrames) {
  // seen gets the last frame and the number of interrupts. Both members are plain function
  // pointers, so the lambdas that fill them cannot capture anything.
  struct Knob {
    const char *name;
    void (*set)(sim::Bu21150Faults *);
    bool (*seen)(const std::vector<uint8_t> &f, int irqs);
  };
  const Knob knobs[] = {
      {"silent", [](sim::Bu21150Faults *f) { f->silent = true; },
       [](const std::vector<uint8_t> &, int irqs) { return irqs == 0; }},
      {"overflow", [](sim::Bu21150Faults *f) { f->overflow_bit = true; },
       [](const std::vector<uint8_t> &f, int) { return ref::header(f.data()).overflow == 1; }},
      {"table_check", [](sim::Bu21150Faults *f) { f->table_check_bit = true; },
       [](const std::vector<uint8_t> &f, int) { return ref::header(f.data()).table_check == 1; }},
      {"sel_rx", [](sim::Bu21150Faults *f) { f->sel_rx[2] = 5; },
       [](const std::vector<uint8_t> &f, int) {
         ref::Header h = ref::header(f.data());
         return h.sel_rx[2] == 5 && h.sel_rx[1] == 0 && h.sel_rx[3] == 0;
       }},
      {"sel_rx_num", [](sim::Bu21150Faults *f) { f->sel_rx_num = 3; },
       [](const std::vector<uint8_t> &f, int) { return ref::header(f.data()).sel_rx_num == 3; }},
      {"all_zero", [](sim::Bu21150Faults *f) { f->all_zero_frames = true; },
       [](const std::vector<uint8_t> &f, int irqs) {
         // Zero bytes are not enough: the three interrupts have to be there too, so that frames
         // which never arrived do not pass.
         for (uint8_t b : f)
           if (b) return false;
         return irqs == 3;
       }},
      {"threshold_width", [](sim::Bu21150Faults *f) { f->threshold_width = 40000; },
       [](const std::vector<uint8_t> &f, int) { return ref::header(f.data()).width_raw == 40000; }},
      {"low_drive", [](sim::Bu21150Faults *f) { f->low_drive_row = 4; },
       [](const std::vector<uint8_t> &f, int) {
         return ref::decode(ref::default_regs(1), 1, f.data(), 21, 3).status == 8;
       }},
      {"saturated", [](sim::Bu21150Faults *f) { f->saturated.push_back({3, 7, 65535}); },
       [](const std::vector<uint8_t> &f, int) {
         /* panel column 7 of row 3 is chip line 11 on revision 1 */
         int line = sim::bu21150_line_of_column(1, 7);
         return f[16 + 2 * (3 * 42 + line)] == 0xFF && f[17 + 2 * (3 * 42 + line)] == 0xFF;
       }},
  };
  for (const Knob &k : knobs) {
    sim::Bu21150 &chip = make(1);
    sim::Bu21150Faults f;
    k.set(&f);
    chip.set_faults(f);
    load_table(chip, ref::default_regs(1));
    host_clock_advance_ns(3 * kP8);
    EXPECT_TRUE(k.seen(frame(), irq_.n)) << k.name;
    irq_.n = 0;
  }
}

TEST_F(Chip, RepeatedNumbersStuckTableAndNoisyNodes) {
  sim::Bu21150 &chip = make(1);
  sim::Bu21150Faults f;
  f.repeat_frame_no = true;
  f.stuck_table = true;
  f.noisy.push_back({6, 12, 150, 0, 0});
  chip.set_faults(f);
  load_table(chip, ref::default_regs(1));  // slot 1 is ignored: the chip keeps slot 0
  int values[4], numbers[4];
  for (int k = 0; k < 4; ++k) {
    host_clock_advance_ns(kP8);
    std::vector<uint8_t> fr = frame();
    ref::Header h = ref::header(fr.data());
    EXPECT_EQ(h.slot, 0);
    numbers[k] = h.frame_no;
    values[k] = ref::decode(ref::default_regs(1), 1, fr.data(), 21, 3).image[6 * 40 + 12];
  }
  EXPECT_EQ(numbers[0], numbers[3]);
  // The node swings between +150 and -150 from frame to frame, so neighbouring frames differ by
  // 300 and frames two apart agree.
  EXPECT_EQ(std::abs(values[0] - values[1]), 300);
  EXPECT_EQ(values[0], values[2]);
}

TEST_F(Chip, CorruptedCommunicationWords) {
  sim::Bu21150 &chip = make(1);
  sim::Bu21150Faults f;
  // Indices count words from 0x028. 0 and 41 are the first and last of the 42 words written, so a
  // range that is off by one shows.
  f.comm_corrupt_words = {0, 17, 41};
  chip.set_faults(f);
  std::vector<uint8_t> pattern;
  for (int i = 0; i < 42; ++i) {
    pattern.push_back(static_cast<uint8_t>(i));
    pattern.push_back(0);
  }
  write_bytes(chip, 0x028, pattern);
  std::vector<uint8_t> back = read_bytes(chip, 0x028, 84);
  int wrong = 0;
  for (int i = 0; i < 42; ++i) wrong += (back[2 * i] | (back[2 * i + 1] << 8)) != i;
  EXPECT_EQ(wrong, 3);
  EXPECT_NE(back[2 * 17] | (back[2 * 17 + 1] << 8), 17);
}

/* A panel playing a scenario and the chip scanning the default table on it. */
struct ScanningScenario {
  // The panel is declared before the chip because the chip is built with its address. Scanning
  // starts in the constructor, at the current virtual time.
  sim::Panel panel;
  sim::Bu21150 chip;
  simtest::IrqCounter irq;
  explicit ScanningScenario(const sim::Scenario &s) : panel(s), chip(&panel, 1) {
    irq.attach(chip);
    chip.attach_virtual_clock();
    load_table(chip, ref::default_regs(1));
  }
};

TEST_F(Chip, DischargeHaltsTheChipUntilSensingRestarts) {
  sim::Scenario s;
  ASSERT_TRUE(sim::builtin_scenario("esd", &s));  // discharge at 400 ms
  ScanningScenario on(s);
  sim::Bu21150 &chip = on.chip;
  simtest::IrqCounter &irq = on.irq;
  host_clock_advance_ns(300000000);
  int before = irq.n;
  EXPECT_GT(before, 30);
  host_clock_advance_ns(300000000);
  // 36 frames fit into the first 300 ms. The 48th ends at 399.984 ms, just before the discharge,
  // so at most 12 more can arrive.
  EXPECT_LT(irq.n, before + 13);
  EXPECT_TRUE(chip.stats().halted);
  int halted_at = irq.n;
  host_clock_advance_ns(100000000);
  EXPECT_EQ(irq.n, halted_at);
  // The restart is sensing off, a pause, then the full table, whose general block covers 0x086 and
  // so turns sensing on again.
  write_word(chip, 0x086, 0);
  host_clock_advance_ns(33333000);
  load_table(chip, ref::default_regs(1));
  host_clock_advance_ns(5 * kP8);
  EXPECT_EQ(irq.n, halted_at + 5);
}

/* A discharge that leaves the chip deaf: every transfer fails for its time, then sensing can be
 * restarted as after any halt. */
TEST_F(Chip, ADeafChipAnswersNoTransferUntilItsTimeIsOver) {
  sim::Scenario s;
  // Discharge at 100 ms, deaf for 300 ms: transfers fail until 400 ms and work from that instant
  // on.
  s.esds.push_back(sim::EsdEvent{100, 2, true, 300});
  ScanningScenario on(s);
  sim::Bu21150 &chip = on.chip;
  simtest::IrqCounter &irq = on.irq;
  host_clock_advance_ns(150000000);
  EXPECT_TRUE(chip.stats().halted);
  int rc = 0;
  read_bytes(chip, 0x400, 2, &rc);
  EXPECT_NE(rc, 0);
  EXPECT_NE(write_word(chip, 0x086, 0), 0);
  host_clock_advance_ns(249000000);  // 399 ms
  EXPECT_NE(write_word(chip, 0x086, 0), 0);
  host_clock_advance_ns(1000000);
  EXPECT_EQ(write_word(chip, 0x086, 0), 0);
  load_table(chip, ref::default_regs(1));
  const int at = irq.n;
  host_clock_advance_ns(5 * kP8);
  EXPECT_EQ(irq.n, at + 5);
}

TEST_F(Chip, ASeededScenarioGivesTheSameFramesTwice) {
  auto run = [](uint64_t seed) {
    sim::Scenario s;
    sim::builtin_scenario("pinch", &s);
    s.seed = seed;
    s.panel.white_noise = 4;
    // The noise gives the seed something to vary. 362 kHz is the burst frequency of the default
    // table.
    s.noise.push_back(sim::FreqNoise{0, -1, 50, 20, {362}});
    // Sets the time back to 0, so that each run plays the scenario from its start and not from
    // where the last run ended.
    host_clock_set_virtual(1);
    sim::Panel panel(s);
    sim::Bu21150 chip(&panel, 1);
    chip.attach_virtual_clock();
    load_table(chip, ref::default_regs(1));
    std::vector<uint8_t> all;
    for (int k = 0; k < 40; ++k) {
      host_clock_advance_ns(kP8);
      std::vector<uint8_t> f = read_bytes(chip, 0x400, 2032);
      all.insert(all.end(), f.begin(), f.end());
    }
    return all;
  };
  std::vector<uint8_t> a = run(77), b = run(77), c = run(78);
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
}

}  // namespace
