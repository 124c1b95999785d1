/* Charger noise on the start-up frequency under a resting finger, through the whole stack with
 * the default configuration: the governor asks for a search, the framework surveys the four
 * frequencies, the stack settles on the quietest, and the finger stays reported, frames being
 * dropped only while the AFE changes over; once the charger is gone and the return delay has
 * passed, the stack goes back to the default operating point. */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "calyx_client.h"
#include "calyx_shmem.h"
#include "env_gov.h"
#include "host_clock.h"
#include "log_capture.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "selka.h"
#include "sim_rig.h"
#include "sim_scenario.h"
#include "stack_client.h"
#include "touch_handle.h"
#include "vexa_context.h"
#include "watchdog.h"

namespace {

// The log checks count these texts. kMovedTo ends just before the index, so the test appends a
// number to it to tell the move to the quietest frequency from the return to the default one.
const char kSearchStarted[] = "OrvaThread_ExecuteNoiseMitigation: Starting freq search,search order:";
const char kMovedTo[] = "OrvaThread_ExecuteNoiseMitigation: Env Gov wants to move to freq index:";
const char kFailed[] = "OrvaThread_ExecuteNoiseMitigation() : Unable to do noise mitigation !!!";

/* One frame that reached the frame-data callback. */
struct Seen {
  double ms = 0;
  bool dropped = false, touch = false;
  bool changing = false; /* a search or an operating-point change was under way */
};

// Runs the whole stack on a simulated rig and records what the frame-data callback receives.
// Callback appends to seen_ and fills settled_ under m_ while the scans run; the test body
// evaluates both after the scans.
class ThroughTheStack : public ::testing::Test {
 protected:
  // An Open that fails before the rig exists leaves nothing to close, hence the early return. The
  // check against baseThreads_ comes last, after the stack is closed and the rig stopped.
  void TearDown() override {
    if (!rig_) return;
    ts_test::CloseStack(conn_, fwk_);
    rig_->stop();
    ts_test::ExpectNothingLeft(baseThreads_);
    rig_.reset();
  }
  void Open(const char *scenarioText) {
    sim::Scenario scenario;
    std::string err;
    ASSERT_TRUE(sim::parse_scenario(scenarioText, &scenario, &err)) << err;
    ts_test::OpenStackOnScenario(scenario, &rig_, &conn_, &fwk_, &baseThreads_);
    // A fatal assertion inside a helper returns only from that helper, so the failure has to be
    // checked here before the handle is looked up; the test body does the same after Open.
    if (HasFatalFailure()) return;
    h_ = static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, fwk_, conn_));
    ASSERT_NE(h_, nullptr);
    // The fixture itself is the callback's context, so it must outlive the registration; TearDown
    // closes the stack while the members still exist.
    ASSERT_EQ(Orva_RegisterCallback(h_, Callback, this), 0);
  }
  double PanelMs() const { return (host_clock_now_ns() - rig_->start_ns()) / 1e6; }

  static int32_t Callback(void *ctx, OrvaFrameDataRecord rec) {
    ThroughTheStack *t = static_cast<ThroughTheStack *>(ctx);
    Seen s;
    s.ms = t->PanelMs();
    // At most five entries of the record are read, whatever numFrame says. One dropped entry marks
    // the whole record as dropped, and one entry with a touch marks it as touched, so a record can
    // count as both.
    for (int k = 0; k < std::min(rec.sTouchEvent.sTouchOutput.numFrame, 5); ++k) {
      const OrvaTouchFrame &f = rec.sTouchEvent.sTouchOutput.frame[k];
      s.dropped = s.dropped || f.isDropFrame;
      s.touch = s.touch || (f.hasTouch && f.numTouch > 0);
    }
    const OrvaAfe_Params *a = t->h_->pAfeParams;
    s.changing = a->freqSearchActive || a->opPtChangePending || a->index0MovePending;
    std::lock_guard<std::mutex> lk(t->m_);
    t->seen_.push_back(s);
    /* Where the search left the AFE, well after its move. */
    if (s.ms >= 1500 && !t->settled_.seen) {
      // Filled once, by the first record at or after 1500 ms. It cannot wait for the end of the
      // run, because by then the stack has returned to the default point and the AFE and governor
      // no longer show the search's result.
      Settled &w = t->settled_;
      w.seen = true;
      afe_hal_get_param(FREQ_IDX, &w.index);
      afe_hal_get_param(BURST_FREQ, &w.khz);
      afe_hal_get_param(SCAN_INTERVAL, &w.interval);
      const env_gov_state *g = static_cast<const vexa_context *>(t->h_->pAlgoContext)->envGov;
      w.state = g->searchState;
      w.target = g->target;
    }
    return 0;
  }

  std::unique_ptr<sim::Rig> rig_;
  ts_test::Watchdog watchdog_{300, "the governor through the stack"};
  ts_test::LogCapture log_;
  uint64_t conn_ = 0;
  uint32_t fwk_ = 0;
  OrvaHandle *h_ = nullptr;
  int baseThreads_ = 0;
  std::mutex m_;
  std::vector<Seen> seen_;
  struct Settled {
    bool seen = false;
    // The 99s are not among the class's four indices, so a read that fills nothing in cannot pass
    // for a real result.
    uint32_t index = 99, khz = 0, interval = 0;
    uint8_t state = 99;
    uint16_t target = 99;
  } settled_;
};

