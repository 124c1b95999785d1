// The frame's packet in the log ring: what the frame thread's writer puts into the buffer at
// the write index, what the event in progress says about it, and when the baseline and the
// library's visualisation bytes go with it. A framework record is built by hand around a real
// ring in shared memory; the algorithm adapter's two log calls are doubles.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "calyx_shmem.h"
#include "log_capture.h"
#include "orva_internal.h"
#include "packet_view.h"

namespace {

using log_test::AfeSection;
using log_test::I16;
using log_test::Ids;
using log_test::SectionItems;
using log_test::U32;

// Size reported by the library double below. It feeds the ring's buffer size, so a test must set
// it before allocating the ring.
uint32_t g_visSize = 0;

}  // namespace

extern "C" {
uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *) { return g_visSize; }
// Stores the mask where the packet writer looks for it, so setting a mask takes effect without the
// real algorithm adapter.
uint8_t OrvaAlgo_SetLogMask(OrvaHandle *p, uint32_t mask) {
  p->logRing.visMask = mask;
  return 0;
}
}

namespace {

constexpr uint32_t kVis = 3632; // the library's packet for 21 x 40 with 3 noise lines

class LogRing : public ::testing::Test {
 protected:
  // The steps depend on each other: the shared memory counters are reset before anything maps, the
  // locks exist before the ring calls, and geometry and visualisation size are set before the
  // allocation that derives the buffer size from them.
  void SetUp() override {
    calyx_shmem_reset();
    g_visSize = kVis;
    h_ = static_cast<OrvaHandle *>(std::calloc(1, sizeof(OrvaHandle)));
    ASSERT_NE(h_, nullptr);
    ASSERT_EQ(MM_CriticalSection_Create(&h_->stateLock), 0);
    ASSERT_EQ(MM_CriticalSection_Create(&h_->logRing.logLock), 0);
    h_->vexaConfig.geometry.rows = 21;
    h_->vexaConfig.geometry.cols = 40;
    h_->afeHwCap.txLines = 21;
    h_->afeHwCap.rxLines = 40;
    h_->afeHwCap.numNoiseUnit = 3;
    h_->afeHwCap.numNoiseUnitFreqShift = 30;
    h_->afeHwCap.powerModeOpPts[2].supported = 1;
    h_->afeHwCap.powerModeOpPts[2].noiseHandlingMode[0] = {2, 4};
    // Room for 1,268 samples, more than the 24 x 40 = 960 (1,920 bytes) that a frame uses. The
    // writer compares the two before it reads the image.
    h_->frameBufSize = 2536;
    h_->frameTxLines = 24;
    h_->frameRxLines = 40;
    h_->vexaInput.reportRate = 120;
    h_->vexaInput.scanMode = 2;
    h_->vexaInput.freqIndex = 5;
    h_->vexaInput.modeByte = 2;
    image_.assign(h_->frameBufSize / 2, 0);
    baseline_.assign(image_.size(), 0);
    for (size_t i = 0; i < image_.size(); ++i) {
      image_[i] = static_cast<int16_t>(i);
      // Baseline samples are negative and image samples are not, so the two items cannot be
      // mistaken for each other.
      baseline_[i] = static_cast<int16_t>(-2400 - static_cast<int>(i % 7));
    }
    std::memset(&frame_, 0, sizeof frame_);
    frame_.pImage = image_.data();
    frame_.pBaseline = baseline_.data();
    frame_.frameType = AFE_HAL_FRAME_TYPE_MUTUAL;
    frame_.burstFreq = 150;
    vis_.assign(kVis, 0);
    for (size_t i = 0; i < vis_.size(); ++i) vis_[i] = static_cast<uint8_t>(i * 13);
    h_->logRing.pAlgoLogBuf = vis_.data();

    Orva_AllocateLogBuffers(h_);
    ASSERT_NE(h_->logRing.dspAddr, 0u);
    // 8,672 bytes need three pages of 4,096, hence 12,288.
    ASSERT_EQ(h_->logRing.bufSize, 12288u) << "8,672-byte packets in whole pages";
    ASSERT_EQ(Orva_ToggleLogging(h_, 1), ORVA_SUCCESS);
  }

  // The ring goes before its locks and the handle last. The two counters then show that no mapping
  // or reference outlived the ring, including in tests that freed or failed to build it.
  void TearDown() override {
    Orva_FreeLogBuffers(h_);
    mm::release_lock(&h_->logRing.logLock);
    mm::release_lock(&h_->stateLock);
    std::free(h_);
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(calyx_shmem_live_refs(), 0u);
  }

