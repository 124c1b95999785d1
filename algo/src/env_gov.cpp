/* Environment governor: its one block (state, noise history, candidate table, search list),
 * the configuration it loads at reset, and the noise history with the noise category that
 * signal conditioning and the touch pipeline read. The search itself is env_gov_freq_search. */
#include "env_gov.h"

#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_runtime.h"

namespace {

/* Index of the ACTIVE power mode in the framework's operating-point block. */
constexpr uint32_t kActive = 2;
constexpr uint32_t kTicksPerSecond = 120;

struct ModeCount {
  uint16_t modes;
  uint32_t sum;
  uint32_t largest;
};

/* Noise modes of the ACTIVE entry, counted from mode 0 while it has classes. */
ModeCount count_modes(const vexa_config *config) {
  const vexa_cfg_power_mode_op_pts &active = config->envGov.powerModeOpPts[kActive];
  ModeCount m = {0, 0, 0};
  while (m.modes < 2 && active.noiseHandlingMode[m.modes].numOfClasses != 0) {
    const uint32_t n = active.noiseHandlingMode[m.modes].numOfOpPtsPerClass;
    m.sum += n;
    if (n > m.largest) m.largest = n;
    ++m.modes;
  }
  return m;
}

uint32_t ms_to_ticks(uint32_t ms) { return (uint32_t)((uint64_t)ms * kTicksPerSecond / 1000u); }

uint8_t category_of(const env_gov_state *s, uint16_t v) {
  const uint16_t *t = s->categoryThresholds; /* 0xb15, 0xb11, 0xb12, 0xb13 */
  if (v <= t[3]) return 0;
  if (v <= t[2]) return 1;
  if (v <= t[1]) return 2;
  if (v <= t[0]) return 3;
  return 4;
}

bool fresh(const env_gov_state *s, bool full, uint32_t clock) {
  return full && clock - s->history[s->historyRing.oldest].clock < ENV_GOV_FRESH_TICKS;
}

bool ring_full(const env_gov_state *s) {
  return s->historyRing.count == s->historyRing.capacity;
}

void append(env_gov_state *s, uint16_t level, uint32_t clock) {
  const int32_t w = CircularBufferDescriptorUpdate_AppendOne(&s->historyRing);
  s->history[w].level = level;
  s->history[w].clock = clock;
}

}  // namespace

extern "C" int32_t env_gov_create(env_gov_state **state, const vexa_config *config) {
  if (state == nullptr) return -1;
  *state = nullptr;
  if (config == nullptr) return -1;
  const ModeCount m = count_modes(config);
  if (m.largest == 0 || m.largest > MAX_NUM_AFE_OP_PT_PER_CLASS) {
    MM_LOG(MM_LOG_ERROR,
           "ERROR - maxNumPtsPerClass %d <= 0 or > MAX_NUM_AFE_OP_PT_PER_CLASS\n",
           (int)m.largest);
    return -1;
  }
  void *record = nullptr, *ring = nullptr, *table = nullptr, *list = nullptr;
  vexa_mem_block_request request[] = {
      {&record, (uint32_t)sizeof(env_gov_state)},
      {&ring, (uint32_t)(ENV_GOV_HISTORY_ENTRIES * sizeof(env_gov_history_entry))},
      {&table, (uint32_t)(m.sum * sizeof(env_gov_candidate))},
      {&list, (uint32_t)(m.sum * sizeof(uint16_t))},
  };
  void *block =
      AllocConsecutiveMemoryBlock(request, (int32_t)(sizeof(request) / sizeof(request[0])));
  if (block == nullptr) {
    MM_LOG(MM_LOG_ERROR, "ERROR Failed to alloc memeory for env_gov\n");
    return -1;
  }
  size_t total = 0;
  for (const vexa_mem_block_request &r : request) total += r.size;
  /* Nothing of the record is left to chance before the first reset or search. */
  memset(block, 0, total);
  env_gov_state *s = static_cast<env_gov_state *>(record);
  s->history = static_cast<env_gov_history_entry *>(ring);
  s->table = static_cast<env_gov_candidate *>(table);
  s->searchList = static_cast<uint16_t *>(list);
  s->capacity = (uint16_t)m.sum;
  s->historyIndex = 0xFFFF;
  CircularBufferDescriptorInit(&s->historyRing, ENV_GOV_HISTORY_ENTRIES);
  *state = s;
  return 0;
}

