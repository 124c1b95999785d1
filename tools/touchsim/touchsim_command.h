// Console commands of touchsim: a command line "name args..." sent through ORVA_SendCommand on
// a connection, and its answer printed.
#ifndef TOUCHSIM_COMMAND_H
#define TOUCHSIM_COMMAND_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace touchsim {

struct ConsoleCommand {
  std::string word;
  std::vector<int32_t> args;
};

// Splits a command line at blanks: the word, then the arguments as 32-bit integers (decimal,
// or hexadecimal after 0x, with an optional sign). False, with the reason, when there is no word
// or an argument is not such a number.
bool parse_console_command(const std::string &line, ConsoleCommand *out, std::string *err);

// Sends each command and prints, for each, the line "> " and the command, its answer, and
// "result = N" when the result is not 0 (or, with json, one JSON line each). Returns the number
// of commands whose call failed.
int run_console_commands(uint64_t conn, uint32_t fwk, const std::vector<ConsoleCommand> &commands, bool json,
                         FILE *out);

// Runs the console's productionTest on a thread of its own and prints its report as above; while
// the test runs, step() moves the panel on by one scan (virtual time), or, when it is empty, the
// panel runs in real time. 0 when every test passed, 1 when one failed or the test did not run,
// 2 when the call failed.
int run_production_test(uint64_t conn, uint32_t fwk, bool json, FILE *out, const std::function<void()> &step);

}  // namespace touchsim

#endif
