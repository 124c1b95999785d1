/* Loader of the touch-processing configuration: the schema walker and vexa_init_config. */
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa.h"
#include "vexa_config_schema.h"

namespace {

// Turns a serialized touch configuration in memory into a filled vexa_config. vexa_init_config
// wraps the bytes in a ToolStream, zeroes a primary and a scratch record and starts a recursive
// walk; for each entry the walk takes the first schema row with a matching id and hands the
// payload to a scalar, array or nested-map load. Unknown or badly sized entries are skipped, while
// a payload overrun ends the load. After a successful walk some zero fields get fallbacks, and
// only then is the primary record copied to the caller.
const CfgEntryDesc *find_row(const CfgEntryDesc *table, uint32_t rows, uint32_t id) {
  for (uint32_t i = 0; i < rows; ++i) {
    if (table[i].id == id) return &table[i];
  }
  return nullptr;
}

// Reads entries until their sizes add up to length. A map entry calls it again with its own
// payload as length, which keeps the inner entries within the map. mode picks the record that
// record and envGov rows fill; only status may be null.
uint32_t walk(ToolStream *stream, uint32_t mode, const CfgEntryDesc *table, uint32_t rows,
              vexa_cfg_load_status *status, vexa_cfg_targets *targets, uint32_t length,
              uint32_t depth) {
  if (stream == nullptr || table == nullptr || targets == nullptr || rows == 0 ||
      (mode != VEXA_CFG_MODE_PRIMARY && mode != VEXA_CFG_MODE_SCRATCH) ||
      targets->primary == nullptr || targets->scratch == nullptr) {
    return TOOL_WALK_FAIL;
  }
  if (length == 0) return ToolCfgSkipBytes(stream, 0, 0);

  vexa_config *current = (mode == VEXA_CFG_MODE_PRIMARY) ? targets->primary : targets->scratch;
  uint64_t consumed = 0;
  for (;;) {
    uint32_t id = 0;
    uint8_t kind = 0;
    uint32_t size = 0;
    uint32_t result = ToolGetEntry(stream, &id, &kind, &size);
    if (result != TOOL_STREAM_OK) return result;
    if (size < CFG_ENTRY_HEADER_SIZE) {
      MM_LOG(MM_LOG_ERROR, "Unexpected size: %d\n", (int)size);
      return TOOL_WALK_FAIL;
    }
    // The 64-bit sum cannot wrap: with length 100 and 90 bytes consumed, a claimed size of
    // 4294967280 gives 4294967370 and fails the check below, where 32 bits would wrap to 74 and
    // pass.
    consumed += size;
    /* Checked before the entry is read, so that an entry claiming more than the payload
     * holds neither writes a field nor ends the walk as a success at the stream's end. */
    if (consumed > length) {
      MM_LOG(MM_LOG_ERROR, "Overrun payload: %d, %d", (int)length, (int)consumed);
      return TOOL_WALK_FAIL;
    }
    const uint32_t payload = size - CFG_ENTRY_HEADER_SIZE;

    const CfgEntryDesc *row = find_row(table, rows, id);
    if (row == nullptr) {
      MM_LOG(MM_LOG_ERROR,
             "\t\tUnrecognized entry -- Value in config file, not found in code.\n");
      result = ToolCfgSkipBytes(stream, payload, 0);
    } else if (row->kind != kind || size < row->sizeMin || size > row->sizeMax) {
      MM_LOG(MM_LOG_ERROR, "\t\tValue in config file rejected -- incorrect size.\n");
      result = ToolCfgSkipBytes(stream, payload, 0);
    } else {
      uint8_t *dest = nullptr;
      uint32_t destSize = 0;
      switch (row->group) {
        case VEXA_CFG_TARGET_STATUS:
          dest = reinterpret_cast<uint8_t *>(status);
          destSize = (uint32_t)sizeof(vexa_cfg_load_status);
          break;
        case VEXA_CFG_TARGET_RECORD:
          if (mode == VEXA_CFG_MODE_PRIMARY && status != nullptr) status->recordWritten = 1;
          dest = reinterpret_cast<uint8_t *>(current);
          destSize = (uint32_t)sizeof(vexa_config);
          break;
        case VEXA_CFG_TARGET_ENVGOV:
          dest = reinterpret_cast<uint8_t *>(&current->envGov);
          destSize = (uint32_t)sizeof(vexa_envgov_config);
          break;
        case VEXA_CFG_TARGET_SCRATCH_ENVGOV:
          // The scratch record starts as a copy of what primary holds at this moment, and the
          // nested entries then overwrite parts of it. A repeated map starts again from a fresh
          // copy. memcpy must not get overlapping buffers, hence the pointer test.
          if (targets->scratch != targets->primary) {
            memcpy(targets->scratch, targets->primary, sizeof(vexa_config));
          }
          if (status != nullptr) status->scratchUsed = 1;
          dest = reinterpret_cast<uint8_t *>(&targets->scratch->envGov);
          destSize = (uint32_t)sizeof(vexa_envgov_config);
          break;
        default:
          return TOOL_WALK_FAIL;
      }
      ToolCfgBounds bounds;
      ToolCfgInitBounds(&bounds, dest, destSize);

      if (dest == nullptr) {
        /* No status record to keep the version words in. */
        result = ToolCfgSkipBytes(stream, payload, 0);
      } else if (row->kind == CFG_KIND_ARRAY) {
        result = ToolProcessEntryArray(stream, table, rows, row, payload, dest + row->offset,
                                       &bounds, 0);
      } else if (row->kind == CFG_KIND_MAP) {
        // Nesting comes from the data, and a map may contain its own id, so this limit bounds the
        // recursion. The top call has depth 0, which leaves CFG_MAP_DEPTH_MAX levels below it.
        if (depth + 1 > CFG_MAP_DEPTH_MAX) {
          MM_LOG(MM_LOG_ERROR, "\t\tMaps nested too deep\n");
          return TOOL_WALK_FAIL;
        }
        // row->group becomes the mode of the inner walk, so a map row must carry a target equal to
        // one of the two mode values, or the argument check at the top fails.
        result = walk(stream, row->group, table, rows, status, targets, payload, depth + 1);
      } else {
        /* The scalar load reads the size limits as payload limits. */
        CfgEntryDesc scalar = *row;
        // The table row is const and its limits count the entry header, hence the adjusted copy:
        // limits of header + 2 for a 16-bit field become 2.
        scalar.sizeMin = row->sizeMin - CFG_ENTRY_HEADER_SIZE;
        scalar.sizeMax = row->sizeMax - CFG_ENTRY_HEADER_SIZE;
        result = ToolProcessEntryPayload(stream, &scalar, payload, dest + row->offset, &bounds, 0);
      }
    }
    if (result != TOOL_WALK_OK) return result;
    if (consumed == length) return ToolCfgSkipBytes(stream, 0, 0);
  }
}

}  // namespace

