/*
 * Exercises the log and power calls together with the host hooks that record them. A log line can
 * reach the capture, the observer and stderr, and the print mask decides only about stderr. Power
 * requests are kept in call order until a reset. Mask, observer and power record are global, so
 * the tests put them back or clear them.
 */
#include "pym.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "log_capture.h"

namespace {

TEST(PymLog, CaptureKeepsLevelFileLineAndTextWithoutTrailingNewlines) {
  ts_test::LogCapture log;
  PYM_debug_v2(PYM_LEVEL_ERROR, "dir/orva_api.cpp", 42, "%s() : E %d\n", "Orva_Init", 7);
  PYM_debug_v2(PYM_LEVEL_INFO, "x.cpp", 1, "info");
  PYM_debug("plain message");
  auto lines = log.lines();
  ASSERT_EQ(3u, lines.size());
  EXPECT_EQ(PYM_LEVEL_ERROR, lines[0].level);
  EXPECT_EQ("orva_api.cpp", lines[0].file);
  EXPECT_EQ(42, lines[0].line);
  EXPECT_EQ("Orva_Init() : E 7", lines[0].text);
  EXPECT_EQ(PYM_LEVEL_INFO, lines[1].level);
  EXPECT_EQ("plain message", lines[2].text);
  EXPECT_EQ(1u, log.count("info"));
  EXPECT_EQ(1u, pym_host_capture_count_containing("Orva_Init"));
  char buf[8];
  EXPECT_EQ(PYM_LEVEL_ERROR, pym_host_capture_line(0, buf, sizeof buf));
  // The 8 bytes hold 7 characters and the terminator, so the text is cut there.
  EXPECT_STREQ("Orva_In", buf);
  // Three lines have indexes 0 to 2, so 3 is past the end.
  EXPECT_EQ(-1, pym_host_capture_line(3, buf, sizeof buf));
}

TEST(PymLog, PrintMaskFiltersStderrButNotTheCapture) {
  uint32_t saved = pym_host_get_print_mask();
  pym_host_set_print_mask(1u << PYM_LEVEL_ERROR);
  ts_test::LogCapture log;
  ::testing::internal::CaptureStderr();
  PYM_debug_v2(PYM_LEVEL_INFO, "a.cpp", 1, "hidden info");
  PYM_debug_v2(PYM_LEVEL_WARN, "a.cpp", 2, "hidden warning");
  PYM_debug_v2(PYM_LEVEL_ERROR, "src/b.cpp", 3, "shown %d", 9);
  std::string err = ::testing::internal::GetCapturedStderr();
  pym_host_set_print_mask(saved);
  // One mask bit stands for one level, so only the error is printed, with the directory dropped
  // from its path.
  EXPECT_EQ("[E] b.cpp:3 shown 9\n", err);
  EXPECT_EQ(3u, log.size());
}

TEST(PymLog, ObserverSeesEveryLineWhetherPrintedOrNot) {
  struct Seen {
    std::vector<std::pair<int, std::string>> lines;
  } seen;
  pym_host_set_log_observer(
      [](void *ctx, int level, const char *text) { static_cast<Seen *>(ctx)->lines.emplace_back(level, text); },
      &seen);
  uint32_t saved = pym_host_get_print_mask();
  pym_host_set_print_mask(0);
  PYM_debug_v2(PYM_LEVEL_INFO, "a.cpp", 1, "frame %d\n", 3);
  PYM_debug("plain");
  // The observer points at the local seen, so it is removed before the test ends; the next line
  // shows that it is no longer called.
  pym_host_set_log_observer(nullptr, nullptr);
  PYM_debug("after");
  // Restored ahead of the ASSERT, which leaves the test at once when it fails.
  pym_host_set_print_mask(saved);
  ASSERT_EQ(2u, seen.lines.size());
  EXPECT_EQ(std::make_pair(PYM_LEVEL_INFO, std::string("frame 3")), seen.lines[0]);
  EXPECT_EQ("plain", seen.lines[1].second);
}

TEST(PymPower, VotesAreRecordedAndFailuresInjected) {
  pym_host_power_reset();
  uint8_t req[40];
  // Bytes 1 to 40 all differ, so a shifted or shortened copy would show.
  for (int i = 0; i < 40; ++i) req[i] = static_cast<uint8_t>(i + 1);
  EXPECT_EQ(0, PYM_power_set(nullptr, req));
  pym_host_power_fail_next(2);
  EXPECT_NE(0, PYM_power_set(nullptr, req));
  EXPECT_NE(0, PYM_power_set(nullptr, req));
  req[0] = 99;
  EXPECT_EQ(0, PYM_power_set(nullptr, req));
  // Refused requests are recorded too: 1 accepted, 2 failed and 1 accepted make 4.
  ASSERT_EQ(4u, pym_host_power_count());
  uint8_t got[40];
  ASSERT_EQ(0, pym_host_power_request(0, got));
  EXPECT_EQ(0, std::memcmp(got + 1, req + 1, 39));
  // req[0] has become 99 since, so the record holds a copy and not the caller's pointer.
  EXPECT_EQ(1, got[0]);
  ASSERT_EQ(0, pym_host_power_request(3, got));
  EXPECT_EQ(99, got[0]);
  EXPECT_EQ(-1, pym_host_power_request(4, got));

  EXPECT_EQ(0, PYM_mem_set_grow_size(1u << 20));
  EXPECT_EQ(1u << 20, pym_host_grow_size());
  pym_host_power_reset();
  EXPECT_EQ(0u, pym_host_power_count());
}

}  // namespace
