/* Adaptive IIR filter of the reported coordinates: per touch id a first-order recursive filter
 * whose order (history parts per new part) follows the touch's motion over its last 8 samples.
 * Integer arithmetic throughout; the common orders round with shifts or a multiply by 1365
 * (4096 / 3) instead of a division. */
#include <string.h>

#include "MMMalloc.h"
#include "vexa_historyReport.h"
#include "vexa_iirfilter3.h"

namespace {

constexpr int32_t kIds = VEXA_MAX_TOUCH_IDS;
// Stored in both lastX and lastY to mean that there is no earlier position.
constexpr int32_t kNone = -100;
constexpr float kAlpha = 2.0f / 11.0f;

/* NSR bucket thresholds and the minimum order of each; the rest of the ten stay 0. */
constexpr float kNsrThr[] = {0.20f, 0.15f, 0.11f, 0.07f, 0.02f};
// Pairs with kNsrThr by index. The thresholds must fall, because nsrValueBucketing stops at the
// first one that is not above the value.
constexpr int32_t kNsrOrder[] = {11, 7, 5, 3, 1};

/* One filter per touch id; a single library instance exists. */
vexa_iir_touch_filter g_filter[kIds];

// Works in 64 bits because a difference of two int16_t values can reach 65535, whose square does
// not fit in int32_t.
int64_t sq_dist(const int16_t *a, const int16_t *b) {
  const int64_t dx = a[0] - b[0], dy = a[1] - b[1];
  return dx * dx + dy * dy;
}

// The sample taken `back` steps before the newest. The mask replaces a modulo, so the ring length
// must be a power of two.
const int16_t *ring_at(const vexa_iir_touch_filter *f, int32_t back) {
  return f->ring[(f->ringIdx - back) & (VEXA_IIR_RING - 1)];
}

// Returns null for an id without an element, with an index out of range or with a free element, so
// callers need a single test.
vexa_touch_elem *element_of(vexa_touch_idmap *map, int32_t id) {
  const int32_t e = map->idToElem[id];
  if (e < 0 || e >= kIds) return nullptr;
  vexa_touch_elem *elem = map->elem[e];
  return elem != nullptr && elem->state != VEXA_TOUCH_FREE ? elem : nullptr;
}

}  // namespace

// The tables are only zeroed here; vexa_iir_filter3_reset fills them and sets the remaining state,
// so it must follow.
extern "C" int32_t vexa_iir_filter3_create(vexa_iir_filter3_state *state,
                                           const vexa_centroid_params *param) {
  state->param = param;
  state->nsrLen = VEXA_IIR_NSR_BUCKETS;
  state->nsrThr = static_cast<float *>(MM_MALLOC(VEXA_IIR_NSR_BUCKETS * sizeof(float)));
  state->nsrOrder = static_cast<int32_t *>(MM_MALLOC(VEXA_IIR_NSR_BUCKETS * sizeof(int32_t)));
  // Both pointers are assigned before this test, so destroy can release whichever allocation
  // succeeded.
  if (state->nsrThr == nullptr || state->nsrOrder == nullptr) {
    vexa_iir_filter3_destroy(state);
    return -1;
  }
  memset(state->nsrThr, 0, VEXA_IIR_NSR_BUCKETS * sizeof(float));
  memset(state->nsrOrder, 0, VEXA_IIR_NSR_BUCKETS * sizeof(int32_t));
  return 0;
}

extern "C" int32_t vexa_iir_filter3_reset(vexa_iir_filter3_state *state, const vexa_cfg_iir *group) {
  state->enabled = group->enable;
  for (int32_t id = 0; id < kIds; ++id) {
    ResetTouchVelocityEstimator(&state->speedRec[id]);
    // The per-id filters are not cleared here; this flag makes PostProcessing clear them at the
    // id's next filtered sample.
    state->restartFlag[id] = 1;
    state->scale[id] = group->motionScale;
  }
  state->frameMaxValid = 0;
  state->cfg701 = group->motionScale;
  state->cfg702 = group->unused702;
  state->cfg703 = group->unused703;
  state->nsr = 0.0f;
  state->alpha = kAlpha;
  state->nsrLen = VEXA_IIR_NSR_BUCKETS;
  if (state->nsrThr != nullptr && state->nsrOrder != nullptr) {
    memset(state->nsrThr, 0, VEXA_IIR_NSR_BUCKETS * sizeof(float));
    memset(state->nsrOrder, 0, VEXA_IIR_NSR_BUCKETS * sizeof(int32_t));
    memcpy(state->nsrThr, kNsrThr, sizeof kNsrThr);
    memcpy(state->nsrOrder, kNsrOrder, sizeof kNsrOrder);
  }
  return 0;
}

