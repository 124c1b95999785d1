// Enrolment (three captures make a profile, the stored profile format) and unlock (loading
// stored profiles, matching a capture against them).
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "hand_image.h"
#include "hb_rig.h"
#include "log_capture.h"

namespace {

using namespace hb_test;

// An entry is two 16-bit positions and 161 floats, 648 bytes. A slot has nine entries, three
// captures of three fingers, behind a 4-byte header: 5,836 bytes. That is a multiple of 4, so
// consecutive slots stay aligned.
constexpr uint32_t kL = 8 * 21 - 7;
constexpr uint32_t kEntry = 4 + 4 * kL;
constexpr uint32_t kSlot = 9 * kEntry + 4;

// Placements of the three captures of one person: a little apart across and along.
const double kJitterRow[3] = {0, 0.3, -0.3};
const double kJitterCol[3] = {0, 0.05, -0.05};

// The reset after a finished capture is needed, because until then further frames get the same
// answer. It clears the hand's progress but keeps the captures already stored, which lets three
// calls build one profile.
int capture(EnrollRig &rig, const Hand &hand, int i, uint32_t seed) {
  HandFrames frames{hand, kJitterRow[i % 3], kJitterCol[i % 3], 4, seed};
  const int st = run_until_final(frames, [&](const std::vector<int16_t> &f) { return HBEnroll_ProcessFrm(rig.ctx, f.data()); });
  HBEnroll_Reset(rig.ctx);
  return st;
}

// A model buffer of three slots, 4-byte aligned.
struct ModelBuffer {
  std::vector<uint32_t> words = std::vector<uint32_t>(3 * kSlot / 4, 0);
  uint8_t *slot(int p) { return reinterpret_cast<uint8_t *>(words.data()) + p * kSlot; }
  uint32_t size() const { return static_cast<uint32_t>(words.size() * 4); }
};

// Enrols hand into slot p of buf.
void enrol_into(ModelBuffer &buf, int p, const Hand &hand, uint32_t seed) {
  EnrollRig rig;
  ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, hand, 0, seed));
  ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, hand, 1, seed + 100));
  ASSERT_EQ(HB_STATUS_PROFILE_DONE, capture(rig, hand, 2, seed + 200));
  ASSERT_EQ(0, HBEnroll_GetProfile(rig.ctx, buf.slot(p), kSlot));
}

// ---- enrolment ----

TEST(HbEnroll, ThreeAgreeingCapturesMakeAProfile) {
  EnrollRig rig;
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, person_a(), 0, 1));
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, person_a(), 1, 101));
  EXPECT_EQ(HB_STATUS_PROFILE_DONE, capture(rig, person_a(), 2, 201));
  EXPECT_EQ(3, rig.ctx->captures);
  EXPECT_EQ(3, rig.ctx->profileFingers);
  EXPECT_EQ(3u * 3u * kEntry + 4u, HBEnroll_GetProfileSize(rig.ctx));

  // One guard word follows the 5,836 bytes, and the fill pattern shows which bytes were written.
  // On success the two counts take bytes 0 and 1, bytes 2 and 3 keep the pattern, and the entries
  // start at byte 4.
  std::vector<uint32_t> words(kSlot / 4 + 1, 0x5A5A5A5Au);
  auto *dest = reinterpret_cast<uint8_t *>(words.data());
  EXPECT_EQ(1, HBEnroll_GetProfile(rig.ctx, dest, 3 * 3 * kEntry + 3));
  EXPECT_EQ(0x5A5A5A5Au, words[0]) << "a refused profile writes nothing";
  ASSERT_EQ(0, HBEnroll_GetProfile(rig.ctx, dest, 3 * 3 * kEntry + 4));
  EXPECT_EQ(3, dest[0]);
  EXPECT_EQ(3, dest[1]);
  EXPECT_EQ(0x5A, dest[2]) << "padding is not written";
  EXPECT_EQ(0x5A, dest[3]);
  const uint8_t *entry = dest + 4;
  // Entries run capture by capture, and finger by finger within one: capture 1, finger 2 is entry
  // 5 and starts at 4 + 5 x 648 = 3,244.
  for (int c = 0; c < 3; ++c)
    for (int f = 0; f < 3; ++f, entry += kEntry) {
      const HbFingerFeature &rec = rig.ctx->capture[c][f];
      uint16_t pos[2];
      std::memcpy(pos, entry, 4);
      EXPECT_EQ(rec.tipPos8, pos[0]);
      EXPECT_EQ(rec.basePos8, pos[1]);
      EXPECT_EQ(0, std::memcmp(entry + 4, rec.feature, 4 * kL)) << c << " " << f;
    }
  EXPECT_EQ(0x5A5A5A5Au, words[(4 + 9 * kEntry) / 4]) << "nothing past the profile";
}

