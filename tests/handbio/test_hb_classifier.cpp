// The hand-biometric classifier: training runs that build a profile into the model buffer,
// detection runs that match against it, run ends, model-buffer sets and initialisation.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "aueHbClassifier.h"
#include "hand_image.h"
#include "hb_block.h"
#include "hb_rig.h"
#include "heap_tracking.h"
#include "MMDebug.h"
#include "log_capture.h"

namespace {

using namespace hb_test;

// Exercises the classifier with rendered hand frames, from its creation to its release. Training
// runs each add a capture, and the one that completes the set writes a profile into the model
// buffer. Setting that buffer again with a higher count makes the profile available to detection.
// The fixture owns the classifier and the buffer, and its helpers feed frames until a run returns
// 0, keeping the final event and frame for the checks. Separate contexts cover refused enrolment
// and failed initialisation.
constexpr uint32_t kSlot = 9 * (4 + 4 * (8 * 21 - 7)) + 4;

struct RunEnd {
  uint32_t frames = 0; // frames until the run ended
  AueHandBioEvent ev{};
  // The frame that ended the run, kept so that it can be compared with the samples in the event.
  std::vector<int16_t> last;
};

// Gives each test a classifier built from test_params and checks afterwards that nothing stays
// allocated. SetUp sets no model buffer, so a test has to call set_model before it trains or
// detects.
class HbClassifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(heap_.ok());
    const AueHandBioConfig b = block_of(test_params());
    ASSERT_EQ(0u, Aue_Hb_Classifier_Init(&b, &ctx_));
    AueModelSize size{};
    ASSERT_EQ(0u, Aue_Hb_Classifier_Get_Model_Size(ctx_, &size));
    // 8 x 21 - 7 is 161, so a slot takes 9 x (4 + 4 x 161) + 4 = 5,836 bytes. The slot addresses
    // in these tests rest on the classifier reporting the same size.
    ASSERT_EQ(kSlot, size.modelSize);
    ASSERT_EQ(3u, size.modelCount);
  }
  void TearDown() override {
    // Release comes before the heap count, and it also clears the caller's pointer.
    EXPECT_EQ(0u, Aue_Hb_Classifier_DeInit(&ctx_));
    EXPECT_EQ(nullptr, ctx_);
    EXPECT_EQ(0u, heap_.live_blocks());
  }

  // A buffer mapped as the engine would: whole pages, zeroed.
  uint32_t set_model(uint32_t count, uint32_t size = 20480) {
    // Storage is in 32-bit words because the classifier refuses a buffer that starts 2 bytes off a
    // word. Training later writes profiles through this pointer, so the vector must keep its
    // storage while the classifier uses it.
    buffer_.assign(size / 4, 0);
    AueModelBufferInfo info{0, count, reinterpret_cast<uint8_t *>(buffer_.data()), size};
    return Aue_Hb_Classifier_Set_Model_Buffer(ctx_, &info);
  }
  // Hands over the same storage with a new count, keeping the profiles already written. Tests need
  // it after enrol, because enrolment fills a slot without raising the count of loaded profiles.
  uint32_t set_model_again(uint32_t count) {
    AueModelBufferInfo info{0, count, reinterpret_cast<uint8_t *>(buffer_.data()),
                            static_cast<uint32_t>(buffer_.size() * 4)};
    return Aue_Hb_Classifier_Set_Model_Buffer(ctx_, &info);
  }
  // Slots lie back to back: slot 1 starts at byte 5,836 and slot 2 at 11,672. The third ends at
  // 17,508, inside the default 20,480 bytes.
  uint8_t *slot(int p) { return reinterpret_cast<uint8_t *>(buffer_.data()) + p * kSlot; }

  // Feeds frames to one run until it ends (or limit frames).
  RunEnd run(bool training, HandFrames &frames, uint32_t limit = 200, int idleAt = -1) {
    RunEnd end;
    // The classifier writes into the returned result itself, so the caller still has the event
    // after the run.
    AueHandBioEvent *ev = &end.ev;
    for (uint32_t i = 1; i <= limit; ++i) {
      end.last = frames.next();
      // Frames are numbered from 1, so the default idleAt of -1 never raises the idle flag.
      AueHbRunInput in{end.last.data(), static_cast<uint8_t>(static_cast<int>(i) == idleAt), 0};
      const uint32_t r = training ? Aue_Hb_Classifier_Trng(ctx_, &in, ev) : Aue_Hb_Classifier_Proc(ctx_, &in, ev);
      if (r == 0) {
        end.frames = i;
        return end;
      }
      // 3 asks for another frame. Training may also return 1 without ending, whereas detection may
      // not.
      EXPECT_TRUE(r == 3 || (training && r == 1)) << r;
    }
    // Reached only when the limit runs out; frames is then still 0, which tells this apart from a
    // run that ended.
    return end;
  }
  // Runs one training capture with the hand shifted slightly according to the capture number: not
  // at all for 0, by 0.3 rows and 0.05 columns for 1, and by the same amounts the other way for 2.
  RunEnd train(const Hand &h, int capture, uint32_t seed) {
    const double rows[3] = {0, 0.3, -0.3}, cols[3] = {0, 0.05, -0.05};
    HandFrames frames{h, rows[capture % 3], cols[capture % 3], 4, seed};
    return run(true, frames);
  }
  // Completes one profile in three runs. The seeds are 100 apart because each frame takes the next
  // seed and a run ends within 60 frames, so no two captures share their noise.
  void enrol(const Hand &h, uint32_t seed) {
    ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN, train(h, 0, seed).ev.status);
    ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN, train(h, 1, seed + 100).ev.status);
    ASSERT_EQ(HB_STATUS_PROFILE_DONE, train(h, 2, seed + 200).ev.status);
  }

  ts_test::HeapTracking heap_;
  AueHbClassifierContext *ctx_ = nullptr;
  std::vector<uint32_t> buffer_;
};

