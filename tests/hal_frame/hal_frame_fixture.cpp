#include "hal_frame_fixture.h"

#include <cstring>

#include "afe_hal.h"
#include "afe_hal_dev_bu21150.h"
#include "afe_hal_dev_frame.h"
#include "afe_hal_types.h"
#include "host_clock.h"
#include "pym.h"

// The HAL gets raw pointers into this record's vectors, so a copied record would still point at
// the source's buffers. Refill the vectors at their present size.
FrameRecord::FrameRecord() {
  f.pImage = image.data();
  f.pBaseline = baseline.data();
  f.pNoise = noise.data();
  f.pOverflowCount = over.data();
  f.pUnderflowCount = under.data();
}

void HalFrameTest::SetUp() {
  host_clock_set_virtual(1);
  fake::drv.reset();
  pym_host_capture_start();
}

void HalFrameTest::TearDown() {
  if (g_afe_state == AFE_HAL_STATE_NORMAL || g_afe_state == AFE_HAL_STATE_STANDBY) afe_hal_exit();
  if (g_afe_state != AFE_HAL_STATE_CLOSED) afe_hal_close();
  if (rig_) rig_->stop();
  fake::drv.reset();
  rig_.reset();
  chip_ = nullptr;
  pym_host_capture_stop();
}

void HalFrameTest::OpenInit() {
  ASSERT_EQ(afe_hal_open(), 0u);
  ASSERT_EQ(afe_hal_init(), 0u);
  pym_host_capture_clear();
}

void HalFrameTest::OpenInitOnChip(const sim::Scenario &scenario, int rev) {
  rev_ = rev;
  sim::RigOptions options;
  options.scenario = scenario;
  options.panel_rev = rev;
  options.panel = sim::PanelConfig::ideal();  // the HAL's tests need exact values
  rig_ = std::make_unique<sim::Rig>(options);
  chip_ = &rig_->chip();
  fake::drv.chip = chip_;
  ASSERT_EQ(afe_hal_open(), 0u);
  ASSERT_EQ(afe_hal_init(), 0u);
  pym_host_capture_clear();
}

uint32_t HalFrameTest::Get(FrameRecord *rec) { return afe_hal_get_frame(&rec->f); }

uint32_t HalFrameTest::DevGet(FrameRecord *rec) { return afe_hal_dev_get_frame(&rec->f); }

std::vector<uint8_t> HalFrameTest::MutualFrame(uint8_t frame_no, int slot, const std::vector<int16_t> *image) const {
  sim::RegImage regs = sim::RegImage::from_image(reinterpret_cast<const uint8_t *>(g_current_reg));
  sim::ScanSignals sig;
  sig.cols = 40;
  sig.mutual.assign(21 * 40, -2400);
  if (image) sig.mutual = *image;
  sig.noise.assign(3 * 40, 0);
  sim::FrameHeader hdr;
  hdr.frame_no = frame_no;
  std::vector<uint8_t> out(4096, 0);
  uint32_t n = sim::bu21150_build_frame(regs, rev_, false, sig, hdr, nullptr, 0, out.data());
  out.resize(n);
  // The low four bits of byte 0 hold the slot and the upper four stay as built: 0x20 with slot 1
  // becomes 0x21. A negative slot keeps the builder's own.
  if (slot >= 0) out[0] = static_cast<uint8_t>((out[0] & 0xF0) | (slot & 15));
  return out;
}

std::vector<uint8_t> HalFrameTest::SelfFrame(uint8_t frame_no, int slot, uint16_t value, int units) const {
  const int width = rev_ == 1 ? 41 : 40;
  std::vector<uint8_t> out(16 + static_cast<size_t>(units * width * 2), 0);
  out[0] = static_cast<uint8_t>(slot & 15);  // scan-mode index 0
  out[4] = frame_no;
  out[8] = static_cast<uint8_t>(units - 1);
  // Samples follow the 16-byte header, low byte first: 20000 (0x4E20) is stored as 0x20, 0x4E.
  for (size_t i = 16; i + 1 < out.size(); i += 2) {
    out[i] = static_cast<uint8_t>(value);
    out[i + 1] = static_cast<uint8_t>(value >> 8);
  }
  return out;
}

void HalFrameTest::Apply(const std::vector<std::pair<uint32_t, uint32_t>> &params) {
  for (const auto &p : params) ASSERT_EQ(afe_hal_set_param(p.first, p.second), 0u) << p.first;
  ASSERT_EQ(afe_hal_update_params(), 0u);
}

size_t HalFrameTest::Logged(const std::string &text) const { return pym_host_capture_count_exact(text.c_str()); }

size_t HalFrameTest::LoggedContaining(const std::string &text) const {
  return pym_host_capture_count_containing(text.c_str());
}

std::string CapturedLog() {
  std::string out;
  for (const auto &l : pym_host::captured()) out += std::to_string(l.level) + " " + l.text + "\n";
  return out;
}
