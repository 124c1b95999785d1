// A finger on the simulated panel, through the chip driver, the HAL's frame fetch and the
// touch-processing library, into a log packet; logdump reads it back and its heat map shows
// one bright spot at the finger's node.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "host_clock.h"
#include "lib_config.h"
#include "logdump_support.h"
#include "orva_internal.h"
#include "pym.h"
#include "sim_rig.h"
#include "vexa.h"

namespace {

using logdump_test::ReadPng;
using logdump_test::Rgb;
using logdump_test::RunLogdump;
using logdump_test::ScratchDir;
using logdump_test::Sequence;
using logdump_test::WriteFile;

// Checks that a contact's position survives the whole path from scan to picture. The fixture scans
// a simulated finger into a FrameBuffers record, runs that record through the touch library for a
// visualisation packet, and the test body wraps both into one log packet for the logdump program.
// The steps depend on that order: the library and the log writer both read the noise rows that
// scanning appends to the image. The rig and the library context stay in the fixture, so teardown
// releases them even after a failed assertion.
constexpr int kRows = 21, kCols = 40, kNoise = 3, kLines = kRows + kNoise;
constexpr double kRowPx = 1080.0 / kRows, kColPx = 2025.0 / kCols;
constexpr uint64_t kMs = 1000000;

// The HAL record f holds raw pointers into the vectors beside it, so a copy of this struct would
// still point at the source's buffers; pass it by pointer or reference.
struct FrameBuffers {
  std::vector<int16_t> image = std::vector<int16_t>(2536 / 2, 0), baseline = image;
  std::vector<int16_t> noise = std::vector<int16_t>(kNoise * kCols, 0);
  std::vector<uint16_t> over = std::vector<uint16_t>(kCols, 0), under = over;
  afe_hal_frame f{};
  FrameBuffers() {
    f.pImage = image.data();
    f.pBaseline = baseline.data();
    f.pNoise = noise.data();
    f.pOverflowCount = over.data();
    f.pUnderflowCount = under.data();
  }
};

class LogdumpPanel : public ::testing::TestWithParam<std::pair<int, int>> {
 protected:
  void SetUp() override { pym_host_capture_start(); }
  void TearDown() override {
    // A fatal assertion can leave ScanFinger at any stage, so the HAL's own state decides which of
    // exit and close still apply. Both come before the rig is destroyed, because the HAL works on
    // the simulated chip.
    if (g_afe_state == AFE_HAL_STATE_NORMAL || g_afe_state == AFE_HAL_STATE_STANDBY) afe_hal_exit();
    if (g_afe_state != AFE_HAL_STATE_CLOSED) afe_hal_close();
    rig_.reset();
    if (ctx_) vexa_destroy(ctx_, 0);
    pym_host_capture_stop();
  }

  // The last frame of 320 ms of scans with a finger resting on node (row, col) from 200 ms.
  void ScanFinger(int row, int col, FrameBuffers *rec) {
    sim::Scenario sc;
    sc.duration_ms = 2000;
    // The half node puts the finger on the node's centre: row 8, column 25 gives y = 8.5 * 51.43 =
    // 437.1 and x = 25.5 * 50.625 = 1290.9. It lifts long after the last scan.
    sc.add_contact(sim::ContactKind::Finger, 8.0, 1.0).at(200, (col + 0.5) * kColPx, (row + 0.5) * kRowPx).lift(2000);
    sim::RigOptions options;
    options.scenario = sc;
    rig_ = std::make_unique<sim::Rig>(options);
    ASSERT_EQ(afe_hal_open(), 0u);
    ASSERT_EQ(afe_hal_init(), 0u);
    while (host_clock_now_ns() < 320 * kMs) {
      // The interrupt count must change with the clock step, which shows that the chip signalled a
      // scan before the frame is fetched. The fetches share one record, so the last frame remains.
      const uint64_t irqs = rig_->chip().stats().irqs;
      host_clock_advance_ns(rig_->scan_period_ns());
      ASSERT_NE(rig_->chip().stats().irqs, irqs);
      ASSERT_EQ(afe_hal_get_frame(&rec->f), 0u);
    }
    // As the frame loop does: the noise rows go behind the panel's rows.
    std::memcpy(rec->image.data() + kRows * kCols, rec->noise.data(), sizeof(int16_t) * kNoise * kCols);
  }

