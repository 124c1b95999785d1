/* The per-frame driver: frame clock, baseline capture, noise-sensing frames, the delta against
 * the doubled baseline, resume with a seed, and the legacy report conversion. */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <limits>
#include <vector>

#include "lib_fixture.h"
#include "log_capture.h"

using namespace lib_test;

namespace {

// Feeds frames to vexa_process_frame, and in places calls the stages beneath it directly, then
// checks the output, the context and the shared runtime variables. The first frame after Init is
// normally a capture: it stores twice each sample as the baseline and comes out as a drop frame.
// Later frames are processed against half that baseline until a reset or a new operating point
// asks for another capture. Tests that need the pipeline therefore call Init, then Capture, then
// feed frames. The legacy report tests use no context and set up the shared variables themselves.
int16_t delta_at(const std::vector<int16_t> &deltaFrame, int k) { return deltaFrame[k]; }

/* The clock step of the second of two frames, and the rate ratio it leaves. */
struct ClockCase {
  // Timestamps are in microseconds and the rate in frames per second; advance is what the second
  // frame alone adds to the clock.
  const char *name;
  uint64_t firstUs;
  uint64_t secondUs;
  int32_t rate;
  uint32_t advance;
  float ratio;
};

class FrameClock : public Library, public ::testing::WithParamInterface<ClockCase> {};

TEST_P(FrameClock, AdvancesByTheGapAndTheFrameStep) {
  const ClockCase &c = GetParam();
  Init();
  in_.reportRate = c.rate;
  in_.timestamp = c.firstUs;
  // Calls the library directly because Feed would add 8,333 us to the timestamp under test.
  ASSERT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, nullptr), 0);
  const uint32_t before = ctx_->frameClock;
  in_.timestamp = c.secondUs;
  ASSERT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, nullptr), 0);
  // Taking the difference keeps whatever the first frame did to the clock out of the result.
  EXPECT_EQ(ctx_->frameClock - before, c.advance);
  EXPECT_FLOAT_EQ(ctx_->debounce.assign.rateRatio, c.ratio);
}

// A frame steps the clock in units of the 120 Hz maximum rate: 60 Hz steps 2, 50 Hz has the ratio
// 120 / 50 = 2.4 and steps 2, and 240 Hz still steps 1. A gap above 500,000 us also adds the time
// missed: 500,001 us x 120 / 1,000,000 = 60, plus the step of 1. Going from 2,000,000 back to
// 1,000 would be a huge gap in plain unsigned arithmetic, so a backward timestamp has to be
// recognised before the gap is used.
INSTANTIATE_TEST_SUITE_P(
    Cases, FrameClock,
    ::testing::Values(
        ClockCase{"gap500001", 1000, 501001, 120, 60 + 1, 1.0f},
        ClockCase{"gap500000AddsNothing", 1000, 501000, 120, 1, 1.0f},
        ClockCase{"gapTenSeconds", 0, 10000000, 120, 1200 + 1, 1.0f},
        ClockCase{"rate60", 0, 16666, 60, 2, 2.0f},
        ClockCase{"rate50", 0, 20000, 50, 2, 2.4f},
        ClockCase{"rate30", 0, 33333, 30, 4, 4.0f},
        ClockCase{"rate40", 0, 25000, 40, 3, 3.0f},
        ClockCase{"rateAboveMaximumStepsOne", 0, 4166, 240, 1, 0.5f},
        ClockCase{"rate0CountsAsMaximum", 0, 8333, 0, 1, 1.0f},
        ClockCase{"rateNegativeCountsAsMaximum", 0, 8333, -5, 1, 1.0f},
        ClockCase{"backwardCountsAsNoTime", 2000000, 1000, 120, 1, 1.0f},
        ClockCase{"farBackwardCountsAsNoTime", std::numeric_limits<uint64_t>::max(), 0, 120, 1,
                  1.0f}),
    [](const ::testing::TestParamInfo<ClockCase> &i) { return std::string(i.param.name); });

