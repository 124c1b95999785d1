/* Library lifecycle: creation with its geometry and limit checks, unwinding on every failure,
 * the single instance, teardown, and the configuration load into the runtime records. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "CoreParser.h"
#include "default_config.h"
#include "lib_fixture.h"
#include "log_capture.h"
#include "vexa_config_schema.h"

using namespace lib_test;

namespace {

// A null log is what marks a case as a success, so a new refusal must supply its message or the
// test takes the success branch.
struct InitCase {
  const char *name;
  std::function<void(vexa_config &)> change;
  const char *log;  /* the failure text, or null when the call succeeds */
};

class Init : public Library, public ::testing::WithParamInterface<InitCase> {};

TEST_P(Init, RefusesWhatTheBuffersOrLimitsCannotHoldAndLeavesNothingAllocated) {
  const InitCase &c = GetParam();
  c.change(*config_);
  ts_test::LogCapture log;
  // The handle starts as its own address, a non-null value that is never followed, so the null
  // check after a refusal proves that vexa_init cleared it.
  vexa_context *handle = reinterpret_cast<vexa_context *>(&handle);
  const int32_t r = vexa_init(config_.get(), &handle);
  if (c.log == nullptr) {
    EXPECT_EQ(r, 0);
    ASSERT_NE(handle, nullptr);
    ctx_ = handle;
    return;
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(handle, nullptr);
  EXPECT_EQ(heap_.live_blocks(), 0u);
  EXPECT_EQ(image, nullptr);
  EXPECT_EQ(baseline, nullptr);
  EXPECT_EQ(log.count(c.log), 1u) << c.name;
}

const char kGeometry[] = "touch_processing_modules_init: Some display/sensor parameter values invalid";

// The unchanged configuration is 21 x 40 with 3 noise lines. The size cases probe separate limits:
// 53 x 10 is only 530 nodes, yet 53 rows are refused where 52 are accepted, and 41 x 51 gives 2091
// nodes, above the accepted 2080.
INSTANTIATE_TEST_SUITE_P(
    Cases, Init,
    ::testing::Values(
        InitCase{"maxTouch10", [](vexa_config &) {}, nullptr},
        InitCase{"maxTouch11", [](vexa_config &c) { c.detection.maxTouch = 11; },
                 "touch_processing_modules_init: maxTouch(=11) exceeds limit(=10)"},
        InitCase{"maxReportRate0", [](vexa_config &c) { c.report.maxReportRate = 0; },
                 "touch_processing_modules_init: maxReportRate(=0) less than 1"},
        InitCase{"pixelPitch0", [](vexa_config &c) { c.geometry.pixelPitchX = 0.0f; }, kGeometry},
        InitCase{"sensorPitch0", [](vexa_config &c) { c.geometry.sensorPitchY = 0.0f; }, kGeometry},
        InitCase{"display0", [](vexa_config &c) { c.geometry.displayY = 0; }, kGeometry},
        InitCase{"shiftUnits0", [](vexa_config &c) { c.geometry.noiseUnitsFreqShift = 0; },
                 kGeometry},
        InitCase{"noiseLines0", [](vexa_config &c) { c.geometry.extraLines = 0; },
                 "vexa_init: 21 x 40 lines with 0 noise lines do not fit the frame buffers"},
        InitCase{"noiseLines5", [](vexa_config &c) { c.geometry.extraLines = 5; },
                 "vexa_init: 21 x 40 lines with 5 noise lines do not fit the frame buffers"},
        InitCase{"rows53", [](vexa_config &c) { c.geometry.rows = 53; c.geometry.cols = 10; },
                 "vexa_init: 53 x 10 lines with 3 noise lines do not fit the frame buffers"},
        InitCase{"nodes2091", [](vexa_config &c) { c.geometry.rows = 41; c.geometry.cols = 51; },
                 "vexa_init: 41 x 51 lines with 3 noise lines do not fit the frame buffers"},
        InitCase{"nodes2080PlusCols2120", [](vexa_config &c) {
                   c.geometry.rows = 52;
                   c.geometry.cols = 40;
                   c.geometry.cols2 = 40;
                 }, nullptr},
        InitCase{"nodesPlusCols2132", [](vexa_config &c) {
                   // 40 x 52 is again 2080 nodes, but a line is now 52 long and 2080 + 52 = 2132
                   // is refused, where 2080 + 40 = 2120 in the case above still fits. The node
                   // count alone does not decide.
                   c.geometry.rows = 40;
                   c.geometry.cols = 52;
                 }, "vexa_init: 40 x 52 lines with 3 noise lines do not fit the frame buffers"},
        InitCase{"panelVariant3", [](vexa_config &c) { c.geometry.panelVariant = 3; },
                 "signal_conditioning_modules_init: panel variant 3 is not supported"}),
    [](const ::testing::TestParamInfo<InitCase> &i) { return std::string(i.param.name); });

TEST_F(Library, EveryAllocationFailureUnwindsCompletely) {
  /* Count the allocations of a successful creation, then fail each one in turn. */
  const uint32_t before = heap_.live_blocks();
  Init();
  // The difference in live blocks equals the number of allocations only as long as creation frees
  // nothing on the way; a temporary buffer released inside vexa_init would leave the last
  // allocations untested by the loop.
  const uint32_t blocks = heap_.live_blocks() - before;
  ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
  ctx_ = nullptr;
  ASSERT_GT(blocks, 10u);
  ts_test::LogCapture log;
  for (uint32_t k = 1; k <= blocks; ++k) {
    // The failure is armed again before each attempt, so attempt k gets through k - 1 allocations
    // and has those to unwind.
    mm_host_fail_alloc_number((int)k);
    vexa_context *handle = nullptr;
    EXPECT_EQ(vexa_init(config_.get(), &handle), -1) << "allocation " << k;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(heap_.live_blocks(), 0u) << "allocation " << k;
  }
  // Disarmed with 0, because the closing Init() has to succeed; that creation also shows that no
  // failed attempt left the single instance occupied.
  mm_host_fail_alloc_number(0);
  EXPECT_GE(log.count("touch_processing_modules_init: Memory allocation failure"), 1u);
  EXPECT_EQ(log.count("fail to allocate context memory"), 1u);
  Init();
}

TEST_F(Library, OneInstanceAtATime) {
  Init();
  ts_test::LogCapture log;
  // Seeded with the live handle, because this refusal differs from those in Init: there the handle
  // is cleared, here it must stay, or a caller reusing one variable would lose its way to destroy
  // the instance.
  vexa_context *second = ctx_;
  EXPECT_EQ(vexa_init(config_.get(), &second), -1);
  EXPECT_EQ(second, ctx_) << "the caller's handle of the live instance is left alone";
  EXPECT_EQ(log.count("vexa_init: an instance already exists"), 1u);
  ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
  ctx_ = nullptr;
  Init();
}

TEST_F(Library, ANewInstanceStartsFromZeroedRecords) {
  Init();
  Capture(300);
  for (int i = 0; i < 3; ++i) Frame(300);
  // tr is a global that outlives the context, so these values would carry over into the next
  // instance if creation did not zero the record.
  tr.noise_level = 5;
  tr.palm_flag = 4;
  ASSERT_EQ(vexa_destroy(ctx_, 0), 0);
  ctx_ = nullptr;
  Init();
  EXPECT_EQ(tr.frames_since_reset, 0);
  EXPECT_EQ(tr.noise_level, 0);
  EXPECT_EQ(tr.palm_flag, 0);
  EXPECT_EQ(ctx_->frameClock, 0u);
}

TEST_F(Library, DestroyOfAForeignPointerKeepsTheLiveInstance) {
  Init();
  ts_test::LogCapture log;
  // Points at a real object that is not a context. Both bad calls still return 0, so the log is
  // the only sign of the refusal.
  vexa_context *foreign = reinterpret_cast<vexa_context *>(&log);
  EXPECT_EQ(vexa_destroy(nullptr, 0), 0);
  EXPECT_EQ(vexa_destroy(foreign, 0), 0);
  EXPECT_EQ(log.count("vexa_destroy failed"), 2u);
  ASSERT_NE(image, nullptr) << "the live instance's frame buffers survive";
  Capture(500);
  Frame(510);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
}

TEST_F(Library, CreationFillsTheRuntimeRecordAndTheContext) {
  config_->baseline.updateControl = 0x8010;
  config_->report.reportType = 2;
  Init();
  EXPECT_EQ(ctx_->magic, VEXA_CONTEXT_MAGIC);
  EXPECT_EQ(ctx_->firstFrame, 1);
  EXPECT_EQ(ctx_->imageBytes, (uint32_t)(kSamples * 2));
  EXPECT_EQ(ctx_->centroid.paramRecord.rounding, 8);
  EXPECT_EQ(touch, &ctx_->hypotheses.maps[ctx_->hypotheses.reportedMapIdx]);
  EXPECT_EQ(baselineReset, 1);
  EXPECT_EQ(tr.rows, kRows);
  EXPECT_EQ(tr.cols, kCols);
  EXPECT_EQ(tr.noise_lines, kNoise);
  EXPECT_EQ(tr.nodes, kNodes);
  EXPECT_EQ(tr.samples, kSamples);
  EXPECT_EQ(tr.frame_bytes, kSamples * 2);
  EXPECT_EQ(tr.debug_mask, 0x1801u);
  EXPECT_EQ(tr.report_mask, 876);
  EXPECT_EQ(tr.report_options, 3) << "bit 0 forced on";
  // Both fields come from the one word 0x8010. The load cases further down pair 0x0100 with mode 0
  // and rate 64, so the rate is a quarter of the low part in both.
  EXPECT_EQ(tr.baseline_update_mode, 2);
  EXPECT_EQ(tr.baseline_rate, 4);
  EXPECT_EQ(tr.legacy_node_limit, kNodes + 2);
  // For the 2 x 3 panel with one extra line in the visualisation tests, 6 nodes and 9 samples,
  // this gives 4 * ((27 >> 2) + (41 >> 2)) = 4 * (6 + 10) = 64 bytes.
  EXPECT_EQ(vexa_get_visualization_packet_size(ctx_),
            (int32_t)(4 * (((15 + 2 * kNodes) >> 2) + ((23 + 2 * kSamples) >> 2))));
}

TEST_F(Library, TheDefaultImageWithTheFrameworkWordsCreatesTheLibrary) {
  ParserInstance *parser = nullptr;
  ASSERT_EQ(ParserCreateInstance(&parser, default_config_image, default_config_size), 0);
  CfgSubPktEntry *table = nullptr;
  uint32_t count = 0;
  ASSERT_EQ(ParserGetSubPktTable(parser, &table, &count), 0);
  const CfgSubPktEntry *algo = nullptr;
  for (uint32_t i = 0; i < count; ++i)
    if (table[i].id == VEXA_CFG_SUBPKT_ID) algo = &table[i];
  ASSERT_NE(algo, nullptr);
  std::unique_ptr<vexa_config> loaded(new vexa_config);
  ASSERT_EQ(vexa_init_config(loaded.get(), algo->payload, algo->size), 0);
  // The parser may go only after vexa_init_config has read the payload; algo points into the
  // parser's table and must not be used past this line.
  ParserDestroyInstance(parser);
  // These words are taken from the fixture's configuration, and the copy has to come before the
  // move below, which frees that configuration.
  std::memcpy(loaded->envGov.powerModeOpPts, config_->envGov.powerModeOpPts,
              sizeof loaded->envGov.powerModeOpPts);
  config_ = std::move(loaded);
  Init();
  Capture(1000);
  for (int i = 0; i < 5; ++i) Frame(1000);
  EXPECT_EQ(out().numFrames, 1);
  EXPECT_EQ(out().frames[0].isDropFrame, 0);
  EXPECT_EQ(out().frames[0].numTouch, 0);
}

TEST(LibraryEntryPoints, RawDataHelpersAndTheInstanceFreeCalls) {
  std::vector<int16_t> raw(601, 0);
  raw[0] = -32768;
  raw[599] = 0x1234;
  raw[600] = 7;
  EXPECT_EQ(vexa_raw_data_signed_to_unsigned(raw.data()), 0);
  // The conversion shifts the range by 0x8000: -32768 becomes 0, 0 becomes 0x8000 and 0x1234
  // becomes 0x9234.
  EXPECT_EQ((uint16_t)raw[0], 0u);
  EXPECT_EQ((uint16_t)raw[1], 0x8000u);
  EXPECT_EQ((uint16_t)raw[599], 0x9234u);
  EXPECT_EQ(raw[600], 7) << "sample 601 is not touched";

  std::vector<uint8_t> img(30 * 40);
  // Each row is filled with its own number, so after the flip row r has to hold 29 - r; the last
  // column is read to show that the full 40 bytes move.
  for (int r = 0; r < 30; ++r) std::memset(&img[r * 40], r, 40);
  EXPECT_EQ(vexa_raw_data_flip_vertical(img.data()), 0);
  for (int r = 0; r < 30; ++r) EXPECT_EQ(img[r * 40 + 39], 29 - r) << r;

  EXPECT_EQ(vexa_idle_mode_update(), 0);
  EXPECT_EQ(SendReport(), 0);
  EXPECT_EQ(vexa_get_visualization_packet_size(nullptr), -1);
  EXPECT_EQ(vexa_set_visualization_mask(nullptr, 1), -1);
}

TEST_F(Library, TheDebugMaskTakesEffectAtTheNextCreation) {
  EXPECT_EQ(vexa_set_debug_mask(0x1), 0);
  Init();
  EXPECT_EQ(tr.debug_mask, 0x1u);
  // The mask is kept outside the instance and survives its destruction. Without putting 0x1801
  // back, CreationFillsTheRuntimeRecordAndTheContext would fail when run later in the same
  // process.
  vexa_set_debug_mask(0x1801);
}

/* The load into tr and tc: output ranges, update mode and rate, fallbacks. */
struct LoadCase {
  const char *name;
  std::function<void(vexa_config &)> change;
  // Receives the configuration after the load, because the load may write to it, as the
  // touchThresholdFallback case checks.
  std::function<void(const vexa_config &)> check;
};

class Load : public ::testing::TestWithParam<LoadCase> {};

TEST_P(Load, DerivesTheRuntimeFields) {
  std::unique_ptr<vexa_config> c = make_config();
  GetParam().change(*c);
  std::memset(&tr, 0, sizeof tr);
  std::memset(&tc, 0, sizeof tc);
  // The load depends on the geometry already being in tr: with tr.rows left at 0 it returns -2, as
  // ZeroRowsFailWithTheTwoMessages shows.
  tr.rows = kRows;
  tr.cols = kCols;
  tr.noise_lines = kNoise;
  ASSERT_EQ(initialize_touch_config(c.get()), 0);
  /* No display resolution: the output maxima are the defaults. */
  tc.display_long_max = 0;
  tc.display_short_max = 0;
  ASSERT_EQ(load_configuration(nullptr, c.get()), 0);
  GetParam().check(*c);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Load,
    ::testing::Values(
        LoadCase{"defaults", [](vexa_config &) {},
                 [](const vexa_config &) {
                   // x is the short axis and y the long one. With flipX set, the invertedX case
                   // expects the same maximum with bit 15 added: 0x8000 | 1079 = 0x8437.
                   EXPECT_EQ(tc.x_max, 1079);
                   EXPECT_EQ(tc.y_max, 2024);
                   EXPECT_EQ(axis_swap, 1);
                   EXPECT_EQ(tc.display_long_max, 2024);
                   EXPECT_EQ(tc.display_short_max, 1079);
                   EXPECT_EQ(tr.axis_max_long, 2024);
                   EXPECT_EQ(tr.axis_max_short, 1079);
                   EXPECT_EQ(chip_type, 3);
                   EXPECT_EQ(tc.legacy_params[5], 5000);
                   EXPECT_EQ(tr.legacy_timing_last, 5u);
                   EXPECT_EQ(tr.mode_seen, 4);
                   EXPECT_EQ(tr.history_ring.capacity, 4);
                   EXPECT_EQ(tr.report_mask, 8) << "a load that finds 0 sets 8";
                 }},
        LoadCase{"invertedX", [](vexa_config &c) { c.geometry.flipX = 1; },
                 [](const vexa_config &) { EXPECT_EQ(tc.x_max, 0x8437); }},
        LoadCase{"updateMode2Rate4", [](vexa_config &c) { c.baseline.updateControl = 0x8010; },
                 [](const vexa_config &) {
                   EXPECT_EQ(tr.baseline_update_mode, 2);
                   EXPECT_EQ(tr.baseline_rate, 4);
                 }},
        LoadCase{"updateMode0Rate64", [](vexa_config &c) { c.baseline.updateControl = 0x0100; },
                 [](const vexa_config &) {
                   EXPECT_EQ(tr.baseline_update_mode, 0);
                   EXPECT_EQ(tr.baseline_rate, 64);
                 }},
        LoadCase{"touchThresholdFallback",
                 [](vexa_config &c) {
                   // With no normal threshold the load falls back to blockHighSensitive and writes
                   // the 30 into the configuration itself; tr.touch_threshold comes out as 80, so
                   // it is not a plain copy.
                   c.baseline.touchThresholdNormal = 0;
                   c.baseline.blockHighSensitive = 30;
                 },
                 [](const vexa_config &c) {
                   EXPECT_EQ(c.baseline.touchThresholdNormal, 30);
                   EXPECT_EQ(tr.touch_threshold, 80);
                 }}),
    [](const ::testing::TestParamInfo<LoadCase> &i) { return std::string(i.param.name); });

TEST(LoadGeometry, ZeroRowsFailWithTheTwoMessages) {
  std::unique_ptr<vexa_config> c = make_config();
  std::memset(&tr, 0, sizeof tr);
  ts_test::LogCapture log;
  // The configuration has its rows, but tr.rows is 0. The call returns -2 while the message
  // carries -1, so the two codes are not interchangeable.
  EXPECT_EQ(load_configuration(nullptr, c.get()), -2);
  EXPECT_EQ(log.count("Chip config failed"), 1u);
  EXPECT_EQ(log.count("Initialization failed(-1)!"), 1u);
  EXPECT_EQ(log.level_of("Chip config failed"), 2);
}

}  // namespace
