/* Grip suppression: up to 10 tracks over the frame's touches. A touch that lands in one of the
 * four bands along the borders while grip rejection is on is a grip touch and stays hidden
 * while it moves within the bands; when it leaves them it is reported once where its path,
 * extended backwards, meets the edge of the band it left, and from then on as any other. */
#include <string.h>

#include "vexa_grip_gsr.h"

namespace {

constexpr int32_t kTracks = VEXA_GRIP_TRACKS;

enum Zone : uint8_t { kNoBand = 0, kLowX = 1, kHighX = 2, kLowY = 3, kHighY = 4 };

uint8_t band(const vexa_grip_gsr_state *s, float x, float y) {
  if (x < s->bandLowX) return kLowX;
  if (x > 1.0f - s->bandHighX) return kHighX;
  if (y < s->bandLowY) return kLowY;
  if (y > 1.0f - s->bandHighY) return kHighY;
  return kNoBand;
}

void free_track(vexa_grip_track *t) {
  t->id = -1;
  t->present = 0;
  t->status = VEXA_GRIP_NONE;
  t->x = t->y = -1.0f;
}

/* Status after a frame, from the status before it and whether the new position is in a band. */
uint8_t next_status(uint8_t before, bool inBand) {
  switch (before) {
    case VEXA_GRIP_HIDDEN: return inBand ? VEXA_GRIP_HIDDEN : VEXA_GRIP_LEAVING;
    case VEXA_GRIP_LEAVING: return inBand ? VEXA_GRIP_HIDDEN : VEXA_GRIP_ORDINARY;
    case VEXA_GRIP_ORDINARY:
    case VEXA_GRIP_ORDINARY_IN_BAND: return inBand ? VEXA_GRIP_ORDINARY_IN_BAND : VEXA_GRIP_ORDINARY;
    default: return VEXA_GRIP_NONE;
  }
}

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

/* Where the line from q through p meets the coordinate `edge` of axis a; the other axis's
 * value, truncated toward zero. */
float meet(const float p[2], const float q[2], int a, float edge) {
  const int b = 1 - a;
  const float den = p[a] - q[a];
  /* A leaving track has crossed the band's inner border, so den is never 0 but for rounding. */
  if (den == 0.0f) return (float)(int32_t)q[b];
  return (float)(int32_t)(q[b] + (edge - q[a]) * (p[b] - q[b]) / den);
}

}  // namespace

extern "C" int32_t vexa_grip_gsr_Create(vexa_grip_gsr_state *state, const vexa_config *config) {
  vexa_grip_gsr_Load_Config(state, config);
  return 0;
}

extern "C" void vexa_grip_gsr_Load_Config(vexa_grip_gsr_state *state, const vexa_config *config) {
  const vexa_cfg_geometry &g = config->geometry;
  const bool swap = g.swapAxes != 0;
  float px = g.pixelPitchX * (float)g.displayX;
  float py = g.pixelPitchY * (float)g.displayY;
  if (swap) {
    const float t = px;
    px = py;
    py = t;
  }
  const vexa_cfg_grip &w = config->grip;
  if (g.pixelPitchY * (float)g.displayY * g.pixelPitchX * (float)g.displayX == 0.0f) {
    state->bandHighX = state->bandLowX = state->bandLowY = state->bandHighY = 0.0f;
  } else {
    state->bandHighX = (float)w.highX / px;
    state->bandLowX = (float)w.lowX / px;
    state->bandLowY = (float)w.lowY / py;
    state->bandHighY = (float)w.highY / py;
  }
  state->loX = 0;
  state->loY = 0;
  state->hiX = swap ? g.displayY : g.displayX;
  state->hiY = swap ? g.displayX : g.displayY;
}

extern "C" void vexa_grip_gsr_Reset(vexa_grip_gsr_state *state) {
  for (int32_t t = 0; t < kTracks; ++t) {
    free_track(&state->cur[t]);
    free_track(&state->prev[t]);
  }
}

extern "C" void vexa_grip_gsr_Destroy(void) {}

extern "C" int32_t vexa_grip_gsr_Convert_To_Grip_Coords(int32_t n, vexa_grip_entry *entries,
                                                        vexa_grip_entry *coordinates,
                                                        const vexa_grip_gsr_state *s) {
  for (int32_t i = 0; i < n; ++i) {
    entries[i].x = clampf(entries[i].x, 0.0f, (float)s->hiX);
    entries[i].y = clampf(entries[i].y, 0.0f, (float)s->hiY);
    if (s->hiX == s->loX || s->hiY == s->loY) return 1;
    coordinates[i].id = entries[i].id;
    coordinates[i].x = (entries[i].x - (float)s->loX) / (float)(s->hiX - s->loX);
    coordinates[i].y = (entries[i].y - (float)s->loY) / (float)(s->hiY - s->loY);
  }
  return 0;
}

