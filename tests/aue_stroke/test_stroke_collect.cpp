// The stroke collector over sequences of frames: states, the output event, aborts and their
// log lines, and the parameters it derives, accepts and refuses.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "aueStrokeCollect.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "stroke_support.h"

namespace {

using namespace stroke_test;

// Drives the stroke collector one frame at a time and checks what it returns, logs and stores. A
// table entry edits the default configuration, feeds its frames and compares the string of
// returned states, the last finished gesture and the log counts. The fixture holds one context at
// a time, so a context has to be released before Start creates the next. The remaining tests
// change parameters in the middle of a gesture, derive frame limits from milliseconds, and check
// that refused limits leave the context as it was.
struct Expected {
  uint32_t code;
  uint32_t numStrokes;
  std::vector<uint32_t> points;        // per stroke
  std::vector<fixedclass::Point> first;  // first output point of each stroke
};

// One row of the sequence test. When hasEvent is false the event member is left empty and is not
// read, so such a row is checked by its states and log counts alone.
struct Case {
  const char *name;
  std::function<void(AueConfig &)> configure;
  std::vector<Frame> frames;
  // 0 is no gesture, 1 a touch being collected, 2 a gap after a lift, 3 an abort, 4 a finished
  // gesture and 5 a double tap. "1114" is three touched frames and a lift that finishes the
  // gesture. The string must be as long as frames.
  std::string states;  // one digit a frame
  bool hasEvent;
  Expected event;
  // Text and the number of times it must be logged during the row. A count of 0 means that no line
  // may contain the text, so a bare function name is enough there.
  std::vector<std::pair<std::string, size_t>> logs;
};

const char kMultiFinger[] = "Aue_Stroke_Collect_Proc - Aborting! Stroke contains multiple finger touch ";
const char kIncomplete[] = "Aue_Stroke_Collect_Proc - Aborting! Drop incomplete Stroke ";
// The distance is squared: touches at x 400 and 500 on the same row give 100 * 100 = 10000, below
// 18225 (135 squared). Touches 200 px apart give 40000 and are not merged.
const char kMerge10000[] = "Aue_Stroke_Collect_Multi_Touch_Proc - Peak merge triggered. PeakDist = 10000, MaxTresh = 18225";

// For rows that keep the default configuration. An empty std::function would throw when the test
// calls it, so these rows still need something callable.
void none(AueConfig &) {}

// The limits used by the rows follow from each other: strokes of 3 samples pass and strokes of 2
// are dropped, and the ninth frame without touch ends a gesture. A row that changes a time or a
// count must have its frames and its state string changed with it.
std::vector<Case> Cases() {
  return {
      {"a double tap gives 0x101 with both taps", none,
       Join({Hold(500, 800, 3), Lifts(2), Hold(510, 805, 3), Lifts(1)}), "111221115", true,
       {0x101, 2, {3, 3}, {{500, 800}, {510, 805}}}, {}},
      {"three merged frames are one finger", [](AueConfig &c) { c.strokeCollect.maxStrokes = 1; },
       Join({std::vector<Frame>(3, Two(400, 400, 500, 400)), Lifts(1)}), "1114", true,
       {0, 1, {3}, {{450, 400}}}, {{kMerge10000, 3}}},
      {"the fourth merge marks the stroke and its lift aborts", none,
       Join({std::vector<Frame>(4, Two(400, 400, 500, 400)), Lifts(1)}), "11113", false, {},
       {{kMerge10000, 3}, {kMultiFinger, 1}}},
      {"two touches 200 px apart abort even when the second finger leaves at once", none,
       Join({{Two(400, 400, 600, 400)}, Hold(400, 400, 3), Lifts(1)}), "11113", false, {},
       {{kMultiFinger, 1}, {"Aue_Stroke_Collect_Multi_Touch_Proc", 0}}},
      {"a merge at a new stroke's first frame counts for that stroke", none,
       Join({Hold(300, 300, 3), Lifts(1), std::vector<Frame>(4, Two(400, 400, 500, 400)), Lifts(1)}), "111211113",
       false, {}, {{kMerge10000, 3}, {kMultiFinger, 1}}},
      {"merges are counted per stroke", [](AueConfig &c) { c.strokeCollect.maxStrokes = 2; },
       Join({std::vector<Frame>(3, Two(400, 400, 500, 400)), Lifts(1), std::vector<Frame>(3, Two(400, 900, 500, 900)),
             Lifts(1)}),
       "11121114", true, {0, 2, {3, 3}, {{450, 400}, {450, 900}}}, {{kMerge10000, 6}}},
      {"the end gap completes a gesture (the lift is its first frame)", none, Join({Hold(500, 800, 10), Lifts(9)}),
       "1111111111222222224", true, {0, 1, {10}, {{500, 800}}}, {}},
      {"max strokes 1 completes at the first lift and allows no double tap",
       [](AueConfig &c) { c.strokeCollect.maxStrokes = 1; },
       Join({Hold(500, 800, 3), Lifts(1), Hold(500, 800, 3), Lifts(1)}), "11141114", true,
       {0, 1, {3}, {{500, 800}}}, {}},
      {"exactly max samples frames with touch still complete",
       [](AueConfig &c) {
         // With one stroke allowed, the lift itself finishes the gesture, so no gap frames are
         // needed after the six samples that 200 ms come to.
         c.strokeCollect.maxStrokes = 1;
         c.strokeCollect.gestureTimeMs = 200;
       },
       Join({Hold(500, 800, 6), Lifts(1)}), "1111114", true, {0, 1, {6}, {{500, 800}}}, {}},
      {"one sample more aborts, and the next frame starts a gesture",
       [](AueConfig &c) { c.strokeCollect.gestureTimeMs = 200; }, Join({Hold(500, 800, 8)}), "11111131", false,
       {}, {{"Aue_Stroke_Collect_Proc - Aborting! More samples in gesture(7) than max allowed(6)", 1}}},
      {"the sample limit counts the whole gesture",
       [](AueConfig &c) { c.strokeCollect.gestureTimeMs = 200; },
       Join({Hold(500, 800, 4), Lifts(1), Hold(900, 800, 3)}), "11112113", false, {},
       {{"Aue_Stroke_Collect_Proc - Aborting! More samples in gesture(7) than max allowed(6)", 1}}},
      {"a touch at exactly (0, 0) is no touch", none, Join({Hold(0, 0, 2), Hold(500, 800, 3), Hold(0, 0, 1)}),
       "001112", false, {}, {}},
      {"a long stroke and a tap are no double tap", none,
       Join({Hold(500, 800, 12), Lifts(1), Hold(500, 800, 3), Lifts(9)}), "1111111111112111222222224", true,
       {0, 2, {12, 3}, {{500, 800}, {500, 800}}}, {}},
      {"taps too far apart are two strokes", none,
       Join({Hold(500, 800, 3), Lifts(1), Hold(700, 800, 3), Lifts(9)}), "1112111222222224", true,
       {0, 2, {3, 3}, {{500, 800}, {700, 800}}}, {}},
      {"a tap that moves is no tap", none,
       Join({{At(500, 800), At(540, 800), At(580, 800)}, Lifts(1), Hold(540, 800, 3), Lifts(1)}), "11121112", false,
       {}, {}},
      {"a tap distance divisor as small as can be accepts taps anywhere",
       [](AueConfig &c) { c.strokeCollect.tapDistanceDivisor = 1e-30f; },
       Join({Hold(10, 10, 3), Lifts(1), Hold(1900, 1000, 3), Lifts(1)}), "11121115", true,
       {0x101, 2, {3, 3}, {{10, 10}, {1900, 1000}}}, {}},
      {"the third stroke completes a gesture of at most three", none,
       Join({Hold(100, 100, 3), Lifts(1), Hold(400, 100, 3), Lifts(1), Hold(800, 100, 3), Lifts(1)}),
       "111211121114", true, {0, 3, {3, 3, 3}, {{100, 100}, {400, 100}, {800, 100}}}, {}},
      {"a stroke shorter than the minimum is dropped", none, Join({Hold(500, 800, 2), Lifts(1)}), "113", false, {},
       {{kIncomplete, 1}}},
      {"a stroke with too many frequency-shifted samples is dropped", none,
       Join({{At(500, 800), Frame{{{500, 800}}, 1}, Frame{{{500, 800}}, 1}, At(500, 800)}, Lifts(1)}), "11113",
       false, {}, {{kIncomplete, 1}}},
      {"upsampling doubles the points and the limits",
       [](AueConfig &c) {
         // Upsampling turns n samples into 2n - 1 points, so 4 and 6 samples give 7 and 11. The
         // minimum of 3 is doubled to 6, which 7 points meet; the next row's 3 samples give only 5
         // and are dropped.
         c.strokeCollect.upsample = 1;
         // The second lift reaches this maximum and also completes a double tap. The expected last
         // state is 5, so the double tap takes precedence over the plain finish.
         c.strokeCollect.maxStrokes = 2;
       },
       Join({Hold(500, 800, 4), Lifts(1), Hold(505, 800, 6), Lifts(1)}), "111121111115", true,
       {0x101, 2, {7, 11}, {{500, 800}, {505, 800}}}, {}},
      {"with upsampling a stroke needs twice the minimum", [](AueConfig &c) { c.strokeCollect.upsample = 1; },
       Join({Hold(500, 800, 3), Lifts(1)}), "1113", false, {}, {{kIncomplete, 1}}},
  };
}

// Owns the context and watches heap and log for one test. Tests may release the context
// themselves; TearDown accepts either case.
class Collector : public ::testing::Test {
 protected:
  void Start(const AueConfig &cfg) {
    const AueStrokeCollectParams p = Params(cfg);
    ASSERT_EQ(Aue_Stroke_Collect_Init(&p, &ctx_), 0u);
  }
  // Feeds one frame and returns the collector's state. The input lives only for this call, so
  // whatever event_ points to afterwards must not lie inside it.
  uint32_t Run(const Frame &f) {
    Input in(f);
    // Cleared before each frame, so that a pointer from an earlier gesture can't be mistaken for a
    // new event.
    event_ = nullptr;
    return Aue_Stroke_Collect_Proc(ctx_, &in.run, &event_);
  }
  void TearDown() override {
    // After FrameSequences the context is already null here, so this also requires that releasing
    // a null context succeeds.
    EXPECT_EQ(Aue_Stroke_Collect_DeInit(&ctx_), 0u);
    EXPECT_EQ(ctx_, nullptr);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  AueStrokeCollectContext *ctx_ = nullptr;
  AueStrokeEvent *event_ = nullptr;
};

TEST_F(Collector, FrameSequences) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    AueConfig cfg = Config();
    c.configure(cfg);
    Start(cfg);
    // The capture is shared by all rows. Without this, lines from earlier rows would add to the
    // counts expected of this one.
    log_.clear();
    std::string states;
    AueStrokeEvent last{};
    bool sawEvent = false;
    for (const Frame &f : c.frames) {
      const uint32_t s = Run(f);
      states += static_cast<char>('0' + s);
      if (s == 4 || s == 5) {
        // The event is the context's own output block and not a separate allocation, so it must
        // not be used after DeInit.
        EXPECT_EQ(event_, &ctx_->output);
        // Copied because the next Run clears event_. A row may finish two gestures, as "11141114"
        // does, and then the later one is compared.
        last = *event_;
        sawEvent = true;
      } else {
        EXPECT_EQ(event_, nullptr);
      }
    }
    EXPECT_EQ(states, c.states);
    EXPECT_EQ(sawEvent, c.hasEvent);
    if (c.hasEvent) {
      EXPECT_EQ(last.gestureCode, c.event.code);
      EXPECT_EQ(last.strokes.numStrokes, c.event.numStrokes);
      // Points of all strokes lie back to back in one array, so a stroke starts at the sum of the
      // lengths before it. With lengths 3 and 3 the second starts at index 3.
      uint32_t at = 0;
      for (size_t k = 0; k < c.event.points.size(); ++k) {
        EXPECT_EQ(last.strokes.numPoints[k], c.event.points[k]) << "stroke " << k;
        if (k < c.event.first.size()) {
          EXPECT_EQ(last.strokes.points[at][0], c.event.first[k].x) << "stroke " << k;
          EXPECT_EQ(last.strokes.points[at][1], c.event.first[k].y) << "stroke " << k;
        }
        at += c.event.points[k];
      }
      for (uint32_t k = last.strokes.numStrokes; k < AUE_STROKE_MAX_STROKES; ++k)
        EXPECT_EQ(last.strokes.numPoints[k], 0u) << "stroke " << k;
    }
    for (const auto &l : c.logs) {
      if (l.second == 0) {
        EXPECT_EQ(pym_host_capture_count_containing(l.first.c_str()), 0u) << l.first;
      } else {
        EXPECT_EQ(log_.count(l.first), l.second) << l.first;
      }
    }
    EXPECT_EQ(Aue_Stroke_Collect_DeInit(&ctx_), 0u);
  }
}

