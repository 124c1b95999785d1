// Remote methods of the advanced use case engine, until the engine is part of the build:
// the skeleton checks and unpacks their calls, and each answers failure. The engine's own
// implementations replace this file.
#include "Calyx_Touch.h"
#include "MMDebug.h"

namespace {

// Logs the calling method's name at error level and returns 1. The skeleton's stubs copy results
// out only when a method returns 0, so the nonzero value keeps their zeroed locals from being sent
// as a handle or a size, and it travels back unchanged as the result of the call.
int engine_not_available(const char *method) {
  MM_LOG(MM_LOG_ERROR, "%s: advanced use case engine not available", method);
  return 1;
}

}  // namespace

extern "C" {

// __func__ is passed from each method because inside the helper it would name the helper itself.
// The parameters are unnamed since none is read, and the output pointers are left untouched: here
// the stub's aueHdl stays 0 and is not sent.
int Calyx_Touch_AUE_OpenSys(uint64_t, const Calyx_Touch_AueInfVer *, uint32_t, uint32_t *) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_CloseSys(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_Init(uint64_t, uint32_t, const Calyx_Touch_AueInitParams *) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_DeInit(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_GetEvent(uint64_t, uint32_t, uint32_t, uint32_t *, uint8_t *, uint32_t, Calyx_Touch_BufInfo *) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_FlushBuffer(uint64_t, uint8_t *, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcInit(uint64_t, uint32_t, uint32_t, const Calyx_Touch_ByteSeq *, uint32_t *) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_UcDeInit(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcGetModelInfo(uint64_t, uint32_t, uint32_t *, uint32_t *, uint64_t *) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_UcSetModel(uint64_t, uint32_t, const uint8_t *, uint32_t, uint32_t) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_UcStartDetect(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcStopDetect(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcSetParam(uint64_t, uint32_t, const Calyx_Touch_ByteSeq *) {
  return engine_not_available(__func__);
}
// The symbol id points to a local of the stub, but the model buffer is the client's own entry,
// passed straight through. Bytes written to it would be in that buffer even when the call fails,
// so it is left as it came.
int Calyx_Touch_AUE_UcAddSymbol(uint64_t, uint32_t, const uint8_t *, uint32_t, uint32_t *, uint8_t *, uint32_t) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_UcStartTrng(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcStopTrng(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcResetTrng(uint64_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcDelSymbol(uint64_t, uint32_t, uint32_t, uint8_t *, uint32_t) {
  return engine_not_available(__func__);
}
int Calyx_Touch_AUE_UcDisableSymbol(uint64_t, uint32_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcEnableSymbol(uint64_t, uint32_t, uint32_t) { return engine_not_available(__func__); }
int Calyx_Touch_AUE_UcTrySymbol(uint64_t, uint32_t, const uint8_t *, uint32_t, uint32_t *) {
  return engine_not_available(__func__);
}

}  // extern "C"
