/* Custom-gesture model store (see ModelStore.h). */
#include "ModelStore.h"

#include <cstring>

namespace {

/* A count read back from the shared buffer, limited to the stroke arrays of a slot. */
int storedStrokes(int32_t n) { return n < 0 ? 0 : (n > CGE_MAX_STROKES ? CGE_MAX_STROKES : n); }

// Serves both storing and reading. The caller must already have limited n with storedStrokes, as
// it indexes the arrays directly. A count of 0 also takes the single-length branch, and entries
// from n upwards stay as they were in dst.
void copyStrokes(CustGestVarContainer &dst, const CustGestVarContainer &src, int n) {
  if (n >= 2) {
    for (int i = 0; i < n; ++i) {
      dst.strokeAngle[i] = src.strokeAngle[i];
      dst.strokeLength[i] = src.strokeLength[i];
      dst.relPos[i] = src.relPos[i];
      dst.sequence[i] = src.sequence[i];
    }
  } else {
    /* A one-stroke gesture carries only its length: the other stroke fields keep what they held. */
    dst.strokeLength[0] = src.strokeLength[0];
  }
}

}  // namespace

// Built on the first call and shared by all callers, so they all work on the same model pointer.
Manager &Manager::instance() {
  static Manager manager;
  return manager;
}

// Keeps the caller's pointer without copying the data, so the block must outlive its use here.
// With null the other methods do nothing, and IsGestDefined returns 0.
void Manager::SetModelPtr(TrainedModelType *p) { model = p; }

// Needs both the flag set by SetHMMModel and a stroke count in range from SetARCModel. Storing
// just one half does not make a slot defined.
int Manager::IsGestDefined(int s) {
  if (!model || model->defined[s] == 0) return 0;
  const int32_t n = model->arc[s].numStrokes;
  return n >= 1 && n <= CGE_MAX_STROKES ? 1 : 0;
}

// Narrows the probabilities from double to float. Medians and check points are copied as bytes, so
// their element types must match in both structures.
void Manager::SetHMMModel(int s, HMMParamSet *src) {
  if (!model || !src) return;
  HMMParamSetFLOAT &dst = model->hmm[s];
  for (int j = 0; j < 4; ++j) dst.pi[j] = static_cast<float>(src->pi[j]);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) dst.A[i][j] = static_cast<float>(src->A[i][j]);
  for (int m = 0; m < 64; ++m)
    for (int j = 0; j < 4; ++j) dst.B[m][j] = static_cast<float>(src->B[m][j]);
  std::memcpy(dst.medians, src->medians, sizeof dst.medians);
  std::memcpy(dst.checkPoints, src->checkPoints, sizeof dst.checkPoints);
  model->defined[s] = 1;
}

void Manager::GetHMMModel(int s, HMMParamSetFLOAT &dst) {
  if (!model) return;
  std::memcpy(&dst, &model->hmm[s], sizeof dst);
}

// The slot number comes from the argument, not from src. The stroke count is stored unclamped
// although the copy is limited, so IsGestDefined still rejects a count out of range.
void Manager::SetARCModel(int s, CustGestVarContainer *src) {
  if (!model || !src) return;
  CustGestVarContainer &dst = model->arc[s];
  copyStrokes(dst, *src, storedStrokes(src->numStrokes));
  dst.slot = s;
  dst.numStrokes = src->numStrokes;
  dst.meanLength = src->meanLength;
}

// Limits the count again because it comes from the stored block. Without a model, dst is left
// untouched.
void Manager::GetARCModel(int s, CustGestVarContainer &dst) {
  if (!model) return;
  const CustGestVarContainer &src = model->arc[s];
  copyStrokes(dst, src, storedStrokes(src.numStrokes));
  dst.slot = src.slot;
  dst.numStrokes = src.numStrokes;
  dst.meanLength = src.meanLength;
}

void Manager::ResetModel(int s, bool) {
  if (!model) return;
  std::memset(&model->hmm[s], 0, sizeof model->hmm[s]);
  CustGestVarContainer &arc = model->arc[s];
  arc.slot = 0;
  arc.numStrokes = 0;
  arc.meanLength = 0.0f;
  std::memset(arc.strokeAngle, 0, sizeof arc.strokeAngle);
  std::memset(arc.strokeLength, 0, sizeof arc.strokeLength);
  /* relPos and sequence stay: clearing the slot never touched them. */
  model->defined[s] = 0;
}

// Goes slot by slot so that the fields ResetModel leaves alone are kept here too.
void Manager::ResetAllModels(bool) {
  for (int s = 0; s < CGE_NUM_SLOTS; ++s) ResetModel(s, false);
}
