/* Records of the hand-biometric user case that its common processing, enrolment, unlock and
 * classifier share: the event the client receives, the status codes, and the hand parameter
 * record. */
#ifndef AUE_HAND_BIO_TYPES_H
#define AUE_HAND_BIO_TYPES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Samples an event can carry: the hand image (rows x columns) must not be larger. */
#define AUE_HB_EVENT_MAX_SAMPLES 1872u

/* Profile index of an event when no stored profile has matched. */
#define AUE_HB_NO_PROFILE 3u

/* The payload of a hand-biometric event, as the client receives it (3,750 bytes). */
typedef struct AueHandBioEvent {
  uint8_t profileIndex; /* detection: matched profile, 3 for none; training (status 10): slot */
  uint8_t reserved;     /* not written */
  uint16_t mode;        /* 0 detection, 1 training */
  uint16_t status;      /* HB_STATUS_* */
  /* The last frame's samples in the raw frame's order, each with bit 15 inverted
   * (the signed sample plus 32,768); written with statuses 7 to 11. */
  uint16_t samples[AUE_HB_EVENT_MAX_SAMPLES];
} AueHandBioEvent;

#define AUE_HB_MODE_DETECTION 0u
#define AUE_HB_MODE_TRAINING 1u

/* Status codes. 0 and 1 to 6 come from the common processing (0 only inside: the features
 * of a capture are ready), 7 to 10 from enrolment, 11 and 12 from unlock, 13 and 14 from
 * the engine thread. */
enum {
  HB_STATUS_FEATURES_READY = 0,
  HB_STATUS_IDLE = 1,          /* after a reset, or the capture is already complete */
  HB_STATUS_NO_STILL_HAND = 2, /* too little signal, motion, not still long enough, or the
                                  finger count changed during accumulation */
  HB_STATUS_SEGMENT_FAILED = 3,
  HB_STATUS_EDGE_ROW = 4,      /* the first row outweighs the deepest finger gap */
  HB_STATUS_EDGE_COLUMN = 5,   /* a finger reaches the first column */
  HB_STATUS_ACCUMULATING = 6,
  HB_STATUS_FEWER_FINGERS = 7,
  HB_STATUS_CAPTURE_TAKEN = 8,
  HB_STATUS_CAPTURES_DISAGREE = 9,
  HB_STATUS_PROFILE_DONE = 10,
  HB_STATUS_MATCH = 11,
  HB_STATUS_NO_MATCH = 12,
  HB_STATUS_RUN_START = 13,
  HB_STATUS_EARLY_HAND = 14
};

/* The hand parameters (in memory only; the configuration ids are those of the engine's
 * parameter sub-packet). */
typedef struct HbParams {
  uint16_t rows;           /* 0x201: R, the faster index of the raw frame, across the fingers */
  uint16_t cols;           /* 0x202: N, along the fingers */
  uint32_t param206;       /* 0x206: must not be 0, not otherwise read */
  uint32_t nodePitch;      /* 0x207: length units per node */
  int16_t nodeThreshold;   /* 0x205: a node counts when its sample exceeds it */
  int32_t minEnergy;       /* 0x208 */
  int32_t maxMotion;       /* 0x209 */
  uint8_t frameRate;       /* 0x200: frames per second */
  uint16_t stillTimeMs;    /* 0x203 */
  uint16_t accumTimeMs;    /* 0x204 */
  float matchThreshold;    /* 0x20A */
  uint16_t runTimeoutMs;   /* 0x20B */
} HbParams;

#ifdef __cplusplus
}

static_assert(sizeof(AueHandBioEvent) == 3750, "hand-biometric event is 3,750 bytes");
static_assert(offsetof(AueHandBioEvent, mode) == 2, "event mode at 2");
static_assert(offsetof(AueHandBioEvent, status) == 4, "event status at 4");
static_assert(offsetof(AueHandBioEvent, samples) == 6, "event samples at 6");
#endif

#endif /* AUE_HAND_BIO_TYPES_H */
