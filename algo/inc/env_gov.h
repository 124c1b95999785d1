/* Environment governor: noise history and category, and the frequency-search state machine
 * that talks to the framework through the vexa_afe_request behind the output record. Times
 * are ticks of the library's frame clock (120 per second). */
#ifndef ENV_GOV_H
#define ENV_GOV_H

#include <stdint.h>

#include "vexa.h"
#include "vexa_memory_utils.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Operating points of one class of one noise mode that a search can hold. */
#define MAX_NUM_AFE_OP_PT_PER_CLASS 8
#define ENV_GOV_HISTORY_ENTRIES 60
/* 600 s of the frame clock: an older noise history is stale. */
#define ENV_GOV_FRESH_TICKS 72000u

/* Search states. */
#define ENV_GOV_IDLE 0u
#define ENV_GOV_MEASURING 1u
#define ENV_GOV_WAITING 2u
#define ENV_GOV_ARRIVING 3u
#define ENV_GOV_FORCED 4u

typedef struct env_gov_candidate {
  uint16_t index;
  uint32_t metric;
} env_gov_candidate;

typedef struct env_gov_history_entry {
  uint16_t level;
  uint32_t clock;
} env_gov_history_entry;

typedef struct env_gov_noise_mode {
  uint16_t numOfClasses;
  uint16_t numOfOpPtsPerClass;
} env_gov_noise_mode;

typedef struct env_gov_state {
  uint8_t enabled, returnAllowed, fallBack, allIndices, usbKeep;
  uint16_t numNoiseModes;
  env_gov_noise_mode modes[2];
  uint16_t mode1Start;
  uint8_t currentNoiseMode;
  uint32_t mode1Level;
  uint16_t defaultClass;
  uint16_t defaultIndex;
  uint32_t searchInterval;
  uint32_t returnDelay;
  uint32_t classUpMetric;       /* 0x10021 */
  uint32_t quietBest;           /* 0x1002e */
  uint32_t derivedThreshold;
  uint32_t minMargin;
  float marginFactor;
  int32_t touchThreshold;
  uint32_t moveAmplitude;
  uint16_t moveScore;
  uint8_t searchState;          /* ENV_GOV_*; read by signal conditioning */
  uint32_t waitCounter;
  uint8_t searchedOnce;
  uint8_t merge;
  uint32_t shuffleAge;
  uint32_t lastSearchStart;
  env_gov_candidate *table;
  uint8_t tableCount, tableSlot;
  uint32_t bestMetric;
  uint32_t lastMoveClock;
  uint8_t elevated;
  uint8_t hold;                 /* read by signal conditioning */
  uint16_t candidate;
  uint16_t rangeFirst, rangeLast;
  uint16_t *searchList;
  uint16_t listLength, listPosition, sentCount;
  uint16_t target;
  uint16_t startIndex;
  uint16_t waitIndex;
  uint8_t firstMeasurement;
  uint8_t quietRunStarted;
  uint16_t quietRunLength;
  uint8_t historyFresh;
  uint16_t historyMax;
  uint32_t historyMaxClock;
  uint16_t historyIndex;
  uint8_t category;             /* 0..4; read by signal conditioning and the touch pipeline */
  uint8_t referenceValid;
  uint16_t referenceLevel, referenceIndex, referenceMargin;
  float referenceFactor;
  uint16_t minReferenceMargin;
  CircularBufferDescriptor historyRing;
  env_gov_history_entry *history;
  uint16_t categoryThresholds[4];
  uint16_t stopEarly, quietLevel, quietFrames;
  uint8_t reverse;
  uint16_t fallBackThreshold;
  /* Entries of the candidate table and of the search list, fixed at creation. */
  uint16_t capacity;
  /* A noise-sensing request stands that no mutual request has ended yet. */
  uint8_t searchRequestOpen;
  /* A reset came while a search request stood: the next frame asks for mutual scanning at
   * pendingIndex, so that the AFE is never left in noise sensing. */
  uint8_t mutualPending;
  uint16_t pendingIndex;
} env_gov_state;

/* The frame summary vexa_process_frame builds for the governor, cleared every frame. */
typedef struct env_gov_frame_info {
  uint32_t clock;
  int32_t amplitude;
  uint16_t sensingLevel;
  uint16_t frameType;
  const int16_t *noiseSamples;
  int32_t columns;
  int32_t rows;
  uint16_t opPointIndex;
  uint16_t scanMode;
  int32_t reportRate;
  uint8_t frameByte;
  uint16_t frameScore;
  uint32_t usb;
} env_gov_frame_info;

int32_t env_gov_create(env_gov_state **state, const vexa_config *config);
int32_t env_gov_reset(env_gov_state *state, const vexa_config *config);
int32_t env_gov_destroy(env_gov_state **state);
int32_t env_gov_process(env_gov_state *state, env_gov_frame_info *info, vexa_afe_request *request);
/* Adds a frame's charger-noise sensing level to the noise history; the category 0..4. */
uint8_t EstNoiseCategoryFromCnsl(env_gov_state *state, const vexa_config *config, uint16_t level,
                                 int32_t amplitude, uint32_t clock, uint16_t opPointIndex);
/* Builds the search list for the frame and writes the search request. */
void env_gov_build_search_list(env_gov_state *state, vexa_afe_request *request,
                               const env_gov_frame_info *info);
/* Sets the search-wanted flag of tr when the newest history entries are noisy enough; clears
 * it while the history is shorter than the second count. */
void env_gov_check_noise_history(env_gov_state *state, const vexa_config *config);
/* 0, or -1 with *message set to the refusal text. */
int32_t env_gov_force_freq_search(env_gov_state *state, const char **message);
int32_t env_gov_enable(env_gov_state *state, uint8_t enable, const char **message);

#ifdef __cplusplus
}
#endif

#endif /* ENV_GOV_H */
