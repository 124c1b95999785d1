/* The framework's lifecycle, the touch event queue and its delivery, the frame-data callback
 * registration, touch-to-wake, input events and the AFE debug services. */
#include "orva_api.h"

#include <cstring>

#include "MMOSAL.h"
#include "orva_handle.h"
#include "orva_internal.h"
#include "priority_queue.h"

// Orva_Open logs the third string, while Orva_GetVersion returns 5, 0 and 12 from its own
// constants: a version change has to touch both places.
extern "C" const char gsOrvaVersionStrings[3][32] = {"ORVA version strings", "revo-6143", "5.0.12"};

namespace {

// The handle passed as the thread argument must outlive the thread, so it is joined before the
// handle's locks, signals and queues are released. The function's result is dropped; Orva_Init
// learns of the launch through the launch signals instead.
void thread_entry(void *arg) { (void)OrvaThread_Func(static_cast<OrvaHandle *>(arg)); }

// The two states in which the framework is initialised but not started: fresh from Orva_Init or
// after Orva_Stop. Orva_Start and Orva_DeInit accept just these.
bool initialised_state(uint8_t s) { return s == STATE_INITIALIZED || s == STOPPED; }

/* Creates the signals of a queue, each with its index as user value; false on a failure. */
bool create_signals(MM_SignalQ q, MM_Signal *signals, int count) {
  // A negative result of mm::create_signals is the success case, hence the comparison. Each signal
  // carries ORVA_SIGNAL_VALUE(i), which wait_index turns back into i.
  return mm::create_signals(q, signals, count, [](MM_Signal *, int i) { return ORVA_SIGNAL_VALUE(i); }) < 0;
}

/* Waits on q until a signal is delivered; returns its index. */
int wait_index(MM_SignalQ q) {
  for (;;) {
    // A value of 0 is treated as no signal, so a failed or empty wait goes round again and callers
    // get an index only from a delivered signal.
    uintptr_t value = 0;
    if (MM_SignalQ_Wait(q, &value) == 0 && value != 0) return ORVA_SIGNAL_INDEX(value);
  }
}

/* Ends the frame thread: exit signal, join, release. 0 when no thread is left. */
uint8_t stop_frame_thread(OrvaHandle *p) {
  // Without a live thread there is nothing to signal or join, so a repeated call returns 0 at
  // once.
  if (!p->threadAlive) return 0;
  if (MM_Signal_Set(p->threadSignals[EXIT_SIGNAL]) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Thread exit signal set failed");
    return 1;
  }
  int32_t status = 0;
  if (MM_Thread_Join(p->hThread, &status) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Thread join failed");
    return 1;
  }
  // Cleared as soon as the join succeeds, before the release: Orva_DeInit reads this flag to
  // decide whether the thread's resources may go. If the release then fails, hThread stays set
  // while threadAlive is already 0.
  p->threadAlive = 0;
  if (MM_Thread_Release(p->hThread) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Release resources associated with the thread failed");
    return 1;
  }
  p->hThread = nullptr;
  return 0;
}

/* Undoes a partial component creation, newest first. */
void unwind_components(OrvaHandle *p) {
  (void)stop_frame_thread(p);
  // Catches a thread that was joined but whose release failed in stop_frame_thread; after a full
  // success hThread is already null.
  if (p->hThread) MM_Thread_Release(p->hThread);
  p->hThread = nullptr;
  mm::release_lock(&p->frameBoundaryLock);
  mm::release_lock(&p->afeBusyLock);
  mm::release_lock(&p->logRing.logLock);
  mm::release_lock(&p->callbackCallLock);
  mm::release_lock(&p->callbackLock);
  // Signals go before the queues they were created on.
  mm::release_signals(p->launchSignals, ORVA_LAUNCH_SIGNAL_COUNT);
  mm::release_signals(p->threadSignals, ORVA_THREAD_SIGNAL_COUNT);
  mm::release_queue(&p->launchSignalQ);
  mm::release_queue(&p->threadSignalQ);
  if (p->OrvaAUEInfo.CoOrdinates) MM_FREE(p->OrvaAUEInfo.CoOrdinates);
  p->OrvaAUEInfo.CoOrdinates = nullptr;
}

// Creates everything the frame thread and the event delivery need. On a failure it returns at once
// and leaves the partial result in the handle; Orva_Init then calls undo_init with
// kSomeComponents, which relies on the fields not yet reached still being null from Orva_Open's
// memset.
uint8_t component_init(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "Orva_ComponentInit() : E");
  p->ttwMask = 0;
  p->OrvaAUEInfo.numStrokes = 0;
  p->OrvaAUEInfo.aueFlags = 0;
  p->OrvaAUEInfo.CoOrdinates = static_cast<uint16_t *>(MM_MALLOC(ORVA_TTW_COORDINATES_BYTES));
  if (!p->OrvaAUEInfo.CoOrdinates) {
    MM_LOG(MM_LOG_ERROR, "Could not init pOrva->OrvaAUEInfo.CoOrdinates");
    return ORVA_FAILURE;
  }
  std::memset(p->OrvaAUEInfo.CoOrdinates, 0, ORVA_TTW_COORDINATES_BYTES);
  std::memset(p->OrvaAUEInfo.numPointsPerStroke, 0, sizeof p->OrvaAUEInfo.numPointsPerStroke);

