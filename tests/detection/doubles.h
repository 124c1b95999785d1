// Stand-ins for the collaborators of detection that other units own. The hypothesis store
// and its ID maps behave as their own units specify (append, merge of reason bits by level,
// at most 10 entries; 13 maps of 20 elements each). They are strong definitions: the change
// that builds the store replaces these.
#ifndef TESTS_DETECTION_DOUBLES_H
#define TESTS_DETECTION_DOUBLES_H

#include <cstdint>

#include "vexa_multhype.h"

namespace detection_test {

struct Doubles {
  int32_t noiseLevel = 0;     // what vexa_multhype_noiseLev answers
  int addCalls = 0;
};

Doubles &doubles();
void reset_doubles();
// A created store without maps: magic set, no hypothesis.
void make_store(vexa_multhype_record *store);

}  // namespace detection_test

#endif
