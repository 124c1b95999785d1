// The framework commands (version, genericCommandTest, the UX flags, the idle timeout) and the
// seven algorithm commands on a real library instance.
#include <atomic>
#include <functional>
#include <thread>

#include "console_fixture.h"
#include "vexa_context.h"
#include "vexa_runtime.h"

namespace console_test {
namespace {

using Args = std::vector<int32_t>;

TEST_F(ConsoleTest, VersionPrintsEveryLayerAndWhatIsUnavailable) {
  // No touch platform driver here: its block says so and the others follow.
  afe_hal_info &info = Hal().info;
  std::strcpy(info.vendor, "Acme");
  std::strcpy(info.productName, "PANEL-7");
  std::strcpy(info.halVersion, "3.2");
  info.afeId = 0x1A;
  // Both ids print as four zero-padded hex digits: 0x0102 becomes "0102" and 0x1A becomes
  // "0x001A", the latter with its prefix.
  info.firmwareVersion = 0x0102;
  // Ends right after the AFE title, so the good reply and the failed one below can be compared
  // whole against the same beginning.
  const std::string head =
      "Touch Platform:\n\tInformation unavailable\n\n"
      "Touch Framework:\n\tVersion: 5.0.12\n\n"
      "Core Algorithms:\n\tVersion: 2.17.5\n\n"
      "Palpa Algorithms:\n\tVersion: 1.3.0\n\n"
      "Advanced Use Case Engine:\n\tVersion: 1.30\n\n"
      "Analog Front End:\n";
  Reply r = Run("version", {}, 16384, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text, head +
                        "\tVendor: Acme\n\tProduct Name: PANEL-7\n\tHAL version: 3.2\n\tFirmware version: 0102\n"
                        "\tAFE ID: 0x001A\n");

  // Unterminated identity strings are printed up to the end of their fields.
  std::memset(info.vendor, 'v', sizeof info.vendor);
  r = Run("version");
  // The field has no terminator left, so its last byte is given up: size - 1 letters and then
  // directly the newline, with nothing read from the next field.
  EXPECT_NE(r.text.find("\tVendor: " + std::string(sizeof info.vendor - 1, 'v') + "\n"), std::string::npos);

  // A HAL failure replaces the AFE block alone. The command still succeeds, and none of the
  // identity strings set above may show up.
  fakehal::fail("get_info", AFE_HAL_ERR_STATE);
  r = Run("version");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text, head + "\tInformation unavailable\n\n");
}

TEST_F(ConsoleTest, GenericCommandTestEchoesItsArguments) {
  Reply r = Run("genericCommandTest", {5, -7});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text,
            "hello world!! from genericCommandTest\n"
            "genericCommandTest: arg[0] = 5\n"
            "genericCommandTest: arg[1] = -7\n");
  // The argument count goes to the log only; the reply compared above has no line for it.
  EXPECT_EQ(log_.level_of("genericCommandTest: argsLen = 2"), 2);
  r = Run("genericCommandTest", {INT32_MIN});
  EXPECT_NE(r.text.find("arg[0] = -2147483648\n"), std::string::npos);
}

TEST_F(ConsoleTest, GripRejectionTakesOnlyZeroOrOne) {
  // The start value 0x1E has bit 0 clear and bits 1 to 4 set, so an accepted 1 gives 0x1F, and a
  // refused call that wrote anything to the flags would show.
  const struct {
    Args args;
    bool accepted;
    uint32_t flags; // after a start value of 0x1E
  } cases[] = {
      {{1}, true, 0x1F}, {{0}, true, 0x1E}, {{2}, false, 0x1E}, {{-1}, false, 0x1E},
      {{}, false, 0x1E}, {{1, 1}, false, 0x1E},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    p_->uxFlags = 0x1E;
    log_.clear();
    const Reply r = Run("enableGripRejection", c.args, 16384, 0);
    // A refused argument is not a failed command: status stays 0, and the refusal is carried by
    // result -1 and the text in the reply.
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(p_->uxFlags, c.flags);
    if (c.accepted) {
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.outputUsed, 0u);
    } else {
      EXPECT_EQ(r.result, -1);
      EXPECT_EQ(r.text, InvalidArgs("enableGripRejection"));
      EXPECT_EQ(log_.level_of("Orva_SetUXEvent: Arguments invalid"), 3);
      EXPECT_EQ(log_.lines().back().file, "orva_commands.cpp");
    }
  }
  // In the table {0} starts with bit 0 already clear and would pass even if nothing were written.
  // Starting from 0x1F shows the clearing: 0x1F becomes 0x1E.
  p_->uxFlags = 0x1F;
  EXPECT_EQ(Run("enableGripRejection", {0}).status, 0);
  EXPECT_EQ(p_->uxFlags, 0x1Eu) << "clears only bit 0";
}

