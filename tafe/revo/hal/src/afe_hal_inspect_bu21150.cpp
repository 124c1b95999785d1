/* Production test: the communication test, the captures (register set written, frames matched
 * by their register-set index, normalised, put in panel order), the node checks and their
 * console lines.
 *
 * The console lines go to the buffer that afe_hal_test lent the HAL. Lines of a whole test end
 * its operation when they do not fit; the node lines of a check are written when they fit and
 * the check fails either way. A test's bit is cleared before its line is written, so a full
 * console never turns a failure into a pass. */
#include "afe_hal_inspect_bu21150.h"

#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "afe_hal_driver_bu21150.h"
#include "afe_hal_types.h"

namespace {

// The pattern covers 42 words, from 0x028 to 0x07A. It need not be restored, since each capture
// writes the whole general block, which contains this range.
const uint32_t kCommAddress = 0x028;
const uint32_t kCommWords = 42;
const uint32_t kGeneralAddress = 0x0000;
const uint32_t kDynamicAddress = 0x0200;
// A register image is 688 bytes: the 208 general bytes come first and the 480 dynamic bytes follow
// directly.
const uint32_t kGeneralSize = 208;
const uint32_t kDynamicSize = 480;
const uint16_t kWriteMode = AFE_HAL_SCAN_MODE_MUTUAL;
const uint32_t kWatchdogSteady = 0;
// The low six bits of a frame's first byte carry the register-set index, so an index above 63
// could not be matched. 0xC5 gives index 5.
const uint8_t kIndexMask = 0x3F;
const uint8_t kUnitCountMask = 0x7F;
const uint32_t kUnitCountByte = 8;
// Only a register set with this many unit rows may deliver unit frames; for others an unexpected
// unit count is a header error.
const uint32_t kUnitFrameRows = 2;
/* Unit frames carry no TX data; a capture gives up after as many as its index search. */
const uint32_t kMaxUnitFrames = AFE_HAL_INSPECT_FRAMES_PER_CYCLE * AFE_HAL_INSPECT_CYCLES;

// Appends one formatted line at *g_Calyx_console_used and advances that count only if the line
// fits with its terminator. A line cut short stays beyond the count, so the next append overwrites
// it.
__attribute__((format(printf, 1, 2))) uint32_t console_append(const char *fmt, ...) {
  if (!g_Calyx_console_out || !g_Calyx_console_used) return AFE_HAL_ERR_INVALID_PARAM;
  const uint32_t used = *g_Calyx_console_used;
  if (used >= g_Calyx_console_out_size) return AFE_HAL_ERR_NO_MEMORY;
  const uint32_t room = g_Calyx_console_out_size - used;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(g_Calyx_console_out + used, room, fmt, ap);
  va_end(ap);
  if (n < 0) return AFE_HAL_ERR_RESOURCE;
  // vsnprintf returns the length without the terminator. With 10 bytes of room, 9 characters fit
  // and 10 are refused.
  if (static_cast<uint32_t>(n) >= room) return AFE_HAL_ERR_NO_MEMORY;
  *g_Calyx_console_used = used + static_cast<uint32_t>(n);
  return AFE_HAL_SUCCESS;
}

void release(void *block) {
  if (block) MM_FREE(block);
}

// Selects which block of a frame a capture takes: TX rows, noise rows or self rows. The helpers
// below look up the matching row count, size and offset.
enum Reader { kReadTx, kReadNoise, kReadSelf };

uint32_t rows_of(const afe_hal_reg_info &in, Reader r) {
  return r == kReadTx ? in.num_tx : (r == kReadNoise ? in.num_noise_sens : in.num_self);
}
uint32_t block_size(const afe_hal_reg_info &in, Reader r) {
  return r == kReadTx ? in.tx_size : (r == kReadNoise ? in.noise_sens_size : in.self_size);
}
uint32_t block_offset(const afe_hal_reg_info &in, Reader r) {
  return r == kReadTx ? in.tx_offset : (r == kReadNoise ? in.noise_sens_offset : in.self_offset);
}
/* Columns of a block's rows: self rows have no reference sample. */
uint32_t block_width(const afe_hal_reg_info &in, Reader r) {
  // A self row is narrower by ref_rx: 33 lines with one reference give 32 columns.
  return r == kReadSelf ? static_cast<uint32_t>(in.num_rx - in.ref_rx) : in.num_rx;
}

/* The block lies inside the frame buffer (an image without a block order has no offsets). */
bool block_fits(uint32_t offset, uint32_t size) {
  // An offset inside the frame header cannot be a sample block, so the lower bound also rejects an
  // offset of 0.
  return offset >= AFE_HAL_INSPECT_FRAME_HEADER && offset + size <= AFE_HAL_INSPECT_FRAME_BYTES;
}

/* Sample rows the record's buffer was made for (the builder's choice of row kind). */
uint32_t data_rows(const afe_hal_idata &d) {
  const afe_hal_reg_info &in = *d.info;
  // With 0 rows, read_block refuses a block that is not empty, so a record without frames is not
  // written to.
  if (!in.num_rx || !d.frame_num) return 0;
  return in.num_tx ? in.num_tx : (in.num_noise_sens ? in.num_noise_sens : in.num_self);
}

// Fills idata->data with frame_num frames, one after another. Each frame goes through a staging
// buffer first, because a unit frame also writes self samples, and those must not end up in the
// capture.
uint32_t read_block(afe_hal_idata *idata, Reader reader, const char *name) {
  const afe_hal_reg_info &in = *idata->info;
  const uint32_t size = block_size(in, reader);
  // An empty block is no error: nothing is read, and idata->data keeps its contents.
  if (size == 0) return AFE_HAL_SUCCESS;
  // One frame may take at most 2 bytes for each sample of the rows the buffer was made for. That
  // keeps the copy at f * size inside the buffer for every f below frame_num.
  if (!idata->data || size > 2u * data_rows(*idata) * in.num_rx || !block_fits(block_offset(in, reader), size)) {
    MM_LOG(MM_LOG_ERROR, "%s: register set 0x%02X does not fit its capture", name, in.tp_set_index);
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  uint16_t *staging = static_cast<uint16_t *>(MM_MALLOC(size));
  if (!staging) return AFE_HAL_ERR_NO_MEMORY;
  // Exactly one of the three pointers is set, so spi_read_raw_data copies and reorders just the
  // block that is wanted.
  uint16_t *tx = reader == kReadTx ? staging : nullptr;
  uint16_t *noise = reader == kReadNoise ? staging : nullptr;
  uint16_t *self = reader == kReadSelf ? staging : nullptr;
  uint32_t unitFrames = 0;
  // f advances only after a full frame has been stored; a unit frame repeats the same slot.
  for (uint32_t f = 0; f < idata->frame_num;) {
    uint32_t unit = 0;
    uint32_t s = spi_read_raw_data(idata->reg, idata->prev_reg, &in, tx, noise, self, &unit);
    // unitFrames counts over the whole capture and is not reset for each stored frame, so a chip
    // that keeps sending unit frames cannot hold the loop forever.
    if (s == AFE_HAL_SUCCESS && unit && ++unitFrames > kMaxUnitFrames) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] Fatal error. timeout.");
      s = console_append("Production Test Log: %s: Fatal error. timeout.\n", name);
      // A console error takes precedence over the timeout: the timeout status is returned only if
      // its line could be written.
      if (s == AFE_HAL_SUCCESS) s = AFE_HAL_ERR_TIMEOUT;
    }
    if (s != AFE_HAL_SUCCESS) {
      release(staging);
      return s;
    }
    if (unit) continue; /* read again: a unit frame is not counted */
    memcpy(reinterpret_cast<uint8_t *>(idata->data) + f * size, staging, size);
    ++f;
  }
  release(staging);
  return AFE_HAL_SUCCESS;
}

