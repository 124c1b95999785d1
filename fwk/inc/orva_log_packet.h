/* The log packet as it lies in one log-ring buffer: little-endian tagged records whose every
 * length counts its own 8-byte header. The writer (orva_data_logger) and the host's reader
 * (tools/logdump) both build on this header alone. */
#ifndef ORVA_LOG_PACKET_H
#define ORVA_LOG_PACKET_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ORVA_LOG_PKT_ID 0xA000u
#define ORVA_LOG_TOUCH_SECTION_ID 0xA100u
#define ORVA_LOG_AFE_SECTION_ID 0xA200u
/* The touch-processing library's visualisation packet, appended as the library wrote it. */
#define ORVA_LOG_VIS_PKT_ID 0xA300u
#define ORVA_LOG_VIS_TERMINATOR 0xFFFFFFFFu

/* Items of the touch section, in the order they are written. */
#define ORVA_LOG_TOUCH_ITEM_FRAME 0u      /* frame id, timestamp, columns, rows */
#define ORVA_LOG_TOUCH_ITEM_GEOMETRY 5u   /* columns, frame lines, columns, shift noise lines */
#define ORVA_LOG_TOUCH_ITEM_FRAME_SIZE 6u /* columns, frame lines */
#define ORVA_LOG_TOUCH_ITEM_COUNT 2u      /* touch count and drop flag of output frame 0 */
#define ORVA_LOG_TOUCH_ITEM_TOUCH 3u      /* one per touch of output frame 0 */

/* Items of the AFE section. The frame item's id follows the frame type. */
#define ORVA_LOG_AFE_ITEM_INFO 1u
#define ORVA_LOG_AFE_ITEM_POWER_MODE 7u
#define ORVA_LOG_AFE_ITEM_MUTUAL 2u        /* frame type 2 */
#define ORVA_LOG_AFE_ITEM_IDLE 6u          /* frame type 4 */
#define ORVA_LOG_AFE_ITEM_NOISE_SENSING 3u /* frame type 16 */
#define ORVA_LOG_AFE_ITEM_TYPE_32 5u       /* frame type 32 */
#define ORVA_LOG_AFE_ITEM_BASELINE 4u      /* first packet after a return from the idle scan */
/* A frame item of a frame type outside the four above. */
#define ORVA_LOG_AFE_ITEM_UNKNOWN_FRAME 0u

/* Records inside a power-mode item. */
#define ORVA_LOG_POWER_CLASS_RECORD 1u
#define ORVA_LOG_POWER_LAST_RECORD 2u

#define ORVA_LOG_MAX_TOUCHES 10u
#define ORVA_LOG_POWER_MODES 5u
#define ORVA_LOG_NOISE_MODES 2u

typedef struct OrvaLogItemHeader {
  uint32_t id;
  uint32_t length; /* header included */
} OrvaLogItemHeader;

typedef struct OrvaLogPktHeader {
  uint32_t id; /* ORVA_LOG_PKT_ID */
  uint32_t sequence;
  uint32_t length; /* the whole packet */
} OrvaLogPktHeader;

typedef struct OrvaLogFrameItem {
  OrvaLogItemHeader hdr;
  uint32_t frameId;
  uint32_t timestampLow; /* microseconds, low 32 bits */
  uint32_t columns;
  uint32_t rows;
} OrvaLogFrameItem;

typedef struct OrvaLogGeometryItem {
  OrvaLogItemHeader hdr;
  uint32_t columns;
  uint32_t frameLines; /* noise lines included */
  uint32_t columns2;
  uint32_t noiseLinesFreqShift;
} OrvaLogGeometryItem;

typedef struct OrvaLogFrameSizeItem {
  OrvaLogItemHeader hdr;
  uint32_t columns;
  uint32_t frameLines;
} OrvaLogFrameSizeItem;

typedef struct OrvaLogTouchCountItem {
  OrvaLogItemHeader hdr;
  uint32_t count;
  uint8_t dropFlag;
  uint8_t reserved[3];
} OrvaLogTouchCountItem;

typedef struct OrvaLogTouchItem {
  OrvaLogItemHeader hdr;
  int32_t numFrames;
  int32_t xy[4][2]; /* x, y of this slot in output frames 0 to 3 */
  int32_t id;
  int32_t major;
  int32_t minor;
  int32_t orientation;
  int32_t orientationValid;
  int32_t stylus;
  int32_t area;
} OrvaLogTouchItem;

/* The AFE's operating data of the frame (payload of the information item). */
typedef struct OrvaLogAfeInfo {
  uint32_t reportRate; /* Hz */
  uint32_t reportRate2;
  uint32_t zero0[3];
  uint32_t scanMode;
  uint32_t burstFreq; /* kHz */
  uint32_t zero1;
  uint32_t freqIdx; /* composite frequency index */
  uint32_t modeByte;
} OrvaLogAfeInfo;

