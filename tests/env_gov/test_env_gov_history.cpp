/* The governor's block, its configuration at reset, and the noise history with the category
 * and the search-wanted flag. */
#include <string>

#include "gov_fixture.h"

namespace gov_test {
namespace {

/* ---- creation, reset, destruction ---- */

struct CreateCase {
  const char *name;
  uint16_t classes0, points0, classes1, points1;
  int32_t result;
  uint16_t capacity; /* or the largest count that the refusal names */
};

class Create : public Governor, public ::testing::WithParamInterface<CreateCase> {};

TEST_P(Create, CountsTheNoiseModesAndSizesTheTables) {
  const CreateCase &c = GetParam();
  SetModes(c.classes0, c.points0, c.classes1, c.points1);
  ts_test::LogCapture log;
  ASSERT_EQ(env_gov_create(&s_, cfg_.get()), c.result);
  if (c.result != 0) {
    EXPECT_EQ(s_, nullptr);
    EXPECT_EQ(heap_.live_blocks(), 0u) << "nothing allocated";
    const std::string text = ts_test::format(
        "ERROR - maxNumPtsPerClass %d <= 0 or > MAX_NUM_AFE_OP_PT_PER_CLASS", c.capacity);
    EXPECT_EQ(log.count(text), 1u) << c.name;
    EXPECT_EQ(log.level_of(text), 3);
    return;
  }
  ASSERT_NE(s_, nullptr);
  EXPECT_EQ(heap_.live_blocks(), 1u) << "one block";
  EXPECT_EQ(s_->capacity, c.capacity);
  EXPECT_EQ(s_->historyIndex, 0xFFFF);
  EXPECT_EQ(s_->historyRing.capacity, ENV_GOV_HISTORY_ENTRIES);
  EXPECT_EQ(s_->historyRing.count, 0);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
  EXPECT_EQ(s_->reverse, 0);
  EXPECT_EQ(s_->searchedOnce, 0);
  /* The four parts lie in one block in order; the list is writable to its end. */
  EXPECT_GT((void *)s_->history, (void *)s_);
  EXPECT_GT((void *)s_->table, (void *)s_->history);
  EXPECT_GT((void *)s_->searchList, (void *)s_->table);
  std::memset(s_->searchList, 0x5A, c.capacity * sizeof(uint16_t));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, Create,
    ::testing::Values(CreateCase{"oneModeOfFour", 2, 4, 0, 0, 0, 4},
                      CreateCase{"twoModes", 2, 4, 3, 8, 0, 12},
                      CreateCase{"modeOneWithoutModeZeroIsNotCounted", 0, 4, 2, 4, -1, 0},
                      CreateCase{"eightPoints", 1, 8, 0, 0, 0, 8},
                      CreateCase{"ninePoints", 1, 9, 0, 0, -1, 9},
                      CreateCase{"noPoints", 1, 0, 0, 0, -1, 0}),
    [](const ::testing::TestParamInfo<CreateCase> &i) { return std::string(i.param.name); });

TEST_F(Governor, AFailedAllocationIsReported) {
  mm_host_fail_next_allocs(1);
  ts_test::LogCapture log;
  EXPECT_EQ(env_gov_create(&s_, cfg_.get()), -1);
  EXPECT_EQ(s_, nullptr);
  EXPECT_EQ(log.count("ERROR Failed to alloc memeory for env_gov"), 1u);
  EXPECT_EQ(heap_.live_blocks(), 0u);
  EXPECT_EQ(env_gov_destroy(&s_), 0) << "nothing to free";
}

TEST_F(Governor, ResetLoadsTheConfigurationInTicks) {
  cfg_->envGov.powerModeOpPts[2].noiseHandlingMode[0] = {3, 4};
  cfg_->envGov.defaultClass = 2;
  cfg_->envGov.searchIntervalMs = 16777215;
  cfg_->envGov.returnDelayMs = 1;
  cfg_->envGov.shuffleAgeMs = 999;
  Create();
  EXPECT_EQ(s_->searchInterval, 2013265u) << "ms x 120 / 1000, truncated";
  EXPECT_EQ(s_->returnDelay, 0u);
  EXPECT_EQ(s_->shuffleAge, 119u);
  EXPECT_EQ(s_->numNoiseModes, 1);
  EXPECT_EQ(s_->mode1Start, 12);
  EXPECT_EQ(s_->defaultIndex, 8);
  EXPECT_EQ(s_->startIndex, 8) << "a fall-back before any search goes to the default point";
  EXPECT_EQ(s_->touchThreshold, 300);
  EXPECT_EQ(s_->categoryThresholds[0], 400);
  EXPECT_EQ(s_->categoryThresholds[3], 100);
  EXPECT_EQ(s_->enabled, 1);
}

/* Reset keeps the history, the reference and the search results; it ends a state and a hold,
 * and a reversed list is built afresh. */
TEST_F(Governor, ResetEndsTheStateButKeepsWhatWasLearnt) {
  Create();
  StartSearch(5);
  SurveyAll({80, 40, 90, 70});
  ASSERT_EQ(s_->searchState, ENV_GOV_ARRIVING);
  s_->reverse = 1;
  s_->hold = 1;
  const uint16_t history = (uint16_t)s_->historyRing.count;
  ASSERT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
  EXPECT_EQ(s_->hold, 0);
  EXPECT_EQ(s_->reverse, 0);
  EXPECT_EQ(s_->startIndex, s_->defaultIndex) << "a fall-back goes where the AFE starts";
  EXPECT_EQ(s_->bestMetric, 40u);
  EXPECT_EQ(s_->target, 1);
  EXPECT_EQ(s_->historyRing.count, history);
  EXPECT_EQ(s_->searchedOnce, 1);
}

/* A reload without noise modes stops the governor instead of searching nothing. */
TEST_F(Governor, AResetWithoutNoiseModesStopsTheGovernor) {
  Create();
  StartSearch(5);
  cfg_->envGov.mode1Level = 777;
  cfg_->envGov.stopEarly = 33;
  SetModes(0, 0, 0, 0);
  ts_test::LogCapture log;
  EXPECT_EQ(env_gov_reset(s_, cfg_.get()), -1);
  const std::string warning = "Number of noise modes in ACTIVE mode is configured to be zero!";
  EXPECT_EQ(log.count(warning), 1u);
  EXPECT_EQ(log.level_of(warning), 4);
  EXPECT_EQ(log.count("env_gov_reset: no operating points to search, the governor stops"), 1u);
  EXPECT_EQ(log.lines().at(0).file, "env_gov.cpp");
  EXPECT_EQ(s_->mode1Level, 777u) << "loaded before the count";
  EXPECT_EQ(s_->stopEarly, 0) << "loaded after the count: kept";
  EXPECT_EQ(s_->numNoiseModes, 0);
  EXPECT_EQ(s_->enabled, 0);
  EXPECT_EQ(s_->searchState, ENV_GOV_IDLE);
  const char *message = nullptr;
  EXPECT_EQ(env_gov_force_freq_search(s_, &message), -1) << "a stopped governor is disabled";

  /* The standing search request is still ended; then nothing more happens. */
  Mutual(5, 200);
  EXPECT_EQ(req().afe_setting_requested, 1);
  EXPECT_EQ(req().scan_mode, VEXA_SCAN_MODE_MUTUAL);
  EXPECT_EQ(req().freqIndex, 5);
  EXPECT_EQ(env_gov_enable(s_, 1, &message), 0);
  for (int f = 0; f < 30; ++f) {
    Mutual(5, 300);
    ASSERT_EQ(req().afe_setting_requested, 0) << f;
  }
  SetModes(2, 4, 0, 0);
  EXPECT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  StartSearch(5);
}

/* ---- the noise category and the history ---- */

struct CategoryCase {
  uint16_t level;
  uint8_t category;
};

class Category : public Governor, public ::testing::WithParamInterface<CategoryCase> {};

/* A change of operating point restarts the history with the frame's level alone, so the
 * category follows that level (thresholds 100, 150, 250, 400). */
TEST_P(Category, FollowsTheLevelOfARestartedHistory) {
  Create();
  for (int f = 0; f < 10; ++f) Mutual(2, 1000);
  ASSERT_EQ(s_->category, 4);
  const CategoryCase &c = GetParam();
  clock_ += 1;
  EXPECT_EQ(EstNoiseCategoryFromCnsl(s_, cfg_.get(), c.level, 0, clock_, 3), c.category);
  EXPECT_EQ(s_->category, c.category);
  EXPECT_EQ(s_->historyRing.count, 1) << "an untouched frame too";
  EXPECT_EQ(s_->historyIndex, 3);
  EXPECT_EQ(s_->historyMax, c.level);
  EXPECT_EQ(s_->historyFresh, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, Category,
                         ::testing::Values(CategoryCase{0, 0}, CategoryCase{100, 0},
                                           CategoryCase{101, 1}, CategoryCase{150, 1},
                                           CategoryCase{151, 2}, CategoryCase{250, 2},
                                           CategoryCase{251, 3}, CategoryCase{400, 3},
                                           CategoryCase{401, 4}, CategoryCase{65535, 4}));

/* Untouched frames add nothing; freshness needs a full ring whose oldest entry is younger
 * than 72,000 ticks, tested on untouched and touched frames alike. */
TEST_F(Governor, FreshnessAt71999And72000Ticks) {
  struct Case {
    uint32_t age;
    int32_t amplitude;
    uint8_t fresh;
  } cases[] = {{71999, 0, 1}, {72000, 0, 0}, {71999 + 1, kTouched, 1}, {72000 + 1, kTouched, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.age);
    Create();
    const uint32_t first = clock_ + 1;
    for (int f = 0; f < ENV_GOV_HISTORY_ENTRIES; ++f) Mutual(1, 50);
    EXPECT_EQ(s_->historyFresh, 0) << "the frame that fills the ring found it not full";
    Mutual(1, 300, 299);
    EXPECT_EQ(s_->historyFresh, 1);
    EXPECT_EQ(s_->historyRing.count, ENV_GOV_HISTORY_ENTRIES) << "untouched: nothing added";
    EXPECT_EQ(s_->historyMax, 50) << "nor its level";
    EXPECT_EQ(s_->category, 0);
    /* A touched frame overwrites the oldest entry: the next one (first + 1) becomes the
     * oldest, hence the extra tick. */
    EXPECT_EQ(EstNoiseCategoryFromCnsl(s_, cfg_.get(), 50, c.amplitude, first + c.age, 1), 0);
    EXPECT_EQ(s_->historyFresh, c.fresh);
    ASSERT_EQ(env_gov_destroy(&s_), 0);
  }
}

/* The maximum's entry leaving a full ring: the first of the largest remaining levels takes
 * over; an equal level otherwise moves the maximum to the newer entry. */
TEST_F(Governor, TheMaximumIsSearchedAgainWhenItsEntryIsOverwritten) {
  Create();
  Mutual(1, 300);
  const uint32_t maxClock = clock_;
  for (int f = 1; f < ENV_GOV_HISTORY_ENTRIES; ++f) {
    Mutual(1, (f == 10 || f == 20) ? 200 : 90);
    if (f == 10) {
      ASSERT_EQ(s_->historyMaxClock, maxClock);
    }
  }
  const uint32_t firstTwoHundred = maxClock + 10;
  ASSERT_EQ(s_->category, 3);
  Mutual(1, 60);
  EXPECT_EQ(s_->historyMax, 200);
  EXPECT_EQ(s_->historyMaxClock, firstTwoHundred) << "the earlier of equal levels";
  EXPECT_EQ(s_->category, 2);
  Mutual(1, 200);
  EXPECT_EQ(s_->historyMaxClock, clock_) << "an equal new level takes over";
  Mutual(1, 100);
  EXPECT_EQ(s_->category, 2) << "a lower level leaves the category";
}

/* The search-wanted flag from the newest entries: count B all above level B, or count A or
 * more above level A among those walked. */
struct WantCase {
  const char *name;
  uint16_t countA, countB;
  std::vector<uint16_t> levels; /* oldest first */
  uint8_t before, after;
};

class Wanted : public Governor, public ::testing::WithParamInterface<WantCase> {};

TEST_P(Wanted, TheNewestEntriesDecide) {
  const WantCase &c = GetParam();
  cfg_->envGov.historyCountA = c.countA;
  cfg_->envGov.historyCountB = c.countB;
  cfg_->envGov.searchEnable = 0; /* no search consumes the flag */
  Create();
  for (size_t k = 0; k + 1 < c.levels.size(); ++k) Mutual(1, c.levels[k]);
  tr.search_wanted = c.before;
  Mutual(1, c.levels.back());
  EXPECT_EQ(tr.search_wanted, c.after);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Wanted,
    ::testing::Values(
        WantCase{"fewerEntriesThanCountBClears", 20, 4, {200, 200, 200}, 1, 0},
        WantCase{"countBAllAbove", 20, 4, {10, 151, 151, 151, 151}, 0, 1},
        WantCase{"countBAnOlderEntryAtTheLevel", 20, 4, {150, 151, 151, 151, 151}, 0, 1},
        WantCase{"countBOneAtTheLevelNewest", 20, 4, {151, 151, 151, 151, 150}, 0, 0},
        WantCase{"neitherKeepsASetFlag", 20, 4, {10, 10, 10, 10}, 1, 1},
        WantCase{"countBZeroSetsOnEveryEntry", 20, 0, {10}, 0, 1},
        WantCase{"countAExactlyAmongTheWalked", 2, 4, {101, 101, 10, 10}, 0, 1},
        /* More noisy entries than count A want a search all the more. */
        WantCase{"countAOrMoreAmongTheWalked", 2, 4, {101, 101, 101, 10}, 0, 1},
        WantCase{"countAFewer", 2, 4, {10, 101, 10, 10}, 0, 0}),
    [](const ::testing::TestParamInfo<WantCase> &i) { return std::string(i.param.name); });

}  // namespace
}  // namespace gov_test
