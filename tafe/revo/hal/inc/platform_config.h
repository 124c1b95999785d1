/* The platform record of the touch platform driver, as the configuration loaded it. The chip
 * driver hands it whole to the platform driver when it opens the platform, and takes the
 * interrupt line's pin record and trigger word from it. */
#ifndef PLATFORM_CONFIG_H
#define PLATFORM_CONFIG_H

#include <stdint.h>

#include "CfgParser.h"
#include "touch_platform.h"

#ifdef __cplusplus
extern "C" {
#endif

extern touch_platform g_touch_platform;

#define PLATFORM_CFG_SUBPKT_ID 0x44313C20u
#define PLATFORM_CFG_TABLE_ROWS 96u
/* Result of platform_set_config for a version other than TOUCH_PLATFORM_VERSION_MAJOR. */
#define PLATFORM_CFG_VERSION_MISMATCH ((int8_t)-3)

/* The record as the loader fills it: the fields of touch_platform with word 16 ahead of the
 * named entries, so that the named entries end the load's bounds and an element beyond the
 * sixth fails the load instead of landing in word 16. */
typedef struct touch_platform_load {
  uint32_t versionMajor;
  uint32_t versionMinor;
  touch_platform_pin pins[2];
  uint32_t irqTrigger;
  uint32_t spiConfig;
  touch_platform_pin pinsHigh[4];
  uint32_t platformWords[TOUCH_PLATFORM_PLATFORM_WORDS];
  uint32_t platformWord16;
  touch_platform_named_entry namedEntries[TOUCH_PLATFORM_NAMED_ENTRIES];
} touch_platform_load;

/* Bytes of touch_platform_load the loader may write: the named entries end them. */
#define PLATFORM_CFG_LOAD_BOUNDS \
  ((uint32_t)(offsetof(touch_platform_load, namedEntries) + sizeof(((touch_platform_load *)0)->namedEntries)))

/* 96 rows over touch_platform_load. */
extern const CfgEntryDesc platform_cfg_table[PLATFORM_CFG_TABLE_ROWS];

/* Loads the platform sub-packet. The record is replaced only when the payload loads and its
 * version is 2. The loader's status (0 loaded), or PLATFORM_CFG_VERSION_MISMATCH. */
int8_t platform_set_config(const uint8_t *payload, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* PLATFORM_CONFIG_H */
