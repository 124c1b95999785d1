/* The frame's output records and the conversion of the legacy touch report into them. Apart
 * from the per-frame driver, so that the legacy report path does not draw in the whole
 * pipeline. */
#include <string.h>

#include "MMDebug.h"
#include "vexa_context.h"
#include "vexa_runtime.h"

extern "C" {
vexa_frame_output currentFrameOutput;
vexa_frame_output previousFrameOutput;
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
