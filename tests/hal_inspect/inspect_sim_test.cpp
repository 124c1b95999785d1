// Whole production-test runs through the AFE HAL on the simulated chip and panel, in virtual
// time: a healthy panel on both revisions, the panel defects the simulator offers, and a table
// of faults with exact values, each run on its own.
//
// Exact values come from a route on the bus: it rewrites chosen nodes of the frames of one
// register set so that the production test's normalisation (as the simulator's reference
// decoder computes it, sharing no code with the HAL) gives the wanted value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_config.h"
#include "afe_hal_driver_bu21150.h"
#include "afe_hal_inspect_bu21150.h"
#include "heap_tracking.h"
#include "host_clock.h"
#include "inspect_fixture.h"
#include "log_capture.h"
#include "ref_decoder.h"
#include "sim_fetch.h"
#include "sim_rig.h"
#include "touch_driver_host.h"

namespace inspect_test {
namespace {

using ts_test::format;

const uint32_t kGeneral = 208, kDynamic = 480;

// The bus between the stack and the chip, rewriting frames of chosen register sets.
class FaultRoute {
 public:
  FaultRoute(sim::Bu21150 *chip, int rev) : chip_(chip), rev_(rev) {}
  touch_spi_target target() { return {this, &FaultRoute::xfer}; }

  // Node (row, panel column) of every frame of a register set reads value(k) for its k-th frame.
  void pin(int index, int t, int col, std::function<int(int)> value) {
    std::lock_guard<std::mutex> lk(m_);
    pins_[index].push_back({t, col, std::move(value)});
  }
  void pin(int index, int t, int col, int value) {
    pin(index, t, col, [value](int) { return value; });
  }
  // Frames of this set carry an index no set has.
  void hide_index(int index) {
    std::lock_guard<std::mutex> lk(m_);
    hidden_ = index;
  }
  void forget_tables() {
    std::lock_guard<std::mutex> lk(m_);
    tables_.clear();
    firstWritten_.clear();
  }
  int frames_of(int index) {
    std::lock_guard<std::mutex> lk(m_);
    return frames_[index];
  }
  // Frames read since the register set was first written, whatever set they carry: the chip
  // may scan one more frame of the set before.
  int frames_since_written(int index) {
    std::lock_guard<std::mutex> lk(m_);
    auto it = firstWritten_.find(index);
    return it == firstWritten_.end() ? 0 : allFrames_ - it->second;
  }
  // Word 208 of each dynamic block written, in order.
  std::vector<uint16_t> tables_written() {
    std::lock_guard<std::mutex> lk(m_);
    return tables_;
  }
  std::string error() {
    std::lock_guard<std::mutex> lk(m_);
    return error_;
  }

 private:
  struct Pin {
    int t, col;
    std::function<int(int)> value;
  };

  static int xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
    FaultRoute *self = static_cast<FaultRoute *>(ctx);
    const int r = self->chip_->xfer(tx, txLen, rx, rxLen);
    if (r != 0 || !tx || txLen < 3) return r;
    const uint32_t address = (static_cast<uint32_t>(tx[1]) << 8) | tx[2];
    std::lock_guard<std::mutex> lk(self->m_);
    if (tx[0] == 0x02) self->written(address, tx + 3, txLen - 3);
    if (tx[0] == 0x03 && address == 0x400 && rxLen > 5) self->frame_read(rx + 3, rxLen - 3);
    return r;
  }
  // The wire carries each word high byte first.
  static void swap_pairs(uint8_t *p, uint32_t n) {
    for (uint32_t i = 0; i + 1 < n; i += 2) std::swap(p[i], p[i + 1]);
  }
  void written(uint32_t address, const uint8_t *wire, uint32_t n) {
    if (!((address == 0 && n == kGeneral) || (address == 0x200 && n == kDynamic))) return;
    uint8_t *to = image_ + (address == 0 ? 0 : kGeneral);
    std::copy(wire, wire + n, to);
    swap_pairs(to, n);
    if (address == 0x200) {
      tables_.push_back(static_cast<uint16_t>(to[0] | (to[1] << 8)));
      firstWritten_.emplace(to[1] & 0x3F, allFrames_);
    }
  }
  void frame_read(uint8_t *wire, uint32_t n) {
    std::vector<uint8_t> f(wire, wire + n);
    swap_pairs(f.data(), n);
    const int index = f[0] & 0x3F;
    ++frames_[index];
    ++allFrames_;
    if (index == hidden_) f[0] |= 0x3F;
    auto it = pins_.find(index);
    if (it != pins_.end() && index == (image_[209] & 0x3F))
      for (const Pin &p : it->second) solve(&f, p.t, p.col, p.value(frames_[index] - 1));
    swap_pairs(f.data(), n);
    std::copy(f.begin(), f.end(), wire);
  }
  // The raw sample of (t, col) that normalises to value.
  void solve(std::vector<uint8_t> *f, int t, int col, int value) {
    std::vector<int> lines, panel;
    auto word = [this](int off) { return image_[off] | (image_[off + 1] << 8); };
    for (int i = 0; i <= 42; ++i)
      if ((word(i <= 15 ? 664 : (i <= 31 ? 662 : 660)) >> (i % 16)) & 1) lines.push_back(i);
    static const int kPanel[41] = {3,  2,  1,  7,  6,  5,  10, 11, 9,  12, 0,  13, 14, 15, 16, 17, 8,  18, 20, 19, 23,
                                   24, 22, 21, 26, 25, 29, 28, 27, 31, 30, 32, 33, 34, 35, 36, 4,  37, 39, 38, 40};
    for (int i = 0; i < (rev_ == 1 ? 41 : 40); ++i)
      if (std::find(lines.begin(), lines.end(), kPanel[i]) != lines.end()) panel.push_back(kPanel[i]);
    const int num_rx = static_cast<int>(lines.size());
    const int k = static_cast<int>(std::find(lines.begin(), lines.end(), panel[static_cast<size_t>(col)]) - lines.begin());
    uint8_t *sample = f->data() + 16 + 2 * (t * num_rx + k);
    auto normalised = [&](int raw) {
      sample[0] = static_cast<uint8_t>(raw);
      sample[1] = static_cast<uint8_t>(raw >> 8);
      return static_cast<int>(ref::normalise_capture(image_, rev_, f->data()).values[static_cast<size_t>(t * num_rx + col)]);
    };
    int lo = 0, hi = 65535;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (normalised(mid) < value)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (normalised(lo) != value) error_ = format("%d cannot be reached at (%d, %d)", value, t, col);
  }

