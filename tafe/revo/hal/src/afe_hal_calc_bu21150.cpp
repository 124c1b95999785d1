/* Signal calculations of the BU21150 device model. */
#include "afe_hal_calc_bu21150.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "MMDebug.h"
#include "MMMalloc.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_frame.h"
#include "afe_hal_types.h"

// Turns register settings and raw 16-bit samples into signed signal values. Window functions
// supply the demodulator taps; afe_hal_calc_init and then the alpha and beta functions derive
// slopes and offsets from the register image into the requested record. Frame conversions read the
// current record instead, scale each row by its measured drive and clamp to 16 bits, and separate
// functions reorder the finished image. A ring keeps each record with its operating point, so that
// the frame side can collect the pairs in the order they were stored.
static_assert(sizeof(afe_hal_calc_param) == 3912, "calculation record size");

// Target of afe_hal_calc_init and the alpha and beta functions. They refuse to run while it is
// null.
afe_hal_calc_param *g_request_calc_param = nullptr;
// Source for the frame conversions. It is not read-only for them: drive_rows stores vtx_scale
// through it.
afe_hal_calc_param *g_current_calc_param = nullptr;

namespace {

constexpr uint32_t kTx = AFE_HAL_CALC_TX_LINES;
constexpr uint32_t kRx = AFE_HAL_CALC_RX_LINES;
// Words from one raw row to the next. The first kRx words are the samples and the last word is the
// row's drive reading.
constexpr uint32_t kRawRow = AFE_HAL_CALC_RAW_ROW;
constexpr uint32_t kTaps = AFE_HAL_CALC_WINDOW_TAPS;

// May be null, so the callers test the result before they read a register from it.
const uint16_t *current_image() { return g_current_reg; }

uint16_t reg_word(const uint16_t *image, uint32_t addr) { return AFE_HAL_REG(image, addr); }

/* Two 6-bit fields per register: even fields in the low byte, odd ones in the high byte. */
uint32_t field6(const uint16_t *image, uint32_t first, uint32_t j) {
  // Registers lie two addresses apart. For first 0x312 and j 5 the register is 0x312 + 2 * 2 =
  // 0x316, and the odd j selects its high byte, bits 8 to 13.
  const uint16_t w = reg_word(image, first + 2u * (j / 2u));
  return static_cast<uint32_t>((j & 1u) ? (w >> 8) : w) & 0x3Fu;
}

/* Drive of each row, its reciprocal and the plausibility checks; vtx_scale only moves for a
 * plausible frame. NaN drives fail the checks as written. */
uint32_t drive_rows(afe_hal_calc_param *rec, const uint16_t *drive, uint32_t stride,
                    float reciprocal[AFE_HAL_CALC_TX_LINES]) {
  // stride is the distance between two drive readings: 1 for a packed list, kRawRow when they sit
  // inside the raw frame. reciprocal is written for all rows before the checks, so after a failure
  // it holds values that must not be used.
  float sum = 0.0f;
  for (uint32_t t = 0; t < kTx; ++t) {
    const float d = rec->vtx_beta[t] + rec->vtx_alpha * static_cast<float>(drive[t * stride]);
    reciprocal[t] = 1.0f / d;
    sum += d;
  }
  // Tests the drive recovered from its reciprocal. A drive of 0 gives an infinite reciprocal,
  // which comes back as 0 and is refused, as are negative drives and, for example, 1.9.
  for (uint32_t t = 0; t < kTx; ++t)
    if (!(1.0f / reciprocal[t] >= 2.0f)) return AFE_HAL_ERR_RESOURCE;
  // Only a rise from the second last row to the last is limited: 2.7 followed by 3.0 is refused,
  // while 3.0 followed by 2.5 passes.
  const float step = 1.0f / reciprocal[kTx - 1] - 1.0f / reciprocal[kTx - 2];
  if (!(step <= 0.2f)) return AFE_HAL_ERR_RESOURCE;
  // Reciprocal of the mean drive: a mean of 4.0 stores 0.25. Implausible frames have returned by
  // now, so the noise conversion keeps the scale of the last good one.
  rec->vtx_scale = 1.0f / (sum / static_cast<float>(kTx));
  return AFE_HAL_SUCCESS;
}

// The limits come before the cast because converting an out-of-range float to int16_t is
// undefined. NaN fails both comparisons and needs its own test. In-range values are cut toward
// zero, so -3.7 becomes -3.
int16_t clamp_noise(float y) {
  if (y < -32768.0f) return -32768;
  if (y > 32767.0f) return 32767;
  if (y != y) return 0;
  return static_cast<int16_t>(y);
}

}  // namespace

/* ---- demodulator windows ---- */

uint32_t afe_hal_calc_get_tap_num(uint32_t pulses) { return pulses > 64u ? pulses : 2u * pulses; }

// Gives the start of a row in the packed table, where j is the pulse number minus 11. For 13
// pulses j is 2 and the result is 2 * 23 = 46, which skips the 22 values of 11 pulses and the 24
// of 12.
uint32_t afe_hal_calc_get_index_precalc(uint32_t j) {
  /* sum of 2q over q = 11 .. 10 + j */
  return j * (j + 21u);
}

// Computes the taps that the table holds ready for common pulse numbers. The caller's window must
// have room for the tap count, and entries beyond that count are left as they were.
void afe_hal_calc_blackman_nuttal_window(uint32_t pulses, uint16_t *window) {
  const uint32_t n_taps = afe_hal_calc_get_tap_num(pulses);
  // Refuses silently and leaves the window untouched, so afe_hal_calc_fir_coef clears it and logs
  // the refusal itself.
  if (window == nullptr || n_taps > kTaps) return;
  const double pi = 3.14159265358979323846;
  for (uint32_t n = 0; n < n_taps; ++n) {
    // The offsets 13 and 25 leave out the near-zero ends of the curve and keep it symmetric, as
    // the first and last x add up to 1. For 11 pulses there are 22 taps and x starts at 13/47,
    // which gives 317.9 and is stored as 317, the first value of the table.
    const float x = static_cast<float>(n + 13u) / static_cast<float>(n_taps + 25u);
    const double w = 0.3635819 - 0.4891775 * cos(2.0 * pi * x) + 0.1365995 * cos(4.0 * pi * x) -
                     0.0106411 * cos(6.0 * pi * x);
    const float v = static_cast<float>(w * 1023.0);
    // Converting a negative float to an unsigned type is undefined, so values at or below zero are
    // stored as 0. The others are cut, not rounded, and that has to stay so for computed windows
    // to agree with the table.
    window[n] = v > 0.0f ? static_cast<uint16_t>(v) : 0u;
  }
}

