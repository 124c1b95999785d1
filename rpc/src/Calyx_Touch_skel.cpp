// Skeleton of the Calyx_Touch interface: the descriptor, the checks of every call against
// it, and one unpacking stub per method. A method's row holds its descriptor and its stub,
// and the stubs find every argument through the descriptor, so a method's argument layout is
// written once. Buffers come from the client: nothing is read or written outside the lengths
// their entries give, and multi-byte values are moved byte by byte, so no buffer needs any
// alignment.
#include <array>
#include <cstddef>
#include <cstring>
#include <utility>

#include "Calyx_Touch.h"
#include "le_bytes.h"

// s_GetTouchEvent copies sizeof(Calyx_Touch_TouchEvent) bytes into the primary output, while the
// descriptor declares the size by constant. If the two drifted apart, the copy would no longer
// match the length that check_call has verified.
static_assert(sizeof(Calyx_Touch_TouchEvent) == CALYX_TOUCH_TOUCH_EVENT_SIZE, "pTouchEvent is 1,852 bytes");
static_assert(offsetof(Calyx_Touch_TouchEvent, sTouchEvent) == 4, "sTouchEvent follows 3 alignment bytes");
static_assert(sizeof(Calyx_Touch_LogInfo) == 16, "pLogInfo is 16 bytes");
// The input records are filled by Call::record, which copies sizeof(T) bytes from the parameter's
// offset. This one starts at byte 4, so 4 + 12 gives the 16 bytes that the ORVA_SetInputEvent row
// requires; a larger struct would be read past them.
static_assert(sizeof(OrvaInputEvent) == 12, "pInputEvent is 12 bytes");
static_assert(sizeof(Calyx_Touch_AueInfVer) == 8, "sAueInfVer is 8 bytes");
static_assert(sizeof(Calyx_Touch_AueInitParams) == 8, "pParams of AUE_Init is 8 bytes");
static_assert(sizeof(Calyx_Touch_BufInfo) == 16, "pBufInfo is 16 bytes");
// Only whole-structure copies, record and put_bytes, depend on the host's byte order. Single
// values go through the le16, le32 and le64 helpers.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "records are copied as little-endian bytes");

