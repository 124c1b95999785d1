/* Edge snap: a touch swiped fast off the glass is last seen inside the edge. When an active
 * touch stops being seen near an edge while its motion would carry it clearly beyond, it is
 * reported once more, as active, where the line fitted through its last positions meets the
 * edge, and hidden while it stays coasting or lost. Positions are whole display pixels,
 * displacements 1/16 pixel per frame, distances micrometres. */
#include "MMDebug.h"
#include "vexa_edgeSnap.h"
#include "vexa_historyReport.h"

namespace {

constexpr int32_t kIds = VEXA_MAX_TOUCH_IDS;
constexpr int32_t kRing = 4;
/* Pixels per frame beyond which a touch counts as flicked off, without the fast-motion flag. */
constexpr int32_t kFlickSpeed = 250;
/* 3840.0 in Q15: steeper fits say nothing about where the edge is met. */
constexpr int64_t kMaxSlope = 125829120;
/* How far beyond the display along the edge a crossing point may fall. */
constexpr int32_t kAlongSlack = 3;

enum Side { kXLow, kXHigh, kYLow, kYHigh, kSides };

struct EdgeSnap {
  float minInsideEdgeUm = 100000.0f;
  float minOutsideEdgeUm = 200.0f;
  uint8_t enabled = 0;
  int8_t ringCount[kIds] = {};
  uint8_t ringHead[kIds] = {};
  int32_t insidePx = 0;
  int32_t outsidePx = 0;
  int32_t extent[2] = {};
  uint8_t ready = 0;
  int32_t ring[kIds][kRing][2] = {};
};

EdgeSnap g_snap;

int32_t clamp(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

const int32_t *ring_back(int32_t id, int32_t back) {
  return g_snap.ring[id][(g_snap.ringHead[id] - 1 - back) & (kRing - 1)];
}

/* The edge point of one marked side, or false when the fit gives none there. */
bool crossing(int32_t id, int32_t n, Side side, int32_t point[2]) {
  const int32_t *r = ring_back(id, 1);
  int32_t sum[2] = {0, 0}, sq[2] = {0, 0}, sxy = 0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t *p = ring_back(id, i);
    const int32_t dx = p[0] - r[0], dy = p[1] - r[1];
    sum[0] += dx;
    sum[1] += dy;
    sq[0] += dx * dx;
    sq[1] += dy * dy;
    sxy += dx * dy;
  }
  const int64_t cxy = (int64_t)(n * sxy - sum[0] * sum[1]) * 32768;
  const int a = (side == kXLow || side == kXHigh) ? 0 : 1;
  const int b = 1 - a;
  const int32_t d = n * sq[a] - sum[a] * sum[a];
  if (d == 0) return false;
  const int64_t slope = cxy / d;
  if (slope > kMaxSlope || slope < -kMaxSlope) return false;
  /* The intercept is computed for every slope, also for nearly perpendicular paths. */
  const int64_t num = (int64_t)sum[b] * 32768 - slope * sum[a];
  const int64_t intercept = n == 4 ? (num + 2) >> 2 : n == 3 ? (85 * num + 128) >> 8 : (num + 1) >> 1;
  const int32_t e = (side == kXLow || side == kYLow) ? 0 : g_snap.extent[a] - 1;
  const int64_t full = r[b] + ((intercept + slope * (e - r[a]) + 16384) >> 15);
  const int32_t along = (int32_t)(uint32_t)(uint64_t)full;
  if (along <= -kAlongSlack || along >= g_snap.extent[b] + kAlongSlack) return false;
  point[a] = e;
  point[b] = clamp(along, 0, g_snap.extent[b] - 1);
  return true;
}

/* One snap attempt for an id with 2..4 stored positions; true when it was snapped. */
bool snap(vexa_filtered_touches_record *f, int32_t id, const vexa_velocity_estimator *est,
          uint8_t fastMotionPrev) {
  const int32_t n = g_snap.ringCount[id];
  const int32_t *s = ring_back(id, 0);
  if (g_snap.insidePx == 0) return false;
  int32_t dist[2];
  for (int a = 0; a < 2; ++a) {
    if (s[a] <= 0 || s[a] >= g_snap.extent[a]) return false;
    dist[a] = s[a] < g_snap.extent[a] - s[a] ? s[a] : g_snap.extent[a] - s[a];
  }
  if (dist[0] > g_snap.insidePx && dist[1] > g_snap.insidePx) return false;
  if (est == nullptr || est->prevSlot == nullptr) return false;
  const int32_t v[2] = {est->prevSlot[0] >> 4, est->prevSlot[1] >> 4};
  if (!fastMotionPrev && !(v[0] > kFlickSpeed || v[0] < -kFlickSpeed || v[1] > kFlickSpeed ||
                           v[1] < -kFlickSpeed)) {
    return false;
  }
  bool marked[kSides] = {false, false, false, false};
  bool far = false;
  for (int a = 0; a < 2; ++a) {
    const int64_t p = (int64_t)s[a] + v[a];
    const Side low = a == 0 ? kXLow : kYLow, high = a == 0 ? kXHigh : kYHigh;
    if (!far && p < 0) {
      marked[low] = true;
      far = -p > g_snap.outsidePx;
    }
    if (!far && p >= g_snap.extent[a]) {
      marked[high] = true;
      far = p - g_snap.extent[a] > g_snap.outsidePx;
    }
  }
  if (!far) return false;
  const Side order[kSides] = {kXLow, kYLow, kXHigh, kYHigh};
  int32_t examined = 0;
  for (int i = 0; i < kSides && examined < 2; ++i) {
    if (!marked[order[i]]) continue;
    ++examined;
    int32_t point[2];
    if (!crossing(id, n, order[i], point)) continue;
    f->posRec[id][0] = point[0];
    f->posRec[id][1] = point[1];
    f->nSamples[id] = 1;
    f->state[id] = VEXA_TOUCH_ACTIVE;
    g_snap.ringCount[id] = -1;
    return true;
  }
  return false;
}

}  // namespace

