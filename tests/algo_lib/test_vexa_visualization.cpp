/* Visualisation packet: size, stage records, terminator and refusals, on a small panel of 2
 * rows, 3 columns and 1 extra line, and through the per-frame driver. */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "lib_fixture.h"
#include "vexa_visualization.h"

using namespace lib_test;

namespace {

// Assembles the value byte by byte, so little-endian fields are read correctly at any alignment
// and on any host.
uint32_t u32_at(const std::vector<uint8_t> &p, size_t at) {
  return (uint32_t)p[at] | ((uint32_t)p[at + 1] << 8) | ((uint32_t)p[at + 2] << 16) |
         ((uint32_t)p[at + 3] << 24);
}
int16_t i16_at(const std::vector<uint8_t> &p, size_t at) {
  return (int16_t)(p[at] | (p[at + 1] << 8));
}

// A panel small enough to check by hand: 2 x 3 nodes plus one extra line of 3 make 9 samples. The
// packet takes 64 bytes, so 16 of the 80 bytes lie behind it as a guard filled with 0xAB.
class Packet : public ::testing::Test {
 protected:
  void SetUp() override {
    ctx_.reset(new vexa_context());
    ctx_->configuration.geometry.rows = 2;
    ctx_->configuration.geometry.cols = 3;
    ctx_->configuration.geometry.extraLines = 1;
    packet_.assign(80, 0xAB);
  }
  /* Starts a frame with the packet (and a delta buffer) handed in. */
  void Start() {
    // viz is gone when Start returns, yet the stage writers fill packet_ afterwards, so the module
    // has to keep the two pointers and not the address of the struct.
    vexa_visualization viz = {delta_, packet_.data()};
    ASSERT_EQ(vexa_visualization_module_preprocess(ctx_.get(), &viz), 0);
  }
  std::unique_ptr<vexa_context> ctx_;
  std::vector<uint8_t> packet_;
  int16_t delta_[6] = {9, 9, 9, 9, 9, 9};
  const int16_t samples_[9] = {1, -2, 3, -4, 5, -6, 7, -8, -3};
};

TEST_F(Packet, SizeIsOneNodesRecordAndOneBaselineRecordBehindTheHeader) {
  // 8 header bytes, then a nodes record and a samples record, each a 12-byte head and 16-bit data
  // filled up to whole words: 8 + (12 + 12) + (12 + 18 + 2) = 64.
  EXPECT_EQ(vexa_visualization_module_get_packet_size(ctx_.get()), 64);
  EXPECT_EQ(vexa_visualization_module_get_packet_size(nullptr), -1);
  // The size query is what enables packet writing, so it has to come before the first frame that
  // is to produce a packet.
  EXPECT_EQ(ctx_->visualization.enabled, 1);
}

TEST_F(Packet, OneDeltaStageAndTheTerminator) {
  vexa_visualization_module_get_packet_size(ctx_.get());
  vexa_visualization_module_set_mask(ctx_.get(), VEXA_STAGE_DELTA);
  Start();
  for (int16_t v : delta_) EXPECT_EQ(v, 0) << "the delta buffer is cleared every frame";
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(ctx_.get(), samples_,
                                                              VEXA_STAGE_DELTA),
            0);
  EXPECT_EQ(vexa_visualization_module_postprocess(ctx_.get()), 0);
  // The record runs from byte 8 to 31: stage, record length 24, data length plus 4 (12 + 4 = 16),
  // then the samples from byte 20. The terminator follows at 32, and its length, 64 - 32 = 32,
  // covers the rest of the packet including itself.
  EXPECT_EQ(u32_at(packet_, 0), 0xA300u);
  EXPECT_EQ(u32_at(packet_, 4), 64u);
  EXPECT_EQ(u32_at(packet_, 8), VEXA_STAGE_DELTA);
  EXPECT_EQ(u32_at(packet_, 12), 24u);
  EXPECT_EQ(u32_at(packet_, 16), 16u);
  for (int k = 0; k < 6; ++k) EXPECT_EQ(i16_at(packet_, 20 + 2 * k), samples_[k]);
  EXPECT_EQ(u32_at(packet_, 32), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(packet_, 36), 32u);
  EXPECT_EQ(packet_[64], 0xAB) << "nothing beyond the packet size";
}

