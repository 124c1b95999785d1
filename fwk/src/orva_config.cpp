/* Configuration dispatch: each sub-packet of the client's image to its consumer, and the
 * framework settings sub-packet. */
#include <cstddef>

#include "MMDebug.h"
#include "orva_config.h"
#include "orva_internal.h"

namespace {

/* Framework settings rows: every one a 32-bit field of 12-byte entries. */
constexpr CfgEntryDesc Row(uint32_t id, uint8_t group, uint8_t kind, uint32_t field, int32_t intMin, int32_t intMax) {
  // The field argument is a word index that becomes a byte offset: field 19 gives 76. Moving a
  // word in OrvaFrameworkConfig therefore means renumbering its row.
  return CfgEntryDesc{id, group, kind, 0, 12, 12, 0, field * 4u, 4, 0, 0, intMin, intMax, 0.0f, 0.0f};
}

/* Sub-packets other than the metadata, by id: the bit each sets, or 0 for none. */
uint32_t BitOf(uint32_t id) {
  // Zero doubles as the mark of an unknown id. Orva_SetParams skips such a sub-packet, so an id
  // missing here never reaches Dispatch.
  switch (id) {
    case ORVA_SUBPKT_ALGO: return ORVA_SUBPKT_BIT_ALGO;
    case ORVA_SUBPKT_PLATFORM: return ORVA_SUBPKT_BIT_PLATFORM;
    case ORVA_SUBPKT_FRAMEWORK: return ORVA_SUBPKT_BIT_FRAMEWORK;
    case ORVA_SUBPKT_AFE_IGNORED: return ORVA_SUBPKT_BIT_AFE_IGNORED;
    case ORVA_SUBPKT_SENSOR: return ORVA_SUBPKT_BIT_SENSOR;
    case ORVA_SUBPKT_TSC: return ORVA_SUBPKT_BIT_TSC;
    default: return 0;
  }
}

/* 0 when the consumer of the entry's id took it. */
uint8_t Dispatch(OrvaHandle *p, const CfgSubPktEntry &e) {
  // The default branch serves the platform, sensor, TSC and AFE_IGNORED ids, because the caller
  // has already filtered out ids without a bit. A new id added to BitOf alone would also go to the
  // AFE consumer.
  switch (e.id) {
    case ORVA_SUBPKT_ALGO: return OrvaAlgo_SetConfig(p, e.payload, e.size);
    case ORVA_SUBPKT_FRAMEWORK: return Orva_SetConfig(e.payload, e.size, &p->fwkConfig);
    default: return OrvaAfe_SetConfig(e.id, e.payload, e.size);
  }
}

}  // namespace

