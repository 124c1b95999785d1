/* Frame acquisition of the BU21150 device model. The blocking read runs without the HAL lock;
 * everything that looks at or changes the device model's state runs under it, one raw frame at
 * a time, so that parameter changes and suspensions on other threads see a consistent model. */
#include "afe_hal_dev_frame.h"

#include <string.h>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_dev_self.h"
#include "afe_hal_driver_bu21150.h"
#include "afe_hal_noise.h"
#include "le_bytes.h"

namespace {

const uint32_t kRows = AFE_HAL_CALC_TX_LINES;
const uint32_t kRawRow = AFE_HAL_CALC_RAW_ROW;
const uint32_t kRx = AFE_HAL_RX_LINES;
const uint16_t kUnreadIndex = 0xFFFF;
const uint32_t kSlots = AFE_HAL_CALC_HISTORY_SLOTS;

/* What a step makes of a raw frame: deliver it, drop it (read the next one), drop it as junk
 * (counted towards the junk limit), fail the fetch, or hand it to the next step. */
enum Outcome { kDeliver, kDrop, kJunk, kFail, kNext };

/* Survey frames dropped in a row for carrying another slot than the survey's. */
uint32_t s_fs_skipped = 0;

bool is_self_unit_cnt(uint8_t unit) {
  return unit == AFE_HAL_HDR_UNIT_CNT_SELF0 || unit == AFE_HAL_HDR_UNIT_CNT_SELF3;
}

bool compact_rows(const uint8_t *buffer, uint32_t offset, uint32_t rows, uint16_t *out) {
  return afe_hal_dev_compact_rows(buffer, offset, rows, out) != 0;
}

/* True when slot is among the slots written and not yet taken from the index store. */
bool slot_pending(uint16_t slot) {
  const uint16_t read = g_param->lastReadIndex == kUnreadIndex ? 0 : g_param->lastReadIndex;
  const uint32_t pending = (g_param->lastWrittenIndex - read) & (kSlots - 1);
  const uint32_t d = (slot - read) & (kSlots - 1);
  return d >= 1 && d <= pending;
}

bool is_mutual_mode(uint16_t mode) {
  return mode == AFE_HAL_SCAN_MODE_MUTUAL || mode == AFE_HAL_SCAN_MODE_GESTURE_MUTUAL;
}

/* A failed register write or chip command inside the frame path leaves the chip in an unknown
 * table: the caller gets the status that makes the framework restart the AFE. */
uint32_t as_fault(uint32_t status) { return status ? AFE_HAL_ERR_TIMEOUT : 0; }

void record_frame(const uint8_t *raw, afe_hal_frame *frame) {
  frame->scanMode = g_current_op_pt->scanMode;
  frame->frameNo = raw[4];
  frame->fsFrameCount = AFE_HAL_FRAME_NOT_FREQ_SHIFT;
  frame->freqIdx = g_current_op_pt->freqIdx;
}

/* The header fields the steps look at. */
struct RawFrame {
  uint8_t *raw;
  uint8_t tp;           /* tp_set_index: the index-store slot the frame was scanned with */
  uint8_t unit;         /* unit_cnt */
  bool mark;            /* byte 0 bit 7: transition mark */
  bool wake;            /* byte 6 bit 0: the chip woke from the idle scan */
  bool asked_self;      /* the idle self frame the request asked for */
  bool counted;         /* a point was pending: the frame counts as a stale one */
  bool unwritten_slot;  /* its slot was not written since the reset */
};

typedef Outcome (*Step)(RawFrame &f, afe_hal_frame *frame, uint32_t *status);

/* Step 3. */
Outcome skip_all_zero(RawFrame &f, afe_hal_frame *, uint32_t *) {
  if (!afe_hal_dev_check_all_zero_frame(f.raw)) return kNext;
  MM_LOG(MM_LOG_INFO, "[ZizozURO] All 0 frame detected: skip this frame");
  return kJunk;
}

/* Step 13: the first idle self frame after a switch to a self-type scan. */
Outcome idle_self_frame(RawFrame &f, afe_hal_frame *frame, uint32_t *status) {
  uint32_t st = afe_hal_dev_set_base_self(f.raw);
  if (st) {
    *status = as_fault(st);
    return kFail;
  }
  if (!g_param->switchFlagSuppressed) frame->flags |= AFE_HAL_FRAME_FLAG_OP_PT_SWITCH;
  if (g_fs_data.fsState == AFE_HAL_FS_STATE_DONE) afe_hal_dev_end_freq_shift();
  record_frame(f.raw, frame);
  return kDeliver;
}

/* Step 5: follows a written operating point until a frame of its table arrives. */
Outcome follow_pending_point(RawFrame &f, afe_hal_frame *frame, uint32_t *status) {
  const bool self_wanted = g_param->selfScanState == AFE_HAL_SELF_SCAN_REQUESTED && f.asked_self;
  if (!g_param->opPtPending) {
    /* The self table is in effect but arming it failed: try again with this frame. */
    return self_wanted ? idle_self_frame(f, frame, status) : kNext;
  }
  f.counted = true;
  if (f.tp == g_param->lastReadIndex) return kNext;
  if (!slot_pending(f.tp)) {
    /* Not a table written since the reset: nothing to decode it with. */
    MM_LOG(MM_LOG_WARN, "[ZizozURO] skip this frame: index = 0x%02x was not written", f.tp);
    f.unwritten_slot = true;
    return kNext;
  }
  uint32_t st = afe_hal_dev_get_index_param(f.tp);
  if (st) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] get update index param error");
    *status = st;
    return kFail;
  }
  if (f.tp == g_param->lastWrittenIndex) {
    g_param->opPtPending = 0;
    if (is_mutual_mode(g_request_op_pt->scanMode) && !g_param->switchFlagSuppressed)
      frame->flags |= AFE_HAL_FRAME_FLAG_OP_PT_SWITCH;
    if (g_fs_data.fsState == AFE_HAL_FS_STATE_DONE) afe_hal_dev_end_freq_shift();
  }
  return self_wanted ? idle_self_frame(f, frame, status) : kNext;
}

