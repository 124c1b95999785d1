// Host side of the remote runtime: packs each method's arguments as the skeleton expects
// them (primary input scalars little-endian at their offsets, then data buffers, then the
// primary output, then output sequences) and calls the skeleton directly.
#include "calyx_client.h"

#include <cstring>

#include "calyx_grant.h"

namespace {

// One call being packed: the primary input and output buffers and the argument array.
struct Call {
  // Zero-filled, so bytes that no put helper sets go out as 0. The longest primary input packed
  // here is the 17 bytes of ORVA_SendCommand; a method that needs more than 20 must enlarge the
  // array, because the put helpers rely on their offsets fitting.
  uint8_t in[20] = {};
  // Shared by every method's primary output, so the size has to cover the longest of them, the 24
  // bytes of AUE_GetEvent included.
  uint8_t out[CALYX_TOUCH_GET_TOUCH_EVENT_OUT_SIZE] = {};
  // The next entry is always args[nIn + nOut], so all inputs must be added before the first
  // output. Otherwise the counts in the scalars word would no longer tell where the outputs begin.
  // ORVA_SendCommand fills the most entries, five.
  remote_arg args[6] = {};
  uint32_t nIn = 0;
  uint32_t nOut = 0;

  void put_u8(uint32_t off, uint8_t v) { in[off] = v; }
  void put_u16(uint32_t off, uint16_t v) {
    in[off] = static_cast<uint8_t>(v);
    in[off + 1] = static_cast<uint8_t>(v >> 8);
  }
  // Shifting fixes the byte order whatever the host's own is: 0x11223344 at offset 4 puts 44 33 22
  // 11 into in[4] to in[7].
  void put_u32(uint32_t off, uint32_t v) {
    for (int i = 0; i < 4; ++i) in[off + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void put_bytes(uint32_t off, const void *src, uint32_t n) { std::memcpy(in + off, src, n); }
  // Each byte is widened to uint32_t before the shift. Left as uint8_t it would promote to int,
  // and a top byte of 0x80 or more would be shifted into the sign bit.
  uint32_t get_u32(uint32_t off) const {
    return static_cast<uint32_t>(out[off]) | (static_cast<uint32_t>(out[off + 1]) << 8) |
           (static_cast<uint32_t>(out[off + 2]) << 16) | (static_cast<uint32_t>(out[off + 3]) << 24);
  }
  // The low word comes first, matching the little-endian order of the single words.
  uint64_t get_u64(uint32_t off) const {
    return static_cast<uint64_t>(get_u32(off)) | (static_cast<uint64_t>(get_u32(off + 4)) << 32);
  }

  // Buffers in order: the primary input, input data, the primary output, output data.
  void buffer(const void *p, uint32_t len) { args[nIn + nOut] = remote_arg{remote_buf{const_cast<void *>(p), len}}; }
  // The entry points into this Call, so fields written after prim_in still reach the skeleton;
  // invoke_extended depends on that. For the same reason a packed Call must not be copied, as the
  // copy's entries would still point at the first object's buffers.
  void prim_in(uint32_t len) {
    buffer(in, len);
    ++nIn;
  }
  // The data is passed by pointer, not copied, so it must stay valid until the invoke returns.
  // remote_buf has no const pointer, hence the cast in buffer(); only the entry's place among the
  // inputs marks it as read-only.
  void in_data(const void *p, uint32_t len) {
    buffer(p, len);
    ++nIn;
  }
  void prim_out(uint32_t len) {
    buffer(out, len);
    ++nOut;
  }
  // The skeleton gets the caller's own buffer. Unlike values decoded from the primary output, its
  // contents are not held back when the call fails.
  void out_data(void *p, uint32_t len) {
    buffer(p, len);
    ++nOut;
  }

  // One input and two outputs, for example, give 0x00010200 with the method number added in bits
  // 24-28. Only numbers up to 30 may come this way: the field has five bits and 31 marks an
  // extended call.
  int invoke(uint64_t h, uint32_t method) {
    return Calyx_Touch_skel_invoke(h, REMOTE_SCALARS_MAKE(method, nIn, nOut), args);
  }
  // Extended methods: 31 in the scalars word, the real number leads the primary input.
  int invoke_extended(uint64_t h, uint32_t method) {
    // Takes bytes 0-3 of the primary input. Extended callers therefore start their own fields at
    // offset 4 and count these four bytes in the length they give to prim_in.
    put_u32(0, method);
    return Calyx_Touch_skel_invoke(h, REMOTE_SCALARS_MAKE(REMOTE_METHOD_EXTENDED, nIn, nOut), args);
  }
};

// Lets callers pass null for results they don't want. T is deduced from both arguments, so the
// value must have exactly the pointee's type, which is why signed results are cast to int32_t at
// the call.
template <typename T>
void set(T *dst, T v) {
  if (dst) *dst = v;
}

int handle_only(uint64_t h, uint32_t method, uint32_t handle) {
  Call c;
  c.put_u32(0, handle);
  c.prim_in(4);
  return c.invoke(h, method);
}

// Extended form of handle_only: the handle moves to offset 4 and the length grows to 8 to make
// room for the method number.
int handle_only_extended(uint64_t h, uint32_t method, uint32_t handle) {
  Call c;
  c.put_u32(4, handle);
  c.prim_in(8);
  return c.invoke_extended(h, method);
}

// Multiplies in 64 bits and clamps. 0x40000000 elements of 4 bytes make 0x100000000, which would
// wrap to a length of 0 in 32 bits; here it becomes 0xFFFFFFFF. An ordinary count of 3 gives 12.
uint32_t byte_len(uint32_t count, uint32_t size) {
  uint64_t n = static_cast<uint64_t>(count) * size;
  return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

}  // namespace

extern "C" {

// Passes a call through unpacked. The caller must supply as many entries as
// REMOTE_SCALARS_LENGTH(scalars) counts, in the order inputs, outputs, handles.
int touch_client_invoke(uint64_t h, uint32_t scalars, remote_arg *args) {
  return Calyx_Touch_skel_invoke(h, scalars, args);
}

// Opens the connection first and records its level second, since the grant is keyed by the handle
// that the open returns. *h is written only when both steps succeed.
int touch_client_open_level(uint8_t grantedLevel, uint64_t *h) {
  static const char uri[] = TOUCH_CLIENT_URI;
  Call c;
  // sizeof counts the terminating NUL, so the length field and the data buffer both include it.
  c.put_u32(0, sizeof uri);
  c.prim_in(4);
  c.in_data(uri, sizeof uri);
  c.args[2].h = 0;
  // The two input buffers take entries 0 and 1, which puts the returned handle in entry 2. Call
  // counts buffers only, so the handle count is given through MAKEX. The remote handle is 0
  // because no connection exists yet.
  int r = Calyx_Touch_skel_invoke(0, REMOTE_SCALARS_MAKEX(CALYX_TOUCH_open, 2, 0, 0, 1), c.args);
  if (r != 0) return r;
  const uint64_t conn = c.args[2].h;
  // Fails when the returned handle is 0 or the grant table is full. The connection is then closed
  // again, so that no open handle is left behind that the caller never learns of.
  if (calyx_conn_grant(conn, grantedLevel) != 0) {
    touch_client_close(conn);
    return 1;
  }
  *h = conn;
  return 0;
}

int touch_client_open(uint64_t *h) { return touch_client_open_level(TOUCH_CLIENT_LEVEL_DEFAULT, h); }
int touch_client_open_service(uint64_t *h) { return touch_client_open_level(TOUCH_CLIENT_LEVEL_SERVICE, h); }

int touch_client_close(uint64_t h) {
  remote_arg args[1];
  args[0].h = h;
  int r = Calyx_Touch_skel_invoke(h, REMOTE_SCALARS_MAKEX(CALYX_TOUCH_close, 0, 0, 1, 0), args);
  // Runs whatever the skeleton returned, so a failed close also loses its grant and frees the
  // slot. The level stays on record while the close call itself runs.
  calyx_conn_revoke(h);
  return r;
}

// With no inputs, the primary output is entry 0. Its first word goes to dummy and its second to
// *ppDtf, both only on success.
int touch_client_ORVA_OpenSys(uint64_t h, OrvaOpenParam *pOpenParam, uint32_t *ppDtf) {
  Call c;
  c.prim_out(8);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_OpenSys);
  if (r == 0) {
    if (pOpenParam) pOpenParam->dummy = static_cast<int32_t>(c.get_u32(0));
    set(ppDtf, c.get_u32(4));
  }
  return r;
}

int touch_client_ORVA_Init(uint64_t h, uint32_t pDtf, OrvaInitParam *pInitParam) {
  Call c;
  c.put_u32(0, pDtf);
  c.prim_in(4);
  c.prim_out(4);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_Init);
  if (r == 0 && pInitParam) pInitParam->dummy = static_cast<int32_t>(c.get_u32(0));
  return r;
}

int touch_client_ORVA_DeInit(uint64_t h, uint32_t pDtf) { return handle_only(h, CALYX_TOUCH_ORVA_DeInit, pDtf); }
int touch_client_ORVA_Start(uint64_t h, uint32_t pDtf) { return handle_only(h, CALYX_TOUCH_ORVA_Start, pDtf); }
int touch_client_ORVA_Stop(uint64_t h, uint32_t pDtf) { return handle_only(h, CALYX_TOUCH_ORVA_Stop, pDtf); }
int touch_client_ORVA_CloseSys(uint64_t h, uint32_t pDtf) { return handle_only(h, CALYX_TOUCH_ORVA_CloseSys, pDtf); }

int touch_client_ORVA_GetLogBufSize(uint64_t h, uint32_t pDtf, int32_t *pBufSizeTotal) {
  Call c;
  c.put_u32(0, pDtf);
  c.prim_in(4);
  c.prim_out(4);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_GetLogBufSize);
  if (r == 0) set(pBufSizeTotal, static_cast<int32_t>(c.get_u32(0)));
  return r;
}

int touch_client_ORVA_SetLogMask(uint64_t h, uint32_t pOrva, int32_t nLogMask) {
  Call c;
  c.put_u32(0, pOrva);
  c.put_u32(4, static_cast<uint32_t>(nLogMask));
  c.prim_in(8);
  return c.invoke(h, CALYX_TOUCH_ORVA_SetLogMask);
}

int touch_client_ORVA_ToggleLogging(uint64_t h, uint32_t pDtf, uint8_t enableLogging) {
  Call c;
  c.put_u32(0, pDtf);
  c.put_u8(4, enableLogging);
  // Fields are packed without padding: four bytes of handle and one flag byte make 5.
  c.prim_in(5);
  return c.invoke(h, CALYX_TOUCH_ORVA_ToggleLogging);
}

// The capacity travels twice, as a field at offset 4 and as the length of the data entry, and the
// two must agree. The entries are primary input, primary output, then the packet buffer.
int touch_client_ORVA_GetConfigProperty(uint64_t h, uint32_t pDtf, uint8_t *pConfigPkt, uint32_t capacity,
                                        uint32_t *ret) {
  Call c;
  c.put_u32(0, pDtf);
  c.put_u32(4, capacity);
  c.prim_in(8);
  c.prim_out(4);
  c.out_data(pConfigPkt, capacity);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_GetConfigProperty);
  if (r == 0) set(ret, c.get_u32(0));
  return r;
}