extern "C" uint32_t ToolProcessCfgAlgoSubpkt(ToolStream *stream, uint32_t mode,
                                             const CfgEntryDesc *table, uint32_t rows,
                                             vexa_cfg_load_status *status,
                                             vexa_cfg_targets *targets, uint32_t length) {
  return walk(stream, mode, table, rows, status, targets, length, 0);
}

// Zero counts as not set, so a value loaded as 0 is replaced too. With touchThresholdNormal 0 and
// touchThresholdSensitive 25, both end at 25; if the source is 0 as well, the field stays 0.
extern "C" void vexa_config_apply_fallbacks(vexa_config *config) {
  if (config == nullptr) return;
  vexa_cfg_detection *det = &config->detection;
  vexa_cfg_baseline *base = &config->baseline;
  if (det->touchThresholdNormal == 0) det->touchThresholdNormal = det->touchThresholdSensitive;
  if (det->signalThresholdAlt == 0) det->signalThresholdAlt = det->signalThreshold;
  if (base->touchThresholdNormal == 0) base->touchThresholdNormal = base->blockHighSensitive;
  if (base->blockHighNormal == 0) base->blockHighNormal = base->blockLowSensitive;
  if (config->shape.unusedF03 == 0) config->shape.unusedF03 = 40;
}

// Returns 0 on success and -1 on bad arguments, failed allocation or a failed walk. config is
// written by the final copy alone, so after -1 it keeps its former contents.
extern "C" int32_t vexa_init_config(vexa_config *config, const uint8_t *payload,
                                    uint32_t length) {
  if (config == nullptr || payload == nullptr || length == 0) return -1;

  ToolMemStream memory = {length, payload, 0};
  ToolStream stream = {ToolDataReadMem, nullptr, ToolDataSeekMem, &memory};

  vexa_config *primary = static_cast<vexa_config *>(MM_MALLOC(sizeof(vexa_config)));
  vexa_config *scratch = static_cast<vexa_config *>(MM_MALLOC(sizeof(vexa_config)));
  if (primary == nullptr || scratch == nullptr) {
    MM_LOG(MM_LOG_ERROR, "insufficient memory!");
    if (primary != nullptr) MM_FREE(primary);
    if (scratch != nullptr) MM_FREE(scratch);
    return -1;
  }
  // Fields without an entry in the payload are not written by the walk; zeroing gives them a
  // defined value that the fallbacks can recognise.
  memset(primary, 0, sizeof(vexa_config));
  memset(scratch, 0, sizeof(vexa_config));

  vexa_cfg_load_status status;
  memset(&status, 0, sizeof(status));
  status.valid = 1;
  status.result = 1;
  vexa_cfg_targets targets = {primary, scratch};

  const uint32_t result =
      ToolProcessCfgAlgoSubpkt(&stream, VEXA_CFG_MODE_PRIMARY, config_entry_table,
                               vexa_get_config_entry_table_size(), &status, &targets, length);
  status.result = (uint8_t)result;
  if (result != TOOL_WALK_OK && result != TOOL_WALK_END) {
    MM_FREE(primary);
    MM_FREE(scratch);
    return -1;
  }
  vexa_config_apply_fallbacks(primary);
  memcpy(config, primary, sizeof(vexa_config));
  MM_FREE(primary);
  MM_FREE(scratch);
  return 0;
}
