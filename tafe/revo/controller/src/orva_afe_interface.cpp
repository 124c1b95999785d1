/* The AFE controller: lifecycle, mode transitions, operating points and parameters, frame
 * fetch and status mapping, idle frames and the idle detector's baseline.
 *
 * Lock order: none here. The framework holds its state, afe-busy or frame-boundary lock
 * around every call but the blocking frame fetch; the HAL serialises its own operations. */
#include "orva_afe_interface.h"

#include <string.h>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "afe_hal_frame.h"
#include "orva_handle.h"

namespace {

// Most functions here fold whatever non-zero status the HAL gives into kFail; the HAL's own code
// is then lost to the caller unless the log text carries it.
const uint32_t kOk = 0;
const uint32_t kFail = 1;
/* Results of OrvaAfe_SetAFEHALOpt besides 0 and 1. */
const uint32_t kRefused = 2;
// Given when applying a point ends in AFE_HAL_ERR_DRIVER, while kRefused stands for a value turned
// down by the check, the set or the apply step. The moves to mutual mode pass both on unchanged;
// the move to self mode turns them into kFail.
const uint32_t kWrongState = 3;

// Null for a missing handle as well as for a handle whose controller record is not loaded, so
// callers cover both cases with one test.
OrvaAfe_Params *params(OrvaHandle *p) { return p ? p->pAfeParams : nullptr; }

/* The mode words and the change flag are written by transitions on the client's threads and
 * read by the frame thread between them, under other locks; each access is one atomic word. */
template <typename T>
T load(const T &word) {
  // The acquire pairs with the release in store(): a thread that reads a newly stored value here
  // also sees whatever the writer wrote before storing it.
  T v;
  __atomic_load(&word, &v, __ATOMIC_ACQUIRE);
  return v;
}
// T is deduced from both arguments and must come out the same, which is why callers write
// uint8_t{1}: a bare 1 would deduce int and not compile.
template <typename T>
void store(T &word, T v) {
  __atomic_store(&word, &v, __ATOMIC_RELEASE);
}


// Takes the pointer's address so that it can be nulled after the free; a second release of the
// same field then does nothing.
template <typename T>
void release(T **block) {
  if (*block) MM_FREE(*block);
  *block = nullptr;
}

/* ---------------------------------------------------------------- HAL wrappers */

/* One family: E, the call, its failure text or X. */
uint32_t hal_step(const char *name, uint32_t (*call)(void), const char *failText) {
  // The closing X line appears only on success, so an E without its X in the log marks the call
  // that failed.
  MM_LOG(MM_LOG_INFO, "%s: E", name);
  if (call() != 0) {
    MM_LOG(MM_LOG_ERROR, "%s", failText);
    return kFail;
  }
  MM_LOG(MM_LOG_INFO, "%s: X", name);
  return kOk;
}

// T comes from both the function's parameter and the argument, so one template serves the getters
// that fill a caller's struct and the timeout setter that passes a plain number.
template <typename T>
uint32_t hal_query(const char *name, uint32_t (*call)(T), T arg, const char *failText) {
  MM_LOG(MM_LOG_INFO, "%s: E", name);
  if (call(arg) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s", failText);
    return kFail;
  }
  MM_LOG(MM_LOG_INFO, "%s: X", name);
  return kOk;
}

/* ---------------------------------------------------------------- frame record */

void free_frame(OrvaHandle *p) {
  // Works on a half-built record too: make_frame zeroes it first, so a buffer that was never
  // allocated is null and is passed over. The buffers go before the record because it holds the
  // pointers to them.
  afe_hal_frame *f = p->pCurFrame;
  if (!f) return;
  release(&f->pImage);
  release(&f->pBaseline);
  release(&f->pOverflowCount);
  release(&f->pUnderflowCount);
  release(&f->pNoise);
  MM_FREE(f);
  p->pCurFrame = nullptr;
}

/* The controller record and everything OrvaAfe_LoadInitial and OrvaAfe_Init made. */
void free_params(OrvaHandle *p) {
  // Can run after a failure at any step of OrvaAfe_LoadInitial, which zeroes the record before
  // creating anything in it. The signals were created on the queue, so they are released before
  // it.
  OrvaAfe_Params *a = p->pAfeParams;
  if (!a) return;
  release(&a->opPtTable);
  if (a->palpaHandle) (void)palpa_destroy(a->palpaHandle);
  a->palpaHandle = nullptr;
  mm::release_signals(a->inspectSignals, ORVA_AFE_INSPECT_SIGNAL_COUNT);
  mm::release_queue(&a->inspectSignalQ);
  MM_FREE(a);
  p->pAfeParams = nullptr;
}

// Returns false so that make_frame can log and leave in a single statement.
bool failed(const char *text) {
  MM_LOG(MM_LOG_ERROR, "%s", text);
  return false;
}

/* Allocates the frame record's buffers around OrvaAfe_LoadInitial and chooses the operating
 * points; false after the failure's text. */
bool make_frame(OrvaHandle *p) {
  // On failure whatever has been built so far stays attached to the handle; OrvaAfe_Open then
  // frees it through free_frame and free_params. A new buffer added here therefore needs a
  // matching release in free_frame.
  afe_hal_frame *f = static_cast<afe_hal_frame *>(MM_MALLOC(sizeof(afe_hal_frame)));
  if (!f) return failed("OrvaAfe_Open() : Memory allocation for AFE HAL frame pointer failed");
  // Must come before the record is attached to the handle and before the first early return, or
  // free_frame would free indeterminate pointers.
  memset(f, 0, sizeof *f);
  p->pCurFrame = f;
  if (afe_hal_get_buffer_size(&p->frameBufSize) != 0) {
    MM_LOG(MM_LOG_ERROR, "%s: afe_hal_get_buffer_size() failed", "OrvaAfe_Open");
    return false;
  }
  MM_LOG(MM_LOG_INFO, "FrameSize = %d", p->frameBufSize);
  if (!(f->pImage = static_cast<int16_t *>(MM_MALLOC(p->frameBufSize))))
    return failed("OrvaAfe_Open() : Memory allocation for AFE HAL frame failed");
  if (!(f->pBaseline = static_cast<int16_t *>(MM_MALLOC(p->frameBufSize))))
    return failed("OrvaAfe_Open() : Memory allocation for AFE HAL baseline failed");
  // Gives the baseline defined contents until palpa_get_baseline fills the buffer, on a move from
  // self to mutual mode or through OrvaAfe_ForceGetBaseline.
  memset(f->pBaseline, 0, p->frameBufSize);
  if (OrvaAfe_LoadInitial(p) != 0) return failed("OrvaAfe_Open() : OrvaAfe_LoadInitial() failed");
  const uint32_t rx = p->afeHwCap.rxLines;
  if (!(f->pOverflowCount = static_cast<uint16_t *>(MM_MALLOC(rx * sizeof(uint16_t)))))
    return failed("OrvaAfe_Open() : Memory allocation for AFE HAL rx_overflow_counts failed");
  if (!(f->pUnderflowCount = static_cast<uint16_t *>(MM_MALLOC(rx * sizeof(uint16_t)))))
    return failed("OrvaAfe_Open() : Memory allocation for AFE HAL rx_underflow_counts failed");
  // Holds one 16-bit sample per noise unit and receive line: 2 units with 30 lines give 2 * 30 * 2
  // = 120 bytes. Without noise units the pointer stays null from the memset, and release() skips
  // it.
  if (p->afeHwCap.numNoiseUnit != 0 &&
      !(f->pNoise = static_cast<int16_t *>(MM_MALLOC(p->afeHwCap.numNoiseUnit * rx * sizeof(int16_t)))))
    return failed("OrvaAfe_Open() : Memory allocation for AFE HAL noise_frame failed");
  // Comes last because it searches the operating point table that OrvaAfe_LoadInitial fetched.
  if (OrvaAfe_PrepareAFE(p) != 0) return failed("Orva_Init() : prepareAFE() failed");
  return true;
}

/* ---------------------------------------------------------------- operating points */

/* One parameter of a point as the HAL takes it; the name is the id's. */
struct ParamValue {
  uint32_t id;
  const char *name;
  uint32_t value;
};

// Has to equal the number of rows in point_params and of ids in OrvaAfe_GetAFEHALOpt. Too many
// rows fail to compile, but missing ones are silently filled with zeros and would be sent to the
// HAL as id 0.
const uint32_t kPointParams = 12;

// Sends only freq[0], because a point taken from the table carries its one chosen frequency there,
// whatever that frequency's index was. For freqIdx, a stored 65535 is read as the 16-bit value -1
// and widened to 0xFFFFFFFF.
void point_params(const OrvaAfe_OpPt *pt, ParamValue out[kPointParams]) {
  const ParamValue v[kPointParams] = {
      {SCAN_INTERVAL, "SCAN_INTERVAL", pt->scanInterval},
      {REPORT_INTERVAL, "REPORT_INTERVAL", pt->reportInterval},
      {TX_VOLTAGE, "TX_VOLTAGE", pt->txVolt},
      {INT_TIME, "INT_TIME", pt->intTime},
      {INT_GAIN, "INT_GAIN", pt->intGain},
      {SCAN_MODE, "SCAN_MODE", pt->scanMode},
      {SIG_RANGE_IDX, "SIG_RANGE_IDX", pt->sigRangeIdx},
      {FINGER_THRESHOLD, "FINGER_THRESHOLD", pt->fingerThreshold},
      {NUM_DISABLED_EDGE_RX, "NUM_DISABLED_EDGE_RX", pt->numDisabledEdgeRx},
      {BURST_FREQ, "BURST_FREQ", pt->freq[0].burstFrequency},
      {PULSE_NUM, "PULSE_NUM", pt->freq[0].pulseNum},
      /* Sign-extended, so that -1 reaches the HAL as -1. */
      {FREQ_IDX, "FREQ_IDX", static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(pt->freqIdx)))},
  };
  // The size is taken from v because out is a pointer here, and sizeof out would cover just the
  // pointer.
  memcpy(out, v, sizeof v);
}

