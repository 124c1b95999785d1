// Remote methods of the advanced use case engine: thin wrappers over the engine functions.
// The client holds the engine and user-case handles as opaque ids bound to its connection;
// an id that is unknown, released or another connection's is refused. Every value the client
// passes is checked before the engine sees it, and data it sends is copied into records of
// the engine's own before a user case reads it.
#include <cstring>
#include <mutex>

#include "Calyx_Touch.h"
#include "aueInf.h"
#include "touch_driver_stub.h"
#include "touch_handle.h"

namespace {

// Turns each remote call into an engine call: it resolves the client's id for connection h, checks
// the arguments, runs the engine function and reduces its outcome to a small result code between
// an entry and an exit log line. Plain methods do this through forward(), while those with several
// failure cases spell it out. AueContext::ucHostId links each user case to its client id, and the
// buffers are filed under that same id. Initialisation, release and shutdown must therefore keep
// the handle table, the buffers and ucHostId in step. An engine is opened first, then a user case
// is initialised, then its model and symbols are handled.
AueContext *engine(uint64_t h, uint32_t id) {
  return static_cast<AueContext *>(touch_handle_get(TOUCH_HANDLE_AUE, id, h));
}

/* A fetch looks its engine up and passes the engine's gate under this lock, and a close
 * removes the engine's id under it: the close's shutdown then waits for every fetch that
 * found the engine, and later fetches find no engine. */
std::mutex g_closeLock;

// Returns null when the id is unknown or the gate refuses entry. A non-null result must be paired
// with aueGateLeave, or a later close would wait for this caller.
AueContext *enter_engine(uint64_t h, uint32_t id) {
  std::lock_guard<std::mutex> lk(g_closeLock);
  // Lookup and gate entry form one step under the lock. Otherwise a close could shut the engine
  // down between them and leave c dangling.
  AueContext *c = engine(h, id);
  return c && aueGateEnter(c) == 0 ? c : nullptr;
}

AueUcHandle *user_case(uint64_t h, uint32_t id) {
  return static_cast<AueUcHandle *>(touch_handle_get(TOUCH_HANDLE_AUE_UC, id, h));
}

// The text goes through "%s", so a '%' inside it is never read as a directive.
void say(const char *text) { MM_LOG(MM_LOG_INFO, "%s", text); }

// Borrows its strings; the callers pass literals, which outlive the call.
struct Texts {
  const char *enter;
  const char *fail;
  const char *exit;
};

/* Entry line, the call (non-zero: failure line, result 1), exit line. */
template <typename Call>
int forward(const Texts &t, Call call) {
  say(t.enter);
  // Any engine error becomes 1, so the client learns that the call failed but not why.
  const int result = call() != 0 ? 1 : 0;
  if (result) say(t.fail);
  say(t.exit);
  return result;
}

/* A user case is gone once the engine no longer holds its context. */
bool uc_gone(AueContext *c, uint32_t uc, const AueUcHandle *h) {
  // The slot is read under the engine's own lock. h is only compared and never followed, because
  // it may already have been freed.
  MM_CriticalSection_Enter(c->mLock);
  const bool gone = c->pUcCtx[uc] != h;
  MM_CriticalSection_Leave(c->mLock);
  return gone;
}

/* After a shutdown has destroyed the engine's user cases: their buffers and ids go too. */
struct UcIds {
  // A copy taken while the engine is alive, since the ids are needed after its context may be
  // gone.
  uint32_t id[AUE_UC_COUNT];
};

// Names each slot explicitly. A further user case would have to be added here, or its id would
// stay 0 and never be cleaned up.
UcIds uc_ids(const AueContext *c) { return UcIds{{c->ucHostId[0], c->ucHostId[1]}}; }

void forget_user_cases(uint64_t h, const UcIds &ids) {
  for (uint32_t id : ids.id) {
    // 0 is never a valid id and marks a user case for which no handle is outstanding.
    if (id == 0) continue;
    (void)AueIonBufferPop(id);
    // Runs whatever the buffer release returned, so no id is left pointing at a destroyed user
    // case.
    touch_handle_remove(TOUCH_HANDLE_AUE_UC, id, h);
  }
}

// Carries the buffer's address and size out of the callback; failed tells its refusal apart from
// other fetch errors.
struct VappsCheck {
  uint64_t apps;
  uint32_t size;
  uint8_t failed;
};

/* Runs before the event is taken, so an event whose buffer cannot be named stays queued. */
uint32_t vapps_check(uint32_t ucId, void *arg) {
  auto *v = static_cast<VappsCheck *>(arg);
  // Returning 0 lets the fetch go on with apps and size filled in; any other value stops it.
  if (AueIonBufferGetVapps(ucId, &v->apps, &v->size) == 0) return 0;
  v->failed = 1;
  return 1;
}

}  // namespace

