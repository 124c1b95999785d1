// Skeleton of the Calyx_Touch interface: the descriptor, the checks of every call against
// it, and one unpacking stub per method. Buffers come from the client: nothing is read or
// written outside the lengths their entries give, and multi-byte values are moved byte by
// byte, so no buffer needs any alignment.
#include <cstddef>
#include <cstring>

#include "Calyx_Touch.h"

static_assert(sizeof(Calyx_Touch_TouchEvent) == CALYX_TOUCH_TOUCH_EVENT_SIZE, "pTouchEvent is 1,852 bytes");
static_assert(offsetof(Calyx_Touch_TouchEvent, sTouchEvent) == 4, "sTouchEvent follows 3 alignment bytes");
static_assert(sizeof(Calyx_Touch_LogInfo) == 16, "pLogInfo is 16 bytes");
static_assert(sizeof(OrvaInputEvent) == 12, "pInputEvent is 12 bytes");
static_assert(sizeof(Calyx_Touch_AueInfVer) == 8, "sAueInfVer is 8 bytes");
static_assert(sizeof(Calyx_Touch_AueInitParams) == 8, "pParams of AUE_Init is 8 bytes");
static_assert(sizeof(Calyx_Touch_BufInfo) == 16, "pBufInfo is 16 bytes");
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are copied as little-endian bytes");