// Tells find_point which interval field has to equal the requested one; with ModeOnly the interval
// argument is ignored.
enum class Match { ModeOnly, ScanInterval, ReportInterval };

// Scans the table in order and takes the first entry that fits, so the HAL's order decides between
// several matches. On failure *out is left as it was, which lets OrvaAfe_PrepareAFE try a second,
// looser search into the same point.
uint32_t find_point(OrvaHandle *p, uint16_t scanMode, Match match, uint32_t interval, uint32_t freqIdx,
                    OrvaAfe_OpPt *out) {
  const OrvaAfe_Params *a = params(p);
  if (!a || !out || !a->opPtTable) return kFail;
  /* The slot at maxFreqIdx lies past the last frequency of a point: it is empty. */
  if (freqIdx >= a->maxFreqIdx || freqIdx >= AFE_HAL_MAX_FREQ || p->afeHwCap.numOpPts == 0) return kFail;
  for (uint32_t i = 0; i < p->afeHwCap.numOpPts; ++i) {
    const afe_hal_op_pt &e = a->opPtTable[i];
    // Compared for equality, since a table entry names one mode; the capability word cap.scanMode,
    // by contrast, is a mask and is tested bit by bit.
    if (e.scanMode != scanMode) continue;
    if (match == Match::ScanInterval && e.scanInterval != interval) continue;
    if (match == Match::ReportInterval && e.reportInterval != interval) continue;
    out->scanInterval = e.scanInterval;
    out->reportInterval = e.reportInterval;
    out->txVolt = e.txVolt;
    out->intTime = e.intTime;
    out->intGain = e.intGain;
    out->scanMode = e.scanMode;
    out->sigRangeIdx = e.sigRangeIdx;
    out->fingerThreshold = e.fingerThreshold;
    out->numDisabledEdgeRx = e.numDisabledEdgeRx;
    // The result holds just the chosen frequency. With freqIdx 2, e.freq[2] lands in out->freq[0],
    // and out->freqIdx keeps the 2 so that the place in the table is not lost.
    out->numFreq = 1;
    out->freq[0] = e.freq[freqIdx];
    out->freqIdx = static_cast<uint16_t>(freqIdx);
    return kOk;
  }
  return kFail;
}

/* ---------------------------------------------------------------- transitions */

/* Leaving mode 3: the point in effect becomes the one the next move to mode 3 applies. */
void save_mutual_point(OrvaAfe_Params *a) {
  // The point is read back from the HAL and not taken from currentOpPt, because OrvaAfe_SetParam
  // changes HAL values without touching the record. If the read fails or the HAL reports another
  // scan mode, the default point chosen at open is saved instead.
  OrvaAfe_OpPt now;
  // OrvaAfe_GetAFEHALOpt fills only the fields the HAL reports, yet the struct is copied whole
  // below, so the rest needs defined contents.
  memset(&now, 0, sizeof now);
  if (OrvaAfe_GetAFEHALOpt(&now) == 0 && now.scanMode == AFE_HAL_SCAN_MODE_MUTUAL) {
    a->savedMutualOpPt = now;
    return;
  }
  MM_LOG(MM_LOG_ERROR, "[TAFE]we expect AFE HAL op for active mutual but, not");
  a->savedMutualOpPt = a->defaultMutualOpPt;
}

