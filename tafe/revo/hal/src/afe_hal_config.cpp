/* AFE sub-packets: the touch-controller and sensor records and the dispatch by sub-packet id. */
#include "afe_hal_config.h"

#include <cstring>

#include "MMDebug.h"
#include "afe_hal_cfg_row.h"
#include "platform_config.h"

namespace {

using afe_hal_cfg::kGroupVersion;
constexpr uint8_t kGroupTsc = 7;
constexpr uint8_t kGroupSensor = 8;

using afe_hal_cfg::Row;

// lo and hi are the limits the row carries for its 16-bit value. Callers pass either a full-width
// range or a tighter one, such as 0 to 4095 for sensStartWaitDelay.
constexpr CfgEntryDesc TscU16(uint32_t id, uint32_t offset, int32_t lo, int32_t hi) {
  return Row(id, kGroupTsc, CFG_KIND_U16, 10, 10, offset, 2, lo, hi);
}
// The limits span every int16_t value, so a signed row excludes nothing by range.
constexpr CfgEntryDesc TscI16(uint32_t id, uint32_t offset) {
  return Row(id, kGroupTsc, CFG_KIND_I16, 10, 10, offset, 2, -32768, 32767);
}
constexpr CfgEntryDesc SensorU16(uint32_t id, uint32_t offset, int32_t hi) {
  return Row(id, kGroupSensor, CFG_KIND_U16, 10, 10, offset, 2, 0, hi);
}

// Steps four bytes per k and two per half, so TSC_WORD(3, 1) is the start of words plus 14. Ids
// 0x10000 to 0x10003 take the first halves at 0, 4, 8 and 12; ids 0x10004 to 0x10007 take the
// second halves at 2, 6, 10 and 14.
#define TSC_WORD(k, half) (uint32_t)(offsetof(tsc_config, words) + 4u * (k) + 2u * (half))
// Counts from the start of one tsc_config_entry, unlike TSC_WORD, which counts from the start of
// tsc_config.
#define TSC_EL(field) (uint32_t) offsetof(tsc_config_entry, field)

}  // namespace