TEST_F(Library, TheFirstFrameIsACaptureWithoutTheGovernor) {
  Init();
  // The two request flags must be cleared and the tag must survive. Just the address of the output
  // is passed, yet the request beside it is written, so the output has to be the member of a whole
  // vexa_output_area.
  request().frame_tag = 0xEE;
  request().hold = 1;
  request().afe_setting_requested = 1;
  Frame(700);
  EXPECT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 1);
  EXPECT_EQ(out().frames[0].hasTouch, 0);
  EXPECT_EQ(out().frames[0].numTouch, 0);
  EXPECT_EQ(request().hold, 0);
  EXPECT_EQ(request().afe_setting_requested, 0);
  EXPECT_EQ(request().frame_tag, 0xEE) << "the governor did not run";
  EXPECT_EQ(baselineReset, 0);
  EXPECT_EQ(tr.frames_since_reset, 0);
  EXPECT_EQ(ctx_->firstFrame, 1) << "cleared by the pipeline, which did not run";
  // The loop runs over all 24 x 40 samples, because the noise lines get a baseline too: 2 x 700 =
  // 1400.
  for (int k = 0; k < kSamples; ++k) ASSERT_EQ(baseline[k], 1400) << k;
  EXPECT_EQ(currentFrameOutput.frames[0].isDropFrame, 1);

  // The second frame carries frameId 2, the tag expected below. It meets the baseline just
  // captured, so its delta is flat and it reports no touch.
  Frame(700);
  EXPECT_EQ(request().frame_tag, 2) << "the governor runs on processed frames";
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
  EXPECT_EQ(out().frames[0].hasTouch, 0);
  EXPECT_EQ(ctx_->firstFrame, 0);
  EXPECT_EQ(tr.frames_since_reset, 1);
}

TEST_F(Library, ANoiseSensingFrameIsOneDropFrameWithTheTouchFlag) {
  Init();
  Capture(700);
  in_.frameType = VEXA_FRAME_TYPE_NOISE_SENSING;
  in_.scanMode = VEXA_SCAN_MODE_NOISE_SENSING;
  request().frame_tag = 0xEE;
  // A capture of this frame would leave 246 in the baseline, so 1400 below shows it was kept out.
  Frame(123);
  EXPECT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 1);
  EXPECT_EQ(out().frames[0].hasTouch, 1);
  EXPECT_EQ(out().frames[0].numTouch, 0);
  EXPECT_EQ(request().frame_tag, 2) << "noise-sensing frames go to the governor";
  EXPECT_EQ(baseline[0], 1400) << "nor do they touch the baseline";
}

TEST_F(Library, TheDeltaIsTheSampleLessHalfTheBaseline) {
  Init();
  // Holds the sensing nodes without the noise lines; the fill of -1 makes the expected 0 at node 0
  // proof of a write.
  std::vector<int16_t> delta(kNodes, -1);
  vexa_visualization viz = {delta.data(), nullptr};
  Capture(600);
  // The stored baseline is 1200 and half of it is taken off: 650 - 600 = 50 and 550 - 600 = -50.
  // Node 839 is the last one subtracted, and index 840 starts the noise lines.
  samples_.assign(kSamples, 600);
  samples_[5] = 650;
  samples_[kNodes - 1] = 550;
  samples_[kNodes] = 999; /* first noise line */
  // Feed sends the samples as edited; Frame would overwrite them with a single value.
  Feed(&viz);
  EXPECT_EQ(delta_at(delta, 0), 0);
  EXPECT_EQ(delta_at(delta, 5), 50);
  EXPECT_EQ(delta_at(delta, kNodes - 1), -50);
  EXPECT_EQ(sc_working_buffer[5], 50) << "the pipeline's delta";
  EXPECT_EQ(ctx_->q4Delta[5], 800) << "x 16";
  EXPECT_EQ(image[kNodes], 999) << "noise lines keep the raw samples";
}

TEST_F(Library, FullRangeSamplesDoNotWrap) {
  Init();
  std::vector<int16_t> delta(kNodes, 0);
  vexa_visualization viz = {delta.data(), nullptr};
  // The doubled value, 60000, does not fit in 16 bits, which is why the baseline is held in 32-bit
  // elements.
  Capture(30000);
  EXPECT_EQ(baseline[0], 60000);
  samples_.assign(kSamples, 30000);
  samples_[1] = 32767;
  samples_[2] = -32768;
  Feed(&viz);
  EXPECT_EQ(delta[0], 0);
  EXPECT_EQ(delta[1], 2767);
  EXPECT_EQ(delta[2], -32768) << "-62768 held at the i16 limit, not wrapped to +2768";
}

