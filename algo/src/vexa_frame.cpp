/* Per-frame driver: frame clock, signal conditioning, baseline capture, the touch pipeline,
 * noise-sensing frames, the environment governor and the output record. */
#include <string.h>

#include "MMDebug.h"
#include "vexa_context.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"

namespace {

/* Gaps above this many microseconds advance the clock by the time they took. */
constexpr uint64_t kGapUs = 500000u;
constexpr uint64_t kTicksPerSecond = 120u;
constexpr uint64_t kUsPerSecond = 1000000u;

// The record is cleared first, so any touches already written to it are gone. What remains is one
// frame with no touches, just the two flags.
void one_frame(vexa_frame_output *out, uint8_t drop, uint8_t hasTouch) {
  memset(out, 0, sizeof *out);
  out->numFrames = 1;
  out->frames[0].isDropFrame = drop;
  out->frames[0].hasTouch = hasTouch;
}

/* ticks = gap x 120 / 1,000,000, exact for any 64-bit gap. */
uint32_t gap_ticks(uint64_t gap) {
  // Whole seconds and the remainder are scaled separately, so 120 multiplies only a remainder
  // below 1,000,000. A gap of 1,500,000 gives 120 + 60 = 180 ticks.
  return (uint32_t)((gap / kUsPerSecond) * kTicksPerSecond +
                    ((gap % kUsPerSecond) * kTicksPerSecond) / kUsPerSecond);
}

// Moves the frame clock by the ticks of a long gap plus one step for the frame itself. The step
// counts frames at the maximum rate: with a maximum of 240, a rate of 60 steps by 4.
void advance_clock(vexa_context *c, const vexa_frame_input *in) {
  /* A timestamp earlier than the stored one counts as no time. */
  if (c->timestampValid && in->timestamp > c->lastTimestamp &&
      in->timestamp - c->lastTimestamp > kGapUs) {
    c->frameClock += gap_ticks(in->timestamp - c->lastTimestamp);
  }
  // Stored even when time ran backwards, so the next gap is measured from the newest frame.
  c->lastTimestamp = in->timestamp;
  c->timestampValid = 1;

  const int32_t maxRate = c->configuration.report.maxReportRate;
  /* A rate below 1 counts as the maximum rate. */
  const int32_t rate = in->reportRate < 1 ? maxRate : in->reportRate;
  uint32_t step;
  float ratio;
  if (rate == maxRate) {
    step = 1;
    ratio = 1.0f;
  } else if (rate == (maxRate >> 1)) {
    step = 2;
    ratio = 2.0f;
  } else if (rate == (maxRate >> 2)) {
    step = 4;
    ratio = 4.0f;
  } else {
    // Other rates round the step down but keep the exact ratio: 240 over 100 gives step 2 and
    // ratio 2.4. A rate above the maximum divides to 0, and the step is raised to 1 so that the
    // clock still moves.
    step = (uint32_t)(maxRate / rate);
    if (step < 1) step = 1;
    ratio = (float)maxRate / (float)rate;
  }
  c->frameClock += step;
  c->debounce.assign.rateRatio = ratio;
}

// Turns the current raw image into the new baseline, stored at twice the sample value, and reports
// a drop frame without touch. Clearing baselineReset ends the request, so the next frame goes
// through conditioning.
void capture_baseline(vexa_context *c, vexa_frame_output *out) {
  pre_baseline_reset_analysis(VEXA_RESET_EXPLICIT, &c->configuration);
  for (uint32_t k = 0; k < tr.samples; ++k) baseline[k] = 2 * (int32_t)image[k];
  one_frame(out, 1, 0);
  baselineReset = 0;
  tr.frames_since_reset = 0;
  // The current record must move to the previous one before it is overwritten.
  memcpy(&previousFrameOutput, &currentFrameOutput, sizeof currentFrameOutput);
  memcpy(&currentFrameOutput, out, sizeof currentFrameOutput);
  vexa_visualization_module_set_baseline_stage(c, baseline);
  vexa_visualization_module_postprocess(c);
}

}  // namespace

