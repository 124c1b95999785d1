/* Display (median) filter of the delta. */
#include "vexa_display_filter.h"

#include "vexa_conditioning_arith.h"
#include "vexa_image_utils.h"
#include "vexa_runtime.h"

namespace {

/* The column pass works on the transposed image, so that every column is contiguous. */
int16_t g_transposed[VEXA_CFG_MAX_NODES];

/* Subtracts from the n samples of line the lower median of those strictly inside (lower,
 * upper), when there are 1 to limit of them. */
void remove_line_median(int16_t *line, uint32_t n, int16_t lower, int16_t upper, uint32_t limit) {
  int16_t inBand[VEXA_CFG_MAX_LINES + 1];
  uint32_t count = 0;
  for (uint32_t k = 0; k < n; ++k) {
    /* Without a branch: noise straddles the band limits, which no predictor guesses. */
    inBand[count] = line[k];
    count += (uint32_t)((line[k] > lower) & (line[k] < upper));
  }
  if (count == 0 || count > limit) return;
  const int16_t m = median_quickselect(inBand, (uint16_t)count);
  /* Held at the i16 limits: a full-range node must not wrap to the other sign. */
  for (uint32_t k = 0; k < n; ++k) line[k] = vexa_clamp16((int32_t)line[k] - m);
}

}  // namespace

extern "C" void median_filter(int16_t *image, uint16_t rows, uint16_t cols, int16_t colLower,
                              int16_t colUpper, int16_t rowLower, int16_t rowUpper,
                              const vexa_config *config) {
  const uint8_t mode = config->legacy.medianMode;
  /* A band that holds no value leaves its pass nothing to subtract. */
  const bool rowBand = (int32_t)rowUpper - rowLower > 1;
  const bool colBand = (int32_t)colUpper - colLower > 1;
  if (rowBand && (mode == VEXA_MEDIAN_ROWS_AND_COLUMNS || mode == VEXA_MEDIAN_ROWS)) {
    for (uint32_t r = 0; r < rows; ++r) {
      remove_line_median(image + r * cols, cols, rowLower, rowUpper, VEXA_MEDIAN_ROW_SAMPLES);
    }
  }
  if (!colBand || (mode != VEXA_MEDIAN_ROWS_AND_COLUMNS && mode != VEXA_MEDIAN_COLUMNS)) return;
  transpose(g_transposed, image, rows, cols);
  const uint32_t split = config->legacy.columnSplit;
  for (uint32_t c = 0; c < cols; ++c) {
    int16_t *column = g_transposed + c * rows;
    if (split > 0 && split < rows) {
      /* The two parts of a column may see different display offsets. */
      remove_line_median(column, split, colLower, colUpper, VEXA_MEDIAN_COL_SAMPLES);
      remove_line_median(column + split, rows - split, colLower, colUpper,
                         VEXA_MEDIAN_COL_SAMPLES);
    } else {
      remove_line_median(column, rows, colLower, colUpper, VEXA_MEDIAN_COL_SAMPLES);
    }
  }
  transpose(image, g_transposed, cols, rows);
}

extern "C" int32_t display_filter(int16_t *delta, uint16_t rows, uint16_t cols,
                                  const vexa_config *config) {
  const vexa_cfg_legacy &l = config->legacy;
  /* threshold_init 1 (the legacy threshold mode) halves every band. */
  const uint32_t s = tr.threshold_init > 15 ? 15u : tr.threshold_init;
  auto limit = [s](int32_t v) { return vexa_clamp16(v >> s); };
  median_filter(delta, rows, cols, limit(-(int32_t)l.colBandLow), limit(l.colBandHigh),
                limit(-(int32_t)l.rowBandLow), limit(l.rowBandHigh), config);
  return 0;
}
