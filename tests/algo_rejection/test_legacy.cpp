/* The legacy report path (coordinates, the touch report and its passes, the raw-data, tuning
 * and test reports, and that the library never reaches the touch report on its own), the
 * legacy finger routines and the per-blob feature routines. */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "conditioning_fixture.h"
#include "log_capture.h"
#include "vexa_blob_search.h"
#include "vexa_context.h"

using namespace cond_test;

namespace {

int K(int r, int c) { return r * kCols + c; }

class Legacy : public Conditioning {
 protected:
  void SetUp() override {
    Conditioning::SetUp();
    Init();
    // report is a global that keeps its content between tests. Checks below read an untouched word
    // as 0, so it is cleared after Init() has run.
    std::memset(report, 0, sizeof report);
  }
};

TEST(ScaleXY, RoundsHalfUpAndClampsToTheMaximum) {
  struct Case {
    // Bit 15 of range mirrors the axis and the rest is the maximum: position 0 of 100 with 0x8000
    // | 1000 gives 1000, and position 100 gives 0.
    uint16_t position, extent, range, out;
  } cases[] = {{0, 100, 1000, 0},
               {0, 100, 0x8000 | 1000, 1000},
               {100, 100, 0x8000 | 1000, 0},
               {150, 100, 1000, 1000},
               {33, 100, 999, 330}, /* 329.67 */
               {33, 100, 1001, 330}, /* 330.33 */
               {1, 2, 1, 1},         /* 0.5 rounds up */
               {2496, 4992, 2024, 1012},
               {50, 0, 1000, 0}};
  for (const Case &c : cases) {
    // The expected results follow from the other three arguments, whatever the 0xBEEF is. 2496 of
    // 4992 over 2024 gives 1012, 150 of 100 is held at 1000, and an extent of 0 gives 0 instead of
    // a division by zero.
    EXPECT_EQ(scaleXY(c.position, 0xBEEF, c.extent, c.range), c.out)
        << c.position << " / " << c.extent << " of " << c.range;
  }
}

TEST_F(Legacy, AnEmptyTouchReportCarriesTheStatus) {
  tr.noise_level = 2;
  tr.legacy_fingers.moving = 1;
  tr.temp_shock_pending = 1;
  tr.blocking_bits = 0x2F;
  CreatRptTouchInfo(0, config_.get());
  EXPECT_EQ(report[0], 0x0801);
  // The length word counts what follows it: 3 fixed words, then 4 for each touch.
  EXPECT_EQ(report[1], 3);
  // The low four bits carry the touch count, 0 here and 2 in the next test; the bits above them
  // pack the status set up before the call.
  EXPECT_EQ(report[2], 0xB120);
  EXPECT_EQ(report[3], 0);
  EXPECT_EQ(tr.blocking_bits, 0);
  const uint16_t sequence = report[4];
  CreatRptTouchInfo(0, config_.get());
  EXPECT_EQ(report[4], (uint16_t)(sequence + 1));
}

TEST_F(Legacy, TheTouchReportCarriesFingersAndReleasesOnce) {
  config_->detection.maxTouch = 10;
  vexa_legacy_fingers &f = tr.legacy_fingers;
  f.current[0] = {2, 2496, 1280, 80, {7, 8, 9}, 0, 0};
  f.current[1] = {12, 100, 100, 80, {0, 0, 0}, 0, 0}; /* beyond the maximum touch count */
  tr.legacy_slots[0] = {1, 4, 2};
  tr.legacy_releases[0] = {2, 0, 0, 10, {0, 0, 0}, 4, 1}; /* a current finger: not repeated */
  tr.legacy_releases[1] = {5, 0, 2560, 10, {0, 0, 0}, 4, 1};
  tr.legacy_releases[2] = {6, 0, 0, 10, {0, 0, 0}, 4, 0}; /* not pending */
  CreatRptTouchInfo(2, config_.get());
  // Only ids 2 and 5 get through: 12 lies beyond the maximum touch count, the release of 2
  // collides with the current finger, and 6 is not pending. Two touches make 2 * 4 + 3 = 11 words.
  EXPECT_EQ(report[1], 2 * 4 + 3);
  EXPECT_EQ(report[2] & 0xF, 2);
  EXPECT_EQ(report[5], 0xDE42);
  // The report stores Y before X, while the output frame checked below carries the same pair as y
  // 540 and x 1012.
  EXPECT_EQ(report[6], 540) << "Y of 1280 over 2560 legacy units and 1080 pixels";
  EXPECT_EQ(report[7], 1012);
  EXPECT_EQ(report[8], 80);
  EXPECT_EQ(report[9], 0xDE45);
  EXPECT_EQ(report[10], 1079);
  EXPECT_EQ(report[11], 0);
  // The flag is cleared even for the release that was left out, so it cannot surface in a later
  // report once finger 2 has gone.
  EXPECT_EQ(tr.legacy_releases[0].pending, 0);
  EXPECT_EQ(tr.legacy_releases[1].pending, 0);
  const vexa_output_frame &out = currentFrameOutput.frames[0];
  ASSERT_EQ(out.numTouch, 2);
  EXPECT_EQ(out.touches[0].id, 2);
  EXPECT_EQ(out.touches[0].x, 1012);
  EXPECT_EQ(out.touches[0].y, 540);
  EXPECT_EQ(out.touches[0].area, 10);
  EXPECT_EQ(out.touches[1].id, 5);
  EXPECT_EQ(out.touches[1].y, 1079);

  /* A slot held for 4 frames asks for 4 passes; the releases are gone. */
  tr.legacy_slots[0].frames = 4;
  tr.legacy_releases[3] = {7, 0, 0, 10, {0, 0, 0}, 4, 1};
  const uint16_t sequence = report[4];
  // Four passes run inside this one call, each overwriting the report of the one before. The
  // release of id 7 is used up before the last pass, so the report left in the buffer has one
  // touch: 1 * 4 + 3 = 7 words.
  CreatRptTouchInfo(2, config_.get());
  EXPECT_EQ(report[4], (uint16_t)(sequence + 4));
  EXPECT_EQ(report[1], 1 * 4 + 3) << "the last pass carries the finger alone";
  EXPECT_EQ(currentFrameOutput.frames[0].numTouch, 1) << "the touches of the last report";
  EXPECT_EQ(tr.legacy_releases[3].pending, 0);
  tr.legacy_slots[0].frames = 60;
  CreatRptTouchInfo(1, config_.get());
  EXPECT_EQ(report[4], (uint16_t)(sequence + 4 + 20)) << "never more than 20 passes";
}

TEST_F(Legacy, SixteenFingersAreTooMany) {
  ts_test::LogCapture log;
  tr.blocking_bits = 3;
  CreatRptTouchInfo(16, config_.get());
  EXPECT_EQ(log.count("Number of fingers exceed MAX_FINGER_NUM"), 1u);
  // The refusal comes before anything is written: the header stays 0 and the blocking bits are
  // kept for the next report that is really built.
  EXPECT_EQ(report[0], 0);
  EXPECT_EQ(tr.blocking_bits, 3);
}

TEST_F(Legacy, RawTuningAndTestReports) {
  std::vector<int16_t> img(kNodes, 0);
  img[0] = -7;
  img[kNodes - 1] = 9;
  tr.noise_level = 3;
  tr.frame_id = 0x1234;
  tr.blocking_bits = 0x0F;
  CreateRptRawdata(img.data());
  EXPECT_EQ(report[0], 0x0800);
  EXPECT_EQ(report[1], kNodes + 2);
  EXPECT_EQ(report[2], 3);
  EXPECT_EQ(report[3], 0x1234);
  EXPECT_EQ((int16_t)report[4], -7);
  EXPECT_EQ(report[4 + kNodes - 1], 9);
  EXPECT_EQ(tr.blocking_bits, 0) << "a raw data report clears the blocking bits";

  const int16_t data[3] = {1, -2, 3};
  EXPECT_EQ(send_tuning_data(data, 3, 10, 11), 0);
  EXPECT_EQ(report[0], 0x88ED);
  // 3 samples plus the 2 argument words make 5. The samples start at word 4, so word 5 is the
  // second one.
  EXPECT_EQ(report[1], 5);
  EXPECT_EQ(report[2], 10);
  EXPECT_EQ((int16_t)report[5], -2);
  EXPECT_EQ(send_tuning_report(data, 3, 0, 0), 0);
  EXPECT_EQ(report[0], 0x80ED);
  {
    ts_test::LogCapture log;
    // 4 header words and 4093 samples take 4097 * 2 = 8194 bytes, 2 more than the buffer; 4092
    // samples fill it exactly.
    std::vector<int16_t> big(4093, 0);
    EXPECT_EQ(send_tuning_data(big.data(), 4093, 0, 0), -1);
    EXPECT_EQ(log.count("buffer size(8192) too small, can't send report(8194)!"), 1u);
    EXPECT_EQ(send_tuning_report(big.data(), 4093, 0, 0), -1);
    EXPECT_EQ(log.count("buffer size (8192) too small, can't send report(8194)!"), 1u);
    EXPECT_EQ(send_tuning_data(big.data(), 4092, 0, 0), 0) << "exactly the buffer";
  }
  send_tuning_end();
  EXPECT_EQ(report[0], 0x80ED);
  EXPECT_EQ(report[1], 0x0001);
  EXPECT_EQ(report[2], 255);

  cli_data[0] = 0xAA;
  cli_data[1] = 0xBB;
  for (uint8_t mode : {0, 7}) {
    cli_mode = mode;
    EXPECT_EQ(send_test_report(data, 3), -1) << (int)mode;
  }
  cli_mode = 3;
  EXPECT_EQ(send_test_report(data, 3), 0);
  EXPECT_EQ(report[0], 0x80E2);
  EXPECT_EQ(report[2], 0xAA);
  EXPECT_EQ(report[3], 0xBB);
  std::vector<int16_t> big(5000, 0);
  EXPECT_EQ(send_test_report(big.data(), 5000), -1) << "larger than the buffer";
  // cli_mode is global, so it is put back to 0 for the tests that follow.
  cli_mode = 0;
}

/* Nothing in the library sets legacy_report_count or legacy_report_pending, so touch and
 * touchless frames never build a touch report; only a pending release would. */
TEST_F(Legacy, TheLibraryNeverReachesTheTouchReportOnItsOwn) {
  ctx_->configuration.detection.touchThresholdNormal = 200;
  Capture(1000);
  std::vector<int16_t> touched(kSamples, 1000);
  touched[(size_t)K(10, 10)] = 1600;
  for (int f = 0; f < 20; ++f) {
    // Every third frame is flat and the others carry 600 above the captured level, three times the
    // threshold, so the run moves between touched and touchless frames repeatedly.
    Feed(f % 3 ? touched : std::vector<int16_t>(kSamples, 1000));
    ASSERT_EQ(tr.legacy_report_count, 0);
    ASSERT_EQ(tr.legacy_report_pending, 0);
  }
  for (uint16_t w : report) ASSERT_EQ(w, 0);
  tr.legacy_report_pending = 1;
  Feed(std::vector<int16_t>(kSamples, 1000));
  EXPECT_EQ(report[0], 0x0801) << "a touchless frame releases the legacy touches";
  EXPECT_EQ(tr.legacy_report_pending, 0);
}

TEST_F(Legacy, FingerRoutines) {
  EXPECT_EQ(getIndex(3, 4, 40), 124);
  // The arguments come as pairs per axis: (1 - 4)^2 + (-2 - 2)^2 = 9 + 16 = 25.
  EXPECT_EQ(distancesquare(1, 4, -2, 2), 25u);
  const int16_t in[4] = {5, 6, -7, 100};
  int16_t out[4];
  Thresholding(in, out, 4, 5);
  EXPECT_EQ(std::vector<int16_t>(out, out + 4), (std::vector<int16_t>{0, 6, 0, 100}));

  sFingerInfoUdpate_clear();
  vexa_legacy_fingers &f = tr.legacy_fingers;
  EXPECT_EQ(f.prev_ids[15], 0xFFFF);
  EXPECT_EQ(f.marker_word, 0xABABABABu);
  EXPECT_EQ(f.marker_half, 0xABAB);
  /* A finger that moves 16 x 5 units keeps its id; one with little signal is not counted. */
  f.count = 2;
  f.current[0] = {3, 1000, 1000, 10, {0, 0, 0}, 0, 0};
  f.current[1] = {4, 500, 500, 10, {0, 0, 0}, 0, 0};
  f.signal[0] = 701;
  f.signal[1] = 700;
  sFingerInfoUdpate();
  EXPECT_EQ(f.moving, 0) << "no previous fingers";
  EXPECT_EQ(f.prev_count, 2);
  // Moves are taken in units of 16: 80 and 16 give 5 and 1, and 25 + 1 = 26 exceeds 20. The second
  // finger moves 80 as well, but its signal of 700 is not enough where 701 is, so moving stays at
  // 1; its velocity is stored all the same.
  f.current[0].x = 1080;
  f.current[0].y = 1016;
  f.current[1].x = 580;
  sFingerInfoUdpate();
  EXPECT_EQ(f.vel_x[0], 80);
  EXPECT_EQ(f.vel_y[0], 16);
  EXPECT_EQ(f.moving, 1) << "5 x 5 + 1 x 1 above 20, signal 701";
  EXPECT_EQ(f.vel_x[1], 80);
  EXPECT_EQ(f.prev_x[0], 1080);
  f.current[0].x = 1080 + 64;
  f.current[0].y = 1016 + 32;
  sFingerInfoUdpate();
  EXPECT_EQ(f.moving, 0) << "4 x 4 + 2 x 2 is exactly 20";
}

TEST_F(Legacy, DynamicThresholdFromTheHistogram) {
  struct Case {
    const char *name;
    std::vector<std::pair<int16_t, int>> values; /* value, nodes (the rest stay 0) */
    int16_t floor, cap, expect;
  } cases[] = {
      /* 0 fills bin 0; bins 1..4 are empty: the first run of four begins at bin 1. */
      {"gapAboveZero", {}, 0, 500, 20},
      {"gapAfterTheLowBins", {{10, 5}, {20, 5}, {30, 5}}, 0, 500, 50},
      /* Every bin up to 22 is filled: 50 + 10 per node above 149 (8 of them), capped. */
      {"noGap", {{10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}, {70, 1}, {80, 1},
                 {90, 1}, {100, 1}, {110, 1}, {120, 1}, {130, 1}, {140, 1}, {150, 1}, {160, 1},
                 {170, 1}, {180, 1}, {190, 1}, {200, 1}, {210, 1}, {220, 1}},
       0, 500, 130},
      {"noGapCapped", {{10, 1}, {20, 1}, {30, 1}, {40, 1}, {50, 1}, {60, 1}, {70, 1}, {80, 1},
                       {90, 1}, {100, 1}, {110, 1}, {120, 1}, {130, 1}, {140, 1}, {150, 1},
                       {160, 1}, {170, 1}, {180, 1}, {190, 1}, {200, 1}, {210, 1}, {220, 1}},
       0, 120, 120},
      {"raisedToTheFloor", {}, 60, 500, 60},
      /* -5 counts nowhere, 2,000 in the last bin. */
      {"outsideTheBins", {{-5, 3}, {2000, 3}}, 0, 500, 20}};
  for (const Case &c : cases) {
    std::vector<int16_t> img(kNodes, 0);
    int k = 0;
    for (const auto &v : c.values) {
      for (int n = 0; n < v.second; ++n) img[(size_t)k++] = v.first;
    }
    // The result is (b + 1) * 10 for the bin b at which the first run of four empty bins begins:
    // bin 1 gives 20, bin 4 gives 50. Without such a run, the 8 nodes from 150 to 220 give 50 + 8
    // * 10 = 130. Floor and cap are applied to the result.
    EXPECT_EQ(Dynamic_Threshold_Selection(img.data(), c.floor, c.cap, 149), c.expect) << c.name;
  }
}

TEST_F(Legacy, GlitchesStickingOutOfABlobsColumnsAreRemoved) {
  std::vector<uint8_t> labels(kNodes, 0);
  std::vector<int16_t> img(kNodes, 0);
  auto set = [&](int r, int c) {
    labels[(size_t)K(r, c)] = 1;
    img[(size_t)K(r, c)] = 100;
  };
  for (int r = 5; r <= 8; ++r) set(r, 10), set(r, 11);
  set(6, 13); /* alone in its column, no neighbour above or below in the blob */
  set(5, 12); /* alone in its column, but diagonal to (6, 13): kept */
  // The 10 is the size of the blob, 4 x 2 nodes plus the two strays; the caller has to keep it in
  // step with the labels, as the 9 in the next call does.
  remove_blob_glitches(labels.data(), img.data(), nullptr, 1, 10, kNodes);
  EXPECT_EQ(img[(size_t)K(6, 13)], 100) << "(5, 12) lies up-left of it";
  img[(size_t)K(5, 12)] = 0;
  labels[(size_t)K(5, 12)] = 0;
  remove_blob_glitches(labels.data(), img.data(), nullptr, 1, 9, kNodes);
  EXPECT_EQ(img[(size_t)K(6, 13)], 0);
  EXPECT_EQ(img[(size_t)K(6, 10)], 100);
  img[(size_t)K(6, 13)] = 100;
  remove_blob_glitches(labels.data(), img.data(), nullptr, 1, 6, kNodes);
  EXPECT_EQ(img[(size_t)K(6, 13)], 100) << "blobs of 6 nodes or fewer are left";
}

/* ---- blob features ---- */

class Features : public Legacy {
 protected:
  // The feature routines read the peak value and position from tr and not from their arguments, so
  // each test has to record them here first.
  void Peak(int blob, int r, int c, int16_t peak) {
    tr.water_blob_peak[blob] = peak;
    tr.water_blob_peak_row[blob] = r;
    tr.water_blob_peak_col[blob] = c;
  }
};

TEST_F(Features, PeakinessOfNinePixels) {
  std::vector<int16_t> img(kNodes, 0);
  std::vector<int32_t> out(VEXA_BLOB_SEARCH_LABELS, -1);
  for (int b = 0; b < VEXA_BLOB_SEARCH_LABELS; ++b) Peak(b, 0, 0, 0);
  Peak(0, 5, 5, 400);
  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) img[(size_t)K(5 + dr, 5 + dc)] = 50;
  }
  img[(size_t)K(5, 5)] = 400;
  Peak(1, 12, 20, 300);
  img[(size_t)K(12, 20)] = 300;
  img[(size_t)K(12, 21)] = 7; /* neighbours summing to 7: a mean of 1 */
  Peak(2, 0, 0, 100);          /* a corner: neighbours before node 0 count 0 */
  img[0] = -100;
  img[1] = img[kCols] = img[kCols + 1] = -200;
  Peak(39, 15, 15, 100);
  Calc_Blob_9Pix_Peakiness_Coeff(img.data(), nullptr, out.data());
  // The coefficient is 100 times the peak over the mean of its 8 neighbours: 100 * 400 / 50 = 800.
  // For blob 1 the mean of 7 / 8 counts as 1, which gives 100 * 300 / 1 = 30000; a mean cut to 0
  // could not be divided by.
  EXPECT_EQ(out[0], 800);
  EXPECT_EQ(out[1], 30000);
  EXPECT_EQ(out[2], 133) << "|100 x -100 / (-600 / 8)|";
  EXPECT_EQ(out[3], 1000) << "no peak";
  EXPECT_EQ(out[39], -1) << "only the first 39 entries";
}

