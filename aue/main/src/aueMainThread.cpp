/* AUE_MAIN: the engine thread, its commands, the frame-data callback and the per-frame runs
 * of both user cases. Lock order and threads: aueMainThread.h. */
#include "aueMainThread.h"

#include <cstring>

#include "aueInf.h"
#include "orva_handle.h"
#include "touch_driver_stub.h"

namespace {

/* A signal's user value is the address of the field that holds it. */
uintptr_t sig_value(MM_Signal *field) { return reinterpret_cast<uintptr_t>(field); }

// The field's address doubles as the signal's identity, so an AueThreadPart must stay at one
// address while its signals exist: the waiters compare the delivered value with the field's
// current address.
int create_signal(MM_SignalQ q, MM_Signal *field) { return MM_Signal_Create(q, sig_value(field), nullptr, field); }

// Skipping a null field and clearing it afterwards lets aueMainThreadDestroy run on a partly built
// thread part, or a second time. The fields must therefore be null before the first creation.
void release_signal(MM_Signal *field) {
  if (*field) MM_Signal_Release(*field);
  *field = nullptr;
}

void release_queue(MM_SignalQ *q) {
  if (*q) MM_SignalQ_Release(*q);
  *q = nullptr;
}

// Only the low byte of an operation's result decides: 0x100 counts as success, 0x101 as an error.
bool by_result(uint32_t r) { return (r & 0xFFu) == 0; }

/* ---------------------------------------------------------------- event slots */

void post_event(AueContext *c, uint8_t uc, const void *payload, uint32_t size) {
  // A slot holds one event per user case, so a new event replaces one not yet fetched. Payload,
  // pending flag and eventUcId change under one hold of gateLock, so a reader that takes the lock
  // sees them agree. The size must not exceed the slot's payload.
  MM_CriticalSection_Enter(c->gateLock);
  std::memcpy(c->eventSlot[uc].payload, payload, size);
  c->eventSlot[uc].eventPending = 1;
  c->eventUcId = uc;
  MM_CriticalSection_Leave(c->gateLock);
  // Raised after the slot is complete and the lock is free, so the woken waiter can read the event
  // at once.
  MM_Signal_Set(c->thread.evEventSignal);
}

/* The double tap seen by the controller: a stroke event with code 0x101 and no strokes. */
void post_double_tap(AueContext *c) {
  MM_CriticalSection_Enter(c->gateLock);
  uint8_t *p = c->eventSlot[AUE_UC_STROKE].payload;
  // Clears what the previous stroke event left behind. The code is then stored with memcpy because
  // the payload is a plain byte array.
  std::memset(p, 0, AUE_STROKE_EVENT_SIZE);
  const uint32_t code = AUE_GESTURE_DOUBLE_TAP;
  std::memcpy(p, &code, sizeof code);
  c->eventSlot[AUE_UC_STROKE].eventPending = 1;
  c->eventUcId = AUE_UC_STROKE;
  MM_CriticalSection_Leave(c->gateLock);
  MM_Signal_Set(c->thread.evEventSignal);
}

/* A hand-biometric indication: status and mode over the run's last event. */
void post_hb_status(AueContext *c, uint16_t status, uint16_t mode) {
  MM_CriticalSection_Enter(c->gateLock);
  uint8_t *p = c->eventSlot[AUE_UC_HANDBIO].payload;
  AueHbEventHead head;
  // The head is read, changed and written back, so its other fields and the rest of the payload
  // keep the values of the last event.
  std::memcpy(&head, p, sizeof head);
  head.status = status;
  head.mode = mode;
  std::memcpy(p, &head, sizeof head);
  c->eventSlot[AUE_UC_HANDBIO].eventPending = 1;
  c->eventUcId = AUE_UC_HANDBIO;
  MM_CriticalSection_Leave(c->gateLock);
  MM_Signal_Set(c->thread.evEventSignal);
}

/* ---------------------------------------------------------------- commands */

/* An empty slot of the operation table answers an error; it is never called. */
bool uc_missing(const AueCmd &cmd) {
  MM_LOG(MM_LOG_ERROR, "processCmd: cmd %d has no operation for user case %d", cmd.cmd, cmd.ucId);
  return false;
}

// Takes mLock itself. Code that must test the state and change it in one step, such as the stop
// commands, writes the field directly under its own hold of the lock.
void set_state(AueContext *c, uint8_t uc, uint8_t state) {
  MM_CriticalSection_Enter(c->mLock);
  c->state[uc] = state;
  MM_CriticalSection_Leave(c->mLock);
}

// cmd.a carries the address of the parameter packet, cmd.b the address that receives the handle. A
// repeated init succeeds and hands out the existing handle, but its packet has by then been parsed
// into the shared config. On failure the output is not written.
bool cmd_init(AueContext *c, const AueCmd &cmd) {
  const uint8_t uc = static_cast<uint8_t>(cmd.ucId);
  auto **out = reinterpret_cast<AueUcHandle **>(cmd.b);
  /* The engine goes on with whatever the packet loaded. */
  (void)AueParseConfigParams(reinterpret_cast<const AueParamPacket *>(cmd.a), &c->config);
  if (c->pUcCtx[uc]) {
    MM_LOG(MM_LOG_ERROR, "processCmd: User case %d already exist!", uc);
    *out = c->pUcCtx[uc];
    return true;
  }
  if (!c->ops.init[uc]) return uc_missing(cmd);
  void *ctx = nullptr;
  // An operation that reports success without a context also counts as failed, and pUcCtx stays
  // null.
  if (c->ops.init[uc](&c->config, &ctx) != 0 || !ctx) return false;
  // The cast requires that what the init operation returns can be used as an AueUcHandle. Its two
  // fields are filled in before the pointer goes into the table, so nobody finds a handle there
  // without its id and context.
  auto *h = static_cast<AueUcHandle *>(ctx);
  h->ucId = uc;
  h->pAue = c;
  MM_CriticalSection_Enter(c->mLock);
  c->pUcCtx[uc] = h;
  MM_CriticalSection_Leave(c->mLock);
  *out = h;
  return true;
}

// The state goes idle first, because aueMainThreadStopFrameFeed counts any user case that is not
// idle as a reason to keep the feed. The stop is posted even if the other user case keeps the feed
// alive, so an event waiter learns that this one is ending.
bool cmd_deinit(AueContext *c, uint8_t uc, void *h) {
  set_state(c, uc, AUE_UC_IDLE);
  aueMainThreadStopFrameFeed(c, uc);
  aueMainThreadPostStop(c, uc);
  // The handle leaves the table whatever the operation answers; a failure only reaches the sender
  // as an error acknowledgement, and a later init builds a new context.
  const bool ok = c->ops.deinit[uc] ? by_result(c->ops.deinit[uc](h)) : false;
  MM_CriticalSection_Enter(c->mLock);
  c->pUcCtx[uc] = nullptr;
  MM_CriticalSection_Leave(c->mLock);
  return ok;
}

bool cmd_start(AueContext *c, uint8_t uc, uint8_t state) {
  // The state must be set before the callback is registered: AueInjectFrameCb discards frames
  // while both user cases are idle, so the first frames could otherwise be lost.
  set_state(c, uc, state);
  /* A second registration while the other user case runs is refused and only logged there:
   * the one callback serves both. */
  (void)Orva_RegisterCallback(c->pOrva, AueInjectFrameCb, c);
  return true;
}

// Cancels only while training is under way. If the run has already ended by itself, the state is
// idle, r stays 0 and the command still succeeds. The state goes idle even when the cancel
// operation reports an error.
bool cmd_trng_stop(AueContext *c, uint8_t uc, void *h) {
  uint32_t r = 0;
  MM_CriticalSection_Enter(c->mLock);
  if (c->state[uc] == AUE_UC_TRAINING) {
    /* The stroke user case has nothing to cancel: stopping only ends its training. */
    if (c->ops.trngCancel[uc]) r = c->ops.trngCancel[uc](h);
    c->state[uc] = AUE_UC_IDLE;
  }
  // The lock has to be free before the feed is stopped, since aueMainThreadStopFrameFeed takes it
  // and waits for a callback that takes it too.
  MM_CriticalSection_Leave(c->mLock);
  aueMainThreadStopFrameFeed(c, uc);
  return by_result(r);
}

// Reads the code through the address carried in the command. The sender is blocked in
// aueMainThreadSendCmd until the acknowledgement, so its variable needs to live only as long as
// that call.
uint32_t code_at(uintptr_t a) {
  uint32_t code = 0;
  std::memcpy(&code, reinterpret_cast<const void *>(a), sizeof code);
  return code;
}

bool execute(AueContext *c, const AueCmd &cmd) {
  // The range is checked on the full value before it is narrowed to a byte; an id of 256 would
  // otherwise become 0 and select a real user case.
  if (cmd.ucId >= AUE_UC_COUNT) {
    MM_LOG(MM_LOG_ERROR, "processCmd: invalid user case %d", cmd.ucId);
    return false;
  }
  const uint8_t uc = static_cast<uint8_t>(cmd.ucId);
  // Init comes before the handle check because it is the command that creates the handle. An empty
  // command succeeds with or without one.
  if (cmd.cmd == AUE_CMD_INIT) return cmd_init(c, cmd);
  if (cmd.cmd == AUE_CMD_NONE) return true;
  void *h = c->pUcCtx[uc];
  if (!h) {
    MM_LOG(MM_LOG_ERROR, "processCmd: User case %d not initialized", uc);
    return false;
  }
  const AueUcFuncTable &ops = c->ops;
  // From here on the handle is not null. The integers a and b are addresses in the sender's
  // memory: a leads to input, b to where a result goes.
  switch (cmd.cmd) {
    case AUE_CMD_DEINIT:
      return cmd_deinit(c, uc, h);
    case AUE_CMD_START:
      return cmd_start(c, uc, AUE_UC_DETECTING);
    case AUE_CMD_TRNG_START:
      return cmd_start(c, uc, AUE_UC_TRAINING);
    case AUE_CMD_STOP:
      MM_CriticalSection_Enter(c->mLock);
      // Ends detection only. A user case in training keeps its state, so the call below finds it
      // active and leaves the feed running, and the command still reports success.
      if (c->state[uc] == AUE_UC_DETECTING) c->state[uc] = AUE_UC_IDLE;
      MM_CriticalSection_Leave(c->mLock);
      aueMainThreadStopFrameFeed(c, uc);
      return true;
    case AUE_CMD_TRNG_STOP:
      return cmd_trng_stop(c, uc, h);
    case AUE_CMD_TRY_SYMBOL:
      if (!ops.detect[uc]) return uc_missing(cmd);
      return by_result(ops.detect[uc](h, reinterpret_cast<const AueStrokeData *>(cmd.a),
                                      reinterpret_cast<uint32_t *>(cmd.b)));
    case AUE_CMD_ADD:
      if (!ops.add[uc]) return uc_missing(cmd);
      return by_result(ops.add[uc](h, reinterpret_cast<const AueStrokeTrainingData *>(cmd.a),
                                   reinterpret_cast<uint32_t *>(cmd.b)));
    case AUE_CMD_DELETE:
      if (!ops.del[uc]) return uc_missing(cmd);
      return by_result(ops.del[uc](h, code_at(cmd.a)));
    case AUE_CMD_ENABLE:
      if (!ops.enable[uc]) return uc_missing(cmd);
      return by_result(ops.enable[uc](h, code_at(cmd.a)));
    case AUE_CMD_DISABLE:
      if (!ops.disable[uc]) return uc_missing(cmd);
      return by_result(ops.disable[uc](h, code_at(cmd.a)));
    case AUE_CMD_TRNG_RESET:
      if (!ops.trngReset[uc]) return uc_missing(cmd);
      return by_result(ops.trngReset[uc](h));
    case AUE_CMD_SETPARAM:
      if (!ops.setParam[uc]) return uc_missing(cmd);
      /* The user case gets the record whatever the packet loaded. */
      (void)AueParseConfigParams(reinterpret_cast<const AueParamPacket *>(cmd.a), &c->config);
      return by_result(ops.setParam[uc](h, &c->config));
    case AUE_CMD_SETMODEL:
      if (!ops.setModelBuffer[uc]) return uc_missing(cmd);
      return by_result(ops.setModelBuffer[uc](h, reinterpret_cast<const AueModelBufferInfo *>(cmd.a)));
    case AUE_CMD_GETMODELSIZE:
      if (!ops.getModelSize[uc]) return uc_missing(cmd);
      return by_result(ops.getModelSize[uc](h, reinterpret_cast<AueModelSize *>(cmd.b)));
    // A command number inside the valid range but without a case here ends in an error
    // acknowledgement.
    default:
      return false;
  }
}

void process_cmd(AueContext *c) {
  AueCmd cmd;
  // Without a command there is no sender to answer. An acknowledgement raised here could be taken
  // by the next sender as the answer to its own command.
  if (PQ_Pop(c->thread.cmdQ, &cmd) != 1) {
    MM_LOG(MM_LOG_ERROR, "processCmd: Cmd Q is empty!");
    return;
  }
  bool ok = false;
  if (cmd.cmd >= AUE_CMD_COUNT)
    MM_LOG(MM_LOG_ERROR, "AUE: AUE cmdQ has invalid cmd:%d", cmd.cmd);
  else
    ok = execute(c, cmd);
  // Each command taken from the queue gets exactly one acknowledgement, also when its number is
  // invalid. The sender holds cmdLock and waits without a timeout, so a path that skipped this
  // would block it and every later sender.
  MM_Signal_Set(ok ? c->thread.ackDoneSignal : c->thread.ackErrorSignal);
}

/* ---------------------------------------------------------------- frame runs */

void run_uc_stroke(AueContext *c) {
  AueStrokeRunInput in = {0, &c->live, &c->sample, &c->ttwStrokes};
  // The live flag wins: a frame that carries both flags goes to strokeProc and posts no double
  // tap. With neither flag, strokeProc runs with live at 0.
  if (c->frameFlags & AUE_FLAG_LIVE) {
    in.live = 1;
  } else if (c->frameFlags & AUE_FLAG_DOUBLE_TAP) {
    MM_LOG(MM_LOG_INFO, "runUcStroke: DOUBLE_TAP detected!");
    post_double_tap(c);
    return;
  }
  AueStrokeEvent *result = nullptr;
  // No result means there is nothing to report for this frame; the state is untouched and the next
  // frame carries on.
  if (strokeProc(c->pUcCtx[AUE_UC_STROKE], &in, &result) != 0 || !result) return;
  // A gesture that was not recognised is only logged, so an event waiter is not woken for it.
  if (result->gestureCode == AUE_GESTURE_NONE) {
    MM_LOG(MM_LOG_ERROR, "runUcStroke: One gesture is completed but, can't be detected");
    return;
  }
  MM_LOG(MM_LOG_INFO, "runUcStroke: One gesture detected: %d", result->gestureCode);
  post_event(c, AUE_UC_STROKE, result, AUE_STROKE_EVENT_SIZE);
}

/* One frame of the hand-biometric run; true when the run has ended with its final event. */
bool run_uc_handbio(AueContext *c) {
  // The caller holds mLock, so the state can be read and, at the end, written here without taking
  // it.
  const uint8_t state = c->state[AUE_UC_HANDBIO];
  const uint16_t flags = c->frameFlags;
  const bool handWithoutPoints = c->live.touchWithoutPoints != 0;
  void *h = c->pUcCtx[AUE_UC_HANDBIO];
  const AueHbRunInput in = {c->pRawFrame, c->bActiveIdle, c->bTTWMode};

  // Tests what earlier frames recorded, since the current frame's baseline flag is noted only
  // further down. A first frame with both the hand-biometric and the baseline flag and a hand
  // present is thus reported as early, and baselineSeen stays 0.
  if (c->bTTWMode && !c->baselineSeen && (flags & AUE_FLAG_HB) && handWithoutPoints) {
    MM_LOG(MM_LOG_ERROR, "runUcHandBio: Detect Hand before MaxQ baselining ... Send Indication to App");
    post_hb_status(c, AUE_HB_STATUS_EARLY_HAND, 0);
    return false;
  }
  touch_skarn_send_data("AUE_HB_PER_FRAME_START: ENTER; ID : %d", 0);
  if (flags & AUE_FLAG_BASELINE) c->baselineSeen = 1;
  // Only the start of a run needs a hand. Once hbRunStarted is set, later frames go straight to
  // the operation even if the hand is gone. The starting frame is processed as well.
  if (!c->hbRunStarted) {
    if (!handWithoutPoints) return false; /* wait for a hand */
    c->hbRunStarted = 1;
    // The mode tells the application which kind of run began: 1 for training, 0 for detection.
    post_hb_status(c, AUE_HB_STATUS_RUN_START, state == AUE_UC_TRAINING ? 1 : 0);
    touch_skarn_send_data("AUE_HB_START: ENTER; ID : %d", 0);
  }
  AueHandBioEvent *result = nullptr;
  if (state == AUE_UC_TRAINING) {
    // Returning false leaves state and feed alone, so the next frame continues the same run.
    if (hbTrng(h, &in, &result) != 0 || !result) return false;
  } else if (state == AUE_UC_DETECTING) {
    const uint32_t r = hbProc(h, &in, &result);
    touch_skarn_send_data("AUE_HB_PER_FRAME_STOP: ENTER; ID : %d", 0);
    if (r != 0 || !result) return false;
    AueHbEventHead head;
    std::memcpy(&head, result, sizeof head);
    // A match and any other status both end the run; only the log line differs, and the full event
    // is posted in either case.
    if (head.status == AUE_HB_STATUS_MATCH)
      MM_LOG(MM_LOG_INFO, "runUcHandBio: Find profile matching to %d", head.profileIndex);
    else
      MM_LOG(MM_LOG_ERROR, "runUcHandBio: Matching timeout with status: %d", head.status);
    touch_skarn_send_data("AUE_HB_STOP: ENTER; ID : %d", 0);
  } else {
    MM_LOG(MM_LOG_ERROR, "runUcHandBio: Unknown state: %d", state);
    return false;
  }
  // The final event is posted before the state goes idle. Returning true asks
  // aueMainThreadProcessFrame to stop the feed, which cannot be done here because mLock is still
  // held.
  post_event(c, AUE_UC_HANDBIO, result, AUE_HB_EVENT_SIZE);
  c->state[AUE_UC_HANDBIO] = AUE_UC_IDLE;
  return true;
}

/* ---------------------------------------------------------------- frame callback */

/* The touch-to-wake strokes of the record, scaled to display pixels. A batch that the stroke
 * format cannot hold, or that claims more points than the record's 600-byte buffer carries,
 * is dropped whole. */
void copy_ttw_strokes(AueContext *c, const OrvaFrameDataRecord &rec) {
  // A point takes two 16-bit values, 4 bytes, so the 600-byte buffer holds 150 points.
  constexpr uint32_t kRecordPoints = ORVA_TTW_COORDINATES_BYTES / (2 * sizeof(uint16_t));
  const uint32_t strokes = rec.numStrokes;
  if (strokes == 0) return;
  uint32_t points = 0;
  // The stroke count and both pointers are checked first, and the sum below runs only if they
  // pass, so no count is read through a null pointer or past the supported number of strokes.
  bool fits = strokes <= AUE_STROKE_MAX_STROKES && rec.pStrokePointCounts && rec.pStrokePoints;
  for (uint32_t s = 0; fits && s < strokes; ++s) points += rec.pStrokePointCounts[s];
  // On any early return ttwStrokes stays empty, because AueInjectFrameCb has zeroed it before the
  // call.
  if (!fits || points > AUE_STROKE_MAX_POINTS || points > kRecordPoints) {
    MM_LOG(MM_LOG_ERROR, "AueInjectFrameCb: touch-to-wake batch of %u strokes does not fit, dropped", strokes);
    return;
  }
  // Each sensor line spans 128 coordinate steps. With 16 lines and a display of 1024 pixels the
  // factor is 1024 / 2048 = 0.5, so a coordinate of 1001 becomes 500 after truncation. Both line
  // counts must be nonzero.
  const float sx = static_cast<float>(c->displayRx) / static_cast<float>(c->numRxLines * 128u);
  const float sy = static_cast<float>(c->displayTx) / static_cast<float>(c->numTxLines * 128u);
  AueStrokeData &out = c->ttwStrokes;
  out.numStrokes = strokes;
  // The points of all strokes lie in one flat array and k runs on across strokes: if stroke 0 has
  // 3 points, stroke 1 starts at k = 3. In the record, point k occupies entries 2k and 2k + 1.
  uint32_t k = 0;
  for (uint32_t s = 0; s < strokes; ++s) {
    out.numPoints[s] = rec.pStrokePointCounts[s];
    for (uint32_t i = 0; i < out.numPoints[s]; ++i, ++k) {
      out.points[k][0] = static_cast<int32_t>(static_cast<float>(rec.pStrokePoints[2 * k]) * sx);
      out.points[k][1] = static_cast<int32_t>(static_cast<float>(rec.pStrokePoints[2 * k + 1]) * sy);
    }
  }
}

// Prints the copied strokes, in display pixels, so it has to run after copy_ttw_strokes. For a
// dropped batch only the error code appears.
void log_ttw_debug(const AueContext *c, const OrvaFrameDataRecord &rec) {
  MM_LOG(MM_LOG_ERROR, "TTW Debug Info - error code is: 0x%X", rec.ttwErrorCode);
  uint32_t k = 0;
  for (uint32_t s = 0; s < c->ttwStrokes.numStrokes; ++s)
    for (uint32_t i = 0; i < c->ttwStrokes.numPoints[s]; ++i, ++k)
      MM_LOG(MM_LOG_ERROR, "TTW Debug Info - stroke(%d): (%d, %d)", s, c->ttwStrokes.points[k][0],
             c->ttwStrokes.points[k][1]);
}

}  // namespace

