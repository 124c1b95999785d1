/* Idle self-capacitance scanning: the chip compares every idle scan with per-column baselines
 * and a threshold held in its registers, and switches to mutual scanning by itself when a touch
 * shows. The device model sets those baselines from the first idle self frame, keeps them
 * following slow drift, and follows the chip when it wakes. */
#include "afe_hal_dev_self.h"

#include "MMOSAL.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_frame.h"
#include "afe_hal_driver_bu21150.h"
#include "le_bytes.h"
#include "touch_driver_stub.h"

namespace {

// Index into g_op_pts, so that table needs at least six entries; a gesture wake copies the scan
// mode and both intervals from this entry.
const uint32_t kGestureMutualOpPt = 5;
// The largest 16-bit threshold. It must not be stored in g_current_reg, because the closing write
// of afe_hal_dev_update_base_self reads the real threshold back from that image.
const uint16_t kThresholdOff = 0xFFFF;

// True for a column that takes part in baselining. numDisabledEdgeRx columns are dropped at both
// ends: with 10 columns and an edge of 2, columns 2 to 7 remain. The right edge is tested as a
// sum, since selfRxCount - edge would wrap around if the edge were the larger.
bool column_used(uint32_t i) {
  const uint32_t edge = g_request_op_pt->numDisabledEdgeRx;
  if (i < edge || i + edge >= selfRxCount) return false;
  // Panels of revision 1 also leave out column 3: its baseline is set to 0 and is not tracked
  // afterwards.
  return !(g_param->panel_rev == 1 && i == 3);
}

// Register addresses count bytes and a baseline takes two, so a column mapped to slot 3 lies 6
// bytes past the first one. The map is needed because the chip's order of baselines is not the
// column order.
uint32_t baseline_reg(uint32_t i) { return AFE_HAL_REG_SELF_BASELINE + 2u * selfRxMap[i]; }

/* Sum of column i over the self units of a layout; false when they do not lie in the frame. */
bool column_sum(const uint8_t *buffer, uint32_t offset, uint32_t units, uint32_t i, uint32_t *sum) {
  // The bound covers the whole block, not just column i: 2 units of 30 columns at offset 100 need
  // 220 bytes. On failure *sum is left untouched.
  if (offset + units * selfRxCount * 2u > AFE_HAL_RAW_FRAME_MAX) return false;
  uint32_t s = 0;
  // Units follow one another, each with selfRxCount little-endian 16-bit samples. With 30 columns,
  // column 4 of unit 1 is sample 34, at byte 68 of the block.
  for (uint32_t u = 0; u < units; ++u) s += le16_read(buffer + offset + (u * selfRxCount + i) * 2u);
  *sum = s;
  return true;
}

}  // namespace

