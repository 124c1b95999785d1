// The finger-count classifier as the tracking reads it: whether it has results this frame,
// and its table of class probabilities. Another unit owns the classifier; this stand-in is a
// strong definition for the tracking tests alone.
#include "classifier_double.h"

namespace tracking_test {

Classifier &classifier() {
  static Classifier c;
  return c;
}

}  // namespace tracking_test

extern "C" uint8_t vexa_gmm_procStatus(void) { return tracking_test::classifier().status; }
extern "C" float *vexa_gmm_likelihoods(void) { return tracking_test::classifier().likelihoods; }
