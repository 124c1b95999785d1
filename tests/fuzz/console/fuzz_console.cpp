// The command console over arbitrary ORVA_SendCommand inputs: word, arguments, output capacity
// and access levels, on a framework opened through the remote interface on the simulated
// panel, with a library instance for the algorithm commands. Input layout (little-endian,
// missing bytes read as zero):
//   u8 flags: bit 0 straight to Orva_HandleCommand (the word unterminated as received) instead
//             of through the host client; bits 1-2 the framework state (opened, initialised,
//             started, stopped); bit 3 no output buffer; bit 4 no library instance
//   u8 level the connection is granted, u8 level the caller claims
//   u16 output capacity, u8 word length and the word's bytes, u8 argument count and the
//   arguments as i32.
// Every buffer is a heap block of exactly its length. Aborts when a reply breaks the console's
// rules or a command runs above the level it was allowed.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "../../algo_lib/lib_config.h"
#include "../fuzz_reader.h"
#include "calyx_client.h"
#include "calyx_grant.h"
#include "orva_commands.h"
#include "orva_handle.h"
#include "pym.h"
#include "sim_rig.h"
#include "touch_handle.h"
#include "vexa.h"

namespace {

struct Stack {
  std::unique_ptr<sim::Rig> rig;
  uint64_t conn = 0;
  uint32_t fwk = 0;
  OrvaHandle *handle = nullptr;
  vexa_context *library = nullptr;
};

Stack &stack() {
  static Stack s;
  return s;
}

const uint8_t kStates[4] = {STATE_OPENED, STATE_INITIALIZED, STATE_STARTED, STOPPED};

// The table entry the word names, whatever the level.
const OrvaCommandEntry *entry_named(const char *word, size_t len) {
  for (uint32_t i = 0; i < cmd_count; ++i)
    if (std::strlen(cmd_list[i]->name) == len && std::memcmp(cmd_list[i]->name, word, len) == 0) return cmd_list[i];
  return nullptr;
}

void check_reply(const char *out, uint32_t capacity, uint32_t used) {
  if (used == 0) return;
  if (out == nullptr || used > capacity || out[used - 1] != '\0' || std::strlen(out) != used - 1) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  pym_host_set_print_mask(0);
  Stack &s = stack();
  s.rig = std::make_unique<sim::Rig>();
  if (touch_client_open(&s.conn) != 0 || touch_client_ORVA_OpenSys(s.conn, nullptr, &s.fwk) != 0) std::abort();
  s.handle = static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, s.fwk, s.conn));
  static std::unique_ptr<vexa_config> config = lib_test::make_config();
  if (s.handle == nullptr || vexa_init(config.get(), &s.library) != 0) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Stack &s = stack();
  Reader in{data, size};
  const uint8_t flags = static_cast<uint8_t>(in.take(1));
  const uint8_t granted = static_cast<uint8_t>(in.take(1));
  const uint8_t claimed = static_cast<uint8_t>(in.take(1));
  const uint32_t capacity = static_cast<uint32_t>(in.take(2));
  const uint32_t wordLen = static_cast<uint32_t>(in.take(1));
  std::unique_ptr<char[]> word(new char[wordLen ? wordLen : 1]);
  for (uint32_t i = 0; i < wordLen; ++i) word[i] = static_cast<char>(in.take(1));
  const uint32_t argc = static_cast<uint32_t>(in.take(1));
  std::unique_ptr<int32_t[]> args(new int32_t[argc ? argc : 1]);
  for (uint32_t i = 0; i < argc; ++i) args[i] = static_cast<int32_t>(in.take(4));
  const bool noOutput = (flags & 8) != 0;
  std::unique_ptr<char[]> out(noOutput ? nullptr : new char[capacity ? capacity : 1]());

  s.handle->mState = kStates[(flags >> 1) & 3];
  s.handle->pAlgoContext = (flags & 16) != 0 ? nullptr : s.library;
  if (calyx_conn_grant(s.conn, granted) != 0) std::abort();

  const size_t len = strnlen(word.get(), wordLen);
  const OrvaCommandEntry *named = entry_named(word.get(), len);
  int32_t result = 0x5A5A;
  uint32_t used = 0;
  if ((flags & 1) != 0) {
    const uint8_t status = Orva_HandleCommand(s.handle, &result, word.get(), wordLen, args.get(), argc, out.get(),
                                              capacity, &used, claimed);
    if (status > ORVA_CMD_NOT_FOUND) std::abort();
    // Unknown, or above the caller's level: nothing runs.
    const bool allowed = named != nullptr && named->minAccess <= claimed;
    if ((status == ORVA_CMD_NOT_FOUND) == allowed) std::abort();
    if (status == ORVA_CMD_NOT_FOUND && (result != 0x5A5A || used != 0)) std::abort();
    if (status != ORVA_CMD_OK && used != 0) std::abort();
    if (status == ORVA_CMD_OK) check_reply(out.get(), capacity, used);
  } else {
    const int r = touch_client_ORVA_SendCommand(s.conn, s.fwk, &result, reinterpret_cast<const uint8_t *>(word.get()),
                                                wordLen, args.get(), argc, &used, reinterpret_cast<uint8_t *>(out.get()),
                                                noOutput ? 0 : capacity, claimed);
    if (r != 0 && r != 1) std::abort();
    // The connection's grant caps the claim: a privileged word on a lesser connection fails.
    const uint8_t level = claimed < granted ? claimed : granted;
    if (r == 0 && (named == nullptr || named->minAccess > level || len == wordLen)) std::abort();
    if (r == 0) check_reply(out.get(), capacity, used);
  }
  s.handle->mState = STATE_OPENED;
  return 0;
}
