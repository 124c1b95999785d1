/* Schema of the touch-processing configuration and its walker.
 *
 * config_entry_table maps every configuration id to its field. The row's group byte selects
 * the target record: 0 the load's status record, 1 the record itself, 2 the environment
 * governor's sub-record, 3 the governor sub-record of a scratch copy (first refreshed from the
 * primary record). Map 0x10 nests entries into the record, map 0x11 into the scratch copy,
 * which is discarded. Values outside a row's range are logged and stored: every module checks
 * what it uses. */
#ifndef VEXA_CONFIG_SCHEMA_H
#define VEXA_CONFIG_SCHEMA_H

#include <stdint.h>

#include "CfgParser.h"
#include "vexa_config.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_CFG_TARGET_STATUS 0u
#define VEXA_CFG_TARGET_RECORD 1u
#define VEXA_CFG_TARGET_ENVGOV 2u
#define VEXA_CFG_TARGET_SCRATCH_ENVGOV 3u

#define VEXA_CFG_MODE_PRIMARY 1u
#define VEXA_CFG_MODE_SCRATCH 3u

#define VEXA_CFG_SUBPKT_ID 0xC100u

/* Private to one load; nothing reads it afterwards. */
typedef struct vexa_cfg_load_status {
  uint8_t valid;          /* 1 */
  uint8_t recordWritten;  /* a target-1 field was written */
  uint8_t scratchUsed;    /* a target-3 row was met */
  uint8_t reserved0;
  uint8_t result;         /* the walker's result */
  uint8_t reserved1[3];
  uint32_t version0;      /* id 0x0 */
  uint32_t version1;      /* id 0x1 */
} vexa_cfg_load_status;

typedef struct vexa_cfg_targets {
  vexa_config *primary;
  vexa_config *scratch;
} vexa_cfg_targets;

extern const CfgEntryDesc config_entry_table[];
uint32_t vexa_get_config_entry_table_size(void);

/* Walks `length` bytes of entries through the table in mode 1 (into the primary record) or
 * 3 (into the scratch record). 0 success, 2 success at the stream's end, 1 failure. */
uint32_t ToolProcessCfgAlgoSubpkt(ToolStream *stream, uint32_t mode, const CfgEntryDesc *table,
                                  uint32_t rows, vexa_cfg_load_status *status,
                                  vexa_cfg_targets *targets, uint32_t length);

/* Print hooks of the schema; they print nothing. */
void ToolPrintCfg(const vexa_config *config);
void ToolPrintEnvCfg(const vexa_envgov_config *config);

#ifdef __cplusplus
}
static_assert(sizeof(vexa_cfg_load_status) == 16, "status record: 16 bytes");
#endif

#endif /* VEXA_CONFIG_SCHEMA_H */