TEST_F(ConsoleTest, IdleTimeoutTakesTheRangeOfTheFrameworkSettings) {
  // The accepted range is -1 to 4000 with both ends included; -2 and 4001 are the nearest values
  // outside it. Exactly one argument is required.
  const struct {
    Args args;
    bool accepted;
  } cases[] = {
      {{-1}, true},  {{0}, true},       {{4000}, true},  {{250}, true}, {{4001}, false},
      {{-2}, false}, {{100000}, false}, {{}, false},     {{1, 2}, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    // A valid timeout that no case uses, set anew each round, so a refused call that still stored
    // its argument cannot go unnoticed.
    p_->fwkConfig.idleTimeoutMs = 1234;
    const Reply r = Run("setIdleTimeout", c.args, 16384, 0);
    EXPECT_EQ(r.status, 0);
    if (c.accepted) {
      EXPECT_EQ(r.result, 0);
      EXPECT_EQ(r.outputUsed, 0u);
      // Indexing is fine here because each accepted case has exactly one argument; the empty list
      // takes the other branch.
      EXPECT_EQ(p_->fwkConfig.idleTimeoutMs, c.args[0]);
    } else {
      EXPECT_EQ(r.result, -1);
      EXPECT_EQ(r.text, InvalidArgs("setIdleTimeout"));
      EXPECT_EQ(p_->fwkConfig.idleTimeoutMs, 1234);
    }
  }
}

TEST_F(ConsoleTest, GetUXEventShowsEachFlag) {
  // 0x16 sets bits 1, 2 and 4, which gives glove, USB and low battery as 1, and grip and HDMI as
  // 0. Bit 5 (0x20) has no line in the reply and must not disturb the others.
  p_->uxFlags = 0x16 | 0x20;
  const Reply r = Run("getUXEvent");
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.text,
            "GripRejectionEnable = 0\nGloveSupportEnable = 1\nUSBConnected = 1\nHDMIConnected = 0\n"
            "LowBatteryLevel = 1\n");
}

// ---------------------------------------------------------------- algorithm commands

const char *const kAlgoCommands[] = {"resetBaseline",          "enableBaselineUpdate", "enableFrequencySearch",
                                     "triggerFrequencySearch", "disableTouchReport",   "disablePanelNormalization",
                                     "algoCommand"};

// StartLibrary is deliberately not called. Unlike a bad argument, a missing library fails the
// command itself: the status is ORVA_CMD_FAILED and no text is written.
TEST_F(ConsoleTest, AlgorithmCommandsNeedTheLibrary) {
  for (const char *word : kAlgoCommands) {
    SCOPED_TRACE(word);
    log_.clear();
    const Reply r = Run(word, {1});
    EXPECT_EQ(r.status, ORVA_CMD_FAILED);
    EXPECT_EQ(r.outputUsed, 0u);
    EXPECT_EQ(log_.level_of("OrvaAlgo_CommandHandler: Algo config not found"), 3);
  }
}

TEST_F(ConsoleTest, FixedAlgorithmCommandsReachTheLibrary) {
  vexa_context *c = StartLibrary();
  struct Case {
    const char *word;
    Args args;
    // A function rather than a value, because the table is built before any command has run and
    // the state has to be read after each one.
    std::function<int()> state;
    int expected;
  };
  // The rows share one library instance and their order matters: each sets a state the previous
  // row on that field did not leave. {0, 1} must bring the mode from 2 back to 1, which a command
  // reading the last argument would not do, and {4, 1} follows a row that left touch reports
  // enabled.
  const Case cases[] = {
      {"enableBaselineUpdate", {0}, [] { return tr.baseline_update_mode; }, 1},
      {"enableBaselineUpdate", {1}, [] { return tr.baseline_update_mode; }, 2},
      {"enableBaselineUpdate", {0, 1}, [] { return tr.baseline_update_mode; }, 1},  // further arguments ignored
      {"disableTouchReport", {1}, [c] { return c->touchReportDisabled; }, 1},
      {"disableTouchReport", {0}, [c] { return c->touchReportDisabled; }, 0},
      {"disablePanelNormalization", {1}, [c] { return c->normalization.disabled; }, 1},
      {"disablePanelNormalization", {0}, [c] { return c->normalization.disabled; }, 0},
      {"enableFrequencySearch", {1}, [c] { return c->configuration.envGov.searchEnable; }, 1},
      {"algoCommand", {4, 1}, [c] { return c->touchReportDisabled; }, 1},
      {"algoCommand", {0, 1}, [] { return tr.baseline_update_mode; }, 2},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(std::string(k.word) + " " + testing::PrintToString(k.args));
    const Reply r = Run(k.word, k.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.outputUsed, 0u);
    EXPECT_EQ(k.state(), k.expected);
  }
  const Reply r = Run("resetBaseline", {}, 16384, 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, 0);
}