// The event holds samples as unsigned values offset by 32,768: 420 becomes 33,188 and -4 becomes
// 32,764. Comparing with the last frame shows that the event carries the frame on which the run
// ended.
void expect_samples(const RunEnd &end) {
  for (size_t i = 0; i < end.last.size(); ++i)
    ASSERT_EQ(static_cast<uint16_t>(end.last[i] + 32768), end.ev.samples[i]) << i;
}

TEST_F(HbClassifierTest, ThreeTrainingRunsWriteTheProfileIntoSlotZero) {
  ASSERT_EQ(0u, set_model(0));
  ASSERT_EQ(0u, Aue_Hb_Classifier_ReInit_Trng(ctx_));
  const RunEnd first = train(person_a(), 0, 1);
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, first.ev.status);
  EXPECT_EQ(AUE_HB_MODE_TRAINING, first.ev.mode);
  expect_samples(first);
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, train(person_a(), 1, 101).ev.status);
  const RunEnd last = train(person_a(), 2, 201);
  EXPECT_EQ(HB_STATUS_PROFILE_DONE, last.ev.status);
  EXPECT_EQ(0, last.ev.profileIndex);
  expect_samples(last);
  EXPECT_EQ(3, slot(0)[0]);
  EXPECT_EQ(3, slot(0)[1]);
  EXPECT_EQ(0, slot(1)[0]) << "nothing beyond slot 0";
  // A completed profile starts the next one afresh.
  EXPECT_EQ(0, ctx_->pEnroll->captures);
}

TEST_F(HbClassifierTest, NextProfileGoesAfterTheLoadedOnes) {
  ASSERT_EQ(0u, set_model(0));
  enrol(person_a(), 1);
  // A count of 1 marks slot 0 as taken, which sends the next profile to slot 1.
  ASSERT_EQ(0u, set_model_again(1));
  enrol(person_c(), 1001);
  EXPECT_EQ(3, slot(1)[0]);
  // Enrolment does not advance the count: a further profile lands in slot 1 again.
  const std::vector<uint8_t> before(slot(1), slot(1) + kSlot);
  ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN, train(person_b(), 0, 2001).ev.status);
  ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN, train(person_b(), 1, 2101).ev.status);
  const RunEnd end = train(person_b(), 2, 2201);
  ASSERT_EQ(HB_STATUS_PROFILE_DONE, end.ev.status);
  EXPECT_EQ(1, end.ev.profileIndex);
  EXPECT_NE(before, std::vector<uint8_t>(slot(1), slot(1) + kSlot));
}

