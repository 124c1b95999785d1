// Fakes behind the skeleton for fuzzing: every sequence they are handed is read or written
// over its whole declared extent, so a pointer or count that the skeleton got wrong shows
// up as an out-of-bounds access. Their answer comes from the input.
#include <cstring>

#include "Calyx_Touch.h"
#include "fuzz_rpc.h"

// Input sequences are summed through read_all, output buffers are filled through write_all, and
// fw() hands the current input's answer back to the caller, so its success and failure paths both
// run. Scalar outputs are set before the return whatever that answer is. The handle and id
// arguments are mostly ignored, since the subject is the pointers and counts that arrive with
// them.
uint8_t g_fuzz_answer = 0;

namespace {

// Being volatile, the final store must happen, which keeps the compiler from dropping the reads
// that the sum depends on.
volatile uint8_t g_sink;

// With n at 0 the pointer is never dereferenced, so an empty sequence may come with a null
// pointer.
void read_all(const void *p, uint64_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  uint8_t x = 0;
  for (uint64_t i = 0; i < n; ++i) x = static_cast<uint8_t>(x + b[i]);
  g_sink = x;
}
void write_all(void *p, uint64_t n) {
  // memset needs a valid pointer even for zero bytes, so empty buffers skip it.
  if (n) std::memset(p, 0xA5, n);
}
uint8_t fw() { return g_fuzz_answer; }

}  // namespace