  sim::Bu21150 *chip_;
  int rev_;
  std::mutex m_;
  uint8_t image_[688] = {};
  std::map<int, std::vector<Pin>> pins_;
  std::map<int, int> frames_;
  int allFrames_ = 0;
  std::map<int, int> firstWritten_;  // set index -> frames read before its first write
  std::vector<uint16_t> tables_;
  int hidden_ = -1;
  std::string error_;
};

class InspectSim : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { rev_ = GetParam(); }
  void TearDown() override {
    if (g_afe_state != CLOSED) {
      EXPECT_EQ(afe_hal_close(), 0u);
    }
    rig_.reset();
  }
  // The HAL open on the rig, initialised, then exited as before an inspection.
  void Start(const sim::PanelConfig &panel, const sim::Bu21150Faults &faults = {}) {
    rig_.reset();
    route_.reset();
    sim::RigOptions options;
    options.panel_rev = rev_;
    options.scenario.contacts.clear();
    options.panel = panel;
    rig_ = std::make_unique<sim::Rig>(options);
    std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
    route_ = std::make_unique<FaultRoute>(&rig_->chip(), rev_);
    target_ = route_->target();
    rig_->route_spi(&target_);
    ASSERT_EQ(afe_hal_open(), 0u);
    ASSERT_EQ(afe_hal_init(), 0u);
    rig_->chip().set_faults(faults);
  }
  static sim::PanelConfig Quiet() {
    sim::PanelConfig p = sim::PanelConfig::ideal();
    p.white_noise = 0;
    return p;
  }
  // One run as the controller makes it: test mode on with the console, exit, inspect.
  uint32_t Run(uint32_t *result) {
    console_.assign(4096, '\0');
    used_ = 0;
    EXPECT_EQ(afe_hal_test(0, 1, 0, 0, console_.data(), static_cast<uint32_t>(console_.size()), &used_), 0u);
    EXPECT_EQ(afe_hal_exit(), 0u);
    log_.clear();
    route_->forget_tables();
    const uint32_t s = ts_test::FetchWhileScanning([result] { return afe_hal_inspect(result); },
                                                   [this] { return rig_->scan_period_ns(); }, 2000,
                                                   [] { afe_hal_driver_unblock(); });
    EXPECT_EQ(g_test_mode, 0);
    EXPECT_EQ(g_Calyx_console_out, nullptr);
    EXPECT_EQ(route_->error(), "");
    return s;
  }
  std::vector<std::string> Lines() const { return inspect_test::SplitLines(std::string(console_.data(), used_)); }

  int rev_ = 0;
  std::unique_ptr<sim::Rig> rig_;
  std::unique_ptr<FaultRoute> route_;
  touch_spi_target target_{};
  std::vector<char> console_;
  uint32_t used_ = 0;
  ts_test::LogCapture log_;
};