// The larger finger count wins. A capture with fewer fingers than the profile is refused and the
// stored one stays; one with more discards what is stored and becomes the first of a new profile.
TEST(HbEnroll, FingerCountOfLaterCaptures) {
  struct Case {
    const char *what;
    Hand first, second;
    int secondStatus, captures, fingers;
  } cases[] = {
      {"three fingers, then two", person_a(), two_fingers(person_a()), HB_STATUS_FEWER_FINGERS, 1, 3},
      {"two fingers, then three: a new profile", two_fingers(person_a()), person_a(),
       HB_STATUS_CAPTURE_TAKEN, 1, 3},
  };
  for (const auto &c : cases) {
    EnrollRig rig;
    EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, c.first, 0, 1)) << c.what;
    EXPECT_EQ(c.secondStatus, capture(rig, c.second, 1, 101)) << c.what;
    EXPECT_EQ(c.captures, rig.ctx->captures) << c.what;
    EXPECT_EQ(c.fingers, rig.ctx->profileFingers) << c.what;
  }
  // After the refused two-finger capture, the next three-finger one is the second.
  EnrollRig rig;
  capture(rig, person_a(), 0, 1);
  capture(rig, two_fingers(person_a()), 1, 101);
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, person_a(), 1, 201));
  EXPECT_EQ(2, rig.ctx->captures);
}

// Two captures of A are followed by one of B that does not agree, and all of them are dropped, the
// new one included. B must therefore begin again with its own first capture.
TEST(HbEnroll, DisagreeingCapturesStartOver) {
  EnrollRig rig;
  capture(rig, person_a(), 0, 1);
  capture(rig, person_a(), 1, 101);
  EXPECT_EQ(HB_STATUS_CAPTURES_DISAGREE, capture(rig, person_b(), 2, 201));
  EXPECT_EQ(0, rig.ctx->captures);
  EXPECT_EQ(0, rig.ctx->profileFingers);
  EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, capture(rig, person_b(), 0, 301));
  EXPECT_EQ(1, rig.ctx->captures);
}

// Further frames repeat the status without adding to the accumulation or storing the capture a
// second time. Reset also forgets the last frame, so the next one counts as motion although the
// hand has not moved.
TEST(HbEnroll, CompletedCaptureIsAnsweredUntilReset) {
  EnrollRig rig;
  HandFrames frames{person_a()};
  ASSERT_EQ(HB_STATUS_CAPTURE_TAKEN,
            run_until_final(frames, [&](const std::vector<int16_t> &f) { return HBEnroll_ProcessFrm(rig.ctx, f.data()); }));
  const uint8_t accumulated = rig.ctx->hand.accumFrames;
  for (int i = 0; i < 5; ++i) EXPECT_EQ(HB_STATUS_CAPTURE_TAKEN, HBEnroll_ProcessFrm(rig.ctx, frames.next().data()));
  EXPECT_EQ(1, rig.ctx->captures);
  EXPECT_EQ(accumulated, rig.ctx->hand.accumFrames);
  EXPECT_EQ(HB_STATUS_IDLE, HBEnroll_Reset(rig.ctx));
  EXPECT_EQ(HB_STATUS_NO_STILL_HAND, HBEnroll_ProcessFrm(rig.ctx, frames.next().data()));
}

