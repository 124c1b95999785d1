/* Finger-count network: input window, re-mapping, tanh hidden layer, softmax output. */
#include "vexa_mlp.h"

#include <math.h>
#include <string.h>

// Runs a small feed-forward classifier over one window of samples, from normalised input to output
// probabilities. Loading borrows the configuration's tables by pointer, so they must outlive the
// network. MLP_ForwardPass checks the dimensions, re-maps the inputs in place, and feeds the
// hidden layer's result to the output layer. Normalising the samples is a separate step that the
// caller runs beforehand.
extern "C" void LoadTrainedMLP(TrainedMLP *net, const vexa_cfg_mlp *g) {
  net->numInputs = (int16_t)g->numInputs;
  net->layerFlag = 1;
  net->numHidden = (int16_t)g->numHidden;
  net->numOutputs = (int16_t)g->numOutputs;
  net->numRemap = (int16_t)g->numRemap;
  net->remapIndex = g->remapIndex;
  net->unused111c = g->unused111c;
  net->remapScale = g->remapScale;
  net->remapOffset = g->remapOffset;
  net->hiddenWeights = g->hiddenWeights;
  net->hiddenBias = g->hiddenBias;
  net->outputWeights = g->outputWeights;
  net->outputBias = g->outputBias;
}

// These bounds protect the fixed-size stack arrays of the forward pass. Re-map indices are 1-based
// and may reach VEXA_MLP_MAX_INPUTS even when numInputs is smaller, so the input buffer needs the
// full length.
extern "C" int32_t vexa_mlp_check(const TrainedMLP *net) {
  if (net->numInputs < 0 || net->numInputs > VEXA_MLP_MAX_INPUTS) return 0;
  if (net->numRemap < 0 || net->numRemap > VEXA_MLP_MAX_INPUTS) return 0;
  if (net->numHidden < 0 || net->numHidden > VEXA_MLP_MAX_HIDDEN) return 0;
  if (net->numOutputs < 1 || net->numOutputs > VEXA_MLP_MAX_OUTPUTS) return 0;
  for (int32_t i = 0; i < net->numRemap; ++i) {
    if (net->remapIndex[i] < 1 || net->remapIndex[i] > VEXA_MLP_MAX_INPUTS) return 0;
  }
  return 1;
}

// Spreads packed rows over a wider stride and scales them to unit Euclidean length: samples 3 and
// 4 become 0.6 and 0.8. Cells between cols and stride are not written and keep what the caller put
// there.
extern "C" void preproc_ZeroPadNorm(const int32_t *samples, int32_t rows, int32_t cols, int32_t,
                                    int32_t stride, double *out) {
  double sum = 0.0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const double v = (double)samples[r * cols + c];
      out[r * stride + c] = v;
      sum += v * v;
    }
  }
  double norm = sqrt(sum);
  // All-zero input would divide by zero; a norm of 1 leaves it at zero.
  if (norm == 0.0) norm = 1.0;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) out[r * stride + c] /= norm;
  }
}

extern "C" void preproc_SelectInputIndex(double *x, const TrainedMLP *net) {
  /* In place and in order: an entry may read one already re-mapped. */
  for (int32_t i = 0; i < net->numRemap; ++i) {
    x[i] = x[net->remapIndex[i] - 1] * (double)net->remapScale[i] + (double)net->remapOffset;
  }
}

extern "C" void LayerOneForward(const double *x, const TrainedMLP *net, double *hidden) {
  for (int32_t h = 0; h < net->numHidden; ++h) {
    const float *w = net->hiddenWeights + h * net->numInputs;
    float z = 0.0f;
    for (int32_t i = 0; i < net->numInputs; ++i) z += w[i] * (float)x[i];
    z += net->hiddenBias[h];
    // This form equals tanh(z): 0 gives 0, and large magnitudes approach 1 or -1.
    hidden[h] = 2.0 / (1.0 + exp(-2.0 * (double)z)) - 1.0;
  }
}

extern "C" void OutputLayerForward(const double *hidden, const TrainedMLP *net, double *out) {
  double s[VEXA_MLP_MAX_OUTPUTS];
  double m = -99999.0;
  for (int32_t o = 0; o < net->numOutputs; ++o) {
    const float *w = net->outputWeights + o * net->numHidden;
    double acc = 0.0;
    for (int32_t h = 0; h < net->numHidden; ++h) acc += (double)w[h] * hidden[h];
    s[o] = acc + (double)net->outputBias[o];
    if (s[o] > m) m = s[o];
  }
  double total = 0.0;
  for (int32_t o = 0; o < net->numOutputs; ++o) {
    // Subtracting the maximum keeps the exponent at or below 0, so exp cannot overflow. Scores 2
    // and 0 become 1 and about 0.135, hence outputs of about 0.88 and 0.12.
    s[o] = exp(s[o] - m);
    total += s[o];
  }
  if (total == 0.0) total = 1.0;
  for (int32_t o = 0; o < net->numOutputs; ++o) out[o] = s[o] / total;
}

extern "C" void MLP_ForwardPass(double *x, const TrainedMLP *net, double *out) {
  memset(out, 0, VEXA_MLP_MAX_OUTPUTS * sizeof(double));
  // A rejected network leaves the outputs at zero, which a caller can tell from a real result
  // because those sum to about 1.
  if (!vexa_mlp_check(net)) return;
  double hidden[VEXA_MLP_MAX_HIDDEN] = {0};
  preproc_SelectInputIndex(x, net);
  LayerOneForward(x, net, hidden);
  OutputLayerForward(hidden, net, out);
}

extern "C" void WriteRawIntoFile(FILE *stream, const double *values) {
  for (int32_t i = 0; i < VEXA_MLP_MAX_INPUTS; ++i) fprintf(stream, "%f ", values[i]);
  fprintf(stream, "\n");
}