// The default panel (real physics) without a touch passes every test, twice in one process,
// and the AFE scans again afterwards.
TEST_P(InspectSim, AHealthyPanelPassesEveryTestTwice) {
  Start(sim::PanelConfig());
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    uint32_t result = 0;
    {
      ts_test::HeapTracking heap;
      EXPECT_EQ(Run(&result), 0u);
      EXPECT_EQ(heap.live_blocks(), 0u);
    }
    EXPECT_EQ(result, AFE_HAL_INSPECT_ALL_PASSED);
    EXPECT_EQ(Lines(), std::vector<std::string>());
    EXPECT_EQ(rig_->chip().reg(0x086), 0);  // sensing stopped
    EXPECT_GE(route_->frames_of(0x10), 10 * (run + 1));
    ASSERT_EQ(afe_hal_init(), 0u);
  }
}

// Each defect of the simulated panel fails its own test, and only that one.
TEST_P(InspectSim, EachPanelDefectFailsItsOwnTest) {
  struct Defect {
    const char *name;
    void (*set)(sim::Bu21150Faults *);
    uint32_t fails;
    bool rev0Too;
    size_t lines; /* a node line and a test line per failing capture set */
  } defects[] = {
      {"open node", [](sim::Bu21150Faults *f) { f->open_nodes.push_back({5, 20, 0.1}); }, AFE_HAL_INSPECT_RAW_DATA,
       true, 2},
      {"slow node", [](sim::Bu21150Faults *f) { f->slow_nodes.push_back({5, 20, 31}); }, AFE_HAL_INSPECT_SENSOR_SPEED,
       true, 2},
      {"pulse-dependent node", [](sim::Bu21150Faults *f) { f->pulse_nodes.push_back({5, 20, 0.02, 15}); },
       AFE_HAL_INSPECT_DIFF_RAW_DATA, true, 2},
      // the noise set drives at 312.5 kHz; raw data 1 and sensor speed do not
      {"noisy node", [](sim::Bu21150Faults *f) { f->noisy.push_back({5, 20, 106, 300, 325}); },
       AFE_HAL_INSPECT_NOISE, true, 2},
      // two of the six sets enable one of the two lines without the other
      {"RX short", [](sim::Bu21150Faults *f) { f->rx_shorts.push_back({12, 13, 2000}); },
       AFE_HAL_INSPECT_SENSOR_SHORT, false, 4},
  };
  for (const Defect &d : defects) {
    SCOPED_TRACE(d.name);
    sim::Bu21150Faults f;
    d.set(&f);
    Start(Quiet(), f);
    uint32_t result = 0;
    EXPECT_EQ(Run(&result), 0u);
    const bool fails = rev_ == 1 || d.rev0Too;
    EXPECT_EQ(result, fails ? AFE_HAL_INSPECT_ALL_PASSED & ~d.fails : AFE_HAL_INSPECT_ALL_PASSED);
    EXPECT_EQ(Lines().size(), fails ? d.lines : 0u);
    EXPECT_EQ(afe_hal_close(), 0u);
  }
}