// The start depends on the destination address: it is the first multiple of 4 at least two bytes
// in. With misalignment 1 the counts end at 3 and the entries start at 4, which is offset 3; with
// misalignment 3 the counts end at 5 and the entries start at 8, offset 5. The size needed moves
// along with it.
TEST(HbEnroll, ProfileEntriesStartAtTheFirstWordBoundaryAfterTheCounts) {
  EnrollRig rig;
  capture(rig, person_a(), 0, 1);  // one capture of three fingers: 3 entries
  const uint32_t entries = 3 * kEntry;
  struct Case {
    uint32_t misalign, start;
  } cases[] = {{0, 4}, {1, 3}, {2, 2}, {3, 5}};
  for (const auto &c : cases) {
    std::vector<uint32_t> words(entries / 4 + 4, 0);
    uint8_t *dest = reinterpret_cast<uint8_t *>(words.data()) + c.misalign;
    EXPECT_EQ(1, HBEnroll_GetProfile(rig.ctx, dest, c.start + entries - 1)) << c.misalign;
    ASSERT_EQ(0, HBEnroll_GetProfile(rig.ctx, dest, c.start + entries)) << c.misalign;
    uint16_t tip;
    std::memcpy(&tip, dest + c.start, 2);
    EXPECT_EQ(rig.ctx->capture[0][0].tipPos8, tip) << c.misalign;
    EXPECT_EQ(0, std::memcmp(dest + c.start + 4, rig.ctx->capture[0][0].feature, 4 * kL)) << c.misalign;
  }
}

TEST(HbEnroll, RefusesBadArguments) {
  HbParams p = test_params();
  std::vector<uint8_t> bytes(HBEnroll_GetCtxSize());
  EXPECT_EQ(nullptr, HBEnroll_Create(nullptr, static_cast<uint32_t>(bytes.size()), &p));
  EXPECT_EQ(nullptr, HBEnroll_Create(bytes.data(), static_cast<uint32_t>(bytes.size() - 1), &p));
  HbParams bad = p;
  bad.maxMotion = 0;
  EXPECT_EQ(nullptr, HBEnroll_Create(bytes.data(), static_cast<uint32_t>(bytes.size()), &bad));
  HbEnrollContext *ctx = HBEnroll_Create(bytes.data(), static_cast<uint32_t>(bytes.size()), &p);
  ASSERT_NE(nullptr, ctx);
  const uint32_t need = HBEnroll_GetMemReq(ctx);
  // Beyond the common working memory, enrolment needs room for nine features of 161 floats: 9 x 4
  // x 161 = 5,796 bytes.
  EXPECT_EQ(HB_GetMemReq(&ctx->hand) + 36u * kL, need);
  std::vector<uint8_t> mem(need);
  EXPECT_EQ(1, HBEnroll_Initialize(ctx, nullptr, need));
  EXPECT_EQ(1, HBEnroll_Initialize(ctx, mem.data(), need - 1));
  EXPECT_EQ(1, HBEnroll_GetProfile(ctx, nullptr, 100000));
  HBEnroll_Release(&ctx);
  EXPECT_EQ(nullptr, ctx);
}

// ---- unlock ----

int unlock_run(UnlockRig &rig, AueHandBioEvent &ev, HandFrames &frames) {
  return run_until_final(frames, [&](const std::vector<int16_t> &f) { return HBUnlock_ProcessFrm(rig.ctx, &ev, f.data()); });
}

// Enrolment runs once for the suite and the tests share the result: slot 0 holds person A, slot 1
// person C, and slot 2 stays zero. Tests that need other contents copy the slots first, since a
// change here would reach the tests that follow.
class HbUnlockTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    buf_ = new ModelBuffer;
    enrol_into(*buf_, 0, person_a(), 1);
    enrol_into(*buf_, 1, person_c(), 1001);
  }
  static void TearDownTestSuite() {
    delete buf_;
    buf_ = nullptr;
  }
  static ModelBuffer *buf_;
};
ModelBuffer *HbUnlockTest::buf_ = nullptr;

TEST_F(HbUnlockTest, EnrolledHandMatchesItsProfile) {
  struct Case {
    const char *what;
    Hand hand;
    int status, index;
  } cases[] = {
      {"person A", person_a(), HB_STATUS_MATCH, 0},
      {"person C", person_c(), HB_STATUS_MATCH, 1},
      {"person B", person_b(), HB_STATUS_NO_MATCH, AUE_HB_NO_PROFILE},
      {"two fingers of A", two_fingers(person_a()), HB_STATUS_NO_MATCH, AUE_HB_NO_PROFILE},
  };
  for (const auto &c : cases) {
    UnlockRig rig;
    ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 2, buf_->slot(0), buf_->size()));
    AueHandBioEvent ev{};
    // The odd start value proves that the index is written in the no-match cases too.
    ev.profileIndex = 0xEE;
    HandFrames frames{c.hand, 0.2, 0.03, 4, 5000};
    ts_test::LogCapture log;
    EXPECT_EQ(c.status, unlock_run(rig, ev, frames)) << c.what;
    EXPECT_EQ(c.index, ev.profileIndex) << c.what;
    size_t candidates = 0, best = 0;
    for (const auto &t : log.texts()) {
      // rfind with position 0 tests for a prefix. The two message starts differ right after the
      // function name, so no line is counted in both.
      candidates += t.rfind("AUE DEBUG - HBUnlock_ProcessFrm: SM (Profile ", 0) == 0;
      best += t.rfind("AUE DEBUG - HBUnlock_ProcessFrm: BestSm (Profile ", 0) == 0;
    }
    // The two-finger capture also yields all six lines, though it has fewer fingers than the
    // profiles.
    EXPECT_EQ(6u, candidates) << c.what;  // 2 profiles x 3 captures
    EXPECT_EQ(1u, best) << c.what;
  }
}

