/* The engine's parameters: the AUE sub-packet 0x43152511 of a configuration image, loaded
 * through a table of 56 rows into AueConfig. Three blocks: stroke collection (ids 0x100 to
 * 0x10D), stroke classification criteria (0x10E to 0x129), hand biometrics (0x200 to 0x20B).
 * The loader stores values outside a row's range after logging them: each user case checks
 * the values it depends on. */
#ifndef AUE_CFG_H
#define AUE_CFG_H

#include <stdint.h>

#include "CfgParser.h"

#ifdef __cplusplus
extern "C" {
#endif

#define AUE_CFG_SUBPKT_ID 0x43152511u
#define AUE_CFG_VERSION_MAJOR 1u
#define AUE_CFG_VERSION_MINOR 0u
#define AUE_CFG_TABLE_ROWS 56u

#define AUE_CFG_FIXED_CLASSES 12u
#define AUE_CFG_CUSTOM_SLOTS 5u

/* Stroke collection, ids 0x100 to 0x10D. */
typedef struct AueStrokeCollectConfig {
  uint8_t upsample;           /* 0x100: pre-processing doubles point density */
  int32_t maxStrokes;         /* 0x101 */
  int32_t gestureTimeMs;      /* 0x102 */
  int32_t minStrokeTimeMs;    /* 0x103 */
  int32_t frameRate;          /* 0x105 */
  int32_t endGapTimeMs;       /* 0x104 */
  int32_t filterOrder;        /* 0x106 */
  float param107;             /* 0x107: loaded, not read */
  float maxMissingRatio;      /* 0x109 */
  float maxFreqShiftRatio;    /* 0x108 */
  int32_t tapTimeMs;          /* 0x10A */
  float tapDistanceNumerator; /* 0x10B */
  float tapDistanceDivisor;   /* 0x10C */
  float param10D;             /* 0x10D: loaded, not read */
} AueStrokeCollectConfig;

/* Acceptance criteria of one stroke count class of custom gestures. */
typedef struct AueCustomCriteria {
  int32_t checkMiss[AUE_CFG_CUSTOM_SLOTS];
  int32_t stateMiss[AUE_CFG_CUSTOM_SLOTS];
  float checkDist[AUE_CFG_CUSTOM_SLOTS];
} AueCustomCriteria;

/* The six private criteria words, in id order. */
typedef struct AuePrivateCriteria {
  int32_t angleTol;         /* 0x118 / 0x124 */
  int32_t lengthTolFixed;   /* 0x119 / 0x125 */
  int32_t angleMissPct;     /* 0x11A / 0x126 */
  int32_t directionMissPct; /* 0x11B / 0x127 */
  int32_t lengthTolCustom;  /* 0x11C / 0x128 */
  int32_t privateWord1;     /* 0x11D / 0x129 */
} AuePrivateCriteria;

/* Stroke classification, ids 0x10E to 0x129. */
typedef struct AueStrokeClassifierConfig {
  int32_t classifierGate;                        /* 0x10E */
  int32_t fixedCheckMiss[AUE_CFG_FIXED_CLASSES]; /* 0x110 */
  int32_t fixedStateMiss[AUE_CFG_FIXED_CLASSES]; /* 0x111 */
  float fixedCheckDist[AUE_CFG_FIXED_CLASSES];   /* 0x10F */
  AueCustomCriteria recogSingle;                 /* 0x113, 0x114, 0x112 */
  AueCustomCriteria recogMulti;                  /* 0x116, 0x117, 0x115 */
  AuePrivateCriteria recogPrivate;               /* 0x118 to 0x11D */
  AueCustomCriteria trngSingle;                  /* 0x11F, 0x120, 0x11E */
  AueCustomCriteria trngMulti;                   /* 0x122, 0x123, 0x121 */
  AuePrivateCriteria trngPrivate;                /* 0x124 to 0x129 */
} AueStrokeClassifierConfig;

/* Hand biometrics, ids 0x200 to 0x20B. */
typedef struct AueHandBioConfig {
  uint8_t frameRate;        /* 0x200 */
  uint16_t rows;            /* 0x201 */
  uint16_t cols;            /* 0x202 */
  uint16_t stillTimeMs;     /* 0x203 */
  uint16_t accumTimeMs;     /* 0x204 */
  int16_t nodeThreshold;    /* 0x205 */
  uint32_t param206;        /* 0x206 */
  uint32_t nodePitch;       /* 0x207 */
  int32_t minEnergy;        /* 0x208 */
  int32_t maxMotion;        /* 0x209 */
  float matchThreshold;     /* 0x20A */
  uint16_t runTimeoutMs;    /* 0x20B */
} AueHandBioConfig;

typedef struct AueConfig {
  uint32_t versionMajor; /* 0x0: must be 1 */
  uint32_t versionMinor; /* 0x1: must be 0 */
  AueStrokeCollectConfig strokeCollect;
  AueStrokeClassifierConfig strokeClassifier;
  AueHandBioConfig handBio;
} AueConfig;

/* The parameter-packet record of AUE_UcInit and AUE_UcSetParam: a configuration image. */
typedef struct AueParamPacket {
  const uint8_t *pData;
  uint32_t length;
} AueParamPacket;

extern const CfgEntryDesc aue_cfg_table[AUE_CFG_TABLE_ROWS];

/* Loads every AUE sub-packet of the image in order, stopping at the first refused one.
 * 0, or 1 for a null packet, an image that cannot be parsed, or a refused sub-packet. An
 * image without an AUE sub-packet succeeds and changes nothing. */
uint32_t AueParseConfigParams(const AueParamPacket *pPacket, AueConfig *pConfig);
/* Loads one sub-packet payload; 0, or 1 when the loader fails or the version is not 1.0
 * (the fields loaded stay in the record). */
uint32_t AueSetConfig(const uint8_t *pPayload, uint32_t size, AueConfig *pConfig);

#ifdef __cplusplus
}
#endif

#endif /* AUE_CFG_H */
