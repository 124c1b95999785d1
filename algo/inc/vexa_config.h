/* Touch-processing configuration record: every setting of the library in one flat record of
 * fixed layout, loaded from the touch-processing sub-packet through config_entry_table.
 *
 * Each group sits in its own sub-record so that a module's create and reset take a pointer to
 * its group. Padding is explicit (reserved members) so that records compare byte for byte.
 * The first 496 bytes (geometry, axes, position tables, panel variant) are the static part that
 * a run-time configuration change may not alter. */
#ifndef VEXA_CONFIG_H
#define VEXA_CONFIG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VEXA_CFG_MAX_LINES 52
#define VEXA_CFG_MAX_NODES 2080
#define VEXA_CFG_NUM_OP_POINT_MAPS 8
#define VEXA_CFG_NUM_NOISE_LEVELS 5
#define VEXA_CFG_HOVER_POINTS 10
#define VEXA_CFG_CHARGER_FILTERS 16
#define VEXA_CFG_ENVGOV_EXTRA 32
#define VEXA_CFG_POWER_MODES 5

/* 0x100-0x119: geometry, axes, sensor position tables, panel variant (the static part). */
typedef struct vexa_cfg_geometry {
  int32_t rows;                 /* 0x100 transmit lines (written by the framework) */
  int32_t cols;                 /* 0x101 receive lines (written by the framework) */
  int32_t noiseUnitsFreqShift;  /* 0x10d noise-sensing units of the frequency-shift scan */
  int32_t cols2;                /* 0x10e receive lines, second copy */
  int32_t extraLines;           /* 0x10f noise-sensing rows appended to every image */
  int32_t displayY;             /* 0x102 display extent in pixels along y (rows) */
  int32_t displayX;             /* 0x103 display extent in pixels along x (columns) */
  float pixelPitchY;            /* 0x104 um */
  float pixelPitchX;            /* 0x105 um */
  float sensorPitchY;           /* 0x106 um */
  float sensorPitchX;           /* 0x107 um */
  float sensorOffsetY;          /* 0x108 um */
  float sensorOffsetX;          /* 0x109 um */
  uint8_t swapAxes;             /* 0x10a */
  uint8_t flipX;                /* 0x10b */
  uint8_t flipY;                /* 0x10c */
  uint8_t positionTables;       /* 0x110 */
  float rowPositions[VEXA_CFG_MAX_LINES]; /* 0x111 */
  float colPositions[VEXA_CFG_MAX_LINES]; /* 0x112 */
  uint8_t addOffset;            /* 0x113 */
  uint8_t reserved0[3];
  int32_t offsetX;              /* 0x114 pixels */
  int32_t offsetY;              /* 0x115 pixels */
  uint16_t panelVariant;        /* 0x116 */
  uint16_t notchPresent;        /* 0x117 panel-variant option */
  uint16_t notchCount;          /* 0x118 panel-variant option */
  uint16_t notchNodes[2];       /* 0x119 panel-variant values */
  uint16_t reserved1;
} vexa_cfg_geometry;

/* 0x200-0x204: report rate and legacy report settings. */
typedef struct vexa_cfg_report {
  int32_t maxReportRate;        /* 0x200 Hz */
  uint8_t reportType;           /* 0x201 legacy report-type bits */
  uint8_t thresholdMode;        /* 0x202 legacy threshold mode */
  int16_t legacyLimitB;         /* 0x203 */
  int16_t legacyLimitA;         /* 0x204 */
  uint16_t reserved0;
} vexa_cfg_report;

/* One point of a hover curve (map element of 0x319 / 0x31c). */
typedef struct vexa_cfg_hover_point {
  uint16_t size;                /* 0x31a / 0x31d */
  int16_t minPeak;              /* 0x31b / 0x31e */
} vexa_cfg_hover_point;