void afe_hal_calc_average_window(uint32_t pulses, uint16_t *window, uint32_t interval) {
  const uint32_t n_taps = afe_hal_calc_get_tap_num(pulses);
  if (window == nullptr || n_taps > kTaps) return;
  // The limit belongs to the shorter range: an interval of 12500 still gets 740 and 12501 gets
  // 557.
  const uint16_t value = interval <= 12500u ? 740u : 557u;
  for (uint32_t n = 0; n < n_taps; ++n) window[n] = value;
}

// Fills window for a pulse number, from the table where it has a row and by calculation otherwise.
// The window must have room for kTaps entries whatever the pulse number is, because all of them
// are cleared first.
void afe_hal_calc_fir_coef(uint32_t pulses, uint16_t *window, uint32_t mode, uint32_t interval) {
  if (window == nullptr) return;
  // Taps beyond the count in use must read as 0, and a refused pulse number leaves the whole
  // window 0 instead of a former setting.
  memset(window, 0, kTaps * sizeof(uint16_t));
  const uint32_t n_taps = afe_hal_calc_get_tap_num(pulses);
  if (n_taps > kTaps) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] Pulse number %d refused: %d taps", static_cast<int>(pulses),
           static_cast<int>(n_taps));
    return;
  }
  if (mode == AFE_HAL_CALC_WINDOW_BLACKMAN_NUTTALL) {
    // The lower limit also protects the subtraction below, which would wrap for a smaller unsigned
    // pulse number.
    if (pulses >= AFE_HAL_CALC_PRECALC_MIN_PULSES && pulses <= AFE_HAL_CALC_PRECALC_MAX_PULSES) {
      MM_LOG(MM_LOG_INFO, "[ZizozURO] Pulse number %d found", static_cast<int>(pulses));
      // For 20 pulses the offset is 9, the row starts at 9 * 30 = 270 and 40 values are copied.
      const uint32_t at = afe_hal_calc_get_index_precalc(pulses - AFE_HAL_CALC_PRECALC_MIN_PULSES);
      memcpy(window, &g_fir_coef_precalc[at], n_taps * sizeof(uint16_t));
    } else {
      MM_LOG(MM_LOG_INFO, "[ZizozURO] Pulse number %d not found", static_cast<int>(pulses));
      afe_hal_calc_blackman_nuttal_window(pulses, window);
    }
  } else {
    afe_hal_calc_average_window(pulses, window, interval);
  }
}

void afe_hal_print_fir_coef(uint32_t pulses, const uint16_t *window) {
  const uint32_t n_taps = afe_hal_calc_get_tap_num(pulses);
  if (window == nullptr) return;
  char text[kTaps * 7u + 1u];
  size_t used = 0;
  text[0] = '\0';
  for (uint32_t n = 0; n < n_taps && n < kTaps; ++n) {
    const int wrote = snprintf(text + used, sizeof text - used, "0x%04x,", window[n]);
    if (wrote < 0 || static_cast<size_t>(wrote) >= sizeof text - used) break;
    used += static_cast<size_t>(wrote);
  }
}

// Maps a 3-bit register field to its gain. Selectors 1, 3 and 7 have no case of their own and give
// 1.0, so the result is never 0 and can be divided by.
float afe_hal_get_self_gain(uint32_t selector) {
  switch (selector) {
    case 0: return 8.0f;
    case 2: return 2.66f;
    case 4: return 4.0f;
    case 5: return 2.0f;
    case 6: return 1.33f;
    default: return 1.0f;
  }
}

/* ---- conversion constants ---- */

uint32_t afe_hal_calc_init(void) {
  // Fills only the line terms of the requested record. afe_hal_calc_alpha_beta_tx adds them into
  // its offsets, so this has to run first whenever the register image has changed.
  afe_hal_calc_param *rec = g_request_calc_param;
  const uint16_t *image = current_image();
  if (rec == nullptr || image == nullptr) return AFE_HAL_ERR_INVALID_PARAM;
  // Two fields share a register, so the 40 receive lines take 20 registers from 0x312 to 0x338. A
  // field of 5 becomes 750.
  for (uint32_t r = 0; r < kRx; ++r) rec->rx_term[r] = 150.0f * static_cast<float>(field6(image, 0x312, r));
  // Takes the whole 16-bit word, unlike the 6-bit fields of the receive and transmit lines.
  rec->vtx_term = 150.0f * static_cast<float>(reg_word(image, 0x33C));
  for (uint32_t t = 0; t < kTx; ++t) rec->tx_term[t] = 210.0f * static_cast<float>(field6(image, 0x33E, t));
  return AFE_HAL_SUCCESS;
}

// Derives the slope and offsets of the mutual conversion. It expects the line terms from
// afe_hal_calc_init and a window_sum matching the demodulator window already in the requested
// record.
uint32_t afe_hal_calc_alpha_beta_tx(void) {
  afe_hal_calc_param *rec = g_request_calc_param;
  const uint16_t *image = current_image();
  if (rec == nullptr || image == nullptr) return AFE_HAL_ERR_INVALID_PARAM;
  // window_sum is a divisor below. Returning here keeps the earlier constants instead of storing
  // infinities.
  if (rec->window_sum == 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] window sum 0: mutual constants not changed");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  const uint32_t k = reg_word(image, 0x3BE) & 0xFu;
  const uint16_t w3de = reg_word(image, 0x3DE);
  // Register 0x3DE is shared: bits 0 to 4 are the mutual exponent, bit 5 is this flag and bits 8
  // to 12 are the exponent used by the self calculation.
  const uint32_t t5 = (w3de >> 5) & 1u;
  const int e = w3de & 0x1F;
  const int e_s = reg_word(image, 0x3DC) & 0x1F;

  const float range = static_cast<float>(4400u * (k + 1u)) * 0.0014662757f;
  // With k 0 the range is about 6.45. A window sum of 10000 and bit 5 set give q of about
  // 0.000645; with the bit clear the divisor doubles and q is halved.
  const float q = range / static_cast<float>((2u - t5) * rec->window_sum);
  // The exponents scale by powers of two, so e 10 multiplies q by 1024. Slope and offset share q
  // but have separate exponents, from 0x3DE and 0x3DC.
  const float g = static_cast<float>(static_cast<double>(q) * ldexp(1.0, e));
  const float s = static_cast<float>(static_cast<double>(q) * ldexp(1.0, e_s));
  rec->alpha = g;
  rec->vtx_alpha = g / 2000.0f;
  for (uint32_t t = 0; t < kTx; ++t) {
    // Each node adds the terms of its two lines: transmit field 10 and receive field 5 give 2100 +
    // 750 = 2850, less s.
    for (uint32_t r = 0; r < kRx; ++r) rec->beta[t][r] = (rec->tx_term[t] + rec->rx_term[r]) - s;
    // The drive constants are the same kind of slope and offset divided by 2000. Both must use
    // that divisor, because drive_rows adds the two parts.
    rec->vtx_beta[t] = (rec->tx_term[t] + rec->vtx_term - s) / 2000.0f;
  }
  // The noise rows get no line terms, only the common offset.
  rec->noise_beta = -s;
  return AFE_HAL_SUCCESS;
}