extern "C" {

int Calyx_Touch_AUE_OpenSys(uint64_t h, const Calyx_Touch_AueInfVer *pVersion, uint32_t orvaHdl,
                            uint32_t *aueHdl) {
  return forward({"Calyx_ORVA_Forward_AueOpen E", "AueOpen failed", "Calyx_ORVA_Forward_AueOpen X"}, [&]() {
    // May be null for an unknown id. The engine is still opened in that case and closed again
    // below, once no id has been given out.
    OrvaHandle *orva = static_cast<OrvaHandle *>(touch_handle_get(TOUCH_HANDLE_FWK, orvaHdl, h));
    const sAueInfVer version = {pVersion->major, pVersion->minor};
    AueContext *c = nullptr;
    if (AueOpen(&version, orva, &c) != AUE_SUCCESS) return 1;
    /* The engine needs a live framework to register with and to read its heap id from. */
    const uint32_t id = orva ? touch_handle_add(TOUCH_HANDLE_AUE, c, h) : 0;
    // Covers both a missing framework and a full handle table. Without an id the client could
    // never close this engine, so it is closed here.
    if (id == 0) {
      (void)AueClose(c);
      return 1;
    }
    *aueHdl = id;
    return 0;
  });
}

int Calyx_Touch_AUE_CloseSys(uint64_t h, uint32_t aueHdl) {
  return forward({"Calyx_ORVA_Forward_AueClose E", "AueClose failed", "Calyx_ORVA_Forward_AueClose X"}, [&]() {
    AueContext *c = nullptr;
    {
      // Once the id is removed under the lock, no new fetch can find the engine. The lock is
      // dropped before AueClose, so waiting for running fetches does not hold up those of other
      // engines.
      std::lock_guard<std::mutex> lk(g_closeLock);
      c = engine(h, aueHdl);
      if (c) touch_handle_remove(TOUCH_HANDLE_AUE, aueHdl, h);
    }
    if (!c) return 1;
    // Must come before AueClose, after which c may no longer be read.
    const UcIds ids = uc_ids(c);
    if (AueClose(c) != AUE_SUCCESS) return 1;
    // Follows the shutdown because the user cases could still be working in their buffers until
    // then.
    forget_user_cases(h, ids);
    return 0;
  });
}

int Calyx_Touch_AUE_Init(uint64_t h, uint32_t aueHdl, const Calyx_Touch_AueInitParams *pParams) {
  // Does not use forward() because its failure line reports the two line counts.
  say("Calyx_ORVA_Forward_AueInit E");
  const AueInitParams p = {static_cast<uint32_t>(pParams->numTxLine), static_cast<uint32_t>(pParams->numRxLine)};
  int result = 0;
  if (AueInit(engine(h, aueHdl), &p) != AUE_SUCCESS) {
    MM_LOG(MM_LOG_INFO, "AueInit failed! Tx = %d, Rx = %d", pParams->numTxLine, pParams->numRxLine);
    result = 1;
  }
  say("Calyx_ORVA_Forward_AueInit X");
  return result;
}

int Calyx_Touch_AUE_DeInit(uint64_t h, uint32_t aueHdl) {
  return forward({"Calyx_ORVA_Forward_AueDeInit E", "AueDeInit failed", "Calyx_ORVA_Forward_AueDeInit X"}, [&]() {
    AueContext *c = engine(h, aueHdl);
    // Needed before uc_ids, which reads through c.
    if (!c) return 1;
    const UcIds ids = uc_ids(c);
    if (AueDeInit(c) != AUE_SUCCESS) return 1;
    forget_user_cases(h, ids);
    // Unlike after a close, the context lives on. Ids left here would be taken for existing
    // handles by the next AUE_UcInit.
    c->ucHostId[0] = c->ucHostId[1] = 0;
    return 0;
  });
}

int Calyx_Touch_AUE_GetEvent(uint64_t h, uint32_t aueHdl, uint32_t nUcId, uint32_t *pUcId, uint8_t *pAueEvent,
                             uint32_t pAueEventLen, Calyx_Touch_BufInfo *pBufInfo) {
  say("Calyx_ORVA_Forward_AueGetEvent E");
  int result = 1;
  AueContext *c = enter_engine(h, aueHdl);
  // A size of 0 means that there is no event type for this user case, and the fetch is refused.
  const uint32_t size = AueEventSize(nUcId);
  VappsCheck buffer = {0, 0, 0};
  /* An event that would not fit the client's buffer is not taken. */
  if (!c || size == 0 || !pAueEvent || pAueEventLen < size) {
    say("AueGetEvent failed");
  } else if (AueGetEventChecked(c, static_cast<uint8_t>(nUcId), pUcId, pAueEvent, vapps_check, &buffer) !=
             AUE_SUCCESS) {
    say(buffer.failed ? "AueIonBufferGetVapps failed" : "AueGetEvent failed");
  } else {
    touch_skarn_send_data("AUE_TTW_EVENT_SEND: ENTER; ID : %d", 0);
    // Set by vapps_check during the fetch, so address and size belong to the user case whose event
    // was just taken.
    pBufInfo->nBufferAppsAddr = buffer.apps;
    pBufInfo->nBufferSize = buffer.size;
    say("AueGetEvent Success!");
    result = 0;
  }
  // Each path after a successful enter_engine runs through here, including the refusals, so the
  // gate is always left.
  if (c) aueGateLeave(c);
  say("Calyx_ORVA_Forward_AueGetEvent X");
  return result;
}

int Calyx_Touch_AUE_FlushBuffer(uint64_t, uint8_t *pBuf, uint32_t pBufLen) {
  MM_LOG(MM_LOG_INFO, "[Calyx_Touch_AUE_FlushBuffer] flush buffer @0x%p with %d Bytes", static_cast<void *>(pBuf),
         pBufLen);
  return 0;
}

int Calyx_Touch_AUE_UcInit(uint64_t h, uint32_t nUcId, uint32_t aueHdl, const Calyx_Touch_ByteSeq *pParams,
                           uint32_t *ppUcHdl) {
  MM_LOG(MM_LOG_INFO, "Calyx_ORVA_Forward_AueUcInit E with user case %d", nUcId);
  int result = 1;
  AueContext *c = engine(h, aueHdl);
  AueUcHandle *uh = nullptr;
  const AueParamPacket packet = {pParams->data, pParams->dataLen};
  // The range check comes before the narrowing cast: 257 would otherwise turn into user case 1.
  // The tests stop at the first failure, so the engine function is not called with a null context.
  if (!c || nUcId >= AUE_UC_COUNT || AueUcInit(static_cast<uint8_t>(nUcId), c, &packet, &uh) != AUE_SUCCESS || !uh) {
    say("AueUcInit failed");
  } else {
    /* A repeated initialisation gets the handle it had. */
    uint32_t id = c->ucHostId[nUcId];
    // A stored id counts only if it still resolves to this very handle; a stale one is replaced by
    // a new entry.
    const bool fresh = id == 0 || touch_handle_get(TOUCH_HANDLE_AUE_UC, id, h) != uh;
    if (fresh) id = touch_handle_add(TOUCH_HANDLE_AUE_UC, uh, h);
    if (id == 0) {
      say("AueUcInit failed");
    } else if (AueIonBufferPush(id, nUcId) != AUE_SUCCESS) {
      say("AueIonBufferPush failed");
      // Separates a buffer failure from a failed initialisation, which gives 1.
      result = 4;
      /* A user case the client gets no handle for could never be released: undo it. */
      if (fresh) {
        (void)AueUcDeInit(uh);
        // Only a handle entered by this call is withdrawn. For a repeated initialisation the
        // client still holds the old id, so that stays valid.
        touch_handle_remove(TOUCH_HANDLE_AUE_UC, id, h);
      }
    } else {
      // Stored last, so a recorded id always has both a table entry and a registered buffer behind
      // it.
      c->ucHostId[nUcId] = id;
      *ppUcHdl = id;
      result = 0;
    }
  }
  say("Calyx_ORVA_Forward_AueUcInit X");
  return result;
}

int Calyx_Touch_AUE_UcDeInit(uint64_t h, uint32_t ucHdl) {
  say("Calyx_ORVA_Forward_AueUcDeInit E");
  int result = 0;
  AueUcHandle *uh = user_case(h, ucHdl);
  // The context and user case number are read before AueUcDeInit, because uh may not be read after
  // it.
  AueContext *c = uh ? uh->pAue : nullptr;
  const uint32_t uc = uh ? uh->ucId : 0;
  if (AueUcDeInit(uh) != AUE_SUCCESS) {
    say("AueUcDeInit failed");
    result = 1;
  }
  /* The buffer is released only once no user case can work in it any more. */
  if (c && uc < AUE_UC_COUNT && uc_gone(c, uc, uh)) {
    // Reached even when AueUcDeInit reported an error, provided the engine has let go of the
    // handle; result then stays 1. If the engine still holds it, buffer and id are kept.
    if (AueIonBufferPop(ucHdl) != AUE_SUCCESS) {
      say("AueIonBufferPop failed");
      result = 1;
    }
    touch_handle_remove(TOUCH_HANDLE_AUE_UC, ucHdl, h);
    // Clears the slot only if it still names this id, so an entry for a different handle is not
    // wiped.
    if (c->ucHostId[uc] == ucHdl) c->ucHostId[uc] = 0;
  }
  say("Calyx_ORVA_Forward_AueUcDeInit X");
  return result;
}

int Calyx_Touch_AUE_UcGetModelInfo(uint64_t h, uint32_t ucHdl, uint32_t *modelSize, uint32_t *modelCnt,
                                   uint64_t *modelBufferAddr) {
  say("Calyx_ORVA_Forward_AueUcGetModelInfo E");
  int result = 1;
  AueUcHandle *uh = user_case(h, ucHdl);
  AueModelSize ms = {0, 0};
  if (AueUcGetModelSize(uh, &ms) != AUE_SUCCESS) {
    say("AueUcGetModelInfo failed");
  } else {
    // Multiplied in 64 bits: 100,000 bytes times 50,000 models is 5,000,000,000, which would wrap
    // in 32.
    const uint64_t bytes = static_cast<uint64_t>(ms.modelSize) * ms.modelCount;
    // Rounds up to a whole number of alignment units. If the unit were 4096, 5000 bytes would
    // become 8192 and 4096 would stay 4096.
    const uint64_t size = (bytes + AUE_ION_BUFFER_ALIGN - 1) / AUE_ION_BUFFER_ALIGN * AUE_ION_BUFFER_ALIGN;
    uint64_t apps = 0;
    // The upper limit is tested before the cast to uint32_t, which would otherwise cut a large
    // size to a small one. An empty model gives size 0 and is refused as well.
    if (size == 0 || size > UINT32_MAX || AueIonBufferAlloc(uh, static_cast<uint32_t>(size), &apps) != AUE_SUCCESS) {
      say("AueIonBufferAlloc failed");
      result = 4;
    } else {
      *modelSize = ms.modelSize;
      *modelCnt = ms.modelCount;
      *modelBufferAddr = apps;
      result = 0;
    }
  }
  say("Calyx_ORVA_Forward_AueUcGetModelInfo X");
  return result;
}

// The two unnamed parameters are the client's model buffer, which is ignored in favour of the one
// registered under ucHdl.
int Calyx_Touch_AUE_UcSetModel(uint64_t h, uint32_t ucHdl, const uint8_t *, uint32_t, uint32_t modelCnt) {
  say("Calyx_Touch_AUE_UcSetModel E");
  AueUcHandle *uh = user_case(h, ucHdl);
  uint64_t dsp = 0;
  uint32_t size = 0;
  if (!uh || AueIonBufferGetVdsp(ucHdl, &dsp, &size) != AUE_SUCCESS) {
    say("AueIonBufferGetVdsp failed");
    // Discards whatever a failed lookup left behind. The call still goes on to AueUcSetModel, now
    // with a null buffer of size 0, and its return value sets the result.
    dsp = 0;
    size = 0;
  }
  MM_LOG(MM_LOG_INFO, "Calyx_Touch_AUE_UcSetModel: modelBuf = %p", reinterpret_cast<void *>(dsp));
  // modelCnt comes from the client, while address and size come from the buffer table.
  const AueModelBufferInfo buffer = {0, modelCnt, reinterpret_cast<uint8_t *>(dsp), size};
  int result = 0;
  if (AueUcSetModel(uh, &buffer) != AUE_SUCCESS) {
    say("AueUcSetModel failed");
    result = 1;
  }
  say("Calyx_ORVA_Forward_AueUcSetModel X");
  return result;
}

int Calyx_Touch_AUE_UcStartDetect(uint64_t h, uint32_t ucHdl) {
  // The id is looked up inside the lambda, after the entry line. An unknown id reaches the engine
  // function as a null handle.
  return forward({"Calyx_ORVA_Forward_AueUcStartDetect E", "AueUcStartDetect failed",
                  "Calyx_ORVA_Forward_AueUcStartDetect X"},
                 [&]() { return AueUcStartDetect(user_case(h, ucHdl)); });
}

int Calyx_Touch_AUE_UcStopDetect(uint64_t h, uint32_t ucHdl) {
  return forward({"Calyx_ORVA_Forward_AueUcStopDetect E", "AueUcStopDetect failed",
                  "Calyx_ORVA_Forward_AueUcStopDetect X"},
                 [&]() { return AueUcStopDetect(user_case(h, ucHdl)); });
}

int Calyx_Touch_AUE_UcSetParam(uint64_t h, uint32_t ucHdl, const Calyx_Touch_ByteSeq *pParams) {
  return forward({"Calyx_Touch_AUE_UcSetParam E", "AueUcSetParam failed", "Calyx_ORVA_Forward_AueUcSetParam X"},
                 [&]() {
                   // The packet borrows the client's bytes for the duration of this call and is
                   // not copied here.
                   const AueParamPacket packet = {pParams->data, pParams->dataLen};
                   return AueUcSetParam(user_case(h, ucHdl), &packet);
                 });
}

int Calyx_Touch_AUE_UcAddSymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pTrngData, uint32_t pTrngDataLen,
                                uint32_t *pSymbolId, uint8_t *, uint32_t) {
  return forward({"Calyx_Touch_AUE_UcAddSymbol E", "AueUcAddSymbol failed", "Calyx_Touch_AUE_UcAddSymbol X"},
                 [&]() -> uint32_t {
                   // The lambda names its return type because its returns mix int and uint32_t,
                   // which deduction would reject.
                   AueUcHandle *uh = user_case(h, ucHdl);
                   if (!uh || AueCheckTrainingData(pTrngData, pTrngDataLen) != 0) return 1;
                   uint32_t samples = 0;
                   // memcpy rather than a cast, because the client's buffer need not be aligned
                   // for a 32-bit read. It must follow the check, which has to accept the length
                   // first.
                   std::memcpy(&samples, pTrngData, sizeof samples);
                   // The size follows from the sample count, not from pTrngDataLen, so bytes
                   // beyond the last counted sample are left out of the copy. The block allocated
                   // for it is never smaller than AueStrokeTrainingData itself.
                   const uint32_t bytes = AUE_STROKE_TRAINING_HEADER_SIZE + samples * AUE_STROKE_DATA_SIZE;
                   /* An aligned copy that the client cannot change while the user case reads it. */
                   auto *copy = static_cast<AueStrokeTrainingData *>(MM_MALLOC(bytes < sizeof(AueStrokeTrainingData)
                                                                                   ? sizeof(AueStrokeTrainingData)
                                                                                   : bytes));
                   if (!copy) return 1;
                   std::memcpy(copy, pTrngData, bytes);
                   // The result is held until the copy has been freed, so success and failure
                   // release it alike. The engine must not keep a pointer to it.
                   const uint32_t r = AueUcAddSymbol(uh, copy, pSymbolId);
                   MM_FREE(copy);
                   return r;
                 });
}

