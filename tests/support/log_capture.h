// Captures the platform log for the life of the object, so tests can check exact texts.
#ifndef TESTS_SUPPORT_LOG_CAPTURE_H
#define TESTS_SUPPORT_LOG_CAPTURE_H

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "pym.h"

namespace ts_test {

class LogCapture {
 public:
  LogCapture() { pym_host_capture_start(); }
  ~LogCapture() { pym_host_capture_stop(); }
  LogCapture(const LogCapture &) = delete;
  LogCapture &operator=(const LogCapture &) = delete;

  std::vector<pym_host::LogLine> lines() const { return pym_host::captured(); }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto &l : pym_host::captured()) out.push_back(l.text);
    return out;
  }
  size_t count(const std::string &text) const { return pym_host_capture_count_exact(text.c_str()); }
  size_t size() const { return pym_host_capture_count(); }
  void clear() { pym_host_capture_clear(); }
  // Level of the first line whose text equals text, or -1.
  int level_of(const std::string &text) const {
    for (const auto &l : pym_host::captured())
      if (l.text == text) return l.level;
    return -1;
  }
};

// printf into a std::string: expected texts are built the way the code formats them
// (pointers with %p).
inline std::string format(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char *fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  return buf;
}

}  // namespace ts_test

#endif