// Derives the constants of the self conversion from registers alone, so it needs neither
// window_sum nor the line terms of afe_hal_calc_init.
uint32_t afe_hal_calc_alpha_beta_self(void) {
  afe_hal_calc_param *rec = g_request_calc_param;
  const uint16_t *image = current_image();
  if (rec == nullptr || image == nullptr) return AFE_HAL_ERR_INVALID_PARAM;
  const float gain = afe_hal_get_self_gain((reg_word(image, 0x024) >> 8) & 7u);
  const uint32_t m = (reg_word(image, 0x204) >> 8) & 0x7Fu;
  const uint16_t w3c0 = reg_word(image, 0x3C0);
  const uint32_t k_s = w3c0 & 0xFu;
  const uint32_t n = (w3c0 >> 4) & 0x3FFu;
  const int e_self = (reg_word(image, 0x3DE) >> 8) & 0x1F;
  // n is a divisor below. m needs no such test because 1 is added to it, which gives 1 to 128.
  if (n == 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] self divisor 0: self constants not changed");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  // The slope is negative, so a larger sample lowers the result. With k_s, e_self and m at 0, n at
  // 1 and gain 1 it is -6600 / 1023 / 2.3, about -2.805.
  double a = -1.5 * 4400.0 * static_cast<double>(k_s + 1u) * ldexp(1.0, e_self);
  a = a / 1023.0 / static_cast<double>(n) / static_cast<double>(m + 1u) / static_cast<double>(2.3f) /
      static_cast<double>(gain);
  rec->self_alpha = static_cast<float>(a);
  // For k_s 0 this is about 3303.2. With common at 0, a field of 10 adds 3 * 500 = 1500, and
  // dividing 4803.2 by 2.3 at gain 1 gives an offset of about 2088.4.
  const float b0 = static_cast<float>(4400u * (k_s + 1u)) * 0.50048876f * 1.5f;
  const float common = static_cast<float>(reg_word(image, 0x3C2));
  for (uint32_t i = 0; i < kRx; ++i) {
    const float field = static_cast<float>(field6(image, 0x09A, i));
    rec->self_beta[i] = (b0 + 3.0f * (70.0f * common + 50.0f * field)) / 2.3f / gain;
  }
  return AFE_HAL_SUCCESS;
}

// The argument is not used; the sum that counts is window_sum in the requested record, which has
// to be set before this call.
uint32_t afe_hal_calc_alpha_beta(uint32_t windowSum) {
  (void)windowSum;
  // Both halves run even if the first one fails, so the self constants can be new while the mutual
  // ones are still the old ones. When both fail, the mutual status is returned.
  const uint32_t tx = afe_hal_calc_alpha_beta_tx();
  const uint32_t self = afe_hal_calc_alpha_beta_self();
  return tx != AFE_HAL_SUCCESS ? tx : self;
}

void afe_hal_calc_exit(void) {}

/* ---- per-frame conversions ---- */

uint32_t afe_hal_calc_vtx(const uint16_t vtx[AFE_HAL_CALC_TX_LINES], float reciprocal[AFE_HAL_CALC_TX_LINES]) {
  // Besides filling reciprocal, a successful call updates vtx_scale in the current record, which
  // afe_hal_calc_noise_sens_data uses afterwards.
  afe_hal_calc_param *rec = g_current_calc_param;
  if (rec == nullptr || vtx == nullptr || reciprocal == nullptr) return AFE_HAL_ERR_INVALID_PARAM;
  return drive_rows(rec, vtx, 1, reciprocal);
}

uint32_t afe_hal_calc_tx_data(const uint16_t *raw, afe_hal_frame *frame) {
  afe_hal_calc_param *rec = g_current_calc_param;
  if (rec == nullptr || raw == nullptr || frame == nullptr || frame->pImage == nullptr)
    return AFE_HAL_ERR_INVALID_PARAM;
  float reciprocal[AFE_HAL_CALC_TX_LINES];
  // Starts at the last word of the first raw row and steps a whole row at a time. It runs before
  // any output is written, so an implausible frame leaves the image, counters and flags alone.
  const uint32_t status = drive_rows(rec, raw + (kRawRow - 1u), kRawRow, reciprocal);
  if (status != AFE_HAL_SUCCESS) return status;

  // Both counter arrays are optional. Where present they are indexed by receive line and added to,
  // so clearing them is left to the caller.
  uint16_t *over = frame->pOverflowCount;
  uint16_t *under = frame->pUnderflowCount;
  const float alpha = rec->alpha;
  uint32_t flags = 0;
  for (uint32_t t = 0; t < kTx; ++t) {
    const float scale = 2.0f * reciprocal[t];
    const uint16_t *in = raw + t * kRawRow;
    const float *beta = rec->beta[t];
    int16_t *out = frame->pImage + t * kRx;
    for (uint32_t r = 0; r < kRx; ++r) {
      // With an offset of 2000, a slope of 0.5 and a sample of 1000 the sum is 2500. A drive of
      // 2.5 makes the scale 0.8 and the stored value 2000.
      const float y = scale * (beta[r] + alpha * static_cast<float>(in[r]));
      if (y < -32768.0f) {
        out[r] = -32768;
        if (under != nullptr) ++under[r];
        flags |= AFE_HAL_FRAME_FLAG_UNDERFLOW;
      } else if (y > 32767.0f) {
        out[r] = 32767;
        if (over != nullptr) ++over[r];
        flags |= AFE_HAL_FRAME_FLAG_OVERFLOW;
      } else {
        // NaN passes both limits because its comparisons are false, and it is stored as 0 without
        // a flag or a count.
        out[r] = y == y ? static_cast<int16_t>(y) : 0;
      }
    }
  }
  // Merged with OR so that flags already set in the frame are kept.
  frame->flags |= flags;
  return AFE_HAL_SUCCESS;
}

