/* Report-rate bookkeeping: the frame's report rate as the frame time in 1/16 ms that every
 * time threshold of the tracking counts in, scaled by the frames the frame stands for. */
#include "vexa_touch_debounce.h"
#include "vexa_velocity_estimate.h"

namespace {

constexpr int8_t kStarted = -120;
/* A longer gap is a pause, not frames the tracking missed. */
constexpr uint32_t kMaxGap = 5;

uint32_t frame_time(int32_t rateHz) {
  switch (rateHz) {
    case 30: return 533;
    case 50: return 320;
    case 60: return 267;
    case 120: return 133;
    default:
      /* No rate, or a rate below 1, counts as 120 Hz. */
      return rateHz < 1 ? 133u : 16000u / (uint32_t)rateHz;
  }
}

}  // namespace

extern "C" int32_t report_rate_init(vexa_report_rate_state *state) {
  state->started = 0;
  return 0;
}

extern "C" int32_t report_rate_reset(vexa_report_rate_state *state) {
  state->started = 0;
  return 0;
}

extern "C" int32_t report_rate_destroy(vexa_report_rate_state *state) {
  state->started = 0;
  return 0;
}

extern "C" int32_t report_rate_process(vexa_report_rate_state *state, vexa_debounce_state *debounce,
                                       uint32_t frameId, int32_t rateHz) {
  /* The first frame after a reset stands for one frame; later ones for the frames since the
   * last one, so that a skipped frame still ages the touches. */
  uint32_t multiplier = 1;
  if (state->started != kStarted) {
    state->started = kStarted;
  } else {
    const uint32_t gap = frameId - state->lastFrameId;
    if (gap >= 1 && gap <= kMaxGap) multiplier = gap;
  }
  state->lastFrameId = frameId;
  if ((uint32_t)rateHz != state->rate || state->msPerFrame == 0) {
    state->rate = (uint32_t)rateHz;
    state->msPerFrame = frame_time(rateHz);
    debounce->rateMarker = VEXA_DEBOUNCE_RATE_MARKER;
  }
  vexa_debounce_msec_per_frame_update(debounce, state->msPerFrame * multiplier);
  return 0;
}