TEST_F(Features, LCoefficients) {
  std::vector<int16_t> img(kNodes, 0);
  std::vector<int32_t> out(VEXA_BLOB_SEARCH_LABELS, 0);
  auto place = [&](int blob, int r, int c, int16_t p, int16_t up, int16_t left, int16_t down,
                   int16_t right, int16_t ul, int16_t ur, int16_t dl, int16_t dr) {
    Peak(blob, r, c, p);
    img[(size_t)K(r, c)] = p;
    img[(size_t)K(r - 1, c)] = up, img[(size_t)K(r, c - 1)] = left;
    img[(size_t)K(r + 1, c)] = down, img[(size_t)K(r, c + 1)] = right;
    img[(size_t)K(r - 1, c - 1)] = ul, img[(size_t)K(r - 1, c + 1)] = ur;
    img[(size_t)K(r + 1, c - 1)] = dl, img[(size_t)K(r + 1, c + 1)] = dr;
  };
  for (int b = 0; b < VEXA_BLOB_SEARCH_LABELS; ++b) Peak(b, 0, 0, 0);
  place(0, 5, 5, 800, 400, 300, 100, 200, 80, 40, 20, 10);
  place(1, 5, 15, 800, 400, 99, 0, 0, 0, 0, 0, 0);  /* the second neighbour too weak */
  place(2, 5, 25, 800, -1, -1, -1, -1, 0, 0, 0, 0); /* no neighbour above 0 */
  place(3, 12, 5, 3, 0, 0, 0, 0, 0, 0, 0, 0);
  tr.water_blob_peak[3] = 500;                      /* the image at the peak node reads 3 */
  // The neighbours count as whole per cent of the peak of 800: 80 is 10, 40 is 5, 20 is 2 and 10
  // is 1. The two strongest, up and left, add to the score and form the L; the corner between
  // them, up-left, is taken off twice.
  Calc_Blob_L_coeffs(img.data(), nullptr, out.data());
  /* 100 - 10 - 5 - 2 - 1, up 100 - 50, left 100 - 62, down -12, right -25, up-left -10. */
  EXPECT_EQ(out[0], 123);
  EXPECT_EQ(out[1], -400);
  EXPECT_EQ(out[2], -400);
  // -1000 marks a recorded peak of 500 whose node in the image reads only 3, while -400 stands for
  // a blob without an L or without a peak.
  EXPECT_EQ(out[3], -1000);
  EXPECT_EQ(out[4], -400) << "no peak";
}