TEST_F(Packet, TheBaselineStageIsHalvedAndCarriesTheExtraLine) {
  vexa_visualization_module_get_packet_size(ctx_.get());
  vexa_visualization_module_set_mask(ctx_.get(), VEXA_STAGE_BASELINE | VEXA_STAGE_DELTA);
  Start();
  const int32_t doubled[9] = {2, -4, 6, -8, 10, -12, 14, -16, -3};
  EXPECT_EQ(vexa_visualization_module_set_baseline_stage(ctx_.get(), doubled), 0);
  EXPECT_EQ(u32_at(packet_, 8), VEXA_STAGE_BASELINE);
  EXPECT_EQ(u32_at(packet_, 12), 32u) << "(15 + 18) with the low bits cleared";
  EXPECT_EQ(u32_at(packet_, 16), 22u);
  EXPECT_EQ(i16_at(packet_, 20), 1);
  EXPECT_EQ(i16_at(packet_, 22), -2);
  // Halving rounds towards minus infinity, where a plain C++ division would give -1.
  EXPECT_EQ(i16_at(packet_, 20 + 2 * 8), -2) << "-3 is written as -2";
  /* The same through the 16-bit stage writer. */
  Start();
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(ctx_.get(), samples_,
                                                              VEXA_STAGE_BASELINE),
            0);
  // samples_ holds -3 and -2 here, not doubled values: this writer halves the baseline stage too,
  // while the delta stage is copied unchanged.
  EXPECT_EQ(i16_at(packet_, 20 + 2 * 8), -2);
  EXPECT_EQ(i16_at(packet_, 20 + 2 * 1), -1);
}

TEST_F(Packet, RefusalsOfTheStageWriter) {
  vexa_visualization_module_get_packet_size(ctx_.get());
  vexa_visualization_module_set_mask(ctx_.get(), VEXA_STAGE_DELTA | VEXA_STAGE_PALM |
                                                     VEXA_STAGE_BLOB_SEARCH | VEXA_STAGE_BASELINE);
  Start();
  vexa_context *c = ctx_.get();
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(nullptr, samples_, 2), -2);
  // A null sample pointer answers 1 and not a negative code, so a check for values below 0 does
  // not notice it.
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, nullptr, 2), 1);
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, samples_, VEXA_STAGE_WATER_MAP), -1)
      << "not in the mask";
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, samples_, VEXA_STAGE_DELTA), 0);
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, samples_, VEXA_STAGE_PALM), 0);
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, samples_, VEXA_STAGE_BLOB_SEARCH),
            -1)
      << "a third record";
  vexa_visualization_module_postprocess(c);
  EXPECT_EQ(u32_at(packet_, 32), VEXA_STAGE_PALM);
  // Two records of 24 bytes end at 8 + 48 = 56. The 8 bytes left keep their fill, so a reader of
  // the packet has to stop after two records by itself.
  EXPECT_EQ(u32_at(packet_, 56), 0xABABABABu) << "no terminator after two records";

  /* Two baseline records cannot both fit the packet. */
  Start();
  // One baseline record ends at 8 + 32 = 40; a second would end at 72, beyond the 64 bytes. The
  // refused record does not move the end, so the terminator goes to 40 with a length of 64 - 40 =
  // 24.
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, samples_, VEXA_STAGE_BASELINE), 0);
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(c, samples_, VEXA_STAGE_BASELINE), -1);
  vexa_visualization_module_postprocess(c);
  EXPECT_EQ(u32_at(packet_, 40), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(packet_, 44), 24u);
}

TEST_F(Packet, WithoutTheSizeQueryNoPacketIsWritten) {
  vexa_visualization_module_set_mask(ctx_.get(), VEXA_STAGE_DELTA);
  Start();
  EXPECT_EQ(vexa_visualization_module_set_visualization_stage(ctx_.get(), samples_,
                                                              VEXA_STAGE_DELTA),
            -1);
  // Without the query not even the header is written. The delta copy below works all the same,
  // independent of the packet.
  vexa_visualization_module_postprocess(ctx_.get());
  for (uint8_t b : packet_) ASSERT_EQ(b, 0xAB);
  EXPECT_EQ(vexa_visualization_module_set_delta_frame(ctx_.get(), samples_), 0);
  EXPECT_EQ(delta_[5], -6);
  EXPECT_EQ(vexa_visualization_module_set_delta_frame(ctx_.get(), nullptr), -1);
  EXPECT_EQ(vexa_visualization_module_preprocess(nullptr, nullptr), -1);
  EXPECT_EQ(vexa_visualization_module_postprocess(nullptr), -1);
}

