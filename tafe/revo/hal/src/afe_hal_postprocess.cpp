/* Post-processing of every delivered frame: the chip's samples have the opposite polarity to
 * the one the framework works in, and four image nodes are not usable on this panel. */
#include "afe_hal_postprocess.h"

#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"

namespace {

void complement_rows(int16_t *data, uint32_t first, uint32_t last, uint32_t cols) {
  for (uint32_t r = first; r < last; ++r)
    for (uint32_t c = 0; c < cols; ++c) {
      int16_t &v = data[r * cols + c];
      v = static_cast<int16_t>(~v);
    }
}

/* a + (b - a) / 2, rounded half up in the order the panel's correction has always used. */
int16_t midpoint(int16_t a, int16_t b) {
  float half = static_cast<float>(static_cast<double>(b - a) * 0.5);
  float v = static_cast<float>(a) + half;
  return static_cast<int16_t>(static_cast<double>(v) + 0.5);
}

}  // namespace

extern "C" {

uint32_t afe_hal_dev_postprocess_open(void) { return 0; }

uint32_t afe_hal_dev_postprocess_close(void) { return 0; }

void afe_hal_dev_invert_frame(afe_hal_frame *frame) {
  if (!frame || !frame->pImage || !g_hw_cap) return;
  const uint32_t tx = g_hw_cap->txLines, rx = g_hw_cap->rxLines;
  complement_rows(frame->pImage, 0, tx, rx);
  const bool fs_frame = g_fs_data.fsState == AFE_HAL_FS_STATE_ACTIVE ||
                        (g_fs_data.fsState == AFE_HAL_FS_STATE_DONE &&
                         (frame->flags & AFE_HAL_FRAME_FLAG_FREQ_SHIFT_DONE) != 0);
  if (fs_frame) {
    /* A survey frame carries its noise rows in the image, after the TX rows. */
    complement_rows(frame->pImage, tx, g_hw_cap->numNoiseUnitFreqShift, rx);
  } else if (frame->pNoise && g_hw_cap->numNoiseUnit != 0) {
    complement_rows(frame->pNoise, 0, g_hw_cap->numNoiseUnit, rx);
  }
}

void afe_hal_dev_set_gains(afe_hal_frame *frame) {
  if (!frame || !frame->pImage || !g_hw_cap) return;
  const uint32_t w = g_hw_cap->rxLines, tx = g_hw_cap->txLines, h = tx / 2;
  if (w < 2 || tx < 3) return;
  int16_t *img = frame->pImage;
  for (int c = 1; c >= 0; --c) {
    const uint32_t col = static_cast<uint32_t>(c);
    img[h * w + col] = midpoint(img[(h - 1) * w + col], img[(h + 1) * w + col]);
  }
  img[0] = img[1];
  img[(tx - 1) * w] = img[(tx - 1) * w + 1];
}

}  // extern "C"