extern "C" int32_t touch_processing_noise_sensing_data(vexa_context *c,
                                                       const vexa_frame_input *in,
                                                       env_gov_frame_info *info) {
  // Only the pointer is passed on, so the caller's samples must stay valid until env_gov_process
  // has run.
  info->noiseSamples = in->samples;
  info->columns = c->configuration.geometry.cols2;
  info->rows = c->configuration.geometry.noiseUnitsFreqShift;
  return 0;
}

extern "C" int32_t vexa_process_frame(vexa_context *c, const vexa_frame_input *in,
                                      vexa_frame_output *out, vexa_visualization *viz) {
  if (c == nullptr || c->magic != VEXA_CONTEXT_MAGIC || in == nullptr || in->samples == nullptr ||
      out == nullptr) {
    return -1;
  }
  // The request is reached through the output pointer, so out must point to the start of a
  // vexa_output_area. Both flags are cleared before any early return can leave an old request
  // standing.
  vexa_afe_request *request = &reinterpret_cast<vexa_output_area *>(out)->request;
  request->hold = 0;
  request->afe_setting_requested = 0;

  advance_clock(c, in);

  // Two copies are taken: conditioning gets sc_working_buffer as its delta output, while image
  // supplies the baseline capture and the analysis at the end.
  memcpy(image, in->samples, c->imageBytes);
  memcpy(sc_working_buffer, in->samples, c->imageBytes);
  vexa_sc_output sc;
  memset(&sc, 0, sizeof sc);
  sc.out_delta = sc_working_buffer;
  env_gov_frame_info info;
  memset(&info, 0, sizeof info);
  memset(&currentFrameOutput, 0, sizeof currentFrameOutput);

  vexa_visualization_module_preprocess(c, viz);
  tr.frame_id = (uint16_t)in->frameId;

  // A noise frame leaves opPoint alone, so a changed frequency index is acted on at the next touch
  // frame.
  if (in->frameType == VEXA_FRAME_TYPE_NOISE_SENSING) {
    one_frame(out, 1, 1);
    info.frameType = VEXA_FRAME_TYPE_NOISE_SENSING;
    touch_processing_noise_sensing_data(c, in, &info);
  } else {
    if (c->firstFrame) {
      c->opPoint = in->freqIndex;
      vexa_normalization_reset(&c->normalization, c->opPoint);
    } else if (in->freqIndex != c->opPoint) {
      c->opPoint = in->freqIndex;
      if (!c->configuration.baseline.keepBaselineOnOpPoint) baselineReset = 1;
      vexa_normalization_reset(&c->normalization, c->opPoint);
    }
    if (baselineReset) {
      /* Neither the governor nor the post-capture analysis runs on a capture frame. */
      capture_baseline(c, out);
      return 0;
    }
    signal_conditioning(c, in, &sc, &c->configuration);
    info.frameType = in->frameType;
    // Amplitude is the larger magnitude of the two extremes: 40 and -55 give 55.
    const int32_t hi = sc.delta_max < 0 ? -(int32_t)sc.delta_max : sc.delta_max;
    const int32_t lo = sc.delta_min < 0 ? -(int32_t)sc.delta_min : sc.delta_min;
    info.amplitude = hi > lo ? hi : lo;
    info.sensingLevel = tr.noise_line_max;
    if (sc.consumed) one_frame(out, 1, (uint8_t)(sc.palm || sc.water));
    touch_processing(c, in, out, &sc);
  }

  vexa_visualization_module_postprocess(c);
  info.clock = c->frameClock;
  info.opPointIndex = in->freqIndex;
  info.scanMode = in->scanMode;
  info.reportRate = in->reportRate;
  info.frameByte = in->modeByte;
  info.frameScore = tr.frame_score;
  info.usb = (in->uxFlags & VEXA_UX_USB) ? 1u : 0u;
  env_gov_process(c->envGov, &info, request);
  // This has to follow both the touch pipeline and the governor, because a hold replaces the
  // touches just written with a drop frame.
  if (request->hold) one_frame(out, 1, 1);
  post_baseline_reset_analysis(image, c);
  return 0;
}
