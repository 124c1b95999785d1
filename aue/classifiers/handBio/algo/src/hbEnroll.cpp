// Hand enrolment: three agreeing captures make a profile.
#include "hbEnroll.h"

#include <cstring>

namespace {

// Collects the features of finished captures until they can be compared with each other and
// written out as bytes. Each frame goes through HB_ProcessFrm. When it reports features ready, the
// finger count decides whether the capture is added, dropped or starts the set again.
// HBEnroll_Reset must come between captures, because a finished one blocks further frames. It must
// also precede the first frame, since initialising sets up the previous-frame buffer without
// clearing it.
constexpr uint8_t kCapturesPerProfile = 3;

// HB_ProcessFrm would answer a full count with HB_STATUS_IDLE, so testing here first keeps the
// capture's real result.
inline bool capture_complete(const HbState &s) { return s.accumFrames >= s.framesPerCapture; }

// Copies the values, not the pointer: the next capture rebuilds the hand's own feature buffers in
// place.
void take_capture(HbEnrollContext *ctx, uint32_t capture) {
  const HbState &s = ctx->hand;
  for (uint32_t f = 0; f < s.numFingers; ++f) {
    HbFingerFeature &dst = ctx->capture[capture][f];
    std::memcpy(dst.feature, s.features[f].feature, sizeof(float) * s.featureLen);
    dst.tipPos8 = s.features[f].tipPos8;
    dst.basePos8 = s.features[f].basePos8;
  }
}

// With 10 columns a feature has 73 values and an entry 4 + 4 * 73 = 296 bytes, so 3 captures of 3
// fingers take 2,664.
uint32_t entries_size(const HbEnrollContext *ctx) {
  return static_cast<uint32_t>(ctx->captures) * ctx->profileFingers * HB_GetProfileSize(&ctx->hand);
}

}  // namespace

extern "C" {

uint32_t HBEnroll_GetCtxSize(void) { return sizeof(HbEnrollContext); }

HbEnrollContext *HBEnroll_Create(void *context, uint32_t size, const HbParams *params) {
  if (!context || size < sizeof(HbEnrollContext)) return nullptr;
  auto *ctx = static_cast<HbEnrollContext *>(context);
  std::memset(ctx, 0, sizeof *ctx);
  if (HB_Create(&ctx->hand, params) != 0) return nullptr;
  return ctx;
}

uint32_t HBEnroll_GetMemReq(HbEnrollContext *ctx) {
  ctx->memReq = HB_GetMemReq(&ctx->hand) +
                HB_MAX_CAPTURES * HB_MAX_FINGERS * sizeof(float) * ctx->hand.featureLen;
  return ctx->memReq;
}

// The capture features lie in front of the hand's working memory, and both begin with floats, so
// memory must be aligned for float.
uint8_t HBEnroll_Initialize(HbEnrollContext *ctx, void *memory, uint32_t size) {
  if (!memory || size < HBEnroll_GetMemReq(ctx)) return 1;
  ctx->captures = 0;
  ctx->profileFingers = 0;
  auto *features = static_cast<float *>(memory);
  for (uint32_t c = 0; c < HB_MAX_CAPTURES; ++c)
    for (uint32_t f = 0; f < HB_MAX_FINGERS; ++f)
      ctx->capture[c][f].feature = features + (c * HB_MAX_FINGERS + f) * ctx->hand.featureLen;
  return HB_Initialize(&ctx->hand, features + HB_MAX_CAPTURES * HB_MAX_FINGERS * ctx->hand.featureLen);
}

void HBEnroll_Release(HbEnrollContext **ctx) {
  if (!ctx || !*ctx) return;
  HB_Release();
  std::memset(*ctx, 0, sizeof **ctx);
  *ctx = nullptr;
}

// Clears the running capture only; captures already taken and their finger count stay, so the next
// one adds to them.
uint8_t HBEnroll_Reset(HbEnrollContext *ctx) {
  HB_Reset(&ctx->hand);
  ctx->status = HB_STATUS_IDLE;
  return ctx->status;
}

uint8_t HBEnroll_ProcessFrm(HbEnrollContext *ctx, const int16_t *frame) {
  // A completed capture is answered until the next reset, never processed twice.
  if (capture_complete(ctx->hand)) return ctx->status;
  const uint8_t r = HB_ProcessFrm(&ctx->hand, frame);
  ctx->status = r;
  if (r != HB_STATUS_FEATURES_READY) return r;

  const uint8_t k = ctx->hand.numFingers;
  if (k > ctx->profileFingers) {
    // More fingers than before: this capture starts the profile afresh.
    ctx->profileFingers = k;
    take_capture(ctx, 0);
    ctx->captures = 1;
    ctx->status = HB_STATUS_CAPTURE_TAKEN;
    return ctx->status;
  }
  // The capture is dropped, but those already stored remain valid.
  if (k < ctx->profileFingers) {
    ctx->status = HB_STATUS_FEWER_FINGERS;
    return ctx->status;
  }
  take_capture(ctx, ctx->captures);
  ++ctx->captures;
  if (ctx->captures < kCapturesPerProfile) {
    ctx->status = HB_STATUS_CAPTURE_TAKEN;
    return ctx->status;
  }

  ctx->status = HB_STATUS_PROFILE_DONE;
  static const uint8_t kPairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};
  for (const auto &pair : kPairs) {
    uint16_t shift = 0;
    const float d = HB_GetSm(&shift, ctx->hand.maxShift, ctx->profileFingers, ctx->capture[pair[0]],
                             ctx->profileFingers, ctx->capture[pair[1]]);
    // Written as a negation so that a NaN distance also counts as disagreement. Zeroing both
    // counts lets the next capture start a new set with whatever finger count it has.
    if (!(d <= ctx->hand.matchThreshold)) {
      ctx->profileFingers = 0;
      ctx->captures = 0;
      ctx->status = HB_STATUS_CAPTURES_DISAGREE;
      return ctx->status;
    }
  }
  return ctx->status;
}

