/* The legacy report builders and the legacy touch report. Frame thread only. */
#include "vexa_legacy_reports.h"

#include <string.h>

#include "MMDebug.h"
#include "vexa.h"
#include "vexa_context.h"

extern "C" {
// Shared by all the builders here, each of which starts again at word 0. A report has to be
// consumed before the next one is built.
uint16_t report[VEXA_REPORT_WORDS];
// Selects the kind of test report, 1 to 6; other values make send_test_report refuse. The two
// cli_data words travel along as its parameters.
uint8_t cli_mode;
uint16_t cli_data[2];
}

namespace {

// Advances with every touch header, so repeated passes of one frame carry different numbers. It
// wraps from 65535 to 0.
uint16_t g_sequence;

constexpr uint16_t kStatus = 0xA000u;
constexpr uint16_t kEntry = 0xDE00u;
/* report_options bits that also hand touch reports to the sender. */
constexpr uint16_t kSendTouch = 0x6u;
constexpr uint16_t kMaxPasses = 20;
/* A slot counts its frames in passes only once it holds more than this many. */
constexpr uint16_t kPassFrames = 2;
// A range word holds the largest output value in its low 15 bits and the axis inversion flag in
// the top bit.
constexpr uint16_t kValueMask = 0x7FFFu;
constexpr uint16_t kInverted = 0x8000u;
/* Type, word count and two parameter words. */
constexpr uint32_t kDataHeader = 4;
constexpr uint8_t kTestModes = 6;

bool listed(const vexa_legacy_finger *entries, uint32_t n, uint16_t id) {
  for (uint32_t i = 0; i < n; ++i) {
    if (entries[i].id == id) return true;
  }
  return false;
}

/* Header, parameters and data of a tuning or test report; false when it would not fit. */
bool data_report(uint16_t type, const int16_t *data, uint16_t count, uint16_t p0, uint16_t p1) {
  // Tested before the first write, so a refused report leaves the buffer as it was.
  if (kDataHeader + count > VEXA_REPORT_WORDS) return false;
  report[0] = type;
  // The count covers the two parameter words and the data, but not the type or the count itself:
  // 10 samples give 12.
  report[1] = (uint16_t)(count + 2u);
  report[2] = p0;
  report[3] = p1;
  if (count > 0) memcpy(report + kDataHeader, data, (size_t)count * sizeof(int16_t));
  (void)SendReport();
  return true;
}

size_t needed_bytes(uint16_t count) { return (size_t)(kDataHeader + count) * sizeof(uint16_t); }

}  // namespace

/* The report senders of the legacy path do nothing: the reports are built and dropped. */
extern "C" int32_t SendReport(void) { return 0; }
extern "C" void send_raw_report(void) {}

// Maps a position within extent to 0..max, mirrored when the range asks for inversion. The second
// argument is unused.
extern "C" uint16_t scaleXY(uint16_t position, uint16_t, uint16_t extent, uint16_t range) {
  /* No extent to scale over (a single line without margin). */
  if (extent == 0) return 0;
  const uint32_t max = range & kValueMask;
  const uint16_t p = (range & kInverted) ? (uint16_t)(extent - position) : position;
  const uint32_t v = (uint32_t)p * max;
  // Adding the remainder once more rounds to the nearest value. With extent 300, position 200 and
  // max 1000, v is 200000 and its remainder 200, so 200200 / 300 gives 667 where plain division
  // gives 666.
  const uint32_t scaled = (v + v % extent) / extent;
  // The cap holds positions beyond the extent at the largest value.
  return (uint16_t)(scaled < max ? scaled : max);
}

extern "C" uint16_t update_touch_report_header(uint16_t *buffer, uint16_t n) {
  // Counts the words after the first two: three more header words and the entries.
  const uint16_t words = (uint16_t)(VEXA_TOUCH_REPORT_ENTRY * n + 3u);
  buffer[0] = VEXA_REPORT_TOUCH;
  buffer[1] = words;
  // The finger count starts at bit 0, the noise level at bit 4, moving at bit 8 and the pending
  // temperature shock at bit 12. Two fingers at noise level 1 with the other two at 0 give 0xA012.
  buffer[2] = (uint16_t)(kStatus | n | (tr.noise_level << 4) | (tr.legacy_fingers.moving << 8) |
                         (tr.temp_shock_pending << 12));
  buffer[3] = 0;
  buffer[4] = g_sequence++;
  return words;
}

extern "C" void format_touch_report(uint16_t *buffer, uint16_t *side, uint16_t k,
                                    const vexa_legacy_finger *finger) {
  uint16_t *entry = buffer + VEXA_TOUCH_REPORT_HEADER + VEXA_TOUCH_REPORT_ENTRY * k;
  // State and id are cut to 4 bits each: state 3 with id 5 gives 0xDE35.
  entry[0] = (uint16_t)(kEntry | ((finger->state & 15u) << 4) | (finger->id & 15u));
  entry[1] = scaleXY(finger->y, tr.legacy_scale_y, tr.legacy_extent_y, tr.axis_max_short);
  entry[2] = scaleXY(finger->x, tr.legacy_scale_x, tr.legacy_extent_x, tr.axis_max_long);
  entry[3] = finger->size;
  // The side words go to the caller's separate array at the same index k, not into the report.
  memcpy(side + VEXA_LEGACY_SIDE_WORDS * k, finger->side, sizeof finger->side);
}

