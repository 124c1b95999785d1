/* The environment governor's frequency search: one step of its state machine per frame
 * (idle, measuring, waiting to move, arriving, forced), the search list, and the force and
 * enable commands. It talks to the framework only through the vexa_afe_request behind the
 * output record; a request stands in that record until another one replaces it. */
#include <string.h>

#include "env_gov.h"
#include "vexa_random.h"
#include "vexa_runtime.h"

namespace {

/* A request that waits for a frame is issued again on every tenth frame without it. */
constexpr uint32_t kWaitSteps = 10;

const char kDisabledText[] =
    "Freq search can not be triggered because freq serch is currently disabled. Enable it "
    "before trying it again.";
const char kBusyText[] =
    "Freq seach can not be disabled because one is currently being performed. Wait until it is "
    "finished.";

bool wait_fires(env_gov_state *s) {
  s->waitCounter = (s->waitCounter + 1) % kWaitSteps;
  return s->waitCounter == 0;
}

void request_mutual(env_gov_state *s, vexa_afe_request *req, uint16_t index) {
  req->afe_setting_requested = 1;
  req->scan_mode = VEXA_SCAN_MODE_MUTUAL;
  req->freqIndex = index;
  s->searchRequestOpen = 0;
}

/* The mutual request of a wait step carries no candidates. */
void reissue_mutual(env_gov_state *s, vexa_afe_request *req, uint16_t index) {
  request_mutual(s, req, index);
  req->candidate_count = 0;
}

/* The request holds at most 8 candidates, whatever the list's length. */
void write_candidates(env_gov_state *s, vexa_afe_request *req) {
  req->candidate_count = s->sentCount;
  memcpy(req->candidates, s->searchList, (size_t)s->sentCount * sizeof(uint16_t));
  s->searchRequestOpen = 1;
}

/* Noise mode and return eligibility after a move to the target. */
void settle_noise_mode(env_gov_state *s) {
  if (s->target < s->mode1Start) {
    s->currentNoiseMode = 0;
    s->elevated = s->modes[0].numOfClasses > 1 ? 1 : 0;
  } else {
    s->currentNoiseMode = 1;
  }
}

/* The target one class up stays inside the current noise mode. */
bool class_above(const env_gov_state *s) {
  const env_gov_noise_mode &m = s->modes[s->currentNoiseMode];
  const uint32_t base = s->currentNoiseMode == 0 ? 0u : s->mode1Start;
  if (m.numOfClasses < 2 || m.numOfOpPtsPerClass == 0 || s->target < base) return false;
  return (s->target - base) / m.numOfOpPtsPerClass + 1u < m.numOfClasses;
}

uint32_t abs_difference(uint32_t a, uint32_t b) { return a > b ? a - b : b - a; }

/* Noise at the operating point the reference was taken at (or at the target) has risen past
 * the reference's margin. */
bool noise_rose(const env_gov_state *s, const env_gov_frame_info *info, bool needFresh) {
  const uint64_t level = info->sensingLevel;
  const uint16_t index = info->opPointIndex;
  if (index == s->target && level >= (uint64_t)s->bestMetric + s->referenceMargin) return true;
  if (!s->referenceValid) return false;
  if (index == s->referenceIndex && level >= (uint64_t)s->referenceLevel + s->referenceMargin) {
    return true;
  }
  return (!needFresh || s->historyFresh) && s->historyIndex == s->referenceIndex &&
         abs_difference(s->historyMax, s->referenceLevel) > s->referenceMargin;
}

uint32_t noise_metric(const env_gov_frame_info *info) {
  if (info->noiseSamples == nullptr || info->rows <= 0 || info->columns <= 0) return 0;
  const int32_t n = info->rows * info->columns;
  uint32_t largest = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t v = info->noiseSamples[k];
    const uint32_t a = (uint32_t)(v < 0 ? -v : v);
    if (a > largest) largest = a;
  }
  return largest;
}