int touch_client_ORVA_SetParams(uint64_t h, uint32_t pDtf, const uint8_t *pConfigPkt, uint32_t size,
                                uint32_t *nSubPktErrorBitmap) {
  Call c;
  c.put_u32(0, pDtf);
  c.put_u32(4, size);
  c.prim_in(8);
  c.in_data(pConfigPkt, size);
  c.prim_out(4);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_SetParams);
  if (r == 0) set(nSubPktErrorBitmap, c.get_u32(0));
  return r;
}

int touch_client_ORVA_GetTouchEvent(uint64_t h, uint32_t pDtf, Calyx_Touch_TouchEvent *pTouchEvent,
                                    Calyx_Touch_LogInfo *pLogInfo) {
  Call c;
  c.put_u32(0, pDtf);
  c.prim_in(4);
  c.prim_out(CALYX_TOUCH_GET_TOUCH_EVENT_OUT_SIZE);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_GetTouchEvent);
  if (r == 0) {
    // A plain byte copy from the start of the output, so the structure's layout must match what
    // the skeleton writes there. The log info behind it is decoded field by field instead.
    if (pTouchEvent) std::memcpy(pTouchEvent, c.out, sizeof *pTouchEvent);
    if (pLogInfo) {
      pLogInfo->nLogBufferAppsAddr = c.get_u64(CALYX_TOUCH_LOG_INFO_OFFSET);
      pLogInfo->nLogBufferSize = c.get_u32(CALYX_TOUCH_LOG_INFO_OFFSET + 8);
      pLogInfo->align = 0;
    }
  }
  return r;
}