// Writes the capture's register set and then reads its frames. The row check comes first, so an
// unsuitable record is refused before the chip is touched. prev_reg is not written here; only the
// recovery in the read path uses it.
uint32_t get_data(afe_hal_idata *idata, Reader reader, const char *name) {
  if (!idata->info || !idata->reg || rows_of(*idata->info, reader) == 0) {
    MM_LOG(MM_LOG_ERROR, "%s: register set without the rows of its reader", name);
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  uint32_t s = afe_hal_inspect_write_reg(idata->reg);
  if (s != AFE_HAL_SUCCESS) return s;
  // The exported readers are called so that a timeout line names the reader concerned.
  switch (reader) {
    case kReadTx:
      return afe_hal_inspect_read_tx_data(idata);
    case kReadNoise:
      return afe_hal_inspect_read_noise_data(idata);
    case kReadSelf:
      return afe_hal_inspect_read_self_data(idata);
  }
  return AFE_HAL_ERR_INVALID_PARAM;
}

struct Capture {
  afe_hal_idata *idata;
  Reader reader;
};

// Runs the captures in array order and stops at the first failure; later records are then left
// unread, so the caller has to drop the group.
template <size_t N>
uint32_t get_all(const Capture (&captures)[N], const char *name) {
  for (const Capture &c : captures) {
    uint32_t s = get_data(c.idata, c.reader, name);
    if (s != AFE_HAL_SUCCESS) return s;
  }
  return AFE_HAL_SUCCESS;
}

// Converts a computed sample to 16 bits. Converting a float outside the target's range is
// undefined in C++, so it is clamped first. Fractions are cut off: 123.9 becomes 123.
uint16_t store(float v) {
  /* A zero reference gives infinities, which clamp; 0 / 0 is stored as 0. */
  if (isnan(v) || v < 0.0f) return 0;
  if (v > 65535.0f) return 65535;
  return static_cast<uint16_t>(v);
}

// Limits need both arrays, because the checks index min and max without a further test.
bool has_data(const afe_hal_idata *d, const afe_hal_ispec *limits) {
  return d && d->info && d->data && limits && limits->min && limits->max;
}

/* Difference check of raw data 0 against another capture of its size. */
bool diff_check(const afe_hal_idata *other, const afe_hal_ispec *limits) {
  const afe_hal_idata *a = &g_idata_raw_data0;
  // A capture that was not set up has nothing to compare and passes, whereas a missing raw data 0
  // fails once the other capture exists.
  if (!other->info || !other->info->num_tx || !other->info->num_rx || !other->frame_num) return true;
  if (!a->info) return false;
  const uint32_t samples = a->frame_num * a->info->num_tx * a->info->num_rx;
  // Asks for at least one element, so that a null result always means a lack of memory and not an
  // empty request.
  int32_t *diff = static_cast<int32_t *>(MM_MALLOC(sizeof(int32_t) * (samples ? samples : 1)));
  if (!diff) {
    MM_LOG(MM_LOG_ERROR, "%s: no memory", "check_diff_range");
    // A check that could not run must not count as passed.
    return false;
  }
  const bool pass = check_diff_range(a, other, diff, limits);
  release(diff);
  return pass;
}

struct FirstGroupCheck {
  bool (*check)(void);
  const char *name;
  uint32_t bit;
};
// Run from top to bottom by afe_hal_inspect_all. Raw Data 1 and Raw Data 3 share a bit, so a
// failure of either clears it. The order also decides which bits are cleared when the console ends
// the run early.
const FirstGroupCheck kFirstGroupChecks[] = {
    {inspect_raw_data0, "Raw Data 0", AFE_HAL_INSPECT_RAW_DATA},
    {inspect_raw_data1, "Raw Data 1", AFE_HAL_INSPECT_DIFF_RAW_DATA},
    {inspect_raw_data3, "Raw Data 3", AFE_HAL_INSPECT_DIFF_RAW_DATA},
    {inspect_noise, "Noise", AFE_HAL_INSPECT_NOISE},
    {inspect_sensor_speed, "Sensor Speed", AFE_HAL_INSPECT_SENSOR_SPEED},
};

struct ShortCheck {
  afe_hal_idata *idata;
  afe_hal_ispec *ispec;
};
// The position in this table gives the number in the console line: entry 0 is reported as mutual1.
// The inspect_sensor_short_mutual functions index it directly, so entries must not be moved.
const ShortCheck kShortChecks[] = {
    {&g_idata_sensor_short_mutual1, &g_ispec_sensor_short_mutual1},
    {&g_idata_sensor_short_mutual2, &g_ispec_sensor_short_mutual2},
    {&g_idata_sensor_short_mutual3, &g_ispec_sensor_short_mutual3},
    {&g_idata_sensor_short_mutual4, &g_ispec_sensor_short_mutual4},
    {&g_idata_sensor_short_mutual5, &g_ispec_sensor_short_mutual5},
    {&g_idata_sensor_short_mutual6, &g_ispec_sensor_short_mutual6},
};

}  // namespace