// With INVALID recorded, a later request for a working mode is not taken as already in effect by
// the r == c test in OrvaAfe_TransitToAFE. The requested mode and the change flag are left alone.
uint32_t fail_invalid(OrvaAfe_Params *a, uint32_t status) {
  store(a->curMode, ORVA_AFE_MODE_INVALID);
  return status;
}

/* The end of a restart or an inspection: the AFE scans the saved mutual point again. */
uint32_t back_to_mutual(OrvaHandle *p, OrvaAfe_Params *a, const char *initFailText) {
  // Both callers arrive with the HAL reset or exited, so the point is only set (apply is 0) and
  // the initialisation that follows puts it into effect. Swapping the two steps would start the
  // AFE on whatever parameters the HAL held before.
  uint32_t s = OrvaAfe_SetAFEHALOpt(p, &a->savedMutualOpPt, 0);
  if (s != 0) {
    MM_LOG(MM_LOG_ERROR, "[TAFE]failed to go to active-mutual due to %d error. set to invalid mode",
           static_cast<int>(s));
    return fail_invalid(a, s);
  }
  s = OrvaAfe_Init_TransitAFE(p);
  if (s != 0) {
    MM_LOG(MM_LOG_ERROR, "%s", initFailText);
    return fail_invalid(a, s);
  }
  // These words are set here because OrvaAfe_TransitToAFE returns straight from the restart and
  // inspection cases, past its own bookkeeping. The mode recorded is ACTIVE_MUTUAL, not the
  // ESD_RESTART or INSPECTION that was requested.
  store(a->modeChangeRequested, uint8_t{1});
  a->halInitialised = 1;
  store(a->curMode, ORVA_AFE_MODE_ACTIVE_MUTUAL);
  store(a->reqMode, ORVA_AFE_MODE_ACTIVE_MUTUAL);
  return kOk;
}

// From a running mode the saved point is applied at once and the move is complete. From STOPPED it
// is only set, and the initialisation or resume below brings the AFE back with it.
uint32_t to_active_mutual(OrvaHandle *p, OrvaAfe_Params *a, OrvaAfeMode c) {
  uint32_t s = OrvaAfe_SetAFEHALOpt(p, &a->savedMutualOpPt, c != ORVA_AFE_MODE_STOPPED ? 1u : 0u);
  if (s != 0) {
    MM_LOG(MM_LOG_ERROR, "[TAFE]failed to go to active-mutual due to %d error. set to invalid mode",
           static_cast<int>(s));
    return fail_invalid(a, s);
  }
  // Coming from self mode, the idle detector's baseline is copied into the frame record. A failure
  // is logged but does not stop the move, since the new scan point is already in effect.
  if (c == ORVA_AFE_MODE_ACTIVE_SELF && palpa_get_baseline(a->palpaHandle, p->pCurFrame->pBaseline) != 0)
    MM_LOG(MM_LOG_ERROR, "palpa_get_baseline() failed");
  if (c != ORVA_AFE_MODE_STOPPED) return kOk;
  // STOPPED is reached in two ways: after open or a de-initialisation the HAL needs a full
  // initialisation, while after OrvaAfe_Stop it is merely suspended and needs a resume.
  // halInitialised tells them apart.
  if (!a->halInitialised) {
    s = OrvaAfe_Init_TransitAFE(p);
    if (s != 0) {
      MM_LOG(MM_LOG_ERROR, "failed to call init (ret = %d)", static_cast<int>(s));
      return s;
    }
    a->halInitialised = 1;
    return kOk;
  }
  // A failed resume, like a failed initialisation above, leaves the recorded mode at STOPPED and
  // not INVALID, so a further start takes this same path again.
  s = OrvaAfe_Resume(p);
  if (s != 0) MM_LOG(MM_LOG_ERROR, "failed to call resume (ret = %d)", static_cast<int>(s));
  return s;
}

uint32_t to_active_self(OrvaHandle *p, OrvaAfe_Params *a) {
  // The current image is given to the idle detector as its baseline before the scan point changes.
  // A failure is only logged, and the move to self mode goes on.
  if (palpa_set_baseline(a->palpaHandle, p->pCurFrame->pImage) != 0) MM_LOG(MM_LOG_ERROR, "palpa_set_baseline() failed.");
  /* The idle point scans at the mutual point's interval and frequency. */
  OrvaAfe_OpPt idle = a->selfOpPt;
  // Works on the local copy, so selfOpPt keeps the values found at open and the next move to self
  // mode can take over a different mutual point.
  idle.scanInterval = a->savedMutualOpPt.scanInterval;
  idle.freqIdx = a->savedMutualOpPt.freqIdx;
  idle.freq[0] = a->savedMutualOpPt.freq[0];
  const uint32_t s = OrvaAfe_SetAFEHALOpt(p, &idle, 1);
  if (s != 0) {
    MM_LOG(MM_LOG_ERROR, "[TAFE]failed to go to active-self due to %d error. set to invalid mode", static_cast<int>(s));
    return fail_invalid(a, kFail);
  }
  return kOk;
}

// Ends in mutual mode whatever mode was in effect before. If the reset itself fails,
// halInitialised keeps its value, so a later de-initialisation or close still exits a HAL that was
// initialised.
uint32_t esd_restart(OrvaHandle *p, OrvaAfe_Params *a) {
  MM_LOG(MM_LOG_INFO, "[TAFE] Resetting AFE for ESD recovery");
  const uint32_t s = OrvaAfe_Reset(p);
  if (s != 0) {
    MM_LOG(MM_LOG_ERROR, "[TAFE] Cannot restart the AFE %d", static_cast<int>(s));
    return fail_invalid(a, s);
  }
  /* The HAL is OPENED again: a de-initialisation from here has nothing to exit. */
  a->halInitialised = 0;
  return back_to_mutual(p, a, "[TAFE]failed to go to initialize AFE");
}

