/* Entry points of the custom-gesture classifier engine (see CustomGestureEngine.h). */
#include "CustomGestureEngine.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "GestureDetectorTrajectory.h"
#include "HmmTrainer.h"
#include "StrokeFeatures.h"
#include "StrokeGeometry.h"

namespace {

// Recognises one drawn input and trains custom gestures from a buffer of several samples, both
// given as coordinate pairs with separator pairs between strokes and samples. Recognition
// describes the strokes while the separators are still present, strips them, lets the detector
// name a candidate, and then checks a custom candidate against the stroke geometry stored for its
// slot. Training first passes the samples through that same recognition and stops if one already
// matches; otherwise it fills the slot's geometry and HMM through the shared Manager. Several
// helpers rewrite the count passed to them, so the order of the steps matters.
constexpr int RECOGNITION_WORDS = 400;
constexpr int TRAINING_WORDS = 2000;
// Lies outside the gesture ids 1 to 19, so a refused number cannot be mistaken for a recognised
// gesture.
constexpr int GESTURE_NUMBER_REFUSED = 100;
constexpr int NO_USABLE_SAMPLE = 0;
constexpr int NOTHING = -1;
constexpr int TRAINED = -1;
constexpr int FIRST_CUSTOM_ID = 15;
constexpr int LAST_SINGLE_STROKE_ID = 14;

// Fills ARCCriteriaSet by position, in that struct's own field order. The training defaults below
// are instead picked by word index in SetCustomSetPrivateCriteriaParams, so the two lists must not
// be compared column by column.
constexpr ARCCriteriaSet BUILT_IN_RECOGNITION_ARC = {20, 30, 60, 50, 50, 20};
constexpr CutomSetPrivateCriteriaParams BUILT_IN_TRAINING_PRIVATE = {{30, 50, 10, 20, 20, 10}};

const char OVERLONG_WARNING[] = "WARNING: Number of data points longer than the maximum allowed";

/* A sample the geometry cannot describe: nothing drawn, a first stroke without points, or a
 * single point in all. */
bool describable(const StrokesMultiTouchTrajectory &t) {
  // With no stroke counted the loop adds nothing, so the points recorded under index 0 are judged
  // instead.
  int points = 0;
  for (int i = 0; i < t.numStrokes; ++i) points += t.pointCount[i];
  if (t.numStrokes == 0) points = t.pointCount[0];
  return points >= 2 && t.pointCount[0] > 0;
}

// Returns 1 to 9 for a symbol, 10 to 14 for a swipe, 15 to 19 for custom slots 0 to 4, and -1 for
// no match or a failed allocation.
int evaluate(int *coords, int n, FixSetPublicCriteriaParams &fixed, CustomSetPublicCriteriaParams &custom,
             ARCCriteriaSet arc, bool *included) {
  MCCCriteriaSet mcc{};
  SetFixSetPublicCriteriaParams(fixed, mcc);
  SetCustomSetPublicCriteriaParams(custom, mcc);
  // A long input is cut to 400 words by writing a stroke end and a sample end over its last four.
  // The caller's buffer is changed and must hold 400 words whenever n is 396 or more.
  if (n >= 396) {
    coords[396] = -2;
    coords[397] = -2;
    coords[398] = -1;
    coords[399] = -1;
    n = RECOGNITION_WORDS;
  }
  if (n < 0) n = 0;
  std::vector<int> words(static_cast<size_t>(n) + 1);
  std::unique_ptr<StrokesMultiTouchTrajectory> strokes(new StrokesMultiTouchTrajectory());
  // Must run before the conversion below, which drops the separators this call needs and lowers n
  // to the number of words kept.
  ConvertToMultiStrokeInterface(coords, n, *strokes);
  if (!describable(*strokes)) return NOTHING;
  ConvertToHMMFormatDETECT(coords, n, words.data());

  int status = 0;
  std::unique_ptr<GestureDetectorTrajectory> detector(new GestureDetectorTrajectory(status, n, included));
  if (status == 1) return NOTHING;
  if (mcc.valid) detector->SetSensParams(mcc.fixedCheckMiss, mcc.fixedCheckDist, mcc.fixedStateMiss);
  const int r = detector->Process(words.data(), n, strokes.get(), &arc, &mcc);
  detector.reset();

  const int numStrokes = strokes->numStrokes;
  // Symbols and swipes are one-stroke shapes, so a match on an input of several strokes is
  // discarded.
  if (r >= 1 && r <= LAST_SINGLE_STROKE_ID) return numStrokes > 1 ? NOTHING : r;
  if (r < FIRST_CUSTOM_ID || r > FIRST_CUSTOM_ID + CGE_NUM_SLOTS - 1) return r;
  CustGestVarContainer model{};
  Manager::instance().GetARCModel(r - FIRST_CUSTOM_ID, model);
  if (numStrokes > 1) return EvaluateMultiStrokeTrajectory(*strokes, model, arc) ? r : NOTHING;
  if (numStrokes == 1) {
    if (model.numStrokes > 1) return NOTHING;
    return EvaluateSingleStrokeTrajectory(words.data(), n, r, 12, FixedClassLengths, model, arc) ? r : NOTHING;
  }
  return r;
}

/* Every sample that starts within the n words must end within the buffer (available words) and
 * be describable, so that nothing below reads past the buffer or indexes an absent stroke. */
bool trainable(const int *samples, int n, int available) {
  int pos = 0, samplesSeen = 0;
  while (pos + 1 < n) {
    int start = pos;
    while (pos + 1 < available && samples[pos] != -1 && samples[pos + 1] != -1) pos += 2;
    if (pos + 1 >= available) return false;  // a sample without its end pair
    pos += 2;
    std::vector<int> copy(samples + start, samples + pos);
    // Each sample is converted from its own copy, whose size keeps the converter within that
    // sample.
    StrokesMultiTouchTrajectory t{};
    ConvertToMultiStrokeInterface(copy.data(), static_cast<int>(copy.size()), t);
    if (t.numStrokes < 1 || !describable(t)) return false;
    ++samplesSeen;
  }
  /* The stroke count reads the x words up to the first x of -1: one must be there. */
  for (int i = 0; i + 1 < available; i += 2)
    if (samples[i] == -1) return samplesSeen > 0;
  // Reached when no word at an even index is -1, for instance when the samples end in pairs such
  // as (5, -1). DetectNumStrokes tests x words only and has no length, so it would run on past the
  // buffer.
  return false;
}

// Trains gesture 1 to 5 into slot 0 to 4. Returns -1 on success, 100 for a number out of range, 0
// when the samples are unusable, or the id of an existing gesture that a sample already matches.
// The caller's n is lowered to 2,000 if it was larger.
int train(int *samples, int &n, int gestureNumber, FixSetPublicCriteriaParams &fixed,
          CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv, bool *included) {
  const int slot = gestureNumber - 1;
  if (slot < 0 || slot >= CGE_NUM_SLOTS) return GESTURE_NUMBER_REFUSED;
  const int available = n;
  if (n > TRAINING_WORDS) n = TRAINING_WORDS;
  if (!trainable(samples, n, available)) return NO_USABLE_SAMPLE;
  /* Examining reads a sample cut by the cap up to its end pair, so it gets the whole buffer. */
  int examined = available;
  const int r = ExamineMultipleSamples(samples, examined, fixed, custom, priv, included);
  if (r != NOTHING) return r;

  int words = n;
  std::vector<float> floats(TRAINING_WORDS, 0.0f);
  int floatCount = n;
  // Removes the stroke ends and lowers floatCount to match, while the geometry trainers below
  // still get the integer samples with their separators and the uncut count in words.
  ConvertToHMMFormatTRAIN(samples, floatCount, floats.data());

  ARCCriteriaSet arc{};
  SetCustomSetPrivateCriteriaParams(priv, arc);
  CustGestVarContainer container{};
  const int k = DetectNumStrokes(samples);
  if (k > 1) {
    std::unique_ptr<StrokesMultiTouchTrajectory[]> records(new StrokesMultiTouchTrajectory[5]());
    StrokesMultiTouchTrajectory *scratch[5];
    for (int i = 0; i < 5; ++i) scratch[i] = &records[i];
    TrainMultiStrokeClassifiers(samples, words, scratch, container);
  } else if (k == 1) {
    std::unique_ptr<ContinuousTouchTrajectory[]> records(new ContinuousTouchTrajectory[5]());
    ContinuousTouchTrajectory *scratch[5];
    for (int i = 0; i < 5; ++i) scratch[i] = &records[i];
    TrainSingleStrokeClassifiers(samples, words, arc, scratch, container);
  }
  Manager &store = Manager::instance();
  store.SetARCModel(slot, &container);

  std::unique_ptr<HMMParamSet> params(new HMMParamSet());
  const int t = TrainHMMModel(floats.data(), floatCount, *params);
  // Success is a truncated score of -1 or lower. Results 0 and 1 go back to the caller unchanged
  // and no HMM is stored.
  if (t > TRAINED) return t;
  store.SetHMMModel(slot, params.get());
  return TRAINED;
}

}  // namespace