// There is no primary output here, so the log buffer directly follows the primary input as entry
// 1.
int touch_client_ORVA_FlushLog(uint64_t h, uint32_t pOrva, uint8_t *pLog, uint32_t capacity) {
  Call c;
  c.put_u32(0, pOrva);
  c.put_u32(4, capacity);
  c.prim_in(8);
  c.out_data(pLog, capacity);
  return c.invoke(h, CALYX_TOUCH_ORVA_FlushLog);
}

int touch_client_ORVA_DownloadFirmware(uint64_t h, uint32_t pOrva, const uint8_t *fw_image, uint32_t size) {
  Call c;
  c.put_u32(0, pOrva);
  c.put_u32(4, size);
  c.prim_in(8);
  c.in_data(fw_image, size);
  return c.invoke(h, CALYX_TOUCH_ORVA_DownloadFirmware);
}

int touch_client_ORVA_SetTTW(uint64_t h, uint32_t pDtf, uint32_t AUE_TTW_MASK) {
  Call c;
  c.put_u32(0, pDtf);
  c.put_u32(4, AUE_TTW_MASK);
  c.prim_in(8);
  return c.invoke(h, CALYX_TOUCH_ORVA_SetTTW);
}

int touch_client_ORVA_Debug_ReadAfeReg(uint64_t h, uint32_t pOrva, uint16_t nReadStartAddr, uint16_t nReadSize,
                                       uint16_t *readBuffer, uint32_t capacity) {
  Call c;
  c.put_u32(0, pOrva);
  c.put_u16(4, nReadStartAddr);
  c.put_u16(6, nReadSize);
  // Counts 16-bit elements, while the data entry is measured in bytes: a capacity of 10 is sent as
  // 10 here and as a 20-byte buffer below.
  c.put_u32(8, capacity);
  c.prim_in(12);
  c.out_data(readBuffer, byte_len(capacity, 2));
  return c.invoke(h, CALYX_TOUCH_ORVA_Debug_ReadAfeReg);
}

