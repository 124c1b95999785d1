/* HMM training: Baum-Welch re-estimation of a 4-state left-to-right model from a random start,
 * smoothing of the emission table, and the per-state median thresholds and check points that
 * the detector applies to a custom gesture. */
#ifndef CGE_HMM_TRAINER_H
#define CGE_HMM_TRAINER_H

#include <cstdint>
#include <string>

#include "HmmDecoder.h"
#include "ModelStore.h"

/* The random start draws from the engine's own generator, so that a trained model depends on
 * the samples and this seed only, not on whatever else in the process drew random numbers.
 * Without a seed it starts as if seeded with 1. HMM_Random returns 0 .. 0x7FFFFFFF. */
void HMM_SeedRandom(uint32_t seed);
uint32_t HMM_Random();

/* buffer: pairs {x, y}, each sample ending with (-1, -1), at most 2,000 floats. Returns the
 * truncated Viterbi score of the last training sequence (0 or less when training worked), 0 when
 * no sample was usable, 1 when the decoder work arrays cannot be allocated. */
int TrainHMMModel(float *buffer, int floatCount, HMMParamSet &out);
/* Uses at most the first 5 sequences; the last log-likelihood when all iterations ran, else 0. */
float HMM_ForwardBackward(std::string *sequences, int count, int maxIterations, HMMAlphabetTag alphabet, double *pi,
                          double (*A)[4], double (*B)[4]);
/* Gives symbols never observed a tiny probability, taken evenly from the observed ones. */
void Smoother(double (*in)[4], int symbols, int states, double (*out)[4]);

#endif