namespace {

// ---- descriptor ----

#define SC(nIn, nOut, nInH, nOutH) REMOTE_SCALARS_MAKEX(0, nIn, nOut, nInH, nOutH)
// IN and OUT describe a value that lies in the primary input or primary output: off is its byte
// offset there and size its length. Having no entry of its own, it takes SLIM_NO_BUFFER.
#define IN(name, type, off, size) {name, type, SLIM_DIR_IN, 0, 0, SLIM_NO_BUFFER, off, size}
#define OUT(name, type, off, size) {name, type, SLIM_DIR_OUT, 0, 0, SLIM_NO_BUFFER, off, size}
// A sequence is split in two: its data fills the entry numbered buf, and its element count is a
// 32-bit value at countOff in the primary input. elem is the size of one element in bytes, which
// check_call multiplies by the count.
#define SEQ_IN(name, elem, countOff, buf, flags) {name, SLIM_TYPE_SEQ, SLIM_DIR_IN, flags, elem, buf, countOff, 0}
// The count of an output sequence is also read from the primary input, since it is the client that
// says how many elements its buffer can take.
#define SEQ_OUT(name, elem, countOff, buf, flags) {name, SLIM_TYPE_SEQ, SLIM_DIR_OUT, flags, elem, buf, countOff, 0}
#define U32_IN(name, off) IN(name, SLIM_TYPE_U32, off, 4)
#define U32_OUT(name, off) OUT(name, SLIM_TYPE_U32, off, 4)

// Entries are numbered across the whole call: input buffers, then output buffers, then handles.
// Here entry 0 is the primary input with the length of the string, entry 1 the string and entry 2
// the returned handle. The order of the parameters matters as well, because the stubs address them
// by their index in these arrays.
constexpr slim_param p_open[] = {
    {"uri", SLIM_TYPE_STRING, SLIM_DIR_IN, 0, 1, 1, 0, 0},
    {"h", SLIM_TYPE_HANDLE, SLIM_DIR_OUT, 0, 0, 2, SLIM_NO_OFFSET, 8},
};
// With no buffers in the call, the handle is entry 0. It is carried by the entry itself, hence
// SLIM_NO_OFFSET.
constexpr slim_param p_close[] = {{"h", SLIM_TYPE_HANDLE, SLIM_DIR_IN, 0, 0, 0, SLIM_NO_OFFSET, 8}};
constexpr slim_param p_OpenSys[] = {OUT("pOpenParam", SLIM_TYPE_STRUCT, 0, 4), U32_OUT("ppDtf", 4)};
constexpr slim_param p_Init[] = {U32_IN("pDtf", 0), OUT("pInitParam", SLIM_TYPE_STRUCT, 0, 4)};
constexpr slim_param p_pDtf[] = {U32_IN("pDtf", 0)};
constexpr slim_param p_GetLogBufSize[] = {U32_IN("pDtf", 0), OUT("pBufSizeTotal", SLIM_TYPE_I32, 0, 4)};
constexpr slim_param p_SetLogMask[] = {U32_IN("pOrva", 0), IN("nLogMask", SLIM_TYPE_I32, 4, 4)};
constexpr slim_param p_ToggleLogging[] = {U32_IN("pDtf", 0), IN("enableLogging", SLIM_TYPE_U8, 4, 1)};
// Three entries: 0 is the primary input, 1 the primary output holding ret, and 2 the property
// data. The primary output comes first among the outputs, so the data is numbered 2.
// SLIM_FLAG_IN_STRUCT marks the sequences that the stubs hand over as a Calyx_Touch_ByteSeq; the
// others go as a pointer and a count. The checks do not look at the flag.
constexpr slim_param p_GetConfigProperty[] = {U32_IN("pDtf", 0), SEQ_OUT("pConfigProp", 1, 4, 2, SLIM_FLAG_IN_STRUCT),
                                          OUT("ret", SLIM_TYPE_ENUM, 0, 4)};
constexpr slim_param p_SetParams[] = {U32_IN("pDtf", 0), SEQ_IN("pConfigProp", 1, 4, 1, SLIM_FLAG_IN_STRUCT),
                                  U32_OUT("nSubPktErrorBitmap", 0)};
constexpr slim_param p_GetTouchEvent[] = {U32_IN("pDtf", 0),
                                      OUT("pTouchEvent", SLIM_TYPE_STRUCT, 0, CALYX_TOUCH_TOUCH_EVENT_SIZE),
                                      OUT("pLogInfo", SLIM_TYPE_STRUCT, CALYX_TOUCH_LOG_INFO_OFFSET, 16)};
constexpr slim_param p_FlushLog[] = {U32_IN("pOrva", 0), SEQ_OUT("pLogInfo", 1, 4, 1, SLIM_FLAG_IN_STRUCT)};
constexpr slim_param p_DownloadFirmware[] = {U32_IN("pOrva", 0), SEQ_IN("fw_image", 1, 4, 1, 0)};
constexpr slim_param p_SetTTW[] = {U32_IN("pDtf", 0), U32_IN("AUE_TTW_MASK", 4)};
// The count at byte 8 is in registers of 2 bytes, not in bytes: a count of 10 needs a data entry
// of at least 20 bytes. nReadSize is a separate value that the checks do not use.
constexpr slim_param p_ReadAfeReg[] = {U32_IN("pOrva", 0), IN("nReadStartAddr", SLIM_TYPE_U16, 4, 2),
                                   IN("nReadSize", SLIM_TYPE_U16, 6, 2), SEQ_OUT("readBuffer", 2, 8, 1, 0)};
constexpr slim_param p_WriteAfeReg[] = {U32_IN("pOrva", 0), IN("nWriteStartAddr", SLIM_TYPE_U16, 4, 2),
                                    IN("nWriteSize", SLIM_TYPE_U16, 6, 2), SEQ_IN("writeBuffer", 2, 8, 1, 0)};
// The primary input holds pORVA at 0, the three counts at 4, 8 and 12, and accessLevel at 16, so
// 17 bytes in all. The entries are 0 primary input, 1 command, 2 args, 3 primary output and 4
// output. An added input buffer would shift the last two and change their numbers.
constexpr slim_param p_SendCommand[] = {U32_IN("pORVA", 0),
                                    OUT("result", SLIM_TYPE_I32, 0, 4),
                                    SEQ_IN("command", 1, 4, 1, 0),
                                    SEQ_IN("args", 4, 8, 2, 0),
                                    U32_OUT("outputUsed", 4),
                                    SEQ_OUT("output", 1, 12, 4, 0),
                                    IN("accessLevel", SLIM_TYPE_U8, 16, 1)};
constexpr slim_param p_SetInputEvent[] = {U32_IN("pORVA", 0), IN("pInputEvent", SLIM_TYPE_STRUCT, 4, 12)};
constexpr slim_param p_AueOpenSys[] = {IN("sAueInfVer", SLIM_TYPE_STRUCT, 0, 8), U32_IN("orvaHdl", 8),
                                   U32_OUT("aueHdl", 0)};
constexpr slim_param p_aueHdl[] = {U32_IN("aueHdl", 0)};
constexpr slim_param p_AueInit[] = {U32_IN("aueHdl", 0), IN("pParams", SLIM_TYPE_STRUCT, 4, 8)};
// In the primary output pUcId takes bytes 0-3 and pBufInfo starts at 8, leaving 4-7 unused, so the
// row asks for 8 + 16 = 24 bytes.
constexpr slim_param p_AueGetEvent[] = {U32_IN("aueHdl", 0), IN("nUcId", SLIM_TYPE_ENUM, 4, 4), U32_OUT("pUcId", 0),
                                    SEQ_OUT("pAueEvent", 1, 8, 2, 0), OUT("pBufInfo", SLIM_TYPE_STRUCT, 8, 16)};
// The one method without a handle in its primary input: the count itself is at byte 0.
constexpr slim_param p_AueFlushBuffer[] = {SEQ_OUT("pBuf", 1, 0, 1, 0)};
constexpr slim_param p_AueUcInit[] = {IN("nUcId", SLIM_TYPE_ENUM, 0, 4), U32_IN("aueHdl", 4),
                                  SEQ_IN("pParams", 1, 8, 1, SLIM_FLAG_IN_STRUCT), U32_OUT("ppUcHdl", 0)};
constexpr slim_param p_ucHdl[] = {U32_IN("ucHdl", 0)};
constexpr slim_param p_AueUcGetModelInfo[] = {U32_IN("ucHdl", 0), U32_OUT("modelSize", 0), U32_OUT("modelCnt", 4),
                                          OUT("modelBufferAddr", SLIM_TYPE_U64, 8, 8)};
constexpr slim_param p_AueUcSetModel[] = {U32_IN("ucHdl", 0), SEQ_IN("pModelBuffer", 1, 4, 1, 0), U32_IN("modelCnt", 8)};
// Extended methods: the method number occupies bytes 0-3.
constexpr slim_param p_xucHdl[] = {U32_IN("ucHdl", 4)};
constexpr slim_param p_AueUcSetParam[] = {U32_IN("ucHdl", 4), SEQ_IN("pParams", 1, 8, 1, SLIM_FLAG_IN_STRUCT)};
// The 16 bytes of primary input are the method number, ucHdl, the count of training bytes at 8 and
// the model buffer's count at 12. With two input entries, the primary output is entry 2 and the
// model buffer entry 3.
constexpr slim_param p_AueUcAddSymbol[] = {U32_IN("ucHdl", 4), SEQ_IN("pTrngData", 1, 8, 1, 0), U32_OUT("pSymbolId", 0),
                                       SEQ_OUT("pModelBuffer", 1, 12, 3, 0)};
// No value is returned here, so there is no primary output, and the model buffer moves up to entry
// 1, right after the primary input.
constexpr slim_param p_AueUcDelSymbol[] = {U32_IN("ucHdl", 4), U32_IN("nSymbolId", 8), SEQ_OUT("pModelBuffer", 1, 12, 1, 0)};
constexpr slim_param p_AueUcSymbol[] = {U32_IN("ucHdl", 4), U32_IN("nSymbolId", 8)};
constexpr slim_param p_AueUcTrySymbol[] = {U32_IN("ucHdl", 4), SEQ_IN("pDetectData", 1, 8, 1, 0), U32_OUT("pSymbolId", 0)};


// ---- checks against the descriptor ----

uint32_t prim_u32(const remote_arg *a, int16_t off) {
  return le32_read(static_cast<const uint8_t *>(a->buf.pv) + off);
}

// Compares a call with its row and returns 0 or REMOTE_EBADPARM. It must run before any stub,
// since Call reads and writes without checks of its own. A row that has a sequence or a string
// must also have a primary input long enough to hold its count, because prim_u32 does not test for
// that.
int check_call(const slim_method &m, uint32_t sc, const remote_arg *args) {
  // Every count must match, not only their sum: the entries are located by these counts.
  if ((sc & 0x00FFFFFFu) != m.scalars) return REMOTE_EBADPARM;
  // The low 24 bits have just been found equal to the row's, so this is also the index of the
  // first output entry, which is the primary output whenever the row has one.
  const uint32_t nIn = REMOTE_SCALARS_INBUFS(sc);
  const remote_arg *primIn = m.primInLen ? &args[0] : nullptr;
  if (primIn && primIn->buf.nLen < m.primInLen) return REMOTE_EBADPARM;
  if (m.primOutLen && args[nIn].buf.nLen < m.primOutLen) return REMOTE_EBADPARM;
  for (uint32_t i = 0; i < m.nParams; ++i) {
    const slim_param &p = m.params[i];
    if (p.type != SLIM_TYPE_SEQ) continue;
    // The count is widened to 64 bits before the multiplication. With 4-byte elements a count of
    // 0x40000000 gives 0x100000000, which exceeds any 32-bit length; in 32 bits the product would
    // wrap to 0 and pass. A count of 0 passes with an empty entry.
    const uint64_t count = prim_u32(primIn, p.offset);
    if (count * p.elemSize > args[p.buffer].buf.nLen) return REMOTE_EBADPARM;
  }
  for (uint32_t i = 0; i < m.nParams; ++i) {
    const slim_param &p = m.params[i];
    if (p.type != SLIM_TYPE_STRING) continue;
    const uint32_t len = prim_u32(primIn, p.offset);
    const remote_arg &buf = args[p.buffer];
    // The length includes the terminating zero, so "abc" is sent as 4. A length of 0 has to be
    // refused first, as len - 1 would index far outside the buffer. The final zero lets the
    // implementation take the text as a C string; an earlier zero merely makes it shorter.
    if (len == 0 || len > buf.buf.nLen || static_cast<const char *>(buf.buf.pv)[len - 1] != '\0')
      return REMOTE_EBADPARM;
  }
  return 0;
}

// ---- a call's arguments, found through its method's parameters (checks have passed) ----

struct Seq {
  void *pv;
  uint32_t count;
};

// A view of one call that owns neither the row nor the entries and lives only while its stub runs.
// Each accessor takes the index of a parameter in the method's array and finds its place through
// the descriptor. None checks the parameter's type or direction, so a stub must pick the accessor
// that fits: in() looks only in entry 0 and out() only in the primary output.
struct Call {
  const slim_method &m;
  remote_arg *args;

