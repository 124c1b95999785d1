// The hypothesis store in the forms the detection tests need.
#ifndef TESTS_DETECTION_STORE_SETUP_H
#define TESTS_DETECTION_STORE_SETUP_H

#include <cstdint>

#include "vexa_multhype.h"

namespace detection_test {

// A created store without maps: magic set, no hypothesis.
void make_store(vexa_multhype_record *store);
// Makes the threshold of the level selected last (what detection reads) levelThr, through
// the store's own selection; 0 starts the selection over.
void select_noise_level(int32_t levelThr);

}  // namespace detection_test

#endif
