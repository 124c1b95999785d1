// The library on the simulated panel: frames of a scenario come through the AFE HAL on the
// simulated controller and go through vexa_process_frame on the default configuration.
// Baseline tracking is not built yet, and a baseline captured from one frame keeps that frame's
// noise (row and column common modes included) as a static offset; so the untouched frames are
// averaged and handed to the library as its baseline, the way a resume seeds it.
#ifndef TESTS_DETECTION_LIBRARY_ON_PANEL_H
#define TESTS_DETECTION_LIBRARY_ON_PANEL_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_config.h"
#include "host_clock.h"
#include "library_setup.h"
#include "sim_hal_fixture.h"
#include "vexa.h"

namespace detection_test {

class LibraryOnThePanel : public simhal::SimHalTest {
 protected:
  // The rig plays the scenario; the library is created on the default configuration.
  void Start(const sim::Scenario &scenario) {
    rev_ = 1;
    sim::RigOptions options;
    options.scenario = scenario;
    rig_ = std::make_unique<sim::Rig>(options);
    chip_ = &rig_->chip();
    std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
    ASSERT_EQ(g_afe_state, CLOSED);
    config_ = default_library_config();
    ASSERT_NE(config_, nullptr);
    ASSERT_EQ(vexa_init(config_.get(), &ctx_), 0);
  }
  void TearDown() override {
    if (ctx_ != nullptr) {
      EXPECT_EQ(vexa_destroy(ctx_, 0), 0);
    }
    ctx_ = nullptr;
    SimHalTest::TearDown();
  }
  // Scenario time now, ms.
  double NowMs() const { return (double)(host_clock_now_ns() - rig_->start_ns()) / 1e6; }
  // Fetches the next frame and runs it through the library.
  void NextFrame() {
    ASSERT_EQ(Fetch(&frame_.f), 0u);
    std::memcpy(samples_.data(), frame_.image.data(), (size_t)kPanelRows * kPanelCols * sizeof(int16_t));
    std::memcpy(samples_.data() + kPanelRows * kPanelCols, frame_.noise.data(),
                (size_t)kPanelNoiseRows * kPanelCols * sizeof(int16_t));
    in_.timestamp = frame_.f.timestamp;
    in_.frameId = ++frameNo_;
    in_.freqIndex = (uint16_t)(frame_.f.freqIdx < 0 ? 0 : frame_.f.freqIdx);
    ASSERT_EQ(vexa_process_frame(ctx_, &in_, &area_->output, nullptr), 0);
  }
  // Adds the frame to the mean of the untouched frames.
  void AddUntouched() {
    for (size_t i = 0; i < samples_.size(); ++i) sums_[i] += samples_[i];
    ++untouched_;
  }
  // Seeds the library's baseline with that mean.
  void SeedBaseline() {
    ASSERT_GE(untouched_, 32);
    std::vector<int16_t> seed(samples_.size());
    for (size_t i = 0; i < seed.size(); ++i) seed[i] = (int16_t)std::lround((double)sums_[i] / untouched_);
    ASSERT_EQ(vexa_resume(ctx_, nullptr, in_.timestamp, seed.data()), 0);
  }
  const vexa_frame_output &Output() const { return area_->output; }
  // Runs the scenario to its end. The mean of the frames before seedMs seeds the baseline;
  // every frame after that goes to onFrame(scenario time in ms, the true contacts, the last
  // output frame).
  template <class OnFrame>
  void RunScenario(double seedMs, OnFrame onFrame) {
    const double endMs = rig_->panel()->scenario().duration_ms;
    bool seeded = false;
    for (;;) {
      ASSERT_NO_FATAL_FAILURE(NextFrame());
      const double t_ms = NowMs();
      if (t_ms > endMs) break;
      if (t_ms < seedMs) {
        AddUntouched();
        continue;
      }
      if (!seeded) {
        ASSERT_NO_FATAL_FAILURE(SeedBaseline());
        seeded = true;
        continue;
      }
      const vexa_frame_output &out = Output();
      onFrame(t_ms, rig_->panel()->truth(host_clock_now_ns() - rig_->start_ns()),
              out.frames[out.numFrames > 0 ? out.numFrames - 1 : 0]);
    }
  }
  // The input record of the next frames (its user-experience flags, say).
  vexa_frame_input &Input() { return in_; }

  std::unique_ptr<vexa_config> config_;
  vexa_context *ctx_ = nullptr;
  uint32_t frameNo_ = 0;

 private:
  simhal::Frame frame_;
  std::vector<int16_t> samples_ = std::vector<int16_t>(kPanelSamples, 0);
  std::unique_ptr<vexa_output_area> area_{new vexa_output_area()};
  vexa_frame_input in_ = mutual_frame_input(samples_.data());
  std::vector<int64_t> sums_ = std::vector<int64_t>(kPanelSamples, 0);
  int untouched_ = 0;
};

}  // namespace detection_test

#endif
