/* Signal calculations of the BU21150 device model: demodulator windows, the conversion
 * constants derived from the register image, the per-frame conversion of raw mutual and
 * noise-sensing rows into signed images, and the history that pairs each prepared set of
 * constants with its operating-point request.
 *
 * Raw rows handed to the conversions are 41 words: the 40 RX samples in chip order, then
 * the row's drive sample. Output rows are 40 signed values. Statuses are afe_hal_status
 * values (0 success, 1 invalid argument, 2 out of memory, 8 implausible frame). */
#ifndef AFE_HAL_CALC_BU21150_H
#define AFE_HAL_CALC_BU21150_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Defined with the frame record and the HAL's types; only pointers pass through here. */
struct afe_hal_frame;
struct afe_hal_op_pt_req;

#define AFE_HAL_CALC_TX_LINES 21
#define AFE_HAL_CALC_RX_LINES 40
/* Raw words per mutual or noise row: 40 RX samples and the drive sample. */
#define AFE_HAL_CALC_RAW_ROW 41
#define AFE_HAL_CALC_WINDOW_TAPS 128
#define AFE_HAL_CALC_HISTORY_SLOTS 16
/* Pulse counts served from the window table, and the table's length. */
#define AFE_HAL_CALC_PRECALC_MIN_PULSES 11
#define AFE_HAL_CALC_PRECALC_MAX_PULSES 54
#define AFE_HAL_CALC_PRECALC_VALUES 2860

/* Window modes of afe_hal_calc_fir_coef. */
#define AFE_HAL_CALC_WINDOW_FLAT 0
#define AFE_HAL_CALC_WINDOW_BLACKMAN_NUTTALL 1

/* Frame flags (afe_hal_frame.flags) raised by the mutual conversion. */
#define AFE_HAL_CALC_FLAG_OVERFLOW (1u << 2)
#define AFE_HAL_CALC_FLAG_UNDERFLOW (1u << 3)

/* Conversion constants of one operating point (3,912 bytes). */
typedef struct afe_hal_calc_param {
  uint32_t window_sum; /* sum of the 128 demodulator window words */
  float alpha;         /* gain G from ADC counts to signal */
  float beta[AFE_HAL_CALC_TX_LINES][AFE_HAL_CALC_RX_LINES];
  float vtx_alpha;     /* G / 2000 */
  float vtx_beta[AFE_HAL_CALC_TX_LINES];
  float noise_beta;    /* -S */
  float vtx_scale;     /* 1 / mean drive of the last accepted mutual frame */
  float self_alpha;    /* negative */
  float self_beta[AFE_HAL_CALC_RX_LINES];

  /* Frame layout and threshold-width values, kept by the device model; the calculations
   * here never touch them. Sizes and offsets in bytes. */
  uint16_t mutual_rows;
  uint16_t mutual_block_bytes;
  uint16_t mutual_block_offset;
  uint16_t noise_rows;
  uint16_t noise_block_bytes;
  uint16_t noise_block_offset;
  uint16_t self_units;
  uint16_t self_block_bytes;
  uint16_t self_block_offset;
  uint16_t idle_self_rows;
  uint16_t idle_self_block_bytes;
  uint16_t idle_self_block_offset;
  uint32_t active_frame_size;
  uint32_t idle_frame_size;
  uint16_t tshd_width_raw; /* first value: the measured count, header bits 2-15 */
  uint16_t tshd_width;     /* second value: the threshold width */

  float tx_term[AFE_HAL_CALC_TX_LINES];  /* 210 x TX field t */
  float rx_term[AFE_HAL_CALC_RX_LINES];  /* 150 x RX field r */
  float vtx_term;                        /* 150 x VTX field */
} afe_hal_calc_param;

/* The record being prepared for the next operating point, and the one in force for the
 * frames being decoded. Defined here; the device model creates and frees the records. */
extern afe_hal_calc_param *g_request_calc_param;
extern afe_hal_calc_param *g_current_calc_param;

/* Blackman-Nuttall windows for 11..54 pulses, 2p values each, one after the other. */
extern const uint16_t g_fir_coef_precalc[AFE_HAL_CALC_PRECALC_VALUES];

/* Demodulator window: clears the 128 words, then writes the window of `pulses` (mode 1
 * Blackman-Nuttall, else flat by scan interval in us). More than 128 taps are refused. */
void afe_hal_calc_fir_coef(uint32_t pulses, uint16_t *window, uint32_t mode, uint32_t interval);
void afe_hal_calc_blackman_nuttal_window(uint32_t pulses, uint16_t *window);
/* Flat window without clearing first. */
void afe_hal_calc_average_window(uint32_t pulses, uint16_t *window, uint32_t interval);
uint32_t afe_hal_calc_get_tap_num(uint32_t pulses);
/* Table offset of the window for 11 + j pulses. */
uint32_t afe_hal_calc_get_index_precalc(uint32_t j);
float afe_hal_get_self_gain(uint32_t selector);
void afe_hal_print_fir_coef(uint32_t pulses, const uint16_t *window);

/* Terms of the requested record from the current register image. */
uint32_t afe_hal_calc_init(void);
/* Mutual, noise and self constants of the requested record (the argument is not read; the
 * record's window_sum is). 0, or 1 when a zero divisor refuses a set of constants, which
 * then keeps its previous values. */
uint32_t afe_hal_calc_alpha_beta(uint32_t windowSum);
uint32_t afe_hal_calc_alpha_beta_tx(void);
uint32_t afe_hal_calc_alpha_beta_self(void);
void afe_hal_calc_exit(void);

/* 21 raw mutual rows into frame->pImage with the current record: 0, 8 when the drive is
 * implausible (image, counters and vtx_scale untouched), 1 on a missing record or pointer. */
uint32_t afe_hal_calc_tx_data(const uint16_t *raw, struct afe_hal_frame *frame);
/* Noise-sensing rows (41 words in, 40 values out) with the current record. */
void afe_hal_calc_noise_sens_data(const uint16_t *raw, int16_t *out, uint32_t rows);
/* Drive of 21 rows: the reciprocals, and vtx_scale when the drive is plausible (0 / 8). */
uint32_t afe_hal_calc_vtx(const uint16_t vtx[AFE_HAL_CALC_TX_LINES],
                          float reciprocal[AFE_HAL_CALC_TX_LINES]);

/* Reorder a 21 x 40 image in place (modes 1-3; any other mode leaves it). */
void afe_hal_remap_frame(uint32_t mode, int16_t *image);
void afe_hal_rotate_frame(uint32_t mode, int16_t *image);

/* Calculation-parameter history (16 slots, one writer and one reader). */
uint32_t afe_hal_init_index_param(void);
void afe_hal_reset_index_param(void);
uint32_t afe_hal_exit_index_param(void);
/* Stores the pair in the next slot and returns the slot through index. */
uint32_t afe_hal_set_index_param(uint16_t *index, const afe_hal_calc_param *param,
                                 const struct afe_hal_op_pt_req *opPt);
/* Takes the next slot's pair; 1 when a pointer is null or the slot was never set (the
 * read position then stays). */
uint32_t afe_hal_get_index_param(uint16_t *index, afe_hal_calc_param *param,
                                 struct afe_hal_op_pt_req *opPt);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_CALC_BU21150_H */
