// Scenario text from outside: parsing never fails hard, and what parses prints and parses
// back to the same scenario.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "sim_scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size > 1 << 16) return 0;
  std::string text(reinterpret_cast<const char *>(data), size);
  sim::Scenario s, back;
  std::string err;
  if (!sim::parse_scenario(text, &s, &err)) return 0;
  if (!sim::parse_scenario(sim::format_scenario(s), &back, &err) || !(back == s)) std::abort();
  return 0;
}