// Forgets the id's last position for the speed estimate only; its coordinate filter and restart
// flag stay as they are.
extern "C" int32_t vexa_iir_filter3_reset_id(vexa_iir_filter3_state *state, int32_t id) {
  if (state == nullptr || id < 0 || id >= kIds) return -1;
  if (state->enabled) ResetTouchVelocityEstimator(&state->speedRec[id]);
  return 0;
}

extern "C" void ResetTouchVelocityEstimator(vexa_iir_speed_record *record) {
  record->lastX = kNone;
  record->lastY = kNone;
  record->valid = 0;
}

// Clearing the pointers makes a repeated call harmless and lets the null tests elsewhere detect
// missing tables.
extern "C" int32_t vexa_iir_filter3_destroy(vexa_iir_filter3_state *state) {
  if (state->nsrThr != nullptr) MM_FREE(state->nsrThr);
  if (state->nsrOrder != nullptr) MM_FREE(state->nsrOrder);
  state->nsrThr = nullptr;
  state->nsrOrder = nullptr;
  return 0;
}

extern "C" float nsrEwmaFiltering(vexa_iir_filter3_state *state, float nsrSample) {
  state->nsr = state->alpha * nsrSample + (1.0f - state->alpha) * state->nsr;
  return state->nsr;
}

// Gives the minimum order for a noise value: 0.12 passes over 0.20 and 0.15, stops at 0.11 and
// gives 5. After a reset, a value from 0 to below 0.02 meets the first zero threshold and gives 0,
// which is no minimum at all. Without tables the result is 1.
extern "C" int32_t nsrValueBucketing(const vexa_iir_filter3_state *state, float nsr) {
  if (state->nsrThr == nullptr || state->nsrOrder == nullptr) return 1;
  for (uint32_t i = 0; i < state->nsrLen && i < VEXA_IIR_NSR_BUCKETS; ++i) {
    if (state->nsrThr[i] <= nsr) return state->nsrOrder[i];
  }
  return 1;
}

// Picks the order from the squared distance moved: the less motion, the higher the order and the
// stronger the smoothing. A smoothed touch is judged over 4 steps, a barely smoothed one over 7.
// Until the ring holds enough samples the previous order stands.
extern "C" int16_t AdaptiveWindow(const vexa_iir_touch_filter *f, uint32_t s) {
  if (s == 0) s = 16;
  const int64_t k = s;
  int16_t order = f->order;
  if (order >= 2 && f->ringIdx > 3) {
    const int64_t d2 = sq_dist(ring_at(f, 0), ring_at(f, 4));
    // With s at 16 the limits are 64, 256 and 1392, so a move of less than 8 units over 4 steps
    // gives order 15.
    order = d2 < 4 * k ? 15 : d2 < 16 * k ? 7 : d2 < 87 * k ? 3 : 1;
  }
  // Also reached when the test above has just lowered the order to 1, so the longer span can raise
  // it again in the same call.
  if (order <= 1 && f->ringIdx > 7) {
    const int64_t d2 = sq_dist(ring_at(f, 0), ring_at(f, 7));
    order = d2 < 64 * k ? 7 : d2 < 348 * k ? 3 : d2 < 31250 * k ? 1 : 0;
  }
  return order;
}