extern "C" {

tsc_config g_tsc_config;
sensor_config g_sensor_config;

// Two offset bases share this table. Rows up to and including 0x100 are placed within tsc_config,
// and the TSC_EL rows after it within a single element of tscEntries. Row 0x100 gives
// sizeof(tsc_config_entry) as its element size, so a change to that struct moves both the stride
// and the field offsets.
const CfgEntryDesc tsc_cfg_table[TSC_CFG_TABLE_ROWS] = {
    Row(0x0, kGroupVersion, CFG_KIND_U32, 12, 12, offsetof(tsc_config, versionMajor), 4, 0, 512),
    Row(0x1, kGroupVersion, CFG_KIND_U32, 12, 12, offsetof(tsc_config, versionMinor), 4, 0, 512),
    TscU16(0x10000, TSC_WORD(0, 0), 0, 65535),
    TscU16(0x10001, TSC_WORD(1, 0), 0, 65535),
    TscU16(0x10002, TSC_WORD(2, 0), 0, 65535),
    TscU16(0x10003, TSC_WORD(3, 0), 0, 65535),
    TscU16(0x10004, TSC_WORD(0, 1), 0, 65535),
    TscU16(0x10005, TSC_WORD(1, 1), 0, 65535),
    TscU16(0x10006, TSC_WORD(2, 1), 0, 65535),
    TscU16(0x10007, TSC_WORD(3, 1), 0, 65535),
    TscU16(0x30102, offsetof(tsc_config, sensStartWaitDelay), 0, 4095),
    Row(0x100, kGroupTsc, CFG_KIND_ARRAY, 17, 69144, offsetof(tsc_config, tscEntries), sizeof(tsc_config_entry), 0,
        0, CFG_KIND_MAP, 17, 8634),
    TscU16(0x30108, TSC_EL(word30108), 250, 4000),
    TscU16(0x30109, TSC_EL(word30109), 8, 64),
    TscU16(0x30300, TSC_EL(word30300), 0, 7),
    TscI16(0x30701, TSC_EL(values30701) + 0),
    TscI16(0x30702, TSC_EL(values30701) + 2),
    TscI16(0x30703, TSC_EL(values30701) + 4),
    TscI16(0x30704, TSC_EL(values30701) + 6),
    TscI16(0x30705, TSC_EL(values30701) + 8),
    TscI16(0x30706, TSC_EL(values30701) + 10),
    TscU16(0x40106, TSC_EL(word40106), 250, 4000),
    TscU16(0x40107, TSC_EL(word40107), 8, 64),
    TscU16(0x40300, TSC_EL(word40300), 0, 7),
    TscI16(0x40700, TSC_EL(fingerThreshold)),
    TscI16(0x40701, TSC_EL(values40701) + 0),
    TscI16(0x40702, TSC_EL(values40701) + 2),
    TscI16(0x40703, TSC_EL(values40701) + 4),
};

// All offsets here are relative to sensor_config. The two array rows use one-byte elements limited
// to 0 to 255, while the line counts are held to 21 and 40.
const CfgEntryDesc sensor_cfg_table[SENSOR_CFG_TABLE_ROWS] = {
    Row(0x0, kGroupVersion, CFG_KIND_U32, 12, 12, offsetof(sensor_config, versionMajor), 4, 0, 512),
    Row(0x1, kGroupVersion, CFG_KIND_U32, 12, 12, offsetof(sensor_config, versionMinor), 4, 0, 512),
    SensorU16(0x10000, offsetof(sensor_config, words) + 0, 65535),
    SensorU16(0x10001, offsetof(sensor_config, words) + 2, 65535),
    SensorU16(0x10002, offsetof(sensor_config, words) + 4, 65535),
    SensorU16(0x10003, offsetof(sensor_config, words) + 6, 65535),
    SensorU16(0x10004, offsetof(sensor_config, txLines), 21),
    SensorU16(0x10005, offsetof(sensor_config, rxLines), 40),
    SensorU16(0x10006, offsetof(sensor_config, word10006), 65535),
    Row(0x10007, kGroupSensor, CFG_KIND_ARRAY, 17, 197, offsetof(sensor_config, txValues), 1, 0, 255, CFG_KIND_U8, 9,
        9),
    Row(0x10008, kGroupSensor, CFG_KIND_ARRAY, 17, 368, offsetof(sensor_config, rxValues), 1, 0, 255, CFG_KIND_U8, 9,
        9),
};

// Parses into a zeroed scratch record, so a payload that fails halfway leaves g_tsc_config as it
// was. On success the whole record is replaced: a field the parser did not write becomes zero and
// does not keep its earlier value.
uint8_t tsc_set_config(const uint8_t *payload, uint32_t size) {
  tsc_config scratch;
  std::memset(&scratch, 0, sizeof scratch);
  // The bound passed is TSC_CFG_LOAD_BOUNDS, not the size of scratch as in the sensor loader; the
  // assertion at the end of the file pins its value.
  const uint8_t status = (uint8_t)ParserGetConfigEntries(&scratch, TSC_CFG_LOAD_BOUNDS, payload, size,
                                                         tsc_cfg_table, TSC_CFG_TABLE_ROWS);
  if (status == 0) g_tsc_config = scratch;
  return status;
}

// Same scratch-then-commit order as the touch-controller loader, with the full record size as the
// bound.
uint8_t sensor_set_config(const uint8_t *payload, uint32_t size) {
  sensor_config scratch;
  std::memset(&scratch, 0, sizeof scratch);
  const uint8_t status = (uint8_t)ParserGetConfigEntries(&scratch, sizeof scratch, payload, size, sensor_cfg_table,
                                                         SENSOR_CFG_TABLE_ROWS);
  if (status == 0) g_sensor_config = scratch;
  return status;
}

// Callers see only 0 or 1: any nonzero status from a loader is logged and folded into 1.
uint8_t afe_hal_set_config(uint32_t id, const uint8_t *payload, uint32_t size) {
  uint8_t status;
  switch (id) {
    // Returns success without reading the payload or changing a record.
    case AFE_CFG_SUBPKT_IGNORED: return 0;
    case AFE_CFG_SUBPKT_TSC: status = tsc_set_config(payload, size); break;
    case AFE_CFG_SUBPKT_SENSOR: status = sensor_set_config(payload, size); break;
    case PLATFORM_CFG_SUBPKT_ID: status = (uint8_t)platform_set_config(payload, size); break;
    default:
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_set_config() un-recognized type");
      // Joins the shared failure path, so an unknown id logs two messages: this one and the
      // general one.
      status = 1;
      break;
  }
  if (status == 0) return 0;
  MM_LOG(MM_LOG_ERROR, "afe_hal_set_config() failed!");
  return 1;
}

}  // extern "C"

static_assert(TSC_CFG_LOAD_BOUNDS == 282, "the entry array ends the load's bounds");
