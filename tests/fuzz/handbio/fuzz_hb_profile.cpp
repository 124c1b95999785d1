// Stored hand profiles come from the client's buffer: loading never accepts a profile whose
// counts or windows do not fit, and matching a capture against what was loaded stays within
// the buffer. Input: byte 0 is the profile count, the rest the model buffer's bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "hand_image.h"
#include "hbUnlock.h"
#include "pym.h"

namespace {

struct Rig {
  std::vector<uint8_t> ctxBytes = std::vector<uint8_t>(HBUnlock_GetCtxSize());
  HbUnlockContext *ctx = nullptr;
  std::vector<uint8_t> mem;
  std::vector<std::vector<int16_t>> frames;
  Rig() {
    pym_host_set_print_mask(0);
    const HbParams p = hb_test::test_params();
    ctx = HBUnlock_Create(ctxBytes.data(), static_cast<uint32_t>(ctxBytes.size()), &p);
    mem.resize(HBUnlock_GetMemReq(ctx));
    for (int i = 0; i < 16; ++i) frames.push_back(hb_test::render(hb_test::person_a(), 40, 21, 4, 1 + i));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static Rig rig;
  if (size < 1) return 0;
  HbUnlockContext *u = rig.ctx;
  HBUnlock_Initialize(u, rig.mem.data(), static_cast<uint32_t>(rig.mem.size()));
  HBUnlock_Reset(u);
  const uint32_t slot = HBUnlock_GetProfileSize(u);
  const uint32_t count = data[0] % 5u;
  // Exactly three slots, so a read past them is seen.
  std::vector<uint32_t> words(3u * slot / 4u, 0);
  std::memcpy(words.data(), data + 1, size - 1 < words.size() * 4 ? size - 1 : words.size() * 4);
  if (HBUnlock_LoadProfile(u, count, words.data(), static_cast<uint32_t>(words.size() * 4)) != 0) return 0;
  const uint32_t last = u->hand.featureLen - 1u;
  for (uint32_t p = 0; p < u->profilesLoaded; ++p) {
    const HbLoadedProfile &lp = u->profiles[p];
    if (lp.captures < 1 || lp.captures > 3 || lp.fingers < 1 || lp.fingers > 3) std::abort();
    for (uint32_t c = 0; c < lp.captures; ++c)
      for (uint32_t f = 0; f < lp.fingers; ++f)
        if (lp.capture[c][f].tipPos8 > lp.capture[c][f].basePos8 || lp.capture[c][f].basePos8 > last) std::abort();
  }
  AueHandBioEvent ev{};
  for (const auto &f : rig.frames) {
    const uint8_t st = HBUnlock_ProcessFrm(u, &ev, f.data());
    if (st == HB_STATUS_MATCH || st == HB_STATUS_NO_MATCH) break;
  }
  if (ev.profileIndex > 3) std::abort();
  return 0;
}