/* A failed test still leaves the AFE scanning the mutual point; its status is returned. */
uint32_t inspection(OrvaHandle *p, OrvaAfe_Params *a) {
  // The test runs between an exit and a fresh initialisation of the HAL. OrvaAfe_DeInit also
  // records STOPPED and clears halInitialised, which back_to_mutual sets again once the AFE scans.
  uint32_t s = OrvaAfe_DeInit(p);
  if (s != 0) {
    MM_LOG(MM_LOG_ERROR, "[TAFE] Cannot DeInit the AFE %d", static_cast<int>(s));
    return fail_invalid(a, s);
  }
  // The result word goes into the controller record, where OrvaAfe_Inspection picks it up for its
  // PASS/FAIL summary after the end signal.
  const uint32_t tested = OrvaAfe_Inspect(p, &a->inspectResult);
  if (tested != 0) MM_LOG(MM_LOG_ERROR, "[TAFE] Cannot inspect the AFE %d", static_cast<int>(tested));
  s = back_to_mutual(p, a, "[TAFE]failed to initialize AFE");
  // A failed return to scanning outranks the test's status. When only the test failed, the caller
  // gets a non-zero status although the recorded mode is ACTIVE_MUTUAL.
  return s != 0 ? s : tested;
}

}  // namespace

extern "C" {

// Set to 1 when OrvaAfe_TransitToAFE completes an ordinary move out of STOPPED; this unit does not
// clear it. It is one flag for the whole process, not one per handle.
uint8_t afeSuspendReVO = 0;

/* ---------------------------------------------------------------- lifecycle */

uint32_t OrvaAfe_Open(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "OrvaAfe_Open() : E");
  if (!p) return kFail;
  MM_LOG(MM_LOG_INFO, "afe_hal_open() called");
  if (afe_hal_open() != 0) {
    MM_LOG(MM_LOG_ERROR, "OrvaAfe_Open() : afe_hal_open() failed");
    return kFail;
  }
  MM_LOG(MM_LOG_INFO, "afe_hal_get_hw_cap() called");
  // A failed capability query and a failed make_frame share the clean-up below. It follows
  // pCurFrame and pAfeParams whenever they are not null, so the handle must come in with both
  // null.
  bool opened = false;
  if (afe_hal_get_hw_cap(&p->afeHwCap) != 0) {
    MM_LOG(MM_LOG_ERROR, "OrvaAfe_Open() : afe_hal_get_hw_cap() failed");
  } else {
    const afe_hal_hw_cap &cap = p->afeHwCap;
    MM_LOG(MM_LOG_INFO, "rx=%d tx=%d  scan mode=%d  noise_units=%d", cap.rxLines, cap.txLines, cap.scanMode,
           cap.numNoiseUnit);
    // Needs the capability already stored in the handle, because its line, noise unit and
    // operating point counts size the allocations.
    opened = make_frame(p);
  }
  if (!opened) {
    /* Nothing of a failed open stays behind: the HAL is closed again. */
    free_frame(p);
    free_params(p);
    (void)afe_hal_close();
    return kFail;
  }
  MM_LOG(MM_LOG_INFO, "OrvaAfe_Open() : X");
  return kOk;
}

uint32_t OrvaAfe_LoadInitial(OrvaHandle *p) {
  OrvaAfe_Params *a = static_cast<OrvaAfe_Params *>(MM_MALLOC(sizeof(OrvaAfe_Params)));
  if (!a) {
    MM_LOG(MM_LOG_ERROR, "%s: Memory allocation for ORVA AFE params failed", "OrvaAfe_LoadInitial");
    return kFail;
  }
  memset(a, 0, sizeof *a);
  // Attached before anything else is created, so that free_params can reach the record on each
  // failure path below.
  p->pAfeParams = a;
  // The intervals are search keys: OrvaAfe_FindAFEHALOpt2 wants an exact match, so a value that is
  // in no table entry finds nothing. mutualScanInterval1 picks the starting point at open.
  a->mutualScanInterval1 = 16666;
  a->mutualScanInterval0 = 8333;
  a->initialFreqIdx = 0;
  a->selfScanInterval = 8333;
  a->gestureModeEnabled = 1;
  a->selfCapMode = 1;
  a->selfCapModeEnabled = 0;
  a->finalFreqIdx = -1;
  // Used as a count, that is an exclusive limit: with 3, find_point accepts frequency indices 0 to
  // 2 and refuses 3.
  a->maxFreqIdx = p->afeHwCap.powerModeOpPts[AFE_HAL_POWER_MODE_ACTIVE].noiseHandlingMode[0].numOfOpPtsPerClass;

  // Doubles as the outcome of the chain below, where a step runs only if those before it
  // succeeded. mm::create_signals counts as failed when its result is zero or more.
  const char *failText = nullptr;
  const uint16_t count = p->afeHwCap.numOpPts;
  if (count != 0 && !(a->opPtTable = static_cast<afe_hal_op_pt *>(MM_MALLOC(count * sizeof(afe_hal_op_pt)))))
    failText = ": Memory allocation for AFE operating points";
  /* With no operating points the HAL refuses the null table. */
  else if (afe_hal_get_op_pts(a->opPtTable) != 0 || count == 0)
    failText = ": afe_hal_get_op_pts() failed";
  else if (MM_SignalQ_Create(&a->inspectSignalQ) != 0)
    failText = ":Thread SignalQ creation failed";
  /* Each signal carries the address of its own slot. */
  else if (mm::create_signals(a->inspectSignalQ, a->inspectSignals, ORVA_AFE_INSPECT_SIGNAL_COUNT,
                              [](MM_Signal *slot, int) { return reinterpret_cast<uintptr_t>(slot); }) >= 0)
    failText = ":Thread Signal creation failed";
  // After free_params the handle's pointer is null again, so the second free_params call in
  // OrvaAfe_Open finds nothing to do.
  if (failText) {
    MM_LOG(MM_LOG_ERROR, "%s%s", "OrvaAfe_LoadInitial", failText);
    free_params(p);
    return kFail;
  }
  return kOk;
}