namespace {

// ---- descriptor ----

#define SC(nIn, nOut, nInH, nOutH) REMOTE_SCALARS_MAKEX(0, nIn, nOut, nInH, nOutH)
#define IN(name, type, off, size) {name, type, SLIM_DIR_IN, 0, 0, SLIM_NO_BUFFER, off, size}
#define OUT(name, type, off, size) {name, type, SLIM_DIR_OUT, 0, 0, SLIM_NO_BUFFER, off, size}
#define SEQ_IN(name, elem, countOff, buf, flags) {name, SLIM_TYPE_SEQ, SLIM_DIR_IN, flags, elem, buf, countOff, 0}
#define SEQ_OUT(name, elem, countOff, buf, flags) {name, SLIM_TYPE_SEQ, SLIM_DIR_OUT, flags, elem, buf, countOff, 0}
#define U32_IN(name, off) IN(name, SLIM_TYPE_U32, off, 4)
#define U32_OUT(name, off) OUT(name, SLIM_TYPE_U32, off, 4)

const slim_param p_open[] = {
    {"uri", SLIM_TYPE_STRING, SLIM_DIR_IN, 0, 1, 1, 0, 0},
    {"h", SLIM_TYPE_HANDLE, SLIM_DIR_OUT, 0, 0, 2, SLIM_NO_OFFSET, 8},
};
const slim_param p_close[] = {{"h", SLIM_TYPE_HANDLE, SLIM_DIR_IN, 0, 0, 0, SLIM_NO_OFFSET, 8}};
const slim_param p_OpenSys[] = {OUT("pOpenParam", SLIM_TYPE_STRUCT, 0, 4), U32_OUT("ppDtf", 4)};
const slim_param p_Init[] = {U32_IN("pDtf", 0), OUT("pInitParam", SLIM_TYPE_STRUCT, 0, 4)};
const slim_param p_pDtf[] = {U32_IN("pDtf", 0)};
const slim_param p_GetLogBufSize[] = {U32_IN("pDtf", 0), OUT("pBufSizeTotal", SLIM_TYPE_I32, 0, 4)};
const slim_param p_SetLogMask[] = {U32_IN("pOrva", 0), IN("nLogMask", SLIM_TYPE_I32, 4, 4)};
const slim_param p_ToggleLogging[] = {U32_IN("pDtf", 0), IN("enableLogging", SLIM_TYPE_U8, 4, 1)};
const slim_param p_GetConfigProperty[] = {U32_IN("pDtf", 0), SEQ_OUT("pConfigProp", 1, 4, 2, SLIM_FLAG_IN_STRUCT),
                                          OUT("ret", SLIM_TYPE_ENUM, 0, 4)};
const slim_param p_SetParams[] = {U32_IN("pDtf", 0), SEQ_IN("pConfigProp", 1, 4, 1, SLIM_FLAG_IN_STRUCT),
                                  U32_OUT("nSubPktErrorBitmap", 0)};
const slim_param p_GetTouchEvent[] = {U32_IN("pDtf", 0),
                                      OUT("pTouchEvent", SLIM_TYPE_STRUCT, 0, CALYX_TOUCH_TOUCH_EVENT_SIZE),
                                      OUT("pLogInfo", SLIM_TYPE_STRUCT, CALYX_TOUCH_LOG_INFO_OFFSET, 16)};
const slim_param p_FlushLog[] = {U32_IN("pOrva", 0), SEQ_OUT("pLogInfo", 1, 4, 1, SLIM_FLAG_IN_STRUCT)};
const slim_param p_DownloadFirmware[] = {U32_IN("pOrva", 0), SEQ_IN("fw_image", 1, 4, 1, 0)};
const slim_param p_SetTTW[] = {U32_IN("pDtf", 0), U32_IN("AUE_TTW_MASK", 4)};
const slim_param p_ReadAfeReg[] = {U32_IN("pOrva", 0), IN("nReadStartAddr", SLIM_TYPE_U16, 4, 2),
                                   IN("nReadSize", SLIM_TYPE_U16, 6, 2), SEQ_OUT("readBuffer", 2, 8, 1, 0)};
const slim_param p_WriteAfeReg[] = {U32_IN("pOrva", 0), IN("nWriteStartAddr", SLIM_TYPE_U16, 4, 2),
                                    IN("nWriteSize", SLIM_TYPE_U16, 6, 2), SEQ_IN("writeBuffer", 2, 8, 1, 0)};
const slim_param p_SendCommand[] = {U32_IN("pORVA", 0),
                                    OUT("result", SLIM_TYPE_I32, 0, 4),
                                    SEQ_IN("command", 1, 4, 1, 0),
                                    SEQ_IN("args", 4, 8, 2, 0),
                                    U32_OUT("outputUsed", 4),
                                    SEQ_OUT("output", 1, 12, 4, 0),
                                    IN("accessLevel", SLIM_TYPE_U8, 16, 1)};
const slim_param p_SetInputEvent[] = {U32_IN("pORVA", 0), IN("pInputEvent", SLIM_TYPE_STRUCT, 4, 12)};
const slim_param p_AueOpenSys[] = {IN("sAueInfVer", SLIM_TYPE_STRUCT, 0, 8), U32_IN("orvaHdl", 8),
                                   U32_OUT("aueHdl", 0)};
const slim_param p_aueHdl[] = {U32_IN("aueHdl", 0)};
const slim_param p_AueInit[] = {U32_IN("aueHdl", 0), IN("pParams", SLIM_TYPE_STRUCT, 4, 8)};
const slim_param p_AueGetEvent[] = {U32_IN("aueHdl", 0), IN("nUcId", SLIM_TYPE_ENUM, 4, 4), U32_OUT("pUcId", 0),
                                    SEQ_OUT("pAueEvent", 1, 8, 2, 0), OUT("pBufInfo", SLIM_TYPE_STRUCT, 8, 16)};
const slim_param p_AueFlushBuffer[] = {SEQ_OUT("pBuf", 1, 0, 1, 0)};
const slim_param p_AueUcInit[] = {IN("nUcId", SLIM_TYPE_ENUM, 0, 4), U32_IN("aueHdl", 4),
                                  SEQ_IN("pParams", 1, 8, 1, SLIM_FLAG_IN_STRUCT), U32_OUT("ppUcHdl", 0)};
const slim_param p_ucHdl[] = {U32_IN("ucHdl", 0)};
const slim_param p_AueUcGetModelInfo[] = {U32_IN("ucHdl", 0), U32_OUT("modelSize", 0), U32_OUT("modelCnt", 4),
                                          OUT("modelBufferAddr", SLIM_TYPE_U64, 8, 8)};
const slim_param p_AueUcSetModel[] = {U32_IN("ucHdl", 0), SEQ_IN("pModelBuffer", 1, 4, 1, 0), U32_IN("modelCnt", 8)};
// Extended methods: the method number occupies bytes 0-3.
const slim_param p_xucHdl[] = {U32_IN("ucHdl", 4)};
const slim_param p_AueUcSetParam[] = {U32_IN("ucHdl", 4), SEQ_IN("pParams", 1, 8, 1, SLIM_FLAG_IN_STRUCT)};
const slim_param p_AueUcAddSymbol[] = {U32_IN("ucHdl", 4), SEQ_IN("pTrngData", 1, 8, 1, 0), U32_OUT("pSymbolId", 0),
                                       SEQ_OUT("pModelBuffer", 1, 12, 3, 0)};
const slim_param p_AueUcDelSymbol[] = {U32_IN("ucHdl", 4), U32_IN("nSymbolId", 8), SEQ_OUT("pModelBuffer", 1, 12, 1, 0)};
const slim_param p_AueUcSymbol[] = {U32_IN("ucHdl", 4), U32_IN("nSymbolId", 8)};
const slim_param p_AueUcTrySymbol[] = {U32_IN("ucHdl", 4), SEQ_IN("pDetectData", 1, 8, 1, 0), U32_OUT("pSymbolId", 0)};

#define M(name, sc, in, out, params) {name, sc, in, out, sizeof(params) / sizeof(params[0]), params}
#define M0(name, sc, in, out) {name, sc, in, out, 0, nullptr}

const slim_method g_methods[CALYX_TOUCH_METHOD_COUNT] = {
    M("open", SC(2, 0, 0, 1), 4, 0, p_open),
    M("close", SC(0, 0, 1, 0), 0, 0, p_close),
    M("ORVA_OpenSys", SC(0, 1, 0, 0), 0, 8, p_OpenSys),
    M("ORVA_Init", SC(1, 1, 0, 0), 4, 4, p_Init),
    M("ORVA_DeInit", SC(1, 0, 0, 0), 4, 0, p_pDtf),
    M("ORVA_Start", SC(1, 0, 0, 0), 4, 0, p_pDtf),
    M("ORVA_Stop", SC(1, 0, 0, 0), 4, 0, p_pDtf),
    M("ORVA_GetLogBufSize", SC(1, 1, 0, 0), 4, 4, p_GetLogBufSize),
    M("ORVA_SetLogMask", SC(1, 0, 0, 0), 8, 0, p_SetLogMask),
    M("ORVA_ToggleLogging", SC(1, 0, 0, 0), 5, 0, p_ToggleLogging),
    M("ORVA_GetConfigProperty", SC(1, 2, 0, 0), 8, 4, p_GetConfigProperty),
    M("ORVA_SetParams", SC(2, 1, 0, 0), 8, 4, p_SetParams),
    M("ORVA_GetTouchEvent", SC(1, 1, 0, 0), 4, CALYX_TOUCH_GET_TOUCH_EVENT_OUT_SIZE, p_GetTouchEvent),
    M("ORVA_CloseSys", SC(1, 0, 0, 0), 4, 0, p_pDtf),
    M("ORVA_FlushLog", SC(1, 1, 0, 0), 8, 0, p_FlushLog),
    M("ORVA_DownloadFirmware", SC(2, 0, 0, 0), 8, 0, p_DownloadFirmware),
    M("ORVA_SetTTW", SC(1, 0, 0, 0), 8, 0, p_SetTTW),
    M("ORVA_Debug_ReadAfeReg", SC(1, 1, 0, 0), 12, 0, p_ReadAfeReg),
    M("ORVA_Debug_WriteAfeReg", SC(2, 0, 0, 0), 12, 0, p_WriteAfeReg),
    M("ORVA_SendCommand", SC(3, 2, 0, 0), 17, 8, p_SendCommand),
    M("ORVA_SetInputEvent", SC(1, 0, 0, 0), 16, 0, p_SetInputEvent),
    M("AUE_OpenSys", SC(1, 1, 0, 0), 12, 4, p_AueOpenSys),
    M("AUE_CloseSys", SC(1, 0, 0, 0), 4, 0, p_aueHdl),
    M("AUE_Init", SC(1, 0, 0, 0), 12, 0, p_AueInit),
    M("AUE_DeInit", SC(1, 0, 0, 0), 4, 0, p_aueHdl),
    M("AUE_GetEvent", SC(1, 2, 0, 0), 12, 24, p_AueGetEvent),
    M("AUE_FlushBuffer", SC(1, 1, 0, 0), 4, 0, p_AueFlushBuffer),
    M("AUE_UcInit", SC(2, 1, 0, 0), 12, 4, p_AueUcInit),
    M("AUE_UcDeInit", SC(1, 0, 0, 0), 4, 0, p_ucHdl),
    M("AUE_UcGetModelInfo", SC(1, 1, 0, 0), 4, 16, p_AueUcGetModelInfo),
    M("AUE_UcSetModel", SC(2, 0, 0, 0), 12, 0, p_AueUcSetModel),
    M("AUE_UcStartDetect", SC(1, 0, 0, 0), 8, 0, p_xucHdl),
    M("AUE_UcStopDetect", SC(1, 0, 0, 0), 8, 0, p_xucHdl),
    M("AUE_UcSetParam", SC(2, 0, 0, 0), 12, 0, p_AueUcSetParam),
    M("AUE_UcAddSymbol", SC(2, 2, 0, 0), 16, 4, p_AueUcAddSymbol),
    M("AUE_UcStartTrng", SC(1, 0, 0, 0), 8, 0, p_xucHdl),
    M("AUE_UcStopTrng", SC(1, 0, 0, 0), 8, 0, p_xucHdl),
    M("AUE_UcResetTrng", SC(1, 0, 0, 0), 8, 0, p_xucHdl),
    M("AUE_UcDelSymbol", SC(1, 1, 0, 0), 16, 0, p_AueUcDelSymbol),
    M("AUE_UcDisableSymbol", SC(1, 0, 0, 0), 12, 0, p_AueUcSymbol),
    M("AUE_UcEnableSymbol", SC(1, 0, 0, 0), 12, 0, p_AueUcSymbol),
    M("AUE_UcTrySymbol", SC(2, 1, 0, 0), 12, 4, p_AueUcTrySymbol),
};

// ---- byte-wise access ----

uint8_t rd_u8(const remote_arg *a, uint32_t off) { return static_cast<const uint8_t *>(a->buf.pv)[off]; }
uint16_t rd_u16(const remote_arg *a, uint32_t off) {
  const auto *p = static_cast<const uint8_t *>(a->buf.pv) + off;
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t rd_u32(const remote_arg *a, uint32_t off) {
  const auto *p = static_cast<const uint8_t *>(a->buf.pv) + off;
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
void wr_u32(remote_arg *a, uint32_t off, uint32_t v) {
  auto *p = static_cast<uint8_t *>(a->buf.pv) + off;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void wr_u64(remote_arg *a, uint32_t off, uint64_t v) {
  auto *p = static_cast<uint8_t *>(a->buf.pv) + off;
  for (int i = 0; i < 8; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void wr_bytes(remote_arg *a, uint32_t off, const void *src, uint32_t n) {
  std::memcpy(static_cast<uint8_t *>(a->buf.pv) + off, src, n);
}
template <typename T>
void rd_struct(const remote_arg *a, uint32_t off, T *dst) {
  std::memcpy(dst, static_cast<const uint8_t *>(a->buf.pv) + off, sizeof(T));
}

// ---- checks against the descriptor ----

int check_call(const slim_method &m, uint32_t sc, const remote_arg *args) {
  // Every count must match, not only their sum: the entries are located by these counts.
  if ((sc & 0x00FFFFFFu) != m.scalars) return REMOTE_EBADPARM;
  const uint32_t nIn = REMOTE_SCALARS_INBUFS(sc);
  const remote_arg *primIn = m.primInLen ? &args[0] : nullptr;
  if (primIn && primIn->buf.nLen < m.primInLen) return REMOTE_EBADPARM;
  if (m.primOutLen && args[nIn].buf.nLen < m.primOutLen) return REMOTE_EBADPARM;
  for (uint32_t i = 0; i < m.nParams; ++i) {
    const slim_param &p = m.params[i];
    if (p.type != SLIM_TYPE_SEQ) continue;
    const uint64_t count = rd_u32(primIn, static_cast<uint32_t>(p.offset));
    if (count * p.elemSize > args[p.buffer].buf.nLen) return REMOTE_EBADPARM;
  }
  for (uint32_t i = 0; i < m.nParams; ++i) {
    const slim_param &p = m.params[i];
    if (p.type != SLIM_TYPE_STRING) continue;
    const uint32_t len = rd_u32(primIn, static_cast<uint32_t>(p.offset));
    const remote_arg &buf = args[p.buffer];
    if (len == 0 || len > buf.buf.nLen || static_cast<const char *>(buf.buf.pv)[len - 1] != '\0')
      return REMOTE_EBADPARM;
  }
  return 0;
}

// ---- unpacking stubs: checks have passed ----

struct Seq {
  void *pv;
  uint32_t count;
};

Seq seq(const slim_method &m, uint32_t param, remote_arg *args) {
  const slim_param &p = m.params[param];
  return Seq{args[p.buffer].buf.pv, rd_u32(&args[0], static_cast<uint32_t>(p.offset))};
}

typedef int (*stub_fn)(const slim_method &m, uint64_t h, remote_arg *args);

int s_open(const slim_method &, uint64_t, remote_arg *args) {
  uint64_t out = 0;
  int r = Calyx_Touch_open(static_cast<const char *>(args[1].buf.pv), &out);
  if (r == 0) args[2].h = out;
  return r;
}
int s_close(const slim_method &, uint64_t, remote_arg *args) { return Calyx_Touch_close(args[0].h); }
int s_OpenSys(const slim_method &, uint64_t h, remote_arg *args) {
  OrvaOpenParam param = {};
  uint32_t ppDtf = 0;
  int r = Calyx_Touch_ORVA_OpenSys(h, &param, &ppDtf);
  if (r == 0) {
    wr_u32(&args[0], 0, static_cast<uint32_t>(param.dummy));
    wr_u32(&args[0], 4, ppDtf);
  }
  return r;
}
int s_Init(const slim_method &, uint64_t h, remote_arg *args) {
  OrvaInitParam param = {};
  int r = Calyx_Touch_ORVA_Init(h, rd_u32(&args[0], 0), &param);
  if (r == 0) wr_u32(&args[1], 0, static_cast<uint32_t>(param.dummy));
  return r;
}
int s_DeInit(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_ORVA_DeInit(h, rd_u32(&args[0], 0)); }
int s_Start(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_ORVA_Start(h, rd_u32(&args[0], 0)); }
int s_Stop(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_ORVA_Stop(h, rd_u32(&args[0], 0)); }
int s_GetLogBufSize(const slim_method &, uint64_t h, remote_arg *args) {
  int32_t size = 0;
  int r = Calyx_Touch_ORVA_GetLogBufSize(h, rd_u32(&args[0], 0), &size);
  if (r == 0) wr_u32(&args[1], 0, static_cast<uint32_t>(size));
  return r;
}
int s_SetLogMask(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_ORVA_SetLogMask(h, rd_u32(&args[0], 0), static_cast<int32_t>(rd_u32(&args[0], 4)));
}
int s_ToggleLogging(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_ORVA_ToggleLogging(h, rd_u32(&args[0], 0), rd_u8(&args[0], 4));
}
int s_GetConfigProperty(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 1, args);
  Calyx_Touch_ByteSeq prop = {static_cast<uint8_t *>(s.pv), s.count};
  uint32_t ret = 0;
  int r = Calyx_Touch_ORVA_GetConfigProperty(h, rd_u32(&args[0], 0), &prop, &ret);
  if (r == 0) wr_u32(&args[1], 0, ret);
  return r;
}
int s_SetParams(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 1, args);
  const Calyx_Touch_ByteSeq prop = {static_cast<uint8_t *>(s.pv), s.count};
  uint32_t bitmap = 0;
  int r = Calyx_Touch_ORVA_SetParams(h, rd_u32(&args[0], 0), &prop, &bitmap);
  if (r == 0) wr_u32(&args[2], 0, bitmap);
  return r;
}
int s_GetTouchEvent(const slim_method &, uint64_t h, remote_arg *args) {
  Calyx_Touch_TouchEvent ev;
  Calyx_Touch_LogInfo log;
  std::memset(&ev, 0, sizeof ev);
  std::memset(&log, 0, sizeof log);
  int r = Calyx_Touch_ORVA_GetTouchEvent(h, rd_u32(&args[0], 0), &ev, &log);
  if (r == 0) {
    wr_bytes(&args[1], 0, &ev, sizeof ev);
    wr_bytes(&args[1], CALYX_TOUCH_LOG_INFO_OFFSET, &log, sizeof log);
  }
  return r;
}
int s_CloseSys(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_ORVA_CloseSys(h, rd_u32(&args[0], 0)); }
int s_FlushLog(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 1, args);
  Calyx_Touch_ByteSeq log = {static_cast<uint8_t *>(s.pv), s.count};
  return Calyx_Touch_ORVA_FlushLog(h, rd_u32(&args[0], 0), &log);
}
int s_DownloadFirmware(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 1, args);
  return Calyx_Touch_ORVA_DownloadFirmware(h, rd_u32(&args[0], 0), static_cast<const uint8_t *>(s.pv), s.count);
}
int s_SetTTW(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_ORVA_SetTTW(h, rd_u32(&args[0], 0), rd_u32(&args[0], 4));
}
int s_ReadAfeReg(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 3, args);
  return Calyx_Touch_ORVA_Debug_ReadAfeReg(h, rd_u32(&args[0], 0), rd_u16(&args[0], 4), rd_u16(&args[0], 6),
                                           static_cast<uint16_t *>(s.pv), s.count);
}
int s_WriteAfeReg(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 3, args);
  return Calyx_Touch_ORVA_Debug_WriteAfeReg(h, rd_u32(&args[0], 0), rd_u16(&args[0], 4), rd_u16(&args[0], 6),
                                            static_cast<const uint16_t *>(s.pv), s.count);
}
int s_SendCommand(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq command = seq(m, 2, args);
  Seq cargs = seq(m, 3, args);
  Seq output = seq(m, 5, args);
  int32_t result = 0;
  uint32_t outputUsed = 0;
  int r = Calyx_Touch_ORVA_SendCommand(h, rd_u32(&args[0], 0), &result, static_cast<const uint8_t *>(command.pv),
                                       command.count, static_cast<const int32_t *>(cargs.pv), cargs.count,
                                       &outputUsed, static_cast<uint8_t *>(output.pv), output.count,
                                       rd_u8(&args[0], 16));
  if (r == 0) {
    wr_u32(&args[3], 0, static_cast<uint32_t>(result));
    wr_u32(&args[3], 4, outputUsed);
  }
  return r;
}
int s_SetInputEvent(const slim_method &, uint64_t h, remote_arg *args) {
  OrvaInputEvent ev;
  rd_struct(&args[0], 4, &ev);
  return Calyx_Touch_ORVA_SetInputEvent(h, rd_u32(&args[0], 0), &ev);
}