extern "C" {

/* ---------------------------------------------------------------- communication */

uint32_t afe_hal_inspect_comm(uint32_t *result) {
  static const char kName[] = "afe_hal_inspect_comm";
  uint8_t pattern[2 * kCommWords], back[2 * kCommWords];
  // Word i holds the value i, low byte first, up to 41 (0x29). Since the words differ, a transfer
  // shifted by a register shows up as well as a wrong bit.
  for (uint32_t i = 0; i < kCommWords; ++i) {
    pattern[2 * i] = static_cast<uint8_t>(i);
    pattern[2 * i + 1] = 0;
  }
  // A bus error returns its status without touching *result; afe_hal_dev_inspect then clears the
  // whole word.
  uint32_t s = afe_hal_driver_write_reg_addr(kCommAddress, pattern, sizeof pattern, kWriteMode);
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "%s: write error", kName);
    return s;
  }
  s = afe_hal_driver_read_reg_addr(kCommAddress, back, sizeof back);
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "%s: read error", kName);
    return s;
  }
  // Each differing word gets its own console line, and the loop goes on after it. The function
  // still returns success on a mismatch, so the verdict lies in the cleared bit and not in the
  // status.
  for (uint32_t i = 0; i < kCommWords; ++i) {
    if (back[2 * i] == pattern[2 * i] && back[2 * i + 1] == pattern[2 * i + 1]) continue;
    MM_LOG(MM_LOG_ERROR, "%s: false Inspection: SPI Communication", kName);
    *result &= ~AFE_HAL_INSPECT_COMM;
    s = console_append("Production Test Log: False Inspection: SPI Communication \n");
    if (s != AFE_HAL_SUCCESS) return s;
  }
  return AFE_HAL_SUCCESS;
}

/* ---------------------------------------------------------------- capture */