extern "C" {

// Turns one idle self frame into the chip's wake-up reference: average the columns, build the
// armed register image, write it, then set the watchdog and the driver's scan mode. The state
// fields are marked armed only after the register write and the watchdog have both succeeded, so
// an earlier failure leaves the caller able to try again with another frame.
uint32_t afe_hal_dev_set_base_self(const uint8_t *buffer) {
  if (!buffer) return AFE_HAL_ERR_INVALID_PARAM;
  if (!g_param || !g_current_calc_param || !g_current_reg || !g_self_baseline_buf || !g_request_op_pt)
    return AFE_HAL_ERR_INVALID_PARAM;
  // The edits below go straight into the current image before anything is sent, so after a failed
  // write it already holds the armed values.
  uint16_t *reg = g_current_reg;
  /* The layout the frame was scanned with: after a failed attempt the requested one is
   * already the armed layout. */
  const afe_hal_calc_param *layout = g_current_calc_param;
  const uint32_t units = layout->self_units;
  // Bounds the column index by AFE_HAL_SELF_RX_MAX. column_used still measures the right edge from
  // the uncapped selfRxCount.
  const uint32_t count = selfRxCount <= AFE_HAL_SELF_RX_MAX ? selfRxCount : AFE_HAL_SELF_RX_MAX;

  /* 1: baselines from the self units of this frame */
  for (uint32_t i = 0; i < count; ++i) {
    // A column that is unused, or whose units do not lie in the frame, gets a baseline of 0
    // instead of keeping an old one.
    uint16_t avg = 0;
    uint32_t sum = 0;
    // The test for zero units has to come before the division.
    if (column_used(i) && units != 0 && column_sum(buffer, layout->self_block_offset, units, i, &sum))
      avg = static_cast<uint16_t>(sum / units);
    // The average is kept twice: at the mapped place in the register image for the chip, and in
    // column order in g_self_baseline_buf for the later drift tracking.
    AFE_HAL_REG(reg, baseline_reg(i)) = avg;
    g_self_baseline_buf[i] = avg;
  }

  /* 2: arm the chip */
  AFE_HAL_REG(reg, 0x01Eu) = 1;
  AFE_HAL_REG(reg, AFE_HAL_REG_AUTO_WAKEUP) = 1;
  // Keeps bit 8, sets bit 0 and clears the rest: 0x0342 becomes 0x0101.
  AFE_HAL_REG(reg, 0x202u) = static_cast<uint16_t>((AFE_HAL_REG(reg, 0x202u) & 0x0100u) | 1u);
  AFE_HAL_REG(reg, AFE_HAL_REG_MUTUAL_ROWS) = 21;
  AFE_HAL_REG(reg, AFE_HAL_REG_NOISE_ROWS) = 2;
  AFE_HAL_REG(reg, AFE_HAL_REG_SELF_UNITS) = 1;
  AFE_HAL_REG(reg, AFE_HAL_REG_IDLE_ARM) = 0;

  /* 3: the first idle baseline after initialisation or resume scans four rows per idle scan */
  const uint8_t first = g_param->firstSelfBaseline;
  if (first) {
    AFE_HAL_REG(reg, AFE_HAL_REG_IDLE_SELF_ROWS) = 4;
    AFE_HAL_REG(reg, AFE_HAL_REG_IDLE_SELF) = 1538;
    g_param->firstSelfBaseline = 0;
  } else {
    AFE_HAL_REG(reg, AFE_HAL_REG_IDLE_SELF_ROWS) = 1;
    AFE_HAL_REG(reg, AFE_HAL_REG_IDLE_SELF) = 1536;
  }

  /* 4, 5, 6 */
  afe_hal_dev_convert_report_interval_us(g_request_op_pt->scanMode, g_request_op_pt->scanInterval,
                                         g_request_op_pt->reportInterval);
  afe_hal_dev_update_calc_param();
  afe_hal_dev_convert_finger_th(g_request_op_pt->fingerThreshold);

  /* 7 */
  afe_hal_driver_disable_interrupt();
  // The ring is emptied while the interrupt is closed, so frames scanned with the old table are
  // not taken for frames of the armed one.
  afe_hal_driver_reset_buffer_index();
  uint32_t st = afe_hal_dev_write_reg();
  if (st) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] register write error");
    /* The retry on the next self frame is again the first baseline. */
    g_param->firstSelfBaseline = first;
    // Opened on failure as well, otherwise no further self frame would arrive to retry with.
    afe_hal_driver_enable_interrupt();
    return st;
  }
  /* 8 */
  afe_hal_driver_enable_interrupt();
  // Idle frames are expected at the report interval, so the watchdog is given that one and not the
  // scan interval.
  st = afe_hal_driver_set_timeout(1, g_request_op_pt->reportInterval, 0);
  if (st) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] timeout setting error");
    return st;
  }
  /* 9, 10 */
  g_param->switchFlagSuppressed = 0;
  // Set before the scan mode is passed on, so both states stay armed even if that last call fails:
  // the chip's table is written by then.
  g_param->selfScanState = AFE_HAL_SELF_SCAN_ARMED;
  g_param->autoWakeupState = AFE_HAL_AUTO_WAKEUP_ARMED;
  return afe_hal_driver_set_scan_mode(g_request_op_pt->scanMode);
}

