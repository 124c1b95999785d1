/* The engine's records that the hand-biometric classifier reads (its hand-biometric
 * configuration block, the per-frame run input, the model-size answer and the model-buffer
 * record), until the engine's own headers are part of the build; they then replace this file. */
#ifndef AUE_HB_ENGINE_RECORDS_H
#define AUE_HB_ENGINE_RECORDS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Hand biometrics, ids 0x200 to 0x20B. */
typedef struct AueHandBioConfig {
  uint8_t frameRate;     /* 0x200 */
  uint16_t rows;         /* 0x201 */
  uint16_t cols;         /* 0x202 */
  uint16_t stillTimeMs;  /* 0x203 */
  uint16_t accumTimeMs;  /* 0x204 */
  int16_t nodeThreshold; /* 0x205 */
  uint32_t param206;     /* 0x206 */
  uint32_t nodePitch;    /* 0x207 */
  int32_t minEnergy;     /* 0x208 */
  int32_t maxMotion;     /* 0x209 */
  float matchThreshold;  /* 0x20A */
  uint16_t runTimeoutMs; /* 0x20B */
} AueHandBioConfig;

/* Answer of the model-size operation. */
typedef struct AueModelSize {
  uint32_t modelSize;  /* bytes of one model */
  uint32_t modelCount; /* models the buffer holds */
} AueModelSize;

/* The model buffer in memory shared with the client, as SETMODEL hands it over. */
typedef struct AueModelBufferInfo {
  uint32_t reserved;   /* not read */
  uint32_t modelCount; /* models the client stored in it */
  uint8_t *pBuffer;    /* the DSP-side address; null when the user case has none */
  uint32_t size;       /* bytes mapped at pBuffer (0 without a buffer) */
} AueModelBufferInfo;

/* What the hand-biometric user case gets each frame. */
typedef struct AueHbRunInput {
  const int16_t *pRawFrame; /* TX x RX samples of the last frame */
  uint8_t bActiveIdle;
  uint8_t bTTWMode;
} AueHbRunInput;

#ifdef __cplusplus
}
#endif

#endif /* AUE_HB_ENGINE_RECORDS_H */
