// Every method of the interface through the host client, against spies of the framework
// operations and of the engine's remote methods.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "calyx_client.h"
#include "calyx_grant.h"
#include "pym.h"
#include "rpc_spy.h"
#include "touch_handle.h"

namespace {

// Outputs the skeleton copies into the primary output buffer; they must stay untouched
// whenever the method fails.
struct Prim {
  OrvaOpenParam open;
  OrvaInitParam init;
  // Most calls use only the first word; AUE_UcGetModelInfo fills both, one for the size and one
  // for the count.
  uint32_t u[2];
  int32_t i;
  uint64_t u64;
  Calyx_Touch_TouchEvent ev;
  Calyx_Touch_LogInfo log;
  Calyx_Touch_BufInfo buf;
};

// Each test starts with one open connection and one framework opened on it, and ends by closing
// both and comparing the handle count with the one taken at the start. Tests that open more must
// release it themselves.
class RpcMethods : public ::testing::Test {
 public:
  void SetUp() override {
    spy_reset();
    // Taken before the first open, so TearDown can tell an entry left in the handle table from
    // those that were there already.
    baseHandles = touch_handle_count();
    // Capturing starts ahead of the fixture's own open, so the load line of this connection is
    // counted too; the last test relies on finding two of them.
    pym_host_capture_start();
    ASSERT_EQ(0, touch_client_open(&conn));
    // This must be set before OpenSys: the spy hands this address out as the opened framework, and
    // later checks recognise the framework by it.
    g_spy.openHandle = reinterpret_cast<OrvaHandle *>(&fakeFramework);
    ASSERT_EQ(0, touch_client_ORVA_OpenSys(conn, nullptr, &fwk));
    ASSERT_NE(0u, fwk);
    // Drops the record of the Orva_Open made just above, so a test that looks at the first call
    // sees its own.
    g_spy.calls.clear();
    for (uint32_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i + 1);
  }
  void TearDown() override {
    // A test may leave the spy answering with a failure. A framework that refuses to close keeps
    // its id, so without this reset the handle count below would not come back to its start.
    g_spy.result = 0;
    touch_client_ORVA_CloseSys(conn, fwk);
    touch_client_close(conn);
    pym_host_capture_stop();
    EXPECT_EQ(baseHandles, touch_handle_count());
  }
  const void *framework() const { return &fakeFramework; }

