/* Frequency shift: the chip is reprogrammed to scan noise-sensing rows only, frequency after
 * frequency, and every two raw frames of 15 rows become one delivered frame of 30 rows. */
#include "afe_hal_dev_freq_shift.h"

#include <string.h>

#include "MMOSAL.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_frame.h"
#include "afe_hal_driver_bu21150.h"
#include "touch_driver_stub.h"

namespace {

// Values one raw frame fills in pImage, and so the offset at which the second half of a delivered
// frame starts.
const uint32_t kImageRowValues = AFE_HAL_FS_ROWS_PER_RAW * AFE_HAL_RX_LINES;
const uint32_t kFsFactorBits = 0x3E3A2E8Cu; /* 2/11 in single precision */

/* Frames read since the survey's last frame while no operating point was pending. */
uint32_t s_done_frames = 0;

float f32_bits(uint32_t bits) {
  float f;
  memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

extern "C" {

// Shared with the frame path: fsState picks the read size and the routing of raw frames, and index
// is the table slot a survey frame must carry. The state runs IDLE, ACTIVE, DONE and back to IDLE.
afe_hal_fs_data g_fs_data;

// The request holds the frequency count at 1, the frames per frequency at 2 and the frequency
// indexes from 3 on. AFE_HAL_FS_MAX_FREQ indexes are copied whatever the count, so the array must
// be that long. Ranges are checked by afe_hal_dev_start_freq_shift.
uint32_t afe_hal_dev_init_freq_shift_data(const uint16_t *request) {
  if (!request) return AFE_HAL_ERR_INVALID_PARAM;
  for (uint32_t i = 0; i < AFE_HAL_FS_MAX_FREQ; ++i) g_fs_data.fsFreqIdx[i] = request[3 + i];
  g_fs_data.fsFirstIdx = request[3];
  g_fs_data.fsCount = request[1];
  g_fs_data.fsFramesPerFreq = request[2];
  g_fs_data.fsOpPtIdx =
      g_current_op_pt ? afe_hal_get_op_pt_idx(g_current_op_pt->scanMode, g_current_op_pt->scanInterval) : 0;
  g_fs_data.fsState = AFE_HAL_FS_STATE_ACTIVE;
  g_fs_data.fsPos = 0;
  g_fs_data.fsFramesAtFreq = 0;
  g_fs_data.fsHalf = 0;
  s_done_frames = 0;
  return 0;
}

uint32_t afe_hal_dev_start_freq_shift(const uint16_t *request) {
  if (!request || !g_param || !g_current_op_pt || !g_op_pts) return AFE_HAL_ERR_INVALID_PARAM;
  const uint16_t count = request[1], perFreq = request[2];
  if (count == 0 || count > AFE_HAL_FS_MAX_FREQ || perFreq == 0) return AFE_HAL_ERR_INVALID_PARAM;
  for (uint32_t i = 0; i < count; ++i)
    if (request[3 + i] >= AFE_HAL_NUM_TABLE_FREQ) return AFE_HAL_ERR_INVALID_PARAM;
  // Must precede the settings write, which looks up its frequency through fsOpPtIdx.
  afe_hal_dev_init_freq_shift_data(request);
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  uint32_t st = afe_hal_dev_write_freq_shift_settings(g_fs_data.fsFirstIdx);
  if (st) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] freq shift: 1st setting write error");
    /* The chip still runs the old table: no frame would ever carry the survey's slot. */
    afe_hal_dev_end_freq_shift();
    return st;
  }
  g_fs_data.index = static_cast<uint8_t>(g_param->lastWrittenIndex);
  return 0;
}

// The argument indexes the operating point's frequency table; it is not a position in the survey.
uint32_t afe_hal_dev_write_freq_shift_settings(uint16_t i) {
  if (!g_param || !g_op_pts || !g_current_op_pt || !g_current_reg || !g_request_calc_param ||
      g_fs_data.fsOpPtIdx >= AFE_HAL_NUM_OP_PTS || i >= AFE_HAL_MAX_FREQ)
    return AFE_HAL_ERR_INVALID_PARAM;
  // Taken before switchFlagSuppressed is set, so a failed write restores that flag too.
  const afe_hal_dev_param saved = *g_param;
  const afe_hal_freq &f = g_op_pts[g_fs_data.fsOpPtIdx].freq[i];
  uint16_t *reg = g_current_reg;
  AFE_HAL_REG(reg, AFE_HAL_REG_MUTUAL_ROWS) = 0;
  AFE_HAL_REG(reg, AFE_HAL_REG_NOISE_ROWS) = AFE_HAL_FS_ROWS_PER_RAW;
  AFE_HAL_REG(reg, AFE_HAL_REG_SELF_UNITS) = (AFE_HAL_REG(reg, AFE_HAL_REG_TABLE) & 1u) ? 6 : 3;
  AFE_HAL_REG(reg, 0x3D6u) = 0;
  // Keeps bit 8 and clears the rest: 0x0134 becomes 0x0100.
  AFE_HAL_REG(reg, 0x202u) &= 0x0100u;
  afe_hal_dev_convert_burst_freq(g_current_op_pt->intTime, f.burstFrequency);
  afe_hal_calc_alpha_beta(afe_hal_dev_convert_max_pulses(f.pulseNum));
  g_request_calc_param->vtx_scale = f32_bits(kFsFactorBits);

  // Keeps the frame path from reporting a survey table as an operating point switch.
  g_param->switchFlagSuppressed = 1;
  touch_skarn_send_data("TAFE_FS_WRITE: ENTER; ID : %d", 0);
  afe_hal_driver_disable_interrupt();
  afe_hal_driver_reset_buffer_index();
  uint32_t st = afe_hal_dev_write_reg_fs();
  if (st) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] register write error");
    *g_param = saved;
    afe_hal_driver_enable_interrupt();
    return st;
  }
  // Set only after a successful write: the frame path now waits for a frame with the new slot,
  // with fresh stale and recovery counts.
  g_param->opPtPending = 1;
  g_param->staleFrameCount = 0;
  g_param->tableRecoveryCount = 0;
  touch_skarn_send_data("TAFE_FS_WRITE: EXIT; ID : %d", 0);
  afe_hal_driver_enable_interrupt();
  return 0;
}

