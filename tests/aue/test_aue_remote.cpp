// The engine through its remote methods, as the client drives it: lifecycle, user cases,
// events, model buffers, and the refusal of whatever the client gets wrong.
#include <atomic>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "aue_fixture.h"
#include "calyx_shmem.h"
#include "log_capture.h"
#include "pym.h"
#include "selka.h"
#include "touch_handle.h"

namespace aue_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Opens an engine, initialises user cases on it and starts them, which registers the frame
// callback. SetFrame and Deliver then push a frame through, and the event it causes waits in its
// user case's slot until Fetch takes it. The fake user cases record their calls, so a test can
// tell a refusal made on the way from one made by the user case itself. Log lines, table entries
// and the mapping counters show the effects that return codes do not. The last tests fail
// allocations one by one and push commands straight into the engine's queue.
size_t Logged(const char *text) { return pym_host_capture_count_exact(text); }

AueIonBufferEntry Entry(uint32_t i) {
  AueIonBufferEntry e{};
  aue_host_ion_entry(i, &e);
  return e;
}

// A stroke event starts with its four-byte gesture code. The bytes are copied out because a byte
// vector holds no uint32_t object to point at.
uint32_t Code(const Bytes &ev) {
  uint32_t code = 0;
  std::memcpy(&code, ev.data(), sizeof code);
  return code;
}

// Events of user case 1 start with this head instead of a gesture code. Nothing in the bytes tells
// the two layouts apart, so the caller picks the reader by the user case it fetched for.
AueHbEventHead Head(const Bytes &ev) {
  AueHbEventHead h{};
  std::memcpy(&h, ev.data(), sizeof h);
  return h;
}

class AueRemote : public AueTest {
 protected:
  // One fetch into a buffer of `capacity` bytes filled with 0xAB.
  int Fetch(uint32_t aue, uint32_t uc, Bytes *ev, uint32_t capacity = 4000, Calyx_Touch_BufInfo *info = nullptr) {
    // The fill makes untouched bytes recognisable: a test can check that a refused fetch wrote
    // nothing and that a good one stopped at the event's end.
    ev->assign(capacity, 0xAB);
    uint32_t got = 0x77;
    Calyx_Touch_BufInfo local{};
    return touch_client_AUE_GetEvent(conn_, aue, uc, &got, ev->data(), capacity, info ? info : &local);
  }
};

TEST_F(AueRemote, VersionMajorTwoFailsWithItsLogLineAndMinorIsNotCompared) {
  const Calyx_Touch_AueInfVer two = {2, 0};
  // A value no call has produced, so the check below notices a handle written on the failure path.
  uint32_t aue = 0x55;
  EXPECT_EQ(touch_client_AUE_OpenSys(conn_, &two, fwkId_, &aue), 1);
  EXPECT_EQ(aue, 0x55u) << "no handle on failure";
  ts_test::LogCapture log;
  // The first failed open happened before this capture existed, so its line must not be found; -1
  // stands for no such line. The second open then logs it afresh.
  EXPECT_EQ(log.level_of("AueOpen: AUE major version not match!"), -1) << "capture was cleared";
  EXPECT_EQ(touch_client_AUE_OpenSys(conn_, &two, fwkId_, &aue), 1);
  EXPECT_EQ(log.level_of("AueOpen: AUE major version not match!"), PYM_LEVEL_ERROR);
  EXPECT_EQ(log.count("AueOpen failed"), 1u);

  const Calyx_Touch_AueInfVer anyMinor = {1, 9};
  ASSERT_EQ(touch_client_AUE_OpenSys(conn_, &anyMinor, fwkId_, &aue), 0);
  EXPECT_EQ(touch_client_AUE_CloseSys(conn_, aue), 0);
}

TEST_F(AueRemote, OpenSysRefusesAFrameworkIdThatIsNotLive) {
  const Calyx_Touch_AueInfVer ver = {1, 0};
  uint32_t aue = 0;
  EXPECT_EQ(touch_client_AUE_OpenSys(conn_, &ver, fwkId_ + 1000, &aue), 1);
  uint64_t other = 0;
  // The framework id is live, but on conn_. Ids are looked up per connection, so the same number
  // means nothing on this one.
  ASSERT_EQ(touch_client_open(&other), 0);
  EXPECT_EQ(touch_client_AUE_OpenSys(other, &ver, fwkId_, &aue), 1) << "another connection's framework";
  touch_client_close(other);
}

TEST_F(AueRemote, SecondUcInitGivesTheSameHandleAndOneBufferEntry) {
  const uint32_t aue = OpenEngine();
  const uint32_t first = InitUc(aue, 0);
  ASSERT_NE(first, 0u);
  // The repeat is answered with success and the existing handle. One strokeInit call and the
  // processCmd line show that it reached the command handler and was stopped there, before the
  // user case.
  const uint32_t second = InitUc(aue, 0);
  EXPECT_EQ(second, first);
  EXPECT_EQ(fakeuc::count("strokeInit"), 1u);
  EXPECT_EQ(Logged("processCmd: User case 0 already exist!"), 1u);
  EXPECT_EQ(Entry(0).handle, first);
  EXPECT_EQ(Entry(1).handle, 0u) << "the repeat takes no second entry";

  EXPECT_EQ(touch_client_AUE_UcDeInit(conn_, first), 0);
  EXPECT_EQ(fakeuc::count("strokeDeInit"), 1u);
  EXPECT_EQ(Entry(0).handle, 0u);
  EXPECT_EQ(touch_client_AUE_UcStartDetect(conn_, first), 1) << "a released handle is refused";
  CloseEngine(aue);
}