// Computes (N * state + u) / (N + 1), where state and u are 16 times the coordinate to keep four
// fraction bits. With N 3, state 1600 and u 3200, a is 8000, the new state 2000 and the result
// 125. The output is rounded from a itself, not from the already rounded state.
extern "C" int16_t IIR_Filtering(int32_t *state, int32_t u, int32_t N) {
  // Order 0 means no smoothing: the state jumps to the input and the sample comes back unchanged.
  if (N <= 0) {
    *state = u;
    return (int16_t)(u >> 4);
  }
  /* 64 bits: 23 x 16 x 32767 x 1365 does not fit 32. */
  const int64_t a = (int64_t)N * *state + u;
  int64_t st, out;
  switch (N) {
    case 1: st = (a + 1) >> 1; out = (a + 16) >> 5; break;
    case 3: st = (a + 2) >> 2; out = (a + 32) >> 6; break;
    case 7: st = (a + 4) >> 3; out = (a + 64) >> 7; break;
    case 15: st = (a + 8) >> 4; out = (a + 128) >> 8; break;
    case 31: st = (a + 16) >> 5; out = (a + 256) >> 9; break;
    // 1365 / 8192 stands for 1 / 6. Orders 11 and 23 need 1 / 12 and 1 / 24, so each shifts one
    // bit further; the output shifts four more to remove the factor of 16.
    case 5: st = (a * 1365 + 4096) >> 13; out = (a * 1365 + 65536) >> 17; break;
    case 11: st = (a * 1365 + 8192) >> 14; out = (a * 1365 + 131072) >> 18; break;
    case 23: st = (a * 1365 + 16384) >> 15; out = (a * 1365 + 262144) >> 19; break;
    default:
      st = (a + (N + 1) / 2) / (N + 1);
      /* Logical shift of the 32-bit state; its low 16 bits are the sample. */
      out = (uint32_t)(int32_t)st >> 4;
      break;
  }
  *state = (int32_t)st;
  return (int16_t)out;
}

// Filters the sample in place. On a restart the sample passes unchanged and seeds the state, so
// the output does not creep in from an old position.
extern "C" void AdptiveIIR_Filtering(vexa_iir_touch_filter *f, int16_t sample[2],
                                     uint32_t restart, uint32_t s, int32_t minOrder) {
  if (restart) {
    f->stateX = 16 * sample[0];
    f->stateY = 16 * sample[1];
    f->order = 1;
    return;
  }
  f->order = AdaptiveWindow(f, s);
  // The raised order is stored, so the next AdaptiveWindow call starts from it.
  if (f->order < minOrder) f->order = (int16_t)minOrder;
  sample[0] = IIR_Filtering(&f->stateX, 16 * sample[0], f->order);
  sample[1] = IIR_Filtering(&f->stateY, 16 * sample[1], f->order);
}

// Runs one sample through the id's filter. A restart clears ring and index, so distances are never
// measured against an earlier touch.
extern "C" int32_t PostProcessing(int16_t sample[2], int32_t id, uint32_t restart, uint32_t s,
                                  int32_t minOrder) {
  if (id < 0 || id >= kIds) return -1;
  vexa_iir_touch_filter *f = &g_filter[id];
  if (restart) {
    memset(f, 0, sizeof *f);
  } else {
    f->ringIdx += 1;
    /* A touch held for minutes would run the counter past 32767; beyond 15 only its value
     * modulo 8 and "more than 7" are read. */
    if (f->ringIdx >= 2 * VEXA_IIR_RING) f->ringIdx -= VEXA_IIR_RING;
  }
  int16_t *slot = f->ring[f->ringIdx & (VEXA_IIR_RING - 1)];
  // The ring must take the sample before filtering, which overwrites it; the window then measures
  // the unfiltered motion.
  slot[0] = sample[0];
  slot[1] = sample[1];
  AdptiveIIR_Filtering(f, sample, restart, s, minOrder);
  return 0;
}