  // Two queues, one per direction: the frame thread is told to exit through threadSignalQ, and
  // Orva_Init waits on launchSignalQ for the outcome of the launch.
  if (MM_SignalQ_Create(&p->threadSignalQ) != 0 || MM_SignalQ_Create(&p->launchSignalQ) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : Thread SignalQ creation failed");
    return ORVA_FAILURE;
  }
  if (!create_signals(p->threadSignalQ, p->threadSignals, ORVA_THREAD_SIGNAL_COUNT) ||
      !create_signals(p->launchSignalQ, p->launchSignals, ORVA_LAUNCH_SIGNAL_COUNT)) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : Thread Signal creation failed");
    return ORVA_FAILURE;
  }
  // Two locks for one callback: callbackLock guards the registration fields, callbackCallLock is
  // what Orva_DeRegisterCallback passes through to wait for a call still running.
  if (MM_CriticalSection_Create(&p->callbackLock) != 0 || MM_CriticalSection_Create(&p->callbackCallLock) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : frame data callback lock creation failed");
    return ORVA_FAILURE;
  }
  if (MM_CriticalSection_Create(&p->logRing.logLock) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : log buffer lock creation failed");
    return ORVA_FAILURE;
  }
  if (MM_CriticalSection_Create(&p->afeBusyLock) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : afe busy lock creation failed");
    return ORVA_FAILURE;
  }
  if (MM_CriticalSection_Create(&p->frameBoundaryLock) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : frame boundary lock creation failed");
    return ORVA_FAILURE;
  }
  // The thread may run before this call returns, so the queues, signals and locks above have to
  // exist first.
  if (MM_Thread_CreateEx(ORVA_FRAME_THREAD_PRIORITY, 0, thread_entry, p, ORVA_FRAME_THREAD_STACK,
                         ORVA_FRAME_THREAD_NAME, &p->hThread) != 0) {
    // Nulled so that unwind_components does not release a handle that was never created.
    p->hThread = nullptr;
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : Thread creation failed");
    return ORVA_FAILURE;
  }
  // From here on, cleanup must signal and join the thread; stop_frame_thread does so only when
  // this flag is set.
  p->threadAlive = 1;
  // This component cleans up after itself when it fails, so unwind_components does not deal with
  // the event queue or its signals.
  if (Orva_TouchEventComponentInit(p) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentInit() : Touch Event component creation failed");
    return ORVA_FAILURE;
  }
  // No result is checked: initialisation carries on whatever this call achieved.
  Orva_AllocateLogBuffers(p);
  MM_LOG(MM_LOG_INFO, "Orva_ComponentInit() : X");
  return ORVA_SUCCESS;
}

/* Wakes every caller blocked in Orva_GetTouchEvent and returns once all have left. Runs
 * with lifecycleBusy set and the state lock not held, so new callers are refused. */
void drain_fetchers(OrvaHandle *p) {
  // The count decides, not the signal. With two blocked callers, the first exit signal lets one
  // leave (2 to 1), the next round sets it again for the other (1 to 0), and the third round
  // returns. A fetch-left signal remaining from an earlier call costs just one extra round.
  for (;;) {
    uint32_t inside;
    {
      // Held only for the read: a leaving caller needs this lock to lower the count, so waiting
      // with it held would block both sides.
      MM_ScopedLock state(p->stateLock);
      inside = p->fetchersInside;
    }
    if (inside == 0) return;
    MM_Signal_Set(p->eventSignals[ORVA_EVENT_EXIT_SIGNAL]);
    (void)wait_index(p->fetchLeftQ);
  }
}

/* Releases what Init created, in the documented order; the first failure ends it. */
uint8_t component_deinit(OrvaHandle *p) {
  // One row per lock, released in table order, with the message to log if that release fails.
  struct Step {
    MM_CriticalSection *lock;
    const char *message;
  };
  const Step locks[] = {
      {&p->callbackLock, "Orva_ComponentDeInit() : Release of frame data callback mutex failed"},
      {&p->logRing.logLock, "Orva_ComponentDeInit() : Release of log buffer mutex failed"},
      {&p->afeBusyLock, "Orva_ComponentDeInit() : Release of afe busy mutex failed"},
      {&p->frameBoundaryLock, "Orva_ComponentDeInit() : Release of frame boundary mutex failed"},
  };
  for (const Step &s : locks) {
    // A null lock is skipped, and each one is nulled after its release, so no lock is released
    // twice.
    if (*s.lock && MM_CriticalSection_Release(*s.lock) != 0) {
      MM_LOG(MM_LOG_ERROR, "%s", s.message);
      return ORVA_FAILURE;
    }
    *s.lock = nullptr;
    // The call lock has no row of its own and goes together with the registration lock.
    if (s.lock == &p->callbackLock) mm::release_lock(&p->callbackCallLock);
  }
  // Within each pair the signals are released before their queue, and the handle is nulled only
  // after success, so a failure leaves the remaining handles in place.
  for (MM_Signal &s : p->launchSignals) {
    if (s && MM_Signal_Release(s) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Release resources associated with the response signal failed");
      return ORVA_FAILURE;
    }
    s = nullptr;
  }
  if (p->launchSignalQ && MM_SignalQ_Release(p->launchSignalQ) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Release resources associated with the reponse signal Q failed");
    return ORVA_FAILURE;
  }
  p->launchSignalQ = nullptr;
  for (MM_Signal &s : p->threadSignals) {
    if (s && MM_Signal_Release(s) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Release resources associated with the signal failed");
      return ORVA_FAILURE;
    }
    s = nullptr;
  }
  if (p->threadSignalQ && MM_SignalQ_Release(p->threadSignalQ) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Release resources associated with the signal Q failed");
    return ORVA_FAILURE;
  }
  p->threadSignalQ = nullptr;
  // By now drain_fetchers has seen every caller of Orva_GetTouchEvent leave, so nobody is still
  // waiting on the event queue or its signals.
  if (Orva_TouchEventComponentDeInit(p) != ORVA_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "Orva_ComponentDeInit() : Release resources associated with touch event failed");
    return ORVA_FAILURE;
  }
  Orva_FreeLogBuffers(p);
  return ORVA_SUCCESS;
}

