/* The frequency-search state machine: the request it writes at the start, at each step and at
 * the end of a search, the class step, the fall-back with its hold, the return to the default
 * point, the re-issue on every tenth frame, the list orders and the two commands. Noise mode 0
 * has 2 classes of 4 points (default index 0) unless a test says otherwise; the AFE starts at
 * index 5. */
#include <cstdlib>
#include <string>

#include "gov_fixture.h"
#include "vexa_random.h"

namespace gov_test {
namespace {

const char kDisabled[] =
    "Freq search can not be triggered because freq serch is currently disabled. Enable it before "
    "trying it again.";
const char kBusy[] =
    "Freq seach can not be disabled because one is currently being performed. Wait until it is "
    "finished.";

using Metrics = std::vector<int16_t>;

TEST_F(Governor, TheFirstSearchAsksForTheAscendingListOfOneClass) {
  Create();
  s_->reverse = 1; /* ignored before the first list */
  Mutual(5, 200);
  Mutual(5, 200);
  Mutual(5, 200);
  EXPECT_EQ(req().afe_setting_requested, 0) << "three noisy entries are not four";
  Mutual(5, 200);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_NOISE_SENSING);
  EXPECT_EQ(req().freqIndex, 0);
  EXPECT_EQ(Candidates(), (std::vector<uint16_t>{0, 1, 2, 3}));
  EXPECT_EQ(req().hold, 0);
  EXPECT_EQ(req().frame_tag, 2);
  EXPECT_EQ(s_->searchState, ENV_GOV_MEASURING);
  EXPECT_EQ(s_->startIndex, 5);
  EXPECT_EQ(s_->lastSearchStart, clock_);
  EXPECT_EQ(tr.search_wanted, 0);
}

/* Measuring: each awaited survey frame moves on to the next candidate without a request; the
 * last one ends the search with a mutual request at the quietest candidate (the first of equal
 * metrics). */
TEST_F(Governor, MeasurementsStepThroughTheListAndTheEndMovesToTheQuietest) {
  Create();
  StartSearch(5);
  Survey(0, 80);
  EXPECT_EQ(req().afe_setting_requested, 0);
  EXPECT_EQ(req().candidate_count, 4);
  EXPECT_EQ(s_->candidate, 1);
  Survey(2, 1);
  EXPECT_EQ(s_->listPosition, 1) << "a survey frame of another index is no measurement";
  Survey(1, 60);
  Survey(2, 50);
  EXPECT_EQ(req().afe_setting_requested, 0);
  Survey(3, 50);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, 2) << "equal metrics keep the earlier candidate";
  EXPECT_EQ(req().candidate_count, 4) << "the end writes no count";
  EXPECT_EQ(s_->bestMetric, 50u);
  EXPECT_EQ(s_->tableCount, 4);
  EXPECT_EQ(s_->derivedThreshold, 50u + 25u);
  EXPECT_EQ(s_->searchState, ENV_GOV_ARRIVING);
  const env_gov_candidate *t = s_->table;
  EXPECT_EQ(t[0].index, 0);
  EXPECT_EQ(t[0].metric, 80u);
  EXPECT_EQ(t[3].index, 3);

  /* Arriving: a mutual frame at the target ends the move and forgets the reference. */
  s_->referenceValid = 1;
  Mutual(5, 20, 100);
  EXPECT_EQ(s_->searchState, ENV_GOV_ARRIVING);
  Mutual(2, 20, 100);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
  EXPECT_EQ(s_->referenceValid, 0);
}

/* A best metric below 0x10026 ends the search at once; exactly 0x10026 goes on. */
TEST_F(Governor, AQuietEnoughCandidateStopsTheSearchEarly) {
  cfg_->envGov.stopEarly = 49;
  Create();
  StartSearch(5);
  Survey(0, 49);
  EXPECT_EQ(req().afe_setting_requested, 0) << "49 is not below 49";
  Survey(1, 48);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().freqIndex, 1);
  EXPECT_EQ(s_->tableCount, 2);
}