uint32_t OrvaAfe_PrepareAFE(OrvaHandle *p) {
  // A mutual point is mandatory, a self point is optional, and with gesture mode enabled both
  // gesture points are mandatory. The AFE is not started here; OrvaAfe_Start does that.
  OrvaAfe_Params *a = params(p);
  if (!a) return kFail;
  const afe_hal_hw_cap &cap = p->afeHwCap;
  if (cap.numOpPts != 0) {
    OrvaAfe_OpPt pt;
    memset(&pt, 0, sizeof pt);
    if (OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_MUTUAL, a->mutualScanInterval1, a->initialFreqIdx, &pt) != 0) {
      MM_LOG(MM_LOG_ERROR, "There is no mutual cap operating point defined in HAL");
      return kFail;
    }
    /* Reaches the chip with the HAL's first initialisation. */
    if (OrvaAfe_SetAFEHALOpt(p, &pt, 0) != 0) {
      MM_LOG(MM_LOG_ERROR, "fail to set initial operating point to AFE HAL");
      return kFail;
    }
    // All three start equal and then part ways: the saved point is replaced when mutual mode is
    // left, the current one by OrvaAfe_UpdateAFEHALCurrOpt, and the default remains as the
    // fallback of save_mutual_point.
    a->currentOpPt = a->savedMutualOpPt = a->defaultMutualOpPt = pt;
  }
  if ((cap.scanMode & AFE_HAL_SCAN_MODE_SELF) && a->selfCapMode == 1) {
    // Looks for the preferred interval first and then settles for the first self point in the
    // table. Finding neither is logged and clears selfCapModeEnabled, but the open still succeeds.
    const bool found =
        OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_SELF, a->selfScanInterval, 0, &a->selfOpPt) == 0 ||
        OrvaAfe_FindAFEHALOpt1(p, AFE_HAL_SCAN_MODE_SELF, 0, &a->selfOpPt) == 0;
    if (!found) MM_LOG(MM_LOG_ERROR, "selfCapMode is enabled but, there is no self-cap mode operating point");
    a->selfCapModeEnabled = found ? 1 : 0;
  }
  if (a->gestureModeEnabled == 1) {
    const uint16_t both = AFE_HAL_SCAN_MODE_GESTURE_SELF | AFE_HAL_SCAN_MODE_GESTURE_MUTUAL;
    // Both bits have to be present; a plain non-zero test would let a chip through that supports
    // just one of the two gesture modes.
    if ((cap.scanMode & both) != both) {
      MM_LOG(MM_LOG_ERROR, "AFE HAL doesn't support gesture mode");
      return kFail;
    }
    if (OrvaAfe_FindAFEHALOpt1(p, AFE_HAL_SCAN_MODE_GESTURE_SELF, 0, &a->gestureSelfOpPt) != 0 ||
        OrvaAfe_FindAFEHALOpt1(p, AFE_HAL_SCAN_MODE_GESTURE_MUTUAL, 0, &a->gestureMutualOpPt) != 0) {
      MM_LOG(MM_LOG_ERROR, "AFE HAL doesn't have operating points for gesture");
      return kFail;
    }
    a->savedGestureMutualOpPt = a->gestureMutualOpPt;
  }
  // STOPPED together with halInitialised at 0 makes the first move to mutual mode initialise the
  // HAL instead of resuming it.
  a->halInitialised = 0;
  store(a->modeChangeRequested, uint8_t{0});
  store(a->curMode, ORVA_AFE_MODE_STOPPED);
  return kOk;
}

uint32_t OrvaAfe_Init(OrvaHandle *p) {
  OrvaAfe_Params *a = params(p);
  if (!a) return kFail;
  palpa_config &c = a->palpaConfig;
  // Fields not assigned below stay zero. The detector's grid has the transmit lines as rows and
  // the receive lines as columns.
  memset(&c, 0, sizeof c);
  c.detectThreshold = -100;
  c.reserved0 = 300;
  c.baselineBandHigh = 150;
  c.baselineBandLow = -300;
  c.defaultThreshold = 100;
  c.thresholdLimit = 700;
  c.blobLimits[0] = 300;
  c.blobLimits[1] = 1500;
  c.blobLimits[2] = 50;
  c.rows = p->afeHwCap.txLines;
  c.cols = p->afeHwCap.rxLines;
  c.extraRows = static_cast<int16_t>(p->afeHwCap.numNoiseUnit);
  const vexa_cfg_geometry &g = p->vexaConfig.geometry;
  // Each pair is ordered Y before X, and the array is copied as one block, so its order has to
  // match the detector's geometry field.
  const float geometry[6] = {g.pixelPitchY, g.pixelPitchX, g.sensorPitchY, g.sensorPitchX, g.sensorOffsetY,
                             g.sensorOffsetX};
  memcpy(c.geometry, geometry, sizeof geometry);
  c.axisFlags[0] = g.flipX != 0;
  c.axisFlags[1] = g.flipY != 0;
  c.axisFlags[2] = g.swapAxes != 0;
  MM_LOG(MM_LOG_INFO, "palpa_init(): E");
  /* A second initialisation replaces the first context instead of leaking it. */
  if (a->palpaHandle) (void)palpa_destroy(a->palpaHandle);
  // Nulled before the new initialisation, so that if it fails free_params does not destroy the old
  // context a second time.
  a->palpaHandle = nullptr;
  if (palpa_init(&a->palpaHandle, &c) != 0) {
    MM_LOG(MM_LOG_ERROR, "OrvaAfe_Open(): palpa_init() failed");
    return kFail;
  }
  MM_LOG(MM_LOG_INFO, "palpa_init(): X");
  return kOk;
}

uint32_t OrvaAfe_Start(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "%s: E", "OrvaAfe_Start");
  // The job signal is set only once the AFE is in mutual mode. If setting it fails the AFE keeps
  // scanning, and a repeated start passes the transition at once, since the mode already matches,
  // and tries the signal again.
  if (OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_ACTIVE_MUTUAL) != 0) {
    MM_LOG(MM_LOG_ERROR, "Orva_Start() : Transition to Active mode failed !!!");
    return kFail;
  }
  if (MM_Signal_Set(p->threadSignals[JOB_SIGNAL]) != 0) {
    MM_LOG(MM_LOG_ERROR, "Signal Set failed for JOB_SIGNAL");
    return kFail;
  }
  p->mSubState = ACTIVE_MUTUAL;
  MM_LOG(MM_LOG_INFO, "%s: X", "OrvaAfe_Start");
  return kOk;
}

// Suspends the HAL without exiting it: halInitialised stays as it is, so the next start resumes.
uint32_t OrvaAfe_Stop(OrvaHandle *p) { return OrvaAfe_TransitToAFE(p, ORVA_AFE_MODE_STOPPED); }

/* Accepts a HAL that was never initialised, and leaves the controller as after open, so that a
 * later start initialises the HAL again. */
uint32_t OrvaAfe_DeInit(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "%s: E", "OrvaAfe_DeInit");
  OrvaAfe_Params *a = params(p);
  // With a record, the exit is skipped unless the HAL was initialised; with no record there is
  // nothing to tell, so the exit is attempted. A failed exit changes neither the flag nor the
  // mode.
  if ((!a || a->halInitialised) && afe_hal_exit() != 0) {
    MM_LOG(MM_LOG_ERROR, "afe_hal_exit() failed!");
    return kFail;
  }
  if (a) {
    a->halInitialised = 0;
    store(a->curMode, ORVA_AFE_MODE_STOPPED);
  }
  MM_LOG(MM_LOG_INFO, "%s: X", "OrvaAfe_DeInit");
  return kOk;
}