extern "C" {

// Each row gives id, group, kind, word index and the inclusive limits. Word indices run from 0 to
// 19 without a gap although the ids jump, as from 0x20B at word 15 to 0x210 at word 16. Row 0x100
// is signed because its lower limit is -1.
const CfgEntryDesc orva_framework_cfg_table[ORVA_FWK_CFG_TABLE_ROWS] = {
    Row(0x0, 0, CFG_KIND_U32, 0, 0, 512),        Row(0x1, 0, CFG_KIND_U32, 1, 0, 512),
    Row(0x100, 10, CFG_KIND_I32, 2, -1, 4000),   Row(0x101, 10, CFG_KIND_I32, 3, 0, 1000),
    Row(0x200, 10, CFG_KIND_U32, 4, 0, 40),      Row(0x201, 10, CFG_KIND_U32, 5, 0, 2000000),
    Row(0x202, 10, CFG_KIND_U32, 6, 0, 30000),   Row(0x203, 10, CFG_KIND_U32, 7, 0, 40),
    Row(0x204, 10, CFG_KIND_U32, 8, 0, 4000000), Row(0x205, 10, CFG_KIND_U32, 9, 0, 5000),
    Row(0x206, 10, CFG_KIND_U32, 10, 0, 40),     Row(0x207, 10, CFG_KIND_U32, 11, 0, 2000000),
    Row(0x208, 10, CFG_KIND_U32, 12, 0, 30000),  Row(0x209, 10, CFG_KIND_U32, 13, 0, 40),
    Row(0x20A, 10, CFG_KIND_U32, 14, 0, 2000000), Row(0x20B, 10, CFG_KIND_U32, 15, 0, 30000),
    Row(0x210, 10, CFG_KIND_U32, 16, 0, 1),      Row(0x211, 10, CFG_KIND_U32, 17, 0, 1),
    Row(0x212, 10, CFG_KIND_U32, 18, 0, 1),      Row(0x213, 10, CFG_KIND_U32, 19, 0, 1),
};

uint8_t Orva_SetConfig(const uint8_t *payload, uint32_t size, OrvaFrameworkConfig *cfg) {
  if (cfg == nullptr) return ORVA_FAILURE;
  /* Fields without an entry keep their values; nothing is committed unless all is well. */
  OrvaFrameworkConfig scratch = *cfg;
  const int8_t status = ParserGetConfigEntries(&scratch, sizeof scratch, payload, size, orva_framework_cfg_table,
                                               ORVA_FWK_CFG_TABLE_ROWS);
  // These values are logged before the parse status is tested, so they may belong to a
  // configuration that is then refused.
  MM_LOG(MM_LOG_INFO, "Active Mode  = %d", (int)scratch.uImageActive);
  MM_LOG(MM_LOG_INFO, "Idle Mode    = %d", (int)scratch.uImageIdle);
  MM_LOG(MM_LOG_INFO, "Suspend Mode = %d", (int)scratch.uImageSuspend);
  MM_LOG(MM_LOG_INFO, "TTW Mode     = %d", (int)scratch.uImageTTW);
  // Only a vote of 1 in all four modes is replaced: 1,1,1,1 becomes 2,2,2,2, while 1,1,1,0 stays
  // as it is. The 2s are stored after parsing, and a later packet without these entries starts
  // from them.
  if (scratch.uImageActive == 1 && scratch.uImageIdle == 1 && scratch.uImageSuspend == 1 && scratch.uImageTTW == 1) {
    MM_LOG(MM_LOG_INFO, "Discarding uImage vote");
    scratch.uImageActive = scratch.uImageIdle = scratch.uImageSuspend = scratch.uImageTTW = 2;
  }
  if (status != PARSER_STATUS_SUCCESS) return ORVA_FAILURE;
  // Both numbers must match exactly. The scratch copy starts from the current settings, so a
  // packet without version entries is judged by the version already stored.
  if (scratch.versionMajor != ORVA_FWK_CFG_VERSION_MAJOR || scratch.versionMinor != ORVA_FWK_CFG_VERSION_MINOR) {
    MM_LOG(MM_LOG_ERROR, "Config version mismatch! Expected %d.%d, got %d.%d", (int)ORVA_FWK_CFG_VERSION_MAJOR,
           (int)ORVA_FWK_CFG_VERSION_MINOR, (int)scratch.versionMajor, (int)scratch.versionMinor);
    return ORVA_FAILURE;
  }
  *cfg = scratch;
  return ORVA_SUCCESS;
}

// Applies the metadata first, then the other sub-packets in table order, all under the state lock.
// A consumer's refusal is reported through the bitmap while the return value stays ORVA_SUCCESS,
// so a caller has to look at both.
uint8_t Orva_SetParams(OrvaHandle *pOrva, const OrvaConfigProp *pConfig, uint32_t *pSubPktErrorBitmap) {
  MM_LOG(MM_LOG_INFO, "Orva_SetParams() : E");
  // Cleared ahead of every check, so an early return leaves no stale bits behind.
  if (pSubPktErrorBitmap != nullptr) *pSubPktErrorBitmap = 0;
  if (pOrva == nullptr) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  // The lock lives in the handle, hence the null test before it. Every return below has to leave
  // it.
  MM_CriticalSection_Enter(pOrva->stateLock);
  /* While Init or DeInit runs outside the state lock, the records are theirs. */
  if (pOrva->mState == 0 || pOrva->lifecycleBusy) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : ORVA in %d state", (int)pOrva->mState);
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_WRONG_STATE;
  }
  if (pConfig == nullptr || pSubPktErrorBitmap == nullptr) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : ORVA Set Params is NULL");
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_FAILURE;
  }
  ParserInstance *parser = nullptr;
  // Once this succeeds, each way out must destroy the parser as well as leave the lock.
  if (ParserCreateInstance(&parser, pConfig->image, pConfig->size) != PARSER_STATUS_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : cannot create parser instance!\n");
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_FAILURE;
  }
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  if (ParserGetSubPktTable(parser, &table, &count) != PARSER_STATUS_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : cannot get sub-packet table!\n");
    ParserDestroyInstance(parser);
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_FAILURE;
  }
  if (table == nullptr || count == 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : invalid sub-packet table!\n");
    ParserDestroyInstance(parser);
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_FAILURE;
  }

  uint32_t present = 0;
  uint32_t failed = 0;
  // The metadata is stored before any other consumer runs, wherever it sits in the image. Only the
  // first such sub-packet is used, and its failure keeps the next loop from starting.
  for (uint32_t i = 0; i < count; ++i) {
    if (table[i].id != ORVA_SUBPKT_META) continue;
    if (Meta_SetConfig(table[i].payload, table[i].size, &pOrva->metaConfig) == 0)
      present |= ORVA_SUBPKT_BIT_META;
    else
      failed = ORVA_SUBPKT_BIT_META;
    break;
  }
  // The loop ends at the first refusal, so the bitmap names a single sub-packet. What earlier
  // consumers took is not rolled back here.
  for (uint32_t i = 0; i < count && failed == 0; ++i) {
    const CfgSubPktEntry &e = table[i];
    if (e.id == ORVA_SUBPKT_META || e.id == ORVA_SUBPKT_AUE) continue;
    if (e.id == ORVA_SUBPKT_DEPRECATED) {
      MM_LOG(MM_LOG_ERROR, "deprecated configuration data!");
      continue;
    }
    const uint32_t bit = BitOf(e.id);
    // An unknown id is logged and passed over without failing the image.
    if (bit == 0) {
      MM_LOG(MM_LOG_ERROR, "Unrecognized configuration data!");
      continue;
    }
    if (Dispatch(pOrva, e) == 0)
      present |= bit;
    else
      failed = bit;
  }
  // The table was obtained from the parser, so the parser goes only after the last entry has been
  // read.
  ParserDestroyInstance(parser);

  if (failed != 0) {
    *pSubPktErrorBitmap = failed;
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : loading configuration failed! Failure bitmap 0x%x", failed);
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_SUCCESS;
  }
  if ((present & ORVA_SUBPKT_REQUIRED_MASK) != ORVA_SUBPKT_REQUIRED_MASK) {
    MM_LOG(MM_LOG_ERROR, "Orva_SetParams() : Not all required sub-packets present. Expect mask 0x%x, got 0x%x!",
           ORVA_SUBPKT_REQUIRED_MASK, present);
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_SUCCESS;
  }
  MM_LOG(MM_LOG_INFO, "Orva_SetParams(): configuration loaded succesfully.");
  // In any other state the algorithm call is skipped and the function still succeeds, with the
  // consumers holding the new settings.
  if ((pOrva->mState == STATE_INITIALIZED || pOrva->mState == STOPPED) && OrvaAlgo_SetParams(pOrva) != 0) {
    MM_CriticalSection_Leave(pOrva->stateLock);
    return ORVA_FAILURE;
  }
  MM_LOG(MM_LOG_INFO, "Orva_SetParams() : X");
  MM_CriticalSection_Leave(pOrva->stateLock);
  return ORVA_SUCCESS;
}

}  // extern "C"