int touch_client_ORVA_Debug_WriteAfeReg(uint64_t h, uint32_t pOrva, uint16_t nWriteStartAddr, uint16_t nWriteSize,
                                        const uint16_t *writeBuffer, uint32_t count) {
  Call c;
  c.put_u32(0, pOrva);
  c.put_u16(4, nWriteStartAddr);
  c.put_u16(6, nWriteSize);
  c.put_u32(8, count);
  c.prim_in(12);
  c.in_data(writeBuffer, byte_len(count, 2));
  return c.invoke(h, CALYX_TOUCH_ORVA_Debug_WriteAfeReg);
}

// Packs three inputs (scalars, command text, arguments) and two outputs (result words, output
// text). argsLen counts int32_t values, so 3 arguments travel as 3 in the field and as 12 bytes in
// the entry.
int touch_client_ORVA_SendCommand(uint64_t h, uint32_t pORVA, int32_t *result, const uint8_t *command,
                                  uint32_t commandLen, const int32_t *args, uint32_t argsLen, uint32_t *outputUsed,
                                  uint8_t *output, uint32_t outputLen, uint8_t accessLevel) {
  Call c;
  c.put_u32(0, pORVA);
  c.put_u32(4, commandLen);
  c.put_u32(8, argsLen);
  c.put_u32(12, outputLen);
  // Carries the level the caller states for this command. The level granted to the connection is
  // not sent; it stays in the grant table under the handle.
  c.put_u8(16, accessLevel);
  c.prim_in(17);
  c.in_data(command, commandLen);
  c.in_data(args, byte_len(argsLen, 4));
  c.prim_out(8);
  c.out_data(output, outputLen);
  int r = c.invoke(h, CALYX_TOUCH_ORVA_SendCommand);
  if (r == 0) {
    set(result, static_cast<int32_t>(c.get_u32(0)));
    set(outputUsed, c.get_u32(4));
  }
  return r;
}

// pInputEvent must not be null. Its three fields are written one by one behind the handle, so the
// host structure's padding never reaches the skeleton.
int touch_client_ORVA_SetInputEvent(uint64_t h, uint32_t pORVA, const OrvaInputEvent *pInputEvent) {
  Call c;
  c.put_u32(0, pORVA);
  c.put_u32(4, pInputEvent->eventId);
  c.put_u32(8, pInputEvent->usbState);
  c.put_u32(12, pInputEvent->hdmiState);
  c.prim_in(16);
  return c.invoke(h, CALYX_TOUCH_ORVA_SetInputEvent);
}