TEST_F(HbClassifierTest, FewerFingersThanTheCapturesSoFarEndsTheRunWithSeven) {
  ASSERT_EQ(0u, set_model(0));
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, train(person_a(), 0, 1).ev.status);
  // The first capture has three fingers and this hand only those at rows 10 and 16. The run ends
  // without a new capture and keeps the earlier one, so the count stays at 1.
  const RunEnd end = train(two_fingers(person_a()), 1, 101);
  EXPECT_EQ(HB_STATUS_FEWER_FINGERS, end.ev.status);
  expect_samples(end);
  EXPECT_EQ(1, ctx_->pEnroll->captures);
}

TEST_F(HbClassifierTest, DetectionMatchesTheEnrolledHandAndTimesOutForAnother) {
  ASSERT_EQ(0u, set_model(0));
  enrol(person_a(), 1);
  ASSERT_EQ(0u, set_model_again(1));

  // The placement and the seeds differ from those of the three captures, so the match has to hold
  // for a small shift and fresh noise.
  HandFrames same{person_a(), 0.2, 0.03, 4, 5000};
  const RunEnd match = run(false, same);
  EXPECT_EQ(HB_STATUS_MATCH, match.ev.status);
  EXPECT_EQ(0, match.ev.profileIndex);
  EXPECT_EQ(AUE_HB_MODE_DETECTION, match.ev.mode);
  EXPECT_LT(match.frames, 60u);
  expect_samples(match);

  // 30 frames per second x 2 whole seconds of the 2,500 ms timeout.
  HandFrames other{person_b(), 0, 0, 4, 6000};
  const RunEnd miss = run(false, other);
  EXPECT_EQ(60u, miss.frames);
  EXPECT_EQ(HB_STATUS_NO_MATCH, miss.ev.status);
  EXPECT_EQ(AUE_HB_NO_PROFILE, miss.ev.profileIndex);

  // The run end reloaded the profiles: the enrolled hand matches again.
  HandFrames again{person_a(), -0.2, 0, 4, 7000};
  EXPECT_EQ(HB_STATUS_MATCH, run(false, again).ev.status);
}

// Having no profiles is a valid state for detection: the run uses its full 60 frames, and loading
// zero profiles is not logged as a failure.
TEST_F(HbClassifierTest, DetectionWithoutProfilesEndsAtTheLimitWithTwelve) {
  ASSERT_EQ(0u, set_model(0));
  ts_test::LogCapture log;
  HandFrames frames{person_a()};
  const RunEnd end = run(false, frames);
  EXPECT_EQ(60u, end.frames);
  EXPECT_EQ(HB_STATUS_NO_MATCH, end.ev.status);
  EXPECT_EQ(AUE_HB_NO_PROFILE, end.ev.profileIndex);
  EXPECT_EQ(0u, log.count("HBUnlock_LoadProfile() failed"));
}

TEST_F(HbClassifierTest, IdleFrameworkEndsTheRunAtOnceWithTheLastStatus) {
  ASSERT_EQ(0u, set_model(0));
  enrol(person_a(), 1);
  ASSERT_EQ(0u, set_model_again(1));
  // Frame 8 is accumulating (6 still frames, then capture frames).
  for (bool training : {false, true}) {
    HandFrames frames{person_a(), 0, 0, 4, 9000};
    // With 6 still frames followed by 9 to accumulate, frame 8 falls short of a capture or a
    // match, so only the idle flag can end the run there.
    const RunEnd end = run(training, frames, 200, 8);
    EXPECT_EQ(8u, end.frames) << training;
    EXPECT_EQ(HB_STATUS_ACCUMULATING, end.ev.status) << training;
  }
}

TEST_F(HbClassifierTest, TrainingTimesOutAtTheFrameLimit) {
  ASSERT_EQ(0u, set_model(0));
  HandFrames nothing{person_a(), 0, 0, 4, 1};
  // Without fingers and palm only noise of at most 4 is left, far below the node threshold of 50,
  // so no frame shows a hand. Training ends at the same 60 frames as detection.
  nothing.hand.fingers.clear();
  nothing.hand.palmAmplitude = 0;
  const RunEnd end = run(true, nothing);
  EXPECT_EQ(60u, end.frames);
  EXPECT_EQ(HB_STATUS_NO_STILL_HAND, end.ev.status);
}

