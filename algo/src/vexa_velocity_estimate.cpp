/* Per-touch velocity estimators: a short ring of frame-to-frame displacements with the largest
 * displacement per axis kept incrementally, and the fast-motion test. */
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "vexa_velocity_estimate.h"

extern "C" {
uint32_t velocity_estimate_depth = 4;
}

namespace {

// INT32_MIN has no positive counterpart in 32 bits, so it saturates to INT32_MAX instead of
// overflowing.
int32_t magnitude(int32_t v) { return v < 0 ? (v == INT32_MIN ? INT32_MAX : -v) : v; }

}  // namespace

// The depth must be a power of two because index & mask stands in for index modulo depth. With
// depth 4 the mask is 3, so index 4 wraps to slot 0.
extern "C" int32_t velocity_estimate_init(vexa_velocity_estimator *est, uint32_t depth) {
  if (est == nullptr) return -1;
  est->depth = depth;
  est->mask = depth - 1u;
  if (depth != 2 && depth != 4 && depth != 8 && depth != 16) {
    MM_LOG(MM_LOG_ERROR, "velocity depth must be 2, 4, 8, or 16 ... not %d\n", (int)depth);
    return -1;
  }
  /* prevPos, curPos, then the ring; one spare pair. */
  int32_t *buffer = static_cast<int32_t *>(MM_MALLOC((depth + 3u) * 2u * sizeof(int32_t)));
  if (buffer == nullptr) return -1;
  memset(buffer, 0, (depth + 2u) * 2u * sizeof(int32_t));
  est->prevPos = buffer;
  est->curPos = buffer + 2;
  est->ring = buffer + 4;
  est->curSlot = est->ring;
  est->prevSlot = est->ring;
  est->peak[0] = est->peak[1] = 0;
  est->lastPix[0] = est->lastPix[1] = 0;
  est->index = 0;
  // The first velocity_estimate call therefore takes its position as the starting point instead of
  // measuring a jump from zero.
  est->restart = 1;
  return 0;
}

// Only the peak is cleared here. The flag makes the next velocity_estimate call clear the ring and
// take a new starting position.
extern "C" int32_t velocity_estimate_reset(vexa_velocity_estimator *est) {
  if (est != nullptr && est->restart == 0) {
    est->peak[0] = est->peak[1] = 0;
    est->restart = 1;
  }
  return 0;
}

extern "C" int32_t velocity_estimate_destroy(vexa_velocity_estimator *est) {
  if (est == nullptr) return 0;
  // prevPos is the start of the single allocation, so this also releases curPos and the ring.
  // Clearing the struct afterwards makes a second destroy do nothing.
  if (est->prevPos != nullptr) MM_FREE(est->prevPos);
  memset(est, 0, sizeof *est);
  return 0;
}

// Returns the slot for this frame, pointing into the ring. Each call must be followed by
// velocity_est_commit, which moves the reference position forward and ends the restart; without
// it, displacements keep being measured from the old position.
extern "C" int32_t *velocity_estimate(const int32_t *position, vexa_velocity_estimator *est,
                                      int32_t peak3, uint8_t *fastFlagOut, int32_t fastDist,
                                      uint8_t state, int32_t fastPeak) {
  if (est == nullptr || est->ring == nullptr || position == nullptr) return nullptr;
  int32_t *ring = est->ring;
  if (est->restart) {
    memset(ring, 0, est->depth * 2u * sizeof(int32_t));
    est->index = 0;
    est->curSlot = ring;
    est->prevSlot = ring;
    est->curPos[0] = est->prevPos[0] = position[0];
    est->curPos[1] = est->prevPos[1] = position[1];
    est->lastPix[0] = est->lastPix[1] = 0;
    return est->curSlot;
  }
  if (fastFlagOut != nullptr) {
    int64_t s = 0;
    for (int a = 0; a < 2; ++a) {
      const int64_t d = ((int64_t)(position[a] >> 4) - est->lastPix[a]) >> 4;
      s += d * d;
    }
    // A zero lastPix on either axis skips the test, as happens right after a restart. The flag is
    // only ever raised here, so the caller has to clear it.
    if (s > fastDist && est->lastPix[0] != 0 && est->lastPix[1] != 0 && peak3 > fastPeak) {
      *fastFlagOut = 1;
    }
  }
  const uint32_t mask = est->mask;
  int32_t *slot = &ring[2u * (est->index & mask)];
  int32_t *prev = &ring[2u * ((est->index - 1u) & mask)];
  est->curSlot = slot;
  est->prevSlot = prev;
  // Either of these state bits makes the frame repeat the previous displacement instead of using
  // the measured one, though curPos still takes the new position.
  const bool repeat = (state & 6u) != 0;
  for (int a = 0; a < 2; ++a) {
    const int32_t old = slot[a];
    // This must be read before the slot is overwritten. The ring is rescanned only when the
    // outgoing value held the peak: with 5, -9, 3, 2 and peak 9, replacing -9 by 4 rescans and
    // gives 5.
    const bool oldWasPeak = magnitude(old) >= est->peak[a];
    const int32_t moved = repeat ? prev[a] : (int32_t)((int64_t)position[a] - est->prevPos[a]);
    slot[a] = moved;
    est->curPos[a] = position[a];
    est->lastPix[a] = (int16_t)((uint32_t)position[a] >> 4);
    if (magnitude(moved) > est->peak[a]) {
      est->peak[a] = magnitude(moved);
    } else if (oldWasPeak) {
      int32_t peak = 0;
      for (uint32_t k = 0; k < est->depth; ++k) {
        const int32_t v = magnitude(ring[2u * k + (uint32_t)a]);
        if (v > peak) peak = v;
      }
      est->peak[a] = peak;
    }
  }
  est->index = (est->index + 1u) & mask;
  return slot;
}

extern "C" int32_t velocity_est_commit(vexa_velocity_estimator *est) {
  if (est == nullptr || est->prevPos == nullptr) return 0;
  est->prevPos[0] = est->curPos[0];
  est->prevPos[1] = est->curPos[1];
  est->restart = 0;
  return 0;
}

// The index already points at the next slot to write, so n = 0 is the newest displacement. An n of
// depth or more wraps round the ring.
extern "C" int32_t *velocity_ptr_t_minus_N(vexa_velocity_estimator *est, uint32_t n) {
  if (est == nullptr || est->ring == nullptr) return nullptr;
  return &est->ring[2u * ((est->index - 1u - n) & est->mask)];
}
