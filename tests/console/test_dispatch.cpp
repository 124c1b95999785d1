// The dispatcher and the reply rules: access levels, the word match, the output buffer's
// capacity and the statuses the client sees.
#include "console_fixture.h"

namespace console_test {
namespace {

using Args = std::vector<int32_t>;

TEST(CommandTable, NamesLevelsAndHelpTextsInTableOrder) {
  // Must stop the test on a mismatch, since the loop uses cmd_count to index the expected table of
  // 23 rows.
  ASSERT_EQ(cmd_count, 23u);
  int levelZero = 0;
  for (uint32_t i = 0; i < cmd_count; ++i) {
    SCOPED_TRACE(kCommandTexts[i].name);
    EXPECT_STREQ(cmd_list[i]->name, kCommandTexts[i].name);
    EXPECT_EQ(cmd_list[i]->minAccess, kCommandTexts[i].minAccess);
    EXPECT_STREQ(cmd_list[i]->help, kCommandTexts[i].help);
    if (kCommandTexts[i].minAccess == 0) ++levelZero;
  }
  EXPECT_EQ(levelZero, 10);
  // The handlers shared by several entries tell them apart by subId.
  const std::pair<const char *, uint32_t> subIds[] = {
      {"resetBaseline", 1},      {"enableBaselineUpdate", 0},      {"enableFrequencySearch", 3},
      {"triggerFrequencySearch", 2}, {"disableTouchReport", 4}, {"disablePanelNormalization", 5},
      {"algoCommand", 6},        {"productionTest", 3}};
  // A subId is not unique across the table: enableFrequencySearch and productionTest both carry 3.
  // It has a meaning only together with the entry's handler.
  for (const auto &s : subIds)
    for (uint32_t i = 0; i < cmd_count; ++i)
      if (std::string(cmd_list[i]->name) == s.first) {
        EXPECT_EQ(cmd_list[i]->subId, s.second) << s.first;
      }
}

TEST_F(ConsoleTest, HelpPrintsExactlyTheTextsOfTheCallersLevel) {
  // Levels 1 and 254 must print the same as 0, which pins down that nothing opens up gradually
  // between the two levels in use.
  for (uint8_t level : {0, 1, 254, 255}) {
    SCOPED_TRACE(level);
    const Reply r = Run("help", {}, 16384, level);
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.text, HelpAt(level));
    // The terminator counts as part of the reply the client receives.
    EXPECT_EQ(r.outputUsed, r.text.size() + 1);
  }
  // Adds up all rows without the level filter, one extra byte each for the newline that HelpAt
  // appends, so a wrong filter in the helper itself would be noticed.
  EXPECT_EQ(HelpAt(255).size(), [] {
    size_t n = 0;
    for (const CommandText &c : kCommandTexts) n += std::strlen(c.help) + 1;
    return n;
  }()) << "all 23 at level 255";
}

// A command word, the caller's level and whether the dispatcher must find it.
struct WordCase {
  const char *word;
  uint8_t level;
  bool found;
};

TEST_F(ConsoleTest, AWordAboveTheCallersLevelReadsAsUnknown) {
  // The match is exact: another case, a shorter or longer word and a trailing space all count as
  // unknown. For getAfeHwCap, 254 is one level short.
  const WordCase cases[] = {
      {"help", 0, true},          {"getAfeHwCap", 0, false}, {"getAfeHwCap", 254, false},
      {"getAfeHwCap", 255, true}, {"Help", 255, false},      {"hel", 255, false},
      {"helpx", 255, false},      {"", 255, false},          {"version ", 0, false},
  };
  for (const WordCase &c : cases) {
    SCOPED_TRACE(std::string("'") + c.word + "' at " + std::to_string(c.level));
    log_.clear();
    const Reply r = Run(c.word, {}, 16384, c.level);
    if (c.found) {
      EXPECT_EQ(r.status, 0);
      // Once a command is found, the dispatcher must have replaced the marker, even if the handler
      // writes no text.
      EXPECT_NE(r.outputUsed, kUntouchedUsed);
      continue;
    }
    EXPECT_EQ(r.status, ORVA_CMD_NOT_FOUND);
    // The markers still being in place shows that nothing was written. A hidden command thus looks
    // just like one that does not exist.
    EXPECT_EQ(r.result, kUntouchedResult);
    EXPECT_EQ(r.outputUsed, kUntouchedUsed);
    EXPECT_EQ(r.buffer.size(), 0u) << "nothing runs";
    // Stops the test if nothing was logged, because the last log line is read below.
    ASSERT_EQ(log_.count("Orva_HandleCommand: Command not found"), 1u);
    EXPECT_EQ(log_.level_of("Orva_HandleCommand: Command not found"), 3);
    EXPECT_EQ(log_.lines().back().file, "orva_command_api.cpp");
  }
}

TEST_F(ConsoleTest, TheWordEndsWhereItsReceivedBytesEnd) {
  // Exactly the bytes received, no terminator: the match reads none past them.
  const struct {
    const char *bytes;
    // The length alone ends the word: helpXYZ with 4 bytes is help, while help with 3 bytes is
    // not. The 25-byte word only begins with a known name and must not match.
    uint32_t len;
    uint8_t status;
  } cases[] = {{"help", 4, 0}, {"helpXYZ", 4, 0}, {"help", 3, ORVA_CMD_NOT_FOUND},
               {"genericCommandTestAndMore", 25, ORVA_CMD_NOT_FOUND}, {"help", 0, ORVA_CMD_NOT_FOUND}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.bytes, c.len));
    // A heap block of exactly the received size, so that a memory checker can catch a read past
    // its end. An empty word still gets one byte to point at.
    std::unique_ptr<char[]> word(new char[c.len == 0 ? 1 : c.len]);
    std::memcpy(word.get(), c.bytes, c.len);
    std::vector<char> out(8192);
    int32_t result = 0;
    uint32_t used = 0;
    EXPECT_EQ(Orva_HandleCommand(p_, &result, word.get(), c.len, nullptr, 0, out.data(), 8192, &used, 0), c.status);
  }
}