/* Step 6: a table that never shows in the frames is written again. */
Outcome count_stale_frame(RawFrame &f, afe_hal_frame *, uint32_t *status) {
  if (f.counted) {
    if (g_param->staleFrameCount <= AFE_HAL_STALE_FRAME_LIMIT) {
      ++g_param->staleFrameCount;
    } else {
      MM_LOG(MM_LOG_INFO, "[ZizozURO] cannot get latest frame...");
      g_param->staleFrameCount = 0;
      if (g_param->tableRecoveryCount > AFE_HAL_TABLE_RECOVERY_LIMIT) {
        *status = AFE_HAL_ERR_TIMEOUT;
        return kFail;
      }
      ++g_param->tableRecoveryCount;
      const bool surveying = g_fs_data.fsState != AFE_HAL_FS_STATE_IDLE;
      (void)afe_hal_dev_recover_table_ctrl();
      if (surveying) {
        /* The rewrite replaced the survey's table: the survey is over. */
        MM_LOG(MM_LOG_ERROR, "[ZizozURO] freq shift: abandoned by table recovery");
        afe_hal_dev_end_freq_shift();
        *status = AFE_HAL_ERR_FRAME_INDEX;
        return kFail;
      }
    }
  }
  /* Counted, but there is nothing to decode it with. */
  return f.unwritten_slot ? kDrop : kNext;
}

/* Step 7: frames of a frequency survey go to the survey, without a header check. */
Outcome route_freq_shift(RawFrame &f, afe_hal_frame *frame, uint32_t *status) {
  if (g_fs_data.fsState == AFE_HAL_FS_STATE_ACTIVE) {
    if (f.tp != g_fs_data.index) {
      MM_LOG(MM_LOG_WARN, "[ZizozURO] skip this frame: g_fs_data.index = 0x%02x, index = 0x%02x",
             g_fs_data.index, f.tp);
      /* A survey whose own frames stopped coming (one lost at a switch) would wait for ever. */
      if (++s_fs_skipped > AFE_HAL_FS_DONE_FRAME_LIMIT) {
        MM_LOG(MM_LOG_ERROR, "[ZizozURO] freq shift: abandoned, no frame of its table");
        afe_hal_dev_end_freq_shift();
        *status = AFE_HAL_ERR_FRAME_INDEX;
        return kFail;
      }
      return kDrop;
    }
    s_fs_skipped = 0;
    uint8_t deliver = 0;
    uint32_t st = afe_hal_dev_freq_shift_collect(f.raw, frame, &deliver);
    if (st) {
      *status = as_fault(st);
      return kFail;
    }
    return deliver ? kDeliver : kDrop;
  }
  s_fs_skipped = 0;
  if (g_fs_data.fsState == AFE_HAL_FS_STATE_DONE) {
    uint32_t st = afe_hal_dev_freq_shift_done_frame();
    if (st) {
      *status = st;
      return kFail;
    }
    return kDrop;
  }
  return kNext;
}

