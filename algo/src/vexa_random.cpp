/* The library's random generator: a linear congruential generator of its own state. */
#include "vexa_random.h"

namespace {
uint32_t g_state = 1;
}

extern "C" void vexa_srand(uint32_t seed) { g_state = seed; }

extern "C" int32_t vexa_rand(void) {
  g_state = g_state * 1103515245u + 12345u;
  return (int32_t)((g_state >> 16) & VEXA_RAND_MAX);
}
