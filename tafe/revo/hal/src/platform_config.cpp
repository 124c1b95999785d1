/* Platform sub-packet: the touch_platform record the chip driver hands to the platform driver. */
#include "platform_config.h"

#include <cstddef>
#include <cstring>

#include "MMDebug.h"
#include "afe_hal_cfg_row.h"

namespace {

using afe_hal_cfg::kGroupVersion;
// Group given to the pin, interrupt, word, SPI and named entry rows; the two version rows use
// kGroupVersion instead.
constexpr uint8_t kGroupPlatform = 9;
// Read as uint32_t, -1 is 4294967295, the largest value a u32 member can hold. It is passed in the
// place where the version rows pass 512.
constexpr int32_t kAnyU32 = -1;

using afe_hal_cfg::Row;

// The load record keeps its pins in two separate arrays, so one pin number has to be split. Pins 0
// and 1 index pins directly; from 2 up the index restarts in pinsHigh, so pin 3 lands one
// touch_platform_pin past the start of pinsHigh. The n < 2 test also keeps n - 2 from wrapping
// below zero.
constexpr uint32_t PinOffset(uint32_t n) {
  return n < 2 ? (uint32_t)offsetof(touch_platform_load, pins) + n * sizeof(touch_platform_pin)
               : (uint32_t)offsetof(touch_platform_load, pinsHigh) + (n - 2) * sizeof(touch_platform_pin);
}

/* One pin configuration word: four u8 members (function, direction, pull, drive strength). */
#define PIN_CONFIG_ROWS(mapId, memberBase, wordOffset)                                           \
  Row(mapId, kGroupPlatform, CFG_KIND_MAP, 17, 52, wordOffset, 4, 0, 0),                         \
      Row((memberBase) + 1, kGroupPlatform, CFG_KIND_U8, 9, 9, 0, 1, 0, 15),                     \
      Row((memberBase) + 2, kGroupPlatform, CFG_KIND_U8, 9, 9, 1, 1, 0, 1),                      \
      Row((memberBase) + 3, kGroupPlatform, CFG_KIND_U8, 9, 9, 2, 1, 0, 3),                      \
      Row((memberBase) + 4, kGroupPlatform, CFG_KIND_U8, 9, 9, 3, 1, 2, 16)

/* Pin n: the pin map, its number, the active map and members, the suspend map and members. */
#define PIN_ROWS(n)                                                                               \
  Row(0xA0000u + (n), kGroupPlatform, CFG_KIND_MAP, 17, 116, PinOffset(n), sizeof(touch_platform_pin), 0, 0), \
      Row(0x10000u + (n), kGroupPlatform, CFG_KIND_U32, 12, 12, offsetof(touch_platform_pin, pin), 4, 0,      \
          kAnyU32),                                                                               \
      PIN_CONFIG_ROWS(0x90000u + ((n) << 12), 0x20000u + (((n) + 1) << 12),                      \
                      offsetof(touch_platform_pin, activeConfig)),                                \
      PIN_CONFIG_ROWS(0x90001u + ((n) << 12), 0x30000u + (((n) + 1) << 12),                      \
                      offsetof(touch_platform_pin, suspendConfig))

// The same k makes both the key and the offset: k = 3 gives key 0x50003 and a place 12 bytes into
// platformWords. Word 16 is a separate member, so it has its own row with the next key, 0x50010.
#define WORD_ROW(k)                                                                              \
  Row(0x50000u + (k), kGroupPlatform, CFG_KIND_U32, 12, 12,                                      \
      (uint32_t)offsetof(touch_platform_load, platformWords) + 4u * (k), 4, 0, kAnyU32)

}  // namespace