// The version structure is spread over offsets 0 and 4 ahead of the handle at 8. sAueInfVer must
// not be null.
int touch_client_AUE_OpenSys(uint64_t h, const Calyx_Touch_AueInfVer *sAueInfVer, uint32_t orvaHdl,
                             uint32_t *aueHdl) {
  Call c;
  c.put_u32(0, static_cast<uint32_t>(sAueInfVer->major));
  c.put_u32(4, static_cast<uint32_t>(sAueInfVer->minor));
  c.put_u32(8, orvaHdl);
  c.prim_in(12);
  c.prim_out(4);
  int r = c.invoke(h, CALYX_TOUCH_AUE_OpenSys);
  if (r == 0) set(aueHdl, c.get_u32(0));
  return r;
}

int touch_client_AUE_CloseSys(uint64_t h, uint32_t aueHdl) { return handle_only(h, CALYX_TOUCH_AUE_CloseSys, aueHdl); }

int touch_client_AUE_Init(uint64_t h, uint32_t aueHdl, const Calyx_Touch_AueInitParams *pParams) {
  Call c;
  c.put_u32(0, aueHdl);
  c.put_u32(4, static_cast<uint32_t>(pParams->numTxLine));
  c.put_u32(8, static_cast<uint32_t>(pParams->numRxLine));
  c.prim_in(12);
  return c.invoke(h, CALYX_TOUCH_AUE_Init);
}

int touch_client_AUE_DeInit(uint64_t h, uint32_t aueHdl) { return handle_only(h, CALYX_TOUCH_AUE_DeInit, aueHdl); }

int touch_client_AUE_GetEvent(uint64_t h, uint32_t aueHdl, uint32_t nUcId, uint32_t *pUcId, uint8_t *pAueEvent,
                              uint32_t capacity, Calyx_Touch_BufInfo *pBufInfo) {
  Call c;
  c.put_u32(0, aueHdl);
  c.put_u32(4, nUcId);
  c.put_u32(8, capacity);
  c.prim_in(12);
  // The id sits at 0, the 64-bit address at 8 and the size at 16. Bytes 4-7 and 20-23 are not
  // read; they keep the address on an 8-byte boundary and round the total up to 24.
  c.prim_out(24);
  c.out_data(pAueEvent, capacity);
  int r = c.invoke(h, CALYX_TOUCH_AUE_GetEvent);
  if (r == 0) {
    set(pUcId, c.get_u32(0));
    if (pBufInfo) {
      pBufInfo->nBufferAppsAddr = c.get_u64(8);
      pBufInfo->nBufferSize = c.get_u32(16);
      pBufInfo->align = 0;
    }
  }
  return r;
}

// Takes no system handle besides the connection, so the capacity leads the primary input.
int touch_client_AUE_FlushBuffer(uint64_t h, uint8_t *pBuf, uint32_t capacity) {
  Call c;
  c.put_u32(0, capacity);
  c.prim_in(4);
  c.out_data(pBuf, capacity);
  return c.invoke(h, CALYX_TOUCH_AUE_FlushBuffer);
}

// The id goes ahead of the system handle, unlike in AUE_GetEvent, where the handle comes first.
int touch_client_AUE_UcInit(uint64_t h, uint32_t nUcId, uint32_t aueHdl, const uint8_t *pConfigPkt, uint32_t size,
                            uint32_t *ppUcHdl) {
  Call c;
  c.put_u32(0, nUcId);
  c.put_u32(4, aueHdl);
  c.put_u32(8, size);
  c.prim_in(12);
  c.in_data(pConfigPkt, size);
  c.prim_out(4);
  int r = c.invoke(h, CALYX_TOUCH_AUE_UcInit);
  if (r == 0) set(ppUcHdl, c.get_u32(0));
  return r;
}

int touch_client_AUE_UcDeInit(uint64_t h, uint32_t ucHdl) { return handle_only(h, CALYX_TOUCH_AUE_UcDeInit, ucHdl); }

int touch_client_AUE_UcGetModelInfo(uint64_t h, uint32_t ucHdl, uint32_t *modelSize, uint32_t *modelCnt,
                                    uint64_t *modelBufferAddr) {
  Call c;
  c.put_u32(0, ucHdl);
  c.prim_in(4);
  c.prim_out(16);
  int r = c.invoke(h, CALYX_TOUCH_AUE_UcGetModelInfo);
  if (r == 0) {
    set(modelSize, c.get_u32(0));
    set(modelCnt, c.get_u32(4));
    set(modelBufferAddr, c.get_u64(8));
  }
  return r;
}