// Drift tracking. A column whose average leaves a dead band around its baseline moves the baseline
// by one fixed step per call and does not jump to the new average, so a short disturbance shifts
// it little. With no column outside the band, nothing is sent to the chip.
uint32_t afe_hal_dev_update_base_self(const uint8_t *buffer) {
  if (!buffer || !g_param || !g_current_calc_param || !g_current_reg || !g_self_baseline_buf)
    return AFE_HAL_ERR_INVALID_PARAM;
  uint16_t *reg = g_current_reg;
  const afe_hal_calc_param *layout = g_current_calc_param;
  // An idle row count of 0 is taken as 1, because it divides the threshold below.
  const uint32_t rows = layout->idle_self_rows ? layout->idle_self_rows : 1;
  // Half the threshold of a single row, rounded down twice: a threshold of 401 over 4 rows gives
  // 100, then 50. With a baseline of 1000, averages from 950 to 1050 change nothing and 1051
  // raises it one step.
  const int32_t h = static_cast<int32_t>((AFE_HAL_REG(reg, AFE_HAL_REG_SELF_FINGER_TH) / rows) / 2u);
  const uint32_t units = layout->self_units;
  if (units == 0) return 0;
  const uint32_t count = selfRxCount <= AFE_HAL_SELF_RX_MAX ? selfRxCount : AFE_HAL_SELF_RX_MAX;
  bool changed = false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t sum = 0;
    // A column that is skipped here keeps its baseline, unlike in afe_hal_dev_set_base_self, which
    // would set it to 0.
    if (!column_used(i) || !column_sum(buffer, layout->self_block_offset, units, i, &sum)) continue;
    const int32_t avg = static_cast<int32_t>(sum / units);
    const int32_t base = g_self_baseline_buf[i];
    const int32_t d = avg - base;
    int32_t step = 0;
    if (d > h) step = AFE_HAL_SELF_TRACK_STEP;
    if (d < -h) step = -AFE_HAL_SELF_TRACK_STEP;
    if (step == 0) continue;
    int32_t nb = base + step;
    // The sum is held in 32 bits, so a step past either end is clamped to 0 or 65535 and does not
    // wrap.
    if (nb < 0) nb = 0;
    if (nb > 0xFFFF) nb = 0xFFFF;
    // The register copy takes the same step from its own value and is not overwritten with nb, so
    // a difference between the two copies survives, apart from clamping.
    int32_t nr = AFE_HAL_REG(reg, baseline_reg(i)) + step;
    if (nr < 0) nr = 0;
    if (nr > 0xFFFF) nr = 0xFFFF;
    g_self_baseline_buf[i] = static_cast<uint16_t>(nb);
    AFE_HAL_REG(reg, baseline_reg(i)) = static_cast<uint16_t>(nr);
    changed = true;
  }
  if (!changed) return 0;
  /* The threshold is off while the baselines change, so that the chip does not wake on a
   * half-written set. */
  const uint16_t mode = g_request_op_pt->scanMode;
  uint32_t st = afe_hal_dev_write_reg16(AFE_HAL_REG_SELF_FINGER_TH, kThresholdOff, mode);
  if (st) return st;
  const uint32_t first = afe_hal_reg_word(AFE_HAL_REG_SELF_BASELINE);
  // 0x07C - 0x028 is 84 bytes, or 42 baselines. The whole range goes out in one transfer, even if
  // a single column moved.
  const uint32_t bytes = 0x07Cu - AFE_HAL_REG_SELF_BASELINE; /* 0x028-0x07A */
  st = afe_hal_driver_write_reg_addr(AFE_HAL_REG_SELF_BASELINE, reinterpret_cast<const uint8_t *>(reg + first),
                                     bytes, mode);
  if (st) return st;
  // Puts the real threshold back from the image, which arms the wake-up again with the new
  // baselines.
  return afe_hal_dev_write_reg16(AFE_HAL_REG_SELF_FINGER_TH, AFE_HAL_REG(reg, AFE_HAL_REG_SELF_FINGER_TH), mode);
}