extern "C" void CreatRptTouchInfo(uint8_t finger_count, const vexa_config *config) {
  // At most MAX_FINGER_NUM - 1 fingers are accepted. The early return comes before the releases
  // are read, so pending ones wait for a later call.
  if (finger_count >= MAX_FINGER_NUM) {
    MM_LOG(MM_LOG_INFO, "Number of fingers exceed MAX_FINGER_NUM");
    return;
  }
  tr.blocking_bits = 0;
  const int32_t maxTouch = config->detection.maxTouch;

  /* The current fingers report the state of their slots. */
  vexa_legacy_finger current[MAX_FINGER_NUM];
  const uint32_t fingers = finger_count;
  for (uint32_t k = 0; k < fingers; ++k) {
    current[k] = tr.legacy_fingers.current[k];
    current[k].state = tr.legacy_slots[k].state;
  }
  // The report is repeated as often as the longest-counting active slot asks, between 1 and
  // kMaxPasses times. A highest count of 2 gives 1 pass, 5 gives 5 and 40 gives 20.
  uint16_t passes = 1;
  for (const vexa_legacy_slot &s : tr.legacy_slots) {
    if (s.active && s.frames > kPassFrames && s.frames > passes) passes = s.frames;
  }
  if (passes > kMaxPasses) passes = kMaxPasses;

  /* The releases go out once, with the first pass. */
  vexa_legacy_finger releases[VEXA_LEGACY_RELEASES];
  uint32_t released = 0;
  for (vexa_legacy_finger &r : tr.legacy_releases) {
    if (!r.pending) continue;
    // Cleared even when the release is then dropped. That happens if its id is among the current
    // fingers, so one report cannot show the same id both touching and released.
    r.pending = 0;
    if (!listed(current, fingers, r.id)) releases[released++] = r;
  }

  uint16_t side[(MAX_FINGER_NUM + VEXA_LEGACY_RELEASES) * VEXA_LEGACY_SIDE_WORDS];
  for (uint16_t pass = 0; pass < passes; ++pass) {
    const vexa_legacy_finger *written[MAX_FINGER_NUM + VEXA_LEGACY_RELEASES];
    uint16_t n = 0;
    for (uint32_t k = 0; k < fingers; ++k) {
      // Ids from maxTouch upward are left out, so n can be smaller than finger_count.
      if ((int32_t)current[k].id < maxTouch) written[n++] = &current[k];
    }
    for (uint32_t k = 0; pass == 0 && k < released; ++k) {
      if ((int32_t)releases[k].id < maxTouch) written[n++] = &releases[k];
    }
    // Rebuilt for each pass, because the sequence number moves on and the entry count can fall
    // once the releases have gone out.
    update_touch_report_header(report, n);
    for (uint16_t k = 0; k < n; ++k) format_touch_report(report, side, k, written[k]);
    // Called on every pass, whereas the sender gets the report only when the options ask for it.
    ProcessTouch(report);
    if (tr.report_options & kSendTouch) (void)SendReport();
  }
}

extern "C" void CreateRptRawdata(const int16_t *image) {
  report[0] = VEXA_REPORT_RAW;
  report[1] = tr.legacy_node_limit;
  report[2] = tr.noise_level;
  report[3] = tr.frame_id;
  // The copy is limited to what fits behind the four header words.
  const uint32_t nodes = tr.nodes < VEXA_REPORT_WORDS - 4u ? tr.nodes : VEXA_REPORT_WORDS - 4u;
  memcpy(report + 4, image, (size_t)nodes * sizeof(int16_t));
  (void)SendReport();
  tr.blocking_bits = 0;
}

// Differs from send_tuning_report in the report type; both log the needed size and return -1 when
// the data does not fit.
extern "C" int32_t send_tuning_data(const int16_t *data, uint16_t count, uint16_t param0,
                                    uint16_t param1) {
  if (data_report(VEXA_REPORT_TUNING_DATA, data, count, param0, param1)) return 0;
  MM_LOG(MM_LOG_INFO, "buffer size(%zu) too small, can't send report(%zu)!",
         (size_t)VEXA_REPORT_BYTES, needed_bytes(count));
  return -1;
}

extern "C" int32_t send_tuning_report(const int16_t *data, uint16_t count, uint16_t param0,
                                      uint16_t param1) {
  if (data_report(VEXA_REPORT_TUNING, data, count, param0, param1)) return 0;
  MM_LOG(MM_LOG_INFO, "buffer size (%zu) too small, can't send report(%zu)!",
         (size_t)VEXA_REPORT_BYTES, needed_bytes(count));
  return -1;
}

extern "C" void send_tuning_end(void) {
  /* The 32-bit word 0x000180ED, then 255. */
  report[0] = VEXA_REPORT_TUNING;
  // One word follows the count, in keeping with the counting used by data_report.
  report[1] = 0x0001u;
  report[2] = 255u;
  (void)SendReport();
}

extern "C" int32_t send_test_report(const int16_t *data, uint16_t count) {
  if (cli_mode < 1 || cli_mode > kTestModes) return -1;
  // Mode 1 maps to VEXA_REPORT_TEST itself and mode 6 to the type five above it. Data that does
  // not fit returns -1 without a log entry.
  return data_report((uint16_t)(VEXA_REPORT_TEST + cli_mode - 1u), data, count, cli_data[0],
                     cli_data[1])
             ? 0
             : -1;
}
