/*
 * Answers the driver's SPI transfers from a script and lets tests wait for its threads without
 * sleeping. The driver reaches ScriptedChip::on_xfer through the installed target; it logs the
 * transfer, then fails it, fills in a reply or holds it at a gate. One mutex guards the log, the
 * counters and the gate, as test and driver threads both use them. DriverTest installs the chip
 * before a test opens the driver and uninstalls it only after bu21150_close().
 */
#include "driver_fixture.h"

#include <chrono>
#include <cstring>
#include <thread>

#include "host_clock.h"
#include "platform_config.h"
#include "pym.h"
#include "selka.h"
#include "touch_driver_host.h"

// The target is static so that it outlives this call. Instances share it, so the latest install()
// decides which chip answers.
void ScriptedChip::install() {
  static touch_spi_target target;
  target.ctx = this;
  target.xfer = &ScriptedChip::xfer;
  touch_driver_host_set_spi_target(&target);
}

void ScriptedChip::uninstall() { touch_driver_host_set_spi_target(nullptr); }

std::vector<Transfer> ScriptedChip::transfers() {
  std::lock_guard<std::mutex> lk(m_);
  return log_;
}

void ScriptedChip::clear() {
  std::lock_guard<std::mutex> lk(m_);
  log_.clear();
}

size_t ScriptedChip::frame_reads() {
  std::lock_guard<std::mutex> lk(m_);
  return frames_;
}

void ScriptedChip::fail_next(int n, int result) {
  std::lock_guard<std::mutex> lk(m_);
  fail_ = n;
  fail_result_ = result;
}

// Counts from the frames already read: after three frames, nth = 1 blocks frame 4. Call it before
// raising the interrupt for that frame.
void ScriptedChip::gate_frame_read(size_t nth) {
  std::lock_guard<std::mutex> lk(m_);
  gate_at_ = frames_ + nth;
  gate_entered_ = false;
  gate_open_ = false;
}

bool ScriptedChip::wait_gate_entered() {
  std::unique_lock<std::mutex> lk(m_);
  return cv_.wait_for(lk, std::chrono::seconds(20), [this] { return gate_entered_; });
}

void ScriptedChip::release_gate() {
  std::lock_guard<std::mutex> lk(m_);
  gate_open_ = true;
  cv_.notify_all();
}

int ScriptedChip::xfer(void *ctx, const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
  return static_cast<ScriptedChip *>(ctx)->on_xfer(tx, txLen, rx, rxLen);
}

int ScriptedChip::on_xfer(const uint8_t *tx, uint32_t txLen, uint8_t *rx, uint32_t rxLen) {
  std::unique_lock<std::mutex> lk(m_);
  log_.push_back({std::vector<uint8_t>(tx, tx + txLen), rxLen, rx == nullptr, host_clock_now_ns()});
  // An injected failure is already in the log, but leaves rx untouched and uses up no frame
  // number.
  if (fail_ > 0) {
    --fail_;
    return fail_result_;
  }
  if (!rx) return 0;
  std::memset(rx, 0xEE, rxLen);
  bool frameArea = txLen >= 3 && tx[0] == 0x03 && tx[1] == 0x04 && tx[2] == 0x00;
  // Five bytes are the three header bytes plus one word: a status read, which doesn't count as a
  // frame.
  if (frameArea && rxLen == 5) {
    rx[3] = static_cast<uint8_t>(status_word >> 8);
    rx[4] = static_cast<uint8_t>(status_word & 0xFF);
  } else if (frameArea) {
    uint32_t seq = ++frames_;
    // On the wire each word travels high byte first.
    for (uint32_t i = 0; 3 + 2 * i + 1 < rxLen; ++i) {
      uint16_t w = frame_word(seq, i);
      rx[3 + 2 * i] = static_cast<uint8_t>(w >> 8);
      rx[3 + 2 * i + 1] = static_cast<uint8_t>(w & 0xFF);
    }
    if (seq == gate_at_) {
      gate_entered_ = true;
      cv_.notify_all();
      // Waiting gives up the mutex, so the test can still call release_gate() and other transfers
      // can proceed. After 20 seconds the read goes on even if nobody opened the gate.
      cv_.wait_for(lk, std::chrono::seconds(20), [this] { return gate_open_; });
    }
  } else {
    for (uint32_t i = 3; i < rxLen; ++i) rx[i] = static_cast<uint8_t>(i);
  }
  return 0;
}

bool WaitFor(const std::function<bool()> &pred, int real_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(real_ms);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::yield();
  }
  return true;
}

size_t CountTrace(const char *text) {
  size_t n = 0;
  char buf[256];
  for (size_t i = 0, count = touch_driver_host_trace_count(); i < count; ++i)
    if (touch_driver_host_trace(i, buf, sizeof buf) == 0 && std::strcmp(buf, text) == 0) ++n;
  return n;
}

size_t CountLog(const char *text) { return pym_host_capture_count_exact(text); }

void DriverTest::SetUp() {
  host_clock_set_virtual(1);
  touch_driver_host_register();
  touch_driver_host_reset();
  chip.install();
  std::memset(&g_touch_platform, 0, sizeof g_touch_platform);
  g_touch_platform.versionMajor = 2;
  g_touch_platform.pins[0].pin = 33;
  g_touch_platform.pins[0].activeConfig = 0x0A000102u;
  g_touch_platform.pins[0].suspendConfig = 0x02010000u;
  g_touch_platform.irqTrigger = 2;
  g_touch_platform.spiConfig = 0x5A;
  pym_host_capture_start();
  pym_host_capture_clear();
  // Baseline for the thread counts; TearDown expects to be back at it after the close.
  base_threads = static_cast<size_t>(selka_host_live_threads());
}

void DriverTest::TearDown() {
  bu21150_close();
  EXPECT_EQ(static_cast<size_t>(selka_host_live_threads()), base_threads);
  pym_host_capture_stop();
  touch_driver_host_reset();
  chip.uninstall();
}

void DriverTest::OpenInit(uint32_t frameSize) {
  ASSERT_EQ(bu21150_open(frameSize), 0);
  ASSERT_EQ(bu21150_init(), 0);
  chip.clear();
}

void DriverTest::RaiseAndWaitRead() {
  // Taken before the interrupt is raised. A fast reader could otherwise finish first, and the wait
  // would miss the increase.
  size_t before = CountTrace("ORVA_AFEHAL_SPI_FRAMEREAD: EXIT; ID : 0");
  touch_driver_host_raise_irq();
  ASSERT_TRUE(WaitFor([&] { return CountTrace("ORVA_AFEHAL_SPI_FRAMEREAD: EXIT; ID : 0") > before; }));
}

int32_t DriverTest::Fetch(bu21150_frame_req *req, std::vector<uint8_t> *buf, uint32_t capacity) {
  buf->assign(capacity, 0);
  *req = bu21150_frame_req{buf->data(), capacity, 0, 0, 0};
  return bu21150_get_frame(req);
}

// The search is unambiguous because 499 * 131 = 65369 still fits in 16 bits, so no two numbers
// below 500 share a first word. A buffer that matches none gives ~0u.
uint32_t DriverTest::SeqOf(const std::vector<uint8_t> &buf) {
  // word 0 of frame seq is seq * 131 (mod 2^16)
  uint16_t w0 = static_cast<uint16_t>(buf[0] | (buf[1] << 8));
  for (uint32_t seq = 0; seq < 500; ++seq)
    if (ScriptedChip::frame_word(seq, 0) == w0) return seq;
  return ~0u;
}