uint32_t afe_hal_inspect_write_reg(const uint8_t *image) {
  // Closing the line and emptying the ring drops frames of the previous register set, which would
  // otherwise use up tries of the index search.
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  uint32_t s = afe_hal_driver_write_reg_addr(kGeneralAddress, image, kGeneralSize, kWriteMode);
  // The dynamic block follows the general bytes in the image and is sent only if the general block
  // was accepted.
  if (s == AFE_HAL_SUCCESS) s = afe_hal_driver_write_reg_addr(kDynamicAddress, image + kGeneralSize, kDynamicSize, kWriteMode);
  // Opened even after a failed write, so that frames can still arrive during a recovery.
  afe_hal_driver_enable_interrupt();
  return s;
}

// Repeats the order in which the sets were loaded, predecessor first and then the wanted one. The
// first result is ignored, because the chip has to end on reg and that write decides the status.
uint32_t timeout_recovery(const uint8_t *reg, const uint8_t *prev_reg) {
  /* The first set of a group has no predecessor: its own image alone is written again. */
  if (prev_reg) (void)afe_hal_inspect_write_reg(prev_reg);
  return afe_hal_inspect_write_reg(reg);
}

// Normal and unit frames of a set may differ in length; a read has to have room for the longer
// one.
uint16_t get_read_data_size(const afe_hal_reg_info *info) {
  return info->frame_size > info->unit_frame_size ? info->frame_size : info->unit_frame_size;
}

uint16_t get_panel_rx(const afe_hal_reg_info *info, uint8_t line) {
  for (uint16_t j = 0; j < AFE_HAL_INSPECT_RX_LINES; ++j)
    if (info->panel_rx[j] == line) return j;
  return AFE_HAL_PANEL_RX_ABSENT;
}

// Reads until a frame of the wanted register set arrives, tells a unit frame from a full one, and
// copies the requested blocks out. For a full frame the TX samples are normalised and the block is
// put in panel order. *unit_frame set to 1 with a success status means that the caller has to read
// again. reg and prev_reg serve the recovery only.
uint32_t spi_read_raw_data(const uint8_t *reg, const uint8_t *prev_reg, const afe_hal_reg_info *info, uint16_t *tx,
                           uint16_t *noise_sens, uint16_t *self, uint32_t *unit_frame) {
  static const char kName[] = "spi_read_raw_data";
  *unit_frame = 0;
  // Checked before any frame is read, and only for the blocks the caller asks for; the copies of a
  // full frame further down rely on it.
  if ((tx && info->tx_size && !block_fits(info->tx_offset, info->tx_size)) ||
      (noise_sens && info->noise_sens_size && !block_fits(info->noise_sens_offset, info->noise_sens_size)) ||
      (self && info->self_size && !block_fits(info->self_offset, info->self_size))) {
    MM_LOG(MM_LOG_ERROR, "%s: register set 0x%02X does not fit the frame", kName, info->tp_set_index);
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  uint32_t s = afe_hal_driver_set_timeout(1, AFE_HAL_INSPECT_WATCHDOG_US, kWatchdogSteady);
  if (s != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "%s: driver set timeout", kName);
    const uint32_t a = console_append("Production Test Log: %s: driver set timeout \n", kName);
    // If the console line cannot be written, that error replaces the driver's status. The other
    // error exits below do the same.
    return a != AFE_HAL_SUCCESS ? a : s;
  }

  uint8_t frame[AFE_HAL_INSPECT_FRAME_BYTES];
  bool accepted = false;
  // Up to AFE_HAL_INSPECT_CYCLES rounds of AFE_HAL_INSPECT_FRAMES_PER_CYCLE reads. A round without
  // a match writes the table again, the last one included. A read error ends the search at once
  // and is not retried.
  for (uint32_t cycle = 0; cycle < AFE_HAL_INSPECT_CYCLES && !accepted; ++cycle) {
    for (uint32_t n = 0; n < AFE_HAL_INSPECT_FRAMES_PER_CYCLE && !accepted; ++n) {
      (void)afe_hal_driver_update_frame_size(AFE_HAL_INSPECT_FRAME_BYTES);
      s = afe_hal_driver_read_frame(frame, AFE_HAL_INSPECT_FRAME_BYTES, nullptr);
      if (s != AFE_HAL_SUCCESS) {
        MM_LOG(MM_LOG_ERROR, "%s: get frame error", kName);
        const uint32_t a = console_append("Production Test Log: %s: get frame error \n", kName);
        return a != AFE_HAL_SUCCESS ? a : s;
      }
      // Only the index bits are compared: for set 5, a first byte of 0x05 and one of 0x85 both
      // match.
      accepted = (frame[0] & kIndexMask) == info->tp_set_index;
    }
    /* Frames of another set: the chip may have missed the table; write it again. */
    if (!accepted) (void)timeout_recovery(reg, prev_reg);
  }
  if (!accepted) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] Fatal error. timeout.");
    const uint32_t a = console_append("Production Test Log: %s: Fatal error. timeout.\n", kName);
    return a != AFE_HAL_SUCCESS ? a : AFE_HAL_ERR_TIMEOUT;
  }

  // A full frame reports one unit less than num_rows: with 34 rows, byte 8 must hold 33 in its low
  // seven bits. Another count means a unit frame if unit_rows is 2, otherwise a header error. The
  // comparison is signed, so num_rows of 0 gives -1, which matches no count.
  if (info->unit_check) {
    const int units = frame[kUnitCountByte] & kUnitCountMask;
    if (units != static_cast<int>(info->num_rows) - 1) {
      if (info->unit_rows != kUnitFrameRows) {
        MM_LOG(MM_LOG_ERROR, "%s: Fatal error. invalid drive mode.", kName);
        const uint32_t a = console_append("Production Test Log: %s: Fatal error. invalid drive mode.\n", kName);
        return a != AFE_HAL_SUCCESS ? a : AFE_HAL_ERR_HEADER;
      }
      *unit_frame = 1;
    }
  }

  // A unit frame returns from here, before normalising and reordering, so its self samples stay in
  // chip order.
  if (*unit_frame) {
    /* At most the self block's room: the unit block may have more rows. */
    uint32_t n = info->unit_self_size < info->self_size ? info->unit_self_size : info->self_size;
    // The unit block's offset is not covered by the check at the top, so its end is tested here;
    // if it does not fit, self is left unchanged.
    if (self && n && info->unit_self_offset + n <= AFE_HAL_INSPECT_FRAME_BYTES)
      memcpy(self, frame + info->unit_self_offset, n);
    return AFE_HAL_SUCCESS;
  }
  if (tx && info->tx_size) memcpy(tx, frame + info->tx_offset, info->tx_size);
  if (noise_sens && info->noise_sens_size) memcpy(noise_sens, frame + info->noise_sens_offset, info->noise_sens_size);
  if (self && info->self_size) memcpy(self, frame + info->self_offset, info->self_size);
  // Normalising has to come before the reordering, because info->beta is indexed by the column
  // position in the frame, not by the panel position.
  if (tx) normalize(info, tx);
  conv_panel_rx_order(info, tx, noise_sens, self);
  return AFE_HAL_SUCCESS;
}