/* Step 8. */
Outcome check_header(RawFrame &f, afe_hal_frame *, uint32_t *status) {
  uint32_t st = afe_hal_dev_check_frame_header(f.raw);
  if (st == AFE_HAL_ERR_FRAME_INDEX) {
    MM_LOG(MM_LOG_INFO, "[ZizozURO] unexpected SELF data detected");
    return kDrop;
  }
  if (st) {
    *status = st;
    return kFail;
  }
  return kNext;
}

/* Step 9: a frame number seen last time is a repeat. */
Outcome record_frame_no(RawFrame &f, afe_hal_frame *frame, uint32_t *) {
  record_frame(f.raw, frame);
  if (f.raw[4] == g_param->lastFrameNo) {
    MM_LOG(MM_LOG_INFO, "[ZizozURO] detect same frame_no");
    return kJunk;
  }
  g_param->lastFrameNo = f.raw[4];
  return kNext;
}

/* Step 10: while the idle scan is armed, reports track the baseline and the wake frame
 * follows the chip to mutual scanning. */
Outcome follow_auto_wakeup(RawFrame &f, afe_hal_frame *frame, uint32_t *status) {
  if (g_param->selfScanState != AFE_HAL_SELF_SCAN_ARMED) return kNext;
  if (!f.wake) {
    if (f.unit == AFE_HAL_HDR_UNIT_CNT_MUTUAL && !g_param->opPtPending) {
      uint32_t st = afe_hal_dev_update_base_self(f.raw);
      if (st) {
        MM_LOG(MM_LOG_ERROR, "[ZizozURO] SELF baseline update error");
        *status = as_fault(st);
        return kFail;
      }
    }
    if (g_current_op_pt->scanMode == AFE_HAL_SCAN_MODE_GESTURE_SELF &&
        AFE_HAL_REG(g_current_reg, AFE_HAL_REG_REPORTS_PER_SCAN) != 1)
      return kDrop;
    return kNext;
  }
  if (is_self_unit_cnt(f.unit) && f.mark) return kDrop;
  if (f.unit == AFE_HAL_HDR_UNIT_CNT_MUTUAL && !f.mark &&
      g_param->autoWakeupState == AFE_HAL_AUTO_WAKEUP_ARMED) {
    uint32_t st = afe_hal_dev_set_auto_wakeup(frame);
    if (st) {
      *status = as_fault(st);
      return kFail;
    }
  }
  return kNext;
}

/* Step 11. */
Outcome check_pulses(RawFrame &f, afe_hal_frame *, uint32_t *status) {
  if (g_param->opPtPending || g_request_op_pt->scanMode == AFE_HAL_SCAN_MODE_GESTURE_SELF ||
      g_current_op_pt->scanMode == AFE_HAL_SCAN_MODE_GESTURE_SELF ||
      g_request_op_pt->scanInterval != g_current_op_pt->scanInterval)
    return kNext;
  if (g_param->pulseCheckSkip) {
    g_param->pulseCheckSkip = 0;
  } else if (afe_hal_dev_check_pulse_num(f.raw) == AFE_HAL_ERR_DRIVER) {
    /* Only the pulse-limit rewrite's failure matters here; a measurement out of range just
     * leaves the limit as it is. */
    *status = AFE_HAL_ERR_TIMEOUT;
    return kFail;
  }
  return kNext;
}

