/* One recognition pass over one drawn input: a straight swipe, else the fixed symbol classes
 * and trained custom gestures ranked by hidden-Markov score with acceptance tests, the best
 * candidate confirmed by a geometric rule of its class. The recognition entry creates one
 * object per input and deletes it after one Process call.
 *
 * Detector classes 0 to 11: 0 to 8 the nine fixed symbols, 9 to 11 second models of the symbols
 * of 6 to 8. Custom slots appear as ids 15 to 19. */
#ifndef CGE_GESTURE_DETECTOR_TRAJECTORY_H
#define CGE_GESTURE_DETECTOR_TRAJECTORY_H

#include <string>

#include "ClassifierCriteria.h"
#include "HmmDecoder.h"
#include "StrokeFeatures.h"
#include "VectorQuantiser.h"

class GestureDetectorTrajectory {
 public:
  /* n: coordinate words; status 0, or 1 when the decoder work arrays cannot be allocated.
   * included: the 14-entry mask of the entry points. */
  GestureDetectorTrajectory(int &status, int n, bool *included);
  virtual ~GestureDetectorTrajectory();

  /* Three arrays of 9 entries for the symbol classes 0 to 8; 9 to 11 share 6 to 8. */
  void SetSensParams(const int *checkMiss, const float *checkDist, const int *stateMiss);
  void SetIncludedGests(bool *included);
  void ResetDetected();
  /* Gesture id: -1, 1 to 9, 10 to 13 (swipes right, left, up, down), 14 (diagonal), 15 to 19. */
  int Process(int *coords, int n, StrokesMultiTouchTrajectory *strokes, ARCCriteriaSet *arc, MCCCriteriaSet *mcc);
  int DetectGesture(int *coords, int *ids, float *scores);
  int EvalHeuristicaly(int id, int pointCount);

 private:
  GestureDetectorTrajectory(const GestureDetectorTrajectory &) = delete;
  GestureDetectorTrajectory &operator=(const GestureDetectorTrajectory &) = delete;

  ViterbiWorkingMemoryTag viterbiMemory;
  HMMAlphabetTag alphabet;
  int minCoordCount;
  float checkDist[12];
  int checkMiss[12];
  int stateMiss[12];
  float *trajectory;
  float *scaledTrajectory;
  int coordCount;
  std::string reducedSymbols;
  StrokesMultiTouchTrajectory *strokes;
  ARCCriteriaSet *arcCriteria;
  MCCCriteriaSet *mccCriteria;
  bool included[12];
  bool swipeIncluded[5];
  int capacity;  // floats held by each trajectory array
};

#endif
