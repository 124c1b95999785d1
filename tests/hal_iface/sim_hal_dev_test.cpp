// The device model's lifecycle operations on the simulated chip: what suspend, resume, reset
// and exit leave in the chip and the model, the interrupt pin and watchdog, the production
// test's entry sequence, and a suspension that ends a waiting fetch.
#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_calc_bu21150.h"
#include "afe_hal_debug.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_freq_shift.h"
#include "afe_hal_inspect_bu21150.h"
#include "afe_hal_noise.h"
#include "afe_hal_types.h"
#include "fake_inspect_steps.h"
#include "host_clock.h"
#include "sim_hal_fixture.h"
#include "touch_driver_stub.h"

namespace simhal {
namespace {

const uint32_t kSensCtrl = 0x086;
// Busy waits count 19.2 MHz ticks: a wait may end a few tens of nanoseconds short.
const uint64_t kBusyWaitSlackNs = 1000;

class SimHalDevTest : public SimHalTest {
 protected:
  void SetUp() override {
    SimHalTest::SetUp();
    fake_inspect::reset();
  }
  bool Sensing() const { return chip_->stats().sensing; }
  void StartSensing() {
    const uint8_t one[2] = {1, 0};
    ASSERT_EQ(afe_hal_write_reg_addr(kSensCtrl, one, 2, AFE_HAL_SCAN_MODE_MUTUAL), 0u);
    ASSERT_TRUE(Sensing());
  }
  size_t PlatformOpens() const { return touch_driver_host_invocations(TOUCH_METHOD_PLATFORM_OPEN); }
  void ExpectFramesFlow() {
    Frame fr;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Fetch(&fr.f), 0u) << i;
  }
};

TEST_P(SimHalDevTest, SuspendStopsSensingThenTheDriver) {
  Reach(NORMAL);
  ExpectFramesFlow();
  g_fs_data.fsState = AFE_HAL_FS_STATE_ACTIVE;  // a survey in progress is abandoned
  const uint64_t before = host_clock_now_ns();
  ASSERT_EQ(afe_hal_suspend(), 0u);
  EXPECT_EQ(chip_->reg(kSensCtrl), 0);
  EXPECT_FALSE(Sensing());
  EXPECT_EQ(g_fs_data.fsState, AFE_HAL_FS_STATE_IDLE);
  EXPECT_EQ(touch_driver_host_irq_line_open(), 0);
  // The scan in progress is given one scan interval to end.
  EXPECT_GE(host_clock_now_ns() - before, static_cast<uint64_t>(g_current_op_pt->scanInterval) * 1000u - kBusyWaitSlackNs);
}

// Resume writes the whole request again (a change made while suspended included), and the
// next idle baseline and pulse check start afresh.
TEST_P(SimHalDevTest, ResumeRewritesTheRequestInFull) {
  Reach(NORMAL);
  ExpectFramesFlow();
  ASSERT_EQ(afe_hal_suspend(), 0u);
  ASSERT_EQ(afe_hal_set_param(SCAN_INTERVAL, 16666), 0u);
  ASSERT_EQ(afe_hal_set_param(REPORT_INTERVAL, 16666), 0u);
  g_param->firstSelfBaseline = 0;
  g_param->pulseCheckSkip = 0;
  g_param->switchFlagSuppressed = 1;
  ASSERT_EQ(afe_hal_resume(), 0u);
  EXPECT_EQ(g_param->firstSelfBaseline, 1);
  EXPECT_EQ(g_param->pulseCheckSkip, 1);
  EXPECT_EQ(g_param->switchFlagSuppressed, 0);
  EXPECT_EQ(g_write_op_pt->scanInterval, 16666u);
  EXPECT_EQ(chip_->reg(0x200) & 3u, 1u);  // the slow scan rate reached the chip
  EXPECT_TRUE(Sensing());
  EXPECT_EQ(touch_driver_host_irq_line_open(), 1);
  ExpectFramesFlow();
  uint32_t v = 0;
  ASSERT_EQ(afe_hal_get_param(SCAN_INTERVAL, &v), 0u);
  EXPECT_EQ(v, 16666u);
}

// A failed register write leaves the model as it was before the resume, still suspended; the
// next resume goes through.
TEST_P(SimHalDevTest, ResumeWhoseWriteFailsRestoresTheModel) {
  Reach(STANDBY);
  g_param->firstSelfBaseline = 0;
  g_param->pulseCheckSkip = 0;
  const afe_hal_dev_param before = *g_param;
  chip_->fail_spi(1);
  EXPECT_EQ(afe_hal_resume(), 3u);
  EXPECT_EQ(log_.count("[ZizozURO] afe_hal_dev_init_reg() failed"), 1u);
  EXPECT_EQ(std::memcmp(g_param, &before, sizeof before), 0);
  EXPECT_EQ(g_afe_state, STANDBY);
  EXPECT_EQ(touch_driver_host_irq_line_open(), 0);
  ASSERT_EQ(afe_hal_resume(), 0u);
  ExpectFramesFlow();
}

TEST_P(SimHalDevTest, ResetFromNormalReturnsTheModelToItsCreationValues) {
  Reach(NORMAL);
  ASSERT_EQ(afe_hal_set_param(SCAN_INTERVAL, 16666), 0u);
  ASSERT_EQ(afe_hal_set_param(REPORT_INTERVAL, 16666), 0u);
  ASSERT_EQ(afe_hal_update_params(), 0u);
  ExpectFramesFlow();
  std::memset(g_self_baseline_buf, 0x11, AFE_HAL_SELF_RX_MAP_SIZE * sizeof(uint16_t));
  std::memset(g_noise_baseline, 0x22, AFE_HAL_NOISE_RX_LINES * sizeof(int16_t));
  g_param->opPtPending = 1;
  g_param->autoWakeupState = 2;
  const size_t opens = PlatformOpens();

  ASSERT_EQ(afe_hal_reset(), 0u);
  EXPECT_EQ(g_afe_state, OPENED);
  EXPECT_FALSE(Sensing());
  const afe_hal_dev_param &p = *g_param;
  EXPECT_EQ(p.lastWrittenIndex, 0);
  EXPECT_EQ(p.lastReadIndex, 0xFFFF);
  for (const uint8_t *b = &p.opPtPending; b <= &p.firstSelfBaseline; ++b) EXPECT_EQ(*b, 0);
  EXPECT_EQ(p.lastFrameNo, 255);
  EXPECT_EQ(p.pulseCheckSkip, 0);
  EXPECT_EQ(p.windowFlag, 0);
  EXPECT_EQ(p.driverReady, 1);
  EXPECT_EQ(p.panel_rev, rev_);
  EXPECT_EQ(g_spi_error_state, 0);

  const afe_hal_op_pt_req &r = *g_request_op_pt;
  EXPECT_EQ(r.scanInterval, 8333u);
  EXPECT_EQ(r.reportInterval, 8333u);
  EXPECT_EQ(r.txVolt, 5500u);
  EXPECT_EQ(r.intTime, 1244u);
  EXPECT_EQ(r.intGain, 1u);
  EXPECT_EQ(r.fingerThreshold, 150);
  EXPECT_EQ(r.scanMode, AFE_HAL_SCAN_MODE_MUTUAL);
  EXPECT_EQ(r.freqIdx, 0);
  EXPECT_EQ(r.burstFreq, 362);
  EXPECT_EQ(r.pulseNum, 24);
  for (const afe_hal_op_pt_req *w : {g_write_op_pt, g_current_op_pt}) {
    EXPECT_EQ(w->scanInterval, 0u);
    EXPECT_EQ(w->scanMode, 0);
    EXPECT_EQ(w->fingerThreshold, 0xFFFF);
    EXPECT_EQ(w->sigRangeIdx, 0xFFFF);
  }
  EXPECT_EQ(std::memcmp(g_current_reg, g_init_reg, AFE_HAL_REG_IMAGE_SIZE), 0);
  // Both records carry the default frame layout.
  for (const afe_hal_calc_param *c : {g_request_calc_param, g_current_calc_param}) {
    EXPECT_EQ(c->mutual_rows, 21);
    EXPECT_EQ(c->noise_rows, 3);
    EXPECT_EQ(c->self_units, 0);
    EXPECT_EQ(c->active_frame_size, rev_ == 1 ? 2032u : 1984u);
  }
  for (uint32_t i = 0; i < AFE_HAL_SELF_RX_MAP_SIZE; ++i) EXPECT_EQ(g_self_baseline_buf[i], 0) << i;
  for (uint32_t i = 0; i < AFE_HAL_NOISE_RX_LINES; ++i) EXPECT_EQ(g_noise_baseline[i], 0) << i;

  // The next initialisation re-arms the driver instead of initialising it again.
  ASSERT_EQ(afe_hal_init(), 0u);
  EXPECT_EQ(PlatformOpens(), opens);
  ExpectFramesFlow();
}

// From OPENED the reset leaves the model alone but still stops sensing and releases the
// driver.
TEST_P(SimHalDevTest, ResetWhileOpenedKeepsTheModel) {
  Reach(NORMAL);
  ASSERT_EQ(afe_hal_exit(), 0u);
  ASSERT_EQ(afe_hal_set_param(SCAN_INTERVAL, 16666), 0u);
  g_param->opPtPending = 1;
  StartSensing();
  ASSERT_EQ(afe_hal_reset(), 0u);
  EXPECT_EQ(g_afe_state, OPENED);
  EXPECT_FALSE(Sensing());
  EXPECT_EQ(g_request_op_pt->scanInterval, 16666u);
  EXPECT_EQ(g_param->opPtPending, 1);
}

TEST_P(SimHalDevTest, ExitStopsSensingAndTheNextInitOnlyRearms) {
  Reach(NORMAL);
  ExpectFramesFlow();
  const size_t opens = PlatformOpens();
  const uint64_t before = host_clock_now_ns();
  ASSERT_EQ(afe_hal_exit(), 0u);
  EXPECT_FALSE(Sensing());
  EXPECT_EQ(g_param->driverReady, 1);
  EXPECT_GE(host_clock_now_ns() - before, 33333000u - kBusyWaitSlackNs);
  ASSERT_EQ(afe_hal_init(), 0u);
  EXPECT_EQ(PlatformOpens(), opens);
  ExpectFramesFlow();
}

TEST_P(SimHalDevTest, InterruptPinAndWatchdog) {
  Reach(NORMAL);
  uint32_t level = 7;
  touch_driver_host_set_gpio_level(33, 1);
  ASSERT_EQ(afe_hal_get_irq_state(&level), 0u);
  EXPECT_EQ(level, 1u);
  touch_driver_host_set_gpio_level(33, 0);
  ASSERT_EQ(afe_hal_get_irq_state(&level), 0u);
  EXPECT_EQ(level, 0u);

  ASSERT_EQ(afe_hal_set_irq_timeout(500), 0u);
  uint32_t period = 0;
  int enabled = 0, running = 0;
  ASSERT_EQ(touch_driver_host_timer_state(0, &period, &enabled, &running), 0);
  EXPECT_EQ(period, 500u);
  EXPECT_EQ(enabled, 1);
}

// ---- production-test entry ----

TEST_P(SimHalDevTest, InspectionRunsItsStepsThenStopsSensing) {
  Reach(NORMAL);
  ASSERT_EQ(afe_hal_exit(), 0u);
  fake_inspect::script().clearBits = {{"all", AFE_HAL_INSPECT_RAW_DATA}, {"sensor_short", AFE_HAL_INSPECT_SENSOR_SHORT}};
  uint64_t lastStep = 0;
  fake_inspect::script().onCall = [&](const std::string &name) {
    lastStep = host_clock_now_ns();
    if (name == "sensor_short") StartSensing();  // the test's captures leave the chip scanning
  };
  uint32_t result = 0;
  ASSERT_EQ(afe_hal_inspect(&result), 0u);
  EXPECT_EQ(result, 63u & ~(AFE_HAL_INSPECT_RAW_DATA | AFE_HAL_INSPECT_SENSOR_SHORT));
  EXPECT_EQ(fake_inspect::script().calls,
            (std::vector<std::string>{"init", "comm", "get_data", "all", "free", "init_sensor_short",
                                      "get_data_sensor_short", "sensor_short", "free_sensor_short"}));
  EXPECT_FALSE(Sensing());
  EXPECT_GE(host_clock_now_ns() - lastStep, 16666000u - kBusyWaitSlackNs);
  EXPECT_EQ(g_afe_state, OPENED);
  // The HAL initialises again after the test.
  ASSERT_EQ(afe_hal_init(), 0u);
  ExpectFramesFlow();
}

// A failing step ends the run with its status after releasing its group; the result word keeps
// what was cleared so far and marks no test that did not run as passed.
TEST_P(SimHalDevTest, InspectionEndsAtTheFirstFailingStep) {
  const uint32_t comm = AFE_HAL_INSPECT_COMM, shortBit = AFE_HAL_INSPECT_SENSOR_SHORT, raw = AFE_HAL_INSPECT_RAW_DATA;
  struct Row {
    const char *failing;
    std::vector<std::string> calls;
    uint32_t result;
  };
  const std::vector<Row> rows = {
      {"comm", {"init", "comm", "free"}, 0},
      {"get_data", {"init", "comm", "get_data", "free"}, comm},
      {"all", {"init", "comm", "get_data", "all", "free"}, 63u & ~raw & ~shortBit},
      {"get_data_sensor_short",
       {"init", "comm", "get_data", "all", "free", "init_sensor_short", "get_data_sensor_short", "free_sensor_short"},
       63u & ~raw & ~shortBit},
      {"sensor_short",
       {"init", "comm", "get_data", "all", "free", "init_sensor_short", "get_data_sensor_short", "sensor_short",
        "free_sensor_short"},
       63u & ~raw & ~shortBit},
  };
  Reach(NORMAL);
  ASSERT_EQ(afe_hal_exit(), 0u);
  for (const Row &r : rows) {
    SCOPED_TRACE(r.failing);
    fake_inspect::reset();
    fake_inspect::script().status[r.failing] = 5;
    fake_inspect::script().clearBits = {{"all", raw}};
    uint32_t result = 0;
    log_.clear();
    EXPECT_EQ(afe_hal_inspect(&result), 5u);
    EXPECT_EQ(fake_inspect::script().calls, r.calls);
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(log_.count("[ZizozURO] afe_hal_dev_inspect() failed, status:5"), 1u);
    EXPECT_EQ(g_afe_state, OPENED);
  }
}

TEST_P(SimHalDevTest, InspectionGoesOnWhenTheStopWriteFails) {
  Reach(NORMAL);
  ASSERT_EQ(afe_hal_exit(), 0u);
  fake_inspect::script().onCall = [&](const std::string &name) {
    if (name == "free_sensor_short") chip_->fail_spi(1);
  };
  uint32_t result = 0;
  EXPECT_EQ(afe_hal_inspect(&result), 0u);
  EXPECT_EQ(result, 63u);
  EXPECT_EQ(log_.count("[ZizozURO] sens_start write error"), 1u);
}

// ---- a suspension that ends a waiting fetch ----

TEST_P(SimHalDevTest, SuspensionEndsAWaitingFetchAsSuspended) {
  Reach(NORMAL);
  ExpectFramesFlow();
  Frame fr;
  uint32_t status = 0;
  // Frames already read are fetched first; the fetch that sleeps is past its state check,
  // waiting for the chip.
  for (int attempt = 0; attempt < 10; ++attempt) {
    std::atomic<pid_t> tid{0};
    std::atomic<bool> done{false};
    std::thread t([&] {
      tid = static_cast<pid_t>(syscall(SYS_gettid));
      status = afe_hal_get_frame(&fr.f);
      done = true;
    });
    while (!done && (tid == 0 || !ThreadSleeping(tid))) std::this_thread::yield();
    if (done) {
      t.join();
      ASSERT_EQ(status, 0u);
      continue;
    }
    ASSERT_EQ(afe_hal_suspend(), 0u);
    t.join();
    break;
  }
  EXPECT_EQ(status, 3u);
  EXPECT_EQ(g_afe_state, STANDBY);
  ASSERT_EQ(afe_hal_resume(), 0u);
  ExpectFramesFlow();
}

// A retried initialisation after a failure behind the driver's initialisation does not
// initialise the driver a second time.
TEST_P(SimHalDevTest, InitRetriedAfterALaterFailureInitialisesTheDriverOnce) {
  Reach(OPENED);
  const size_t opens = PlatformOpens();
  chip_->fail_spi(3);  // the driver's probe write and read, then the OTP trigger
  EXPECT_EQ(afe_hal_init(), 3u);
  EXPECT_EQ(PlatformOpens(), opens + 1);
  EXPECT_EQ(g_afe_state, OPENED);
  ASSERT_EQ(afe_hal_init(), 0u);
  EXPECT_EQ(PlatformOpens(), opens + 1);
  ExpectFramesFlow();
}

INSTANTIATE_TEST_SUITE_P(PanelRevisions, SimHalDevTest, ::testing::Values(0, 1));

}  // namespace
}  // namespace simhal