/* Builds the stop event in the event in progress, discards unfetched events (their log
 * buffers go back to the ring) and queues the stop event. */
void queue_stop_event(OrvaHandle *p) {
  // The record is copied out so that the queue operations below run without the log lock.
  OrvaTouchEventRecord rec;
  {
    MM_ScopedLock log(p->logRing.logLock);
    OrvaTouchEventRecord *ev = &p->eventInProgress;
    // Clearing the whole record gives a stop event without touches and without a log: numFrame is
    // 1, and that one frame has numTouch 0.
    std::memset(ev, 0, sizeof *ev);
    ev->event.frameID = ORVA_STOP_EVENT_FRAME_ID;
    ev->event.sTouchOutput.numFrame = 1;
    rec = *ev;
  }
  // The old events are removed first, so the stop event is the next one a client gets and the
  // queue has room for it.
  OrvaTouchEventRecord old;
  while (PQ_Pop(p->pTouchEventQ, &old) == 1) Orva_ReturnLogBufferOf(p, &old);
  // Signalled only after a successful push; otherwise a waiting client would wake to an empty
  // queue.
  if (PQ_Push(p->pTouchEventQ, &rec) == 1) MM_Signal_Set(p->eventSignals[ORVA_EVENT_SIGNAL]);
}

// Casts the suspend vote from the configuration. Orva_Init and Orva_Stop both end up here, as
// frames are not being processed after either; the result is ignored, so a failed vote fails
// neither call.
void vote_suspend(const OrvaHandle *p) {
  const OrvaFrameworkConfig &c = p->fwkConfig;
  (void)Orva_SetPowerState(c.suspendMips, c.suspendLatencyUs, c.suspendBusBw, c.uImageSuspend);
}

/* How far a failed initialisation got. */
enum InitReached { kAfeReady, kAlgoReady, kSomeComponents, kAllComponents };

/* Undoes what a failed initialisation created, newest first. */
void undo_init(OrvaHandle *p, InitReached reached) {
  // Only a completed component_init leaves the touch event component and the log buffers behind;
  // with kSomeComponents they either were not reached or cleaned up after themselves.
  if (reached == kAllComponents) {
    (void)Orva_TouchEventComponentDeInit(p);
    Orva_FreeLogBuffers(p);
  }
  // The comparisons rely on the order of InitReached: a later stage includes the undoing of the
  // earlier ones. The AFE is undone in every case, since callers come here only once OrvaAfe_Init
  // has succeeded.
  if (reached >= kSomeComponents) unwind_components(p);
  if (reached >= kAlgoReady) (void)OrvaAlgo_DeInit(p);
  (void)OrvaAfe_DeInit(p);
}

}  // namespace

extern "C" {

/* ---------------------------------------------------------------- touch event component */

uint8_t Orva_TouchEventComponentInit(OrvaHandle *p) {
  if (!p) return ORVA_FAILURE;
  p->pTouchEventQ = static_cast<PQ *>(MM_MALLOC(sizeof(PQ)));
  if (!p->pTouchEventQ) {
    MM_LOG(MM_LOG_ERROR, "Orva_TouchEventComponentInit() : failed to allocate touch event queue ");
    return ORVA_FAILURE;
  }
  // PQ_Init starts from a cleared queue object.
  std::memset(p->pTouchEventQ, 0, sizeof(PQ));
  // PQ_Init reports success as 1, unlike the MM calls, where 0 is success.
  if (PQ_Init(p->pTouchEventQ, sizeof(OrvaTouchEventRecord), ORVA_TOUCH_EVENT_QUEUE_SIZE) != 1) {
    MM_FREE(p->pTouchEventQ);
    p->pTouchEventQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "Orva_TouchEventComponentInit() : failed to initialize touch event queue ");
    return ORVA_FAILURE;
  }
  // On a failure here everything made so far is undone in place, newest first, because undo_init
  // does not call Orva_TouchEventComponentDeInit for a partial initialisation.
  if (MM_SignalQ_Create(&p->eventSignalQ) != 0 ||
      !create_signals(p->eventSignalQ, p->eventSignals, ORVA_EVENT_SIGNAL_COUNT)) {
    mm::release_signals(p->eventSignals, ORVA_EVENT_SIGNAL_COUNT);
    mm::release_queue(&p->eventSignalQ);
    PQ_Free(p->pTouchEventQ);
    MM_FREE(p->pTouchEventQ);
    p->pTouchEventQ = nullptr;
    MM_LOG(MM_LOG_ERROR, "Orva_TouchEventComponentInit() : failed to initialize touch event signal queue ");
    return ORVA_FAILURE;
  }
  return ORVA_SUCCESS;
}