TEST_F(AueRemote, DoubleTapFlagWithoutLiveFlagGivesEvent0x101WithAZeroPayload) {
  const uint32_t aue = OpenEngine();
  const uint32_t uc = InitUc(aue, 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc), 0);
  EXPECT_TRUE(CallbackRegistered());

  /* A recognised gesture first, so the slot holds strokes the double tap must clear. */
  AueStrokeEvent gesture{};
  // Code, stroke count, point count and a coordinate are all non-zero, so leftovers in different
  // parts of the slot would show up in the zero check after the double tap.
  gesture.gestureCode = 0x10C;
  gesture.strokes.numStrokes = 1;
  gesture.strokes.numPoints[0] = 2;
  gesture.strokes.points[1][1] = 77;
  fakeuc::set_stroke_proc(0, gesture);
  SetFrame(AUE_FLAG_LIVE, {{10, 20}});
  EXPECT_EQ(Deliver(), 0u);
  Bytes ev;
  ASSERT_EQ(Fetch(aue, 0, &ev), 0);
  EXPECT_EQ(Code(ev), 0x10Cu);
  // The log prints the code in decimal: 0x10C is 268.
  EXPECT_EQ(Logged("runUcStroke: One gesture detected: 268"), 1u);

  SetFrame(AUE_FLAG_DOUBLE_TAP);
  EXPECT_EQ(Deliver(), 0u);
  ASSERT_EQ(Fetch(aue, 0, &ev), 0);
  EXPECT_EQ(Code(ev), AUE_GESTURE_DOUBLE_TAP);
  // Bytes 0 to 3 are the code and were checked above. The rest of the event must be zero, and from
  // AUE_STROKE_EVENT_SIZE on the fill must survive, so the fetch copies exactly one event and not
  // the whole capacity.
  for (uint32_t i = 4; i < AUE_STROKE_EVENT_SIZE; ++i) ASSERT_EQ(ev[i], 0) << "byte " << i;
  for (uint32_t i = AUE_STROKE_EVENT_SIZE; i < ev.size(); ++i) ASSERT_EQ(ev[i], 0xAB) << "byte " << i;
  EXPECT_EQ(fakeuc::count("strokeProc"), 1u) << "the double tap does not run the user case";
  EXPECT_EQ(Logged("runUcStroke: DOUBLE_TAP detected!"), 1u);
  CloseEngine(aue);
}

TEST_F(AueRemote, StrokeStopWakesABlockedGetEvent) {
  const uint32_t aue = OpenEngine();
  const uint32_t uc = InitUc(aue, 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc), 0);
  std::atomic<int> result{-1};
  std::thread waiter([&] {
    Bytes ev;
    result = Fetch(aue, 0, &ev);
  });
  // Without this the stop could come before the thread has blocked, and the test would not show a
  // wake-up at all.
  WaitForWaiter(aue, 0);
  ASSERT_EQ(touch_client_AUE_UcStopDetect(conn_, uc), 0);
  waiter.join();
  // The woken call returns an error because there is no event to hand over; a stop is not
  // delivered as an event.
  EXPECT_EQ(result.load(), 1);
  EXPECT_FALSE(CallbackRegistered());
  CloseEngine(aue);
}

TEST_F(AueRemote, TwoGetEventThreadsEachGetTheirOwnUserCasesEvents) {
  const uint32_t aue = OpenEngine();
  const uint32_t stroke = InitUc(aue, 0);
  const uint32_t hand = InitUc(aue, 1);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, stroke), 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, hand), 0);
  Bytes got[2];
  std::thread fetchers[2];
  // The index is captured by value because the loop goes on changing it while the threads run.
  // Each thread writes only its own got[u], which is read after the joins.
  for (uint32_t u = 0; u < 2; ++u)
    fetchers[u] = std::thread([&, u] {
      /* A call woken for the other user case fails; the client calls again. */
      while (Fetch(aue, u, &got[u]) != 0) {
      }
    });
  // Both callers have to be blocked before the single frame arrives, so that its two events meet
  // two waiting threads.
  WaitForWaiter(aue, 0);
  WaitForWaiter(aue, 1);
  /* One frame gives both: the stroke user case a double tap, the hand user case its start. */
  SetFrame(AUE_FLAG_DOUBLE_TAP | AUE_FLAG_HB, {}, true);
  EXPECT_EQ(Deliver(), 0u);
  for (auto &t : fetchers) t.join();
  EXPECT_EQ(Code(got[0]), AUE_GESTURE_DOUBLE_TAP);
  EXPECT_EQ(Head(got[1]).status, AUE_HB_STATUS_RUN_START);
  EXPECT_EQ(Head(got[1]).mode, 0u);
  fakeuc::wait_calls("hbProc", 1); /* the start frame runs the first step */
  CloseEngine(aue);
}

TEST_F(AueRemote, EachUserCaseKeepsItsEventUntilItsCallerComes) {
  const uint32_t aue = OpenEngine();
  const uint32_t stroke = InitUc(aue, 0);
  const uint32_t hand = InitUc(aue, 1);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, stroke), 0);
  // Training instead of detection is what turns the mode in the start event from 0 into 1.
  ASSERT_EQ(touch_client_AUE_UcStartTrng(conn_, hand), 0);
  SetFrame(AUE_FLAG_DOUBLE_TAP | AUE_FLAG_HB, {}, true);
  EXPECT_EQ(Deliver(), 0u);
  Bytes ev;
  /* The hand event was posted after the stroke event: it must not have replaced it. */
  ASSERT_EQ(Fetch(aue, 1, &ev), 0);
  EXPECT_EQ(Head(ev).status, AUE_HB_STATUS_RUN_START);
  EXPECT_EQ(Head(ev).mode, 1u) << "training";
  ASSERT_EQ(Fetch(aue, 0, &ev), 0);
  EXPECT_EQ(Code(ev), AUE_GESTURE_DOUBLE_TAP);
  CloseEngine(aue);
}