TEST_F(Library, TheSubtractionTruncatesTheHalfBaselineTowardZero) {
  Init();
  std::vector<int16_t> img(kSamples, 10);
  std::vector<int32_t> base(kSamples, 0);
  // Division toward zero gives -3 / 2 = -1 and -1 / 2 = 0, hence 10 + 1 = 11 and 10 - 0 = 10. An
  // arithmetic right shift would round down to -2 and -1 and give 12 and 11.
  base[0] = -3;
  base[1] = 3;
  base[2] = -1;
  base[kNodes] = 500;
  std::vector<int32_t> raw(kSamples, 0);
  // Frame 1 is a multiple of neither period set below, which keeps the raw copy and the scoring
  // out of this test.
  tr.frame_id = 1;
  config_->baseline.updatePeriod = 2;
  config_->baseline.scorePeriod = 2;
  subtract_baseline(ctx_, img.data(), base.data(), scratch, scratch2, raw.data(), 0, config_.get());
  EXPECT_EQ(img[0], 11);
  EXPECT_EQ(img[1], 9);
  EXPECT_EQ(img[2], 10);
  EXPECT_EQ(img[kNodes], 10) << "noise lines are not subtracted";
}

/* The raw copy and the stored frame score follow the warm-up and the two periods. */
TEST_F(Library, RawCopyAndFrameScoreFollowTheirPeriods) {
  Init();
  std::vector<int16_t> img(kSamples, 10);
  std::vector<int32_t> base(kSamples, 0);
  std::vector<int32_t> raw(kSamples, -1);
  // The record is handed to subtract_baseline directly, so editing it after Init takes effect here
  // although the context keeps its own copy.
  config_->baseline.warmUpFrames = 10; /* below 16: no warm-up copy */
  config_->baseline.updatePeriod = 4;
  config_->baseline.scorePeriod = 8;
  img[2 * kCols + 2] = 90; /* one inner bump of 80 over 10 gives four +-160/8 = 20 values */
  config_->baseline.scorePositive = 5;
  config_->baseline.scoreNegative = -5;
  tr.frames_since_reset = 1;
  tr.frame_score = 7;

  // Frame 3 is a multiple of neither 4 nor 8, so the markers -1 and 7 must survive.
  tr.frame_id = 3;
  subtract_baseline(ctx_, img.data(), base.data(), scratch, scratch2, raw.data(), 0, config_.get());
  EXPECT_EQ(raw[0], -1) << "no period frame";
  EXPECT_EQ(tr.frame_score, 7);

  // The subtraction works in place, so the image is rebuilt before each call.
  img.assign(kSamples, 10);
  img[2 * kCols + 2] = 90;
  // Frame 4 meets the update period of 4 but not the score period of 8. The raw copy is on the
  // doubled scale of the baseline: 2 x 10 = 20.
  tr.frame_id = 4;
  subtract_baseline(ctx_, img.data(), base.data(), scratch, scratch2, raw.data(), 0, config_.get());
  EXPECT_EQ(raw[0], 20) << "update period";
  EXPECT_EQ(tr.frame_score, 7) << "not a score period";

  img.assign(kSamples, 10);
  img[2 * kCols + 2] = 90;
  // Back to a frame outside both periods; the argument 1 after the raw buffer is what forces the
  // score now. The four values of size 20 add up to 80.
  tr.frame_id = 3;
  subtract_baseline(ctx_, img.data(), base.data(), scratch, scratch2, raw.data(), 1, config_.get());
  EXPECT_EQ(tr.frame_score, 80) << "search phase 2 scores every frame";
}

TEST_F(Library, ResumeWithASeedTakesItAsTheBaseline) {
  Init();
  std::vector<int16_t> delta(kNodes, 0);
  vexa_visualization viz = {delta.data(), nullptr};
  std::vector<int16_t> seed(kSamples, 100);
  // The seed is in sample units and is doubled on the way in, noise lines included: 100 becomes
  // 200. It also settles the pending capture, so the next frame is processed at once with 150 -
  // 100 = 50.
  ASSERT_EQ(vexa_resume(ctx_, nullptr, 0, seed.data()), 0);
  EXPECT_EQ(baselineReset, 0);
  EXPECT_EQ(tr.frames_since_reset, 0);
  for (int k = 0; k < kSamples; ++k) ASSERT_EQ(baseline[k], 200) << k;
  Frame(150, &viz);
  EXPECT_EQ(out().frames[0].isDropFrame, 0) << "processed, not captured";
  for (int k = 0; k < kNodes; ++k) ASSERT_EQ(delta[k], 50) << k;
}