  const slim_param &param(uint32_t i) const { return m.params[i]; }
  // A scalar or structure of the primary input, a field of the primary output.
  const uint8_t *in(uint32_t i) const { return static_cast<const uint8_t *>(args[0].buf.pv) + param(i).offset; }
  uint8_t *out(uint32_t i) const {
    return static_cast<uint8_t *>(args[REMOTE_SCALARS_INBUFS(m.scalars)].buf.pv) + param(i).offset;
  }

  uint8_t u8(uint32_t i) const { return *in(i); }
  uint16_t u16(uint32_t i) const { return le16_read(in(i)); }
  uint32_t u32(uint32_t i) const { return le32_read(in(i)); }
  // Copies the structure into a local instead of casting the pointer, because its offset in the
  // client's buffer may not suit the alignment of T.
  template <typename T>
  T record(uint32_t i) const {
    T v;
    std::memcpy(&v, in(i), sizeof v);
    return v;
  }
  // A sequence: its data entry and its element count in the primary input.
  Seq seq(uint32_t i) const { return Seq{args[param(i).buffer].buf.pv, u32(i)}; }
  const char *string(uint32_t i) const { return static_cast<const char *>(args[param(i).buffer].buf.pv); }
  remote_arg &handle(uint32_t i) const { return args[param(i).buffer]; }