// Covers limits that shrink or double while strokes are already stored. What was collected under
// the old limits must still fit when the next lift processes it under the new ones.
TEST_F(Collector, ParametersChangedDuringAGestureCannotOverrunTheOutput) {
  AueConfig cfg = Config();
  // 12000 ms at 30 frames a second is 360, the largest sample limit the collector accepts without
  // upsampling.
  cfg.strokeCollect.gestureTimeMs = 12000;  // 360 samples
  Start(cfg);
  ASSERT_EQ(ctx_->params.maxSamples, 360);
  for (const Frame &f : Hold(500, 800, 200)) ASSERT_EQ(Run(f), 1u);
  ASSERT_EQ(Run(Lift()), 2u);
  // The second stroke is left open, so its 100 samples are still unprocessed when the parameters
  // change.
  for (const Frame &f : Hold(600, 800, 100)) ASSERT_EQ(Run(f), 1u);
  /* Upsampling on, with the most it admits: the stroke in progress would double into 199
   * points behind the 200 already written. */
  cfg.strokeCollect.upsample = 1;
  // Half the earlier time, because the limit is checked after doubling: 180 samples become 360 and
  // are just accepted.
  cfg.strokeCollect.gestureTimeMs = 6000;
  AueStrokeCollectParams p = Params(cfg);
  ASSERT_EQ(Aue_Stroke_Collect_Set_Params(ctx_, &p), 0u);
  // 200 stored points and 199 new ones would make 399, beyond 360. The lift therefore has to drop
  // the stroke and abort the gesture.
  EXPECT_EQ(Run(Lift()), 3u);
  EXPECT_EQ(log_.count(kIncomplete), 1u);
  // The abort keeps the new parameters; it resets the gesture, not the limits.
  EXPECT_EQ(ctx_->params.maxSamples, 180);
  EXPECT_EQ(ctx_->params.upsample, 1);

  /* A smaller stroke maximum ends the gesture at the next lift. */
  p = Params(Config());
  ASSERT_EQ(Aue_Stroke_Collect_Set_Params(ctx_, &p), 0u);
  for (int stroke = 0; stroke < 2; ++stroke) {
    // The strokes start 300 px apart, at x 100, 400 and later 700, so no two neighbours are taken
    // for a double tap, which would end the gesture early.
    for (const Frame &f : Hold(100 + 300 * stroke, 100, 3)) ASSERT_EQ(Run(f), 1u);
    ASSERT_EQ(Run(Lift()), 2u);
  }
  // Two strokes are already stored, more than the new maximum. The lift of the third must still
  // finish the gesture, so the stroke count has to be tested for reaching or passing the maximum;
  // a test for equality would miss 3 against 1.
  p.maxStrokes = 1;
  ASSERT_EQ(Aue_Stroke_Collect_Set_Params(ctx_, &p), 0u);
  for (const Frame &f : Hold(700, 100, 3)) ASSERT_EQ(Run(f), 1u);
  ASSERT_EQ(Run(Lift()), 4u);
  EXPECT_EQ(event_->strokes.numStrokes, 3u);
}

