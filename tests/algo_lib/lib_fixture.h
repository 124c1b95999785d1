/* A library instance on the 21 x 40 panel with 3 noise lines, its configuration written as the
 * framework writes it, and frames fed through vexa_process_frame. The heap is tracked for the
 * life of the fixture, so that every test also checks that nothing is left allocated. */
#ifndef ALGO_LIB_FIXTURE_H
#define ALGO_LIB_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "heap_tracking.h"
#include "lib_config.h"
#include "vexa.h"
#include "vexa_context.h"
#include "vexa_runtime.h"
#include "vexa_signal_conditioning.h"

namespace lib_test {

class Library : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(heap_.ok());
    config_ = make_config();
    area_.reset(new vexa_output_area);
    std::memset(area_.get(), 0, sizeof(vexa_output_area));
    samples_.assign(kSamples, 0);
    std::memset(&in_, 0, sizeof in_);
    in_.frameType = VEXA_FRAME_TYPE_MUTUAL;
    in_.samples = samples_.data();
    in_.scanMode = VEXA_SCAN_MODE_MUTUAL;
    in_.reportRate = kMaxRate;
    in_.modeByte = 2;
    in_.uxFlags = VEXA_UX_GRIP_REJECTION;
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_EQ(vexa_destroy(ctx_, 0), 0);
    }
    ctx_ = nullptr;
    EXPECT_EQ(heap_.live_blocks(), 0u) << "the library left blocks allocated";
  }

  void Init() { ASSERT_EQ(vexa_init(config_.get(), &ctx_), 0); }

  /* One frame of the given sample value everywhere (noise lines too), 8,333 us after the last. */
  void Frame(int16_t value, vexa_visualization *viz = nullptr) {
    samples_.assign(kSamples, value);
    Feed(viz);
  }
  void Feed(vexa_visualization *viz = nullptr) {
    in_.timestamp += 8333;
    in_.frameId += 1;
    ASSERT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, viz), 0);
  }
  /* Captures a flat baseline of the given value. */
  void Capture(int16_t value) {
    Frame(value);
    ASSERT_EQ(out().numFrames, 1);
    ASSERT_EQ(out().frames[0].isDropFrame, 1);
  }

  const vexa_frame_output &out() const { return area_->output; }
  vexa_afe_request &request() { return area_->request; }

  ts_test::HeapTracking heap_;
  std::unique_ptr<vexa_config> config_;
  std::unique_ptr<vexa_output_area> area_;
  std::vector<int16_t> samples_;
  vexa_frame_input in_;
  vexa_context *ctx_ = nullptr;
};

}  // namespace lib_test

#endif /* ALGO_LIB_FIXTURE_H */