// One fault at a time with exact values: the bits, the console lines and the run's status.
TEST_P(InspectSim, FaultTable) {
  const int rx = rev_ == 1 ? 42 : 41, node = 5 * rx + 20;
  const int rawMin = rev_ ? 1015 : 762, rawMax = rev_ ? 1415 : 1822;
  const int speedMin = rev_ ? -217 : -274, speedMax = rev_ ? 69 : 56;
  // A node (5, 20) pinned in every TX capture of the first group.
  auto everywhere = [](FaultRoute *r, int raw0, int raw1, int noiseEven, int noiseOdd, int speed) {
    r->pin(0x09, 5, 20, raw0);
    r->pin(0x0A, 5, 20, raw1);
    r->pin(0x10, 5, 20, [noiseEven, noiseOdd](int k) { return k % 2 ? noiseOdd : noiseEven; });
    r->pin(0x0F, 5, 20, speed);
  };
  const std::string commLine = "Production Test Log: False Inspection: SPI Communication \n";
  struct Row {
    const char *name;
    bool rev1Only;
    std::function<void(FaultRoute *, sim::Bu21150Faults *)> make;
    uint32_t status;
    uint32_t result;
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"corrupted communication words", false,
       [](FaultRoute *, sim::Bu21150Faults *f) { f->comm_corrupt_words = {0, 17, 41}; }, 0,
       AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_COMM, {commLine, commLine, commLine}},
      {"a raw-0 node out of range", false,
       [&](FaultRoute *r, sim::Bu21150Faults *) { everywhere(r, 3000, 3000, 3000, 3000, 3000); }, 0,
       AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_RAW_DATA,
       {format("Production Test Log: check_range:false:data[%3d]=3000,spec->min[%3d]=%d,spec->max[%3d]=%d,num_tx=21,"
               "num_rx=%d \n",
               node, node, rawMin, node, rawMax, rx),
        "Production Test Log: False Inspection: Raw Data 0\n"}},
      {"raw0 - raw1 = -101", false,
       [&](FaultRoute *r, sim::Bu21150Faults *) { everywhere(r, 1200, 1301, 1200, 1200, 1200); }, 0,
       AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_DIFF_RAW_DATA,
       {format("Production Test Log: check_diff_range:false:diff[%3d]=-101,spec->min[%3d]=-100,spec->max[%3d]=100 \n",
               node, node, node),
        "Production Test Log: False Inspection: Raw Data 1\n"}},
      {"noise peak-to-peak 101", false,
       [&](FaultRoute *r, sim::Bu21150Faults *) { everywhere(r, 1200, 1200, 1200, 1301, 1200); }, 0,
       AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_NOISE,
       {format("Production Test Log: check_noise_range:false:max[%d]=1301,min[%d]=1200,diff[%d]=101,"
               "spec->min[%d]=-65534,spec->max[%d]=100 \n",
               node, node, node, node, node),
        "Production Test Log: False Inspection: Noise\n"}},
      {"sensor-speed difference 400", false,
       [&](FaultRoute *r, sim::Bu21150Faults *) { everywhere(r, 1200, 1200, 1200, 1200, 800); }, 0,
       AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_SENSOR_SPEED,
       {format("Production Test Log: check_diff_range:false:diff[%3d]=400,spec->min[%3d]=%d,spec->max[%3d]=%d \n",
               node, node, speedMin, node, speedMax),
        "Production Test Log: False Inspection: Sensor Speed\n"}},
      {"a short of 2,100", true, [&](FaultRoute *r, sim::Bu21150Faults *) { r->pin(0x16, 5, 5, 2100); }, 0,
       AFE_HAL_INSPECT_ALL_PASSED & ~AFE_HAL_INSPECT_SENSOR_SHORT,
       {format("Production Test Log: check_range:false:data[%3d]=2100,spec->min[%3d]=-65534,spec->max[%3d]=2000,"
               "num_tx=21,num_rx=21 \n",
               5 * 21 + 5, 5 * 21 + 5, 5 * 21 + 5),
        "Production Test Log: False Inspection: Sensor Short (mutual3)\n"}},
      {"an index that never matches", false, [](FaultRoute *r, sim::Bu21150Faults *) { r->hide_index(0x0A); }, 5,
       AFE_HAL_INSPECT_COMM, {"Production Test Log: spi_read_raw_data: Fatal error. timeout.\n"}},
      {"a silent chip", false, [](FaultRoute *, sim::Bu21150Faults *f) { f->silent = true; }, 5, AFE_HAL_INSPECT_COMM,
       {"Production Test Log: spi_read_raw_data: get frame error \n"}},
  };
  for (const Row &r : rows) {
    if (r.rev1Only && rev_ != 1) continue;
    SCOPED_TRACE(r.name);
    Start(Quiet());
    sim::Bu21150Faults f;
    r.make(route_.get(), &f);
    rig_->chip().set_faults(f);
    uint32_t result = 0;
    EXPECT_EQ(Run(&result), r.status);
    EXPECT_EQ(result, r.result);
    EXPECT_EQ(Lines(), r.lines);
    EXPECT_EQ(afe_hal_close(), 0u);
  }
}

// A set whose frames never carry its index: 22 frames dropped per cycle, then the previous and
// the own image again, five times, 110 frames in all.
TEST_P(InspectSim, AnIndexSearchRewritesThePreviousAndTheOwnImage) {
  Start(Quiet());
  route_->hide_index(0x0A);
  uint32_t result = 0;
  EXPECT_EQ(Run(&result), 5u);
  EXPECT_EQ(log_.count("[ZizozURO] Fatal error. timeout."), 1u);
  EXPECT_EQ(log_.count("[ZizozURO] afe_hal_dev_inspect() failed, status:5"), 1u);
  const std::vector<uint16_t> raw0Then = {0x0900, 0x0A01};
  std::vector<uint16_t> expect = raw0Then;
  for (int i = 0; i < 5; ++i) expect.insert(expect.end(), raw0Then.begin(), raw0Then.end());
  EXPECT_EQ(route_->tables_written(), expect);
  // the frames read for raw data 1 before the run gave up (one more may be on its way)
  EXPECT_GE(route_->frames_since_written(0x0A), 110);
  EXPECT_LE(route_->frames_since_written(0x0A), 111);
}

INSTANTIATE_TEST_SUITE_P(Revisions, InspectSim, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int> &i) { return "rev" + std::to_string(i.param); });

}  // namespace
}  // namespace inspect_test
