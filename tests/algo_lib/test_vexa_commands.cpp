/* Console commands of the library and the run-time configuration change. */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "lib_fixture.h"
#include "log_capture.h"

using namespace lib_test;

namespace {

// Runs console commands and run-time configuration changes against a library instance and checks
// both the return code and the state left behind. The parameterised tests take a table row, bring
// the library up with Init, make the call, then look at the context or the shared runtime
// variables. Output arguments are filled with marker values before a call, so an untouched buffer
// or length can be told from a written one. Init has to come before anything that uses ctx_, and
// TearDown destroys the instance when there is one.
const char kNoSearch[] =
    "Freq search can not be triggered because freq serch is currently disabled. Enable it before "
    "trying it again.";

// One command call and its outcome: 0 for accepted, -2 for a command that needs a value and got
// none, -1 for an unknown id. The check runs after the call, also after a refusal, so it can prove
// that nothing changed. The name becomes the test's suffix and must be unique and alphanumeric.
struct CommandCase {
  const char *name;
  uint32_t id;
  int32_t value;
  int32_t result;
  std::function<void(vexa_context *)> check;
};

class Command : public Library, public ::testing::WithParamInterface<CommandCase> {};

TEST_P(Command, RunsWithItsValueOrRefusesAMissingOne) {
  const CommandCase &c = GetParam();
  Init();
  Capture(100);
  Frame(100);
  // The command stores 1 for a zero value and 2 for a nonzero one, so 0 stands for "not touched"
  // when it is refused.
  tr.baseline_update_mode = 0;
  char message[200];
  std::memset(message, 'x', sizeof message);
  uint32_t length = 77;
  ts_test::LogCapture log;
  EXPECT_EQ(vexa_exec_command(ctx_, c.id, c.value, message, sizeof message, &length), c.result);
  // An accepted command and a missing value both report length 0 and leave the buffer alone; the
  // length for an unknown id has its own test below.
  if (c.result != -1) {
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(message[0], 'x');
  }
  c.check(ctx_);
}

// Values are taken as zero or nonzero: 7 gives update mode 2 and 5 gives searchEnable 1. The value
// 256 has a zero low byte, so it would enable touch reports instead of disabling them if it were
// narrowed to 8 bits.
INSTANTIATE_TEST_SUITE_P(
    Cases, Command,
    ::testing::Values(
        CommandCase{"baselineUpdateMissing", 0, VEXA_CMD_NO_VALUE, -2,
                    [](vexa_context *) { EXPECT_EQ(tr.baseline_update_mode, 0); }},
        CommandCase{"baselineUpdateOff", 0, 0, 0,
                    [](vexa_context *) { EXPECT_EQ(tr.baseline_update_mode, 1); }},
        CommandCase{"baselineUpdateOn", 0, 7, 0,
                    [](vexa_context *) { EXPECT_EQ(tr.baseline_update_mode, 2); }},
        CommandCase{"resetBaselineWithoutValue", 1, VEXA_CMD_NO_VALUE, 0,
                    [](vexa_context *) { EXPECT_EQ(baselineReset, 1); }},
        CommandCase{"enableSearchMissing", 3, VEXA_CMD_NO_VALUE, -2,
                    [](vexa_context *c) { EXPECT_EQ(c->configuration.envGov.searchEnable, 0); }},
        CommandCase{"enableSearch", 3, 5, 0,
                    [](vexa_context *c) { EXPECT_EQ(c->configuration.envGov.searchEnable, 1); }},
        CommandCase{"touchReportMissing", 4, VEXA_CMD_NO_VALUE, -2,
                    [](vexa_context *c) { EXPECT_EQ(c->touchReportDisabled, 0); }},
        CommandCase{"touchReport256Disables", 4, 256, 0,
                    [](vexa_context *c) { EXPECT_EQ(c->touchReportDisabled, 1); }},
        CommandCase{"touchReport0", 4, 0, 0,
                    [](vexa_context *c) { EXPECT_EQ(c->touchReportDisabled, 0); }},
        CommandCase{"normalizationMissing", 5, VEXA_CMD_NO_VALUE, -2,
                    [](vexa_context *c) { EXPECT_EQ(c->normalization.disabled, 0); }},
        CommandCase{"normalizationOff", 5, 2, 0,
                    [](vexa_context *c) { EXPECT_EQ(c->normalization.disabled, 1); }},
        CommandCase{"unknownId6", 6, 1, -1, [](vexa_context *) {}},
        CommandCase{"unknownIdLarge", 0xFFFFFFFFu, 1, -1, [](vexa_context *) {}}),
    [](const ::testing::TestParamInfo<CommandCase> &i) { return std::string(i.param.name); });

TEST_F(Library, ResetBaselineCommandCapturesTheNextFrame) {
  Init();
  Capture(100);
  Frame(100);
  uint32_t length = 0;
  // The command writes no text when it succeeds, so a null buffer of size 0 will do. It only
  // requests the capture; the baseline changes with the next frame, to 2 x 250 = 500.
  ASSERT_EQ(vexa_exec_command(ctx_, VEXA_CMD_RESET_BASELINE, VEXA_CMD_NO_VALUE, nullptr, 0, &length),
            0);
  Frame(250);
  EXPECT_EQ(out().frames[0].isDropFrame, 1);
  EXPECT_EQ(baseline[0], 500);
}

TEST_F(Library, AnUnknownIdIsLoggedAndLeavesTheLengthAtZero) {
  Init();
  ts_test::LogCapture log;
  // Starts nonzero so that the 0 expected below must have been written by the call.
  uint32_t length = 5;
  char message[8] = {0};
  EXPECT_EQ(vexa_exec_command(ctx_, 6, 0, message, sizeof message, &length), -1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(log.count("vexa_exec_command: invalid parameter id"), 1u);
}

/* A refused search request hands back the governor's text, cut to the buffer and terminated. */
struct RefusalCase {
  // The buffer size given to the call and the byte count it should report, terminator included.
  uint32_t size;
  uint32_t length;
};

class Refusal : public Library, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, CopiesTheTextCutToTheBuffer) {
  const RefusalCase &c = GetParam();
  Init();
  // Larger than the biggest size in the table, so the byte just past the copied text can be read
  // and still holds its marker.
  char message[200];
  std::memset(message, 'x', sizeof message);
  uint32_t length = 77;
  EXPECT_EQ(vexa_exec_command(ctx_, VEXA_CMD_TRIGGER_FREQ_SEARCH, VEXA_CMD_NO_VALUE, message,
                              c.size, &length),
            -1);
  EXPECT_EQ(length, c.length);
  if (c.length == 0) {
    EXPECT_EQ(message[0], 'x') << "nothing written";
    return;
  }
  // The reported length counts the terminator, so the text has one character less: size 10 gives
  // the nine characters "Freq sear" and a zero, size 1 just the zero.
  EXPECT_EQ(std::string(message), std::string(kNoSearch).substr(0, c.length - 1));
  EXPECT_EQ(message[c.length], 'x') << "nothing past the copied bytes";
}

// The sizes cover a cut text, room for the terminator alone, no room, room to spare and an exact
// fit. With room to spare the length is that of the text, not of the buffer.
INSTANTIATE_TEST_SUITE_P(Sizes, Refusal,
                         ::testing::Values(RefusalCase{10, 10}, RefusalCase{1, 1},
                                           RefusalCase{0, 0},
                                           RefusalCase{199, (uint32_t)sizeof kNoSearch},
                                           RefusalCase{(uint32_t)sizeof kNoSearch,
                                                       (uint32_t)sizeof kNoSearch}));

// Init is not called, so ctx_ stays null and TearDown has nothing to destroy. Even without a
// context the length is set to 0.
TEST_F(Library, CommandsNeedTheLiveInstance) {
  uint32_t length = 9;
  EXPECT_EQ(vexa_exec_command(nullptr, 0, 1, nullptr, 0, &length), -1);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(vexa_reset(nullptr), -1);
  EXPECT_EQ(vexa_resume(nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(vexa_set_config(nullptr, config_.get()), -1);
}

/* vexa_set_config: the static part may not change; the rest replaces the context's copy. */
struct ConfigCase {
  const char *name;
  // Edits a copy of the record the instance was started with, so the row's own change is the sole
  // difference.
  std::function<void(vexa_config &)> change;
  bool accepted;
};

class SetConfig : public Library, public ::testing::WithParamInterface<ConfigCase> {};

TEST_P(SetConfig, AcceptsOnlyAnUnchangedStaticPart) {
  const ConfigCase &c = GetParam();
  Init();
  std::unique_ptr<vexa_config> next(new vexa_config);
  // A byte copy carries the padding along, which the whole-record memcmp below depends on.
  std::memcpy(next.get(), config_.get(), sizeof(vexa_config));
  c.change(*next);
  std::unique_ptr<vexa_config> running(new vexa_config);
  std::memcpy(running.get(), &ctx_->configuration, sizeof(vexa_config));
  ts_test::LogCapture log;
  const int32_t r = vexa_set_config(ctx_, next.get());
  if (c.accepted) {
    EXPECT_EQ(r, 0);
    EXPECT_EQ(std::memcmp(&ctx_->configuration, next.get(), sizeof(vexa_config)), 0);
    return;
  }
  EXPECT_EQ(r, -1);
  EXPECT_EQ(log.count("vexa_set_config: error static config being modified"), 1u);
  EXPECT_EQ(std::memcmp(&ctx_->configuration, running.get(), sizeof(vexa_config)), 0)
      << "a refused record changes nothing";
}

// A change to one static field is enough for a refusal, and zeroed rows and columns count as a
// change, not as "unspecified".
INSTANTIATE_TEST_SUITE_P(
    Cases, SetConfig,
    ::testing::Values(
        ConfigCase{"maxReportRate", [](vexa_config &c) { c.report.maxReportRate = 60; }, false},
        ConfigCase{"maxTouch", [](vexa_config &c) { c.detection.maxTouch = 5; }, false},
        ConfigCase{"rowsAndColsOfARebuiltRecord",
                   [](vexa_config &c) {
                     c.geometry.rows = 0;
                     c.geometry.cols = 0;
                   },
                   false},
        ConfigCase{"panelVariant", [](vexa_config &c) { c.geometry.panelVariant = 1; }, false},
        ConfigCase{"outsideTheStaticPart",
                   [](vexa_config &c) {
                     c.baseline.updateControl = 0x4010;
                     c.envGov.searchEnable = 1;
                     c.iir.upsamplingFactor = 3;
                   },
                   true}),
    [](const ::testing::TestParamInfo<ConfigCase> &i) { return std::string(i.param.name); });

TEST_F(Library, AnAcceptedRecordResetsTheModulesFromTheNewCopy) {
  Init();
  std::unique_ptr<vexa_config> next(new vexa_config);
  std::memcpy(next.get(), config_.get(), sizeof(vexa_config));
  next->iir.upsamplingFactor = 3;
  // Dirties a counter in the last slot, so that its return to 0 shows the modules were reset and
  // not just the configuration copied.
  ctx_->upsampling.slot[19].word[0] = 9;
  ASSERT_EQ(vexa_set_config(ctx_, next.get()), 0);
  EXPECT_EQ(ctx_->upsampling.factor, 3);
  EXPECT_EQ(ctx_->upsampling.slot[19].word[14], 3);
  EXPECT_EQ(ctx_->upsampling.slot[19].word[0], 0);
  // Edits the caller's record after the call; a context that kept the pointer would now read 4.
  next->iir.upsamplingFactor = 4;
  EXPECT_EQ(ctx_->configuration.iir.upsamplingFactor, 3) << "the context keeps its own copy";
}

}  // namespace
