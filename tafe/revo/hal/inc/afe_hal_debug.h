/* Debugging aids of the AFE HAL: buffer and frame dumps to the log, and direct register
 * access. Nothing in the system calls them. Each dump line is built in a 1,024-byte buffer;
 * a row that would not fit is cut at the last whole value. */
#ifndef AFE_HAL_DEBUG_H
#define AFE_HAL_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define AFE_HAL_DUMP_LINE_SIZE 1024u

/* A rows x cols buffer, one log line per row, each value as "[%5d]"; level 3. */
void afe_hal_print_buf(int16_t *buffer, int32_t rows, int32_t cols);
void afe_hal_print_buf_uint16(uint16_t *buffer, int32_t rows, int32_t cols);
void afe_hal_print_buf_int(int32_t *buffer, int32_t rows, int32_t cols);

/* Straight to the driver adapter: no state check, no lock. */
uint32_t afe_hal_read_reg_addr(uint32_t address, uint8_t *buffer, uint32_t length);
uint32_t afe_hal_write_reg_addr(uint32_t address, const uint8_t *buffer, uint32_t length, uint16_t scanMode);
/* Copies the 688-byte current register image; returns 0. */
uint32_t afe_hal_get_reg_settings(uint8_t *out);

/* Raw frame dumps (frame bytes in host order as the driver delivers them). */
/* bytes of the frame from firstByte as 16-bit words, high byte first, perLine words a line. */
void afe_hal_print_words(const uint8_t *buffer, uint32_t firstByte, uint32_t bytes, uint32_t perLine);
void afe_hal_print_read_data(const uint8_t *buffer);
void afe_hal_print_idle_read_data(const uint8_t *buffer);
void afe_hal_print_active_read_data(const uint8_t *buffer);
/* One line per register of the current image: address, high byte, low byte. */
void afe_hal_print_reg_settings(void);
/* Idle self columns against their baselines and the self finger threshold; level 4. */
void afe_hal_print_finger_on_data(const uint8_t *buffer);

#ifdef __cplusplus
}
#endif

#endif /* AFE_HAL_DEBUG_H */