TEST_F(Library, ResetRequestsACaptureAndResumeWithoutASeedCancelsIt) {
  Init();
  Capture(400);
  Frame(400);
  ASSERT_EQ(vexa_reset(ctx_), 0);
  EXPECT_EQ(baselineReset, 1);
  // Without a seed, resume just withdraws the request and the baseline of 800 stays, so a sample
  // of 450 gives 450 - 400 = 50.
  ASSERT_EQ(vexa_resume(ctx_, nullptr, 0, nullptr), 0);
  EXPECT_EQ(baselineReset, 0);
  std::vector<int16_t> delta(kNodes, 0);
  vexa_visualization viz = {delta.data(), nullptr};
  Frame(450, &viz);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
  EXPECT_EQ(delta[0], 50) << "against the old baseline";

  ASSERT_EQ(vexa_reset(ctx_), 0);
  Frame(450);
  EXPECT_EQ(out().frames[0].isDropFrame, 1) << "a reset frame is captured";
  EXPECT_EQ(baseline[0], 900);
}

TEST_F(Library, AnOperatingPointChangeCapturesUnlessTheBaselineIsKept) {
  Init();
  Capture(400);
  in_.freqIndex = 2;
  // The capture did not run the pipeline, so this is still its first pass and the new index causes
  // no capture.
  Frame(400);
  EXPECT_EQ(out().frames[0].isDropFrame, 0)
      << "until the pipeline has run once a new index is only stored";
  EXPECT_EQ(ctx_->opPoint, 2);
  in_.freqIndex = 3;
  Frame(410);
  EXPECT_EQ(out().frames[0].isDropFrame, 1) << "the new operating point is captured";
  EXPECT_EQ(ctx_->opPoint, 3);

  // The old instance must be destroyed before ctx_ is reused, or its blocks would stay allocated
  // and fail TearDown. The changed setting is picked up by the second Init.
  ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
  ctx_ = nullptr;
  config_->baseline.keepBaselineOnOpPoint = 1;
  in_.freqIndex = 0;
  Init();
  Capture(400);
  // The pipeline has to run once here; otherwise the index change would be let through for that
  // reason, whatever the keep setting says.
  Frame(400);
  in_.freqIndex = 4;
  Frame(410);
  EXPECT_EQ(out().frames[0].isDropFrame, 0) << "entry 0x526 keeps the baseline";
  EXPECT_EQ(ctx_->opPoint, 4);
}

TEST_F(Library, FramesSinceResetStopsAt2000AndRestartsAtACapture) {
  Init();
  Capture(300);
  // One frame more than the limit, so a counter that did not stop would read 2001.
  for (int i = 0; i < 2001; ++i) Frame(300);
  EXPECT_EQ(tr.frames_since_reset, 2000);
  ASSERT_EQ(vexa_reset(ctx_), 0);
  // This frame is the capture and sets the count to 0; the first processed frame after it counts
  // as 1.
  Frame(300);
  EXPECT_EQ(tr.frames_since_reset, 0);
  Frame(300);
  EXPECT_EQ(tr.frames_since_reset, 1);
}

TEST_F(Library, ACentroidFailureDropsTheFrameAndTheNextFrameRecovers) {
  Init();
  Capture(300);
  Frame(300);
  /* A map left attached by an earlier pass makes the next pass fail to attach. */
  vexa_touch_idmap stale;
  std::memset(&stale, 0, sizeof stale);
  // The pointer leads to a local variable, so the library must let go of it before the test ends;
  // the failed pass does so, and that lets the next frame work without a reset.
  ctx_->centroid.attachedMap = &stale;
  area_->output.numFrames = 3; /* last frame's output must not survive */
  ts_test::LogCapture log;
  Frame(300);
  EXPECT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 1);
  EXPECT_EQ(out().frames[0].hasTouch, 1);
  EXPECT_EQ(out().frames[0].numTouch, 0);
  EXPECT_EQ(log.count("touch_processing: error compute centroid from connected components"), 1u);
  EXPECT_EQ(ctx_->centroid.attachedMap, nullptr) << "the failed pass detached the map";
  Frame(300);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
}

