/* Production-test data: the register image of every test, what is parsed from an image (frame
 * layout, RX lines in ascending and in panel order, normalisation coefficients), the capture
 * records with their sample buffers and the per-node limit tables, each in a variant per panel
 * revision (1 selects revision 1, any other value revision 0).
 *
 * The records are built and released in two groups, never both at once: the first group (raw
 * data 0, raw data 1, raw data 3, noise, sensor speed) and the sensor-short group (mutual1 to
 * mutual6). The records are module globals; nothing here is re-entrant. */
#ifndef AFE_HAL_INSPECT_BU21150_DATA_H
#define AFE_HAL_INSPECT_BU21150_DATA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AFE_HAL_PANEL_REV_0 0u
#define AFE_HAL_PANEL_REV_1 1u

/* RX lines 0 to 42; line 42 is the reference channel. */
#define AFE_HAL_INSPECT_RX_LINES 43u
#define AFE_HAL_INSPECT_REF_RX 42u
/* Entries of one limit table: 21 rows of at most 42 columns. */
#define AFE_HAL_INSPECT_LIMIT_NODES 882u
#define AFE_HAL_INSPECT_FRAME_HEADER 16u
/* A production-test frame is read into a buffer of this size, header included. */
#define AFE_HAL_INSPECT_FRAME_BYTES 1984u
/* A panel_rx entry past the last line of the panel map. */
#define AFE_HAL_PANEL_RX_UNSET 0xFFu
/* get_panel_rx of a line the panel map lacks. */
#define AFE_HAL_PANEL_RX_ABSENT 0xFFFFu
#define AFE_HAL_PANEL_RX_REV_0_COUNT 40u
#define AFE_HAL_PANEL_RX_REV_1_COUNT 41u

/* What one register image describes. Fields in this order. */
typedef struct afe_hal_reg_info {
  uint8_t tp_set_index; /* echoed in frame header byte 0, bits 0-5 */
  uint8_t unit_check;
  uint8_t drive_mode; /* word 666 AND 7 */
  uint8_t num_rx;     /* enabled RX lines, the reference included */
  uint8_t rx_enb[AFE_HAL_INSPECT_RX_LINES];
  uint8_t ref_rx; /* RX line 42 enabled */
  uint8_t rx_enb_list[AFE_HAL_INSPECT_RX_LINES]; /* enabled lines, ascending; num_rx used */
  uint8_t panel_rx[AFE_HAL_INSPECT_RX_LINES];    /* enabled lines in panel order; the rest unset */
  uint8_t num_tx;
  uint8_t num_noise_sens;
  uint8_t num_self;
  uint8_t unit_rows;
  uint8_t num_rows; /* num_tx + num_noise_sens + num_self, modulo 256 */
  uint16_t tx_size; /* bytes */
  uint16_t noise_sens_size;
  uint16_t self_size;
  uint16_t unit_self_size;
  uint16_t frame_size;
  uint16_t unit_frame_size;
  uint16_t tx_offset; /* byte offsets in the frame; 0 when the image has no block order */
  uint16_t noise_sens_offset;
  uint16_t self_offset;
  uint16_t unit_self_offset;
  uint16_t tx_row_offset; /* frame rows before the TX block */
  float gain;
  float *beta; /* rows x (num_rx - 1), owned */
  float ref_gain;
  float *beta_ref; /* one per row, owned */
} afe_hal_reg_info;

/* One captured test. Fields in this order. */
typedef struct afe_hal_idata {
  uint8_t *reg;            /* its 688-byte register image, owned */
  afe_hal_reg_info *info;  /* owned */
  uint16_t frame_num;      /* frames to capture */
  uint16_t *data;          /* frame_num x rows x num_rx samples, owned */
  uint8_t *prev_reg;       /* image of the test built before it in its group, or null; not owned */
} afe_hal_idata;

/* Limits of one test, one entry per node (row x num_rx + column), owned. */
typedef struct afe_hal_ispec {
  int32_t *min;
  int32_t *max;
} afe_hal_ispec;

extern afe_hal_idata g_idata_raw_data0, g_idata_raw_data1, g_idata_raw_data2, g_idata_raw_data3,
    g_idata_raw_data_self, g_idata_sensor_speed, g_idata_noise, g_idata_guard_ring;
extern afe_hal_idata g_idata_sensor_short_mutual1, g_idata_sensor_short_mutual2, g_idata_sensor_short_mutual3,
    g_idata_sensor_short_mutual4, g_idata_sensor_short_mutual5, g_idata_sensor_short_mutual6;
extern afe_hal_ispec g_ispec_raw_data0, g_ispec_raw_data1, g_ispec_raw_data2, g_ispec_raw_data3,
    g_ispec_raw_data_self, g_ispec_sensor_speed, g_ispec_noise, g_ispec_guard_ring;
extern afe_hal_ispec g_ispec_sensor_short_mutual1, g_ispec_sensor_short_mutual2, g_ispec_sensor_short_mutual3,
    g_ispec_sensor_short_mutual4, g_ispec_sensor_short_mutual5, g_ispec_sensor_short_mutual6;