/* The class step: a best metric of 0x10021 or more moves the target one class up, never past
 * the noise mode's top class. */
struct ClassCase {
  const char *name;
  uint16_t classes, defaultClass;
  int16_t best;
  uint16_t freqIndex;
};

class ClassStep : public Governor, public ::testing::WithParamInterface<ClassCase> {};

TEST_P(ClassStep, MovesOneClassUpBelowTheTop) {
  const ClassCase &c = GetParam();
  SetModes(c.classes, 4, 0, 0);
  cfg_->envGov.defaultClass = c.defaultClass;
  cfg_->envGov.fallBack = 0;
  Create();
  StartSearch(9);
  const uint16_t first = (uint16_t)(4 * c.defaultClass);
  Metrics m(12, 250);
  m[first + 2] = c.best;
  SurveyAll(m);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, c.freqIndex);
  EXPECT_EQ(s_->target, c.freqIndex);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClassStep,
    ::testing::Values(ClassCase{"belowTheMetric", 2, 0, 149, 2},
                      ClassCase{"atTheMetric", 2, 0, 150, 6},
                      ClassCase{"oneClassOnly", 1, 0, 200, 2},
                      ClassCase{"alreadyInTheTopClass", 2, 1, 200, 6},
                      ClassCase{"middleOfThree", 3, 1, 200, 10}),
    [](const ::testing::TestParamInfo<ClassCase> &i) { return std::string(i.param.name); });

/* Even the best candidate too noisy: back to the start point with touches held, and on to the
 * target once a frame allows it. */
TEST_F(Governor, TooNoisyEverywhereFallsBackWithHoldUntilTheMove) {
  Create();
  StartSearch(7);
  SurveyAll({400, 301, 500, 450});
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, 7) << "the start point";
  EXPECT_EQ(req().hold, 0) << "the frame that decides sends the request";
  EXPECT_EQ(s_->searchState, ENV_GOV_WAITING);
  EXPECT_EQ(s_->target, 5) << "index 1 one class up";
  EXPECT_EQ(s_->waitIndex, 7);

  Mutual(1, 50);
  EXPECT_EQ(req().hold, 1) << "a frame at another index";
  Mutual(7, 200);
  EXPECT_EQ(req().hold, 1) << "noisy";
  for (int k = 1; k < 5; ++k) {
    Mutual(7, 100);
    EXPECT_EQ(req().hold, 1) << "quiet frame " << k;
    EXPECT_EQ(req().afe_setting_requested, 0);
  }
  Mutual(7, 100);
  EXPECT_EQ(req().hold, 0) << "the fifth quiet frame moves";
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().freqIndex, 5);
  EXPECT_EQ(s_->searchState, ENV_GOV_ARRIVING);
  EXPECT_EQ(s_->hold, 0);
}

struct FallCase {
  const char *name;
  uint16_t startIndex;
  int16_t best;
  uint8_t fallBack;
  uint8_t state;
};

class FallBack : public Governor, public ::testing::WithParamInterface<FallCase> {};