TEST_F(ConsoleTest, NullHandleOrResultPointersFail) {
  int32_t result = 0;
  uint32_t used = 0;
  char out[64];
  // Each call has exactly one null pointer, so every check is tested by itself. The length 5
  // includes the terminator of help.
  EXPECT_EQ(Orva_HandleCommand(nullptr, &result, "help", 5, nullptr, 0, out, sizeof out, &used, 0), ORVA_FAILURE);
  EXPECT_EQ(Orva_HandleCommand(p_, nullptr, "help", 5, nullptr, 0, out, sizeof out, &used, 0), ORVA_FAILURE);
  EXPECT_EQ(Orva_HandleCommand(p_, &result, "help", 5, nullptr, 0, out, sizeof out, nullptr, 0), ORVA_FAILURE);
  EXPECT_EQ(Orva_HandleCommand(p_, &result, nullptr, 5, nullptr, 0, out, sizeof out, &used, 0), ORVA_FAILURE);
}

struct CapacityCase {
  const char *word;
  Args args;
  // Decides the expected status: a command that prints must fail without room for its text, and a
  // silent one must succeed all the same.
  bool writesText;
};

// Every command of the table that runs here, with arguments it accepts (or, for
// enableGripRejection 2, a refusal, which is text too).
std::vector<CapacityCase> CapacityCases() {
  // The rows run in this order on one framework, so each command meets the state left by those
  // before it.
  return {
      {"help", {}, true},
      {"version", {}, true},
      {"genericCommandTest", {}, true},
      {"getUXEvent", {}, true},
      {"getAfeHwCap", {}, true},
      {"getAfeOpPts", {}, true},
      {"getAfeParams", {}, true},
      {"getAfeParamsList", {}, true},
      {"getAfeIrqState", {}, true},
      {"setAfeParams", {3, 40}, true},
      {"enableGripRejection", {2}, true},
      {"setIdleTimeout", {100}, false},
      {"enableGripRejection", {1}, false},
      {"setAfeIrqTimeout", {100}, false},
      {"setAfeOpPt", {1}, false},
      {"setAfePowerMode", {1}, false},
      {"resetBaseline", {}, false},
  };
}

TEST_F(ConsoleTest, ZeroCapacityFailsEveryReplyWithTextAndNoneWithout) {
  // The algorithm commands in the list, such as resetBaseline, need a library instance to talk to.
  StartLibrary();
  for (const CapacityCase &c : CapacityCases()) {
    SCOPED_TRACE(c.word);
    // The buffer pointer is valid here and only its size is 0, which gives a different status from
    // having no buffer at all.
    const Reply r = Run(c.word, c.args, 0);
    EXPECT_EQ(r.status, c.writesText ? ORVA_CMD_OUTPUT_FULL : ORVA_CMD_OK);
    EXPECT_EQ(r.outputUsed, 0u);
  }
}