/* Exits the HAL when it was initialised, closes it, then frees every part of the controller:
 * a close that fails still leaves nothing allocated, and can be retried. */
uint32_t OrvaAfe_Close(OrvaHandle *p) {
  MM_LOG(MM_LOG_INFO, "OrvaAfe_Close() : E");
  if (!p) return kFail;
  OrvaAfe_Params *a = params(p);
  // A failed exit is only logged, and closing goes on.
  if (a && a->halInitialised) {
    if (afe_hal_exit() != 0)
      MM_LOG(MM_LOG_ERROR, "afe_hal_exit() failed!");
    else
      a->halInitialised = 0;
  }
  MM_LOG(MM_LOG_INFO, "afe_hal_close() called");
  // The result is kept until both records are freed. A retry then finds no record, skips the exit
  // and just closes the HAL again.
  const bool closed = afe_hal_close() == 0;
  free_frame(p);
  free_params(p);
  if (!closed) {
    MM_LOG(MM_LOG_ERROR, "OrvaAfe_Close() : afe_hal_close() failed");
    return kFail;
  }
  MM_LOG(MM_LOG_INFO, "OrvaAfe_Close() : X");
  return kOk;
}

uint32_t OrvaAfe_TransitToAFE(OrvaHandle *p, OrvaAfeMode r) {
  // Reads the mode in effect, lets one helper per target move the HAL, and records the new mode
  // only on success. A request for the present mode succeeds without touching the HAL and leaves
  // the change flag at 0.
  OrvaAfe_Params *a = params(p);
  if (!a) return kFail;
  const OrvaAfeMode c = load(a->curMode);
  store(a->modeChangeRequested, uint8_t{0});
  if (r == c) return kOk;
  // Has to precede the switch, whose cases overwrite the HAL's parameters or shut it down; the
  // point could not be read back afterwards.
  if (c == ORVA_AFE_MODE_ACTIVE_MUTUAL) save_mutual_point(a);
  uint32_t s = kOk;
  switch (r) {
    case ORVA_AFE_MODE_ACTIVE_MUTUAL:
      s = to_active_mutual(p, a, c);
      break;
    case ORVA_AFE_MODE_ACTIVE_SELF:
      s = to_active_self(p, a);
      break;
    case ORVA_AFE_MODE_STOPPED:
      s = OrvaAfe_Suspend(p);
      if (s != 0) MM_LOG(MM_LOG_ERROR, "failed to call suspend(ret = %d)", static_cast<int>(s));
      break;
    case ORVA_AFE_MODE_ESD_RESTART:
      return esd_restart(p, a);
    case ORVA_AFE_MODE_INSPECTION:
      return inspection(p, a);
    default:
      /* 0, 1, the gesture modes and values above 8: only recorded. */
      break;
  }
  // After a failure the mode is either unchanged or already INVALID from the helper, and the
  // change flag stays at the 0 stored on entry.
  if (s != 0) return s;
  if (c == ORVA_AFE_MODE_STOPPED) afeSuspendReVO = 1;
  store(a->curMode, r);
  store(a->reqMode, r);
  // Stored last, so that a thread which sees the flag set by this call also sees the new mode
  // words.
  store(a->modeChangeRequested, uint8_t{1});
  return kOk;
}

/* ---------------------------------------------------------------- HAL wrappers */

uint32_t OrvaAfe_Init_TransitAFE(OrvaHandle *) {
  return hal_step("OrvaAfe_Init_TransitAFE", afe_hal_init, "afe_hal_init() failed!");
}
uint32_t OrvaAfe_Reset(OrvaHandle *) { return hal_step("OrvaAfe_Reset", afe_hal_reset, "afe_hal_reset() failed!"); }
uint32_t OrvaAfe_Resume(OrvaHandle *) {
  return hal_step("OrvaAfe_Resume", afe_hal_resume, "afe_hal_resume() failed!");
}
uint32_t OrvaAfe_Suspend(OrvaHandle *) {
  return hal_step("OrvaAfe_Suspend", afe_hal_suspend, " afe_hal_suspend() failed!");
}

uint32_t OrvaAfe_Inspect(OrvaHandle *, uint32_t *result) {
  MM_LOG(MM_LOG_INFO, "%s: E", "OrvaAfe_Inspect");
  // Unlike the wrappers above, this returns a mapped frame status, so the caller can tell a
  // suspend from a fatal error.
  const uint8_t s = OrvaAfe_ConvertHalStatus(afe_hal_inspect(result));
  MM_LOG(MM_LOG_INFO, "%s: X", "OrvaAfe_Inspect");
  return s;
}

/* ---------------------------------------------------------------- mode accessors */

uint8_t OrvaAfe_getModeChangeRequested(OrvaHandle *p) { return load(p->pAfeParams->modeChangeRequested); }
void OrvaAfe_setModeChangeRequested(OrvaHandle *p, uint8_t value) { store(p->pAfeParams->modeChangeRequested, value); }
OrvaAfeMode OrvaAfe_getAFECurMode(OrvaHandle *p) { return load(p->pAfeParams->curMode); }
// Changes the record alone, not the HAL. The next transition trusts it: after ACTIVE_MUTUAL is
// forced, a request for that mode returns at once without any HAL call.
void OrvaAfe_forceSetAFECurMode(OrvaHandle *p, OrvaAfeMode mode) { store(p->pAfeParams->curMode, mode); }
OrvaAfeMode OrvaAfe_getAFEModeRequested(OrvaHandle *p) { return load(p->pAfeParams->reqMode); }
void OrvaAfe_forceSetAFEModeRequested(OrvaHandle *p, OrvaAfeMode mode) { store(p->pAfeParams->reqMode, mode); }
uint8_t OrvaAfe_getSelfCapModeEnabled(OrvaHandle *p) { return p->pAfeParams->selfCapModeEnabled; }

/* ---------------------------------------------------------------- operating points */

uint32_t OrvaAfe_FindAFEHALOpt1(OrvaHandle *p, uint16_t scanMode, uint32_t freqIdx, OrvaAfe_OpPt *out) {
  return find_point(p, scanMode, Match::ModeOnly, 0, freqIdx, out);
}

uint32_t OrvaAfe_FindAFEHALOpt2(OrvaHandle *p, uint16_t scanMode, uint32_t scanInterval, uint32_t freqIdx,
                                OrvaAfe_OpPt *out) {
  return find_point(p, scanMode, Match::ScanInterval, scanInterval, freqIdx, out);
}