typedef struct OrvaLogAfeInfoItem {
  OrvaLogItemHeader hdr;
  OrvaLogAfeInfo info;
} OrvaLogAfeInfoItem;

/* A power-mode item: header, this head, k class records, the last record. */
typedef struct OrvaLogPowerModeHead {
  uint32_t payloadLength; /* from this word to the item's end */
  uint32_t powerMode;
} OrvaLogPowerModeHead;

typedef struct OrvaLogPowerClassRecord {
  uint32_t id; /* ORVA_LOG_POWER_CLASS_RECORD */
  uint32_t length;
  uint32_t classIndex; /* the noise-handling mode it describes */
  uint16_t numOfClasses;
  uint16_t numOfOpPtsPerClass;
} OrvaLogPowerClassRecord;

typedef struct OrvaLogPowerLastRecord {
  uint32_t id; /* ORVA_LOG_POWER_LAST_RECORD */
  uint32_t length;
  uint16_t lastWord;
  uint16_t reserved;
} OrvaLogPowerLastRecord;

/* A frame or baseline item: header, this word, n samples, padded to a multiple of 4. */
typedef struct OrvaLogImageHead {
  uint32_t sampleBytes; /* 4 + 2 n */
} OrvaLogImageHead;

/* Length of an image item of n samples. */
#define ORVA_LOG_IMAGE_ITEM_LENGTH(samples) ((15u + 2u * (uint64_t)(samples)) & ~(uint64_t)3u)

/* Length of a power-mode item with k class records. */
#define ORVA_LOG_POWER_ITEM_LENGTH(classRecords)                                                  \
  (sizeof(OrvaLogItemHeader) + sizeof(OrvaLogPowerModeHead) +                                    \
   (classRecords) * sizeof(OrvaLogPowerClassRecord) + sizeof(OrvaLogPowerLastRecord))

/* Touch section with no touch item, and the largest fixed part of a packet. */
#define ORVA_LOG_TOUCH_SECTION_BASE                                                                       \
  (sizeof(OrvaLogItemHeader) + sizeof(OrvaLogFrameItem) + sizeof(OrvaLogGeometryItem) +                  \
   sizeof(OrvaLogFrameSizeItem) + sizeof(OrvaLogTouchCountItem))
#define ORVA_LOG_MAX_FIXED_PART                                                                           \
  (sizeof(OrvaLogPktHeader) + ORVA_LOG_TOUCH_SECTION_BASE + ORVA_LOG_MAX_TOUCHES * sizeof(OrvaLogTouchItem) + \
   sizeof(OrvaLogItemHeader) + sizeof(OrvaLogAfeInfoItem) +                                              \
   ORVA_LOG_POWER_MODES * ORVA_LOG_POWER_ITEM_LENGTH(ORVA_LOG_NOISE_MODES))

#ifdef __cplusplus
}
static_assert(sizeof(OrvaLogPktHeader) == 12, "packet header is 12 bytes");
static_assert(sizeof(OrvaLogFrameItem) == 24 && sizeof(OrvaLogGeometryItem) == 24 &&
                  sizeof(OrvaLogFrameSizeItem) == 16 && sizeof(OrvaLogTouchCountItem) == 16,
              "fixed touch items");
static_assert(sizeof(OrvaLogTouchItem) == 72 && offsetof(OrvaLogTouchItem, xy) == 12 &&
                  offsetof(OrvaLogTouchItem, id) == 44 && offsetof(OrvaLogTouchItem, area) == 68,
              "touch item");
static_assert(sizeof(OrvaLogAfeInfo) == 40 && offsetof(OrvaLogAfeInfo, scanMode) == 20 &&
                  offsetof(OrvaLogAfeInfo, burstFreq) == 24 && offsetof(OrvaLogAfeInfo, freqIdx) == 32 &&
                  offsetof(OrvaLogAfeInfo, modeByte) == 36,
              "AFE information block");
static_assert(sizeof(OrvaLogAfeInfoItem) == 48, "AFE information item");
static_assert(sizeof(OrvaLogPowerClassRecord) == 16 && sizeof(OrvaLogPowerLastRecord) == 12,
              "power-mode records");
static_assert(ORVA_LOG_POWER_ITEM_LENGTH(1) == 44 && ORVA_LOG_POWER_ITEM_LENGTH(2) == 60, "power-mode items");
static_assert(ORVA_LOG_TOUCH_SECTION_BASE == 88, "touch section without touches");
static_assert(ORVA_LOG_MAX_FIXED_PART == 1176, "largest fixed part of a packet");
#endif

#endif /* ORVA_LOG_PACKET_H */