TEST_F(Library, FramesOverTheTouchLimitAreDroppedWithTheTouchFlag) {
  // A count of 0 already exceeds -1, so no touch has to be simulated. It is set before Init
  // because the touch limit belongs to the static part that vexa_set_config refuses to change.
  config_->detection.maxTouch = -1; /* any count exceeds it */
  Init();
  Capture(300);
  ts_test::LogCapture log;
  Frame(300);
  EXPECT_EQ(log.count("touch_processing: pTch->nIDs(=0) exceeds limit(=-1)"), 1u);
  ASSERT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 1) << "not an empty frame that reads as a lift-off";
  EXPECT_EQ(out().frames[0].hasTouch, 1);
  EXPECT_EQ(out().frames[0].numTouch, 0);
}

TEST_F(Library, TheFrameIdReachesTheRuntimeRecord) {
  Init();
  // Feed adds 1 before the call, giving 0x1234FFFF; the runtime record keeps the low 16 bits,
  // 0xFFFF.
  in_.frameId = 0x1234FFFE;
  Frame(1);
  EXPECT_EQ(tr.frame_id, 0xFFFF);
}

TEST_F(Library, InvalidArgumentsAreRefused) {
  Init();
  EXPECT_EQ(vexa_process_frame(nullptr, &in_, &area_->output, nullptr), -1);
  EXPECT_EQ(vexa_process_frame(ctx_, nullptr, &area_->output, nullptr), -1);
  EXPECT_EQ(vexa_process_frame(ctx_, &in_, nullptr, nullptr), -1);
  // Capture starts after the three refusals above, so the counts below belong to the direct calls
  // to touch_processing.
  ts_test::LogCapture log;
  vexa_sc_output sc;
  std::memset(&sc, 0, sizeof sc);
  EXPECT_EQ(touch_processing(nullptr, &in_, &area_->output, &sc), -1);
  EXPECT_EQ(log.count("touch_processing: invalid touch initialization"), 1u);
  EXPECT_EQ(touch_processing(ctx_, nullptr, &area_->output, &sc), -1);
  EXPECT_EQ(log.count("touch_processing: invalid input parameters"), 1u);
}

/* The legacy touch report: entries by state, the touch-count and type checks, the mask. */
class LegacyReport : public ::testing::Test {
 protected:
  // Bit 0 of the mask and the touch flag together let ProcessTouch convert a report; the tests
  // clear one or the other to see the effect. The zeroed output makes a refused report visible as
  // numFrames 0.
  void SetUp() override {
    std::memset(&currentFrameOutput, 0, sizeof currentFrameOutput);
    tr.debug_mask = 0x1;
    tr.touch_flag = 1;
    axis_swap = 0;
  }
  // The runtime record is shared by the whole process, so the mask and flag set here must not
  // reach later tests.
  void TearDown() override { std::memset(&tr, 0, sizeof tr); }
  /* Entries of {state, id, y word, x word, size}. */
  std::vector<uint16_t> report(uint16_t type, std::vector<std::array<uint16_t, 5>> entries,
                               uint16_t count) {
    // Type 0x0801 has 8-byte entries; any other type is built with 24 bytes, of which the first 8
    // carry data.
    const uint32_t stride = type == 0x0801 ? 8 : 24;
    // A 10-byte header is followed by room for 12 entries, so even a report that claims 11 stays
    // inside the buffer.
    std::vector<uint8_t> b(10 + stride * 12, 0);
    b[0] = (uint8_t)type;
    b[1] = (uint8_t)(type >> 8);
    b[4] = (uint8_t)count;
    for (size_t i = 0; i < entries.size(); ++i) {
      uint8_t *e = &b[10 + i * stride];
      // State in the high four bits and id in the low four: state 2 with id 3 gives 0x23. The
      // three words follow from offset 2, low byte first.
      e[0] = (uint8_t)((entries[i][0] << 4) | entries[i][1]);
      for (int w = 0; w < 3; ++w) {
        e[2 + 2 * w] = (uint8_t)entries[i][2 + w];
        e[3 + 2 * w] = (uint8_t)(entries[i][2 + w] >> 8);
      }
    }
    // Copied into 16-bit storage because ProcessTouch takes words, which gives the pointer its
    // proper alignment.
    std::vector<uint16_t> words(b.size() / 2);
    std::memcpy(words.data(), b.data(), words.size() * 2);
    return words;
  }
};