int s_AueOpenSys(const slim_method &, uint64_t h, remote_arg *args) {
  Calyx_Touch_AueInfVer ver;
  rd_struct(&args[0], 0, &ver);
  uint32_t aueHdl = 0;
  int r = Calyx_Touch_AUE_OpenSys(h, &ver, rd_u32(&args[0], 8), &aueHdl);
  if (r == 0) wr_u32(&args[1], 0, aueHdl);
  return r;
}
int s_AueCloseSys(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_AUE_CloseSys(h, rd_u32(&args[0], 0)); }
int s_AueInit(const slim_method &, uint64_t h, remote_arg *args) {
  Calyx_Touch_AueInitParams params;
  rd_struct(&args[0], 4, &params);
  return Calyx_Touch_AUE_Init(h, rd_u32(&args[0], 0), &params);
}
int s_AueDeInit(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_AUE_DeInit(h, rd_u32(&args[0], 0)); }
int s_AueGetEvent(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq ev = seq(m, 3, args);
  uint32_t ucId = 0;
  Calyx_Touch_BufInfo info = {};
  int r = Calyx_Touch_AUE_GetEvent(h, rd_u32(&args[0], 0), rd_u32(&args[0], 4), &ucId, static_cast<uint8_t *>(ev.pv),
                                   ev.count, &info);
  if (r == 0) {
    wr_u32(&args[1], 0, ucId);
    wr_u64(&args[1], 8, info.nBufferAppsAddr);
    wr_u32(&args[1], 16, info.nBufferSize);
  }
  return r;
}
int s_AueFlushBuffer(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 0, args);
  return Calyx_Touch_AUE_FlushBuffer(h, static_cast<uint8_t *>(s.pv), s.count);
}
int s_AueUcInit(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 2, args);
  const Calyx_Touch_ByteSeq params = {static_cast<uint8_t *>(s.pv), s.count};
  uint32_t ucHdl = 0;
  int r = Calyx_Touch_AUE_UcInit(h, rd_u32(&args[0], 0), rd_u32(&args[0], 4), &params, &ucHdl);
  if (r == 0) wr_u32(&args[2], 0, ucHdl);
  return r;
}
int s_AueUcDeInit(const slim_method &, uint64_t h, remote_arg *args) { return Calyx_Touch_AUE_UcDeInit(h, rd_u32(&args[0], 0)); }
int s_AueUcGetModelInfo(const slim_method &, uint64_t h, remote_arg *args) {
  uint32_t size = 0, cnt = 0;
  uint64_t addr = 0;
  int r = Calyx_Touch_AUE_UcGetModelInfo(h, rd_u32(&args[0], 0), &size, &cnt, &addr);
  if (r == 0) {
    wr_u32(&args[1], 0, size);
    wr_u32(&args[1], 4, cnt);
    wr_u64(&args[1], 8, addr);
  }
  return r;
}
int s_AueUcSetModel(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 1, args);
  return Calyx_Touch_AUE_UcSetModel(h, rd_u32(&args[0], 0), static_cast<const uint8_t *>(s.pv), s.count,
                                    rd_u32(&args[0], 8));
}
int s_AueUcStartDetect(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcStartDetect(h, rd_u32(&args[0], 4));
}
int s_AueUcStopDetect(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcStopDetect(h, rd_u32(&args[0], 4));
}
int s_AueUcSetParam(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq s = seq(m, 1, args);
  const Calyx_Touch_ByteSeq params = {static_cast<uint8_t *>(s.pv), s.count};
  return Calyx_Touch_AUE_UcSetParam(h, rd_u32(&args[0], 4), &params);
}
int s_AueUcAddSymbol(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq trng = seq(m, 1, args);
  Seq model = seq(m, 3, args);
  uint32_t symbolId = 0;
  int r = Calyx_Touch_AUE_UcAddSymbol(h, rd_u32(&args[0], 4), static_cast<const uint8_t *>(trng.pv), trng.count,
                                      &symbolId, static_cast<uint8_t *>(model.pv), model.count);
  if (r == 0) wr_u32(&args[2], 0, symbolId);
  return r;
}
int s_AueUcStartTrng(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcStartTrng(h, rd_u32(&args[0], 4));
}
int s_AueUcStopTrng(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcStopTrng(h, rd_u32(&args[0], 4));
}
int s_AueUcResetTrng(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcResetTrng(h, rd_u32(&args[0], 4));
}
int s_AueUcDelSymbol(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq model = seq(m, 2, args);
  return Calyx_Touch_AUE_UcDelSymbol(h, rd_u32(&args[0], 4), rd_u32(&args[0], 8), static_cast<uint8_t *>(model.pv),
                                     model.count);
}
int s_AueUcDisableSymbol(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcDisableSymbol(h, rd_u32(&args[0], 4), rd_u32(&args[0], 8));
}
int s_AueUcEnableSymbol(const slim_method &, uint64_t h, remote_arg *args) {
  return Calyx_Touch_AUE_UcEnableSymbol(h, rd_u32(&args[0], 4), rd_u32(&args[0], 8));
}
int s_AueUcTrySymbol(const slim_method &m, uint64_t h, remote_arg *args) {
  Seq data = seq(m, 1, args);
  uint32_t symbolId = 0;
  int r = Calyx_Touch_AUE_UcTrySymbol(h, rd_u32(&args[0], 4), static_cast<const uint8_t *>(data.pv), data.count,
                                      &symbolId);
  if (r == 0) wr_u32(&args[2], 0, symbolId);
  return r;
}