void afe_hal_calc_noise_sens_data(const uint16_t *raw, int16_t *out, uint32_t rows) {
  const afe_hal_calc_param *rec = g_current_calc_param;
  // Returns without a status and leaves out unchanged when something is missing, so the caller
  // cannot tell this from a conversion.
  if (rec == nullptr || raw == nullptr || out == nullptr) return;
  // Uses the mean drive of the last plausible frame, not a drive per row, so afe_hal_calc_vtx or
  // afe_hal_calc_tx_data has to succeed on this record first. With vtx_scale 0.25 the scale is
  // 0.5; noise_beta -100, alpha 0.5 and a sample of 400 then give 50.
  const float scale = 2.0f * rec->vtx_scale;
  for (uint32_t j = 0; j < rows; ++j) {
    // Input rows are kRawRow words apart and output rows kRx, so the extra words at the end of
    // each raw row are dropped.
    const uint16_t *in = raw + j * kRawRow;
    int16_t *row = out + j * kRx;
    for (uint32_t r = 0; r < kRx; ++r)
      row[r] = clamp_noise(scale * (rec->noise_beta + rec->alpha * static_cast<float>(in[r])));
  }
}

/* ---- image reordering ---- */

void afe_hal_remap_frame(uint32_t mode, int16_t *image) {
  if (image == nullptr) return;
  // Mode 1 reverses the order of the rows, mode 2 the order within each row and mode 3 does both.
  // Other modes leave the image as it is.
  if (mode == 1 || mode == 3) {
    // Stops at half the rows, since going on would swap them back. With 21 rows, 0 to 9 change
    // places with 20 to 11 and row 10 stays.
    for (uint32_t t = 0; t < kTx / 2u; ++t)
      for (uint32_t r = 0; r < kRx; ++r) {
        const int16_t v = image[t * kRx + r];
        image[t * kRx + r] = image[(kTx - 1u - t) * kRx + r];
        image[(kTx - 1u - t) * kRx + r] = v;
      }
  }
  if (mode == 2 || mode == 3) {
    for (uint32_t t = 0; t < kTx; ++t)
      for (uint32_t r = 0; r < kRx / 2u; ++r) {
        const int16_t v = image[t * kRx + r];
        image[t * kRx + r] = image[t * kRx + kRx - 1u - r];
        image[t * kRx + kRx - 1u - r] = v;
      }
  }
}

// Works in place and keeps the number of nodes, but modes 1 and 3 change the layout to kRx rows of
// kTx values. Code that reads the image afterwards has to use the new row length.
void afe_hal_rotate_frame(uint32_t mode, int16_t *image) {
  if (image == nullptr || mode < 1 || mode > 3) return;
  int16_t in[AFE_HAL_CALC_TX_LINES * AFE_HAL_CALC_RX_LINES];
  // The copy is needed because most target places still hold nodes that have not been moved yet.
  memcpy(in, image, sizeof in);
  const uint32_t nodes = kTx * kRx;
  for (uint32_t t = 0; t < kTx; ++t)
    for (uint32_t r = 0; r < kRx; ++r) {
      // The node at t 0, r 0 goes to index 39 * 21 = 819 in mode 1, to 839 in mode 2 and to 20 in
      // mode 3. Mode 2 gives the same result as mode 3 of afe_hal_remap_frame.
      const int16_t v = in[t * kRx + r];
      if (mode == 1)
        image[(kRx - 1u - r) * kTx + t] = v; /* 40 rows of 21 */
      else if (mode == 2)
        image[nodes - 1u - (t * kRx + r)] = v;
      else
        image[r * kTx + (kTx - 1u - t)] = v;
    }
}

/* ---- calculation-parameter history ---- */

namespace {

// One ring slot. The record and its operating point are stored and fetched in one call, so a
// reader never has to match them up.
struct calc_param_entry {
  afe_hal_calc_param param;
  afe_hal_op_pt_req opPt;
};

// Ring with one writer and one reader position. Both start at 0 and move on before use, so the
// first pair after a reset goes into slot 1 and is also read from there.
struct calc_param_index {
  calc_param_entry entry[AFE_HAL_CALC_HISTORY_SLOTS];
  uint8_t writeIndex;
  uint8_t readIndex;
  /* Bit i: slot i holds a pair. The writer publishes a slot after copying it; the reader,
   * on the frame thread, looks before taking it. */
  uint16_t filled;
};

// Null until afe_hal_init_index_param has allocated it. Storing and fetching are refused until
// then.
calc_param_index *g_calc_param_index = nullptr;

uint8_t next_slot(uint8_t i) { return static_cast<uint8_t>((i + 1u) % AFE_HAL_CALC_HISTORY_SLOTS); }

}  // namespace

// Can be called again: an existing ring is kept and only cleared, so no second block is allocated.
uint32_t afe_hal_init_index_param(void) {
  if (g_calc_param_index == nullptr) {
    g_calc_param_index = static_cast<calc_param_index *>(MM_MALLOC(sizeof(calc_param_index)));
    if (g_calc_param_index == nullptr) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_init_index_param() cannot allocate memory for g_calc_param_index");
      return AFE_HAL_ERR_NO_MEMORY;
    }
  }
  memset(g_calc_param_index, 0, sizeof(calc_param_index));
  return AFE_HAL_SUCCESS;
}

// Clears both positions together with the filled bits. Clearing only one of them would make the
// reader collect pairs from the wrong slots.
void afe_hal_reset_index_param(void) {
  if (g_calc_param_index != nullptr) memset(g_calc_param_index, 0, sizeof(calc_param_index));
}

uint32_t afe_hal_exit_index_param(void) {
  if (g_calc_param_index != nullptr) MM_FREE(g_calc_param_index);
  // Set to null so that later store and fetch calls are refused instead of using the freed block,
  // and a second exit finds nothing to free.
  g_calc_param_index = nullptr;
  return AFE_HAL_SUCCESS;
}

