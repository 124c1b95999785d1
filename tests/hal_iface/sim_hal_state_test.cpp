// The HAL's state machine on the simulated chip: every operation in every state, and the
// lifecycle sequences the controller drives, each of which must leave frames flowing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"
#include "sim_hal_fixture.h"

namespace simhal {
namespace {

// The columns: the four states, OPENED reached twice (after open, before the chip was ever
// initialised; and after an exit, the production test's OPENED).
const char *const kStateName[] = {"CLOSED", "OPENED", "NORMAL", "STANDBY", "OPENED after exit"};
// Columns 1 and 4 have the same state value; the matrix test tells them apart by index, as only
// column 4 has had an init before.
const int kColumns = 5;
const uint8_t kColumnState[kColumns] = {CLOSED, OPENED, NORMAL, STANDBY, OPENED};
// Cells with this status are the ones whose refusal text is looked up in the log; the statuses 1
// and 3 are compared as numbers alone.
const uint32_t R = 4;   // refused by the state
const uint8_t S = 0xFF;  // state unchanged

// In the open row, {0, OPENED} under CLOSED means the call succeeds and moves the HAL to OPENED;
// {R, S} under NORMAL means it is refused and the HAL stays in NORMAL.
struct Cell {
  uint32_t status;
  uint8_t after;  // S: as before
};

// One operation with its expected outcome per column, in the order of kStateName. run receives the
// fixture because get_frame has to fetch while scans advance; the other operations ignore it.
struct Row {
  const char *name;
  std::function<uint32_t(SimHalTest *)> run;
  Cell cell[kColumns];
  // A printf format, given the state as its argument; a text without %d simply leaves the argument
  // unread. With nullptr no log line is checked.
  const char *refusal;   // logged with status 4; for resume the state follows
};

// Targets for the output pointers. They sit at namespace scope so that the table's lambdas can
// name them without a capture and they outlive each call.
uint32_t g_u32;
uint16_t g_u16;
char g_console[64];
uint32_t g_used;
afe_hal_info g_info_out;
afe_hal_hw_cap g_cap_out;
afe_hal_op_pt g_pts_out[AFE_HAL_NUM_OP_PTS];

using Test = SimHalTest;

// Fetch is protected in the fixture, and the table's lambdas are not members, so they go through
// this public wrapper. The frame lives only for the call: its contents are dropped and the status
// is kept.
class SimHalStateTest : public SimHalTest {
 public:
  uint32_t FetchOne() {
    Frame fr;
    return Fetch(&fr.f);
  }
};

// Builds the table once. The null rows pin the order of the checks: get_param(null) gives 1 even
// in CLOSED, so the pointer is tested before the state, while get_info(null) gives 4 in CLOSED and
// 1 elsewhere, so the state comes first. reset and inspect are the calls that tell the two OPENED
// columns apart: 3 before the first init, 0 after an exit.
const std::vector<Row> &Rows() {
  // Static, so the lambda can use it without capturing it and it stays valid after Rows returns.
  static uint16_t request[7] = {0, 1, 1, 0, 1, 0, 0};
  static const std::vector<Row> rows = {
      {"open", [](Test *) { return afe_hal_open(); }, {{0, OPENED}, {R, S}, {R, S}, {R, S}, {R, S}},
       "[ZizozURO] afe_hal_open() failed"},
      {"close", [](Test *) { return afe_hal_close(); }, {{R, S}, {0, CLOSED}, {0, CLOSED}, {R, S}, {0, CLOSED}},
       "[ZizozURO] afe_hal_close() failed"},
      {"init", [](Test *) { return afe_hal_init(); }, {{R, S}, {0, NORMAL}, {R, S}, {R, S}, {0, NORMAL}}, "[ZizozURO] afe_hal_init"},
      {"exit", [](Test *) { return afe_hal_exit(); }, {{R, S}, {R, S}, {0, OPENED}, {0, OPENED}, {R, S}},
       "[ZizozURO] afe_hal_exit() failed"},
      {"reset", [](Test *) { return afe_hal_reset(); }, {{R, S}, {3, S}, {0, OPENED}, {0, OPENED}, {0, OPENED}},
       "[ZizozURO] afe_hal_reset() state error"},
      {"suspend", [](Test *) { return afe_hal_suspend(); }, {{R, S}, {R, S}, {0, STANDBY}, {R, S}, {R, S}},
       "[ZizozURO] afe_hal_suspend() failed"},
      {"resume", [](Test *) { return afe_hal_resume(); }, {{R, S}, {R, S}, {R, S}, {0, NORMAL}, {R, S}},
       "[ZizozURO] afe_hal_resume() failed: State = %d"},
      {"set_param", [](Test *) { return afe_hal_set_param(SCAN_INTERVAL, 8333); },
       {{R, S}, {0, S}, {0, S}, {0, S}, {0, S}}, "[ZizozURO] afe_hal_set_param() failed"},
      {"check_param", [](Test *) { return afe_hal_check_param(SCAN_INTERVAL, 8333); },
       {{R, S}, {0, S}, {0, S}, {0, S}, {0, S}}, "[ZizozURO] afe_hal_check_param() failed"},
      {"get_param", [](Test *) { return afe_hal_get_param(SCAN_INTERVAL, &g_u32); },
       {{R, S}, {0, S}, {0, S}, {0, S}, {0, S}}, "[ZizozURO] afe_hal_get_param() failed"},
      {"get_param(null)", [](Test *) { return afe_hal_get_param(SCAN_INTERVAL, nullptr); },
       {{1, S}, {1, S}, {1, S}, {1, S}, {1, S}}, nullptr},
      {"update_params", [](Test *) { return afe_hal_update_params(); }, {{R, S}, {R, S}, {0, S}, {R, S}, {R, S}},
       "[ZizozURO] afe_hal_update_params() failed"},
      {"start_freq_shift", [](Test *) { return afe_hal_start_freq_shift(request); },
       {{R, S}, {R, S}, {0, S}, {R, S}, {R, S}}, "[ZizozURO] state error"},
      {"start_freq_shift(null)", [](Test *) { return afe_hal_start_freq_shift(nullptr); },
       {{1, S}, {1, S}, {1, S}, {1, S}, {1, S}}, nullptr},
      {"get_frame", [](Test *t) { return static_cast<SimHalStateTest *>(t)->FetchOne(); },
       {{R, S}, {R, S}, {0, S}, {R, S}, {R, S}}, "[ZizozURO] AFE is in state %d (not NORMAL state)"},
      {"get_frame(null)", [](Test *) { return afe_hal_get_frame(nullptr); }, {{R, S}, {R, S}, {1, S}, {R, S}, {R, S}},
       "[ZizozURO] AFE is in state %d (not NORMAL state)"},
      {"inspect", [](Test *) { return afe_hal_inspect(&g_u32); }, {{R, S}, {3, S}, {R, S}, {R, S}, {0, S}},
       "[ZizozURO] afe_hal_inspect() failed"},
      {"inspect(null)", [](Test *) { return afe_hal_inspect(nullptr); }, {{R, S}, {1, S}, {R, S}, {R, S}, {1, S}},
       "[ZizozURO] afe_hal_inspect() failed"},
      {"test", [](Test *) { return afe_hal_test(0, 1, 0, 0, g_console, sizeof g_console, &g_used); },
       {{R, S}, {R, S}, {0, S}, {R, S}, {R, S}}, "[ZizozURO] afe_hal_test() failed"},
      {"get_info", [](Test *) { return afe_hal_get_info(&g_info_out); }, {{R, S}, {0, S}, {0, S}, {0, S}, {0, S}},
       "[ZizozURO] afe_hal_get_info() failed"},
      {"get_info(null)", [](Test *) { return afe_hal_get_info(nullptr); }, {{R, S}, {1, S}, {1, S}, {1, S}, {1, S}},
       "[ZizozURO] afe_hal_get_info() failed"},
      {"get_hw_cap", [](Test *) { return afe_hal_get_hw_cap(&g_cap_out); }, {{R, S}, {0, S}, {0, S}, {0, S}, {0, S}},
       "[ZizozURO] afe_hal_get_hw_cap() failed"},
      {"get_hw_cap(null)", [](Test *) { return afe_hal_get_hw_cap(nullptr); }, {{R, S}, {1, S}, {1, S}, {1, S}, {1, S}},
       "[ZizozURO] afe_hal_get_hw_cap() failed"},
      {"get_op_pts", [](Test *) { return afe_hal_get_op_pts(g_pts_out); }, {{R, S}, {0, S}, {0, S}, {0, S}, {0, S}},
       "[ZizozURO] afe_hal_get_op_pts() failed"},
      {"get_op_pts(null)", [](Test *) { return afe_hal_get_op_pts(nullptr); }, {{R, S}, {1, S}, {1, S}, {1, S}, {1, S}},
       "[ZizozURO] afe_hal_get_op_pts() failed"},
      {"get_buffer_size", [](Test *) { return afe_hal_get_buffer_size(&g_u16); }, {{0, S}, {0, S}, {0, S}, {0, S}, {0, S}},
       nullptr},
      {"get_buffer_size(null)", [](Test *) { return afe_hal_get_buffer_size(nullptr); },
       {{1, S}, {1, S}, {1, S}, {1, S}, {1, S}}, nullptr},
      {"get_irq_state", [](Test *) { return afe_hal_get_irq_state(&g_u32); }, {{R, S}, {R, S}, {0, S}, {0, S}, {R, S}},
       "[ZizozURO] afe_hal_get_irq_state() failed"},
      {"set_irq_timeout", [](Test *) { return afe_hal_set_irq_timeout(500); }, {{R, S}, {R, S}, {0, S}, {R, S}, {R, S}},
       "[ZizozURO] afe_hal_set_irq_timeout() failed"},
      {"MaxQ_fw_download", [](Test *) { return afe_hal_MaxQ_fw_download(); }, {{0, S}, {0, S}, {0, S}, {0, S}, {0, S}},
       nullptr},
      {"getdataforaue", [](Test *) { return afe_hal_getdataforaue(); }, {{0, S}, {0, S}, {0, S}, {0, S}, {0, S}}, nullptr},
  };
  return rows;
}

// Every operation in every state: its status, the state it leaves, and for a refusal its
// text, with nothing changed.
TEST_P(SimHalStateTest, EveryOperationInEveryState) {
  // Each cell climbs from CLOSED and is closed again at its end, so no cell depends on what an
  // earlier operation left behind.
  for (const Row &row : Rows()) {
    for (int col = 0; col < kColumns; ++col) {
      SCOPED_TRACE(std::string(row.name) + " in " + kStateName[col]);
      const uint8_t s = kColumnState[col];
      // Reach(OPENED) would stop after open; this column needs an init and an exit behind it.
      if (col == 4) {
        Reach(NORMAL);
        ASSERT_EQ(afe_hal_exit(), 0u);
      } else {
        Reach(s);
      }
      // Cleared after the climb, so the count below covers the operation's own lines only.
      log_.clear();
      // Zeroed so that the 2536 checked below can only come from this cell's call.
      g_u16 = 0;
      const Cell &c = row.cell[col];
      EXPECT_EQ(row.run(this), c.status);
      EXPECT_EQ(g_afe_state, c.after == S ? s : c.after);
      // The text must appear exactly once. For resume in OPENED the expected line ends in the
      // number of OPENED, which is formatted from the column's state and not read back from the
      // HAL.
      if (c.status == R && row.refusal) {
        char text[128];
        std::snprintf(text, sizeof text, row.refusal, static_cast<int>(s));
        EXPECT_EQ(log_.count(text), 1u) << text;
      }
      if (std::string(row.name) == "get_buffer_size") {
        EXPECT_EQ(g_u16, 2536);
      }
      // Reach asserts CLOSED, so the next cell could not start without this.
      CloseAll();
    }
  }
}

// The sequences the controller drives; after each the chip's frames are delivered again.
TEST_P(SimHalStateTest, LifecycleSequencesDeliverFramesAgain) {
  // A sequence has to start and end in NORMAL, because its second round begins where the first one
  // ended.
  struct Seq {
    const char *name;
    std::vector<std::function<uint32_t()>> steps;
  };
  const std::vector<Seq> seqs = {
      // Stop, DeInit, Init, Start.
      {"suspend, exit, init", {afe_hal_suspend, afe_hal_exit, afe_hal_init}},
      // Stop, Start.
      {"suspend, resume", {afe_hal_suspend, afe_hal_resume}},
      // ESD restart while scanning, and after a stop.
      {"reset, init", {afe_hal_reset, afe_hal_init}},
      {"suspend, reset, init", {afe_hal_suspend, afe_hal_reset, afe_hal_init}},
      // Production inspection.
      {"exit, inspect, init", {afe_hal_exit, [] { return afe_hal_inspect(&g_u32); }, afe_hal_init}},
  };
  for (const Seq &q : seqs) {
    SCOPED_TRACE(q.name);
    Reach(NORMAL);
    Frame fr;
    // This first frame supplies the timestamp and number that the first round compares against.
    ASSERT_EQ(Fetch(&fr.f), 0u);
    // The second round restarts a HAL that the sequence itself brought up, not one fresh from
    // Reach, so leftovers of the first pass would show.
    for (int round = 0; round < 2; ++round) {
      for (const auto &step : q.steps) ASSERT_EQ(step(), 0u);
      ASSERT_EQ(g_afe_state, NORMAL);
      // fr still holds the frame fetched before the steps, so the first comparison spans the
      // restart: a delivered frame may not be older than it.
      uint64_t since = fr.f.timestamp;
      uint8_t last = fr.f.frameNo;
      for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Fetch(&fr.f), 0u);
        EXPECT_GE(fr.f.timestamp, since);
        // frameNo has 8 bits and can wrap from 255 to 0, so it is only required to differ from the
        // previous frame's. An equal number would mean the same frame was handed out twice.
        EXPECT_NE(fr.f.frameNo, last);
        EXPECT_EQ(fr.f.testMode, AFE_HAL_FRAME_TEST_MODE_OFF);
        since = fr.f.timestamp;
        last = fr.f.frameNo;
      }
    }
    CloseAll();
  }
}

// The values become rev_ in SetUp and select the rig's panel revision, so the whole matrix and all
// sequences run on both.
INSTANTIATE_TEST_SUITE_P(PanelRevisions, SimHalStateTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace simhal
