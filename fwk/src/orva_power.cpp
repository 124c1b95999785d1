/* Power votes (clock, bus, latency, micro-image). */
#include <cstring>

#include "MMDebug.h"
#include "orva_api.h"
#include "orva_internal.h"
#include "pym.h"

namespace {

/* The platform's 40-byte request; only the listed bytes carry meaning. */
void fill_request(uint8_t req[40], uint32_t mcps, uint32_t latency, uint32_t bus) {
  // The caller's array is uninitialised, so clearing it first makes each byte not written below go
  // out as zero.
  std::memset(req, 0, 40);
  // Integer division rounds down: mcps 500 gives 166 here, while the full 500 goes in at byte 16.
  uint32_t perThread = mcps / 3;
  // Widened first because the copy to byte 24 reads eight bytes.
  uint64_t bw = bus;
  uint16_t usage = 100;
  int32_t lat = static_cast<int32_t>(latency);
  req[0] = 1;
  req[8] = 1;
  std::memcpy(req + 12, &perThread, 4);
  std::memcpy(req + 16, &mcps, 4);
  req[20] = 1;
  std::memcpy(req + 24, &bw, 8);
  std::memcpy(req + 32, &usage, 2);
  req[34] = 1;
  std::memcpy(req + 36, &lat, 4);
}

}  // namespace

extern "C" {

int32_t Orva_SetPowerState(uint32_t mcps, uint32_t latencyUs, uint32_t busBytesPerSec,
                           uint32_t uImageVote) {
  uint8_t req[40];
  fill_request(req, mcps, latencyUs, busBytesPerSec);
  // Any value other than 0 or 1 casts no micro-image vote. The vote's status is dropped, and a
  // vote already cast stays when the power request below fails.
  if (uImageVote == 0)
    (void)touch_vote_uimage_exit();
  else if (uImageVote == 1)
    (void)touch_vote_uimage_enter();
  if (PYM_power_set(nullptr, req) != 0) {
    MM_LOG(MM_LOG_ERROR, "ORVA power voting failed");
    return -1;
  }
  MM_LOG(MM_LOG_INFO, "Orva_SetPowerState: Voted for mcps:%d, latency (usec):%d, bw (bytes per sec):%d",
         static_cast<int>(mcps), static_cast<int>(latencyUs), static_cast<int>(busBytesPerSec));
  return 0;
}

// Unlike the votes above, the status here reaches the caller unchanged.
uint32_t Orva_SetPowerOpenuImage(void) { return touch_ardo_open_uimage(); }

}  // extern "C"
