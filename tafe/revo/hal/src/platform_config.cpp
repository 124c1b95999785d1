#include "platform_config.h"

extern "C" {

/* All zeros until the platform sub-packet is loaded. */
touch_platform g_touch_platform;

}  // extern "C"
