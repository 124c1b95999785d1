/* The touch-processing schema: one row per configuration id. */
#include <float.h>
#include <stddef.h>
#include <stdint.h>

#include "vexa_config_schema.h"

namespace {

// Builds the constant table that ties each configuration id to a place in memory, with its kind,
// accepted entry sizes and value range. Small constexpr builders expand a short row into a full
// CfgEntryDesc whose entry sizes include the header, and the offset macros give the position
// inside the record that the row's target selects. vexa_init_config hands the table and its row
// count to the schema walker, which takes the first row with a matching id. Members of map
// elements are rows of the same table, with offsets counted from the start of one element.
constexpr uint32_t kHdr = CFG_ENTRY_HEADER_SIZE;

/* Byte width of a scalar kind. */
constexpr uint32_t width_of(uint8_t kind) {
  // Kinds not named here fall through to 4 bytes, which fits the 32-bit integers and the float but
  // means nothing for arrays or maps, so pass scalar kinds only. The width serves twice: added to
  // the header it gives the size an entry must have in the data, and in array rows it is also the
  // distance between elements in memory. A CFG_KIND_I16 value thus needs an entry of kHdr + 2
  // bytes.
  return (kind == CFG_KIND_U16 || kind == CFG_KIND_I16)                          ? 2u
         : (kind == CFG_KIND_BOOL || kind == CFG_KIND_U8 || kind == CFG_KIND_I8) ? 1u
                                                                                 : 4u;
}

// Describes one integer or boolean field with the range lo to hi. kind must have the width of the
// member at offset, because the walker passes that address on with the row's kind and size. For
// example, geometry.rows uses kI32 with 1 to 64, which gives an exact entry size of kHdr + 4.
constexpr CfgEntryDesc scalar(uint32_t id, uint8_t target, uint8_t kind, size_t offset,
                              int32_t lo, int32_t hi) {
  // The values are positional, so they must follow the member order of CfgEntryDesc. Equal minimum
  // and maximum sizes make the walker skip an entry that is shorter or longer than its kind. The
  // cast of offset is explicit because brace initialisation refuses implicit narrowing from size_t
  // where that type is wider than 32 bits. A scalar has no elements, so the element sizes stay 0,
  // and so does the float range, since lo and hi carry the limits.
  return CfgEntryDesc{id,         target,        kind, 0, kHdr + width_of(kind),
                      kHdr + width_of(kind),     0,    static_cast<uint32_t>(offset),
                      width_of(kind), 0, 0, lo, hi, 0.0f, 0.0f};
}

// Describes one 32-bit float field. The limits go into the float pair at the end of the
// descriptor, because the integer pair could not hold a bound such as the 0.005 of
// charger.splitSlope; the integer pair stays 0.
constexpr CfgEntryDesc real(uint32_t id, uint8_t target, size_t offset, float lo, float hi) {
  return CfgEntryDesc{id, target, CFG_KIND_F32, 0, kHdr + 4u, kHdr + 4u, 0,
                      static_cast<uint32_t>(offset), 4u, 0, 0, 0, 0, lo, hi};
}

/* An array of up to n scalar elements of one kind; the range applies to every element. */
constexpr CfgEntryDesc array(uint32_t id, uint8_t target, uint8_t elemKind, size_t offset,
                             uint32_t n, int32_t lo, int32_t hi, float flo = 0.0f,
                             float fhi = 0.0f) {
  // The minimum is the bare header, so the walker accepts an empty array. Each element carries a
  // header of its own, hence the maximum: the two 16-bit values of geometry.notchNodes allow up to
  // 3 * kHdr + 4 bytes, and the thirteen bytes of a byteLists row up to 14 * kHdr + 13. n must not
  // exceed the length of the destination array, since it sets the largest entry that reaches the
  // array loader. Integer arrays leave flo and fhi at their defaults; float arrays pass 0 for lo
  // and hi and give their range there.
  return CfgEntryDesc{id,
                      target,
                      CFG_KIND_ARRAY,
                      0,
                      kHdr,
                      kHdr + n * (kHdr + width_of(elemKind)),
                      elemKind,
                      static_cast<uint32_t>(offset),
                      width_of(elemKind),
                      kHdr + width_of(elemKind),
                      kHdr + width_of(elemKind),
                      lo,
                      hi,
                      flo,
                      fhi};
}

/* An array of up to n map elements of elemMin..elemMax bytes each, stride bytes apart. */
constexpr CfgEntryDesc map_array(uint32_t id, uint8_t target, size_t offset, uint32_t n,
                                 uint32_t stride, uint32_t sizeMin, uint32_t elemMin,
                                 uint32_t elemMax) {
  // The outer kind is an array and the element kind a map, so each element is itself a list of
  // entries whose ids have their own rows in this table. stride is the size of the element struct
  // in memory, while elemMin and elemMax count bytes in the data, headers included. Most rows pass
  // one constant for both, the size of a full set of members; opPointMaps passes kHdr as elemMin,
  // so its elements may be smaller. sizeMin is a parameter because the envGov extra row asks for
  // 28 where the others accept a bare header.
  return CfgEntryDesc{id,     target,       CFG_KIND_ARRAY, 0,       sizeMin,
                      kHdr + n * elemMax, CFG_KIND_MAP, static_cast<uint32_t>(offset),
                      stride, elemMin,      elemMax,        0,       0,
                      0.0f,   0.0f};
}

// Describes an entry whose payload is a further list of entries. The walker recurses into it and
// uses target as the mode of the inner walk, so target has to be a value that is also a valid
// mode; the two rows built here use T1 and T3.
constexpr CfgEntryDesc nested_map(uint32_t id, uint8_t target) {
  // The size is open at the top because the real bound comes from the walker, which checks the
  // running total against the enclosing payload before it descends. The lower limit of one header
  // admits an empty map, for which the inner walk ends at once. The offset of 0 plays no part in
  // the recursion: the inner rows bring their own offsets.
  return CfgEntryDesc{id, target, CFG_KIND_MAP, 0, kHdr, 0xFFFFFFFFu, 0, 0,
                      static_cast<uint32_t>(sizeof(vexa_config)), 0, 0, 0, 0, 0.0f, 0.0f};
}

// Sends a value into the load status instead of the configuration. The version words 0x0 and 0x1
// use it, and without a status record the walker skips their payload.
constexpr uint8_t T0 = VEXA_CFG_TARGET_STATUS;
// Offsets of this target count from the start of the vexa_config that the walk mode selects, so
// one row serves the primary and the scratch record alike. Matching such a row in primary mode
// also sets recordWritten in the status, before the value is loaded. Member rows of map elements
// carry this target too, but their offsets are relative to the element.
constexpr uint8_t T1 = VEXA_CFG_TARGET_RECORD;
// Points at the envGov member of the record selected by the walk mode, so its rows need offsets
// from the start of vexa_envgov_config. The same id fills the primary record in a primary walk and
// the copy in a scratch walk.
constexpr uint8_t T2 = VEXA_CFG_TARGET_ENVGOV;
// Used by the row of map 0x11 alone. On meeting it the walker copies primary over scratch and sets
// scratchUsed before it descends, so the inner entries build on the values loaded so far.
constexpr uint8_t T3 = VEXA_CFG_TARGET_SCRATCH_ENVGOV;

// Kinds for scalar rows and array elements; the builders fill in the array and map kinds
// themselves. A row's kind must also equal the one stated in the data, as the walker compares the
// two before loading: an entry marked U16 is skipped for a kI16 row although both take two bytes.
constexpr uint8_t kU32 = CFG_KIND_U32, kI32 = CFG_KIND_I32, kU16 = CFG_KIND_U16,
                  kI16 = CFG_KIND_I16, kBool = CFG_KIND_BOOL, kU8 = CFG_KIND_U8,
                  kF32 = CFG_KIND_F32;

/* Ranges of ids whose readers give none: the type's own. */
constexpr int32_t U8_MAX_ = 255, U16_MAX_ = 65535, I16_MIN_ = -32768, I16_MAX_ = 32767;
// The integer limits of a descriptor are int32_t, so these two span the widest range a signed row
// can have. signalThresholdAlt uses both; fastCostLimit, fastMoveDist and fastMovePeak start at 0
// and use the upper one.
constexpr int32_t I32_MIN_ = INT32_MIN, I32_MAX_ = INT32_MAX;
// An int32_t cannot hold 4294967295, but -1 has the same 32 bits, 0xFFFFFFFF, when read as
// unsigned. This suits kU32 rows only, here palm.confirmFrames and palm.blankFrames; for a signed
// kind a range of 0 to -1 would be empty.
constexpr int32_t U32_ALL_ = -1; /* with a minimum of 0: every u32 value */

/* Element sizes of the map arrays: every member present. */
constexpr uint32_t kHoverElem = kHdr + 2u * (kHdr + 2u);
// Six 16-bit members, ids 0x602 to 0x607, each behind its own header, plus the header of the
// element: 7 * kHdr + 12 bytes. It is both minimum and maximum, so it has to grow with each added
// member, or full elements fall outside the limits.
constexpr uint32_t kNoiseElem = kHdr + 6u * (kHdr + 2u);
// Two members of four bytes each, the float sigma and the integer halfLength, which makes 3 * kHdr
// + 8 bytes.
constexpr uint32_t kFilterElem = kHdr + 2u * (kHdr + 4u);
// Four members of four bytes each, two floats and two integers with ids 0x1000c to 0x1000f, which
// makes 5 * kHdr + 16 bytes.
constexpr uint32_t kEnvExtraElem = kHdr + 4u * (kHdr + 4u);
// Largest size of one 16-bit node array, the same sum that array() forms for ids 0x51c and 0x532.
// If those rows change their element count or kind, this has to follow, or the element limit below
// no longer fits its members.
constexpr uint32_t kNormArrayMax = kHdr + VEXA_CFG_MAX_NODES * (kHdr + 2u);
// Element header, two full node arrays for diffCorrections and nodeValues, and the 16-bit
// reference. With N nodes this comes to 4 * kHdr + 2 + 2 * N * (kHdr + 2) bytes. It serves as an
// upper limit only, because the opPointMaps row sets the minimum to a bare header.
constexpr uint32_t kNormElemMax = kHdr + 2u * kNormArrayMax + (kHdr + 2u);

}  // namespace

