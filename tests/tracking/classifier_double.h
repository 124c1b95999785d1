/*
 * Lets a test set the classifier results that tracking reads, through one shared object that keeps
 * its values until reset.
 */
#ifndef TESTS_TRACKING_CLASSIFIER_DOUBLE_H
#define TESTS_TRACKING_CLASSIFIER_DOUBLE_H

#include <cstdint>

#include "vexa_gmm.h"

namespace tracking_test {

struct Classifier {
  uint8_t status = 0;  // 1: results this frame
  float likelihoods[VEXA_GMM_MAX_BLOBS * VEXA_GMM_CLASSES] = {};
};

Classifier &classifier();

}  // namespace tracking_test

#endif