/* 0x300-0x325: detection thresholds, maximum touch count, hover curves. */
typedef struct vexa_cfg_detection {
  int32_t baseThreshold;        /* 0x300 */
  int32_t touchThreshold;       /* 0x301 */
  int32_t fingerEdgeZone;       /* 0x302 */
  int32_t stylusMinPeak;        /* 0x305 */
  int32_t stylusEdgeZone;       /* 0x306 */
  int32_t maxTouch;             /* 0x307 */
  int32_t altPeakThreshold;     /* 0x309 */
  int32_t signalThreshold;      /* 0x30d */
  int32_t signalThresholdAlt;   /* 0x313 (falls back to 0x30d) */
  int32_t altSignalThreshold;   /* 0x31f */
  int32_t waterSignalThreshold; /* 0x321 */
  int16_t negativeLimit;        /* 0x30b */
  int16_t touchThresholdNormal; /* 0x30c (falls back to 0x312) */
  int16_t touchThresholdSensitive; /* 0x312 */
  int16_t waterPeakThreshold;   /* 0x320 */
  int16_t regionMinLimit;       /* 0x325 */
  uint16_t modePeakLimit;       /* 0x310 */
  uint16_t modeCountdown;       /* 0x311 */
  uint16_t sensitiveCountdown;  /* 0x317 */
  uint16_t legacyBase;          /* 0x324 */
  uint8_t stylusEnable;         /* 0x303 */
  uint8_t altThresholds;        /* 0x308 */
  uint8_t modeSelect;           /* 0x30a */
  uint8_t hoverEnable;          /* 0x318 */
  uint16_t reserved0;
  vexa_cfg_hover_point touchDownCurve[VEXA_CFG_HOVER_POINTS]; /* 0x319 */
  vexa_cfg_hover_point liftUpCurve[VEXA_CFG_HOVER_POINTS];    /* 0x31c */
} vexa_cfg_detection;

/* 0x400-0x410: debounce and touch state machine. */
typedef struct vexa_cfg_debounce {
  int32_t touchDownNormal;      /* 0x403 us */
  int32_t liftOffNormal;        /* 0x406 us */
  int32_t touchDownNoisy;       /* 0x404 us */
  int32_t liftOffNoisy;         /* 0x407 us */
  int32_t touchDownVeryNoisy;   /* 0x405 us */
  int32_t liftOffVeryNoisy;     /* 0x408 us */
  int32_t lostRetention;        /* 0x400 us */
  int32_t gateDistance;         /* 0x401 */
  int32_t slackMultiplier;      /* 0x402 */
  int32_t historyDepth;         /* 0x409 */
  int32_t earlyQualityThr;      /* 0x40a */
  uint16_t unused40b;           /* 0x40b */
  uint16_t unused40c;           /* 0x40c */
  uint8_t touchDownMode;        /* 0x40d */
  uint8_t reserved0[3];
  int32_t fastCostLimit;        /* 0x40e */
  int32_t fastMoveDist;         /* 0x40f */
  int32_t fastMovePeak;         /* 0x410 */
} vexa_cfg_debounce;

/* One calibration map of the gain normalisation (map element of 0x51a). */
typedef struct vexa_cfg_norm_map {
  int16_t diffCorrections[VEXA_CFG_MAX_NODES]; /* 0x51c */
  int16_t reference;                           /* 0x531 */
  int16_t nodeValues[VEXA_CFG_MAX_NODES];      /* 0x532 */
} vexa_cfg_norm_map;