  uint64_t conn = 0;
  // An id in the handle table, not a pointer. It resolves only together with its kind and its
  // connection, and the CloseSys row replaces it with a new one.
  uint32_t fwk = 0;
  // Only the address matters; it stands for the framework object that the id must lead back to.
  int fakeFramework = 0;
  uint32_t baseHandles = 0;
  uint8_t data[40] = {};
  const int32_t iargs[3] = {1, -2, 3};
  const uint16_t words[5] = {10, 20, 30, 40, 50};
  Prim prim{};
  // Shared buffer for the sequence arguments. Calls often pass less than its 64 bytes, such as 48,
  // 32 or 24, so the recorded length shows that the caller's figure arrived and not the array's
  // size.
  alignas(8) uint8_t seq[64] = {};
  uint16_t rwords[16] = {};
};

using U = std::vector<uint64_t>;
using P = std::vector<const void *>;

// One row for each method: how to call it, what the spy must have seen, and what the client gets
// back. A row without a spy leaves args null, since the test then never calls it.
struct Case {
  uint32_t method;
  const char *spy; // null: no spy is called
  std::function<int(RpcMethods &)> call;
  std::function<void(RpcMethods &, const SpyCall &)> args;
  std::function<void(RpcMethods &)> outputs; // after a successful call
  // If this is not 0, outputs is never run and the row is held to the untouched-output check even
  // when the spy succeeds.
  int onSuccess; // client result when the spy answers 0
  int onFailure; // client result when the spy answers 7
};

// Checks that the id was turned into the framework's address and that the recorded values match in
// number and order. An empty p means the pointers are not compared, not that there must be none.
void fw_args(RpcMethods &t, const SpyCall &c, U v = {}, P p = {}) {
  EXPECT_EQ(t.framework(), c.handle);
  EXPECT_EQ(v, c.v);
  if (!p.empty()) {
    EXPECT_EQ(p, c.p);
  }
}

// Here the connection itself is the remote handle, and the engine's own handle, where a method
// takes one, is simply the first of the values.
void aue_args(RpcMethods &t, const SpyCall &c, U v, P p = {}) {
  EXPECT_EQ(t.conn, c.remote);
  EXPECT_EQ(v, c.v);
  if (!p.empty()) {
    EXPECT_EQ(p, c.p);
  }
}

// Rows need a callable even with nothing to check: the test invokes outputs without a null test,
// and an empty std::function would throw.
const auto kNoOutputs = [](RpcMethods &) {};

// Rows must stand in the order of the method numbers, because the test compares each row's index
// with its method. They also run on one shared fixture, so a row has to leave the connection and
// the framework usable for the next.
std::vector<Case> cases() {
  std::vector<Case> v;
  // No spy is involved, so the answer 7 has no effect and both rounds expect 0.
  v.push_back({CALYX_TOUCH_open, nullptr,
               [](RpcMethods &t) {
                 uint64_t h = 0;
                 int r = touch_client_open(&h);
                 // The handle is kept as a number before the connection is closed, so the output
                 // check can compare it without leaving a connection open.
                 t.prim.u64 = h;
                 touch_client_close(h);
                 return r;
               },
               nullptr,
               [](RpcMethods &t) {
                 EXPECT_NE(0u, t.prim.u64);
                 // The fixture's connection is still open at this point, so the second one must
                 // have received a different handle.
                 EXPECT_NE(t.conn, t.prim.u64);
               },
               0, 0});
  // Opens a connection of its own to close, because closing the fixture's would break the rows
  // that follow.
  v.push_back({CALYX_TOUCH_close, nullptr,
               [](RpcMethods &) {
                 uint64_t h = 0;
                 EXPECT_EQ(0, touch_client_open(&h));
                 return touch_client_close(h);
               },
               nullptr, kNoOutputs, 0, 0});
  // The failure result shows a rule of the ORVA rows: the spy answers 7 but the client sees 1. The
  // AUE rows further down pass the 7 through unchanged.
  v.push_back({CALYX_TOUCH_ORVA_OpenSys, "Orva_Open",
               [](RpcMethods &t) { return touch_client_ORVA_OpenSys(t.conn, &t.prim.open, &t.prim.u[0]); },
               [](RpcMethods &, const SpyCall &c) { EXPECT_NE(nullptr, c.p[0]); },
               [](RpcMethods &t) {
                 // The block was filled with 0xEE before the call, so a zero here proves that the
                 // field was written.
                 EXPECT_EQ(0, t.prim.open.dummy);
                 EXPECT_NE(0u, t.prim.u[0]);
                 // Both ids lead to the same fake address, yet each open must get its own id.
                 EXPECT_NE(t.fwk, t.prim.u[0]);
                 EXPECT_EQ(t.framework(), touch_handle_get(TOUCH_HANDLE_FWK, t.prim.u[0], t.conn));
                 // Takes the second id straight out of the table without another call to the
                 // framework; fwk stays open for the rows below.
                 EXPECT_EQ(0, touch_handle_remove(TOUCH_HANDLE_FWK, t.prim.u[0], t.conn));
               },
               0, 1});
  v.push_back({CALYX_TOUCH_ORVA_Init, "Orva_Init",
               [](RpcMethods &t) { return touch_client_ORVA_Init(t.conn, t.fwk, &t.prim.init); },
               [](RpcMethods &t, const SpyCall &c) { EXPECT_EQ(t.framework(), c.handle); },
               [](RpcMethods &t) { EXPECT_EQ(0, t.prim.init.dummy); }, 0, 1});
  v.push_back({CALYX_TOUCH_ORVA_DeInit, "Orva_DeInit",
               [](RpcMethods &t) { return touch_client_ORVA_DeInit(t.conn, t.fwk); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c); }, kNoOutputs, 0, 1});
  v.push_back({CALYX_TOUCH_ORVA_Start, "Orva_Start",
               [](RpcMethods &t) { return touch_client_ORVA_Start(t.conn, t.fwk); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c); }, kNoOutputs, 0, 1});
  v.push_back({CALYX_TOUCH_ORVA_Stop, "Orva_Stop",
               [](RpcMethods &t) { return touch_client_ORVA_Stop(t.conn, t.fwk); },
               [](RpcMethods &t, const SpyCall &c) {
                 fw_args(t, c);
                 // The arguments are checked in both rounds, so this trace must appear once even
                 // when the stop itself fails.
                 ASSERT_EQ(1u, g_spy.traces.size());
                 EXPECT_EQ("ORVA_STOP_CMD_RECEIVED: ENTER; ID : %d", g_spy.traces[0].first);
                 EXPECT_EQ(0, g_spy.traces[0].second);
               },
               kNoOutputs, 0, 1});
  v.push_back({CALYX_TOUCH_ORVA_GetLogBufSize, "Orva_GetLogBufSize",
               [](RpcMethods &t) { return touch_client_ORVA_GetLogBufSize(t.conn, t.fwk, &t.prim.i); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c); },
               [](RpcMethods &t) { EXPECT_EQ(static_cast<int32_t>(kSpyLogBufSize), t.prim.i); }, 0, 1});
  // The mask -5 is recorded as 32 bits, 2^32 - 5 = 0xFFFFFFFB, and not sign-extended to 64.
  v.push_back({CALYX_TOUCH_ORVA_SetLogMask, "Orva_SetLogMask",
               [](RpcMethods &t) { return touch_client_ORVA_SetLogMask(t.conn, t.fwk, -5); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {0xFFFFFFFBu}); }, kNoOutputs, 0, 1});
  v.push_back({CALYX_TOUCH_ORVA_ToggleLogging, "Orva_ToggleLogging",
               [](RpcMethods &t) { return touch_client_ORVA_ToggleLogging(t.conn, t.fwk, 1); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {1}); }, kNoOutputs, 0, 1});
  // Answers 5 without reaching the framework in either round. Since that is not 0, the test also
  // requires the size output to stay untouched.
  v.push_back({CALYX_TOUCH_ORVA_GetConfigProperty, nullptr,
               [](RpcMethods &t) {
                 return touch_client_ORVA_GetConfigProperty(t.conn, t.fwk, t.seq, sizeof t.seq, &t.prim.u[0]);
               },
               nullptr, kNoOutputs, 5, 5});
  // Comparing the address as well as the length shows that the implementation works on the
  // caller's own buffer here.
  v.push_back({CALYX_TOUCH_ORVA_SetParams, "Orva_SetParams",
               [](RpcMethods &t) { return touch_client_ORVA_SetParams(t.conn, t.fwk, t.data, 40, &t.prim.u[0]); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {40}, {t.data}); },
               [](RpcMethods &t) { EXPECT_EQ(kSpyBitmap, t.prim.u[0]); }, 0, 1});
  v.push_back({CALYX_TOUCH_ORVA_GetTouchEvent, "Orva_GetTouchEvent",
               [](RpcMethods &t) {
                 g_spy.event.logPresent = 1;
                 // Wider than 32 bits on purpose: cut to 32 bits it would arrive as 0xCDEF0123 and
                 // fail the check below.
                 g_spy.event.logAddress = 0xABCDEF0123ull;
                 g_spy.event.logSize = 4096;
                 g_spy.event.event.frameID = 77;
                 g_spy.event.event.sTouchOutput.numFrame = 1;
                 g_spy.event.event.sTouchOutput.frame[0].numTouch = 1;
                 g_spy.event.event.sTouchOutput.frame[0].pt[0].x = 321;
                 // A negative value deeper in the arrays, so a copy that stops early or loses the
                 // sign does not pass the comparison of the whole event.
                 g_spy.event.event.sTouchOutput.frame[4].pt[9].area = -9;
                 return touch_client_ORVA_GetTouchEvent(t.conn, t.fwk, &t.prim.ev, &t.prim.log);
               },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c); },
               [](RpcMethods &t) {
                 EXPECT_EQ(1, t.prim.ev.sLogInfoPresent);
                 EXPECT_EQ(0, std::memcmp(&g_spy.event.event, &t.prim.ev.sTouchEvent, sizeof(sTouchEvent)));
                 EXPECT_EQ(0xABCDEF0123ull, t.prim.log.nLogBufferAppsAddr);
                 EXPECT_EQ(4096u, t.prim.log.nLogBufferSize);
                 ASSERT_EQ(1u, g_spy.traces.size());
                 EXPECT_EQ("ORVA_GET_TOUCH_EVENT: EXIT; ID : %d", g_spy.traces[0].first);
                 // The exit trace carries the frame id of the event just delivered, which ties it
                 // to this call.
                 EXPECT_EQ(77, g_spy.traces[0].second);
               },
               0, 1});
  // The order of the rounds matters: the close refused with 7 must leave the id valid, so that the
  // second round still reaches the framework with the same handle.
  v.push_back({CALYX_TOUCH_ORVA_CloseSys, "Orva_Close",
               [](RpcMethods &t) { return touch_client_ORVA_CloseSys(t.conn, t.fwk); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c); },
               [](RpcMethods &t) {
                 // The id must be dead before the reopening below, which stores a fresh one in the
                 // fixture while the spy still answers 0.
                 EXPECT_EQ(nullptr, touch_handle_get(TOUCH_HANDLE_FWK, t.fwk, t.conn));
                 ASSERT_EQ(0, touch_client_ORVA_OpenSys(t.conn, nullptr, &t.fwk)); // for the methods after it
               },
               0, 1});
  v.push_back({CALYX_TOUCH_ORVA_FlushLog, nullptr,
               [](RpcMethods &t) { return touch_client_ORVA_FlushLog(t.conn, t.fwk, t.seq, sizeof t.seq); }, nullptr,
               kNoOutputs, 0, 0});
  // The framework is called with the full data, but the client gets 1 whichever way the spy
  // answers, so no output check runs for this row.
  v.push_back({CALYX_TOUCH_ORVA_DownloadFirmware, "Orva_MaxQFirmwareDownload",
               [](RpcMethods &t) { return touch_client_ORVA_DownloadFirmware(t.conn, t.fwk, t.data, 40); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {40}, {t.data}); }, kNoOutputs, 1, 1});
  // The value is narrowed to 8 bits on its way: 0x1FF becomes 0xFF. A conversion to a truth value
  // would have given 1 instead.
  v.push_back({CALYX_TOUCH_ORVA_SetTTW, "Orva_SetTTW",
               [](RpcMethods &t) { return touch_client_ORVA_SetTTW(t.conn, t.fwk, 0x1FF); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {0xFF}); }, kNoOutputs, 0, 1});
  // Asks for 4 registers with room for 16; the 4 must arrive, which tells the requested count from
  // the capacity.
  v.push_back({CALYX_TOUCH_ORVA_Debug_ReadAfeReg, "Orva_Debug_ReadAfeReg",
               [](RpcMethods &t) { return touch_client_ORVA_Debug_ReadAfeReg(t.conn, t.fwk, 0x1234, 4, t.rwords, 16); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {0x1234, 4}, {t.rwords}); }, kNoOutputs, 1, 1});
  v.push_back({CALYX_TOUCH_ORVA_Debug_WriteAfeReg, "Orva_Debug_WriteAfeReg",
               [](RpcMethods &t) { return touch_client_ORVA_Debug_WriteAfeReg(t.conn, t.fwk, 0x4321, 5, t.words, 5); },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {0x4321, 5}, {t.words}); }, kNoOutputs, 1, 1});
  v.push_back({CALYX_TOUCH_ORVA_SendCommand, "Orva_HandleCommand",
               [](RpcMethods &t) {
                 static const uint8_t help[] = "help";
                 // The length counts the terminator, so "help" is passed as 5 bytes. A command
                 // whose last counted byte is not a terminator is refused, as a later test shows.
                 return touch_client_ORVA_SendCommand(t.conn, t.fwk, &t.prim.i, help, sizeof help, t.iargs, 3,
                                                      &t.prim.u[0], t.seq, 32, 0);
               },
               [](RpcMethods &t, const SpyCall &c) {
                 // The values are the command length, the argument count, the output capacity and
                 // the access level, in that order.
                 fw_args(t, c, {5, 3, 32, 0});
                 EXPECT_EQ("help", c.text);
                 // The pointers are compared one by one because the command text is local to the
                 // call above; its content is checked through the recorded text instead.
                 EXPECT_EQ(t.iargs, c.p[1]);
                 EXPECT_EQ(t.seq, c.p[2]);
               },
               [](RpcMethods &t) {
                 EXPECT_EQ(kSpyCmdResult, t.prim.i);
                 EXPECT_EQ(kSpyOutputUsed, t.prim.u[0]);
               },
               0, 1});
  v.push_back({CALYX_TOUCH_ORVA_SetInputEvent, "Orva_SetInputEvent",
               [](RpcMethods &t) {
                 // The structure is recorded as three separate values. 0x10001 does not fit 16
                 // bits and would arrive as 1 if it were narrowed.
                 const OrvaInputEvent ev = {2, 0x10001, 3};
                 return touch_client_ORVA_SetInputEvent(t.conn, t.fwk, &ev);
               },
               [](RpcMethods &t, const SpyCall &c) { fw_args(t, c, {2, 0x10001, 3}); }, kNoOutputs, 0, 1});

  v.push_back({CALYX_TOUCH_AUE_OpenSys, "AUE_OpenSys",
               [](RpcMethods &t) {
                 // The negative member is expected sign-extended to 64 bits, unlike the log mask
                 // above, so the two halves must keep their signed type.
                 const Calyx_Touch_AueInfVer ver = {1, -2};
                 // The framework's id goes to the engine as the plain number, not as the address
                 // it resolves to.
                 return touch_client_AUE_OpenSys(t.conn, &ver, t.fwk, &t.prim.u[0]);
               },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {1, static_cast<uint64_t>(-2), t.fwk}); },
               [](RpcMethods &t) { EXPECT_EQ(kSpyAueHdl, t.prim.u[0]); }, 0, 7});
  // Nothing in the test issued 0x33. It must reach the engine unchanged, as must the 0x44 used in
  // the rows below.
  v.push_back({CALYX_TOUCH_AUE_CloseSys, "AUE_CloseSys",
               [](RpcMethods &t) { return touch_client_AUE_CloseSys(t.conn, 0x33); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x33}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_Init, "AUE_Init",
               [](RpcMethods &t) {
                 const Calyx_Touch_AueInitParams p = {21, 40};
                 return touch_client_AUE_Init(t.conn, 0x33, &p);
               },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x33, 21, 40}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_DeInit, "AUE_DeInit",
               [](RpcMethods &t) { return touch_client_AUE_DeInit(t.conn, 0x33); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x33}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_GetEvent, "AUE_GetEvent",
               [](RpcMethods &t) {
                 // Offers 48 of the 64 bytes, so the expected value can only come from the
                 // argument.
                 return touch_client_AUE_GetEvent(t.conn, 0x33, 1, &t.prim.u[0], t.seq, 48, &t.prim.buf);
               },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x33, 1, 48}, {t.seq}); },
               [](RpcMethods &t) {
                 EXPECT_EQ(kSpyUcId, t.prim.u[0]);
                 EXPECT_EQ(kSpyBufAddr, t.prim.buf.nBufferAppsAddr);
                 EXPECT_EQ(kSpyBufSize, t.prim.buf.nBufferSize);
               },
               0, 7});
  // Takes no engine handle, so the length is the only value recorded.
  v.push_back({CALYX_TOUCH_AUE_FlushBuffer, "AUE_FlushBuffer",
               [](RpcMethods &t) { return touch_client_AUE_FlushBuffer(t.conn, t.seq, 8); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {8}, {t.seq}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcInit, "AUE_UcInit",
               [](RpcMethods &t) { return touch_client_AUE_UcInit(t.conn, 1, 0x33, t.data, 40, &t.prim.u[0]); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {1, 0x33, 40}, {t.data}); },
               [](RpcMethods &t) { EXPECT_EQ(kSpyUcHdl, t.prim.u[0]); }, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcDeInit, "AUE_UcDeInit",
               [](RpcMethods &t) { return touch_client_AUE_UcDeInit(t.conn, 0x44); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcGetModelInfo, "AUE_UcGetModelInfo",
               [](RpcMethods &t) {
                 // Three separate outputs of two widths; a mix-up of the two 32-bit ones would
                 // show, as each is compared with its own constant.
                 return touch_client_AUE_UcGetModelInfo(t.conn, 0x44, &t.prim.u[0], &t.prim.u[1], &t.prim.u64);
               },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); },
               [](RpcMethods &t) {
                 EXPECT_EQ(kSpyModelSize, t.prim.u[0]);
                 EXPECT_EQ(kSpyModelCnt, t.prim.u[1]);
                 EXPECT_EQ(kSpyBufAddr, t.prim.u64);
               },
               0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcSetModel, "AUE_UcSetModel",
               [](RpcMethods &t) { return touch_client_AUE_UcSetModel(t.conn, 0x44, t.data, 40, 3); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 40, 3}, {t.data}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcStartDetect, "AUE_UcStartDetect",
               [](RpcMethods &t) { return touch_client_AUE_UcStartDetect(t.conn, 0x44); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcStopDetect, "AUE_UcStopDetect",
               [](RpcMethods &t) { return touch_client_AUE_UcStopDetect(t.conn, 0x44); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcSetParam, "AUE_UcSetParam",
               [](RpcMethods &t) { return touch_client_AUE_UcSetParam(t.conn, 0x44, t.data, 40); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 40}, {t.data}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcAddSymbol, "AUE_UcAddSymbol",
               [](RpcMethods &t) {
                 // Two buffers with different lengths, 40 and 24, so swapping either the pointers
                 // or the lengths is noticed.
                 return touch_client_AUE_UcAddSymbol(t.conn, 0x44, t.data, 40, &t.prim.u[0], t.seq, 24);
               },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 40, 24}, {t.data, t.seq}); },
               [](RpcMethods &t) { EXPECT_EQ(kSpySymbolId, t.prim.u[0]); }, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcStartTrng, "AUE_UcStartTrng",
               [](RpcMethods &t) { return touch_client_AUE_UcStartTrng(t.conn, 0x44); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcStopTrng, "AUE_UcStopTrng",
               [](RpcMethods &t) { return touch_client_AUE_UcStopTrng(t.conn, 0x44); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcResetTrng, "AUE_UcResetTrng",
               [](RpcMethods &t) { return touch_client_AUE_UcResetTrng(t.conn, 0x44); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44}); }, kNoOutputs, 0, 7});
  // The symbol number 9 comes before the buffer length 24 in the record, and only the buffer
  // appears among the pointers.
  v.push_back({CALYX_TOUCH_AUE_UcDelSymbol, "AUE_UcDelSymbol",
               [](RpcMethods &t) { return touch_client_AUE_UcDelSymbol(t.conn, 0x44, 9, t.seq, 24); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 9, 24}, {t.seq}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcDisableSymbol, "AUE_UcDisableSymbol",
               [](RpcMethods &t) { return touch_client_AUE_UcDisableSymbol(t.conn, 0x44, 9); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 9}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcEnableSymbol, "AUE_UcEnableSymbol",
               [](RpcMethods &t) { return touch_client_AUE_UcEnableSymbol(t.conn, 0x44, 9); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 9}); }, kNoOutputs, 0, 7});
  v.push_back({CALYX_TOUCH_AUE_UcTrySymbol, "AUE_UcTrySymbol",
               [](RpcMethods &t) { return touch_client_AUE_UcTrySymbol(t.conn, 0x44, t.data, 40, &t.prim.u[0]); },
               [](RpcMethods &t, const SpyCall &c) { aue_args(t, c, {0x44, 40}, {t.data}); },
               [](RpcMethods &t) { EXPECT_EQ(kSpySymbolId, t.prim.u[0]); }, 0, 7});
  return v;
}