TEST_F(AueRemote, StrokeModelInfoMapsAZeroedSharedBufferThatUcDeInitReleases) {
  const uint32_t aue = OpenEngine();
  const uint32_t uc = InitUc(aue, 0);
  uint32_t size = 0, count = 0;
  uint64_t apps = 0;
  /* The framework's heap id is the one asked for: a service that knows only lower ids refuses. */
  calyx_shmem_set_max_heap_id(kHeapId - 1);
  // The mapping failure reaches the client as 4, unlike the 1 given for a bad id. The entry stays
  // usable, so the same request succeeds once the heap id is accepted.
  EXPECT_EQ(touch_client_AUE_UcGetModelInfo(conn_, uc, &size, &count, &apps), 4);
  EXPECT_EQ(Logged("[AueAllocIonMem]: host_mem_request_map64 failed, size:8192"), 1u);
  calyx_shmem_set_max_heap_id(kHeapId);

  ASSERT_EQ(touch_client_AUE_UcGetModelInfo(conn_, uc, &size, &count, &apps), 0);
  // The client is told the model's 7520 bytes, while 8192 bytes are mapped for it.
  EXPECT_EQ(size, 7520u);
  EXPECT_EQ(count, 1u);
  ASSERT_NE(apps, 0u);
  EXPECT_EQ(calyx_shmem_live_mappings(), 1u);
  EXPECT_EQ(calyx_shmem_live_refs(), 1u);
  const auto *client = reinterpret_cast<const uint8_t *>(apps);
  // The loop covers the whole mapping, including the 8192 - 7520 = 672 bytes behind the model,
  // since the client can read those too.
  for (uint32_t i = 0; i < 8192; ++i) ASSERT_EQ(client[i], 0) << "byte " << i;
  EXPECT_EQ(Entry(0).size, 8192u);

  /* A second request hands out the same buffer instead of mapping another. */
  uint64_t again = 0;
  ASSERT_EQ(touch_client_AUE_UcGetModelInfo(conn_, uc, &size, &count, &again), 0);
  EXPECT_EQ(again, apps);
  EXPECT_EQ(calyx_shmem_live_mappings(), 1u);

  // No model bytes travel with this call. The user case is handed the shared buffer mapped above,
  // as the recorded modelBuffer shows.
  ASSERT_EQ(touch_client_AUE_UcSetModel(conn_, uc, nullptr, 0, 1), 0);
  const fakeuc::Seen seen = fakeuc::seen();
  ASSERT_NE(seen.modelBuffer.pBuffer, nullptr);
  // One piece of memory has two addresses, one for each side. The client's address must not reach
  // the user case; the write to byte 100 below proves that both lead to the same memory.
  EXPECT_NE(reinterpret_cast<uint64_t>(seen.modelBuffer.pBuffer), apps) << "the DSP-side address";
  EXPECT_EQ(seen.modelBuffer.size, 8192u);
  EXPECT_EQ(seen.modelBuffer.modelCount, 1u);
  seen.modelBuffer.pBuffer[100] = 0x5C; /* what the user case writes, the client sees */
  EXPECT_EQ(client[100], 0x5C);

  /* Every event names the buffer of its user case. */
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc), 0);
  SetFrame(AUE_FLAG_DOUBLE_TAP);
  Deliver();
  Bytes ev;
  Calyx_Touch_BufInfo info{};
  ASSERT_EQ(Fetch(aue, 0, &ev, 4000, &info), 0);
  EXPECT_EQ(info.nBufferAppsAddr, apps);
  EXPECT_EQ(info.nBufferSize, 8192u);

  ASSERT_EQ(touch_client_AUE_UcDeInit(conn_, uc), 0);
  // The mapping and the reference on it are counted separately, and UcDeInit has to give back
  // both.
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
  EXPECT_EQ(calyx_shmem_live_refs(), 0u);
  CloseEngine(aue);
}

TEST_F(AueRemote, AFetchThatCannotHoldTheEventLeavesItQueued) {
  const uint32_t aue = OpenEngine();
  const uint32_t uc = InitUc(aue, 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, uc), 0);
  SetFrame(AUE_FLAG_DOUBLE_TAP);
  Deliver();
  Bytes ev;
  // One byte too few gets an error rather than a cut-off event. The event must stay in its slot,
  // because the next fetch, with exactly enough room, expects it.
  EXPECT_EQ(Fetch(aue, 0, &ev, AUE_STROKE_EVENT_SIZE - 1), 1);
  for (uint8_t b : ev) ASSERT_EQ(b, 0xAB) << "nothing written";
  ASSERT_EQ(Fetch(aue, 0, &ev, AUE_STROKE_EVENT_SIZE), 0);
  EXPECT_EQ(Code(ev), AUE_GESTURE_DOUBLE_TAP);
  CloseEngine(aue);
}

