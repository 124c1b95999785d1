#include <cstring>

#include "platform_config.h"
#include "sim_rig_record.h"

namespace sim {

/* Version 2, the interrupt on pin 0. */
void preset_platform_record(uint32_t irqPin) {
  std::memset(&g_touch_platform, 0, sizeof g_touch_platform);
  g_touch_platform.versionMajor = TOUCH_PLATFORM_VERSION_MAJOR;
  g_touch_platform.pins[0].pin = irqPin;
}

}  // namespace sim