/* 0x501-0x533: baseline tracking, reset thresholds and normalisation. */
typedef struct vexa_cfg_baseline {
  uint16_t updateControl;       /* 0x507 bits 15..14 mode, bits 13..2 rate */
  uint16_t warmUpFrames;        /* 0x508 */
  uint16_t updatePeriod;        /* 0x509 */
  uint16_t scorePeriod;         /* 0x512 */
  uint16_t abnormalHighCount;   /* 0x518 */
  uint16_t abnormalLowCount;    /* 0x519 */
  uint16_t scoreThreshold;      /* 0x51b */
  uint16_t normalizeFactor;     /* 0x51d Q4 */
  uint16_t stuckFrames;         /* 0x51e */
  uint16_t regionResetFrames;   /* 0x520 */
  uint16_t abnormalFrames;      /* 0x521 */
  uint16_t regionMarginStrong;  /* 0x522 */
  uint16_t regionMarginPair;    /* 0x523 */
  uint16_t regionMarginVeto;    /* 0x524 */
  int16_t touchThresholdNormal; /* 0x50a (falls back to 0x50c) */
  int16_t blockHighNormal;      /* 0x50b (falls back to 0x50d) */
  int16_t blockHighSensitive;   /* 0x50c */
  int16_t blockLowSensitive;    /* 0x50d */
  int16_t scorePositive;        /* 0x50e */
  int16_t scoreNegative;        /* 0x50f */
  int16_t scoreDiffHigh;        /* 0x510 */
  int16_t scoreDiffLow;         /* 0x511 */
  int16_t regionScoreMargin;    /* 0x514 */
  int16_t esdMinimum;           /* 0x515 */
  int16_t abnormalHigh;         /* 0x516 */
  int16_t abnormalLow;          /* 0x517 */
  int16_t peakRowLimit;         /* 0x525 */
  int16_t notchMaxLimit;        /* second row of 0x522: never loaded */
  int16_t notchFactor;          /* second row of 0x523: never loaded */
  int16_t edgeSumLimit;         /* second row of 0x524: never loaded */
  uint8_t regionNoiseLimit;     /* 0x513 */
  uint8_t keepBaselineOnOpPoint; /* 0x526 */
  uint8_t normEnable;           /* 0x530 */
  uint8_t diffEnable;           /* 0x51f */
  uint8_t scoreNormalize;       /* 0x533 */
  uint8_t reserved0;
  uint16_t reserved1;
  vexa_cfg_norm_map opPointMaps[VEXA_CFG_NUM_OP_POINT_MAPS]; /* 0x51a */
} vexa_cfg_baseline;

/* One noise level of the noise-level table (map element of 0x601). */
typedef struct vexa_cfg_noise_level {
  uint16_t avgDepth;            /* 0x602 */
  uint16_t ewmaShift;           /* 0x603 */
  uint16_t down;                /* 0x604 */
  uint16_t up;                  /* 0x605 */
  uint16_t scale;               /* 0x606 */
  uint16_t unused607;           /* 0x607 */
} vexa_cfg_noise_level;

/* 0x600-0x607: frame-data filtering switch and noise-level table. */
typedef struct vexa_cfg_noise {
  uint8_t filterEnable;         /* 0x600 */
  uint8_t reserved0;
  vexa_cfg_noise_level levels[VEXA_CFG_NUM_NOISE_LEVELS]; /* 0x601 */
  uint16_t reserved1;
} vexa_cfg_noise;

/* 0x700-0x704: coordinate IIR filter and upsampling factor. */
typedef struct vexa_cfg_iir {
  uint8_t enable;               /* 0x700 */
  uint8_t reserved0[3];
  uint32_t motionScale;         /* 0x701 */
  uint32_t unused702;           /* 0x702 */
  uint32_t unused703;           /* 0x703 */
  int32_t upsamplingFactor;     /* 0x704 */
} vexa_cfg_iir;

/* 0x800-0x808: dejitter. */
typedef struct vexa_cfg_dejitter {
  uint8_t enable;               /* 0x800 */
  uint8_t reserved0[3];
  int32_t holdRadius;           /* 0x802 */
  uint16_t holdRadiusReleased;  /* 0x807 */
  uint16_t restDistance;        /* 0x808 */
  uint16_t jitterA;             /* 0x803 */
  uint16_t jitterB;             /* 0x804 */
  uint16_t jitterC;             /* 0x805 */
  uint16_t unused806;           /* 0x806 */
} vexa_cfg_dejitter;

/* The centroid block 0xa02-0xa0e, as the centroid reset reads it from its first word; the four
 * leading words have no entry and are written by the reset itself. */