  // The writer's step for the next frame; the event in progress as it leaves it.
  OrvaTouchEventRecord Frame(uint16_t type = AFE_HAL_FRAME_TYPE_MUTUAL) {
    frame_.frameType = type;
    frame_.frameId = nextId_++;
    // Neither 0 nor 1, so the writer has to set the flag itself on every path a test takes.
    h_->eventInProgress.logPresent = 0xAA;
    // Success is expected even where no packet gets written: a missing log is reported through
    // logPresent and does not fail the frame.
    EXPECT_EQ(Orva_CheckAndFormLogPacket(h_, &frame_), ORVA_SUCCESS);
    return h_->eventInProgress;
  }
  // The frame loop's step after a successful push.
  void Commit(const OrvaTouchEventRecord &ev) { Orva_CommitLogBuffer(h_, &ev); }

  // The packet at the application-side address the event names.
  static const uint8_t *Packet(const OrvaTouchEventRecord &ev) {
    // Shared memory is mapped into this process, so the address in the event can be read directly.
    return reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(ev.logAddress));
  }

  ts_test::LogCapture log_;
  OrvaHandle *h_ = nullptr;
  afe_hal_frame frame_;
  std::vector<int16_t> image_, baseline_;
  std::vector<uint8_t> vis_;
  uint32_t nextId_ = 40;
};

TEST_F(LogRing, EachEventPointsAtItsPacketInTheRing) {
  const uint64_t apps = h_->logRing.appsAddr;
  const uint32_t bufSize = h_->logRing.bufSize;
  uint32_t firstSeq = 0;
  for (uint32_t k = 0; k < 3; ++k) {
    OrvaTouchEventRecord ev = Frame();
    ASSERT_EQ(ev.logPresent, 1);
    // The address moves on by a whole buffer, not by the packet's size: 12,288 bytes for a packet
    // of 2,132.
    EXPECT_EQ(ev.logAddress, apps + k * bufSize);
    const uint8_t *pkt = Packet(ev);
    EXPECT_EQ(U32(pkt, 0), 0xA000u);
    if (k == 0) firstSeq = U32(pkt, 4);
    EXPECT_EQ(U32(pkt, 4), firstSeq + k) << "consecutive sequence numbers";
    EXPECT_EQ(U32(pkt, 8), ev.logSize);
    EXPECT_EQ(ev.logSize, 12u + 88 + 8 + 48 + 44 + 1932) << "no touch, no baseline, no visualisation";
    // Byte 28 is the frame id: packet header 12, section header 8, item header 8.
    EXPECT_EQ(U32(pkt, 28), frame_.frameId);
    // Writing alone does not use up a buffer. The commit moves the write index and lowers the free
    // count, here from 10 to 7 after three frames.
    Commit(ev);
  }
  EXPECT_EQ(h_->logRing.writeIdx, 3u);
  EXPECT_EQ(h_->logRing.freeCount, 7u);

  // A packet whose event was not queued is overwritten by the next frame's.
  OrvaTouchEventRecord lost = Frame();
  OrvaTouchEventRecord next = Frame();
  EXPECT_EQ(lost.logAddress, next.logAddress);
  EXPECT_EQ(U32(Packet(next), 28), frame_.frameId);
}

TEST_F(LogRing, TheFrameItemAndTheInformationComeFromTheFrameAndTheLibraryInput) {
  OrvaTouchEventRecord ev = Frame();
  const uint8_t *pkt = Packet(ev);
  auto items = SectionItems(pkt, AfeSection(pkt));
  ASSERT_EQ(Ids(items), (std::vector<uint32_t>{1, 7, 2}));
  // 120 is the report rate of the library input and 5 its freqIndex, while 150 is the frame's
  // burst frequency.
  const uint32_t info[] = {120, 120, 0, 0, 0, 2, 150, 0, 5, 2};
  for (size_t w = 0; w < 10; ++w) EXPECT_EQ(U32(pkt, items[0].at + 8 + 4 * w), info[w]) << "word " << w;
  EXPECT_EQ(U32(pkt, items[1].at + 12), 2u) << "the ACTIVE power mode";
  // The frame buffer holds 1,268 samples; the packet takes the first 960, those of the 24 lines in
  // use.
  for (size_t i = 0; i < 960; ++i) ASSERT_EQ(I16(pkt, items[2].at + 12 + 2 * i), image_[i]) << i;
}

