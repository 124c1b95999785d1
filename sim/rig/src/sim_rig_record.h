/* The platform record the chip driver opens the platform with, set up by the rig as a
 * configuration image would bring it. Where the stack is linked whole into a program the rig
 * writes the record; where the program loads the stack's shared library the record is the
 * library's own and only its configuration sets it. */
#ifndef SIM_RIG_RECORD_H
#define SIM_RIG_RECORD_H

#include <cstdint>

namespace sim {

void preset_platform_record(uint32_t irqPin);

}  // namespace sim

#endif /* SIM_RIG_RECORD_H */
