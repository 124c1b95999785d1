// The production test's records without a chip: a device-model record that names the panel
// revision, a console buffer lent to the HAL, and a heap checkpoint so that every test ends
// with nothing left allocated.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_inspect_bu21150.h"
#include "afe_hal_types.h"
#include "heap_tracking.h"
#include "log_capture.h"

namespace inspect_test {

// A text's lines, each with its line feed.
inline std::vector<std::string> SplitLines(const std::string &text) {
  std::vector<std::string> out;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    end = end == std::string::npos ? text.size() : end + 1;
    out.push_back(text.substr(at, end - at));
    at = end;
  }
  return out;
}

class InspectRecords : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    rev_ = GetParam();
    std::memset(&param_, 0, sizeof param_);
    param_.panel_rev = static_cast<uint8_t>(rev_);
    saved_param_ = g_param;
    g_param = &param_;
    LendConsole(4096);
  }
  void TearDown() override {
    afe_hal_free_inspection_data();
    afe_hal_free_inspection_data_sensor_short();
    for (afe_hal_idata *d : {&g_idata_raw_data2, &g_idata_raw_data_self, &g_idata_guard_ring}) afe_hal_free_idata(d);
    for (afe_hal_ispec *s : {&g_ispec_raw_data2, &g_ispec_raw_data_self, &g_ispec_guard_ring}) afe_hal_free_ispec(s);
    EXPECT_EQ(heap_.live_blocks(), 0u) << "records left allocated";
    g_Calyx_console_out = nullptr;
    g_Calyx_console_out_size = 0;
    g_Calyx_console_used = nullptr;
    g_param = saved_param_;
  }
  void LendConsole(size_t size) {
    console_.assign(size, '\0');
    used_ = 0;
    g_Calyx_console_out = console_.data();
    g_Calyx_console_out_size = static_cast<uint32_t>(size);
    g_Calyx_console_used = &used_;
  }
  std::string Console() const { return std::string(console_.data(), used_); }
  // The console's lines, each with its line feed.
  std::vector<std::string> ConsoleLines() const { return SplitLines(Console()); }

  int rev_ = 0;
  afe_hal_dev_param param_;
  afe_hal_dev_param *saved_param_ = nullptr;
  std::vector<char> console_;
  uint32_t used_ = 0;
  ts_test::HeapTracking heap_;
  ts_test::LogCapture log_;
};

inline std::string RevName(const ::testing::TestParamInfo<int> &i) { return "rev" + std::to_string(i.param); }

}  // namespace inspect_test