  // The library's visualisation packet of the frame (baseline and delta stages).
  std::vector<uint8_t> LibraryPacket(const FrameBuffers &rec) {
    auto cfg = lib_test::make_config();
    // The function returns a value, so gtest's fatal assertions cannot be used here and a failed
    // check carries on. The context goes into the fixture for TearDown to destroy.
    EXPECT_EQ(vexa_init(cfg.get(), &ctx_), 0);
    const int32_t size = vexa_get_visualization_packet_size(ctx_);
    EXPECT_EQ(size, 3632);
    EXPECT_EQ(vexa_set_visualization_mask(ctx_, 0x3), 0);
    // A negative size would turn into a huge unsigned length, so it is clamped to zero.
    std::vector<uint8_t> packet(static_cast<size_t>(size > 0 ? size : 0));
    std::vector<int16_t> samples(rec.image.begin(), rec.image.begin() + kLines * kCols);
    std::vector<int16_t> delta(kRows * kCols);
    vexa_frame_input in{};
    in.frameType = VEXA_FRAME_TYPE_MUTUAL;
    in.samples = samples.data();
    in.timestamp = rec.f.timestamp;
    in.frameId = 9;
    in.scanMode = VEXA_SCAN_MODE_MUTUAL;
    in.reportRate = 120;
    in.modeByte = 2;
    std::unique_ptr<vexa_output_area> out(new vexa_output_area());
    vexa_visualization viz{delta.data(), packet.data()};
    EXPECT_EQ(vexa_process_frame(ctx_, &in, &out->output, &viz), 0);
    return packet;
  }

  std::unique_ptr<sim::Rig> rig_;
  vexa_context *ctx_ = nullptr;
};

TEST_P(LogdumpPanel, HeatMapOfAFrameWithOneFingerShowsOneBrightSpotAtIt) {
  const int row = GetParam().first, col = GetParam().second;
  FrameBuffers rec;
  ASSERT_NO_FATAL_FAILURE(ScanFinger(row, col, &rec));
  const std::vector<uint8_t> vis = LibraryPacket(rec);

  // The touch record is filled in by hand from the known position and not taken from the library's
  // output. The highest node and the heat map checked below come from the scanned image instead.
  vexa_frame_output output{};
  output.numFrames = 1;
  output.frames[0].hasTouch = 1;
  output.frames[0].numTouch = 1;
  output.frames[0].touches[0].x = static_cast<int32_t>((col + 0.5) * kColPx);
  output.frames[0].touches[0].y = static_cast<int32_t>((row + 0.5) * kRowPx);
  OrvaLogAfeInfo info{120, 120, {0, 0, 0}, 2, 150, 0, 1, 2};
  OrvaLogPktParams p{};
  p.rows = kRows;
  p.columns = kCols;
  p.frameLines = kLines;
  p.frameRxLines = kCols;
  p.numNoiseUnitFreqShift = 30;
  p.frameId = 9;
  p.timestamp = rec.f.timestamp;
  p.pImage = rec.image.data();
  p.frameType = AFE_HAL_FRAME_TYPE_MUTUAL;
  p.visSize = static_cast<uint32_t>(vis.size());
  p.pAlgoLogBuf = vis.data();
  p.pAfeInfo = &info;
  p.pOutput = &output;
  std::vector<uint8_t> pkt(12288);
  uint32_t len = 0;
  ASSERT_EQ(orva_writeLogPkt(pkt.data(), static_cast<uint32_t>(pkt.size()), &p, &len), 0);
  // Trimmed to the written length, so that the file ends where the packet does.
  pkt.resize(len);
  const uint32_t seq = Sequence(pkt);

  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  WriteFile(dir.file("log.bin"), pkt);
  const auto run = RunLogdump("-o '" + dir.path() + "' '" + dir.file("log.bin") + "'");
  ASSERT_EQ(run.status, 0) << run.out;
  char expect[160];
  // The packet carries the low 32 bits of the timestamp, hence the cast.
  std::snprintf(expect, sizeof expect, "packet %u: %u bytes, frame 9 at %u us\n", seq, len,
                static_cast<uint32_t>(rec.f.timestamp));
  EXPECT_NE(run.out.find(expect), std::string::npos) << run.out;
  std::snprintf(expect, sizeof expect, "highest at row %d column %d", row, col);
  EXPECT_NE(run.out.find(expect), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  visualisation packet: 3632 bytes; stage 0x1 baseline, 960 samples"), std::string::npos)
      << run.out;
  char png[64];
  std::snprintf(png, sizeof png, "packet_%06u_frame.png", seq);
  EXPECT_NE(run.out.find("  heat map: " + dir.file(png)), std::string::npos) << run.out;

  Rgb img;
  ASSERT_TRUE(ReadPng(dir.file(png), &img));
  ASSERT_EQ(img.width, kCols * 8);
  // 24 lines of 8 pixels and the 4 pixel band make 196. The band lies below the panel rows, so
  // node (row, col) is still found at pixel (col * 8 + 4, row * 8 + 4).
  ASSERT_EQ(img.height, kLines * 8 + 4) << "panel rows, a band, the noise lines";
  logdump_test::ExpectOneBrightSpotAt(img, kRows, kCols, row, col);
}

// Pairs are (row, column). Column 25 is no valid row of the 21, so swapped axes cannot pass
// unnoticed.
INSTANTIATE_TEST_SUITE_P(Places, LogdumpPanel, ::testing::Values(std::make_pair(8, 25), std::make_pair(17, 4)));

}  // namespace