uint32_t OrvaAfe_FindAFEHALOpt3(OrvaHandle *p, uint16_t scanMode, uint32_t reportInterval, uint32_t freqIdx,
                                OrvaAfe_OpPt *out) {
  return find_point(p, scanMode, Match::ReportInterval, reportInterval, freqIdx, out);
}

uint32_t OrvaAfe_SetAFEHALOpt(OrvaHandle *, const OrvaAfe_OpPt *point, uint32_t apply) {
  if (!point) return kFail;
  ParamValue values[kPointParams];
  point_params(point, values);
  /* Every value is checked before the first is set, so a refused point is never half applied. */
  for (const ParamValue &v : values) {
    if (afe_hal_check_param(v.id, v.value) != 0) {
      MM_LOG(MM_LOG_ERROR, "afe_hal_set_param(%s) failed: %d", v.name, static_cast<int>(v.value));
      return kRefused;
    }
  }
  for (const ParamValue &v : values) {
    if (afe_hal_set_param(v.id, v.value) != 0) {
      MM_LOG(MM_LOG_ERROR, "afe_hal_set_param(%s) failed: %d", v.name, static_cast<int>(v.value));
      return kRefused;
    }
  }
  // Only bit 0 of apply counts. Without it the values wait in the HAL until an update,
  // initialisation or resume puts them to use.
  if ((apply & 1u) == 0) return kOk;
  const uint32_t s = afe_hal_update_params();
  switch (s) {
    case AFE_HAL_SUCCESS:
      return kOk;
    case AFE_HAL_ERR_INVALID_PARAM:
      MM_LOG(MM_LOG_ERROR, "invalid arguments (%d) with update_params", static_cast<int>(s));
      return kRefused;
    case AFE_HAL_ERR_DRIVER:
      MM_LOG(MM_LOG_ERROR, "invalid state(%d) with update_params", static_cast<int>(s));
      return kWrongState;
    case AFE_HAL_ERR_TIMEOUT:
      MM_LOG(MM_LOG_ERROR, "timeout(%d) with update_params", static_cast<int>(s));
      return kFail;
    default:
      MM_LOG(MM_LOG_ERROR, "other error(%d) with update_params", static_cast<int>(s));
      return kFail;
  }
}

uint32_t OrvaAfe_GetAFEHALOpt(OrvaAfe_OpPt *out) {
  // The order is tied to the v[] indices below and differs from that of point_params; moving an id
  // here means renumbering the assignments.
  static const uint32_t ids[kPointParams] = {SCAN_INTERVAL, REPORT_INTERVAL, BURST_FREQ,       PULSE_NUM,
                                             TX_VOLTAGE,    INT_TIME,        INT_GAIN,         SCAN_MODE,
                                             SIG_RANGE_IDX, FINGER_THRESHOLD, NUM_DISABLED_EDGE_RX, FREQ_IDX};
  uint32_t v[kPointParams];
  for (uint32_t i = 0; i < kPointParams; ++i) {
    // A null out fails on the first pass. Since *out is written only after all reads succeeded, a
    // failure leaves the caller's point untouched.
    if (!out || afe_hal_get_param(ids[i], &v[i]) != 0) {
      MM_LOG(MM_LOG_ERROR, "fail to get current setting from AFE HAL");
      return kFail;
    }
  }
  out->scanInterval = v[0];
  out->reportInterval = v[1];
  out->freq[0].burstFrequency = static_cast<uint16_t>(v[2]);
  out->freq[0].pulseNum = static_cast<uint16_t>(v[3]);
  out->txVolt = v[4];
  out->intTime = v[5];
  out->intGain = v[6];
  out->scanMode = static_cast<uint16_t>(v[7]);
  out->sigRangeIdx = static_cast<uint16_t>(v[8]);
  out->fingerThreshold = static_cast<uint16_t>(v[9]);
  out->numDisabledEdgeRx = static_cast<uint16_t>(v[10]);
  // Narrowing keeps -1 intact: 0xFFFFFFFF becomes 0xFFFF, which point_params and
  // OrvaAfe_CompositeFreqIdx read as -1 again.
  out->freqIdx = static_cast<uint16_t>(v[11]);
  out->numFreq = 1;
  return kOk;
}

uint32_t OrvaAfe_UpdateAFEHALCurrOpt(OrvaHandle *p) {
  OrvaAfe_Params *a = params(p);
  return a ? OrvaAfe_GetAFEHALOpt(&a->currentOpPt) : kFail;
}

uint32_t OrvaAfe_GetParam(OrvaHandle *, uint32_t id, uint32_t *value) {
  if (afe_hal_get_param(id, value) != 0) {
    MM_LOG(MM_LOG_ERROR, "afe_hal_get_param() failed!");
    return kFail;
  }
  return kOk;
}

uint32_t OrvaAfe_SetParam(OrvaHandle *, uint32_t id, uint32_t value) {
  // Only hands the value to the HAL; OrvaAfe_UpdateParams is the separate apply step, so several
  // parameters can be set and then take effect together.
  if (afe_hal_set_param(id, value) != 0) {
    MM_LOG(MM_LOG_ERROR, "afe_hal_set_param() failed!");
    return kFail;
  }
  return kOk;
}

uint32_t OrvaAfe_UpdateParams(OrvaHandle *) {
  if (afe_hal_update_params() != 0) {
    MM_LOG(MM_LOG_ERROR, "afe_hal_update_params() failed!");
    return kFail;
  }
  return kOk;
}

uint32_t OrvaAfe_StartFreqShift(OrvaHandle *, uint16_t *request) {
  if (afe_hal_start_freq_shift(request) != 0) {
    MM_LOG(MM_LOG_ERROR, "afe_hal_start_freq_shift() failed!");
    return kFail;
  }
  return kOk;
}

int32_t OrvaAfe_CompositeFreqIdx(OrvaHandle *p, const OrvaAfe_OpPt *point) {
  const OrvaAfe_Params *a = params(p);
  // Folds interval and frequency into one number. With maxFreqIdx 4, index 2 stays 2 unless the
  // point scans at mutualScanInterval1, where it becomes 6.
  int32_t k = static_cast<int16_t>(point->freqIdx);
  if (a && point->scanInterval == a->mutualScanInterval1) k += static_cast<int32_t>(a->maxFreqIdx);
  return k;
}

