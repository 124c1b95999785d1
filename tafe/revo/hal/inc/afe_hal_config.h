/* The AFE layer's configuration: the touch-controller and sensor records and the dispatch of
 * the AFE sub-packets to their loaders. */
#ifndef AFE_HAL_CONFIG_H
#define AFE_HAL_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#include "CfgParser.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AFE_CFG_SUBPKT_IGNORED 0xD100u
#define AFE_CFG_SUBPKT_TSC 0xE100u
#define AFE_CFG_SUBPKT_SENSOR 0xF100u

#define TSC_CFG_ENTRIES 8u
#define TSC_CFG_TABLE_ROWS 28u
#define SENSOR_CFG_TX_LINES 21u
#define SENSOR_CFG_RX_LINES 40u
#define SENSOR_CFG_TABLE_ROWS 11u

/* One element of tsc_config's entry array (32 bytes). */
typedef struct tsc_config_entry {
  uint16_t word30108;         /* 0x30108 */
  uint16_t word30109;         /* 0x30109 */
  uint16_t word30300;         /* 0x30300 */
  int16_t values30701[6];     /* 0x30701-0x30706 */
  uint16_t word40106;         /* 0x40106 */
  uint16_t word40107;         /* 0x40107 */
  uint16_t word40300;         /* 0x40300 */
  int16_t fingerThreshold;    /* 0x40700: of the first element, overrides the operating points' */
  int16_t values40701[3];     /* 0x40701-0x40703 */
} tsc_config_entry;

/* Touch-controller settings (sub-packet 0xE100), 284 bytes. */
typedef struct tsc_config {
  uint32_t versionMajor;      /* 0x0 */
  uint32_t versionMinor;      /* 0x1 */
  struct {
    uint16_t low;             /* 0x10000 + k */
    uint16_t high;            /* 0x10004 + k */
  } words[4];
  uint16_t sensStartWaitDelay; /* 0x30102 */
  tsc_config_entry tscEntries[TSC_CFG_ENTRIES]; /* 0x100 */
  uint8_t reserved[2];
} tsc_config;

/* Sensor settings (sub-packet 0xF100), 88 bytes; nothing in the system reads them. */
typedef struct sensor_config {
  uint32_t versionMajor;      /* 0x0 */
  uint32_t versionMinor;      /* 0x1 */
  uint16_t words[4];          /* 0x10000-0x10003 */
  uint16_t txLines;           /* 0x10004 */
  uint16_t rxLines;           /* 0x10005 */
  uint16_t word10006;         /* 0x10006 */
  uint8_t reserved0[2];
  uint8_t txValues[SENSOR_CFG_TX_LINES]; /* 0x10007 */
  uint8_t rxValues[SENSOR_CFG_RX_LINES]; /* 0x10008 */
  uint8_t reserved1[3];
} sensor_config;

/* Zero until their sub-packets load; a failed load leaves them as they were. */
extern tsc_config g_tsc_config;
extern sensor_config g_sensor_config;

extern const CfgEntryDesc tsc_cfg_table[TSC_CFG_TABLE_ROWS];
extern const CfgEntryDesc sensor_cfg_table[SENSOR_CFG_TABLE_ROWS];

/* Bytes of tsc_config the loader may write: the entry array ends them, so an element beyond
 * the eighth fails the load. */
#define TSC_CFG_LOAD_BOUNDS ((uint32_t)offsetof(tsc_config, reserved))

/* The loader's status; the record is replaced only when the payload loads. */
uint8_t tsc_set_config(const uint8_t *payload, uint32_t size);
uint8_t sensor_set_config(const uint8_t *payload, uint32_t size);

/* Loads an AFE sub-packet (0xD100 accepted and ignored) in any HAL state: 0 / 1. */
uint8_t afe_hal_set_config(uint32_t id, const uint8_t *payload, uint32_t size);

#ifdef __cplusplus
}
static_assert(sizeof(tsc_config_entry) == 32, "tsc entry is 32 bytes");
static_assert(sizeof(tsc_config) == 284, "tsc_config is 284 bytes");
static_assert(offsetof(tsc_config, sensStartWaitDelay) == 24 && offsetof(tsc_config, tscEntries) == 26 &&
                  offsetof(tsc_config, tscEntries[0].fingerThreshold) == 50,
              "tsc_config layout");
static_assert(sizeof(sensor_config) == 88, "sensor_config is 88 bytes");
static_assert(offsetof(sensor_config, txLines) == 16 && offsetof(sensor_config, rxLines) == 18 &&
                  offsetof(sensor_config, word10006) == 20 && offsetof(sensor_config, txValues) == 24 &&
                  offsetof(sensor_config, rxValues) == 45,
              "sensor_config layout");
#endif

#endif /* AFE_HAL_CONFIG_H */
