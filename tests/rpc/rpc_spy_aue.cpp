// Spies of the engine's remote methods: they take the place of the placeholders.
#include "Calyx_Touch.h"
#include "rpc_spy.h"

extern "C" {

// Engine methods are recorded without their Calyx_Touch_ prefix, so a lookup has to ask for
// AUE_OpenSys. The result goes back as a full int, not cut to a byte as in the framework spies.
int Calyx_Touch_AUE_OpenSys(uint64_t h, const Calyx_Touch_AueInfVer *ver, uint32_t orvaHdl, uint32_t *aueHdl) {
  // A braced list refuses conversions that could change a value, such as signed to unsigned, hence
  // the casts.
  spy_record_aue("AUE_OpenSys", h, {static_cast<uint64_t>(ver->major), static_cast<uint64_t>(ver->minor), orvaHdl});
  *aueHdl = kSpyAueHdl;
  return g_spy.result;
}
int Calyx_Touch_AUE_CloseSys(uint64_t h, uint32_t aueHdl) {
  spy_record_aue("AUE_CloseSys", h, {aueHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_Init(uint64_t h, uint32_t aueHdl, const Calyx_Touch_AueInitParams *p) {
  // The line counts are copied out of the struct, so a test can check them after p is gone.
  spy_record_aue("AUE_Init", h, {aueHdl, static_cast<uint64_t>(p->numTxLine), static_cast<uint64_t>(p->numRxLine)});
  return g_spy.result;
}
int Calyx_Touch_AUE_DeInit(uint64_t h, uint32_t aueHdl) {
  spy_record_aue("AUE_DeInit", h, {aueHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_GetEvent(uint64_t h, uint32_t aueHdl, uint32_t nUcId, uint32_t *pUcId, uint8_t *ev,
                             uint32_t evLen, Calyx_Touch_BufInfo *info) {
  // Only the event buffer's address is recorded; pUcId and info are pure outputs and do not appear
  // in the entry.
  spy_record_aue("AUE_GetEvent", h, {aueHdl, nUcId, evLen}, {ev});
  *pUcId = kSpyUcId;
  // evLen is the capacity, and all of it is filled, so a test can tell how many bytes come
  // through.
  spy_fill(ev, evLen);
  // All eight bytes of this value differ, so an address cut to 32 bits on its way would show as
  // 0x55667788.
  info->nBufferAppsAddr = kSpyBufAddr;
  info->nBufferSize = kSpyBufSize;
  return g_spy.result;
}
int Calyx_Touch_AUE_FlushBuffer(uint64_t h, uint8_t *buf, uint32_t len) {
  spy_record_aue("AUE_FlushBuffer", h, {len}, {buf});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcInit(uint64_t h, uint32_t nUcId, uint32_t aueHdl, const Calyx_Touch_ByteSeq *p,
                           uint32_t *ppUcHdl) {
  // A byte sequence is split up: its length goes last among the scalars and its data address among
  // the pointers. The bytes are not copied.
  spy_record_aue("AUE_UcInit", h, {nUcId, aueHdl, p->dataLen}, {p->data});
  *ppUcHdl = kSpyUcHdl;
  return g_spy.result;
}
int Calyx_Touch_AUE_UcDeInit(uint64_t h, uint32_t ucHdl) {
  spy_record_aue("AUE_UcDeInit", h, {ucHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcGetModelInfo(uint64_t h, uint32_t ucHdl, uint32_t *size, uint32_t *cnt, uint64_t *addr) {
  // Size, count and address get three different values, so outputs swapped on the way back would
  // be noticed.
  spy_record_aue("AUE_UcGetModelInfo", h, {ucHdl});
  *size = kSpyModelSize;
  *cnt = kSpyModelCnt;
  *addr = kSpyBufAddr;
  return g_spy.result;
}
int Calyx_Touch_AUE_UcSetModel(uint64_t h, uint32_t ucHdl, const uint8_t *buf, uint32_t len, uint32_t cnt) {
  // The order is handle, length, count, so v[1] is len and v[2] is cnt.
  spy_record_aue("AUE_UcSetModel", h, {ucHdl, len, cnt}, {buf});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcStartDetect(uint64_t h, uint32_t ucHdl) {
  spy_record_aue("AUE_UcStartDetect", h, {ucHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcStopDetect(uint64_t h, uint32_t ucHdl) {
  // Takes the same arguments as the start call, so only the recorded name tells the two apart.
  spy_record_aue("AUE_UcStopDetect", h, {ucHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcSetParam(uint64_t h, uint32_t ucHdl, const Calyx_Touch_ByteSeq *p) {
  spy_record_aue("AUE_UcSetParam", h, {ucHdl, p->dataLen}, {p->data});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcAddSymbol(uint64_t h, uint32_t ucHdl, const uint8_t *trng, uint32_t trngLen, uint32_t *id,
                                uint8_t *model, uint32_t modelLen) {
  // p[0] is the input trng and p[1] the output model, with their lengths in v[1] and v[2]. Only
  // the model is filled afterwards.
  spy_record_aue("AUE_UcAddSymbol", h, {ucHdl, trngLen, modelLen}, {trng, model});
  *id = kSpySymbolId;
  spy_fill(model, modelLen);
  return g_spy.result;
}
int Calyx_Touch_AUE_UcStartTrng(uint64_t h, uint32_t ucHdl) {
  spy_record_aue("AUE_UcStartTrng", h, {ucHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcStopTrng(uint64_t h, uint32_t ucHdl) {
  spy_record_aue("AUE_UcStopTrng", h, {ucHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcResetTrng(uint64_t h, uint32_t ucHdl) {
  spy_record_aue("AUE_UcResetTrng", h, {ucHdl});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcDelSymbol(uint64_t h, uint32_t ucHdl, uint32_t id, uint8_t *model, uint32_t modelLen) {
  // Here id is an input and lands in v[1], where AUE_UcAddSymbol has trngLen; modelLen is v[2] in
  // both.
  spy_record_aue("AUE_UcDelSymbol", h, {ucHdl, id, modelLen}, {model});
  spy_fill(model, modelLen);
  return g_spy.result;
}
int Calyx_Touch_AUE_UcDisableSymbol(uint64_t h, uint32_t ucHdl, uint32_t id) {
  spy_record_aue("AUE_UcDisableSymbol", h, {ucHdl, id});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcEnableSymbol(uint64_t h, uint32_t ucHdl, uint32_t id) {
  spy_record_aue("AUE_UcEnableSymbol", h, {ucHdl, id});
  return g_spy.result;
}
int Calyx_Touch_AUE_UcTrySymbol(uint64_t h, uint32_t ucHdl, const uint8_t *data, uint32_t len, uint32_t *id) {
  // The id is an output and is not recorded. It gets the same value as in AUE_UcAddSymbol, so the
  // value alone does not tell which method wrote it.
  spy_record_aue("AUE_UcTrySymbol", h, {ucHdl, len}, {data});
  *id = kSpySymbolId;
  return g_spy.result;
}

}  // extern "C"