// The read functions expect the register set to be on the chip already; the get_data functions
// below write it first.
uint32_t afe_hal_inspect_read_tx_data(afe_hal_idata *idata) {
  return read_block(idata, kReadTx, "afe_hal_inspect_read_tx_data");
}
uint32_t afe_hal_inspect_read_noise_data(afe_hal_idata *idata) {
  return read_block(idata, kReadNoise, "afe_hal_inspect_read_noise_data");
}
uint32_t afe_hal_inspect_read_self_data(afe_hal_idata *idata) {
  return read_block(idata, kReadSelf, "afe_hal_inspect_read_self_data");
}

// Writes idata->reg and then captures its TX rows; the two functions after it do the same for
// noise and self rows.
uint32_t afe_hal_inspect_get_data_tx(afe_hal_idata *idata) {
  return get_data(idata, kReadTx, "afe_hal_inspect_get_data_tx");
}
uint32_t afe_hal_inspect_get_data_noise(afe_hal_idata *idata) {
  return get_data(idata, kReadNoise, "afe_hal_inspect_get_data_noise");
}
uint32_t afe_hal_inspect_get_data_self(afe_hal_idata *idata) {
  return get_data(idata, kReadSelf, "afe_hal_inspect_get_data_self");
}

// Captures the five records that kFirstGroupChecks judges. Raw data 3 is taken from the noise
// rows, the others from the TX rows. Raw data 0 is also the reference for the difference checks,
// so it has to be captured before those run.
uint32_t afe_hal_inspect_get_data(void) {
  static const Capture kCaptures[] = {{&g_idata_raw_data0, kReadTx},
                                      {&g_idata_raw_data1, kReadTx},
                                      {&g_idata_raw_data3, kReadNoise},
                                      {&g_idata_noise, kReadTx},
                                      {&g_idata_sensor_speed, kReadTx}};
  return get_all(kCaptures, "afe_hal_inspect_get_data");
}

// Captures the records judged by kShortChecks. They use buffers of their own, which
// afe_hal_dev_inspect sets up after the first group has been freed.
uint32_t afe_hal_inspect_get_data_sensor_short(void) {
  static const Capture kCaptures[] = {
      {&g_idata_sensor_short_mutual1, kReadTx}, {&g_idata_sensor_short_mutual2, kReadTx},
      {&g_idata_sensor_short_mutual3, kReadTx}, {&g_idata_sensor_short_mutual4, kReadTx},
      {&g_idata_sensor_short_mutual5, kReadTx}, {&g_idata_sensor_short_mutual6, kReadTx}};
  return get_all(kCaptures, "afe_hal_inspect_get_data_sensor_short");
}

/* ---------------------------------------------------------------- sample processing */

