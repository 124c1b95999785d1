// Hand unlock: one capture compared with every capture of the stored profiles.
#include "hbUnlock.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "MMDebug.h"

namespace {

// Finds the stored profile nearest to a live capture and reports its index if the distance is
// within the threshold. Loading checks the slots and then only points into the caller's buffer,
// which must therefore stay in place and unchanged while frames are processed. Slots have a fixed
// size with room for the largest number of captures and fingers, so slot p starts at p times that
// size however few entries it uses. Initialising empties the list of loaded profiles, so loading
// comes after it. A match is held until HBUnlock_Reset.
inline uint32_t slot_size(const HbState &s) {
  return HB_MAX_CAPTURES * HB_MAX_FINGERS * HB_GetProfileSize(&s) + sizeof(HbProfile);
}

// A stored profile is read as loop bounds and window positions, and matched by distance: its
// counts must fit the context, its windows the feature, and its values must be numbers (a
// NaN distance would compare as a match).
bool profile_sound(const HbState &s, const uint8_t *slot) {
  HbProfile head;
  std::memcpy(&head, slot, sizeof head);
  if (head.captures < 1 || head.captures > HB_MAX_CAPTURES) return false;
  if (head.fingers < 1 || head.fingers > HB_MAX_FINGERS) return false;
  const uint32_t len = s.featureLen;
  const uint8_t *entry = slot + sizeof(HbProfile);
  // Entries are packed by the actual counts, so the unused rest of the slot is not examined.
  for (uint32_t i = 0; i < static_cast<uint32_t>(head.captures) * head.fingers; ++i) {
    HbProfileFinger f;
    std::memcpy(&f, entry, sizeof f);
    // HB_GetSm reads the feature up to and including basePos8, so the last index is the limit: 72
    // for 10 columns, where len is 73. A window of one position is accepted.
    if (f.tipPos8 > f.basePos8 || f.basePos8 > len - 1u) return false;
    // The cast relies on the 4-byte alignment that HBUnlock_LoadProfile checks before calling.
    const float *values = reinterpret_cast<const float *>(entry + sizeof f);
    for (uint32_t k = 0; k < len; ++k)
      if (!std::isfinite(values[k])) return false;
    entry += HB_GetProfileSize(&s);
  }
  return true;
}

}  // namespace