  // at: a byte offset inside a structure parameter.
  void put_u32(uint32_t i, uint32_t v, size_t at = 0) const { le32_write(out(i) + at, v); }
  void put_u64(uint32_t i, uint64_t v, size_t at = 0) const { le64_write(out(i) + at, v); }
  void put_bytes(uint32_t i, const void *src, size_t n) const { std::memcpy(out(i), src, n); }
};

// ---- unpacking stubs ----

typedef int (*stub_fn)(const Call &c, uint64_t h);

// The remote handle is ignored, as this call is the one that creates it. The new handle is stored
// in its entry only on success.
int s_open(const Call &c, uint64_t) {
  uint64_t out = 0;
  int r = Calyx_Touch_open(c.string(0), &out);
  if (r == 0) c.handle(1).h = out;
  return r;
}
// The handle to close comes from the call's own handle entry, not from the remote handle that the
// other methods work with.
int s_close(const Call &c, uint64_t) { return Calyx_Touch_close(c.handle(0).h); }
int s_OpenSys(const Call &c, uint64_t h) {
  OrvaOpenParam param = {};
  uint32_t ppDtf = 0;
  int r = Calyx_Touch_ORVA_OpenSys(h, &param, &ppDtf);
  if (r == 0) {
    c.put_u32(0, static_cast<uint32_t>(param.dummy));
    c.put_u32(1, ppDtf);
  }
  return r;
}
int s_Init(const Call &c, uint64_t h) {
  OrvaInitParam param = {};
  int r = Calyx_Touch_ORVA_Init(h, c.u32(0), &param);
  if (r == 0) c.put_u32(1, static_cast<uint32_t>(param.dummy));
  return r;
}
int s_DeInit(const Call &c, uint64_t h) { return Calyx_Touch_ORVA_DeInit(h, c.u32(0)); }
int s_Start(const Call &c, uint64_t h) { return Calyx_Touch_ORVA_Start(h, c.u32(0)); }
int s_Stop(const Call &c, uint64_t h) { return Calyx_Touch_ORVA_Stop(h, c.u32(0)); }
int s_GetLogBufSize(const Call &c, uint64_t h) {
  int32_t size = 0;
  int r = Calyx_Touch_ORVA_GetLogBufSize(h, c.u32(0), &size);
  if (r == 0) c.put_u32(1, static_cast<uint32_t>(size));
  return r;
}
int s_SetLogMask(const Call &c, uint64_t h) {
  return Calyx_Touch_ORVA_SetLogMask(h, c.u32(0), static_cast<int32_t>(c.u32(1)));
}
int s_ToggleLogging(const Call &c, uint64_t h) { return Calyx_Touch_ORVA_ToggleLogging(h, c.u32(0), c.u8(1)); }
int s_GetConfigProperty(const Call &c, uint64_t h) {
  // The implementation works directly on the client's buffer, so the data needs no copying back;
  // only ret goes through the primary output.
  Seq s = c.seq(1);
  Calyx_Touch_ByteSeq prop = {static_cast<uint8_t *>(s.pv), s.count};
  uint32_t ret = 0;
  int r = Calyx_Touch_ORVA_GetConfigProperty(h, c.u32(0), &prop, &ret);
  if (r == 0) c.put_u32(2, ret);
  return r;
}
int s_SetParams(const Call &c, uint64_t h) {
  Seq s = c.seq(1);
  const Calyx_Touch_ByteSeq prop = {static_cast<uint8_t *>(s.pv), s.count};
  uint32_t bitmap = 0;
  int r = Calyx_Touch_ORVA_SetParams(h, c.u32(0), &prop, &bitmap);
  if (r == 0) c.put_u32(2, bitmap);
  return r;
}
int s_GetTouchEvent(const Call &c, uint64_t h) {
  Calyx_Touch_TouchEvent ev;
  Calyx_Touch_LogInfo log;
  // memset also clears the alignment bytes inside the structures, which an empty initializer need
  // not do. Both are copied out whole, so otherwise leftover stack bytes could reach the client.
  std::memset(&ev, 0, sizeof ev);
  std::memset(&log, 0, sizeof log);
  int r = Calyx_Touch_ORVA_GetTouchEvent(h, c.u32(0), &ev, &log);
  if (r == 0) {
    c.put_bytes(1, &ev, sizeof ev);
    c.put_bytes(2, &log, sizeof log);
  }
  return r;
}
int s_CloseSys(const Call &c, uint64_t h) { return Calyx_Touch_ORVA_CloseSys(h, c.u32(0)); }
int s_FlushLog(const Call &c, uint64_t h) {
  Seq s = c.seq(1);
  Calyx_Touch_ByteSeq log = {static_cast<uint8_t *>(s.pv), s.count};
  return Calyx_Touch_ORVA_FlushLog(h, c.u32(0), &log);
}
int s_DownloadFirmware(const Call &c, uint64_t h) {
  Seq s = c.seq(1);
  return Calyx_Touch_ORVA_DownloadFirmware(h, c.u32(0), static_cast<const uint8_t *>(s.pv), s.count);
}
int s_SetTTW(const Call &c, uint64_t h) { return Calyx_Touch_ORVA_SetTTW(h, c.u32(0), c.u32(1)); }
int s_ReadAfeReg(const Call &c, uint64_t h) {
  Seq s = c.seq(3);
  return Calyx_Touch_ORVA_Debug_ReadAfeReg(h, c.u32(0), c.u16(1), c.u16(2), static_cast<uint16_t *>(s.pv), s.count);
}
int s_WriteAfeReg(const Call &c, uint64_t h) {
  Seq s = c.seq(3);
  return Calyx_Touch_ORVA_Debug_WriteAfeReg(h, c.u32(0), c.u16(1), c.u16(2), static_cast<const uint16_t *>(s.pv),
                                            s.count);
}
// Two outcomes are kept apart: r tells whether the call itself worked, and result is the command's
// own value, sent only if r is 0. The output buffer is filled in place, with outputUsed sent
// beside it.
int s_SendCommand(const Call &c, uint64_t h) {
  Seq command = c.seq(2);
  Seq cargs = c.seq(3);
  Seq output = c.seq(5);
  int32_t result = 0;
  uint32_t outputUsed = 0;
  int r = Calyx_Touch_ORVA_SendCommand(h, c.u32(0), &result, static_cast<const uint8_t *>(command.pv), command.count,
                                       static_cast<const int32_t *>(cargs.pv), cargs.count, &outputUsed,
                                       static_cast<uint8_t *>(output.pv), output.count, c.u8(6));
  if (r == 0) {
    c.put_u32(1, static_cast<uint32_t>(result));
    c.put_u32(4, outputUsed);
  }
  return r;
}
int s_SetInputEvent(const Call &c, uint64_t h) {
  const OrvaInputEvent ev = c.record<OrvaInputEvent>(1);
  return Calyx_Touch_ORVA_SetInputEvent(h, c.u32(0), &ev);
}

int s_AueOpenSys(const Call &c, uint64_t h) {
  const Calyx_Touch_AueInfVer ver = c.record<Calyx_Touch_AueInfVer>(0);
  uint32_t aueHdl = 0;
  int r = Calyx_Touch_AUE_OpenSys(h, &ver, c.u32(1), &aueHdl);
  if (r == 0) c.put_u32(2, aueHdl);
  return r;
}
int s_AueCloseSys(const Call &c, uint64_t h) { return Calyx_Touch_AUE_CloseSys(h, c.u32(0)); }
int s_AueInit(const Call &c, uint64_t h) {
  const Calyx_Touch_AueInitParams params = c.record<Calyx_Touch_AueInitParams>(1);
  return Calyx_Touch_AUE_Init(h, c.u32(0), &params);
}
int s_AueDeInit(const Call &c, uint64_t h) { return Calyx_Touch_AUE_DeInit(h, c.u32(0)); }
int s_AueGetEvent(const Call &c, uint64_t h) {
  Seq ev = c.seq(3);
  uint32_t ucId = 0;
  Calyx_Touch_BufInfo info = {};
  int r = Calyx_Touch_AUE_GetEvent(h, c.u32(0), c.u32(1), &ucId, static_cast<uint8_t *>(ev.pv), ev.count, &info);
  if (r == 0) {
    c.put_u32(2, ucId);
    // The two fields are written one by one at their offsets within pBufInfo, so the address lands
    // at byte 8 of the primary output. Bytes of the structure outside these fields are not
    // written.
    c.put_u64(4, info.nBufferAppsAddr, offsetof(Calyx_Touch_BufInfo, nBufferAppsAddr));
    c.put_u32(4, info.nBufferSize, offsetof(Calyx_Touch_BufInfo, nBufferSize));
  }
  return r;
}
int s_AueFlushBuffer(const Call &c, uint64_t h) {
  Seq s = c.seq(0);
  return Calyx_Touch_AUE_FlushBuffer(h, static_cast<uint8_t *>(s.pv), s.count);
}
int s_AueUcInit(const Call &c, uint64_t h) {
  Seq s = c.seq(2);
  const Calyx_Touch_ByteSeq params = {static_cast<uint8_t *>(s.pv), s.count};
  uint32_t ucHdl = 0;
  // The descriptor lists nUcId before aueHdl, unlike the other methods that take aueHdl, so index
  // 0 is the use case and index 1 the handle.
  int r = Calyx_Touch_AUE_UcInit(h, c.u32(0), c.u32(1), &params, &ucHdl);
  if (r == 0) c.put_u32(3, ucHdl);
  return r;
}
int s_AueUcDeInit(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcDeInit(h, c.u32(0)); }
int s_AueUcGetModelInfo(const Call &c, uint64_t h) {
  uint32_t size = 0, cnt = 0;
  uint64_t addr = 0;
  int r = Calyx_Touch_AUE_UcGetModelInfo(h, c.u32(0), &size, &cnt, &addr);
  if (r == 0) {
    c.put_u32(1, size);
    c.put_u32(2, cnt);
    c.put_u64(3, addr);
  }
  return r;
}
int s_AueUcSetModel(const Call &c, uint64_t h) {
  Seq s = c.seq(1);
  return Calyx_Touch_AUE_UcSetModel(h, c.u32(0), static_cast<const uint8_t *>(s.pv), s.count, c.u32(2));
}
// From here on the methods are extended, yet the stubs still use index 0 for ucHdl: its offset of
// 4 comes from the descriptor, and the method number is not listed as a parameter.
int s_AueUcStartDetect(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcStartDetect(h, c.u32(0)); }
int s_AueUcStopDetect(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcStopDetect(h, c.u32(0)); }
int s_AueUcSetParam(const Call &c, uint64_t h) {
  Seq s = c.seq(1);
  const Calyx_Touch_ByteSeq params = {static_cast<uint8_t *>(s.pv), s.count};
  return Calyx_Touch_AUE_UcSetParam(h, c.u32(0), &params);
}
int s_AueUcAddSymbol(const Call &c, uint64_t h) {
  Seq trng = c.seq(1);
  Seq model = c.seq(3);
  uint32_t symbolId = 0;
  int r = Calyx_Touch_AUE_UcAddSymbol(h, c.u32(0), static_cast<const uint8_t *>(trng.pv), trng.count, &symbolId,
                                      static_cast<uint8_t *>(model.pv), model.count);
  if (r == 0) c.put_u32(2, symbolId);
  return r;
}
int s_AueUcStartTrng(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcStartTrng(h, c.u32(0)); }
int s_AueUcStopTrng(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcStopTrng(h, c.u32(0)); }
int s_AueUcResetTrng(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcResetTrng(h, c.u32(0)); }
int s_AueUcDelSymbol(const Call &c, uint64_t h) {
  Seq model = c.seq(2);
  return Calyx_Touch_AUE_UcDelSymbol(h, c.u32(0), c.u32(1), static_cast<uint8_t *>(model.pv), model.count);
}
int s_AueUcDisableSymbol(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcDisableSymbol(h, c.u32(0), c.u32(1)); }
int s_AueUcEnableSymbol(const Call &c, uint64_t h) { return Calyx_Touch_AUE_UcEnableSymbol(h, c.u32(0), c.u32(1)); }
int s_AueUcTrySymbol(const Call &c, uint64_t h) {
  Seq data = c.seq(1);
  uint32_t symbolId = 0;
  int r = Calyx_Touch_AUE_UcTrySymbol(h, c.u32(0), static_cast<const uint8_t *>(data.pv), data.count, &symbolId);
  if (r == 0) c.put_u32(2, symbolId);
  return r;
}

// ---- the method table: descriptor and stub of every method, in method-number order ----

struct Method {
  slim_method desc;
  stub_fn stub;
};

// Builds one row; in and out are the least lengths of the primary input and output, 0 meaning
// there is none. The parameter count is taken with sizeof, so params must be the array itself and
// not a pointer to it.
#define M(name, sc, in, out, params, stub) {{name, sc, in, out, sizeof(params) / sizeof(params[0]), params}, stub}

// The position of a row is its method number, so inserting or moving one renumbers those after it
// for every client. Row 31, AUE_UcStartDetect, is the first whose primary input starts with the
// method number; later rows need the same 4 leading bytes in their offsets and lengths.
constexpr Method kMethods[] = {
    M("open", SC(2, 0, 0, 1), 4, 0, p_open, s_open),
    M("close", SC(0, 0, 1, 0), 0, 0, p_close, s_close),
    M("ORVA_OpenSys", SC(0, 1, 0, 0), 0, 8, p_OpenSys, s_OpenSys),
    M("ORVA_Init", SC(1, 1, 0, 0), 4, 4, p_Init, s_Init),
    M("ORVA_DeInit", SC(1, 0, 0, 0), 4, 0, p_pDtf, s_DeInit),
    M("ORVA_Start", SC(1, 0, 0, 0), 4, 0, p_pDtf, s_Start),
    M("ORVA_Stop", SC(1, 0, 0, 0), 4, 0, p_pDtf, s_Stop),
    M("ORVA_GetLogBufSize", SC(1, 1, 0, 0), 4, 4, p_GetLogBufSize, s_GetLogBufSize),
    M("ORVA_SetLogMask", SC(1, 0, 0, 0), 8, 0, p_SetLogMask, s_SetLogMask),
    M("ORVA_ToggleLogging", SC(1, 0, 0, 0), 5, 0, p_ToggleLogging, s_ToggleLogging),
    M("ORVA_GetConfigProperty", SC(1, 2, 0, 0), 8, 4, p_GetConfigProperty, s_GetConfigProperty),
    M("ORVA_SetParams", SC(2, 1, 0, 0), 8, 4, p_SetParams, s_SetParams),
    M("ORVA_GetTouchEvent", SC(1, 1, 0, 0), 4, CALYX_TOUCH_GET_TOUCH_EVENT_OUT_SIZE, p_GetTouchEvent,
      s_GetTouchEvent),
    M("ORVA_CloseSys", SC(1, 0, 0, 0), 4, 0, p_pDtf, s_CloseSys),
    M("ORVA_FlushLog", SC(1, 1, 0, 0), 8, 0, p_FlushLog, s_FlushLog),
    M("ORVA_DownloadFirmware", SC(2, 0, 0, 0), 8, 0, p_DownloadFirmware, s_DownloadFirmware),
    M("ORVA_SetTTW", SC(1, 0, 0, 0), 8, 0, p_SetTTW, s_SetTTW),
    M("ORVA_Debug_ReadAfeReg", SC(1, 1, 0, 0), 12, 0, p_ReadAfeReg, s_ReadAfeReg),
    M("ORVA_Debug_WriteAfeReg", SC(2, 0, 0, 0), 12, 0, p_WriteAfeReg, s_WriteAfeReg),
    M("ORVA_SendCommand", SC(3, 2, 0, 0), 17, 8, p_SendCommand, s_SendCommand),
    M("ORVA_SetInputEvent", SC(1, 0, 0, 0), 16, 0, p_SetInputEvent, s_SetInputEvent),
    M("AUE_OpenSys", SC(1, 1, 0, 0), 12, 4, p_AueOpenSys, s_AueOpenSys),
    M("AUE_CloseSys", SC(1, 0, 0, 0), 4, 0, p_aueHdl, s_AueCloseSys),
    M("AUE_Init", SC(1, 0, 0, 0), 12, 0, p_AueInit, s_AueInit),
    M("AUE_DeInit", SC(1, 0, 0, 0), 4, 0, p_aueHdl, s_AueDeInit),
    M("AUE_GetEvent", SC(1, 2, 0, 0), 12, 24, p_AueGetEvent, s_AueGetEvent),
    M("AUE_FlushBuffer", SC(1, 1, 0, 0), 4, 0, p_AueFlushBuffer, s_AueFlushBuffer),
    M("AUE_UcInit", SC(2, 1, 0, 0), 12, 4, p_AueUcInit, s_AueUcInit),
    M("AUE_UcDeInit", SC(1, 0, 0, 0), 4, 0, p_ucHdl, s_AueUcDeInit),
    M("AUE_UcGetModelInfo", SC(1, 1, 0, 0), 4, 16, p_AueUcGetModelInfo, s_AueUcGetModelInfo),
    M("AUE_UcSetModel", SC(2, 0, 0, 0), 12, 0, p_AueUcSetModel, s_AueUcSetModel),
    M("AUE_UcStartDetect", SC(1, 0, 0, 0), 8, 0, p_xucHdl, s_AueUcStartDetect),
    M("AUE_UcStopDetect", SC(1, 0, 0, 0), 8, 0, p_xucHdl, s_AueUcStopDetect),
    M("AUE_UcSetParam", SC(2, 0, 0, 0), 12, 0, p_AueUcSetParam, s_AueUcSetParam),
    M("AUE_UcAddSymbol", SC(2, 2, 0, 0), 16, 4, p_AueUcAddSymbol, s_AueUcAddSymbol),
    M("AUE_UcStartTrng", SC(1, 0, 0, 0), 8, 0, p_xucHdl, s_AueUcStartTrng),
    M("AUE_UcStopTrng", SC(1, 0, 0, 0), 8, 0, p_xucHdl, s_AueUcStopTrng),
    M("AUE_UcResetTrng", SC(1, 0, 0, 0), 8, 0, p_xucHdl, s_AueUcResetTrng),
    M("AUE_UcDelSymbol", SC(1, 1, 0, 0), 16, 0, p_AueUcDelSymbol, s_AueUcDelSymbol),
    M("AUE_UcDisableSymbol", SC(1, 0, 0, 0), 12, 0, p_AueUcSymbol, s_AueUcDisableSymbol),
    M("AUE_UcEnableSymbol", SC(1, 0, 0, 0), 12, 0, p_AueUcSymbol, s_AueUcEnableSymbol),
    M("AUE_UcTrySymbol", SC(2, 1, 0, 0), 12, 4, p_AueUcTrySymbol, s_AueUcTrySymbol),
};
// Skel_invoke bounds extended method numbers by this constant, so a table with fewer rows would be
// indexed past its end.
static_assert(sizeof(kMethods) / sizeof(kMethods[0]) == CALYX_TOUCH_METHOD_COUNT, "one row per method");

// The interface descriptor: the descriptor column of the table.
template <size_t... I>
constexpr std::array<slim_method, sizeof...(I)> descriptors(std::index_sequence<I...>) {
  // The rows interleave descriptors with stubs, while the interface needs the descriptors side by
  // side, so the index pack copies each one into an array of its own, in the same order.
  return {{kMethods[I].desc...}};
}
constexpr std::array<slim_method, CALYX_TOUCH_METHOD_COUNT> g_methods =
    descriptors(std::make_index_sequence<CALYX_TOUCH_METHOD_COUNT>());

}  // namespace

