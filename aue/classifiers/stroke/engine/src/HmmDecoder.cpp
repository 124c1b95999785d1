/* HMM decoding (see HmmDecoder.h). Costs are negative natural logarithms; ln 0 is minus
 * infinity, so impossible symbols and transitions rank last without any special case. */
#include "HmmDecoder.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

// Scores a symbol string against a 4-state model and measures how well a trajectory passes a
// model's check points. The three public Viterbi functions differ in where the model comes from
// and in its precision, and share one decoder that fills a cost table step by step, traces a path
// back and takes the median emission of each state on it. The caller owns the working memory: it
// is assigned once, cleared at the start of each decoding and finally deleted. The small
// statistics helpers at the end serve interleaved arrays through a stride.
constexpr int MAX_DECODED = 200;

template <typename T>
T *allocArray(int n) {
  return new (std::nothrow) T[n > 0 ? n : 1]();
}

/* -ln of a model parameter, in the parameter's own precision. */
inline float negLn(float v) { return -std::log(v); }
inline double negLn(double v) { return -std::log(v); }

/* One decoder for the fixed (float) models, the custom slots (float) and the trainer's
 * double-precision models: emissions and medians always use the parameters narrowed to float,
 * the costs are stored as floats. */
template <typename Real>
float decode(const std::string &symbols, int length, const HMMAlphabetTag &alphabet, ViterbiWorkingMemoryTag *mem,
             float *medians, const Real *pi, const Real (*A)[4], const Real (*B)[4]) {
  int T = length < MAX_DECODED ? length : MAX_DECODED;
  if (T < 1) T = 1;
  // The memory must have been assigned for at least T steps. Clearing matters because an unknown
  // symbol skips its emission row below, which would otherwise keep values from the previous
  // model.
  ResetViterbiMemory(mem, T);
  float *E = mem->emission, *D = mem->delta;
  int *BP = mem->backPointer, *path = mem->path;
  for (int t = 0; t < T; ++t) {
    if (t >= static_cast<int>(symbols.size())) continue;
    // A character outside the alphabet gives -1 after the cast. Its row stays 0, so every state
    // has infinite cost at that step.
    const int m = static_cast<int>(alphabet.symbols.find(symbols[t]));
    if (m < 0 || m >= alphabet.count || m >= 64) continue;
    for (int j = 0; j < 4; ++j) E[4 * t + j] = static_cast<float>(B[m][j]);
  }
  for (int j = 0; j < 4; ++j) {
    D[j] = static_cast<float>(negLn(pi[j]) + static_cast<Real>(-std::log(E[j])));
    BP[j] = 0;
  }
  for (int t = 1; t < T; ++t) {
    for (int j = 0; j < 4; ++j) {
      // If no predecessor costs less than FLT_MAX, that value stands in and the back pointer stays
      // 0. The final score then falls far below anything the candidate list accepts.
      Real best = static_cast<Real>(FLT_MAX);
      int arg = 0;
      for (int i = 0; i < 4; ++i) {
        if (A[i][j] == 0) continue;
        const Real cost = static_cast<Real>(D[4 * (t - 1) + i]) + negLn(A[i][j]);
        if (cost < best) {
          best = cost;
          arg = i;
        }
      }
      D[4 * t + j] = static_cast<float>(best + static_cast<Real>(-std::log(E[4 * t + j])));
      BP[4 * t + j] = arg;
    }
  }
  // The score takes the cheapest of the four end states, whereas the medians follow the path that
  // ends in state 3, so the two can describe different paths.
  float smallest = D[4 * (T - 1)];
  for (int j = 1; j < 4; ++j)
    if (D[4 * (T - 1) + j] < smallest) smallest = D[4 * (T - 1) + j];
  /* The path is made to end in the last state whatever state ends cheapest: a model is only
   * credited with a complete traversal. */
  path[T - 1] = 3;
  // A back pointer stored at step t + 1 names the state at step t: if path[4] is 3 and its back
  // pointer is 2, path[3] becomes 2.
  for (int t = T - 2; t >= 0; --t) path[t] = BP[4 * (t + 1) + path[t + 1]];
  for (int j = 0; j < 4; ++j) {
    int n = 0;
    for (int t = 0; t < T; ++t)
      if (path[t] == j) {
        mem->timeIndex[n] = t;
        mem->medianBuffer[n] = E[4 * t + j];
        ++n;
      }
    // Sorting reorders the buffer, which is refilled from index 0 for each state. A state the path
    // never visits gets 0.
    medians[j] = n > 0 ? __MEDIAN(mem->medianBuffer, n) : 0.0f;
  }
  return -smallest;
}

}  // namespace

// Allocates for N steps without throwing. A result of 1 can leave some arrays allocated, so the
// caller must still call DeleteMemViterbiMed.
int AssignMemViterbiMed(ViterbiWorkingMemoryTag *mem, int N) {
  const int four = 4 * N, one = N + 1;
  mem->backPointer = allocArray<int>(four);
  mem->path = allocArray<int>(one);
  mem->spare = allocArray<int>(one);
  mem->timeIndex = allocArray<int>(one);
  mem->emission = allocArray<float>(four);
  mem->delta = allocArray<float>(four);
  mem->medianBuffer = allocArray<float>(N);
  return mem->backPointer && mem->path && mem->spare && mem->timeIndex && mem->emission && mem->delta &&
                 mem->medianBuffer
             ? 0
             : 1;
}

