/*
 * Drives the library from a simulated controller, one scan at a time. The constructor starts the
 * rig before the HAL and the library, and the destructor takes them down in reverse. The frame
 * descriptors keep raw pointers into the member vectors, so those must not be resized afterwards.
 */
#include "panel_run.h"

#include "vexa_signal_conditioning.h"

namespace panel_run {

PanelRun::PanelRun(const sim::Scenario &scenario, const vexa_config &config)
    : config_(new vexa_config(config)),
      area_(new vexa_output_area),
      image_(AFE_HAL_FRAME_BUFFER_SIZE / 2),
      halBaseline_(AFE_HAL_FRAME_BUFFER_SIZE / 2),
      noise_(kNoise * kCols),
      over_(kCols),
      under_(kCols),
      samples_(kSamples),
      delta_(kNodes) {
  sim::RigOptions options;
  options.scenario = scenario;
  rig_.reset(new sim::Rig(options));
  std::memset(area_.get(), 0, sizeof(vexa_output_area));
  frame_.pImage = image_.data();
  frame_.pBaseline = halBaseline_.data();
  frame_.pNoise = noise_.data();
  frame_.pOverflowCount = over_.data();
  frame_.pUnderflowCount = under_.data();
  EXPECT_EQ(afe_hal_open(), 0u);
  EXPECT_EQ(afe_hal_init(), 0u);
  in_.frameType = VEXA_FRAME_TYPE_MUTUAL;
  in_.samples = samples_.data();
  in_.scanMode = VEXA_SCAN_MODE_MUTUAL;
  in_.reportRate = 120;
  in_.modeByte = 2;
  in_.uxFlags = VEXA_UX_GRIP_REJECTION;
  EXPECT_EQ(vexa_init(config_.get(), &ctx_), 0);
}

PanelRun::~PanelRun() {
  if (ctx_ != nullptr) vexa_destroy(ctx_, 0);
  // The state is read again for the close below, since exit may have changed it.
  if (g_afe_state == AFE_HAL_STATE_NORMAL || g_afe_state == AFE_HAL_STATE_STANDBY) afe_hal_exit();
  if (g_afe_state != AFE_HAL_STATE_CLOSED) afe_hal_close();
  rig_.reset();
}

// Points at the library's own buffer, so the next frame overwrites it.
const int16_t *PanelRun::delta() const { return sc_working_buffer; }

double PanelRun::now_ms() const {
  return (double)(host_clock_now_ns() - rig_->start_ns()) / (double)kMs;
}

bool PanelRun::Frame() {
  const uint64_t irqs = rig_->chip().stats().irqs;
  host_clock_advance_ns(rig_->scan_period_ns());
  // An unchanged interrupt count means the scan delivered nothing, though the clock has already
  // moved on; this lets RunTo end even without frames.
  if (rig_->chip().stats().irqs == irqs) return false;
  if (afe_hal_get_frame(&frame_) != 0) return false;
  std::memcpy(samples_.data(), image_.data(), kNodes * sizeof(int16_t));
  // The 120 noise samples follow the 840 image samples.
  std::memcpy(samples_.data() + kNodes, noise_.data(), kNoise * kCols * sizeof(int16_t));
  in_.frameId += 1;
  in_.timestamp = frame_.timestamp;
  vexa_visualization viz = {delta_.data(), nullptr};
  EXPECT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, &viz), 0);
  if (log_.size() > 10000) log_.clear();
  return true;
}

void PanelRun::RunTo(double t_ms) {
  while (now_ms() < t_ms) Frame();
}

}  // namespace panel_run