// A failed match clears the accumulated frames but not the still count, so a hand that stays put
// is tried again after nine frames. The counter starts at 1 to include the last frame, which ends
// the loop.
TEST_F(HbUnlockTest, NoMatchStartsTheNextCaptureAtOnce) {
  UnlockRig rig;
  ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 1, buf_->slot(0), buf_->size()));
  AueHandBioEvent ev{};
  HandFrames frames{person_b()};
  ASSERT_EQ(HB_STATUS_NO_MATCH, unlock_run(rig, ev, frames));
  EXPECT_EQ(0, rig.ctx->hand.accumFrames);
  // Still already: the next capture takes only its own frames.
  int n = 1;
  while (HBUnlock_ProcessFrm(rig.ctx, &ev, frames.next().data()) == HB_STATUS_ACCUMULATING) ++n;
  EXPECT_EQ(rig.ctx->hand.framesPerCapture, n);
  EXPECT_EQ(HB_STATUS_NO_MATCH, rig.ctx->status);
}

// A match is held: person B's frame changes neither the status nor the index, and it takes a reset
// to clear them.
TEST_F(HbUnlockTest, MatchIsAnsweredUntilReset) {
  UnlockRig rig;
  ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 1, buf_->slot(0), buf_->size()));
  AueHandBioEvent ev{};
  HandFrames frames{person_a()};
  ASSERT_EQ(HB_STATUS_MATCH, unlock_run(rig, ev, frames));
  HandFrames other{person_b()};
  EXPECT_EQ(HB_STATUS_MATCH, HBUnlock_ProcessFrm(rig.ctx, &ev, other.next().data()));
  EXPECT_EQ(0, ev.profileIndex);
  EXPECT_EQ(HB_STATUS_IDLE, HBUnlock_Reset(rig.ctx));
  EXPECT_EQ(AUE_HB_NO_PROFILE, rig.ctx->matchedProfile);
}

// Both slots hold the same bytes, so the distances are equal. Index 1 wins, which means a
// candidate replaces the best so far on less-than-or-equal.
TEST_F(HbUnlockTest, LaterProfileWinsAnEqualDistance) {
  ModelBuffer twice;
  std::memcpy(twice.slot(0), buf_->slot(0), kSlot);
  std::memcpy(twice.slot(1), buf_->slot(0), kSlot);
  UnlockRig rig;
  ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 2, twice.slot(0), twice.size()));
  AueHandBioEvent ev{};
  HandFrames frames{person_a()};
  EXPECT_EQ(HB_STATUS_MATCH, unlock_run(rig, ev, frames));
  EXPECT_EQ(1, ev.profileIndex);
}

TEST_F(HbUnlockTest, DistanceEqualToTheThresholdMatches) {
  // The capture's distance to the profile, from the same frames through the common processing.
  HandRig live;
  // These arguments, the seed 77 included, must stay the same as those of the frames fed further
  // below. The threshold is compared with this distance to the last bit, so both runs need
  // identical frames.
  HandFrames frames{person_a(), 0.2, 0.1, 4, 77};
  while (live.feed(frames.next()) != HB_STATUS_FEATURES_READY) {
  }
  UnlockRig probe;
  ASSERT_EQ(0, HBUnlock_LoadProfile(probe.ctx, 1, buf_->slot(0), buf_->size()));
  float d = FLT_MAX;
  for (int c = 0; c < 3; ++c) {
    // A profile's distance is the smallest of its three captures'. The profile goes first and the
    // live hand second, an order that matters when the finger counts differ.
    uint16_t shift;
    d = std::fmin(d, HB_GetSm(&shift, live.s.maxShift, 3, probe.ctx->profiles[0].capture[c], 3, live.s.features));
  }
  ASSERT_LT(d, 1.0f);

  // nextafter gives the largest float below d. A threshold of d matches and this one does not,
  // which pins the rule to distance <= threshold.
  for (const auto &[threshold, want] : {std::pair<float, int>{d, HB_STATUS_MATCH},
                                        {std::nextafter(d, 0.0f), HB_STATUS_NO_MATCH}}) {
    UnlockRig rig;
    HbParams p = test_params();
    p.matchThreshold = threshold;
    ASSERT_EQ(0, HBUnlock_SetParam(rig.ctx, &p));
    ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 1, buf_->slot(0), buf_->size()));
    AueHandBioEvent ev{};
    HandFrames again{person_a(), 0.2, 0.1, 4, 77};
    EXPECT_EQ(want, unlock_run(rig, ev, again)) << threshold;
  }
}

