/*
 * Turns a text line into a console command, sends it over a connection and prints the answer as
 * plain text or as one JSON object per line. Parsed commands go through send_and_print, which
 * makes the client call and does the printing for both entry points. run_console_commands sends
 * them one after another, while run_production_test sends its command from a second thread so that
 * the calling thread can keep the panel moving.
 */
#include "touchsim_command.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "calyx_client.h"

namespace touchsim {

namespace {

// Room for the longest answer of the console (every operating point of the table).
const uint32_t kAnswerCapacity = 65536;
// The caller claims the highest level; the connection's grant decides.
const uint8_t kClaimedLevel = 255;

// The loop variable is unsigned so that bytes from 0x80 up are copied as they are; as negative
// chars they would pass the c < 0x20 test.
std::string json_string(const std::string &s) {
  std::string o = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': o += "\\\""; break;
      case '\\': o += "\\\\"; break;
      case '\n': o += "\\n"; break;
      case '\t': o += "\\t"; break;
      default:
        if (c < 0x20) {
          char b[8];
          std::snprintf(b, sizeof b, "\\u%04x", c);
          o += b;
        } else {
          o += static_cast<char>(c);
        }
    }
  }
  return o + "\"";
}

// Rebuilt from the parsed values, so an argument typed as 0x10 is shown as 16.
std::string command_line(const ConsoleCommand &c) {
  std::string s = c.word;
  for (int32_t a : c.args) s += " " + std::to_string(a);
  return s;
}

}  // namespace

// *out is written only on success; after a failure it keeps its old content.
bool parse_console_command(const std::string &line, ConsoleCommand *out, std::string *err) {
  std::istringstream in(line);
  ConsoleCommand c;
  if (!(in >> c.word)) {
    *err = "no command word";
    return false;
  }
  std::string tok;
  while (in >> tok) {
    // strtoll sets errno on overflow but does not clear it, so an old error would reject a good
    // number.
    errno = 0;
    char *end = nullptr;
    const long long v = std::strtoll(tok.c_str(), &end, 0);
    // Refuses overflow, no digits, trailing characters and values outside 32 bits: 12x stops at
    // the x, and 0xFFFFFFFF is 4294967295, above INT32_MAX.
    if (errno != 0 || end == tok.c_str() || *end != '\0' || v < INT32_MIN || v > INT32_MAX) {
      *err = "argument '" + tok + "' is not a 32-bit integer";
      return false;
    }
    c.args.push_back(static_cast<int32_t>(v));
  }
  *out = c;
  return true;
}

namespace {

// One command: sent, then its line and answer printed. False when the call failed.
bool send_and_print(uint64_t conn, uint32_t fwk, const ConsoleCommand &c, bool json, FILE *out, std::string *answerText) {
  std::vector<uint8_t> answer(kAnswerCapacity);
  std::vector<uint8_t> word(c.word.begin(), c.word.end());
  // The terminating zero is sent too and counts in the length passed below.
  word.push_back(0);
  int32_t result = 0;
  uint32_t used = 0;
  const int r = touch_client_ORVA_SendCommand(conn, fwk, &result, word.data(), static_cast<uint32_t>(word.size()),
                                              c.args.data(), static_cast<uint32_t>(c.args.size()), &used,
                                              answer.data(), kAnswerCapacity, kClaimedLevel);
  // The last byte counted by used is left out of the text; the test for 0 keeps used - 1 from
  // wrapping.
  const std::string text =
      r == 0 && used > 0 ? std::string(reinterpret_cast<const char *>(answer.data()), used - 1) : std::string();
  if (answerText) *answerText = text;
  if (json) {
    std::fprintf(out, "{\"command\":%s,\"status\":%d,\"result\":%d,\"answer\":%s}\n",
                 json_string(command_line(c)).c_str(), r, static_cast<int>(result), json_string(text).c_str());
    return r == 0;
  }
  std::fprintf(out, "> %s\n", command_line(c).c_str());
  if (r != 0) {
    std::fprintf(out, "touchsim: the command failed (%d)\n", r);
    return false;
  }
  std::fputs(text.c_str(), out);
  if (!text.empty() && text.back() != '\n') std::fputc('\n', out);
  if (result != 0) std::fprintf(out, "result = %d\n", static_cast<int>(result));
  return true;
}

}  // namespace

int run_console_commands(uint64_t conn, uint32_t fwk, const std::vector<ConsoleCommand> &commands, bool json,
                         FILE *out) {
  int failed = 0;
  // A failed call is counted and the remaining commands are still sent.
  for (const ConsoleCommand &c : commands)
    if (!send_and_print(conn, fwk, c, json, out, nullptr)) ++failed;
  std::fflush(out);
  return failed;
}

int run_production_test(uint64_t conn, uint32_t fwk, bool json, FILE *out, const std::function<void()> &step) {
  std::atomic<bool> done{false};
  bool called = false;
  std::string text;
  // The call blocks until its answer is there, so it needs its own thread while this one steps the
  // panel. called and text need no lock: they are read only after the join.
  std::thread client([&] {
    called = send_and_print(conn, fwk, ConsoleCommand{"productionTest", {}}, json, out, &text);
    done = true;
  });
  while (!done) {
    if (step)
      step();
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  client.join();
  std::fflush(out);
  if (!called) return 2;
  // Without the heading the test did not run, which gives 1 just as a FAIL line does.
  const bool ran = text.find("\n***Test Result***\n") != std::string::npos;
  return ran && text.find(": FAIL\n") == std::string::npos ? 0 : 1;
}

}  // namespace touchsim