int Calyx_Touch_AUE_UcStartTrng(uint64_t h, uint32_t ucHdl) {
  // Start, stop and reset of training share this shape: the handle is the whole request, so there
  // is nothing else to check.
  return forward({"Calyx_ORVA_Forward_AueUcStartTrng E", "AueUcStartTrng failed",
                  "Calyx_ORVA_Forward_AueUcStartTrng X"},
                 [&]() { return AueUcStartTrng(user_case(h, ucHdl)); });
}

int Calyx_Touch_AUE_UcStopTrng(uint64_t h, uint32_t ucHdl) {
  return forward({"Calyx_ORVA_Forward_AueUcStopTrng E", "AueUcStopTrng failed", "Calyx_ORVA_Forward_AueUcStopTrng X"},
                 [&]() { return AueUcStopTrng(user_case(h, ucHdl)); });
}

int Calyx_Touch_AUE_UcResetTrng(uint64_t h, uint32_t ucHdl) {
  return forward({"Calyx_ORVA_Forward_AueUcResetTrng E", "AueUcResetTrng failed",
                  "Calyx_ORVA_Forward_AueUcResetTrng X"},
                 [&]() { return AueUcResetTrng(user_case(h, ucHdl)); });
}

int Calyx_Touch_AUE_UcDelSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId, uint8_t *, uint32_t) {
  // The unnamed parameters are the model buffer of the interface, which this method does not use.
  return forward({"Calyx_Touch_AUE_UcDelSymbol E", "AueUcDelSymbol failed", "Calyx_Touch_AUE_UcDelSymbol X"},
                 [&]() { return AueUcDelSymbol(user_case(h, ucHdl), nSymbolId); });
}

