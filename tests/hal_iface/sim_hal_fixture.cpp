#include "sim_hal_fixture.h"

#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "afe_hal.h"
#include "afe_hal_config.h"
#include "afe_hal_dev_bu21150.h"
#include "host_clock.h"

namespace simhal {

Frame::Frame() : image(21 * 40), baseline(21 * 40), noise(3 * 40), over(40), under(40) {
  std::memset(&f, 0, sizeof f);
  f.pImage = image.data();
  f.pBaseline = baseline.data();
  f.pNoise = noise.data();
  f.pOverflowCount = over.data();
  f.pUnderflowCount = under.data();
}

bool ThreadSleeping(pid_t tid) {
  char path[64], stat[512];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/stat", static_cast<int>(tid));
  FILE *in = std::fopen(path, "r");
  if (!in) return false;
  size_t n = std::fread(stat, 1, sizeof stat - 1, in);
  std::fclose(in);
  stat[n] = '\0';
  const char *close = std::strrchr(stat, ')');
  return close && close[1] == ' ' && close[2] == 'S';
}

void SimHalTest::SetUp() {
  rev_ = GetParam();
  sim::RigOptions options;
  options.panel_rev = rev_;
  options.panel = sim::PanelConfig::ideal();  // the HAL's tests need exact values
  rig_ = std::make_unique<sim::Rig>(options);
  chip_ = &rig_->chip();
  std::memset(&g_tsc_config, 0, sizeof g_tsc_config);
  ASSERT_EQ(g_afe_state, CLOSED);
}

void SimHalTest::TearDown() {
  CloseAll();
  rig_.reset();
  chip_ = nullptr;
}

void SimHalTest::Reach(uint8_t state) {
  ASSERT_EQ(g_afe_state, CLOSED);
  if (state >= OPENED) {
    ASSERT_EQ(afe_hal_open(), 0u);
  }
  if (state >= NORMAL) {
    ASSERT_EQ(afe_hal_init(), 0u);
  }
  if (state >= STANDBY) {
    ASSERT_EQ(afe_hal_suspend(), 0u);
  }
  ASSERT_EQ(g_afe_state, state);
}

void SimHalTest::CloseAll() {
  g_test_mode = 0;
  if (g_afe_state == STANDBY) {
    EXPECT_EQ(afe_hal_exit(), 0u);
  }
  if (g_afe_state != CLOSED) {
    EXPECT_EQ(afe_hal_close(), 0u);
  }
}

uint64_t SimHalTest::ScanNs() const { return rig_->scan_period_ns(); }

void SimHalTest::Scans(int n) {
  for (int i = 0; i < n; ++i) host_clock_advance_ns(ScanNs());
}

uint32_t SimHalTest::Fetch(afe_hal_frame *frame, int maxScans) {
  std::atomic<bool> done{false};
  std::atomic<pid_t> tid{0};
  uint32_t status = 0;
  std::thread t([&] {
    tid = static_cast<pid_t>(syscall(SYS_gettid));
    status = afe_hal_get_frame(frame);
    done = true;
  });
  int scans = 0;
  while (!done) {
    // Step the next scan only once the fetch waits again and the interrupt thread is idle.
    if (tid == 0 || !ThreadSleeping(tid) || touch_driver_host_pending_irqs() != 0) {
      std::this_thread::yield();
      continue;
    }
    if (touch_driver_host_irq_line_open() && touch_driver_host_wait_irq_waiters(1, 20000) != 0) {
      ADD_FAILURE() << "the interrupt thread does not wait again";
      afe_hal_suspend();
      break;
    }
    if (done) break;
    if (scans++ >= maxScans) {
      ADD_FAILURE() << "no frame within " << maxScans << " scans";
      afe_hal_suspend();
      break;
    }
    host_clock_advance_ns(ScanNs());
  }
  t.join();
  Settle();
  return status;
}

pid_t ThreadNamed(const char *name) {
  DIR *dir = opendir("/proc/self/task");
  if (!dir) return 0;
  pid_t found = 0;
  while (dirent *e = readdir(dir)) {
    if (e->d_name[0] == '.') continue;
    char path[300], comm[32] = {0};
    std::snprintf(path, sizeof path, "/proc/self/task/%s/comm", e->d_name);
    FILE *in = std::fopen(path, "r");
    if (!in) continue;
    if (std::fgets(comm, sizeof comm, in)) {
      comm[std::strcspn(comm, "\n")] = '\0';
      const pid_t tid = static_cast<pid_t>(std::atoi(e->d_name));
      if (std::strcmp(comm, name) == 0 && tid > found) found = tid;  // the newest
    }
    std::fclose(in);
  }
  closedir(dir);
  return found;
}

void SimHalTest::Settle() {
  // No interrupt pending, the interrupt thread back in its wait (it has handed everything on)
  // and the frame reader asleep: nothing read is still on its way.
  auto irqIdle = [] {
    return touch_driver_host_pending_irqs() == 0 &&
           (!touch_driver_host_irq_line_open() || touch_driver_host_irq_waiters() >= 1);
  };
  for (int i = 0; i < 100000; ++i) {
    // Looked up each time: a reader of an earlier open may still be leaving.
    const pid_t reader = ThreadNamed("SPI_TOUCH");
    if (irqIdle() && (reader == 0 || ThreadSleeping(reader)) && irqIdle()) return;
    std::this_thread::yield();
  }
  ADD_FAILURE() << "the frame reader does not settle";
}

}  // namespace simhal
