// Palpa's interface: context size and layout, refusals, the caller-provided block, baseline
// transfers, the per-frame copies, the baseline band and the frame counters.
#include "palpa_fixture.h"

namespace {

using palpa_test::Blob;
using palpa_test::ControllerConfig;
using palpa_test::Node;
using palpa_test::PalpaTest;

// Rounds up to a multiple of 8: 840 stays 840, 841 becomes 848.
uint32_t Align8(uint32_t n) { return (n + 7u) & ~7u; }

// The block holds the header and, per frame sample, a baseline and a delta; per sensor node a
// thresholded sample and a label; then the output record.
TEST(PalpaContext, SizeComesFromTheRecordsForTwoAndThreeExtraRows) {
  for (int16_t extra : {2, 3}) {
    SCOPED_TRACE(extra);
    palpa_config c = ControllerConfig(21, 40, extra);
    // Frame samples include the extra rows, sensor nodes do not. With three extra rows n is 960
    // and m is 840, so the arrays take 2 x 1,920 + 1,680 + 840 = 6,360 bytes besides the header
    // and the output record.
    const uint32_t n = (21u + extra) * 40u, m = 21u * 40u;
    const uint32_t want = Align8(sizeof(palpa_context)) + 2 * Align8(2 * n) + Align8(2 * m) + Align8(m) +
                          sizeof(palpa_output);
    EXPECT_EQ(palpa_get_context_size(&c), want);

    // A block of exactly that size, filled with garbage, carries a whole frame with every
    // copy-out (AddressSanitizer guards its end).
    ts_test::HeapTracking heap;
    std::vector<uint8_t> block(want, 0xA5);
    // A handle that is not null makes palpa_init work in the given block. The vector keeps
    // ownership, so palpa_destroy is not called on it.
    palpa_handle h = block.data();
    ASSERT_EQ(palpa_init(&h, &c), 0);
    EXPECT_EQ(h, block.data());
    EXPECT_EQ(heap.live_blocks(), 0u) << "a provided block allocates nothing";
    // Filled with ones so that the zeros expected in the baseline copy can only come from the
    // detector.
    std::vector<int16_t> frame(n, 0), base(n, 1), delta(n, 1);
    for (const Node &p : Blob(10, 20)) frame[static_cast<size_t>(p.r * 40 + p.c)] = p.v;
    uint8_t out[PALPA_OUTPUT_SIZE];
    ASSERT_EQ(palpa_process_frame(h, frame.data(), base.data(), delta.data(), out), 0);
    EXPECT_EQ(out[0], 1);
    for (uint32_t i = 0; i < n; ++i) ASSERT_EQ(base[i], 0) << "baseline zeroed at init, frozen by the finger";
    // The size is in bytes and fits one baseline or delta copy, 1,920 for 960 samples; it is not
    // the size of the output record.
    EXPECT_EQ(palpa_get_output_buffer_size(h), 2 * n);
  }
}

TEST(PalpaContext, RefusesConfigurationsItCannotWorkWith) {
  ts_test::LogCapture log;
  ts_test::HeapTracking heap;
  struct Case {
    const char *name;
    uint16_t rows, cols;
    int16_t extra;
  };
  // The last case passes the limits on rows and columns but not the one on size: 100 x 100 with
  // three extra rows needs 41,200 + 20,000 + 10,000 = 71,200 bytes for the arrays alone, more than
  // 65,535.
  const Case cases[] = {
      {"no rows", 0, 40, 3},          {"no columns", 21, 0, 3},     {"negative extra rows", 21, 40, -1},
      {"256 columns", 1, 256, 0},     {"block beyond 16 bits", 100, 100, 3},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    log.clear();
    palpa_config c = ControllerConfig(k.rows, k.cols, k.extra);
    EXPECT_EQ(palpa_get_context_size(&c), 0u);
    palpa_handle h = nullptr;
    EXPECT_EQ(palpa_init(&h, &c), -1);
    EXPECT_EQ(h, nullptr);
    // Two messages, one from the size query and one from palpa_init, which refuses the same
    // dimensions.
    EXPECT_EQ(log.count(ts_test::format("[Palpa] Invalid sensor dimension is used [%d x %d]", k.rows, k.cols)), 2u);
  }
  EXPECT_EQ(palpa_get_context_size(nullptr), 0u);
  EXPECT_EQ(log.count("[Palpa] No configuration is found"), 1u);
  palpa_handle h = nullptr;
  EXPECT_EQ(palpa_init(&h, nullptr), -1);
  EXPECT_EQ(log.count("[Palpa] Palpa configuration hasn't been properly sent"), 1u);
  palpa_config c = ControllerConfig();
  EXPECT_EQ(palpa_init(nullptr, &c), -1);
  // The largest accepted sensor still fits the 16-bit size.
  palpa_config big = ControllerConfig(60, 100, 3);
  EXPECT_GT(palpa_get_context_size(&big), 0u);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST(PalpaContext, AllocationFailureLeavesTheHandleVariable) {
  ts_test::LogCapture log;
  ts_test::HeapTracking heap;
  palpa_config c = ControllerConfig();
  palpa_handle h = nullptr;
  // Fails one allocation only, so the second palpa_init can succeed. The handle must still be null
  // by then, or that call would take it for a provided block.
  mm_host_fail_next_allocs(1);
  EXPECT_EQ(palpa_init(&h, &c), -1);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(log.count("[Palpa] Palpa handle cannot be created"), 1u);
  ASSERT_EQ(palpa_init(&h, &c), 0);
  // Both attempts announce the block they ask for.
  EXPECT_EQ(log.count(ts_test::format("[Palpa] Creating Palpa handle. (%d)", palpa_get_context_size(&c))), 2u);
  EXPECT_EQ(palpa_destroy(h), 0);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

TEST_F(PalpaTest, NullPointersAreRefused) {
  std::vector<int16_t> buf(static_cast<size_t>(N()), 0);
  log_.clear();
  EXPECT_EQ(palpa_destroy(nullptr), -1);
  EXPECT_EQ(palpa_process_frame(nullptr, buf.data(), nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(palpa_set_baseline(nullptr, buf.data()), -1);
  EXPECT_EQ(palpa_get_baseline(nullptr, buf.data()), -1);
  // The result is an unsigned size, so a missing handle is reported as 0xFFFF instead of -1.
  EXPECT_EQ(palpa_get_output_buffer_size(nullptr), 0xFFFFu);
  EXPECT_EQ(log_.count("[Palpa] No handle found!"), 5u);
  EXPECT_EQ(palpa_process_frame(handle_, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(palpa_set_baseline(handle_, nullptr), -1);
  EXPECT_EQ(palpa_get_baseline(handle_, nullptr), -1);
  EXPECT_EQ(ctx()->framesWithoutFingers, 0u) << "a refused frame is not counted";
}

TEST_F(PalpaTest, VersionIsOneThreeZero) {
  // The patch number starts at 9 because its expected value is 0, which an unwritten variable
  // could otherwise match.
  uint32_t major = 0, minor = 0, patch = 9;
  EXPECT_EQ(palpa_get_version(&major, &minor, &patch), 0);
  EXPECT_EQ(major, 1u);
  EXPECT_EQ(minor, 3u);
  EXPECT_EQ(patch, 0u);
}

TEST_F(PalpaTest, ASecondInitOnTheBlockResetsTrackingAndBaseline) {
  std::vector<int16_t> base(static_cast<size_t>(N()), 77);
  ASSERT_EQ(palpa_set_baseline(handle_, base.data()), 0);
  // The level of 77 cancels the baseline around the blob. Inside it the deltas are 823, 423 and
  // 223, a signal of 3,407, which is still a finger, so there is tracking state to reset.
  Process(Frame(Blob(10, 20), 77));
  ASSERT_EQ(ctx()->fingers.prevCount, 1);
  palpa_handle same = handle_;
  ASSERT_EQ(palpa_init(&same, &cfg_), 0);
  EXPECT_EQ(same, handle_);
  EXPECT_EQ(ctx()->fingers.prevCount, 0);
  EXPECT_EQ(ctx()->framesWithFingers, 0u);
  // The gate is kept in squared 1/128 nodes: 17.5 x 128 x 128 = 286,720. With both widening terms
  // it reaches 689,220.
  EXPECT_EQ(ctx()->fingers.gate, 286720u);
  EXPECT_EQ(ctx()->fingers.widen1 + ctx()->fingers.widen2, 402500u);
  EXPECT_EQ(Baseline(), std::vector<int16_t>(static_cast<size_t>(N()), 0));
}

// A frame equal to the baseline: zero delta, no finger, a zero output record, baseline kept.
TEST_F(PalpaTest, FrameEqualToTheBaselineFindsNothingAndKeepsIt) {
  std::vector<int16_t> base(static_cast<size_t>(N()));
  // Values run from -2400 to -2348. The period of 53 does not divide evenly into rows of 40, so a
  // copy shifted by a row would not match.
  for (size_t i = 0; i < base.size(); ++i) base[i] = static_cast<int16_t>(-2400 + static_cast<int>(i % 53));
  ASSERT_EQ(palpa_set_baseline(handle_, base.data()), 0);
  std::vector<int16_t> delta(base.size(), 1), after(base.size(), 1);
  palpa_output out;
  ASSERT_EQ(palpa_process_frame(handle_, base.data(), after.data(), delta.data(), reinterpret_cast<uint8_t *>(&out)),
            0);
  EXPECT_EQ(delta, std::vector<int16_t>(base.size(), 0));
  const palpa_output zero{};
  EXPECT_EQ(std::memcmp(&out, &zero, sizeof out), 0);
  EXPECT_EQ(after, base);
  EXPECT_EQ(ctx()->framesWithoutFingers, 1u);
}

// The delta copy is taken before detection thresholds anything.
TEST_F(PalpaTest, DeltaOutIsTheUnthresholdedDelta) {
  std::vector<Node> nodes = Blob(10, 20);
  nodes.push_back({2, 2, 60});  // below the threshold of 100
  nodes.push_back({22, 5, -7}); // an extra row
  std::vector<int16_t> frame = Frame(nodes), delta(frame.size(), 0);
  uint8_t out[PALPA_OUTPUT_SIZE];
  ASSERT_EQ(palpa_process_frame(handle_, frame.data(), nullptr, delta.data(), out), 0);
  EXPECT_EQ(out[0], 1);
  // The baseline is zero, so the delta equals the frame. Taken after thresholding, the 60 would
  // have been lost.
  EXPECT_EQ(delta, frame);
}

// The baseline follows the whole delta, a quarter per frame, on frames without fingers and
// only while every sample lies inside the band.
TEST_F(PalpaTest, BaselineFollowsTheDeltaInsideTheBand) {
  // The expected baseline is computed from the frame by a plain function pointer, so the lambdas
  // below must not capture anything.
  struct Case {
    const char *name;
    std::vector<Node> nodes;
    int16_t level;
    std::vector<int16_t> (*expect)(const std::vector<int16_t> &frame);
  };
  // The frame serves as the delta because every case starts on a zero baseline. The shift rounds
  // down, so 20 gives 5 and 99 gives 24, while -1 gives -1 and +3 would give 0: small negative
  // drift is followed, small positive drift is not.
  auto quarter = [](const std::vector<int16_t> &f) {
    std::vector<int16_t> b(f.size());
    for (size_t i = 0; i < f.size(); ++i) b[i] = static_cast<int16_t>(f[i] >> 2);
    return b;
  };
  auto kept = [](const std::vector<int16_t> &f) { return std::vector<int16_t>(f.size(), 0); };
  // Both ends of the band, 150 and -300, are inclusive. A node at 150 is above the detection
  // threshold of 100 but its signal is far too small for a finger, so the baseline still moves, by
  // 37 there and by -75 at the other node.
  const Case cases[] = {
      {"uniform +20 drift: 5 everywhere, extra rows too", {}, 20, quarter},
      {"uniform -4: -1 (arithmetic shift)", {}, -4, quarter},
      {"-1 also moves by -1", {}, -1, quarter},
      {"a sensor node at 99 below the threshold moves too", {{3, 3, 99}}, 20, quarter},
      {"151 anywhere freezes the frame", {{3, 3, 151}}, 0, kept},
      {"-301 in an extra row freezes the frame", {{23, 0, -301}}, 0, kept},
      {"150 and -300 are inside", {{3, 3, 150}, {4, 4, -300}}, 0, quarter},
      {"a finger freezes the frame", Blob(10, 20), 0, kept},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    std::vector<int16_t> zero(static_cast<size_t>(N()), 0);
    // The previous case may have moved the baseline, and the expectations hold only from zero.
    ASSERT_EQ(palpa_set_baseline(handle_, zero.data()), 0);
    std::vector<int16_t> frame = Frame(k.nodes, k.level);
    Process(frame);
    EXPECT_EQ(Baseline(), k.expect(frame));
  }
}

TEST_F(PalpaTest, UniformDriftMovesTheBaselineByFivePerFrame) {
  std::vector<int16_t> base(static_cast<size_t>(N()), -2400);
  ASSERT_EQ(palpa_set_baseline(handle_, base.data()), 0);
  for (int k = 1; k <= 4; ++k) {
    std::vector<int16_t> frame(base.size());
    // The frame is rebuilt on the current baseline to hold the delta at 20. A fixed frame would
    // see it shrink, 20, 15, 12, and the steps with it.
    std::vector<int16_t> now = Baseline();
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<int16_t>(now[i] + 20);
    palpa_output out = Process(frame);
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(Baseline(), std::vector<int16_t>(base.size(), static_cast<int16_t>(-2400 + 5 * k))) << k;
  }
}

TEST_F(PalpaTest, FrameCountersStopAtThreeThousand) {
  const std::vector<int16_t> empty = Frame({}), finger = Frame(Blob(10, 20));
  // Null copy-outs and a null output record are accepted here, and the frame still counts. The
  // zero delta leaves the baseline at zero, so the finger frames that follow are detected as
  // usual.
  for (int i = 0; i < 3005; ++i) ASSERT_EQ(palpa_process_frame(handle_, empty.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ctx()->framesWithoutFingers, 3000u);
  EXPECT_EQ(ctx()->framesWithFingers, 0u);
  for (int i = 0; i < 3005; ++i) ASSERT_EQ(palpa_process_frame(handle_, finger.data(), nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ctx()->framesWithFingers, 3000u);
  // Frames with fingers do not reset the other counter; each one stops at its own limit.
  EXPECT_EQ(ctx()->framesWithoutFingers, 3000u);
}

TEST(PalpaUtilities, SampleHelpers) {
  const int16_t s[] = {5, -7, 12, 12, -7, 0};
  int16_t max = 0, min = 0;
  uint16_t maxAt = 9, minAt = 9;
  palpa_Find_Max_Min(s, 6, &max, &min, &maxAt, &minAt);
  EXPECT_EQ(max, 12);
  EXPECT_EQ(min, -7);
  EXPECT_EQ(maxAt, 2u) << "first occurrence";
  EXPECT_EQ(minAt, 1u);
  // With a count of 0 the first sample is still read and returned as both extremes, so the array
  // must not be empty.
  palpa_Find_Max_Min(s, 0, &max, &min, &maxAt, &minAt);
  EXPECT_EQ(max, 5);
  EXPECT_EQ(min, 5);
  EXPECT_EQ(maxAt + minAt, 0u);
  EXPECT_EQ(palpa_Sum(s, 6), 15);
  EXPECT_EQ(palpa_image_avg(s, 4), 5) << "22 / 4 truncated";
  EXPECT_EQ(palpa_image_avg(s + 1, 1), -7);
  EXPECT_EQ(palpa_image_avg(s, 0), 0) << "no samples, no division";
  // The limits are inclusive: samples equal to 12 and -7 pass, and tightening either limit by one
  // is a violation.
  EXPECT_EQ(check_threshold_violation(s, 12, -7, 6), 0);
  EXPECT_EQ(check_threshold_violation(s, 11, -7, 6), 1);
  EXPECT_EQ(check_threshold_violation(s, 12, -6, 6), 1);
  // 32767 - (-1) is 32,768 and -32768 - 1 is -32,769; each is one step out of range and comes back
  // at the opposite end.
  const int16_t a[] = {32767, -32768}, b[] = {-1, 1};
  int16_t out[2];
  palpa_image_subtract(out, a, b, 2);
  EXPECT_EQ(out[0], -32768) << "wraps at 16 bits";
  EXPECT_EQ(out[1], 32767);
}

}  // namespace