TEST_F(Features, PerLabelSums) {
  std::vector<int16_t> img(kNodes, 0);
  std::vector<uint8_t> labels(kNodes, 0);
  auto set = [&](int r, int c, uint8_t l, int16_t v) {
    labels[(size_t)K(r, c)] = l;
    img[(size_t)K(r, c)] = v;
  };
  set(2, 3, 1, 1000);
  set(2, 4, 1, -200);
  set(4, 0, 2, -50);
  int64_t rowM[40], colM[40], energy[40], squared[40], ratio[40];
  Calc_Blob_Moments(img.data(), labels.data(), rowM, colM);
  // Results are stored under label - 1, and negative nodes are weighted too: row 2 times (1000 -
  // 200) is 1600.
  EXPECT_EQ(rowM[0], 2 * 800);
  EXPECT_EQ(colM[0], 3 * 1000 - 4 * 200);
  EXPECT_EQ(rowM[1], -200);
  Calc_Blob_Energy_and_Squared_Energy_and_Squared_Energy_to_Energy_Ratio(img.data(), labels.data(),
                                                                         energy, squared, ratio);
  EXPECT_EQ(energy[0], 800);
  // Each value is divided by 10 before it is squared: 100^2 + 20^2 = 10400, and 10400 / 800 = 13
  // is the ratio.
  EXPECT_EQ(squared[0], 10000 + 400);
  EXPECT_EQ(ratio[0], 13);
  EXPECT_EQ(energy[1], 0) << "below 1";
  // The sum of -50 is stored as 0, and the ratio then gets the fixed 1000000 instead of a division
  // by zero.
  EXPECT_EQ(ratio[1], 1000000);
  uint32_t sq[40];
  Calc_Blob_Squared_Energy(img.data(), labels.data(), sq);
  EXPECT_EQ(sq[0], 0u) << "(1000 / 10)^2 / 100,000 rounds to nothing";
  img[(size_t)K(2, 3)] = 32000;
  Calc_Blob_Squared_Energy(img.data(), labels.data(), sq);
  EXPECT_EQ(sq[0], 102u);
  int16_t minimum[40];
  int32_t negatives[40];
  calc_mutual_to_fringe_ratio(img.data(), labels.data(), minimum, negatives);
  EXPECT_EQ(minimum[0], -200);
  EXPECT_EQ(negatives[0], -200);
  EXPECT_EQ(minimum[5], INT16_MAX);
  const int32_t a[40] = {10, 10, 10}, b[40] = {30, 11, 30};
  // Entry 2 repeats the values of entry 0 with a size of 1, so its result of 20 can only come from
  // the size.
  const uint16_t sizes[40] = {5, 5, 1};
  int32_t peaky[40];
  Calc_Blob_Peakiness_Coeff(a, b, sizes, peaky);
  EXPECT_EQ(peaky[0], 5);
  EXPECT_EQ(peaky[1], 20) << "b - a at most 1";
  EXPECT_EQ(peaky[2], 20) << "a single node";
}

