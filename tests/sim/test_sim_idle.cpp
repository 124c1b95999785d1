// Idle self scan, auto wake-up and the wake frames.
#include <gtest/gtest.h>

#include <memory>

#include "host_clock.h"
#include "ref_decoder.h"
#include "sim_bu21150.h"
#include "sim_test_util.h"

namespace {

using simtest::load_table;
using simtest::read_bytes;
using simtest::write_bytes;

// Takes the chip through the host's idle sequence and checks when it wakes. A self-scan table
// gives a frame of raw self counts, armed_table turns their averages into baselines, and loading
// that table arms the chip. From then on it reports once in four scans, until a column falls far
// enough below its baseline to pass the threshold. It then sends a short wake report followed by
// full frames, until the host loads another table.
constexpr uint64_t kP8 = 8333000;

ref::Regs self_table(int rev) {
  ref::Regs r = ref::default_regs(rev);
  r.put(0x200, static_cast<uint16_t>(2 << 8));  // index 0 (SELF), slot 2
  r.put(0x3CC, 0);
  r.put(0x3D2, 0);
  r.put(0x3D4, 4);
  return r;
}

/* The host's arming: baselines from the self frame, threshold, idle rows, report divider. */
ref::Regs armed_table(int rev, const std::vector<uint8_t> &self_frame, int idle_rows, uint16_t thr) {
  ref::Regs r = self_table(rev);
  const int cols = rev == 1 ? 41 : 40;
  for (int j = 0; j < cols; ++j) {
    long sum = 0;
    for (int u = 0; u < 4; ++u) {
      size_t off = 16 + 2 * static_cast<size_t>(u * cols + j);
      sum += self_frame[off] | (self_frame[off + 1] << 8);
    }
    r.put(0x028 + 2 * static_cast<unsigned>(j), static_cast<uint16_t>(rev == 1 && j == 3 ? 0 : sum / 4));
  }
  r.put(0x01E, 1);
  r.put(0x0CA, 1);
  r.put(0x022, thr);
  // Keeps bit 8 of the default word, sets bit 0 and clears the rest.
  r.put(0x202, static_cast<uint16_t>((r.get(0x202) & 0x100) | 1));
  r.put(0x200, static_cast<uint16_t>(3 << 8));
  r.put(0x3CC, 21);
  r.put(0x3D2, 2);
  r.put(0x3D4, 1);
  r.put(0x3D0, static_cast<uint16_t>(idle_rows));
  r.put(0x3DA, 4);
  return r;
}

class Idle : public ::testing::Test {
 protected:
  void SetUp() override { host_clock_set_virtual(1); }
  void TearDown() override { host_clock_set_virtual(0); }
};

TEST_F(Idle, WakesOnlyAboveTheThreshold) {
  // The threshold is 249 and the drop adds up over the idle rows: 4 * 80 = 320 wakes, 4 * 50 = 200
  // does not. The last two cases would pass the threshold, 300 and 4 * 400 = 1600, but a nonzero
  // 0x3CE keeps the chip asleep.
  struct Case {
    int rev, idle_rows, drop;
    bool wake;
    uint16_t reg3ce;  // the comparison needs 0x3CE clear
  } cases[] = {{1, 1, 200, false, 0}, {1, 1, 300, true, 0}, {0, 1, 240, false, 0}, {0, 1, 260, true, 0},
               {1, 4, 80, true, 0},   {1, 4, 50, false, 0}, {1, 1, 300, false, 1}, {0, 4, 400, false, 3}};
  for (const Case &c : cases) {
    simtest::FixedSource src;
    sim::Bu21150 chip(&src, c.rev);
    simtest::IrqCounter irq;
    irq.attach(chip);
    chip.attach_virtual_clock();
    load_table(chip, ref::default_regs(c.rev));
    host_clock_advance_ns(kP8 + kP8 / 2);
    /* self frame: 4 units of self counts, the slot of the self table */
    ref::Regs self = self_table(c.rev);
    load_table(chip, self);
    host_clock_advance_ns(kP8);  // old table
    host_clock_advance_ns(kP8);
    std::vector<uint8_t> f = read_bytes(chip, 0x400, 2032);
    ref::Header h = ref::header(f.data());
    ASSERT_EQ(h.slot, 2);
    EXPECT_EQ(h.index, 0);
    EXPECT_EQ(h.unit_cnt, 3);
    EXPECT_EQ(f[16] | (f[17] << 8), 20000);

    ref::Regs armed = armed_table(c.rev, f, c.idle_rows, 249);
    armed.put(0x3CE, c.reg3ce);
    load_table(chip, armed);
    host_clock_advance_ns(kP8 / 2);  // last scan of the self table
    int base = irq.n;
    // Eight scans at one report in four give two interrupts.
    host_clock_advance_ns(8 * kP8);
    EXPECT_EQ(irq.n, base + 2) << "one report per 4 idle scans";
    f = read_bytes(chip, 0x400, 2032);
    h = ref::header(f.data());
    EXPECT_EQ(h.slot, 3);
    EXPECT_EQ(h.unit_cnt, 23);
    EXPECT_EQ(h.wake, 0);
    EXPECT_TRUE(chip.stats().armed);

    /* a finger on panel column 10 lowers that column's idle counts */
    for (int r = 0; r < 4; ++r) src.sig.self[static_cast<size_t>(r * 40 + 10)] = static_cast<uint16_t>(20000 - c.drop);
    base = irq.n;
    host_clock_advance_ns(kP8);
    if (!c.wake) {
      // With the period above this makes eight scans again, so a chip that stays asleep sends just
      // its two ordinary reports.
      host_clock_advance_ns(7 * kP8);
      EXPECT_EQ(irq.n, base + 2) << c.rev << "/" << c.idle_rows << "/" << c.drop;
      EXPECT_EQ(ref::header(read_bytes(chip, 0x400, 2032).data()).wake, 0);
      continue;
    }
    // The wake report comes after one scan, without waiting for the fourth.
    ASSERT_EQ(irq.n, base + 1) << c.rev << "/" << c.idle_rows << "/" << c.drop;
    h = ref::header(read_bytes(chip, 0x400, 2032).data());
    EXPECT_EQ(h.wake, 1);
    EXPECT_EQ(h.mark, 1);
    // The wake report holds the idle rows alone, so one row gives 0 and four give 3. Later wake
    // frames are full, come once per scan and have mark clear.
    EXPECT_EQ(h.unit_cnt, c.idle_rows - 1);
    for (int k = 0; k < 3; ++k) {
      host_clock_advance_ns(kP8);
      EXPECT_EQ(irq.n, base + 2 + k);
      f = read_bytes(chip, 0x400, 2032);
      h = ref::header(f.data());
      EXPECT_EQ(h.wake, 1);
      EXPECT_EQ(h.mark, 0);
      EXPECT_EQ(h.unit_cnt, 23);
      // An armed table asks for 2 noise rows, not 3.
      EXPECT_EQ(ref::decode(armed_table(c.rev, f, c.idle_rows, 249), c.rev, f.data(), 21, 2).status, 0);
    }
    /* the host's next table ends the wake frames */
    host_clock_advance_ns(kP8 / 2);
    load_table(chip, ref::default_regs(c.rev));
    // Finishes the scan that runs on the old table, then one full scan on the new one.
    host_clock_advance_ns(kP8 - kP8 / 2 + kP8);
    h = ref::header(read_bytes(chip, 0x400, 2032).data());
    EXPECT_EQ(h.wake, 0);
    EXPECT_EQ(h.index, 1);
  }
}

TEST_F(Idle, AHoveringFingerOnThePanelStaysBelowTheThreshold) {
  for (double strength : {0.05, 1.0}) {
    host_clock_set_virtual(1);  // time 0 again: no finger while the baseline is taken
    sim::Scenario s;
    s.add_contact(sim::ContactKind::Finger, 8, strength).at(200, 1000, 540).lift(5000);
    sim::Panel panel(s);
    sim::Bu21150 chip(&panel, 1);
    chip.attach_virtual_clock();
    load_table(chip, self_table(1));
    // One period is enough here, because the first scan takes the table loaded at its start.
    host_clock_advance_ns(kP8);
    std::vector<uint8_t> f = read_bytes(chip, 0x400, 2032);
    ASSERT_EQ(ref::header(f.data()).unit_cnt, 3);
    load_table(chip, armed_table(1, f, 1, 249));  // the threshold the host's formula gives for 150
    // Ends at about 408 ms, some 200 ms after the finger arrives and long before it lifts.
    host_clock_advance_ns(400000000);
    EXPECT_EQ(chip.stats().woke, strength > 0.5) << strength;
  }
}

}  // namespace