TEST_F(ConsoleTest, NoOutputBufferFailsEveryReplyWithTextAndNoneWithout) {
  StartLibrary();
  for (const CapacityCase &c : CapacityCases()) {
    SCOPED_TRACE(c.word);
    // The level is spelled out only because the null-output flag comes after it.
    const Reply r = Run(c.word, c.args, 0, 255, true);
    EXPECT_EQ(r.status, c.writesText ? ORVA_CMD_NO_OUTPUT : ORVA_CMD_OK);
    EXPECT_EQ(r.outputUsed, 0u);
  }
}

TEST_F(ConsoleTest, APieceMustFitWithItsTerminator) {
  // 38 characters. A capacity of 38 therefore fails with 37 characters kept and 39 succeeds; with
  // the 31 characters of the second piece the limits become 69 and 70.
  const std::string greeting = "hello world!! from genericCommandTest\n";
  const std::string second = "genericCommandTest: arg[0] = 5\n";
  const struct {
    Args args;
    uint32_t capacity;
    uint8_t status;
    // What stays in the buffer, also after a failure, when the piece that did not fit is cut to
    // leave room for the terminator.
    std::string buffer;
  } cases[] = {
      {{}, static_cast<uint32_t>(greeting.size()), ORVA_CMD_OUTPUT_FULL, greeting.substr(0, greeting.size() - 1)},
      {{}, static_cast<uint32_t>(greeting.size() + 1), ORVA_CMD_OK, greeting},
      // The second piece: cut, and the first stays whole.
      {{5}, static_cast<uint32_t>(greeting.size() + second.size()), ORVA_CMD_OUTPUT_FULL,
       greeting + second.substr(0, second.size() - 1)},
      {{5}, static_cast<uint32_t>(greeting.size() + second.size() + 1), ORVA_CMD_OK, greeting + second},
      // Room for the terminator only.
      {{5}, static_cast<uint32_t>(greeting.size() + 1), ORVA_CMD_OUTPUT_FULL, greeting},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.capacity);
    const Reply r = Run("genericCommandTest", c.args, c.capacity);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.buffer, c.buffer);
    EXPECT_EQ(r.outputUsed, c.status == ORVA_CMD_OK ? c.buffer.size() + 1 : 0u);
  }
}

TEST_F(ConsoleTest, AFailedHandlerLeavesItsTextButTheReplyIsEmpty) {
  // One more frequency than the console prints, so the command fails at point 1 after point 0 has
  // already been written.
  Hal().opPts[1].numFreq = 10;
  const Reply r = Run("getAfeOpPts");
  EXPECT_EQ(r.status, ORVA_CMD_FAILED);
  EXPECT_EQ(r.outputUsed, 0u);
  // Looks at the raw buffer, since the text of a failed reply stays empty.
  EXPECT_NE(r.buffer.find("Operating Point #1:\n"), std::string::npos);
}

TEST_F(ConsoleTest, ASilentCommandReturnsNoText) {
  const Reply r = Run("setIdleTimeout", {100});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.outputUsed, 0u);
}

TEST(ReplyRules, ScanModeNames) {
  // Names come in ascending bit order and bits without a name are skipped: 16 | 1 | 64 prints SELF
  // and NOISE_SENSING and drops the 64. The mask 32 has no named bit and reads like 0.
  const struct {
    uint32_t mask;
    const char *text;
  } cases[] = {
      {0, "No scan mode specified\n"},
      {32, "No scan mode specified\n"},
      {2, "MUTUAL\n"},
      {15, "SELF, MUTUAL, GESTURE_SELF, GESTURE_MUTUAL\n"},
      {16 | 1 | 64, "SELF, NOISE_SENSING\n"},
  };
  for (const auto &c : cases) {
    char out[128];
    uint32_t used = 0;
    EXPECT_EQ(print_scan_mode(out, sizeof out, &used, c.mask), 0);
    // At this level the count leaves out the terminator, unlike the outputUsed the client gets
    // from the dispatcher.
    EXPECT_EQ(std::string(out, used), c.text) << c.mask;
  }
  // SELF takes 4 of the 8 bytes. The next piece, a comma, a space and MUTUAL, needs 9 with its
  // terminator, so it fails and the count stays at 4.
  char out[8];
  uint32_t used = 0;
  EXPECT_EQ(print_scan_mode(out, sizeof out, &used, 15), ORVA_CMD_OUTPUT_FULL);
  EXPECT_EQ(std::string(out, used), "SELF") << "stops at the piece that did not fit";
}

}  // namespace
}  // namespace console_test
