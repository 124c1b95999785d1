// One frame's log packet of the 21 x 40 panel with 3 noise lines and two touches: the writer
// alone into a plain buffer, and the frame thread's whole step (log lock, record, write into
// the ring in shared memory), with the library's 3,632-byte visualisation packet and without.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "MMOSAL.h"
#include "afe_hal_frame.h"
#include "orva_internal.h"

namespace {

// One hand-built Frame feeds two levels of the logging path. WriteLogPacket points a parameter
// record into it and calls orva_writeLogPkt directly, while CheckAndForm fills in an OrvaHandle by
// hand and drives Orva_CheckAndFormLogPacket through it. The two OrvaAlgo functions defined here
// answer in the library's place. Only the frame id changes between iterations, so the throughput
// figure multiplies the last packet's size by the iteration count.
constexpr int kRows = 21, kCols = 40, kLines = 24;
constexpr uint32_t kVis = 3632;

uint32_t g_visSize = kVis;

}  // namespace

/* The adapter's two log calls, as the library answers them for this panel. */
extern "C" uint32_t OrvaAlgo_GetVisualizationPktSize(OrvaHandle *) { return g_visSize; }
extern "C" uint8_t OrvaAlgo_SetLogMask(OrvaHandle *p, uint32_t mask) {
  p->logRing.visMask = mask;
  return 0;
}

namespace {

struct Frame {
  std::vector<int16_t> image = std::vector<int16_t>(2536 / 2);
  std::vector<uint8_t> vis = std::vector<uint8_t>(kVis, 0x5A);
  vexa_frame_output out{};
  afe_hal_power_mode_op_pts modes[5] = {};
  OrvaLogAfeInfo info{120, 120, {0, 0, 0}, 2, 150, 0, 5, 2};

  Frame() {
    // Samples repeat within -2400 to -2341: i = 2 gives 74 % 60 = 14, hence -2386.
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<int16_t>(-2400 + (i * 37) % 60);
    out.numFrames = 1;
    out.frames[0].hasTouch = 1;
    out.frames[0].numTouch = 2;
    out.frames[0].touches[0] = vexa_touch_record{0, 640, 400, 0, 0, 0, 12, 10, 0, 0, 40};
    out.frames[0].touches[1] = vexa_touch_record{1, 1500, 800, 0, 0, 0, 11, 9, 0, 0, 36};
    modes[2].supported = 1;
    modes[2].noiseHandlingMode[0] = {2, 4};
  }
};

void WriteLogPacket(benchmark::State &state, uint32_t visSize) {
  Frame f;
  OrvaLogPktParams p{};
  p.rows = kRows;
  p.columns = kCols;
  // The 24 lines are the 21 rows plus the 3 noise lines.
  p.frameLines = kLines;
  p.frameRxLines = kCols;
  p.numNoiseUnitFreqShift = 30;
  p.pImage = f.image.data();
  p.frameType = AFE_HAL_FRAME_TYPE_MUTUAL;
  // The variant without visualisation differs in this size alone; pAlgoLogBuf still points at the
  // bytes when it is 0.
  p.visSize = visSize;
  p.pAlgoLogBuf = f.vis.data();
  p.pAfeInfo = &f.info;
  p.pPowerModeOpPts = f.modes;
  p.pOutput = &f.out;
  std::vector<uint8_t> buf(12288);
  uint32_t len = 0;
  for (auto _ : state) {
    ++p.frameId;
    if (orva_writeLogPkt(buf.data(), static_cast<uint32_t>(buf.size()), &p, &len) != 0) state.SkipWithError("write");
    benchmark::DoNotOptimize(buf.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * len);
}

void BM_WriteLogPacketTwoTouches(benchmark::State &state) { WriteLogPacket(state, kVis); }
void BM_WriteLogPacketTwoTouchesNoVisualisation(benchmark::State &state) { WriteLogPacket(state, 0); }

void CheckAndForm(benchmark::State &state, uint32_t mask) {
  Frame f;
  // Zeroed memory makes each field not set below read as zero or null. Orva_Open is not called, so
  // the locks have to be created here, before the log functions run.
  OrvaHandle *h = static_cast<OrvaHandle *>(std::calloc(1, sizeof(OrvaHandle)));
  MM_CriticalSection_Create(&h->stateLock);
  MM_CriticalSection_Create(&h->logRing.logLock);
  h->vexaConfig.geometry.rows = kRows;
  h->vexaConfig.geometry.cols = kCols;
  h->afeHwCap.txLines = kRows;
  h->afeHwCap.rxLines = kCols;
  h->afeHwCap.numNoiseUnit = 3;
  h->afeHwCap.numNoiseUnitFreqShift = 30;
  std::memcpy(h->afeHwCap.powerModeOpPts, f.modes, sizeof f.modes);
  h->frameBufSize = 2536;
  h->frameTxLines = kLines;
  h->frameRxLines = kCols;
  h->vexaInput.reportRate = 120;
  h->vexaInput.scanMode = 2;
  h->vexaInput.modeByte = 2;
  h->vexaOutput.output = f.out;
  // The handle borrows this buffer from f, which has to outlive its use.
  h->logRing.pAlgoLogBuf = f.vis.data();
  afe_hal_frame frame{};
  frame.pImage = f.image.data();
  frame.frameType = AFE_HAL_FRAME_TYPE_MUTUAL;
  Orva_AllocateLogBuffers(h);
  Orva_ToggleLogging(h, 1);
  Orva_SetLogMask(h, mask);
  for (auto _ : state) {
    ++frame.frameId;
    Orva_CheckAndFormLogPacket(h, &frame);
    // A call that formed no packet would otherwise be timed as a very cheap frame and distort the
    // result.
    if (!h->eventInProgress.logPresent) state.SkipWithError("no packet");
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * h->eventInProgress.logSize);
  // The log buffers go while both locks still exist, and the handle is freed last because the
  // locks are stored inside it.
  Orva_FreeLogBuffers(h);
  MM_CriticalSection_Release(h->logRing.logLock);
  MM_CriticalSection_Release(h->stateLock);
  std::free(h);
}

void BM_CheckAndFormLogPacketTwoTouches(benchmark::State &state) { CheckAndForm(state, 0x3); }
void BM_CheckAndFormLogPacketTwoTouchesNoVisualisation(benchmark::State &state) { CheckAndForm(state, 0); }

BENCHMARK(BM_WriteLogPacketTwoTouches);
BENCHMARK(BM_WriteLogPacketTwoTouchesNoVisualisation);
BENCHMARK(BM_CheckAndFormLogPacketTwoTouches);
BENCHMARK(BM_CheckAndFormLogPacketTwoTouchesNoVisualisation);

}  // namespace

BENCHMARK_MAIN();