uint32_t Param(uint32_t id) {
  uint32_t v = 0;
  EXPECT_EQ(afe_hal_get_param(id, &v), 0u);
  return v;
}

TEST_F(ThroughTheStack, ChargerNoiseIsSearchedAwayAndTheFingerStaysReported) {
  // The finger lands at 300 ms and lifts at 12900 ms, after the 12500 ms at which the run's last
  // lambda turns true, so the lift never enters the counts.
  Open("scenario charger\nseed 9\nduration 13000\ncontact finger 9 1\n  at 300 1000 540\n"
       "  up 12900\nfreqnoise 0 2000 100 15 362\n");
  if (HasFatalFailure()) return;
  // Read before the first scan, while BURST_FREQ still holds the start-up frequency; after the
  // search it would give another one.
  const double noisyAtStart = rig_->panel()->freq_noise_at(Param(BURST_FREQ), 0);
  const int failed = ts_test::RunScans(*rig_, conn_, fwk_, 13000 * 1000000ull / 8333,
                                       [](const sTouchEvent &) {},
                                       [this] { return PanelMs() >= 12500; });
  EXPECT_EQ(failed, 0);
  ASSERT_TRUE(settled_.seen);
  const uint32_t settledIndex = settled_.index, settledKhz = settled_.khz;
  const uint32_t settledInterval = settled_.interval;
  const uint8_t settledState = settled_.state;
  const uint16_t settledTarget = settled_.target;

  const vexa_context *lib = static_cast<const vexa_context *>(h_->pAlgoContext);
  ASSERT_NE(lib, nullptr);
  const env_gov_state *g = lib->envGov;
  std::vector<Seen> seen;
  {
    // Copied under the callback's mutex, so the counting below works on a fixed list.
    std::lock_guard<std::mutex> lk(m_);
    seen = seen_;
  }
  int touched = 0, dropped = 0, droppedSteady = 0, frames = 0;
  double firstChange = -1, lastChange = -1;
  for (const Seen &s : seen) {
    // The finger lands at 300 ms; the first 100 ms after that are left out so that its detection
    // does not count as missing touches.
    if (s.ms < 400) continue;
    ++frames;
    touched += s.touch;
    dropped += s.dropped;
    if (s.changing) {
      if (firstChange < 0) firstChange = s.ms;
      // Overwritten by each changing record, so it ends on the return to the default point, while
      // firstChange stays at the search.
      lastChange = s.ms;
    }
    droppedSteady += s.dropped && !s.changing;
  }
  std::printf("  survey metrics:");
  for (uint8_t k = 0; k < g->tableCount; ++k) std::printf(" %u:%u", g->table[k].index, g->table[k].metric);
  std::printf("; AFE changing from %.0f to %.0f ms; %d frames from 400 ms, %d with the finger, "
              "%d dropped (%d outside the change)\n",
              firstChange, lastChange, frames, touched, dropped, droppedSteady);

  EXPECT_GT(noisyAtStart, 50.0) << "the charger sits on the start-up frequency";
  EXPECT_EQ(log_.count(kSearchStarted), 1u);
  EXPECT_EQ(log_.count(kFailed), 0u);
  ASSERT_EQ(g->tableCount, 4) << "the four frequencies of the class were measured";
  uint32_t best = UINT32_MAX;
  uint16_t quietest = 0;
  for (uint8_t k = 0; k < g->tableCount; ++k) {
    // The strict comparison keeps the earlier entry when two metrics are equal. The table still
    // holds the only survey's results, since no second search runs.
    if (g->table[k].metric < best) {
      best = g->table[k].metric;
      quietest = g->table[k].index;
    }
  }
  EXPECT_EQ(settledState, ENV_GOV_IDLE) << "the move has arrived";
  EXPECT_EQ(settledTarget, quietest);
  EXPECT_EQ(settledInterval, 8333u);
  EXPECT_EQ(settledIndex, quietest) << "the AFE runs at the quietest frequency";
  // Asked with the same second argument as noisyAtStart, so the two compare directly: above 50 at
  // the start-up frequency, below 1 here.
  EXPECT_LT(rig_->panel()->freq_noise_at(settledKhz, 0), 1.0);
  EXPECT_NE(quietest, 0) << "the charger's frequency is left";
  EXPECT_EQ(log_.count(kMovedTo + std::to_string(quietest)), 1u);
  EXPECT_EQ(droppedSteady, 0) << "frames are dropped only while the AFE changes over";
  // Integer arithmetic: of 1000 counted frames, at least 901 must carry the finger.
  EXPECT_GT(touched, frames * 9 / 10) << "the finger stays reported";

  /* The charger went at 2 s; 10 s after the move the stack returns to the default point. */
  EXPECT_GT(lastChange, 10000) << "the return's change over";
  EXPECT_LT(lastChange, 11000);
  EXPECT_EQ(log_.count(kMovedTo + std::to_string(g->defaultIndex)), 1u);
  // Read live, unlike the settled values, so it shows the operating point after the return.
  EXPECT_EQ(Param(FREQ_IDX), g->defaultIndex);
  EXPECT_EQ(Param(SCAN_INTERVAL), 8333u);
  EXPECT_EQ(g->searchState, ENV_GOV_IDLE);
  EXPECT_EQ(log_.count(kSearchStarted), 1u) << "no second search";
}

}  // namespace