// Rewrites the positions in the filtered record in place, so it should run once per frame, after
// the history report.
extern "C" int32_t vexa_iir_filter3_process(vexa_iir_filter3_state *state, vexa_touch_idmap *map,
                                            int32_t, float nsrSample,
                                            vexa_filtered_touches_record *filtered) {
  if (state == nullptr || map == nullptr || filtered == nullptr) return -1;
  if (!state->enabled) return 0;
  for (int32_t id = 0; id < kIds; ++id) {
    const uint8_t suppress = filtered->suppress[id];
    if (element_of(map, id) == nullptr || filtered->nSamples[id] <= 0 ||
        filtered->posRec[id] == nullptr || (suppress & VEXA_BE_SUPPRESS_HIDDEN)) {
      state->restartFlag[id] = 1;
      // AdaptiveWindow reads a scale of 0 as 16.
      state->scale[id] = 0;
      continue;
    }
    // The restart flag is left alone, so one set while the id was absent still applies to the
    // first sample filtered.
    if (suppress & VEXA_BE_SUPPRESS_NEW) continue;
    const uint8_t st = filtered->state[id];
    // Touches in these states keep their unfiltered positions, and filtering starts afresh
    // afterwards.
    if (st == VEXA_TOUCH_COASTING || st == VEXA_TOUCH_LOST || st == VEXA_TOUCH_NEW_PENDING) {
      state->restartFlag[id] = 1;
      continue;
    }
    const int32_t minOrder = nsrValueBucketing(state, nsrEwmaFiltering(state, nsrSample));
    const int32_t n = filtered->nSamples[id] < VEXA_BE_MAX_SAMPLES ? filtered->nSamples[id]
                                                                   : VEXA_BE_MAX_SAMPLES;
    // Samples run oldest first, so prepended history passes through the filter before the current
    // position. Only the first one can restart it, since the flag is cleared below.
    for (int32_t k = 0; k < n; ++k) {
      int32_t *p = &filtered->posRec[id][2 * k];
      int16_t sample[2] = {(int16_t)p[0], (int16_t)p[1]};
      PostProcessing(sample, id, state->restartFlag[id], state->scale[id], minOrder);
      p[0] = sample[0];
      p[1] = sample[1];
      state->restartFlag[id] = 0;
    }
  }
  return 0;
}

// Reads positions from the global vexa_filtered_touches, so the record must already be built for
// this frame; the values are filtered or not depending on whether the filter ran before.
extern "C" int32_t vexa_iir_filter3_touch_velocity_estimate_process(vexa_iir_filter3_state *state,
                                                                    vexa_touch_idmap *map,
                                                                    uint32_t frameCounter) {
  if (state == nullptr || map == nullptr) return -1;
  const vexa_filtered_touches_record &f = vexa_filtered_touches;
  bool anySpeed = false;
  uint32_t frameMax = 0;
  for (int32_t id = 0; id < kIds; ++id) {
    const vexa_touch_elem *e = element_of(map, id);
    if (e == nullptr || e->state == VEXA_TOUCH_LOST || f.nSamples[id] <= 0 ||
        f.posRec[id] == nullptr || f.stampRec[id] == nullptr) {
      continue;
    }
    vexa_iir_speed_record &r = state->speedRec[id];
    const int32_t n = f.nSamples[id] < VEXA_BE_MAX_SAMPLES ? f.nSamples[id] : VEXA_BE_MAX_SAMPLES;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t x = f.posRec[id][2 * k], y = f.posRec[id][2 * k + 1];
      const uint32_t stamp = f.stampRec[id][k];
      const bool none = r.lastX == kNone && r.lastY == kNone;
      /* An older stamp than the stored one starts over, as a gap does. */
      if (none || stamp < r.stamp || stamp - r.stamp > 2) {
        r.valid = 0;
      } else {
        const int64_t dx = x - r.lastX, dy = y - r.lastY;
        uint64_t sq = (uint64_t)(dx * dx + dy * dy);
        if (stamp != r.stamp) sq /= (stamp - r.stamp);
        // Saturates instead of wrapping, so a huge jump cannot appear as a slow move.
        r.speedSq = sq > UINT32_MAX ? UINT32_MAX : (uint32_t)sq;
        r.valid = 1;
        if (!anySpeed || r.speedSq > frameMax) frameMax = r.speedSq;
        anySpeed = true;
      }
      // Stored even when the estimate starts over, so the next sample has a position to be
      // measured against.
      r.lastX = x;
      r.lastY = y;
      r.stamp = stamp;
    }
  }
  // With no speed measured in this call, the earlier maximum stays, and frameMaxStamp still tells
  // which frame it came from.
  if (anySpeed) {
    state->frameMaxSpeedSq = frameMax;
    state->frameMaxStamp = frameCounter;
    state->frameMaxValid = 1;
  }
  return 0;
}
