/* Metadata sub-packet: configuration version and project name, logged at every load. */
#include <cstddef>
#include <cstring>

#include "MMDebug.h"
#include "orva_config.h"

namespace {

// Loads the metadata record through a table-driven parser. Row builds one table entry at compile
// time, zeroing the descriptor members this table doesn't vary; the table ties entry ids to field
// offsets in OrvaMetaConfig. Meta_SetConfig passes that table with a local record to
// ParserGetConfigEntries, then publishes and logs the result.
constexpr CfgEntryDesc Row(uint32_t id, uint8_t group, uint8_t kind, uint32_t sizeMin, uint32_t sizeMax,
                           uint32_t offset, uint32_t fieldSize, uint32_t elemMin, uint32_t elemMax, int32_t intMin,
                           int32_t intMax) {
  return CfgEntryDesc{id, group, kind, 0, sizeMin, sizeMax, 0, offset, fieldSize, elemMin, elemMax, intMin, intMax,
                      0.0f, 0.0f};
}

}  // namespace

extern "C" {

// In the string row, the size bounds exceed the character bounds by 8: 1 to 96 characters give 9
// to 104.
const CfgEntryDesc orva_meta_cfg_table[ORVA_META_CFG_TABLE_ROWS] = {
    Row(0x0, 0, CFG_KIND_U32, 12, 12, offsetof(OrvaMetaConfig, versionMajor), 4, 0, 0, 0, 512),
    Row(0x1, 0, CFG_KIND_U32, 12, 12, offsetof(OrvaMetaConfig, versionMinor), 4, 0, 0, 0, 512),
    Row(0x6, 11, CFG_KIND_U32, 12, 12, offsetof(OrvaMetaConfig, configVersionX), 4, 0, 0, 0, -1),
    Row(0x7, 11, CFG_KIND_U32, 12, 12, offsetof(OrvaMetaConfig, configVersionY), 4, 0, 0, 0, -1),
    Row(0x8, 11, CFG_KIND_U32, 12, 12, offsetof(OrvaMetaConfig, configVersionZ), 4, 0, 0, 0, -1),
    Row(0x9, 11, CFG_KIND_STRING, 9, 104, offsetof(OrvaMetaConfig, projectName), sizeof(OrvaMetaConfig::projectName),
        1, 96, 0, 0),
};

uint8_t Meta_SetConfig(const uint8_t *payload, uint32_t size, OrvaMetaConfig *meta) {
  if (meta == nullptr) return (uint8_t)PARSER_STATUS_NULL_ARGUMENT;
  OrvaMetaConfig scratch;
  // Fields the parser leaves unwritten read as zero, so an absent project name is an empty string
  // and its log line is skipped.
  std::memset(&scratch, 0, sizeof scratch);
  const int8_t status =
      ParserGetConfigEntries(&scratch, sizeof scratch, payload, size, orva_meta_cfg_table, ORVA_META_CFG_TABLE_ROWS);
  if (status != PARSER_STATUS_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "%s: Failed to parse metadata configuration!", "Meta_SetConfig");
    // The cast keeps a negative status non-zero: -1 reaches the caller as 255.
    return (uint8_t)status;
  }
  *meta = scratch;
  MM_LOG(MM_LOG_INFO, "Config Version: %u.%u.%u", meta->configVersionX, meta->configVersionY, meta->configVersionZ);
  if (meta->projectName[0] != '\0') MM_LOG(MM_LOG_INFO, "Project Name: %s", meta->projectName);
  return 0;
}

}  // extern "C"
