/* Hover rejection: a finger hovering just above the glass shows as a weak, wide blob; a blob
 * becomes a touch (or a pending touch keeps its id) only when its peak is strong enough for
 * its size. The rule is a curve of size against minimum peak, largest size first. */
#include <string.h>

#include "vexa_hover_rejection.h"

namespace {

/* The configured points: those the image set (a point of size 0 and peak 0 is a slot it left
 * empty), while the sizes fall. A curve the image left empty has no points. */
uint16_t curve_length(const vexa_cfg_hover_point *curve) {
  uint16_t n = 0;
  for (int i = 0; i < VEXA_CFG_HOVER_POINTS; ++i) {
    if (curve[i].size == 0 && curve[i].minPeak == 0) break;
    if (i > 0 && curve[i].size >= curve[i - 1].size) break;
    ++n;
  }
  return n;
}

/* Reject unless the first point at or below the blob's size lets its peak through. */
int32_t rejects(const vexa_hover_state *state, const vexa_cfg_hover_point *curve, uint16_t points,
                int32_t peak, int32_t size) {
  if (state == nullptr || !state->enabled || curve == nullptr || points == 0) return 0;
  for (uint16_t i = 0; i < points; ++i) {
    if ((int32_t)curve[i].size <= size) return peak > curve[i].minPeak ? 0 : 1;
  }
  return 1;
}

}  // namespace

extern "C" int32_t vexa_hover_rejection_create(vexa_hover_state *state) {
  memset(state, 0, sizeof *state);
  return 0;
}

extern "C" int32_t vexa_hover_rejection_reset(vexa_hover_state *state, const vexa_cfg_detection *g) {
  /* 0x308 switches rejection off whatever 0x318 says. */
  state->enabled = g->altThresholds ? 0 : (g->hoverEnable ? 1 : 0);
  state->touchDownCurve = g->touchDownCurve;
  state->liftUpCurve = g->liftUpCurve;
  state->nTouchDown = curve_length(g->touchDownCurve);
  state->nLiftUp = curve_length(g->liftUpCurve);
  return 0;
}

extern "C" int32_t vexa_hover_rejection_touch_down_reject(const vexa_hover_state *state,
                                                          int32_t peak, int32_t size) {
  return state ? rejects(state, state->touchDownCurve, state->nTouchDown, peak, size) : 0;
}

extern "C" int32_t vexa_hover_rejection_lift_up_reject(const vexa_hover_state *state, int32_t peak,
                                                       int32_t size) {
  return state ? rejects(state, state->liftUpCurve, state->nLiftUp, peak, size) : 0;
}

extern "C" int32_t vexa_hover_rejection_destroy(void) { return 0; }
