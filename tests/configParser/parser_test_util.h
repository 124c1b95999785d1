/*
 * Shared helpers for the parser tests: scoped capture of log lines, and builders that turn fixture
 * text into image or entry bytes.
 */
#ifndef PARSER_TEST_UTIL_H
#define PARSER_TEST_UTIL_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "MMMalloc.h"
#include "cfgimage_builder.h"
#include "heap_tracking.h"
#include "pym.h"

namespace parser_test {

/* Captures log lines for the life of the object. Texts are kept without their final "\n". */
class LogCapture {
 public:
  // The capture buffer is shared by the whole process, so a second object alive at the same time
  // would clear the first one's lines.
  LogCapture() {
    pym_host_capture_clear();
    pym_host_capture_start();
  }
  ~LogCapture() {
    pym_host_capture_stop();
    pym_host_capture_clear();
  }
  size_t Count(const std::string &text) const { return pym_host_capture_count_exact(text.c_str()); }
  std::vector<std::string> Texts() const {
    std::vector<std::string> out;
    for (const auto &l : pym_host::captured()) out.push_back(l.text);
    return out;
  }
  // Also true when nothing was captured, so pair it with a count.
  bool AllAtLevel(int level) const {
    for (const auto &l : pym_host::captured())
      if (l.level != level) return false;
    return true;
  }
};

using HeapCheck = ts_test::HeapTracking;

inline std::vector<uint8_t> Image(const std::string &text) {
  std::vector<uint8_t> out;
  std::string error;
  // This failure is not fatal: the test goes on with whatever bytes are in out.
  if (!cfgimage::Build(text, "fixture", &out, &error)) ADD_FAILURE() << error;
  return out;
}

inline std::vector<uint8_t> Entries(const std::string &text) {
  std::vector<uint8_t> out;
  std::string error;
  if (!cfgimage::BuildEntries(text, "fixture", &out, &error)) ADD_FAILURE() << error;
  return out;
}

}  // namespace parser_test

#endif