void normalize(const afe_hal_reg_info *info, uint16_t *samples) {
  // Scales the TX samples in place, row by row, dividing each by a reference taken from the row's
  // last column.
  const uint32_t num_rx = info->num_rx;
  // Needs at least one data column beside the reference and the offset table; otherwise the
  // samples stay raw.
  if (num_rx < 2 || !info->beta) return;
  const uint32_t cols = num_rx - 1;
  for (uint32_t t = 0; t < info->num_tx; ++t) {
    uint16_t *row = samples + t * num_rx;
    float ref = 1.0f;
    // The divisor stays 1 unless the set has a reference line, a gain for it and its offsets. For
    // example, gain 2 and beta 10 turn a sample of 100 into 210; a reference of 64 with ref_gain
    // 0.03125 and beta_ref 0 gives 2, so 105 is stored. beta has num_rx - 1 entries per row,
    // without one for the reference.
    if (info->ref_rx && info->ref_gain != 0.0f && info->beta_ref)
      ref = static_cast<float>(row[num_rx - 1]) * info->ref_gain + info->beta_ref[t];
    /* The last column keeps its raw value: it is the reference. */
    for (uint32_t c = 0; c < cols; ++c)
      row[c] = store((info->gain * static_cast<float>(row[c]) + info->beta[t * cols + c]) / ref);
  }
}

// Moves columns from the order of the enabled RX lines to panel order. Only the first non-empty
// block is handled, in the order TX, noise, self, so a caller that needs several reordered has to
// call once for each.
void conv_panel_rx_order(const afe_hal_reg_info *info, uint16_t *tx, uint16_t *noise_sens, uint16_t *self) {
  uint16_t *block = nullptr;
  Reader kind = kReadTx;
  if (tx && info->tx_size)
    block = tx, kind = kReadTx;
  else if (noise_sens && info->noise_sens_size)
    block = noise_sens, kind = kReadNoise;
  else if (self && info->self_size)
    block = self, kind = kReadSelf;
  if (!block) return;
  const uint32_t width = block_width(*info, kind), rows = rows_of(*info, kind);
  const uint32_t samples = rows * width;
  uint16_t temp[AFE_HAL_INSPECT_FRAME_BYTES / 2];
  // A block larger than a frame is left in chip order, because temp could not hold it.
  if (samples > sizeof temp / sizeof temp[0]) return;
  // Starting from a copy lets columns that are not moved keep their values. Reading from block
  // while writing to temp also keeps a column from being overwritten before it is used.
  memcpy(temp, block, samples * sizeof(uint16_t));
  uint32_t k = 0;
  for (uint32_t line = 0; line < AFE_HAL_INSPECT_REF_RX && k < width; ++line) {
    if (!info->rx_enb[line]) continue;
    const uint16_t j = get_panel_rx(info, static_cast<uint8_t>(line));
    if (j == AFE_HAL_PANEL_RX_ABSENT || j >= width) {
      /* Its column keeps its place: no panel position to give it. */
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] RX %d is not in the panel map", static_cast<int>(line));
    } else {
      for (uint32_t r = 0; r < rows; ++r) temp[r * width + j] = block[r * width + k];
    }
    // Advances for an enabled line without a panel position too, since that line still takes up a
    // column in the frame.
    ++k;
  }
  memcpy(block, temp, samples * sizeof(uint16_t));
}

/* ---------------------------------------------------------------- checks */

bool check_range(const afe_hal_idata *idata, const afe_hal_ispec *limits) {
  // A record without TX rows or frames has nothing to judge and passes; one that should hold
  // samples but lacks its buffer or limits fails.
  if (!idata->info || !idata->frame_num || !idata->info->num_tx) return true;
  if (!has_data(idata, limits)) return false;
  const uint32_t rows = idata->info->num_tx, num_rx = idata->info->num_rx;
  for (uint32_t f = 0; f < idata->frame_num; ++f)
    for (uint32_t t = 0; t < rows; ++t)
      for (uint32_t c = 0; c < num_rx; ++c) {
        // s runs over all frames and i over one, because the frames share one set of limits. With
        // 2 rows of 3 columns, frame 1, row 1, column 2 gives s = 11 and i = 5.
        const int s = static_cast<int>(f * rows * num_rx + t * num_rx + c), i = static_cast<int>(t * num_rx + c);
        const int32_t v = idata->data[s];
        // Both limits are inclusive. The first node outside them ends the check, so at most one
        // node line is written per check.
        if (limits->min[i] <= v && v <= limits->max[i]) continue;
        MM_LOG(MM_LOG_ERROR, "%s:false:data[%3d]=%d,spec->min[%3d]=%d,spec->max[%3d]=%d,num_tx=%d,num_rx=%d",
               "check_range", s, v, i, limits->min[i], i, limits->max[i], static_cast<int>(rows), static_cast<int>(num_rx));
        (void)console_append(
            "Production Test Log: %s:false:data[%3d]=%d,spec->min[%3d]=%d,spec->max[%3d]=%d,num_tx=%d,num_rx=%d \n",
            "check_range", s, v, i, limits->min[i], i, limits->max[i], static_cast<int>(rows), static_cast<int>(num_rx));
        return false;
      }
  return true;
}

