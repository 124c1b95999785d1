/* Configuration dispatch and the framework's own sub-packets: framework settings and
 * metadata. The records live in OrvaHandle (fwkConfig, metaConfig). */
#ifndef ORVA_CONFIG_H
#define ORVA_CONFIG_H

#include <stdint.h>

#include "CfgParser.h"
#include "orva_handle.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Sub-packet ids. */
#define ORVA_SUBPKT_META 0x6174656Du      /* "meta" */
#define ORVA_SUBPKT_ALGO 0xC100u
#define ORVA_SUBPKT_PLATFORM 0x44313C20u
#define ORVA_SUBPKT_FRAMEWORK 0x3D314216u
#define ORVA_SUBPKT_AFE_IGNORED 0xD100u
#define ORVA_SUBPKT_SENSOR 0xF100u
#define ORVA_SUBPKT_TSC 0xE100u
#define ORVA_SUBPKT_AUE 0x43152511u
#define ORVA_SUBPKT_DEPRECATED 0x73455253u /* "SREs" */

/* Bits of the failure bitmap and of the present mask. */
#define ORVA_SUBPKT_BIT_ALGO 0x02u
#define ORVA_SUBPKT_BIT_PLATFORM 0x04u
#define ORVA_SUBPKT_BIT_FRAMEWORK 0x08u
#define ORVA_SUBPKT_BIT_AFE_IGNORED 0x10u
#define ORVA_SUBPKT_BIT_SENSOR 0x20u
#define ORVA_SUBPKT_BIT_TSC 0x40u
#define ORVA_SUBPKT_BIT_META 0x80u
#define ORVA_SUBPKT_REQUIRED_MASK 0x8Eu

#define ORVA_FWK_CFG_VERSION_MAJOR 1u
#define ORVA_FWK_CFG_VERSION_MINOR 1u
#define ORVA_FWK_CFG_TABLE_ROWS 20u
#define ORVA_META_CFG_TABLE_ROWS 6u

extern const CfgEntryDesc orva_framework_cfg_table[ORVA_FWK_CFG_TABLE_ROWS];
extern const CfgEntryDesc orva_meta_cfg_table[ORVA_META_CFG_TABLE_ROWS];

/* Loads the framework settings; cfg is replaced only when the load succeeds with version
 * 1.1 (fields without an entry keep their values). 0 / 1. */
uint8_t Orva_SetConfig(const uint8_t *payload, uint32_t size, OrvaFrameworkConfig *cfg);
/* Loads the metadata into a cleared record and logs it; meta is replaced only when the load
 * succeeds. 0, or the load's non-zero status. */
uint8_t Meta_SetConfig(const uint8_t *payload, uint32_t size, OrvaMetaConfig *meta);

#ifdef __cplusplus
}
static_assert(sizeof(OrvaFrameworkConfig) == 80, "OrvaFrameworkConfig: 20 words");
static_assert(sizeof(OrvaMetaConfig) == 116, "OrvaMetaConfig: five words and 96 characters");
#endif

#endif /* ORVA_CONFIG_H */