TEST_P(FallBack, OnlyAboveTheThresholdAndAwayFromTheStart) {
  const FallCase &c = GetParam();
  cfg_->envGov.fallBack = c.fallBack;
  cfg_->envGov.classUpMetric = 5000;
  Create();
  StartSearch(c.startIndex);
  SurveyAll({1000, c.best, 1000, 1000});
  EXPECT_EQ(s_->searchState, c.state);
  EXPECT_EQ(req().freqIndex, c.state == ENV_GOV_WAITING ? c.startIndex : 1);
  EXPECT_EQ(s_->hold, c.state == ENV_GOV_WAITING ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FallBack,
    ::testing::Values(FallCase{"aboveTheThreshold", 5, 301, 1, ENV_GOV_WAITING},
                      FallCase{"atTheThreshold", 5, 300, 1, ENV_GOV_ARRIVING},
                      FallCase{"targetIsTheStart", 1, 301, 1, ENV_GOV_ARRIVING},
                      FallCase{"switchedOff", 5, 301, 0, ENV_GOV_ARRIVING}),
    [](const ::testing::TestParamInfo<FallCase> &i) { return std::string(i.param.name); });

/* The waiting move goes ahead on a frame at the wait index with a low amplitude or score, or
 * after 0x10025 quiet frames in a row (a noisy frame restarts the run). */
struct MoveCase {
  const char *name;
  uint16_t quietFrames;
  std::vector<std::pair<uint16_t, int32_t>> frames; /* level, amplitude */
  uint16_t score;
  int moveAt;                                       /* frame that moves, -1 none */
};

class WaitingMove : public Governor, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(WaitingMove, GoesAheadWhenTheFrameAllows) {
  const MoveCase &c = GetParam();
  cfg_->envGov.quietFrames = c.quietFrames;
  cfg_->envGov.moveScore = 10;
  Create();
  StartSearch(7);
  SurveyAll({400, 301, 500, 450});
  ASSERT_EQ(s_->searchState, ENV_GOV_WAITING);
  score_ = c.score;
  int moved = -1;
  for (size_t k = 0; k < c.frames.size() && moved < 0; ++k) {
    Mutual(7, c.frames[k].first, c.frames[k].second);
    if (req().afe_setting_requested) moved = (int)k;
  }
  EXPECT_EQ(moved, c.moveAt);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, WaitingMove,
    ::testing::Values(
        MoveCase{"lowAmplitude", 5, {{200, 800}, {200, 299}}, 100, 1},
        MoveCase{"amplitudeAtTheLimit", 5, {{200, 300}, {200, 300}}, 100, -1},
        MoveCase{"lowScore", 5, {{200, 800}}, 9, 0},
        MoveCase{"quietRun", 3, {{100, 800}, {100, 800}, {101, 800}, {50, 800}, {50, 800}, {0, 800}},
                 100, 5},
        MoveCase{"noQuietFramesNeeded", 0, {{200, 800}, {100, 800}}, 100, 1},
        MoveCase{"oneQuietFrame", 1, {{200, 800}, {100, 800}}, 100, 1}),
    [](const ::testing::TestParamInfo<MoveCase> &i) { return std::string(i.param.name); });

/* A frame that does not come: every tenth frame without it issues the state's request again
 * (with no candidates for a mutual one), and a measurement restarts the count. */
TEST_F(Governor, TheTenthFrameWithoutTheAwaitedOneIssuesTheRequestAgain) {
  Create();
  StartSearch(5);
  Survey(0, 80);
  area_.request = vexa_afe_request{};
  for (int k = 1; k <= 20; ++k) {
    Survey(3, 10); /* not the awaited candidate 1 */
    ASSERT_EQ(req().afe_setting_requested, k % 10 == 0 ? 1 : 0) << k;
  }
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_NOISE_SENSING);
  EXPECT_EQ(req().freqIndex, 0) << "from the range's first index";
  EXPECT_EQ(Candidates(), (std::vector<uint16_t>{0, 1, 2, 3})) << "the whole list again";
  EXPECT_EQ(s_->candidate, 1) << "still waiting for the same candidate";
  Survey(1, 80);
  for (int k = 1; k < 10; ++k) {
    Survey(0, 10);
    ASSERT_EQ(req().afe_setting_requested, 0) << "restarted count, frame " << k;
  }
  Survey(2, 60);
  Survey(3, 70);
  ASSERT_EQ(s_->searchState, ENV_GOV_ARRIVING);

  /* Arriving at index 2: survey frames still trail in. */
  for (int k = 1; k <= 10; ++k) Survey(3, 10);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, 2);
  EXPECT_EQ(req().candidate_count, 0) << "a re-issued mutual request has no candidates";

  /* Idle: a touched frame that is not a mutual frame asks for mutual scanning where it is. */
  Mutual(2, 20);
  ASSERT_EQ(s_->searchState, ENV_GOV_IDLE);
  area_.request = vexa_afe_request{};
  for (int k = 1; k <= 10; ++k) {
    clock_ += 1;
    env_gov_frame_info info = Info(7, VEXA_FRAME_TYPE_NOISE_SENSING, VEXA_SCAN_MODE_MUTUAL);
    info.amplitude = kTouched;
    ASSERT_EQ(env_gov_process(s_, &info, &area_.request), 0);
    ASSERT_EQ(req().afe_setting_requested, k == 10 ? 1 : 0) << k;
  }
  EXPECT_EQ(req().freqIndex, 7);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
}