void idle(env_gov_state *s, const env_gov_frame_info *info, vexa_afe_request *req) {
  if (!s->enabled || info->amplitude < s->touchThreshold) return;
  if (info->frameType != VEXA_FRAME_TYPE_MUTUAL) {
    if (wait_fires(s)) reissue_mutual(s, req, info->opPointIndex);
    return;
  }
  if (!(s->referenceValid && s->referenceIndex == s->historyIndex)) {
    if (s->historyFresh) {
      s->referenceValid = 1;
      s->referenceLevel = s->historyMax;
      s->referenceIndex = s->historyIndex;
      const uint32_t scaled = (uint32_t)((float)s->historyMax * s->referenceFactor);
      s->referenceMargin =
          (uint16_t)(scaled > s->minReferenceMargin ? scaled : s->minReferenceMargin);
    } else {
      s->referenceValid = 0;
    }
  }

  if (tr.search_wanted) {
    bool start;
    if (!s->searchedOnce) {
      start = true;
      s->reverse = 0;
    } else {
      /* The quiet point of the last search is noisy again: search it the other way round. */
      const bool quietLost = s->bestMetric < s->quietBest && info->sensingLevel > s->derivedThreshold;
      start = info->clock - s->lastSearchStart > s->searchInterval || noise_rose(s, info, true) ||
              quietLost;
      if (start) s->reverse = quietLost ? 1 : 0;
    }
    if (start) {
      s->startIndex = info->opPointIndex;
      tr.search_wanted = 0;
      env_gov_build_search_list(s, req, info);
      return;
    }
  }

  const bool away = s->currentNoiseMode == 1 ||
                    (s->elevated && s->modes[s->currentNoiseMode].numOfClasses > 1);
  if (!away || s->category != 0 || !s->historyFresh || !s->returnAllowed ||
      (info->usb && s->usbKeep)) {
    return;
  }
  if (info->clock - s->lastMoveClock > s->returnDelay || noise_rose(s, info, false)) {
    s->currentNoiseMode = 0;
    s->elevated = 0;
    s->hold = 0;
    s->quietRunStarted = 0;
    s->waitCounter = 0;
    s->lastMoveClock = info->clock;
    s->waitIndex = info->opPointIndex;
    s->target = s->defaultIndex;
    s->searchState = ENV_GOV_WAITING;
  }
}

void end_search(env_gov_state *s, const env_gov_frame_info *info, vexa_afe_request *req) {
  s->tableCount = (uint8_t)s->listPosition;
  const uint32_t scaled = (uint32_t)((float)s->bestMetric * s->marginFactor);
  s->derivedThreshold = (scaled > s->minMargin ? scaled : s->minMargin) + s->bestMetric;
  request_mutual(s, req, s->target);

  if (s->bestMetric >= s->classUpMetric && class_above(s)) {
    s->target = (uint16_t)(s->target + s->modes[s->currentNoiseMode].numOfOpPtsPerClass);
    s->elevated = 1;
  } else {
    s->elevated = 0;
  }

  if (s->bestMetric > s->fallBackThreshold && s->target != s->startIndex && s->fallBack) {
    req->freqIndex = s->startIndex;
    s->waitIndex = s->startIndex;
    s->hold = 1;
    s->quietRunStarted = 0;
    s->waitCounter = 0;
    s->searchState = ENV_GOV_WAITING;
    return;
  }
  req->freqIndex = s->target;
  settle_noise_mode(s);
  s->lastMoveClock = info->clock;
  s->waitCounter = 0;
  s->searchState = ENV_GOV_ARRIVING;
}

/* Records a measurement; the value the best metric is judged by. */
uint32_t record(env_gov_state *s, uint32_t metric) {
  env_gov_candidate *t = s->table;
  const uint8_t slot = s->tableSlot;
  if (!s->merge) {
    t[slot].index = s->candidate;
    t[slot].metric = metric;
    return metric;
  }
  for (uint8_t j = 0; j < s->tableCount; ++j) {
    if (t[j].index != s->candidate) continue;
    const uint32_t previous = t[j].metric;
    t[j].metric = metric;
    if (j != slot) {
      const env_gov_candidate swap = t[j];
      t[j] = t[slot];
      t[slot] = swap;
    }
    return metric > previous ? metric : previous;
  }
  /* A table that is already full takes the new entry in the slot's place. */
  if (s->tableCount < s->capacity) {
    if (s->tableCount > slot) t[s->tableCount] = t[slot];
    s->tableCount += 1;
  }
  t[slot].index = s->candidate;
  t[slot].metric = metric;
  return metric;
}