// As check_range, but for self rows: the stride leaves out the reference line, so the limit arrays
// have to be laid out with that narrower width as well.
bool check_range_self(const afe_hal_idata *idata, const afe_hal_ispec *limits) {
  if (!idata->info || !idata->frame_num || !idata->info->num_self) return true;
  if (!has_data(idata, limits)) return false;
  const uint32_t rows = idata->info->num_self, cols = block_width(*idata->info, kReadSelf);
  for (uint32_t f = 0; f < idata->frame_num; ++f)
    for (uint32_t t = 0; t < rows; ++t)
      for (uint32_t c = 0; c < cols; ++c) {
        const int s = static_cast<int>(f * rows * cols + t * cols + c), i = static_cast<int>(t * cols + c);
        const int32_t v = idata->data[s];
        if (limits->min[i] <= v && v <= limits->max[i]) continue;
        MM_LOG(MM_LOG_ERROR, "%s:false:data[%3d]=%d,spec->min[%3d]=%d,spec->max[%3d]=%d,num_self=%d,num_rx=%d",
               "check_range_self", s, v, i, limits->min[i], i, limits->max[i], static_cast<int>(rows),
               static_cast<int>(cols));
        (void)console_append(
            "Production Test Log: %s:false:data[%3d]=%d,spec->min[%3d]=%d,spec->max[%3d]=%d,num_self=%d,num_rx=%d \n",
            "check_range_self", s, v, i, limits->min[i], i, limits->max[i], static_cast<int>(rows),
            static_cast<int>(cols));
        return false;
      }
  return true;
}

// Compares a minus b node by node against the limits. diff needs room for the samples of all
// frames of a; it is filled up to the first node that fails. The limits apply to signed values:
// 500 against 620 gives -120.
bool check_diff_range(const afe_hal_idata *a, const afe_hal_idata *b, int32_t *diff, const afe_hal_ispec *limits) {
  static const char kName[] = "check_diff_range";
  // An empty first capture passes, but once it has samples, a missing second capture, buffer or
  // limit fails.
  if (!a->info || !a->frame_num || !a->info->num_tx || !a->info->num_rx) return true;
  if (!has_data(a, limits) || !b->info || !b->data || !diff) return false;
  const uint32_t frames = a->frame_num, rows = a->info->num_tx, num_rx = a->info->num_rx;
  /* Both captures walk one set of dimensions. */
  if (b->frame_num != frames || b->info->num_tx != rows || b->info->num_rx != num_rx) {
    MM_LOG(MM_LOG_ERROR, "%s: captures of different sizes", kName);
    return false;
  }
  for (uint32_t f = 0; f < frames; ++f)
    for (uint32_t t = 0; t < rows; ++t)
      for (uint32_t c = 0; c < num_rx; ++c) {
        const int s = static_cast<int>(f * rows * num_rx + t * num_rx + c), i = static_cast<int>(t * num_rx + c);
        const int32_t d = static_cast<int32_t>(a->data[s]) - static_cast<int32_t>(b->data[s]);
        diff[s] = d;
        if (limits->min[i] <= d && d <= limits->max[i]) continue;
        MM_LOG(MM_LOG_ERROR, "%s:false:diff[%3d]=%d,spec->min[%3d]=%d,spec->max[%3d]=%d", kName, s, d, i,
               limits->min[i], i, limits->max[i]);
        (void)console_append("Production Test Log: %s:false:diff[%3d]=%d,spec->min[%3d]=%d,spec->max[%3d]=%d \n",
                             kName, s, d, i, limits->min[i], i, limits->max[i]);
        return false;
      }
  return true;
}

// Judges each node by its spread over the frames, not by its level: samples of 1000, 1012 and 995
// give 17. A capture of a single frame gives a spread of 0 for each node.
bool check_noise_range(const afe_hal_idata *idata, const afe_hal_ispec *limits) {
  static const char kName[] = "check_noise_range";
  if (!idata->info || !idata->frame_num) return true;
  const int nodes = idata->info->num_tx * idata->info->num_rx;
  if (nodes == 0) return true;
  if (!has_data(idata, limits)) return false;
  for (int i = 0; i < nodes; ++i) {
    // Starting from the opposite ends of the 16-bit range lets the first frame set both values.
    int32_t maximum = 0, minimum = 65535;
    for (uint32_t f = 0; f < idata->frame_num; ++f) {
      // Frames lie nodes samples apart, so this steps through one node over time.
      const int32_t v = idata->data[static_cast<int>(f) * nodes + i];
      if (v < minimum) minimum = v;
      if (v > maximum) maximum = v;
    }
    const int32_t difference = maximum - minimum;
    if (limits->min[i] <= difference && difference <= limits->max[i]) continue;
    MM_LOG(MM_LOG_ERROR, "%s:false:max[%d]=%d,min[%d]=%d,diff[%d]=%d,spec->min[%d]=%d,spec->max[%d]=%d", kName, i,
           maximum, i, minimum, i, difference, i, limits->min[i], i, limits->max[i]);
    (void)console_append(
        "Production Test Log: %s:false:max[%d]=%d,min[%d]=%d,diff[%d]=%d,spec->min[%d]=%d,spec->max[%d]=%d \n", kName,
        i, maximum, i, minimum, i, difference, i, limits->min[i], i, limits->max[i]);
    return false;
  }
  return true;
}