TEST_F(RpcMethods, EveryMethodReachesItsImplementationWithItsArguments) {
  const auto all = cases();
  // Together with the index check in the loop this proves coverage: as many rows as methods, each
  // at its own number, so none is missing or listed twice.
  ASSERT_EQ(static_cast<size_t>(CALYX_TOUCH_METHOD_COUNT), all.size());
  for (size_t i = 0; i < all.size(); ++i) {
    const Case &c = all[i];
    ASSERT_EQ(i, c.method);
    SCOPED_TRACE(Calyx_Touch_slim.methods[c.method].name);
    // Failure first: the implementation's outputs must not reach the client.
    for (int answer : {7, 0}) {
      SCOPED_TRACE(answer);
      // Both records are emptied for each round, since the checks below count exactly one call and
      // some rows exactly one trace.
      g_spy.calls.clear();
      g_spy.traces.clear();
      g_spy.result = answer;
      // A pattern no output is expected to have, so that even a written zero can be seen.
      std::memset(&prim, 0xEE, sizeof prim);
      Prim untouched;
      // Filled bytewise like the other block, because the comparison below covers the padding
      // between the members as well.
      std::memset(&untouched, 0xEE, sizeof untouched);
      const int r = c.call(*this);
      if (c.spy) {
        // A fatal check, because the following lines read the first recorded call.
        ASSERT_EQ(1u, g_spy.calls.size());
        ASSERT_EQ(c.spy, g_spy.calls[0].fn);
        c.args(*this, g_spy.calls[0]);
      } else {
        EXPECT_EQ(0u, g_spy.calls.size());
      }
      if (answer == 0) {
        EXPECT_EQ(c.onSuccess, r);
        if (r == 0) c.outputs(*this);
      } else {
        EXPECT_EQ(c.onFailure, r);
      }
      // Decided by the client's result and not by the spy's answer, so a method that reports 5 or
      // 1 although the spy succeeded is held to the same rule.
      if (r != 0) {
        EXPECT_EQ(0, std::memcmp(&untouched, &prim, sizeof prim)) << "outputs written on failure";
      }
    }
  }
}

