// The console's 23 commands in table order, with the lowest level that sees each and its help
// text exactly as the client must receive it.
#ifndef TESTS_CONSOLE_CONSOLE_TEXTS_H
#define TESTS_CONSOLE_CONSOLE_TEXTS_H

#include <cstdint>
#include <string>

namespace console_test {

// One row of the expected command table. HelpAt and HelpOf build their texts from these rows, and
// the CommandTable test compares them with cmd_list index by index.
struct CommandText {
  const char *name;
  // Compared with <=, so 0 is visible at every level and 255 only at level 255, the largest value
  // a uint8_t can hold.
  uint8_t minAccess;
  // Ends with a single newline; HelpAt and InvalidArgs add the empty line after it themselves.
  const char *help;
};

// The row order is part of the expectation: HelpAt joins the texts in this order and the
// CommandTable test uses the same index for cmd_list. A new command needs its row at the matching
// position and the size raised. With fewer rows than the size, the rest would hold null pointers,
// which must not be turned into a std::string.
inline const CommandText kCommandTexts[23] = {
    {"setAfePowerMode", 0,
     "setAfePowerMode mode\n\tmode\n\t\t1\tidle\n\t\t2\tactive\n"},
    {"setIdleTimeout", 0,
     "setIdleTimeout timeout\n\ttimeout\n\t\tTimeout in milliseconds\n\t\tSet to negative value to disable idle timeout\n"},
    {"resetBaseline", 0,
     "resetBaseline\n\tResets algo baseline and any associated algo states\n"},
    {"enableBaselineUpdate", 255,
     "enableBaselineUpdate enable\n\tenable\n\t\t0\tdisable baseline update\n\t\t1\tenable baseline update\n"},
    {"enableFrequencySearch", 255,
     "enableFrequencySearch enable\n\tenable\n\t\t0\tdisable frequency search\n\t\t1\tenable frequency search\n"},
    {"triggerFrequencySearch", 0,
     "triggerFrequencySearch\n\tManually force trigger environment governor frequency search\n"},
    {"disableTouchReport", 255,
     "disableTouchReport disable\n\tdisable\n\t\t0\tenable touch event reporting\n\t\t1\tdisable touch event reporting\n\tDisable touch event reporting but keep touch active\n\tUse this to debug noisy conditions causing false touches\n"},
    {"disablePanelNormalization", 255,
     "disablePanelNormalization disable\n\tdisable\n\t\t0\tenable AFE HAL panel normalization\n\t\t1\tdisable AFE HAL panel normalization\n"},
    {"algoCommand", 255,
     "algoCommand id [val]\n\tid\n\t\tvexa_command_id to pass to vexa_execute_command()\n\tval\n\t\tOptional\n\t\tValue to pass to vexa_execute_command()\n\tUse this to send experimental core algorithm commands\n"},
    {"enableGripRejection", 0,
     "enableGripRejection enable\n\tenable\n\t\t0\tdisable grip rejection\n\t\t1\tenable grip rejection\n"},
    {"getUXEvent", 255,
     "getUXEvent\n\tShows current UX event values\n"},
    {"getAfeHwCap", 255,
     "getAfeHwCap\n\tShows AFE hardware capabilities\n"},
    {"getAfeOpPts", 0,
     "getAfeOpPts\n\tShows all operating points\n"},
    {"setAfeOpPt", 0,
     "setAfeOpPt  \n\tindex\n\t\tFrequency Index for Scan Mode MUTUAL, as shown by\n\t\t\"getAfeOpPts\".\n\t\tIf you are choosing the 2nd Operating Point for a\n\t\tgiven Scan Mode, add \"numFreq\" to the Frequency Index.\n\t\tnumFreq can be obtained by executing getAfeOpPts.\n"},
    {"getAfeParams", 255,
     "getAfeParams arg0 arg1 ...\n\tGet AFE parameter values\n\targs should be given as IDs shown by getAfeParamsList\n\tDumps all known parameters if no arguments given\n"},
    {"setAfeParams", 255,
     "setAfeParams id0 val0 id1 val1 ...\n\tSet AFE parameters\n\tArguments are id value pairs\n\t\tid\tID as shown by getAfeParamsList\n\t\tval\tparameter value\n"},
    {"getAfeParamsList", 255,
     "getAfeParamsList\n\tShows AFE parameters and IDs\n"},
    {"getAfeIrqState", 255,
     "getAfeIrqState\n\tPrints the state of AFE IRQ pin\n"},
    {"setAfeIrqTimeout", 255,
     "setAfeIrqTimeout timeout\n\ttimeout\n\t\tTimeout in milliseconds\n\t\tSet to positive timeout value\n"},
    {"productionTest", 0,
     "productionTest\n\tExecutes production tests\n"},
    {"genericCommandTest", 255,
     "genericCommandTest arg0 arg1 arg2 ...\n\tTest for generic command interface.\n\tEchoes its received arguments.\n"},
    {"version", 0,
     "version\n\tPrints version information.\n"},
    {"help", 0,
     "help\n\tPrints this help text.\n"},
};

// What help prints at a level: each visible text followed by an empty line.
inline std::string HelpAt(uint8_t level) {
  // Levels 0 to 254 give the same text, the ten rows with minAccess 0, because the other rows all
  // need 255.
  std::string s;
  for (const CommandText &c : kCommandTexts)
    if (c.minAccess <= level) s += std::string(c.help) + "\n";
  return s;
}

// Compares contents, not pointers. A name without a row yields an empty text, so a misspelt name
// in a test shows up as a mismatch in InvalidArgs and not as a crash.
inline std::string HelpOf(const std::string &name) {
  for (const CommandText &c : kCommandTexts)
    if (name == c.name) return c.help;
  return "";
}

// The refusal every handler shares.
inline std::string InvalidArgs(const std::string &name) { return "Invalid arguments\n\n" + HelpOf(name) + "\n"; }

}  // namespace console_test

#endif