typedef struct vexa_cfg_centroid_block {
  float head[4];                /* no entry */
  float edgeQuadratic[4];       /* 0xa02-0xa05 */
  float edgeLinear[4];          /* 0xa06-0xa09 */
  uint8_t marginClamp;          /* 0xa0a */
  uint8_t reserved0[3];
  float marginYLow;             /* 0xa0b */
  float marginYHigh;            /* 0xa0c */
  float marginXLow;             /* 0xa0d */
  float marginXHigh;            /* 0xa0e */
} vexa_cfg_centroid_block;

/* 0x900 and the centroid block. */
typedef struct vexa_cfg_centroid {
  float deshadowGain;           /* 0x900 */
  vexa_cfg_centroid_block block;
} vexa_cfg_centroid;

/* 0xa0f-0xa16: four counted byte lists, stored and not read. */
typedef struct vexa_cfg_byte_list {
  uint8_t count;
  uint8_t values[13];
} vexa_cfg_byte_list;

/* One filter of the charger-noise handler (map element of 0xb08). */
typedef struct vexa_cfg_charger_filter {
  float sigma;                  /* 0xb09 */
  int32_t halfLength;           /* 0xb0a */
} vexa_cfg_charger_filter;

/* 0xb00-0xb15: charger-noise handler. */
typedef struct vexa_cfg_charger {
  uint8_t enable;               /* 0xb00 */
  uint8_t reserved0[3];
  float spikeFactor;            /* 0xb01 */
  float noiseWidth;             /* 0xb02 */
  int32_t minSpanWidth;         /* 0xb03 */
  int32_t mergeGap;             /* 0xb04 */
  float splitSlope;             /* 0xb05 */
  int32_t splitDepth;           /* 0xb06 */
  int32_t filterCount;          /* 0xb07 */
  vexa_cfg_charger_filter filters[VEXA_CFG_CHARGER_FILTERS]; /* 0xb08 */
  float unusedB0b;              /* 0xb0b */
  float strongTouchFactor;      /* 0xb0c */
  int32_t maxSpans;             /* 0xb0d */
  float unusedB0e;              /* 0xb0e */
  float acceptRatio;            /* 0xb0f */
  int32_t unusedB10;            /* 0xb10 */
  uint16_t categoryThr1;        /* 0xb11 */
  uint16_t categoryThr2;        /* 0xb12 */
  uint16_t categoryThr3;        /* 0xb13 */
  uint16_t categoryThr0;        /* 0xb15 */
  int32_t significance;         /* 0xb14 */
} vexa_cfg_charger;

/* 0xd00-0xd32: palm rejection and the fat-finger area test. */
typedef struct vexa_cfg_palm {
  int32_t fatFingerArea;        /* 0xd01 mm^2 */
  uint32_t confirmFrames;       /* 0xd2e */
  uint32_t blankFrames;         /* 0xd2f */
  int16_t strongLevel;          /* 0xd05 */
  int16_t blobThreshold;        /* 0xd32 */
  uint16_t largeNodes;          /* 0xd08 */
  uint16_t largeInterior;       /* 0xd09 */
  uint16_t mediumNodesMin;      /* 0xd17 */
  uint16_t mediumNodesMax;      /* 0xd31 */
  uint16_t mediumInterior;      /* 0xd18 */
  uint16_t mediumWeakInterior;  /* 0xd19 */
  uint8_t enable;               /* 0xd00 */
  uint8_t fillHoles;            /* 0xd02 */
  uint16_t reserved0;
} vexa_cfg_palm;