TEST_F(HbClassifierTest, EnrolmentWithoutAFreeSlotIsRefusedAtOnce) {
  ASSERT_EQ(0u, set_model(0));
  enrol(person_a(), 1);  // a sound profile to fill the slots with
  struct Case {
    const char *what;
    bool setBuffer;
    uint32_t count, size;
  } cases[] = {
      {"no model buffer", false, 0, 0},
      {"three profiles stored", true, 3, 20480},
      {"a buffer of one slot holding one profile", true, 1, kSlot},
  };
  for (const auto &c : cases) {
    AueHbClassifierContext *ctx = nullptr;
    const AueHandBioConfig b = block_of(test_params());
    ASSERT_EQ(0u, Aue_Hb_Classifier_Init(&b, &ctx));
    std::vector<uint32_t> buf(20480 / 4, 0);
    // Each counted slot gets a sound profile, because setting the buffer loads the profiles and
    // would otherwise be refused before training is tried.
    for (uint32_t p = 0; p < c.count; ++p) std::memcpy(reinterpret_cast<uint8_t *>(buf.data()) + p * kSlot, slot(0), kSlot);
    if (c.setBuffer) {
      // The declared size is what counts, not the vector's: the last case offers 5,836 bytes,
      // which its one profile fills.
      AueModelBufferInfo info{0, c.count, reinterpret_cast<uint8_t *>(buf.data()), c.size};
      ASSERT_EQ(0u, Aue_Hb_Classifier_Set_Model_Buffer(ctx, &info)) << c.what;
    }
    // Capturing starts after the buffer is set, so the single line expected below comes from the
    // training call.
    ts_test::LogCapture log;
    HandFrames frames{person_a()};
    const auto frame = frames.next();
    AueHbRunInput in{frame.data(), 0, 0};
    AueHandBioEvent ev{};
    // The refusal comes as a run that ends on its first frame, with result 0 and the idle status,
    // not as an error code.
    EXPECT_EQ(0u, Aue_Hb_Classifier_Trng(ctx, &in, &ev)) << c.what;
    EXPECT_EQ(HB_STATUS_IDLE, ev.status) << c.what;
    EXPECT_EQ(AUE_HB_MODE_TRAINING, ev.mode) << c.what;
    EXPECT_EQ(1u, log.size()) << c.what;
    Aue_Hb_Classifier_DeInit(&ctx);
  }
}

TEST_F(HbClassifierTest, ModelBufferSetsThatAreRefusedKeepThePreviousProfiles) {
  ASSERT_EQ(0u, set_model(0));
  enrol(person_a(), 1);
  ASSERT_EQ(0u, set_model_again(1));
  {
    ts_test::LogCapture log;
    EXPECT_EQ(1u, set_model_again(4));
    EXPECT_EQ(1u, log.count("Aue_Hb_Classifier_Set_Model_Buffer: Total profile model count 4 exceed "
                            "maximum profiles allowed(3)!"));
  }
  {
    // Slot 1 was never written: two profiles are not sound.
    ts_test::LogCapture log;
    EXPECT_EQ(1u, set_model_again(2));
    EXPECT_EQ(1u, log.count("HBUnlock_LoadProfile() failed"));
  }
  {
    // The spare word leaves room for the 2-byte shift: 20,482 of 20,484 bytes are used. The
    // profile copied there is sound, so the address alone causes the refusal.
    std::vector<uint32_t> misaligned(20480 / 4 + 1, 0);
    std::memcpy(reinterpret_cast<uint8_t *>(misaligned.data()) + 2, slot(0), kSlot);
    AueModelBufferInfo info{0, 1, reinterpret_cast<uint8_t *>(misaligned.data()) + 2, 20480};
    EXPECT_EQ(1u, Aue_Hb_Classifier_Set_Model_Buffer(ctx_, &info));
  }
  // After three refused sets the count is still the 1 of the last accepted set, and the detection
  // run below shows that its profile is still usable.
  EXPECT_EQ(1u, ctx_->profileCount);
  ts_test::LogCapture log;
  HandFrames frames{person_a(), 0.1, 0, 4, 4242};
  const RunEnd end = run(false, frames);
  EXPECT_EQ(HB_STATUS_MATCH, end.ev.status);
  EXPECT_EQ(0, end.ev.profileIndex);
  EXPECT_EQ(0u, log.count("HBUnlock_LoadProfile() failed")) << "the reload at the run's end";
}