void SetFixSetPublicCriteriaParams(FixSetPublicCriteriaParams &in, MCCCriteriaSet &out) {
  out.valid = 1;
  std::memcpy(out.fixedCheckDist, in.checkDist, sizeof in.checkDist);
  std::memcpy(out.fixedCheckMiss, in.checkMiss, sizeof in.checkMiss);
  std::memcpy(out.fixedStateMiss, in.stateMiss, sizeof in.stateMiss);
}

void SetCustomSetPublicCriteriaParams(CustomSetPublicCriteriaParams &in, MCCCriteriaSet &out) {
  // Each size comes from the source array, so the destination array must be at least as large and
  // have the same element type.
  std::memcpy(out.singleCheckDist, in.singleCheckDist, sizeof in.singleCheckDist);
  std::memcpy(out.singleCheckMiss, in.singleCheckMiss, sizeof in.singleCheckMiss);
  std::memcpy(out.singleStateMiss, in.singleStateMiss, sizeof in.singleStateMiss);
  std::memcpy(out.multiCheckDist, in.multiCheckDist, sizeof in.multiCheckDist);
  std::memcpy(out.multiCheckMiss, in.multiCheckMiss, sizeof in.multiCheckMiss);
  std::memcpy(out.multiStateMiss, in.multiStateMiss, sizeof in.multiStateMiss);
}