TEST_F(LegacyReport, AcceptsFingerGloveAndStylusEntries) {
  std::vector<uint16_t> r = report(0x0801,
                                   {{{2, 3, 0x1100, 0x2200, 0x0400}},
                                    {{3, 4, 0, 0, 0}},
                                    {{1, 5, 0x0123, 0x0456, 16}}},
                                   3);
  // The entry in state 3 is skipped and leaves no gap: three entries give two touches, and id 5
  // lands in slot 1. Masking to 12 bits turns 0x1100 into 0x100.
  ProcessTouch(r.data());
  const vexa_output_frame &f = currentFrameOutput.frames[0];
  EXPECT_EQ(currentFrameOutput.numFrames, 1);
  EXPECT_EQ(f.hasTouch, 1);
  ASSERT_EQ(f.numTouch, 2);
  EXPECT_EQ(f.touches[0].id, 3);
  EXPECT_EQ(f.touches[0].x, 0x100) << "12 bits of the first word";
  EXPECT_EQ(f.touches[0].y, 0x200);
  EXPECT_EQ(f.touches[0].area, 50 + 4);
  EXPECT_EQ(f.touches[0].bStylus, 0);
  EXPECT_EQ(f.touches[1].id, 5);
  EXPECT_EQ(f.touches[1].bStylus, 1);
  EXPECT_EQ(f.touches[1].area, 2);
  EXPECT_EQ(f.touches[1].x, 0x123);
}

TEST_F(LegacyReport, SizesAreLimitedAndAxesSwap) {
  axis_swap = 1;
  // With the axes swapped, x comes from the second word and y from the first. The size 0xF000 >> 9
  // is 120, above 102, so the area is held at 255; a small size of 3 still gives an area of 1.
  std::vector<uint16_t> r = report(0x0802,
                                   {{{4, 0, 0x0010, 0x0020, 0xFFFF}},
                                    {{4, 1, 0, 0, 3}},
                                    {{2, 2, 0, 0, 0xF000}}},
                                   3);
  ProcessTouch(r.data());
  const vexa_output_frame &f = currentFrameOutput.frames[0];
  ASSERT_EQ(f.numTouch, 3);
  EXPECT_EQ(f.touches[0].area, 255);
  EXPECT_EQ(f.touches[0].x, 0x20) << "sources exchanged";
  EXPECT_EQ(f.touches[0].y, 0x10);
  EXPECT_EQ(f.touches[1].area, 1);
  EXPECT_EQ(f.touches[2].area, 255) << "v >> 9 above 102";
}

TEST_F(LegacyReport, RefusalsAndTheDebugMask) {
  ts_test::LogCapture log;
  // The count in the header alone causes the refusal; the entries are all zero.
  std::vector<uint16_t> many = report(0x0801, {}, 11);
  ProcessTouch(many.data());
  EXPECT_EQ(log.count("touch events exceeded (11)"), 1u);
  std::vector<uint16_t> wrong = report(0x0803, {}, 1);
  ProcessTouch(wrong.data());
  EXPECT_EQ(log.count("wrong report type (0803)"), 1u);
  EXPECT_EQ(currentFrameOutput.numFrames, 0);

  // The only entry is in state 3, which is not converted, so a report that does get through yields
  // a frame without touches.
  std::vector<uint16_t> none = report(0x0801, {{{3, 1, 0, 0, 0}}}, 1);
  tr.debug_mask = 0;
  ProcessTouch(none.data());
  EXPECT_EQ(currentFrameOutput.numFrames, 0) << "bit 0 clear: no conversion";
  tr.debug_mask = 0x1001;
  tr.touch_flag = 0;
  ProcessTouch(none.data());
  EXPECT_EQ(currentFrameOutput.numFrames, 1) << "bit 12 forces it without a touch flag";
  EXPECT_EQ(currentFrameOutput.frames[0].hasTouch, 0);
  EXPECT_EQ(currentFrameOutput.frames[0].numTouch, 0);
}

}  // namespace
