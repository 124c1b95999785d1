/* The engine's parameter sub-packet: its descriptor table and its loading. */
#include "aueCfg.h"

#include <float.h>
#include <stddef.h>
#include <stdint.h>

#include "CoreParser.h"
#include "MMDebug.h"
#include "orva_busywait.h"

namespace {

// Every size in the table starts from this header length, because each entry, and each element
// inside an array entry, carries its own header in front of its value.
constexpr uint32_t kHdr = CFG_ENTRY_HEADER_SIZE;
/* Array elements are entries of one 4-byte value. */
constexpr uint32_t kElem = kHdr + 4u;

// Kinds not named here (U32, I32 and F32 in this table) fall through to 4 bytes, so a new narrow
// kind has to be added to this test or its rows will expect the wrong size.
constexpr uint32_t width_of(uint8_t kind) {
  return (kind == CFG_KIND_U16 || kind == CFG_KIND_I16)                          ? 2u
         : (kind == CFG_KIND_BOOL || kind == CFG_KIND_U8 || kind == CFG_KIND_I8) ? 1u
                                                                                 : 4u;
}

// A scalar has one legal size, so minimum and maximum are the same: a kI16 row takes exactly kHdr
// + 2 bytes and describes a 2-byte field at the offset. The float bounds stay 0 because the range
// of an integer kind is held in lo and hi.
constexpr CfgEntryDesc scalar(uint32_t id, uint8_t kind, size_t offset, int32_t lo, int32_t hi) {
  return CfgEntryDesc{id, 0, kind, 0, kHdr + width_of(kind), kHdr + width_of(kind), 0,
                      static_cast<uint32_t>(offset), width_of(kind), 0, 0, lo, hi, 0.0f, 0.0f};
}

// The counterpart of scalar() for F32: the integer bounds stay 0 and the range goes in the last
// two fields.
constexpr CfgEntryDesc real(uint32_t id, size_t offset, float lo, float hi) {
  return CfgEntryDesc{id, 0, CFG_KIND_F32, 0, kHdr + 4u, kHdr + 4u, 0, static_cast<uint32_t>(offset),
                      4u, 0, 0, 0, 0, lo, hi};
}

/* One to n elements of one 4-byte kind; the range applies to every element. */
constexpr CfgEntryDesc array(uint32_t id, uint8_t elemKind, size_t offset, uint32_t n, int32_t lo, int32_t hi,
                             float flo = 0.0f, float fhi = 0.0f) {
  // The entry may hold fewer elements than the field has room for: the size runs from one element,
  // kHdr + kElem, to n elements, kHdr + n * kElem. With n = 3 that is at most kHdr + 3 * (kHdr +
  // 4) bytes. Integer arrays pass their range in lo and hi; float arrays pass 0, 0 there and use
  // flo and fhi.
  return CfgEntryDesc{id,    0,  CFG_KIND_ARRAY, 0,  kHdr + kElem, kHdr + n * kElem, elemKind,
                      static_cast<uint32_t>(offset), 4u, kElem, kElem, lo, hi, flo, fhi};
}

constexpr uint8_t kU32 = CFG_KIND_U32, kI32 = CFG_KIND_I32, kU16 = CFG_KIND_U16, kI16 = CFG_KIND_I16,
                  kBool = CFG_KIND_BOOL, kU8 = CFG_KIND_U8, kF32 = CFG_KIND_F32;
// These counts set the largest array entry the table accepts, so they must not exceed the length
// of the arrays in the config structures.
constexpr uint32_t kFix = AUE_CFG_FIXED_CLASSES, kCus = AUE_CFG_CUSTOM_SLOTS;
// An int32_t bound cannot hold 4294967295; -1 has the same 32 bits, 0xFFFFFFFF.
constexpr int32_t U32_ALL_ = -1; /* with a minimum of 0: every u32 value */

}  // namespace

// These macros turn a field name into its byte offset from the start of AueConfig, the form the
// descriptor rows need. They are undefined after the table because such short names would clash
// easily.
#define C(f) offsetof(AueConfig, f)
#define SC(f) (offsetof(AueConfig, strokeCollect) + offsetof(AueStrokeCollectConfig, f))
#define SK(f) (offsetof(AueConfig, strokeClassifier) + offsetof(AueStrokeClassifierConfig, f))
// Three levels deep: CU(recogMulti, checkDist) adds the offset of strokeClassifier in AueConfig,
// of recogMulti in that block and of checkDist in AueCustomCriteria. One set of fields thus serves
// the four blocks recogSingle, recogMulti, trngSingle and trngMulti.
#define CU(block, f) (SK(block) + offsetof(AueCustomCriteria, f))
#define PR(block, f) (SK(block) + offsetof(AuePrivateCriteria, f))
#define HB(f) (offsetof(AueConfig, handBio) + offsetof(AueHandBioConfig, f))