void afe_hal_dev_end_freq_shift(void) {
  g_fs_data.fsState = AFE_HAL_FS_STATE_IDLE;
  g_fs_data.fsHalf = 0;
  s_done_frames = 0;
}

// With two frequencies and two frames each, eight raw frames give four deliveries, one on every
// second raw frame; the last also carries the done flag.
uint32_t afe_hal_dev_freq_shift_collect(uint8_t *buffer, afe_hal_frame *frame, uint8_t *deliver) {
  *deliver = 0;
  afe_hal_fs_data &fs = g_fs_data;
  if (fs.fsPos < fs.fsCount) {
    if (fs.fsHalf >= AFE_HAL_FS_RAW_PER_FRAME) fs.fsHalf = 0;
    const uint32_t k = fs.fsHalf;
    uint16_t rows[AFE_HAL_FS_ROWS_PER_RAW * AFE_HAL_CALC_RAW_ROW];
    if (frame->pImage &&
        afe_hal_dev_compact_rows(buffer, AFE_HAL_RAW_HEADER_SIZE, AFE_HAL_FS_ROWS_PER_RAW, rows)) {
      int16_t *out = frame->pImage + k * kImageRowValues;
      afe_hal_calc_noise_sens_data(rows, out, AFE_HAL_FS_ROWS_PER_RAW);
      afe_hal_dev_sort_rx(out, AFE_HAL_FS_ROWS_PER_RAW);
    }
    // Advances even without an image, so the survey still finishes when pImage is null.
    ++fs.fsHalf;
    /* The chip takes a table at the start of a scan, so the frame after this one still has
     * the old frequency: writing now saves a frame per frequency. */
    if (k == 0 && fs.fsFramesAtFreq + 1 == fs.fsFramesPerFreq && fs.fsPos + 1 < fs.fsCount) {
      uint32_t st = afe_hal_dev_write_freq_shift_settings(fs.fsFreqIdx[fs.fsPos + 1]);
      if (st) {
        MM_LOG(MM_LOG_ERROR, "[ZizozURO] freq shift: next freq setting write error");
        /* Frames of the old frequency must not be labelled with the next one. */
        afe_hal_dev_end_freq_shift();
        return st;
      }
    }
    if (fs.fsHalf == AFE_HAL_FS_RAW_PER_FRAME) {
      frame->scanMode = g_current_op_pt->scanMode;
      frame->frameNo = buffer[4];
      frame->freqIdx = static_cast<int16_t>(fs.fsFreqIdx[fs.fsPos]);
      // Counts from 0 within each frequency, hence the increment afterwards.
      frame->fsFrameCount = static_cast<int16_t>(fs.fsFramesAtFreq);
      ++fs.fsFramesAtFreq;
    }
    if (fs.fsFramesAtFreq == fs.fsFramesPerFreq) {
      // The expected slot changes only once both halves are in; changing it at the write would
      // make the frame path drop the second half, which still carries the old slot.
      if (fs.fsPos + 1 < fs.fsCount) fs.index = static_cast<uint8_t>(g_param->lastWrittenIndex);
      ++fs.fsPos;
      fs.fsFramesAtFreq = 0;
    }
  }
  if (fs.fsPos >= fs.fsCount) {
    fs.fsState = AFE_HAL_FS_STATE_DONE;
    fs.fsHalf = 0;
    s_done_frames = 0;
    // Added with OR to keep flags set earlier in the same fetch.
    frame->flags |= AFE_HAL_FRAME_FLAG_FREQ_SHIFT_DONE;
    touch_skarn_send_data("TAFE_FS_DONE_NOTIFY: ENTER; ID : %d", 0);
    *deliver = 1;
  } else if (fs.fsHalf >= AFE_HAL_FS_RAW_PER_FRAME) {
    fs.fsHalf = 0;
    *deliver = 1;
  }
  return 0;
}

uint32_t afe_hal_dev_freq_shift(uint8_t *buffer, afe_hal_frame *frame) {
  uint8_t deliver = 0;
  return afe_hal_dev_freq_shift_collect(buffer, frame, &deliver);
}

// Runs for each raw frame routed here after the survey. AFE_HAL_FS_DONE_FRAME_LIMIT frames are
// tolerated and the next one ends the survey with a timeout, so a fetch cannot drop frames for
// ever.
uint32_t afe_hal_dev_freq_shift_done_frame(void) {
  /* While an operating point is pending the stale-frame accounting bounds the wait. */
  if (g_param && g_param->opPtPending) return 0;
  if (++s_done_frames > AFE_HAL_FS_DONE_FRAME_LIMIT) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] freq shift: no operating point after the survey");
    afe_hal_dev_end_freq_shift();
    return AFE_HAL_ERR_TIMEOUT;
  }
  return 0;
}

}  // extern "C"
