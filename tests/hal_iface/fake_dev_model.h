// A scripted device model behind the HAL interface: every device-model call the interface
// makes is recorded (with whether the HAL lock was held) and answers with a set status. The
// suite links these in place of the real device model, so the interface is seen on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "afe_hal_frame.h"

namespace fake {

struct Call {
  std::string name;
  bool locked;
  bool operator==(const Call &o) const { return name == o.name && locked == o.locked; }
};

struct Model {
  std::vector<Call> calls;
  std::map<std::string, uint32_t> status;  // missing: 0
  uint8_t getParamState = 0xFF;            // HAL state handed to afe_hal_dev_get_param
  uint32_t getParamValue = 1234;
  // Body of afe_hal_dev_get_frame after it is recorded; default fills a few fields.
  std::function<uint32_t(afe_hal_frame *)> getFrame;
};

Model &model();
void reset();
// Names of the calls in order.
std::vector<std::string> names();

}  // namespace fake