uint32_t OrvaAfe_FindMutualOpPt(OrvaHandle *p, uint32_t compositeIdx, OrvaAfe_OpPt *out) {
  const OrvaAfe_Params *a = params(p);
  if (!a) return kFail;
  // Undoes OrvaAfe_CompositeFreqIdx. With maxFreqIdx 4, 2 means index 2 at mutualScanInterval0 and
  // 6 means index 2 at mutualScanInterval1; 8 leaves index 4, which find_point refuses.
  if (compositeIdx < a->maxFreqIdx)
    return OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_MUTUAL, a->mutualScanInterval0, compositeIdx, out);
  return OrvaAfe_FindAFEHALOpt2(p, AFE_HAL_SCAN_MODE_MUTUAL, a->mutualScanInterval1, compositeIdx - a->maxFreqIdx,
                                out);
}

/* ---------------------------------------------------------------- frames */

uint8_t OrvaAfe_GetFrame(OrvaHandle *p) { return OrvaAfe_ConvertHalStatus(afe_hal_get_frame(p->pCurFrame)); }

// Shared by the frame fetch and the inspection. A timeout and a bad header both count as fatal,
// while a status not listed here becomes a retry.
uint8_t OrvaAfe_ConvertHalStatus(uint32_t status) {
  switch (status) {
    case AFE_HAL_SUCCESS:
      return ORVA_AFE_FRAME_OK;
    case AFE_HAL_ERR_INVALID_PARAM:
      MM_LOG(MM_LOG_INFO, "AFE HAL returned invalid parameter failure!");
      return ORVA_AFE_FRAME_INVALID;
    case AFE_HAL_ERR_NO_MEMORY:
      MM_LOG(MM_LOG_INFO, "AFE HAL returned memory failure!");
      return ORVA_AFE_FRAME_NO_MEMORY;
    case AFE_HAL_ERR_DRIVER:
      MM_LOG(MM_LOG_INFO, "AFE HAL terminated due to SUSPEND!");
      return ORVA_AFE_FRAME_SUSPENDED;
    case AFE_HAL_ERR_TIMEOUT:
    case AFE_HAL_ERR_HEADER:
      MM_LOG(MM_LOG_INFO, "AFE HAL returned FATAL error!");
      return ORVA_AFE_FRAME_FATAL;
    default:
      MM_LOG(MM_LOG_ERROR, "AFE HAL returned error:%d!", static_cast<int>(status));
      return ORVA_AFE_FRAME_RETRY;
  }
}

uint32_t OrvaAfe_ProcessIdleFrame(OrvaHandle *p) {
  const OrvaAfe_Params *a = params(p);
  const afe_hal_frame *f = p ? p->pCurFrame : nullptr;
  /* Nothing reads the detector's output: no copies are asked for. */
  if (palpa_process_frame(a ? a->palpaHandle : nullptr, f ? f->pImage : nullptr, nullptr, nullptr, nullptr) != 0) {
    MM_LOG(MM_LOG_ERROR, "OrvaThread_PreProcessIdleFrame(): palpa_process_frame() exited with error.");
    return kFail;
  }
  return kOk;
}

uint32_t OrvaAfe_ForceGetBaseline(OrvaHandle *p) {
  OrvaAfe_Params *a = params(p);
  afe_hal_frame *f = p ? p->pCurFrame : nullptr;
  // Failure here marks the mode INVALID, whereas the same failure during a move from self to
  // mutual mode is only logged.
  if (palpa_get_baseline(a ? a->palpaHandle : nullptr, f ? f->pBaseline : nullptr) != 0) {
    MM_LOG(MM_LOG_ERROR, "palpa_get_baseline() failed");
    if (a) store(a->curMode, ORVA_AFE_MODE_INVALID);
    return kFail;
  }
  return kOk;
}

/* ---------------------------------------------------------------- getters */

uint32_t OrvaAfe_GetInfo(OrvaHandle *, afe_hal_info *out) {
  return hal_query("OrvaAfe_GetInfo", afe_hal_get_info, out, "afe_hal_get_info() failed!");
}

uint32_t OrvaAfe_GetHWCap(OrvaHandle *, afe_hal_hw_cap *out) {
  return hal_query("OrvaAfe_GetHWCap", afe_hal_get_hw_cap, out, "afe_hal_get_hw_cap() failed!");
}

uint32_t OrvaAfe_GetOpPts(OrvaHandle *, afe_hal_op_pt *out) {
  // The caller's array needs room for the table's full count, the numOpPts entries that
  // OrvaAfe_LoadInitial allocates for the same HAL call.
  return hal_query("OrvaAfe_GetOpPts", afe_hal_get_op_pts, out, "afe_hal_get_op_pts() failed!");
}

uint32_t OrvaAfe_GetIrqState(OrvaHandle *p, uint32_t *level) {
  // The handle is checked but not otherwise used: the HAL call takes none.
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "%s: ORVA Handle is NULL", "OrvaAfe_GetIrqState");
    return kFail;
  }
  return hal_query("OrvaAfe_GetIrqState", afe_hal_get_irq_state, level, "afe_hal_get_irq_state() failed!");
}

uint32_t OrvaAfe_SetIrqTimeout(OrvaHandle *p, uint32_t timeoutMs) {
  if (!p) {
    MM_LOG(MM_LOG_ERROR, "%s: ORVA Handle is NULL", "OrvaAfe_SetIrqTimeout");
    return kFail;
  }
  return hal_query("OrvaAfe_SetIrqTimeout", afe_hal_set_irq_timeout, timeoutMs, "afe_hal_set_irq_timeout() failed!");
}

/* ---------------------------------------------------------------- other controller families */

uint32_t orvaAfe_MaxQFwDownload(OrvaHandle *, const OrvaFwImage *) {
  MM_LOG(MM_LOG_INFO, "orvaAfe_MaxQFwDownload called");
  return afe_hal_MaxQ_fw_download() != 0 ? kFail : kOk;
}

uint32_t orvaAfe_SetTTW(OrvaHandle *, uint16_t) {
  // Returns nothing, so there is no failure to report, and the caller's value is not passed on.
  afe_hal_set_ttw();
  return kOk;
}

uint32_t orvaAfe_SetTTWRate(OrvaHandle *, uint8_t) { return kOk; }

uint32_t OrvaAFE_GetDataForAUE(OrvaHandle *) {
  (void)afe_hal_getdataforaue();
  return kOk;
}

uint32_t OrvaAFE_Register_Cb(OrvaHandle *) { return kOk; }

uint32_t OrvaAfe_ChipRead(OrvaHandle *, uint16_t, uint16_t, uint16_t *) { return kOk; }

uint32_t OrvaAfe_ChipWrite(OrvaHandle *, uint16_t, uint16_t, const uint16_t *) { return kOk; }

}  // extern "C"