TEST_F(HbClassifierTest, ParameterSetsApplyOnlyWhenAccepted) {
  ASSERT_EQ(0u, set_model(0));
  struct Case {
    const char *what;
    void (*change)(AueHandBioConfig &);
  } refused[] = {
      {"other rows", [](AueHandBioConfig &b) { b.rows = 39; }},
      {"match threshold 0", [](AueHandBioConfig &b) { b.matchThreshold = 0; }},
      {"timeout below a second", [](AueHandBioConfig &b) { b.runTimeoutMs = 999; }},
      {"no frame rate", [](AueHandBioConfig &b) { b.frameRate = 0; }},
  };
  for (const auto &c : refused) {
    AueHandBioConfig b = block_of(test_params());
    // The longer timeout is a marker: had a refused block been applied even in part, the run after
    // the loop could last 90 frames instead of 60.
    b.runTimeoutMs = 3000;
    c.change(b);
    EXPECT_EQ(2u, Aue_Hb_Classifier_Set_Params(ctx_, &b)) << c.what;
  }
  HandFrames nobody{person_a()};
  nobody.hand.fingers.clear();
  nobody.hand.palmAmplitude = 0;
  EXPECT_EQ(60u, run(false, nobody).frames);

  AueHandBioConfig b = block_of(test_params());
  b.runTimeoutMs = 3999;  // whole seconds: 3
  ASSERT_EQ(0u, Aue_Hb_Classifier_Set_Params(ctx_, &b));
  // 3 whole seconds at 30 frames per second give 90 frames, so the accepted block takes effect on
  // the next run without a new context.
  EXPECT_EQ(90u, run(false, nobody).frames);
}

// The first five cases fail one allocation each, in the order in which initialisation makes them,
// so each later case has more to release. The others fail on parameters: 500 ms, for example,
// holds no whole second and so gives a limit of 0 frames.
TEST(HbClassifierInit, FailuresAreLoggedAndLeaveNothingBehind) {
  struct Case {
    const char *what;
    int failAlloc;
    void (*change)(AueHandBioConfig &);
    const char *line;
  } cases[] = {
      {"classifier context", 1, nullptr, "Aue_Hb_Classifier_Init - No memory to create HB classifier context"},
      {"unlock context", 2, nullptr, "Hb_Unlock_Component_Init - No memory to create unlock context"},
      {"unlock memory", 3, nullptr, "Hb_Unlock_Component_Init - No memory to create fro unlock user case"},
      {"enrolment context", 4, nullptr, "Hb_Enroll_Component_Init - No memory to create Enroll context"},
      {"enrolment memory", 5, nullptr, "Hb_Enroll_Component_Init - No memory to create fro Enroll user case"},
      {"refused parameters", 0, [](AueHandBioConfig &b) { b.nodePitch = 0; },
       "Hb_Unlock_Component_Init - HBUnlock_Create Failed!"},
      {"more nodes than an event holds", 0, [](AueHandBioConfig &b) { b.rows = 100; },
       "Hb_Unlock_Component_Init - HBUnlock_Create Failed!"},
      {"timeout below a second", 0, [](AueHandBioConfig &b) { b.runTimeoutMs = 500; },
       "Aue_Hb_Classifier_Init - run timeout 500 ms gives no frames at 30 frames per second"},
  };
  for (const auto &c : cases) {
    ts_test::HeapTracking heap;
    ts_test::LogCapture log;
    AueHandBioConfig b = block_of(test_params());
    if (c.change) c.change(b);
    // A number of 0 arms no failure, so the parameter cases fail on their parameters alone.
    mm_host_fail_alloc_number(c.failAlloc);
    AueHbClassifierContext *ctx = nullptr;
    // The result is 4 for each cause, so the log line is what tells the cases apart.
    EXPECT_EQ(4u, Aue_Hb_Classifier_Init(&b, &ctx)) << c.what;
    mm_host_fail_alloc_number(0);
    EXPECT_EQ(nullptr, ctx) << c.what;
    EXPECT_EQ(1u, log.count(c.line)) << c.what;
    EXPECT_EQ(MM_LOG_ERROR, log.level_of(c.line)) << c.what;
    EXPECT_EQ(0u, heap.live_blocks()) << c.what;
  }
}

}  // namespace
