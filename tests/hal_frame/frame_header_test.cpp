// Header checks of a raw frame, alone and inside the frame fetch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afe_hal_dev_frame.h"
#include "hal_frame_fixture.h"
#include "pym.h"

namespace {

struct Header {
  // The defaults describe a frame that passes every check, so a case sets just the fields it is
  // about.
  int slot = 1, smi = 1, overflow = 0, run = 0, table_check = 0, wake = 0, unit = 23;
  int sel_rx[6] = {0, 0, 0, 0, 0, 0};
  int sel_rx_num = 0;
};

// Packs the six 6-bit SEL_RX fields from bit 0 of byte 10 upwards, SEL_RX_NUM in byte 14
// bits 4-6.
std::vector<uint8_t> Raw(const Header &h) {
  std::vector<uint8_t> b(2032, 0);
  // Slot, scan mode index and overflow share byte 0, so the defaults give 0x11. The logged
  // scan_mode_index is the unshifted field: index 3 shows as 48.
  b[0] = static_cast<uint8_t>(h.slot | (h.smi << 4) | (h.overflow << 6));
  b[1] = static_cast<uint8_t>(h.run);
  b[2] = static_cast<uint8_t>(h.table_check << 1);
  b[4] = 7;
  b[6] = static_cast<uint8_t>(h.wake);
  b[8] = static_cast<uint8_t>(h.unit);
  uint64_t bits = 0;
  // Fields straddle bytes, so they are gathered in one 64-bit value first. Field 1 set to 1
  // becomes 0x40 in byte 10; field 5 set to 63 becomes 0xC0 in byte 13 and 0x0F in byte 14.
  for (int i = 0; i < 6; ++i) bits |= static_cast<uint64_t>(h.sel_rx[i] & 63) << (6 * i);
  for (int i = 0; i < 5; ++i) b[10 + i] = static_cast<uint8_t>(bits >> (8 * i));
  // The low nibble holds the top four bits of field 5 and has to survive when the count is put
  // above it.
  b[14] = static_cast<uint8_t>((b[14] & 0x0F) | ((h.sel_rx_num & 7) << 4));
  return b;
}

struct Case {
  const char *name;
  Header h;
  uint32_t status;
  const char *log;  // exact text, or null
};

// Takes a plain function pointer, so the lambdas in the table cannot capture anything.
Header With(void (*f)(Header *)) {
  Header h;
  f(&h);
  return h;
}

// Cases with two faults pin the order: the int_run_enb check comes before overflow, and overflow
// before the table check. Status 7 marks a run bit that does not fit the scan mode index, 6 the
// other faults. Index 2 needs the run bit, unless the wake bit is set and the unit count is that
// of a mutual frame: 23 passes, 3 does not.
TEST(FrameHeader, ChecksInOrderFirstFailureDecides) {
  const Case cases[] = {
      {"clean mutual", Header{}, 0, nullptr},
      {"overflow", With([](Header *h) { h->overflow = 1; }), 6, "[ZizozURO] header error (OVERFLOW)"},
      {"table check", With([](Header *h) { h->table_check = 1; }), 6, "[ZizozURO] header error (TABLE_CHECK)"},
      {"overflow before table check", With([](Header *h) { h->overflow = h->table_check = 1; }), 6,
       "[ZizozURO] header error (OVERFLOW)"},
      {"sel_rx 2", With([](Header *h) { h->sel_rx[2] = 5; }), 6, "[ZizozURO] header error (SEL_RX[2])"},
      {"sel_rx 5 only", With([](Header *h) { h->sel_rx[5] = 63; }), 6, "[ZizozURO] header error (SEL_RX[5])"},
      {"lowest sel_rx named", With([](Header *h) { h->sel_rx[1] = 1, h->sel_rx[4] = 1; }), 6,
       "[ZizozURO] header error (SEL_RX[1])"},
      {"sel_rx_num", With([](Header *h) { h->sel_rx_num = 1; }), 6, "[ZizozURO] header error (SEL_RX_NUM)"},
      {"index 1 unit 3", With([](Header *h) { h->unit = 3; }), 6,
       "[ZizozURO] header error (UNIT_CNT) scan_mode_index = 16, unit_cnt = 3"},
      {"index 3 unit 0", With([](Header *h) { h->smi = 3, h->unit = 0; }), 6,
       "[ZizozURO] header error (UNIT_CNT) scan_mode_index = 48, unit_cnt = 0"},
      {"index 0 unit 24", With([](Header *h) { h->smi = 0, h->unit = 24; }), 6,
       "[ZizozURO] header error (UNIT_CNT) scan_mode_index = 0, unit_cnt = 24"},
      {"index 0 unit 3", With([](Header *h) { h->smi = 0, h->unit = 3; }), 0, nullptr},
      {"index 1 int_run_enb", With([](Header *h) { h->run = 1; }), 7,
       "[ZizozURO] header error (TP_SET_INDEX & INT_RUN_ENB) tp_set_index=11, int_run_enb=1"},
      {"int_run_enb before overflow", With([](Header *h) { h->run = 1, h->overflow = 1; }), 7, nullptr},
      {"index 2 without int_run_enb", With([](Header *h) { h->smi = 2, h->unit = 0; }), 7,
       "[ZizozURO] header error (TP_SET_INDEX & INT_RUN_ENB) tp_set_index=21, int_run_enb=0"},
      {"index 2 with int_run_enb", With([](Header *h) { h->smi = 2, h->run = 1, h->unit = 0; }), 0, nullptr},
      {"index 2 waking self data", With([](Header *h) { h->smi = 2, h->wake = 1, h->unit = 3; }), 7,
       "[ZizozURO] header error (TP_SET_INDEX & INT_RUN_ENB) tp_set_index=21, int_run_enb=0, unit_cnt = 3"},
      {"index 2 waking mutual", With([](Header *h) { h->smi = 2, h->wake = 1, h->unit = 23; }), 0, nullptr},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Capture restarts for each case so that the counts below cover this one header. An accepted
    // header has to log nothing at all.
    pym_host_capture_start();
    std::vector<uint8_t> b = Raw(c.h);
    EXPECT_EQ(afe_hal_dev_check_frame_header(b.data()), c.status);
    if (c.log) {
      EXPECT_EQ(pym_host_capture_count_exact(c.log), 1u);
    }
    if (c.status == 0) {
      EXPECT_EQ(pym_host_capture_count(), 0u);
    }
    pym_host_capture_stop();
  }
}

// Sets one field at a time and reads back all six, so a wrong shift or mask shows up as a lost
// value or as bits leaking into a neighbour.
TEST(FrameHeader, SelRxFieldsArePackedSixBitsEach) {
  for (int i = 0; i < 6; ++i) {
    Header h;
    h.sel_rx[i] = 0x2A;
    std::vector<uint8_t> b = Raw(h);
    for (int j = 0; j < 6; ++j) EXPECT_EQ(afe_hal_dev_hdr_sel_rx(b.data(), static_cast<uint32_t>(j)), j == i ? 0x2A : 0);
  }
}

class HeaderFetchTest : public HalFrameTest {};

// A header error ends the fetch with 6; a frame refused for its int_run_enb is only dropped.
TEST_F(HeaderFetchTest, HeaderErrorsEndTheFetchOrDropTheFrame) {
  OpenInit();
  FrameRecord rec;
  std::vector<uint8_t> bad = MutualFrame(1, 1);
  // The same overflow bit that Raw sets, here in an otherwise good frame.
  bad[0] |= 0x40;
  Push(bad);
  EXPECT_EQ(Get(&rec), 6u);
  EXPECT_EQ(Logged("[ZizozURO] header error (OVERFLOW)"), 1u);

  std::vector<uint8_t> run = MutualFrame(2, 1);
  // With scan mode index 1 this run bit makes the header check return 7, which the fetch does not
  // pass on: it reads the next frame instead. Frame 3 has to be queued as well, since an empty
  // script would end the fetch with 3.
  run[1] |= 1;
  Push(run);
  Push(MutualFrame(3, 1));
  EXPECT_EQ(Get(&rec), 0u);
  EXPECT_EQ(rec.f.frameNo, 3);
  EXPECT_EQ(Logged("[ZizozURO] unexpected SELF data detected"), 1u);
  // Both frames were taken by the one Get call, the refused one and the delivered one.
  EXPECT_TRUE(fake::drv.script.empty());
}

}  // namespace