// These functions bind a capture to its limits and take no arguments, which is the form
// kFirstGroupChecks needs.
bool inspect_raw_data0(void) { return check_range(&g_idata_raw_data0, &g_ispec_raw_data0); }
bool inspect_raw_data2(void) { return check_range(&g_idata_raw_data2, &g_ispec_raw_data2); }
bool inspect_raw_data3(void) { return check_range(&g_idata_raw_data3, &g_ispec_raw_data3); }
bool inspect_raw_data_self(void) { return check_range_self(&g_idata_raw_data_self, &g_ispec_raw_data_self); }
bool inspect_noise(void) { return check_noise_range(&g_idata_noise, &g_ispec_noise); }
// The three difference checks subtract their capture from raw data 0, so both records have to be
// filled and not yet freed.
bool inspect_raw_data1(void) { return diff_check(&g_idata_raw_data1, &g_ispec_raw_data1); }
bool inspect_sensor_speed(void) { return diff_check(&g_idata_sensor_speed, &g_ispec_sensor_speed); }
bool inspect_guard_ring(void) { return diff_check(&g_idata_guard_ring, &g_ispec_guard_ring); }
bool inspect_sensor_short_mutual1(void) { return check_range(kShortChecks[0].idata, kShortChecks[0].ispec); }
bool inspect_sensor_short_mutual2(void) { return check_range(kShortChecks[1].idata, kShortChecks[1].ispec); }
bool inspect_sensor_short_mutual3(void) { return check_range(kShortChecks[2].idata, kShortChecks[2].ispec); }
bool inspect_sensor_short_mutual4(void) { return check_range(kShortChecks[3].idata, kShortChecks[3].ispec); }
bool inspect_sensor_short_mutual5(void) { return check_range(kShortChecks[4].idata, kShortChecks[4].ispec); }
bool inspect_sensor_short_mutual6(void) { return check_range(kShortChecks[5].idata, kShortChecks[5].ispec); }

// A failed check clears its bit and the run goes on, so one call can report several failures. The
// status says only whether the console took the lines: success does not mean that the tests
// passed.
uint32_t afe_hal_inspect_all(uint32_t *result) {
  const uint32_t count = sizeof kFirstGroupChecks / sizeof kFirstGroupChecks[0];
  for (uint32_t k = 0; k < count; ++k) {
    const FirstGroupCheck &c = kFirstGroupChecks[k];
    if (c.check()) continue;
    MM_LOG(MM_LOG_ERROR, "%s: false Inspection: %s", "afe_hal_inspect_all", c.name);
    *result &= ~c.bit;
    const uint32_t s = console_append("Production Test Log: False Inspection: %s\n", c.name);
    // If the line for Raw Data 1 does not fit, the bits of Raw Data 3, Noise and Sensor Speed are
    // cleared too, while the verdict on Raw Data 0 stands.
    if (s != AFE_HAL_SUCCESS) {
      /* The checks that will not run pass nothing. */
      for (uint32_t later = k + 1; later < count; ++later) *result &= ~kFirstGroupChecks[later].bit;
      return s;
    }
  }
  return AFE_HAL_SUCCESS;
}

// The six captures share one result bit, so a single failure clears it for good; the remaining
// ones are still checked to name each bad capture on the console.
uint32_t afe_hal_inspect_sensor_short(uint32_t *result) {
  const uint32_t count = sizeof kShortChecks / sizeof kShortChecks[0];
  for (uint32_t m = 0; m < count; ++m) {
    if (check_range(kShortChecks[m].idata, kShortChecks[m].ispec)) continue;
    MM_LOG(MM_LOG_ERROR, "%s: false Inspection: Sensor Short (mutual%d)", "afe_hal_inspect_sensor_short",
           static_cast<int>(m + 1));
    *result &= ~AFE_HAL_INSPECT_SENSOR_SHORT;
    const uint32_t s = console_append("Production Test Log: False Inspection: Sensor Short (mutual%d)\n",
                                      static_cast<int>(m + 1));
    // No later bits need clearing here, because the shared bit is already cleared before the line
    // is written.
    if (s != AFE_HAL_SUCCESS) return s;
  }
  return AFE_HAL_SUCCESS;
}

}  // extern "C"