uint32_t HBEnroll_GetProfileSize(HbEnrollContext *ctx) {
  ctx->hand.profileSize = entries_size(ctx) + sizeof(HbProfile);
  return ctx->hand.profileSize;
}

uint8_t HBEnroll_GetProfile(HbEnrollContext *ctx, void *dest, uint32_t size) {
  if (!dest) return 1;
  HBEnroll_GetProfileSize(ctx);
  auto *out = static_cast<uint8_t *>(dest);
  // The entries start at the first 4-byte boundary after the two count bytes.
  const uintptr_t addr = reinterpret_cast<uintptr_t>(out);
  // The offset depends on the address: 4 for an aligned dest, 3, 2 or 5 for a remainder of 1, 2 or
  // 3.
  const uint32_t start = static_cast<uint32_t>(((addr + 2u + 3u) & ~static_cast<uintptr_t>(3u)) - addr);
  // Summed in 64 bits so that the check cannot wrap; nothing is written to dest before it passes.
  if (static_cast<uint64_t>(start) + entries_size(ctx) > size) return 1;
  out[0] = ctx->captures;
  out[1] = ctx->profileFingers;
  uint8_t *p = out + start;
  const uint32_t featureBytes = sizeof(float) * ctx->hand.featureLen;
  for (uint32_t c = 0; c < ctx->captures; ++c) {
    for (uint32_t f = 0; f < ctx->profileFingers; ++f) {
      const HbFingerFeature &src = ctx->capture[c][f];
      const HbProfileFinger head = {src.tipPos8, src.basePos8};
      std::memcpy(p, &head, sizeof head);
      std::memcpy(p + sizeof head, src.feature, featureBytes);
      // This step must equal HB_GetProfileSize, which the size check above and the loader both
      // count with.
      p += sizeof head + featureBytes;
    }
  }
  return 0;
}

}  // extern "C"