// Copies the pair into the next slot and reports the slot number. The caller's records may change
// afterwards without affecting the stored pair.
uint32_t afe_hal_set_index_param(uint16_t *index, const afe_hal_calc_param *param,
                                 const afe_hal_op_pt_req *opPt) {
  if (index == nullptr) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_set_index_param() NULL index");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  if (param == nullptr || opPt == nullptr || g_calc_param_index == nullptr) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_set_index_param() nothing to store");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  calc_param_index *h = g_calc_param_index;
  // Moves on without looking at the reader's position, so once the ring has wrapped, the oldest
  // pair is overwritten whether it was fetched or not.
  h->writeIndex = next_slot(h->writeIndex);
  *index = h->writeIndex;
  h->entry[h->writeIndex].param = *param;
  h->entry[h->writeIndex].opPt = *opPt;
  // Has to come after both copies. The release order pairs with the acquire load in
  // afe_hal_get_index_param, so a reader that sees the bit also sees the complete pair.
  __atomic_fetch_or(&h->filled, static_cast<uint16_t>(1u << h->writeIndex), __ATOMIC_RELEASE);
  return AFE_HAL_SUCCESS;
}

// Fetches the pairs in the order they were stored, one per call, and reports the slot so that it
// can be compared with the number given when storing. Reading does not clear the filled bit; only
// initialising or resetting the ring does.
uint32_t afe_hal_get_index_param(uint16_t *index, afe_hal_calc_param *param, afe_hal_op_pt_req *opPt) {
  if (index == nullptr || param == nullptr || opPt == nullptr || g_calc_param_index == nullptr) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_calc_get_index_param() received NULL pointer(s)");
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  calc_param_index *h = g_calc_param_index;
  // Kept in a local until the slot is known to be filled. On an empty slot the reader's position
  // and the outputs stay unchanged, so the next call tries the same slot again.
  const uint8_t slot = next_slot(h->readIndex);
  if ((__atomic_load_n(&h->filled, __ATOMIC_ACQUIRE) & (1u << slot)) == 0) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] afe_hal_calc_get_index_param() slot %d holds no parameters",
           static_cast<int>(slot));
    return AFE_HAL_ERR_INVALID_PARAM;
  }
  h->readIndex = slot;
  *index = slot;
  *param = h->entry[slot].param;
  *opPt = h->entry[slot].opPt;
  return AFE_HAL_SUCCESS;
}

/* ---- window table ---- */