TEST_F(RpcMethods, ExitOfTouchEventReachesClientAsThreeWithOutputsUntouched) {
  // EXIT is a result of its own: the client sees 3, where an ordinary failure gives 1.
  g_spy.result = ORVA_EXIT;
  g_spy.event.event.frameID = 5;
  std::memset(&prim, 0xEE, sizeof prim);
  EXPECT_EQ(3, touch_client_ORVA_GetTouchEvent(conn, fwk, &prim.ev, &prim.log));
  EXPECT_EQ(1u, pym_host_capture_count_exact("Orva_GetTouchEvent returned EXIT"));
  // The exit trace belongs to a delivered event only, so neither the failed call nor its log line
  // may leave one.
  EXPECT_TRUE(g_spy.traces.empty());

  // The raw primary output buffer as well, not only the client's copy.
  uint8_t in[4] = {static_cast<uint8_t>(fwk), static_cast<uint8_t>(fwk >> 8), static_cast<uint8_t>(fwk >> 16),
                   static_cast<uint8_t>(fwk >> 24)};
  // The whole buffer is filled with a pattern and later compared as a whole, so one changed byte
  // at any position fails the test.
  std::vector<uint8_t> out(CALYX_TOUCH_GET_TOUCH_EVENT_OUT_SIZE, 0xC3);
  remote_arg args[2];
  // Inputs come before outputs, matching the counts 1 and 1 in the scalars word. The input is the
  // framework's id, lowest byte first.
  args[0].buf = {in, 4};
  args[1].buf = {out.data(), static_cast<uint32_t>(out.size())};
  EXPECT_EQ(3, touch_client_invoke(conn, REMOTE_SCALARS_MAKE(CALYX_TOUCH_ORVA_GetTouchEvent, 1, 1), args));
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xC3), out);

  // The buffer is not refilled: it must still hold the pattern from the call before, and has to
  // keep it through this failure too.
  g_spy.result = 1;
  EXPECT_EQ(1, touch_client_invoke(conn, REMOTE_SCALARS_MAKE(CALYX_TOUCH_ORVA_GetTouchEvent, 1, 1), args));
  EXPECT_EQ(1u, pym_host_capture_count_exact("Orva_GetTouchEvent returned Failure"));
  EXPECT_EQ(std::vector<uint8_t>(out.size(), 0xC3), out);
}