extern "C" {

// The rows follow the field order of AueUcFuncTable, and in each row the first entry serves the
// stroke user case, the second the hand-biometric one. A null entry makes execute answer an error,
// except for trngCancel, where it means that there is nothing to cancel.
const AueUcFuncTable gAueFunc = {
    {strokeInit, hbInit},
    {strokeDeInit, hbDeInit},
    {strokeGetModelSize, hbGetModelSize},
    {strokeSetModelBuffer, hbSetModelBuffer},
    {strokeDetect, nullptr},
    {strokeSymAdd, nullptr},
    {strokeSymDel, nullptr},
    {strokeSymEnb, nullptr},
    {strokeSymDsb, nullptr},
    {nullptr, hbTrngReset},
    {nullptr, hbTrngCancel},
    {strokeSetParam, hbSetParam},
    {strokeGetParam, nullptr},
};

/* ---------------------------------------------------------------- thread lifecycle */

uint32_t aueMainThreadCreate(AueThreadPart *t, AueContext *pAue) {
  // The first failure sets fault, which skips the remaining steps and leads to a single cleanup at
  // the end. That cleanup tests every field, so the thread part must be zeroed before this call.
  // Whatever step fails, the caller gets AUE_NO_MEMORY.
  const char *fault = nullptr;
  const char *detail = nullptr;
  if (MM_CriticalSection_Create(&t->cmdLock) != 0) {
    t->cmdLock = nullptr;
    fault = "Create cmdLock failed";
  }
  if (!fault) {
    t->cmdQElemSize = sizeof(AueCmd);
    t->cmdQCapacity = AUE_CMD_QUEUE_CAPACITY;
    t->cmdQ = static_cast<PQ *>(MM_MALLOC(sizeof(PQ)));
    if (t->cmdQ) std::memset(t->cmdQ, 0, sizeof(PQ));
    if (!t->cmdQ || PQ_Init(t->cmdQ, t->cmdQElemSize, t->cmdQCapacity) != 1) {
      // Freed here and not left to aueMainThreadDestroy, which would call PQ_Free on a queue that
      // was never initialised.
      if (t->cmdQ) MM_FREE(t->cmdQ);
      t->cmdQ = nullptr;
      fault = "Unable to create command queue";
      detail = "Unable to create AUE main thread queue";
    }
  }
  if (!fault) {
    // There is one queue per kind of waiter: mainQ wakes the engine thread, cmdAckQ the sender of
    // a command, eventAckQ whoever fetches events. Each queue is created before its signals
    // because they are bound to it.
    if (MM_SignalQ_Create(&t->mainQ) != 0) {
      t->mainQ = nullptr;
      fault = "Unable to create main thread signal Q";
    } else if (create_signal(t->mainQ, &t->exitSignal) != 0 || create_signal(t->mainQ, &t->cmdSignal) != 0 ||
               create_signal(t->mainQ, &t->frameSignal) != 0) {
      fault = "Unable to create main thread signals";
    } else if (MM_SignalQ_Create(&t->cmdAckQ) != 0) {
      t->cmdAckQ = nullptr;
      fault = "Unable to create cmd ack signal Q";
    } else if (create_signal(t->cmdAckQ, &t->ackErrorSignal) != 0 ||
               create_signal(t->cmdAckQ, &t->ackDoneSignal) != 0) {
      fault = "Unable to create cmd ack signals";
    } else if (MM_SignalQ_Create(&t->eventAckQ) != 0) {
      t->eventAckQ = nullptr;
      fault = "Unable to create event ack signal Q";
    } else if (create_signal(t->eventAckQ, &t->evStoppedSignal) != 0 ||
               create_signal(t->eventAckQ, &t->evErrorSignal) != 0 ||
               create_signal(t->eventAckQ, &t->evEventSignal) != 0) {
      fault = "Unable to create event ack signals";
    }
    if (fault) detail = "Unable to create AUE main thread signal";
  }
  // The thread comes last since it starts waiting on mainQ at once. It finds its part through
  // pAue, so t must be the thread member of that same context.
  if (!fault && MM_Thread_CreateEx(AUE_MAIN_THREAD_PRIORITY, 0, aueMainThreadFunc, pAue, AUE_MAIN_THREAD_STACK,
                                   AUE_MAIN_THREAD_NAME, &t->hThread) != 0) {
    t->hThread = nullptr;
    fault = "Unable to create AUE main thread";
  }
  if (!fault) return AUE_SUCCESS;
  MM_LOG(MM_LOG_ERROR, "%s", fault);
  if (detail) MM_LOG(MM_LOG_ERROR, "%s", detail);
  (void)aueMainThreadDestroy(t);
  return AUE_NO_MEMORY;
}

// Must not be called on the engine thread, which would then join itself. The exit signal is
// handled between two pieces of work, so a command or frame in progress is finished first.
uint32_t aueMainThreadDestroy(AueThreadPart *t) {
  if (t->hThread) {
    MM_Signal_Set(t->exitSignal);
    int32_t status = 0;
    const int rc = MM_Thread_Join(t->hThread, &status);
    if (rc != 0) {
      MM_LOG(MM_LOG_ERROR, "Error - Fail to terminate touch framework thread, error %d", rc);
      // If the join fails, the thread may still be using the queues and signals, so nothing is
      // released and the handle is kept.
      return AUE_FAILURE;
    }
    MM_Thread_Release(t->hThread);
    t->hThread = nullptr;
  }
  if (t->evStoppedSignal) MM_Signal_Set(t->evStoppedSignal);
  if (t->cmdLock) MM_CriticalSection_Release(t->cmdLock);
  t->cmdLock = nullptr;
  if (t->cmdQ) {
    PQ_Free(t->cmdQ);
    MM_FREE(t->cmdQ);
  }
  t->cmdQ = nullptr;
  // The signals of each group are released before the queue they were created on.
  release_signal(&t->exitSignal);
  release_signal(&t->cmdSignal);
  release_signal(&t->frameSignal);
  release_queue(&t->mainQ);
  release_signal(&t->ackErrorSignal);
  release_signal(&t->ackDoneSignal);
  release_queue(&t->cmdAckQ);
  release_signal(&t->evStoppedSignal);
  release_signal(&t->evErrorSignal);
  release_signal(&t->evEventSignal);
  release_queue(&t->eventAckQ);
  return AUE_SUCCESS;
}

// Handles one signal at a time, so commands and frame runs never overlap. That is why cmd_deinit
// can destroy a user case without a run still using its handle.
void aueMainThreadFunc(void *arg) {
  auto *c = static_cast<AueContext *>(arg);
  AueThreadPart *t = &c->thread;
  for (;;) {
    uintptr_t value = 0;
    /* A wake-up that delivers no signal is spurious: wait again. */
    if (MM_SignalQ_Wait(t->mainQ, &value) != 0 || value == 0) continue;
    if (value == sig_value(&t->exitSignal)) {
      MM_Thread_Exit(t->hThread, 0);
      return;
    }
    if (value == sig_value(&t->cmdSignal))
      process_cmd(c);
    else if (value == sig_value(&t->frameSignal))
      aueMainThreadProcessFrame(c);
    else
      MM_LOG(MM_LOG_ERROR, "AUE: AUE thread received invalid signal:%d", static_cast<int>(value));
  }
}

/* ---------------------------------------------------------------- gate */

uint32_t aueGateEnter(AueContext *c) {
  // Returns 0 when the caller is inside and 1 when it is refused. Each 0 must be matched by one
  // aueGateLeave, or aueGateCloseAndDrain never returns.
  if (!c || !c->gateLock) return 1;
  MM_CriticalSection_Enter(c->gateLock);
  // Test and count happen under one hold of the lock, so the closing side cannot read a count of 0
  // while a caller is slipping in.
  const bool open = !c->gateClosed;
  if (open) ++c->inside;
  MM_CriticalSection_Leave(c->gateLock);
  return open ? 0 : 1;
}

void aueGateLeave(AueContext *c) {
  MM_CriticalSection_Enter(c->gateLock);
  --c->inside;
  // Set before the lock is released: the draining thread can read the new count only after that,
  // so it cannot return and let the signal be torn down while it is still being set here.
  MM_Signal_Set(c->gateLeftSignal);
  MM_CriticalSection_Leave(c->gateLock);
}

// The caller must not be inside the gate itself, as the count would then never reach 0.
void aueGateCloseAndDrain(AueContext *c) {
  MM_CriticalSection_Enter(c->gateLock);
  c->gateClosed = 1;
  MM_CriticalSection_Leave(c->gateLock);
  for (;;) {
    MM_CriticalSection_Enter(c->gateLock);
    const uint32_t inside = c->inside;
    MM_CriticalSection_Leave(c->gateLock);
    if (inside == 0) return;
    /* Each event waiter that sees the closed gate raises the stopped signal again for the
     * next one; commands in flight end with their acknowledgement. */
    MM_Signal_Set(c->thread.evStoppedSignal);
    // The wait's outcome does not matter, because the loop reads the count again each time and a
    // stray wake-up costs just one more round.
    uintptr_t value = 0;
    (void)MM_SignalQ_Wait(c->gateQ, &value);
  }
}

/* ---------------------------------------------------------------- commands */

uint32_t aueMainThreadSendCmd(AueThreadPart *t, const AueCmd *cmd) {
  if (!t->cmdLock || !t->cmdQ) return AUE_FAILURE;
  // The lock is held from the push to the acknowledgement. Only one command is therefore in
  // flight, and the next acknowledgement belongs to it. Calling this on the engine thread would
  // block forever, since that thread has to answer.
  MM_CriticalSection_Enter(t->cmdLock);
  if (PQ_Push(t->cmdQ, cmd) != 1) {
    MM_LOG(MM_LOG_ERROR, "aueMainThreadPushCmd: Failed to push cmd to Q");
    MM_CriticalSection_Leave(t->cmdLock);
    return AUE_FAILURE;
  }
  MM_Signal_Set(t->cmdSignal);
  // Only the done signal turns this into success; an error or unknown signal ends the wait with
  // the failure kept.
  uint32_t result = AUE_FAILURE;
  for (;;) {
    uintptr_t value = 0;
    if (MM_SignalQ_Wait(t->cmdAckQ, &value) != 0 || value == 0) continue; /* nothing delivered */
    if (value == sig_value(&t->ackDoneSignal))
      result = AUE_SUCCESS;
    else if (value == sig_value(&t->ackErrorSignal))
      MM_LOG(MM_LOG_ERROR, "AUE: cmdAckQ received ERROR signal");
    else
      MM_LOG(MM_LOG_ERROR, "AUE: cmdAckQ received unknown signal:%d", static_cast<int>(value));
    break;
  }
  if (result != AUE_SUCCESS) MM_LOG(MM_LOG_ERROR, "aueMainThreadPushCmd: Failed to process cmd: %d", cmd->cmd);
  MM_CriticalSection_Leave(t->cmdLock);
  return result;
}

uint32_t aueMainThreadPushCmd(AueContext *c, const AueCmd *cmd) {
  // The command is tested before the gate is entered, so a null one does not leave a count behind.
  if (!cmd || aueGateEnter(c) != 0) return AUE_FAILURE;
  const uint32_t r = aueMainThreadSendCmd(&c->thread, cmd);
  aueGateLeave(c);
  return r;
}

// Returns 0 for an event and 1 for a stop, an error or an unknown signal; the value stored through
// pSignal, which may be null, tells these apart. The event slots are not touched here.
uint32_t aueMainThreadFetchEvent(AueThreadPart *t, uintptr_t *pSignal) {
  for (;;) {
    uintptr_t value = 0;
    if (MM_SignalQ_Wait(t->eventAckQ, &value) != 0 || value == 0) continue; /* nothing delivered */
    if (pSignal) *pSignal = value;
    if (value == sig_value(&t->evEventSignal)) return 0;
    if (value == sig_value(&t->evStoppedSignal)) return 1;
    if (value == sig_value(&t->evErrorSignal))
      MM_LOG(MM_LOG_ERROR, "AUE: eventAckQ received ERROR signal");
    else
      MM_LOG(MM_LOG_ERROR, "AUE: eventAckQ received unknown signal:%d", static_cast<int>(value));
    return 1;
  }
}

void aueMainThreadPostStop(AueContext *c, uint8_t uc) {
  MM_CriticalSection_Enter(c->gateLock);
  // The stop has its own flag next to eventPending, so it does not erase an event still waiting in
  // the slot.
  c->eventSlot[uc].stopPending = 1;
  c->eventUcId = uc;
  MM_CriticalSection_Leave(c->gateLock);
  MM_Signal_Set(c->thread.evStoppedSignal);
}

// Stops the feed only when no user case is active any more, so the caller has to set its own state
// to idle first. While stroke is detecting, for instance, ending hand-biometrics changes nothing
// here.
void aueMainThreadStopFrameFeed(AueContext *c, uint8_t uc) {
  bool active = false;
  MM_CriticalSection_Enter(c->mLock);
  for (uint32_t u = 0; u < AUE_UC_COUNT; ++u)
    if (c->pUcCtx[u] && c->state[u] != AUE_UC_IDLE) active = true;
  // mLock must be free during the deregistration, which waits for a running callback: that
  // callback may itself be waiting for mLock.
  MM_CriticalSection_Leave(c->mLock);
  if (active) return;
  /* Once this returns no callback runs any more, so a frame already signalled is dropped. */
  (void)Orva_DeRegisterCallback(c->pOrva, AueInjectFrameCb);
  MM_Signal_Reset(c->thread.frameSignal);
  /* The hand-biometric user case ends its runs with its own final event; a stop would
   * overtake it. */
  if (uc != AUE_UC_HANDBIO) aueMainThreadPostStop(c, uc);
  // The next hand-biometric run after the feed has stopped must see its own baseline and its own
  // first hand.
  MM_CriticalSection_Enter(c->mLock);
  c->hbRunStarted = 0;
  c->baselineSeen = 0;
  MM_CriticalSection_Leave(c->mLock);
}

/* ---------------------------------------------------------------- frames */

uint32_t AueUcDecisionMaker(AueContext *c, uint8_t run[AUE_UC_COUNT]) {
  // Entries are only ever set to 1 here, so the caller passes the array zeroed. One frame can
  // select both user cases.
  if (c->frameFlags & AUE_FLAGS_RUN_STROKE) run[AUE_UC_STROKE] = 1;
  if (c->frameFlags & AUE_FLAGS_RUN_HANDBIO) run[AUE_UC_HANDBIO] = 1;
  // The flags say what the frame suits; this takes out user cases that are idle or have no handle,
  // so the runs can rely on one.
  for (uint32_t u = 0; u < AUE_UC_COUNT; ++u)
    if (c->state[u] == AUE_UC_IDLE || !c->pUcCtx[u]) run[u] = 0;
  return 0;
}

void aueMainThreadProcessFrame(AueContext *c) {
  // Held through both runs so that the callback cannot replace the frame data while it is being
  // read. A callback arriving meanwhile waits.
  MM_CriticalSection_Enter(c->mLock);
  uint8_t run[AUE_UC_COUNT] = {0, 0};
  (void)AueUcDecisionMaker(c, run);
  if (run[AUE_UC_STROKE]) run_uc_stroke(c);
  const bool handBioEnded = run[AUE_UC_HANDBIO] && run_uc_handbio(c);
  MM_CriticalSection_Leave(c->mLock);
  // Done after mLock is released, because stopping the feed waits for a callback that may need the
  // lock.
  if (handBioEnded) aueMainThreadStopFrameFeed(c, AUE_UC_HANDBIO);
}

int32_t AueInjectFrameCb(void *pAue, OrvaFrameDataRecord rec) {
  auto *c = static_cast<AueContext *>(pAue);
  touch_skarn_send_data("AUE_ENTRY_POINT: ENTER; ID : %d", 0);
  if (!c) return 0;
  MM_CriticalSection_Enter(c->mLock);
  // With both user cases idle the frame is left out entirely: nothing is copied and the engine
  // thread is not woken.
  if (c->state[AUE_UC_STROKE] == AUE_UC_IDLE && c->state[AUE_UC_HANDBIO] == AUE_UC_IDLE) {
    MM_CriticalSection_Leave(c->mLock);
    return 0;
  }
  // The context holds a single frame, so a new one replaces a frame not yet processed. Clearing
  // first keeps strokes and touches of the last frame from showing through where this one has
  // none.
  std::memset(&c->ttwStrokes, 0, sizeof c->ttwStrokes);
  std::memset(&c->live, 0, sizeof c->live);
  std::memset(&c->sample, 0, sizeof c->sample);
  c->frameFlags = rec.aueFlags;

  const sTouchOutput &out = rec.sTouchEvent.sTouchOutput;
  int32_t frames = out.numFrame;
  // The reported count is forced into 0 to ORVA_MAX_FRAMES_PER_EVENT so that the loop stays within
  // the frame array. Any one frame with a touch but no points sets touchWithoutPoints, which the
  // hand-biometric run takes as a hand.
  if (frames < 0) frames = 0;
  if (frames > ORVA_MAX_FRAMES_PER_EVENT) frames = ORVA_MAX_FRAMES_PER_EVENT;
  for (int32_t f = 0; f < frames; ++f)
    if (out.frame[f].hasTouch && out.frame[f].numTouch == 0) c->live.touchWithoutPoints = 1;
  // Points come from the first frame only. With 1 or 2 touches they are copied; any other count
  // leaves numTouches at 0.
  const int32_t touches = out.frame[0].numTouch;
  if (touches == 1 || touches == 2) {
    c->live.numTouches = static_cast<uint32_t>(touches);
    for (int32_t i = 0; i < touches; ++i) {
      c->live.points[i][0] = out.frame[0].pt[i].x;
      c->live.points[i][1] = out.frame[0].pt[i].y;
    }
  }

  copy_ttw_strokes(c, rec);
  if (rec.bTTWDebug) log_ttw_debug(c, rec);

  // Copies the smaller of the panel's and the record's node count. With 18 by 30 lines, 540 nodes,
  // and a record of 500, 500 values or 1000 bytes are copied. pRawFrame must have room for the
  // whole panel.
  uint32_t nodes = c->numTxLines * c->numRxLines;
  if (rec.numNodes < nodes) nodes = rec.numNodes;
  if (rec.pDeltaFrame && c->pRawFrame) std::memcpy(c->pRawFrame, rec.pDeltaFrame, nodes * sizeof(int16_t));

  // Every frame gets the same fixed sample. The values are positional, so they depend on the field
  // order of AueStrokeSample.
  c->sample = AueStrokeSample{0, 0, 0, 1, 0, 0.12f};
  c->bActiveIdle = rec.bActiveIdle;
  c->bTTWMode = rec.bTTWMode;
  MM_LOG(MM_LOG_INFO, "AueInjectFrameCb: bActiveIdle: %d", c->bActiveIdle);
  MM_LOG(MM_LOG_INFO, "AueInjectFrameCb: bTTWMode: %d", c->bTTWMode);
  // Raised once everything is stored. The engine thread may wake immediately, but it needs mLock
  // before it reads the frame and so sees it complete.
  MM_Signal_Set(c->thread.frameSignal);
  MM_CriticalSection_Leave(c->mLock);
  return 0;
}

}  // extern "C"