TEST_F(AueRemote, ClientDataThatDoesNotFitItsFormatIsRefusedBeforeTheUserCaseSeesIt) {
  const uint32_t aue = OpenEngine();
  const uint32_t uc = InitUc(aue, 0);
  // Builds detect data of the full size: the stroke count at offset 0, then one point count per
  // stroke at 4 + 4 * s, so the third stroke's is at offset 12. The loop stops at
  // AUE_STROKE_MAX_STROKES, which lets a test announce 16 strokes without writing past the
  // point-count table.
  auto strokes = [](uint32_t n, uint32_t pointsEach) {
    Bytes b(AUE_STROKE_DATA_SIZE, 0);
    std::memcpy(b.data(), &n, 4);
    for (uint32_t s = 0; s < n && s < AUE_STROKE_MAX_STROKES; ++s) std::memcpy(&b[4 + 4 * s], &pointsEach, 4);
    return b;
  };
  // Writes a four-byte count followed by the samples back to back. The count is passed in rather
  // than taken from the vector, so that it can disagree with what follows.
  auto training = [](uint32_t count, const std::vector<Bytes> &samples) {
    Bytes b(4);
    std::memcpy(b.data(), &count, 4);
    for (const Bytes &s : samples) b.insert(b.end(), s.begin(), s.end());
    return b;
  };
  auto trySymbol = [&](const Bytes &data) {
    uint32_t code = 0;
    return touch_client_AUE_UcTrySymbol(conn_, uc, data.data(), static_cast<uint32_t>(data.size()), &code);
  };
  auto addSymbol = [&](const Bytes &data) {
    uint32_t code = 0;
    uint8_t model[4];
    return touch_client_AUE_UcAddSymbol(conn_, uc, data.data(), static_cast<uint32_t>(data.size()), &code, model, 4);
  };
  Bytes shortData = strokes(1, 1);
  shortData.pop_back();
  // Each call breaks one rule and keeps the others. In the case of points that add up, 25 per
  // stroke is fine, but 15 * 25 = 375 is over the limit of 360. With 0xFFFFFFFF samples, the count
  // times the sample size does not fit in 32 bits, so a wrapped product could look small enough to
  // match the data sent.
  const struct {
    const char *what;
    std::function<int()> call;
  } cases[] = {
      {"detect data one byte short", [&] { return trySymbol(shortData); }},
      {"16 strokes", [&] { return trySymbol(strokes(16, 1)); }},
      {"361 points", [&] { return trySymbol(strokes(1, 361)); }},
      {"points that add up past 360", [&] { return trySymbol(strokes(15, 25)); }},
      {"training data without its count", [&] { return addSymbol(Bytes(3, 0)); }},
      {"two samples announced, one sent", [&] { return addSymbol(training(2, {strokes(1, 5)})); }},
      {"a sample of 16 strokes", [&] { return addSymbol(training(1, {strokes(16, 1)})); }},
      {"a count whose size overflows", [&] { return addSymbol(training(0xFFFFFFFFu, {strokes(1, 5)})); }},
      {"user case 2", [&] {
         uint32_t id = 0;
         return touch_client_AUE_UcInit(conn_, 2, aue, nullptr, 0, &id);
       }},
      {"events of user case 2", [&] {
         Bytes ev;
         return Fetch(aue, 2, &ev);
       }},
  };
  for (const auto &c : cases) EXPECT_EQ(c.call(), 1) << c.what;
  // The return code alone would not show who refused. Zero calls prove that the data was stopped
  // before it reached the user case.
  EXPECT_EQ(fakeuc::count("strokeDetect"), 0u);
  EXPECT_EQ(fakeuc::count("strokeSymAdd"), 0u);

  /* Well-formed data passes, as an aligned copy. */
  EXPECT_EQ(trySymbol(strokes(15, 24)), 0);
  // 15 * 24 = 360 points is exactly the limit and passes. Looking at the last stroke, index 14,
  // shows that the point counts were copied to the end.
  EXPECT_EQ(fakeuc::seen().detect.numPoints[14], 24u);
  // One leading byte moves the training data to an odd address, where its 32-bit fields are
  // misaligned. The samples have to be copied before they are read as structures.
  Bytes oddOffset(1, 0);
  const Bytes two = training(2, {strokes(1, 5), strokes(2, 3)});
  oddOffset.insert(oddOffset.end(), two.begin(), two.end());
  uint32_t code = 0;
  uint8_t model[4];
  EXPECT_EQ(touch_client_AUE_UcAddSymbol(conn_, uc, oddOffset.data() + 1, static_cast<uint32_t>(two.size()), &code,
                                         model, 4),
            0);
  EXPECT_EQ(code, 0x201u);
  EXPECT_EQ(fakeuc::seen().trngSamples, 2u);
  CloseEngine(aue);
}

TEST_F(AueRemote, InitRefusesGeometryTheFrameRecordCannotCarryAndASecondInit) {
  const Calyx_Touch_AueInfVer ver = {1, 0};
  uint32_t aue = 0;
  ASSERT_EQ(touch_client_AUE_OpenSys(conn_, &ver, fwkId_, &aue), 0);
  // Zero and negative sides are refused one by one, and 300 x 300 = 90000 cells is too large.
  // -65536 x -65536 is 2^32, which becomes 0 in 32 bits, so a check on the product alone could be
  // fooled.
  const Calyx_Touch_AueInitParams bad[] = {{0, 40}, {21, 0}, {-1, 40}, {300, 300}, {-65536, -65536}};
  for (const auto &p : bad) EXPECT_EQ(touch_client_AUE_Init(conn_, aue, &p), 1) << p.numTxLine << " x " << p.numRxLine;
  EXPECT_EQ(Logged("AueInit failed! Tx = -1, Rx = 40"), 1u);
  const Calyx_Touch_AueInitParams dims = {kRows, kCols};
  ASSERT_EQ(touch_client_AUE_Init(conn_, aue, &dims), 0);
  EXPECT_EQ(touch_client_AUE_Init(conn_, aue, &dims), 1) << "the running engine is kept";
  CloseEngine(aue);
}

