/* The gesture detector (see GestureDetectorTrajectory.h). */
#include "GestureDetectorTrajectory.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "ModelStore.h"
#include "StrokeGeometry.h"
#include "SwipeDetector.h"

namespace {

// Names the gesture in one input whose separators have been removed. Process copies the
// coordinates, tries the swipe search first, and otherwise has DetectGesture score the included
// fixed models and the trained slots with the Viterbi decoder. A model enters the short ranked
// list only if its geometry, state medians and check points all pass, and EvalHeuristicaly then
// confirms the candidates from best to worst. The working arrays and decoder memory are sized once
// in the constructor and reused for each model, so Process must not be called when the constructor
// reported status 1.
constexpr int NUM_CANDIDATES = 5;
constexpr int MAX_COORDS = 400;
/* Candidates scoring this far below the best are not worth a rule check. */
constexpr float SCORE_SPREAD = 200.0f;

const int DEFAULT_CHECK_MISS[12] = {4, 3, 3, 3, 3, 3, 4, 1, 4, 4, 1, 4};

struct Candidates {
  int ids[NUM_CANDIDATES];
  float scores[NUM_CANDIDATES];

  Candidates() {
    for (int i = 0; i < NUM_CANDIDATES; ++i) {
      ids[i] = -1;
      // Acts as the floor for real scores: insert ignores anything not above it, which keeps out
      // models the decoder found impossible, since their scores are near -3.4e38 or minus
      // infinity.
      scores[i] = -1.0e10f;
    }
  }
  /* Kept in descending order; an equal score never displaces an earlier candidate. */
  void insert(int id, float score) {
    for (int i = 0; i < NUM_CANDIDATES; ++i) {
      if (scores[i] < score) {
        for (int k = NUM_CANDIDATES - 1; k > i; --k) {
          ids[k] = ids[k - 1];
          scores[k] = scores[k - 1];
        }
        ids[i] = id;
        scores[i] = score;
        return;
      }
    }
  }
};

int statesAbove(const float *medians, const float *thresholds) {
  int good = 0;
  for (int j = 0; j < 4; ++j) good += medians[j] >= thresholds[j] ? 1 : 0;
  return good;
}

}  // namespace

GestureDetectorTrajectory::GestureDetectorTrajectory(int &status, int n, bool *includedMask)
    : viterbiMemory(),
      alphabet(CgeAlphabet()),
      minCoordCount(10),
      trajectory(nullptr),
      scaledTrajectory(nullptr),
      coordCount(0),
      strokes(nullptr),
      arcCriteria(nullptr),
      mccCriteria(nullptr),
      included(),
      swipeIncluded(),
      capacity(n > 0 ? n : 0) {
  for (int k = 0; k < 12; ++k) {
    checkDist[k] = 0.03f;
    checkMiss[k] = DEFAULT_CHECK_MISS[k];
    stateMiss[k] = 1;
  }
  trajectory = new float[capacity + 1]();
  scaledTrajectory = new float[capacity + 1]();
  // Sized in advance because RemoveConsecRepeats writes into characters that must already exist.
  reducedSymbols.assign(static_cast<size_t>(capacity / 2), '0');
  if (AssignMemViterbiMed(&viterbiMemory, capacity / 2) != 0) {
    // The destructor frees this memory again. That is harmless because the first call leaves all
    // the pointers null.
    DeleteMemViterbiMed(&viterbiMemory);
    status = 1;
  } else {
    ResetDetected();
    status = 0;
  }
  SetIncludedGests(includedMask);
}

GestureDetectorTrajectory::~GestureDetectorTrajectory() {
  delete[] trajectory;
  delete[] scaledTrajectory;
  DeleteMemViterbiMed(&viterbiMemory);
}

void GestureDetectorTrajectory::SetSensParams(const int *miss, const float *dist, const int *states) {
  for (int k = 0; k < 12; ++k) {
    // Nine settings serve twelve models: 9, 10 and 11 are second models of symbols 6, 7 and 8 and
    // share their values.
    const int from = k < 9 ? k : k - 3;
    checkMiss[k] = miss[from];
    checkDist[k] = dist[from];
    stateMiss[k] = states[from];
  }
}

void GestureDetectorTrajectory::SetIncludedGests(bool *mask) {
  // A null mask leaves the flags cleared by the constructor, so no symbol or swipe can match and
  // only custom slots remain.
  if (!mask) return;
  for (int k = 0; k < 12; ++k) {
    unsigned char v;
    // The byte is copied out because loading a bool that holds something other than 0 or 1 is
    // undefined. Its lowest bit decides, so 3 means on and 2 means off. The mask needs 14 entries,
    // entry i governing result id i + 1.
    std::memcpy(&v, &mask[k < 9 ? k : k - 3], 1);
    included[k] = (v & 1) != 0;
  }
  for (int j = 0; j < 5; ++j) {
    unsigned char v;
    std::memcpy(&v, &mask[9 + j], 1);
    swipeIncluded[j] = (v & 1) != 0;
  }
}

