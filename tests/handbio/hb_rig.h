// Owners of the hand state, enrolment and unlock contexts with their working memory, and a
// frame feeder, for the hand-biometric tests.
#ifndef TESTS_HANDBIO_HB_RIG_H
#define TESTS_HANDBIO_HB_RIG_H

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "hand_image.h"
#include "hbCommon.h"
#include "hbEnroll.h"
#include "hbUnlock.h"

namespace hb_test {

// Exactly the bytes asked for (so the sanitizers see an overrun), aligned, and filled with a
// pattern so that nothing relies on zeroed memory.
struct Memory {
  std::vector<uint8_t> bytes;
  void *get(uint32_t size) {
    bytes.assign(size, 0xA5);
    return bytes.data();
  }
};

struct HandRig {
  HbState s{};
  Memory mem;
  explicit HandRig(const HbParams &p = test_params()) {
    EXPECT_EQ(0, HB_Create(&s, &p));
    EXPECT_EQ(0, HB_Initialize(&s, mem.get(HB_GetMemReq(&s))));
    HB_Reset(&s);
  }
  uint8_t feed(const std::vector<int16_t> &frame) { return HB_ProcessFrm(&s, frame.data()); }
};

// An enrolment or unlock context with its working memory, initialised and reset.
template <typename Ctx, uint32_t (*CtxSize)(), Ctx *(*Create)(void *, uint32_t, const HbParams *),
          uint32_t (*MemReq)(Ctx *), uint8_t (*Init)(Ctx *, void *, uint32_t), uint8_t (*Reset)(Ctx *)>
struct ComponentRig {
  std::vector<uint8_t> ctxBytes;
  Ctx *ctx = nullptr;
  Memory mem;
  explicit ComponentRig(const HbParams &p = test_params()) : ctxBytes(CtxSize()) {
    ctx = Create(ctxBytes.data(), static_cast<uint32_t>(ctxBytes.size()), &p);
    EXPECT_NE(nullptr, ctx);
    const uint32_t need = MemReq(ctx);
    EXPECT_EQ(0, Init(ctx, mem.get(need), need));
    Reset(ctx);
  }
};
using EnrollRig = ComponentRig<HbEnrollContext, HBEnroll_GetCtxSize, HBEnroll_Create, HBEnroll_GetMemReq,
                               HBEnroll_Initialize, HBEnroll_Reset>;
using UnlockRig = ComponentRig<HbUnlockContext, HBUnlock_GetCtxSize, HBUnlock_Create, HBUnlock_GetMemReq,
                               HBUnlock_Initialize, HBUnlock_Reset>;

// Frames of a hand held still: the same placement, fresh noise every frame.
struct HandFrames {
  Hand hand;
  double dRow = 0, dCol = 0, noise = 4;
  uint32_t seed = 1;
  int rows = 40, cols = 21;
  std::vector<int16_t> next() { return render(hand, rows, cols, noise, seed++, dRow, dCol); }
};

// Feeds frames until the status is not one of the in-progress ones (2 and 6); returns it, or
// -1 after limit frames.
template <typename Step>
int run_until_final(HandFrames &frames, Step step, int limit = 60) {
  for (int i = 0; i < limit; ++i) {
    const int st = step(frames.next());
    if (st != HB_STATUS_NO_STILL_HAND && st != HB_STATUS_ACCUMULATING) return st;
  }
  return -1;
}

}  // namespace hb_test

#endif
