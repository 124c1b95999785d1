/* Diagnostic dumps of buffers, raw frames and the register image, and direct register access.
 * Each line is appended value by value into its own buffer: a value is formatted apart and
 * only copied in when it fits whole, so a long row is cut at its last whole value. */
#include "afe_hal_debug.h"

#include <stdio.h>
#include <string.h>

#include "MMOSAL.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_driver_bu21150.h"

namespace {

// Also sets the header's line width: 16 bytes make 8 words, printed on a single line.
const uint32_t kHeaderBytes = 16;
const uint32_t kIdleWordsPerLine = 40;
// Drops the top bit of the byte before the count is compared, so 0x83 counts as 3.
const uint8_t kUnitCntMask = 0x7F;

// Keeps text_ terminated and len_ equal to its length without the terminator, so log() can run at
// any time, even on an empty line.
class Line {
 public:
  Line() { clear(); }
  void clear() {
    text_[0] = '\0';
    len_ = 0;
  }
  void append(const char *piece) {
    size_t n = strlen(piece);
    // The extra 1 reserves room for the terminator, which the copy below brings along with the
    // text.
    if (len_ + n + 1 > sizeof text_) return;
    memcpy(text_ + len_, piece, n + 1);
    len_ += n;
  }
  // Formats into a 64-byte piece first. A result longer than 63 characters, or a formatting error,
  // adds nothing to the line.
  template <class... A>
  void appendf(const char *fmt, A... args) {
    char piece[64];
    int n = snprintf(piece, sizeof piece, fmt, args...);
    if (n < 0 || static_cast<size_t>(n) >= sizeof piece) return;
    append(piece);
  }
  // The text goes through "%s" so that a percent sign in it is not taken as a format.
  void log(int level) const { MM_LOG(level, "%s", text_); }

 private:
  char text_[AFE_HAL_DUMP_LINE_SIZE];
  size_t len_;
};

// Reads the buffer row by row: with 3 columns, row 1 column 2 is element 5. The cast to int lets
// one format serve all three element types, so a uint16_t of 65535 prints as 65535 and not as -1.
// A null buffer yields just the separator.
template <class T>
void print_rows(const T *buffer, int32_t rows, int32_t cols) {
  MM_LOG(MM_LOG_ERROR, "---------------");
  if (!buffer) return;
  Line line;
  for (int32_t r = 0; r < rows; ++r) {
    line.clear();
    for (int32_t c = 0; c < cols; ++c) line.appendf("[%5d]", static_cast<int>(buffer[r * cols + c]));
    line.log(MM_LOG_ERROR);
  }
}

/* Frame bytes are host-order 16-bit words; each word is shown high byte first. */
void append_word(Line *line, const uint8_t *buffer, uint32_t word) {
  // Bytes 34 12 in memory print as 1234.
  line->appendf(" %02x%02x", buffer[2 * word + 1], buffer[2 * word]);
}

void print_header(const uint8_t *buffer) {
  MM_LOG(MM_LOG_ERROR, "----");
  MM_LOG(MM_LOG_ERROR, "[header]");
  afe_hal_print_words(buffer, 0, kHeaderBytes, kHeaderBytes / 2);
}

uint16_t reg_at(const uint16_t *image, uint32_t address) { return AFE_HAL_REG(image, address); }

// The value is split into high and low byte: 0x1234 at address 0x10 prints as "0010, 12, 34".
void print_reg(uint32_t address, uint16_t value) {
  MM_LOG(MM_LOG_ERROR, "%04X, %02X, %02X", address, (value >> 8) & 0xFFu, value & 0xFFu);
}

}  // namespace