TEST_F(Governor, WaitingReissuesTheMoveBackToTheWaitIndex) {
  Create();
  StartSearch(7);
  SurveyAll({400, 301, 500, 450});
  s_->quietRunStarted = 1;
  area_.request = vexa_afe_request{};
  area_.request.candidate_count = 4;
  for (int k = 1; k <= 10; ++k) {
    Mutual(1, 50);
    ASSERT_EQ(req().hold, 1);
    ASSERT_EQ(req().afe_setting_requested, k == 10 ? 1 : 0) << k;
  }
  EXPECT_EQ(req().freqIndex, 7);
  EXPECT_EQ(req().candidate_count, 0);
  EXPECT_EQ(s_->quietRunStarted, 0);
}

/* Two noise modes of 8 points searched over every index: the list holds 16, the request never
 * more than 8 (the fixture checks the bytes behind it), and the search ends with the eighth. */
TEST_F(Governor, AtMostEightCandidatesAreWrittenIntoTheRequest) {
  SetModes(1, 8, 1, 8);
  cfg_->envGov.allIndices = 1;
  Create();
  ASSERT_EQ(s_->capacity, 16);
  StartSearch(3);
  EXPECT_EQ(s_->listLength, 16);
  for (uint16_t k = 0; k < 16; ++k) EXPECT_EQ(s_->searchList[k], k);
  EXPECT_EQ(req().candidate_count, 8);
  EXPECT_EQ(Candidates(), (std::vector<uint16_t>{0, 1, 2, 3, 4, 5, 6, 7}));
  for (int k = 1; k <= 10; ++k) Survey(12, 10);
  EXPECT_EQ(req().afe_setting_requested, 1) << "re-issued";
  EXPECT_EQ(req().candidate_count, 8);
  Metrics m(16, 90);
  m[6] = 20;
  m[12] = 5; /* never sent */
  SurveyAll(m);
  EXPECT_EQ(s_->searchState, ENV_GOV_ARRIVING);
  EXPECT_EQ(req().freqIndex, 6);
  EXPECT_EQ(s_->tableCount, 8);
}

/* A reload that counts more points than the block was made for searches what fits. */
TEST_F(Governor, AListNeverOutgrowsItsBlock) {
  Create();
  SetModes(1, 8, 0, 0);
  ASSERT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  StartSearch(5);
  EXPECT_EQ(s_->listLength, 4);
  EXPECT_EQ(req().candidate_count, 4);
}

/* The quiet point of the last search noisy again: the list is searched the other way round,
 * merged with the last measurements within the shuffle age, shuffled by the library's own
 * generator beyond it. */
TEST_F(Governor, ASearchAfterTheQuietPointTurnedNoisyIsReversed) {
  Create();
  StartSearch(5);
  SurveyAll({80, 40, 30, 70});
  ASSERT_EQ(req().freqIndex, 2);
  Mutual(2, 20, 100); /* arrived */
  ASSERT_EQ(s_->searchState, ENV_GOV_IDLE);
  StartSearch(2);
  EXPECT_EQ(s_->reverse, 1);
  EXPECT_EQ(Candidates(), (std::vector<uint16_t>{3, 2, 1, 0}));
  EXPECT_EQ(s_->merge, 1);
  /* Merged: each candidate counts with the larger of its two measurements. */
  SurveyAll({10, 10, 10, 10});
  EXPECT_EQ(req().freqIndex, 2);
  EXPECT_EQ(s_->bestMetric, 30u);
  EXPECT_EQ(s_->table[1].index, 2) << "the measured entry moved to its slot";
  EXPECT_EQ(s_->table[1].metric, 10u);
}

