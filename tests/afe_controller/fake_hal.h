// A scripted AFE HAL behind the controller: every afe_hal_ call is recorded, the HAL's states
// are kept with the states each operation accepts (status 4 otherwise), parameters are stored
// and read back, and any operation or parameter value can be made to fail. The suite links it
// in place of the real HAL, so the controller is seen on its own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"

namespace fakehal {

struct Hal {
  uint8_t state = AFE_HAL_STATE_CLOSED;
  std::vector<std::string> calls;
  std::vector<std::pair<uint32_t, uint32_t>> sets;  // afe_hal_set_param (id, value), in order
  std::map<uint32_t, uint32_t> params;              // what get_param answers
  std::set<uint32_t> refused;                       // ids whose check and set answer 1
  std::set<uint32_t> unreadable;                    // ids whose get answers 1
  uint32_t irqLevel = 1;                            // what get_irq_state answers
  std::map<std::string, uint32_t> failStatus;       // op name -> status of its next failures
  std::map<std::string, int> failTimes;             // how many calls still fail (-1: all)
  afe_hal_hw_cap cap{};
  afe_hal_info info{};
  std::vector<afe_hal_op_pt> opPts;
  uint32_t inspectResult = 63;
  // The console buffer the test mode holds ("test_on" stores it, "test_off" drops it).
  struct Console {
    char *buffer = nullptr;
    uint32_t size = 0;
    uint32_t *used = nullptr;
  } console;
  // Runs inside afe_hal_get_frame after the state check; its result is the status.
  std::function<uint32_t(afe_hal_frame *)> frame;
  // Runs at the start of every recorded call, with the operation's name.
  std::function<void(const std::string &)> onCall;
};

Hal &hal();
// The default capability and the six default operating points; state CLOSED.
void reset();
// The next `times` calls of op (-1: every call) answer status.
void fail(const std::string &op, uint32_t status, int times = 1);
// Calls in order, with runs of the 12 reads and of the checks and sets of one operating point
// shown as "read" and "apply".
std::vector<std::string> trace();

}  // namespace fakehal