/* RX line numbers in panel order. */
extern const uint8_t g_panel_rx_rev_0[AFE_HAL_PANEL_RX_REV_0_COUNT];
extern const uint8_t g_panel_rx_rev_1[AFE_HAL_PANEL_RX_REV_1_COUNT];
/* Image of the last test built in the current group. */
extern uint8_t *g_prev_reg;

/* ---- groups: 0, or 2 when an allocation failed (the group is then released again) ---- */
uint32_t afe_hal_init_inspection_data(void);
uint32_t afe_hal_free_inspection_data(void);
uint32_t afe_hal_init_inspection_data_sensor_short(void);
uint32_t afe_hal_free_inspection_data_sensor_short(void);
uint32_t afe_hal_init_idata(void);
uint32_t afe_hal_init_ispec(void);
uint32_t afe_hal_init_idata_sensor_short(void);
uint32_t afe_hal_init_ispec_sensor_short(void);
void afe_hal_free_idata_all(void);
void afe_hal_free_ispec_all(void);
void afe_hal_free_idata_sensor_short(void);
void afe_hal_free_ispec_sensor_short(void);

/* ---- records ---- */
uint32_t afe_hal_init_idata_member(afe_hal_idata *idata, const uint8_t *general, const uint8_t *dynamic,
                                   uint16_t frame_num);
/* max and min hold AFE_HAL_INSPECT_LIMIT_NODES entries each. */
uint32_t afe_hal_init_ispec_member(const afe_hal_idata *idata, afe_hal_ispec *ispec, const int32_t *max,
                                   const int32_t *min);
void afe_hal_free_idata(afe_hal_idata *idata);
void afe_hal_free_ispec(afe_hal_ispec *ispec);

/* ---- parsing one 688-byte image ---- */
/* 0; 1 when word 666 names no block order (offsets, coefficients and panel_rx are then not
 * set); 2 when the coefficient arrays cannot be allocated. */
uint32_t afe_hal_parse_reg(const uint8_t *reg, afe_hal_reg_info *info);
uint32_t afe_hal_get_alpha_beta(const uint8_t *reg, afe_hal_reg_info *info);
void afe_hal_get_panel_rx(afe_hal_reg_info *info);

/* ---- the register image and the limit tables of one test, as built ---- */
typedef enum afe_hal_inspect_test {
  AFE_HAL_TEST_RAW_DATA0 = 0,
  AFE_HAL_TEST_RAW_DATA1,
  AFE_HAL_TEST_RAW_DATA2,
  AFE_HAL_TEST_RAW_DATA3,
  AFE_HAL_TEST_RAW_DATA_SELF,
  AFE_HAL_TEST_SENSOR_SPEED,
  AFE_HAL_TEST_NOISE,
  AFE_HAL_TEST_GUARD_RING,
  AFE_HAL_TEST_SENSOR_SHORT_MUTUAL1,
  AFE_HAL_TEST_SENSOR_SHORT_MUTUAL2,
  AFE_HAL_TEST_SENSOR_SHORT_MUTUAL3,
  AFE_HAL_TEST_SENSOR_SHORT_MUTUAL4,
  AFE_HAL_TEST_SENSOR_SHORT_MUTUAL5,
  AFE_HAL_TEST_SENSOR_SHORT_MUTUAL6,
  AFE_HAL_TEST_COUNT
} afe_hal_inspect_test;

/* image: 688 bytes. */
void afe_hal_inspect_build_image(afe_hal_inspect_test test, uint32_t panel_rev, uint8_t *image);
/* The max and min tables (AFE_HAL_INSPECT_LIMIT_NODES entries each) for captures of num_rx
 * columns. */
void afe_hal_inspect_build_limits(afe_hal_inspect_test test, uint32_t panel_rev, uint32_t num_rx, int32_t *max,
                                  int32_t *min);

/* ---- one builder per test and revision: the record the group builders make ---- */
#define AFE_HAL_INSPECT_BUILDERS(test)                   \
  uint32_t afe_hal_init_idata_##test##_rev_0(void);      \
  uint32_t afe_hal_init_idata_##test##_rev_1(void);      \
  uint32_t afe_hal_init_ispec_##test##_rev_0(void);      \
  uint32_t afe_hal_init_ispec_##test##_rev_1(void);
AFE_HAL_INSPECT_BUILDERS(raw_data0)
AFE_HAL_INSPECT_BUILDERS(raw_data1)
AFE_HAL_INSPECT_BUILDERS(raw_data2)
AFE_HAL_INSPECT_BUILDERS(raw_data3)
AFE_HAL_INSPECT_BUILDERS(raw_data_self)
AFE_HAL_INSPECT_BUILDERS(noise)
AFE_HAL_INSPECT_BUILDERS(sensor_speed)
AFE_HAL_INSPECT_BUILDERS(guard_ring)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual1)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual2)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual3)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual4)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual5)
AFE_HAL_INSPECT_BUILDERS(sensor_short_mutual6)
#undef AFE_HAL_INSPECT_BUILDERS

/* ---- diagnostics ---- */
/* The first frame_size bytes of a frame as 16-bit words, with a label where each block starts. */
void afe_hal_inspect_print_active_read_data(const uint8_t *frame, const afe_hal_reg_info *info);
/* The RX lists, then per TX row its coefficients, one log line each. */
void afe_hal_inspect_print_reg_info(const afe_hal_reg_info *info);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_INSPECT_BU21150_DATA_H */
