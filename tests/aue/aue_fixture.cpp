/*
 * Gives each test its own framework record and client connection, and checks afterwards that
 * nothing they started is left over. SetUp notes the thread, queue and handle counts before it
 * creates either, and TearDown compares against them once both are gone. Tests drive the engine
 * from two sides: SetFrame fills the record and Deliver pushes it through the callback path, while
 * the engine helpers make client calls on the shared connection. TearDown does not close an
 * engine, so a test that opens one calls CloseEngine itself.
 */
#include "aue_fixture.h"

#include <cstring>

#include "MMOSAL.h"
#include "aue_callback_path.h"
#include "calyx_shmem.h"
#include "config_images.h"
#include "host_clock.h"
#include "orva_internal.h"
#include "pym.h"
#include "selka.h"
#include "touch_driver_host.h"
#include "touch_driver_stub.h"
#include "touch_handle.h"

namespace aue_test {

// thread_ is the last member, so the mutex, condition variable and flag are constructed before
// this lambda can touch them.
Watchdog::Watchdog(int seconds)
    : thread_([this, seconds] {
        std::unique_lock<std::mutex> lk(m_);
        // The predicate makes spurious wakeups harmless and returns at once if done_ was set
        // before the wait began.
        if (!cv_.wait_for(lk, std::chrono::seconds(seconds), [this] { return done_; })) {
          std::fprintf(stderr, "watchdog: %s hung for %d s\n",
                       ::testing::UnitTest::GetInstance()->current_test_info()->name(), seconds);
          std::abort();
        }
      }) {}

Watchdog::~Watchdog() {
  {
    // The flag changes under the mutex so the change cannot fall between the waiter's check and
    // its sleep. The scope then releases the mutex before join(), because the waiter needs it to
    // return from its wait.
    std::lock_guard<std::mutex> lk(m_);
    done_ = true;
  }
  cv_.notify_all();
  thread_.join();
}

void AueTest::SetUp() {
  watchdog_ = new Watchdog(120);
  host_clock_set_virtual(1);
  ts_test::ResetAueHost();
  fakeuc::reset();
  pym_host_capture_start();
  pym_host_capture_clear();
  MM_Memory_InitializeCheckPoint();
  baseThreads_ = selka_host_live_threads();
  baseQueues_ = mm_host_live_signal_queues();
  baseHandles_ = touch_handle_count();

  fwk_ = ts_test::NewCallbackFramework(kRows, kCols, delta_, ttwPoints_, kHeapId);
  ASSERT_NE(fwk_, nullptr);
  ASSERT_EQ(touch_client_open(&conn_), 0);
  fwkId_ = touch_handle_add(TOUCH_HANDLE_FWK, fwk_, conn_);
  ASSERT_NE(fwkId_, 0u);
}

void AueTest::TearDown() {
  // The handle goes first because its removal still needs the open connection, and cbRegistered is
  // read before the record that holds it is freed.
  touch_handle_remove(TOUCH_HANDLE_FWK, fwkId_, conn_);
  touch_client_close(conn_);
  EXPECT_EQ(fwk_->cbRegistered, 0) << "the engine left its callback registered";
  ts_test::FreeCallbackFramework(fwk_);
  EXPECT_EQ(mm_host_tracked_blocks(), 0u) << "tracked heap not empty";
  EXPECT_EQ(calyx_shmem_live_mappings(), 0u);
  EXPECT_EQ(calyx_shmem_live_refs(), 0u);
  EXPECT_EQ(selka_host_live_threads(), baseThreads_);
  EXPECT_EQ(mm_host_live_signal_queues(), baseQueues_);
  EXPECT_EQ(touch_handle_count(), baseHandles_);
  EXPECT_EQ(fakeuc::live_contexts(), 0);
  MM_Memory_ReleaseCheckPoint();
  pym_host_capture_stop();
  pym_host_capture_clear();
  host_clock_set_virtual(0);
  // Deleted last, so a hang during teardown also counts against the 120 seconds.
  delete watchdog_;
}

void AueTest::SetFrame(uint16_t flags, std::initializer_list<Touch> touches, bool touchWithoutPoints) {
  sTouchEvent &ev = fwk_->eventInProgress.event;
  std::memset(&ev, 0, sizeof ev);
  ev.sTouchOutput.numFrame = touchWithoutPoints ? 2 : 1;
  OrvaTouchFrame &f = ev.sTouchOutput.frame[0];
  // Frame 0 reflects only the listed points. With no touches and touchWithoutPoints set, the event
  // has two frames: the first without touch, the second with hasTouch 1 and numTouch 0.
  f.hasTouch = touches.size() > 0 ? 1 : 0;
  f.numTouch = static_cast<int32_t>(touches.size());
  /* A later frame of the event that saw touch but no touch points: a hand. */
  ev.sTouchOutput.frame[1].hasTouch = touchWithoutPoints ? 1 : 0;
  int i = 0;
  for (const Touch &t : touches) {
    f.pt[i].x = t.x;
    f.pt[i].y = t.y;
    ++i;
  }
  fwk_->OrvaAUEInfo.aueFlags = flags;
}

uint32_t AueTest::Deliver() { return OrvaThread_ExecuteCallback(fwk_); }

bool AueTest::CallbackRegistered() {
  MM_CriticalSection_Enter(fwk_->callbackLock);
  const bool on = fwk_->cbRegistered != 0;
  MM_CriticalSection_Leave(fwk_->callbackLock);
  return on;
}

uint32_t AueTest::OpenEngine() {
  const Calyx_Touch_AueInfVer ver = {1, 0};
  uint32_t aue = 0;
  EXPECT_EQ(touch_client_AUE_OpenSys(conn_, &ver, fwkId_, &aue), 0);
  const Calyx_Touch_AueInitParams dims = {kRows, kCols};
  EXPECT_EQ(touch_client_AUE_Init(conn_, aue, &dims), 0);
  return aue;
}

uint32_t AueTest::InitUc(uint32_t aue, uint32_t uc) {
  const std::vector<uint8_t> image = AueImage("u32 0x0 = 1 u32 0x1 = 0");
  uint32_t id = 0;
  EXPECT_EQ(touch_client_AUE_UcInit(conn_, uc, aue, image.data(), static_cast<uint32_t>(image.size()), &id), 0);
  return id;
}

void AueTest::CloseEngine(uint32_t aue) {
  EXPECT_EQ(touch_client_AUE_DeInit(conn_, aue), 0);
  EXPECT_EQ(touch_client_AUE_CloseSys(conn_, aue), 0);
}

AueContext *AueTest::Engine(uint32_t aue) {
  return static_cast<AueContext *>(touch_handle_get(TOUCH_HANDLE_AUE, aue, conn_));
}

void AueTest::WaitForWaiter(uint32_t aue, uint32_t uc, uint32_t n) {
  AueContext *c = Engine(aue);
  // Polls with gateLock released between looks, so the caller being waited for can get in. There
  // is no timeout here; the watchdog ends a wait that never succeeds.
  for (;;) {
    MM_CriticalSection_Enter(c->gateLock);
    const uint32_t w = c->eventSlot[uc].waiters;
    MM_CriticalSection_Leave(c->gateLock);
    if (w >= n) return;
    std::this_thread::yield();
  }
}

std::vector<uint8_t> Image(const std::vector<std::pair<uint32_t, std::string>> &subs) {
  cfg_images::Subs parts;
  for (const auto &s : subs) parts.push_back({s.first, cfg_images::Entries(s.second)});
  return cfg_images::Image(parts);
}

std::vector<uint8_t> AueImage(const std::string &entries) { return Image({{AUE_CFG_SUBPKT_ID, entries}}); }

}  // namespace aue_test
