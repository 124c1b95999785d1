// The production test's checks on captures filled by the test: range, difference and
// peak-to-peak checks, the bits they clear, their console lines and what a full console does.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "afe_hal_inspect_bu21150.h"
#include "inspect_fixture.h"
#include "log_capture.h"

namespace inspect_test {
namespace {

using ts_test::format;

const uint16_t kHealthy = 1200;
// A node inside the tightest limits of every table: row 5, column 20.
const int kRow = 5, kCol = 20;

class InspectChecks : public InspectRecords {
 public:
  // Both groups built, every capture reading a healthy panel.
  void SetUp() override {
    InspectRecords::SetUp();
    Build();
  }
  void Build() {
    afe_hal_free_inspection_data();
    ASSERT_EQ(afe_hal_init_inspection_data(), 0u);
    for (afe_hal_idata *d : {&g_idata_raw_data0, &g_idata_raw_data1, &g_idata_raw_data3, &g_idata_noise,
                             &g_idata_sensor_speed})
      Fill(d);
    num_rx_ = g_idata_raw_data0.info->num_rx;
    log_.clear();
  }
  static void Fill(afe_hal_idata *d) {
    const afe_hal_reg_info &in = *d->info;
    const int rows = in.num_tx ? in.num_tx : in.num_noise_sens;
    for (int f = 0; f < d->frame_num; ++f)
      for (int t = 0; t < rows; ++t)
        for (int c = 0; c < in.num_rx; ++c) {
          // revision 1's unusable centre nodes read low
          const bool low = GetParam() == 1 && t == 10 && (c == 1 || c == 2);
          d->data[(f * rows + t) * in.num_rx + c] = low ? 100 : kHealthy;
        }
  }
  uint16_t &At(afe_hal_idata *d, int t, int c, int frame = 0) {
    return d->data[(frame * d->info->num_tx + t) * d->info->num_rx + c];
  }
  int Node() const { return kRow * num_rx_ + kCol; }
  uint32_t RunAll(uint32_t *result) {
    *result = AFE_HAL_INSPECT_ALL_PASSED;
    return afe_hal_inspect_all(result);
  }
  int num_rx_ = 0;
};

TEST_P(InspectChecks, AHealthyCaptureSetPassesEveryCheck) {
  uint32_t result = 0;
  EXPECT_EQ(RunAll(&result), 0u);
  EXPECT_EQ(result, AFE_HAL_INSPECT_ALL_PASSED);
  EXPECT_EQ(Console(), "");
}

// One faulty node at a time: the bit of its test, the node line, then the test line.
TEST_P(InspectChecks, EachFaultFailsItsOwnTest) {
  const int i = Node();
  struct Row {
    const char *name;
    void (*make)(InspectChecks *);
    uint32_t bit;
    std::string nodeLine;
    std::string testLine;
  };
  const int s = i;  // frame 0
  const std::vector<Row> rows = {
      {"raw data 0 out of range",
       [](InspectChecks *c) {
         for (afe_hal_idata *d : {&g_idata_raw_data0, &g_idata_raw_data1, &g_idata_sensor_speed})
           c->At(d, kRow, kCol) = 3000;
         for (int f = 0; f < 10; ++f) c->At(&g_idata_noise, kRow, kCol, f) = 3000;
       },
       AFE_HAL_INSPECT_RAW_DATA,
       format("Production Test Log: check_range:false:data[%3d]=3000,spec->min[%3d]=%d,spec->max[%3d]=%d,"
              "num_tx=21,num_rx=%d \n",
              s, i, GetParam() ? 1015 : 762, i, GetParam() ? 1415 : 1822, num_rx_),
       "Production Test Log: False Inspection: Raw Data 0\n"},
      {"raw data 0 - raw data 1 = -101",
       [](InspectChecks *c) { c->At(&g_idata_raw_data1, kRow, kCol) = kHealthy + 101; }, AFE_HAL_INSPECT_DIFF_RAW_DATA,
       format("Production Test Log: check_diff_range:false:diff[%3d]=-101,spec->min[%3d]=-100,spec->max[%3d]=100 \n",
              s, i, i),
       "Production Test Log: False Inspection: Raw Data 1\n"},
      {"noise peak-to-peak 101",
       [](InspectChecks *c) {
         for (int f = 1; f < 10; f += 2) c->At(&g_idata_noise, kRow, kCol, f) = kHealthy + 101;
       },
       AFE_HAL_INSPECT_NOISE,
       format("Production Test Log: check_noise_range:false:max[%d]=1301,min[%d]=1200,diff[%d]=101,"
              "spec->min[%d]=-65534,spec->max[%d]=100 \n",
              i, i, i, i, i),
       "Production Test Log: False Inspection: Noise\n"},
      {"sensor speed difference 400",
       [](InspectChecks *c) { c->At(&g_idata_sensor_speed, kRow, kCol) = kHealthy - 400; },
       AFE_HAL_INSPECT_SENSOR_SPEED,
       format("Production Test Log: check_diff_range:false:diff[%3d]=400,spec->min[%3d]=%d,spec->max[%3d]=%d \n", s,
              i, GetParam() ? -217 : -274, i, GetParam() ? 69 : 56),
       "Production Test Log: False Inspection: Sensor Speed\n"},
  };
  for (const Row &r : rows) {
    SCOPED_TRACE(r.name);
    Build();  // the other rows' faults gone
    LendConsole(4096);
    r.make(this);
    uint32_t result = 0;
    EXPECT_EQ(RunAll(&result), 0u);
    EXPECT_EQ(result, AFE_HAL_INSPECT_ALL_PASSED & ~r.bit);
    EXPECT_EQ(ConsoleLines(), (std::vector<std::string>{r.nodeLine, r.testLine}));
    afe_hal_free_inspection_data();
  }
}

TEST_P(InspectChecks, EdgesOfTheChecks) {
  // -100 is inside the difference limits; equal noise samples have no peak-to-peak value
  At(&g_idata_raw_data1, kRow, kCol) = kHealthy + 100;
  EXPECT_TRUE(inspect_raw_data1());
  EXPECT_TRUE(inspect_noise());
  // only the first failing node is reported
  At(&g_idata_raw_data0, 2, 20) = 3000;
  At(&g_idata_raw_data0, 3, 20) = 3000;
  EXPECT_FALSE(inspect_raw_data0());
  EXPECT_EQ(ConsoleLines().size(), 1u);
  EXPECT_EQ(log_.count(format("check_range:false:data[%3d]=3000,spec->min[%3d]=%d,spec->max[%3d]=%d,num_tx=21,"
                              "num_rx=%d",
                              2 * num_rx_ + 20, 2 * num_rx_ + 20, GetParam() ? 1015 : 762, 2 * num_rx_ + 20,
                              GetParam() ? 1415 : 1822, num_rx_)),
            1u);
  // a capture without frames passes
  g_idata_raw_data0.frame_num = 0;
  EXPECT_TRUE(inspect_raw_data0());
  g_idata_raw_data0.frame_num = 1;
}

// A node line that does not fit still fails its check; the test line after it then ends the
// checks with status 2, and no test that did not run is marked passed.
TEST_P(InspectChecks, AFullConsoleEndsTheChecksWithoutPassingWhatDidNotRun) {
  At(&g_idata_raw_data0, kRow, kCol) = 3000;
  At(&g_idata_raw_data1, kRow, kCol) = 3000;
  At(&g_idata_sensor_speed, kRow, kCol) = 3000;
  for (int f = 0; f < 10; ++f) At(&g_idata_noise, kRow, kCol, f) = 3000;
  LendConsole(40);
  uint32_t result = 0;
  EXPECT_EQ(RunAll(&result), 2u);
  EXPECT_EQ(result, AFE_HAL_INSPECT_COMM | AFE_HAL_INSPECT_SENSOR_SHORT);
  EXPECT_EQ(used_, 0u);
  EXPECT_EQ(log_.count("afe_hal_inspect_all: false Inspection: Raw Data 0"), 1u);
  EXPECT_EQ(log_.count("afe_hal_inspect_all: false Inspection: Noise"), 0u);

  // without a console the test line fails with 1
  g_Calyx_console_out = nullptr;
  EXPECT_EQ(RunAll(&result), 1u);
  EXPECT_EQ(result & AFE_HAL_INSPECT_RAW_DATA, 0u);
}

TEST_P(InspectChecks, ASensorShortOfTwoThousandOneHundred) {
  afe_hal_free_inspection_data();
  ASSERT_EQ(afe_hal_init_inspection_data_sensor_short(), 0u);
  for (afe_hal_idata *d : {&g_idata_sensor_short_mutual1, &g_idata_sensor_short_mutual2,
                           &g_idata_sensor_short_mutual3, &g_idata_sensor_short_mutual4,
                           &g_idata_sensor_short_mutual5, &g_idata_sensor_short_mutual6})
    Fill(d);
  const int num_rx = g_idata_sensor_short_mutual3.info->num_rx, i = kRow * num_rx + 5;
  At(&g_idata_sensor_short_mutual3, kRow, 5) = 2100;
  uint32_t result = AFE_HAL_INSPECT_ALL_PASSED;
  EXPECT_EQ(afe_hal_inspect_sensor_short(&result), 0u);
  if (GetParam() == 0) {  // revision 0 sets no sensor-short limit
    EXPECT_EQ(result, AFE_HAL_INSPECT_ALL_PASSED);
    EXPECT_EQ(Console(), "");
    return;
  }
  EXPECT_EQ(result, AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_SENSOR_SHORT);
  EXPECT_EQ(ConsoleLines(),
            (std::vector<std::string>{
                format("Production Test Log: check_range:false:data[%3d]=2100,spec->min[%3d]=-65534,"
                       "spec->max[%3d]=2000,num_tx=21,num_rx=%d \n",
                       i, i, i, num_rx),
                "Production Test Log: False Inspection: Sensor Short (mutual3)\n"}));
  EXPECT_EQ(log_.count("afe_hal_inspect_sensor_short: false Inspection: Sensor Short (mutual3)"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Revisions, InspectChecks, ::testing::Values(0, 1), RevName);

}  // namespace
}  // namespace inspect_test