/* 0xe00-0xe22: water detection and water rejection. */
typedef struct vexa_cfg_water {
  uint8_t enable;               /* 0xe00 */
  uint8_t fingerLimit;          /* 0xe09 */
  int16_t extremeHigh;          /* 0xe06 */
  int16_t extremeLow;           /* 0xe07 */
  uint16_t holdFrames;          /* 0xe08 */
  int16_t centreUpper;          /* 0xe0a */
  int16_t centreLower;          /* 0xe0b */
  int16_t neighbourUpper;       /* 0xe0c */
  int16_t neighbourLower;       /* 0xe0d */
  int16_t strongNeighbour;      /* 0xe0e */
  uint8_t strongNeighbourLimit; /* 0xe0f */
  uint8_t neighbourCount;       /* 0xe10 */
  uint8_t positionTolerance;    /* 0xe11 */
  uint8_t debounceFrames;       /* 0xe12 */
  int16_t solidLevel;           /* 0xe13 */
  int16_t blobLevel;            /* 0xe14 */
  uint16_t solidLimit;          /* 0xe15 */
  uint16_t blobAreaLimit;       /* 0xe16 */
  int16_t dryNoiseLimit;        /* 0xe17 */
  int16_t deadBandUpper;        /* 0xe18 */
  int16_t deadBandLower;        /* 0xe19 */
  int16_t mapFloor;             /* 0xe1a */
  int16_t mapDivisorLimit;      /* 0xe1b */
  int16_t mapRemove;            /* 0xe1d */
  uint16_t wetNodesMin;         /* 0xe1e */
  int16_t blobMapMin;           /* 0xe1f */
  int16_t blobPeakLimit;        /* 0xe20 */
  uint16_t dryMaximum;          /* 0xe21 */
  int16_t dryMinimum;           /* 0xe22 */
} vexa_cfg_water;

/* 0xf00-0xf04: shape analysis. */
typedef struct vexa_cfg_shape {
  uint8_t enable;               /* 0xf00 */
  uint8_t reserved0[3];
  int32_t areaScale;            /* 0xf01 */
  int32_t history;              /* 0xf02 */
  int32_t unusedF03;            /* 0xf03 (falls back to 40) */
  uint8_t unusedF04;            /* 0xf04 */
  uint8_t reserved1[3];
} vexa_cfg_shape;

/* 0x1000-0x101b: legacy finger path (display filter). */
typedef struct vexa_cfg_legacy {
  uint8_t medianMode;           /* 0x101a */
  uint8_t columnSplit;          /* 0x101b */
  int16_t colBandLow;           /* 0x1001 */
  int16_t colBandHigh;          /* 0x1002 */
  int16_t rowBandLow;           /* 0x1003 */
  int16_t rowBandHigh;          /* 0x1004 */
  uint16_t reserved0;
} vexa_cfg_legacy;

#define VEXA_CFG_GMM_DIM 51
#define VEXA_CFG_GMM_COMP_12 50
#define VEXA_CFG_GMM_COMP_34 30

/* 0x1100-0x1114, 0x1124-0x112c: Gaussian-mixture finger-count model. */
typedef struct vexa_cfg_gmm {
  int16_t unused1100;           /* 0x1100 */
  uint16_t unused1101;          /* 0x1101 */
  uint16_t unused1102;          /* 0x1102 */
  uint8_t enable;               /* 0x1128 */
  uint8_t gridSide;             /* 0x1103 */
  uint8_t maxOneFingerHeight;   /* 0x1104 */
  uint8_t maxOneFingerWidth;    /* 0x1105 */
  uint8_t components[4];        /* 0x1124-0x1127 */
  uint8_t maxBlobs;             /* 0x1129 */
  uint8_t historyDistance;      /* 0x112a */
  uint16_t historyMaxChange;    /* 0x112b */
  uint8_t historyCountChange;   /* 0x112c */
  uint8_t reserved0;
  int16_t const1[VEXA_CFG_GMM_COMP_12];                      /* 0x1106 */
  int16_t mean1[VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM];    /* 0x1107 */
  uint16_t prec1[VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM];   /* 0x1108 */
  int16_t const2[VEXA_CFG_GMM_COMP_12];                      /* 0x1109 */
  int16_t mean2[VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM];    /* 0x110a */
  uint16_t prec2[VEXA_CFG_GMM_COMP_12 * VEXA_CFG_GMM_DIM];   /* 0x110b */
  uint8_t unused110c[200];                                   /* 0x110c */
  int16_t const3[VEXA_CFG_GMM_COMP_34];                      /* 0x110d */
  int16_t mean3[VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM];    /* 0x110e */
  uint16_t prec3[VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM];   /* 0x110f */
  uint8_t unused1110[180];                                   /* 0x1110 */
  int16_t const4[VEXA_CFG_GMM_COMP_34];                      /* 0x1111 */
  int16_t mean4[VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM];    /* 0x1112 */
  uint16_t prec4[VEXA_CFG_GMM_COMP_34 * VEXA_CFG_GMM_DIM];   /* 0x1113 */
  uint8_t unused1114[240];                                   /* 0x1114 */
} vexa_cfg_gmm;