TEST_F(Governor, AnOldQuietPointIsSearchedInAShuffledOrder) {
  Create();
  StartSearch(5);
  SurveyAll({80, 40, 30, 70});
  Mutual(2, 20, 100);
  clock_ += 200; /* beyond the shuffle age of 120 ticks */
  std::srand(77);
  const int expectedDraw = std::rand();
  std::srand(77);
  StartSearch(2);
  EXPECT_EQ(std::rand(), expectedDraw) << "the process-wide generator is left alone";
  /* The reversed list shuffled with the generator seeded from the clock. */
  std::vector<uint16_t> expected = {3, 2, 1, 0};
  vexa_srand(clock_);
  for (uint32_t n = 4; n >= 2; --n) {
    const uint32_t j = (uint32_t)vexa_rand() % n;
    std::swap(expected[n - 1], expected[j]);
  }
  EXPECT_EQ(Candidates(), expected);
  EXPECT_EQ(s_->merge, 0);
}

/* After a move away from the default point, the governor returns there once the noise
 * history is quiet, fresh and the return delay has passed. */
struct ReturnCase {
  const char *name;
  uint8_t returnAllowed, usbKeep;
  uint32_t usb;
  bool returns;
};

class ReturnToDefault : public Governor, public ::testing::WithParamInterface<ReturnCase> {};

TEST_P(ReturnToDefault, OnceQuietAndLateEnough) {
  const ReturnCase &c = GetParam();
  cfg_->envGov.returnAllowed = c.returnAllowed;
  cfg_->envGov.usbKeep = c.usbKeep;
  Create();
  StartSearch(0);
  SurveyAll({400, 90, 100, 95});
  ASSERT_EQ(req().freqIndex, 1);
  for (int f = 0; f <= ENV_GOV_HISTORY_ENTRIES; ++f) Mutual(1, 40);
  ASSERT_EQ(s_->searchState, ENV_GOV_IDLE);
  ASSERT_EQ(s_->historyFresh, 1);
  ASSERT_EQ(s_->category, 0);
  usb_ = c.usb;
  clock_ = s_->lastMoveClock + s_->returnDelay - 1;
  Mutual(1, 40);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE) << "not past the delay yet";
  Mutual(1, 40);
  EXPECT_EQ(req().afe_setting_requested, 0) << "no request while deciding";
  if (!c.returns) {
    EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
    return;
  }
  EXPECT_EQ(s_->searchState, ENV_GOV_WAITING);
  EXPECT_EQ(s_->target, 0);
  EXPECT_EQ(s_->waitIndex, 1);
  EXPECT_EQ(s_->hold, 0);
  Mutual(1, 40);
  EXPECT_EQ(req().hold, 0) << "a return holds no touches";
  Mutual(1, 40, 200);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, 0);
  Mutual(0, 40, 200);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ReturnToDefault,
    ::testing::Values(ReturnCase{"allowed", 1, 0, 0, true},
                      ReturnCase{"notAllowed", 0, 0, 0, false},
                      ReturnCase{"usbKeepsThePoint", 1, 1, 1, false},
                      ReturnCase{"usbWithoutTheKeep", 1, 0, 1, true}),
    [](const ::testing::TestParamInfo<ReturnCase> &i) { return std::string(i.param.name); });

/* ---- commands and resets ---- */

