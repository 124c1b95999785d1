/* The governor inside the library: its commands through vexa_exec_command, its request behind
 * the output record of vexa_process_frame, and the frames its hold replaces. The library's
 * test configuration has one class of six operating points. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "lib_fixture.h"

using namespace lib_test;

namespace {

const char kBusy[] =
    "Freq seach can not be disabled because one is currently being performed. Wait until it is "
    "finished.";

struct TruncationCase {
  uint32_t size, length;
};

class BusyRefusal : public Library, public ::testing::WithParamInterface<TruncationCase> {};

/* Switching searches off during one is refused with the governor's text, cut to the buffer. */
TEST_P(BusyRefusal, IsCutToTheBufferAndTerminated) {
  const TruncationCase &c = GetParam();
  config_->envGov.searchEnable = 1;
  Init();
  ASSERT_EQ(vexa_exec_command(ctx_, VEXA_CMD_TRIGGER_FREQ_SEARCH, VEXA_CMD_NO_VALUE, nullptr, 0,
                              nullptr),
            0);
  char message[200];
  std::memset(message, 'x', sizeof message);
  uint32_t length = 77;
  EXPECT_EQ(vexa_exec_command(ctx_, VEXA_CMD_ENABLE_FREQ_SEARCH, 0, message, c.size, &length), -1);
  EXPECT_EQ(length, c.length);
  if (c.length == 0) {
    EXPECT_EQ(message[0], 'x');
    return;
  }
  EXPECT_EQ(std::string(message), std::string(kBusy).substr(0, c.length - 1));
  EXPECT_EQ(message[c.length], 'x');
  EXPECT_EQ(ctx_->envGov->enabled, 1) << "nothing changed in the governor";
}

INSTANTIATE_TEST_SUITE_P(Sizes, BusyRefusal,
                         ::testing::Values(TruncationCase{10, 10}, TruncationCase{1, 1},
                                           TruncationCase{0, 0},
                                           TruncationCase{(uint32_t)sizeof kBusy,
                                                          (uint32_t)sizeof kBusy},
                                           TruncationCase{199, (uint32_t)sizeof kBusy}));

/* A forced search: the frame after the command leaves the search request behind its output. */
TEST_F(Library, AForcedSearchIsRequestedBehindTheNextFramesOutput) {
  config_->envGov.searchEnable = 1;
  Init();
  Capture(100);
  in_.freqIndex = 4;
  Frame(100);
  ASSERT_EQ(request().afe_setting_requested, 0);
  uint32_t length = 0;
  ASSERT_EQ(vexa_exec_command(ctx_, VEXA_CMD_TRIGGER_FREQ_SEARCH, VEXA_CMD_NO_VALUE, nullptr, 0,
                              &length),
            0);
  Frame(100);
  EXPECT_EQ(request().afe_setting_requested, 1);
  EXPECT_EQ(request().scan_mode, VEXA_SCAN_MODE_NOISE_SENSING);
  EXPECT_EQ(request().candidate_count, 6);
  for (uint16_t k = 0; k < 6; ++k) EXPECT_EQ(request().candidates[k], k);
  EXPECT_EQ(ctx_->envGov->startIndex, 4);
  EXPECT_EQ(out().frames[0].isDropFrame, 0) << "a search start holds no touches";

  /* The survey frames go to the governor; the second frame measures the second candidate. */
  in_.frameType = VEXA_FRAME_TYPE_NOISE_SENSING;
  in_.scanMode = VEXA_SCAN_MODE_NOISE_SENSING;
  for (uint16_t k = 0; k < 6; ++k) {
    in_.freqIndex = k;
    /* A survey frame: 30 noise-sensing lines of 40 samples. */
    samples_.assign(30 * kCols, (int16_t)(k == 3 ? 10 : 90));
    in_.samples = samples_.data();
    Feed();
    EXPECT_EQ(out().frames[0].isDropFrame, 1) << "survey frames report nothing";
  }
  EXPECT_EQ(request().afe_setting_requested, 1);
  EXPECT_EQ(request().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(request().freqIndex, 3);
}

/* While a move waits with its hold, every frame's output is one empty dropped frame with the
 * touch flag, and conditioning ends early. */
TEST_F(Library, TheHoldReplacesTheFramesOutput) {
  Init();
  Capture(100);
  env_gov_state *g = ctx_->envGov;
  g->searchState = ENV_GOV_WAITING;
  g->hold = 1;
  g->waitIndex = 2;
  in_.freqIndex = 0;
  Frame(100);
  EXPECT_EQ(request().hold, 1);
  EXPECT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 1);
  EXPECT_EQ(out().frames[0].hasTouch, 1);
  EXPECT_EQ(out().frames[0].numTouch, 0);
  g->hold = 0;
  Frame(100);
  EXPECT_EQ(request().hold, 0);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
}

}  // namespace