uint8_t Orva_TouchEventComponentDeInit(OrvaHandle *p) {
  if (!p) return ORVA_FAILURE;
  // Unfetched records are dropped with the queue. Each part is nulled once released, so a second
  // call skips what is already gone.
  if (p->pTouchEventQ) {
    PQ_Free(p->pTouchEventQ);
    MM_FREE(p->pTouchEventQ);
    p->pTouchEventQ = nullptr;
  }
  for (MM_Signal &s : p->eventSignals) {
    if (s && MM_Signal_Release(s) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_TouchEventComponentDeInit() : unable to release touch event signals");
      return ORVA_FAILURE;
    }
    s = nullptr;
  }
  if (p->eventSignalQ && MM_SignalQ_Release(p->eventSignalQ) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_TouchEventComponentDeInit() : unable to release touch event signal q");
    return ORVA_FAILURE;
  }
  p->eventSignalQ = nullptr;
  return ORVA_SUCCESS;
}

/* ---------------------------------------------------------------- lifecycle */

uint8_t Orva_GetVersion(uint32_t *major, uint32_t *minor, uint32_t *patch) {
  // A null pointer means the caller does not want that number; the call succeeds even with all
  // three null.
  if (major) *major = 5;
  if (minor) *minor = 0;
  if (patch) *patch = 12;
  return ORVA_SUCCESS;
}

uint8_t Orva_Open(OrvaOpenParam *, OrvaHandle **ppDtf) {
  MM_LOG(MM_LOG_INFO, "ORVA %s", gsOrvaVersionStrings[2]);
  MM_LOG(MM_LOG_INFO, "Orva_Open() : Enter");
  if (!ppDtf) return ORVA_FAILURE;
  OrvaHandle *p = static_cast<OrvaHandle *>(MM_MALLOC(sizeof(OrvaHandle)));
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_Open() : Memory allocation failed");
    return ORVA_FAILURE;
  }
  // The rest of the code depends on this zeroing: null locks, queues and pointers mean "not
  // created", and state 0 means "not opened".
  std::memset(p, 0, sizeof *p);
  if (OrvaAfe_Open(p) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_Open() : OrvaAfe_Open failed");
    MM_FREE(p);
    return ORVA_FAILURE;
  }
  /* The fetch-left queue lives as long as the state lock: de-initialisation waits on it for
   * blocked fetchers. */
  if (MM_CriticalSection_Create(&p->stateLock) != 0 || MM_SignalQ_Create(&p->fetchLeftQ) != 0 ||
      MM_Signal_Create(p->fetchLeftQ, ORVA_SIGNAL_VALUE(0), nullptr, &p->fetchLeftSignal) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_Open() : state lock creation failed");
    mm::release_queue(&p->fetchLeftQ);
    mm::release_lock(&p->stateLock);
    (void)OrvaAfe_Close(p);
    MM_FREE(p);
    return ORVA_FAILURE;
  }
  // Set after all resources exist; the caller's pointer is written only on this success path and
  // stays untouched on a failure.
  p->mState = STATE_OPENED;
  *ppDtf = p;
  MM_LOG(MM_LOG_INFO, "Orva_Open() : Exit with handle %p", static_cast<void *>(p));
  return ORVA_SUCCESS;
}

uint8_t Orva_Close(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "Orva_Close() : E");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_Close() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  {
    MM_ScopedLock state(p->stateLock);
    // Only an opened, not initialised handle can be closed, so Orva_DeInit must come first. A
    // lifecycle call still running elsewhere refuses the close as well.
    if (p->mState != STATE_OPENED || p->lifecycleBusy) {
      MM_LOG(MM_LOG_ERROR, "Orva_Close() : ORVA in %d state", p->mState);
      return ORVA_WRONG_STATE;
    }
    if (OrvaAfe_Close(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_Close() : OrvaAfe_Close failed");
      return ORVA_FAILURE;
    }
  }
  // The scope above ended first because the lock must be left before it is released.
  if (MM_CriticalSection_Release(p->stateLock) != 0) return ORVA_FAILURE;
  p->stateLock = nullptr;
  mm::release_signals(&p->fetchLeftSignal, 1);
  mm::release_queue(&p->fetchLeftQ);
  MM_FREE(p);
  MM_LOG(MM_LOG_INFO, "Orva_Close() : X");
  return ORVA_SUCCESS;
}

