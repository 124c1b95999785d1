/* The engine's interface: lifecycle, event delivery, the user-case command wrappers, the
 * checks of client data, and the table of model buffers shared with the client. */
#include "aueInf.h"

#include <cstring>
#include <mutex>

#include "calyx_shmem.h"
#include "orva_handle.h"

namespace {

/* ---------------------------------------------------------------- model-buffer table */

/* The remote methods that change the table run on one client thread, but event fetches read
 * it from others. */
std::mutex g_ionLock;
// One table for the whole process, not one per AueContext. Handle 0 marks a free entry, so the
// zero-initialised table starts out empty. Take g_ionLock for every access.
AueIonBufferEntry g_ion[AUE_ION_BUFFER_ENTRIES];

// The caller holds g_ionLock and keeps it while using the returned entry. Handle 0 is refused up
// front, as it would otherwise match the first free entry.
AueIonBufferEntry *ion_find(uint32_t handle) {
  if (handle == 0) return nullptr;
  for (auto &e : g_ion)
    if (e.handle == handle) return &e;
  return nullptr;
}

/* ---------------------------------------------------------------- commands */

uint32_t uc_command(AueUcHandle *h, uint32_t cmd, uintptr_t a, uintptr_t b, const char *fn, const char *name) {
  // ucId indexes two-element tables on the engine thread, so it is checked before the command is
  // built.
  if (!h || !h->pAue || h->ucId >= AUE_UC_COUNT) return AUE_NULL_ARG;
  const AueCmd c = {cmd, h->ucId & 0xFFu, a, b};
  // The push returns only after the engine thread has acknowledged the command. That is why a and
  // b may hold addresses of the caller's arguments and locals.
  const uint32_t r = aueMainThreadPushCmd(h->pAue, &c);
  if (r != AUE_SUCCESS) MM_LOG(MM_LOG_ERROR, "%s: Failed to process %s cmd", fn, name);
  return r;
}

uintptr_t addr(const void *p) { return reinterpret_cast<uintptr_t>(p); }

// The pointers are cleared after the free, so a repeated shutdown finds nothing to free again.
void free_frames(AueContext *c) {
  if (c->pRawFrame) MM_FREE(c->pRawFrame);
  if (c->pFrame2) MM_FREE(c->pFrame2);
  c->pRawFrame = nullptr;
  c->pFrame2 = nullptr;
}

// Also undoes a partly built gate: handles that were never created are null from AueOpen's memset
// and are skipped. The signal goes before the queue it was created in.
void release_gate(AueContext *c) {
  if (c->gateLeftSignal) MM_Signal_Release(c->gateLeftSignal);
  if (c->gateQ) MM_SignalQ_Release(c->gateQ);
  if (c->gateLock) MM_CriticalSection_Release(c->gateLock);
  c->gateLeftSignal = nullptr;
  c->gateQ = nullptr;
  c->gateLock = nullptr;
}

// Client data arrives as bytes with no promise of alignment, so the value is copied rather than
// read through a uint32_t pointer.
uint32_t read_u32(const uint8_t *p) {
  uint32_t v = 0;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" {

/* ---------------------------------------------------------------- lifecycle */

uint32_t AueOpen(const sAueInfVer *pVersion, OrvaHandle *pOrva, AueContext **ppAue) {
  // pOrva is not checked here; with a null one the context still opens, but AueIonBufferAlloc will
  // refuse to map a buffer.
  if (!pVersion || !ppAue) return AUE_NULL_ARG;
  // Only the major version has to match.
  if (pVersion->major != AUE_INF_VERSION_MAJOR) {
    MM_LOG(MM_LOG_ERROR, "AueOpen: AUE major version not match!");
    return AUE_VERSION_MISMATCH;
  }
  auto *c = static_cast<AueContext *>(MM_MALLOC(sizeof(AueContext)));
  if (!c) return AUE_NO_MEMORY;
  // The zeroed record is what later tests rely on: a null hThread means not initialised, and null
  // gate handles mean nothing to release.
  std::memset(c, 0, sizeof *c);
  if (MM_CriticalSection_Create(&c->mLock) != 0) {
    MM_LOG(MM_LOG_ERROR, "AueOpen: Create mLock failed");
    if (c->mLock) MM_CriticalSection_Release(c->mLock);
    MM_FREE(c);
    return AUE_NO_MEMORY;
  }
  // The calls run left to right and stop at the first failure, so the signal is created only in a
  // queue that exists.
  if (MM_CriticalSection_Create(&c->gateLock) != 0 || MM_SignalQ_Create(&c->gateQ) != 0 ||
      MM_Signal_Create(c->gateQ, reinterpret_cast<uintptr_t>(&c->gateLeftSignal), nullptr, &c->gateLeftSignal) != 0) {
    MM_LOG(MM_LOG_ERROR, "AueOpen: Create gate failed");
    release_gate(c);
    MM_CriticalSection_Release(c->mLock);
    MM_FREE(c);
    return AUE_NO_MEMORY;
  }
  // The gate starts closed, so command and event callers are turned away until AueInit has
  // finished.
  c->gateClosed = 1;
  c->pOrva = pOrva;
  *ppAue = c;
  return AUE_SUCCESS;
}

uint32_t AueClose(AueContext *c) {
  if (!c) return AUE_SUCCESS;
  /* A running engine is shut down first: its thread works on this record. */
  if (c->thread.hThread) {
    const uint32_t r = AueDeInit(c);
    // When the shutdown fails the thread may still be running on this record, so the context is
    // kept whole and stays the caller's to close again.
    if (r != AUE_SUCCESS) return r;
  }
  release_gate(c);
  if (c->mLock) MM_CriticalSection_Release(c->mLock);
  MM_FREE(c);
  return AUE_SUCCESS;
}

// Starts the engine on an opened context: table and dimensions first, then the thread, then the
// frame buffers, and the gate last. A failure at any step leaves the gate closed.
uint32_t AueInit(AueContext *c, const AueInitParams *p) {
  if (!c || !p) return AUE_NULL_ARG;
  if (c->thread.hThread) {
    MM_LOG(MM_LOG_ERROR, "AueInit: engine already initialized");
    return AUE_FAILURE;
  }
  // Multiplied in 64 bits so that a huge product cannot wrap round to a small one and pass the
  // limit.
  const uint64_t nodes = static_cast<uint64_t>(p->numTxLines) * p->numRxLines;
  if (nodes == 0 || nodes > AUE_MAX_NODES) return AUE_FAILURE;
  c->ops = gAueFunc;
  c->numTxLines = p->numTxLines;
  c->numRxLines = p->numRxLines;
  c->displayTx = AUE_DISPLAY_TX_PIXELS;
  c->displayRx = AUE_DISPLAY_RX_PIXELS;
  // Clears what an earlier run may have left pending, so that a new caller does not receive an old
  // event or stop.
  MM_CriticalSection_Enter(c->gateLock);
  std::memset(c->eventSlot, 0, sizeof c->eventSlot);
  c->eventUcId = 0;
  MM_CriticalSection_Leave(c->gateLock);
  const uint32_t r = aueMainThreadCreate(&c->thread, c);
  if (r != AUE_SUCCESS) return r;
  const uint32_t bytes = static_cast<uint32_t>(nodes * sizeof(int16_t));
  c->pRawFrame = static_cast<int16_t *>(MM_MALLOC(bytes));
  c->pFrame2 = static_cast<int16_t *>(MM_MALLOC(bytes));
  // One of the two allocations may have succeeded; free_frames releases whichever exists, after
  // the thread has ended.
  if (!c->pRawFrame || !c->pFrame2) {
    MM_LOG(MM_LOG_ERROR, "AueInit: No enough memory to alloc for AUE inputData! Tx = %d, Rx = %d", p->numTxLines,
           p->numRxLines);
    (void)aueMainThreadDestroy(&c->thread);
    free_frames(c);
    return AUE_NO_MEMORY;
  }
  std::memset(c->pRawFrame, 0, bytes);
  std::memset(c->pFrame2, 0, bytes);
  // Opened last: the first command can arrive at once and must find the thread running and both
  // buffers zeroed.
  MM_CriticalSection_Enter(c->gateLock);
  c->gateClosed = 0;
  MM_CriticalSection_Leave(c->gateLock);
  return AUE_SUCCESS;
}

// Returns success on an engine that is already down, so it may be called again. After success the
// context can go through AueInit once more.
uint32_t AueDeInit(AueContext *c) {
  if (!c) return AUE_NULL_ARG;
  if (!c->thread.hThread) {
    free_frames(c);
    return AUE_SUCCESS;
  }
  // After this no client command or event fetch is inside the engine and none can enter. The
  // shutdown's own commands therefore go through aueMainThreadSendCmd, which does not pass the
  // gate.
  aueGateCloseAndDrain(c);
  /* Each live user case is stopped and destroyed on the engine thread, which also removes
   * the callback once none runs. */
  for (uint32_t uc = 0; uc < AUE_UC_COUNT; ++uc) {
    // The lock covers only the look at the pointer. It must be released before the command is
    // sent, since the engine thread needs mLock for its state change and would otherwise wait for
    // this thread while this thread waits for it.
    MM_CriticalSection_Enter(c->mLock);
    const bool live = c->pUcCtx[uc] != nullptr;
    MM_CriticalSection_Leave(c->mLock);
    if (!live) continue;
    const AueCmd cmd = {AUE_CMD_DEINIT, uc, 0, 0};
    (void)aueMainThreadSendCmd(&c->thread, &cmd);
  }
  const uint32_t r = aueMainThreadDestroy(&c->thread);
  // The frame buffers are kept if the thread could not be joined, because it may still read them.
  if (r != AUE_SUCCESS) return r;
  free_frames(c);
  return AUE_SUCCESS;
}

/* ---------------------------------------------------------------- events */

uint32_t AueEventSize(uint32_t ucId) {
  // The caller's event buffer must hold this many bytes: 2,948 for stroke, 3,750 for hand
  // biometrics. An unknown user case gives 0.
  if (ucId == AUE_UC_STROKE) return AUE_STROKE_EVENT_SIZE;
  if (ucId == AUE_UC_HANDBIO) return AUE_HB_EVENT_SIZE;
  return 0;
}

uint32_t AueGetEventChecked(AueContext *c, uint8_t wanted, uint32_t *pUcId, uint8_t *pEvent, AueEventCheck check,
                            void *checkArg) {
  // Success means that an event of the wanted user case was copied to pEvent. A stop, a closed
  // gate, a refusal by check and an event for the other caller all return AUE_FAILURE, with *pUcId
  // naming the user case concerned. The slots under gateLock decide the outcome; signals serve
  // only to wake the waiter.
  if (!c || !pUcId || !pEvent) return AUE_FAILURE;
  if (wanted >= AUE_UC_COUNT) {
    MM_LOG(MM_LOG_ERROR, "AueGetEvent - Unknown user case (%d) from event Q", wanted);
    return AUE_FAILURE;
  }
  if (aueGateEnter(c) != 0) return AUE_FAILURE;
  AueThreadPart *t = &c->thread;
  // The flip works because there are exactly two user cases: 0 gives 1 and 1 gives 0.
  const uint8_t other = static_cast<uint8_t>(1u - wanted);
  AueEventSlot *own = &c->eventSlot[wanted];
  AueEventSlot *theirs = &c->eventSlot[other];
  uint32_t result = AUE_FAILURE;
  MM_CriticalSection_Enter(c->gateLock);
  // The count tells the other user case's caller whether somebody is here to take a signal it
  // passes on. It is changed under gateLock, and each way out of the loop reaches the decrement
  // below.
  ++own->waiters;
  for (;;) {
    if (c->gateClosed) {
      *pUcId = c->eventUcId;
      // One signal wakes one waiter, so each waiter that leaves raises it again until all have
      // gone and the drain can finish.
      MM_Signal_Set(t->evStoppedSignal); /* for the next waiter */
      break;
    }
    // A stop is taken before an event; if both are pending, the event stays in the slot for the
    // next fetch.
    if (own->stopPending) {
      own->stopPending = 0;
      *pUcId = wanted;
      break;
    }
    if (own->eventPending) {
      *pUcId = wanted;
      // The check runs just before the copy, with gateLock held, so it must be short and must not
      // wait for anything that needs that lock.
      if (check && check(wanted, checkArg) != 0) break; /* the event stays for a later fetch */
      std::memcpy(pEvent, own->payload, AueEventSize(wanted));
      own->eventPending = 0;
      result = AUE_SUCCESS;
      break;
    }
    // The lock is dropped for the wait, because whoever fills a slot or closes the gate needs it.
    MM_CriticalSection_Leave(c->gateLock);
    uintptr_t signal = 0;
    const uint32_t r = aueMainThreadFetchEvent(t, &signal);
    MM_CriticalSection_Enter(c->gateLock);
    if (r != 0 && signal == reinterpret_cast<uintptr_t>(&t->evErrorSignal)) {
      *pUcId = c->eventUcId;
      break;
    }
    // The signal only says that something changed. Slot and gate are looked at again under the
    // lock, and whatever is there is taken at the top of the loop.
    if (c->gateClosed || own->stopPending || own->eventPending) continue;
    // A result of 0 stands for the event signal, otherwise for the stopped signal. Example: stroke
    // (0) waits and is woken by an event while only slot 1 has one and its caller waits. This call
    // then reports user case 1, raises the event signal again and fails.
    const bool forThem = r == 0 ? theirs->eventPending : theirs->stopPending;
    if (forThem && theirs->waiters > 0) {
      /* The other user case's caller takes it; this call fails. */
      MM_LOG(MM_LOG_ERROR,
             "AueGetEvent - Got Mismatch Event! Waiting for user case %d, Event coming with User case %d", wanted,
             other);
      *pUcId = other;
      MM_Signal_Set(r == 0 ? t->evEventSignal : t->evStoppedSignal);
      break;
    }
    /* Nothing for a caller that waits: wait again. What the other user case has pending
     * stays in its slot until its caller comes. */
  }
  --own->waiters;
  /* One signal may have stood for both slots: wake the other caller for what is theirs. */
  if (result == AUE_SUCCESS && theirs->waiters > 0) {
    if (theirs->stopPending) MM_Signal_Set(t->evStoppedSignal);
    if (theirs->eventPending) MM_Signal_Set(t->evEventSignal);
  }
  MM_CriticalSection_Leave(c->gateLock);
  // The gate is left last, so aueGateCloseAndDrain cannot return while this call still uses the
  // context.
  aueGateLeave(c);
  return result;
}

uint32_t AueGetEvent(AueContext *c, uint8_t wanted, uint32_t *pUcId, uint8_t *pEvent) {
  return AueGetEventChecked(c, wanted, pUcId, pEvent, nullptr, nullptr);
}

/* ---------------------------------------------------------------- user-case commands */

uint32_t AueUcInit(uint8_t ucId, AueContext *c, const AueParamPacket *pParams, AueUcHandle **ppUcHdl) {
  // No handle exists yet, so this wrapper takes the context and user case directly instead of
  // going through uc_command. The second address tells the engine thread where to store the new
  // handle.
  if (!c || !pParams || !ppUcHdl || ucId >= AUE_UC_COUNT) return AUE_NULL_ARG;
  const AueCmd cmd = {AUE_CMD_INIT, ucId, addr(pParams), addr(ppUcHdl)};
  const uint32_t r = aueMainThreadPushCmd(c, &cmd);
  if (r != AUE_SUCCESS) MM_LOG(MM_LOG_ERROR, "AueUcInit: Failed to process INIT cmd");
  return r;
}

uint32_t AueUcDeInit(AueUcHandle *h) { return uc_command(h, AUE_CMD_DEINIT, 0, 0, "AueUcDeInit", "DEINIT"); }

// By the convention of these wrappers, a carries the input and b the place for the answer.
uint32_t AueUcGetModelSize(AueUcHandle *h, AueModelSize *pSize) {
  if (!pSize) return AUE_NULL_ARG;
  return uc_command(h, AUE_CMD_GETMODELSIZE, 0, addr(pSize), "AueUcGetModelSize", "GETMODELSIZE");
}

uint32_t AueUcSetModel(AueUcHandle *h, const AueModelBufferInfo *pModelBuffer) {
  if (!pModelBuffer) return AUE_NULL_ARG;
  return uc_command(h, AUE_CMD_SETMODEL, addr(pModelBuffer), 0, "AueUcSetModel", "SETMODEL");
}

uint32_t AueUcStartDetect(AueUcHandle *h) { return uc_command(h, AUE_CMD_START, 0, 0, "AueUcStartDetect", "START"); }
uint32_t AueUcStopDetect(AueUcHandle *h) { return uc_command(h, AUE_CMD_STOP, 0, 0, "AueUcStopDetect", "STOP"); }

uint32_t AueUcTrySymbol(AueUcHandle *h, const AueStrokeData *pDetectData, uint32_t *pSymbolId) {
  if (!pDetectData || !pSymbolId) return AUE_NULL_ARG;
  return uc_command(h, AUE_CMD_TRY_SYMBOL, addr(pDetectData), addr(pSymbolId), "AueUcTrySymbol", "TrySymbol");
}

uint32_t AueUcSetParam(AueUcHandle *h, const AueParamPacket *pParams) {
  if (!pParams) return AUE_NULL_ARG;
  return uc_command(h, AUE_CMD_SETPARAM, addr(pParams), 0, "AueUcSetParam", "SETPARAM");
}

uint32_t AueUcAddSymbol(AueUcHandle *h, const AueStrokeTrainingData *pTrngData, uint32_t *pSymbolId) {
  if (!pTrngData || !pSymbolId) return AUE_NULL_ARG;
  return uc_command(h, AUE_CMD_ADD, addr(pTrngData), addr(pSymbolId), "AueUcAddSymbol", "ADD");
}

uint32_t AueUcStartTrng(AueUcHandle *h) {
  return uc_command(h, AUE_CMD_TRNG_START, 0, 0, "AueUcStartTrng", "TRNG_START");
}
uint32_t AueUcStopTrng(AueUcHandle *h) { return uc_command(h, AUE_CMD_TRNG_STOP, 0, 0, "AueUcStopTrng", "TRNG_STOP"); }
uint32_t AueUcResetTrng(AueUcHandle *h) {
  return uc_command(h, AUE_CMD_TRNG_RESET, 0, 0, "AueUcResetTrng", "TRNG_RESET");
}

// Passing the address of a parameter works because uc_command does not return before the command
// is finished. The same holds for the disable and enable calls.
uint32_t AueUcDelSymbol(AueUcHandle *h, uint32_t symbolId) {
  return uc_command(h, AUE_CMD_DELETE, addr(&symbolId), 0, "AueUcDelSymbol", "DELETE");
}
uint32_t AueUcDisableSymbol(AueUcHandle *h, uint32_t symbolId) {
  return uc_command(h, AUE_CMD_DISABLE, addr(&symbolId), 0, "AueUcDisableSymbol", "DISABLE");
}
uint32_t AueUcEnableSymbol(AueUcHandle *h, uint32_t symbolId) {
  return uc_command(h, AUE_CMD_ENABLE, addr(&symbolId), 0, "AueUcEnableSymbol", "ENABLE");
}

/* ---------------------------------------------------------------- client data */

uint32_t AueCheckStrokeData(const uint8_t *p, uint32_t length) {
  // Extra bytes after the record are accepted; fewer than 2,944 are not. A result of 1 means
  // refused.
  if (!p || length < AUE_STROKE_DATA_SIZE) return 1;
  const uint32_t strokes = read_u32(p + offsetof(AueStrokeData, numStrokes));
  // This has to come before the loop, which reads one numPoints entry per stroke and would run
  // past the 15 there are.
  if (strokes > AUE_STROKE_MAX_STROKES) return 1;
  // Summed in 64 bits: two counts of 0x80000000 would add up to 0 in 32 bits and pass. Counts of
  // 200 and 161 give 361 and are refused, since all strokes share the 360 points.
  uint64_t points = 0;
  for (uint32_t s = 0; s < strokes; ++s)
    points += read_u32(p + offsetof(AueStrokeData, numPoints) + s * sizeof(uint32_t));
  return points > AUE_STROKE_MAX_POINTS ? 1 : 0;
}

uint32_t AueCheckTrainingData(const uint8_t *p, uint32_t length) {
  if (!p || length < AUE_STROKE_TRAINING_HEADER_SIZE) return 1;
  const uint32_t samples = read_u32(p);
  // The 64-bit product keeps a large sample count from wrapping. Two samples need 4 + 2 * 2,944 =
  // 5,892 bytes. Once this holds, the 32-bit offsets in the loop below cannot overflow either.
  if (AUE_STROKE_TRAINING_HEADER_SIZE + static_cast<uint64_t>(samples) * AUE_STROKE_DATA_SIZE > length) return 1;
  for (uint32_t i = 0; i < samples; ++i)
    if (AueCheckStrokeData(p + AUE_STROKE_TRAINING_HEADER_SIZE + i * AUE_STROKE_DATA_SIZE, AUE_STROKE_DATA_SIZE))
      return 1;
  return 0;
}

/* ---------------------------------------------------------------- model buffers */

uint32_t AueIonBufferPush(uint32_t handle, uint32_t ucId) {
  std::lock_guard<std::mutex> lk(g_ionLock);
  /* A repeated initialisation hands back the handle the table already holds. */
  if (ion_find(handle)) return AUE_SUCCESS;
  // Handle 0 cannot be stored, as it marks free entries; it ends in the same warning and error as
  // a full table.
  if (handle != 0)
    for (auto &e : g_ion)
      if (e.handle == 0) {
        // The entry starts without a buffer; AueIonBufferAlloc or AueIonBufferSet fills in
        // addresses and size later.
        e = AueIonBufferEntry{handle, ucId, 0, 0, 0};
        return AUE_SUCCESS;
      }
  MM_LOG(MM_LOG_WARN, "[AueIonBufferPush]: Exceed maximum user case than supported!");
  return AUE_NO_MEMORY;
}

uint32_t AueIonBufferAlloc(AueUcHandle *h, uint32_t size, uint64_t *pAppsAddr) {
  if (!h || !h->pAue || !pAppsAddr) return AUE_NULL_ARG;
  AueContext *c = h->pAue;
  // An out-of-range user case becomes handle 0, which ion_find never finds, so it ends in the
  // refusal below.
  const uint32_t handle = h->ucId < AUE_UC_COUNT ? c->ucHostId[h->ucId] : 0;
  std::lock_guard<std::mutex> lk(g_ionLock);
  AueIonBufferEntry *e = ion_find(handle);
  /* The entry is looked up before anything is mapped, so a refusal leaves nothing behind. */
  if (!e) {
    MM_LOG(MM_LOG_WARN, "[AueIonBufferSet]: User case %d not initialized yet!", handle);
    MM_LOG(MM_LOG_WARN, "[AueAllocIonMem]: AueIonBufferSet failed!");
    return AUE_NO_MEMORY;
  }
  // A non-zero DSP address is the mark of a mapped buffer. Asking again for the same size returns
  // the same address; another size is refused until AueIonBufferPop has released the buffer.
  if (e->dspAddr) {
    /* The user case may still work in the buffer it has: it is handed out again. */
    if (e->size == size) {
      *pAppsAddr = e->appsAddr;
      return AUE_SUCCESS;
    }
    MM_LOG(MM_LOG_WARN, "[AueAllocIonMem]: model buffer of %d Bytes already mapped", e->size);
    return AUE_NO_MEMORY;
  }
  uint64_t apps = 0, dsp = 0;
  if (!c->pOrva || host_mem_request_map64(c->pOrva->fwkConfig.heapId, 0, 0, 0, size, &apps, &dsp) != 0) {
    MM_LOG(MM_LOG_WARN, "[AueAllocIonMem]: host_mem_request_map64 failed, size:%d", size);
    return AUE_NO_MEMORY;
  }
  // Cleared before its address is given out, so neither side reads old memory contents as model
  // data.
  std::memset(reinterpret_cast<void *>(dsp), 0, size);
  if (dsp_addref_mmap(dsp, size, 0) != 0) {
    MM_LOG(MM_LOG_WARN, "[AueAllocIonMem]: dsp_addref_mmap failed!");
    (void)host_mem_request_unmap64(dsp, size);
    return AUE_NO_MEMORY;
  }
  MM_LOG(MM_LOG_INFO, "[AueAllocIonMem]: model buffer is %d Bytes @0x%x%x(apps) @0x%x%x(dsp):", size,
         static_cast<uint32_t>(apps >> 32), static_cast<uint32_t>(apps), static_cast<uint32_t>(dsp >> 32),
         static_cast<uint32_t>(dsp));
  // Written only after both mapping steps have succeeded, so an entry with a DSP address always
  // owns a mapping that AueIonBufferPop must undo.
  e->appsAddr = apps;
  e->size = size;
  e->dspAddr = dsp;
  *pAppsAddr = apps;
  return AUE_SUCCESS;
}

// An entry without a buffer is still a success, with address 0 and size 0; failure means that the
// handle is unknown. Either output pointer may be null.
uint32_t AueIonBufferGetVdsp(uint32_t handle, uint64_t *pDspAddr, uint32_t *pSize) {
  std::lock_guard<std::mutex> lk(g_ionLock);
  const AueIonBufferEntry *e = ion_find(handle);
  if (!e) {
    MM_LOG(MM_LOG_WARN, "User case %d not initialized yet!", handle);
    return AUE_FAILURE;
  }
  if (pDspAddr) *pDspAddr = e->dspAddr;
  if (pSize) *pSize = e->dspAddr ? e->size : 0;
  return AUE_SUCCESS;
}

uint32_t AueIonBufferGetVapps(uint32_t ucId, uint64_t *pAppsAddr, uint32_t *pSize) {
  std::lock_guard<std::mutex> lk(g_ionLock);
  /* A live entry of the user case comes before a free one. */
  const AueIonBufferEntry *found = nullptr;
  // Cleared entries have ucId 0 and so match a search for user case 0. The handle test lets a live
  // entry further on replace such a match, while a live match is kept.
  for (const auto &e : g_ion)
    if (e.ucId == ucId && (!found || (found->handle == 0 && e.handle != 0))) found = &e;
  if (!found) {
    MM_LOG(MM_LOG_WARN, "User case %d not initialized yet!", ucId);
    return AUE_FAILURE;
  }
  if (pAppsAddr) *pAppsAddr = found->appsAddr;
  if (pSize) *pSize = found->size;
  return AUE_SUCCESS;
}

uint32_t AueIonBufferSet(uint32_t handle, uint64_t appsAddr, uint64_t dspAddr, uint32_t size) {
  std::lock_guard<std::mutex> lk(g_ionLock);
  AueIonBufferEntry *e = ion_find(handle);
  if (!e) {
    MM_LOG(MM_LOG_WARN, "[AueIonBufferSet]: User case %d not initialized yet!", handle);
    return AUE_FAILURE;
  }
  // Only records the values: nothing is mapped, and a buffer the entry held before is not
  // released.
  e->appsAddr = appsAddr;
  e->dspAddr = dspAddr;
  e->size = size;
  return AUE_SUCCESS;
}

uint32_t AueIonBufferPop(uint32_t handle) {
  std::lock_guard<std::mutex> lk(g_ionLock);
  AueIonBufferEntry *e = ion_find(handle);
  // An unknown handle counts as already released, so a repeated pop succeeds.
  if (!e) return AUE_SUCCESS;
  // Undoes AueIonBufferAlloc in reverse order: first the reference, then the mapping. If either
  // call fails, the entry stays in the table and keeps its handle and address.
  if (e->dspAddr) {
    if (dsp_release_mmap(e->dspAddr, e->size) != 0) {
      MM_LOG(MM_LOG_WARN, "[AueIonBufferPop]: dsp_release_mmap failed!");
      return AUE_FAILURE;
    }
    if (host_mem_request_unmap64(e->dspAddr, e->size) != 0) {
      MM_LOG(MM_LOG_WARN, "[AueIonBufferPop]: host_mem_request_map64 failed, size: %d", e->size);
      return AUE_FAILURE;
    }
  }
  MM_LOG(MM_LOG_INFO, "[AueIonBufferPop]: model buffer free succeeded @0x%x(dsp), size: %d",
         static_cast<uint32_t>(e->dspAddr), e->size);
  /* Cleared whole: a freed entry keeps no address, size or user case for a later look-up. */
  *e = AueIonBufferEntry{};
  return AUE_SUCCESS;
}

uint32_t aue_host_ion_entry(uint32_t i, AueIonBufferEntry *pOut) {
  if (i >= AUE_ION_BUFFER_ENTRIES || !pOut) return 1;
  // Hands out a copy made under the lock, so the caller never holds a pointer into the table. Free
  // entries are returned too, with handle 0.
  std::lock_guard<std::mutex> lk(g_ionLock);
  *pOut = g_ion[i];
  return 0;
}

// Forgets all entries without releasing their mappings; AueIonBufferPop is the call that unmaps.
void aue_host_ion_reset(void) {
  std::lock_guard<std::mutex> lk(g_ionLock);
  for (auto &e : g_ion) e = AueIonBufferEntry{};
}

}  // extern "C"