TEST_F(AueRemote, BadEngineAndUserCaseIdsAreRefusedByEveryMethod) {
  const uint32_t aue = OpenEngine();
  const uint32_t live = InitUc(aue, 0);
  uint64_t other = 0;
  ASSERT_EQ(touch_client_open(&other), 0);
  // This id was valid until the next line, so the table below also covers an id that outlived its
  // user case.
  const uint32_t released = InitUc(aue, 1);
  ASSERT_EQ(touch_client_AUE_UcDeInit(conn_, released), 0);

  struct Bad {
    uint64_t conn;
    uint32_t id;
    const char *what;
  };
  // The connection is part of each case because live is a good id on conn_ and wrong only on the
  // other connection. The last row uses a live id of the wrong kind: engines and user cases must
  // not be taken for each other.
  const Bad bads[] = {{conn_, 0, "id 0"},
                      {conn_, 0xBAD0, "unknown id"},
                      {other, live, "another connection's id"},
                      {conn_, released, "released id"},
                      {conn_, aue, "an engine id for a user case"}};
  uint8_t buf[AUE_STROKE_DATA_SIZE] = {};
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  for (const Bad &b : bads) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(touch_client_AUE_UcDeInit(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_UcGetModelInfo(b.conn, b.id, &u32, &u32, &u64), 1);
    EXPECT_EQ(touch_client_AUE_UcSetModel(b.conn, b.id, buf, 4, 1), 1);
    EXPECT_EQ(touch_client_AUE_UcStartDetect(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_UcStopDetect(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_UcSetParam(b.conn, b.id, buf, 16), 1);
    EXPECT_EQ(touch_client_AUE_UcAddSymbol(b.conn, b.id, buf, 4, &u32, buf, 4), 1);
    EXPECT_EQ(touch_client_AUE_UcStartTrng(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_UcStopTrng(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_UcResetTrng(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_UcDelSymbol(b.conn, b.id, 0x201, buf, 4), 1);
    EXPECT_EQ(touch_client_AUE_UcDisableSymbol(b.conn, b.id, 0x201), 1);
    EXPECT_EQ(touch_client_AUE_UcEnableSymbol(b.conn, b.id, 0x201), 1);
    EXPECT_EQ(touch_client_AUE_UcTrySymbol(b.conn, b.id, buf, sizeof buf, &u32), 1);
  }
  // The same idea for engine ids, with the kinds swapped. CloseSys is among the calls, so a
  // wrongly accepted id would shut down the engine that CloseEngine still needs at the end.
  const Bad badEngines[] = {{conn_, 0, "id 0"}, {conn_, 0xBAD0, "unknown id"}, {other, aue, "another connection's id"},
                            {conn_, live, "a user-case id for an engine"}};
  const Calyx_Touch_AueInitParams dims = {kRows, kCols};
  for (const Bad &b : badEngines) {
    SCOPED_TRACE(b.what);
    EXPECT_EQ(touch_client_AUE_Init(b.conn, b.id, &dims), 1);
    EXPECT_EQ(touch_client_AUE_DeInit(b.conn, b.id), 1);
    EXPECT_EQ(touch_client_AUE_GetEvent(b.conn, b.id, 0, &u32, buf, sizeof buf, nullptr), 1);
    EXPECT_EQ(touch_client_AUE_UcInit(b.conn, 0, b.id, buf, 16, &u32), 1);
    EXPECT_EQ(touch_client_AUE_CloseSys(b.conn, b.id), 1);
  }
  // The whole call list is compared, order included. It holds just the set-up of this test, so
  // none of the refused calls got through to a user case.
  EXPECT_EQ(fakeuc::calls(), (std::vector<std::string>{"strokeInit", "hbInit", "hbDeInit"}));
  touch_client_close(other);
  CloseEngine(aue);
}

TEST_F(AueRemote, EveryMethodLogsItsEntryFailureAndExitLines) {
  uint8_t buf[16] = {};
  uint32_t u32 = 0;
  uint64_t u64 = 0;
  const Calyx_Touch_AueInitParams dims = {kRows, kCols};
  // Id 9 was not opened here, so each method logs its entry, fails the look-up and still has to
  // reach its exit line. The texts are compared exactly, and their prefixes differ between
  // methods, so a new row has to copy the string its method really logs.
  const struct {
    std::function<int()> call;
    const char *enter;
    const char *fail;
    const char *exit;
  } methods[] = {
      {[&] { return touch_client_AUE_CloseSys(conn_, 9); }, "Calyx_ORVA_Forward_AueClose E", "AueClose failed",
       "Calyx_ORVA_Forward_AueClose X"},
      {[&] { return touch_client_AUE_Init(conn_, 9, &dims); }, "Calyx_ORVA_Forward_AueInit E",
       "AueInit failed! Tx = 21, Rx = 40", "Calyx_ORVA_Forward_AueInit X"},
      {[&] { return touch_client_AUE_DeInit(conn_, 9); }, "Calyx_ORVA_Forward_AueDeInit E", "AueDeInit failed",
       "Calyx_ORVA_Forward_AueDeInit X"},
      {[&] { return touch_client_AUE_GetEvent(conn_, 9, 0, &u32, buf, sizeof buf, nullptr); },
       "Calyx_ORVA_Forward_AueGetEvent E", "AueGetEvent failed", "Calyx_ORVA_Forward_AueGetEvent X"},
      {[&] { return touch_client_AUE_UcInit(conn_, 1, 9, buf, 0, &u32); },
       "Calyx_ORVA_Forward_AueUcInit E with user case 1", "AueUcInit failed", "Calyx_ORVA_Forward_AueUcInit X"},
      {[&] { return touch_client_AUE_UcDeInit(conn_, 9); }, "Calyx_ORVA_Forward_AueUcDeInit E", "AueUcDeInit failed",
       "Calyx_ORVA_Forward_AueUcDeInit X"},
      {[&] { return touch_client_AUE_UcGetModelInfo(conn_, 9, &u32, &u32, &u64); },
       "Calyx_ORVA_Forward_AueUcGetModelInfo E", "AueUcGetModelInfo failed", "Calyx_ORVA_Forward_AueUcGetModelInfo X"},
      {[&] { return touch_client_AUE_UcSetModel(conn_, 9, buf, 4, 1); }, "Calyx_Touch_AUE_UcSetModel E",
       "AueUcSetModel failed", "Calyx_ORVA_Forward_AueUcSetModel X"},
      {[&] { return touch_client_AUE_UcStartDetect(conn_, 9); }, "Calyx_ORVA_Forward_AueUcStartDetect E",
       "AueUcStartDetect failed", "Calyx_ORVA_Forward_AueUcStartDetect X"},
      {[&] { return touch_client_AUE_UcStopDetect(conn_, 9); }, "Calyx_ORVA_Forward_AueUcStopDetect E",
       "AueUcStopDetect failed", "Calyx_ORVA_Forward_AueUcStopDetect X"},
      {[&] { return touch_client_AUE_UcSetParam(conn_, 9, buf, 4); }, "Calyx_Touch_AUE_UcSetParam E",
       "AueUcSetParam failed", "Calyx_ORVA_Forward_AueUcSetParam X"},
      {[&] { return touch_client_AUE_UcAddSymbol(conn_, 9, buf, 4, &u32, buf, 4); }, "Calyx_Touch_AUE_UcAddSymbol E",
       "AueUcAddSymbol failed", "Calyx_Touch_AUE_UcAddSymbol X"},
      {[&] { return touch_client_AUE_UcStartTrng(conn_, 9); }, "Calyx_ORVA_Forward_AueUcStartTrng E",
       "AueUcStartTrng failed", "Calyx_ORVA_Forward_AueUcStartTrng X"},
      {[&] { return touch_client_AUE_UcStopTrng(conn_, 9); }, "Calyx_ORVA_Forward_AueUcStopTrng E",
       "AueUcStopTrng failed", "Calyx_ORVA_Forward_AueUcStopTrng X"},
      {[&] { return touch_client_AUE_UcResetTrng(conn_, 9); }, "Calyx_ORVA_Forward_AueUcResetTrng E",
       "AueUcResetTrng failed", "Calyx_ORVA_Forward_AueUcResetTrng X"},
      {[&] { return touch_client_AUE_UcDelSymbol(conn_, 9, 1, buf, 4); }, "Calyx_Touch_AUE_UcDelSymbol E",
       "AueUcDelSymbol failed", "Calyx_Touch_AUE_UcDelSymbol X"},
      {[&] { return touch_client_AUE_UcDisableSymbol(conn_, 9, 1); }, "Calyx_Touch_AUE_UcDisableSymbol E",
       "AueUcDisableSymbol failed", "Calyx_Touch_AUE_UcDisableSymbol X"},
      {[&] { return touch_client_AUE_UcEnableSymbol(conn_, 9, 1); }, "Calyx_Touch_AUE_UcEnableSymbol E",
       "AueUcEnableSymbol failed", "Calyx_Touch_AUE_UcEnableSymbol X"},
      {[&] { return touch_client_AUE_UcTrySymbol(conn_, 9, buf, sizeof buf, &u32); }, "Calyx_Touch_AUE_UcTrySymbol E",
       "AueUcTrySymbol failed", "Calyx_Touch_AUE_UcTrySymbol X"},
  };
  for (const auto &m : methods) {
    ts_test::LogCapture log;
    log.clear();
    EXPECT_EQ(m.call(), 1) << m.enter;
    const std::vector<std::string> texts = log.texts();
    // This has to be an ASSERT, because front() and back() on an empty vector are undefined. It
    // asks for at least three lines, not exactly three, as a method may log more between entry and
    // exit.
    ASSERT_GE(texts.size(), 3u) << m.enter;
    EXPECT_EQ(texts.front(), m.enter);
    EXPECT_EQ(log.count(m.fail), 1u) << m.enter;
    // The failure line is logged at info level, not as an error.
    EXPECT_EQ(log.level_of(m.fail), PYM_LEVEL_INFO) << m.enter;
    EXPECT_EQ(texts.back(), m.exit);
  }
  ts_test::LogCapture log;
  log.clear();
  EXPECT_EQ(touch_client_AUE_FlushBuffer(conn_, buf, sizeof buf), 0);
  // The expected text is built at run time because it contains the buffer's address. Comparing the
  // whole list also shows that this method logs no entry or exit line.
  EXPECT_EQ(log.texts(), (std::vector<std::string>{ts_test::format(
                             "[Calyx_Touch_AUE_FlushBuffer] flush buffer @0x%p with %d Bytes", static_cast<void *>(buf),
                             16)}));
}

TEST_F(AueRemote, EmptyOperationSlotsAnswerAnErrorInsteadOfACall) {
  const uint32_t aue = OpenEngine();
  const uint32_t stroke = InitUc(aue, 0);
  const uint32_t hand = InitUc(aue, 1);
  uint8_t data[AUE_STROKE_DATA_SIZE] = {};
  uint32_t code = 0;
  // The two user cases fill different slots: the hand one has no try or disable operation, the
  // stroke one no training reset. An empty slot must give 1 and a log line instead of a call
  // through a null pointer.
  EXPECT_EQ(touch_client_AUE_UcTrySymbol(conn_, hand, data, sizeof data, &code), 1);
  EXPECT_EQ(Logged("processCmd: cmd 4 has no operation for user case 1"), 1u);
  EXPECT_EQ(touch_client_AUE_UcDisableSymbol(conn_, hand, 0x111), 1);
  EXPECT_EQ(touch_client_AUE_UcResetTrng(conn_, stroke), 1);
  EXPECT_EQ(touch_client_AUE_UcResetTrng(conn_, hand), 0);

  /* Stopping a training stroke user case has nothing to cancel: it only ends the training. */
  ASSERT_EQ(touch_client_AUE_UcStartTrng(conn_, stroke), 0);
  EXPECT_TRUE(CallbackRegistered());
  EXPECT_EQ(touch_client_AUE_UcStopTrng(conn_, stroke), 0);
  EXPECT_EQ(Engine(aue)->state[0], AUE_UC_IDLE);
  EXPECT_FALSE(CallbackRegistered());
  EXPECT_EQ(fakeuc::count("hbTrngCancel"), 0u);

  ASSERT_EQ(touch_client_AUE_UcStartTrng(conn_, hand), 0);
  EXPECT_EQ(touch_client_AUE_UcStopTrng(conn_, hand), 0);
  // The counterpart to the stroke case above: stopping the hand user case's training does call its
  // cancel operation.
  EXPECT_EQ(fakeuc::count("hbTrngCancel"), 1u);
  CloseEngine(aue);
}

TEST_F(AueRemote, TheCallbackStaysWhileAnyUserCaseRunsAndOnlyStrokeStopsPostAStop) {
  const uint32_t aue = OpenEngine();
  const uint32_t stroke = InitUc(aue, 0);
  const uint32_t hand = InitUc(aue, 1);
  // Whether a stop was posted cannot be seen through the client calls without blocking in a fetch,
  // so the slots are read from the engine itself.
  AueContext *c = Engine(aue);
  ASSERT_EQ(touch_client_AUE_UcStartTrng(conn_, hand), 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, stroke), 0);
  ASSERT_EQ(touch_client_AUE_UcStopDetect(conn_, stroke), 0);
  EXPECT_TRUE(CallbackRegistered()) << "the hand user case still trains";
  // The hand user case still runs, so stopping the stroke one posts nothing. In
  // StrokeStopWakesABlockedGetEvent the stroke user case was the last one running, and there its
  // stop did wake the caller.
  EXPECT_EQ(c->eventSlot[0].stopPending, 0u);
  ASSERT_EQ(touch_client_AUE_UcStopTrng(conn_, hand), 0);
  EXPECT_FALSE(CallbackRegistered());
  EXPECT_EQ(c->eventSlot[1].stopPending, 0u) << "a hand caller stays blocked";
  /* The last stop was the hand user case's: no stroke caller is woken either. */
  EXPECT_EQ(c->eventSlot[0].stopPending, 0u);
  CloseEngine(aue);
}

TEST_F(AueRemote, AnEventWhoseBufferCannotBeNamedIsNotTaken) {
  const uint32_t aue = OpenEngine();
  AueContext *c = Engine(aue);
  /* A hand user case that the model-buffer table does not know. */
  const AueParamPacket none = {nullptr, 0};
  AueUcHandle *hand = nullptr;
  // Calling AueUcInit directly skips the table entry that the remote UcInit makes. The user case
  // works and produces events, but looking up its buffer fails.
  ASSERT_EQ(AueUcInit(1, c, &none, &hand), 0u);
  ASSERT_EQ(AueUcStartDetect(hand), 0u);
  SetFrame(AUE_FLAG_HB, {}, true);
  Deliver();
  fakeuc::wait_calls("hbProc", 1);
  Bytes ev;
  EXPECT_EQ(Fetch(aue, 1, &ev), 1);
  EXPECT_EQ(Logged("AueIonBufferGetVapps failed"), 1u);
  uint32_t uc = 9;
  uint8_t payload[AUE_HB_EVENT_SIZE];
  // Reads the event from the engine without the buffer look-up. It succeeds only if the failed
  // fetch above left the event in its slot, so the look-up has to come before the event is taken.
  ASSERT_EQ(AueGetEvent(c, 1, &uc, payload), 0u) << "the event is still there";
  EXPECT_EQ(uc, 1u);
  AueHbEventHead head;
  std::memcpy(&head, payload, sizeof head);
  EXPECT_EQ(head.status, AUE_HB_STATUS_RUN_START);
  // The client holds no id for this user case, so it is released through its pointer before the
  // engine is closed.
  ASSERT_EQ(AueUcDeInit(hand), 0u);
  CloseEngine(aue);
}

TEST_F(AueRemote, DeInitWhileFramesFlowShutsDownCleanly) {
  const uint32_t aue = OpenEngine();
  const uint32_t stroke = InitUc(aue, 0);
  const uint32_t hand = InitUc(aue, 1);
  uint32_t size = 0, count = 0;
  uint64_t apps = 0;
  // Maps a buffer so that the check for zero live mappings after the shutdown has something to
  // prove.
  ASSERT_EQ(touch_client_AUE_UcGetModelInfo(conn_, stroke, &size, &count, &apps), 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, stroke), 0);
  ASSERT_EQ(touch_client_AUE_UcStartTrng(conn_, hand), 0);
  std::atomic<bool> stop{false};
  std::thread frames([&] {
    /* The frame thread: one frame after the other, as fast as the engine takes them. */
    while (!stop.load()) {
      SetFrame(0x1F, {{100, 200}}, true);
      Deliver();
    }
  });
  std::atomic<int> fetched[2] = {{-1}, {-1}};
  std::thread fetchers[2];
  for (uint32_t u = 0; u < 2; ++u)
    fetchers[u] = std::thread([&, u] {
      Bytes ev;
      int r;
      /* Fetch until the shutdown ends it. */
      while ((r = Fetch(aue, u, &ev)) == 0) {
      }
      fetched[u] = r;
    });
  // Waits until both user cases have handled several frames, so the shutdown meets an engine that
  // is really busy and not one still starting.
  fakeuc::wait_calls("strokeProc", 5);
  fakeuc::wait_calls("hbTrng", 5);
  ASSERT_EQ(touch_client_AUE_DeInit(conn_, aue), 0);
  for (auto &t : fetchers) t.join();
  EXPECT_EQ(fetched[0].load(), 1);
  EXPECT_EQ(fetched[1].load(), 1);
  EXPECT_FALSE(CallbackRegistered());
  // Taken after DeInit has returned but while the frame thread is still delivering. If the count
  // is the same after the join, none of those late frames reached the user case.
  const size_t runs = fakeuc::count("strokeProc");
  stop = true;
  frames.join();
  EXPECT_EQ(fakeuc::count("strokeProc"), runs) << "no run after the shutdown";
  EXPECT_EQ(fakeuc::count("strokeDeInit"), 1u);
  EXPECT_EQ(fakeuc::count("hbDeInit"), 1u);
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
  EXPECT_EQ(touch_client_AUE_UcStartDetect(conn_, stroke), 1) << "the user cases went with the engine";
  Bytes ev;
  EXPECT_EQ(Fetch(aue, 0, &ev), 1) << "no wait on a stopped engine";
  // DeInit stops the engine but leaves its handle open, so closing it is still a separate,
  // successful step.
  EXPECT_EQ(touch_client_AUE_CloseSys(conn_, aue), 0);
}

TEST_F(AueRemote, CloseSysOfARunningEngineShutsItDownFirst) {
  const uint32_t aue = OpenEngine();
  const uint32_t stroke = InitUc(aue, 0);
  ASSERT_EQ(touch_client_AUE_UcStartDetect(conn_, stroke), 0);
  // No DeInit comes first: the close itself has to release the user case and remove the callback,
  // or frames would go on reaching an engine that is gone.
  EXPECT_EQ(touch_client_AUE_CloseSys(conn_, aue), 0);
  EXPECT_EQ(fakeuc::count("strokeDeInit"), 1u);
  EXPECT_FALSE(CallbackRegistered());
  EXPECT_EQ(touch_client_AUE_CloseSys(conn_, aue), 1) << "a closed engine's id is refused";
}

}  // namespace
}  // namespace aue_test

namespace aue_test {
namespace {

class AueLifecycle : public AueTest {};

TEST_F(AueLifecycle, EveryAllocationThatFailsInOpenOrInitUnwindsWhatWasMade) {
  const Calyx_Touch_AueInfVer ver = {1, 0};
  const Calyx_Touch_AueInitParams dims = {kRows, kCols};
  int failedOpens = 0, failedInits = 0;
  const uint32_t baseBlocks = mm_host_tracked_blocks();
  // Round k makes the k-th allocation fail, counted from the start of OpenSys, so the failure
  // moves one step further each time, first through the open and then through Init. The bound of
  // 64 only keeps the loop finite; it is meant to end at the break.
  for (int k = 1; k < 64; ++k) {
    SCOPED_TRACE(k);
    uint32_t aue = 0;
    mm_host_fail_alloc_number(k);
    const int opened = touch_client_AUE_OpenSys(conn_, &ver, fwkId_, &aue);
    const int inited = opened == 0 ? touch_client_AUE_Init(conn_, aue, &dims) : 1;
    // Disarmed before anything else runs, so that the second Init and the close below cannot hit
    // the planned failure.
    mm_host_fail_alloc_number(0);
    if (opened != 0) {
      ++failedOpens;
      // A failed open leaves no handle to close, so it has to free its own blocks; the count must
      // be back at its starting value.
      EXPECT_EQ(mm_host_tracked_blocks(), baseBlocks);
      continue;
    }
    if (inited != 0) {
      ++failedInits;
      // A failed Init undoes its own work and no more: the queue made by the open stays, hence one
      // above the base, while the thread count is back at its starting value.
      EXPECT_EQ(mm_host_live_signal_queues(), baseQueues_ + 1) << "only the engine's own gate queue";
      EXPECT_EQ(selka_host_live_threads(), baseThreads_);
      /* The engine stays usable: the next Init succeeds. */
      EXPECT_EQ(touch_client_AUE_Init(conn_, aue, &dims), 0);
    }
    CloseEngine(aue);
    if (inited == 0) break; /* k is past the last allocation */
  }
  // The lower bounds catch a loop that ended early, for example because the planned failures had
  // no effect; the checks inside it would then have tested little.
  EXPECT_GE(failedOpens, 2);
  EXPECT_GE(failedInits, 8);
  // The sum over the five messages must equal the number of failed Inits, so a failure that logs
  // nothing, or one that logs two of them, breaks the balance.
  EXPECT_EQ(pym_host_capture_count_exact("Create cmdLock failed") +
                pym_host_capture_count_exact("Unable to create command queue") +
                pym_host_capture_count_exact("Unable to create AUE main thread signal") +
                pym_host_capture_count_exact("Unable to create AUE main thread") +
                pym_host_capture_count_exact(
                    "AueInit: No enough memory to alloc for AUE inputData! Tx = 21, Rx = 40"),
            static_cast<size_t>(failedInits));
}

TEST_F(AueLifecycle, CommandThirteenDoesNothingAndAnUnknownCommandIsAnError) {
  const uint32_t aue = OpenEngine();
  AueContext *c = Engine(aue);
  const AueCmd none = {AUE_CMD_NONE, 0, 0, 0};
  EXPECT_EQ(aueMainThreadPushCmd(c, &none), 0u);
  const AueCmd unknown = {16, 0, 0, 0};
  // The error travels back from the main thread to the pusher. Two lines appear, one for the
  // command that was not recognised and one from aueMainThreadPushCmd for the failed result.
  EXPECT_EQ(aueMainThreadPushCmd(c, &unknown), 1u);
  EXPECT_EQ(pym_host_capture_count_exact("AUE: AUE cmdQ has invalid cmd:16"), 1u);
  EXPECT_EQ(pym_host_capture_count_exact("aueMainThreadPushCmd: Failed to process cmd: 16"), 1u);
  const AueCmd start = {AUE_CMD_START, 0, 0, 0};
  // The command itself is known, but user case 0 was not initialised. It must fail before the
  // callback is registered, or frames would arrive with no user case to take them.
  EXPECT_EQ(aueMainThreadPushCmd(c, &start), 1u) << "no user case behind it";
  EXPECT_FALSE(CallbackRegistered());
  EXPECT_TRUE(fakeuc::calls().empty());
  CloseEngine(aue);
}

}  // namespace
}  // namespace aue_test