/* Step 12. */
Outcome decode_mutual(RawFrame &f, afe_hal_frame *frame, uint32_t *status) {
  if (f.unit <= AFE_HAL_HDR_UNIT_CNT_FS && (is_self_unit_cnt(f.unit) || f.unit == AFE_HAL_HDR_UNIT_CNT_FS)) {
    MM_LOG(MM_LOG_INFO, "[ZizozURO] invalid data detected, unit_cnt=%d, SELF=%d, FS=%d", f.unit, 0,
           AFE_HAL_HDR_UNIT_CNT_FS);
    *status = AFE_HAL_ERR_FRAME_INDEX;
    return kFail;
  }
  if (afe_hal_dev_process_tx(f.raw, frame)) return kJunk;
  afe_hal_dev_process_noise_sens(f.raw, frame);
  return kDeliver;
}

/* Step 4. */
RawFrame read_header(uint8_t *raw) {
  RawFrame f = {};
  f.raw = raw;
  f.tp = afe_hal_dev_hdr_tp_set_index(raw);
  f.unit = afe_hal_dev_hdr_unit_cnt(raw);
  f.mark = (raw[0] & 0x80) != 0;
  f.wake = (raw[6] & 0x01) != 0;
  const uint8_t smi = afe_hal_dev_hdr_scan_mode_index(raw);
  const uint16_t req_mode = g_request_op_pt->scanMode;
  f.asked_self = ((req_mode == AFE_HAL_SCAN_MODE_SELF && smi == 0) ||
                  (req_mode == AFE_HAL_SCAN_MODE_GESTURE_SELF && smi == 2)) &&
                 is_self_unit_cnt(f.unit);
  return f;
}

/* Steps 3 to 13 for one raw frame, under the HAL lock: the first step that decides ends it. */
const Step kSteps[] = {skip_all_zero,   follow_pending_point, count_stale_frame, route_freq_shift, check_header,
                       record_frame_no, follow_auto_wakeup,   check_pulses,      decode_mutual};

Outcome process(uint8_t *raw, afe_hal_frame *frame, uint32_t *status) {
  RawFrame f = read_header(raw);
  for (Step step : kSteps) {
    const Outcome o = step(f, frame, status);
    if (o != kNext) return o;
  }
  return kDrop; /* the last step always decides */
}

}  // namespace

extern "C" {

uint8_t afe_hal_dev_hdr_tp_set_index(const uint8_t *buffer) { return buffer[0] & 0x0F; }

uint8_t afe_hal_dev_hdr_scan_mode_index(const uint8_t *buffer) { return (buffer[0] >> 4) & 0x03; }

uint8_t afe_hal_dev_hdr_unit_cnt(const uint8_t *buffer) { return buffer[8] & 0x7F; }

uint8_t afe_hal_dev_hdr_sel_rx(const uint8_t *b, uint32_t i) {
  switch (i) {
    case 0: return b[10] & 0x3F;
    case 1: return static_cast<uint8_t>(((b[10] >> 6) & 0x03) | ((b[11] & 0x0F) << 2));
    case 2: return static_cast<uint8_t>(((b[11] >> 4) & 0x0F) | ((b[12] & 0x03) << 4));
    case 3: return (b[12] >> 2) & 0x3F;
    case 4: return b[13] & 0x3F;
    case 5: return static_cast<uint8_t>(((b[13] >> 6) & 0x03) | ((b[14] & 0x0F) << 2));
    default: return 0;
  }
}

uint32_t afe_hal_dev_get_frame(afe_hal_frame *frame) {
  if (!frame) return AFE_HAL_ERR_INVALID_PARAM;
  uint8_t raw[AFE_HAL_RAW_FRAME_MAX];
  memset(raw, 0, sizeof raw);
  {
    MM_ScopedLock lock(g_mutex);
    if (!g_param || !g_hw_cap || !g_request_op_pt || !g_current_op_pt || !g_current_calc_param)
      return AFE_HAL_ERR_INVALID_PARAM;
    if (frame->pOverflowCount) memset(frame->pOverflowCount, 0, kRx * sizeof(uint16_t));
    if (frame->pUnderflowCount) memset(frame->pUnderflowCount, 0, kRx * sizeof(uint16_t));
  }
  frame->flags = 0;
  frame->noiseLevel = 0;
  uint32_t junk = 0;
  for (;;) {
    /* 2 */
    uint16_t size;
    {
      MM_ScopedLock lock(g_mutex);
      size = g_fs_data.fsState == AFE_HAL_FS_STATE_ACTIVE ? fsFrameReadSize : frameReadSize;
    }
    if (size > AFE_HAL_RAW_FRAME_MAX) size = AFE_HAL_RAW_FRAME_MAX;
    afe_hal_driver_update_frame_size(size);
    uint32_t st = afe_hal_driver_read_frame(raw, size, &frame->timestamp);
    if (st) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] get frame error");
      return st;
    }
    MM_ScopedLock lock(g_mutex);
    uint32_t status = 0;
    switch (process(raw, frame, &status)) {
      case kDeliver: return 0;
      case kFail: return status;
      case kJunk:
        if (++junk >= AFE_HAL_JUNK_FRAME_LIMIT) {
          MM_LOG(MM_LOG_ERROR, "[ZizozURO] no usable frame from the chip");
          return AFE_HAL_ERR_TIMEOUT;
        }
        break;
      case kDrop:
      case kNext: junk = 0; break;
    }
  }
}

