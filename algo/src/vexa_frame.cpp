/* Per-frame driver: frame clock, signal conditioning, baseline capture, the touch pipeline,
 * noise-sensing frames, the environment governor and the output record; and the conversion of
 * the legacy touch report. */
#include <string.h>

#include "MMDebug.h"
#include "vexa_context.h"
#include "vexa_panel_variants.h"
#include "vexa_runtime.h"

extern "C" {
vexa_frame_output currentFrameOutput;
vexa_frame_output previousFrameOutput;
}

namespace {

/* Gaps above this many microseconds advance the clock by the time they took. */
constexpr uint64_t kGapUs = 500000u;
constexpr uint64_t kTicksPerSecond = 120u;
constexpr uint64_t kUsPerSecond = 1000000u;

void one_frame(vexa_frame_output *out, uint8_t drop, uint8_t hasTouch) {
  memset(out, 0, sizeof *out);
  out->numFrames = 1;
  out->frames[0].isDropFrame = drop;
  out->frames[0].hasTouch = hasTouch;
}

/* ticks = gap x 120 / 1,000,000, exact for any 64-bit gap. */
uint32_t gap_ticks(uint64_t gap) {
  return (uint32_t)((gap / kUsPerSecond) * kTicksPerSecond +
                    ((gap % kUsPerSecond) * kTicksPerSecond) / kUsPerSecond);
}

void advance_clock(vexa_context *c, const vexa_frame_input *in) {
  /* A timestamp earlier than the stored one counts as no time. */
  if (c->timestampValid && in->timestamp > c->lastTimestamp &&
      in->timestamp - c->lastTimestamp > kGapUs) {
    c->frameClock += gap_ticks(in->timestamp - c->lastTimestamp);
  }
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
    step = (uint32_t)(maxRate / rate);
    if (step < 1) step = 1;
    ratio = (float)maxRate / (float)rate;
  }
  c->frameClock += step;
  c->debounce.assign.rateRatio = ratio;
}

void capture_baseline(vexa_context *c, vexa_frame_output *out) {
  pre_baseline_reset_analysis(VEXA_RESET_EXPLICIT, &c->configuration);
  for (uint32_t k = 0; k < tr.samples; ++k) baseline[k] = 2 * (int32_t)image[k];
  one_frame(out, 1, 0);
  baselineReset = 0;
  tr.frames_since_reset = 0;
  memcpy(&previousFrameOutput, &currentFrameOutput, sizeof currentFrameOutput);
  memcpy(&currentFrameOutput, out, sizeof currentFrameOutput);
  vexa_visualization_module_set_baseline_stage(c, baseline);
  vexa_visualization_module_postprocess(c);
}

}  // namespace

extern "C" int32_t touch_processing_noise_sensing_data(vexa_context *c,
                                                       const vexa_frame_input *in,
                                                       env_gov_frame_info *info) {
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
  vexa_afe_request *request = &reinterpret_cast<vexa_output_area *>(out)->request;
  request->hold = 0;
  request->afe_setting_requested = 0;

  advance_clock(c, in);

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
  if (request->hold) one_frame(out, 1, 1);
  post_baseline_reset_analysis(image, c);
  return 0;
}

extern "C" void ProcessTouch(const uint16_t *report) {
  if (report == nullptr) return;
  if ((tr.debug_mask & 0x1u) == 0 || (tr.touch_flag == 0 && (tr.debug_mask & 0x1000u) == 0)) {
    return;
  }
  const uint8_t *bytes = reinterpret_cast<const uint8_t *>(report);
  auto word = [bytes](uint32_t offset) {
    return (uint16_t)(bytes[offset] | (bytes[offset + 1] << 8));
  };
  const uint16_t type = word(0);
  const uint32_t count = word(4) & 0xFu;
  if (count >= 11) {
    MM_LOG(MM_LOG_INFO, "touch events exceeded (%d)", (int)count);
    return;
  }
  if (type != 0x0801 && type != 0x0802) {
    MM_LOG(MM_LOG_INFO, "wrong report type (%04X)", (unsigned)type);
    return;
  }
  const uint32_t stride = type == 0x0801 ? 8u : 24u;
  vexa_output_frame &frame = currentFrameOutput.frames[0];
  uint32_t accepted = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t at = 10u + i * stride;
    const uint8_t head = bytes[at];
    const uint16_t v = word(at + 6);
    int32_t size;
    uint8_t stylus;
    switch (head >> 4) {
      case 4:
      case 1: {
        const uint32_t s = v >> 3;
        size = (int32_t)(s > 255 ? 255 : (s < 1 ? 1 : s));
        stylus = (uint8_t)((head >> 4) == 1);
        break;
      }
      case 2:
        size = (v >> 9) > 102 ? 255 : 50 + (v >> 8);
        stylus = 0;
        break;
      default:
        continue;
    }
    const int32_t a = word(at + 2) & 0xFFF;
    const int32_t b = word(at + 4) & 0xFFF;
    vexa_touch_record &r = frame.touches[accepted++];
    memset(&r, 0, sizeof r);
    r.id = head & 0xF;
    r.x = axis_swap ? b : a;
    r.y = axis_swap ? a : b;
    r.bStylus = stylus;
    r.area = size;
    /* A second report in one frame writes its records from the first again: count those. */
    frame.numTouch = (int32_t)accepted;
  }
  currentFrameOutput.numFrames = 1;
  if (accepted > 0) {
    frame.hasTouch = 1;
  } else {
    frame.numTouch = 0;
    frame.hasTouch = 0;
  }
}