TEST_F(HbUnlockTest, WithoutProfilesEveryCaptureFails) {
  UnlockRig rig;
  // A count of 0 is accepted with a size of 0; captures then run to their end and fail.
  ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 0, buf_->slot(0), 0));
  AueHandBioEvent ev{};
  HandFrames frames{person_a()};
  EXPECT_EQ(HB_STATUS_NO_MATCH, unlock_run(rig, ev, frames));
  EXPECT_EQ(AUE_HB_NO_PROFILE, ev.profileIndex);
}

struct BadProfile {
  const char *what;
  void (*spoil)(uint8_t *slot);
};

void set_u16(uint8_t *p, uint16_t v) { std::memcpy(p, &v, 2); }
void set_f32(uint8_t *p, float v) { std::memcpy(p, &v, 4); }

TEST_F(HbUnlockTest, UnsoundProfilesAreRefusedAndTheLoadedOnesStay) {
  // Entry e starts at 4 + e x 648 with the tip, then the base at +2 and the values at +4. So 6 +
  // kEntry is the base of entry 1, and 8 + 4 x kEntry + 40 is value 10 of entry 4. The damage lies
  // in later entries too, which a check of the first one alone would miss.
  const BadProfile cases[] = {
      {"no captures", [](uint8_t *s) { s[0] = 0; }},
      {"four captures", [](uint8_t *s) { s[0] = 4; }},
      {"no fingers", [](uint8_t *s) { s[1] = 0; }},
      {"four fingers", [](uint8_t *s) { s[1] = 4; }},
      {"tip after base", [](uint8_t *s) { set_u16(s + 4 + kEntry, 100);
         set_u16(s + 6 + kEntry, 99); }},
      {"base past the feature", [](uint8_t *s) { set_u16(s + 4 + 8 * kEntry + 2, kL); }},
      {"feature not a number", [](uint8_t *s) { set_f32(s + 8 + 4 * kEntry + 40, std::nanf("")); }},
      {"feature infinite", [](uint8_t *s) { set_f32(s + 8 + 2 * kEntry, INFINITY); }},
  };
  for (const auto &c : cases) {
    UnlockRig rig;
    // Person C is loaded first. The refused set has a sound first slot and a bad second one, so
    // the load may not replace anything before both are checked; the count and the feature pointer
    // below show this.
    ASSERT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 1, buf_->slot(1), kSlot));
    const float *loaded = rig.ctx->profiles[0].capture[0][0].feature;
    ModelBuffer bad;
    std::memcpy(bad.slot(0), buf_->slot(0), 2 * kSlot);
    c.spoil(bad.slot(1));
    EXPECT_EQ(1, HBUnlock_LoadProfile(rig.ctx, 2, bad.slot(0), bad.size())) << c.what;
    EXPECT_EQ(1, rig.ctx->profilesLoaded) << c.what;
    EXPECT_EQ(loaded, rig.ctx->profiles[0].capture[0][0].feature) << c.what;
  }
  // The last index of the feature is a sound base.
  ModelBuffer edge;
  std::memcpy(edge.slot(0), buf_->slot(0), kSlot);
  // Offset 6 is the base of the first entry. 160 is allowed, while 161 was refused above.
  set_u16(edge.slot(0) + 6, kL - 1);
  UnlockRig rig;
  EXPECT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 1, edge.slot(0), kSlot));
}

