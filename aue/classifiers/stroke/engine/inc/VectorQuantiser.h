/* Scaling, clustering and vector quantisation: every recogniser works on trajectories
 * normalised into the unit square, and the hidden-Markov stages on strings of the 64 code
 * vectors' symbols. Trajectories are float arrays of points, x and y interleaved. */
#ifndef CGE_VECTOR_QUANTISER_H
#define CGE_VECTOR_QUANTISER_H

#include <string>

struct HMMAlphabetTag {
  std::string symbols;  // the 64 characters "0" (0x30) to "o" (0x6F); position = symbol index
  int count;
};

/* The alphabet every detector and trainer uses. */
HMMAlphabetTag CgeAlphabet();

extern const float CodeVectors[64][2];

/* Normalises N points into out (2N floats); scale gets half the sum of the ranges for shapes
 * of moderate aspect, else -1 (nobody reads it; it may be null). */
void ReloscaleFullScaling(const float *in, int N, float *out, float *scale);
/* symbols must already hold P characters. */
void MapTrajectoryOverCodeVectors(float *trajectory, int P, const float *codeVectors, int count,
                                  HMMAlphabetTag alphabet, int *indices, std::string &symbols);
/* out must already hold length characters; outLength gets the number written. */
void RemoveConsecRepeats(std::string in, int length, std::string &out, int &outLength);
/* Refines K (at most 12) centroids in place over the pairs in the first floatCount floats:
 * 0 on convergence, 1 when it gives up. */
int Kmeans2D(float *points, int floatCount, int K, float (*centroids)[2]);
int FindClosestCentroid(float x, float y, int K, float (*centroids)[2]);
void imgclr(void *p, unsigned width, unsigned height, unsigned pitch);

#endif