TEST_F(RpcMethods, TouchEventWithoutLogLeavesLogInfoToTheSkeletonsZeroes) {
  g_spy.event.logPresent = 0;
  g_spy.event.logAddress = 0x999; // stale values the adapter must not pass on
  g_spy.event.logSize = 0x999;
  g_spy.event.event.frameID = ORVA_STOP_EVENT_FRAME_ID;
  // The zeroes expected below must therefore have been written by the call; they cannot be left
  // over.
  std::memset(&prim, 0xEE, sizeof prim);
  ASSERT_EQ(0, touch_client_ORVA_GetTouchEvent(conn, fwk, &prim.ev, &prim.log));
  EXPECT_EQ(0, prim.ev.sLogInfoPresent);
  // An event without a log is still a full success, and its frame id arrives as set.
  EXPECT_EQ(ORVA_STOP_EVENT_FRAME_ID, prim.ev.sTouchEvent.frameID);
  EXPECT_EQ(0u, prim.log.nLogBufferAppsAddr);
  EXPECT_EQ(0u, prim.log.nLogBufferSize);
}

// The handle the client holds names a live framework of its own connection only.
TEST_F(RpcMethods, UnknownStaleAndForeignHandlesReachTheFrameworkAsNull) {
  uint64_t other = 0;
  ASSERT_EQ(0, touch_client_open(&other));
  ASSERT_NE(other, conn);

  // Three ways for an id to miss: a number never handed out, zero, and a valid id presented on a
  // connection that does not own it.
  struct {
    const char *what;
    uint64_t conn;
    uint32_t id;
  } refused[] = {{"unknown id", conn, fwk + 1000}, {"zero", conn, 0}, {"foreign connection", other, fwk}};
  for (const auto &r : refused) {
    SCOPED_TRACE(r.what);
    g_spy.calls.clear();
    // The result is ignored. What counts is that the call is still made, with a null handle in
    // place of a framework.
    touch_client_ORVA_Start(r.conn, r.id);
    ASSERT_EQ(1u, g_spy.calls.size());
    EXPECT_EQ(nullptr, g_spy.calls[0].handle);
  }

  // Closed: the id is stale from then on.
  EXPECT_EQ(0, touch_client_ORVA_CloseSys(conn, fwk));
  // Removes the record of the close, so the first entry is the Start that follows.
  g_spy.calls.clear();
  touch_client_ORVA_Start(conn, fwk);
  EXPECT_EQ(nullptr, g_spy.calls.at(0).handle);

  // A framework that refuses to close keeps its id.
  ASSERT_EQ(0, touch_client_ORVA_OpenSys(conn, nullptr, &fwk));
  // The close is refused, so the client gets 1 and the entry stays in the table; the next Start
  // must find the same framework again.
  g_spy.result = ORVA_WRONG_STATE;
  EXPECT_EQ(1, touch_client_ORVA_CloseSys(conn, fwk));
  g_spy.result = 0;
  g_spy.calls.clear();
  touch_client_ORVA_Start(conn, fwk);
  EXPECT_EQ(framework(), g_spy.calls.at(0).handle);
  touch_client_close(other);
}