// Reorders the six words by index. The built-in training set {30, 50, 10, 20, 20, 10} thus gives
// an angle tolerance of 30, length tolerances of 10 for both fixed and custom, and 20 for each
// miss percentage.
void SetCustomSetPrivateCriteriaParams(CutomSetPrivateCriteriaParams &in, ARCCriteriaSet &out) {
  out.lengthTolFixed = in.words[2];
  out.angleTol = in.words[0];
  out.angleMissPct = in.words[3];
  out.directionMissPct = in.words[4];
  out.unused = in.words[1];
  out.lengthTolCustom = in.words[5];
}

// Tests single words, not pairs, so x and y stay interleaved only if both words of a pair are
// separators or neither is. out needs room for n words.
void ConvertToHMMFormatDETECT(int *in, int &n, int *out) {
  int copied = 0;
  for (int i = 0; i < n; ++i)
    if (in[i] != -1 && in[i] != -2) out[copied++] = in[i];
  n = copied;
}

// Keeps the -1 words, which still divide the samples: {3, 4, -2, -2, -1, -1} becomes {3, 4, -1,
// -1} and n drops from 6 to 4.
void ConvertToHMMFormatTRAIN(int *in, int &n, float *out) {
  const int walk = n < TRAINING_WORDS ? n : TRAINING_WORDS;
  int copied = 0;
  for (int i = 0; i < walk; ++i) {
    if (in[i] == -2) {
      --n;
      continue;
    }
    out[copied++] = static_cast<float>(in[i]);
  }
}

// Counts the strokes of the first sample: {1, 1, -2, -2, 5, 5, -2, -2, -1, -1} gives 2. An x of -1
// must exist, which trainable checks beforehand.
int DetectNumStrokes(int *samples) {
  int strokes = 0;
  for (int i = 0; samples[i] != -1; i += 2)
    if (samples[i] == -2) ++strokes;
  return strokes;
}

int CGEEvaluateSingleInput(int *coords, int n, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, bool *included) {
  return evaluate(coords, n, fixed, custom, BUILT_IN_RECOGNITION_ARC, included);
}

int CGEEvaluateSingleInput(int *coords, int n, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv,
                           bool *included) {
  ARCCriteriaSet arc{};
  SetCustomSetPrivateCriteriaParams(priv, arc);
  return evaluate(coords, n, fixed, custom, arc, included);
}

// Recognises the samples one at a time and returns the first match, or -1 if there is none. The
// caller's n is capped at 2,000, but the walk uses the original length so that a sample begun
// before the cap is read to its end.
int ExamineMultipleSamples(int *samples, int &n, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv,
                           bool *included) {
  const int available = n;
  if (n > TRAINING_WORDS) n = TRAINING_WORDS;
  std::vector<int> local(TRAINING_WORDS + 2);
  int copied = 0, consumed = 0;
  bool full = false;
  for (int pos = 0; pos + 1 < available;) {
    const int x = samples[pos], y = samples[pos + 1];
    pos += 2;
    consumed += 2;
    if (x == -1 || y == -1) {
      if (full) std::printf("%s\n", OVERLONG_WARNING);
      local[copied] = -1;
      local[copied + 1] = -1;
      const int r = CGEEvaluateSingleInput(local.data(), copied + 2, fixed, custom, priv, included);
      if (r != NOTHING) return r;
      copied = 0;
      full = false;
      // Checked at sample ends only, so a sample that starts beyond the cap is not examined.
      if (consumed >= n || consumed >= TRAINING_WORDS) return NOTHING;
      continue;
    }
    // copied is even and stops at 1,996, which leaves room for the end pair. Further pairs are
    // skipped until the sample ends, so that the next sample starts at the right place.
    if (copied > 1995) {
      std::printf("%s\n", OVERLONG_WARNING);
      full = true;
      continue;
    }
    local[copied++] = x;
    local[copied++] = y;
  }
  return NOTHING;
}

int CGETrainACustomGesture(int *samples, int &n, int gestureNumber, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, bool *included) {
  CutomSetPrivateCriteriaParams priv = BUILT_IN_TRAINING_PRIVATE;
  return train(samples, n, gestureNumber, fixed, custom, priv, included);
}

int CGETrainACustomGesture(int *samples, int &n, int gestureNumber, FixSetPublicCriteriaParams &fixed,
                           CustomSetPublicCriteriaParams &custom, CutomSetPrivateCriteriaParams &priv,
                           bool *included) {
  return train(samples, n, gestureNumber, fixed, custom, priv, included);
}