TEST_F(Library, TheCaptureFrameWritesTheBaselineStage) {
  Init();
  const int32_t size = vexa_get_visualization_packet_size(ctx_);
  ASSERT_EQ(vexa_set_visualization_mask(ctx_, VEXA_STAGE_BASELINE), 0);
  std::vector<uint8_t> packet((size_t)size, 0xAB);
  std::vector<int16_t> delta(kNodes, 1);
  vexa_visualization viz = {delta.data(), packet.data()};
  // The first frame after creation is the capture frame. The baseline is kept at twice the sample
  // scale, so -3 is stored as -6 and halved again for the packet.
  Frame(-3, &viz);
  EXPECT_EQ(u32_at(packet, 0), 0xA300u);
  EXPECT_EQ(u32_at(packet, 4), (uint32_t)size);
  EXPECT_EQ(u32_at(packet, 8), VEXA_STAGE_BASELINE);
  EXPECT_EQ(u32_at(packet, 12), (uint32_t)((15 + 2 * kSamples) & ~3));
  EXPECT_EQ(i16_at(packet, 20 + 2 * (kSamples - 1)), -3) << "baseline -6 shown at sample scale";
  const size_t end = 8 + ((15 + 2 * kSamples) & ~3);
  EXPECT_EQ(u32_at(packet, end), 0xFFFFFFFFu);
  EXPECT_EQ(u32_at(packet, end + 4), (uint32_t)size - end);

  /* A processed frame writes the baseline stage again from signal conditioning. */
  Frame(-3, &viz);
  EXPECT_EQ(u32_at(packet, 8), VEXA_STAGE_BASELINE);
  /* Without a mask nothing but the header and the terminator. */
  ASSERT_EQ(vexa_set_visualization_mask(ctx_, 0), 0);
  Frame(-3, &viz);
  EXPECT_EQ(u32_at(packet, 8), 0xFFFFFFFFu);
  // With no stage in the mask the terminator moves up to byte 8, directly behind the header, and
  // spans the remaining size - 8 bytes.
  EXPECT_EQ(u32_at(packet, 12), (uint32_t)size - 8);
}

TEST_F(Library, TheScoreStageOnPeriodAndOtherFrames) {
  config_->baseline.scorePeriod = 2;
  config_->baseline.updatePeriod = 2;
  Init();
  const int32_t size = vexa_get_visualization_packet_size(ctx_);
  vexa_set_visualization_mask(ctx_, VEXA_STAGE_BASELINE_SCORE);
  std::vector<uint8_t> packet((size_t)size, 0);
  vexa_visualization viz = {nullptr, packet.data()};
  Capture(100);
  samples_.assign(kSamples, 100);
  samples_[2 * kCols + 2] = 180; /* a bump of 80 */
  in_.frameId = 1;               /* the next frame is id 2: a score period */
  Feed(&viz);
  EXPECT_EQ(u32_at(packet, 8), VEXA_STAGE_BASELINE_SCORE);
  /* At twice the scale the four differentials are +-160 and shown as +-20 after / 8. */
  EXPECT_EQ(i16_at(packet, 20 + 2 * (1 * kCols + 1)), 20);
  EXPECT_EQ(i16_at(packet, 20 + 2 * (1 * kCols + 2)), -20);
  EXPECT_EQ(tr.frame_score, 80);
  Feed(&viz); /* id 3: the frame's own score, doubled, for the visualisation only */
  EXPECT_EQ(u32_at(packet, 8), VEXA_STAGE_BASELINE_SCORE);
  EXPECT_EQ(i16_at(packet, 20 + 2 * (1 * kCols + 1)), 20);
  EXPECT_EQ(tr.frame_score, 80);
}

}  // namespace
