/* The console's test commands: the production test of the panel, and the AFE tests of the
 * entries outside the table. The test runs in the AFE controller with the frame thread; the
 * handlers hand the AFE over through the sub-state SUB_STATE_AFE_TEST and restore the sub-state
 * when the test did not run.
 *
 * Lock order: afe-busy lock, then state lock; the frame-boundary lock is never held while the
 * test runs, because the frame thread takes it for the frame that starts the test. */
#include "MMOSAL.h"
#include "orva_afe_interface.h"
#include "orva_commands.h"
#include "orva_handle.h"
#include "orva_internal.h"

namespace {

const uint32_t kProductionTestId = 3;

/* The refusals of a framework that cannot lend its AFE: result -1, status 0 (or the append's). */
uint8_t refuse(const char *handler, const char *stateText, OrvaHandle *p, int32_t *result, char *output,
               uint32_t outputLen, uint32_t *used) {
  *result = -1;
  if (p->mState != STATE_STARTED) {
    MM_LOG(MM_LOG_ERROR, "%s: Cannot run AFE test while framework is in state %u", handler,
           static_cast<unsigned>(p->mState));
    return Orva_CommandAppend(output, outputLen, used, stateText, static_cast<unsigned>(p->mState));
  }
  MM_LOG(MM_LOG_ERROR, "%s: Cannot run AFE test while framework is in substate %u", handler,
         static_cast<unsigned>(p->mSubState));
  return Orva_CommandAppend(output, outputLen, used,
                            "Framework substate %u currently doesn't allow AFE test, please try again later.",
                            static_cast<unsigned>(p->mSubState));
}

bool may_test(const OrvaHandle *p) {
  return p->mState == STATE_STARTED && (p->mSubState == ACTIVE_IDLE || p->mSubState == ACTIVE_MUTUAL);
}

void restore_sub_state(OrvaHandle *p, uint8_t subState) {
  MM_ScopedLock state(p->stateLock);
  p->mSubState = subState;
}

/* A test that did not run: an empty line and the help text after the inspection's own text. */
uint8_t not_run(const char *handler, const OrvaCommandEntry *entry, int32_t *result, char *output, uint32_t outputLen,
                uint32_t *used) {
  MM_LOG(MM_LOG_ERROR, "%s: Arguments invalid", handler);
  *result = -1;
  return Orva_CommandAppend(output, outputLen, used, "\n%s\n", entry->help ? entry->help : "");
}

}  // namespace

extern "C" {

uint8_t OrvaAfe_Inspect_Revo(OrvaHandle *pOrva, const OrvaCommandEntry *entry, int32_t *result, const int32_t *args,
                             int32_t argsLen, char *output, uint32_t outputLen, uint32_t *used, uint32_t) {
  static const char kName[] = "OrvaAfe_Inspect_Revo";
  uint8_t before;
  {
    MM_ScopedLock state(pOrva->stateLock);
    if (!may_test(pOrva))
      return refuse(kName, "Framework state %u currently doesn't allow AFE test, please try again later.", pOrva,
                    result, output, outputLen, used);
    before = pOrva->mSubState;
    pOrva->mSubState = SUB_STATE_AFE_TEST;
  }
  MM_ScopedLock busy(pOrva->afeBusyLock);
  const uint8_t s = OrvaAfe_Inspection(pOrva, result, kProductionTestId, args, argsLen, output, outputLen, used);
  /* On success the frame thread has left the sub-state at ACTIVE_MUTUAL. */
  if (s == ORVA_CMD_OK) return ORVA_CMD_OK;
  restore_sub_state(pOrva, before);
  return not_run(kName, entry, result, output, outputLen, used);
}

/* Takes the frame-boundary lock only for the checks and the hand-over: held during the test,
 * it would keep the frame thread from the frame that starts the test, and the wait would never
 * end. The test itself runs under the afe-busy lock, as the production test does. */
uint8_t OrvaAfe_Test(OrvaHandle *pOrva, const OrvaCommandEntry *entry, int32_t *result, const int32_t *args,
                     int32_t argsLen, char *output, uint32_t outputLen, uint32_t *used, uint32_t) {
  static const char kName[] = "OrvaAfe_Test";
  uint8_t before;
  uint32_t testId = entry->subId;
  {
    MM_ScopedLock frame(pOrva->frameBoundaryLock);
    MM_ScopedLock state(pOrva->stateLock);
    if (!may_test(pOrva))
      return refuse(kName,
                    "Framework state %u currently doesn't allow AFE test, please try again later. \"vexa_tool lcd "
                    "on\" might help",
                    pOrva, result, output, outputLen, used);
    /* Without a test id of its own the entry takes it from the first argument. */
    if (testId == 0 && (argsLen <= 0 || !args)) return not_run(kName, entry, result, output, outputLen, used);
    before = pOrva->mSubState;
    pOrva->mSubState = SUB_STATE_AFE_TEST;
  }
  if (testId == 0) {
    testId = static_cast<uint32_t>(args[0]);
    ++args;
    --argsLen;
  }
  OrvaThread_FlushFrames(pOrva);
  MM_ScopedLock busy(pOrva->afeBusyLock);
  const uint8_t s = OrvaAfe_Inspection(pOrva, result, testId, args, argsLen, output, outputLen, used);
  if (s == ORVA_CMD_OK) return ORVA_CMD_OK;
  restore_sub_state(pOrva, before);
  if (s == ORVA_CMD_NO_OUTPUT) return not_run(kName, entry, result, output, outputLen, used);
  return s;
}

}  // extern "C"