extern "C" int32_t vexa_edgeSnap_reset(const vexa_cfg_edge_snap *group, const vexa_config *config) {
  g_snap.enabled = group->enable;
  if (!g_snap.enabled) return 0;
  return vexa_edgeSnap_reset_internal(group->insideUm, group->outsideUm, config);
}

extern "C" int32_t vexa_edgeSnap_reset_internal(float insideUm, float outsideUm,
                                                const vexa_config *config) {
  if (!g_snap.enabled) return 0;
  for (int32_t id = 0; id < kIds; ++id) {
    g_snap.ringCount[id] = 0;
    g_snap.ringHead[id] = 0;
  }
  if (config == nullptr || !(config->geometry.pixelPitchX > 0.0f)) {
    /* Pixel values of an earlier configuration are not these; every frame tries again. */
    g_snap.ready = 0;
    MM_LOG(MM_LOG_ERROR, "invalid LCD config");
    return -1;
  }
  if (insideUm > 0.0f) g_snap.minInsideEdgeUm = insideUm;
  if (outsideUm > 0.0f) g_snap.minOutsideEdgeUm = outsideUm;
  const float pitch = config->geometry.pixelPitchX;
  g_snap.insidePx = (int32_t)(g_snap.minInsideEdgeUm / pitch + 0.5f);
  g_snap.outsidePx = (int32_t)(g_snap.minOutsideEdgeUm / pitch + 0.5f);
  g_snap.extent[0] = config->geometry.displayX;
  g_snap.extent[1] = config->geometry.displayY;
  g_snap.ready = 1;
  return 0;
}

extern "C" int32_t vexa_edgeSnap_process(vexa_filtered_touches_record *f,
                                         vexa_velocity_estimator *velocityEstimators,
                                         uint8_t fastMotionPrev, const vexa_config *config) {
  if (!g_snap.enabled) return 0;
  if (!g_snap.ready) {
    const int32_t result = vexa_edgeSnap_reset_internal(0.0f, 0.0f, config);
    if (result != 0) return result;
  }
  if (f == nullptr) return -1;
  bool handled[kIds] = {false};
  for (uint32_t p = 0; p < f->nPresent && p < (uint32_t)kIds; ++p) {
    const int32_t id = f->presentIds[p];
    if (id < 0 || id >= kIds || f->suppress[id] != 0 || f->nSamples[id] <= 0 ||
        f->posRec[id] == nullptr) {
      continue;
    }
    const uint8_t st = f->state[id];
    if (st == VEXA_TOUCH_ACTIVE) {
      const int32_t n = f->nSamples[id] < VEXA_BE_MAX_SAMPLES ? f->nSamples[id] : VEXA_BE_MAX_SAMPLES;
      for (int32_t k = 0; k < n; ++k) {
        int32_t *slot = g_snap.ring[id][g_snap.ringHead[id]];
        slot[0] = f->posRec[id][2 * k];
        slot[1] = f->posRec[id][2 * k + 1];
        g_snap.ringHead[id] = (uint8_t)((g_snap.ringHead[id] + 1) & (kRing - 1));
        if (g_snap.ringCount[id] <= 3) g_snap.ringCount[id] += 1;
      }
      handled[id] = true;
    } else if (st == VEXA_TOUCH_COASTING || st == VEXA_TOUCH_LOST) {
      if (g_snap.ringCount[id] == -1) {
        f->suppress[id] = VEXA_BE_SUPPRESS_HIDDEN;
        handled[id] = true;
      } else if (g_snap.ringCount[id] >= 2) {
        handled[id] = true;
        const vexa_velocity_estimator *est =
            velocityEstimators != nullptr ? &velocityEstimators[id] : nullptr;
        if (!snap(f, id, est, fastMotionPrev)) g_snap.ringCount[id] = 0;
      }
    }
  }
  for (int32_t id = 0; id < kIds; ++id) {
    if (!handled[id]) g_snap.ringCount[id] = 0;
  }
  return 0;
}

extern "C" float vexa_edge_Snap_getEdgeSnapMinInsideEdgeUm(void) { return g_snap.minInsideEdgeUm; }
extern "C" float vexa_edge_Snap_getEdgeSnapMinOutsideEdgeUm(void) { return g_snap.minOutsideEdgeUm; }
extern "C" void vexa_edge_Snap_setDefaultEdgeSnapMinInsideEdgeUm(float um) {
  g_snap.minInsideEdgeUm = um;
}
extern "C" void vexa_edge_Snap_setDefaultEdgeSnapMinOutsideEdgeUm(float um) {
  g_snap.minOutsideEdgeUm = um;
}