extern "C" int32_t env_gov_reset(env_gov_state *s, const vexa_config *config) {
  if (s == nullptr || config == nullptr) return -1;
  const vexa_envgov_config &g = config->envGov;
  s->minMargin = g.minMargin;
  s->marginFactor = g.marginFactor;
  s->quietBest = g.quietBest;
  s->shuffleAge = ms_to_ticks(g.shuffleAgeMs);
  s->mode1Level = g.mode1Level;

  /* A search request still standing is ended on the next frame, whatever this reset finds. */
  if (s->searchRequestOpen) {
    s->mutualPending = 1;
    s->pendingIndex = s->startIndex;
  }
  const ModeCount m = count_modes(config);
  const vexa_cfg_power_mode_op_pts &active = g.powerModeOpPts[kActive];
  for (uint16_t k = 0; k < 2; ++k) {
    /* A mode that is no longer there must not leave its count behind. */
    s->modes[k].numOfClasses = k < m.modes ? active.noiseHandlingMode[k].numOfClasses : 0;
    s->modes[k].numOfOpPtsPerClass =
        k < m.modes ? active.noiseHandlingMode[k].numOfOpPtsPerClass : 0;
  }
  s->numNoiseModes = m.modes;
  if (m.modes == 0) {
    MM_LOG(MM_LOG_WARN, "Number of noise modes in ACTIVE mode is configured to be zero!");
    /* Running on with no operating points would search nothing forever. */
    MM_LOG(MM_LOG_WARN, "env_gov_reset: no operating points to search, the governor stops");
    s->enabled = 0;
    s->searchState = ENV_GOV_IDLE;
    s->hold = 0;
    return -1;
  }
  s->mode1Start = (uint16_t)(s->modes[0].numOfClasses * s->modes[0].numOfOpPtsPerClass);
  s->defaultClass = g.defaultClass;
  s->defaultIndex = (uint16_t)(s->modes[0].numOfOpPtsPerClass * g.defaultClass);
  s->moveScore = g.moveScore;
  s->enabled = g.searchEnable;
  s->returnAllowed = g.returnAllowed;
  s->fallBack = g.fallBack;
  s->allIndices = g.allIndices;
  s->usbKeep = g.usbKeep;
  s->classUpMetric = g.classUpMetric;
  s->searchInterval = ms_to_ticks(g.searchIntervalMs);
  s->returnDelay = ms_to_ticks(g.returnDelayMs);
  s->stopEarly = g.stopEarly;
  s->quietLevel = g.quietLevel;
  s->quietFrames = g.quietFrames;
  s->touchThreshold = config->detection.touchThreshold;
  s->fallBackThreshold = g.fallBackThreshold;
  s->moveAmplitude = g.moveAmplitude;
  s->categoryThresholds[0] = config->charger.categoryThr0;
  s->categoryThresholds[1] = config->charger.categoryThr1;
  s->categoryThresholds[2] = config->charger.categoryThr2;
  s->categoryThresholds[3] = config->charger.categoryThr3;
  s->referenceFactor = g.refFactor;
  s->minReferenceMargin = g.minRefMargin;
  s->hold = 0;
  s->searchState = ENV_GOV_IDLE;
  /* The next search refills its list and falls back to where the AFE starts. */
  s->reverse = 0;
  s->startIndex = s->defaultIndex;
  return 0;
}

extern "C" int32_t env_gov_destroy(env_gov_state **state) {
  if (state == nullptr || *state == nullptr) return 0;
  MM_FREE(*state);
  *state = nullptr;
  return 0;
}

extern "C" void env_gov_check_noise_history(env_gov_state *s, const vexa_config *config) {
  const vexa_envgov_config &g = config->envGov;
  const int32_t entries = s->historyRing.count;
  if (entries < (int32_t)g.historyCountB) {
    tr.search_wanted = 0;
    return;
  }
  int32_t walk = g.historyCountA > g.historyCountB ? g.historyCountA : g.historyCountB;
  if (walk > entries) walk = entries;
  int32_t nA = 0, nB = 0;
  for (int32_t k = 1; k <= walk; ++k) {
    const env_gov_history_entry &e =
        s->history[CircularBuffer_GetNthLatestElementIndex(&s->historyRing, k)];
    if (e.level > g.historyLevelA) ++nA;
    if (k <= (int32_t)g.historyCountB && e.level > g.historyLevelB) ++nB;
  }
  /* With count A below count B more entries are walked than count A: more noisy ones than
   * asked for want a search all the more. */
  if (nB == (int32_t)g.historyCountB || nA >= (int32_t)g.historyCountA) tr.search_wanted = 1;
}

extern "C" uint8_t EstNoiseCategoryFromCnsl(env_gov_state *s, const vexa_config *config,
                                            uint16_t level, int32_t amplitude, uint32_t clock,
                                            uint16_t opPointIndex) {
  if (s == nullptr || config == nullptr) return 0;
  if (opPointIndex != s->historyIndex) {
    CircularBufferDescriptorInit(&s->historyRing, ENV_GOV_HISTORY_ENTRIES);
    append(s, level, clock);
    s->historyMax = level;
    s->historyMaxClock = clock;
    s->historyIndex = opPointIndex;
    s->historyFresh = 0;
    env_gov_check_noise_history(s, config);
    s->category = category_of(s, level);
    return s->category;
  }
  if (amplitude < config->detection.touchThreshold) {
    s->historyFresh = fresh(s, ring_full(s), clock) ? 1 : 0;
    return s->category;
  }
  const bool full = ring_full(s);
  const uint32_t overwrittenClock = full ? s->history[s->historyRing.oldest].clock : 0;
  append(s, level, clock);
  env_gov_check_noise_history(s, config);
  if (full && overwrittenClock == s->historyMaxClock) {
    /* The maximum left the ring: the first of the largest remaining levels takes over. */
    int32_t best = s->historyRing.oldest;
    for (int32_t k = s->historyRing.count - 1; k >= 1; --k) {
      const int32_t i = CircularBuffer_GetNthLatestElementIndex(&s->historyRing, k);
      if (s->history[i].level > s->history[best].level) best = i;
    }
    s->historyMax = s->history[best].level;
    s->historyMaxClock = s->history[best].clock;
    s->category = category_of(s, s->historyMax);
  } else if (level >= s->historyMax) {
    s->historyMax = level;
    s->historyMaxClock = clock;
    s->category = category_of(s, level);
  }
  s->historyFresh = fresh(s, full, clock) ? 1 : 0;
  return s->category;
}
