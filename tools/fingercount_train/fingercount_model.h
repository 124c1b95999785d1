/* Gaussian mixtures of the finger-count classifier fitted to labelled blobs, in the fixed-point
 * form the classifier scores, and written as lines of the configuration description. */
#ifndef FINGERCOUNT_MODEL_H
#define FINGERCOUNT_MODEL_H

#include <cstdint>
#include <string>
#include <vector>

#include "fingercount_data.h"
#include "vexa_config.h"

namespace fingercount {

struct FitOptions {
  uint64_t seed = kDefaultSeed;
  int gridSide = 4;
  int components = 4;      /* per class, at most; fewer when a class has few blobs */
  int blobsPerComponent = 25;
  int iterations = 25;     /* EM passes */
  double minVariance = 9;  /* Q6 units squared: the scorer cannot hold a precision above 32767 */
};

/* One class's mixture as the classifier reads it: for every component the constant, and the
 * mean and precision of each of the 51 features (0 past the feature length). */
struct ClassModel {
  std::vector<int16_t> constants;
  std::vector<int16_t> means;
  std::vector<uint16_t> precisions;
};

struct Model {
  int gridSide = 0;
  ClassModel classes[4];
};

/* Fits one mixture per finger count to the blobs the classifier scores; a class without blobs
 * gets no component, and the model is then unusable (empty() true). */
Model fit(const std::vector<Blob> &blobs, const FitOptions &options);
bool empty(const Model &model);

/* The classifier's settings for the model: mixtures on, every blob the classifier boxes
 * scored, the one-finger class for blobs of any size. */
void apply(const Model &model, vexa_cfg_gmm *gmm);

/* The settings of apply() as configuration lines, indented for the touch-processing
 * sub-packet, between the marker lines below. */
std::string config_lines(const Model &model);
extern const char kBeginMarker[];
extern const char kEndMarker[];

/* Replaces the lines between the markers in a configuration description (markers kept);
 * false when the markers are missing or out of order. */
bool replace_block(const std::string &text, const std::string &block, std::string *out);

/* The class (0 for one finger .. 3 for four) the classifier picks for a blob under `gmm`, or
 * -1 when it cannot score it. */
int classify(const Blob &blob, const vexa_cfg_gmm &gmm);

}  // namespace fingercount

#endif