const stub_fn g_stubs[CALYX_TOUCH_METHOD_COUNT] = {
    s_open,          s_close,           s_OpenSys,           s_Init,           s_DeInit,
    s_Start,         s_Stop,            s_GetLogBufSize,     s_SetLogMask,     s_ToggleLogging,
    s_GetConfigProperty, s_SetParams,   s_GetTouchEvent,     s_CloseSys,       s_FlushLog,
    s_DownloadFirmware, s_SetTTW,       s_ReadAfeReg,        s_WriteAfeReg,    s_SendCommand,
    s_SetInputEvent, s_AueOpenSys,      s_AueCloseSys,       s_AueInit,        s_AueDeInit,
    s_AueGetEvent,   s_AueFlushBuffer,  s_AueUcInit,         s_AueUcDeInit,    s_AueUcGetModelInfo,
    s_AueUcSetModel, s_AueUcStartDetect, s_AueUcStopDetect,  s_AueUcSetParam,  s_AueUcAddSymbol,
    s_AueUcStartTrng, s_AueUcStopTrng,  s_AueUcResetTrng,    s_AueUcDelSymbol, s_AueUcDisableSymbol,
    s_AueUcEnableSymbol, s_AueUcTrySymbol,
};

}  // namespace

extern "C" const slim_interface Calyx_Touch_slim = {CALYX_TOUCH_METHOD_COUNT, g_methods, 0, nullptr};

extern "C" int Calyx_Touch_skel_invoke(uint64_t remoteHandle, uint32_t scalars, remote_arg *args) {
  uint32_t method = REMOTE_SCALARS_METHOD(scalars);
  if (method == REMOTE_METHOD_EXTENDED) {
    if (REMOTE_SCALARS_INBUFS(scalars) < 1 || args[0].buf.nLen < 4) return REMOTE_EBADPARM;
    method = rd_u32(&args[0], 0);
    if (method < REMOTE_METHOD_EXTENDED || method >= CALYX_TOUCH_METHOD_COUNT) return REMOTE_EUNSUPPORTED;
  }
  const slim_method &m = g_methods[method];
  int r = check_call(m, scalars, args);
  if (r != 0) return r;
  return g_stubs[method](m, remoteHandle, args);
}