extern "C" {

// Offset and length come in bytes and are halved to words, so an odd trailing byte is not shown. A
// line is logged after every perLine words and after the last word: 100 words at 40 per line give
// lines of 40, 40 and 20.
void afe_hal_print_words(const uint8_t *buffer, uint32_t firstByte, uint32_t bytes, uint32_t perLine) {
  // A zero width would make the modulo below divide by zero; callers pass runtime receiver counts
  // here.
  if (perLine == 0) return;
  uint32_t first = firstByte / 2, words = bytes / 2;
  Line line;
  for (uint32_t w = 0; w < words; ++w) {
    append_word(&line, buffer, first + w);
    if ((w + 1) % perLine == 0 || w + 1 == words) {
      line.log(MM_LOG_ERROR);
      line.clear();
    }
  }
}

void afe_hal_print_buf(int16_t *buffer, int32_t rows, int32_t cols) { print_rows(buffer, rows, cols); }

void afe_hal_print_buf_uint16(uint16_t *buffer, int32_t rows, int32_t cols) { print_rows(buffer, rows, cols); }

void afe_hal_print_buf_int(int32_t *buffer, int32_t rows, int32_t cols) { print_rows(buffer, rows, cols); }

uint32_t afe_hal_read_reg_addr(uint32_t address, uint8_t *buffer, uint32_t length) {
  return afe_hal_driver_read_reg_addr(address, buffer, length);
}

uint32_t afe_hal_write_reg_addr(uint32_t address, const uint8_t *buffer, uint32_t length, uint16_t scanMode) {
  return afe_hal_driver_write_reg_addr(address, buffer, length, scanMode);
}

// Copies the full image with no length argument, so out must hold AFE_HAL_REG_IMAGE_SIZE bytes.
uint32_t afe_hal_get_reg_settings(uint8_t *out) {
  memcpy(out, g_current_reg, AFE_HAL_REG_IMAGE_SIZE);
  return 0;
}

// The low seven bits of header byte 8 choose the layout: 0 and 3 are dumped as idle, any other
// count as active. For example, 0x83 goes to the idle dump and 0x82 to the active one.
void afe_hal_print_read_data(const uint8_t *buffer) {
  uint8_t units = buffer[8] & kUnitCntMask;
  if (units == 0 || units == 3)
    afe_hal_print_idle_read_data(buffer);
  else
    afe_hal_print_active_read_data(buffer);
}

// The header needs no layout, so it is printed even when no calculation parameters are set; the
// block itself is then left out.
void afe_hal_print_idle_read_data(const uint8_t *buffer) {
  const afe_hal_calc_param *l = g_current_calc_param;
  print_header(buffer);
  MM_LOG(MM_LOG_ERROR, "[idle_self]");
  if (l) afe_hal_print_words(buffer, l->idle_self_block_offset, l->idle_self_block_bytes, kIdleWordsPerLine);
}

// Each block is printed only if its row or unit count is nonzero. Using the receiver count as line
// width puts one row of receivers on each line.
void afe_hal_print_active_read_data(const uint8_t *buffer) {
  const afe_hal_calc_param *l = g_current_calc_param;
  print_header(buffer);
  if (!l) return;
  if (l->mutual_rows) {
    MM_LOG(MM_LOG_ERROR, "[tx]");
    afe_hal_print_words(buffer, l->mutual_block_offset, l->mutual_block_bytes, mutualRxCount);
  }
  if (l->noise_rows) {
    MM_LOG(MM_LOG_ERROR, "[noise_sens]");
    afe_hal_print_words(buffer, l->noise_block_offset, l->noise_block_bytes, mutualRxCount);
  }
  if (l->self_units) {
    MM_LOG(MM_LOG_ERROR, "[self]");
    afe_hal_print_words(buffer, l->self_block_offset, l->self_block_bytes, selfRxCount);
  }
}

// Walks the image in 16-bit steps over two ranges, the general one from address 0 and the dynamic
// one from its base. Addresses outside both are not printed.
void afe_hal_print_reg_settings(void) {
  if (!g_current_reg) return;
  for (uint32_t a = 0; a < AFE_HAL_REG_GENERAL_SIZE; a += 2) print_reg(a, reg_at(g_current_reg, a));
  for (uint32_t k = 0; k < AFE_HAL_REG_DYNAMIC_SIZE; k += 2) {
    uint32_t a = AFE_HAL_REG_DYNAMIC_BASE + k;
    print_reg(a, reg_at(g_current_reg, a));
  }
}

// Sums each receiver's samples over the idle rows and compares the drop below baseline with the
// threshold. With 2 rows, a baseline of 1000 and samples 900 and 950, base is 2000, data 1850 and
// diff 150. That counts as detected at threshold 100 but not at 150, as the test is strict.
void afe_hal_print_finger_on_data(const uint8_t *buffer) {
  static const char kStars[] = "******************************* ";
  MM_LOG(MM_LOG_WARN, "%s", kStars);
  const afe_hal_calc_param *l = g_current_calc_param;
  int detected = 0;
  // Without both the layout and the register image no column is examined, and the summary reports
  // 0.
  if (l && g_current_reg) {
    uint32_t rows = l->idle_self_rows;
    int threshold = reg_at(g_current_reg, AFE_HAL_REG_SELF_FINGER_TH);
    // Keeps the baseline lookup within AFE_HAL_SELF_RX_MAP_SIZE entries. The row stride below
    // still uses the full selfRxCount, because the frame holds every receiver.
    uint32_t columns = selfRxCount < AFE_HAL_SELF_RX_MAP_SIZE ? selfRxCount : AFE_HAL_SELF_RX_MAP_SIZE;
    for (uint32_t i = 0; i < columns; ++i) {
      // The baseline is per row, so it is scaled by the row count to match the summed data. The
      // signed cast lets diff go negative when data exceeds it.
      int base = static_cast<int>(rows) * reg_at(g_current_reg, AFE_HAL_REG_SELF_BASELINE + 2 * i);
      int data = 0;
      for (uint32_t r = 0; r < rows; ++r) {
        uint32_t at = l->idle_self_block_offset + 2 * (r * selfRxCount + i);
        // Samples are read low byte first: 34 12 adds 0x1234.
        data += buffer[at] | (buffer[at + 1] << 8);
      }
      int diff = base - data;
      if (diff > threshold) {
        ++detected;
        MM_LOG(MM_LOG_WARN, "[ZizozURO] RX[%2d]: base = %d, data = %d, diff = %d finger_th = %d ***",
               static_cast<int>(i), base, data, diff, threshold);
      } else {
        MM_LOG(MM_LOG_WARN, "[ZizozURO] RX[%2d]: base = %d, data = %d, diff = %d finger_th = %d",
               static_cast<int>(i), base, data, diff, threshold);
      }
    }
  }
  MM_LOG(MM_LOG_WARN, "[ZizozURO] %d RX detected", detected);
  MM_LOG(MM_LOG_WARN, "%s", kStars);
}

}  // extern "C"