uint32_t afe_hal_dev_compact_rows(const uint8_t *buffer, uint32_t offset, uint32_t rows, uint16_t *out) {
  /* Revision 1 sends a dummy sample at position 3 of every row. */
  const uint32_t width = mutualRxCount;
  if (width < kRawRow || width > kRawRow + 1) return 0;
  if (offset + rows * width * 2u > AFE_HAL_RAW_FRAME_MAX) return 0;
  const bool dummy = width == kRawRow + 1;
  for (uint32_t r = 0; r < rows; ++r) {
    const uint8_t *row = buffer + offset + r * width * 2u;
    uint32_t j = 0;
    for (uint32_t s = 0; s < width; ++s) {
      if (dummy && s == 3) continue;
      out[r * kRawRow + j++] = le16_read(row + s * 2u);
    }
  }
  return 1;
}

uint32_t afe_hal_dev_check_frame_header(const uint8_t *b) {
  const uint8_t smi = afe_hal_dev_hdr_scan_mode_index(b);
  const uint8_t run = b[1] & 0x01;
  const uint8_t wake = b[6] & 0x01;
  const uint8_t unit = afe_hal_dev_hdr_unit_cnt(b);
  const int index = b[0] & 0x3F;
  if (smi == 2) {
    if (!wake && run != 1) {
      MM_LOG(MM_LOG_INFO, "[ZizozURO] header error (TP_SET_INDEX & INT_RUN_ENB) tp_set_index=%02x, int_run_enb=%d",
             index, 0);
      return AFE_HAL_ERR_FRAME_INDEX;
    }
    if (wake && run == 0 && is_self_unit_cnt(unit)) {
      MM_LOG(MM_LOG_INFO,
             "[ZizozURO] header error (TP_SET_INDEX & INT_RUN_ENB) tp_set_index=%02x, int_run_enb=%d, unit_cnt = %d",
             index, 0, unit);
      return AFE_HAL_ERR_FRAME_INDEX;
    }
  } else if (run != 0) {
    MM_LOG(MM_LOG_INFO, "[ZizozURO] header error (TP_SET_INDEX & INT_RUN_ENB) tp_set_index=%02x, int_run_enb=%d",
           index, 1);
    return AFE_HAL_ERR_FRAME_INDEX;
  }
  if (b[0] & 0x40) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] header error (OVERFLOW)");
    return AFE_HAL_ERR_HEADER;
  }
  if (b[2] & 0x02) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] header error (TABLE_CHECK)");
    return AFE_HAL_ERR_HEADER;
  }
  const bool unit_ok = (smi == 0 || smi == 2) ? (is_self_unit_cnt(unit) || unit == AFE_HAL_HDR_UNIT_CNT_MUTUAL)
                                              : unit == AFE_HAL_HDR_UNIT_CNT_MUTUAL;
  if (!unit_ok) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] header error (UNIT_CNT) scan_mode_index = %d, unit_cnt = %d", smi << 4,
           unit);
    return AFE_HAL_ERR_HEADER;
  }
  for (uint32_t i = 0; i < 6; ++i)
    if (afe_hal_dev_hdr_sel_rx(b, i)) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] header error (SEL_RX[%d])", static_cast<int>(i));
      return AFE_HAL_ERR_HEADER;
    }
  if ((b[14] >> 4) & 0x07) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] header error (SEL_RX_NUM)");
    return AFE_HAL_ERR_HEADER;
  }
  return 0;
}

