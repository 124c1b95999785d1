// Doubles of the frame loop's branches; see branch_doubles.cpp.
#ifndef FWK_LOOP_BRANCH_DOUBLES_H
#define FWK_LOOP_BRANCH_DOUBLES_H

#include <cstdint>
#include <functional>
#include <vector>

#include "orva_handle.h"

namespace branch {

struct Calls {
  int esd = 0, inspection = 0, idleFrame = 0, unexpectedMutual = 0, unexpectedSelf = 0;
  std::vector<uint32_t> enterIdleFrames; /* frame id of each call of the idle entry */
  std::vector<uint32_t> noiseFrames;     /* frame id of each call of the noise mitigation */
};

void reset();
Calls calls();
/* What the idle-frame branch ends the pass with (default: END). */
void set_idle_frame_end(uint8_t end);
/* What the idle entry answers (default 0: the pass goes on). */
void set_enter_idle_result(uint8_t result);
/* Runs on the frame thread in each call of the noise mitigation. */
void on_noise_mitigation(std::function<void(OrvaHandle *)> action);

}  // namespace branch

#endif
