/* Custom-gesture model store: the 7,520-byte buffer of up to five trained gestures, shared with
 * the application processor and stored there as it is, so its layout is binding byte for byte
 * (little-endian, IEEE single precision, no header). Manager is the one object that knows where
 * the buffer lies; it has no lock, since only the AUE engine thread calls it. */
#ifndef CGE_MODEL_STORE_H
#define CGE_MODEL_STORE_H

#include <cstddef>
#include <cstdint>

constexpr int CGE_NUM_SLOTS = 5;
constexpr int CGE_NUM_STATES = 4;
constexpr int CGE_NUM_SYMBOLS = 64;
constexpr int CGE_NUM_CHECK_POINTS = 12;
constexpr int CGE_MAX_STROKES = 15;

struct HMMParamSetFLOAT {
  float pi[4];
  float A[4][4];
  float B[64][4];
  float medians[4];
  float checkPoints[12][2];
};

struct StrokeRelativePos {
  int32_t x;
  int32_t y;
};

struct StrokeSequence {
  int8_t x;
  int8_t y;
};

struct CustGestVarContainer {
  int32_t slot;
  int32_t numStrokes;
  float meanLength;
  float strokeAngle[15];
  float strokeLength[15];
  StrokeRelativePos relPos[15];
  StrokeSequence sequence[15];
  uint8_t alignment[2];
};

struct TrainedModelType {
  int32_t defined[5];
  HMMParamSetFLOAT hmm[5];
  CustGestVarContainer arc[5];
};

static_assert(sizeof(HMMParamSetFLOAT) == 1216, "HMM slot record is 1,216 bytes");
static_assert(offsetof(HMMParamSetFLOAT, A) == 16 && offsetof(HMMParamSetFLOAT, B) == 80 &&
                  offsetof(HMMParamSetFLOAT, medians) == 1104 && offsetof(HMMParamSetFLOAT, checkPoints) == 1120,
              "HMM slot record layout");
static_assert(sizeof(CustGestVarContainer) == 284, "stroke-geometry slot record is 284 bytes");
static_assert(offsetof(CustGestVarContainer, meanLength) == 8 && offsetof(CustGestVarContainer, strokeAngle) == 12 &&
                  offsetof(CustGestVarContainer, strokeLength) == 72 && offsetof(CustGestVarContainer, relPos) == 132 &&
                  offsetof(CustGestVarContainer, sequence) == 252,
              "stroke-geometry slot record layout");
static_assert(offsetof(TrainedModelType, hmm) == 20 && offsetof(TrainedModelType, arc) == 6100 &&
                  sizeof(TrainedModelType) == 7520,
              "model buffer layout");

/* The trainer's double-precision result; it exists only in memory. */
struct HMMParamSet {
  double pi[4];
  double A[4][4];
  double B[64][4];
  float medians[4];
  float checkPoints[12][2];
};

class Manager {
 public:
  static Manager &instance();

  void SetModelPtr(TrainedModelType *p);
  /* 1 for a slot that holds a trained gesture. A slot whose stored stroke count lies outside
   * 1..15 cannot have come from training and counts as empty. */
  int IsGestDefined(int s);
  void SetHMMModel(int s, HMMParamSet *src);
  void GetHMMModel(int s, HMMParamSetFLOAT &dst);
  void SetARCModel(int s, CustGestVarContainer *src);
  void GetARCModel(int s, CustGestVarContainer &dst);
  void ResetModel(int s, bool);
  void ResetAllModels(bool);

 private:
  Manager() = default;
  Manager(const Manager &) = delete;
  Manager &operator=(const Manager &) = delete;

  TrainedModelType *model = nullptr;
};

#endif