TEST_F(RpcMethods, OpenSysFailureHandsOutNoHandle) {
  g_spy.result = 1;
  // A recognisable value, to show that a failed open leaves the caller's id alone and does not set
  // it to zero.
  uint32_t id = 0xDEAD;
  EXPECT_EQ(1, touch_client_ORVA_OpenSys(conn, nullptr, &id));
  EXPECT_EQ(0xDEADu, id);
  EXPECT_EQ(1u, pym_host_capture_count_exact("Orva_Open failed"));
}

TEST_F(RpcMethods, FullHandleTableClosesTheNewFramework) {
  std::vector<uint32_t> ids;
  // One address for each filler entry. The fixture's framework already takes a place in the table,
  // so the loop below never needs the last one.
  int dummies[TOUCH_HANDLE_CAPACITY];
  while (touch_handle_count() < TOUCH_HANDLE_CAPACITY)
    ids.push_back(touch_handle_add(TOUCH_HANDLE_AUE, &dummies[ids.size()], conn));
  uint32_t id = 0;
  // The framework itself opens, but there is no room for its id. The adapter then has to close it
  // again, or nobody could reach it any more.
  EXPECT_EQ(1, touch_client_ORVA_OpenSys(conn, nullptr, &id));
  EXPECT_EQ(1u, spy_count("Orva_Close"));
  // The fillers must go before TearDown compares the counts, and they are removed under the same
  // kind and connection they were added with.
  for (uint32_t i : ids) touch_handle_remove(TOUCH_HANDLE_AUE, i, conn);
}

