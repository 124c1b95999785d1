// One ORVA_GetTouchEvent-shaped call through the host client and the skeleton: packing,
// the checks, unpacking, the adapter, and the 1,872-byte copy back. The framework's fetch
// is a fake that hands out a prepared event at once.
#include <benchmark/benchmark.h>

#include <cstring>

#include "calyx_client.h"

namespace {

// The Orva functions are replaced by fakes, so the timed loop measures the client and skeleton
// rather than the framework. prepare_event fills g_event once, each fetch copies it out whole, and
// the benchmark checks two of its values after the loop. The address of g_framework serves as the
// handle: the fakes hand it out or test it for null, but do not read through it.
int g_framework;
OrvaTouchEventRecord g_event;

void prepare_event() {
  // Clearing the whole record also zeroes its padding and the unused touch slots, so the copied
  // bytes are the same in every run.
  std::memset(&g_event, 0, sizeof g_event);
  g_event.logPresent = 1;
  g_event.logAddress = 0x7F0000001000ull;
  g_event.logSize = 8192;
  g_event.event.frameID = 1234;
  g_event.event.sTouchOutput.numFrame = 1;
  OrvaTouchFrame &f = g_event.event.sTouchOutput.frame[0];
  f.hasTouch = 1;
  f.numTouch = 2;
  // The second touch, i = 1, gets id 1 at x 101, y 201.
  for (int i = 0; i < 2; ++i) f.pt[i] = OrvaTouchPoint{i, 100 + i, 200 + i, 0, 30, 20, 0, 1, 40};
}

}  // namespace

extern "C" {
// It returns at once instead of blocking on a queue, which keeps waiting time out of the
// measurement.
uint8_t Orva_GetTouchEvent(OrvaHandle *h, OrvaTouchEventRecord *e) {
  if (h == nullptr) return ORVA_FAILURE;
  std::memcpy(e, &g_event, sizeof *e);
  return ORVA_SUCCESS;
}
uint8_t Orva_Open(OrvaOpenParam *, OrvaHandle **pp) {
  *pp = reinterpret_cast<OrvaHandle *>(&g_framework);
  return ORVA_SUCCESS;
}
uint8_t Orva_Close(OrvaHandle *) { return ORVA_SUCCESS; }
// The calls this benchmark does not need report failure; only open, close and the event fetch
// succeed.
uint8_t Orva_Init(OrvaHandle *, OrvaInitParam *) { return ORVA_FAILURE; }
uint8_t Orva_DeInit(OrvaHandle *) { return ORVA_FAILURE; }
uint8_t Orva_Start(OrvaHandle *) { return ORVA_FAILURE; }
uint8_t Orva_Stop(OrvaHandle *) { return ORVA_FAILURE; }
uint8_t Orva_SetParams(OrvaHandle *, const OrvaConfigProp *, uint32_t *) { return ORVA_FAILURE; }
uint8_t Orva_GetLogBufSize(OrvaHandle *, uint32_t *) { return ORVA_FAILURE; }
uint8_t Orva_SetLogMask(OrvaHandle *, uint32_t) { return ORVA_FAILURE; }
uint8_t Orva_ToggleLogging(OrvaHandle *, uint8_t) { return ORVA_FAILURE; }
uint8_t Orva_SetTTW(OrvaHandle *, uint16_t) { return ORVA_FAILURE; }
uint8_t Orva_SetInputEvent(OrvaHandle *, const OrvaInputEvent *) { return ORVA_FAILURE; }
uint8_t Orva_MaxQFirmwareDownload(OrvaHandle *, const OrvaFwImage *) { return ORVA_FAILURE; }
uint8_t Orva_Debug_ReadAfeReg(OrvaHandle *, uint16_t, uint16_t, uint16_t *) { return ORVA_FAILURE; }
uint8_t Orva_Debug_WriteAfeReg(OrvaHandle *, uint16_t, uint16_t, const uint16_t *) { return ORVA_FAILURE; }
uint8_t Orva_HandleCommand(OrvaHandle *, int32_t *, const char *, uint32_t, const int32_t *, uint32_t, char *,
                           uint32_t, uint32_t *, uint8_t) {
  return ORVA_FAILURE;
}
/* The engine behind the skeleton registers its frame callback with the framework. */
uint8_t Orva_RegisterCallback(OrvaHandle *, OrvaFrameDataCallback, void *) { return ORVA_FAILURE; }
uint8_t Orva_DeRegisterCallback(OrvaHandle *, OrvaFrameDataCallback) { return ORVA_FAILURE; }
uint32_t touch_skarn_send_data(const char *, int32_t) { return 0; }
}

static void BM_GetTouchEventThroughClientAndSkeleton(benchmark::State &state) {
  prepare_event();
  uint64_t conn = 0;
  uint32_t fwk = 0;
  // The second call needs the connection from the first, so it is skipped when opening fails. The
  // null open parameter is fine because the fake Orva_Open ignores it.
  if (touch_client_open(&conn) != 0 || touch_client_ORVA_OpenSys(conn, nullptr, &fwk) != 0) {
    state.SkipWithError("could not open the interface");
    return;
  }
  Calyx_Touch_TouchEvent ev;
  Calyx_Touch_LogInfo log;
  for (auto _ : state) {
    int r = touch_client_ORVA_GetTouchEvent(conn, fwk, &ev, &log);
    benchmark::DoNotOptimize(r);
    benchmark::DoNotOptimize(ev);
    benchmark::ClobberMemory();
  }
  // Checking after the loop keeps the comparison out of the timing; 1234 and 8192 are the values
  // set in prepare_event.
  if (ev.sTouchEvent.frameID != 1234 || log.nLogBufferSize != 8192) state.SkipWithError("wrong event delivered");
  // The framework id is closed first, while the connection it is addressed through is still open.
  touch_client_ORVA_CloseSys(conn, fwk);
  touch_client_close(conn);
}
BENCHMARK(BM_GetTouchEventThroughClientAndSkeleton);

BENCHMARK_MAIN();