#define VEXA_CFG_MLP_INPUTS 400
#define VEXA_CFG_MLP_HIDDEN_WEIGHTS 40000
#define VEXA_CFG_MLP_OUTPUTS 4
#define VEXA_CFG_MLP_UNUSED_111C 100

/* 0x1115-0x1123: neural-network finger-count model (the weights block). */
typedef struct vexa_cfg_mlp {
  uint8_t enable;               /* 0x1115 */
  uint8_t keepTracked;          /* 0x1116 */
  uint16_t unused1117;          /* 0x1117 */
  uint16_t numInputs;           /* 0x1118 */
  uint16_t numRemap;            /* 0x1119 */
  uint16_t numHidden;           /* 0x111a */
  uint16_t numOutputs;          /* 0x1123 */
  uint16_t remapIndex[VEXA_CFG_MLP_INPUTS];        /* 0x111b, 1-based */
  float unused111c[VEXA_CFG_MLP_UNUSED_111C];      /* 0x111c */
  float remapScale[VEXA_CFG_MLP_INPUTS];           /* 0x111d */
  float remapOffset;                               /* 0x111e */
  float hiddenBias[VEXA_CFG_MLP_INPUTS];           /* 0x111f */
  float hiddenWeights[VEXA_CFG_MLP_HIDDEN_WEIGHTS];/* 0x1120 */
  float outputBias[VEXA_CFG_MLP_OUTPUTS];          /* 0x1121 */
  float outputWeights[VEXA_CFG_MLP_INPUTS];        /* 0x1122 */
} vexa_cfg_mlp;

/* 0x1200-0x1202: edge snap. */
typedef struct vexa_cfg_edge_snap {
  uint8_t enable;               /* 0x1200 */
  uint8_t reserved0[3];
  float insideUm;               /* 0x1201 */
  float outsideUm;              /* 0x1202 */
} vexa_cfg_edge_snap;

/* 0x1300-0x1301: history report. */
typedef struct vexa_cfg_history {
  uint8_t enable;               /* 0x1300 */
  uint8_t reserved0[3];
  int32_t depth;                /* 0x1301 */
} vexa_cfg_history;

/* 0x1400-0x1401: multiple hypotheses. */
typedef struct vexa_cfg_hypotheses {
  int32_t levelBand;            /* 0x1400 */
  int32_t lowThrLimit;          /* 0x1401 */
} vexa_cfg_hypotheses;

/* 0x1500-0x1503: grip suppression band widths, um. */
typedef struct vexa_cfg_grip {
  uint16_t lowX;                /* 0x1500 */
  uint16_t highX;               /* 0x1501 */
  uint16_t lowY;                /* 0x1502 */
  uint16_t highY;               /* 0x1503 */
} vexa_cfg_grip;

/* 0x1700-0x1706: temperature shock. */
typedef struct vexa_cfg_temp_shock {
  uint8_t enable;               /* 0x1700 */
  uint8_t reserved0;
  uint16_t cooldown;            /* 0x1701 */
  uint16_t level;               /* 0x1702 */
  uint16_t count;               /* 0x1703 */
  uint16_t fingerMax;           /* 0x1704 */
  uint16_t band;                /* 0x1705 */
  uint16_t confirm;             /* 0x1706 */
  uint16_t reserved1;
} vexa_cfg_temp_shock;