void measuring(env_gov_state *s, const env_gov_frame_info *info, vexa_afe_request *req) {
  if (info->frameType != VEXA_FRAME_TYPE_NOISE_SENSING || info->opPointIndex != s->candidate) {
    if (wait_fires(s)) {
      req->afe_setting_requested = 1;
      req->freqIndex = s->rangeFirst;
      req->scan_mode = VEXA_SCAN_MODE_NOISE_SENSING;
      write_candidates(s, req);
    }
    return;
  }
  const uint32_t value = record(s, noise_metric(info));
  s->tableSlot += 1;
  if (s->firstMeasurement) {
    s->bestMetric = value;
    s->firstMeasurement = 0;
    s->target = info->opPointIndex;
  } else if (value < s->bestMetric) {
    /* On equal metrics the candidate measured first stays the target. */
    s->bestMetric = value;
    s->target = info->opPointIndex;
  }
  s->listPosition += 1;
  /* The framework surveys only the candidates it was sent. */
  if (s->listPosition < s->sentCount && s->bestMetric >= s->stopEarly) {
    s->candidate = s->searchList[s->listPosition];
    req->candidate_count = s->sentCount;
    s->waitCounter = 0;
    return;
  }
  end_search(s, info, req);
}

void waiting(env_gov_state *s, const env_gov_frame_info *info, vexa_afe_request *req) {
  if (info->scanMode != VEXA_SCAN_MODE_MUTUAL || info->opPointIndex != s->waitIndex) {
    req->hold = s->hold;
    if (wait_fires(s)) {
      s->quietRunStarted = 0;
      reissue_mutual(s, req, s->waitIndex);
    }
    return;
  }
  bool move = (int64_t)info->amplitude < (int64_t)s->moveAmplitude ||
              info->frameScore < s->moveScore;
  if (!move) {
    if (info->sensingLevel > s->quietLevel) {
      s->quietRunStarted = 0;
    } else if (!s->quietRunStarted) {
      s->quietRunLength = 1;
      s->quietRunStarted = 1;
    } else {
      s->quietRunLength += 1;
    }
    move = s->quietRunStarted && s->quietRunLength >= s->quietFrames;
  }
  if (!move) {
    req->hold = s->hold;
    return;
  }
  request_mutual(s, req, s->target);
  s->hold = 0;
  s->lastMoveClock = info->clock;
  settle_noise_mode(s);
  s->waitCounter = 0;
  s->searchState = ENV_GOV_ARRIVING;
}

void arriving(env_gov_state *s, const env_gov_frame_info *info, vexa_afe_request *req) {
  if (info->opPointIndex == s->target && info->scanMode == VEXA_SCAN_MODE_MUTUAL) {
    s->searchState = ENV_GOV_IDLE;
    s->referenceValid = 0;
    s->waitCounter = 0;
    return;
  }
  if (wait_fires(s)) reissue_mutual(s, req, s->target);
}

}  // namespace