// Holds a pointer into g_methods, which has static storage and so stays valid as long as the
// program runs.
extern "C" const slim_interface Calyx_Touch_slim = {CALYX_TOUCH_METHOD_COUNT, g_methods.data(), 0, nullptr};

// Finds the row of the requested method, checks the call against it and runs its stub. For
// AUE_UcTrySymbol the method field of the scalars holds REMOTE_METHOD_EXTENDED and bytes 0-3 of
// the primary input hold 41; the stub then finds ucHdl at 4 and the data count at 8.
extern "C" int Calyx_Touch_skel_invoke(uint64_t remoteHandle, uint32_t scalars, remote_arg *args) {
  uint32_t method = REMOTE_SCALARS_METHOD(scalars);
  if (method == REMOTE_METHOD_EXTENDED) {
    // check_call has not run yet, since the row is still unknown, so the presence and length of
    // the primary input must be tested here before the number is read from it.
    if (REMOTE_SCALARS_INBUFS(scalars) < 1 || args[0].buf.nLen < 4) return REMOTE_EBADPARM;
    method = prim_u32(&args[0], 0);
    // Numbers below REMOTE_METHOD_EXTENDED are refused in this form, because those rows have their
    // own arguments at byte 0, where the method number would be taken for a handle or a count.
    if (method < REMOTE_METHOD_EXTENDED || method >= CALYX_TOUCH_METHOD_COUNT) return REMOTE_EUNSUPPORTED;
  }
  const Method &row = kMethods[method];
  int r = check_call(row.desc, scalars, args);
  if (r != 0) return r;
  return row.stub(Call{row.desc, args}, remoteHandle);
}