uint32_t afe_hal_dev_get_index_param(uint16_t index) {
  /* The store hands its slots out in order; at most one lap reaches any slot. */
  for (uint32_t n = 0; n < kSlots; ++n) {
    uint16_t slot = 0;
    uint32_t st = afe_hal_get_index_param(&slot, g_current_calc_param, g_current_op_pt);
    if (st) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] get index param error");
      return st;
    }
    g_param->lastReadIndex = slot;
    if (slot == index) return 0;
  }
  MM_LOG(MM_LOG_ERROR, "[ZizozURO] get index param error");
  return AFE_HAL_ERR_FRAME_INDEX;
}

uint32_t afe_hal_dev_process_tx(uint8_t *buffer, afe_hal_frame *frame) {
  if (!frame->pImage || g_current_calc_param->mutual_rows == 0) return 0;
  uint32_t rows = g_current_calc_param->mutual_rows;
  if (rows > kRows) rows = kRows;
  uint16_t compact[kRows * kRawRow];
  memset(compact, 0, sizeof compact);
  if (!compact_rows(buffer, g_current_calc_param->mutual_block_offset, rows, compact)) {
    MM_LOG(MM_LOG_INFO, "[ZizozURO] one more read_frame");
    return AFE_HAL_ERR_FRAME_INDEX;
  }
  uint32_t st = afe_hal_calc_tx_data(compact, frame);
  if (st) {
    MM_LOG(MM_LOG_INFO, "[ZizozURO] one more read_frame");
    return st;
  }
  afe_hal_dev_sort_rx(frame->pImage, rows);
  return 0;
}

uint32_t afe_hal_dev_process_noise_sens(uint8_t *buffer, afe_hal_frame *frame) {
  if (!frame->pNoise || g_current_calc_param->noise_rows == 0) return 0;
  /* pNoise holds numNoiseUnit rows. */
  uint32_t rows = g_current_calc_param->noise_rows;
  if (rows > g_hw_cap->numNoiseUnit) rows = g_hw_cap->numNoiseUnit;
  if (rows > AFE_HAL_FS_ROWS_PER_RAW) rows = AFE_HAL_FS_ROWS_PER_RAW;
  if (rows == 0) return 0;
  uint16_t compact[AFE_HAL_FS_ROWS_PER_RAW * kRawRow];
  if (!compact_rows(buffer, g_current_calc_param->noise_block_offset, rows, compact)) return 0;
  afe_hal_calc_noise_sens_data(compact, frame->pNoise, rows);
  afe_hal_dev_sort_rx(frame->pNoise, rows);
  afe_hal_calc_noise_baseline(frame->pNoise, rows);
  frame->noiseLevel = afe_hal_calc_noise(frame->pNoise, rows);
  return 0;
}

void afe_hal_dev_sort_rx(int16_t *data, uint32_t rows) {
  int16_t in[kRx];
  for (uint32_t r = 0; r < rows; ++r) {
    int16_t *row = data + r * kRx;
    memcpy(in, row, sizeof in);
    for (uint32_t i = 0; i < kRx; ++i) {
      const uint32_t from = rxPermutation[i];
      row[i] = from < kRx ? in[from] : 0;
    }
  }
}

uint32_t afe_hal_dev_check_all_zero_frame(const uint8_t *buffer) {
  uint32_t n = frameReadSize;
  if (n > AFE_HAL_RAW_FRAME_MAX) n = AFE_HAL_RAW_FRAME_MAX;
  for (uint32_t i = 0; i < n; ++i)
    if (buffer[i]) return 0;
  return AFE_HAL_ERR_RESOURCE;
}

}  // extern "C"