TEST_F(Features, ABorderLineIsADeadZone) {
  std::vector<uint8_t> labels(kNodes, 0);
  for (int c = 3; c <= 6; ++c) labels[(size_t)K(0, c)] = 1;          /* along row 0 */
  for (int r = 4; r <= 7; ++r) labels[(size_t)K(r, kCols - 1)] = 2;  /* along column 39 */
  for (int c = 3; c <= 6; ++c) labels[(size_t)K(9, c)] = 3;          /* one row, inside */
  labels[(size_t)K(20, 10)] = labels[(size_t)K(20, 11)] = labels[(size_t)K(19, 11)] = 4;
  const int rows[5] = {0, 5, 9, 20, 0}, cols[5] = {4, kCols - 1, 4, 11, 0};
  for (int b = 0; b < 5; ++b) {
    tr.water_blob_peak[b] = 100;
    tr.water_blob_peak_row[b] = rows[b];
    tr.water_blob_peak_col[b] = cols[b];
  }
  // Rejection means setting the recorded peak to 0, the value for which the feature routines
  // report no peak. A single line is rejected only along the border; the one in row 9 stays.
  reject_deadzone(labels.data(), 5);
  EXPECT_EQ(tr.water_blob_peak[0], 0);
  EXPECT_EQ(tr.water_blob_peak[1], 0);
  EXPECT_EQ(tr.water_blob_peak[2], 100);
  EXPECT_EQ(tr.water_blob_peak[3], 100) << "two rows";
  EXPECT_EQ(tr.water_blob_peak[4], 100) << "no nodes";
}