// The console runs at the lower of the level the caller claims and the level its connection
// was granted when it was opened.
TEST_F(RpcMethods, CommandAccessLevelIsCappedByTheGrantedLevel) {
  uint64_t service = 0;
  ASSERT_EQ(0, touch_client_open_service(&service));
  // The service connection needs a framework of its own, because an id is valid only on the
  // connection that opened it.
  uint32_t serviceFwk = 0;
  ASSERT_EQ(0, touch_client_ORVA_OpenSys(service, nullptr, &serviceFwk));
  static const uint8_t cmd[] = "getAfeHwCap";
  struct {
    uint64_t conn;
    uint32_t fwk;
    uint8_t claimed;
    uint8_t expected;
  } rows[] = {{conn, fwk, 255, 0}, {conn, fwk, 0, 0}, {service, serviceFwk, 255, 255},
              {service, serviceFwk, 7, 7}, {service, serviceFwk, 0, 0}};
  for (const auto &row : rows) {
    g_spy.calls.clear();
    int32_t result = 0;
    uint32_t used = 0;
    ASSERT_EQ(0, touch_client_ORVA_SendCommand(row.conn, row.fwk, &result, cmd, sizeof cmd, nullptr, 0, &used,
                                               seq, sizeof seq, row.claimed));
    // The level is the fourth value recorded for a command, after the three lengths.
    EXPECT_EQ(row.expected, g_spy.calls.at(0).v[3]) << "claimed " << int(row.claimed);
  }
  EXPECT_EQ(0, touch_client_ORVA_CloseSys(service, serviceFwk));
  EXPECT_EQ(0, touch_client_close(service));
  // The grant ends with the connection.
  EXPECT_EQ(0, calyx_conn_granted_level(service));
}

TEST_F(RpcMethods, CommandWithoutTerminatorIsRefusedAfterLoggingItsCount) {
  // The bytes after the four counted ones are there to show up in the log line if more than the
  // count were printed.
  static const uint8_t cmd[] = {'h', 'e', 'l', 'p', 'X', 'Y'};
  int32_t result = 0x77;
  uint32_t used = 0x77;
  // The fourth byte is 'p' and not a terminator, so the command is refused before the framework is
  // called, and the result keeps its 0x77.
  EXPECT_EQ(1, touch_client_ORVA_SendCommand(conn, fwk, &result, cmd, 4, nullptr, 0, &used, seq, sizeof seq, 0));
  EXPECT_EQ(0u, spy_count("Orva_HandleCommand"));
  EXPECT_EQ(0x77, result);
  EXPECT_EQ(1u, pym_host_capture_count_exact("Calyx_Touch_ORVA_SendCommand: command: help, length = 4"));
  // The exit line is written on the refusal as well, so entry and exit stay paired in the log.
  EXPECT_EQ(1u, pym_host_capture_count_exact("Calyx_Touch_ORVA_SendCommand X"));
  // Empty as well.
  EXPECT_EQ(1, touch_client_ORVA_SendCommand(conn, fwk, &result, cmd, 0, nullptr, 0, &used, seq, sizeof seq, 0));
  EXPECT_EQ(0u, spy_count("Orva_HandleCommand"));
}