void GestureDetectorTrajectory::ResetDetected() {
  for (int i = 0; i < coordCount && i < capacity; ++i) trajectory[i] = 0.0f;
  coordCount = 0;
}

int GestureDetectorTrajectory::Process(int *coords, int n, StrokesMultiTouchTrajectory *s, ARCCriteriaSet *arc,
                                       MCCCriteriaSet *mcc) {
  strokes = s;
  arcCriteria = arc;
  mccCriteria = mcc;
  coordCount = 0;
  while (coordCount < n && coordCount < MAX_COORDS && coordCount < capacity) {
    trajectory[coordCount] = static_cast<float>(coords[coordCount]);
    ++coordCount;
  }
  const int P = n / 2 < capacity / 2 ? n / 2 : capacity / 2;
  // Swipes take precedence over all models. Code 3 (up) gives id 12 if mask entry 11 is on, and
  // the four diagonals share id 14. A swipe that is switched off falls through to the model
  // search.
  const int code = Trj_Swipe_MultipleSearch(trajectory, P, 0.1f, 100.0f);
  int result = -1;
  if (code >= 1 && code <= 4 && swipeIncluded[code - 1]) {
    result = 9 + code;
  } else if (code >= 5 && code <= 8 && swipeIncluded[4]) {
    result = 14;
  } else {
    int ids[NUM_CANDIDATES];
    float scores[NUM_CANDIDATES];
    DetectGesture(coords, ids, scores);
    int r = -1;
    for (int i = 0; i < NUM_CANDIDATES; ++i) {
      // With scores -50, -120 and -260 the third is skipped, being 210 below the best. Empty
      // places are skipped in the same way; if the whole list is empty, their id of -1 passes
      // through as no match.
      if (std::fabs(scores[i] - scores[0]) >= SCORE_SPREAD) continue;
      r = EvalHeuristicaly(ids[i], P);
      if (r != -1) break;
    }
    // Models 0 to 8 become ids 1 to 9, and 9 to 11 become 7 to 9. Custom ids 15 to 19 and -1 stay
    // as they are.
    if (r >= 0 && r <= 8)
      result = r + 1;
    else if (r >= 9 && r <= 11)
      result = r - 2;  // second models report their symbol's id
    else
      result = r;
  }
  ResetDetected();
  return result;
}

int GestureDetectorTrajectory::DetectGesture(int *coords, int *ids, float *scores) {
  Candidates list;
  const int P = coordCount / 2;
  // Ten words are five points; a shorter input leaves the list empty and every id at -1.
  if (coordCount >= minCoordCount) {
    std::vector<int> indices(P);
    std::string symbols(P, '0');
    for (int i = 0; i < coordCount; ++i) scaledTrajectory[i] = 0.0f;
    ReloscaleFullScaling(trajectory, P, scaledTrajectory, nullptr);
    MapTrajectoryOverCodeVectors(scaledTrajectory, P, &CodeVectors[0][0], 64, alphabet, indices.data(), symbols);
    int L = 0;
    // Collapses runs of one symbol, so that lingering in one place does not lengthen the sequence.
    // The decoder reads the first L characters, while CheckPath still uses all P points.
    RemoveConsecRepeats(symbols, P, reducedSymbols, L);
    const int numStrokes = strokes ? strokes->numStrokes : 0;
    const CustGestVarContainer noModel{};
    const ARCCriteriaSet arc = arcCriteria ? *arcCriteria : ARCCriteriaSet{};
    float med[4];

    if (numStrokes <= 1 && coordCount >= 2 && coordCount <= 399) {
      for (int k = 0; k < 12; ++k) {
        if (!included[k]) continue;
        if (!EvaluateSingleStrokeTrajectory(coords, coordCount, k + 1, 12, FixedClassLengths, noModel, arc)) continue;
        const float score = ViterbiMedian(reducedSymbols, L, k, alphabet, &viterbiMemory, med);
        const int good = statesAbove(med, FixedClassMedians[k]);
        const int hits = CheckPath(scaledTrajectory, P, &FixedClassCheckPoints[k][0][0], 12, checkDist[k]);
        // Both limits count permitted misses: stateMiss 1 and checkMiss 4 demand at least 3 of 4
        // medians and 8 of 12 check points.
        if (good < 4 - stateMiss[k] || hits < 12 - checkMiss[k]) continue;
        list.insert(k, score);
      }
    }

    Manager &store = Manager::instance();
    for (int s = 0; s < CGE_NUM_SLOTS; ++s) {
      if (!store.IsGestDefined(s)) continue;
      HMMParamSetFLOAT hmm;
      CustGestVarContainer model{};
      store.GetHMMModel(s, hmm);
      store.GetARCModel(s, model);
      const bool single = numStrokes == 1;
      if (single && !EvaluateSingleStrokeTrajectory(coords, coordCount, 15 + s, 12, FixedClassLengths, model, arc))
        continue;
      // Applies to every slot, so a two-stroke input is compared only with gestures trained on two
      // strokes.
      if (numStrokes != model.numStrokes) continue;
      const float score = ViterbiMedianFLOAT(reducedSymbols, L, alphabet, &viterbiMemory, med, hmm.pi, hmm.A, hmm.B);
      const int good = statesAbove(med, hmm.medians);
      // Without criteria these zeros are the strictest setting: all four states must pass and all
      // twelve check points must be hit exactly.
      float dist = 0.0f;
      int allowedChecks = 0, allowedStates = 0;
      if (mccCriteria) {
        dist = single ? mccCriteria->singleCheckDist[s] : mccCriteria->multiCheckDist[s];
        allowedChecks = single ? mccCriteria->singleCheckMiss[s] : mccCriteria->multiCheckMiss[s];
        allowedStates = single ? mccCriteria->singleStateMiss[s] : mccCriteria->multiStateMiss[s];
      }
      const int hits = CheckPath(scaledTrajectory, P, &hmm.checkPoints[0][0], 12, dist);
      if (good < 4 - allowedStates || hits < 12 - allowedChecks) continue;
      list.insert(15 + s, score);
    }
  }
  for (int i = 0; i < NUM_CANDIDATES; ++i) {
    ids[i] = list.ids[i];
    scores[i] = list.scores[i];
  }
  return list.ids[0];
}