int Calyx_Touch_AUE_UcDisableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId) {
  // nSymbolId is passed on as received, so judging whether such a symbol exists is left to the
  // engine.
  return forward({"Calyx_Touch_AUE_UcDisableSymbol E", "AueUcDisableSymbol failed",
                  "Calyx_Touch_AUE_UcDisableSymbol X"},
                 [&]() { return AueUcDisableSymbol(user_case(h, ucHdl), nSymbolId); });
}

int Calyx_Touch_AUE_UcEnableSymbol(uint64_t h, uint32_t ucHdl, uint32_t nSymbolId) {
  return forward({"Calyx_Touch_AUE_UcEnableSymbol E", "AueUcEnableSymbol failed",
                  "Calyx_Touch_AUE_UcEnableSymbol X"},
                 [&]() { return AueUcEnableSymbol(user_case(h, ucHdl), nSymbolId); });
}

int Calyx_Touch_AUE_UcTrySymbol(uint64_t h, uint32_t ucHdl, const uint8_t *pDetectData, uint32_t pDetectDataLen,
                                uint32_t *pSymbolId) {
  return forward({"Calyx_Touch_AUE_UcTrySymbol E", "AueUcTrySymbol failed", "Calyx_Touch_AUE_UcTrySymbol X"},
                 [&]() -> uint32_t {
                   AueUcHandle *uh = user_case(h, ucHdl);
                   // Has to come before the copy, which reads a full AueStrokeData whatever length
                   // the client gave.
                   if (!uh || AueCheckStrokeData(pDetectData, pDetectDataLen) != 0) return 1;
                   // A fixed-size local gives an aligned copy that the client cannot alter, with
                   // nothing to free. It is gone when the lambda returns, so the engine may use it
                   // only during the call.
                   AueStrokeData strokes;
                   std::memcpy(&strokes, pDetectData, sizeof strokes);
                   return AueUcTrySymbol(uh, &strokes, pSymbolId);
                 });
}

}  // extern "C"