TEST_F(Governor, ForceStartsOnTheNextFrameFromThatFramesIndex) {
  Create();
  const char *message = nullptr;
  EXPECT_EQ(env_gov_force_freq_search(s_, &message), 0);
  EXPECT_EQ(message, nullptr);
  EXPECT_EQ(s_->searchState, ENV_GOV_FORCED);
  Mutual(6, 10, 0); /* untouched and quiet: forced all the same */
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_NOISE_SENSING);
  EXPECT_EQ(s_->startIndex, 6) << "a first search falls back to where it began";
  EXPECT_EQ(s_->searchState, ENV_GOV_MEASURING);

  /* Forced again mid-search: the list is built afresh, keeping the start point. */
  tr.search_wanted = 1;
  EXPECT_EQ(env_gov_force_freq_search(s_, &message), 0);
  Survey(3, 10);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(s_->startIndex, 6);
  EXPECT_EQ(tr.search_wanted, 1) << "a forced search leaves the flag alone";
}

struct CommandCase {
  const char *name;
  uint8_t enabled, state;
  int command; /* 2 force, 3 enable */
  uint8_t value;
  int32_t result;
  const char *message;
  uint8_t enabledAfter, stateAfter;
};

class Commands : public Governor, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Commands, ActOrRefuseWithTheirText) {
  const CommandCase &c = GetParam();
  cfg_->envGov.searchEnable = c.enabled;
  Create();
  s_->searchState = c.state;
  s_->hold = 1;
  const char *message = nullptr;
  const int32_t result = c.command == 2 ? env_gov_force_freq_search(s_, &message)
                                        : env_gov_enable(s_, c.value, &message);
  EXPECT_EQ(result, c.result);
  if (c.message == nullptr) {
    EXPECT_EQ(message, nullptr);
  } else {
    ASSERT_NE(message, nullptr);
    EXPECT_STREQ(message, c.message);
  }
  EXPECT_EQ(s_->enabled, c.enabledAfter);
  EXPECT_EQ(s_->searchState, c.stateAfter);
  const bool changed = c.command == 3 && c.result == 0 && c.value != c.enabled;
  EXPECT_EQ(s_->hold, changed ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Commands,
    ::testing::Values(
        CommandCase{"forceDisabled", 0, 0, 2, 0, -1, kDisabled, 0, 0},
        CommandCase{"forceIdle", 1, 0, 2, 0, 0, nullptr, 1, 4},
        CommandCase{"forceWhileWaiting", 1, 2, 2, 0, 0, nullptr, 1, 4},
        CommandCase{"disableIdle", 1, 0, 3, 0, 0, nullptr, 0, 0},
        CommandCase{"disableWhileMeasuring", 1, 1, 3, 0, -1, kBusy, 1, 1},
        CommandCase{"enableWhileArriving", 0, 3, 3, 1, -1, kBusy, 0, 3},
        CommandCase{"sameValueWhileMeasuring", 1, 1, 3, 1, 0, nullptr, 1, 1}),
    [](const ::testing::TestParamInfo<CommandCase> &i) { return std::string(i.param.name); });

/* A reset during a search asks for mutual scanning at the search's start point on the next
 * frame, so the AFE is never left sensing noise; without a standing search it asks nothing. */
TEST_F(Governor, AResetDuringASearchEndsItWithAMutualRequest) {
  Create();
  StartSearch(5);
  Survey(0, 80);
  ASSERT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
  Survey(1, 80);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, 5);
  EXPECT_EQ(req().candidate_count, 0);
  Survey(2, 80);
  EXPECT_EQ(req().afe_setting_requested, 0) << "once";
  ASSERT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  Mutual(5, 20);
  EXPECT_EQ(req().afe_setting_requested, 0) << "no search stood";
}

TEST_F(Governor, AResetAfterTheSearchEndedAsksNothing) {
  Create();
  StartSearch(5);
  SurveyAll({80, 40, 90, 70});
  ASSERT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  Mutual(1, 20);
  EXPECT_EQ(req().afe_setting_requested, 0);
}

}  // namespace
}  // namespace gov_test