TEST(HoverDetect, AgainstTheFirstPointBeyond) {
  vexa_cfg_hover_point curve[VEXA_CFG_HOVER_POINTS] = {{10, 100}, {20, 200}};
  // The first point beyond 5 is {10, 100}, and a peak of exactly 100 is enough.
  EXPECT_EQ(hover_detect(curve, 5, 100), 1);
  EXPECT_EQ(hover_detect(curve, 5, 99), 0);
  EXPECT_EQ(hover_detect(curve, 10, 150), 0) << "10 is not beyond 10";
  EXPECT_EQ(hover_detect(curve, 10, 200), 1);
  EXPECT_EQ(hover_detect(curve, 25, 30000), 0) << "the curve ends";
  curve[0].minPeak = 0;
  EXPECT_EQ(hover_detect(curve, 5, 30000), 0);
}

TEST_F(Legacy, APalmSizedFingerHoldsABoxForTenFrames) {
  vexa_legacy_fingers &f = tr.legacy_fingers;
  // Rejection compacts f.current in place, so the list has to be filled again before each call.
  auto fingers = [&](uint16_t palmSize) {
    f.count = 3;
    f.current[0] = {1, 1000, 1000, palmSize, {0, 0, 0}, 0, 0};
    f.current[1] = {2, 1000 + 896, 1000 - 896, 10, {0, 0, 0}, 0, 0};  /* on the box's corner */
    f.current[2] = {3, 1000 + 897, 1000, 10, {0, 0, 0}, 0, 0};        /* just outside */
  };
  fingers(36);
  // Size 36 starts the hold and 35 does not. The box reaches 896 units to each side of the palm:
  // finger 2 at (1896, 104) is on its corner and goes with the palm, while finger 3 at x 1897
  // moves up to index 0.
  ASSERT_EQ(Palm_Area_Rejection(3), 1);
  EXPECT_EQ(f.current[0].id, 3);
  EXPECT_EQ(Palm_Counter, 10);
  for (int frame = 1; frame <= 10; ++frame) {
    fingers(35);
    // The box still applies in the nine calls after the one that set the counter to 10, which
    // makes ten frames in all; the tenth call here leaves all three fingers in place.
    EXPECT_EQ(Palm_Area_Rejection(3), frame < 10 ? 1 : 3) << frame;
  }
}

}  // namespace
