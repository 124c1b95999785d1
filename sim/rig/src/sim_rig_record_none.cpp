#include "sim_rig_record.h"

namespace sim {

/* The stack's shared library exports no record to preset. */
void preset_platform_record(uint32_t) {}

}  // namespace sim