/* 0xa000-0xa036: panel-variant baseline routines (ids without a reader have no field). */
typedef struct vexa_cfg_variant {
  int16_t a000, a001, a004, a005, a006, a007, a008;
  uint16_t a009;
  int16_t a00a, a00c, a00d;
  int16_t a010, a011, a012, a013, a014, a015, a016, a017;
  int16_t a019, a01a, a01b, a01c, a01d, a01e, a01f, a020, a021, a022, a023, a024;
  int16_t a026, a027, a028, a029, a02a, a02b, a02c, a02d, a02e, a02f, a030, a031, a032,
      a033, a034, a035, a036;
} vexa_cfg_variant;

/* One entry of the per-power-mode operating-point classes, as the AFE reports them. */
typedef struct vexa_cfg_noise_mode {
  uint16_t numOfClasses;
  uint16_t numOfOpPtsPerClass;
} vexa_cfg_noise_mode;

typedef struct vexa_cfg_power_mode_op_pts {
  uint8_t supported;
  uint8_t reserved;
  vexa_cfg_noise_mode noiseHandlingMode[2];
  uint16_t last;
} vexa_cfg_power_mode_op_pts;

/* Element of 0x1000b (not read by the governor). */
typedef struct vexa_cfg_envgov_extra {
  int32_t e;                    /* 0x1000e */
  int32_t f;                    /* 0x1000f */
  float c;                      /* 0x1000c */
  float d;                      /* 0x1000d */
} vexa_cfg_envgov_extra;

/* 0x10000-0x10038: the environment governor's sub-record (target 2). */
typedef struct vexa_envgov_config {
  uint8_t searchEnable;         /* 0x10000 */
  uint8_t returnAllowed;        /* 0x10030 */
  uint8_t fallBack;             /* 0x10031 */
  uint8_t allIndices;           /* 0x10037 */
  uint8_t usbKeep;              /* 0x10038 */
  uint8_t reserved0;
  vexa_cfg_power_mode_op_pts powerModeOpPts[VEXA_CFG_POWER_MODES]; /* framework */
  uint16_t reserved1;
  uint32_t mode1Level;          /* 0x10023 */
  uint16_t activeClasses;       /* 0x10010 framework */
  uint16_t activeOpPtsPerClass; /* 0x10011 framework */
  uint16_t defaultClass;        /* 0x10016 framework */
  uint16_t reserved2;
  uint32_t unused10020;         /* 0x10020 */
  uint32_t classUpMetric;       /* 0x10021 */
  uint32_t quietBest;           /* 0x1002e */
  uint32_t minMargin;           /* 0x1002c */
  float marginFactor;           /* 0x1002d */
  uint32_t shuffleAgeMs;        /* 0x1002f */
  uint16_t opPointIndex;        /* 0x10012 framework */
  uint16_t scanMode;            /* 0x10013 framework */
  int32_t reportRate;           /* 0x10014 framework, Hz */
  vexa_cfg_envgov_extra extra[VEXA_CFG_ENVGOV_EXTRA]; /* 0x1000b */
  int32_t unused10001;          /* 0x10001 */
  int32_t unused10003;          /* 0x10003 */
  int32_t unused10002;          /* 0x10002 */
  uint32_t searchIntervalMs;    /* 0x10004 */
  uint32_t returnDelayMs;       /* 0x10032 */
  int32_t unused10015;          /* 0x10015 */
  uint16_t moveScore;           /* 0x10022 */
  uint16_t quietLevel;          /* 0x10024 */
  uint16_t quietFrames;         /* 0x10025 */
  uint16_t stopEarly;           /* 0x10026 */
  float refFactor;              /* 0x10027 */
  uint16_t minRefMargin;        /* 0x10028 */
  uint16_t unused10029;         /* 0x10029 */
  uint16_t fallBackThreshold;   /* 0x1002a */
  uint16_t reserved3;
  uint32_t moveAmplitude;       /* 0x1002b */
  uint16_t historyLevelA;       /* 0x10033 */
  uint16_t historyCountA;       /* 0x10034 */
  uint16_t historyLevelB;       /* 0x10035 */
  uint16_t historyCountB;       /* 0x10036 */
} vexa_envgov_config;

