// Ends the test program when a test hangs: a threaded test that waits for something that never
// comes fails at once with a message, instead of at the suite's time limit. It measures real
// time on a thread of its own; the test itself never sleeps.
#ifndef TESTS_SUPPORT_WATCHDOG_H
#define TESTS_SUPPORT_WATCHDOG_H

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace ts_test {

class Watchdog {
 public:
  Watchdog(int seconds, std::string what) : what_(std::move(what)), thread_([this, seconds] { Watch(seconds); }) {}
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> lk(m_);
      done_ = true;
    }
    cv_.notify_all();
    thread_.join();
  }
  Watchdog(const Watchdog &) = delete;
  Watchdog &operator=(const Watchdog &) = delete;

 private:
  void Watch(int seconds) {
    std::unique_lock<std::mutex> lk(m_);
    if (cv_.wait_for(lk, std::chrono::seconds(seconds), [this] { return done_; })) return;
    std::fprintf(stderr, "watchdog: %s did not finish within %d s of real time\n", what_.c_str(), seconds);
    std::fflush(stderr);
    std::abort();
  }

  std::string what_;
  std::mutex m_;
  std::condition_variable cv_;
  bool done_ = false;
  std::thread thread_;
};

}  // namespace ts_test

#endif
