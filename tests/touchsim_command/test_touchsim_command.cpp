// touchsim --command and --production-test: console commands against the started stack through
// ORVA_SendCommand on a service connection, their answers as the user reads them.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>
#include <vector>

#include "touchsim_command.h"

namespace {

// touchsim's standard output and exit code.
std::pair<int, std::string> RunTouchsim(const std::vector<std::string> &args) {
  std::string line = "'" TOUCHSIM_PROGRAM "'";
  for (const std::string &a : args) line += " '" + a + "'";
  line += " 2>/dev/null";
  std::string out;
  FILE *f = popen(line.c_str(), "r");
  if (f == nullptr) return {-1, out};
  char buf[4096];
  // Appending by length keeps the bytes as they are, and the loop ends at end of file, before
  // pclose collects the status.
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
  const int status = pclose(f);
  // As with a failed popen, -1 stands for a program that did not exit normally, which no test here
  // accepts.
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(TouchsimCommand, VersionPrintsEveryLayer) {
  const auto [code, out] = RunTouchsim({"--command", "version"});
  ASSERT_EQ(code, 0) << out;
  const char *const blocks[] = {"> version\n",
                                "Touch Platform:\n\tVersion: ",
                                "Touch Framework:\n\tVersion: 5.0.12\n\n",
                                "Core Algorithms:\n\tVersion: 2.17.5\n\n",
                                "Palpa Algorithms:\n\tVersion: 1.3.0\n\n",
                                "Advanced Use Case Engine:\n\tVersion: 1.30\n\n",
                                "Analog Front End:\n\tVendor: "};
  // Each search starts where the previous block was found, so the layers must appear in the listed
  // order. A block present only earlier in the output counts as missing.
  size_t at = 0;
  for (const char *b : blocks) {
    at = out.find(b, at);
    ASSERT_NE(at, std::string::npos) << b << "\nin:\n" << out;
  }
  EXPECT_EQ(out.find("Information unavailable"), std::string::npos) << out;
}

TEST(TouchsimCommand, AnswersInOrderWithTheirResults) {
  // A result of -1 is still an answer, so the run exits with 0. The echo is built from the parsed
  // arguments, which is why 0x9 comes back as 9.
  const auto [code, out] = RunTouchsim({"--command", "setAfeParams 3 40", "--command", "enableGripRejection 2",
                                        "--command", "algoCommand 0x9"});
  ASSERT_EQ(code, 0) << out;
  EXPECT_EQ(out,
            "> setAfeParams 3 40\npulseNum = 40\nSUCCESS\n"
            "> enableGripRejection 2\nInvalid arguments\n\n"
            "enableGripRejection enable\n\tenable\n\t\t0\tdisable grip rejection\n\t\t1\tenable grip rejection\n\n"
            "result = -1\n"
            "> algoCommand 9\nresult = -1\n");
}

TEST(TouchsimCommand, AFailedCallIsReportedAndFailsTheRun) {
  // The failure of the first command does not keep the second from running, but it alone turns the
  // exit code of the whole run into 1.
  const auto [code, out] = RunTouchsim({"--command", "Help", "--command", "genericCommandTest -1"});
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out,
            "> Help\ntouchsim: the command failed (1)\n"
            "> genericCommandTest -1\nhello world!! from genericCommandTest\ngenericCommandTest: arg[0] = -1\n");
}

TEST(TouchsimCommand, WithARunTheCommandsComeBeforeTheEvents) {
  const auto [code, out] = RunTouchsim({"--command", "getUXEvent", "--frames", "20"});
  ASSERT_EQ(code, 0) << out;
  const size_t header = out.find("touchsim: scenario ");
  const size_t answer = out.find(
      "> getUXEvent\nGripRejectionEnable = 1\nGloveSupportEnable = 0\nUSBConnected = 0\nHDMIConnected = 0\n"
      "LowBatteryLevel = 0\n");
  const size_t summary = out.find("summary: 20 frames");
  ASSERT_NE(answer, std::string::npos) << out;
  // npos is the largest size_t, so a missing header fails this comparison. A missing summary would
  // pass the one below, which is why it is checked on its own first.
  EXPECT_LT(header, answer);
  EXPECT_NE(summary, std::string::npos) << out;
  EXPECT_LT(answer, summary);
  EXPECT_EQ(RunTouchsim({"--hal", "--command", "version"}).first, 2) << "the HAL view has no console";
}

// The production test runs on the untouched panel and passes on both revisions; a finger moving
// over the panel while it runs fails it, and the exit status says so.
TEST(TouchsimCommand, ProductionTest) {
  const std::string passed =
      "> productionTest\n=====Production Test Start=====\n\n***Test Result***\nComm Test: PASS\n"
      "Sensor Short Test: PASS\nRaw Data Test: PASS\nNoise Test: PASS\nSensor Speed Test: PASS\n"
      "Diff Raw Data Test: PASS\n\n=====Production Test End=====\n";
  // The whole output is compared, so any extra line on either panel revision fails the test.
  for (const char *rev : {"0", "1"}) {
    SCOPED_TRACE(rev);
    const auto [code, out] = RunTouchsim({"--production-test", "--rev", rev});
    EXPECT_EQ(code, 0) << out;
    EXPECT_EQ(out, passed);
  }
  // The swipe scenario supplies the moving finger. Which of the tests fails is left open; at least
  // one has to, and the exit code must be 1 and not the 2 of a refused command line.
  const auto [code, out] = RunTouchsim({"--production-test", "--scenario", "swipe"});
  EXPECT_EQ(code, 1) << out;
  EXPECT_NE(out.find("Production Test Log: False Inspection: "), std::string::npos) << out;
  EXPECT_NE(out.find(" Test: FAIL\n"), std::string::npos) << out;
  EXPECT_EQ(RunTouchsim({"--hal", "--production-test"}).first, 2);
}

// Arguments are decimal or hexadecimal and must fit int32_t: -0x80000000 is exactly INT32_MIN and
// accepted, while 2147483648 is one past INT32_MAX and refused. Extra spaces are skipped, but a
// line without a word, trailing letters or a fraction is an error.
TEST(TouchsimCommand, CommandLines) {
  const struct {
    const char *line;
    bool ok;
    std::string word;
    std::vector<int32_t> args;
  } cases[] = {
      {"version", true, "version", {}},
      {"  setAfeParams   3 40 ", true, "setAfeParams", {3, 40}},
      {"genericCommandTest -7 0x10 -0x80000000 2147483647", true, "genericCommandTest", {-7, 16, INT32_MIN, INT32_MAX}},
      {"", false, "", {}},
      {"   ", false, "", {}},
      {"setIdleTimeout 1x", false, "", {}},
      {"setIdleTimeout 2147483648", false, "", {}},
      {"setIdleTimeout 1.5", false, "", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.line);
    touchsim::ConsoleCommand cmd;
    std::string err;
    ASSERT_EQ(touchsim::parse_console_command(c.line, &cmd, &err), c.ok) << err;
    // After a refusal the contents of cmd are not looked at, so the word and args of those cases
    // are only placeholders.
    if (!c.ok) continue;
    EXPECT_EQ(cmd.word, c.word);
    EXPECT_EQ(cmd.args, c.args);
  }
  // The same parsing error seen from outside: exit code 2, as opposed to the 1 of a command that
  // ran and failed.
  EXPECT_EQ(RunTouchsim({"--command", "setIdleTimeout ten"}).first, 2) << "refused before the stack starts";
}

}  // namespace
