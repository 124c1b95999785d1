/* Finger-count network: one tanh hidden layer and a softmax output over at most four classes
 * (1, 2, 3, 4 fingers), fed with a blob's top-left 20 x 20 window. Every weight lives in the
 * configuration record; the descriptor only points into it. */
#ifndef VEXA_MLP_H
#define VEXA_MLP_H

#include <stdint.h>
#include <stdio.h>

#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_MLP_WINDOW 20
#define VEXA_MLP_MAX_INPUTS (VEXA_MLP_WINDOW * VEXA_MLP_WINDOW)
#define VEXA_MLP_MAX_HIDDEN 100
#define VEXA_MLP_MAX_OUTPUTS 4

typedef struct TrainedMLP {
  int16_t numInputs;
  int16_t layerFlag; /* always 1: one hidden layer */
  int16_t numHidden;
  int16_t numOutputs;
  int16_t numRemap;
  const uint16_t *remapIndex; /* 1-based */
  const float *unused111c;
  const float *remapScale;
  float remapOffset;
  const float *hiddenWeights; /* numHidden rows of numInputs */
  const float *hiddenBias;
  const float *outputWeights; /* numOutputs rows of numHidden */
  const float *outputBias;
} TrainedMLP;

void LoadTrainedMLP(TrainedMLP *net, const vexa_cfg_mlp *group);
/* 1 when the network fits the forward pass's buffers: at most 400 inputs and re-mapping
 * entries, 100 hidden units, 1..4 outputs, every re-mapping index 1..400. */
int32_t vexa_mlp_check(const TrainedMLP *net);
/* Writes rows x cols samples (row length cols) at out[r x stride + c] and scales them to unit
 * norm; the caller clears out first. */
void preproc_ZeroPadNorm(const int32_t *samples, int32_t rows, int32_t cols, int32_t unused,
                         int32_t stride, double *out);
/* input: 400 values, re-mapped in place; out: 4 class probabilities, cleared first (a network
 * that does not pass vexa_mlp_check leaves them 0). */
void MLP_ForwardPass(double *input, const TrainedMLP *net, double *out);
void preproc_SelectInputIndex(double *values, const TrainedMLP *net);
void LayerOneForward(const double *input, const TrainedMLP *net, double *hidden);
void OutputLayerForward(const double *hidden, const TrainedMLP *net, double *out);
/* 400 values, each "%f ", then a newline. */
void WriteRawIntoFile(FILE *stream, const double *values);

#ifdef __cplusplus
}
#endif

#endif /* VEXA_MLP_H */