uint8_t Orva_Init(OrvaHandle *p, OrvaInitParam *) {
  MM_LOG(MM_LOG_INFO, "Orva_Init() : E");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_Init() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  {
    MM_ScopedLock state(p->stateLock);
    if (p->mState != STATE_OPENED || p->lifecycleBusy) {
      MM_LOG(MM_LOG_ERROR, "Orva_Init() : ORVA in %d state", p->mState);
      return ORVA_WRONG_STATE;
    }
    // The AFE comes first because OrvaAlgo_Init reads its capability and its scan mode, operating
    // point and report interval.
    if (OrvaAfe_Init(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_Init() : OrvaAfe_Init failed");
      return ORVA_FAILURE;
    }
    // The library is ready before component_init starts the frame thread, which feeds frames to
    // it.
    if (OrvaAlgo_Init(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_Init() : OrvaAlgo_Init failed");
      undo_init(p, kAfeReady);
      return ORVA_FAILURE;
    }
    if (component_init(p) != ORVA_SUCCESS) {
      MM_LOG(MM_LOG_ERROR, "Orva_Init() : Orva_ComponentInit failed");
      undo_init(p, kSomeComponents);
      return ORVA_FAILURE;
    }
    /* The launch is awaited without the state lock; meanwhile other lifecycle calls get 3. */
    p->lifecycleBusy = 1;
  }

  bool launched = false;
  int idx = wait_index(p->launchSignalQ);
  // The range check comes before the index is used: an unknown signal ends as a failed launch, not
  // as an access outside the array.
  if (idx >= 0 && idx < ORVA_LAUNCH_SIGNAL_COUNT) MM_Signal_Reset(p->launchSignals[idx]);
  if (idx == ORVA_LAUNCH_OK)
    launched = true;
  else if (idx == ORVA_LAUNCH_FAILED)
    MM_LOG(MM_LOG_INFO, "Orva_Init() : Thread Launch failed ");
  else
    MM_LOG(MM_LOG_INFO, "Orva_Init() : Unknown signal recieved");

  {
    MM_ScopedLock state(p->stateLock);
    // After a failed launch everything is undone and the state is STATE_OPENED again, as before
    // the call. The busy flag is cleared only once that is done, so no other lifecycle call sees a
    // half-undone handle.
    if (launched) {
      p->mState = STATE_INITIALIZED;
    } else {
      undo_init(p, kAllComponents);
      p->mState = STATE_OPENED;
    }
    p->lifecycleBusy = 0;
  }

  // The power votes are cast after a failed launch too; only the return value tells the two
  // outcomes apart.
  const OrvaFrameworkConfig &c = p->fwkConfig;
  const uint32_t votes[4] = {c.uImageActive, c.uImageIdle, c.uImageSuspend, c.uImageTTW};
  bool openClient = false;
  // One vote of 0 or 1 is enough. Votes of 2, 2, 1, 2 open the client because of the third; 2, 2,
  // 2, 2 do not.
  for (uint32_t v : votes)
    if (v == 0 || v == 1) openClient = true;
  if (openClient) (void)Orva_SetPowerOpenuImage();
  vote_suspend(p);
  MM_LOG(MM_LOG_INFO, "Orva_Init() : X");
  return launched ? ORVA_SUCCESS : ORVA_FAILURE;
}

uint8_t Orva_Start(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "Orva_Start() : E");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_Start() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  {
    MM_ScopedLock state(p->stateLock);
    // stopInProgress keeps a new start away until Orva_Stop has queued its stop event; otherwise
    // that event could land among those of the new session.
    if (!initialised_state(p->mState) || p->lifecycleBusy || p->stopInProgress) {
      MM_LOG(MM_LOG_ERROR, "Orva_Start() : ORVA in %d state", p->mState);
      return ORVA_WRONG_STATE;
    }
    // Touch-to-wake ends with a start. The old value is kept so that a failed AFE start leaves the
    // flag as it was.
    uint16_t ttwWas = p->ttwActive;
    p->ttwActive = 0;
    if (OrvaAfe_Start(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "OrvaThread_ExecuteStart() : Unable to resume AFE!!!");
      p->ttwActive = ttwWas;
      return ORVA_FAILURE;
    }
    p->mState = STATE_STARTED;
    // A failed reset is only logged: the AFE is already running, and the start still counts as
    // successful.
    if (OrvaAlgo_Reset(p) != 0) MM_LOG(MM_LOG_ERROR, "OrvaAlgo_Reset() : Unable to Reset algo !!!");
    const OrvaFrameworkConfig &c = p->fwkConfig;
    (void)Orva_SetPowerState(c.activeMips, c.activeLatencyUs, c.activeBusBw, c.uImageActive);
  }
  MM_LOG(MM_LOG_INFO, "Orva_Start() : X");
  return ORVA_SUCCESS;
}

uint8_t Orva_Stop(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "Orva_Stop() : E");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_Stop() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  /* The afe-busy lock comes before the state lock, and exists only once initialised. */
  MM_CriticalSection afeBusy;
  MM_CriticalSection frameBoundary;
  {
    // Picks up the lock handles and leaves the state lock again, because the afe-busy lock has to
    // be taken before it. A null afeBusy doubles as the mark for a wrong state.
    MM_ScopedLock state(p->stateLock);
    afeBusy = p->mState == STATE_STARTED && !p->stopInProgress ? p->afeBusyLock : nullptr;
    frameBoundary = p->frameBoundaryLock;
    if (!afeBusy) {
      MM_LOG(MM_LOG_ERROR, "Orva_Stop() : ORVA in %d state", p->mState);
      return ORVA_WRONG_STATE;
    }
  }
  bool ttw;
  {
    MM_ScopedLock busy(afeBusy);
    MM_ScopedLock state(p->stateLock);
    // Checked a second time: between the two scopes the state lock was free, and another caller
    // may have stopped the framework.
    if (p->mState != STATE_STARTED) {
      MM_LOG(MM_LOG_ERROR, "Orva_Stop() : ORVA in %d state", p->mState);
      return ORVA_WRONG_STATE;
    }
    uint16_t ttwWas = p->ttwActive;
    // Derived before the AFE is stopped: a mask of 0x4 gives 1, a mask of 0 gives 0. If the AFE
    // stop fails, the old value returns and the state stays STATE_STARTED.
    p->ttwActive = p->ttwMask != 0 ? 1 : 0;
    if (OrvaAfe_Stop(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_Stop() : OrvaAfe_Stop failed");
      p->ttwActive = ttwWas;
      return ORVA_FAILURE;
    }
    vote_suspend(p);
    p->mState = STOPPED;
    ttw = p->ttwActive != 0;
    // The state already reads STOPPED but the stop event is still to come; this flag makes
    // Orva_Start and Orva_DeInit return ORVA_WRONG_STATE until then, so the frame-boundary lock
    // taken below cannot be released meanwhile.
    p->stopInProgress = 1;
  }
  /* The event in progress belongs to the frame thread within a frame: the last record and the
   * stop event are built between two frames. The frame-boundary lock is the outermost lock,
   * so it is taken only once the others are left (a frequency search holds the afe-busy lock
   * across frames). */
  {
    MM_ScopedLock frame(frameBoundary);
    if (ttw) (void)OrvaThread_ExecuteCallback(p);
    /* Frame ids count from 0 after the next start, also when the stop fell between two
     * fetches and the loop never saw the AFE suspended. */
    frameIdCounter = 0;
    idleFrameCount = 0;
    // Held across both the queueing and the clearing of the flag, so whoever sees stopInProgress
    // at 0 can count on the stop event having been dealt with.
    MM_ScopedLock state(p->stateLock);
    queue_stop_event(p);
    p->stopInProgress = 0;
  }
  MM_LOG(MM_LOG_INFO, "Orva_Stop() : X");
  return ORVA_SUCCESS;
}

uint8_t Orva_VerifyFwkSuspend(OrvaHandle *p) {
  if (!p) return ORVA_FAILURE;
  // Must be called without the state lock, since Orva_SetTTW takes it. That call has returned
  // before the afe-busy lock is taken, which keeps the order of the two locks.
  if (p->ttwActive) {
    MM_LOG(MM_LOG_INFO, "TTW is enabled! Ensuring AFE is stopped completely");
    (void)Orva_SetTTW(p, 0);
    MM_ScopedLock busy(p->afeBusyLock);
    (void)OrvaAfe_Stop(p);
  }
  // Runs with or without touch-to-wake, and its result reports only whether the thread is gone,
  // not whether the AFE stopped.
  return stop_frame_thread(p);
}

uint8_t Orva_DeInit(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "Orva_DeInit() : E");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_DeInit() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  /* The state is checked before anything is stopped: a started framework stays intact. */
  {
    MM_ScopedLock state(p->stateLock);
    if (!initialised_state(p->mState) || p->lifecycleBusy || p->stopInProgress) {
      MM_LOG(MM_LOG_ERROR, "Orva_DeInit() : ORVA in %d state", p->mState);
      return ORVA_WRONG_STATE;
    }
    // From here on new fetches and other lifecycle calls are refused, though the state lock is
    // released between the steps below.
    p->lifecycleBusy = 1;
  }

  (void)Orva_VerifyFwkSuspend(p);

  {
    MM_ScopedLock state(p->stateLock);
    uint8_t ret = ORVA_SUCCESS;
    // Decided by the flag rather than by the result above: a thread that was joined but not
    // released no longer runs, so the teardown may continue.
    if (p->threadAlive) {
      /* Nothing may be released under a frame thread that could not be ended. */
      ret = ORVA_FAILURE;
    } else if (OrvaAfe_DeInit(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_DeInit() : OrvaAfe_DeInit failed");
      ret = ORVA_FAILURE;
    } else if (OrvaAlgo_DeInit(p) != 0) {
      MM_LOG(MM_LOG_ERROR, "Orva_DeInit() : OrvaAlgo_DeInit failed");
      ret = ORVA_FAILURE;
    }
    // The state is unchanged on a failure; only the busy flag is taken back so that other calls
    // are accepted again.
    if (ret != ORVA_SUCCESS) {
      p->lifecycleBusy = 0;
      return ret;
    }
    if (p->OrvaAUEInfo.CoOrdinates) MM_FREE(p->OrvaAUEInfo.CoOrdinates);
    p->OrvaAUEInfo.CoOrdinates = nullptr;
  }

  drain_fetchers(p);

  {
    // A separate scope, because drain_fetchers needs the state lock free for the callers that are
    // leaving.
    MM_ScopedLock state(p->stateLock);
    if (component_deinit(p) != ORVA_SUCCESS) {
      MM_LOG(MM_LOG_ERROR, "Orva_DeInit() : Orva_ComponentDeInit failed");
      p->lifecycleBusy = 0;
      return ORVA_FAILURE;
    }
    // The handle is back where Orva_Open left it and can be initialised again or closed.
    p->mState = STATE_OPENED;
    p->lifecycleBusy = 0;
  }
  MM_LOG(MM_LOG_INFO, "Orva_DeInit() : X");
  return ORVA_SUCCESS;
}

uint8_t Orva_DisableActiveIdle(OrvaHandle *p) {
  if (!p) return ORVA_FAILURE;
  // The frame-boundary lock lets the flag change only between two frames, so one frame sees a
  // single value throughout.
  MM_ScopedLock frame(p->frameBoundaryLock);
  p->idleInhibit = 1;
  return ORVA_SUCCESS;
}

uint8_t Orva_EnableActiveIdle(OrvaHandle *p) {
  if (!p) return ORVA_FAILURE;
  MM_ScopedLock frame(p->frameBoundaryLock);
  p->idleInhibit = 0;
  return ORVA_SUCCESS;
}

/* ---------------------------------------------------------------- touch events */

uint8_t Orva_GetTouchEvent(OrvaHandle *p, OrvaTouchEventRecord *out) {
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_GetTouchEvent() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  if (!out) return ORVA_FAILURE;
  {
    MM_ScopedLock state(p->stateLock);
    // State 0 and STATE_OPENED have no event queue yet, and a busy lifecycle call may be about to
    // release it.
    if (p->mState == 0 || p->mState == STATE_OPENED || p->lifecycleBusy) {
      state.leave();
      MM_LOG(MM_LOG_ERROR, "Orva_GetTouchEvent() : ORVA INIT did not happen yet!");
      return ORVA_WRONG_STATE;
    }
    /* Counted in, so de-initialisation releases the queue only after this call has left. */
    ++p->fetchersInside;
  }

  uint8_t ret = ORVA_SUCCESS;
  // The log buffer noted by the previous fetch goes back to the ring here, so a client has to
  // finish with that log before it calls again.
  Orva_ReturnFetchedLogBuffer(p);
  // The reset must come before the pop. An event pushed earlier is found by the pop, and one
  // pushed later sets the signal again; with the order reversed, an event arriving between the two
  // would lose its signal and the wait could hang.
  MM_Signal_Reset(p->eventSignals[ORVA_EVENT_SIGNAL]);
  if (PQ_Pop(p->pTouchEventQ, out) == 1) {
    Orva_NoteFetchedLog(p, out->logPresent);
  } else {
    for (;;) {
      int idx = wait_index(p->eventSignalQ);
      // Set by drain_fetchers during de-initialisation; out is left without an event in this case.
      if (idx == ORVA_EVENT_EXIT_SIGNAL) {
        MM_LOG(MM_LOG_INFO, "Orva_GetTouchEvent(): Exit signal received!");
        ret = ORVA_EXIT;
        break;
      }
      if (idx != ORVA_EVENT_SIGNAL) {
        MM_LOG(MM_LOG_ERROR, "Orva_GetTouchEvent() : Unknown signal %d received", idx);
        ret = ORVA_FAILURE;
        break;
      }
      if (PQ_Pop(p->pTouchEventQ, out) == 1) {
        Orva_NoteFetchedLog(p, out->logPresent);
        break;
      }
      /* Another fetcher took it: wait for the next one. */
      MM_LOG(MM_LOG_ERROR, "Orva_GetTouchEvent(): Event signal set but no event in Q!");
    }
  }

  // The signal is set while the lock is held: drain_fetchers can read a count of 0 only after this
  // scope ends, so the signal is not released while it is still in use here.
  MM_ScopedLock state(p->stateLock);
  --p->fetchersInside;
  MM_Signal_Set(p->fetchLeftSignal);
  return ret;
}

/* ---------------------------------------------------------------- callback */

uint8_t Orva_RegisterCallback(OrvaHandle *p, OrvaFrameDataCallback callback, void *context) {
  MM_LOG(MM_LOG_INFO, "Orva_RegisterCallback() : Enter");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_RegisterCallback() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  // The lock exists only while the framework is initialised, so a null one means it is too early
  // or too late to register.
  if (!p->callbackLock) return ORVA_FAILURE;
  {
    MM_ScopedLock cb(p->callbackLock);
    if (p->cbRegistered) {
      MM_LOG(MM_LOG_ERROR,
             "Orva_RegisterCallback() : Callback already registered! Currently supporting only 1 callback.");
      return ORVA_FAILURE;
    }
    // All three fields change under one lock, so a reader holding it never pairs a function with
    // another registration's context.
    p->cbFunction = callback;
    p->cbContext = context;
    p->cbRegistered = 1;
  }
  (void)orvaAfe_SetTTWRate(p, 1);
  MM_LOG(MM_LOG_INFO, "Orva_RegisterCallback() : Exit");
  return ORVA_SUCCESS;
}

uint8_t Orva_DeRegisterCallback(OrvaHandle *p, OrvaFrameDataCallback callback) {
  MM_LOG(MM_LOG_INFO, "Orva_DeRegisterCallback() : Enter");
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "Orva_DeRegisterCallback() : ORVA Handle is NULL");
    return ORVA_FAILURE;
  }
  if (!p->callbackLock) return ORVA_FAILURE;
  {
    MM_ScopedLock cb(p->callbackLock);
    if (!p->cbRegistered) {
      MM_LOG(MM_LOG_ERROR,
             "Orva_DeRegisterCallback() : Callback not registered! Register it first before de-register");
      return ORVA_FAILURE;
    }
    // Only the registered function can remove itself; a mismatch leaves the registration as it
    // was.
    if (p->cbFunction != callback) {
      MM_LOG(MM_LOG_ERROR,
             "Orva_DeRegisterCallback() : Callback function pointer does not match previously registered callback");
      return ORVA_FAILURE;
    }
    p->cbRegistered = 0;
    p->cbContext = nullptr;
    p->cbFunction = nullptr;
  }
  /* A call that read the registration before it was cleared finishes before we return. */
  { MM_ScopedLock call(p->callbackCallLock); }
  (void)orvaAfe_SetTTWRate(p, 0);
  MM_LOG(MM_LOG_INFO, "Orva_DeRegisterCallback() : Exit");
  return ORVA_SUCCESS;
}