// Offset from the start of vexa_config, for T1 rows that name a field of the record. The argument
// may be a path through nested structs and constant indices, as in byteLists[0].count, and a field
// that moves within its struct needs no change here. Members of map elements use plain offsetof on
// the element struct instead, because one row has to serve the elements at every index.
#define R(f) offsetof(vexa_config, f)
// Offset from the start of the envGov sub-record, for T2 rows. The walker already starts from the
// address of envGov for this target, so using R here would count that position twice.
#define E(f) offsetof(vexa_envgov_config, f)
// Offset inside the load status, for T0 rows. Paired with another target it would place the value
// in an unrelated field of the configuration.
#define S(f) offsetof(vexa_cfg_load_status, f)

// The lookup runs from the top, so ids need no sorting, but a repeated id resolves to its upper
// row. A new field needs a kind that matches its type and an offset macro that matches its target.
// A map array also needs a row for each element member, since the array loader receives this same
// table. VARIANT_I16 pastes one token into both the id and the member name: a000 yields 0xa000 and
// variant.a000. The extern gives the const array external linkage, so that vexa_init_config can
// reach it.
extern "C" const CfgEntryDesc config_entry_table[] = {
    /* Version words and the nested maps. */
    scalar(0x0, T0, kU32, S(version0), 0, 512),
    scalar(0x1, T0, kU32, S(version1), 0, 512),
    nested_map(0x10, T1),
    nested_map(0x11, T3),

    /* 0x100: geometry, axes, position tables, panel variant. */
    scalar(0x100, T1, kI32, R(geometry.rows), 1, 64),
    scalar(0x101, T1, kI32, R(geometry.cols), 1, 64),
    scalar(0x102, T1, kI32, R(geometry.displayY), 1, 4000),
    scalar(0x103, T1, kI32, R(geometry.displayX), 1, 4000),
    real(0x104, T1, R(geometry.pixelPitchY), 0.0f, 100.0f),
    real(0x105, T1, R(geometry.pixelPitchX), 0.0f, 100.0f),
    real(0x106, T1, R(geometry.sensorPitchY), 0.0f, 100000.0f),
    real(0x107, T1, R(geometry.sensorPitchX), 0.0f, 100000.0f),
    real(0x108, T1, R(geometry.sensorOffsetY), -100000.0f, 100000.0f),
    real(0x109, T1, R(geometry.sensorOffsetX), 0.0f, 100000.0f),
    scalar(0x10a, T1, kBool, R(geometry.swapAxes), 0, 1),
    scalar(0x10b, T1, kBool, R(geometry.flipX), 0, 1),
    scalar(0x10c, T1, kBool, R(geometry.flipY), 0, 1),
    scalar(0x10d, T1, kI32, R(geometry.noiseUnitsFreqShift), 1, 64),
    scalar(0x10e, T1, kI32, R(geometry.cols2), 1, 64),
    scalar(0x10f, T1, kI32, R(geometry.extraLines), 1, 4),
    scalar(0x110, T1, kBool, R(geometry.positionTables), 0, 1),
    array(0x111, T1, kF32, R(geometry.rowPositions), VEXA_CFG_MAX_LINES, 0, 0, -100000.0f,
          1000000.0f),
    array(0x112, T1, kF32, R(geometry.colPositions), VEXA_CFG_MAX_LINES, 0, 0, -100000.0f,
          1000000.0f),
    scalar(0x113, T1, kBool, R(geometry.addOffset), 0, 1),
    scalar(0x114, T1, kI32, R(geometry.offsetX), 0, 1000),
    scalar(0x115, T1, kI32, R(geometry.offsetY), 0, 1000),
    scalar(0x116, T1, kU16, R(geometry.panelVariant), 0, 100),
    scalar(0x117, T1, kU16, R(geometry.notchPresent), 0, 2),
    scalar(0x118, T1, kU16, R(geometry.notchCount), 0, 2),
    array(0x119, T1, kU16, R(geometry.notchNodes), 2, 0, 1000),

    /* 0x200: report rate and legacy report settings. */
    scalar(0x200, T1, kI32, R(report.maxReportRate), 0, 120),
    scalar(0x201, T1, kU8, R(report.reportType), 0, 3),
    scalar(0x202, T1, kU8, R(report.thresholdMode), 0, 1),
    scalar(0x203, T1, kI16, R(report.legacyLimitB), 0, 1000),
    scalar(0x204, T1, kI16, R(report.legacyLimitA), 0, 1000),

    /* 0x300: detection thresholds, maximum touch count, hover curves. */
    scalar(0x300, T1, kI32, R(detection.baseThreshold), 5, 50),
    scalar(0x301, T1, kI32, R(detection.touchThreshold), 200, 600),
    scalar(0x302, T1, kI32, R(detection.fingerEdgeZone), 4000, 12000),
    scalar(0x303, T1, kBool, R(detection.stylusEnable), 0, 1),
    scalar(0x305, T1, kI32, R(detection.stylusMinPeak), 30, 50),
    scalar(0x306, T1, kI32, R(detection.stylusEdgeZone), 4000, 12000),
    scalar(0x307, T1, kI32, R(detection.maxTouch), 1, 10),
    scalar(0x308, T1, kBool, R(detection.altThresholds), 0, 1),
    scalar(0x309, T1, kI32, R(detection.altPeakThreshold), 30, 600),
    scalar(0x30a, T1, kU8, R(detection.modeSelect), 0, U8_MAX_),
    scalar(0x30b, T1, kI16, R(detection.negativeLimit), I16_MIN_, I16_MAX_),
    scalar(0x30c, T1, kI16, R(detection.touchThresholdNormal), I16_MIN_, I16_MAX_),
    scalar(0x30d, T1, kI32, R(detection.signalThreshold), -100000, 100000),
    scalar(0x310, T1, kU16, R(detection.modePeakLimit), 0, U16_MAX_),
    scalar(0x311, T1, kU16, R(detection.modeCountdown), 0, U16_MAX_),
    scalar(0x312, T1, kI16, R(detection.touchThresholdSensitive), I16_MIN_, I16_MAX_),
    scalar(0x313, T1, kI32, R(detection.signalThresholdAlt), I32_MIN_, I32_MAX_),
    scalar(0x317, T1, kU16, R(detection.sensitiveCountdown), 0, U16_MAX_),
    scalar(0x318, T1, kBool, R(detection.hoverEnable), 0, 1),
    map_array(0x319, T1, R(detection.touchDownCurve), VEXA_CFG_HOVER_POINTS,
              sizeof(vexa_cfg_hover_point), kHdr, kHoverElem, kHoverElem),
    scalar(0x31a, T1, kU16, offsetof(vexa_cfg_hover_point, size), 0, 600),
    scalar(0x31b, T1, kI16, offsetof(vexa_cfg_hover_point, minPeak), 0, 32767),
    map_array(0x31c, T1, R(detection.liftUpCurve), VEXA_CFG_HOVER_POINTS,
              sizeof(vexa_cfg_hover_point), kHdr, kHoverElem, kHoverElem),
    scalar(0x31d, T1, kU16, offsetof(vexa_cfg_hover_point, size), 0, 660),
    scalar(0x31e, T1, kI16, offsetof(vexa_cfg_hover_point, minPeak), 0, 32767),
    scalar(0x31f, T1, kI32, R(detection.altSignalThreshold), 15, 600),
    scalar(0x320, T1, kI16, R(detection.waterPeakThreshold), -2000, 2000),
    scalar(0x321, T1, kI32, R(detection.waterSignalThreshold), -100000, 100000),
    scalar(0x324, T1, kU16, R(detection.legacyBase), 0, U16_MAX_),
    scalar(0x325, T1, kI16, R(detection.regionMinLimit), I16_MIN_, I16_MAX_),

    /* 0x400: debounce and touch state machine. */
    scalar(0x400, T1, kI32, R(debounce.lostRetention), 0, 500000),
    scalar(0x401, T1, kI32, R(debounce.gateDistance), 0, 1000000),
    scalar(0x402, T1, kI32, R(debounce.slackMultiplier), 0, 10),
    scalar(0x403, T1, kI32, R(debounce.touchDownNormal), 4000, 100000),
    scalar(0x404, T1, kI32, R(debounce.touchDownNoisy), 4000, 100000),
    scalar(0x405, T1, kI32, R(debounce.touchDownVeryNoisy), 4000, 100000),
    scalar(0x406, T1, kI32, R(debounce.liftOffNormal), 4000, 100000),
    scalar(0x407, T1, kI32, R(debounce.liftOffNoisy), 4000, 100000),
    scalar(0x408, T1, kI32, R(debounce.liftOffVeryNoisy), 4000, 100000),
    scalar(0x409, T1, kI32, R(debounce.historyDepth), 1, 4),
    scalar(0x40a, T1, kI32, R(debounce.earlyQualityThr), 0, 5000),
    scalar(0x40b, T1, kU16, R(debounce.unused40b), 0, 100),
    scalar(0x40c, T1, kU16, R(debounce.unused40c), 0, 100),
    scalar(0x40d, T1, kU8, R(debounce.touchDownMode), 0, 2),
    scalar(0x40e, T1, kI32, R(debounce.fastCostLimit), 0, I32_MAX_),
    scalar(0x40f, T1, kI32, R(debounce.fastMoveDist), 0, I32_MAX_),
    scalar(0x410, T1, kI32, R(debounce.fastMovePeak), 0, I32_MAX_),

    /* 0x500: baseline tracking, reset thresholds, normalisation. */
    scalar(0x507, T1, kU16, R(baseline.updateControl), 0, U16_MAX_),
    scalar(0x508, T1, kU16, R(baseline.warmUpFrames), 0, 500),
    scalar(0x509, T1, kU16, R(baseline.updatePeriod), 0, 1000),
    scalar(0x50a, T1, kI16, R(baseline.touchThresholdNormal), I16_MIN_, I16_MAX_),
    scalar(0x50b, T1, kI16, R(baseline.blockHighNormal), I16_MIN_, I16_MAX_),
    scalar(0x50c, T1, kI16, R(baseline.blockHighSensitive), I16_MIN_, I16_MAX_),
    scalar(0x50d, T1, kI16, R(baseline.blockLowSensitive), I16_MIN_, I16_MAX_),
    scalar(0x50e, T1, kI16, R(baseline.scorePositive), -10000, 10000),
    scalar(0x50f, T1, kI16, R(baseline.scoreNegative), -10000, 10000),
    scalar(0x510, T1, kI16, R(baseline.scoreDiffHigh), I16_MIN_, I16_MAX_),
    scalar(0x511, T1, kI16, R(baseline.scoreDiffLow), I16_MIN_, I16_MAX_),
    scalar(0x512, T1, kU16, R(baseline.scorePeriod), 0, 10000),
    scalar(0x513, T1, kU8, R(baseline.regionNoiseLimit), 0, U8_MAX_),
    scalar(0x514, T1, kI16, R(baseline.regionScoreMargin), I16_MIN_, I16_MAX_),
    scalar(0x515, T1, kI16, R(baseline.esdMinimum), I16_MIN_, I16_MAX_),
    scalar(0x516, T1, kI16, R(baseline.abnormalHigh), I16_MIN_, I16_MAX_),
    scalar(0x517, T1, kI16, R(baseline.abnormalLow), I16_MIN_, I16_MAX_),
    scalar(0x518, T1, kU16, R(baseline.abnormalHighCount), 0, U16_MAX_),
    scalar(0x519, T1, kU16, R(baseline.abnormalLowCount), 0, U16_MAX_),
    map_array(0x51a, T1, R(baseline.opPointMaps), VEXA_CFG_NUM_OP_POINT_MAPS,
              sizeof(vexa_cfg_norm_map), kHdr, kHdr, kNormElemMax),
    scalar(0x51b, T1, kU16, R(baseline.scoreThreshold), 0, U16_MAX_),
    array(0x51c, T1, kI16, offsetof(vexa_cfg_norm_map, diffCorrections), VEXA_CFG_MAX_NODES,
          I16_MIN_, I16_MAX_),
    scalar(0x51d, T1, kU16, R(baseline.normalizeFactor), 0, 128),
    scalar(0x51e, T1, kU16, R(baseline.stuckFrames), 0, U16_MAX_),
    scalar(0x51f, T1, kBool, R(baseline.diffEnable), 0, 1),
    scalar(0x520, T1, kU16, R(baseline.regionResetFrames), 0, U16_MAX_),
    scalar(0x521, T1, kU16, R(baseline.abnormalFrames), 0, U16_MAX_),
    scalar(0x522, T1, kU16, R(baseline.regionMarginStrong), 0, U16_MAX_),
    scalar(0x523, T1, kU16, R(baseline.regionMarginPair), 0, U16_MAX_),
    scalar(0x524, T1, kU16, R(baseline.regionMarginVeto), 0, U16_MAX_),
    scalar(0x525, T1, kI16, R(baseline.peakRowLimit), I16_MIN_, I16_MAX_),
    scalar(0x526, T1, kBool, R(baseline.keepBaselineOnOpPoint), 0, 1),
    scalar(0x530, T1, kBool, R(baseline.normEnable), 0, 1),
    scalar(0x531, T1, kI16, offsetof(vexa_cfg_norm_map, reference), 0, 32767),
    array(0x532, T1, kI16, offsetof(vexa_cfg_norm_map, nodeValues), VEXA_CFG_MAX_NODES,
          I16_MIN_, I16_MAX_),
    scalar(0x533, T1, kBool, R(baseline.scoreNormalize), 0, 1),

    /* 0x600: frame-data filtering switch and noise-level table. */
    scalar(0x600, T1, kBool, R(noise.filterEnable), 0, 1),
    map_array(0x601, T1, R(noise.levels), VEXA_CFG_NUM_NOISE_LEVELS,
              sizeof(vexa_cfg_noise_level), kHdr, kNoiseElem, kNoiseElem),
    scalar(0x602, T1, kU16, offsetof(vexa_cfg_noise_level, avgDepth), 0, 4),
    scalar(0x603, T1, kU16, offsetof(vexa_cfg_noise_level, ewmaShift), 0, 4),
    scalar(0x604, T1, kU16, offsetof(vexa_cfg_noise_level, down), 0, U16_MAX_),
    scalar(0x605, T1, kU16, offsetof(vexa_cfg_noise_level, up), 0, U16_MAX_),
    scalar(0x606, T1, kU16, offsetof(vexa_cfg_noise_level, scale), 0, U16_MAX_),
    scalar(0x607, T1, kU16, offsetof(vexa_cfg_noise_level, unused607), 0, U16_MAX_),

    /* 0x700: coordinate IIR filter, upsampling. */
    scalar(0x700, T1, kBool, R(iir.enable), 0, 1),
    scalar(0x701, T1, kU32, R(iir.motionScale), 0, 5000),
    scalar(0x702, T1, kU32, R(iir.unused702), 0, 5000),
    scalar(0x703, T1, kU32, R(iir.unused703), 0, 5000),
    scalar(0x704, T1, kI32, R(iir.upsamplingFactor), 1, 4),

    /* 0x800: dejitter. */
    scalar(0x800, T1, kBool, R(dejitter.enable), 0, 1),
    scalar(0x802, T1, kI32, R(dejitter.holdRadius), 0, 1000),
    scalar(0x803, T1, kU16, R(dejitter.jitterA), 0, 1000),
    scalar(0x804, T1, kU16, R(dejitter.jitterB), 0, 10000),
    scalar(0x805, T1, kU16, R(dejitter.jitterC), 0, 10000),
    scalar(0x806, T1, kU16, R(dejitter.unused806), 0, 10000),
    scalar(0x807, T1, kU16, R(dejitter.holdRadiusReleased), 0, 1000),
    scalar(0x808, T1, kU16, R(dejitter.restDistance), 0, 1000),

    /* 0x900 and the centroid block. */
    real(0x900, T1, R(centroid.deshadowGain), 0.0f, 4.0f),
    real(0xa02, T1, R(centroid.block.edgeQuadratic[0]), -3.0f, 3.0f),
    real(0xa03, T1, R(centroid.block.edgeQuadratic[1]), -3.0f, 3.0f),
    real(0xa04, T1, R(centroid.block.edgeQuadratic[2]), -3.0f, 3.0f),
    real(0xa05, T1, R(centroid.block.edgeQuadratic[3]), -3.0f, 3.0f),
    real(0xa06, T1, R(centroid.block.edgeLinear[0]), -3.0f, 3.0f),
    real(0xa07, T1, R(centroid.block.edgeLinear[1]), -3.0f, 3.0f),
    real(0xa08, T1, R(centroid.block.edgeLinear[2]), -3.0f, 3.0f),
    real(0xa09, T1, R(centroid.block.edgeLinear[3]), -3.0f, 3.0f),
    scalar(0xa0a, T1, kBool, R(centroid.block.marginClamp), 0, 1),
    real(0xa0b, T1, R(centroid.block.marginYLow), 0.0f, 3000.0f),
    real(0xa0c, T1, R(centroid.block.marginYHigh), 0.0f, 3000.0f),
    real(0xa0d, T1, R(centroid.block.marginXLow), 0.0f, 3000.0f),
    real(0xa0e, T1, R(centroid.block.marginXHigh), 0.0f, 3000.0f),
    scalar(0xa0f, T1, kU8, R(byteLists[0].count), 0, 100),
    array(0xa10, T1, kU8, R(byteLists[0].values), 13, 0, 244),
    scalar(0xa11, T1, kU8, R(byteLists[1].count), 0, 100),
    array(0xa12, T1, kU8, R(byteLists[1].values), 13, 0, 244),
    scalar(0xa13, T1, kU8, R(byteLists[2].count), 0, 100),
    array(0xa14, T1, kU8, R(byteLists[2].values), 13, 0, 244),
    scalar(0xa15, T1, kU8, R(byteLists[3].count), 0, 100),
    array(0xa16, T1, kU8, R(byteLists[3].values), 13, 0, 244),

    /* 0xb00: charger-noise handler. */
    scalar(0xb00, T1, kBool, R(charger.enable), 0, 1),
    real(0xb01, T1, R(charger.spikeFactor), 1.0f, 40.0f),
    real(0xb02, T1, R(charger.noiseWidth), 0.0f, 1.0f),
    scalar(0xb03, T1, kI32, R(charger.minSpanWidth), 2, 10),
    scalar(0xb04, T1, kI32, R(charger.mergeGap), 1, 6),
    real(0xb05, T1, R(charger.splitSlope), 0.005f, 0.1f),
    scalar(0xb06, T1, kI32, R(charger.splitDepth), 1, 15),
    scalar(0xb07, T1, kI32, R(charger.filterCount), 1, 16),
    map_array(0xb08, T1, R(charger.filters), VEXA_CFG_CHARGER_FILTERS,
              sizeof(vexa_cfg_charger_filter), kHdr, kFilterElem, kFilterElem),
    real(0xb09, T1, offsetof(vexa_cfg_charger_filter, sigma), 0.1f, 5.0f),
    scalar(0xb0a, T1, kI32, offsetof(vexa_cfg_charger_filter, halfLength), 1, 15),
    real(0xb0b, T1, R(charger.unusedB0b), 3.0f, 10.0f),
    real(0xb0c, T1, R(charger.strongTouchFactor), 3.0f, 10.0f),
    scalar(0xb0d, T1, kI32, R(charger.maxSpans), 1, 20),
    real(0xb0e, T1, R(charger.unusedB0e), 1.0f, 6.0f),
    real(0xb0f, T1, R(charger.acceptRatio), 0.01f, 0.5f),
    scalar(0xb10, T1, kI32, R(charger.unusedB10), 1, 5),
    scalar(0xb11, T1, kU16, R(charger.categoryThr1), 0, U16_MAX_),
    scalar(0xb12, T1, kU16, R(charger.categoryThr2), 0, U16_MAX_),
    scalar(0xb13, T1, kU16, R(charger.categoryThr3), 0, U16_MAX_),
    scalar(0xb14, T1, kI32, R(charger.significance), 0, 15000),
    scalar(0xb15, T1, kU16, R(charger.categoryThr0), 0, U16_MAX_),

    /* 0xd00: palm rejection, fat-finger area test. */
    scalar(0xd00, T1, kBool, R(palm.enable), 0, 1),
    scalar(0xd01, T1, kI32, R(palm.fatFingerArea), 0, 1000),
    scalar(0xd02, T1, kBool, R(palm.fillHoles), 0, 1),
    scalar(0xd05, T1, kI16, R(palm.strongLevel), I16_MIN_, I16_MAX_),
    scalar(0xd08, T1, kU16, R(palm.largeNodes), 0, U16_MAX_),
    scalar(0xd09, T1, kU16, R(palm.largeInterior), 0, U16_MAX_),
    scalar(0xd17, T1, kU16, R(palm.mediumNodesMin), 0, U16_MAX_),
    scalar(0xd18, T1, kU16, R(palm.mediumInterior), 0, U16_MAX_),
    scalar(0xd19, T1, kU16, R(palm.mediumWeakInterior), 0, U16_MAX_),
    scalar(0xd2e, T1, kU32, R(palm.confirmFrames), 0, U32_ALL_),
    scalar(0xd2f, T1, kU32, R(palm.blankFrames), 0, U32_ALL_),
    scalar(0xd31, T1, kU16, R(palm.mediumNodesMax), 0, U16_MAX_),
    scalar(0xd32, T1, kI16, R(palm.blobThreshold), I16_MIN_, I16_MAX_),

    /* 0xe00: water detection and water rejection. */
    scalar(0xe00, T1, kBool, R(water.enable), 0, 1),
    scalar(0xe06, T1, kI16, R(water.extremeHigh), I16_MIN_, I16_MAX_),
    scalar(0xe07, T1, kI16, R(water.extremeLow), I16_MIN_, I16_MAX_),
    scalar(0xe08, T1, kU16, R(water.holdFrames), 0, U16_MAX_),
    scalar(0xe09, T1, kU8, R(water.fingerLimit), 0, U8_MAX_),
    scalar(0xe0a, T1, kI16, R(water.centreUpper), I16_MIN_, I16_MAX_),
    scalar(0xe0b, T1, kI16, R(water.centreLower), I16_MIN_, I16_MAX_),
    scalar(0xe0c, T1, kI16, R(water.neighbourUpper), I16_MIN_, I16_MAX_),
    scalar(0xe0d, T1, kI16, R(water.neighbourLower), I16_MIN_, I16_MAX_),
    scalar(0xe0e, T1, kI16, R(water.strongNeighbour), I16_MIN_, I16_MAX_),
    scalar(0xe0f, T1, kU8, R(water.strongNeighbourLimit), 0, U8_MAX_),
    scalar(0xe10, T1, kU8, R(water.neighbourCount), 0, U8_MAX_),
    scalar(0xe11, T1, kU8, R(water.positionTolerance), 0, U8_MAX_),
    scalar(0xe12, T1, kU8, R(water.debounceFrames), 0, U8_MAX_),
    scalar(0xe13, T1, kI16, R(water.solidLevel), I16_MIN_, I16_MAX_),
    scalar(0xe14, T1, kI16, R(water.blobLevel), I16_MIN_, I16_MAX_),
    scalar(0xe15, T1, kU16, R(water.solidLimit), 0, U16_MAX_),
    scalar(0xe16, T1, kU16, R(water.blobAreaLimit), 0, U16_MAX_),
    scalar(0xe17, T1, kI16, R(water.dryNoiseLimit), I16_MIN_, I16_MAX_),
    scalar(0xe18, T1, kI16, R(water.deadBandUpper), I16_MIN_, I16_MAX_),
    scalar(0xe19, T1, kI16, R(water.deadBandLower), I16_MIN_, I16_MAX_),
    scalar(0xe1a, T1, kI16, R(water.mapFloor), I16_MIN_, I16_MAX_),
    scalar(0xe1b, T1, kI16, R(water.mapDivisorLimit), I16_MIN_, I16_MAX_),
    scalar(0xe1d, T1, kI16, R(water.mapRemove), I16_MIN_, I16_MAX_),
    scalar(0xe1e, T1, kU16, R(water.wetNodesMin), 0, U16_MAX_),
    scalar(0xe1f, T1, kI16, R(water.blobMapMin), I16_MIN_, I16_MAX_),
    scalar(0xe20, T1, kI16, R(water.blobPeakLimit), I16_MIN_, I16_MAX_),
    scalar(0xe21, T1, kU16, R(water.dryMaximum), 0, U16_MAX_),
    scalar(0xe22, T1, kI16, R(water.dryMinimum), I16_MIN_, I16_MAX_),

    /* 0xf00: shape analysis. */
    scalar(0xf00, T1, kBool, R(shape.enable), 0, 1),
    scalar(0xf01, T1, kI32, R(shape.areaScale), 1, 256),
    scalar(0xf02, T1, kI32, R(shape.history), 1, 7),
    scalar(0xf03, T1, kI32, R(shape.unusedF03), 0, 500),
    scalar(0xf04, T1, kBool, R(shape.unusedF04), 0, 1),

    /* 0x1000: legacy finger path (display filter). */
    scalar(0x1001, T1, kI16, R(legacy.colBandLow), I16_MIN_, I16_MAX_),
    scalar(0x1002, T1, kI16, R(legacy.colBandHigh), I16_MIN_, I16_MAX_),
    scalar(0x1003, T1, kI16, R(legacy.rowBandLow), I16_MIN_, I16_MAX_),
    scalar(0x1004, T1, kI16, R(legacy.rowBandHigh), I16_MIN_, I16_MAX_),
    scalar(0x101a, T1, kU8, R(legacy.medianMode), 0, U8_MAX_),
    scalar(0x101b, T1, kU8, R(legacy.columnSplit), 0, U8_MAX_),

    /* 0x1100: Gaussian-mixture finger-count model. */
    scalar(0x1100, T1, kI16, R(gmm.unused1100), 0, 1500),
    scalar(0x1101, T1, kU16, R(gmm.unused1101), 0, 1500),
    scalar(0x1102, T1, kU16, R(gmm.unused1102), 0, 1500),
    scalar(0x1103, T1, kU8, R(gmm.gridSide), 0, 255),
    scalar(0x1104, T1, kU8, R(gmm.maxOneFingerHeight), 0, 255),
    scalar(0x1105, T1, kU8, R(gmm.maxOneFingerWidth), 0, 255),
    array(0x1106, T1, kI16, R(gmm.const1), VEXA_CFG_GMM_COMP_12, -32767, 32767),
    array(0x1107, T1, kI16, R(gmm.mean1), VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM, -32767, 32767),
    array(0x1108, T1, kU16, R(gmm.prec1), VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM, 0, 65535),
    array(0x1109, T1, kI16, R(gmm.const2), VEXA_CFG_GMM_COMP_12, -32767, 32767),
    array(0x110a, T1, kI16, R(gmm.mean2), VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM, -32767, 32767),
    array(0x110b, T1, kU16, R(gmm.prec2), VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM, 0, 65535),
    array(0x110c, T1, kU8, R(gmm.unused110c), 200, 0, 255),
    array(0x110d, T1, kI16, R(gmm.const3), VEXA_CFG_GMM_COMP_34, -32767, 32767),
    array(0x110e, T1, kI16, R(gmm.mean3), VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM, -32767, 32767),
    array(0x110f, T1, kU16, R(gmm.prec3), VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM, 0, 65535),
    array(0x1110, T1, kU8, R(gmm.unused1110), 180, 0, 255),
    array(0x1111, T1, kI16, R(gmm.const4), VEXA_CFG_GMM_COMP_34, -32767, 32767),
    array(0x1112, T1, kI16, R(gmm.mean4), VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM, -32767, 32767),
    array(0x1113, T1, kU16, R(gmm.prec4), VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM, 0, 65535),
    array(0x1114, T1, kU8, R(gmm.unused1114), 240, 0, 255),

    /* 0x1115: neural-network finger-count model. */
    scalar(0x1115, T1, kBool, R(mlp.enable), 0, 1),
    scalar(0x1116, T1, kBool, R(mlp.keepTracked), 0, 1),
    scalar(0x1117, T1, kU16, R(mlp.unused1117), 0, 400),
    scalar(0x1118, T1, kU16, R(mlp.numInputs), 0, 400),
    scalar(0x1119, T1, kU16, R(mlp.numRemap), 0, 400),
    scalar(0x111a, T1, kU16, R(mlp.numHidden), 0, 100),
    array(0x111b, T1, kU16, R(mlp.remapIndex), VEXA_CFG_MLP_INPUTS, 0, U16_MAX_),
    array(0x111c, T1, kF32, R(mlp.unused111c), VEXA_CFG_MLP_UNUSED_111C, 0, 0, -1e8f, 1e8f),
    array(0x111d, T1, kF32, R(mlp.remapScale), VEXA_CFG_MLP_INPUTS, 0, 0, -FLT_MAX, FLT_MAX),
    real(0x111e, T1, R(mlp.remapOffset), -1e8f, 1e8f),
    array(0x111f, T1, kF32, R(mlp.hiddenBias), VEXA_CFG_MLP_INPUTS, 0, 0, -FLT_MAX, FLT_MAX),
    array(0x1120, T1, kF32, R(mlp.hiddenWeights), VEXA_CFG_MLP_HIDDEN_WEIGHTS, 0, 0, -FLT_MAX,
          FLT_MAX),
    array(0x1121, T1, kF32, R(mlp.outputBias), VEXA_CFG_MLP_OUTPUTS, 0, 0, -FLT_MAX, FLT_MAX),
    array(0x1122, T1, kF32, R(mlp.outputWeights), VEXA_CFG_MLP_INPUTS, 0, 0, -FLT_MAX, FLT_MAX),
    scalar(0x1123, T1, kU16, R(mlp.numOutputs), 1, 4),
    scalar(0x1124, T1, kU8, R(gmm.components[0]), 0, 255),
    scalar(0x1125, T1, kU8, R(gmm.components[1]), 0, 255),
    scalar(0x1126, T1, kU8, R(gmm.components[2]), 0, 255),
    scalar(0x1127, T1, kU8, R(gmm.components[3]), 0, 255),
    scalar(0x1128, T1, kBool, R(gmm.enable), 0, 1),
    scalar(0x1129, T1, kU8, R(gmm.maxBlobs), 0, 255),
    scalar(0x112a, T1, kU8, R(gmm.historyDistance), 0, 255),
    scalar(0x112b, T1, kU16, R(gmm.historyMaxChange), 0, 65535),
    scalar(0x112c, T1, kU8, R(gmm.historyCountChange), 0, 255),

    /* 0x1200 edge snap, 0x1300 history report, 0x1400 hypotheses, 0x1500 grip. */
    scalar(0x1200, T1, kBool, R(edgeSnap.enable), 0, 1),
    real(0x1201, T1, R(edgeSnap.insideUm), 0.0f, 300000.0f),
    real(0x1202, T1, R(edgeSnap.outsideUm), 0.0f, 1000000.0f),
    scalar(0x1300, T1, kBool, R(history.enable), 0, 1),
    scalar(0x1301, T1, kI32, R(history.depth), 0, 4),
    scalar(0x1400, T1, kI32, R(hypotheses.levelBand), 0, 16000),
    scalar(0x1401, T1, kI32, R(hypotheses.lowThrLimit), 0, 16000),
    scalar(0x1500, T1, kU16, R(grip.lowX), 0, 20000),
    scalar(0x1501, T1, kU16, R(grip.highX), 0, 20000),
    scalar(0x1502, T1, kU16, R(grip.lowY), 0, 20000),
    scalar(0x1503, T1, kU16, R(grip.highY), 0, 20000),

    /* 0x1700: temperature shock. */
    scalar(0x1700, T1, kBool, R(tempShock.enable), 0, 1),
    scalar(0x1701, T1, kU16, R(tempShock.cooldown), 0, 100),
    scalar(0x1702, T1, kU16, R(tempShock.level), 0, 200),
    scalar(0x1703, T1, kU16, R(tempShock.count), 0, 200),
    scalar(0x1704, T1, kU16, R(tempShock.fingerMax), 0, 1500),
    scalar(0x1705, T1, kU16, R(tempShock.band), 0, 1500),
    scalar(0x1706, T1, kU16, R(tempShock.confirm), 0, 20),

    /* 0xa000: panel-variant baseline routines. */
#define VARIANT_I16(id) scalar(0x##id, T1, kI16, R(variant.id), I16_MIN_, I16_MAX_)
    VARIANT_I16(a000), VARIANT_I16(a001), VARIANT_I16(a004), VARIANT_I16(a005),
    VARIANT_I16(a006), VARIANT_I16(a007), VARIANT_I16(a008),
    scalar(0xa009, T1, kU16, R(variant.a009), 0, U16_MAX_),
    VARIANT_I16(a00a), VARIANT_I16(a00c), VARIANT_I16(a00d), VARIANT_I16(a010),
    VARIANT_I16(a011), VARIANT_I16(a012), VARIANT_I16(a013), VARIANT_I16(a014),
    VARIANT_I16(a015), VARIANT_I16(a016), VARIANT_I16(a017), VARIANT_I16(a019),
    VARIANT_I16(a01a), VARIANT_I16(a01b), VARIANT_I16(a01c), VARIANT_I16(a01d),
    VARIANT_I16(a01e), VARIANT_I16(a01f), VARIANT_I16(a020), VARIANT_I16(a021),
    VARIANT_I16(a022), VARIANT_I16(a023), VARIANT_I16(a024), VARIANT_I16(a026),
    VARIANT_I16(a027), VARIANT_I16(a028), VARIANT_I16(a029), VARIANT_I16(a02a),
    VARIANT_I16(a02b), VARIANT_I16(a02c), VARIANT_I16(a02d), VARIANT_I16(a02e),
    VARIANT_I16(a02f), VARIANT_I16(a030), VARIANT_I16(a031), VARIANT_I16(a032),
    VARIANT_I16(a033), VARIANT_I16(a034), VARIANT_I16(a035), VARIANT_I16(a036),
#undef VARIANT_I16

    /* 0x10000: environment governor (target 2, offsets inside its sub-record). */
    scalar(0x10000, T2, kBool, E(searchEnable), 0, 1),
    scalar(0x10001, T2, kI32, E(unused10001), 1, 60000),
    scalar(0x10002, T2, kI32, E(unused10002), 1, 60000),
    scalar(0x10003, T2, kI32, E(unused10003), 1, 2000),
    scalar(0x10004, T2, kU32, E(searchIntervalMs), 1, 16777215),
    map_array(0x1000b, T2, E(extra), VEXA_CFG_ENVGOV_EXTRA, sizeof(vexa_cfg_envgov_extra),
              28, kEnvExtraElem, kEnvExtraElem),
    real(0x1000c, T2, offsetof(vexa_cfg_envgov_extra, c), 0.0f, 2.0f),
    real(0x1000d, T2, offsetof(vexa_cfg_envgov_extra, d), 0.0f, 1.0f),
    scalar(0x1000e, T2, kI32, offsetof(vexa_cfg_envgov_extra, e), 0, 5000),
    scalar(0x1000f, T2, kI32, offsetof(vexa_cfg_envgov_extra, f), 0, 500),
    scalar(0x10010, T2, kU16, E(activeClasses), 0, 3),
    scalar(0x10011, T2, kU16, E(activeOpPtsPerClass), 0, 15),
    scalar(0x10012, T2, kU16, E(opPointIndex), 0, 15),
    scalar(0x10013, T2, kU16, E(scanMode), 0, 15),
    scalar(0x10014, T2, kI32, E(reportRate), 0, 240),
    scalar(0x10015, T2, kI32, E(unused10015), 0, 1),
    scalar(0x10016, T2, kU16, E(defaultClass), 0, 15),
    scalar(0x10020, T2, kU32, E(unused10020), 0, 100000),
    scalar(0x10021, T2, kU32, E(classUpMetric), 0, 5000),
    scalar(0x10022, T2, kU16, E(moveScore), 0, U16_MAX_),
    scalar(0x10023, T2, kU32, E(mode1Level), 0, 100000),
    scalar(0x10024, T2, kU16, E(quietLevel), 0, U16_MAX_),
    scalar(0x10025, T2, kU16, E(quietFrames), 0, U16_MAX_),
    scalar(0x10026, T2, kU16, E(stopEarly), 0, U16_MAX_),
    real(0x10027, T2, E(refFactor), 0.1f, 1.0f),
    scalar(0x10028, T2, kU16, E(minRefMargin), 0, U16_MAX_),
    scalar(0x10029, T2, kU16, E(unused10029), 0, 1000),
    scalar(0x1002a, T2, kU16, E(fallBackThreshold), 0, 1000),
    scalar(0x1002b, T2, kU32, E(moveAmplitude), 0, 1000),
    scalar(0x1002c, T2, kU32, E(minMargin), 0, 1000),
    real(0x1002d, T2, E(marginFactor), 0.0f, 1000.0f),
    scalar(0x1002e, T2, kU32, E(quietBest), 0, 1000),
    scalar(0x1002f, T2, kU32, E(shuffleAgeMs), 0, 1000),
    scalar(0x10030, T2, kBool, E(returnAllowed), 0, 1),
    scalar(0x10031, T2, kBool, E(fallBack), 0, 1),
    scalar(0x10032, T2, kU32, E(returnDelayMs), 1, 16777215),
    scalar(0x10033, T2, kU16, E(historyLevelA), 0, 10000),
    scalar(0x10034, T2, kU16, E(historyCountA), 0, 1000),
    scalar(0x10035, T2, kU16, E(historyLevelB), 0, 10000),
    scalar(0x10036, T2, kU16, E(historyCountB), 0, 1000),
    scalar(0x10037, T2, kBool, E(allIndices), 0, 1),
    scalar(0x10038, T2, kBool, E(usbKeep), 0, 1),

    /* Second rows of three ids: the first rows above always win, so these fields stay 0. */
    scalar(0x522, T1, kI16, R(baseline.notchMaxLimit), I16_MIN_, I16_MAX_),
    scalar(0x523, T1, kI16, R(baseline.notchFactor), I16_MIN_, I16_MAX_),
    scalar(0x524, T1, kI16, R(baseline.edgeSumLimit), I16_MIN_, I16_MAX_),
};

// Row count for the walker, which refuses a table of 0 rows and searches no further than this
// number. It sits beside the table because sizeof needs the complete array type, which an extern
// declaration without a bound does not give.
extern "C" uint32_t vexa_get_config_entry_table_size(void) {
  // The count follows the table by itself: one more row adds one descriptor to the dividend and 1
  // to the result. Repeated ids are counted too, as this is a number of rows and not of distinct
  // ids.
  return static_cast<uint32_t>(sizeof(config_entry_table) / sizeof(config_entry_table[0]));
}

// Prints nothing and never reads through config, so null is accepted; the cast to void keeps
// compilers from warning about an unused parameter.
extern "C" void ToolPrintCfg(const vexa_config *config) { (void)config; }

// Behaves the same for the envGov part: no output, and the pointer is not followed.
extern "C" void ToolPrintEnvCfg(const vexa_envgov_config *config) { (void)config; }