// Times become frame counts as ms * fps / 1000 with the fraction dropped: 499 ms at 30 fps is
// 14.97, hence 14, and 33 ms is 0.99, hence 0. The tap distance is numerator over divisor, also
// cut to a whole number, so 1000 / 3 gives 333.
TEST(CollectorParams, DerivedFromTheBlockInFrames) {
  const struct {
    int32_t fps, gestureMs, minMs, gapMs, tapMs;
    float num, div;
    int32_t maxSamples, minPoints, endGap, tapPoints;
    float tapDistance;
  } cases[] = {
      {30, 3000, 100, 300, 200, 1000.0f, 10.0f, 90, 3, 9, 6, 100.0f},
      {30, 1001, 33, 499, 101, 1000.0f, 3.0f, 30, 0, 14, 3, 333.0f},  // truncated toward zero
      {30, 5000, 1000, 100, 500, 2999.9f, 1.0f, 150, 30, 3, 15, 2999.0f},
      {30, 1000, 0, 100, 100, -1000.0f, 3.0f, 30, 0, 3, 3, -333.0f},
      {30, 1000, 0, 100, 100, 3000.0f, 1e-30f, 30, 0, 3, 3, 2147483647.0f},  // saturates
      {2000000, 2000000, 0, 0, 0, 1.0f, 1.0f, 2147483647, 0, 0, 0, 1.0f},     // saturates
  };
  for (const auto &k : cases) {
    AueConfig c = Config();
    // In the last row 2000000 * 2000000 / 1000 is 4000000000, which doesn't fit an int32_t. The
    // result must stop at 2147483647 and not wrap to a negative limit.
    c.strokeCollect.frameRate = k.fps;
    c.strokeCollect.gestureTimeMs = k.gestureMs;
    c.strokeCollect.minStrokeTimeMs = k.minMs;
    c.strokeCollect.endGapTimeMs = k.gapMs;
    c.strokeCollect.tapTimeMs = k.tapMs;
    c.strokeCollect.tapDistanceNumerator = k.num;
    c.strokeCollect.tapDistanceDivisor = k.div;
    c.strokeCollect.upsample = 1;
    c.strokeCollect.param107 = 0.25f;
    AueStrokeCollectParams p;
    ASSERT_EQ(Aue_Stroke_Collect_Derive_Params(&c.strokeCollect, &p), 0u);
    EXPECT_EQ(p.maxSamples, k.maxSamples) << k.gestureMs;
    EXPECT_EQ(p.minStrokePoints, k.minPoints) << k.minMs;
    EXPECT_EQ(p.endGap, k.endGap) << k.gapMs;
    EXPECT_EQ(p.tapMaxPoints, k.tapPoints) << k.tapMs;
    EXPECT_EQ(p.tapMaxDistance, k.tapDistance) << k.num << "/" << k.div;
    /* Limits are kept as configured; the collector doubles them where upsampling asks. */
    EXPECT_EQ(p.upsample, 1);
    EXPECT_EQ(p.maxStrokes, 3);
    EXPECT_EQ(p.nPreprocFilterOrder, 10);
    EXPECT_EQ(p.param107, 0.25f);
    EXPECT_EQ(p.maxMissingRatio, 0.3f);
    EXPECT_EQ(p.maxFreqShiftRatio, 0.3f);
  }
}