TEST_F(RpcMethods, RegisterAccessLargerThanTheBufferIsRefusedWithoutACall) {
  uint16_t buf[4] = {1, 2, 3, 4};
  // Asks for 5 registers with room for 4. The sizes in the message count 16-bit elements, not
  // bytes.
  EXPECT_EQ(1, touch_client_ORVA_Debug_ReadAfeReg(conn, fwk, 0, 5, buf, 4));
  EXPECT_EQ(1u, pym_host_capture_count_exact("Read buffer not enough size. ReadSize:5, BufferSize:4"));
  EXPECT_EQ(1, touch_client_ORVA_Debug_WriteAfeReg(conn, fwk, 0, 3, buf, 2));
  EXPECT_EQ(1u, pym_host_capture_count_exact("Write buffer not enough size. WriteSize:3, BufferSize:2"));
  EXPECT_EQ(0u, g_spy.calls.size());
  // The refused read must not have changed the buffer, not even its last element.
  EXPECT_EQ(4, buf[3]);
  // Within the buffer the call is made, and still reported as not done.
  EXPECT_EQ(1, touch_client_ORVA_Debug_ReadAfeReg(conn, fwk, 0, 4, buf, 4));
  EXPECT_EQ(1u, spy_count("Orva_Debug_ReadAfeReg"));
  EXPECT_EQ(1u, pym_host_capture_count_exact("Orva_Debug_ReadAfeReg failed"));
  // One line from the refused read and one from the read that was carried out; both leave through
  // the same exit line.
  EXPECT_EQ(2u, pym_host_capture_count_exact("Calyx_Touch_ORVA_Debug_ReadAfeReg X with ret 1"));
}

TEST_F(RpcMethods, AdaptersLogTheirEntryFailureAndExitLines) {
  // Each row lists the complete log of one call in order, once for success and once for failure.
  struct {
    std::function<int()> call;
    std::vector<const char *> onSuccess;
    std::vector<const char *> onFailure;
  } rows[] = {
      {[this] { return touch_client_ORVA_Init(conn, fwk, nullptr); },
       {"Calyx_Touch_ORVA_Init E", "Calyx_Touch_ORVA_Init X"},
       {"Calyx_Touch_ORVA_Init E", "Orva_Init failed", "Calyx_Touch_ORVA_Init X"}},
      {[this] { return touch_client_ORVA_Start(conn, fwk); },
       {"Calyx_Touch_ORVA_Start called"},
       {"Calyx_Touch_ORVA_Start called", "Orva_Start failed"}},
      {[this] { return touch_client_ORVA_SetLogMask(conn, fwk, 3); },
       {"Calyx_Touch_ORVA_SetLogMask called", "Calyx_Touch_ORVA_SetLogMask returned 0"},
       {"Calyx_Touch_ORVA_SetLogMask called", "Orva_SetLogMask failed", "Calyx_Touch_ORVA_SetLogMask returned 1"}},
      {[this] { return touch_client_ORVA_ToggleLogging(conn, fwk, 1); },
       {"Calyx_Touch_ORVA_ToggleLogging E: Called with flag 1", "[Calyx_Touch_ORVA_ToggleLogging]: X"},
       {"Calyx_Touch_ORVA_ToggleLogging E: Called with flag 1",
        "[Calyx_Touch_ORVA_ToggleLogging]: Orva_ToggleLogging() failed!"}},
      {[this] {
         const OrvaInputEvent ev = {1, 1, 0};
         return touch_client_ORVA_SetInputEvent(conn, fwk, &ev);
       },
       {"Calyx_Touch_ORVA_SetInputEvent: E", "Calyx_Touch_ORVA_SetInputEvent: X (0)"},
       {"Calyx_Touch_ORVA_SetInputEvent: E", "Calyx_Touch_ORVA_SetInputEvent: failed",
        "Calyx_Touch_ORVA_SetInputEvent: X (1)"}},
  };
  for (const auto &row : rows) {
    for (int answer : {0, ORVA_WRONG_STATE}) {
      g_spy.result = answer;
      // Only the lines of the next call may remain, since the lists are compared as a whole and an
      // extra line would fail too.
      pym_host_capture_clear();
      // Any failure of the framework, here the wrong state, reaches the client as 1.
      EXPECT_EQ(answer ? 1 : 0, row.call());
      std::vector<std::string> got;
      for (const auto &l : pym_host::captured()) got.push_back(l.text);
      const auto &want = answer ? row.onFailure : row.onSuccess;
      // The expected texts are turned into strings first, as comparing the char pointers would
      // compare addresses and not words.
      EXPECT_EQ(std::vector<std::string>(want.begin(), want.end()), got);
    }
  }
}

TEST_F(RpcMethods, OpenAndCloseLogTheBuildTargetAndSetTheHeapStep) {
  uint64_t h = 0;
  ASSERT_EQ(0, touch_client_open(&h));
  EXPECT_EQ(4096u, pym_host_grow_size());
  EXPECT_EQ(2u, pym_host_capture_count_exact("Loading revo-6143 skel")); // fixture's and this one
  EXPECT_EQ(0, touch_client_close(h));
  // Only the connection closed here has logged this so far; the fixture's own is closed later, in
  // TearDown.
  EXPECT_EQ(1u, pym_host_capture_count_exact("Closing revo-6143 skel"));
}

}  // namespace
