// Fuzzes Calyx_Touch_skel_invoke with random scalars words and argument arrays over real
// buffers. Input layout (little-endian):
//   u64 remote handle, u32 scalars word, u8 answer of the implementations behind the
//   skeleton; then, for each argument entry the scalars word counts (buffers first):
//   a buffer as u16 length and that many bytes (missing bytes are zero), a handle as u64.
// Every buffer is a heap block of exactly its length. Remote handle 1 owns a framework
// with id 1 (the first id of the table), so seeds can reach the framework's paths.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "Calyx_Touch.h"
#include "../fuzz_reader.h"
#include "fuzz_rpc.h"
#include "touch_handle.h"

namespace {

int g_framework;
constexpr uint32_t kMaxBuffer = 8192;

}  // namespace

OrvaHandle *fuzz_framework() { return reinterpret_cast<OrvaHandle *>(&g_framework); }

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  touch_handle_add(TOUCH_HANDLE_FWK, fuzz_framework(), 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Reader in{data, size};
  const uint64_t remote = in.take(8);
  const uint32_t scalars = static_cast<uint32_t>(in.take(4));
  g_fuzz_answer = static_cast<uint8_t>(in.take(1));
  const uint32_t nBufs = REMOTE_SCALARS_INBUFS(scalars) + REMOTE_SCALARS_OUTBUFS(scalars);
  const uint32_t nArgs = REMOTE_SCALARS_LENGTH(scalars);
  std::vector<remote_arg> args(nArgs ? nArgs : 1);
  std::vector<void *> blocks;
  for (uint32_t i = 0; i < nArgs; ++i) {
    if (i < nBufs) {
      uint32_t len = static_cast<uint32_t>(in.take(2)) % (kMaxBuffer + 1);
      void *block = std::malloc(len ? len : 1);
      for (uint32_t k = 0; k < len; ++k) static_cast<uint8_t *>(block)[k] = static_cast<uint8_t>(in.take(1));
      blocks.push_back(block);
      args[i].buf = {block, len};
    } else {
      args[i].h = in.take(8);
    }
  }
  const uint32_t live = touch_handle_count();
  Calyx_Touch_skel_invoke(remote, scalars, args.data());
  if (touch_handle_count() > live) {
    // Only ORVA_OpenSys adds an entry; it wrote the id at byte 4 of its primary output. It
    // must not pile up across inputs.
    const auto *o = static_cast<const uint8_t *>(args[0].buf.pv);
    const uint32_t id = o[4] | (o[5] << 8) | (o[6] << 16) | (static_cast<uint32_t>(o[7]) << 24);
    touch_handle_remove(TOUCH_HANDLE_FWK, id, remote);
  }
  for (void *b : blocks) std::free(b);
  return 0;
}