#define VEXA_CONFIG_SIZE 268584u
#define VEXA_CONFIG_STATIC_SIZE 496u
/* Room left in the record's fixed size. */
#define VEXA_CONFIG_RESERVED 216u

typedef struct vexa_config {
  vexa_cfg_geometry geometry;   /* static part, first 496 bytes */
  vexa_cfg_report report;
  vexa_cfg_detection detection;
  vexa_cfg_debounce debounce;
  vexa_cfg_noise noise;
  vexa_cfg_iir iir;
  vexa_cfg_dejitter dejitter;
  vexa_cfg_centroid centroid;
  vexa_cfg_byte_list byteLists[4]; /* 0xa0f/0xa10, 0xa11/0xa12, 0xa13/0xa14, 0xa15/0xa16 */
  vexa_cfg_charger charger;
  vexa_cfg_palm palm;
  vexa_cfg_water water;
  vexa_cfg_shape shape;
  vexa_cfg_legacy legacy;
  vexa_cfg_edge_snap edgeSnap;
  vexa_cfg_history history;
  vexa_cfg_hypotheses hypotheses;
  vexa_cfg_grip grip;
  vexa_cfg_temp_shock tempShock;
  vexa_cfg_variant variant;
  vexa_envgov_config envGov;
  vexa_cfg_gmm gmm;
  vexa_cfg_mlp mlp;
  uint8_t reserved[VEXA_CONFIG_RESERVED];
  /* Last, so that the calibration maps end the record: a map element beyond the last one
   * falls outside the record and fails the load instead of landing in another group. */
  vexa_cfg_baseline baseline;
} vexa_config;

/* Fallbacks that a zero leaves to another entry (0x30c, 0x313, 0x50a, 0x50b, 0xf03). Applied
 * by vexa_init_config and by the load at initialisation alike. */
void vexa_config_apply_fallbacks(vexa_config *config);

#ifdef __cplusplus
}
static_assert(sizeof(vexa_config) == VEXA_CONFIG_SIZE, "vexa_config is 268,584 bytes");
static_assert(offsetof(vexa_config, geometry) == 0 &&
                  sizeof(vexa_cfg_geometry) == VEXA_CONFIG_STATIC_SIZE &&
                  offsetof(vexa_config, report) == VEXA_CONFIG_STATIC_SIZE,
              "ids 0x100-0x119 fill the first 496 bytes");
static_assert(offsetof(vexa_config, geometry.rows) == 0 && offsetof(vexa_config, geometry.cols) == 4 &&
                  offsetof(vexa_config, geometry.noiseUnitsFreqShift) == 8 &&
                  offsetof(vexa_config, geometry.cols2) == 12 &&
                  offsetof(vexa_config, geometry.extraLines) == 16,
              "the framework writes the first five words");
static_assert(sizeof(vexa_cfg_power_mode_op_pts) == 12 &&
                  sizeof(((vexa_envgov_config *)0)->powerModeOpPts) == 60 &&
                  offsetof(vexa_cfg_power_mode_op_pts, noiseHandlingMode) == 2 &&
                  offsetof(vexa_cfg_power_mode_op_pts, last) == 10,
              "power-mode operating-point block: five 12-byte entries");
static_assert(offsetof(vexa_envgov_config, powerModeOpPts) == 6,
              "the power-mode block follows the five governor flags");
static_assert(sizeof(vexa_cfg_norm_map) == 8322, "calibration map of one operating point");
static_assert(offsetof(vexa_config, baseline.opPointMaps) +
                      sizeof(((vexa_cfg_baseline *)0)->opPointMaps) == VEXA_CONFIG_SIZE,
              "the calibration maps end the record");
static_assert(offsetof(vexa_cfg_mlp, outputWeights) == offsetof(vexa_cfg_mlp, outputBias) + 16,
              "the output weights follow the four output biases");
#endif

#endif /* VEXA_CONFIG_H */
