/* Acceptance criteria: the three records the caller supplies and the two the engine builds from
 * them on each call. checkDist is a squared distance in the unit square, checkMiss how many of
 * the 12 check points may go unreached, stateMiss how many of the 4 states may fall below their
 * median threshold. Custom arrays are per slot (0 to 4). */
#ifndef CGE_CLASSIFIER_CRITERIA_H
#define CGE_CLASSIFIER_CRITERIA_H

#include <cstdint>

struct FixSetPublicCriteriaParams {
  float checkDist[12];
  int32_t checkMiss[12];
  int32_t stateMiss[12];
};

struct CustomSetPublicCriteriaParams {
  float singleCheckDist[5];
  int32_t singleCheckMiss[5];
  int32_t singleStateMiss[5];
  float multiCheckDist[5];
  int32_t multiCheckMiss[5];
  int32_t multiStateMiss[5];
};

/* Six words in this order: angleTol, a word no rule consults, lengthTolFixed, angleMissPct,
 * directionMissPct, lengthTolCustom. */
struct CutomSetPrivateCriteriaParams {
  int32_t words[6];
};

struct MCCCriteriaSet {
  uint8_t valid;
  float fixedCheckDist[12];
  int32_t fixedCheckMiss[12];
  int32_t fixedStateMiss[12];
  float singleCheckDist[12];
  int32_t singleCheckMiss[12];
  int32_t singleStateMiss[12];
  float multiCheckDist[12];
  int32_t multiCheckMiss[12];
  int32_t multiStateMiss[12];
};

struct ARCCriteriaSet {
  int32_t lengthTolFixed;    // percent
  int32_t angleTol;          // degrees
  int32_t angleMissPct;      // percent
  int32_t directionMissPct;  // percent
  int32_t unused;            // no rule consults it
  int32_t lengthTolCustom;   // percent
};

#endif