TEST_F(LogRing, TheBaselineGoesWithTheFirstPacketWrittenAfterIdleOnly) {
  // A request that stays set until a packet has carried the baseline. The test takes it through
  // logging switched off and a failed write before the packet that clears it.
  frame_.baselineToLog = 1;
  ASSERT_EQ(Orva_ToggleLogging(h_, 0), ORVA_SUCCESS);
  EXPECT_EQ(Frame().logPresent, 0);
  EXPECT_EQ(frame_.baselineToLog, 1) << "no packet was written, the baseline still waits";
  ASSERT_EQ(Orva_ToggleLogging(h_, 1), ORVA_SUCCESS);

  // 60 x 40 samples are 4,800 bytes against a buffer of 2,536.
  h_->frameTxLines = 60; // more than the frame buffers hold: this packet fails
  EXPECT_EQ(Frame().logPresent, 0);
  EXPECT_EQ(frame_.baselineToLog, 1) << "a failed packet keeps it waiting too";
  h_->frameTxLines = 24;

  OrvaTouchEventRecord first = Frame();
  ASSERT_EQ(first.logPresent, 1);
  auto items = SectionItems(Packet(first), AfeSection(Packet(first)));
  ASSERT_EQ(Ids(items), (std::vector<uint32_t>{1, 7, 2, 4}));
  EXPECT_EQ(items[3].length, 1932u);
  for (size_t i = 0; i < 960; ++i) ASSERT_EQ(I16(Packet(first), items[3].at + 12 + 2 * i), baseline_[i]) << i;
  // The writer clears the request itself, so the next frame goes back to three items without help
  // from the caller.
  EXPECT_EQ(frame_.baselineToLog, 0);
  EXPECT_EQ(log_.count("orva_formAfePkt() : Log baseline frame from AFE!"), 1u);
  Commit(first);

  OrvaTouchEventRecord second = Frame();
  EXPECT_EQ(Ids(SectionItems(Packet(second), AfeSection(Packet(second)))), (std::vector<uint32_t>{1, 7, 2}));
}

