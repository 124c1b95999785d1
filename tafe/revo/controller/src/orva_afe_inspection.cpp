/* The production-test run of the console: lends the console buffer to the HAL's test mode, waits
 * for the frame thread to run the test between a de-initialisation and a new initialisation of
 * the AFE, then writes the PASS/FAIL summary of the result word after the test's own lines.
 *
 * Runs on the client's thread; the console buffer is the HAL's from the test-mode switch-on until
 * the inspection signal, and this unit's before and after. */
#include <stdarg.h>
#include <stdio.h>

#include "MMOSAL.h"
#include "afe_hal.h"
#include "orva_afe_interface.h"
#include "orva_handle.h"

namespace {

const char kName[] = "OrvaAfe_Inspection";

const uint8_t kRan = 0;
const uint8_t kNotExecuted = 1;
const uint8_t kNoBuffer = 2;
const uint8_t kFull = 4;

const uint32_t kSignalEnded = 1;
const uint32_t kSignalNotExecuted = 2;

/* Bit k of the result word names the test of line k. */
const char *const kSummary[] = {
    "Comm Test: %s\n",  "Sensor Short Test: %s\n", "Raw Data Test: %s\n",
    "Noise Test: %s\n", "Sensor Speed Test: %s\n", "Diff Raw Data Test: %s\n",
};

struct Console {
  char *buffer;
  uint32_t size;
  uint32_t *used;
};

/* 0, 1 when formatting fails, 4 when the text does not fit (what was cut stays beyond *used). */
__attribute__((format(printf, 2, 3))) uint8_t append(const Console &c, const char *fmt, ...) {
  if (*c.used >= c.size) return kFull;
  const uint32_t room = c.size - *c.used;
  va_list ap;
  va_start(ap, fmt);
  const int n = vsnprintf(c.buffer + *c.used, room, fmt, ap);
  va_end(ap);
  if (n < 0) return kNotExecuted;
  if (static_cast<uint32_t>(n) >= room) return kFull;
  *c.used += static_cast<uint32_t>(n);
  return kRan;
}

uint8_t not_executed(const Console &c) {
  uint8_t s = append(c, "Failed to execute test,Please try this test again\n");
  if (s == kRan) s = append(c, "\n=====Production Test End=====\n");
  return s == kRan ? kNotExecuted : s;
}

uint8_t summary(const Console &c, uint32_t result) {
  uint8_t s = append(c, "\n***Test Result***\n");
  for (uint32_t bit = 0; s == kRan && bit < sizeof kSummary / sizeof kSummary[0]; ++bit)
    s = append(c, kSummary[bit], (result >> bit) & 1u ? "PASS" : "FAIL");
  if (s == kRan) s = append(c, "\n=====Production Test End=====\n");
  return s;
}

/* The slot whose address the wait delivered, or 0 for anything else. */
uint32_t slot_of(OrvaAfe_Params *a, uintptr_t value) {
  for (uint32_t k = 1; k < ORVA_AFE_INSPECT_SIGNAL_COUNT; ++k)
    if (value == reinterpret_cast<uintptr_t>(&a->inspectSignals[k])) return k;
  return 0;
}

/* The frame thread reads the flag under the state lock while it decides on the idle scan. */
void set_running(OrvaHandle *p, uint8_t running) {
  MM_ScopedLock state(p->stateLock);
  p->pAfeParams->inspectionRunning = running;
}

}  // namespace

extern "C" {

uint8_t OrvaAfe_Inspection(OrvaHandle *p, int32_t *result, uint32_t testId, const int32_t *args, int32_t argsLen,
                           char *buffer, uint32_t size, uint32_t *used) {
  (void)result;
  if (!buffer || !used) return kNoBuffer;
  const Console c{buffer, size, used};
  OrvaAfe_Params *a = p->pAfeParams;

  const uint8_t s = append(c, "=====Production Test Start=====\n");
  if (s != kRan) return s;

  /* Set before the test mode goes on, so that the frame thread finds it on the first test frame
   * (the HAL's lock orders the two). The HAL reads none of the argument words. */
  set_running(p, 1);
  const uint32_t firstArg = args && argsLen > 0 ? static_cast<uint32_t>(args[0]) : 0;
  if (afe_hal_test(testId, 1, firstArg, static_cast<uint32_t>(argsLen), buffer, size, used) != AFE_HAL_SUCCESS) {
    set_running(p, 0);
    MM_LOG(MM_LOG_ERROR, "%s: afe_hal_test() failed!", kName);
    return not_executed(c);
  }
  MM_LOG(MM_LOG_INFO, "%s: Waiting for Inspection end signal", kName);

  uintptr_t value = 0;
  uint32_t slot = 0;
  if (MM_SignalQ_Wait(a->inspectSignalQ, &value) == 0) {
    slot = slot_of(a, value);
    if (slot != 0) (void)MM_Signal_Reset(a->inspectSignals[slot]);
  }

  if (afe_hal_test(testId, 0, firstArg, static_cast<uint32_t>(argsLen), nullptr, 0, nullptr) != AFE_HAL_SUCCESS) {
    MM_LOG(MM_LOG_ERROR, "%s: afe_hal_test() failed!", kName);
    return not_executed(c);
  }
  MM_LOG(MM_LOG_INFO, "%s: Received Inspection end signal", kName);
  const uint32_t tested = a->inspectResult;
  set_running(p, 0);
  a->inspectResult = 0;

  if (slot == kSignalEnded) return summary(c, tested);
  if (slot != kSignalNotExecuted) MM_LOG(MM_LOG_ERROR, "%s: Unrecognized signal received", kName);
  return not_executed(c);
}

}  // extern "C"
