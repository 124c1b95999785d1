/*
 * Answers the framework operations in place of an engine and keeps what they were called with in
 * the global g_spy. A call appends an entry, writes its outputs if it has any, and returns the
 * programmed result; a test resets the state, sets the result, makes its calls and looks the
 * entries up by name. Pointer arguments are kept as addresses only, so what they point to must
 * still be alive when a test reads through them. No lock guards the state.
 */
#include "rpc_spy.h"

#include <cstring>

#include "Calyx_Touch.h"

Spy g_spy;

void spy_reset() { g_spy = Spy{}; }

// Searches from the newest entry back, so the latest of several calls with one name is found, or
// null if there is none. The pointer goes stale at the next recorded call or reset, because the
// vector may move its entries.
const SpyCall *spy_last(const char *fn) {
  for (auto it = g_spy.calls.rbegin(); it != g_spy.calls.rend(); ++it)
    if (it->fn == fn) return &*it;
  return nullptr;
}

size_t spy_count(const char *fn) {
  size_t n = 0;
  // fn is a std::string, so == compares the text, and the outcome adds 0 or 1.
  for (const auto &c : g_spy.calls) n += (c.fn == fn);
  return n;
}

// Fills in the remote handle and leaves the framework handle null; record below does the reverse.
// The reference is good only until the next entry is added.
SpyCall &spy_record_aue(const char *fn, uint64_t remote, std::vector<uint64_t> v, std::vector<const void *> p) {
  g_spy.calls.push_back(SpyCall{fn, remote, nullptr, std::move(v), std::move(p), {}});
  return g_spy.calls.back();
}

void spy_fill(void *p, uint64_t bytes) {
  // memset must not be given a null pointer, even for zero bytes.
  if (p && bytes) std::memset(p, kSpyFill, bytes);
}

namespace {

SpyCall &record(const char *fn, const void *handle, std::vector<uint64_t> v = {}, std::vector<const void *> p = {}) {
  g_spy.calls.push_back(SpyCall{fn, 0, handle, std::move(v), std::move(p), {}});
  return g_spy.calls.back();
}

void fill(void *p, uint64_t bytes) { spy_fill(p, bytes); }

// These operations answer in one byte, so only the low 8 bits of the result are returned: 256
// would come out as 0.
uint8_t fw() { return static_cast<uint8_t>(g_spy.result); }

}  // namespace

extern "C" {

uint8_t Orva_Open(OrvaOpenParam *pOpenParam, OrvaHandle **ppDtf) {
  // No handle exists yet, so null is recorded. The one handed out is null too unless a test has
  // set openHandle.
  record("Orva_Open", nullptr, {}, {pOpenParam});
  *ppDtf = g_spy.openHandle;
  return fw();
}
uint8_t Orva_Close(OrvaHandle *h) {
  record("Orva_Close", h);
  return fw();
}
uint8_t Orva_Init(OrvaHandle *h, OrvaInitParam *p) {
  record("Orva_Init", h, {}, {p});
  return fw();
}
uint8_t Orva_DeInit(OrvaHandle *h) {
  record("Orva_DeInit", h);
  return fw();
}
uint8_t Orva_Start(OrvaHandle *h) {
  record("Orva_Start", h);
  return fw();
}
uint8_t Orva_Stop(OrvaHandle *h) {
  record("Orva_Stop", h);
  return fw();
}
uint8_t Orva_SetParams(OrvaHandle *h, const OrvaConfigProp *c, uint32_t *bitmap) {
  record("Orva_SetParams", h, {c->size}, {c->image});
  *bitmap = kSpyBitmap;
  return fw();
}
uint8_t Orva_GetTouchEvent(OrvaHandle *h, OrvaTouchEventRecord *e) {
  record("Orva_GetTouchEvent", h);
  *e = g_spy.event;
  return fw();
}
uint8_t Orva_GetLogBufSize(OrvaHandle *h, uint32_t *size) {
  record("Orva_GetLogBufSize", h);
  *size = kSpyLogBufSize;
  return fw();
}
uint8_t Orva_SetLogMask(OrvaHandle *h, uint32_t mask) {
  record("Orva_SetLogMask", h, {mask});
  return fw();
}
uint8_t Orva_ToggleLogging(OrvaHandle *h, uint8_t on) {
  record("Orva_ToggleLogging", h, {on});
  return fw();
}
uint8_t Orva_SetTTW(OrvaHandle *h, uint16_t mask) {
  record("Orva_SetTTW", h, {mask});
  return fw();
}
uint8_t Orva_SetInputEvent(OrvaHandle *h, const OrvaInputEvent *e) {
  record("Orva_SetInputEvent", h, {e->eventId, e->usbState, e->hdmiState});
  return fw();
}
uint8_t Orva_MaxQFirmwareDownload(OrvaHandle *h, const OrvaFwImage *img) {
  record("Orva_MaxQFirmwareDownload", h, {img->size}, {img->image});
  return fw();
}
uint8_t Orva_Debug_ReadAfeReg(OrvaHandle *h, uint16_t addr, uint16_t size, uint16_t *buf) {
  record("Orva_Debug_ReadAfeReg", h, {addr, size}, {buf});
  // size counts 16-bit values, so 4 of them take 8 bytes.
  fill(buf, 2ull * size);
  return fw();
}
uint8_t Orva_Debug_WriteAfeReg(OrvaHandle *h, uint16_t addr, uint16_t size, const uint16_t *buf) {
  record("Orva_Debug_WriteAfeReg", h, {addr, size}, {buf});
  return fw();
}
uint8_t Orva_HandleCommand(OrvaHandle *h, int32_t *result, const char *command, uint32_t commandLen,
                           const int32_t *args, uint32_t argsLen, char *output, uint32_t outputLen,
                           uint32_t *outputUsed, uint8_t accessLevel) {
  SpyCall &c = record("Orva_HandleCommand", h, {commandLen, argsLen, outputLen, accessLevel}, {command, args, output});
  // Copied, so the text stays readable after the caller's buffer is gone. It is read up to its
  // terminator and not by commandLen.
  c.text = command;
  *result = kSpyCmdResult;
  *outputUsed = kSpyOutputUsed;
  // The whole capacity is filled although only kSpyOutputUsed bytes are reported as used, so bytes
  // passed on beyond those can be recognised.
  fill(output, outputLen);
  return fw();
}

uint32_t touch_skarn_send_data(const char *format, int32_t id) {
  // Kept apart from calls, so spy_last and spy_count do not see traces. The format is stored as
  // given, without the id put in.
  g_spy.traces.emplace_back(format, id);
  return 0;
}

}  // extern "C"