// The bytes need three things at once: a nonzero mask, an algorithm log buffer and a frame that is
// not idle. Each case without them lacks exactly one.
TEST_F(LogRing, VisualisationBytesOnlyWithAMaskAndNeverForIdleFrames) {
  struct Case {
    const char *name;
    uint32_t mask;
    uint16_t type;
    bool algoBuffer;
    bool visBytes;
    uint32_t frameItem;
  } cases[] = {
      {"mask 0", 0, AFE_HAL_FRAME_TYPE_MUTUAL, true, false, 2},
      {"mask set", 0x3, AFE_HAL_FRAME_TYPE_MUTUAL, true, true, 2},
      {"noise-sensing frame", 0x3, AFE_HAL_FRAME_TYPE_NOISE_SENSING, true, true, 3},
      {"idle frame", 0x3, AFE_HAL_FRAME_TYPE_IDLE, true, false, 6},
      {"no algorithm log buffer", 0x3, AFE_HAL_FRAME_TYPE_MUTUAL, false, false, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(Orva_SetLogMask(h_, c.mask), 0);
    // Set per case, since the null of one case would otherwise carry over to the next.
    h_->logRing.pAlgoLogBuf = c.algoBuffer ? vis_.data() : nullptr;
    OrvaTouchEventRecord ev = Frame(c.type);
    ASSERT_EQ(ev.logPresent, 1);
    const uint8_t *pkt = Packet(ev);
    const size_t afe = AfeSection(pkt);
    const size_t end = afe + U32(pkt, afe + 4);
    EXPECT_EQ(SectionItems(pkt, afe).back().id, c.frameItem);
    // The reported size must grow by the full 3,632 bytes or not at all.
    EXPECT_EQ(ev.logSize, end + (c.visBytes ? kVis : 0));
    if (c.visBytes) {
      EXPECT_EQ(std::memcmp(pkt + end, vis_.data(), kVis), 0);
    }
    Commit(ev);
  }
}

// The two limits are separate. In the first case the image would be read past its frame buffer; in
// the second the frame buffer is large enough, but 200 x 40 samples do not fit the ring buffer.
TEST_F(LogRing, APacketThatCannotBeWrittenLeavesTheEventWithoutALog) {
  struct Case {
    const char *name;
    uint16_t frameBufSize;
    uint16_t frameLines;
  } cases[] = {
      {"lines beyond the frame buffers", 2536, 40},        // 3,200 bytes from a 2,536-byte buffer
      {"packet beyond the ring buffer", 65534, 200},       // 16,000 image bytes in 12,288
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    log_.clear();
    std::vector<int16_t> big(c.frameBufSize / 2, 1);
    frame_.pImage = big.data();
    h_->frameBufSize = c.frameBufSize;
    h_->frameTxLines = c.frameLines;
    // No event is committed with a log in this test, so the write index stays at buffer 0 and this
    // is the buffer a packet would go to.
    const uint8_t *slot = reinterpret_cast<const uint8_t *>(static_cast<uintptr_t>(h_->logRing.appsAddr));
    std::vector<uint8_t> before(slot, slot + h_->logRing.bufSize);
    OrvaTouchEventRecord ev = Frame();
    EXPECT_EQ(ev.logPresent, 0);
    EXPECT_EQ(log_.count("Orva_CheckAndFormLogPacket() : Unable to write logpacket!"), 1u);
    EXPECT_EQ(std::memcmp(slot, before.data(), before.size()), 0) << "the buffer is left as it was";
    Commit(ev);
    EXPECT_EQ(h_->logRing.freeCount, 10u) << "an event without a log takes no buffer";
  }
  log_.clear();
  // A leftover 1 from an earlier frame would make the event point at a packet that does not belong
  // to it, so a null frame has to clear it.
  h_->eventInProgress.logPresent = 1;
  EXPECT_EQ(Orva_CheckAndFormLogPacket(h_, nullptr), ORVA_SUCCESS);
  EXPECT_EQ(h_->eventInProgress.logPresent, 0) << "no frame, no packet";
  EXPECT_EQ(log_.count("Orva_CheckAndFormLogPacket() : Unable to write logpacket!"), 1u);
}

TEST_F(LogRing, SequenceNumbersRunOnAcrossASwitchOfLoggingOffAndOn) {
  OrvaTouchEventRecord a = Frame();
  Commit(a);
  // Read before the next frame is written: writing restarts at buffer 0, so packet b overwrites
  // packet a.
  const uint32_t seq = U32(Packet(a), 4);
  Orva_ReturnLogBufferOf(h_, &a); // the event is discarded: nothing is out
  ASSERT_EQ(Orva_ToggleLogging(h_, 0), ORVA_SUCCESS);
  ASSERT_EQ(Orva_ToggleLogging(h_, 1), ORVA_SUCCESS);
  OrvaTouchEventRecord b = Frame();
  EXPECT_EQ(b.logAddress, h_->logRing.appsAddr) << "writing restarts at buffer 0";
  EXPECT_EQ(U32(Packet(b), 4), seq + 1);
}

// 0x7FFF0000 plus 5,040 is 2,147,423,152, which still fits 32 bits as a single packet. Ten of them
// do not, so the total has to be checked as well as the packet size.
TEST_F(LogRing, NoRingForASizeThatFailsOrExceeds32Bits) {
  struct Case {
    uint32_t visSize;
    const char *message;
  } cases[] = {
      {0xFFFFFFFFu, "Orva_GetLogBufSize() : orva_getLogPktSize failed"}, // the library's -1
      {0x7FFF0000u, "[Orva_AllocateLogBuffers]: 10 buffers of 2147423152 bytes exceed 32 bits! Aborting!!!"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.visSize);
    // SetUp already built a ring, which must go first. In the second case there is none left, so
    // freeing has to cope with that.
    Orva_FreeLogBuffers(h_);
    log_.clear();
    g_visSize = c.visSize;
    Orva_AllocateLogBuffers(h_);
    EXPECT_EQ(h_->logRing.dspAddr, 0u);
    EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
    EXPECT_EQ(log_.count(c.message), 1u);
    // Logging cannot be switched on without a ring, which keeps the frame path from writing to
    // address 0.
    EXPECT_EQ(Orva_ToggleLogging(h_, 1), ORVA_FAILURE);
  }
}

TEST_F(LogRing, LoggingOffOrNoFreeBufferWritesNothing) {
  // Ten commits with nothing fetched use up the ring, so the next frame is skipped and no unread
  // packet is overwritten.
  for (int k = 0; k < 10; ++k) Commit(Frame());
  EXPECT_EQ(h_->logRing.freeCount, 0u);
  EXPECT_EQ(Frame().logPresent, 0);
  EXPECT_EQ(log_.count("No free log buffers to log data! Skipping logging!!"), 1u);
  // A buffer comes back in two steps: the fetch is noted, then the buffer is returned. The free
  // count then goes from 0 to 1, which is enough for the next packet.
  Orva_NoteFetchedLog(h_, 1);
  Orva_ReturnFetchedLogBuffer(h_);
  EXPECT_EQ(h_->logRing.freeCount, 1u);
  OrvaTouchEventRecord ev = Frame();
  EXPECT_EQ(ev.logPresent, 1);
  EXPECT_EQ(ev.logAddress, h_->logRing.appsAddr) << "the ring wraps to buffer 0";
}

}  // namespace