extern "C" {

// The handle is handed out even when the answer reports a failure.
uint8_t Orva_Open(OrvaOpenParam *, OrvaHandle **pp) {
  *pp = fuzz_framework();
  return fw();
}
// The fuzzed framework never closes, so every input can still reach it.
uint8_t Orva_Close(OrvaHandle *h) { return h == fuzz_framework() ? 1 : fw(); }
uint8_t Orva_Init(OrvaHandle *, OrvaInitParam *p) {
  if (p) p->dummy = 1;
  return fw();
}
uint8_t Orva_DeInit(OrvaHandle *) { return fw(); }
uint8_t Orva_Start(OrvaHandle *) { return fw(); }
uint8_t Orva_Stop(OrvaHandle *) { return fw(); }
uint8_t Orva_SetParams(OrvaHandle *, const OrvaConfigProp *c, uint32_t *bitmap) {
  read_all(c->image, c->size);
  *bitmap = 1;
  return fw();
}
uint8_t Orva_GetTouchEvent(OrvaHandle *, OrvaTouchEventRecord *e) {
  write_all(e, sizeof *e);
  // This must follow the fill, which would otherwise overwrite it with 0xA5. Only the answer's low
  // bit counts: 2 gives 0 and 3 gives 1.
  e->logPresent = g_fuzz_answer & 1;
  return fw();
}
uint8_t Orva_GetLogBufSize(OrvaHandle *, uint32_t *size) {
  *size = 1;
  return fw();
}
uint8_t Orva_SetLogMask(OrvaHandle *, uint32_t) { return fw(); }
uint8_t Orva_ToggleLogging(OrvaHandle *, uint8_t) { return fw(); }
uint8_t Orva_SetTTW(OrvaHandle *, uint16_t) { return fw(); }
uint8_t Orva_SetInputEvent(OrvaHandle *, const OrvaInputEvent *e) {
  read_all(e, sizeof *e);
  return fw();
}
uint8_t Orva_MaxQFirmwareDownload(OrvaHandle *, const OrvaFwImage *img) {
  read_all(img->image, img->size);
  return fw();
}
uint8_t Orva_Debug_ReadAfeReg(OrvaHandle *, uint16_t, uint16_t size, uint16_t *buf) {
  // size counts 16-bit registers, so the extent in bytes is double: 65535 registers make 131070
  // bytes.
  write_all(buf, 2ull * size);
  return fw();
}
uint8_t Orva_Debug_WriteAfeReg(OrvaHandle *, uint16_t, uint16_t size, const uint16_t *buf) {
  read_all(buf, 2ull * size);
  return fw();
}
uint8_t Orva_HandleCommand(OrvaHandle *, int32_t *result, const char *command, uint32_t, const int32_t *args,
                           uint32_t argsLen, char *output, uint32_t outputLen, uint32_t *outputUsed, uint8_t) {
  // The declared length is ignored here, so the command must be terminated within its buffer or
  // strlen runs past the end.
  read_all(command, std::strlen(command));
  // The 64-bit factor keeps a huge count from wrapping: 0x40000000 arguments would come to 0 bytes
  // in 32-bit arithmetic and go unread.
  read_all(args, 4ull * argsLen);
  // The whole capacity is filled with no terminator and then reported as used, the largest reply a
  // caller can be given.
  write_all(output, outputLen);
  *result = 0;
  *outputUsed = outputLen;
  return fw();
}
uint32_t touch_skarn_send_data(const char *format, int32_t) {
  read_all(format, std::strlen(format));
  return 0;
}

// The answer is a uint8_t widened to int, so the fakes of this group return 0 to 255 and never a
// negative value.
int Calyx_Touch_AUE_OpenSys(uint64_t, const Calyx_Touch_AueInfVer *v, uint32_t, uint32_t *out) {
  read_all(v, sizeof *v);
  *out = 1;
  return fw();
}
int Calyx_Touch_AUE_CloseSys(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_Init(uint64_t, uint32_t, const Calyx_Touch_AueInitParams *p) {
  read_all(p, sizeof *p);
  return fw();
}
int Calyx_Touch_AUE_DeInit(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_GetEvent(uint64_t, uint32_t, uint32_t, uint32_t *uc, uint8_t *ev, uint32_t len,
                             Calyx_Touch_BufInfo *info) {
  *uc = 0;
  write_all(ev, len);
  write_all(info, sizeof *info);
  return fw();
}
int Calyx_Touch_AUE_FlushBuffer(uint64_t, uint8_t *buf, uint32_t len) {
  write_all(buf, len);
  return fw();
}
int Calyx_Touch_AUE_UcInit(uint64_t, uint32_t, uint32_t, const Calyx_Touch_ByteSeq *p, uint32_t *out) {
  // The descriptor itself is dereferenced even when dataLen is 0, so p must not be null, while its
  // data pointer may be.
  read_all(p->data, p->dataLen);
  *out = 1;
  return fw();
}
int Calyx_Touch_AUE_UcDeInit(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcGetModelInfo(uint64_t, uint32_t, uint32_t *a, uint32_t *b, uint64_t *c) {
  *a = *b = 1;
  *c = 1;
  return fw();
}
int Calyx_Touch_AUE_UcSetModel(uint64_t, uint32_t, const uint8_t *buf, uint32_t len, uint32_t) {
  read_all(buf, len);
  return fw();
}
int Calyx_Touch_AUE_UcStartDetect(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcStopDetect(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcSetParam(uint64_t, uint32_t, const Calyx_Touch_ByteSeq *p) {
  read_all(p->data, p->dataLen);
  return fw();
}
int Calyx_Touch_AUE_UcAddSymbol(uint64_t, uint32_t, const uint8_t *trng, uint32_t trngLen, uint32_t *id,
                                uint8_t *model, uint32_t modelLen) {
  read_all(trng, trngLen);
  // The model is purely an output here: its full declared length is overwritten, also when the
  // answer is a failure.
  write_all(model, modelLen);
  *id = 1;
  return fw();
}
int Calyx_Touch_AUE_UcStartTrng(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcStopTrng(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcResetTrng(uint64_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcDelSymbol(uint64_t, uint32_t, uint32_t, uint8_t *model, uint32_t len) {
  write_all(model, len);
  return fw();
}
int Calyx_Touch_AUE_UcDisableSymbol(uint64_t, uint32_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcEnableSymbol(uint64_t, uint32_t, uint32_t) { return fw(); }
int Calyx_Touch_AUE_UcTrySymbol(uint64_t, uint32_t, const uint8_t *data, uint32_t len, uint32_t *id) {
  read_all(data, len);
  *id = 1;
  return fw();
}

}  // extern "C"