int GestureDetectorTrajectory::EvalHeuristicaly(int id, int pointCount) {
  // Custom ids and -1 have no rule here and are returned unchanged.
  if (id < 0 || id > 11) return id;
  const int P = pointCount;
  if (P < 1 || 2 * P > capacity) return -1;
  ReloscaleFullScaling(trajectory, P, scaledTrajectory, nullptr);
  const float x0 = scaledTrajectory[0], y0 = scaledTrajectory[1];
  const float xN = scaledTrajectory[2 * P - 2], yN = scaledTrajectory[2 * P - 1];
  const float dx = xN - x0, dy = yN - y0;
  /* The x of the middle point: the array interleaves x and y, so the point index is doubled. */
  const float M = scaledTrajectory[2 * (P / 2)];
  const double ddx = dx, ddy = dy, adx = std::fabs(ddx), ady = std::fabs(ddy);
  bool ok = false;
  switch (id) {
    // Coordinates are fractions of the unit square and y grows downward, so this asks for an end
    // at least 0.3 below the start. The comparison is made in double: a float difference of 0.6f
    // widens to about 0.60000002 and fails adx <= 0.6, which a float constant would let pass.
    case 0: ok = ddy >= 0.3 && adx <= 0.6; break;
    case 1: ok = adx >= 0.2 && ddy >= 0.2; break;
    // The middle point must lie between start and end horizontally, which requires an overall move
    // to the right.
    case 2: ok = x0 < M && M < xN && ddy > 0.1; break;
    case 3: ok = x0 < M && M < xN && std::fabs(dy) < 0.5f && static_cast<double>(xN - M) > 0.2 && static_cast<double>(M - x0) > 0.2; break;
    case 4: ok = static_cast<double>(x0) > static_cast<double>(xN) + 0.5 && static_cast<double>(yN) > static_cast<double>(y0) + 0.5 && static_cast<double>(yN) > 0.7; break;
    case 5: ok = dx > 0.5f && static_cast<double>(yN) > static_cast<double>(y0) + 0.5; break;
    case 6: ok = ddx > 0.9 && ady > 0.7; break;
    // Start and end must nearly meet, as in a closed shape.
    case 7: ok = adx < 0.3 && ady < 0.3; break;
    case 8: ok = dx > 0.5f && ady < 0.7; break;
    // The second models 9 and 11 want the end to the left of the start, where 6 and 8 want it to
    // the right. Model 10 repeats the test of 7, which does not depend on direction.
    case 9: ok = static_cast<double>(x0 - xN) > 0.9 && ady < 0.9; break;
    case 10: ok = adx < 0.3 && ady < 0.3; break;
    case 11: ok = x0 - xN > 0.5f && ady < 0.7; break;
    default: break;
  }
  return ok ? id : -1;
}