const uint16_t g_fir_coef_precalc[AFE_HAL_CALC_PRECALC_VALUES] = {
  /* 11 pulses */
  317, 396, 481, 571, 662, 750, 832, 903, 960, 999, 1020, 1020, 999, 960, 903, 832,
  750, 662, 571, 481, 396, 317,
  /* 12 pulses */
  279, 350, 428, 512, 599, 686, 769, 846, 912, 965, 1001, 1020, 1020, 1001, 965, 912,
  846, 769, 686, 599, 512, 428, 350, 279,
  /* 13 pulses */
  246, 310, 382, 459, 541, 625, 707, 786, 858, 920, 969, 1003, 1020, 1020, 1003, 969,
  920, 858, 786, 707, 625, 541, 459, 382, 310, 246,
  /* 14 pulses */
  218, 275, 340, 412, 488, 568, 648, 727, 802, 869, 927, 973, 1004, 1020, 1020, 1004,
  973, 927, 869, 802, 727, 648, 568, 488, 412, 340, 275, 218,
  /* 15 pulses */
  194, 245, 304, 369, 440, 515, 593, 670, 745, 816, 880, 934, 976, 1006, 1021, 1021,
  1006, 976, 934, 880, 816, 745, 670, 593, 515, 440, 369, 304, 245, 194,
  /* 16 pulses */
  173, 219, 272, 332, 397, 468, 541, 616, 690, 762, 829, 889, 940, 979, 1007, 1021,
  1021, 1007, 979, 940, 889, 829, 762, 690, 616, 541, 468, 397, 332, 272, 219, 173,
  /* 17 pulses */
  154, 196, 244, 299, 359, 424, 493, 565, 637, 709, 777, 841, 897, 945, 982, 1008,
  1021, 1021, 1008, 982, 945, 897, 841, 777, 709, 637, 565, 493, 424, 359, 299, 244,
  196, 154,
  /* 18 pulses */
  138, 176, 220, 269, 325, 385, 450, 518, 588, 657, 726, 791, 852, 905, 950, 985,
  1009, 1021, 1021, 1009, 985, 950, 905, 852, 791, 726, 657, 588, 518, 450, 385, 325,
  269, 220, 176, 138,
  /* 19 pulses */
  125, 159, 198, 244, 294, 350, 410, 474, 541, 609, 676, 742, 804, 861, 912, 954,
  987, 1010, 1021, 1021, 1010, 987, 954, 912, 861, 804, 742, 676, 609, 541, 474, 410,
  350, 294, 244, 198, 159, 125,
  /* 20 pulses */
  113, 143, 179, 221, 267, 319, 375, 435, 498, 563, 628, 694, 757, 816, 870, 918,
  958, 989, 1010, 1021, 1021, 1010, 989, 958, 918, 870, 816, 757, 694, 628, 563, 498,
  435, 375, 319, 267, 221, 179, 143, 113,
  /* 21 pulses */
  102, 130, 163, 200, 243, 290, 342, 398, 458, 520, 583, 647, 710, 770, 827, 879,
  924, 962, 991, 1011, 1021, 1021, 1011, 991, 962, 924, 879, 827, 770, 710, 647, 583,
  520, 458, 398, 342, 290, 243, 200, 163, 130, 102,
  /* 22 pulses */
  93, 118, 148, 182, 221, 265, 313, 365, 421, 480, 541, 603, 665, 725, 783, 837,
  886, 929, 965, 993, 1012, 1021, 1021, 1012, 993, 965, 929, 886, 837, 783, 725, 665,
  603, 541, 480, 421, 365, 313, 265, 221, 182, 148, 118, 93,
  /* 23 pulses */
  84, 107, 135, 166, 202, 242, 287, 336, 388, 443, 501, 561, 621, 681, 739, 795,
  847, 894, 934, 968, 995, 1012, 1021, 1021, 1012, 995, 968, 934, 894, 847, 795, 739,
  681, 621, 561, 501, 443, 388, 336, 287, 242, 202, 166, 135, 107, 84,
  /* 24 pulses */
  77, 98, 123, 152, 185, 222, 263, 308, 357, 410, 465, 522, 580, 638, 696, 752,
  806, 855, 900, 939, 971, 996, 1013, 1021, 1021, 1013, 996, 971, 939, 900, 855, 806,
  752, 696, 638, 580, 522, 465, 410, 357, 308, 263, 222, 185, 152, 123, 98, 77,
  /* 25 pulses */
  71, 90, 113, 139, 169, 203, 242, 284, 329, 379, 431, 485, 541, 598, 655, 711,
  765, 816, 864, 906, 943, 974, 997, 1013, 1021, 1021, 1013, 997, 974, 943, 906, 864,
  816, 765, 711, 655, 598, 541, 485, 431, 379, 329, 284, 242, 203, 169, 139, 113,
  90, 71,
  /* 26 pulses */
  65, 82, 103, 128, 155, 187, 222, 261, 304, 350, 399, 451, 504, 559, 615, 670,
  724, 776, 826, 871, 912, 947, 976, 999, 1014, 1022, 1022, 1014, 999, 976, 947, 912,
  871, 826, 776, 724, 670, 615, 559, 504, 451, 399, 350, 304, 261, 222, 187, 155,
  128, 103, 82, 65,
  /* 27 pulses */
  60, 76, 95, 117, 143, 172, 205, 241, 281, 324, 370, 419, 470, 523, 577, 631,
  685, 737, 787, 835, 878, 917, 951, 979, 1000, 1014, 1022, 1022, 1014, 1000, 979, 951,
  917, 878, 835, 787, 737, 685, 631, 577, 523, 470, 419, 370, 324, 281, 241, 205,
  172, 143, 117, 95, 76, 60,
  /* 28 pulses */
  55, 70, 88, 108, 132, 159, 189, 223, 260, 300, 344, 390, 438, 489, 541, 594,
  646, 698, 749, 798, 843, 885, 922, 954, 981, 1001, 1015, 1022, 1022, 1015, 1001, 981,
  954, 922, 885, 843, 798, 749, 698, 646, 594, 541, 489, 438, 390, 344, 300, 260,
  223, 189, 159, 132, 108, 88, 70, 55,
  /* 29 pulses */
  51, 65, 81, 100, 122, 147, 175, 206, 241, 278, 319, 363, 409, 457, 507, 558,
  609, 661, 711, 760, 807, 851, 891, 927, 957, 983, 1002, 1015, 1022, 1022, 1015, 1002,
  983, 957, 927, 891, 851, 807, 760, 711, 661, 609, 558, 507, 457, 409, 363, 319,
  278, 241, 206, 175, 147, 122, 100, 81, 65, 51,
  /* 30 pulses */
  47, 60, 75, 92, 113, 136, 162, 191, 223, 258, 297, 338, 382, 427, 475, 524,
  574, 625, 675, 724, 771, 816, 858, 897, 931, 960, 984, 1003, 1015, 1022, 1022, 1015,
  1003, 984, 960, 931, 897, 858, 816, 771, 724, 675, 625, 574, 524, 475, 427, 382,
  338, 297, 258, 223, 191, 162, 136, 113, 92, 75, 60, 47,
  /* 31 pulses */
  44, 56, 69, 86, 104, 126, 150, 177, 207, 240, 276, 315, 356, 400, 445, 493,
  541, 590, 639, 688, 735, 781, 825, 865, 902, 935, 963, 986, 1004, 1016, 1022, 1022,
  1016, 1004, 986, 963, 935, 902, 865, 825, 781, 735, 688, 639, 590, 541, 493, 445,
  400, 356, 315, 276, 240, 207, 177, 150, 126, 104, 86, 69, 56, 44,
  /* 32 pulses */
  41, 52, 65, 80, 97, 117, 139, 165, 193, 224, 257, 294, 333, 374, 417, 463,
  509, 557, 605, 653, 700, 746, 791, 833, 872, 907, 939, 966, 988, 1005, 1016, 1022,
  1022, 1016, 1005, 988, 966, 939, 907, 872, 833, 791, 746, 700, 653, 605, 557, 509,
  463, 417, 374, 333, 294, 257, 224, 193, 165, 139, 117, 97, 80, 65, 52, 41,
  /* 33 pulses */
  38, 48, 60, 74, 90, 109, 130, 153, 179, 208, 240, 274, 311, 350, 391, 435,
  479, 525, 572, 619, 666, 712, 757, 800, 840, 878, 912, 942, 968, 989, 1005, 1016,
  1022, 1022, 1016, 1005, 989, 968, 942, 912, 878, 840, 800, 757, 712, 666, 619, 572,
  525, 479, 435, 391, 350, 311, 274, 240, 208, 179, 153, 130, 109, 90, 74, 60,
  48, 38,
  /* 34 pulses */
  36, 45, 56, 69, 84, 101, 121, 143, 167, 194, 224, 256, 291, 328, 367, 408,
  451, 496, 541, 587, 633, 678, 723, 767, 808, 847, 883, 916, 945, 970, 991, 1006,
  1017, 1022, 1022, 1017, 1006, 991, 970, 945, 916, 883, 847, 808, 767, 723, 678, 633,
  587, 541, 496, 451, 408, 367, 328, 291, 256, 224, 194, 167, 143, 121, 101, 84,
  69, 56, 45, 36,
  /* 35 pulses */
  33, 42, 52, 64, 78, 94, 113, 133, 156, 181, 209, 240, 272, 307, 345, 384,
  425, 468, 511, 556, 601, 646, 690, 734, 776, 816, 854, 889, 921, 949, 972, 992,
  1007, 1017, 1022, 1022, 1017, 1007, 992, 972, 949, 921, 889, 854, 816, 776, 734, 690,
  646, 601, 556, 511, 468, 425, 384, 345, 307, 272, 240, 209, 181, 156, 133, 113,
  94, 78, 64, 52, 42, 33,
  /* 36 pulses */
  31, 39, 49, 60, 73, 88, 105, 124, 146, 170, 196, 224, 255, 288, 324, 361,
  400, 441, 483, 526, 570, 614, 658, 702, 744, 785, 824, 860, 894, 925, 951, 974,
  993, 1007, 1017, 1022, 1022, 1017, 1007, 993, 974, 951, 925, 894, 860, 824, 785, 744,
  702, 658, 614, 570, 526, 483, 441, 400, 361, 324, 288, 255, 224, 196, 170, 146,
  124, 105, 88, 73, 60, 49, 39, 31,
  /* 37 pulses */
  29, 37, 46, 56, 69, 82, 98, 116, 136, 159, 183, 210, 239, 271, 304, 340,
  377, 416, 457, 498, 541, 584, 627, 670, 712, 754, 793, 831, 866, 899, 928, 954,
  976, 994, 1008, 1017, 1022, 1022, 1017, 1008, 994, 976, 954, 928, 899, 866, 831, 793,
  754, 712, 670, 627, 584, 541, 498, 457, 416, 377, 340, 304, 271, 239, 210, 183,
  159, 136, 116, 98, 82, 69, 56, 46, 37, 29,
  /* 38 pulses */
  28, 35, 43, 53, 64, 77, 92, 109, 128, 149, 172, 197, 224, 254, 286, 320,
  355, 393, 432, 472, 513, 555, 597, 640, 681, 723, 763, 801, 838, 872, 903, 932,
  957, 978, 995, 1009, 1017, 1022, 1022, 1017, 1009, 995, 978, 957, 932, 903, 872, 838,
  801, 763, 723, 681, 640, 597, 555, 513, 472, 432, 393, 355, 320, 286, 254, 224,
  197, 172, 149, 128, 109, 92, 77, 64, 53, 43, 35, 28,
  /* 39 pulses */
  26, 33, 41, 50, 60, 73, 86, 102, 120, 139, 161, 185, 211, 239, 269, 301,
  335, 371, 408, 447, 487, 527, 568, 610, 651, 692, 733, 771, 809, 844, 877, 908,
  935, 959, 980, 996, 1009, 1018, 1022, 1022, 1018, 1009, 996, 980, 959, 935, 908, 877,
  844, 809, 771, 733, 692, 651, 610, 568, 527, 487, 447, 408, 371, 335, 301, 269,
  239, 211, 185, 161, 139, 120, 102, 86, 73, 60, 50, 41, 33, 26,
  /* 40 pulses */
  25, 31, 38, 47, 57, 68, 81, 96, 113, 131, 151, 174, 198, 225, 253, 284,
  316, 350, 386, 423, 461, 501, 541, 581, 622, 663, 703, 742, 780, 816, 850, 882,
  912, 938, 962, 981, 997, 1010, 1018, 1022, 1022, 1018, 1010, 997, 981, 962, 938, 912,
  882, 850, 816, 780, 742, 703, 663, 622, 581, 541, 501, 461, 423, 386, 350, 316,
  284, 253, 225, 198, 174, 151, 131, 113, 96, 81, 68, 57, 47, 38, 31, 25,
  /* 41 pulses */
  23, 29, 36, 44, 53, 64, 76, 90, 106, 123, 142, 164, 187, 212, 239, 268,
  298, 331, 365, 401, 438, 476, 515, 554, 594, 634, 674, 713, 751, 788, 823, 856,
  887, 916, 941, 964, 983, 998, 1010, 1018, 1022, 1022, 1018, 1010, 998, 983, 964, 941,
  916, 887, 856, 823, 788, 751, 713, 674, 634, 594, 554, 515, 476, 438, 401, 365,
  331, 298, 268, 239, 212, 187, 164, 142, 123, 106, 90, 76, 64, 53, 44, 36,
  29, 23,
  /* 42 pulses */
  22, 27, 34, 42, 50, 60, 72, 85, 100, 116, 134, 154, 176, 199, 225, 252,
  282, 313, 345, 379, 415, 452, 489, 528, 567, 606, 645, 684, 722, 759, 795, 830,
  862, 892, 919, 944, 966, 984, 999, 1011, 1018, 1022, 1022, 1018, 1011, 999, 984, 966,
  944, 919, 892, 862, 830, 795, 759, 722, 684, 645, 606, 567, 528, 489, 452, 415,
  379, 345, 313, 282, 252, 225, 199, 176, 154, 134, 116, 100, 85, 72, 60, 50,
  42, 34, 27, 22,
  /* 43 pulses */
  21, 26, 32, 39, 47, 57, 68, 80, 94, 109, 126, 145, 166, 188, 212, 238,
  266, 296, 327, 360, 394, 429, 466, 503, 541, 579, 618, 656, 694, 731, 768, 803,
  836, 867, 896, 923, 947, 968, 986, 1000, 1011, 1018, 1022, 1022, 1018, 1011, 1000, 986,
  968, 947, 923, 896, 867, 836, 803, 768, 731, 694, 656, 618, 579, 541, 503, 466,
  429, 394, 360, 327, 296, 266, 238, 212, 188, 166, 145, 126, 109, 94, 80, 68,
  57, 47, 39, 32, 26, 21,
  /* 44 pulses */
  20, 25, 30, 37, 45, 54, 64, 76, 89, 103, 119, 137, 156, 178, 201, 225,
  252, 280, 310, 341, 374, 408, 443, 479, 516, 553, 591, 629, 667, 704, 740, 776,
  810, 842, 872, 900, 926, 949, 970, 987, 1001, 1011, 1018, 1022, 1022, 1018, 1011, 1001,
  987, 970, 949, 926, 900, 872, 842, 810, 776, 740, 704, 667, 629, 591, 553, 516,
  479, 443, 408, 374, 341, 310, 280, 252, 225, 201, 178, 156, 137, 119, 103, 89,
  76, 64, 54, 45, 37, 30, 25, 20,
  /* 45 pulses */
  19, 23, 29, 35, 42, 51, 61, 71, 84, 97, 113, 129, 148, 168, 190, 213,
  238, 265, 293, 323, 355, 387, 421, 456, 492, 529, 566, 603, 640, 677, 713, 749,
  783, 816, 848, 877, 904, 929, 952, 971, 988, 1002, 1012, 1019, 1022, 1022, 1019, 1012,
  1002, 988, 971, 952, 929, 904, 877, 848, 816, 783, 749, 713, 677, 640, 603, 566,
  529, 492, 456, 421, 387, 355, 323, 293, 265, 238, 213, 190, 168, 148, 129, 113,
  97, 84, 71, 61, 51, 42, 35, 29, 23, 19,
  /* 46 pulses */
  18, 22, 27, 33, 40, 48, 57, 68, 79, 92, 106, 122, 140, 159, 179, 202,
  225, 251, 278, 307, 337, 368, 401, 435, 469, 505, 541, 577, 614, 650, 686, 722,
  757, 790, 822, 853, 882, 908, 932, 954, 973, 989, 1002, 1012, 1019, 1022, 1022, 1019,
  1012, 1002, 989, 973, 954, 932, 908, 882, 853, 822, 790, 757, 722, 686, 650, 614,
  577, 541, 505, 469, 435, 401, 368, 337, 307, 278, 251, 225, 202, 179, 159, 140,
  122, 106, 92, 79, 68, 57, 48, 40, 33, 27, 22, 18,
  /* 47 pulses */
  17, 21, 26, 32, 38, 46, 54, 64, 75, 87, 101, 116, 132, 150, 170, 191,
  214, 238, 264, 291, 320, 350, 382, 414, 448, 482, 517, 553, 589, 625, 660, 696,
  731, 764, 797, 828, 858, 886, 912, 935, 956, 975, 990, 1003, 1012, 1019, 1022, 1022,
  1019, 1012, 1003, 990, 975, 956, 935, 912, 886, 858, 828, 797, 764, 731, 696, 660,
  625, 589, 553, 517, 482, 448, 414, 382, 350, 320, 291, 264, 238, 214, 191, 170,
  150, 132, 116, 101, 87, 75, 64, 54, 46, 38, 32, 26, 21, 17,
  /* 48 pulses */
  16, 20, 25, 30, 36, 43, 51, 61, 71, 82, 95, 110, 125, 142, 161, 181,
  203, 226, 250, 276, 304, 333, 363, 395, 427, 460, 495, 529, 564, 600, 635, 670,
  705, 739, 772, 804, 834, 863, 890, 915, 938, 958, 976, 991, 1004, 1013, 1019, 1022,
  1022, 1019, 1013, 1004, 991, 976, 958, 938, 915, 890, 863, 834, 804, 772, 739, 705,
  670, 635, 600, 564, 529, 495, 460, 427, 395, 363, 333, 304, 276, 250, 226, 203,
  181, 161, 142, 125, 110, 95, 82, 71, 61, 51, 43, 36, 30, 25, 20, 16,
  /* 49 pulses */
  15, 19, 23, 29, 34, 41, 49, 57, 67, 78, 90, 104, 119, 135, 152, 172,
  192, 214, 238, 263, 289, 317, 346, 376, 407, 440, 473, 507, 541, 576, 610, 645,
  679, 713, 747, 779, 810, 840, 868, 894, 919, 941, 961, 978, 992, 1004, 1013, 1019,
  1022, 1022, 1019, 1013, 1004, 992, 978, 961, 941, 919, 894, 868, 840, 810, 779, 747,
  713, 679, 645, 610, 576, 541, 507, 473, 440, 407, 376, 346, 317, 289, 263, 238,
  214, 192, 172, 152, 135, 119, 104, 90, 78, 67, 57, 49, 41, 34, 29, 23,
  19, 15,
  /* 50 pulses */
  15, 18, 22, 27, 33, 39, 46, 55, 64, 74, 86, 99, 113, 128, 145, 163,
  182, 203, 226, 250, 275, 302, 329, 359, 389, 420, 452, 485, 518, 552, 586, 621,
  655, 688, 722, 754, 786, 816, 845, 872, 898, 922, 943, 962, 979, 993, 1005, 1013,
  1019, 1022, 1022, 1019, 1013, 1005, 993, 979, 962, 943, 922, 898, 872, 845, 816, 786,
  754, 722, 688, 655, 621, 586, 552, 518, 485, 452, 420, 389, 359, 329, 302, 275,
  250, 226, 203, 182, 163, 145, 128, 113, 99, 86, 74, 64, 55, 46, 39, 33,
  27, 22, 18, 15,
  /* 51 pulses */
  14, 17, 21, 26, 31, 37, 44, 52, 61, 71, 81, 94, 107, 121, 137, 155,
  173, 193, 215, 238, 262, 287, 314, 342, 371, 401, 432, 464, 497, 530, 563, 597,
  631, 664, 697, 730, 762, 792, 822, 850, 877, 902, 925, 946, 964, 980, 994, 1005,
  1014, 1019, 1022, 1022, 1019, 1014, 1005, 994, 980, 964, 946, 925, 902, 877, 850, 822,
  792, 762, 730, 697, 664, 631, 597, 563, 530, 497, 464, 432, 401, 371, 342, 314,
  287, 262, 238, 215, 193, 173, 155, 137, 121, 107, 94, 81, 71, 61, 52, 44,
  37, 31, 26, 21, 17, 14,
  /* 52 pulses */
  13, 17, 20, 25, 30, 35, 42, 49, 58, 67, 77, 89, 102, 115, 131, 147,
  165, 184, 204, 226, 249, 274, 299, 326, 354, 383, 413, 444, 476, 508, 541, 574,
  607, 640, 673, 706, 737, 769, 799, 828, 855, 881, 905, 928, 948, 966, 982, 995,
  1006, 1014, 1019, 1022, 1022, 1019, 1014, 1006, 995, 982, 966, 948, 928, 905, 881, 855,
  828, 799, 769, 737, 706, 673, 640, 607, 574, 541, 508, 476, 444, 413, 383, 354,
  326, 299, 274, 249, 226, 204, 184, 165, 147, 131, 115, 102, 89, 77, 67, 58,
  49, 42, 35, 30, 25, 20, 17, 13,
  /* 53 pulses */
  13, 16, 19, 24, 28, 34, 40, 47, 55, 64, 74, 85, 97, 110, 124, 140,
  157, 175, 194, 215, 237, 261, 285, 311, 338, 366, 395, 425, 456, 487, 519, 552,
  584, 617, 650, 682, 714, 745, 775, 805, 833, 860, 885, 909, 930, 950, 968, 983,
  996, 1006, 1014, 1020, 1022, 1022, 1020, 1014, 1006, 996, 983, 968, 950, 930, 909, 885,
  860, 833, 805, 775, 745, 714, 682, 650, 617, 584, 552, 519, 487, 456, 425, 395,
  366, 338, 311, 285, 261, 237, 215, 194, 175, 157, 140, 124, 110, 97, 85, 74,
  64, 55, 47, 40, 34, 28, 24, 19, 16, 13,
  /* 54 pulses */
  12, 15, 19, 23, 27, 32, 38, 45, 52, 61, 70, 80, 92, 104, 118, 133,
  149, 167, 185, 205, 226, 249, 272, 297, 323, 350, 378, 407, 437, 468, 499, 530,
  562, 594, 627, 659, 690, 721, 752, 782, 811, 838, 864, 889, 912, 933, 952, 969,
  984, 997, 1007, 1014, 1020, 1022, 1022, 1020, 1014, 1007, 997, 984, 969, 952, 933, 912,
  889, 864, 838, 811, 782, 752, 721, 690, 659, 627, 594, 562, 530, 499, 468, 437,
  407, 378, 350, 323, 297, 272, 249, 226, 205, 185, 167, 149, 133, 118, 104, 92,
  80, 70, 61, 52, 45, 38, 32, 27, 23, 19, 15, 12,
};
