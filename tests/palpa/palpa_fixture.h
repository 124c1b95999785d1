// A detector on the controller's configuration, with frames built node by node on a zero
// baseline.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "heap_tracking.h"
#include "log_capture.h"
#include "palpa.h"
#include "palpa_controller_config.h"
#include "palpa_context.h"

namespace palpa_test {

// The controller's values; geometry in node units with a half-node offset, so a display
// coordinate is the rounded node.
inline palpa_config ControllerConfig(uint16_t rows = 21, uint16_t cols = 40, int16_t extra = 3) {
  // Equal pitches give one display unit per node and 2000 is half a pitch: node 20 becomes 20.5,
  // which truncates to 20.
  const float nodes[6] = {4000, 4000, 4000, 4000, 2000, 2000};
  return ControllerConfig(rows, cols, extra, nodes);
}

struct Node {
  int r, c;
  int16_t v;
};

// The handle starts null, so palpa_init allocates the block. Tests may call palpa_init again on
// handle_: that reuses the block, and one destroy is still enough.
class PalpaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_ = ControllerConfig();
    ASSERT_EQ(palpa_init(&handle_, &cfg_), 0);
  }
  void TearDown() override {
    if (handle_) {
      EXPECT_EQ(palpa_destroy(handle_), 0);
    }
    handle_ = nullptr;
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  int N() const { return (cfg_.rows + cfg_.extraRows) * cfg_.cols; }
  palpa_context *ctx() const { return static_cast<palpa_context *>(handle_); }
  // Nodes replace the level, they are not added to it, and a later node wins over an earlier one
  // at the same place. Rows from cfg_.rows upwards are the extra rows; positions are not
  // range-checked.
  std::vector<int16_t> Frame(const std::vector<Node> &nodes, int16_t level = 0) const {
    std::vector<int16_t> f(static_cast<size_t>(N()), level);
    for (const Node &n : nodes) f[static_cast<size_t>(n.r * cfg_.cols + n.c)] = n.v;
    return f;
  }
  // The 0xEE fill makes any field that the detector leaves unwritten stand out in the comparisons.
  palpa_output Process(const std::vector<int16_t> &frame) {
    palpa_output out;
    std::memset(&out, 0xEE, sizeof out);
    EXPECT_EQ(palpa_process_frame(handle_, frame.data(), nullptr, nullptr, reinterpret_cast<uint8_t *>(&out)), 0);
    return out;
  }
  std::vector<int16_t> Baseline() const {
    std::vector<int16_t> b(static_cast<size_t>(N()));
    EXPECT_EQ(palpa_get_baseline(handle_, b.data()), 0);
    return b;
  }

  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  palpa_config cfg_{};
  palpa_handle handle_ = nullptr;
};

// A 3 x 3 blob: centre 900, edges 500, corners 300 (4,100 in all).
inline std::vector<Node> Blob(int r, int c, int16_t centre = 900) {
  std::vector<Node> out;
  for (int dr = -1; dr <= 1; ++dr)
    for (int dc = -1; dc <= 1; ++dc) {
      int16_t v = (dr == 0 && dc == 0) ? centre : (dr == 0 || dc == 0) ? 500 : 300;
      out.push_back({r + dr, c + dc, v});
    }
  return out;
}

inline std::vector<Node> Join(std::vector<Node> a, const std::vector<Node> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace palpa_test
