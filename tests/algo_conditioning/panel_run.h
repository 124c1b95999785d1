/* The library on the simulated panel: the rig's controller behind the real HAL in virtual time,
 * each frame the HAL delivers (its image rows, then its noise rows) handed to vexa_process_frame
 * as the framework's frame loop hands it, with the default configuration image. */
#ifndef ALGO_CONDITIONING_PANEL_RUN_H
#define ALGO_CONDITIONING_PANEL_RUN_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "host_clock.h"
#include "library_setup.h"
#include "log_capture.h"
#include "sim_rig.h"
#include "vexa.h"

namespace panel_run {

constexpr int kRows = 21;
constexpr int kCols = 40;
constexpr int kNoise = 3;
constexpr int kNodes = kRows * kCols;
constexpr int kSamples = (kRows + kNoise) * kCols;
constexpr uint64_t kMs = 1000000;
/* Display pixels of one node pitch (the panel's display of 2025 x 1080 over 40 x 21 lines). */
constexpr double kColPx = 2025.0 / kCols;
constexpr double kRowPx = 1080.0 / kRows;

class PanelRun {
 public:
  /* Starts the controller on the scenario (the realistic panel unless it says otherwise). */
  explicit PanelRun(const sim::Scenario &scenario, const vexa_config &config);
  ~PanelRun();

  /* One scan: the HAL's frame through vexa_process_frame. false when no frame came. */
  bool Frame();
  /* Frames until the scenario clock reaches t_ms. */
  void RunTo(double t_ms);

  double now_ms() const;
  vexa_context *ctx() const { return ctx_; }
  /* The delta signal conditioning handed on to the touch pipeline this frame. */
  const int16_t *delta() const;
  const vexa_frame_output &out() const { return area_->output; }
  const sim::Panel &panel() const { return *rig_->panel(); }
  uint32_t frames() const { return in_.frameId; }

 private:
  std::unique_ptr<sim::Rig> rig_;
  std::unique_ptr<vexa_config> config_;
  std::unique_ptr<vexa_output_area> area_;
  vexa_frame_input in_{};
  afe_hal_frame frame_{};
  std::vector<int16_t> image_, halBaseline_, noise_;
  std::vector<uint16_t> over_, under_;
  std::vector<int16_t> samples_, delta_;
  vexa_context *ctx_ = nullptr;
  ts_test::LogCapture log_;
};

}  // namespace panel_run

#endif /* ALGO_CONDITIONING_PANEL_RUN_H */
