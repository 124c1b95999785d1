/* Hand unlock: takes one capture of the hand on the screen and compares it with every capture
 * of up to three profiles read in place from the model buffer (the buffer must stay mapped
 * while profiles are loaded). */
#ifndef HB_UNLOCK_H
#define HB_UNLOCK_H

#include <stdint.h>

#include "hbCommon.h"
#include "hbEnroll.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct HbLoadedProfile {
  uint8_t captures;
  uint8_t fingers;
  HbFingerFeature capture[HB_MAX_CAPTURES][HB_MAX_FINGERS]; /* features point into the buffer */
} HbLoadedProfile;

typedef struct HbUnlockContext {
  HbState hand;
  uint32_t memReq;
  uint8_t status;         /* last status (1 after a reset) */
  uint8_t profilesLoaded; /* 0 to 3 */
  HbLoadedProfile profiles[HB_MAX_PROFILES];
  uint8_t matchedProfile; /* last match, AUE_HB_NO_PROFILE when none */
} HbUnlockContext;

uint32_t HBUnlock_GetCtxSize(void);
HbUnlockContext *HBUnlock_Create(void *context, uint32_t size, const HbParams *params);
/* 0, or 1 for parameters the common processing refuses, a match threshold that is not
 * positive, or other hand rows or columns than the working memory was laid out for. */
uint8_t HBUnlock_SetParam(HbUnlockContext *ctx, const HbParams *params);
uint32_t HBUnlock_GetMemReq(HbUnlockContext *ctx);
uint8_t HBUnlock_Initialize(HbUnlockContext *ctx, void *memory, uint32_t size);
void HBUnlock_Release(HbUnlockContext **ctx);
uint8_t HBUnlock_Reset(HbUnlockContext *ctx);
/* One profile slot: 9 x (4 + 4L) + 4 bytes; also kept as the state's profile size. */
uint32_t HBUnlock_GetProfileSize(HbUnlockContext *ctx);
/* 0, or 1 (the loaded profiles stay as they were) for a count above 3, a null or unaligned
 * buffer, a buffer smaller than count slots, or a profile that is not sound. */
uint8_t HBUnlock_LoadProfile(HbUnlockContext *ctx, uint32_t count, const void *buffer, uint32_t size);
/* Status for one raw frame; writes the event's profile index. */
uint8_t HBUnlock_ProcessFrm(HbUnlockContext *ctx, AueHandBioEvent *event, const int16_t *frame);

#ifdef __cplusplus
}
#endif

#endif /* HB_UNLOCK_H */