extern "C" void vexa_grip_gsr_Track_Grip_Touches(int32_t n, const vexa_grip_entry *coordinates,
                                                 vexa_grip_gsr_state *s, uint8_t gripEnabled) {
  bool used[kTracks] = {false};
  for (int32_t t = 0; t < kTracks; ++t) {
    const vexa_grip_track &before = s->prev[t];
    int32_t j = -1;
    if (before.x >= 0.0f && before.y >= 0.0f) {
      for (int32_t i = 0; i < n; ++i) {
        if (coordinates[i].id == before.id) j = i;
      }
    }
    if (j < 0) {
      free_track(&s->cur[t]);
      free_track(&s->prev[t]);
      continue;
    }
    used[j] = true;
    vexa_grip_track &now = s->cur[t];
    now.id = coordinates[j].id;
    now.present = 1;
    now.x = coordinates[j].x;
    now.y = coordinates[j].y;
    now.status = next_status(before.status, band(s, now.x, now.y) != kNoBand);
  }
  for (int32_t i = 0; i < n; ++i) {
    if (used[i]) continue;
    for (int32_t t = 0; t < kTracks; ++t) {
      vexa_grip_track &now = s->cur[t];
      if (now.present) continue;
      now.id = coordinates[i].id;
      now.present = 1;
      now.x = coordinates[i].x;
      now.y = coordinates[i].y;
      now.status = band(s, now.x, now.y) != kNoBand && gripEnabled ? VEXA_GRIP_HIDDEN
                                                                  : VEXA_GRIP_ORDINARY;
      break;
    }
  }
}

extern "C" void vexa_grip_gsr_Extrapolate_Backward(vexa_grip_gsr_state *s, int32_t n,
                                                   vexa_grip_entry *entries) {
  const float lo[2] = {(float)s->loX, (float)s->loY};
  const float hi[2] = {(float)s->hiX, (float)s->hiY};
  for (int32_t t = 0; t < kTracks; ++t) {
    const vexa_grip_track &now = s->cur[t];
    if (now.status != VEXA_GRIP_LEAVING) continue;
    const vexa_grip_track &before = s->prev[t];
    const float p[2] = {lo[0] + before.x * (hi[0] - lo[0]), lo[1] + before.y * (hi[1] - lo[1])};
    const float q[2] = {lo[0] + now.x * (hi[0] - lo[0]), lo[1] + now.y * (hi[1] - lo[1])};
    float e[2];
    switch (now.zone) {
      case kLowX: e[0] = 0.0f; e[1] = meet(p, q, 0, 0.0f); break;
      case kHighX: e[0] = hi[0]; e[1] = meet(p, q, 0, hi[0]); break;
      case kLowY: e[1] = 0.0f; e[0] = meet(p, q, 1, 0.0f); break;
      case kHighY: e[1] = hi[1]; e[0] = meet(p, q, 1, hi[1]); break;
      default: continue;
    }
    /* An edge point is a display pixel. */
    for (int a = 0; a < 2; ++a) e[a] = clampf(e[a], 0.0f, hi[a] > 0.0f ? hi[a] - 1.0f : 0.0f);
    s->edgePoint[t].x = e[0];
    s->edgePoint[t].y = e[1];
    /* The entry of the touch the track follows, whatever its slot. */
    for (int32_t i = 0; i < n; ++i) {
      if (entries[i].id != now.id) continue;
      entries[i].x = e[0];
      entries[i].y = e[1];
    }
  }
}

extern "C" int32_t vexa_grip_gsr_Process(int32_t n, vexa_grip_entry *entries, void *,
                                         vexa_grip_gsr_state *state, uint8_t gripEnabled) {
  if (n < 0) n = 0;
  if (n > kTracks) n = kTracks;
  vexa_grip_entry coordinates[kTracks];
  if (vexa_grip_gsr_Convert_To_Grip_Coords(n, entries, coordinates, state) != 0) return 1;
  for (int32_t t = 0; t < kTracks; ++t) {
    state->prev[t] = state->cur[t];
    const vexa_grip_track &now = state->cur[t];
    if (now.x >= 0.0f && now.y >= 0.0f) {
      const uint8_t z = band(state, now.x, now.y);
      if (z != kNoBand) {
        state->cur[t].zone = z;
        state->prev[t].zone = z;
      }
    }
  }
  vexa_grip_gsr_Track_Grip_Touches(n, coordinates, state, gripEnabled);
  vexa_grip_gsr_Extrapolate_Backward(state, n, entries);
  return 0;
}
