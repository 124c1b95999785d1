/* Hand enrolment: three captures of the same hand make a profile, written into a slot of the
 * model buffer shared with the client. Also the stored profile format, which the unlock
 * component reads back in place.
 *
 * HbProfile, little-endian: u8 captures, u8 fingers per capture, two bytes of padding, then
 * captures x fingers finger entries, capture-major. A finger entry is u16 tip position x 8,
 * u16 base position x 8, f32 feature[L] with L = 8N - 7 for the hand columns N in force at
 * enrolment. A model buffer holds three slots of 9 x (4 + 4L) + 4 bytes. */
#ifndef HB_ENROLL_H
#define HB_ENROLL_H

#include <stdint.h>

#include "hbCommon.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HB_MAX_CAPTURES 3u
#define HB_MAX_PROFILES 3u

/* Head of a stored profile; the finger entries follow from offset 4. */
typedef struct HbProfile {
  uint8_t captures;
  uint8_t fingers;
  uint8_t padding[2]; /* not written */
} HbProfile;

/* Head of a stored finger entry; the L feature values follow from offset 4. */
typedef struct HbProfileFinger {
  uint16_t tipPos8;
  uint16_t basePos8;
} HbProfileFinger;

typedef struct HbEnrollContext {
  HbState hand;
  uint32_t memReq;
  uint8_t status;         /* last status returned (1 after a reset) */
  uint8_t captures;       /* taken, 0 to 3 */
  uint8_t profileFingers; /* finger count of the captures taken, 0 to 3 */
  HbFingerFeature capture[HB_MAX_CAPTURES][HB_MAX_FINGERS];
} HbEnrollContext;

uint32_t HBEnroll_GetCtxSize(void);
/* The context, or null when it is null, smaller than HBEnroll_GetCtxSize() or the parameters
 * are refused. */
HbEnrollContext *HBEnroll_Create(void *context, uint32_t size, const HbParams *params);
/* HB_GetMemReq + 36L bytes; also kept in the context. */
uint32_t HBEnroll_GetMemReq(HbEnrollContext *ctx);
/* 0, or 1 when the memory is null or too small. Starts a new profile. */
uint8_t HBEnroll_Initialize(HbEnrollContext *ctx, void *memory, uint32_t size);
/* Clears the context and the pointer; the caller frees the memory. */
void HBEnroll_Release(HbEnrollContext **ctx);
/* A new capture starts; the captures taken stay. Returns status 1. */
uint8_t HBEnroll_Reset(HbEnrollContext *ctx);
/* Status 1 to 10 for one raw frame. */
uint8_t HBEnroll_ProcessFrm(HbEnrollContext *ctx, const int16_t *frame);
/* captures x fingers x (4 + 4L) + 4; also kept as the state's profile size. */
uint32_t HBEnroll_GetProfileSize(HbEnrollContext *ctx);
/* 0, or 1 (nothing written) when the destination is null or smaller than the profile. */
uint8_t HBEnroll_GetProfile(HbEnrollContext *ctx, void *dest, uint32_t size);

#ifdef __cplusplus
}

static_assert(sizeof(HbProfile) == 4, "profile head is 4 bytes");
static_assert(sizeof(HbProfileFinger) == 4, "finger entry head is 4 bytes");
#endif

#endif /* HB_ENROLL_H */