int touch_client_AUE_UcSetModel(uint64_t h, uint32_t ucHdl, const uint8_t *pModelBuffer, uint32_t size,
                                uint32_t modelCnt) {
  Call c;
  c.put_u32(0, ucHdl);
  c.put_u32(4, size);
  c.put_u32(8, modelCnt);
  c.prim_in(12);
  c.in_data(pModelBuffer, size);
  return c.invoke(h, CALYX_TOUCH_AUE_UcSetModel);
}

int touch_client_AUE_UcStartDetect(uint64_t h, uint32_t ucHdl) {
  return handle_only_extended(h, CALYX_TOUCH_AUE_UcStartDetect, ucHdl);
}
int touch_client_AUE_UcStopDetect(uint64_t h, uint32_t ucHdl) {
  return handle_only_extended(h, CALYX_TOUCH_AUE_UcStopDetect, ucHdl);
}

// Offset 0 is left to invoke_extended, so three words are sent although only two are written here.
int touch_client_AUE_UcSetParam(uint64_t h, uint32_t ucHdl, const uint8_t *pConfigPkt, uint32_t size) {
  Call c;
  c.put_u32(4, ucHdl);
  c.put_u32(8, size);
  c.prim_in(12);
  c.in_data(pConfigPkt, size);
  return c.invoke_extended(h, CALYX_TOUCH_AUE_UcSetParam);
}

// Training data goes in and the model comes back in pModelBuffer, with the new symbol's id in the
// primary output. Size and capacity describe different buffers: size the third entry's input
// counterpart in entry 1, capacity the output in entry 3.
int touch_client_AUE_UcAddSymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pTrngData, uint32_t size,
                                 uint32_t *pSymbolId, uint8_t *pModelBuffer, uint32_t capacity) {
  Call c;
  c.put_u32(4, ucHdl);
  c.put_u32(8, size);
  c.put_u32(12, capacity);
  c.prim_in(16);
  c.in_data(pTrngData, size);
  c.prim_out(4);
  c.out_data(pModelBuffer, capacity);
  int r = c.invoke_extended(h, CALYX_TOUCH_AUE_UcAddSymbol);
  if (r == 0) set(pSymbolId, c.get_u32(0));
  return r;
}

int touch_client_AUE_UcStartTrng(uint64_t h, uint32_t ucHdl) {
  return handle_only_extended(h, CALYX_TOUCH_AUE_UcStartTrng, ucHdl);
}
int touch_client_AUE_UcStopTrng(uint64_t h, uint32_t ucHdl) {
  return handle_only_extended(h, CALYX_TOUCH_AUE_UcStopTrng, ucHdl);
}
int touch_client_AUE_UcResetTrng(uint64_t h, uint32_t ucHdl) {
  return handle_only_extended(h, CALYX_TOUCH_AUE_UcResetTrng, ucHdl);
}

int touch_client_AUE_UcDelSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId, uint8_t *pModelBuffer,
                                 uint32_t capacity) {
  Call c;
  c.put_u32(4, ucHdl);
  c.put_u32(8, nSymbolId);
  c.put_u32(12, capacity);
  c.prim_in(16);
  c.out_data(pModelBuffer, capacity);
  return c.invoke_extended(h, CALYX_TOUCH_AUE_UcDelSymbol);
}

// Shared by the enable and disable calls, which differ only in the method number; the 12 bytes are
// number, handle and symbol id.
static int symbol_call(uint64_t h, uint32_t method, uint32_t ucHdl, uint32_t nSymbolId) {
  Call c;
  c.put_u32(4, ucHdl);
  c.put_u32(8, nSymbolId);
  c.prim_in(12);
  return c.invoke_extended(h, method);
}

int touch_client_AUE_UcDisableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId) {
  return symbol_call(h, CALYX_TOUCH_AUE_UcDisableSymbol, ucHdl, nSymbolId);
}
int touch_client_AUE_UcEnableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId) {
  return symbol_call(h, CALYX_TOUCH_AUE_UcEnableSymbol, ucHdl, nSymbolId);
}

int touch_client_AUE_UcTrySymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pDetectData, uint32_t size,
                                 uint32_t *pSymbolId) {
  Call c;
  c.put_u32(4, ucHdl);
  c.put_u32(8, size);
  c.prim_in(12);
  c.in_data(pDetectData, size);
  c.prim_out(4);
  int r = c.invoke_extended(h, CALYX_TOUCH_AUE_UcTrySymbol);
  if (r == 0) set(pSymbolId, c.get_u32(0));
  return r;
}

}  // extern "C"