// Rows are not sorted by id (0x105 stands before 0x104, 0x10F after 0x111), so a search must not
// assume order. The kind and offset of a row must match the type of its field, since the value is
// stored by offset and no compiler check ties the two together. Equal bounds pin a value: 0x105
// allows 30 only.
extern "C" const CfgEntryDesc aue_cfg_table[AUE_CFG_TABLE_ROWS] = {
    scalar(0x0, kU32, C(versionMajor), 0, 512),
    scalar(0x1, kU32, C(versionMinor), 0, 512),
    /* stroke collection */
    scalar(0x100, kBool, SC(upsample), 0, 1),
    scalar(0x101, kI32, SC(maxStrokes), 1, 30),
    scalar(0x102, kI32, SC(gestureTimeMs), 1000, 5000),
    scalar(0x103, kI32, SC(minStrokeTimeMs), 0, 1000),
    scalar(0x105, kI32, SC(frameRate), 30, 30),
    scalar(0x104, kI32, SC(endGapTimeMs), 100, 500),
    scalar(0x106, kI32, SC(filterOrder), 1, 10),
    real(0x107, SC(param107), 0.0f, 0.3f),
    real(0x109, SC(maxMissingRatio), 0.0f, 0.3f),
    real(0x108, SC(maxFreqShiftRatio), 0.0f, 0.3f),
    scalar(0x10A, kI32, SC(tapTimeMs), 100, 500),
    real(0x10B, SC(tapDistanceNumerator), 1000.0f, 3000.0f),
    real(0x10C, SC(tapDistanceDivisor), 0.0f, 100.0f),
    real(0x10D, SC(param10D), 0.0f, 100.0f),
    /* stroke classification */
    scalar(0x10E, kI32, SK(classifierGate), 1, 10),
    array(0x110, kI32, SK(fixedCheckMiss), kFix, 1, 12),
    array(0x111, kI32, SK(fixedStateMiss), kFix, 0, 4),
    array(0x10F, kF32, SK(fixedCheckDist), kFix, 0, 0, 0.01f, 0.1f),
    array(0x113, kI32, CU(recogSingle, checkMiss), kCus, 0, 12),
    array(0x114, kI32, CU(recogSingle, stateMiss), kCus, 0, 4),
    array(0x112, kF32, CU(recogSingle, checkDist), kCus, 0, 0, 0.0f, 1.0f),
    array(0x116, kI32, CU(recogMulti, checkMiss), kCus, 0, 12),
    array(0x117, kI32, CU(recogMulti, stateMiss), kCus, 0, 4),
    array(0x115, kF32, CU(recogMulti, checkDist), kCus, 0, 0, 0.0f, 1.0f),
    scalar(0x118, kI32, PR(recogPrivate, angleTol), 0, 180),
    scalar(0x119, kI32, PR(recogPrivate, lengthTolFixed), 0, 100),
    scalar(0x11A, kI32, PR(recogPrivate, angleMissPct), 0, 100),
    scalar(0x11B, kI32, PR(recogPrivate, directionMissPct), 0, 100),
    scalar(0x11C, kI32, PR(recogPrivate, lengthTolCustom), 0, 100),
    scalar(0x11D, kI32, PR(recogPrivate, privateWord1), 0, 100),
    array(0x11F, kI32, CU(trngSingle, checkMiss), kCus, 0, 12),
    array(0x120, kI32, CU(trngSingle, stateMiss), kCus, 0, 4),
    array(0x11E, kF32, CU(trngSingle, checkDist), kCus, 0, 0, 0.0f, 1.0f),
    array(0x122, kI32, CU(trngMulti, checkMiss), kCus, 0, 12),
    array(0x123, kI32, CU(trngMulti, stateMiss), kCus, 0, 4),
    array(0x121, kF32, CU(trngMulti, checkDist), kCus, 0, 0, 0.0f, 1.0f),
    scalar(0x124, kI32, PR(trngPrivate, angleTol), 0, 180),
    scalar(0x125, kI32, PR(trngPrivate, lengthTolFixed), 0, 100),
    scalar(0x126, kI32, PR(trngPrivate, angleMissPct), 0, 100),
    scalar(0x127, kI32, PR(trngPrivate, directionMissPct), 0, 100),
    scalar(0x128, kI32, PR(trngPrivate, lengthTolCustom), 0, 100),
    scalar(0x129, kI32, PR(trngPrivate, privateWord1), 0, 100),
    /* hand biometrics */
    scalar(0x200, kU8, HB(frameRate), 0, 255),
    scalar(0x201, kU16, HB(rows), 0, 65535),
    scalar(0x202, kU16, HB(cols), 0, 65535),
    scalar(0x203, kU16, HB(stillTimeMs), 0, 65535),
    scalar(0x204, kU16, HB(accumTimeMs), 0, 65535),
    scalar(0x205, kI16, HB(nodeThreshold), -32768, 32767),
    scalar(0x206, kU32, HB(param206), 0, U32_ALL_),
    scalar(0x207, kU32, HB(nodePitch), 0, U32_ALL_),
    scalar(0x208, kI32, HB(minEnergy), 0, INT32_MAX),
    scalar(0x209, kI32, HB(maxMotion), 0, INT32_MAX),
    real(0x20A, HB(matchThreshold), 0.0f, 1.0f),
    scalar(0x20B, kU16, HB(runTimeoutMs), 2000, 65535),
};

