// The hand-biometric user case's adapter: what the engine's operation table and per-frame run
// reach, its initialisation failures, and a hand image larger than the engine's frame.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "MMDebug.h"
#include "aueHandBio.h"
#include "hand_image.h"
#include "hb_block.h"
#include "hb_rig.h"
#include "heap_tracking.h"
#include "log_capture.h"

namespace {

using namespace hb_test;

// Drives the adapter the way the engine does: initialise, attach the engine context through the
// head, set the model buffer, then pass frames to the training or detection run until it returns
// 0. Each run hands back a pointer to an event carrying status and mode. The engine's line counts
// decide whether the configured hand image fits the frame, and failed initialisation must leave
// the caller's pointer null and no memory held.
AueConfig config_of(const HbParams &p) {
  AueConfig cfg{};
  cfg.versionMajor = 1;
  cfg.handBio = block_of(p);
  return cfg;
}

TEST(HbAdapter, RunsTheClassifierAndHandsBackItsEvent) {
  ts_test::HeapTracking heap;
  AueConfig cfg = config_of(test_params());
  void *ctx = nullptr;
  ASSERT_EQ(0u, hbInit(&cfg, &ctx));
  AueContext engine{};
  engine.numTxLines = 21;
  engine.numRxLines = 40;
  // The head is filled in after hbInit, which creates the context. 21 x 40 lines give 840 samples,
  // exactly the 40 x 21 hand image.
  auto *hb = static_cast<AueHandBioContext *>(ctx);
  hb->head = {1, &engine};

  AueModelSize size{};
  ASSERT_EQ(0u, hbGetModelSize(ctx, &size));
  EXPECT_EQ(3u, size.modelCount);
  std::vector<uint32_t> buf(20480 / 4, 0);
  // A count of 0 stored profiles leaves the first slot free for the training run below.
  const AueModelBufferInfo info{0, 0, reinterpret_cast<uint8_t *>(buf.data()), 20480};
  ASSERT_EQ(0u, hbSetModelBuffer(ctx, &info));
  ASSERT_EQ(0u, hbTrngReset(ctx));

  HandFrames frames{person_a()};
  AueHandBioEvent *ev = nullptr;
  uint32_t r = 3;
  int n = 0;
  // A result of 0 ends the run. The bound of 100 frames turns a run that never ends into a failed
  // assertion instead of a hang.
  while (r != 0 && n++ < 100) {
    const auto f = frames.next();
    const AueHbRunInput in{f.data(), 0, 0};
    r = hbTrng(ctx, &in, &ev);
  }
  ASSERT_EQ(0u, r);
  // The event lives inside the context, so it has to be read before hbDeInit releases it.
  ASSERT_EQ(&hb->event, ev);
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, ev->status);
  EXPECT_EQ(1, hb->pClassifier->pEnroll->captures);
  ASSERT_EQ(0u, hbTrngCancel(ctx));
  EXPECT_EQ(1, hb->pClassifier->pEnroll->captures) << "a cancelled run keeps the captures taken";
  ASSERT_EQ(0u, hbTrngReset(ctx));
  EXPECT_EQ(0, hb->pClassifier->pEnroll->captures) << "a training reset discards them";

  cfg.handBio.runTimeoutMs = 3000;
  EXPECT_EQ(0u, hbSetParam(ctx, &cfg));
  EXPECT_EQ(3000, hb->pClassifier->params.runTimeoutMs);
  // The timeout can change on a live context, but the row count cannot.
  cfg.handBio.rows = 39;
  EXPECT_NE(0u, hbSetParam(ctx, &cfg));

  const auto f = frames.next();
  const AueHbRunInput in{f.data(), 0, 0};
  EXPECT_EQ(3u, hbProc(ctx, &in, &ev));
  EXPECT_EQ(AUE_HB_MODE_DETECTION, ev->mode);
  EXPECT_EQ(0u, hbDeInit(ctx));
  EXPECT_EQ(0u, heap.live_blocks());
}

TEST(HbAdapter, HandImageLargerThanTheFrameEndsTheRunAtOnce) {
  AueConfig cfg = config_of(test_params());
  void *ctx = nullptr;
  ASSERT_EQ(0u, hbInit(&cfg, &ctx));
  AueContext engine{};
  // The check compares products, not orientation: 20 x 40 is 800 samples, while 40 x 21 needs 840.
  engine.numTxLines = 20;  // 800 samples: the 40 x 21 hand image does not fit
  engine.numRxLines = 40;
  static_cast<AueHandBioContext *>(ctx)->head = {1, &engine};
  const std::vector<int16_t> frame(800, 0);
  const AueHbRunInput in{frame.data(), 0, 0};
  for (bool training : {false, true}) {
    ts_test::LogCapture log;
    AueHandBioEvent *ev = nullptr;
    // No model buffer is set, yet both runs report the size on the first frame and return 0 with
    // the idle status.
    EXPECT_EQ(0u, training ? hbTrng(ctx, &in, &ev) : hbProc(ctx, &in, &ev)) << training;
    ASSERT_NE(nullptr, ev);
    EXPECT_EQ(HB_STATUS_IDLE, ev->status) << training;
    EXPECT_EQ(training ? AUE_HB_MODE_TRAINING : AUE_HB_MODE_DETECTION, ev->mode);
    const char *fn = training ? "hbTrng" : "hbProc";
    EXPECT_EQ(1u, log.count(ts_test::format("%s: hand image of 40 x 21 nodes exceeds the 20 x 40 frame", fn)));
  }
  hbDeInit(ctx);
}

TEST(HbAdapter, InitialisationFailuresAreLoggedAndLeaveNothing) {
  struct Case {
    const char *what;
    int failAlloc;
    uint16_t pitch;
    uint32_t result;
    const char *line;
  } cases[] = {
      {"no memory for the context", 1, 4000, 4, "Unable to create hand biometric context!"},
      {"no memory for the classifier", 2, 4000, 4, "hbInit: Create hand biometric classifier context failed"},
      {"refused parameters", 0, 0, 4, "hbInit: Create hand biometric classifier context failed"},
  };
  for (const auto &c : cases) {
    ts_test::HeapTracking heap;
    ts_test::LogCapture log;
    HbParams p = test_params();
    p.nodePitch = c.pitch;
    AueConfig cfg = config_of(p);
    void *ctx = nullptr;
    // The number picks which allocation fails, and 0 lets all succeed. In the second case the
    // context already exists when the classifier fails, so it has to be released again.
    mm_host_fail_alloc_number(c.failAlloc);
    EXPECT_EQ(c.result, hbInit(&cfg, &ctx)) << c.what;
    mm_host_fail_alloc_number(0);
    EXPECT_EQ(nullptr, ctx) << c.what;
    EXPECT_EQ(MM_LOG_ERROR, log.level_of(c.line)) << c.what;
    EXPECT_EQ(0u, heap.live_blocks()) << c.what;
  }
}

}  // namespace
