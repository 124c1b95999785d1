// Link-time doubles of the framework operations, of the engine's remote methods and of the
// trace call: each records its call and answers the programmed result. Spies with outputs
// write them whatever they answer, so a test can see that nothing reaches the client on
// failure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "orva_api.h"

struct SpyCall {
  std::string fn;
  uint64_t remote = 0;          // remote handle (engine methods)
  const void *handle = nullptr; // framework handle (framework operations)
  std::vector<uint64_t> v;      // scalar arguments in order
  std::vector<const void *> p;  // pointer arguments in order
  std::string text;             // command text
};

struct Spy {
  std::vector<SpyCall> calls;
  std::vector<std::pair<std::string, int32_t>> traces;
  int result = 0;               // answer of every spy
  OrvaHandle *openHandle = nullptr;
  OrvaTouchEventRecord event{}; // what Orva_GetTouchEvent hands out
};

extern Spy g_spy;

void spy_reset();
const SpyCall *spy_last(const char *fn);
size_t spy_count(const char *fn);
SpyCall &spy_record_aue(const char *fn, uint64_t remote, std::vector<uint64_t> v = {},
                        std::vector<const void *> p = {});
void spy_fill(void *p, uint64_t bytes);

// Values the spies write into their outputs.
constexpr uint32_t kSpyLogBufSize = 0x12345;
constexpr uint32_t kSpyBitmap = 0x21;
constexpr int32_t kSpyCmdResult = -7;
constexpr uint32_t kSpyOutputUsed = 6;
constexpr uint32_t kSpyAueHdl = 0xA0E1;
constexpr uint32_t kSpyUcHdl = 0xC0C2;
constexpr uint32_t kSpyUcId = 1;
constexpr uint64_t kSpyBufAddr = 0x1122334455667788ull;
constexpr uint32_t kSpyBufSize = 0x9000;
constexpr uint32_t kSpyModelSize = 7520;
constexpr uint32_t kSpyModelCnt = 3;
constexpr uint32_t kSpySymbolId = 0x51;
constexpr uint8_t kSpyFill = 0x5A; // written over every output sequence's capacity