// Brings the host's state in line with a chip that has already switched to mutual scanning by
// itself: choose the new operating point, make it requested, written and current at once, then
// adjust tables, watchdog and scan mode.
uint32_t afe_hal_dev_set_auto_wakeup(afe_hal_frame *frame) {
  if (!frame || !g_param || !g_request_op_pt || !g_write_op_pt || !g_current_op_pt || !g_op_pts)
    return AFE_HAL_ERR_INVALID_PARAM;
  afe_hal_op_pt_req *req = g_request_op_pt;
  // The point that was being scanned decides the case: idle self scanning wakes to normal mutual
  // scanning, anything else to the gesture entry of g_op_pts.
  if (g_current_op_pt->scanMode == AFE_HAL_SCAN_MODE_SELF) {
    req->scanMode = AFE_HAL_SCAN_MODE_MUTUAL;
    // Idle reporting may be slower than scanning; after a wake each scan is to be reported.
    // Intervals of 8000 and 80000 become 8000 and 8000.
    req->reportInterval = req->scanInterval;
    frame->flags |= AFE_HAL_FRAME_FLAG_WAKE_MUTUAL;
  } else {
    // Written before the request is changed, so a failure here leaves the operating points and the
    // frame as they were.
    uint32_t st = afe_hal_dev_write_reg16(AFE_HAL_REG_RES2, 3, req->scanMode);
    if (st) return st;
    const afe_hal_op_pt &e = g_op_pts[kGestureMutualOpPt];
    req->scanMode = e.scanMode;
    req->scanInterval = e.scanInterval;
    req->reportInterval = e.reportInterval;
    frame->flags |= AFE_HAL_FRAME_FLAG_WAKE_GESTURE;
  }
  /* The chip already scans the mutual point. */
  *g_write_op_pt = *req;
  *g_current_op_pt = *req;
  uint32_t st = afe_hal_dev_convert_op_pt(req);
  if (st) {
    MM_LOG(MM_LOG_ERROR, "[ZizozURO] convert op_pt error");
    return st;
  }
  // The idle watchdog ran on the report interval; from here it follows the mutual scan interval.
  st = afe_hal_driver_set_timeout(1, g_current_op_pt->scanInterval, 0);
  if (st) return st;
  st = afe_hal_driver_set_scan_mode(g_current_op_pt->scanMode);
  if (st) return st;
  // Below a selfWriteCount of 2 no register set is written here, and the wake is finished by the
  // watchdog and scan mode settings alone.
  if (g_param->selfWriteCount >= 2) {
    afe_hal_driver_disable_interrupt();
    afe_hal_driver_reset_buffer_index();
    st = afe_hal_dev_write_reg();
    if (st) {
      MM_LOG(MM_LOG_ERROR, "[ZizozURO] register write error");
      afe_hal_driver_enable_interrupt();
      return st;
    }
    afe_hal_driver_enable_interrupt();
  }
  // Reached only when the steps above have succeeded. The frame is relabelled because its scan
  // mode has to match the new current point.
  g_param->autoWakeupState = AFE_HAL_AUTO_WAKEUP_WOKE;
  frame->scanMode = g_current_op_pt->scanMode;
  touch_skarn_send_data("MUTUAL_STARTED: ENTER; ID : %d", 0);
  return 0;
}

// Writes the table of the current point and then that of the requested point, so the chip ends on
// the requested one. The second step is tried even if the first fails, and the first error is the
// one returned.
uint32_t afe_hal_dev_recover_table_ctrl(void) {
  if (!g_current_op_pt || !g_request_op_pt) return AFE_HAL_ERR_INVALID_PARAM;
  uint32_t first = 0;
  const struct {
    const afe_hal_op_pt_req *op;
    const char *convertError;
  } steps[2] = {{g_current_op_pt, "[ZizozURO] convert current_op_pt error"},
                {g_request_op_pt, "[ZizozURO] convert request_op_pt error"}};
  for (const auto &s : steps) {
    uint32_t st = afe_hal_dev_convert_op_pt(s.op);
    if (st) {
      MM_LOG(MM_LOG_ERROR, "%s", s.convertError);
    } else {
      afe_hal_driver_disable_interrupt();
      afe_hal_driver_reset_buffer_index();
      st = afe_hal_dev_write_reg();
      // Reopened before the result is looked at, so a failed write does not leave the line closed.
      afe_hal_driver_enable_interrupt();
      if (st) MM_LOG(MM_LOG_ERROR, "[ZizozURO] register write error");
    }
    if (st && !first) first = st;
  }
  return first;
}

}  // extern "C"
