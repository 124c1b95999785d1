/* The platform record of the touch platform driver, as the configuration loaded it. The chip
 * driver hands it whole to the platform driver when it opens the platform, and takes the
 * interrupt line's pin record and trigger word from it. */
#ifndef PLATFORM_CONFIG_H
#define PLATFORM_CONFIG_H

#include "touch_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

extern touch_platform g_touch_platform;

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_CONFIG_H */