TEST_F(HbUnlockTest, RefusesBufferArguments) {
  UnlockRig rig;
  EXPECT_EQ(kSlot, HBUnlock_GetProfileSize(rig.ctx));
  uint8_t *b = buf_->slot(0);
  // The count of 4 is refused although the size given would hold four profiles.
  EXPECT_EQ(1, HBUnlock_LoadProfile(rig.ctx, 4, b, 4 * kSlot));
  EXPECT_EQ(1, HBUnlock_LoadProfile(rig.ctx, 1, nullptr, kSlot));
  // Two bytes off breaks the 4-byte alignment the profiles need.
  EXPECT_EQ(1, HBUnlock_LoadProfile(rig.ctx, 1, b + 2, kSlot));
  EXPECT_EQ(1, HBUnlock_LoadProfile(rig.ctx, 2, b, 2 * kSlot - 1));
  EXPECT_EQ(0, HBUnlock_LoadProfile(rig.ctx, 2, b, 2 * kSlot));
  EXPECT_EQ(2, rig.ctx->profilesLoaded);
}

TEST(HbUnlock, SetParamTakesOverOnlyWhatTheMemoryAllows) {
  struct Case {
    const char *what;
    void (*change)(HbParams &);
  } refused[] = {
      {"threshold 0", [](HbParams &p) { p.matchThreshold = 0; }},
      {"negative threshold", [](HbParams &p) { p.matchThreshold = -0.5f; }},
      {"threshold not a number", [](HbParams &p) { p.matchThreshold = std::nanf(""); }},
      {"other rows", [](HbParams &p) { p.rows = 39; }},
      {"other columns", [](HbParams &p) { p.cols = 20; }},
      {"no minimum energy", [](HbParams &p) { p.minEnergy = 0; }},
  };
  for (const auto &c : refused) {
    UnlockRig rig;
    HbParams p = test_params();
    // The change runs after this line, so the case without minimum energy overwrites the 1,234.
    // The comparison with the old value below covers both.
    p.minEnergy = 1234;  // would be taken over if the set were applied
    c.change(p);
    EXPECT_EQ(1, HBUnlock_SetParam(rig.ctx, &p)) << c.what;
    EXPECT_EQ(test_params().minEnergy, rig.ctx->hand.minEnergy) << c.what;
  }
  UnlockRig rig;
  HbParams p = test_params();
  p.matchThreshold = 0.7f;
  p.minEnergy = 1234;
  p.accumTimeMs = 500;
  p.nodePitch = 5000;
  ASSERT_EQ(0, HBUnlock_SetParam(rig.ctx, &p));
  EXPECT_EQ(0.7f, rig.ctx->hand.matchThreshold);
  EXPECT_EQ(1234, rig.ctx->hand.minEnergy);
  // 500 ms x 30 / 1000 = 15, so the frame count is derived anew. A pitch of 5,000 would give a
  // shift limit of 32 and a length of 12, but both keep their earlier values.
  EXPECT_EQ(15, rig.ctx->hand.framesPerCapture);
  // The lengths and the shift limit stay as laid out at creation.
  EXPECT_EQ(40, rig.ctx->hand.maxShift);
  EXPECT_EQ(15, rig.ctx->hand.expectedLen[0]);
}

TEST(HbUnlock, RefusesBadArguments) {
  HbParams p = test_params();
  std::vector<uint8_t> bytes(HBUnlock_GetCtxSize());
  EXPECT_EQ(nullptr, HBUnlock_Create(nullptr, static_cast<uint32_t>(bytes.size()), &p));
  EXPECT_EQ(nullptr, HBUnlock_Create(bytes.data(), static_cast<uint32_t>(bytes.size() - 1), &p));
  HbUnlockContext *ctx = HBUnlock_Create(bytes.data(), static_cast<uint32_t>(bytes.size()), &p);
  ASSERT_NE(nullptr, ctx);
  const uint32_t need = HBUnlock_GetMemReq(ctx);
  // Unlock needs no memory beyond the common processing, unlike enrolment, which adds room for its
  // captures.
  EXPECT_EQ(HB_GetMemReq(&ctx->hand), need);
  std::vector<uint8_t> mem(need);
  EXPECT_EQ(1, HBUnlock_Initialize(ctx, nullptr, need));
  EXPECT_EQ(1, HBUnlock_Initialize(ctx, mem.data(), need - 1));
  EXPECT_EQ(0, HBUnlock_Initialize(ctx, mem.data(), need));
  HBUnlock_Release(&ctx);
  EXPECT_EQ(nullptr, ctx);
}

}  // namespace
