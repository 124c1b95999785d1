// The engine's hand-biometric configuration block holding a test's hand parameters.
#ifndef TESTS_HANDBIO_HB_BLOCK_H
#define TESTS_HANDBIO_HB_BLOCK_H

#include "aueCfg.h"
#include "aueHandBioTypes.h"

namespace hb_test {

// Copies a test's hand parameters field by field into a value-initialised engine block, so tests
// state them once as HbParams, and a field not copied here reaches the classifier and adapter with
// its initial value.
inline AueHandBioConfig block_of(const HbParams &p) {
  AueHandBioConfig b{};
  b.frameRate = p.frameRate;
  b.rows = p.rows;
  b.cols = p.cols;
  b.stillTimeMs = p.stillTimeMs;
  b.accumTimeMs = p.accumTimeMs;
  b.nodeThreshold = p.nodeThreshold;
  b.param206 = p.param206;
  b.nodePitch = p.nodePitch;
  b.minEnergy = p.minEnergy;
  b.maxMotion = p.maxMotion;
  b.matchThreshold = p.matchThreshold;
  b.runTimeoutMs = p.runTimeoutMs;
  return b;
}

}  // namespace hb_test

#endif