#undef C
#undef SC
#undef SK
#undef CU
#undef PR
#undef HB

extern "C" {

// Returns 0 only when the entries parse and the version matches. The version is checked after
// parsing because it arrives as ordinary entries, 0x0 and 0x1, so on a mismatch pConfig may
// already hold new values and the caller must not use it.
uint32_t AueSetConfig(const uint8_t *pPayload, uint32_t size, AueConfig *pConfig) {
  if (!pConfig) return 1;
  const int8_t status =
      ParserGetConfigEntries(pConfig, sizeof *pConfig, pPayload, size, aue_cfg_table, AUE_CFG_TABLE_ROWS);
  if ((static_cast<uint8_t>(status)) != 0) return 1;
  /* The client's tooling expects this pause after each parameter load. */
  Orva_BusyWait(1000);
  Orva_BusyWait(100);
  // Both numbers must be equal; a differing minor version is refused just like a differing major
  // one.
  if (pConfig->versionMajor == AUE_CFG_VERSION_MAJOR && pConfig->versionMinor == AUE_CFG_VERSION_MINOR) return 0;
  MM_LOG(MM_LOG_ERROR, "AUE Config version mismatch! Expected %d.%d, got %d.%d", AUE_CFG_VERSION_MAJOR,
         AUE_CFG_VERSION_MINOR, pConfig->versionMajor, pConfig->versionMinor);
  return 1;
}

// Wraps the packet in a parser instance, walks its sub-packets and hands those with the engine's
// id to AueSetConfig. Returns 1 on any failure, after which the contents of pConfig are not to be
// relied on.
uint32_t AueParseConfigParams(const AueParamPacket *pPacket, AueConfig *pConfig) {
  static const char kFn[] = "AueParseConfigParams";
  MM_LOG(MM_LOG_INFO, "%s() : E", kFn);
  if (!pPacket || !pConfig) {
    MM_LOG(MM_LOG_ERROR, "%s() : AUE Params pkt is NULL", kFn);
    return 1;
  }
  ParserInstance *parser = nullptr;
  if (ParserCreateInstance(&parser, pPacket->pData, pPacket->length) != PARSER_STATUS_SUCCESS || !parser) {
    MM_LOG(MM_LOG_ERROR, "%s() : cannot create parser instance!\n", kFn);
    return 1;
  }
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  // From here on each exit has to destroy the parser instance first.
  if (ParserGetSubPktTable(parser, &table, &count) != PARSER_STATUS_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "%s() : cannot get sub-packet table!\n", kFn);
    ParserDestroyInstance(parser);
    return 1;
  }
  if (!table || count == 0) {
    MM_LOG(MM_LOG_ERROR, "%s() : invalid sub-packet table!\n", kFn);
    ParserDestroyInstance(parser);
    return 1;
  }
  uint32_t refused = 0;
  for (uint32_t i = 0; i < count && !refused; ++i) {
    // Sub-packets with another id are skipped without error. Several matching ones load into the
    // same pConfig in packet order, and the first refusal ends the loop. A packet with none
    // returns 0 and leaves pConfig as the caller passed it.
    if (table[i].id != AUE_CFG_SUBPKT_ID) continue;
    refused = AueSetConfig(table[i].payload, table[i].size, pConfig);
  }
  // The table was obtained from the parser, so the instance is destroyed only after the last entry
  // has been read.
  ParserDestroyInstance(parser);
  if (refused) {
    MM_LOG(MM_LOG_ERROR, "%s() : loading configuration failed!", kFn);
    return 1;
  }
  MM_LOG(MM_LOG_INFO, "%s(): configuration loaded succesfully.", kFn);
  MM_LOG(MM_LOG_INFO, "%s() : X", kFn);
  return 0;
}

}  // extern "C"
