// Scripted production-test steps, linked in place of the real ones: each records its call
// and answers with a set status.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace fake_inspect {

struct Script {
  std::vector<std::string> calls;
  std::map<std::string, uint32_t> status;     // missing: 0
  std::map<std::string, uint32_t> clearBits;  // bits a step clears in the result word
  std::function<void(const std::string &)> onCall;
};

Script &script();
void reset();

}  // namespace fake_inspect