extern "C" {

uint32_t HBUnlock_GetCtxSize(void) { return sizeof(HbUnlockContext); }

HbUnlockContext *HBUnlock_Create(void *context, uint32_t size, const HbParams *params) {
  if (!context || size < sizeof(HbUnlockContext)) return nullptr;
  auto *ctx = static_cast<HbUnlockContext *>(context);
  std::memset(ctx, 0, sizeof *ctx);
  if (HB_Create(&ctx->hand, params) != 0) return nullptr;
  // The zero left by memset would name the first profile as matched.
  ctx->matchedProfile = AUE_HB_NO_PROFILE;
  return ctx;
}

// Validates in a scratch state first, so a refused set leaves the context as it was. The fields
// are then copied singly because the hand also holds its buffer pointers and the progress of the
// running capture.
uint8_t HBUnlock_SetParam(HbUnlockContext *ctx, const HbParams *params) {
  HbState fresh;
  std::memset(&fresh, 0, sizeof fresh);
  if (HB_Create(&fresh, params) != 0) return 1;
  // HB_Create takes the threshold unchecked; this form refuses zero, negative values and NaN.
  if (!(params->matchThreshold > 0.0f)) return 1;
  // The working memory is laid out for the rows and columns of creation.
  if (fresh.rows != ctx->hand.rows || fresh.cols != ctx->hand.cols) return 1;
  HbState &s = ctx->hand;
  s.param206 = fresh.param206;
  s.nodePitch = fresh.nodePitch;
  s.nodeThreshold = fresh.nodeThreshold;
  s.minEnergy = fresh.minEnergy;
  s.maxMotion = fresh.maxMotion;
  s.stillFramesNeeded = fresh.stillFramesNeeded;
  s.framesPerCapture = fresh.framesPerCapture;
  s.matchThreshold = fresh.matchThreshold;
  return 0;
}

uint32_t HBUnlock_GetMemReq(HbUnlockContext *ctx) {
  ctx->memReq = HB_GetMemReq(&ctx->hand);
  return ctx->memReq;
}

uint8_t HBUnlock_Initialize(HbUnlockContext *ctx, void *memory, uint32_t size) {
  if (!memory || size < HBUnlock_GetMemReq(ctx)) return 1;
  ctx->profilesLoaded = 0;
  return HB_Initialize(&ctx->hand, memory);
}

void HBUnlock_Release(HbUnlockContext **ctx) {
  if (!ctx || !*ctx) return;
  HB_Release();
  std::memset(*ctx, 0, sizeof **ctx);
  *ctx = nullptr;
}

// Ends a held match and lets a new capture begin; the loaded profiles stay.
uint8_t HBUnlock_Reset(HbUnlockContext *ctx) {
  ctx->matchedProfile = AUE_HB_NO_PROFILE;
  HB_Reset(&ctx->hand);
  ctx->status = HB_STATUS_IDLE;
  return ctx->status;
}

uint32_t HBUnlock_GetProfileSize(HbUnlockContext *ctx) {
  ctx->hand.profileSize = slot_size(ctx->hand);
  return ctx->hand.profileSize;
}

// All slots are checked before the context's profiles change, so a failed load keeps the earlier
// set. A count of 0 with a valid buffer succeeds and leaves no profile loaded.
uint8_t HBUnlock_LoadProfile(HbUnlockContext *ctx, uint32_t count, const void *buffer, uint32_t size) {
  if (count > HB_MAX_PROFILES || !buffer || reinterpret_cast<uintptr_t>(buffer) % 4u != 0) return 1;
  // The slot size follows from the columns; loading does not depend on a size request first.
  const uint32_t slot = HBUnlock_GetProfileSize(ctx);
  // The 64-bit product cannot wrap, and once it fits size the 32-bit offsets p * slot below cannot
  // either.
  if (static_cast<uint64_t>(slot) * count > size) return 1;
  const auto *bytes = static_cast<const uint8_t *>(buffer);
  for (uint32_t p = 0; p < count; ++p)
    if (!profile_sound(ctx->hand, bytes + p * slot)) return 1;

  ctx->profilesLoaded = static_cast<uint8_t>(count);
  const uint32_t entrySize = HB_GetProfileSize(&ctx->hand);
  for (uint32_t p = 0; p < count; ++p) {
    const uint8_t *slotBytes = bytes + p * slot;
    HbLoadedProfile &lp = ctx->profiles[p];
    lp.captures = slotBytes[0];
    lp.fingers = slotBytes[1];
    const uint8_t *entry = slotBytes + sizeof(HbProfile);
    for (uint32_t c = 0; c < lp.captures; ++c) {
      for (uint32_t f = 0; f < lp.fingers; ++f) {
        HbProfileFinger head;
        std::memcpy(&head, entry, sizeof head);
        HbFingerFeature &rec = lp.capture[c][f];
        rec.tipPos8 = head.tipPos8;
        rec.basePos8 = head.basePos8;
        // Points into the caller's buffer without copying. The const is cast away only to fit the
        // shared record type; HB_GetSm just reads the values.
        rec.feature = const_cast<float *>(reinterpret_cast<const float *>(entry + sizeof head));
        entry += entrySize;
      }
    }
  }
  return 0;
}

uint8_t HBUnlock_ProcessFrm(HbUnlockContext *ctx, AueHandBioEvent *event, const int16_t *frame) {
  HbState &s = ctx->hand;
  // After a match the count stays full, so later frames skip processing and repeat the stored
  // status and index.
  if (s.accumFrames < s.framesPerCapture) {
    const uint8_t r = HB_ProcessFrm(&s, frame);
    ctx->status = r;
    if (r == HB_STATUS_FEATURES_READY) {
      float best = FLT_MAX;
      uint8_t bestProfile = AUE_HB_NO_PROFILE;
      for (uint32_t p = 0; p < ctx->profilesLoaded; ++p) {
        const HbLoadedProfile &lp = ctx->profiles[p];
        for (uint32_t c = 0; c < lp.captures; ++c) {
          uint16_t shift = 0;
          // The profile goes first because HB_GetSm returns FLT_MAX when its first hand has more
          // fingers than the second. A capture with fewer fingers than the profile thus gets no
          // real distance, while extra live fingers are ignored.
          const float d = HB_GetSm(&shift, s.maxShift, lp.fingers, lp.capture[c], s.numFingers, s.features);
          MM_LOG(MM_LOG_INFO, "AUE DEBUG - HBUnlock_ProcessFrm: SM (Profile %d, Candidate %d): %f",
                 static_cast<int>(p), static_cast<int>(c), static_cast<double>(d));
          // A later equal distance wins; a distance that is not a number never does.
          if (d <= best) {
            best = d;
            bestProfile = static_cast<uint8_t>(p);
          }
        }
      }
      MM_LOG(MM_LOG_INFO, "AUE DEBUG - HBUnlock_ProcessFrm: BestSm (Profile %d): %f, Threshold:%f",
             static_cast<int>(bestProfile), static_cast<double>(best), static_cast<double>(s.matchThreshold));
      // Only this test makes bestProfile meaningful, since a distance of FLT_MAX also passes the
      // comparison in the loop and sets it. With no profile loaded, best is still FLT_MAX here.
      if (!(best <= s.matchThreshold)) {
        s.accumFrames = 0;  // the next frames start a new capture
        ctx->status = HB_STATUS_NO_MATCH;
      } else {
        ctx->matchedProfile = bestProfile;
        ctx->status = HB_STATUS_MATCH;
      }
    }
  }
  // Written on each call, so the event carries AUE_HB_NO_PROFILE until a match; the event's other
  // fields are not touched here.
  event->profileIndex = ctx->matchedProfile;
  return ctx->status;
}

}  // extern "C"
