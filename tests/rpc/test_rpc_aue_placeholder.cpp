// Until the engine is built, its 21 methods pass the skeleton's checks and answer 1 after
// saying why.
#include <gtest/gtest.h>

#include <string>

#include "calyx_client.h"
#include "pym.h"

namespace {

TEST(RpcEnginePlaceholder, EveryEngineMethodAnswersOneAndLogsThatTheEngineIsMissing) {
  uint64_t h = 0;
  // An ASSERT, because the calls below all need the handle it opens.
  ASSERT_EQ(0, touch_client_open(&h));
  // Started after the open, so that nothing logged while opening is counted.
  pym_host_capture_start();
  uint8_t buf[16] = {};
  // A marker for the outputs: no call may write them on failure, so u and u64 must still hold 0x77
  // at the end, even though u is passed to several methods.
  uint32_t u = 0x77;
  uint64_t u64 = 0x77;
  const Calyx_Touch_AueInfVer ver = {1, 0};
  const Calyx_Touch_AueInitParams params = {21, 40};
  Calyx_Touch_BufInfo info = {};
  // A braced list is evaluated from left to right, so the methods run in the order written, one
  // result each.
  const int results[] = {
      touch_client_AUE_OpenSys(h, &ver, 1, &u),
      touch_client_AUE_CloseSys(h, 1),
      touch_client_AUE_Init(h, 1, &params),
      touch_client_AUE_DeInit(h, 1),
      touch_client_AUE_GetEvent(h, 1, 0, &u, buf, sizeof buf, &info),
      touch_client_AUE_FlushBuffer(h, buf, sizeof buf),
      touch_client_AUE_UcInit(h, 0, 1, buf, sizeof buf, &u),
      touch_client_AUE_UcDeInit(h, 1),
      touch_client_AUE_UcGetModelInfo(h, 1, &u, &u, &u64),
      touch_client_AUE_UcSetModel(h, 1, buf, sizeof buf, 1),
      touch_client_AUE_UcStartDetect(h, 1),
      touch_client_AUE_UcStopDetect(h, 1),
      touch_client_AUE_UcSetParam(h, 1, buf, sizeof buf),
      touch_client_AUE_UcAddSymbol(h, 1, buf, sizeof buf, &u, buf, sizeof buf),
      touch_client_AUE_UcStartTrng(h, 1),
      touch_client_AUE_UcStopTrng(h, 1),
      touch_client_AUE_UcResetTrng(h, 1),
      touch_client_AUE_UcDelSymbol(h, 1, 2, buf, sizeof buf),
      touch_client_AUE_UcDisableSymbol(h, 1, 2),
      touch_client_AUE_UcEnableSymbol(h, 1, 2),
      touch_client_AUE_UcTrySymbol(h, 1, buf, sizeof buf, &u),
  };
  for (int r : results) EXPECT_EQ(1, r);
  EXPECT_EQ(0x77u, u);
  EXPECT_EQ(0x77u, u64);
  // 21 calls must leave 21 lines, one for each.
  EXPECT_EQ(21u, pym_host_capture_count_containing(": advanced use case engine not available"));
  // Matches the whole line, which shows that the message starts with the name of the method
  // called.
  EXPECT_EQ(1u, pym_host_capture_count_exact("Calyx_Touch_AUE_UcTrySymbol: advanced use case engine not available"));
  pym_host_capture_stop();
  touch_client_close(h);
}

}  // namespace