void ResetViterbiMemory(ViterbiWorkingMemoryTag *mem, int T) {
  std::memset(mem->backPointer, 0, sizeof(int) * 4 * T);
  std::memset(mem->emission, 0, sizeof(float) * 4 * T);
  std::memset(mem->delta, 0, sizeof(float) * 4 * T);
  std::memset(mem->path, 0, sizeof(int) * (T + 1));
  std::memset(mem->spare, 0, sizeof(int) * (T + 1));
  std::memset(mem->timeIndex, 0, sizeof(int) * (T + 1));
  std::memset(mem->medianBuffer, 0, sizeof(float) * T);
}

// Resets the struct to null pointers afterwards, so a second call does nothing.
void DeleteMemViterbiMed(ViterbiWorkingMemoryTag *mem) {
  delete[] mem->backPointer;
  delete[] mem->path;
  delete[] mem->spare;
  delete[] mem->timeIndex;
  delete[] mem->emission;
  delete[] mem->delta;
  delete[] mem->medianBuffer;
  *mem = ViterbiWorkingMemoryTag{};
}

float ViterbiMedian(std::string symbols, int length, int cls, HMMAlphabetTag alphabet, ViterbiWorkingMemoryTag *mem,
                    float *medians) {
  return decode<float>(symbols, length, alphabet, mem, medians, FixedClassPi[cls], FixedClassA[cls], FixedClassB[cls]);
}

float ViterbiMedianFLOAT(std::string symbols, int length, HMMAlphabetTag alphabet, ViterbiWorkingMemoryTag *mem,
                         float *medians, const float *pi, const float (*A)[4], const float (*B)[4]) {
  return decode<float>(symbols, length, alphabet, mem, medians, pi, A, B);
}

float ViterbiMedianTrain(std::string sequence, int length, HMMAlphabetTag alphabet, ViterbiWorkingMemoryTag *mem,
                         float *medians, const double *pi, const double (*A)[4], const double (*B)[4]) {
  return decode<double>(sequence, length, alphabet, mem, medians, pi, A, B);
}

// Counts the check points reached, in whatever order. Each point credits just its nearest check
// point within range, so one point cannot satisfy two. radius2 is a squared distance: 0.03 means a
// radius of about 0.17. The unnamed count is ignored and 12 pairs are read.
int CheckPath(const float *trajectory, int P, const float *checkPoints, int, float radius2) {
  bool reached[12] = {};
  for (int p = 0; p < P; ++p) {
    const float x = trajectory[2 * p], y = trajectory[2 * p + 1];
    int nearest = -1;
    float best = 0.0f;
    for (int c = 0; c < 12; ++c) {
      const float d = EucDist(x, y, checkPoints[2 * c], checkPoints[2 * c + 1]);
      if (d <= radius2 && (nearest < 0 || d < best)) {
        nearest = c;
        best = d;
      }
    }
    if (nearest >= 0) reached[nearest] = true;
  }
  int hits = 0;
  for (bool r : reached) hits += r ? 1 : 0;
  return hits;
}

// n counts elements, not floats: with {1, 5, 3, 2}, n = 2 and stride 2 it compares 1 and 3.
// Starting one float later compares the y values instead.
float __MIN(const float *a, int n, int stride) {
  if (n <= 0) return -999999.0f;
  float v = a[0];
  for (int i = 1; i < n; ++i) v = a[i * stride] < v ? a[i * stride] : v;
  return v;
}

float __MAX(const float *a, int n, int stride) {
  if (n <= 0) return -999999.0f;
  float v = a[0];
  for (int i = 1; i < n; ++i) v = a[i * stride] > v ? a[i * stride] : v;
  return v;
}

float __MEAN(const float *a, int n, int stride) {
  if (n <= 0) return -999999.0f;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += a[i * stride];
  return sum / static_cast<float>(n);
}

int Compare32(const void *a, const void *b) {
  const float d = *static_cast<const float *>(a) - *static_cast<const float *>(b);
  // Returns the sign, because converting the difference itself to int would turn 0.3 into 0 and
  // make unequal values look equal.
  return d > 0.0f ? 1 : (d < 0.0f ? -1 : 0);
}

// Sorts the caller's array in place. An even count averages the middle two: {0.1, 0.4, 0.2, 0.3}
// gives 0.25.
float __MEDIAN(float *a, int n) {
  if (n <= 0) return 0.0f;
  std::qsort(a, static_cast<size_t>(n), sizeof(float), Compare32);
  return n % 2 ? a[n / 2] : 0.5f * (a[n / 2 - 1] + a[n / 2]);
}

// Returns the squared distance, with no root taken: (0, 0) to (0.3, 0.4) gives 0.25, so limits
// must be squared too.
float EucDist(float x1, float y1, float x2, float y2) { return (x1 - x2) * (x1 - x2) + (y1 - y2) * (y1 - y2); }