/* ---------------------------------------------------------------- touch-to-wake, input */

uint8_t Orva_SetTTW(OrvaHandle *p, uint16_t mask) {
  MM_LOG(MM_LOG_INFO, "Orva_SetTTW() called");
  if (!p) return ORVA_FAILURE;
  MM_ScopedLock state(p->stateLock);
  if (p->ttwActive)
    MM_LOG(MM_LOG_INFO, "Already in TTW mode with mask 0x%x, accepting new mask 0x%x!", p->ttwMask, mask);
  (void)orvaAfe_SetTTW(p, mask);
  // Only stored: Orva_Stop turns it into ttwActive. A mask set while started takes effect at the
  // next stop, and a mask of 0 set in touch-to-wake mode leaves ttwActive at 1 until the next
  // start.
  p->ttwMask = mask;
  return ORVA_SUCCESS;
}

uint8_t Orva_SetInputEvent(OrvaHandle *p, const OrvaInputEvent *ev) {
  static const char kName[] = "Orva_SetInputEvent";
  MM_LOG(MM_LOG_INFO, "%s: E", kName);
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "%s: Invalid handle", kName);
    return ORVA_FAILURE;
  }
  if (!ev) {
    MM_LOG(MM_LOG_ERROR, "%s: Invalid input event", kName);
    return ORVA_FAILURE;
  }
  /* Between two frames; before initialisation there is no frame thread to race with. */
  MM_ScopedLock frame(p->frameBoundaryLock);
  MM_LOG(MM_LOG_INFO, "%s: eventId = %d", kName, static_cast<int>(ev->eventId));
  if (ev->eventId == ORVA_INPUT_EVENT_USB) {
    MM_LOG(MM_LOG_INFO, "%s: usb state = %d", kName, static_cast<int>(ev->usbState));
    // Only the lowest bit of the state counts: 1 gives 4, 0 and 2 give 0. The other flags are
    // kept, and OrvaAlgo_ProcessFrame hands the word to the library with the next frame.
    p->uxFlags = (p->uxFlags & ~static_cast<uint32_t>(USBConnected)) | ((ev->usbState & 1u) << 2);
  } else if (ev->eventId == ORVA_INPUT_EVENT_HDMI) {
    MM_LOG(MM_LOG_INFO, "%s: hdmi state = %d", kName, static_cast<int>(ev->hdmiState));
    // The same for HDMI, one bit higher: a state of 1 gives 8.
    p->uxFlags = (p->uxFlags & ~static_cast<uint32_t>(HDMIConnected)) | ((ev->hdmiState & 1u) << 3);
  } else if (ev->eventId == ORVA_INPUT_EVENT_BATTERY) {
    // Neither this event nor an unknown id changes the flags, and both still return success.
    MM_LOG(MM_LOG_INFO, "%s: battery level event received, but we don't support passing value yet", kName);
  }
  frame.leave();
  MM_LOG(MM_LOG_INFO, "%s: X", kName);
  return ORVA_SUCCESS;
}

/* ---------------------------------------------------------------- AFE debug services */

uint8_t Orva_MaxQFirmwareDownload(OrvaHandle *p, const OrvaFwImage *image) {
  MM_LOG(MM_LOG_INFO, "Orva_MaxQFirmwareDownload() called");
  if (!p) return ORVA_FAILURE;
  // Only the handle is checked here; the image goes to the AFE layer as it is, and so does that
  // layer's result to the caller.
  return orvaAfe_MaxQFwDownload(p, image);
}

// A plain pass-through: the size counts 16-bit words, not bytes, so a size of 4 needs a buffer of
// 8 bytes. The write below counts in the same way.
uint8_t Orva_Debug_ReadAfeReg(OrvaHandle *p, uint16_t startAddr, uint16_t sizeWords, uint16_t *buffer) {
  if (!p) return ORVA_FAILURE;
  return OrvaAfe_ChipRead(p, startAddr, sizeWords, buffer);
}

uint8_t Orva_Debug_WriteAfeReg(OrvaHandle *p, uint16_t startAddr, uint16_t sizeWords,
                               const uint16_t *buffer) {
  if (!p) return ORVA_FAILURE;
  return OrvaAfe_ChipWrite(p, startAddr, sizeWords, buffer);
}

}  // extern "C"