extern "C" {

/* All zeros until the platform sub-packet is loaded. */
touch_platform g_touch_platform;

// Rows for whole members hold offsets into touch_platform_load, while rows for members of a map
// hold offsets within that map. For pin 2 the keys are 0xA0002 for the map, 0x10002 for its
// number, 0x92000 with 0x23001 to 0x23004 for the active configuration, and 0x92001 with 0x33001
// to 0x33004 for the suspend one. The total of 96 is 2 version rows, 6 pins of 12 rows,
// irqTrigger, 16 words, platformWord16, spiConfig and 3 named entry rows.
const CfgEntryDesc platform_cfg_table[PLATFORM_CFG_TABLE_ROWS] = {
    Row(0x0, kGroupVersion, CFG_KIND_U32, 12, 12, offsetof(touch_platform_load, versionMajor), 4, 0, 512),
    Row(0x1, kGroupVersion, CFG_KIND_U32, 12, 12, offsetof(touch_platform_load, versionMinor), 4, 0, 512),
    PIN_ROWS(0),
    PIN_ROWS(1),
    PIN_ROWS(2),
    PIN_ROWS(3),
    PIN_ROWS(4),
    PIN_ROWS(5),
    Row(0x40000, kGroupPlatform, CFG_KIND_U32, 12, 12, offsetof(touch_platform_load, irqTrigger), 4, 0, kAnyU32),
    WORD_ROW(0),
    WORD_ROW(1),
    WORD_ROW(2),
    WORD_ROW(3),
    WORD_ROW(4),
    WORD_ROW(5),
    WORD_ROW(6),
    WORD_ROW(7),
    WORD_ROW(8),
    WORD_ROW(9),
    WORD_ROW(10),
    WORD_ROW(11),
    WORD_ROW(12),
    WORD_ROW(13),
    WORD_ROW(14),
    WORD_ROW(15),
    Row(0x50010, kGroupPlatform, CFG_KIND_U32, 12, 12, offsetof(touch_platform_load, platformWord16), 4, 0, kAnyU32),
    Row(0x60000, kGroupPlatform, CFG_KIND_U32, 12, 12, offsetof(touch_platform_load, spiConfig), 4, 0, kAnyU32),
    Row(0x71000, kGroupPlatform, CFG_KIND_ARRAY, 34, 590, offsetof(touch_platform_load, namedEntries),
        sizeof(touch_platform_named_entry), 0, 0, CFG_KIND_MAP, 26, 89),
    Row(0x71001, kGroupPlatform, CFG_KIND_U8, 9, 9, offsetof(touch_platform_named_entry, index), 1, 0, 5),
    Row(0x71002, kGroupPlatform, CFG_KIND_STRING, 9, 72, offsetof(touch_platform_named_entry, name),
        sizeof(((touch_platform_named_entry *)0)->name), 0, 0, 0, 1, 64),
};

// Parses into a local load record and replaces g_touch_platform only once both the version and the
// parser status are accepted. Returns PLATFORM_CFG_VERSION_MISMATCH, the parser's own failure
// status, or PARSER_STATUS_SUCCESS.
int8_t platform_set_config(const uint8_t *payload, uint32_t size) {
  touch_platform_load scratch;
  // Members the parser does not write stay zero, and versionMajor has a defined value for the
  // check below even when parsing stops early.
  std::memset(&scratch, 0, sizeof scratch);
  // The status is kept rather than returned at once, because the version check comes first: a
  // payload with another major version is reported as a mismatch even if its entries also failed
  // to parse.
  const int8_t status = ParserGetConfigEntries(&scratch, PLATFORM_CFG_LOAD_BOUNDS, payload, size,
                                               platform_cfg_table, PLATFORM_CFG_TABLE_ROWS);
  if (scratch.versionMajor != TOUCH_PLATFORM_VERSION_MAJOR) {
    MM_LOG(MM_LOG_ERROR, "Touch Platform version mismatch! Expecting %u got %u", TOUCH_PLATFORM_VERSION_MAJOR,
           scratch.versionMajor);
    return PLATFORM_CFG_VERSION_MISMATCH;
  }
  // Reached only with the expected major version, so a failure here concerns the rest of the
  // payload.
  if (status != PARSER_STATUS_SUCCESS) return status;
  /* A failed or refused load leaves the record the driver was (or will be) opened with. */
  touch_platform record;
  // Clears padding and whatever the copies below do not fill, so no stack contents reach the
  // global record.
  std::memset(&record, 0, sizeof record);
  record.versionMajor = scratch.versionMajor;
  record.versionMinor = scratch.versionMinor;
  // The copies go member by member because the two records are asserted to agree only as far as
  // the start of platformWords. Sizes come from the destination, so the load arrays must be at
  // least as large.
  std::memcpy(record.pins, scratch.pins, sizeof record.pins);
  record.irqTrigger = scratch.irqTrigger;
  record.spiConfig = scratch.spiConfig;
  std::memcpy(record.pinsHigh, scratch.pinsHigh, sizeof record.pinsHigh);
  std::memcpy(record.platformWords, scratch.platformWords, sizeof record.platformWords);
  std::memcpy(record.namedEntries, scratch.namedEntries, sizeof record.namedEntries);
  record.platformWord16 = scratch.platformWord16;
  // The last step, after every return that reports a failure.
  g_touch_platform = record;
  return PARSER_STATUS_SUCCESS;
}

}  // extern "C"

static_assert(sizeof(platform_cfg_table) / sizeof(platform_cfg_table[0]) == PLATFORM_CFG_TABLE_ROWS,
              "platform table: 96 rows");
static_assert(PLATFORM_CFG_LOAD_BOUNDS == 546, "the named entries end the load's bounds");
// Moving one of these members in only one record stops the build. The named entries and
// platformWord16 are not compared, since their places may differ.
static_assert(offsetof(touch_platform_load, pins) == offsetof(touch_platform, pins) &&
                  offsetof(touch_platform_load, irqTrigger) == offsetof(touch_platform, irqTrigger) &&
                  offsetof(touch_platform_load, spiConfig) == offsetof(touch_platform, spiConfig) &&
                  offsetof(touch_platform_load, pinsHigh) == offsetof(touch_platform, pinsHigh) &&
                  offsetof(touch_platform_load, platformWords) == offsetof(touch_platform, platformWords),
              "the load record keeps the driver record's layout up to the platform words");