TEST_F(ConsoleTest, AlgorithmRefusals) {
  StartLibrary();
  // For algoCommand the first argument is the id and the second the value. A missing value is
  // passed as 2147483647, as the log line for {9} shows. 255 is the largest id that still reaches
  // the library.
  const struct {
    const char *word;
    Args args;
    bool invalidArgs;  // else the library's refusal: result -1 and no text
    const char *log;
  } cases[] = {
      // The library wants a value and got the no-value marker.
      {"enableBaselineUpdate", {}, true, "OrvaAlgo_CommandHandler: Arguments invalid"},
      {"disableTouchReport", {}, true, "OrvaAlgo_CommandHandler: Arguments invalid"},
      {"algoCommand", {0}, true, "OrvaAlgo_CommandHandler: Arguments invalid"},
      {"algoCommand", {}, true, "OrvaAlgo_CommandHandler: Arguments invalid"},
      // Ids are 8-bit: 257 is refused, not cut to 1 (a baseline reset).
      {"algoCommand", {257}, true, "OrvaAlgo_CommandHandler: Arguments invalid"},
      {"algoCommand", {-1, 0}, true, "OrvaAlgo_CommandHandler: Arguments invalid"},
      {"algoCommand", {9}, false, "vexa_exec_command(9, 2147483647) failed"},
      {"algoCommand", {255, 3}, false, "vexa_exec_command(255, 3) failed"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.word) + " " + testing::PrintToString(c.args));
    log_.clear();
    const Reply r = Run(c.word, c.args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.result, -1);
    EXPECT_EQ(log_.level_of(c.log), 3);
    // Status and result are the same for both kinds of refusal, so only the text tells the caller
    // which one it was.
    if (c.invalidArgs) {
      EXPECT_EQ(r.text, InvalidArgs(c.word));
    } else {
      EXPECT_EQ(r.outputUsed, 0u);
      EXPECT_EQ(r.text, "");
    }
  }
  // The ids 9 and 255 above did reach the library, so the log is emptied first; the count then
  // covers the call with 257 alone.
  log_.clear();
  EXPECT_EQ(Run("algoCommand", {257}).result, -1);
  EXPECT_EQ(log_.count("vexa_exec_command: invalid parameter id"), 0u) << "refused before the library";
}

TEST_F(ConsoleTest, TheLibrarysMessageIsTheReply) {
  // The governor is off in this configuration: a forced search is refused with its message.
  StartLibrary();
  Reply r = Run("triggerFrequencySearch", {}, 16384, 0);
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.result, -1);
  const std::string message = r.text;
  ASSERT_FALSE(message.empty());
  // The used size includes the terminating zero, hence one more than the text length.
  EXPECT_EQ(r.outputUsed, message.size() + 1);

  // 16 bytes hold 15 characters and the terminator, and the used size reports what was written,
  // not the full length of the message.
  r = Run("triggerFrequencySearch", {}, 16);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.text, message.substr(0, 15)) << "cut to the buffer, still terminated";
  EXPECT_EQ(r.outputUsed, 16u);

  // Without a buffer the library still gets one, and the message it wrote cannot be returned.
  r = Run("triggerFrequencySearch", {}, 0, 255, true);
  EXPECT_EQ(r.status, ORVA_CMD_NO_OUTPUT);
  EXPECT_EQ(r.outputUsed, 0u);
  // The missing buffer matters only when there is text to return: this command writes none and
  // succeeds under the same conditions.
  r = Run("disableTouchReport", {1}, 0, 255, true);
  EXPECT_EQ(r.status, 0);
}

// ---------------------------------------------------------------- the frame-boundary lock

// A stand-in frame thread reads what these commands write, under the frame-boundary lock, and
// resets the library as a frame would change it; under ThreadSanitizer a command that wrote
// outside the lock is a reported race.
TEST_F(ConsoleTest, CommandsThatTouchWhatFramesReadHoldTheFrameBoundaryLock) {
  vexa_context *c = StartLibrary();
  std::atomic<bool> stop{false};
  // The sum gives the reads of the flags and the timeout a use. Its value is never checked, so
  // wrapping around does no harm.
  std::atomic<uint32_t> seen{0};
  std::thread frames([&] {
    while (!stop.load()) {
      // Taken anew in each pass and released at its end, which gives the commands a chance to get
      // in between two frames.
      MM_ScopedLock frame(p_->frameBoundaryLock);
      seen += p_->uxFlags + static_cast<uint32_t>(p_->fwkConfig.idleTimeoutMs);
      (void)vexa_reset(c);
    }
  });
  // The values 0 to 199 are all valid timeouts and i & 1 alternates the switches, so every round
  // really writes. The checks are EXPECT and not ASSERT: an early return would destroy a thread
  // that is still joinable and end the program.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(Run("enableGripRejection", {i & 1}).status, 0);
    EXPECT_EQ(Run("setIdleTimeout", {i}).status, 0);
    EXPECT_EQ(Run("getUXEvent").status, 0);
    EXPECT_EQ(Run("resetBaseline").status, 0);
    EXPECT_EQ(Run("disableTouchReport", {i & 1}).status, 0);
  }
  // Must come before the join, or the loop never ends. The join in turn has to precede the end of
  // the test, since the thread uses locals by reference and the library instance.
  stop = true;
  frames.join();
  // The frame thread is gone by now, so a lock still held would have been left behind by a
  // command.
  EXPECT_TRUE(FreeForOthers(p_->frameBoundaryLock));
}

}  // namespace
}  // namespace console_test