extern "C" void env_gov_build_search_list(env_gov_state *s, vexa_afe_request *req,
                                          const env_gov_frame_info *info) {
  uint32_t first, length;
  if (s->allIndices) {
    first = 0;
    length = (uint32_t)s->modes[0].numOfOpPtsPerClass + s->modes[1].numOfOpPtsPerClass;
  } else if (info->sensingLevel >= s->mode1Level && s->numNoiseModes >= 2) {
    s->currentNoiseMode = 1;
    first = s->mode1Start;
    length = s->modes[1].numOfOpPtsPerClass;
  } else {
    s->currentNoiseMode = 0;
    first = s->defaultIndex;
    length = s->modes[0].numOfOpPtsPerClass;
  }
  /* The table and the list were sized at creation; a later reset may count more points. */
  if (length > s->capacity) length = s->capacity;
  if (length == 0) return;

  s->searchedOnce = 1;
  const uint32_t elapsed = info->clock - s->lastSearchStart;
  s->lastSearchStart = info->clock;
  req->afe_setting_requested = 1;

  /* Reversing is only meaningful for a list of this very range; another range is refilled
   * and then reversed. */
  const bool sameRange = s->rangeFirst == first && s->listLength == length;
  s->listLength = (uint16_t)length;
  s->rangeFirst = (uint16_t)first;
  s->rangeLast = (uint16_t)(first + length - 1);
  uint16_t *list = s->searchList;
  if (!s->reverse || !sameRange) {
    for (uint32_t i = 0; i < length; ++i) list[i] = (uint16_t)(first + i);
  }
  if (s->reverse) {
    for (uint32_t i = 0; i < length / 2; ++i) {
      const uint16_t swap = list[i];
      list[i] = list[length - 1 - i];
      list[length - 1 - i] = swap;
    }
  }
  s->tableSlot = 0;
  s->merge = 0;
  s->firstMeasurement = 1;
  s->sentCount = (uint16_t)(length < VEXA_MAX_AFE_CANDIDATES ? length : VEXA_MAX_AFE_CANDIDATES);

  if (s->reverse) {
    if (elapsed > s->shuffleAge) {
      /* The library's own generator: the draws neither follow nor disturb other users of
       * the process-wide one. */
      vexa_srand(info->clock);
      for (uint32_t n = length; n >= 2; --n) {
        const uint32_t j = (uint32_t)vexa_rand() % n;
        if (j == n - 1) continue;
        const uint16_t swap = list[n - 1];
        list[n - 1] = list[j];
        list[j] = swap;
      }
    } else {
      bool hasFirst = false, hasLast = false;
      const uint32_t valid = s->tableCount < length ? s->tableCount : length;
      for (uint32_t k = 0; k < valid; ++k) {
        hasFirst = hasFirst || s->table[k].index == s->rangeFirst;
        hasLast = hasLast || s->table[k].index == s->rangeLast;
      }
      s->merge = (hasFirst && hasLast) ? 1 : 0;
    }
  }

  s->listPosition = 0;
  s->candidate = list[0];
  req->freqIndex = list[0];
  req->scan_mode = VEXA_SCAN_MODE_NOISE_SENSING;
  write_candidates(s, req);
  s->waitCounter = 0;
  s->searchState = ENV_GOV_MEASURING;
}

extern "C" int32_t env_gov_process(env_gov_state *s, env_gov_frame_info *info,
                                   vexa_afe_request *req) {
  if (s == nullptr || info == nullptr || req == nullptr) return 0;
  req->hold = 0;
  req->afe_setting_requested = 0;
  req->frame_tag = info->frameByte;
  if (s->mutualPending) {
    /* A reset came during a search: the AFE leaves noise sensing before anything else. */
    s->mutualPending = 0;
    reissue_mutual(s, req, s->pendingIndex);
    return 0;
  }
  /* A reset without operating points stopped the governor. */
  if (s->numNoiseModes == 0) return 0;
  switch (s->searchState) {
    case ENV_GOV_IDLE:
      idle(s, info, req);
      break;
    case ENV_GOV_MEASURING:
      measuring(s, info, req);
      break;
    case ENV_GOV_WAITING:
      waiting(s, info, req);
      break;
    case ENV_GOV_ARRIVING:
      arriving(s, info, req);
      break;
    case ENV_GOV_FORCED:
      /* A first search has no earlier start point to fall back to: it takes this frame's. */
      if (!s->searchedOnce) s->startIndex = info->opPointIndex;
      env_gov_build_search_list(s, req, info);
      break;
    default:
      break;
  }
  return 0;
}

extern "C" int32_t env_gov_force_freq_search(env_gov_state *s, const char **message) {
  if (s != nullptr && s->enabled) {
    s->searchState = ENV_GOV_FORCED;
    return 0;
  }
  if (message != nullptr) *message = kDisabledText;
  return -1;
}

extern "C" int32_t env_gov_enable(env_gov_state *s, uint8_t enable, const char **message) {
  if (s == nullptr) return -1;
  if (enable == s->enabled) return 0;
  if (s->searchState != ENV_GOV_IDLE) {
    if (message != nullptr) *message = kBusyText;
    return -1;
  }
  s->enabled = enable;
  s->searchState = ENV_GOV_IDLE;
  s->hold = 0;
  return 0;
}