// Applies the same refused limits to an existing context and to a new one, then the edges that are
// still accepted, then a derivation and an allocation that fail. Refused values return 2 and lack
// of memory returns 4.
TEST(CollectorParams, RefusedLimitsFailTheCallAndChangeNothing) {
  ts_test::HeapTracking heap;
  ts_test::LogCapture log;
  const struct {
    std::function<void(AueStrokeCollectParams &)> change;
    const char *line;
  } cases[] = {
      {[](AueStrokeCollectParams &p) { p.maxStrokes = 16; },
       "strokeSetParam - Max strokes greater than allowed! Requested: 16, Max: 15"},
      {[](AueStrokeCollectParams &p) { p.maxStrokes = 0; },
       "strokeSetParam - Max strokes less than allowed! Requested: 0, Min: 1"},
      {[](AueStrokeCollectParams &p) { p.maxSamples = 361; },
       "strokeSetParam - Max stroke length greater than allowed! Requested: 361, Max: 360"},
      {[](AueStrokeCollectParams &p) {
         p.maxSamples = 181;
         p.upsample = 1;
       },
       "strokeSetParam - Max stroke length greater than allowed! Requested: 362, Max: 360"},
      {[](AueStrokeCollectParams &p) { p.maxSamples = 0; },
       "strokeSetParam - Max stroke length less than allowed! Requested: 0, Min: 1"},
      {[](AueStrokeCollectParams &p) { p.nPreprocFilterOrder = 0; },
       "strokeSetParam - Filter order outside the allowed range! Requested: 0, Range: 1 to 10"},
      {[](AueStrokeCollectParams &p) { p.nPreprocFilterOrder = 11; },
       "strokeSetParam - Filter order outside the allowed range! Requested: 11, Range: 1 to 10"},
  };
  AueStrokeCollectContext *ctx = nullptr;
  const AueStrokeCollectParams good = Params();
  ASSERT_EQ(Aue_Stroke_Collect_Init(&good, &ctx), 0u);
  for (const auto &k : cases) {
    SCOPED_TRACE(k.line);
    // Starts from the accepted set each time, so only the one changed limit can cause the refusal.
    AueStrokeCollectParams bad = good;
    k.change(bad);
    log.clear();
    EXPECT_EQ(Aue_Stroke_Collect_Set_Params(ctx, &bad), 2u);
    // Comparing all bytes also catches a call that stores some fields before it finds the bad one.
    EXPECT_EQ(0, std::memcmp(&ctx->params, &good, sizeof good));
    // Counted before the Init below, which is given the same limits and could log the same line.
    EXPECT_EQ(log.count(k.line), 1u);
    EXPECT_EQ(log.level_of(k.line), 3);
    /* Creation with them fails and leaves nothing behind. */
    AueStrokeCollectContext *other = reinterpret_cast<AueStrokeCollectContext *>(&log);
    EXPECT_EQ(Aue_Stroke_Collect_Init(&bad, &other), 2u);
    // other was preset to an address that is only compared, never followed. A null preset couldn't
    // tell an untouched pointer from one that was cleared.
    EXPECT_EQ(other, reinterpret_cast<AueStrokeCollectContext *>(&log));
    // The one block is the context created before the loop; a second would be left over from the
    // failed Init.
    EXPECT_EQ(heap.live_blocks(), 1u);
  }
  /* The largest accepted: 15 strokes, 360 points, 180 with upsampling, orders 1 and 10. */
  AueStrokeCollectParams edge = good;
  edge.maxStrokes = 15;
  edge.maxSamples = 360;
  edge.nPreprocFilterOrder = 1;
  EXPECT_EQ(Aue_Stroke_Collect_Set_Params(ctx, &edge), 0u);
  edge.upsample = 1;
  // Doubled by upsampling this is 360, exactly the limit, whereas 181 above is refused as 362.
  edge.maxSamples = 180;
  edge.maxStrokes = 1;
  edge.nPreprocFilterOrder = 10;
  EXPECT_EQ(Aue_Stroke_Collect_Set_Params(ctx, &edge), 0u);
  // The context holds the last accepted set, not a mixture with the one before it.
  EXPECT_EQ(0, std::memcmp(&ctx->params, &edge, sizeof edge));
  EXPECT_EQ(Aue_Stroke_Collect_DeInit(&ctx), 0u);

  /* A tap distance without a divisor cannot be derived. */
  AueConfig c = Config();
  // Only an exact zero is refused here; the derivation test accepts a divisor of 1e-30 and gets a
  // saturated distance.
  c.strokeCollect.tapDistanceDivisor = 0.0f;
  AueStrokeCollectParams p = good;
  log.clear();
  EXPECT_EQ(Aue_Stroke_Collect_Derive_Params(&c.strokeCollect, &p), 2u);
  EXPECT_EQ(log.count("strokeSetParam - Tap distance divisor must not be zero!"), 1u);

  /* Without memory. */
  mm_host_fail_next_allocs(1);
  ctx = nullptr;
  EXPECT_EQ(Aue_Stroke_Collect_Init(&good, &ctx), 4u);
  EXPECT_EQ(ctx, nullptr);
  EXPECT_EQ(log.count("Aue_Stroke_Collect_Init - No memory to create stroke collect context"), 1u);
  EXPECT_EQ(heap.live_blocks(), 0u);
}

}  // namespace
