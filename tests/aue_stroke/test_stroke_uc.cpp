// The stroke user case's adapters: creation and its failures, parameters, and the per-frame
// step with touch-to-wake batches, double taps and completed gestures.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "HmmTrainer.h"
#include "ModelStore.h"
#include "aueStroke.h"
#include "aue_callback_path.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "stroke_support.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"

namespace {

using namespace stroke_test;

// These two lines are compared as a complete, ordered list, so a missing, extra or swapped trace
// fails the test.
const char kPreProcTrace[] = "AUE_STROKE_PRE_PROC: ENTER; ID : 0";
const char kClassifierTrace[] = "AUE_STROKE_CLASSIFIER: ENTER; ID : 0";

// Reads traces by rising index until the driver answers nonzero; each is copied into a string
// because buf is reused.
std::vector<std::string> Traces() {
  std::vector<std::string> out;
  char buf[256];
  for (size_t i = 0; touch_driver_host_trace(i, buf, sizeof buf) == 0; ++i) out.push_back(buf);
  return out;
}

// Holds one context per test. TearDown releases whatever ctx_ still points to, so a test that
// releases it itself must set it back to null.
class StrokeUc : public ::testing::Test {
 protected:
  void SetUp() override {
    ts_test::ResetAueHost();
    touch_driver_host_clear_records();
    HMM_SeedRandom(5);
  }
  void TearDown() override {
    if (ctx_) {
      EXPECT_EQ(strokeDeInit(ctx_), 0u);
    }
    // Checked after the release, since blocks the context still owned would otherwise count as
    // leaks.
    EXPECT_EQ(heap_.live_blocks(), 0u);
    touch_platform_close();
  }
  AueStrokeContext *C() { return static_cast<AueStrokeContext *>(ctx_); }
  // One live frame; the result, with *event set when it is 0.
  uint32_t Live(const Frame &f, AueStrokeEvent **event) {
    // The run structure lives inside this local, which therefore has to exist until strokeProc
    // returns.
    Input in(f);
    return strokeProc(ctx_, &in.run, event);
  }
  // Frames until one gives a result; that frame's index, or -1.
  int Play(const std::vector<Frame> &frames, AueStrokeEvent **event) {
    // Before each frame *event is set to a non-null marker, so the null check below proves that
    // strokeProc cleared it and did not just leave it alone.
    for (size_t i = 0; i < frames.size(); ++i) {
      *event = reinterpret_cast<AueStrokeEvent *>(this);
      const uint32_t r = Live(frames[i], event);
      // Frames after the first result are not played, so the index also tells how many frames the
      // gesture needed.
      if (r == 0) return static_cast<int>(i);
      EXPECT_EQ(r, 1u);
      EXPECT_EQ(*event, nullptr);
    }
    return -1;
  }
  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
  void *ctx_ = nullptr;
};

TEST_F(StrokeUc, CreatedFromTheConfigurationAndForwardingToTheClassifier) {
  AueConfig cfg = Config();
  ASSERT_EQ(strokeInit(&cfg, &ctx_), 0u);
  ASSERT_NE(C()->pCollect, nullptr);
  ASSERT_NE(C()->pClassifier, nullptr);
  EXPECT_EQ(C()->pCollect->params.maxSamples, 90);
  EXPECT_EQ(C()->pClassifier->fixedCriteria.checkMiss[0], 4);
  AueModelSize size = {0, 0};
  EXPECT_EQ(strokeGetModelSize(ctx_, &size), 0u);
  EXPECT_EQ(size.modelSize, 7520u);
  EXPECT_EQ(size.modelCount, 1u);
  EXPECT_EQ(strokeGetParam(nullptr, nullptr), 0u);

  /* The commands reach the classifier interface with its results. */
  std::unique_ptr<TrainedModelType> model(new TrainedModelType());
  std::memset(model.get(), 0, sizeof *model);
  const AueModelBufferInfo info = {0, 1, reinterpret_cast<uint8_t *>(model.get()), 8192};
  EXPECT_EQ(strokeSetModelBuffer(ctx_, &info), 0u);
  std::vector<uint8_t> data = Training(CustomSamples(Custom::Triangle, 2));
  uint32_t code = 0;
  // The first custom symbol gets code 0x201, and detection below returns that same code for a
  // triangle.
  EXPECT_EQ(strokeSymAdd(ctx_, reinterpret_cast<const AueStrokeTrainingData *>(data.data()), &code), 0u);
  EXPECT_EQ(code, 0x201u);
  fixedclass::Rng rng(102);
  const AueStrokeData tri = Strokes(DrawCustom(Custom::Triangle, rng));
  EXPECT_EQ(strokeDetect(ctx_, &tri, &code), 0u);
  EXPECT_EQ(code, 0x201u);
  // Disabling keeps the symbol: detection still succeeds but reports 0xFFFF, and enabling works
  // afterwards. Deleting removes it, so a second delete returns 2, as does disabling 0x203, which
  // was never added.
  EXPECT_EQ(strokeSymDsb(ctx_, 0x201), 0u);
  EXPECT_EQ(strokeDetect(ctx_, &tri, &code), 0u);
  EXPECT_EQ(code, 0xFFFFu);
  EXPECT_EQ(strokeSymEnb(ctx_, 0x201), 0u);
  EXPECT_EQ(strokeSymDel(ctx_, 0x201), 0u);
  EXPECT_EQ(strokeSymDel(ctx_, 0x201), 2u);
  EXPECT_EQ(strokeSymDsb(ctx_, 0x203), 2u);

  // Released here and not in TearDown because model is a local: it is freed when the test body
  // ends, before TearDown runs. The global buffer pointer must be null by then too.
  EXPECT_EQ(strokeDeInit(ctx_), 0u);
  ctx_ = nullptr;
  EXPECT_EQ(pModelBuf, nullptr);
}

TEST_F(StrokeUc, CreationFailuresReleaseWhatWasMade) {
  AueConfig cfg = Config();
  const char *const collect = "StrokeInit: Create stroke collect context failed";
  const char *const classifier = "StrokeInit: Create stroke classifier context failed";
  size_t seen[3] = {};
  // Round k makes the k-th allocation fail. The first round that succeeds means k has passed the
  // last allocation, so each one has had its turn; 100 is only a bound on the loop.
  for (int k = 1; k < 100; ++k) {
    log_.clear();
    mm_host_fail_alloc_number(k);
    void *c = nullptr;
    const uint32_t r = strokeInit(&cfg, &c);
    // Switched off before the result is looked at, so that the release and later rounds start
    // without a pending failure.
    mm_host_fail_alloc_number(0);
    if (r == 0) {
      EXPECT_EQ(strokeDeInit(c), 0u);
      break;
    }
    EXPECT_EQ(r, 4u) << k;
    EXPECT_EQ(c, nullptr) << k;
    EXPECT_EQ(heap_.live_blocks(), 0u) << k;
    seen[0] += log_.count("Unable to create stroke context!");
    seen[1] += log_.count(collect);
    seen[2] += log_.count(classifier);
  }
  // Each failing round adds to the count of the stage it broke. The context and the collector fail
  // in one round each, the classifier in at least three.
  EXPECT_EQ(seen[0], 1u);
  EXPECT_EQ(seen[1], 1u);
  EXPECT_GE(seen[2], 3u);

  /* Collector limits it does not support fail the creation with its code. */
  const struct {
    void (*change)(AueConfig &);
    const char *line;
  } refused[] = {
      {[](AueConfig &c) { c.strokeCollect.maxStrokes = 16; },
       "strokeSetParam - Max strokes greater than allowed! Requested: 16, Max: 15"},
      {[](AueConfig &c) { c.strokeCollect.filterOrder = 0; },
       "strokeSetParam - Filter order outside the allowed range! Requested: 0, Range: 1 to 10"},
      {[](AueConfig &c) { c.strokeCollect.tapDistanceDivisor = 0; },
       "strokeSetParam - Tap distance divisor must not be zero!"},
      {[](AueConfig &c) { c.strokeCollect.frameRate = 0; },
       "strokeSetParam - Max stroke length less than allowed! Requested: 0, Min: 1"},
  };
  for (const auto &x : refused) {
    AueConfig bad = Config();
    x.change(bad);
    log_.clear();
    void *c = nullptr;
    // A refused setting gives 2, while a failed allocation above gives 4. Both the collector's own
    // line and the creation's line must be logged once.
    EXPECT_EQ(strokeInit(&bad, &c), 2u) << x.line;
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(log_.count(x.line), 1u) << x.line;
    EXPECT_EQ(log_.count(collect), 1u) << x.line;
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }
  /* A refused classifier block is not: the criteria are the detector's own. */
  AueConfig gate = Config();
  gate.strokeClassifier.classifierGate = 6;
  gate.strokeClassifier.fixedCheckMiss[0] = 9;
  // The same gate value makes strokeSetParam return 2 in the next test, yet creation succeeds and
  // checkMiss[0] stays 4 instead of the 9 asked for.
  ASSERT_EQ(strokeInit(&gate, &ctx_), 0u);
  EXPECT_EQ(C()->pClassifier->fixedCriteria.checkMiss[0], 4);
}

TEST_F(StrokeUc, ParametersAreSetTogetherOrTheCollectorsRefusalKeepsBoth) {
  AueConfig cfg = Config();
  ASSERT_EQ(strokeInit(&cfg, &ctx_), 0u);
  cfg.strokeCollect.maxStrokes = 5;
  cfg.strokeClassifier.fixedCheckMiss[3] = 7;
  EXPECT_EQ(strokeSetParam(ctx_, &cfg), 0u);
  EXPECT_EQ(C()->pCollect->params.maxStrokes, 5);
  EXPECT_EQ(C()->pClassifier->fixedCriteria.checkMiss[3], 7);

  // Only filterOrder is invalid here (11, with 10 the highest allowed). The valid maxStrokes of 2
  // must not be stored either, so the collector checks its whole block before taking it, and the
  // classifier is left untouched.
  AueConfig bad = cfg;
  bad.strokeCollect.maxStrokes = 2;
  bad.strokeCollect.filterOrder = 11;
  bad.strokeClassifier.fixedCheckMiss[3] = 1;
  EXPECT_EQ(strokeSetParam(ctx_, &bad), 2u);
  EXPECT_EQ(C()->pCollect->params.maxStrokes, 5);
  EXPECT_EQ(C()->pClassifier->fixedCriteria.checkMiss[3], 7);

  /* The classifier's refusal comes after the collector took its block. */
  AueConfig gate = cfg;
  gate.strokeCollect.maxStrokes = 4;
  gate.strokeClassifier.classifierGate = 6;
  gate.strokeClassifier.fixedCheckMiss[3] = 1;
  // The status is 2 again, but maxStrokes has already moved to 4, so a caller cannot read 2 as
  // proof that nothing changed.
  EXPECT_EQ(strokeSetParam(ctx_, &gate), 2u);
  EXPECT_EQ(C()->pCollect->params.maxStrokes, 4);
  EXPECT_EQ(C()->pClassifier->fixedCriteria.checkMiss[3], 7);
}

TEST_F(StrokeUc, ATouchToWakeBatchIsClassifiedAsItCame) {
  AueConfig cfg = Config();
  ASSERT_EQ(strokeInit(&cfg, &ctx_), 0u);
  AueStrokeLiveInput live{};
  AueStrokeSample sample{0, 0, 0, 1, 0, 0.12f};
  // A recognised symbol, two strokes that match nothing, and an empty batch. Even the last two
  // return 0 with an event; only the code says that nothing was found.
  const struct {
    AueStrokeData strokes;
    uint32_t code;
  } cases[] = {
      {[] {
         fixedclass::Rng rng(3);
         return Strokes({fixedclass::DrawClass(4, rng)});
       }(),
       0x111},
      {Strokes({{{100, 100}, {110, 130}, {90, 160}}, {{400, 400}, {420, 410}}}), 0xFFFF},
      {Strokes({}), 0xFFFF},
  };
  for (const auto &c : cases) {
    // Cleared for each batch, so the two traces expected below belong to this one alone.
    touch_driver_host_clear_records();
    AueStrokeRunInput in = {0, &live, &sample, &c.strokes};
    AueStrokeEvent *ev = nullptr;
    ASSERT_EQ(strokeProc(ctx_, &in, &ev), 0u);
    // A batch is reported through its own event, not through the collector's output as live frames
    // are.
    ASSERT_EQ(ev, &C()->ttwEvent);
    EXPECT_EQ(ev->gestureCode, c.code);
    // A bytewise comparison of the whole structure, so unused points and padding must match too.
    EXPECT_EQ(0, std::memcmp(&ev->strokes, &c.strokes, sizeof c.strokes));
    EXPECT_EQ(Traces(), (std::vector<std::string>{kPreProcTrace, kClassifierTrace}));
  }
  /* The collector saw none of it. */
  EXPECT_EQ(C()->pCollect->state, 0);
  EXPECT_EQ(C()->pCollect->gestureSamples, 0u);
}

TEST_F(StrokeUc, LiveFramesGiveADoubleTapWithoutTheClassifierAndAGestureWithIt) {
  AueConfig cfg = Config();
  ASSERT_EQ(strokeInit(&cfg, &ctx_), 0u);
  AueStrokeEvent *ev = nullptr;
  /* The classifier would report nothing for two taps: the collector's own code goes out. */
  EXPECT_EQ(Play(Join({Hold(500, 800, 3), Lifts(2), Hold(505, 802, 3), Lifts(1)}), &ev), 8);
  ASSERT_EQ(ev, &C()->pCollect->output);
  EXPECT_EQ(ev->gestureCode, 0x101u);
  EXPECT_EQ(ev->strokes.numStrokes, 2u);
  EXPECT_EQ(ev->strokes.numPoints[0], 3u);
  // Strokes are stored back to back: the first fills points 0 to 2, so point 3 opens the second.
  EXPECT_EQ(ev->strokes.points[3][0], 505);
  EXPECT_TRUE(Traces().empty());

  /* A drawn symbol, then the end gap. */
  fixedclass::Rng rng(8);
  const std::vector<fixedclass::Point> z = fixedclass::DrawClass(5, rng);
  const std::vector<Frame> frames = Join({Path(z), Lifts(9)});
  // The result comes on the ninth lift frame and not before it.
  EXPECT_EQ(Play(frames, &ev), static_cast<int>(frames.size()) - 1);
  ASSERT_EQ(ev, &C()->pCollect->output);
  EXPECT_EQ(ev->gestureCode, 0x112u);
  EXPECT_EQ(ev->strokes.numStrokes, 1u);
  EXPECT_EQ(ev->strokes.numPoints[0], z.size());
  EXPECT_EQ(Traces(), (std::vector<std::string>{kPreProcTrace, kClassifierTrace}));

  /* Disabled, the same symbol still completes, with 0xFFFF. */
  ASSERT_EQ(strokeSymDsb(ctx_, 0x112), 0u);
  // Disabling changes the code only; the collector finishes on the same frame as before.
  EXPECT_EQ(Play(frames, &ev), static_cast<int>(frames.size()) - 1);
  EXPECT_EQ(ev->gestureCode, 0xFFFFu);

  /* An aborted gesture reports nothing. */
  EXPECT_EQ(Play(Join({{Two(100, 100, 400, 100)}, Hold(100, 100, 4), Lifts(12)}), &ev), -1);
}

}  // namespace
