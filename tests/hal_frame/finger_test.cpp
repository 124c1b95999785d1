// A finger that the scenario puts at a node decodes to a positive blob peaking there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "afe_hal_types.h"
#include "hal_frame_fixture.h"
#include "host_clock.h"
#include "sim_panel.h"

namespace {

const double kRowPx = 1080.0 / 21, kColPx = 2025.0 / 40;
const uint64_t kMs = 1000000;

struct Node {
  int row, col;
};

class FingerTest : public HalFrameTest, public ::testing::WithParamInterface<int> {};

// Two frames of one run are subtracted, one from before the contact and one during it, so the
// resting image cancels out.
TEST_P(FingerTest, FingerAtANodePeaksThere) {
  const Node nodes[] = {{3, 5}, {10, 20}, {17, 33}, {5, 38}, {15, 2}, {1, 1}, {19, 39}};
  for (const Node &n : nodes) {
    SCOPED_TRACE(testing::Message() << "node " << n.row << "," << n.col);
    sim::Scenario sc;
    sc.duration_ms = 2000;
    // The added half aims at the node's centre: node 3,5 is touched at x = 5.5 * 50.625 = 278.4
    // and y = 3.5 * 51.43 = 180.
    sc.add_contact(sim::ContactKind::Finger, 8.0, 1.0).at(200, (n.col + 0.5) * kColPx, (n.row + 0.5) * kRowPx).lift(2000);
    OpenInitOnChip(sc, GetParam());
    FrameRecord before, rec;
    // Keeps the first frame fetched at or after 150 ms, ahead of the touch at 200 ms.
    do ASSERT_EQ(Get(&before), 0u);
    while (host_clock_now_ns() < 150 * kMs);
    do ASSERT_EQ(Get(&rec), 0u);
    while (host_clock_now_ns() < 300 * kMs);
    int best = -100000, br = -1, bc = -1;
    for (int r = 0; r < 21; ++r)
      for (int c = 0; c < 40; ++c) {
        int d = rec.at(r, c) - before.at(r, c);
        if (d > best) {
          best = d;
          br = r;
          bc = c;
        }
      }
    EXPECT_EQ(br, n.row);
    EXPECT_EQ(bc, n.col);
    EXPECT_GT(best, 200);
    // A blob: the neighbours rise too, far nodes do not.
    if (n.col + 1 < 40) {
      EXPECT_GT(rec.at(n.row, n.col + 1) - before.at(n.row, n.col + 1), best / 10);
    }
    // The modulo keeps the far node on the panel: 17,33 gives 6,13.
    int far_r = (n.row + 10) % 21, far_c = (n.col + 20) % 40;
    EXPECT_LT(std::abs(rec.at(far_r, far_c) - before.at(far_r, far_c)), 40);
    // Gives the next node a fresh fixture; the framework's own SetUp and TearDown calls still pair
    // up.
    TearDown();
    SetUp();
  }
}

INSTANTIATE_TEST_SUITE_P(PanelRevisions, FingerTest, ::testing::Values(0, 1));

}  // namespace
