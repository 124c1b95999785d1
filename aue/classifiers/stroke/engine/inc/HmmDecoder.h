/* HMM decoding: a Viterbi decoder over 4-state left-to-right models with 64 output symbols,
 * returning besides the best-path score the median emission per state along that path, and
 * CheckPath, which counts the model's 12 check points a normalised trajectory reaches. */
#ifndef CGE_HMM_DECODER_H
#define CGE_HMM_DECODER_H

#include <string>

#include "VectorQuantiser.h"

struct ViterbiWorkingMemoryTag {
  int *backPointer = nullptr;  // 4N: best predecessor per time and state
  int *path = nullptr;         // N + 1: best state per time
  int *spare = nullptr;        // N + 1: cleared with the others only
  int *timeIndex = nullptr;    // N + 1: scratch of the median step
  float *emission = nullptr;   // 4N: emission of the observed symbol per time and state
  float *delta = nullptr;      // 4N: accumulated cost per time and state
  float *medianBuffer = nullptr;  // N: scratch of the median step
};

/* The 12 fixed detector classes' models; classes 9 to 11 are second models of 6 to 8. */
extern const float FixedClassPi[12][4];
extern const float FixedClassA[12][4][4];
extern const float FixedClassB[12][64][4];
extern const float FixedClassMedians[12][4];
extern const float FixedClassCheckPoints[12][12][2];

/* 1 when any allocation fails (the caller then releases with DeleteMemViterbiMed), else 0. */
int AssignMemViterbiMed(ViterbiWorkingMemoryTag *mem, int N);
void ResetViterbiMemory(ViterbiWorkingMemoryTag *mem, int T);
void DeleteMemViterbiMed(ViterbiWorkingMemoryTag *mem);

/* Decode at most the first 200 symbols; the score is the best path's log-probability. */
float ViterbiMedian(std::string symbols, int length, int cls, HMMAlphabetTag alphabet, ViterbiWorkingMemoryTag *mem,
                    float *medians);
float ViterbiMedianFLOAT(std::string symbols, int length, HMMAlphabetTag alphabet, ViterbiWorkingMemoryTag *mem,
                         float *medians, const float *pi, const float (*A)[4], const float (*B)[4]);
/* The same decoder on a double-precision model (the trainer's). */
float ViterbiMedianTrain(std::string sequence, int length, HMMAlphabetTag alphabet, ViterbiWorkingMemoryTag *mem,
                         float *medians, const double *pi, const double (*A)[4], const double (*B)[4]);

/* Number of the 12 check points that some trajectory point lies within radius² of (each point
 * marks its nearest one). count is always taken as 12. */
int CheckPath(const float *trajectory, int P, const float *checkPoints, int count, float radius2);

float __MIN(const float *a, int n, int stride);
float __MAX(const float *a, int n, int stride);
float __MEAN(const float *a, int n, int stride);
/* Sorts a[0..n) ascending in place. */
float __MEDIAN(float *a, int n);
int Compare32(const void *a, const void *b);
float EucDist(float x1, float y1, float x2, float y2);

#endif
