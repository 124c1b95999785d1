/* The environment governor alone, fed as the per-frame driver feeds it: a touched mutual frame
 * goes through the noise history (as panel data processing hands it on) and then through the
 * state machine; a survey frame only through the state machine. The request is followed by
 * guard bytes that no step may touch. Times are ticks of the frame clock, one per frame. The
 * settings are those of gov_config.h. */
#ifndef ENV_GOV_FIXTURE_H
#define ENV_GOV_FIXTURE_H

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "env_gov.h"
#include "gov_config.h"
#include "heap_tracking.h"
#include "log_capture.h"
#include "vexa_runtime.h"

namespace gov_test {

constexpr int kSurveyRows = 30;
constexpr int kCols = 40;
constexpr int32_t kTouched = 800;  /* amplitude of a touched frame (touch threshold 300) */
constexpr uint8_t kGuard = 0xA5;

/* The request as it sits in the framework's output area, with the bytes behind it. */
struct RequestArea {
  vexa_afe_request request;
  uint8_t guard[64];
};

class Governor : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(heap_.ok());
    cfg_.reset(new vexa_config);
    fill_governor_config(*cfg_);
    std::memset(&area_, kGuard, sizeof area_);
    std::memset(&area_.request, 0, sizeof area_.request);
    tr.search_wanted = 0;
    noise_.assign(kSurveyRows * kCols, 0);
  }
  void TearDown() override {
    for (uint8_t b : area_.guard) ASSERT_EQ(b, kGuard) << "a byte behind the request changed";
    EXPECT_EQ(env_gov_destroy(&s_), 0);
    EXPECT_EQ(s_, nullptr);
    EXPECT_EQ(heap_.live_blocks(), 0u);
  }

  /* The ACTIVE entry the framework writes: classes and points of noise modes 0 and 1. */
  void SetModes(uint16_t classes0, uint16_t points0, uint16_t classes1, uint16_t points1) {
    vexa_cfg_power_mode_op_pts &active = cfg_->envGov.powerModeOpPts[2];
    active.supported = 1;
    active.noiseHandlingMode[0] = {classes0, points0};
    active.noiseHandlingMode[1] = {classes1, points1};
  }
  void Create() {
    ASSERT_EQ(env_gov_create(&s_, cfg_.get()), 0);
    ASSERT_EQ(env_gov_reset(s_, cfg_.get()), 0);
  }

  env_gov_frame_info Info(uint16_t index, uint16_t type, uint16_t scanMode) {
    env_gov_frame_info info;
    std::memset(&info, 0, sizeof info);
    info.clock = clock_;
    info.frameType = type;
    info.opPointIndex = index;
    info.scanMode = scanMode;
    info.reportRate = 120;
    info.frameByte = 2;
    info.frameScore = score_;
    info.usb = usb_;
    return info;
  }
  /* A conditioned mutual frame at index with this sensing level and amplitude. */
  void Mutual(uint16_t index, uint16_t level, int32_t amplitude = kTouched) {
    clock_ += 1;
    EstNoiseCategoryFromCnsl(s_, cfg_.get(), level, amplitude, clock_, index);
    env_gov_frame_info info = Info(index, VEXA_FRAME_TYPE_MUTUAL, VEXA_SCAN_MODE_MUTUAL);
    info.amplitude = amplitude;
    info.sensingLevel = level;
    ASSERT_EQ(env_gov_process(s_, &info, &area_.request), 0);
  }
  /* A survey frame at index whose largest sample (negative, to see the absolute value) is
   * metric. */
  void Survey(uint16_t index, int16_t metric) {
    clock_ += 1;
    noise_.assign(kSurveyRows * kCols, 3);
    noise_[(size_t)(index * 37 + 11) % noise_.size()] = (int16_t)-metric;
    env_gov_frame_info info =
        Info(index, VEXA_FRAME_TYPE_NOISE_SENSING, VEXA_SCAN_MODE_NOISE_SENSING);
    info.noiseSamples = noise_.data();
    info.columns = kCols;
    info.rows = kSurveyRows;
    ASSERT_EQ(env_gov_process(s_, &info, &area_.request), 0);
  }
  /* Touched noisy frames at index until a search starts. */
  void StartSearch(uint16_t index) {
    for (int f = 0; f < 8 && s_->searchState != ENV_GOV_MEASURING; ++f) Mutual(index, 200);
    ASSERT_EQ(s_->searchState, ENV_GOV_MEASURING);
  }
  /* Survey frames for the candidates the request carries, metric per index. */
  void SurveyAll(const std::vector<int16_t> &metricOfIndex) {
    const std::vector<uint16_t> order = Candidates();
    for (uint16_t index : order) Survey(index, metricOfIndex.at(index));
  }
  std::vector<uint16_t> Candidates() const {
    const vexa_afe_request &r = area_.request;
    return std::vector<uint16_t>(r.candidates, r.candidates + r.candidate_count);
  }
  const vexa_afe_request &req() const { return area_.request; }

  ts_test::HeapTracking heap_;
  std::unique_ptr<vexa_config> cfg_;
  env_gov_state *s_ = nullptr;
  RequestArea area_;
  std::vector<int16_t> noise_;
  uint32_t clock_ = 1000;
  uint16_t score_ = 100;
  uint32_t usb_ = 0;
};

}  // namespace gov_test

#endif /* ENV_GOV_FIXTURE_H */
